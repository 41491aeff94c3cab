// Word tokenizer, wrapping and command parser.
#include "gen_tokenizer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gen_mem.h"
#include "gen_str.h"

namespace {

// Takes over the allocated string and frees it after copying. A null becomes "<null>", so that a
// missing result can be told from an empty one in a comparison.
std::string take(char *s) {
  std::string r = s != nullptr ? s : "<null>";
  gen_hook_free(s);
  return r;
}

// Collects words until gen_next_word returns null. Every call gets p both as its start and as the
// place to store the rest, so a rest that failed to advance would repeat forever; the guard ends
// that after 100 words.
std::vector<std::string> words(const char *text, const char *set, int n,
                               int unquote) {
  std::vector<std::string> out;
  const char *p = text;
  for (int guard = 0; guard < 100; ++guard) {
    char *w = gen_next_word(p, set, n, &p, unquote);
    if (w == nullptr) break;
    out.push_back(take(w));
  }
  return out;
}

// Takes over the vector and its strings. The entry after the last must be null, and the strings
// are freed before the vector that holds their pointers. A null vector with a count of 0 is a
// valid empty list.
std::vector<std::string> take_list(char **v, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(v[i] != nullptr ? v[i] : "<null>");
  if (v != nullptr) {
    EXPECT_EQ(v[n], nullptr);
  }
  for (int i = 0; i < n; ++i) gen_hook_free(v[i]);
  gen_hook_free(v);
  return out;
}

using V = std::vector<std::string>;

TEST(Tokenizer, WordsUnderQuoteAndEscapeRules) {
  // This array has no terminating null, so it has to be passed with its length of 4. The length -1
  // in the table below is for a set that is an ordinary string.
  const char ws[] = {' ', '\t', '\r', '\n'};
  // Blanks and tabs vanish between words, but a newline or a comma in the set comes out as a word
  // of its own. A closing quote ends the word at once, so "a b"c gives two words. A quote inside a
  // word is an ordinary character, and an unclosed quote runs to the end of the text.
  struct Case {
    const char *text;
    const char *set;
    int n;
    int unquote;
    V expect;
  } cases[] = {
      {"-Xa  -Zb", ws, 4, 1, {"-Xa", "-Zb"}},
      {"-Xa\n-Zb", ws, 4, 1, {"-Xa", "\n", "-Zb"}},
      {"\"a b\"c d", " \t", 2, 1, {"a b", "c", "d"}},
      {"\"a b\"c d", " \t", 2, 0, {"\"a b\"", "c", "d"}},
      {"\"x \\\" y\" z", " \t", -1, 1, {"x \" y", "z"}},
      {"\"open quote runs", " \t", 2, 0, {"\"open quote runs"}},
      {"a\"b c", " \t", 2, 0, {"a\"b", "c"}},
      {"a,b", ",", 1, 0, {"a", ",", "b"}},
      {"   ", " \t", 2, 0, {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(words(c.text, c.set, c.n, c.unquote), c.expect) << c.text;
  const char *rest = nullptr;
  EXPECT_EQ(gen_next_word(nullptr, " ", 1, &rest, 0), nullptr);
  EXPECT_EQ(rest, nullptr);
  const char *s = "  x  ";
  EXPECT_EQ(take(gen_next_word(s, nullptr, -1, &rest, 0)), "x");
  // The text is five characters long, so rest is at its end: blanks after the word are skipped
  // together with it.
  EXPECT_EQ(rest, s + 5);
}

TEST(Tokenizer, BooleanAndIntegerWords) {
  // The result is 1, 0, or -1 for text that is not recognised. Leading blanks are skipped but
  // trailing ones are not, so "yes " gives -1. An empty text is false, while a null one is
  // unrecognised.
  struct B {
    const char *text;
    int expect;
  } bools[] = {{" TRUE", 1}, {"Off", 0},  {"0x10", 1}, {"", 0},
               {"yes ", -1}, {"maybe", -1}, {"y", 1},  {"0", 0}, {nullptr, -1}};
  for (const B &b : bools)
    EXPECT_EQ(gen_str_to_bool(b.text), b.expect) << (b.text ? b.text : "NULL");

  // Suffixes such as UL belong to the number. In "12ab" the digits are still returned, but failed
  // is set and rest stops at "ab". Blanks and tabs after the number are skipped; a newline is left
  // in rest.
  struct I {
    const char *text;
    int value;
    int failed;
    const char *rest;  // expected remaining text
  } ints[] = {{"12UL rest", 12, 0, "rest"},
              {"12ab", 12, 1, "ab"},
              {"  -7", -7, 0, ""},
              {"0x1f\tz", 31, 0, "z"},
              {"3u\n", 3, 0, "\n"}};
  for (const I &c : ints) {
    const char *rest = nullptr;
    // Starts at a value the call does not produce here, so a result that was not written is
    // noticed.
    int failed = -1;
    EXPECT_EQ(gen_next_int(c.text, nullptr, 0, &rest, &failed), c.value) << c.text;
    EXPECT_EQ(failed, c.failed) << c.text;
    ASSERT_NE(rest, nullptr);
    EXPECT_STREQ(rest, c.rest) << c.text;
  }
  int failed = 0;
  const char *rest = "untouched";
  // Without any word the value is 0, the same as for a real zero, so a caller has to look at
  // failed. The rest pointer is not written in this case.
  EXPECT_EQ(gen_next_int("   ", nullptr, 0, &rest, &failed), 0);
  EXPECT_EQ(failed, 1);
  EXPECT_STREQ(rest, "untouched");
}

TEST(Tokenizer, CommandLineAndQuotes) {
  int argc = -1;
  char **argv = nullptr;
  // The command comes back as the return value and is not part of argv, so argc counts just the
  // two arguments.
  EXPECT_EQ(take(gen_parse_command_line("run \"a b\" c", &argc, &argv, nullptr,
                                        nullptr, 0)),
            "run");
  EXPECT_EQ(take_list(argv, argc), (V{"a b", "c"}));
  // The outer quotes are removed, but the backslash before the inner quote is kept.
  EXPECT_EQ(take(gen_parse_command_line("\"x\\\"y\"", &argc, &argv, nullptr,
                                        nullptr, 0)),
            "x\\\"y");
  EXPECT_EQ(argc, 0);
  // argv still held the vector freed above, so null here shows that the call resets it when there
  // are no arguments.
  EXPECT_EQ(argv, nullptr);
  EXPECT_EQ(gen_parse_command_line(nullptr, &argc, &argv, nullptr, nullptr, 1),
            nullptr);

  EXPECT_EQ(take(gen_strip_outer_quotes("'ab'", 0)), "ab");
  // A lone quote is not a pair and stays, as does a closing quote without an opening one.
  EXPECT_EQ(take(gen_strip_outer_quotes("\"", '"')), "\"");
  EXPECT_EQ(take(gen_strip_outer_quotes("ab'", '\'')), "ab'");
  EXPECT_TRUE(gen_ispathchar('/') && gen_ispathchar(':') && gen_ispathchar('_'));
  EXPECT_FALSE(gen_ispathchar(' ') || gen_ispathchar('*'));
}

TEST(Tokenizer, SplitJoinAndWrap) {
  int n = 0;
  // Neighbouring separators and one at the end produce empty fields, so this text has five fields.
  char **v = gen_split_chars("a,b;;c,", ",;", &n);
  EXPECT_EQ(take_list(v, n), (V{"a", "b", "", "c", ""}));
  v = gen_split_char("x", ',', &n);
  EXPECT_EQ(take_list(v, n), (V{"x"}));

  char *w[] = {const_cast<char *>("a"), const_cast<char *>("b"), nullptr};
  // A count of -1 means up to the terminating null. The last argument decides whether the
  // separator also follows the final word. A count of 0 gives null, not an empty string.
  EXPECT_EQ(take(gen_join_words(w, -1, ", ", 0)), "a, b");
  EXPECT_EQ(take(gen_join_words(w, 1, ";", 1)), "a;");
  EXPECT_EQ(gen_join_words(w, 0, ";", 0), nullptr);

  // "aaa bbb" is 7 characters and fits into 8; adding " ccc" would make 11.
  v = gen_wrap_text("aaa bbb ccc", 8, 8, nullptr, -1, 1, &n);
  EXPECT_EQ(take_list(v, n), (V{"aaa bbb", "ccc"}));
  // A word longer than the width is not cut but gets a line to itself.
  v = gen_wrap_text("averyveryverylongword x", 5, 5, nullptr, -1, 1, &n);
  EXPECT_EQ(take_list(v, n), (V{"averyveryverylongword", "x"}));
  // The first width is for the first line and the second for the others: "aa bb" is too long for
  // 3, while "bb cc" fits into 6.
  v = gen_wrap_text("aa bb cc", 3, 6, nullptr, -1, 1, &n);
  EXPECT_EQ(take_list(v, n), (V{"aa", "bb cc"}));
  EXPECT_EQ(gen_wrap_text(nullptr, 3, 3, nullptr, -1, 1, &n), nullptr);
  EXPECT_EQ(n, 0);
  // Carriage return and newline each end a line here, which gives the empty line between the two
  // words.
  v = gen_wrap_lines("ab\r\ncd", 10, 10, nullptr, -1, 1, &n);
  EXPECT_EQ(take_list(v, n), (V{"ab", "", "cd"}));
}

TEST(Tokenizer, TabsAndColumns) {
  // The tab stands at column 1 and the next stop is column 4, so it becomes three blanks.
  EXPECT_EQ(take(gen_expand_tabs("a\tb", 4, 0)), "a   b");
  // With 1 as the last argument only the tabs before the first other text are expanded: four
  // blanks for the tab, one for the blank, and the tab after x stays.
  EXPECT_EQ(take(gen_expand_tabs("\t x\ty", 4, 1)), "     x\ty");
  EXPECT_EQ(take(gen_expand_tabs("no tab", 4, 0)), "no tab");
  // Columns count from 0. The b at index 2 starts at column 4 after the tab, and index 3, the end
  // of the text, is column 5.
  EXPECT_EQ(gen_column_of("a\tb", -1, 2, 4), 4);
  EXPECT_EQ(gen_column_of("a\tb", -1, 3, 4), 5);
  EXPECT_EQ(gen_column_of("a\tb", -1, 0, 4), 0);
  EXPECT_EQ(gen_index_of_column("a\tb", -1, 4, 4, 0), 2);
  // Column 2 lies inside the tab. The last argument picks the side: 0 gives the index after the
  // tab, 1 the index of the tab itself.
  EXPECT_EQ(gen_index_of_column("a\tb", -1, 2, 4, 0), 2);
  EXPECT_EQ(gen_index_of_column("a\tb", -1, 2, 4, 1), 1);
  int col = -1;
  // col receives the number of characters after the last newline, 3 for "def". Limited to three
  // characters the text is "a", newline, "b", which gives 1 and 1.
  EXPECT_EQ(gen_count_newlines("a\nbc\ndef", -1, &col), 2);
  EXPECT_EQ(col, 3);
  EXPECT_EQ(gen_count_newlines("a\nbc\ndef", 3, &col), 1);
  EXPECT_EQ(col, 1);
}

TEST(CommandParser, ArgumentsAndErrors) {
  gen_cmd_args rec{};
  ASSERT_EQ(gen_cmd_args_parse_line(&rec, nullptr, 0, "-v -n 3 -s \"x y\" -q"), 1);
  ASSERT_EQ(rec.argc, 4);
  int has = -1;
  // The return value says whether the argument is present; has says whether it came with a value.
  EXPECT_EQ(gen_cmd_arg_has(&rec, "-v", &has), 1);
  EXPECT_EQ(has, 0);
  EXPECT_EQ(gen_cmd_arg_int(&rec, "-n", 0), 3);
  EXPECT_STREQ(gen_cmd_arg_str(&rec, "-s", nullptr), "x y");
  // The default is for an absent argument. One that is present without a value gives null, so
  // callers that pass a default must still expect null.
  EXPECT_EQ(gen_cmd_arg_str(&rec, "-q", "def"), nullptr);
  EXPECT_STREQ(gen_cmd_arg_str(&rec, "-absent", "def"), "def");
  EXPECT_EQ(gen_cmd_arg_u64(&rec, "-n", 9), 3u);
  EXPECT_EQ(rec.ndelims, 3);

  // The -5 is taken as the value of -n although it begins with a dash.
  ASSERT_EQ(gen_cmd_args_parse_line(&rec, nullptr, 0, "-n -5"), 1);
  EXPECT_EQ(gen_cmd_arg_int(&rec, "-n", 0), -5);

  EXPECT_EQ(gen_cmd_args_parse_line(&rec, nullptr, 0, "5 -n"), 0);
  EXPECT_EQ(rec.ok, 0);
  EXPECT_STREQ(rec.error, "Expect an argument name but got 5.\n");
  std::string reply = take(gen_cmd_args_reply(&rec));
  EXPECT_EQ(reply.rfind("-error \"Expect an argument name but got 5.", 0), 0u) << reply;

  // Capacity grows 10 at a time.
  gen_cmd_args_clear(&rec);
  gen_cmd_args_init(&rec, ",", -1, nullptr);
  // The given delimiter is added to the three standard ones and does not replace them.
  EXPECT_EQ(rec.ndelims, 4);
  // Equal names are not merged: each call takes a slot, and the eleventh needs the second step of
  // growth.
  for (int i = 0; i < 11; ++i) gen_cmd_args_add(&rec, "-a", nullptr);
  EXPECT_EQ(rec.capacity, 20);
  gen_cmd_args_clear(&rec);
  EXPECT_EQ(rec.delims, nullptr);
}

// The text stored in output becomes the dispatcher's reply, which the caller then frees.
int handler_ok(gen_cmd_args *rec, void *) {
  char buf[32];
  snprintf(buf, sizeof buf, "n=%d", gen_cmd_arg_int(rec, "-n", -1));
  rec->output = gen_strdup(buf);
  return 1;
}

int handler_fail_parse(gen_cmd_args *, void *) { return 1; }
// Returns whatever number user points to, which lets a test see the handler's result and the user
// pointer pass through the dispatcher.
int handler_two(gen_cmd_args *, void *user) { return *static_cast<int *>(user); }

// The fallback is given no user pointer, so it leaves its findings in these globals.
std::string fallback_msg;
std::string fallback_rest;
void fallback(gen_cmd_args *, const char *msg, const char *rest) {
  fallback_msg = msg;
  fallback_rest = rest != nullptr ? rest : "";
}

TEST(CommandParser, DispatchThroughChainedTables) {
  // A null entry ends each table. The name "two" exists only in base, so it is found by following
  // the link from table.
  static const gen_cmd_entry base_entries[] = {{"two", handler_two}, {nullptr, nullptr}};
  static const gen_cmd_table base = {nullptr, base_entries};
  static const gen_cmd_entry entries[] = {
      {"ok", handler_ok}, {"bad", handler_fail_parse}, {nullptr, nullptr}};
  static const gen_cmd_table table = {&base, entries};

  gen_cmd_args rec{};
  char *reply = nullptr;
  EXPECT_EQ(gen_cmd_dispatch(&rec, &table, nullptr, 0, nullptr, nullptr,
                             "ok -n 7", &reply),
            1);
  EXPECT_EQ(take(reply), "n=7");

  // Parsing failed but the handler said 1: the result is the record's ok.
  EXPECT_EQ(gen_cmd_dispatch(&rec, &table, nullptr, 0, nullptr, nullptr, "bad 5",
                             &reply),
            0);
  EXPECT_EQ(take(reply).rfind("-error ", 0), 0u);

  int user = 2;
  // A null record is accepted here; handler_two does not touch it.
  EXPECT_EQ(gen_cmd_dispatch(nullptr, &table, nullptr, 0, nullptr, &user, "two",
                             &reply),
            2);
  // reply still held the string freed above, so null shows that the dispatcher resets it when a
  // handler leaves no output.
  EXPECT_EQ(reply, nullptr);
  EXPECT_EQ(gen_cmd_lookup(&table, "two"), handler_two);
  // Command names are case-sensitive.
  EXPECT_EQ(gen_cmd_lookup(&table, "Two"), nullptr);

  EXPECT_EQ(gen_cmd_dispatch(&rec, &table, nullptr, 0, fallback, nullptr,
                             "nosuch -x 1", &reply),
            0);
  EXPECT_EQ(fallback_msg, "Unknown command \"nosuch\".\n");
  // The fallback receives the text after the command name, without the blank between them.
  EXPECT_EQ(fallback_rest, "-x 1");
  EXPECT_EQ(reply, nullptr);
  EXPECT_EQ(gen_cmd_dispatch(&rec, &table, nullptr, 0, fallback, nullptr, "", &reply),
            0);
  gen_cmd_args_clear(&rec);
}

}  // namespace
