// Ascii body: writer text, readers with scopes, arrays and groups, and
// bodies that do not end in a zero byte.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "child.h"
#include "stp_bmsg.h"
#include "stp_golden.h"
#include "stp_samples.h"

namespace {

// Skips the 44-byte header and stops at the write position. Call it before finalize, which
// lengthens the body: the negotiate text is 99 bytes, but bodyLength is 104 afterwards.
std::string bodyText(STPMessage& m) {
  return std::string(reinterpret_cast<char*>(m.begin) + 44, size_t(m.writeOffset() - 44));
}

// A received control message whose body is text (finalized by the library).
STPMessage* received(const std::string& text) {
  STPMessage m(1, 2, STP_TYPE_CONTROL, 1, 0, 0, 0, 1);
  m.putText(text.c_str());
  m.finalize(2);
  int32_t hl, bl;
  uint8_t* p = m.getPacket(&hl, &bl);
  // The packet comes from m, which is destroyed on return, so the tests rely on the new message
  // holding its own copy. The caller deletes it.
  return new STPMessage(p, hl, bl);
}

TEST(STPAscii, WriterForms) {
  STPMessage m(1, 2, STP_TYPE_ASCII, 0, 0, 0, 0, 1);
  m.putAsciiInt("flags", 0);
  m.putAsciiInt64("big", 0x100000005ull);
  // The high word is printed without padding and the low word as eight digits, so 5 becomes 0x0
  // followed by 00000005.
  m.putAsciiInt64("small", 5);
  m.putAsciiQuoted("q", "a\"b\nc\\d");
  // A null string is written as the bare word null, so the missing quotes tell it apart from the
  // text "null".
  m.putAsciiQuoted("n", nullptr);
  m.putAsciiWord("w", "word");
  m.putAsciiWord("e", "");
  // Unlike putAsciiQuoted, nothing is escaped here: the inner quote reaches the body bare.
  m.putAsciiFormat("fmt", "%u4% \"raw");
  // A count of -1 leaves out the "(0x2 )" style prefix that a counted array carries before its
  // bracket.
  m.beginAsciiArray("arr", -1);
  m.putAsciiIntValue(0xAB);
  m.endAsciiArray();
  m.beginAsciiGroup("g");
  m.putAsciiRawQuotedValue("r");
  m.endAsciiGroup();
  EXPECT_EQ(bodyText(m),
            "flags:0x0 big:0x100000005 small:0x000000005 q:\"a\\\"b\\nc\\\\d\" n:null "
            "w:word e: fmt:\"%u4% \"raw\" arr:[ 0xab  ] g:{ \"r\"  } ");
}

TEST(STPAscii, ValuesRoundTrip) {
  STPMessage m(1, 2, STP_TYPE_ASCII, 0, 0, 0, 0, 1);
  m.putAsciiInt("flags", 0x12);
  m.putAsciiInt("flag", 7);
  m.putAsciiInt64("big", 0x100000005ull);
  m.putAsciiInt64("small", 5);
  m.putAsciiQuoted("q", "line\nand \"quote\" \\");
  m.putAsciiQuoted("nul", nullptr);
  m.putAsciiWord("w", "word");
  m.finalize(2);
  int32_t hl, bl;
  uint8_t* p = m.getPacket(&hl, &bl);
  STPMessage in(p, hl, bl);
  EXPECT_EQ(in.getAsciiInt("flag"), 7u);  // not matched by "flags:"
  EXPECT_EQ(in.getAsciiInt("flags"), 0x12u);
  EXPECT_EQ(in.getAsciiInt64("big"), 0x100000005ull);
  EXPECT_EQ(in.getAsciiInt64("small"), 5ull);
  char* q = in.getAsciiQuoted("q");
  EXPECT_STREQ(q, "line\nand \"quote\" \\");
  gen_hook_free(q);
  EXPECT_EQ(in.getAsciiQuoted("nul"), nullptr);
  // Null also stands for a value without quotes, so a caller cannot tell that from a written null.
  EXPECT_EQ(in.getAsciiQuoted("w"), nullptr);  // not quoted
  int32_t len = -1;
  const char* w = in.getAsciiWord("w", &len);
  EXPECT_EQ(std::string(w, size_t(len)), "word");
  EXPECT_EQ(in.getAsciiInt("missing"), 0u);
  // A missing word gives an empty string and length 0, not a null pointer.
  const char* none = in.getAsciiWord("missing", &len);
  EXPECT_STREQ(none, "");
  EXPECT_EQ(len, 0);
}

// Reading the first field in the scope moves the scope start past it, while a read further ahead
// leaves it alone. Here a is consumed, c is only looked up, and b is still reachable afterwards.
TEST(STPAscii, InOrderReadsMoveTheScope) {
  STPMessage* in = received("a:0x1 b:0x2 c:0x3 ");
  char* start = in->asciiScope;
  EXPECT_EQ(in->getAsciiInt("a"), 1u);
  EXPECT_GT(in->asciiScope, start);
  char* afterA = in->asciiScope;
  EXPECT_EQ(in->getAsciiInt("c"), 3u);  // out of order: scope stays
  EXPECT_EQ(in->asciiScope, afterA);
  EXPECT_EQ(in->getAsciiInt("b"), 2u);
  EXPECT_EQ(in->getAsciiInt("a"), 0u);  // behind the scope now
  delete in;
}

TEST(STPAscii, ReadAsciiIntForms) {
  struct Case {
    const char* text;
    // Negative text wraps to unsigned: -3 is 0xFFFFFFFD, and -0x10 is 0xFFFFFFF0 because the sign
    // comes before the hex prefix.
    uint32_t want;
  } cases[] = {
      {"v:42 ", 42},      {"v:-3 ", uint32_t(-3)}, {"v:+9 ", 9},
      {"v:0xAbC ", 0xABC}, {"v:0XfF ", 0xFF},      {"v:0x ", 0},
      {"v:-0x10 ", uint32_t(-16)},
  };
  for (const Case& c : cases) {
    STPMessage* in = received(c.text);
    EXPECT_EQ(in->getAsciiInt("v"), c.want) << c.text;
    delete in;
  }
}

TEST(STPAscii, ArraysAndGroups) {
  testing::internal::CaptureStderr();
  STPMessage* in = received(
      "n:(0x2 )[ a b  ] bare:[ x ] empty:[ ] grp:{ k:0x5 s:\"t\"  } after:0x9 ");
  char* saved;
  EXPECT_EQ(in->openAsciiArray("missing", &saved), 0u);
  EXPECT_EQ(in->getAsciiInt("after"), 0u);  // nothing is found inside
  EXPECT_EQ(in->nextAsciiValue(), nullptr);
  // The close is needed even after a failed open: it puts back the scope kept in saved, and
  // without it "n" would not be found below.
  in->closeAsciiArray(saved);

  EXPECT_EQ(in->openAsciiArray("n", &saved), 2u);
  int32_t len;
  const char* w = in->nextAsciiWord(&len);
  EXPECT_EQ(std::string(w, size_t(len)), "a");
  w = in->nextAsciiWord(&len);
  EXPECT_EQ(std::string(w, size_t(len)), "b");
  in->closeAsciiArray(saved);
  std::string quiet = testing::internal::GetCapturedStderr();
  EXPECT_EQ(quiet.find("unspecified"), std::string::npos);

  // gtest allows one stderr capture at a time, so each must be fetched before the next begins.
  testing::internal::CaptureStderr();
  // There is an element but no count, so the open answers 0 and warns. An empty bracket pair
  // without a count stays silent, as the next block checks.
  EXPECT_EQ(in->openAsciiArray("bare", &saved), 0u);
  in->closeAsciiArray(saved);
  std::string warned = testing::internal::GetCapturedStderr();
  EXPECT_NE(warned.find("unspecified stp ascii array size"), std::string::npos);

  testing::internal::CaptureStderr();
  EXPECT_EQ(in->openAsciiArray("empty", &saved), 0u);
  in->closeAsciiArray(saved);
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("unspecified"), std::string::npos);

  in->openAsciiGroup("grp", &saved);
  char* s = in->getAsciiQuoted("s");  // out of order inside the group
  EXPECT_STREQ(s, "t");
  gen_hook_free(s);
  EXPECT_EQ(in->getAsciiInt("k"), 5u);
  EXPECT_EQ(in->getAsciiInt("after"), 0u);  // outside the group
  in->closeAsciiGroup(saved);
  EXPECT_EQ(in->getAsciiInt("after"), 9u);
  delete in;
}

TEST(STPAscii, NegotiateGoldenTextAndParse) {
  STPMessage m(2, 1, STP_TYPE_CONTROL, CTL_MID_NEGOTIATE, 0, STP_FLAG_ONE_WAY, 1, 1);
  stptest::putNegotiateBody(m);
  EXPECT_EQ(bodyText(m).size(), 99u);
  m.finalize(2);
  // The 99 text bytes round up to 100, and four more bytes make 104.
  EXPECT_EQ(m.header.bodyLength, 104u);
  int32_t hl, bl;
  uint8_t* p = m.getPacket(&hl, &bl);
  std::vector<uint8_t> got(p, p + hl + bl);
  EXPECT_EQ(got, stptest::pythonVector("negotiate")) << stptest::hexdump(got.data(), got.size());

  STPMessage in(p, hl, bl);
  int32_t len;
  const char* name = in.getAsciiWord("name", &len);
  EXPECT_EQ(std::string(name, size_t(len)), "plugin");
  char* vs = in.getAsciiQuoted("vstamp");
  EXPECT_STREQ(vs, "1");
  gen_hook_free(vs);
  EXPECT_EQ(in.getAsciiInt("flags"), 0u);
  char* saved;
  uint32_t ntags = in.openAsciiArray("tags", &saved);
  ASSERT_EQ(ntags, 2u);
  std::vector<std::string> tags;
  for (uint32_t i = 0; i < ntags; i++) {
    const char* t = in.nextAsciiWord(&len);
    tags.emplace_back(t, size_t(len));
  }
  in.closeAsciiArray(saved);
  EXPECT_EQ(tags, (std::vector<std::string>{"a", "b"}));
  uint32_t nmsgs = in.openAsciiArray("msgs", &saved);
  ASSERT_EQ(nmsgs, 1u);
  // Array elements have no key, so the group is opened by position. It needs its own saved pointer
  // because the array's is still in use. Inside it flags is 0x12, while the outer flags was 0.
  char* g;
  in.openAsciiGroupValue(&g);
  EXPECT_EQ(in.getAsciiInt("id"), 0u);
  const char* mn = in.getAsciiWord("name", &len);
  EXPECT_EQ(std::string(mn, size_t(len)), "M");
  EXPECT_EQ(in.getAsciiInt("flags"), 0x12u);
  in.closeAsciiGroup(g);
  in.closeAsciiArray(saved);
}

TEST(STPAscii, NamedAndWrappedText) {
  STPMessage named(STPText::Named, "DoIt");
  named.putAsciiInt("__action", 3);
  EXPECT_EQ(bodyText(named), "DoIt __action:0x3 ");
  STPMessage wrapped(STPText::Parse, "x:0x4 y:\"z\" ");
  EXPECT_EQ(wrapped.getAsciiInt("x"), 4u);
  int32_t len;
  // x was consumed in order, so the first word left is the whole y item, key and quotes included.
  const char* first = wrapped.firstAsciiWord(&len);
  EXPECT_EQ(std::string(first, size_t(len)), "y:\"z\"");
}

TEST(STPAscii, UnterminatedBodiesStayInsideThePacket) {
  // Bodies that end without any zero byte, cut in awkward places.
  const char* bodies[] = {
      "k:\"unterminated \\", "k:{ a:{ b:[ c:(0x", "k:(0xFFFFFFFF )[ a", "{{{{{{{{[[[[[[\"",
      "k:0x1234567", "k:null", ":::::", "k:[ ] ] ] } }",
  };
  for (const char* b : bodies) {
    // Rounding down also cuts the text: "k:null" has 6 characters, so 4 remain and the value ends
    // as "nu".
    size_t n = std::strlen(b) & ~size_t(3);  // whole words, no zero word
    std::vector<uint8_t> pkt(44 + n);
    uint32_t hdr[11] = {44, uint32_t(n), 1, 2, 2, 0, 12, 1, 0, 0, 1};
    std::memcpy(pkt.data(), hdr, 44);
    std::memcpy(pkt.data() + 44, b, n);
    STPMessage in(pkt.data(), 44, int32_t(n));
    char* saved;
    in.getAsciiInt("k");
    char* q = in.getAsciiQuoted("k");
    gen_hook_free(q);
    in.openAsciiArray("k", &saved);
    in.nextAsciiValue();
    in.closeAsciiArray(saved);
    in.openAsciiGroup("k", &saved);
    char* key;
    // The loop ends only when nextAsciiItem returns null, so unbalanced brackets must not keep it
    // going.
    while (in.nextAsciiItem(&key)) {
    }
    in.closeAsciiGroup(saved);
    EXPECT_LE(in.getAsciiCursor(), reinterpret_cast<char*>(in.write)) << b;
  }
}

}  // namespace
