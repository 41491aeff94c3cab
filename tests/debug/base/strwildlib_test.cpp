// Wildcard matchers, the C++ name normaliser and the small name tests.

#include "base/st_strwildlib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gen_switch.h"
#include "base/st_message.h"
#include "base/st_test_util.h"

namespace {

using sttest::FreshFlags;

// Checks the wildcard matchers, the C++ name normaliser and the small name-parsing helpers on
// tables of inputs and expected answers. The matcher and normaliser tests run on a fixture that
// resets the debug flags around each test, since several of them switch a flag midway to compare
// both behaviours. The name helpers are tested without a fixture, as those tests set no flags.
// Other tests guard limits: matching time on patterns that invite backtracking, and output size
// when normalising adds blanks.
struct MatchCase {
  const char* pattern;
  const char* text;
  int expected;  // the matcher's answer; only 0 versus not 0 is contract
};

class WildMatch : public FreshFlags {};

TEST_F(WildMatch, PlainMatcher) {
  const MatchCase cases[] = {
      {"a*c", "abc", 2},       {"a*c", "ac", 2},     {"a*c", "a-long-c", 2},
      {"a*c", "abd", 0},       {"*.c", "x.c", 2},    {"??", "ab", 1},
      {"??", "a", 0},          {"??", "abc", 0},     {"abc", "abc", 1},
      {"a@c", "abbc", 2},      {"**", "", 3},        {"*", "", 2},
      {"", "", 1},             {"", "a", 0},         {"a*b*c", "aXbYbZc", 3},
      // A pattern '*' meeting a text '*' is that character and nothing else.
      {"a*b", "a*xb", 0},      {"a*b", "axb", 2},    {"a*", "a*", 1},
      {"a@b", "a@xb", 0},      {"ABC", "abc", 0},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(ST_WildMatch(c.pattern, c.text), c.expected) << c.pattern << " / " << c.text;
  // A null pattern or text is an ordinary mismatch, not an error.
  EXPECT_EQ(ST_WildMatch(nullptr, "a"), 0);
  EXPECT_EQ(ST_WildMatch("a", nullptr), 0);
}

TEST_F(WildMatch, FoldAndLengthLimit) {
  EXPECT_NE(ST_WildMatchIgnoreCase("ABC", "abc"), 0);
  EXPECT_NE(ST_WildMatchIgnoreCase("ABC", "aBc"), 0);
  EXPECT_NE(ST_WildMatchIgnoreCase("a*C", "AxxC"), 0);
  // Only letters fold: '[' | 32 is '{', which must not match.
  EXPECT_EQ(ST_WildMatchIgnoreCase("a[", "a{"), 0);
  // The final 0 keeps the case significant, so equal letters in different case do not match.
  EXPECT_EQ(ST_WildMatchN("ABC", "abc", 3, 0), 0);
  // The N form sees only the first n characters.
  EXPECT_NE(ST_WildMatchN("ab", "abcd", 2, 0), 0);
  // The limit cuts the text, not the pattern: with n = 2 the text is "ab", and the 'c' of the
  // pattern finds nothing left to match.
  EXPECT_EQ(ST_WildMatchN("abc", "abcd", 2, 0), 0);
  EXPECT_NE(ST_WildMatchN("a*", "a*cd", 2, 0), 0);
  EXPECT_EQ(ST_WildMatchN("a", "a", -1, 0), 0);
}

TEST_F(WildMatch, PathSeparatorsFollowTheFlag) {
  EXPECT_NE(ST_WildMatchPath("dir/*.c", "dir\\x.c"), 0);
  // '*' runs across separators too, here over "sub/x".
  EXPECT_NE(ST_WildMatchPath("dir\\*.c", "dir/sub/x.c"), 0);
  EXPECT_NE(ST_WildMatchPathIgnoreCase("DIR/*.C", "dir\\x.c"), 0);
  // The plain matcher keeps '/' and '\' apart even while the flag is set; only the path forms
  // treat them as equal.
  EXPECT_EQ(ST_WildMatch("dir/*.c", "dir\\x.c"), 0);
  ST_SetDebugFlagFNumber(STFLAG_FixAnyHostPath, 0);
  EXPECT_EQ(ST_WildMatchPath("dir/*.c", "dir\\x.c"), 0);
  EXPECT_NE(ST_WildMatchPath("dir/*.c", "dir/x.c"), 0);
}

TEST_F(WildMatch, CppMatcher) {
  // Both markers are single characters, made into strings so that they can be joined to the
  // patterns below. q stands for any run of leading qualifiers, none included, so q + "f" fits "f"
  // and "a::b::f". e stands for the end of a function name: the end of the text, or a parameter
  // list with optional template arguments before it. That is why "f<int>" alone fails and
  // "f<int>(int)" fits.
  const std::string q(1, ST_WILD_QUALIFIERS), e(1, ST_WILD_FUNC_END);
  // The result is a bool because this table checks only whether a name matches; the exact answers
  // have their own test.
  struct {
    std::string pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"S::f", "S::f const", true},
      {"S::f", "S::f CONST", true},
      {"S::f", "S::f const x", false},
      {"S::f", "S (instance 3)::f", true},
      {"S::f", "S (instance)::f", false},
      {"ns::[lambda (int)]::operator ()", "ns::[lambda (int) (instance 1)]::operator ()", true},
      {"ns::[lambda (int)]", "ns::[lambda (int) (instance 1)]", true},
      {"ns::[lambda (int) x]", "ns::[lambda (int) (instance 1) x]", false},
      // A wildcard's next try may be a separator or an instance suffix before
      // one, with several suffixes and plain blanks in the text.
      {"*::f", "a (instance 2)::b (instance 3)::f", true},
      {"*::*::f", "a (instance 1)::b x::c (instance 2)::f", true},
      {"*::*::f", "a (instance 1)::b x::c (instance 2)::g", false},
      {"*]::g", "[h (instance 4)]::g", true},
      {"*::g", "f (instance 1) x::g", true},
      {"*::g", "a (instance 2)::h (instance 5)", false},
      {"operator *", "operator *", true},
      {"operator *", "operator +", false},
      {"operator *", "operator *=", false},
      {"op*", "operator *", true},
      {"A::*", "A::f(int)", true},
      {"A::**g", "A::xg", true},
      {"f" + e, "f", true},
      {"f" + e, "f(int)", true},
      {"f" + e, "f<int>(int)", true},
      {"f" + e, "f<int>", false},
      {"f" + e, "f<a<b>>(int)", true},
      {"f" + e, "fg", false},
      {q + "f", "f", true},
      {q + "f", "a::f", true},
      {q + "f", "a::b::f", true},
      {q + "f", "a::b::g", false},
      {q + "f", "a<x::y>::f", true},
      {q + "f" + e, "a::b::f(int)", true},
      {"*" + q + "f", "zz::f", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ST_WildMatchCppName(c.pattern.c_str(), c.text) != 0, c.matches)
        << c.pattern << " / " << c.text;
  EXPECT_NE(ST_WildMatchCppNameIgnoreCase("s::F", "S::f"), 0);

  // With the flag off the end marker no longer steps over template arguments, so "f<int>(int)"
  // stops matching while the plain "f(int)" still does.
  ST_SetDebugFlagFNumber(STFLAG_FixTemplateFunc, 0);
  EXPECT_EQ(ST_WildMatchCppName(("f" + e).c_str(), "f<int>(int)"), 0);
  EXPECT_NE(ST_WildMatchCppName(("f" + e).c_str(), "f(int)"), 0);
}

TEST_F(WildMatch, AnswerCountsTheWildcardsUsed) {
  // Adjacent stars count one by one, even when one of them matches nothing: 1 + 2 = 3.
  EXPECT_EQ(ST_WildMatchCppName("a**c", "abc"), 3);
  EXPECT_EQ(ST_WildMatchCppName("a*b*c", "a1b2c"), 3);
  EXPECT_EQ(ST_WildMatchCppName("abc", "abc"), 1);
}

// Patterns are typed by people: backtracking must not explode.  Without the
// memo these take longer than any test timeout.
TEST_F(WildMatch, PathologicalPatternsFinish) {
  // The text has no 'b', so a match must fail, but only after the nine stars have been tried.
  // Without remembered failures the number of ways to place them over 20000 characters is
  // astronomically large.
  const std::string as(20000, 'a');
  EXPECT_EQ(ST_WildMatch("*a*a*a*a*a*a*a*a*b", as.c_str()), 0);
  EXPECT_EQ(ST_WildMatchPath("*a*a*a*a*a*a*a*a*b", as.c_str()), 0);
  EXPECT_EQ(ST_WildMatchCppName("*a*a*a*a*a*a*a*a*b", as.c_str()), 0);
  // The same pattern with a final 'a' succeeds, giving 1 + 9 stars = 10.
  EXPECT_EQ(ST_WildMatch("*a*a*a*a*a*a*a*a*a", as.c_str()), 10);
  std::string long_pattern;
  // A pattern of 1001 characters, to show that the cost stays bounded as the pattern grows and not
  // only the text.
  for (int i = 0; i < 500; ++i) long_pattern += "*a";
  long_pattern += "b";
  EXPECT_EQ(ST_WildMatch(long_pattern.c_str(), as.c_str()), 0);
  // The name has 3000 qualifiers and ends in "f", while the pattern wants "g". Each star and each
  // qualifier marker can stop at many places, and all of them must be ruled out.
  std::string quals;
  for (int i = 0; i < 3000; ++i) quals += "a::";
  quals += "f";
  const std::string qp = "*" + std::string(1, ST_WILD_QUALIFIERS) + "*" +
                         std::string(1, ST_WILD_QUALIFIERS) + "g";
  EXPECT_EQ(ST_WildMatchCppName(qp.c_str(), quals.c_str()), 0);
  EXPECT_EQ(ST_WildMatchCppName(qp.c_str(), as.c_str()), 0);
}

class Normalize : public FreshFlags {};

// Sizes the buffer with the library's own bound and checks that the returned pointer stands on the
// terminating zero. The result is copied into a string before the buffer goes.
std::string normalized(const char* in, bool keep_star = false) {
  std::vector<char> out(ST_NormalizedCppNameSize(in));
  char* end = ST_NormalizeCppName(out.data(), in, keep_star);
  EXPECT_EQ(end, out.data() + std::string(out.data()).size());
  return out.data();
}

TEST_F(Normalize, Forms) {
  // The rows for "operators" and "my_operator+" show that operator is spaced only as a whole word.
  // The nested "> >" is closed up to ">>".
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"char* p", "char *p"},
      {"char *p", "char *p"},
      {"char * p", "char *p"},
      {"std::map<int,long>", "std::map<int, long>"},
      {"std::map<int , long>", "std::map<int, long>"},
      {"T<int>&", "T<int> &"},
      {"T<int> &", "T<int> &"},
      {"f(int)const", "f(int) const"},
      {"f(int)   noexcept", "f(int) noexcept"},
      {"f(int) volatile", "f(int)volatile"},
      {"operator+", "operator +"},
      {"operator  ()", "operator ()"},
      {"A::operator()(int)", "A::operator ()(int)"},
      {"x operator,", "x operator ,"},
      {"f  (instance 2)", "f (instance 2)"},
      {"[lambda (int) (instance 1)]", "[lambda(int) (instance 1)]"},
      {"T<int>  (instance 2)", "T<int> (instance 2)"},
      {"std::vector<int, std::allocator<int> >", "std::vector<int, std::allocator<int>>"},
      {"unsigned   long", "unsigned long"},
      {"void (*)(int)", "void (*)(int)"},
      {"f( int )", "f(int)"},
      {"int[3]", "int [3]"},
      {"operator new[]", "operator new[]"},
      {"operator<<", "operator <<"},
      {"operators", "operators"},
      {"my_operator+", "my_operator+"},
      {"operator", "operator"},
      {"a ", "a"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalized(c.in), c.out) << c.in;
}

TEST_F(Normalize, StarSpacingSquareBracketsAndNestedParentheses) {
  // Kept: the blank before a '*', as written.
  EXPECT_EQ(normalized("char* p", true), "char*p");
  EXPECT_EQ(normalized("char  * p", true), "char *p");
  // After a closing '>' the blank is put in even though the caller asked to keep the star's
  // spacing.
  EXPECT_EQ(normalized("A<int>*", true), "A<int> *");
  EXPECT_EQ(normalized("T<int>&", true), "T<int> &");

  // With the flag off an array bracket is joined to what precedes it, while "[with" still gets its
  // blank and loses those around '='.
  ST_SetDebugFlagFNumber(STFLAG_FixSquareBracketInCanonicalFuncName, 0);
  EXPECT_EQ(normalized("int[3]"), "int[3]");
  EXPECT_EQ(normalized("f()[with T = int]"), "f() [with T=int]");
  EXPECT_EQ(normalized("g(f()[with T = int])"), "g(f() [with T=int])");
  EXPECT_EQ(normalized("f() [3]"), "f()[3]");
  ST_SetDebugFlagFNumber(STFLAG_FixSquareBracketInCanonicalFuncName, 1);
  EXPECT_EQ(normalized("f()[with T = int]"), "f() [with T=int]");

  EXPECT_EQ(normalized("f(g(int))"), "f(g(int))");
  // With the switch off, a parenthesis inside another gets a blank when it follows a name, as in
  // "g (int)". One right after "(" or after "lambda" gets none.
  GEN_SWITCH_SET(NoSpaceBeforeNestedParentheses, 0);
  EXPECT_EQ(normalized("f(g(int))"), "f(g (int))");
  EXPECT_EQ(normalized("f((int))"), "f((int))");
  EXPECT_EQ(normalized("f([lambda(int))"), "f([lambda(int))");
  // Puts back 1, the setting that gives "f(g(int))", for tests that run later.
  GEN_SWITCH_SET(NoSpaceBeforeNestedParentheses, 1);
}

TEST_F(Normalize, OutputStaysWithinItsBound) {
  // Every character that can gain a blank, many times over.
  std::string in;
  // The 24-character piece holds no blanks, so those added to it make the output longer than the
  // input.
  for (int i = 0; i < 200; ++i) in += "a&b*c,d[e(f)operator+g>&";
  std::vector<char> out(ST_NormalizedCppNameSize(in.c_str()));
  ASSERT_NE(ST_NormalizeCppNameBounded(out.data(), out.size(), in.c_str(), 0), nullptr);
  EXPECT_LE(std::string(out.data()).size() + 1, out.size());

  char small[8];
  // The result needs 20 bytes with its zero. On failure the function returns null and leaves an
  // empty string, not a cut-off name.
  EXPECT_EQ(ST_NormalizeCppNameBounded(small, sizeof small, "std::map<int,long>", 0), nullptr);
  EXPECT_STREQ(small, "");
  char exact[9];
  EXPECT_NE(ST_NormalizeCppNameBounded(exact, sizeof exact, "char* p", 0), nullptr);
  EXPECT_STREQ(exact, "char *p");
  // With a size of 0 there is no room even for the terminating zero.
  EXPECT_EQ(ST_NormalizeCppNameBounded(exact, 0, "x", 0), nullptr);
}

TEST(NameTests, BracketGroupLength) {
  // The length runs to the bracket that closes the first one, counting nested pairs: "(a(b)c)" is
  // 7. A group left open gives -1, and a closing bracket with nothing open gives -2.
  EXPECT_EQ(ST_BracketGroupLength("(a(b)c)d", '(', ')', 0), 7);
  EXPECT_EQ(ST_BracketGroupLength("(a", '(', ')', 0), -1);
  EXPECT_EQ(ST_BracketGroupLength("a)", '(', ')', 0), -2);
  EXPECT_EQ(ST_BracketGroupLength("abc", '(', ')', 0), 0);
  // The last argument is the number of brackets already open, so with 1 the text may start inside
  // a group: "x>" is 2 long.
  EXPECT_EQ(ST_BracketGroupLength("x>y", '<', '>', 1), 2);
  EXPECT_EQ(ST_BracketGroupLength("x", '<', '>', 1), -1);
  EXPECT_EQ(ST_BracketGroupLength(nullptr, '<', '>', 0), 0);
  EXPECT_EQ(ST_BracketGroupLength("<a>", 0, '>', 0), 0);
}

TEST(NameTests, SkipInstanceSuffix) {
  const char* t = " (instance 12)::x";
  // " (instance 12)" is 14 characters long. The suffix counts only when "::" or "]" follows it and
  // at least one digit stands in it.
  EXPECT_EQ(ST_SkipInstanceSuffix(t, 17), t + 14);
  const char* b = " (instance 3)]";
  EXPECT_EQ(ST_SkipInstanceSuffix(b, 14), b + 13);
  EXPECT_EQ(ST_SkipInstanceSuffix(" (instance )::x", 15), nullptr);
  EXPECT_EQ(ST_SkipInstanceSuffix(" (instance 12) x", 16), nullptr);
  EXPECT_EQ(ST_SkipInstanceSuffix(t, 15), nullptr);  // "::" not within n
  EXPECT_EQ(ST_SkipInstanceSuffix(" (instance 12", 13), nullptr);
}

TEST(NameTests, IsAfterOperatorKeyword) {
  const char* s = "x::operator *";
  // Index 12 is the '*' and index 11 the blank before it; the blank itself does not count.
  EXPECT_EQ(ST_IsAfterOperatorKeyword(s, s + 12), 1);
  EXPECT_EQ(ST_IsAfterOperatorKeyword(s, s + 11), 0);
  const char* o = "operator ()*";
  EXPECT_EQ(ST_IsAfterOperatorKeyword(o, o + 11), 1);
  EXPECT_EQ(ST_IsAfterOperatorKeyword(o, o + 8), 0);
}

TEST(NameTests, NameNesting) {
  // 2 means that the second name lies inside the first and 1 the reverse. Template arguments after
  // the outer name are stepped over, but an unclosed '<' or a single colon gives 0.
  EXPECT_EQ(ST_NameNesting("a", "a<int>::f"), 2);
  EXPECT_EQ(ST_NameNesting("a", "a::f"), 2);
  EXPECT_EQ(ST_NameNesting("a::f", "a"), 1);
  EXPECT_EQ(ST_NameNesting("a", "a(int)::f"), 0);
  EXPECT_EQ(ST_NameNesting("a", "ab::f"), 2);
  EXPECT_EQ(ST_NameNesting("a", "a"), 0);
  EXPECT_EQ(ST_NameNesting("a", "a:f"), 0);
  EXPECT_EQ(ST_NameNesting("a", "a<int::f"), 0);
  EXPECT_EQ(ST_NameNesting("a", "b::f"), 0);
  EXPECT_EQ(ST_NameNesting(nullptr, "a::f"), 0);
}

}  // namespace
