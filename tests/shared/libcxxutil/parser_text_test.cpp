// Macro table, client record defaults and the parser's text functions.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "../fs_test_util.h"
#include "gen_viewpath.h"
#include "ut_parser_text.h"

namespace {

// Checks the macro table, the defaults used when a parser client is null or has no callbacks, and
// the functions that scan, quote, unquote and read numbers in parser text. The scanners return a
// pointer into their argument, so the tests compare offsets from its start. Functions that build
// new text have their result handed to fstest::own. This helper unquotes within one buffer, source
// and target being the same, and the random round trip relies on it.
std::string unquoted(const std::string& quoted) {
  std::string buf = quoted;
  ut_unquote(buf.data(), buf.c_str());
  return std::string(buf.c_str());
}

TEST(MacroTable, DefineUndefineLookupMerge) {
  ut_macro_table t;
  t.define("A", "1");
  t.define("A", "2");
  t.define("N", nullptr);
  // The lengths cut both strings, so the macro is "long" with the value "value".
  t.define("long_name", 4, "value!", 5);
  EXPECT_EQ(t.count(), 3u);
  EXPECT_STREQ(t.lookup("A"), "2");
  EXPECT_STREQ(t.lookup("N"), "");
  EXPECT_STREQ(t.lookup("long"), "value");
  EXPECT_STREQ(t.lookup("Axyz", 1), "2");
  EXPECT_EQ(t.lookup("B"), nullptr);
  ut_macro_table other;
  other.define("A", "other");
  other.define("B", "b");
  // Merging adds B but keeps the A already defined; a null table is accepted and adds nothing.
  t.merge(&other);
  t.merge(nullptr);
  EXPECT_STREQ(t.lookup("A"), "2");
  EXPECT_STREQ(t.lookup("B"), "b");
  t.undefine("A");
  t.undefine(UTString("B"));
  t.undefine("nothing");
  EXPECT_EQ(t.lookup("A"), nullptr);
  EXPECT_EQ(t.lookup(UTString("B")), nullptr);
  // A, N, long and B made four; undefining A and B leaves N and long.
  EXPECT_EQ(t.count(), 2u);
}

TEST(ParserClient, WrappersSupplyTheDefaults) {
  fstest::ScratchDir dir;
  fstest::write_file(dir / "x", "x");
  ut_file_parser_client empty;
  // A null client and one without callbacks must give the same answers.
  for (const ut_file_parser_client* c : {static_cast<const ut_file_parser_client*>(nullptr),
                                         static_cast<const ut_file_parser_client*>(&empty)}) {
    EXPECT_FALSE(ut_file_parser_client::callHasVariable(c, "v"));
    EXPECT_EQ(ut_file_parser_client::callVariableValue(c, "v"), nullptr);
    EXPECT_EQ(ut_file_parser_client::callRunCommand(c, "ls"), nullptr);
    EXPECT_TRUE(ut_file_parser_client::callIncludeFilter(c, nullptr, "p", 3));
    FILE* f = ut_file_parser_client::callOpen(c, (dir / "x").c_str(), "rt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fgetc(f), 'x');
    fclose(f);
    ut_file_parser_client::callGroupWritten(c, nullptr, nullptr, false);
  }
  ut_file_parser_client::destroyRecord(nullptr, 3);
}

TEST(ParserText, ScanningFunctions) {
  const char* s = " \t x";
  EXPECT_EQ(ut_skip_blanks(s), s + 3);
  const char* t = "ab \t ";
  EXPECT_EQ(ut_trim_end(t), t + 2);
  // The expected offset is where the blanks before the '#' begin, so "a  # c" gives 1 and not 3. A
  // '#' inside quotes does not count, and without a comment the result is the end of the text.
  struct Comment {
    const char* text;
    int at;
  } comments[] = {{"a  # c", 1},       {"\"#\" x", 5},      {"'#' # c", 3},
                  {"\"a\\\"#\" # c", 6}, {"\"\\", 2},         {"none", 4}};
  for (const Comment& c : comments)
    EXPECT_EQ(ut_comment_start(c.text) - c.text, c.at) << c.text;

  const char* w = "ab_9/c.d";
  EXPECT_EQ(ut_word_end(w) - w, 6);
  const char* q = "\"a b\"c";
  EXPECT_EQ(ut_word_end(q) - q, 5);
  const char* e = nullptr;
  EXPECT_EQ(fstest::own(ut_word_dup(q, &e)), "a b");
  EXPECT_EQ(e, q + 5);
  // An unclosed quote ends at the line break, so the word can't swallow the next line.
  const char* unclosed = "\"ab\ncd";
  EXPECT_EQ(ut_word_end(unclosed) - unclosed, 3);
  const char* id = "_a1.b";
  EXPECT_EQ(ut_ident_end(id) - id, 3);
  EXPECT_EQ(ut_ident_end("9a") - "9a" + 0, 0);
  EXPECT_EQ(fstest::own(ut_ident_dup("9", &e)), "");
  const char* qe = "\"a\\\"b\" rest";
  EXPECT_EQ(ut_quoted_end(qe) - qe, 6);
  EXPECT_EQ(*ut_quoted_end("\"open"), 0);
  EXPECT_TRUE(ut_is_name_start('"'));
  EXPECT_FALSE(ut_is_name_start('-'));
}

TEST(ParserText, Unquoting) {
  // An octal escape above 377 is not taken as a byte: "\400" just loses its backslash. "\x"
  // without a hex digit gives a zero byte.
  struct Case {
    const char* quoted;
    std::string want;
  } cases[] = {
      {"\"\\x41\\101\"", "AA"},       {"\"\\q\"", "q"},
      {"\"\\1x\"", "\x01x"},          {"\"\\x4G\"", "\x04G"},
      {"\"\\a\\b\\f\\n\\r\\t\\v\"", "\a\b\f\n\r\t\v"},
      {"\"\\\\\\?\\'\\\"\"", "\\?'\""}, {"\"\\8\"", "8"},
      {"\"\\377\\400\"", "\xff""400"}, {"\"end\\", "end\\"},
      {"\"stop\" here", "stop"},     {"\"\\xz\"", std::string("\0z", 2)},
  };
  for (const Case& c : cases) {
    std::string buf = c.quoted;
    ut_unquote(buf.data(), buf.c_str());
    // Compares by length because one expected result contains a zero byte, which would end a C
    // string early.
    EXPECT_EQ(std::string(buf.data(), c.want.size()), c.want) << c.quoted;
    EXPECT_EQ(buf[c.want.size()], 0) << c.quoted;
  }
  const char* end = nullptr;
  const char* src = "\"a\\tb\" tail";
  EXPECT_EQ(fstest::own(ut_unquote_dup(src, &end)), "a\tb");
  EXPECT_STREQ(end, " tail");
  EXPECT_EQ(ut_unquote_dup("plain", &end), nullptr);
}

TEST(ParserText, QuotingRoundTrips) {
  EXPECT_EQ(fstest::own(ut_quote("a\nb\tc\"d")), "\"a\\nb\\tc\\\"d\"");
  // Control characters without a letter escape become three octal digits, so 0x1b is written as
  // \033.
  EXPECT_EQ(fstest::own(ut_quote("\x01\x1b\x7f$'\\")), "\"\\001\\033\\177\\$\\'\\\\\"");
  EXPECT_EQ(ut_quote(nullptr), nullptr);
  EXPECT_EQ(ut_escape_letter('\n'), 'n');
  EXPECT_EQ(ut_escape_letter(2), 2);
  EXPECT_EQ(ut_escape_letter('x'), 0);
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    std::string s;
    const int n = static_cast<int>(rng() % 20);
    // Yields 1 to 255, every byte except the zero that would end the string.
    for (int k = 0; k < n; ++k) s.push_back(static_cast<char>(1 + rng() % 255));
    const std::string q = fstest::own(ut_quote(s.c_str()));
    // Where char is signed, bytes from 0x80 up would be negative and wrongly count as control
    // characters without the cast.
    for (char c : q) ASSERT_FALSE(static_cast<unsigned char>(c) < 0x20) << "control raw";
    ASSERT_EQ(unquoted(q), s);
  }
}

TEST(ParserText, Numbers) {
  // The number stops before the suffix and the size includes it: "0x1fK" is 31 ending at 4, or 31
  // * 1024 ending at 5. A lowercase k is no suffix, and without digits the result is 0 and the end
  // does not move.
  struct Case {
    const char* text;
    uint64_t number, size;
    int numberEnd, sizeEnd;
  } cases[] = {
      {"2K", 2, 2048, 1, 2},       {"2k", 2, 2, 1, 1},
      {"3M", 3, 3ull << 20, 1, 2}, {"1G", 1, 1ull << 30, 1, 2},
      {"0x1fK", 31, 31 << 10, 4, 5}, {"017", 15, 15, 3, 3},
      {"x", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const char* e = nullptr;
    EXPECT_EQ(ut_parse_number(c.text, &e), c.number) << c.text;
    EXPECT_EQ(e - c.text, c.numberEnd) << c.text;
    EXPECT_EQ(ut_number_end(c.text) - c.text, c.numberEnd) << c.text;
    EXPECT_EQ(ut_parse_size(c.text, &e), c.size) << c.text;
    EXPECT_EQ(e - c.text, c.sizeEnd) << c.text;
    EXPECT_EQ(ut_size_end(c.text) - c.text, c.sizeEnd) << c.text;
  }
  const char* e = nullptr;
  EXPECT_EQ(ut_parse_hex("ffz", &e), 0xffu);
  EXPECT_STREQ(e, "z");
  EXPECT_STREQ(ut_hex_end("10g"), "g");
}

}  // namespace
