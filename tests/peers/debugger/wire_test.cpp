// The debugger's packet framing, binary body codec and ascii bodies
// against bytes written down by hand from the wire rules.
#include <gtest/gtest.h>

#include <cstring>

#include "dbg_ascii.h"
#include "dbg_catalogue.h"
#include "dbg_wire.h"

using namespace vekdbg;

namespace {

using Bytes = std::vector<uint8_t>;

// The body of a finished packet (after the 44 header bytes).
Bytes body_of(const Bytes& pkt) { return Bytes(pkt.begin() + 44, pkt.end()); }

// Each field gets a different value, so two swapped words would show in the byte compare. Values
// such as 0x11223344 have four different bytes, which also pins the byte order within a word.
TEST(Wire, HeaderIsElevenLittleEndianWords) {
  Header h;
  h.bodyLength = 0x11223344;
  h.senderRN = 1;
  h.receiverRN = 2;
  h.serial = 0x0a0b0c0d;
  h.replySerial = 5;
  h.type = 15;
  h.id = 0xFFFFFFFF;
  h.flags = 0x41;
  h.context = 0x00010002;
  h.depth = 3;
  uint8_t b[44];
  encode_header(h, b);
  // The first word, 44, is the header's own length. encode_header writes it without the test
  // setting a field for it, and the body length follows as the second word.
  const uint8_t expect[44] = {44, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 1, 0, 0, 0, 2, 0, 0, 0,
                              0x0d, 0x0c, 0x0b, 0x0a, 5, 0, 0, 0, 15, 0, 0, 0, 0xff, 0xff, 0xff, 0xff,
                              0x41, 0, 0, 0, 2, 0, 1, 0, 3, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(b, expect, 44));
  Header back = decode_header(b);
  EXPECT_EQ(back.serial, h.serial);
  EXPECT_EQ(back.context, h.context);
  EXPECT_EQ(back.depth, 3u);
}

// A field starts with a word that holds the kind in its low byte and the tag in the upper 24 bits:
// tag 6 as a u32 is 0x00000624, sent as 24 06 00 00. For these scalars the low digit of the kind
// is the payload size in bytes. The next field starts on a 4-byte boundary, so the one-byte
// payload is followed by three filler bytes.
TEST(Wire, ScalarFieldsAlignAndEndWithZeroWord) {
  PacketWriter w;
  w.put_u8(5, 1);
  w.put_u32(6, 2);
  w.put_u16(7, 0xBEEF);
  Header h;
  Bytes pkt = w.finish(h);
  // finish fills in the body length, which h never had set: three fields of 8 bytes plus the
  // closing word of 4 give 28.
  EXPECT_EQ(decode_header(pkt.data()).bodyLength, 28u);
  EXPECT_EQ(body_of(pkt), (Bytes{0x21, 5, 0, 0, 1, 0, 0, 0,        // u8, then 3 untouched bytes
                                 0x24, 6, 0, 0, 2, 0, 0, 0,        // u32
                                 0x22, 7, 0, 0, 0xEF, 0xBE, 0, 0,  // u16
                                 0, 0, 0, 0}));                    // closing word
}

// Only the order of the two 32-bit halves changes with the constructor's flag. Within a half the
// bytes stay little-endian, so the default writer sends 0x11223344 first and the other sends
// 0x55667788 first.
TEST(Wire, U64WordOrderFollowsTheFlag) {
  PacketWriter hi;
  hi.put_u64(7, 0x1122334455667788ull);
  EXPECT_EQ(body_of(hi.finish(Header())),
            (Bytes{0x28, 7, 0, 0, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0, 0, 0, 0}));
  PacketWriter lo(true);
  lo.put_u64(7, 0x1122334455667788ull);
  EXPECT_EQ(body_of(lo.finish(Header())),
            (Bytes{0x28, 7, 0, 0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0}));
}

TEST(Wire, StringsGroupsAndArrays) {
  PacketWriter w;
  std::string ab = "ab";
  // The length counts the closing zero, so "ab" has length 3 and one more byte pads it to the
  // boundary. A null string has length 0 and no payload, which keeps it apart from a text whose
  // closing zero is counted.
  w.put_string(8, &ab);
  w.put_string(8, nullptr);
  // The value returned here must go back to end_group, which closes this group. The group's length
  // covers just its contents: two raw words give 8, without the tag and length words.
  size_t g = w.begin_group(9);  // an address: low word, then high word
  w.raw_u32(0x89ABCDEF);
  w.raw_u32(0x01234567);
  w.end_group(g);
  // The length is 3, the bytes of the elements alone; the padding byte behind them is not counted.
  w.put_array(10, {1, 2, 3}, 1);
  // The count word in front of the elements belongs to the payload, so the length is 4 + 2 * 2 =
  // 8.
  w.put_counted_array(11, {7, 8}, 2, 2);
  w.put_u32(-1, 9);  // a consumed-tag word: tag bits all ones
  EXPECT_EQ(body_of(w.finish(Header())),
            (Bytes{0x10, 8, 0, 0, 3, 0, 0, 0, 'a', 'b', 0, 0,                 // string, padded
                   0x10, 8, 0, 0, 0, 0, 0, 0,                                 // null string
                   0x40, 9, 0, 0, 8, 0, 0, 0, 0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01,
                   0x50, 10, 0, 0, 3, 0, 0, 0, 1, 2, 3, 0,                    // fixed array
                   0x50, 11, 0, 0, 8, 0, 0, 0, 2, 0, 0, 0, 7, 0, 8, 0,        // counted array
                   0x24, 0xFF, 0xFF, 0xFF, 9, 0, 0, 0, 0, 0, 0, 0}));
}

// The same call on a default writer puts no size byte in front of the elements. Here the size byte
// and its three filler bytes are part of the length: 4 + 2 * 4 = 12.
TEST(Wire, LowWordFirstArraysCarryTheElementSize) {
  PacketWriter w(true);
  w.put_array(3, {0x01020304, 0x05060708}, 4);
  // length, size byte 4, three bytes up to the 4-byte boundary, elements
  EXPECT_EQ(body_of(w.finish(Header())), (Bytes{0x50, 3, 0, 0, 12, 0, 0, 0, 4, 0, 0, 0, 4, 3, 2, 1,
                                                8, 7, 6, 5, 0, 0, 0, 0}));
}

// A packet from hand-made body bytes.
Bytes packet(const Bytes& body, uint32_t flags = 0) {
  // The body is taken as it stands: the length comes from its size and no closing word is added,
  // so callers can build damaged bodies as well as whole ones.
  Bytes p(44, 0);
  Header h;
  h.bodyLength = uint32_t(body.size());
  h.flags = flags;
  encode_header(h, p.data());
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

TEST(Wire, ScopeReadsFieldsAndRepeatedTagsInOrder) {
  Bytes p = packet({0x24, 23, 0, 0, 1, 0, 0, 0, 0x24, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0,
                    0x24, 23, 0, 0, 2, 0, 0, 0, 0x21, 4, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0});
  // The scope covers the bytes from offset 44, just after the header, to the end of the packet.
  Scope s(p.data(), 44, p.size(), false);
  ASSERT_TRUE(s.error().empty());
  ASSERT_EQ(s.fields().size(), 4u);
  EXPECT_EQ(s.fields()[1].tag, -1);  // sign-extended
  // Tag 4 is last in the body but is taken first: take looks a field up by tag, so callers need
  // not follow the order on the wire.
  RawField* u8 = s.take(4);
  ASSERT_TRUE(u8);
  // The byte 0x80 has its top bit set and still reads as 128, without sign extension.
  EXPECT_EQ(s.read_uint(*u8, 1), 0x80u);
  // A field can be taken once. With two fields under tag 23, the first call gives the one holding
  // 1, the second the one holding 2, and the third gives null. The first pointer is still usable
  // after the second call.
  RawField* a = s.take(23);
  RawField* b = s.take(23);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(s.read_uint(*a, 4), 1u);
  EXPECT_EQ(s.read_uint(*b, 4), 2u);
  EXPECT_EQ(s.take(23), nullptr);
  // The body does hold a field with tag -1, seen in fields() above, yet take refuses to hand it
  // out.
  EXPECT_EQ(s.take(-1), nullptr);  // the absent tag is never found
}

TEST(Wire, DamagedLengthsStopTheScopeWithoutReadingPastIt) {
  struct Case {
    const char* what;
    Bytes body;
    // The number of fields that stay readable: those in front of the damaged one are kept.
    size_t fields;
  };
  // The first length is 0xFFFFFFFF; added to a position in 32 bits it would wrap to just below
  // that position and pass a plain end check. The second claims 100 bytes where 4 are left, after
  // one good field. The third body ends right after the tag word.
  const Case cases[] = {
      {"group length past the end", {0x40, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 0},
      {"string length past the end", {0x24, 2, 0, 0, 5, 0, 0, 0, 0x10, 3, 0, 0, 100, 0, 0, 0, 'x', 0, 0, 0}, 1},
      {"length word missing", {0x50, 1, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    Bytes p = packet(c.body);
    Scope s(p.data(), 44, p.size(), false);
    EXPECT_FALSE(s.error().empty()) << c.what;
    EXPECT_EQ(s.fields().size(), c.fields) << c.what;
  }
}

TEST(Wire, ShortPayloadsReadAsTheMarshalBufferReadsThem) {
  // A u32 field whose payload holds 2 bytes reads their u16 value; a u16
  // read of a 1-byte payload gives that byte.
  Bytes p = packet({0x22, 1, 0, 0, 0x34, 0x12, 0, 0, 0x21, 2, 0, 0, 0x7F, 0, 0, 0, 0, 0, 0, 0});
  Scope s(p.data(), 44, p.size(), false);
  // The field's own kind byte limits the read, not the width asked for: kind 0x22 gives two bytes
  // even when four are wanted.
  EXPECT_EQ(s.read_uint(*s.take(1), 4), 0x1234u);
  EXPECT_EQ(s.read_uint(*s.take(2), 2), 0x7Fu);
}

TEST(Wire, CountedArrayThatClaimsMoreThanItHoldsIsCut) {
  Bytes p = packet({0x50, 1, 0, 0, 6, 0, 0, 0, 0xE8, 0x03, 0, 0, 9, 8, 0, 0, 0, 0, 0, 0});
  Scope s(p.data(), 44, p.size(), false);
  uint64_t claimed = 0;
  // The payload of 6 bytes is a count word of 0x3E8 = 1000 and two one-byte elements. Elements
  // come only from what is there, while the claimed count is passed out unchanged so that a caller
  // can see the difference.
  auto items = s.read_array(*s.take(1), 1, true, 0, &claimed);
  EXPECT_EQ(claimed, 1000u);
  EXPECT_EQ(items, (std::vector<uint64_t>{9, 8}));
}

TEST(Wire, PacketsAreSplitOffAStream) {
  PacketWriter a, b;
  a.put_u8(1, 1);
  b.put_u32(2, 2);
  Bytes pa = a.finish(Header()), pb = b.finish(Header());
  Bytes stream = pa;
  stream.insert(stream.end(), pb.begin(), pb.end() - 3);  // second one incomplete
  Bytes out;
  std::string err;
  // A whole packet is moved from the front of the stream into out. A false result has two
  // meanings, told apart by err: empty means more bytes are needed, filled means the bytes cannot
  // be framed.
  ASSERT_TRUE(next_packet(stream, &out, &err));
  EXPECT_EQ(out, pa);
  EXPECT_FALSE(next_packet(stream, &out, &err));
  EXPECT_TRUE(err.empty());
  // The unfinished packet stayed in the stream, so adding its last three bytes is enough to
  // complete it.
  stream.insert(stream.end(), pb.end() - 3, pb.end());
  ASSERT_TRUE(next_packet(stream, &out, &err));
  EXPECT_EQ(out, pb);
  EXPECT_TRUE(stream.empty());

  Bytes bad(44, 0);  // header length 0 cannot be framed
  EXPECT_FALSE(next_packet(bad, &out, &err));
  EXPECT_FALSE(err.empty());
}

// ---- typed fields --------------------------------------------------------

TEST(TypedCodec, FieldsTravelUnderTheWritersNumbers) {
  // The bar separates inputs from outputs, so errMsg and ret are not part of f.inputs. A field
  // written as {} is an address, sent as a group of two words, low word first.
  MessageFormat f = parse_format("AdjBpAdr", "adr:{} slopToBegin:%u4% slopToEnd:%u4% | errMsg:%str% ret:{} ");
  // A tag is the name's position in this list. The extra name in front shifts the others, so adr
  // goes out as 1 and slopToEnd as 5.
  Dictionary mine({"AAextra", "adr", "errMsg", "ret", "slopToBegin", "slopToEnd"});
  PacketWriter w;
  encode_fields(w, f.inputs, Value::rec({{"adr", Value::addr(0x401000)}, {"slopToEnd", Value::u(4)}}), mine);
  EXPECT_EQ(body_of(w.finish(Header())),
            (Bytes{0x40, 1, 0, 0, 8, 0, 0, 0, 0x00, 0x10, 0x40, 0, 0, 0, 0, 0,  // adr under 1
                   0x24, 5, 0, 0, 4, 0, 0, 0,                                 // slopToEnd under 5
                   0, 0, 0, 0}));                                             // slopToBegin left out
}

TEST(TypedCodec, ListsRoundTripThroughTheFixedTagsWithTheirClaims) {
  MessageFormat f = parse_format(
      "DisabledInstructions", "currentInstAdr:{} insts:{count:%u4% list:*(count)[{inst:%u4% adr:{} }] } | ret:%u4% ");
  // The reader's numbers differ from the writer's: the reader maps by name.
  Dictionary writer({"adr", "count", "currentInstAdr", "inst", "insts", "list"});
  Dictionary reader({"a", "b", "c", "adr", "count", "currentInstAdr", "inst", "insts", "list"});
  Value list = Value::list({Value::rec({{"inst", Value::u(0xD503201F)}, {"adr", Value::addr(0x400000)}}),
                            Value::rec({{"inst", Value::u(0xD65F03C0)}, {"adr", Value::addr(0x400004)}})});
  // count is left out on purpose of the input record; the encoder takes it from the list, which
  // has two elements.
  Value in = Value::rec({{"currentInstAdr", Value::addr(0x400000)}, {"insts", Value::rec({{"list", list}})}});
  PacketWriter w;
  encode_fields(w, f.inputs, in, writer);
  Bytes pkt = w.finish(Header());
  Scope s(pkt.data(), 44, pkt.size(), false);
  std::vector<std::string> problems;
  Value out = decode_fields(s, f.inputs, writer, &problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(out.get("insts").get("count").as_u(), 2u);  // written from the list
  ASSERT_EQ(out.get("insts").get("list").elements().size(), 2u);
  EXPECT_EQ(out.get("insts").get("list").elements()[1].get("adr").as_addr(), 0x400004u);

  // A list that claims more elements than it holds.
  in["insts"]["list"].set_claimed(5);
  PacketWriter w2;
  encode_fields(w2, f.inputs, in, writer);
  pkt = w2.finish(Header());
  Scope s2(pkt.data(), 44, pkt.size(), false);
  out = decode_fields(s2, f.inputs, writer, &problems);
  EXPECT_EQ(out.get("insts").get("list").claimed(), 5u);
  EXPECT_EQ(out.get("insts").get("list").elements().size(), 2u);
  EXPECT_EQ(problems.size(), 1u);
  (void)reader;
}

// Three states must stay apart: a field with a value, a field sent as a null text, and a field not
// sent. A null name still counts as present, while has() is false for other.
TEST(TypedCodec, AbsentAndNullFieldsAreTold) {
  MessageFormat f = parse_format("T", "| name:%str% other:%str% v:%u8% h:{} ");
  Dictionary d({"h", "name", "other", "v"});
  PacketWriter w;
  encode_fields(w, f.outputs, Value::rec({{"name", Value::null_str()}, {"v", Value::u(~0ull)}}), d);
  Bytes pkt = w.finish(Header());
  Scope s(pkt.data(), 44, pkt.size(), false);
  // The problem list is optional; null is accepted here.
  Value out = decode_fields(s, f.outputs, d, nullptr);
  EXPECT_TRUE(out.get("name").is_null_str());
  EXPECT_TRUE(out.has("name"));
  EXPECT_FALSE(out.has("other"));
  // The largest 64-bit value comes back as an ordinary value, so it cannot serve as a mark for an
  // absent field.
  EXPECT_EQ(out.get("v").as_u(), ~0ull);
}

// ---- ascii bodies --------------------------------------------------------

TEST(Ascii, NegotiationBodyParses) {
  std::string body =
      "name:server vstamp:\"1\" flags:0x0 tags:(0x3 )[ ApRegNo CsaRegNo x  ] "
      "msgs:(0x2 )[ { id:0x0 name:AdjBpAdr flags:0x1  } { id:0x1 name:AdrFEpilogue flags:0x1  }  ] ";
  AsciiNode root;
  std::string err;
  ASSERT_TRUE(parse_ascii(body, &root, &err)) << err;
  EXPECT_EQ(root.item("name")->text, "server");
  EXPECT_EQ(root.item("vstamp")->kind, AsciiNode::Kind::Quoted);
  // Starting from 99 shows that number() really stored the 0 it parsed.
  uint64_t flags = 99;
  EXPECT_TRUE(root.item("flags")->number(&flags));
  EXPECT_EQ(flags, 0u);
  const AsciiNode* tags = root.item("tags");
  // count is the number announced in the parentheses, here 0x3, and values holds the elements
  // actually parsed; they are separate and checked separately.
  EXPECT_EQ(tags->count, 3u);
  ASSERT_EQ(tags->values.size(), 3u);
  EXPECT_EQ(tags->values[2].text, "x");
  const AsciiNode* msgs = root.item("msgs");
  ASSERT_EQ(msgs->values.size(), 2u);
  uint64_t id = 0;
  // An element in braces is a node of its own, so its keys are looked up with item() just as at
  // the root.
  msgs->values[1].item("id")->number(&id);
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(msgs->values[1].item("name")->text, "AdrFEpilogue");
}

TEST(Ascii, QuotedTextsKeepTheirEscapes) {
  std::string s;
  ascii_quoted(s, "t", "a\"b\\c\nd");
  // The quote and the backslash each gain a backslash, and the line feed becomes a backslash and
  // the letter n. The blank after the closing quote ends the item, so further items can follow
  // directly.
  EXPECT_EQ(s, "t:\"a\\\"b\\\\c\\nd\" ");
  AsciiNode root;
  ASSERT_TRUE(parse_ascii(s, &root, nullptr));
  EXPECT_EQ(root.item("t")->text, "a\"b\\c\nd");
  std::string i;
  // Integers are written in hexadecimal with the 0x prefix, and with the same closing blank.
  ascii_int(i, "flags", 0x101);
  EXPECT_EQ(i, "flags:0x101 ");
}

TEST(Ascii, MalformedBodiesAreRefused) {
  // In order: a key without a colon, an open quote, an open brace, a count without its closing
  // parenthesis, a count that is not a number, and an open bracket.
  const char* bad[] = {"name", "k:\"open", "g:{ a:1 ", "a:(0x2 [ x ] ", "a:(zz )[ ] ", "a:[ x "};
  for (const char* b : bad) {
    AsciiNode root;
    std::string err;
    EXPECT_FALSE(parse_ascii(b, &root, &err)) << b;
    EXPECT_FALSE(err.empty()) << b;
  }
  // A hundred groups are opened inside one another and none is closed. The parser answers false,
  // and the null error pointer is accepted on this failing path too.
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "a:{ ";
  AsciiNode root;
  EXPECT_FALSE(parse_ascii(deep, &root, nullptr));
}

}  // namespace
