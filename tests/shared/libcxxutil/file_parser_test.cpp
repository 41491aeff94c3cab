// File parser: physical and logical lines, tokens in both modes, macro
// expansion, includes, raw mode, the reading helpers, the bounds on hostile
// input and the located messages (golden file).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gen_mem.h"
#include "golden_util.h"
#include "parser_test_util.h"
#include "ut_file_parser.h"

using parsertest::MessageLog;

namespace {

// Feeds small texts to the parser and checks the tokens, locations and messages that come back.
// Each text is written to the file "f" in the scratch directory and opened there, so messages
// carry a short, stable name. Tests either join a whole file's tokens into one string or step
// through a parser call by call. Where messages matter, a MessageLog is set up before the parser
// runs and cleared between steps, so each comparison sees only the latest step.
class FileParser : public parsertest::InScratchDir {
 protected:
  ut_macro_table macros;

  // Each call overwrites "f". The parser keeps working with the fixture's macro table, so
  // definitions made earlier in the same test are seen by every parser opened after them.
  std::unique_ptr<ut_file_parser> open(const std::string& text, bool wordMode = true,
                                       bool fatal = false) {
    fstest::write_file("f", text);
    auto p = std::make_unique<ut_file_parser>(fatal, wordMode, &macros, nullptr);
    EXPECT_TRUE(p->open("f"));
    return p;
  }
  // The tokens, each followed by its line number when withLines is set.
  std::string tokens(const std::string& text, bool wordMode = true, bool withLines = false) {
    auto p = open(text, wordMode);
    std::string s;
    while (const char* t = p->nextToken()) {
      s += (s.empty() ? "" : " ") + std::string(t);
      if (withLines) s += "@" + std::string(p->location()).substr(strlen("\"f\", line "));
    }
    return s;
  }
};

TEST_F(FileParser, LinesCommentsAndContinuations) {
  EXPECT_EQ(tokens("  \t# only a comment\n\nx # trailing\n", true, true), "x@3");
  // A continued line is one logical line and reports the number of its first physical line, so b
  // is at 1 while c, after two line ends, is at 3.
  EXPECT_EQ(tokens("a \\\nb\nc\n", true, true), "a@1 b@1 c@3");
  EXPECT_EQ(tokens("a\\", true, true), "a@1 \\@1");
  EXPECT_EQ(tokens("a\r\nb \\\r\nc\rd\n\r\ne", true, true), "a@1 b@2 c@2 d@4 e@6");
  // The explicit length keeps the NUL in the string; the parser drops it and joins its neighbours
  // into one token.
  EXPECT_EQ(tokens(std::string("a\0b\n", 4)), "ab");
  // The same file with LF and with CR LF line ends.
  const std::string lf = "x = 1\n# c\ny \\\n z\n\nw\n";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(tokens(lf, true, true), tokens(crlf, true, true));
}

TEST_F(FileParser, TokensInBothModes) {
  EXPECT_EQ(tokens("a.b+=-7"), "a . b += - 7");
  EXPECT_EQ(tokens("a.b+=-7", false), "a . b += - 7");
  EXPECT_EQ(tokens("x/y 0x1F"), "x/y 0x1F");
  // Outside word mode a number ends at the first character that cannot belong to it, so 0x1Fz
  // gives 0x1F and z, and the slash is a token of its own.
  EXPECT_EQ(tokens("x/y 0x1Fz 017 42abc", false), "x / y 0x1F z 017 42 abc");
  EXPECT_EQ(tokens("x %= &= *= += -= /= ^= |= && ++ -- || !="),
            "x %= &= *= += -= /= ^= |= && ++ -- || ! =");
  EXPECT_EQ(tokens("\"a b\" \"un\\\"ended"), "\"a b\" \"un\\\"ended");
}

TEST_F(FileParser, MacroReferences) {
  MessageLog log;
  // The value holds quotes and a backslash, so expansion inside a quoted token must escape them
  // for unquoteToken to give back the same text.
  macros.define("N", "say \"hi\"\tnow\\");
  macros.define("L", "p q # rest");
  macros.define("A", "${A}");
  auto p = open("\"<${N}>\" ${L}\n${A} ${U} \"$U $ ${\" x\n");
  const char* quoted = p->nextToken();
  EXPECT_STREQ(p->unquoteToken(quoted), "<say \"hi\"\tnow\\>");
  EXPECT_STREQ(p->nextToken(), "p");
  EXPECT_STREQ(p->nextToken(), "q");  // a '#' ends the macro's value
  EXPECT_TRUE(log.lines.empty()) << log.text();
  // A reference that cannot be expanded leaves its bare name as the token, both for recursion and
  // for an undefined macro.
  EXPECT_STREQ(p->nextToken(), "A");
  EXPECT_EQ(log.text(), "error: \"f\", line 2: error: macro recursion detected for: \"A\"\n");
  log.clear();
  EXPECT_STREQ(p->nextToken(), "U");
  EXPECT_EQ(log.text(), "error: macro not defined(U) ...\n");
  log.clear();
  // Inside quotes an undefined or incomplete reference stays as written and reports nothing.
  EXPECT_STREQ(p->nextToken(), "\"$U $ ${\"");
  EXPECT_STREQ(p->nextToken(), "x");
  EXPECT_TRUE(log.lines.empty()) << log.text();
  // The parser's own macros: %define reaches ${NAME} and $NAME.
  EXPECT_EQ(tokens("%define V 5\n${V} \"$V${V}\"\n"), "5 \"55\"");
}

TEST_F(FileParser, TokensStayPutWhileALineGrows) {
  const std::string big(200000, 'w');
  macros.define("BIG", ("\"" + big + "\"").c_str());
  auto p = open("first ${BIG} \"${BIG}${BIG}\" last\n");
  const char* first = p->nextToken();
  // The pointers are kept, not copied, and compared only after the whole line is read; a line
  // buffer that moved while growing would leave them dangling.
  std::vector<const char*> later;
  while (const char* t = p->nextToken()) later.push_back(t);
  ASSERT_EQ(later.size(), 3u);
  EXPECT_STREQ(first, "first");
  EXPECT_EQ(strlen(later[0]), big.size() + 2);
  // Each value's own two quotes become two characters each when escaped, hence big.size() + 4 per
  // copy, plus the outer quotes: 2 * 200004 + 2 = 400010.
  EXPECT_EQ(strlen(later[1]), 2 * (big.size() + 4) + 2);
  EXPECT_STREQ(later[2], "last");
}

TEST_F(FileParser, RunawayExpansionIsBounded) {
  MessageLog log;
  // Each level doubles the one below: 2^40 tokens unless stopped.
  macros.define("M0", "x");
  for (int i = 1; i <= 40; ++i) {
    const std::string prev = "${M" + std::to_string(i - 1) + "}";
    macros.define(("M" + std::to_string(i)).c_str(), (prev + " " + prev).c_str());
  }
  auto p = open("${M40}\nafter\n");
  int count = 0;
  const char* t = nullptr;
  while ((t = p->nextToken()) && strcmp(t, "after") != 0) ++count;
  EXPECT_STREQ(t, "after");
  // Every expansion puts at most two items in place of one, so the limit on expansions also bounds
  // the tokens. The rest of the line is given up with a single message, and the next line is still
  // read.
  EXPECT_LE(count, ut_file_parser::kMaxExpansionsPerLine * 2);
  EXPECT_EQ(log.lines.size(), 1u) << log.text();
  EXPECT_TRUE(log.has("too much macro expansion in one line"));

  log.clear();
  // A chain without a cycle, so only the depth limit can stop it, not the recursion check.
  for (int i = 0; i < 1000; ++i)
    macros.define(("C" + std::to_string(i)).c_str(), ("${C" + std::to_string(i + 1) + "}").c_str());
  macros.define("C1000", "end");
  auto q = open("${C0} \"${C0}\"\n");
  // C0 to C255 use up the 256 levels; the reference to C256 is left as its name.
  EXPECT_STREQ(q->nextToken(), "C256");
  EXPECT_TRUE(log.has("macros nested more than 256 deep"));
}

TEST_F(FileParser, Includes) {
  MessageLog log;
  mkdir("d", 0755);
  fstest::write_file("d/b.cfg", "b \"${__DIR__}\"\n");
  fstest::write_file("d/a.cfg", "a\n%include \"../inner\"\n");
  fstest::write_file("d/c.txt", "c\n");
  fstest::write_file("inner", "i \"${__DIR__}\"\n");
  const std::string here = "\"" + dir_.path();
  // The matches are read in name order although b.cfg was written first, and c.txt is passed over.
  // The path in a.cfg is taken relative to d, so inner reports the scratch directory as its own,
  // and after the includes __DIR__ is that of "f" again.
  EXPECT_EQ(tokens("%include_many \"d/*.cfg\"\nz \"${__DIR__}\"\n"),
            "a i " + here + "\" b " + here + "/d\" z " + here + "\"");
  EXPECT_TRUE(log.lines.empty()) << log.text();

  auto p = open("x\n%include \"missing\"\ny\n");
  EXPECT_STREQ(p->nextToken(), "x");
  // Null here means a failed include, not the end of input; the file that could not be opened is
  // not counted in filesRead either.
  EXPECT_EQ(p->nextToken(), nullptr);
  EXPECT_TRUE(log.has("could not open \"missing\""));
  EXPECT_STREQ(p->nextToken(), "y");  // a later request reads on
  EXPECT_EQ(p->nextToken(), nullptr);
  EXPECT_STREQ(p->location(), "\"f\", At end of source");
  EXPECT_EQ(p->filesRead()->count, 1);
}

TEST_F(FileParser, SelfInclusionEndsWithALocatedError) {
  MessageLog log;
  fstest::write_file("self", "s\n%include \"self\"\n");
  ut_file_parser p(false, true, &macros, nullptr);
  ASSERT_TRUE(p.open("self"));
  int count = 0;
  while (p.nextToken()) ++count;
  // Every level gives one s before it includes itself, and the root file counts as a level, so 64
  // tokens come from 64 openings of the same file.
  EXPECT_EQ(count, ut_file_parser::kMaxIncludeDepth);
  EXPECT_EQ(log.text(),
            "error: \"self\", line 2: error: includes nested more than 64 deep at \"self\"\n");
  EXPECT_EQ(p.filesRead()->count, ut_file_parser::kMaxIncludeDepth);
}

TEST_F(FileParser, RawModeAndTheReadingHelpers) {
  MessageLog log;
  auto p = open("key: value with # hash  \n  %raw line # kept\nnext\nk = 12 ;\n");
  EXPECT_STREQ(p->readUntil(":"), "key");
  EXPECT_TRUE(p->matchLiteral(":"));
  EXPECT_FALSE(p->peekLiteral("x"));
  // restOfText only looks, keeping the '#' and the trailing blanks. The line is still unread, so
  // raw mode is refused until takeRestOfText has consumed it.
  EXPECT_STREQ(p->restOfText(), "value with # hash  ");
  EXPECT_FALSE(p->enterRawMode());
  EXPECT_STREQ(p->takeRestOfText(), "value with # hash  ");
  EXPECT_TRUE(p->atEndOfLine());
  EXPECT_TRUE(p->enterRawMode());
  EXPECT_FALSE(p->enterRawMode());
  // Raw mode hands over the line untouched: leading blanks stay, and neither '%' nor '#' has a
  // meaning.
  EXPECT_STREQ(p->takeRestOfText(), "  %raw line # kept");
  p->leaveRawMode();
  p->leaveRawMode();
  // The text is compared as a prefix, so "nex" stops at next and leaves it unread for matchEither,
  // which answers with the position of the alternative that matched, counted from 1.
  EXPECT_EQ(p->nextTokenUnless("nex"), nullptr);
  EXPECT_EQ(p->matchEither("x", "next"), 2);
  EXPECT_EQ(p->nextTokenUnlessChar("k"), nullptr);
  EXPECT_TRUE(p->expectToken("k"));
  // A token that does not match is consumed all the same: the "=" is gone, and the next call finds
  // 12. In the same way the failed expectNumber below uses up the ";".
  EXPECT_FALSE(p->expectToken("x"));
  EXPECT_EQ(p->expectNumber(), 12);
  EXPECT_EQ(p->expectNumber(), 0);
  EXPECT_TRUE(p->atEnd());
  EXPECT_EQ(p->expectNumber(), 0);
  EXPECT_EQ(log.text(),
            "error: \"f\", line 1: error: Must be at eol to switch to raw mode\n"
            "error: \"f\", line 1: error: Already in raw mode\n"
            "error: \"f\", line 2: error: Not in raw mode\n"
            "error: \"f\", line 4: error: expected \"x\", got \"=\"\n"
            "error: \"f\", line 4: error: expected a number, got \";\"\n"
            "error: \"f\", At end of source: error: expected a number, got \"\"\n");
}

TEST_F(FileParser, IncludeManyNeedsAStarPattern) {
  MessageLog log;
  std::string out;
  for (const char* line : {"%include_many \"*.cfg\"\n", "%include_many \"d/x.cfg\"\n",
                           "%include_many \"nodir/*.cfg\"\n", "%include \"\"\n"}) {
    log.clear();
    // The token list ends at the first null, so whether "after" appears in the output shows if the
    // parser read on past the bad line.
    const std::string got = tokens(line + std::string("after\n"));
    out += line + std::string("-> ") + got + "\n" + log.text();
  }
  parsertest::expectGolden("parser_include_errors.txt", out);
}

// The located messages of the parser and the fatal form.
TEST_F(FileParser, ErrorsAndWarnings) {
  MessageLog log;
  auto p = open("a\nb\n");
  p->nextToken();
  p->error("%s %d", "text", 5);
  p->warning(nullptr);
  EXPECT_EQ(log.text(),
            "error: \"f\", line 1: error: text 5\n"
            "warning: \"f\", line 1: warning: \n");

  // Static, because a lambda without captures, as a plain function pointer needs, can still reach
  // it.
  static int exitCode = -1;
  const gen_exit_fn saved = gen_exit_hook;
  gen_exit_hook = [](int code) { exitCode = code; };
  log.clear();
  auto fatal = open("a\n", true, true);
  fatal->nextToken();
  fatal->warning("w");
  EXPECT_EQ(exitCode, -1);
  fatal->error("e");
  // The hook is global, so it is put back before the checks. It returned instead of ending the
  // process, which let the test go on after the fatal error; the warning before it did not call
  // the hook.
  gen_exit_hook = saved;
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(log.text(), "6: \"f\", line 1: warning: w\n6: \"f\", line 1: error: e\n");
}

}  // namespace
