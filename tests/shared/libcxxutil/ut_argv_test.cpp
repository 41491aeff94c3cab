// Argument vectors: splitting command lines, copies and editing.

#include "ut_argv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gen_switch.h"
#include "ut_stringlist.h"
#include "ut_test_hooks.h"

namespace {

using Strs = std::vector<std::string>;

// Expects a null at argv[count] besides copying the strings, so each comparison made through it
// also checks the terminator. The array must have count + 1 readable entries.
Strs toStrs(char** argv, int32_t count) {
  Strs out;
  for (int32_t i = 0; i < count; i++) out.emplace_back(argv[i]);
  EXPECT_EQ(argv[count], nullptr);
  return out;
}

// Copies the arguments out and frees the vector before returning, so the callers compare plain
// values and own nothing.
Strs split(const char* line, bool dash = false, bool decode = false) {
  int32_t n = -1;
  char** argv = ut_split_command_line(line, &n, dash, decode);
  Strs out = toStrs(argv, n);
  ut_free_argv(argv);
  return out;
}

// Turns the switch off for one scope. The destructor sets 1 rather than a saved value, so this
// relies on 1 being the setting the other tests run under.
struct SwitchOff {
  SwitchOff() { GEN_SWITCH_SET(MakeArgvEscapedOnlyInQuotes, 0); }
  ~SwitchOff() { GEN_SWITCH_SET(MakeArgvEscapedOnlyInQuotes, 1); }
};

TEST(UTArgv, SplittingRules) {
  struct Case {
    const char* line;
    bool decode;
    // An empty list stands for a count of 0, where argv[0] is already the null terminator.
    Strs want;
  } cases[] = {
      {"", false, {}},
      {"  a b", false, {"", "a", "b"}},  // a leading blank: empty first argument
      {"a\\ b", false, {"a\\", "b"}},   // outside quotes a backslash is plain
      {"C:\\dir\\x y", true, {"C:\\dir\\x", "y"}},  // and never decoded
      {"ab\"c d\"e", false, {"abc de"}},
      {"'say \"hi\"' x", false, {"say \"hi\"", "x"}},
      {"\"it's\" 'a\"b'", false, {"it's", "a\"b"}},
      {"a \"unterminated  rest  ", false, {"a", "unterminated  rest  "}},
      {"\"q\\\"x\" y", false, {"q\\\"x", "y"}},    // kept without decoding
      {"\"q\\\"x\" y", true, {"q\"x", "y"}},        // decoded inside quotes
      {"\"t\\tz\\101\"", true, {"t\tzA"}},
      {"a\t\tb  ", false, {"a", "b"}},
      {"\"a\"\"b\" c", false, {"ab", "c"}},  // quote state carries on
  };
  for (const Case& c : cases) EXPECT_EQ(split(c.line, false, c.decode), c.want) << c.line;
}

TEST(UTArgv, EscapesEverywhereWhenTheSwitchIsOff) {
  SwitchOff off;
  EXPECT_EQ(split("a\\ b"), (Strs{"a\\ b"}));
  // Decoding only decides whether the backslash is dropped. In both calls the escaped blank stops
  // being a separator, so one argument comes back where SplittingRules gets "a\" and "b".
  EXPECT_EQ(split("a\\ b", false, true), (Strs{"a b"}));
  EXPECT_EQ(split("x\\"), (Strs{"x\\"}));  // a backslash at the end stays
}

TEST(UTArgv, LeadingDashAndList) {
  EXPECT_EQ(split("prog x", true), (Strs{"-prog", "x"}));
  // The list form decodes inside quotes without being asked: backslash and t arrive as one tab.
  UTStringList* l = ut_split_command_line_to_list("\"a\\tb\" c", false);
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->count, 2);
  EXPECT_STREQ(l->head->value.c_str(), "a\tb");
  EXPECT_STREQ(l->tail->value.c_str(), "c");
  delete l;
  // An empty line gives no list at all, while the vector form gives an array holding just the
  // terminator.
  EXPECT_EQ(ut_split_command_line_to_list("", false), nullptr);
}

TEST(UTArgv, ManyArgumentsGrowTheArray) {
  std::string line;
  // Each word is followed by a blank, so the line ends in one; a size of 100 also shows that it
  // adds no empty argument.
  for (int i = 0; i < 100; i++) line += "w" + std::to_string(i) + " ";
  Strs s = split(line.c_str());
  ASSERT_EQ(s.size(), 100u);
  EXPECT_EQ(s[99], "w99");
}

TEST(UTArgv, InsertRemoveAndTakeOption) {
  int32_t n = 0;
  char** v = ut_split_command_line("prog -o out x", &n, false, false);
  // The index is read before the call changes n: here it is 4, the old count. In the next call n
  // is 5 and the index 6, one too far.
  ut_argv_insert(&v, &n, n, "end");   // at count: appends
  ut_argv_insert(&v, &n, n + 1, "no");  // beyond: nothing
  ut_argv_insert(&v, &n, 0, "first");
  EXPECT_EQ(toStrs(v, n), (Strs{"first", "prog", "-o", "out", "x", "end"}));
  // ut_argv_remove_flag frees the entries it removes, so l1 and l2 have to enter v as heap copies
  // of these literals.
  char* list[] = {const_cast<char*>("l1"), const_cast<char*>("l2"), nullptr};
  ut_argv_insert_list(&v, &n, 1, list);
  EXPECT_EQ(toStrs(v, n), (Strs{"first", "l1", "l2", "prog", "-o", "out", "x", "end"}));
  EXPECT_TRUE(ut_argv_remove_flag(&v, &n, "first"));
  EXPECT_TRUE(ut_argv_remove_flag(&v, &n, "l1"));
  EXPECT_TRUE(ut_argv_remove_flag(&v, &n, "l2"));
  EXPECT_FALSE(ut_argv_remove_flag(&v, &n, "absent"));
  EXPECT_FALSE(ut_argv_remove_flag(&v, &n, nullptr));
  char* out = ut_argv_take_option(&v, &n, "-o");
  EXPECT_STREQ(out, "out");
  gen_free(out);
  EXPECT_EQ(toStrs(v, n), (Strs{"prog", "x", "end"}));
  // The entry is found but no value follows it, so nothing is taken and "end" stays in the vector.
  EXPECT_EQ(ut_argv_take_option(&v, &n, "end"), nullptr);  // last entry
  EXPECT_EQ(ut_argv_take_option(&v, &n, nullptr), nullptr);
  EXPECT_EQ(toStrs(v, n), (Strs{"prog", "x", "end"}));
  // Saved before the removal, because afterwards v[1] is "end" and the pointer would be lost.
  char* taken = v[1];
  ut_argv_remove(&v, &n, 1);  // the string is the caller's
  EXPECT_STREQ(taken, "x");
  gen_free(taken);
  ut_argv_remove(&v, &n, n);  // out of range
  ut_argv_dash_prefix(&v[0]);
  EXPECT_EQ(toStrs(v, n), (Strs{"-prog", "end"}));
  char** copy = ut_copy_argv(v, n);
  EXPECT_EQ(toStrs(copy, n), toStrs(v, n));
  // The strings are copied too, not just the array, which is why both vectors can be freed in
  // full.
  EXPECT_NE(copy[0], v[0]);
  ut_free_argv(copy);
  ut_free_argv(v);
  ut_free_argv(nullptr);
}

TEST(UTArgv, TakeOptionAndRemoveFlagFreeWhatTheyRemove) {
  int32_t n = 0;
  char** v = ut_split_command_line("prog -o out -v", &n, false, false);
  // Installed after the split so that its allocations are not counted. The counts are checked
  // before out is freed, which would make a third free.
  uttest::CountingHooks hooks;
  char* out = ut_argv_take_option(&v, &n, "-o");
  ut_argv_remove_flag(&v, &n, "-v");
  // "-o" and "-v" were freed; "out" went to the caller and nothing else
  // was allocated.
  EXPECT_EQ(hooks.counter.frees, 2);
  EXPECT_EQ(hooks.counter.callocs, 0);
  gen_free(out);
  ut_free_argv(v);
}

}  // namespace
