// Line preprocessor: conditionals, directives, macros, includes and the
// builtin functions, read through the file parser; random conditional
// nestings checked against cpp -P.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <algorithm>

#include "gen_str.h"
#include "golden_util.h"
#include "parser_test_util.h"
#include "ut_file_parser.h"
#include "ut_preprocessor.h"

using parsertest::MessageLog;

namespace {

// Runs small texts through the file parser, or expressions straight through simple_preprocessor,
// and compares the tokens that survive and the exact messages. A MessageLog takes over the message
// hook while it lives, so each test creates it before parsing. The shared macro table belongs to
// the fixture, while macros defined by a file land in the parser's own table. The last test writes
// random conditional nestings in two spellings and takes the output of cpp as the expected result.
class Preprocessor : public parsertest::InScratchDir {
 protected:
  ut_macro_table shared;

  // Every token of the file, joined by blanks.
  std::string tokens(const std::string& path, bool wordMode = true) {
    // A new parser for each call, so macros defined by one text are not seen by the next.
    ut_file_parser p(false, wordMode, &shared, nullptr);
    if (!p.open(path.c_str())) return "<unopened>";
    std::string s;
    while (const char* t = p.nextToken()) s += (s.empty() ? "" : " ") + std::string(t);
    return s;
  }
  std::string read(const std::string& text) {
    fstest::write_file("f", text);
    return tokens("f");
  }
};

TEST_F(Preprocessor, ConditionalBranches) {
  MessageLog log;
  // The first true branch wins: b is taken, so the later true %elsif and the %else are skipped.
  EXPECT_EQ(read("%if 0\na\n%elif 1\nb\n%elsif 1\nc\n%else\nd\n%endif\ne\n"), "b e");
  // The inner %elif 1 is true but sits in a skipped block, so it must not switch text back on.
  EXPECT_EQ(read("%if 0\n%if UNDEF\na\n%elif 1\nb\n%else\nc\n%endif\n%else\nd\n%endif\n"),
            "d");
  EXPECT_EQ(read("  %  if 1\n%ifdef __DIR__\nx\n%endif\n%endif\n"), "x");
  EXPECT_EQ(read("%if 1\n%elseif 1\nno\n%else\nno\n%endif\n"), "");
  EXPECT_TRUE(log.lines.empty()) << log.text();
  // A comment after a condition is part of the expression.
  EXPECT_EQ(read("%if 1 # yes\na\n%endif\nb\n"), "b");
  // The condition that fails to parse counts as false, which is why a is missing above.
  EXPECT_EQ(log.text(), "error: parse error: near: \" 1 # yes\"\n");
}

TEST_F(Preprocessor, MisplacedAndUnknownDirectives) {
  MessageLog log;
  // The second %else does not reopen the block, so c stays skipped. The stray %endif and %elif are
  // reported and otherwise ignored, so d is read. An unknown directive is reported even inside a
  // skipped block.
  EXPECT_EQ(read("%if 1\na\n%else\nb\n%else\nc\n%endif\n%endif\n%elif 1\nd\n%bogus x\n"
                 "%if 0\n%nonsense\n%endif\n"),
            "a d");
  EXPECT_EQ(log.text(),
            "error: unexpected directive: else\n"
            "error: unexpected directive: endif\n"
            "error: unexpected directive: elif\n"
            "error: illegal directive: \"%bogus x\"\n"
            "error: illegal directive: \"%nonsense\"\n");
}

TEST_F(Preprocessor, DefineEvalUndef) {
  MessageLog log;
  // The file's %undef SH does not reach this shared definition, so the %ifdef SH that follows
  // still holds and "sh" is read.
  shared.define("SH", "shared");
  fstest::write_file("f",
                     "%define X 1 # note\n%define Q \"a b\"  \n%eval E 2*3\n%eval Z 0\n"
                     "%undef SH\n%ifdef SH # c\nsh\n%endif\n%undef X trailing\n"
                     "%if 0\n%define NO 1\n%endif\n");
  ut_file_parser p(false, true, &shared, nullptr);
  ASSERT_TRUE(p.open("f"));
  std::vector<std::string> seen;
  while (const char* t = p.nextToken()) seen.push_back(t);
  EXPECT_EQ(seen, std::vector<std::string>{"sh"});
  ut_macro_table* own = p.ownMacros();
  // X is undefined even though the directive had a trailing word, which is merely reported.
  EXPECT_EQ(own->lookup("X"), nullptr);
  EXPECT_STREQ(own->lookup("Q"), "\"a b\"");
  // %eval stores its result as hexadecimal text: 2*3 becomes "0x6".
  EXPECT_STREQ(own->lookup("E"), "0x6");
  EXPECT_STREQ(own->lookup("Z"), "0x0");
  // The %define stood in a skipped block and must have no effect.
  EXPECT_EQ(own->lookup("NO"), nullptr);
  EXPECT_EQ(log.text(),
            "error: Unexpected token(s): # c\n\n"
            "error: Unexpected token(s): trailing\n\n");
}

TEST_F(Preprocessor, MessagesOfInfoWarningAndError) {
  MessageLog log;
  // %error reports but does not stop the reading, so "after" still arrives; in a skipped block it
  // is silent.
  EXPECT_EQ(read("%info  hello  \n%echo e\n%warning w\n%error stop\nafter\n%if 0\n%error no\n"
                 "%endif\n"),
            "after");
  // The text is the rest of the line, its leading blanks included.
  EXPECT_EQ(log.text(), "info:   hello\ninfo:  e\nwarning:  w\nerror:  stop\n");
}

TEST_F(Preprocessor, IncludeNamesAndDirectoryMacros) {
  MessageLog log;
  mkdir("sub", 0755);
  fstest::write_file("sub/x.cfg", "beside\n");
  fstest::write_file("sub/a", "one\n");
  // The angle-bracket name is found beside the including file, as sub/a. The empty name is
  // reported and passed over, but the file that can't be opened ends the reading, so "last" never
  // appears.
  fstest::write_file("sub/main", "%include \"${__DIR__}/x.cfg\"\n%include <a>\n%include \"\"\n"
                                 "%include \"${__ZENTA_DIR__}/x.cfg\"\nlast\n");
  EXPECT_EQ(tokens("sub/main"), "beside one");
  EXPECT_EQ(log.text(),
            "error: illegal directive: \"%include \"\"\"\n"
            "error: \"sub/main\", line 4: error: could not open "
            "\"sub/ZENTA_DIR_WAS_USED_THIS_IS_BAD_DO_NOT_USE_THIS/x.cfg\" "
            "(errno 2, No such file or directory) \n");
}

TEST_F(Preprocessor, DirectoryMacroExpansion) {
  MessageLog log;
  // There is no file parser here to supply __DIR__, so the test defines it by hand.
  simple_preprocessor pp('%', &shared, nullptr);
  pp.define("__DIR__", "/here");
  pp.define("A", "${B}/a");
  pp.define("B", "${A}/b");
  pp.define("P", "${Q}${Q}");
  pp.define("Q", "q");
  auto expand = [&](const char* s) { return fstest::own(pp.expandDirectoryMacros(gen_strdup(s))); };
  // Expansion is repeated, so P gives "${Q}${Q}" and then "qq". Unknown names and a '$' without
  // braces stay as they are.
  EXPECT_EQ(expand("${__DIR__}/x ${P} ${UNDEF} $P"), "/here/x qq ${UNDEF} $P");
  EXPECT_EQ(expand("${__ZENTA_DEFAULTS_DIR__}/_ZENTA_DIR"),
            "MACRO_ZENTA_DEFAULTS_DIR_WAS_USED_THIS_IS_BAD_DO_NOT_USE_THIS/"
            "ZENTA_DIR_WAS_USED_THIS_IS_BAD_DO_NOT_USE_THIS");
  EXPECT_TRUE(log.lines.empty());
  // A becomes "${B}/a" and then "${A}/b/a"; the inner A is already being expanded, so it is left
  // as text.
  EXPECT_EQ(expand("${A}"), "${A}/b/a");
  EXPECT_EQ(log.text(), "error: macro recursion detected for: \"A\"\n");
  // Doubling on every level stops at the length limit.
  log.clear();
  // Each level doubles the one before, so M40 would be 16 * 2^40 characters long without a limit.
  std::string name = "M0";
  pp.define("M0", "xxxxxxxxxxxxxxxx");
  for (int i = 1; i <= 40; ++i) {
    const std::string prev = name;
    name = "M" + std::to_string(i);
    pp.define(name.c_str(), ("${" + prev + "}${" + prev + "}").c_str());
  }
  const std::string big = expand(("${" + name + "}").c_str());
  EXPECT_LE(big.size(), static_cast<size_t>(2 * simple_preprocessor::kMaxExpansionLength));
  EXPECT_TRUE(log.has("macro expansion too long for:"));
  // A long chain of macros each naming the next stops at the nesting limit.
  log.clear();
  // Each value is short, so the length limit can't stop this chain; the nesting limit has to.
  for (int i = 0; i < 100000; ++i)
    pp.define(("K" + std::to_string(i)).c_str(), ("${K" + std::to_string(i + 1) + "}").c_str());
  EXPECT_EQ(expand("${K0}"), "${K0}");  // left as it stands
  EXPECT_EQ(log.text(), "error: macros nested more than 256 deep at: \"K256\"\n");
}

TEST_F(Preprocessor, BuiltinFunctions) {
  MessageLog log;
  fstest::write_file("exists", "");
  // The third argument of streq stands in for an undefined macro: C is not defined, so "abc" is
  // compared with A and matches. definedtoval compares numbers, so "16" equals 0x10.
  struct Case {
    const char* expr;
    uint64_t want;
  } cases[] = {
      {"streq(A, B, x)", 1},       {"streq(A, C, abc)", 1},   {"streq(A, C, x)", 0},
      {"strpref(A, ab)", 1},       {"strprefix(A, bc)", 0},   {"strsuffix(A, bc)", 1},
      {"defined(A)", 1},           {"defined(NOPE)", 0},      {"definedtoval(N, 0x10)", 1},
      {"defined_to_val(N, 17)", 0}, {"istrue(N)", 1},         {"is_true(ZERO)", 0},
      {"notempty(A)", 1},          {"notempty(EMPTY)", 0},    {"fileexists(\"exists\")", 1},
      {"file_exists(\"${__DIR__}/exists\")", 1}, {"fileexists(nothere)", 0},
      {"env(V)", 0},               {"eval_cmd(\"echo 3\")", 0},
  };
  shared.define("A", "abc");
  shared.define("B", "abc");
  shared.define("N", "16");
  shared.define("ZERO", "0");
  shared.define("EMPTY", "");
  // With a null client there are no variables and no commands, so env and eval_cmd give 0 without
  // a message.
  simple_preprocessor pp('%', &shared, nullptr);
  pp.define("__DIR__", ".");
  ut_simple_integer_evaluator eval(&pp);
  for (const Case& c : cases) EXPECT_EQ(eval.evaluate(c.expr, false), c.want) << c.expr;
  EXPECT_TRUE(log.lines.empty()) << log.text();

  // Each faulty call gives the value 0 and exactly one message.
  struct Bad {
    const char* expr;
    const char* message;
  } bad[] = {
      {"fileexists()", "error: too few arguments fileexists\n"},
      {"defined(A, B)", "error: too many arguments defined\n"},
      {"streq(A)", "error: too few arguments streq\n"},
      {"nosuch(A)", "error: unknown function: nosuch\n"},
      {"streq(UNSET, x)", "error: macro not defined(UNSET) ...\n"},
  };
  for (const Bad& b : bad) {
    log.clear();
    EXPECT_EQ(eval.evaluate(b.expr, false), 0u) << b.expr;
    EXPECT_EQ(log.text(), b.message) << b.expr;
  }
  log.clear();
  // Passing true as the second argument silences the message; the result is still 0.
  EXPECT_EQ(eval.evaluate("streq(UNSET, x)", true), 0u);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(Preprocessor, ClientVariablesAndCommands) {
  struct Data {
    std::vector<std::string> ran;
  } data;
  ut_file_parser_client client(
      &data, nullptr, [](void*, const char* n) -> bool { return std::string(n) == "V"; },
      [](void*, const char* n) -> const char* { return std::string(n) == "V" ? "0x20" : nullptr; },
      [](void* d, const char* cmd) -> char* {
        // The lambdas capture nothing, as plain function pointers require, so the test's data
        // arrives through the first argument.
        static_cast<Data*>(d)->ran.push_back(cmd);
        return gen_strdup("5\n");
      },
      nullptr, nullptr, nullptr);
  simple_preprocessor pp('%', nullptr, &client);
  ut_simple_integer_evaluator eval(&pp);
  // V is reached both through env and by its bare name, and the command's "5\n" counts as 5
  // despite the line break: 32 + 32 + 5.
  EXPECT_EQ(eval.evaluate("env(V) + V + eval_cmd(\"run it\")", false), 0x20u + 0x20u + 5u);
  // The left side is 0, so the right side must not run its command; the list of commands below
  // proves it.
  EXPECT_EQ(eval.evaluate("0 && eval_cmd(\"not run\")", false), 0u);
  EXPECT_EQ(data.ran, std::vector<std::string>{"run it"});
}

TEST_F(Preprocessor, AnUnclosedConditionalIsReportedAtTheEnd) {
  MessageLog log;
  // Two conditionals are open at the end, but the message names just the inner one, opened last.
  EXPECT_EQ(read("%if 1\n%ifdef X\n%else\na\n"), "a");
  EXPECT_EQ(log.text(), "error: unclosed if or ifdef, opened on line:\n\t\"%ifdef X\".\n");
}

// ---------------------------------------------------------------------------
// Random nestings of conditionals, includes and continuation lines against
// cpp -P reading the same files with '#' for '%'.

class Nesting {
 public:
  // The same seed gives the same text, so a failing seed can be run again.
  explicit Nesting(uint32_t seed) : rng_(seed) {}
  std::string ours, theirs;
  int includes = 0;

  // The label is shared by reference through the whole nesting, so each text line is unique and a
  // wrongly taken branch shows in the output.
  void block(int depth, int& label) {
    const int items = 1 + pick(4);
    for (int i = 0; i < items; ++i) {
      // Below depth 3 the choice is limited to text lines, which ends the recursion; up to there
      // two picks in seven open another conditional.
      const int r = pick(depth > 3 ? 3 : 7);
      if (r < 2) {
        line("L" + std::to_string(label++));
      } else if (r == 2) {
        // A text line continued on the next physical line.
        const std::string a = "L" + std::to_string(label++);
        // The backslash joins both physical lines, so L5 followed by _x has to read as L5_x.
        ours += a + "\\\n_x\n";
        theirs += a + "\\\n_x\n";
      } else if (r == 3) {
        directive("define " + name() + " 1");
      } else if (r == 4) {
        directive("undef " + name());
      } else {
        conditional(depth, label);
      }
    }
  }

 private:
  std::mt19937 rng_;
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  // Just three names, so that definitions, removals and tests often meet on the same macro.
  std::string name() { return std::string(1, "PQR"[pick(3)]); }
  void line(const std::string& s) {
    ours += s + "\n";
    theirs += s + "\n";
  }
  void directive(const std::string& s) {
    // Zero to two blanks before the mark, since an indented directive must work as well.
    const std::string lead(static_cast<size_t>(pick(3)), ' ');
    ours += lead + "%" + s + "\n";
    theirs += lead + "#" + s + "\n";
  }
  std::string condition() {
    switch (pick(6)) {
      case 0: return std::to_string(pick(2));
      case 1: return "defined(" + name() + ")";
      case 2: return "!defined(" + name() + ") && " + std::to_string(pick(3));
      case 3: return "(" + std::to_string(pick(4)) + " == " + std::to_string(pick(4)) + ") || 0";
      // The picks 0, 1 and 2 give 1, 3 and 5, so the condition is true just for 2.
      case 4: return "(2 * " + std::to_string(pick(3)) + " + 1 > 3)";
      // The right side is never 0, so the comparison with 3 alone decides.
      default: return "(" + std::to_string(pick(5)) + " < 3) && (1 | " + std::to_string(pick(2)) + ")";
    }
  }
  void conditional(int depth, int& label) {
    if (pick(3) == 0)
      directive("ifdef " + name());
    else
      directive("if " + condition());
    block(depth + 1, label);
    const int elifs = pick(3);
    for (int i = 0; i < elifs; ++i) {
      directive("elif " + condition());
      block(depth + 1, label);
    }
    if (pick(2)) {
      directive("else");
      block(depth + 1, label);
    }
    directive("endif");
  }
};

TEST_F(Preprocessor, RandomNestingsAgreeWithCpp) {
  if (system("cpp --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "cpp missing";
  MessageLog log;
  mkdir("ours", 0755);
  mkdir("theirs", 0755);
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    // Another seed and labels from 1000 make the included text differ from the main text.
    Nesting inc(seed * 7919u);
    int label = 1000;
    inc.block(0, label);
    fstest::write_file("ours/inc.cfg", inc.ours);
    fstest::write_file("theirs/inc.cfg", inc.theirs);
    Nesting main(seed);
    label = 1;
    main.block(0, label);
    // The include comes last, so its conditions depend on what the main text left defined. END
    // shows that reading returns to the main file.
    const std::string tail = "%include \"inc.cfg\"\nEND\n";
    fstest::write_file("ours/main.cfg", main.ours + tail);
    std::string theirs = main.theirs + tail;
    // The size of the generated text is the index of the tail's first character, the '%' that cpp
    // needs as '#'.
    theirs[main.theirs.size()] = '#';
    fstest::write_file("theirs/main.cfg", theirs);
    // cpp's lines, and ours, one token per text line.
    std::string cpp = fstest::sh("cpp -P -undef theirs/main.cfg 2>&1");
    std::string want;
    for (size_t at = 0; at < cpp.size();) {
      size_t nl = cpp.find('\n', at);
      // The last line may lack a line break and then ends with the text.
      if (nl == std::string::npos) nl = cpp.size();
      std::string l = cpp.substr(at, nl - at);
      at = nl + 1;
      if (l.find_first_not_of(" \t") == std::string::npos) continue;
      l.erase(std::remove(l.begin(), l.end(), ' '), l.end());
      want += (want.empty() ? "" : " ") + l;
    }
    std::string got = tokens("ours/main.cfg");
    // Blanks are dropped from both sides, so the comparison covers the text and its order but not
    // where tokens are split.
    got.erase(std::remove(got.begin(), got.end(), ' '), got.end());
    want.erase(std::remove(want.begin(), want.end(), ' '), want.end());
    ASSERT_EQ(got, want) << "seed " << seed << "\n" << main.ours;
  }
  EXPECT_TRUE(log.lines.empty()) << log.text();
}

}  // namespace
