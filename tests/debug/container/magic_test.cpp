// Magic strings: building and taking apart, the tests, comparison and the
// short forms.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "gen_mem.h"
#include "container/st_magic.h"
#include "base/st_test_util.h"

namespace {

// Takes ownership of a returned string.
std::string take(char* s) {
  // A null result becomes the text "<null>", so a failed encode shows up as a mismatch instead of
  // building a std::string from a null pointer, which is undefined.
  if (s == nullptr) return "<null>";
  std::string r(s);
  // The copy must come first: the block goes back through the hook allocator here and r may not
  // refer to it afterwards.
  gen_hook_free(s);
  return r;
}

class Magic : public sttest::FreshFlags {};

TEST_F(Magic, EncodeGivesTheDocumentedTextAndDecodesBack) {
  sttest::Messages msgs;
  // A dot inside a name is written as the separator and its two hex digits ('.' is 0x2E, so foo.c
  // becomes foo.2Ec). That keeps the doubled dot free to part the fields. Stamps are padded to
  // eight lower-case hex digits, so 0x1234 becomes 00001234.
  EXPECT_EQ(take(ST_EncodeXof(1, "foo.c", "bar", 0x5F3E2A10, 0x1234, '.')),
            "..bof.foo.2Ec..bar..5f3e2a10..00001234");
  EXPECT_EQ(take(ST_EncodeXof(0, "foo.c", "bar", 0x5F3E2A10, 0x1234, '.')),
            "..eof.foo.2Ec..bar..5f3e2a10..00001234");
  EXPECT_EQ(msgs.size(), 0u);

  char *n1, *n2;
  STTime s1, s2;
  ASSERT_EQ(ST_DecodeXof("..bof.foo.2Ec..bar..5f3e2a10..00001234", &n1, &n2, &s1, &s2), 0);
  EXPECT_EQ(take(n1), "foo.c");
  EXPECT_EQ(take(n2), "bar");
  EXPECT_EQ(s1, 0x5F3E2A10);
  EXPECT_EQ(s2, 0x1234);

  // A negative stamp is written as eight digits and read back.
  char* m = ST_EncodeXof(1, "a", "b", -2, 0, '.');
  // -2 is written as fffffffe, so the reader has to turn the upper half of the 32-bit range back
  // into negative values. The null arguments also show that a caller may ask for one field alone.
  ASSERT_EQ(ST_DecodeXof(m, nullptr, nullptr, &s1, nullptr), 0);
  EXPECT_EQ(s1, -2);
  gen_hook_free(m);

  EXPECT_EQ(ST_EncodeXof(1, nullptr, "b", 0, 0, '.'), nullptr);
  EXPECT_EQ(ST_EncodeXof(1, "a", nullptr, 0, 0, '.'), nullptr);
}

TEST_F(Magic, InvalidTimeStampWarnsAndStillEncodes) {
  sttest::Messages msgs;
  // The single message belongs to the first stamp, 1; the second stamp, 0, draws none of its own.
  // The warning does not change the text that is returned.
  EXPECT_EQ(take(ST_EncodeXof(1, "a", "b", 1, 0, '.')), "..bof.a..b..00000001..00000000");
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_TRUE(msgs.contains("ST_EncodeXof: invalid time stamp"));
}

TEST_F(Magic, DecodeRefusesShortAndIncompleteTextWithoutReadingPastIt) {
  // Each is copied into a block of its exact size so that ASan sees any read
  // beyond the terminator.
  for (const char* text : {"", ".", "..bo", "..bof", "..bof.", "..bof.a", "..bof.a..b",
                           "..bof.a.", "..bof.a..b."}) {
    SCOPED_TRACE(text);
    std::unique_ptr<char[]> copy(new char[strlen(text) + 1]);
    memcpy(copy.get(), text, strlen(text) + 1);
    // The outputs start with values no failing decode should leave behind, so the null and zero
    // checks below prove that a failure clears them. The pointer 1 is a marker and is not
    // dereferenced.
    char* n1 = reinterpret_cast<char*>(1);
    char* n2 = reinterpret_cast<char*>(1);
    STTime s1 = 7, s2 = 7;
    EXPECT_EQ(ST_DecodeXof(copy.get(), &n1, &n2, &s1, &s2), 1);
    EXPECT_EQ(n1, nullptr);
    EXPECT_EQ(n2, nullptr);
    EXPECT_EQ(s1, 0);
    EXPECT_EQ(s2, 0);
    EXPECT_EQ(ST_DecodeXofFirstNameAndSecondStamp(copy.get(), &n1, &s2), 1);
    EXPECT_EQ(n1, nullptr);
  }
  EXPECT_EQ(ST_DecodeXof(nullptr, nullptr, nullptr, nullptr, nullptr), 1);

  // Without a third separator the second stamp stays 0.
  STTime s2 = 9;
  char* n1;
  // One stamp is enough for success. s2 starts at 9, so reading 0 shows that the missing field was
  // stored as 0 and not skipped.
  ASSERT_EQ(ST_DecodeXof("..bof.a..b..00000010", nullptr, nullptr, nullptr, &s2), 0);
  EXPECT_EQ(s2, 0);
  // This shorter decoder hands back the name still escaped, x.2Ey, where ST_DecodeXof would give
  // x.y. It also accepts a first stamp of fewer than eight digits.
  ASSERT_EQ(ST_DecodeXofFirstNameAndSecondStamp("..bof.x.2Ey..b..10..00000abc", &n1, &s2), 0);
  EXPECT_EQ(take(n1), "x.2Ey");
  EXPECT_EQ(s2, 0xabc);
}

TEST_F(Magic, DecodeNamesTakesExactlyTwoFields) {
  char *n1, *n2;
  // The escape .5F decodes to an underscore although the encoder leaves underscores as they are,
  // so the reader accepts escapes that the writer does not make.
  ASSERT_EQ(ST_DecodeXofNames("..bof.foo.2Ec..b.5Fx", &n1, &n2), 0);
  EXPECT_EQ(take(n1), "foo.c");
  EXPECT_EQ(take(n2), "b_x");
  // A third field makes the text fail here, whereas ST_DecodeXof takes the same first two names
  // and goes on to the stamps.
  EXPECT_EQ(ST_DecodeXofNames("..bof.a..b..c", &n1, &n2), 1);
  EXPECT_EQ(n1, nullptr);
  EXPECT_EQ(ST_DecodeXofNames("..bof.ab", &n1, &n2), 1);
  EXPECT_EQ(ST_DecodeXofNames("..bo", &n1, &n2), 1);
}

TEST_F(Magic, UnescapeCopiesEscapesCutShortAsTheyStand) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a.2Eb", "a.b"}, {"a.2eb", "a.b"}, {"a.", "a."},     {"a.2", "a.2"},
      {"a.G1", "a.G1"}, {".41.42", "AB"}, {"a.2Z", "a.2Z"}, {"", ""},
  };
  // A null end means the text runs to its terminator. An escape needs the separator and two hex
  // digits of either case: .2E and .2e both give a dot, while .2Z and a trailing .2 are copied
  // unchanged.
  for (const Case& c : cases)
    EXPECT_EQ(take(ST_UnescapeXofName(c.in, nullptr, '.')), c.out) << c.in;
  // An escape that straddles the given end is not decoded.
  const char* t = "x.41";
  // The range covers "x.4"; the digit 1 lies just beyond it, so the escape has one digit in range
  // and stays as text.
  EXPECT_EQ(take(ST_UnescapeXofName(t, t + 3, '.')), "x.4");
  EXPECT_EQ(ST_UnescapeXofName(nullptr, nullptr, '.'), nullptr);
}

TEST_F(Magic, EncodeDecodeRoundTripsArbitraryNames) {
  std::mt19937 rng(25);
  for (int i = 0; i < 500; ++i) {
    std::string a, b;
    // Bytes run from 1 to 255, because a NUL would end the C string early. Lengths run from 0 to
    // 11, so empty names are covered too.
    for (int n = int(rng() % 12); n > 0; --n) a += char(1 + rng() % 255);
    for (int n = int(rng() % 12); n > 0; --n) b += char(1 + rng() % 255);
    STTime s1 = STTime(rng()), s2 = STTime(rng());
    char* m = ST_EncodeXof(int(rng() % 2), a.c_str(), b.c_str(), s1, s2, '.');
    // A name byte grows to three characters at most. The fixed parts take 28: six for the prefix,
    // three doubled separators and two stamps of eight digits. With the terminator that is 29,
    // within the 38 allowed.
    ASSERT_LE(strlen(m) + 1, 3 * (a.size() + b.size()) + 38);
    char *n1, *n2;
    STTime t1, t2;
    // An empty first name and a second name starting with an escaped byte put several dots in a
    // row: "" and ".x" give ..bof....2Ex before the stamps. The split is right only if the search
    // starts after the prefix and takes the first doubled dot.
    ASSERT_EQ(ST_DecodeXof(m, &n1, &n2, &t1, &t2), 0) << m;
    EXPECT_EQ(take(n1), a);
    EXPECT_EQ(take(n2), b);
    EXPECT_EQ(t1, s1);
    EXPECT_EQ(t2, s2);
    // A file name is matched in its escaped form as well.
    char* escaped = ST_EscapeXofName(a.c_str(), '.');
    EXPECT_EQ(ST_CompareXofName(m, escaped), 0);
    gen_hook_free(escaped);
    gen_hook_free(m);

    char* ns = ST_EncodeNameStamp(a.c_str(), s1);
    char* back;
    ASSERT_EQ(ST_DecodeNameStamp(ns, &back, &t1), 0);
    EXPECT_EQ(take(back), a);
    EXPECT_EQ(t1, s1);
    gen_hook_free(ns);
  }
}

TEST_F(Magic, IsXofAndPrefix) {
  EXPECT_TRUE(ST_IsXof("..bof.x"));
  EXPECT_TRUE(ST_IsXof("..eof."));
  EXPECT_FALSE(ST_IsXof("..bof"));
  EXPECT_FALSE(ST_IsXof("--bof-x"));
  EXPECT_FALSE(ST_IsXof(nullptr));
  // The names differ and the answer is still true: the six characters of the prefix decide. Both
  // texts must have a valid prefix, so the shared xxbof below does not count.
  EXPECT_TRUE(ST_IsXofWithPrefix("..bof.a..b", "..bof.zzz"));
  EXPECT_FALSE(ST_IsXofWithPrefix("..bof.a..b", "..eof.a..b"));
  EXPECT_FALSE(ST_IsXofWithPrefix("..bof.a..b", "..bo"));
  EXPECT_FALSE(ST_IsXofWithPrefix("xxbof.a..b", "xxbof.a..b"));
}

TEST_F(Magic, MatchesIgnoringFirstStampIsBoundedByTheShorterText) {
  const char* m = "..bof.a..b..5f3e2a10..00001234";
  // A match answers the length of the text, here 30, and not a plain 1.
  const int len = int(strlen(m));
  struct Case {
    const char* other;
    int want;
  } cases[] = {
      {"..bof.a..b..5f3e2a10..00001234", len},
      {"..bof.a..b..00000000..00001234", len},  // first stamp ignored
      {"..bof.a..b..00000000..000012ff", len},  // last two digits ignored
      {"..bof.a..b..00000000..00991234", 0},
      {"..bof.a..c..5f3e2a10..00001234", 0},
      {"..eof.a..b..5f3e2a10..00001234", 0},
      {"..bof.a..b", 0},  // shorter than the second stamp's position
      {"..bof.a..b..5f3e", 0},
  };
  // In m the first stamp starts at position 12 and the second at 22. A text of 10 or 16 characters
  // therefore ends before the second stamp, and the copy of exact size lets a memory checker catch
  // a comparison that goes on past it.
  for (const Case& c : cases) {
    std::unique_ptr<char[]> copy(new char[strlen(c.other) + 1]);
    memcpy(copy.get(), c.other, strlen(c.other) + 1);
    EXPECT_EQ(ST_XofMatchesIgnoringFirstStamp(m, copy.get()), c.want) << c.other;
  }
  EXPECT_EQ(ST_XofMatchesIgnoringFirstStamp("..bof.a..b..5f3e2a10", m), 0);  // no third
}

TEST_F(Magic, ClearStamps) {
  char both[] = "..bof.a..b..5f3e2a10..00001234";
  // Digits are overwritten in place and the length stays the same, so the text must be a writable
  // array and not a literal.
  EXPECT_EQ(ST_ClearXofStamps(both, 1, 1), 0);
  EXPECT_STREQ(both, "..bof.a..b..00000000..00000000");
  char first[] = "..bof.a..b..5f3e2a10..00001234";
  EXPECT_EQ(ST_ClearXofStamps(first, 1, 0), 0);
  EXPECT_STREQ(first, "..bof.a..b..00000000..00001234");
  char second[] = "..eof.a..b..5f3e2a10..0000z234";
  // The second stamp's run of hex digits is 0000, already zeros, and ends at the z. The 234 after
  // it is not touched, so the text comes out unchanged.
  EXPECT_EQ(ST_ClearXofStamps(second, 0, 1), 0);
  EXPECT_STREQ(second, "..eof.a..b..5f3e2a10..0000z234");  // only the hex run

  char noThird[] = "..bof.a..b..5f3e2a10";
  // Asking for a stamp that is absent fails and leaves the text as it was.
  EXPECT_EQ(ST_ClearXofStamps(noThird, 0, 1), 1);
  EXPECT_STREQ(noThird, "..bof.a..b..5f3e2a10");
  char notMagic[] = "xxbof.a..b..5f3e2a10..1";
  EXPECT_EQ(ST_ClearXofStamps(notMagic, 1, 1), 1);
  char noSep[] = "..bof.ab";
  EXPECT_EQ(ST_ClearXofStamps(noSep, 1, 0), 1);
  EXPECT_EQ(ST_ClearXofStamps(nullptr, 1, 1), 1);
}

TEST_F(Magic, CompareTable) {
  const char* old10 = "..bof.a..b..00000010..0";
  const char* new20 = "..bof.a..b..00000020..0";
  struct Case {
    const char *m1, *m2;
    // With exact 0, abc12f and abc9 are equal because their differing tails, 12f and 9, are hex
    // digits to the end; the tails 1x and 2x are not. With exact 1 the first pair differs.
    int exact, decode, quiet;
    int want;
  } cases[] = {
      {old10, new20, 0, 1, 1, ST_XOF_OLDER},
      {new20, old10, 0, 1, 1, ST_XOF_YOUNGER},
      {old10, "..bof.a..b..00000010..ffff", 0, 1, 1, ST_XOF_EQUAL},  // second stamp ignored
      {old10, "..bof.a..c..00000010..0", 0, 1, 1, ST_XOF_DIFFERENT},
      {old10, "..bof.a..c..00000020..0", 0, 1, 1, ST_XOF_DIFFERENT},
      {old10, "..bof.z..b..00000010..0", 0, 1, 1, ST_XOF_DIFFERENT},
      {old10, "..bof.a", 0, 1, 1, ST_XOF_DIFFERENT},  // undecodable
      {"..bof.a..b..ffffffff..0", old10, 0, 1, 1, ST_XOF_OLDER},  // signed stamps
      {"dummy", "dummy", 0, 1, 1, ST_XOF_EQUAL},
      {"dummy", old10, 0, 1, 1, ST_XOF_DIFFERENT},
      {old10, "dummy", 0, 0, 0, ST_XOF_DIFFERENT},
      // Plain text comparisons.
      {"abc12f", "abc9", 0, 0, 1, ST_XOF_EQUAL},
      {"file_x", "file_y", 0, 0, 1, ST_XOF_DIFFERENT},
      {"abc12f", "abc9", 1, 0, 1, ST_XOF_DIFFERENT},
      {"abc", "abc", 1, 0, 1, ST_XOF_EQUAL},
      {"d12", "d13", 0, 0, 1, ST_XOF_DIFFERENT},  // 'd' strings compare whole
      {"abc1x", "abc2x", 0, 0, 1, ST_XOF_DIFFERENT},
      {"abc", "abc", 0, 0, 1, ST_XOF_EQUAL},
      {nullptr, "a", 0, 1, 1, -1},
      {"a", nullptr, 0, 0, 1, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ST_CompareXof(c.m1, c.m2, nullptr, c.exact, c.decode, c.quiet), c.want)
        << (c.m1 ? c.m1 : "NULL") << " / " << (c.m2 ? c.m2 : "NULL");
}

TEST_F(Magic, CompareWarnsOnStampMismatchUnlessQuiet) {
  sttest::Messages msgs;
  const char* old10 = "..bof.a..b..00000010..0";
  const char* new20 = "..bof.a..b..00000020..0";
  // Quiet drops the message but not the verdict: the answer is the same in both calls.
  EXPECT_EQ(ST_CompareXof(new20, old10, nullptr, 0, 1, 1), ST_XOF_YOUNGER);
  EXPECT_EQ(msgs.size(), 0u);
  EXPECT_EQ(ST_CompareXof(new20, old10, nullptr, 0, 1, 0), ST_XOF_YOUNGER);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_TRUE(msgs.contains("timestamp for \"a\" is too young")) << msgs.text();
  // The name passed in replaces the decoded one in the message; with null, as above, the text's
  // own first name "a" is used.
  EXPECT_EQ(ST_CompareXof(old10, new20, "given.c", 0, 1, 0), ST_XOF_OLDER);
  EXPECT_TRUE(msgs.contains("timestamp for \"given.c\" is too old")) << msgs.text();
  // Decoding with quiet off (decode 0) is not a plain comparison either.
  msgs.clear();
  EXPECT_EQ(ST_CompareXof(old10, new20, nullptr, 0, 0, 0), ST_XOF_OLDER);
  EXPECT_EQ(msgs.size(), 1u);
}

TEST_F(Magic, CompareName) {
  // The name matches in plain or escaped form, but just against the first field: bar, the second
  // name, answers 1. Null arguments answer -1, apart from an ordinary mismatch.
  EXPECT_EQ(ST_CompareXofName("..bof.foo.2Ec..bar..1..2", "foo.c"), 0);
  EXPECT_EQ(ST_CompareXofName("..bof.foo.2Ec..bar..1..2", "foo.2Ec"), 0);
  EXPECT_EQ(ST_CompareXofName("..bof.foo.2Ec..bar..1..2", "bar"), 1);
  EXPECT_EQ(ST_CompareXofName("dummy", "dummy"), 1);
  EXPECT_EQ(ST_CompareXofName("..bof.foo", "foo"), 1);
  EXPECT_EQ(ST_CompareXofName(nullptr, "a"), -1);
  EXPECT_EQ(ST_CompareXofName("..bof.a..b..1..2", nullptr), -1);
}

TEST_F(Magic, ShortForms) {
  EXPECT_EQ(take(ST_EncodeNameStamp("lib/x.o", 0x2A)), "lib.2Fx.2Eo..0000002a");
  EXPECT_EQ(ST_EncodeNameStamp(nullptr, 1), nullptr);
  char* name = reinterpret_cast<char*>(1);
  STTime stamp = 5;
  EXPECT_EQ(ST_DecodeNameStamp("no-separator", &name, &stamp), 1);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(stamp, 0);
  EXPECT_EQ(ST_DecodeNameStamp(nullptr, &name, &stamp), 1);

  // The result ends in a single separator. A space is escaped as its code, 20.
  EXPECT_EQ(take(ST_EncodePrefixedName("a b", "PFX", '.')), "PFX..a.20b.");
  EXPECT_EQ(take(ST_EncodePrefixedName("x", "P", '#')), "P##x#");
  EXPECT_EQ(ST_EncodePrefixedName(nullptr, "P", '.'), nullptr);
  EXPECT_EQ(ST_EncodePrefixedName("x", nullptr, '.'), nullptr);
  // The fields come out in another order than the arguments: the middle name stands before the
  // file name, and the prefix leads.
  EXPECT_EQ(take(ST_EncodePrefixedNamePair("f.c", "mid", "P", '.')), "P..mid..f.2Ec.");
  EXPECT_EQ(ST_EncodePrefixedNamePair("f", nullptr, "P", '.'), nullptr);
  EXPECT_EQ(take(ST_EscapeXofName("a_B9/", '#')), "a_B9#2F");
}

}  // namespace
