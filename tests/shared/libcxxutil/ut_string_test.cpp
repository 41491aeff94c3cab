// UTString: representation, sharing and copy-on-write, every operation with
// its edge cases.

#include "ut_string.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "gen_mem.h"
#include "ut_test_hooks.h"

namespace {

// Pins down how a string stores, shares and changes its text, often by reading the raw header, the
// capacity and the text pointer beside the characters. The header's low five bits hold the kind
// and each reference adds 32, so 40 is a plain text with one holder, 56 a builder with one and 88
// a builder with two. Tests that care about memory open a scope of counting hooks; what was
// allocated before that scope is not counted.
std::string S(const UTString& s) { return std::string(s.c_str(), static_cast<size_t>(s.length())); }

TEST(UTStringLayout, StaticTextsAreSharedAndCounted) {
  UTString a;                 // null
  UTString b("");             // empty
  UTString c(nullptr);        // null
  UTString d("x", 0);         // empty
  EXPECT_TRUE(a.isNull());
  EXPECT_TRUE(c.isNull());
  EXPECT_FALSE(b.isNull());
  EXPECT_FALSE(d.isNull());
  EXPECT_EQ(a.c_str(), UTString::nullText());
  EXPECT_EQ(b.c_str(), UTString::emptyText());
  EXPECT_EQ(d.c_str(), UTString::emptyText());
  EXPECT_STREQ(a.c_str(), "");
  EXPECT_STREQ(b.c_str(), "");
  // Plain kind, one reference that is never given up, plus one per holder.
  EXPECT_EQ(a.header() & 31, 8u);
  // Other null strings may be alive in the process, so only a lower bound is checked, 40 + 64 =
  // 104; the exact checks below are on the change of 32.
  uint64_t before = a.header();
  EXPECT_GE(before, 40u + 2 * 32);  // a and c
  {
    UTString e(a);
    EXPECT_EQ(a.header(), before + 32);
  }
  EXPECT_EQ(a.header(), before);
  EXPECT_EQ(a.length(), 0);
  EXPECT_EQ(b.length(), 0);
}

TEST(UTStringLayout, PlainCopyAndBuilderSizes) {
  uttest::CountingHooks hooks;
  UTString s("hello");
  EXPECT_EQ(s.header(), 40u);  // plain, one reference
  ASSERT_EQ(hooks.counter.callocs, 1);
  EXPECT_EQ(hooks.counter.callocSizes[0], 8u + 5 + 1);

  UTString b;
  b.append('x');
  EXPECT_EQ(b.header(), 56u);  // exclusive builder
  EXPECT_EQ(b.length(), 1);
  EXPECT_EQ(b.capacity(), 11);  // 2 x (1 + 1) + 7
  EXPECT_EQ(hooks.counter.callocSizes.back(), 24u + 11);

  // The copy only adds a reference, 56 + 32 = 88. Appending through it must then build a separate
  // text and give that reference back, so both headers end at 56.
  UTString copy(b);
  EXPECT_EQ(b.header(), 88u);
  EXPECT_EQ(copy.c_str(), b.c_str());
  copy.append('y');  // copy on write
  EXPECT_STREQ(b.c_str(), "x");
  EXPECT_STREQ(copy.c_str(), "xy");
  EXPECT_EQ(b.header(), 56u);
  EXPECT_EQ(copy.header(), 56u);
}

TEST(UTStringLayout, CopyingAndAssignmentNeverCopyCharacters) {
  UTString s("some text");
  uttest::CountingHooks hooks;
  UTString t(s);
  UTString u;
  u = t;
  u = s;
  UTString v(u);
  v.clear();
  EXPECT_EQ(hooks.counter.callocs, 0);
  EXPECT_EQ(hooks.counter.frees, 0);
  EXPECT_EQ(s.header(), 40u + 2 * 32);  // s, t, u
}

TEST(UTStringLayout, LastReferenceFreesTheText) {
  uttest::CountingHooks hooks;
  {
    UTString s("abc");
    UTString t(s);
    s.clear();
    EXPECT_EQ(hooks.counter.frees, 0);
  }
  EXPECT_EQ(hooks.counter.frees, 1);
  EXPECT_EQ(hooks.counter.callocs, 1);
}

// Appending to an exclusive builder keeps p while the capacity lasts; when it
// runs out the new builder has room for about twice the new length.
TEST(UTStringAppend, RandomAppendsMatchStdString) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 20; ++round) {
    UTString s;
    std::string model;
    for (int step = 0; step < 200; ++step) {
      int n = static_cast<int>(rng() % 9);
      std::string piece;
      for (int i = 0; i < n; ++i) piece += static_cast<char>('a' + rng() % 26);
      const char* before = s.c_str();
      int cap = s.capacity();
      int len = s.length();
      // The comparison is strict because the NUL needs a byte too: with capacity 11 and length 1,
      // nine more characters fit and ten do not.
      bool fits = s.header() == 56 && cap - len > n;
      int kind = static_cast<int>(rng() % 3);
      if (kind == 0)
        s.append(piece.c_str(), n);
      else if (kind == 1)
        s.append(piece.c_str());
      else
        for (char c : piece) s.append(c);
      model += piece;
      ASSERT_EQ(S(s), model);
      // The pointer must stay when nothing is added or the piece fits. Single-character appends
      // are left out of the capacity check because they grow from intermediate lengths: three
      // characters into a null string end with 2 x 2 + 7 = 11, in one piece with 2 x 4 + 7 = 15.
      if (n == 0 || fits) {
        ASSERT_EQ(s.c_str(), before);
      } else if (kind != 2) {
        ASSERT_EQ(s.capacity(), 2 * (len + n + 1) + 7);
      }
      if (s.length() > 0) {
        ASSERT_EQ(s.header(), 56u);
        ASSERT_GT(s.capacity(), s.length());
      }
    }
  }
}

TEST(UTStringAppend, GrowthFollowsTheDoublingRule) {
  UTString s;
  s.append("abc");
  EXPECT_EQ(s.capacity(), 2 * 4 + 7);
  const char* p = s.c_str();
  s.append("0123456789", 10);  // 13 + NUL fit in 15
  EXPECT_EQ(s.c_str(), p);
  s.append('z');  // 14 + NUL still fit
  EXPECT_EQ(s.c_str(), p);
  s.append('w');  // 15 + NUL do not
  EXPECT_NE(s.c_str(), p);
  EXPECT_EQ(s.capacity(), 2 * 16 + 7);
  EXPECT_STREQ(s.c_str(), "abc0123456789zw");
}

TEST(UTStringAppend, SelfAppendAndOtherForms) {
  UTString s("ab");
  s.append(s);
  EXPECT_STREQ(s.c_str(), "abab");
  // Writing in place overwrites the NUL that ends the source, so the number of characters to copy
  // has to be settled before the first one is written.
  s.append(s);  // now in place on an exclusive builder
  EXPECT_STREQ(s.c_str(), "abababab");
  s.append(s.c_str() + 6, 2);
  EXPECT_STREQ(s.c_str(), "ababababab");
  // None of these adds anything: a count of -4 means no characters, not the whole text, and a NUL
  // character is dropped rather than stored.
  s.append(nullptr);
  s.append(nullptr, 3);
  s.append("xyz", 0);
  s.append("xyz", -4);
  s.append('\0');
  EXPECT_STREQ(s.c_str(), "ababababab");
  UTString n;
  n.append(UTString());
  EXPECT_TRUE(n.isNull());
}

TEST(UTStringAppend, CountedCopiesStopAtTheText) {
  // Only as far as the NUL is read, never the full count (the sanitizer
  // would notice): the result is the text itself.
  char* heap = static_cast<char*>(malloc(3));
  memcpy(heap, "ab", 3);
  UTString a(heap, 100);
  EXPECT_STREQ(a.c_str(), "ab");
  EXPECT_EQ(a.length(), 2);
  UTString b;
  b.assign(heap, 50);
  EXPECT_STREQ(b.c_str(), "ab");
  b.append(heap, 40);
  EXPECT_STREQ(b.c_str(), "abab");
  UTString c("xyz", 2);
  EXPECT_STREQ(c.c_str(), "xy");
  free(heap);
}

TEST(UTStringAssign, ConcatAndSelfAssignment) {
  UTString s;
  // Null arguments count as absent: with nothing else the result is null, while a single non-null
  // "" makes it the empty text.
  s.assignConcat(nullptr, nullptr);
  EXPECT_TRUE(s.isNull());
  s.assignConcat("", nullptr);
  EXPECT_FALSE(s.isNull());
  EXPECT_EQ(s.c_str(), UTString::emptyText());
  s.assignConcat("ab", nullptr, "cd");
  EXPECT_STREQ(s.c_str(), "abcd");
  s.assignConcat(s.c_str(), s.c_str() + 2, "!");  // arguments inside the old text
  EXPECT_STREQ(s.c_str(), "abcdcd!");

  UTString t("abcdef");
  t = t.c_str() + 1;  // a suffix of its own text
  EXPECT_STREQ(t.c_str(), "bcdef");
  const char* p = t.c_str();
  t = t.c_str();
  EXPECT_EQ(t.c_str(), p);
  t = static_cast<const char*>(nullptr);
  EXPECT_TRUE(t.isNull());
  t = "";
  EXPECT_EQ(t.c_str(), UTString::emptyText());

  // The room comes zeroed: its first byte is NUL, hence length 0, and the four bytes copied in are
  // ended by the NUL already behind them.
  char* room = t.allocate(4);
  EXPECT_EQ(t.length(), 0);
  memcpy(room, "wxyz", 4);
  EXPECT_STREQ(t.c_str(), "wxyz");
  EXPECT_EQ(t.header(), 40u);

  UTString a("x"), b("y");
  EXPECT_STREQ((a + b).c_str(), "xy");
  EXPECT_STREQ(("<" + a).c_str(), "<x");
  EXPECT_STREQ((a + ">").c_str(), "x>");
  // The null string's text is "", not a null pointer: the sum is empty.
  EXPECT_EQ((UTString() + static_cast<const char*>(nullptr)).c_str(), UTString::emptyText());
}

TEST(UTStringQuoting, QuotedFormsAndNeedsQuoting) {
  UTString s("<");
  // Three characters become six, with two quotes and a backslash before the inner quote. The next
  // call reads only x and the backslash and adds five: 1 + 6 + 5 = 12.
  s.appendQuoted("a\"b");
  EXPECT_STREQ(s.c_str(), "<\"a\\\"b\"");
  EXPECT_EQ(s.length(), 1 + 6);
  s.appendQuoted("x\\y", 2);
  EXPECT_STREQ(s.c_str(), "<\"a\\\"b\"\"x\\\\\"");
  s.appendQuoted(nullptr);
  EXPECT_EQ(s.length(), 12);

  UTString q;
  q.appendQuotedIfNeeded("plain");
  q.appendQuotedIfNeeded("two words");
  q.appendQuotedIfNeeded("it's", 2);  // only "it" is looked at
  EXPECT_STREQ(q.c_str(), "plain\"two words\"it");

  // Blanks and both quote marks call for quoting, a tab does not. A count of -1 means the whole
  // text. The scan stops at the count or the NUL, so the blank behind the NUL in the seventh case
  // goes unseen.
  struct Case {
    const char* s;
    int n;
    bool needs;
  } cases[] = {{"a b", 3, true}, {"ab", 2, false}, {"a b", 1, false},
               {"a\"", 2, true}, {"a'", -1, true},  {"a\tb", 3, false},
               {"ab\0 c", 5, false}, {nullptr, 3, false}, {"", 0, false}};
  for (const Case& c : cases)
    EXPECT_EQ(ut_needs_quoting(c.s, c.n), c.needs) << (c.s ? c.s : "(null)") << " " << c.n;

  EXPECT_EQ(ut_quoted_length("a\"b\\", 4), 4 + 2 + 2);
  char buf[16] = {};
  char* after = ut_write_quoted(buf, "a\"b\\", 4);
  EXPECT_EQ(after - buf, 8);
  EXPECT_STREQ(buf, "\"a\\\"b\\\\\"");

  UTString a;
  a.assignQuoted("ab");
  EXPECT_STREQ(a.c_str(), "\"ab\"");
  EXPECT_EQ(a.header(), 40u);
  // A zero count, or null with a count, gives null, and empty input gives the empty text without
  // quotes. Null without a count is different: it leaves the old value alone.
  a.assignQuoted("abc", 0);
  EXPECT_TRUE(a.isNull());
  a.assignQuoted("", 3);
  EXPECT_EQ(a.c_str(), UTString::emptyText());
  a.assignQuoted(nullptr, 3);
  EXPECT_TRUE(a.isNull());
  a = "keep";
  a.assignQuoted(nullptr);
  EXPECT_STREQ(a.c_str(), "keep");
}

TEST(UTStringCompare, SignedFirstByteUnsignedRest) {
  // As a signed char 0xE9 is -23, below 'a' at 97, so it sorts first at the start of a text. In
  // second place it counts as 233, above 'b' at 98.
  EXPECT_LT(ut_string_compare("\xE9z", "a"), 0);
  EXPECT_GT(ut_string_compare("a\xE9", "ab"), 0);
  EXPECT_EQ(ut_string_compare("abc", "abc"), 0);
  EXPECT_LT(ut_string_compare("", "a"), 0);
  EXPECT_EQ(ut_string_compare(nullptr, ""), 0);
  UTString e("\xE9"), a("a");
  EXPECT_TRUE(e < a);
  EXPECT_FALSE(a < e);
  EXPECT_TRUE(a < "b");
  EXPECT_FALSE(a < static_cast<const char*>(nullptr));
  EXPECT_EQ(a.compare(static_cast<const char*>(nullptr)), 'a');
  EXPECT_TRUE(UTString("") == static_cast<const char*>(nullptr));
  EXPECT_TRUE(UTString() == static_cast<const char*>(nullptr));
  EXPECT_FALSE(a == static_cast<const char*>(nullptr));
  EXPECT_TRUE(a == "a");
  EXPECT_TRUE("a" == a);
  EXPECT_TRUE(a != "b");
  EXPECT_TRUE(UTString("q") == UTString("q"));
  EXPECT_TRUE(UTString() == UTString(""));  // both empty texts
}

TEST(UTStringHash, FixedValuesAndGuards) {
  EXPECT_EQ(ut_string_hash("abcd", 101), (97 * 4096 + 98 * 256 + 99 * 16 + 100) % 101);
  // The seventh letter brings the value to 0x6789abc7, whose top four bits are folded into bits 4
  // to 7. The low 16 bits become 0xaba7 = 43943 instead of 0xabc7 = 43975.
  EXPECT_EQ(ut_string_hash("abcdefg", 65536), 43943);
  EXPECT_EQ(ut_string_hash("abcdefghijklmnop", 1000003), 714692);
  // Without folding the top bits this would be 19088736.
  EXPECT_EQ(ut_string_hash("abcdefghijklmnop", 0x7fffffff), 196715280);
  EXPECT_EQ(ut_string_hash("", 7), 0);
  EXPECT_EQ(ut_string_hash("abc", 0), 0);  // no division by zero
  EXPECT_EQ(ut_string_hash("abc", -5), 0);
  EXPECT_EQ(ut_string_hash("\xff\xff\xff\xff\xff\xff\xff\xff", 1), 0);
}

TEST(UTStringEdit, EraseAndReplaceTables) {
  // A count of -1 erases to the end and one that runs past the end is clipped, but -2 changes
  // nothing, nor does a start of -1.
  struct Erase {
    const char* text;
    int pos, n;
    const char* result;
  } erases[] = {{"abcdef", 2, -1, "ab"}, {"abcdef", 1, 2, "adef"}, {"abcdef", 4, 10, "abcd"},
                {"abcdef", 0, 0, "abcdef"}, {"abcdef", 6, 1, "abcdef"}, {"abcdef", -1, 1, "abcdef"},
                {"abcdef", 1, -2, "abcdef"}, {"abcdef", 0, 6, ""}};
  for (const Erase& e : erases) {
    UTString s(e.text);
    s.erase(e.pos, e.n);
    EXPECT_STREQ(s.c_str(), e.result) << e.pos << "," << e.n;
    EXPECT_EQ(s.length(), static_cast<int>(strlen(e.result)));
  }
  // A start equal to the length appends, as with "ef" at 4, but 5 or -1 leaves the text alone.
  // Counts past the end are clipped, and a null replacement just removes.
  struct Replace {
    const char* text;
    int pos, n;
    const char* with;
    const char* result;
  } replaces[] = {{"abcd", 1, 2, "XYZ", "aXYZd"}, {"abcd", 1, 2, "X", "aXd"},
                  {"abcd", 1, 2, "XY", "aXYd"},   {"abcd", 4, 0, "ef", "abcdef"},
                  {"abcd", 2, 99, "Q", "abQ"},    {"abcd", 5, 0, "Q", "abcd"},
                  {"abcd", -1, 0, "Q", "abcd"},   {"abcd", 0, 4, "", ""},
                  {"abcd", 0, 0, "<<", "<<abcd"}, {"abcd", 1, 1, nullptr, "acd"}};
  for (const Replace& r : replaces) {
    UTString s(r.text);
    s.replace(r.pos, r.n, r.with);
    EXPECT_STREQ(s.c_str(), r.result) << r.pos << "," << r.n;
    EXPECT_EQ(s.length(), static_cast<int>(strlen(r.result)));
  }
}

TEST(UTStringEdit, ReplaceWithItsOwnText) {
  UTString s("abcd");
  s.makeWritable();
  s.replace(0, 1, s.c_str() + 1);  // "bcd" replaces "a"
  EXPECT_STREQ(s.c_str(), "bcdbcd");
  // The source starts at index 4, inside the replaced range 1 to 4, so closing the gap could
  // overwrite it before it is copied.
  s.replace(1, 4, s.c_str() + 4);  // "cd" replaces "cdbc"
  EXPECT_STREQ(s.c_str(), "bcdd");
  s.replace(0, 2, s.c_str() + 2);  // same length
  EXPECT_STREQ(s.c_str(), "dddd");
}

TEST(UTStringEdit, EditsNeverTouchASharedText) {
  UTString a("hello");
  UTString b(a);
  b.setCharAt(0, 'j');
  b.erase(4, 1);
  b.replace(0, 0, ">");
  EXPECT_STREQ(a.c_str(), "hello");
  EXPECT_STREQ(b.c_str(), ">jell");
  EXPECT_EQ(a.header(), 40u);

  UTString c("abcdef");
  EXPECT_EQ(*c.setCharAt(2, 'X'), 'X');
  EXPECT_STREQ(c.c_str(), "abXdef");
  c.setCharAt(3, '\0');  // cuts
  EXPECT_EQ(c.length(), 3);
  char* out = c.setCharAt(10, 'y');  // out of range: nothing stored
  EXPECT_EQ(out, const_cast<char*>(c.c_str()) + 10);
  EXPECT_EQ(c.length(), 3);

  UTString d("abcd");
  // Returning the old character lets a caller cut the text for a moment and put it back. Because
  // the length stays 4, index 1 is still in range for the second call.
  EXPECT_EQ(d.replaceCharAt(1, '\0'), 'b');
  EXPECT_EQ(d.length(), 4);  // the end does not move
  EXPECT_EQ(d.replaceCharAt(1, 'b'), '\0');
  EXPECT_STREQ(d.c_str(), "abcd");
  EXPECT_EQ(d.replaceCharAt(4, 'x'), '\0');
  EXPECT_EQ(d.replaceCharAt(-1, 'x'), '\0');
}

TEST(UTStringQuery, SubstringCopyOutFind) {
  UTString s("abcdef");
  EXPECT_EQ(s.substring(0, 6).c_str(), s.c_str());  // shared
  EXPECT_EQ(s.substring(0, 99).c_str(), s.c_str());
  EXPECT_STREQ(s.substring(0, -1).c_str(), "abcdef");
  // Only an explicit count that covers the whole text shares it; -1 makes a copy even from start
  // 0.
  EXPECT_NE(s.substring(0, -1).c_str(), s.c_str());
  EXPECT_STREQ(s.substring(2, 2).c_str(), "cd");
  EXPECT_STREQ(s.substring(4, 5).c_str(), "ef");
  EXPECT_STREQ(s.substring(3, -1).c_str(), "def");
  EXPECT_TRUE(s.substring(6, 1).isNull());
  EXPECT_TRUE(s.substring(-1, 1).isNull());
  EXPECT_TRUE(s.substring(1, 0).isNull());
  EXPECT_TRUE(s.substring(1, -3).isNull());

  char buf[16];
  memset(buf, '#', sizeof buf);
  EXPECT_EQ(s.copyOut(buf, -1, 4), 3);  // "ef" and the NUL
  EXPECT_STREQ(buf, "ef");
  // The count comes before the start: this takes "bc" from index 1 and adds no NUL, so the result
  // is 2.
  EXPECT_EQ(s.copyOut(buf, 2, 1), 2);
  EXPECT_EQ(buf[0], 'b');
  EXPECT_EQ(s.copyOut(buf, -1, 6), 1);
  EXPECT_EQ(s.copyOut(buf, -1, 7), 0);  // outside: nothing copied
  EXPECT_EQ(s.copyOut(buf, 5, -1), 0);
  EXPECT_EQ(s.copyOut(buf, -3, 0), 0);

  UTString t("abcabc");
  EXPECT_EQ(t.find('c'), 2);
  EXPECT_EQ(t.find('c', 3), 5);
  EXPECT_EQ(t.find('z'), -1);
  EXPECT_EQ(t.find('a', 6), -1);
  EXPECT_EQ(t.find("bc"), 1);
  EXPECT_EQ(t.find("bc", 2), 4);
  EXPECT_EQ(t.find("bc", 7), -1);
  EXPECT_EQ(t.find(static_cast<const char*>(nullptr)), -1);
  EXPECT_EQ(t.findLast("bc"), 4);
  // The second argument is where a match must end at the latest: "bc" at 4 ends at 6, beyond 5, so
  // the one at 1 is found. A limit past the length finds nothing.
  EXPECT_EQ(t.findLast("bc", 5), 1);
  EXPECT_EQ(t.findLast("abc", 3), 0);
  EXPECT_EQ(t.findLast("abc", 2), -1);
  EXPECT_EQ(t.findLast("a", 7), -1);
  EXPECT_EQ(t.findLast("zz"), -1);
}

TEST(UTStringWrap, BreaksAtBlanksAndNewlines) {
  int lines = -1;
  UTString s("aaaa bbbb cccc");
  // "aaaa bbbb" takes 9 columns and " cccc" would make 14, over 11, so that blank becomes a
  // newline and the indent. The count is of breaks, not lines.
  UTString w = s.wrap(11, "", "  ", &lines);
  EXPECT_STREQ(w.c_str(), "aaaa bbbb\n  cccc");
  EXPECT_EQ(lines, 1);

  // A word longer than the width stays whole and the break comes at the blank after it. Newlines
  // in the text are kept and followed by the indent, a tab can be a break too, and an empty text
  // still gets its lead.
  struct Case {
    const char* text;
    int width;
    const char* lead;
    const char* indent;
    const char* result;
    int lines;
  } cases[] = {
      {"short", 40, "> ", "  ", "> short", 0},
      {"one\ntwo", 40, "", "..", "one\n..two", 1},
      {"averyveryverylongword tail", 8, "", "", "averyveryverylongword\ntail", 1},
      {"aaa bbb ccc ddd", 10, "", "", "aaa bbb\nccc ddd", 1},
      {"nobreakatall", 5, "", "", "nobreakatall", 0},
      {"x\ty z", 3, "", "-", "x\n-y\n-z", 2},
      {"", 10, "L", "I", "L", 0},
  };
  for (const Case& c : cases) {
    int n = -1;
    UTString r = UTString(c.text).wrap(c.width, c.lead, c.indent, &n);
    EXPECT_STREQ(r.c_str(), c.result) << c.text;
    EXPECT_EQ(n, c.lines) << c.text;
  }
  UTString in("aaaa bbbb cccc");
  in.wrapInPlace(11, "", "  ");
  EXPECT_STREQ(in.c_str(), "aaaa bbbb\n  cccc");
}

TEST(UTStringFormat, MatchesTheCLibraryAndKeepsArguments) {
  UTString s("n=");
  s.appendf("%d,%s,%5.2f|%-4s|%x", 42, "str", 3.14159, "ab", 255u);
  char ref[128];
  snprintf(ref, sizeof ref, "n=%d,%s,%5.2f|%-4s|%x", 42, "str", 3.14159, "ab", 255u);
  EXPECT_STREQ(s.c_str(), ref);

  std::string longText(700, 'q');
  UTString l;
  l.appendf("<%s>", longText.c_str());
  EXPECT_EQ(S(l), "<" + longText + ">");

  UTString self("abc");
  // The argument points into the text being extended, so formatting has to finish before that text
  // is changed or released. The same holds for format below.
  self.appendf("-%s-", self.c_str());
  EXPECT_STREQ(self.c_str(), "abc-abc-");
  self.format("[%s]", self.c_str());
  EXPECT_STREQ(self.c_str(), "[abc-abc-]");
  self.format("%s", "");
  EXPECT_TRUE(self.isNull());  // cleared, nothing appended
}

}  // namespace
