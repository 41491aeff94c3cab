// String, path and hash utilities.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/st_message.h"
#include "base/st_strutil.h"
#include "base/st_test_util.h"

namespace {

// Pins the exact results of the string, path and hash helpers, down to the difference of the two
// characters that decide a comparison. The tests call the helpers directly and share no data but
// the debug flags. Each test starts from reset flags and resets them afterwards, so switching
// STFLAG_FixAnyHostPath off in one test does not change how separators compare in the next.
class StStrUtil : public sttest::FreshFlags {};

// Reduces a result to -1, 0 or 1, for checks where the order matters and the size of the
// difference does not.
int sign(int v) { return (v > 0) - (v < 0); }

TEST_F(StStrUtil, ComparisonsAndPrefixes) {
  EXPECT_EQ(ST_StrCmp("abc", "abc"), 0);
  // The result is the byte difference at the first mismatch. A string that ends early supplies 0
  // there, which is why "ab" against "abc" gives -'c'.
  EXPECT_EQ(ST_StrCmp("abc", "abd"), 'c' - 'd');
  EXPECT_EQ(ST_StrCmp("ab", "abc"), -'c');
  EXPECT_GT(ST_StrCmp("\xC0", "a"), 0);  // unsigned bytes
  EXPECT_EQ(ST_StrCaseCmp("HeLLo", "hello"), 0);
  EXPECT_EQ(ST_StrCaseCmp("A", "b"), 'a' - 'b');
  EXPECT_EQ(ST_StrCaseCmp("[", "a"), '[' - 'a');  // only A-Z fold
  EXPECT_EQ(ST_HasPrefix("foobar", "foo"), 1);
  EXPECT_EQ(ST_HasPrefix("foobar", "Foo"), 0);
  EXPECT_EQ(ST_HasPrefix("fo", "foo"), 0);
  EXPECT_EQ(ST_HasPrefix("x", ""), 1);
  EXPECT_EQ(ST_HasPrefixCase("FOObar", "foo"), 1);
  EXPECT_EQ(ST_HasPrefixCase("fo", "FOO"), 0);
}

TEST_F(StStrUtil, CaseDifferencesAndTieBreaks) {
  int cd = 99;
  EXPECT_EQ(ST_StrCaseCmpWithCaseDiff("aBc", "abC", &cd), 0);
  EXPECT_EQ(cd, 'c' - 'C');  // the last position that differed
  // The folded comparison stops at 'b' against 'c', but the case difference met before that point
  // is still handed out.
  EXPECT_EQ(ST_StrCaseCmpWithCaseDiff("Ab", "ac", &cd), 'b' - 'c');
  EXPECT_EQ(cd, 'A' - 'a');
  // cd holds 'A' - 'a' from the call before, so the 0 shows that the output is written even when
  // no case differs.
  EXPECT_EQ(ST_StrCaseCmpWithCaseDiff("ab", "ab", &cd), 0);
  EXPECT_EQ(cd, 0);

  EXPECT_EQ(ST_PrefixCaseCmpWithCaseDiff("FOO", "foobar", &cd), 0);
  EXPECT_EQ(cd, 'O' - 'o');
  // Here the prefix is longer than the text: "foo" matches, then 'x' meets the terminating 0 and
  // is returned as it is.
  EXPECT_EQ(ST_PrefixCaseCmpWithCaseDiff("foox", "foo", &cd), 'x');
  EXPECT_EQ(ST_PrefixCaseCmpWithCaseDiff("", "abc", &cd), 0);
  EXPECT_EQ(cd, 0);

  // The paths are equal once folded, so the recorded case difference decides: 'B' - 'b' = -32.
  // When the folded letters differ, as in the last check, that difference wins.
  EXPECT_EQ(ST_PathCmpCaseTieBreak("a/B/c", "A/b/c"), 'B' - 'b');
  EXPECT_EQ(ST_PathCmpCaseTieBreak("a/b", "a/b"), 0);
  EXPECT_EQ(ST_PathCmpCaseTieBreak("a/b", "a/c"), 'b' - 'c');
}

TEST_F(StStrUtil, SeparatorsEqualOnlyWhileTheFlagIsSet) {
  EXPECT_EQ(STConfig_GetOption(STFLAG_FixAnyHostPath), 1);
  EXPECT_EQ(ST_PathCaseCmp("X/Y.c", "x\\y.C"), 0);
  EXPECT_EQ(ST_PathCmpCaseTieBreak("x/y", "x\\y"), 0);  // not a case difference
  EXPECT_EQ(ST_PathCmpCaseTieBreak("x/Y", "x\\y"), 'Y' - 'y');
  EXPECT_EQ(ST_PathSuffixMatches("x/c.c", -1, "y\\c.c", -1, 4), 1);
  EXPECT_EQ(ST_PathSuffixMatches("/c.c", -1, "\\c.c", -1, 4), 1);
  ST_SetDebugFlagFNumber(STFLAG_FixAnyHostPath, 0);
  EXPECT_NE(ST_PathCaseCmp("x/y", "x\\y"), 0);
  EXPECT_EQ(ST_PathSuffixMatches("x/c.c", -1, "y\\c.c", -1, 4), 0);
  // Three characters back from the end cover only "c.c", so the differing separators are not
  // reached. With 4 they are, and with the flag off that fails.
  EXPECT_EQ(ST_PathSuffixMatches("x/c.c", -1, "y\\c.c", -1, 3), 1);
}

TEST_F(StStrUtil, PathSuffixLengthsAndCounts) {
  struct Case {
    const char *a;
    int aLen;
    const char *b;
    int bLen, n, want;
  };
  // A length of -1 takes the whole string. An n of -1 asks for all of a to be a suffix of b, so
  // "c.c" fits "a/b/c.c" but not the other way round. An aLen of 2 cuts "abc" to "ab", which ends
  // "xab". A null string, an empty a or an n of 0 gives no match.
  const Case cases[] = {
      {"a/b/c.c", -1, "c.c", -1, 3, 1},  {"a/b/c.c", -1, "c.c", -1, 4, 0},
      {"c.c", -1, "a/b/c.c", -1, -1, 1}, {"a/b/c.c", -1, "c.c", -1, -1, 0},
      {"abc", -1, "xbc", -1, 2, 1},      {"abc", -1, "xbc", -1, 3, 0},
      {"abc", 2, "xab", -1, 2, 1},       {"abc", 0, "abc", -1, 1, 0},
      {nullptr, -1, "abc", -1, 1, 0},    {"abc", -1, "abc", -1, 0, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ST_PathSuffixMatches(c.a, c.aLen, c.b, c.bLen, c.n), c.want)
        << (c.a ? c.a : "NULL") << " " << c.b << " " << c.n;
}

TEST_F(StStrUtil, BackwardRangeComparisons) {
  // Both functions take begin and end pointers, so the lambdas supply the ends and let the cases
  // use plain literals.
  auto suffix = [](const char *a, const char *b, int *cd) {
    return ST_SuffixCaseCmpWithCaseDiff(a, a + std::strlen(a), b, b + std::strlen(b), cd);
  };
  auto whole = [](const char *a, const char *b, int *cd) {
    return ST_ReverseStrCaseCmpWithCaseDiff(a, a + std::strlen(a), b, b + std::strlen(b), cd);
  };
  int cd = 99;
  EXPECT_EQ(suffix("Bar", "foobar", &cd), 0);
  EXPECT_EQ(cd, 'B' - 'b');
  EXPECT_EQ(suffix("", "x", &cd), 0);
  EXPECT_GT(suffix("xbar", "bar", &cd), 0);  // 'x' against the 0 before "bar"
  EXPECT_EQ(sign(suffix("abar", "cbar", &cd)), -1);
  EXPECT_NE(whole("bar", "foobar", &cd), 0);
  // Going backwards "bar" matches and then a runs out first, so the shorter string sorts lower.
  EXPECT_LT(whole("bar", "foobar", &cd), 0);
  EXPECT_EQ(whole("FooBar", "foobar", &cd), 0);
  EXPECT_EQ(cd, 'F' - 'f');  // last position met going backwards
  EXPECT_EQ(whole("", "", &cd), 0);
}

TEST_F(StStrUtil, SmallHelpers) {
  char buf[8];
  EXPECT_EQ(ST_StrCpy(buf, "abc"), buf);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(ST_StrLen(""), 0);
  EXPECT_EQ(ST_StrLen("abcd"), 4);
  // Only a double colon makes a name qualified: "ns::f" gives its full length 5, while the single
  // colon in "f:x" gives 0.
  EXPECT_EQ(ST_LengthIfQualifiedName("ns::f"), 5);
  EXPECT_EQ(ST_LengthIfQualifiedName("f:x"), 0);
  EXPECT_EQ(ST_HasPathSeparator("a\\b"), 1);
  EXPECT_EQ(ST_HasPathSeparator("a/b"), 1);
  EXPECT_EQ(ST_HasPathSeparator("ab"), 0);
  EXPECT_EQ(ST_HasPathSeparator(nullptr), 0);
}

TEST_F(StStrUtil, Hashes) {
  int len = -1;
  EXPECT_EQ(ST_RotateXorHash("a", &len), 97u);
  EXPECT_EQ(len, 1);
  EXPECT_EQ(ST_RotateXorHash("", &len), 0u);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(ST_RotateXorHash("ab", nullptr), (97u << 7) ^ 98u);
  // A rotation, not a shift: the top bits come round.
  uint32_t h = 0;
  // Ten bytes are enough to wrap: the first fills 8 bits and each further one moves the value up
  // by 7, so the fifth needs 8 + 4 * 7 = 36 bits and passes the 32-bit edge.
  std::string s(10, '\xFF');
  for (unsigned char c : s) h = ((h << 7) | (h >> 25)) ^ c;
  EXPECT_EQ(ST_RotateXorHash(s.c_str(), nullptr), h);

  EXPECT_EQ(ST_ShortNameHash(""), 0);
  EXPECT_EQ(ST_ShortNameHash("1"), 256);
  // '2' counts as 2 in the sixth base-64 place: 2 * 64^5 = 2^31, which a signed 32-bit value can
  // hold only as its minimum, and negating that gives no positive number.
  EXPECT_EQ(ST_ShortNameHash("200000"), 8);  // h reaches the most negative value
  // Characters after the sixth do not change the hash, while the next check shows that the sixth
  // does.
  EXPECT_EQ(ST_ShortNameHash("abcdef"), ST_ShortNameHash("abcdefXYZ"));
  EXPECT_NE(ST_ShortNameHash("abcdef"), ST_ShortNameHash("abcdeg"));
  // "!": h = 33 - 48 = -15, negated to 15.
  EXPECT_EQ(ST_ShortNameHash("!"), 15 << 8);
  // "ab": h = 49 * 64 + 50 = 3186.
  EXPECT_EQ(ST_ShortNameHash("ab"), (3186 >> 24) ^ ((3186 & 255) << 8) ^ ((3186 >> 8) & 0xffff));
  // High bytes and long names are included because they could drive the running value negative.
  // The result must still be 0 or more.
  for (const char *name : {"main", "x", "\x80\x90zz", "verylongname"})
    EXPECT_GE(ST_ShortNameHash(name), 0) << name;
}

}  // namespace
