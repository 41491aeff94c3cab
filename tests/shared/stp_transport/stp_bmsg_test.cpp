// Marshal buffer and binary message body: byte layout against an independent
// encoder, the never-failing readers, and hostile field lengths.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gen_switch.h"
#include "stp_bmsg.h"
#include "stp_golden.h"

namespace {

// Copies up to the write position, not the capacity, so spare bytes left by growth do not enter a
// comparison.
std::vector<uint8_t> bytesOf(const MarshalBuffer& b, int from = 0) {
  return std::vector<uint8_t>(b.begin + from, b.write);
}

// A packet built by the library, as bytes.
std::vector<uint8_t> packetOf(STPMessage& m) {
  int32_t hl = 0, bl = 0;
  uint8_t* p = m.getPacket(&hl, &bl);
  // Header and body lie back to back at p, so one range covers both. The message must be finalized
  // first for its lengths and serial to be set.
  return std::vector<uint8_t>(p, p + hl + bl);
}

// A received copy of a packet built by the library.
STPMessage* reparse(STPMessage& m) {
  std::vector<uint8_t> p = packetOf(m);
  // The vector dies on return, so the tests depend on the message keeping its own copy. The header
  // length is fixed at 44, which fits library-built packets but not short headers. The caller
  // deletes the result.
  return new STPMessage(p.data(), 44, int32_t(p.size()) - 44);
}

// ---------------------------------------------------------------------------
// Marshal buffer

TEST(STPMarshalBuffer, AlignmentAndWordOrder) {
  MarshalBuffer b;
  // The u32 must start on a multiple of four, so three zero bytes follow this one.
  b.putU8(1);
  b.putU32(2);
  EXPECT_EQ(bytesOf(b), (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0}));

  MarshalBuffer hi;
  // By default the high word goes first, each word being little-endian: 0x11223344 is stored as 44
  // 33 22 11, then the low word follows.
  hi.putU64(0x1122334455667788ull);
  EXPECT_EQ(bytesOf(hi), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}));
  MarshalBuffer lo;
  // The flag swaps the two words but not the bytes within them. The reader consults the same flag,
  // so it must still be set when the value is read back.
  lo.lowWordFirst = 1;
  lo.putU64(0x1122334455667788ull);
  EXPECT_EQ(bytesOf(lo), (std::vector<uint8_t>{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
  lo.read = lo.begin;
  EXPECT_EQ(lo.getU64(), 0x1122334455667788ull);

  MarshalBuffer s;
  s.putU8(9);
  s.putU16(0x1234);  // even-aligned: one untouched byte
  // The stored length counts the zero byte, so "ab" has length 3. That leaves length 0 free for
  // null, while an empty string is length 1 plus its zero byte.
  s.putString("ab");
  s.putString(nullptr);
  s.putString("");
  EXPECT_EQ(bytesOf(s), (std::vector<uint8_t>{9, 0, 0x34, 0x12, 3, 0, 0, 0, 'a', 'b', 0, 0,
                                              0, 0, 0, 0, 1, 0, 0, 0, 0}));
}

TEST(STPMarshalBuffer, GrowthIsGeometricAndZeroFilled) {
  MarshalBuffer b;
  b.grow(4);
  EXPECT_EQ(b.capacity(), 18);
  MarshalBuffer c(108);
  // Filling the old bytes with 0xFF makes the old and new regions differ. The capacity then goes
  // from 108 to 2 * 108 + 7 = 223, and bytes 108 to 222 must be zero.
  std::memset(c.begin, 0xFF, 108);
  c.grow(7);
  EXPECT_EQ(c.capacity(), 223);
  for (int i = 108; i < 223; i++) ASSERT_EQ(c.begin[i], 0) << i;
  // Appends keep their offsets across growth.
  MarshalBuffer d;
  for (uint32_t i = 0; i < 1000; i++) d.putU32(i);
  // Set read only after the appends, because growth may have moved the storage and an earlier
  // pointer would be stale.
  d.read = d.begin;
  for (uint32_t i = 0; i < 1000; i++) ASSERT_EQ(d.getU32(), i);
}

TEST(STPMarshalBuffer, ShortReadsNeverFail) {
  struct Case {
    std::vector<uint8_t> data;
    int which;  // 0 getU32, 1 getU16, 2 getU8
    uint32_t want;
  } cases[] = {
      {{0x34, 0x12}, 0, 0x1234},  // 2 left: their u16
      {{1, 2, 3}, 0, 0},           // 3 left: 0
      {{7}, 0, 7},                 // 1 left: that byte
      {{}, 0, 0},
      {{5}, 1, 5},
      {{}, 2, 0},
  };
  for (const Case& c : cases) {
    MarshalBuffer b(c.data.data(), int32_t(c.data.size()));
    uint32_t got = c.which == 0 ? b.getU32() : c.which == 1 ? b.getU16() : b.getU8();
    EXPECT_EQ(got, c.want);
    // A short read also consumes what was left, so a reader that keeps going finds an empty buffer
    // instead of the same bytes again.
    EXPECT_EQ(b.read, b.write);
  }
  // Strings: length 0 is null; a length beyond the data is null at the end.
  uint8_t zero[4] = {0, 0, 0, 0};
  MarshalBuffer z(zero, 4);
  EXPECT_EQ(z.getString(), nullptr);
  uint8_t longer[8] = {9, 0, 0, 0, 'a', 'b', 0, 0};
  MarshalBuffer l(longer, 8);
  EXPECT_EQ(l.getString(), nullptr);
  EXPECT_EQ(l.read, l.write);
  // Arrays: 3 x 4 bytes asked with 8 there fills 2 and zeroes the third.
  uint8_t two[8] = {1, 0, 0, 0, 2, 0, 0, 0};
  MarshalBuffer a(two, 8);
  // The nonzero start values show that the third element is really written as zero and not just
  // left alone.
  uint32_t out[3] = {9, 9, 9};
  a.getArray(out, 3, 4);
  EXPECT_EQ(out[0], 1u);
  EXPECT_EQ(out[1], 2u);
  EXPECT_EQ(out[2], 0u);
  EXPECT_EQ(a.read, a.write);
}

TEST(STPMarshalBuffer, HostileLengthsReadAsAbsent) {
  // A string length of 0xFFFFFFFF, a counted array whose count cannot fit
  // and a count near 2^31: nothing wraps, nothing huge is allocated.
  uint8_t s[8] = {0xFF, 0xFF, 0xFF, 0xFF, 'x', 0, 0, 0};
  MarshalBuffer b(s, 8);
  EXPECT_EQ(b.getString(), nullptr);
  EXPECT_EQ(b.read, b.write);
  // Multiplied by the element size in 32 bits, 0x40000000 * 4 and 0x80000000 * 4 would both wrap
  // to 0 and look as if they fit. A count of 3 needs 12 bytes where only 8 follow.
  for (uint32_t count : {0x7FFFFFFFu, 0x40000000u, 3u, 0x80000000u}) {
    uint8_t c[12] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16),
                     uint8_t(count >> 24), 1, 0, 0, 0, 2, 0, 0, 0};
    MarshalBuffer m(c, 12);
    // Starting at -1 shows that a refused array also sets the count to 0, so a caller looping to n
    // does nothing.
    int32_t n = -1;
    EXPECT_EQ(m.getCountedArray(&n, 4), nullptr) << count;
    EXPECT_EQ(n, 0);
  }
  uint8_t ok[12] = {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
  MarshalBuffer m(ok, 12);
  int32_t n = 0;
  uint32_t* v = static_cast<uint32_t*>(m.getCountedArray(&n, 4));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(v[1], 2u);
  // getCountedArray hands over an allocated array, which the caller releases with gen_hook_free.
  gen_hook_free(v);
  // An in-place string whose bytes do not end in a zero byte is absent.
  uint8_t nz[8] = {3, 0, 0, 0, 'a', 'b', 'c', 'd'};
  MarshalBuffer p(nz, 8);
  EXPECT_EQ(p.getStringInPlace(), nullptr);
}

// In this mode an array carries its element size, so the reader can convert to the caller's size:
// 8-byte elements read as 4 keep the low word, and 2-byte elements read as 4 are widened.
TEST(STPMarshalBuffer, LowWordFirstArraysConvertElementSizes) {
  MarshalBuffer b;
  b.lowWordFirst = 1;
  uint64_t wide[2] = {0x1111111122222222ull, 0x3333333344444444ull};
  b.putArray(wide, 2, 8);
  EXPECT_EQ(b.begin[0], 8);  // the element-size byte
  // 0xFFFE has its top bit set, so reading it back as 0xFFFE and not 0xFFFFFFFE proves zero
  // extension.
  uint16_t narrow[2] = {0xFFFE, 7};
  b.putArray(narrow, 2, 2);
  b.read = b.begin;
  uint32_t lows[2];
  b.getArray(lows, 2, 4);
  EXPECT_EQ(lows[0], 0x22222222u);
  EXPECT_EQ(lows[1], 0x44444444u);
  uint32_t ext[2];
  b.getArray(ext, 2, 4);
  EXPECT_EQ(ext[0], 0xFFFEu);
  EXPECT_EQ(ext[1], 7u);
}

TEST(STPMarshalBuffer, CarriageReturnConversionAcrossAppends) {
  struct Case {
    std::string first, second, want;
  } cases[] = {
      {"a\r", "\nb", "a\nb"},
      {"a\r", "x", "a\rx"},
      {"\r\r\n", "", "\r\n"},
      {"x\r\n\r\ny", "", "x\n\ny"},
      {"end\r", "", "end\r"},
  };
  for (const Case& c : cases) {
    MarshalBuffer b;
    // A carriage return at the end of one append has to stay in the buffer until the next byte is
    // known. It goes if a line feed follows and stays if x does. In "\r\r\n" only the second one
    // is dropped, and the empty append after it must not convert the remaining pair again.
    b.appendFromCRLF(c.first.data(), int32_t(c.first.size()));
    b.appendFromCRLF(c.second.data(), int32_t(c.second.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.begin), size_t(b.writeOffset())), c.want)
        << "first=" << c.first;
  }
  MarshalBuffer l;
  l.putText("a\nbb\n");
  l.convertLFToCRLF(0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(l.begin), size_t(l.writeOffset())), "a\r\nbb\r\n");
}

TEST(STPMarshalBuffer, ReadLineAndCompact) {
  MarshalBuffer b;
  b.putText("one\ntwo");
  char* s = b.readLine(false);
  EXPECT_STREQ(s, "one");
  gen_hook_free(s);
  int32_t before = b.readOffset();
  // With false an unfinished line gives null and leaves the read position alone, so the caller can
  // append more and retry. With true, below, the rest counts as a line.
  EXPECT_EQ(b.readLine(false), nullptr);
  EXPECT_EQ(b.readOffset(), before);
  // Drops the four bytes already read, "one\n", and returns how many went. Offsets taken before
  // this call are no longer valid.
  EXPECT_EQ(b.compact(), 4);
  EXPECT_EQ(b.readOffset(), 0);
  s = b.readLine(true);
  EXPECT_STREQ(s, "two");
  gen_hook_free(s);
  EXPECT_EQ(b.read, b.write);
}

// ---------------------------------------------------------------------------
// Binary body against the independent encoder

TEST(STPBinary, GoldenVectorMatchesIndependentEncoder) {
  STPMessage m(1, 2, STP_TYPE_BINARY, 7, 0, 0x2, 1, 1);
  m.putU8(1, 0x7F);
  m.putString(2, "ab");
  m.putU64(3, 0x1122334455667788ull);
  int32_t g;
  // beginGroup stores a handle in g that endGroup needs to complete the group. g can be reused
  // below because the first group is closed by then.
  m.beginGroup(4, &g);
  m.putU32(5, 9);
  m.endGroup(g);
  m.beginGroup(6, &g);
  m.putU32(7, 2);
  m.putU32(STP_TAG_LIST_COUNT, 2);
  m.putString(STP_TAG_LIST_ELEMENT, "x");
  m.putString(STP_TAG_LIST_ELEMENT, nullptr);
  m.endGroup(g);
  m.finalize(2);
  // The first three fields take 8 + 12 + 12 bytes, the two groups 16 and 44, which makes 92. The
  // closing zero word brings it to 96, and the 44-byte header to 140.
  EXPECT_EQ(m.header.bodyLength, 96u);
  std::vector<uint8_t> got = packetOf(m);
  std::vector<uint8_t> want = stptest::pythonVector("golden_binary");
  ASSERT_EQ(got.size(), 140u);
  EXPECT_EQ(got, want) << stptest::hexdump(got.data(), got.size());
}

TEST(STPBinary, EveryFieldCodeMatchesIndependentEncoder) {
  STPMessage m(3, 4, STP_TYPE_BINARY, 0xFFFFFFFF, 0, 0, 0x00010002, 1);
  m.putU8(1, 0xAB);
  m.putU16(2, 0xBEEF);
  m.putU8(3, 1);
  m.putU32(4, 0xDEADBEEF);
  m.putU64(5, 0x0102030405060708ull);
  m.putF32(6, 1.5f);
  m.putF64(7, -2.25);
  m.putString(8, "");
  m.putString(9, nullptr);
  m.putString(10, "hello");
  uint16_t shorts[3] = {1, 2, 3};
  // This form stores no count the reader can ask for, so the read below must pass 3 itself. The
  // counted form on tag 12 returns its count.
  m.putArray(11, shorts, 3, 2);
  uint32_t words[2] = {7, 8};
  m.putCountedArray(12, words, 2, 4);
  uint64_t wide[2] = {0x1111111122222222ull, 0x3333333344444444ull};
  m.putArray(13, wide, 2, 8);
  m.putU32(-5, 5);
  m.finalize(2);
  std::vector<uint8_t> got = packetOf(m);
  EXPECT_EQ(got, stptest::pythonVector("every_field")) << stptest::hexdump(got.data(), got.size());

  // And every field reads back from a received copy.
  STPMessage* r = reparse(m);
  EXPECT_EQ(r->getU8(1), 0xAB);
  EXPECT_EQ(r->getU16(2), 0xBEEF);
  EXPECT_EQ(r->getU8(3), 1);
  EXPECT_EQ(r->getU32(4), 0xDEADBEEFu);
  EXPECT_EQ(r->getU64(5), 0x0102030405060708ull);
  EXPECT_EQ(r->getF32(6), 1.5f);
  EXPECT_EQ(r->getF64(7), -2.25);
  char* e = r->getString(8);
  EXPECT_STREQ(e, "");
  gen_hook_free(e);
  EXPECT_EQ(r->getString(9), nullptr);
  // The pointer leads into the message, so it is not freed and must not be used after r is
  // deleted. getString above returns an allocation instead.
  EXPECT_STREQ(r->getStringInPlace(10), "hello");
  uint16_t s2[3] = {};
  r->getArray(11, s2, 3, 2);
  EXPECT_EQ(s2[2], 3);
  int32_t n = 0;
  uint32_t* w2 = static_cast<uint32_t*>(r->getCountedArray(12, &n, 4));
  ASSERT_EQ(n, 2);
  EXPECT_EQ(w2[1], 8u);
  gen_hook_free(w2);
  uint64_t wd[2] = {};
  r->getArray(13, wd, 2, 8);
  EXPECT_EQ(wd[1], 0x3333333344444444ull);
  EXPECT_EQ(r->getU32(-5), 5u);
  delete r;
}

TEST(STPBinary, LowWordFirstFlagChangesBodyNotHeader) {
  STPMessage m(1, 2, STP_TYPE_BINARY, 1, 0, STP_FLAG_LOW_WORD_FIRST, 0, 1);
  m.putU64(1, 0x1122334455667788ull);
  uint64_t one = 0x1122334455667788ull;
  m.putArray(2, &one, 1, 8);
  m.finalize(2);
  std::vector<uint8_t> got = packetOf(m);
  EXPECT_EQ(got, stptest::pythonVector("low_word_first")) << stptest::hexdump(got.data(), got.size());
  // The received copy learns the word order from the header flag, so getU64 needs no hint from the
  // caller.
  STPMessage* r = reparse(m);
  EXPECT_EQ(r->header.flags, uint32_t(STP_FLAG_LOW_WORD_FIRST));
  EXPECT_EQ(r->getU64(1), 0x1122334455667788ull);
  uint32_t low = 0;
  r->getArray(2, &low, 1, 4);  // narrower caller element: the low word
  EXPECT_EQ(low, 0x55667788u);
  delete r;
}

TEST(STPBinary, FinalizeOfOneByteField) {
  STPMessage m(1, 2, STP_TYPE_BINARY, 0, 0, 0, 0, 1);
  m.putU8(1, 5);
  m.finalize(9);
  // The tag word takes 4 bytes, the value 1 plus 3 of padding, and the closing zero word 4. That
  // zero word is bytes 52 to 55 of the packet.
  EXPECT_EQ(m.header.bodyLength, 12u);
  EXPECT_EQ(m.writeOffset(), 56);
  uint8_t* p = m.begin;
  EXPECT_EQ(p[52] | p[53] | p[54] | p[55], 0);
  EXPECT_EQ(p[16], 9);  // serial word
}

// ---------------------------------------------------------------------------
// Field search

class STPFindTagOrder : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { saved = gen_switch_is_on(GSW_FixOutOfOrderSTPTagFinding()); }
  // Puts the switch back even when an assertion failed, so the value chosen here does not leak
  // into later tests.
  void TearDown() override { gen_switch_set(GSW_FixOutOfOrderSTPTagFinding(), saved); }
  int saved = 1;
};

TEST_P(STPFindTagOrder, OutOfOrderReadsAndConsumption) {
  bool fix = GetParam();
  gen_switch_set(GSW_FixOutOfOrderSTPTagFinding(), fix);
  STPMessage m(1, 2, STP_TYPE_BINARY, 0, 0, 0, 0, 1);
  m.putU32(1, 11);
  m.putU32(2, 22);
  m.putU32(3, 33);
  m.finalize(2);
  STPMessage* in = reparse(m);
  EXPECT_EQ(in->getU32(1), 11u);
  EXPECT_EQ(in->getU32(2), 22u);
  EXPECT_EQ(in->getU32(3), 33u);
  // Each u32 field is a tag word plus a value word, so three of them end at 44 + 3 * 8 = 68.
  EXPECT_EQ(in->scopeStart, 44u + 24u);  // behind the last field read
  delete in;

  in = reparse(m);
  EXPECT_EQ(in->getU32(2), 22u);
  EXPECT_EQ(in->getU32(1), 11u);
  // After reading tag 2 and then tag 1, a second read of tag 2 finds nothing with the switch on
  // and finds 22 again with it off. Tag 3 must be reachable either way.
  EXPECT_EQ(in->getU32(2), fix ? 0u : 22u);
  EXPECT_EQ(in->getU32(3), 33u);
  delete in;
}

INSTANTIATE_TEST_SUITE_P(STPSwitch, STPFindTagOrder, ::testing::Bool());

TEST(STPBinary, AbsentTagsAndGroups) {
  STPMessage m(1, 2, STP_TYPE_BINARY, 0, 0, 0, 0, 1);
  m.putU32(1, 7);
  int32_t g;
  m.beginGroup(2, &g);
  m.putU32(3, 8);
  m.endGroup(g);
  m.putU32(4, 9);
  m.finalize(2);
  STPMessage* in = reparse(m);
  EXPECT_EQ(in->findTag(-1), 0u);
  // A failed findTag leaves an empty payload, so the untagged read gives 0 and not data from some
  // other field.
  EXPECT_EQ(in->getU32(), 0u);  // empty payload
  EXPECT_EQ(in->getU32(1), 7u);
  STPScope saved;
  in->openGroup(99, &saved);  // absent: empty group
  EXPECT_EQ(in->getU32(3), 0u);
  EXPECT_EQ(in->getString(3), nullptr);
  in->closeGroup(saved);
  in->openGroup(2, &saved);
  EXPECT_EQ(in->getU32(3), 8u);
  EXPECT_EQ(in->getU32(4), 0u);  // outside the group
  // Restoring the saved scope makes tag 4 reachable again, since it lies after the group.
  in->closeGroup(saved);
  EXPECT_EQ(in->getU32(4), 9u);
  delete in;
}

TEST(STPBinary, CountedListOfRecordsOutOfOrder) {
  // count (tag 5), raw 22, three raw-23 groups each {tag 6: i, tag 7: name}
  STPMessage m(1, 2, STP_TYPE_BINARY, 0, 0, 0, 0, 1);
  int32_t list, rec;
  m.putU32(1, 100);
  m.beginGroup(2, &list);
  m.putU32(5, 3);
  m.putU32(STP_TAG_LIST_COUNT, 3);
  const char* names[3] = {"r0", "r1", "r2"};
  for (uint32_t i = 0; i < 3; i++) {
    m.beginGroup(STP_TAG_LIST_ELEMENT, &rec);
    m.putU32(6, i);
    m.putString(7, names[i]);
    m.endGroup(rec);
  }
  m.endGroup(list);
  m.putU32(3, 300);
  m.finalize(2);
  STPMessage* in = reparse(m);
  EXPECT_EQ(in->getU32(3), 300u);  // a later sibling first
  STPScope outer, inner;
  in->openGroup(2, &outer);
  uint32_t n = in->getU32(STP_TAG_LIST_COUNT);
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(in->getU32(5), 3u);  // the count field after raw 22
  for (uint32_t i = 0; i < n; i++) {
    // All three elements share one tag, so they differ only by position. Closing each group must
    // move the outer scope past it, or this open would return r0 every time.
    in->openGroup(STP_TAG_LIST_ELEMENT, &inner);
    EXPECT_STREQ(in->getStringInPlace(7), names[i]);  // fields out of order
    EXPECT_EQ(in->getU32(6), i);
    in->closeGroup(inner);
  }
  in->closeGroup(outer);
  EXPECT_EQ(in->getU32(1), 100u);
  delete in;
}

TEST(STPBinary, ShortHeaderParses) {
  uint8_t p[40] = {};
  // Eight words make a 32-byte header, which ends before flags, context and depth; those must then
  // read as 0. The body has to start at byte 32, not 44.
  uint32_t words[8] = {32, 8, 1, 2, 5, 0, 15, 3};
  std::memcpy(p, words, 32);
  // The tag sits above the low eight bits, which hold the field code: tag 1 with code 0x21.
  uint32_t field[2] = {(1u << 8) | 0x21, 0x44};
  std::memcpy(p + 32, field, 8);
  STPMessage m(p, 32, 8);
  EXPECT_EQ(m.header.flags, 0u);
  EXPECT_EQ(m.header.context, 0u);
  EXPECT_EQ(m.header.depth, 0u);
  EXPECT_EQ(m.header.type, 15u);
  EXPECT_EQ(m.getBody(), m.begin + 32);
  EXPECT_EQ(m.getU8(1), 0x44);
}

TEST(STPBinary, HostileFieldsAreRefusedWithinBounds) {
  struct Case {
    const char* what;
    std::vector<uint32_t> body;  // words after the header
  } cases[] = {
      {"string length 0xFFFFFFFC", {(1u << 8) | 0x10, 0xFFFFFFFC, 0x41414141, 0}},
      {"string length past the body", {(1u << 8) | 0x10, 1000, 0x41414141, 0}},
      {"string without its zero byte", {(1u << 8) | 0x10, 4, 0x41414141, 0}},
      {"negative group length before", {(2u << 8) | 0x40, 0xFFFFFFF0, (1u << 8) | 0x24, 5, 0}},
      {"group length past the body", {(1u << 8) | 0x40, 0x7FFFFFFF, (3u << 8) | 0x24, 5, 0}},
      {"unknown code", {(1u << 8) | 0x77, 1, 2, 0}},
      {"array count past data", {(1u << 8) | 0x50, 8, 0x40000000, 1, 0}},
  };
  // The lengths are picked to break careless arithmetic: 0xFFFFFFFC + 4 wraps to 0 in 32 bits, and
  // 1000 bytes are claimed in a 16-byte body. Each packet goes through several readers, including
  // ones that do not match its field code.
  for (const Case& c : cases) {
    std::vector<uint8_t> p(44 + c.body.size() * 4);
    uint32_t hdr[11] = {44, uint32_t(c.body.size() * 4), 1, 2, 2, 0, 15, 0, 0, 0, 1};
    std::memcpy(p.data(), hdr, 44);
    std::memcpy(p.data() + 44, c.body.data(), c.body.size() * 4);
    STPMessage m(p.data(), 44, int32_t(c.body.size() * 4));
    // Every reader stays inside the packet and answers absent or a value.
    char* s = m.getString(1);
    if (s) {
      // A returned string cannot be longer than the body it came from.
      EXPECT_LE(std::strlen(s), c.body.size() * 4) << c.what;
      gen_hook_free(s);
    }
    m.getStringInPlace(1);
    int32_t n = -1;
    void* a = m.getCountedArray(1, &n, 4);
    EXPECT_TRUE(a == nullptr || n >= 0) << c.what;
    gen_hook_free(a);
    STPScope sc;
    m.openGroup(1, &sc);
    m.getU32(3);
    m.closeGroup(sc);
    m.getU32(1);
    // Looks for a tag that none of the bodies hold, so the search has to get past the damaged
    // field and still stop at the end.
    m.getU32(5);
  }
}

}  // namespace
