// UTTextBuffer, its quoting, and gen_asprintf / gen_vasprintf.

#include "ut_textbuffer.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gen_mem.h"
#include "gen_out.h"
#include "child.h"
#include "ut_string.h"
#include "ut_test_hooks.h"

namespace {

// Builds the string from a pointer and a length, so zero bytes inside the text take part in
// comparisons instead of cutting them short.
std::string T(const UTTextBuffer& b) {
  return std::string(b.start, static_cast<size_t>(b.length()));
}

// The invariant: base <= start <= end < limit and a zero tail.
void checkInvariant(const UTTextBuffer& b) {
  // An ASSERT that fails here leaves only this helper; the calling test is marked failed but runs
  // on. Because end stays below limit, there is room for a terminator at all times.
  ASSERT_LE(b.base, b.start);
  ASSERT_LE(b.start, b.end);
  ASSERT_LT(b.end, b.limit);
  for (const char* q = b.end; q < b.limit; ++q) ASSERT_EQ(*q, 0) << "at " << (q - b.base);
}

TEST(UTTextBuffer, ConstructorsAndCapacity) {
  UTTextBuffer a;
  EXPECT_EQ(a.capacity(), 8);
  EXPECT_EQ(a.length(), 0);
  UTTextBuffer b(0);
  // Capacity counts the terminator's byte, so even a request for 0 gives 1, and "abc" below takes
  // 4.
  EXPECT_EQ(b.capacity(), 1);
  UTTextBuffer c("abc");
  EXPECT_EQ(c.capacity(), 4);
  EXPECT_EQ(T(c), "abc");
  UTTextBuffer d(static_cast<const char*>(nullptr));
  EXPECT_EQ(d.capacity(), 1);
  UTTextBuffer e("abcdef", 3);
  EXPECT_EQ(T(e), "abc");
  // A count beyond the text stops at its terminator.
  UTTextBuffer f("ab", 10);
  EXPECT_EQ(T(f), "ab");
  // A negative count takes nothing here, whereas erase, substring and copyOut read -1 as "the
  // rest".
  UTTextBuffer g("ab", -1);
  EXPECT_EQ(g.length(), 0);
  EXPECT_EQ(g.capacity(), 1);
  UTTextBuffer h(UTString("str"));
  EXPECT_EQ(T(h), "str");

  UTTextBuffer withNul("x");
  withNul.appendNul();
  withNul.append("y");
  UTTextBuffer copy(withNul);
  EXPECT_EQ(copy.length(), 3);  // the zero inside is copied too
  EXPECT_EQ(copy.capacity(), 4);
  EXPECT_EQ(T(copy), std::string("x\0y", 3));
  for (const UTTextBuffer* p : {&a, &b, &c, &d, &e, &f, &g, &h, &copy}) checkInvariant(*p);
}

TEST(UTTextBuffer, AppendingAndGrowth) {
  UTTextBuffer b(1);
  b.appendChar('a');
  EXPECT_EQ(b.capacity(), 3);  // 2 x 1 + 1
  // appendChar drops a zero and the length stays 1; appendNul is the call that adds a counted
  // zero.
  b.appendChar(0);
  EXPECT_EQ(b.length(), 1);
  b.appendNul();
  EXPECT_EQ(b.length(), 2);
  EXPECT_STREQ(b.start, "a");  // the zero-terminated text reads shorter
  checkInvariant(b);

  UTTextBuffer n;
  n.appendN("abc", 2);
  EXPECT_EQ(T(n), "ab");
  // Comparing end pointers works only while the storage stays put: 2 + 2 characters and the
  // terminator fit in the default 8 bytes.
  char* endBefore = n.end;
  n.appendN("ab", 5);
  EXPECT_EQ(n.end - endBefore, 2);
  n.appendN(nullptr, 3);  // a null text is nothing
  n.appendN("zz", 0);
  n.appendN("zz", -1);
  n.append(static_cast<const char*>(nullptr));
  EXPECT_EQ(T(n), "abab");
  n.append(UTString("!"));
  EXPECT_EQ(T(n), "abab!");
  // Five characters plus three need 9 bytes with the terminator, one more than the 8 there are.
  // The source pointer refers to the old storage, so growth must not lose the text it points to.
  n.appendN(n.start, 3);  // from inside itself, across a reallocation
  EXPECT_EQ(T(n), "abab!aba");
  checkInvariant(n);

  // Bytes as they are: zero bytes go in with the rest.
  UTTextBuffer bytes(2);
  bytes.appendBytes("x\0y\0", 4);
  bytes.appendBytes(nullptr, 2);
  bytes.appendBytes("q", 0);
  EXPECT_EQ(T(bytes), std::string("x\0y\0", 4));
  bytes.appendBytes(bytes.start, 3);  // from inside itself, across a reallocation
  EXPECT_EQ(T(bytes), std::string("x\0y\0x\0y", 7));
  checkInvariant(bytes);

  UTTextBuffer r(4);
  r.reserve(3);
  // Three characters and the terminator fill the 4 bytes exactly, so nothing grows.
  EXPECT_EQ(r.capacity(), 4);
  r.reserve(10);
  // Twice the old capacity plus the shortfall: 3 of the 4 bytes are free for text, so a request
  // for 10 is 7 short and gives 15.
  EXPECT_EQ(r.capacity(), 2 * 4 + 7);
  checkInvariant(r);

  // The fixed seed makes a failing sequence repeatable. Starting at capacity 1 takes the buffer
  // through many growths, with a std::string as the reference.
  std::mt19937 rng(31337);
  UTTextBuffer big(1);
  std::string model;
  for (int i = 0; i < 2000; ++i) {
    if (rng() % 4 == 0) {
      std::string piece(rng() % 20, static_cast<char>('a' + rng() % 26));
      big.append(piece.c_str());
      model += piece;
    } else {
      char c = static_cast<char>('A' + rng() % 26);
      big.appendChar(c);
      model += c;
    }
  }
  EXPECT_EQ(T(big), model);
  checkInvariant(big);
}

TEST(UTTextBuffer, ReadingAndTrimming) {
  UTTextBuffer b("  \tab c \t ");
  EXPECT_EQ(b.firstChar(), ' ');
  EXPECT_EQ(b.lastChar(), ' ');
  b.trimLeading();
  b.trimTrailing();
  EXPECT_EQ(T(b), "ab c");
  // The trimmed blanks at the back must have been zeroed, since the check walks every byte from
  // end to limit.
  checkInvariant(b);
  b.dropFirst();
  b.dropLast();
  EXPECT_EQ(T(b), "b ");
  b.skip(1);
  EXPECT_EQ(T(b), " ");
  UTTextBuffer s("abc");
  // Skipping more than there is stops at end, so start never passes it; the reads and drops that
  // follow must cope with an empty text.
  s.skip(10);
  EXPECT_EQ(s.start, s.end);
  EXPECT_EQ(s.firstChar(), 0);
  EXPECT_EQ(s.lastChar(), 0);
  s.dropFirst();
  s.dropLast();
  EXPECT_EQ(s.length(), 0);
  checkInvariant(s);
  // Clearing also takes start back to base, which regains the room that skip had used up.
  s.clear();
  EXPECT_EQ(s.start, s.base);
  checkInvariant(s);
}

TEST(UTTextBuffer, EraseSubstringCopyOutIndexOf) {
  // A count of -1 erases to the end and a larger count is cut off there; other negative counts,
  // and positions outside the text, change nothing. Erasing 2 at position 1 turns "abcd" into
  // "ad".
  struct Erase {
    int pos, count;
    const char* result;
  } erases[] = {{1, -1, "a"}, {1, 2, "ad"}, {4, 1, "abcd"}, {1, -2, "abcd"},
                {0, 0, "abcd"}, {-1, 1, "abcd"}, {2, 10, "ab"}, {0, 4, ""}};
  for (const Erase& e : erases) {
    UTTextBuffer b("abcd");
    b.erase(e.pos, e.count);
    EXPECT_EQ(T(b), e.result) << e.pos << "," << e.count;
    checkInvariant(b);
  }
  // Same reading of the count as in erase, but a position or count that is refused gives an empty
  // buffer, not the whole text.
  struct Sub {
    int pos, count;
    const char* result;
  } subs[] = {{1, 2, "bc"}, {0, 10, "abcd"}, {2, -1, "cd"}, {5, 1, ""}, {1, 0, ""},
              {3, 3, "d"},  {1, -5, ""},     {0, -1, "abcd"}, {2, 7, "cd"}, {-1, 2, ""}};
  UTTextBuffer shifted("xabcd");
  shifted.dropFirst();  // positions count from start
  for (const Sub& s : subs) {
    UTTextBuffer r = shifted.substring(s.pos, s.count);
    EXPECT_EQ(T(r), s.result) << s.pos << "," << s.count;
    checkInvariant(r);
  }

  char out[8];
  memset(out, '#', sizeof out);
  UTTextBuffer c("abcd");
  // The count comes before the position: -1 from position 1 copies the remaining 4 - 1 = 3
  // characters.
  EXPECT_EQ(c.copyOut(out, -1, 1), 3);
  EXPECT_EQ(std::string(out, 4), "bcd#");  // no terminator written
  EXPECT_EQ(c.copyOut(out, 2, 0), 2);
  EXPECT_EQ(c.copyOut(out, -1, 4), 0);
  EXPECT_EQ(c.copyOut(out, -1, 5), 0);  // beyond the text: nothing
  EXPECT_EQ(c.copyOut(out, 3, -2), 0);

  UTTextBuffer x("abcabc");
  EXPECT_EQ(x.indexOf('c'), 2);
  EXPECT_EQ(x.indexOf('c', 3), 5);
  EXPECT_EQ(x.indexOf('z'), -1);
  EXPECT_EQ(x.indexOf('\0'), 6);  // the terminator
  // Position 6 is the terminator and can still be searched; 7 lies past it.
  EXPECT_EQ(x.indexOf('a', 7), -1);
  EXPECT_EQ(x.indexOf("ca"), 2);
  EXPECT_EQ(x.indexOf("zz"), -1);
  EXPECT_EQ(x.indexOf(static_cast<const char*>(nullptr)), -1);
}

TEST(UTTextBuffer, AssignFromItselfAndDetach) {
  UTTextBuffer b("hello world");
  b.skip(6);
  // The source is the buffer's own storage, so the text has to survive the replacement. The new
  // storage is tight, 5 characters and a terminator, and the skipped front is gone.
  b.assign(b);  // itself
  EXPECT_EQ(T(b), "world");
  EXPECT_EQ(b.capacity(), 6);
  EXPECT_EQ(b.start, b.base);
  b.assign(b.start + 2);  // text inside it
  EXPECT_EQ(T(b), "rld");
  EXPECT_EQ(b.capacity(), 4);
  b.assign(static_cast<const char*>(nullptr));
  EXPECT_EQ(b.length(), 0);
  UTTextBuffer other("xyz");
  b.assign(other);
  EXPECT_EQ(T(b), "xyz");
  checkInvariant(b);

  UTTextBuffer d("  moved");
  d.trimLeading();
  // The caller now owns the block. The text must sit at the very start of it, even after a trim
  // moved start, or the free below would get an address the allocator never gave out.
  char* text = d.detach();
  EXPECT_STREQ(text, "moved");
  EXPECT_EQ(d.base, nullptr);
  gen_hook_free(text);
  d.appendChar('q');  // usable again
  EXPECT_EQ(T(d), "q");
  checkInvariant(d);

  // Installed before the object is made, so that the object's own allocation is counted too.
  uttest::CountingHooks hooks;
  UTTextBuffer* heap = new UTTextBuffer("abc");
  // With true the buffer object is deleted as well, so heap must not be used afterwards. The text
  // is handed over without a copy, which is why the callocs stay at 2.
  char* t2 = heap->detach(true);
  EXPECT_STREQ(t2, "abc");
  gen_hook_free(t2);
  EXPECT_EQ(hooks.counter.callocs, 2);  // the object and its storage
  EXPECT_EQ(hooks.counter.frees, 2);
}

TEST(UTTextBuffer, Quoting) {
  UTTextBuffer q;
  q.appendQuoted("a\"b\\");
  EXPECT_EQ(T(q), "\"a\\\"b\\\\\"");
  // Four characters, a backslash before each of the two special ones, and the two enclosing
  // quotes: 4 + 2 + 2.
  EXPECT_EQ(q.length(), 8);
  q.clear();
  q.appendQuoted("abcdef", 3);
  // A null text adds nothing, not even an empty pair of quotes.
  q.appendQuoted(nullptr);
  q.appendQuoted("ab", 10);
  EXPECT_EQ(T(q), "\"abc\"\"ab\"");

  EXPECT_FALSE(UTTextBuffer::needsQuoting("a\tb", -1));
  EXPECT_TRUE(UTTextBuffer::needsQuoting("a b", -1));
  EXPECT_TRUE(UTTextBuffer::needsQuoting("it's", -1));
  // Only "it" is looked at; the apostrophe is the third character.
  EXPECT_FALSE(UTTextBuffer::needsQuoting("it's", 2));
  // The scan ends at the zero byte, before it meets the space.
  EXPECT_FALSE(UTTextBuffer::needsQuoting("ab\0 c", -1));
  EXPECT_FALSE(UTTextBuffer::needsQuoting(nullptr, -1));

  UTTextBuffer m;
  m.appendMaybeQuoted("plain");
  m.appendMaybeQuoted(" sp");
  m.appendMaybeQuoted(nullptr);
  // The count limits both the test and the copy: one character is a plain x, while all three
  // include the space and get quotes.
  m.appendMaybeQuoted("x y", 1);
  m.appendMaybeQuoted("x y", 3);
  m.appendMaybeQuoted("whole", -1);
  EXPECT_EQ(T(m), "plain\" sp\"x\"x y\"whole");

  UTTextBuffer self("a b");
  // The result needs 8 characters and a terminator but the buffer holds 4 bytes, so the storage
  // grows while its own text is the source.
  self.appendQuoted(self.start);  // source inside the buffer
  EXPECT_EQ(T(self), "a b\"a b\"");
  checkInvariant(self);
}

// Reaches gen_vasprintf through a real va_list and frees the block after copying it, so callers
// own nothing.
std::string vformat(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char* r = gen_vasprintf(fmt, ap);
  va_end(ap);
  std::string s(r ? r : "(null)");
  gen_hook_free(r);
  return s;
}

TEST(GenAsprintf, ExactBlockAndOverflowGrowth) {
  std::string text(1500, 'z');
  uttest::CountingHooks hooks;
  char* r = gen_asprintf("%s", text.c_str());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r), text);
  // The engine hands over one character at a time: the 476 characters
  // beyond the inline 1024 went to an overflow block whose capacity went
  // (capacity + 1) x 2 each time it was full; the result block has exactly
  // 1501 bytes.
  std::vector<int64_t> growth = {2, 6, 14, 30, 62, 126, 254, 510};
  EXPECT_EQ(hooks.counter.reallocSizes, growth);
  // The result is the last block allocated: 1500 characters and the terminator.
  EXPECT_EQ(hooks.counter.callocSizes.back(), 1501u);
  gen_hook_free(r);
  EXPECT_EQ(hooks.counter.frees, 2);  // the overflow block, the result

  hooks.counter.reset();
  char* s = gen_asprintf("%d-%s", 7, "short");
  EXPECT_STREQ(s, "7-short");
  EXPECT_EQ(hooks.counter.callocs, 1);  // no heap until the final block
  EXPECT_EQ(hooks.counter.callocSizes[0], 8u);
  EXPECT_EQ(hooks.counter.reallocs, 0);
  gen_hook_free(s);

  hooks.counter.reset();
  // An empty result is still a block of its own, one byte for the terminator, and must be freed.
  char* e = gen_asprintf("");
  EXPECT_STREQ(e, "");
  EXPECT_EQ(hooks.counter.callocSizes[0], 1u);
  gen_hook_free(e);
}

TEST(GenAsprintf, MatchesVsnprintfOnRandomFormats) {
  std::mt19937 rng(5150);
  const char* convs[] = {"%d", "%5d", "%-7d", "%x", "%08X", "%s", "%.3s", "%12s", "%c", "%%", "%u", "%o"};
  for (int round = 0; round < 200; ++round) {
    std::string fmt;
    int parts = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < parts; ++i) {
      fmt += std::string(rng() % 400, 'x');
      fmt += convs[rng() % (sizeof convs / sizeof *convs)];
    }
    // Every conversion gets the same kind of argument it asks for through a
    // format of one conversion at a time.
    std::string expected, got;
    size_t pos = 0;
    while (pos < fmt.size()) {
      size_t next = fmt.find('%', pos);
      // The search starts after the percent sign, so the filler x's before it are not taken for a
      // conversion and "%%" ends at its second sign. In "xx%5d" next is 2, the d is at 4 and stop
      // becomes 5.
      size_t stop = next == std::string::npos ? fmt.size() : fmt.find_first_of("dxXscuo%", next + 1) + 1;
      std::string piece = fmt.substr(pos, stop - pos);
      char c = piece.back();
      // Large enough for the longest piece: 399 filler characters and a 1499-character argument.
      char ref[4096];
      int value = static_cast<int>(rng() % 100000) - 50000;
      if (c == 's') {
        std::string arg(rng() % 1500, 'q');
        snprintf(ref, sizeof ref, piece.c_str(), arg.c_str());
        got += vformat(piece.c_str(), arg.c_str());
      } else if (c == 'c') {
        // The remainder runs from -25 to 25, so the character code lies between 66 and 116 and is
        // never a zero that would end the text early.
        snprintf(ref, sizeof ref, piece.c_str(), 'A' + value % 26 + 26);
        got += vformat(piece.c_str(), 'A' + value % 26 + 26);
      } else {
        // "%%" comes here too; it takes no argument, and printf ignores surplus ones.
        snprintf(ref, sizeof ref, piece.c_str(), value);
        got += vformat(piece.c_str(), value);
      }
      expected += ref;
      pos = stop;
    }
    ASSERT_EQ(got, expected) << fmt.substr(0, 80);
  }
}

TEST(GenAsprintf, NullFormatIsReported) {
  auto res = vektest::run_in_child(
      [] {
        char* r = gen_asprintf(nullptr);
        printf("%s\n", r ? "not null" : "null");
        fflush(stdout);
      },
      true);
  // A null format is reported but does not end the process; the call returns NULL and the child
  // finishes normally.
  EXPECT_EQ(res.exit_code, 0);
  EXPECT_NE(res.both.find("[gen_asprintf]: Format was NULL (illegal)."), std::string::npos) << res.both;
  // "null" is also found inside "not null", so only together with the next check does this prove
  // that NULL came back.
  EXPECT_NE(res.both.find("null"), std::string::npos);
  EXPECT_EQ(res.both.find("not null"), std::string::npos);
}

}  // namespace
