// The binary symbol-file container.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>

#include "alloc_count.h"
#include "container/gfile_test_util.h"
#include "llvm/Support/LEB128.h"
#include "container/st_gfile.h"
#include "base/st_test_util.h"

using sttest::Bytes;
using sttest::GFileRoundTrip;
using sttest::Messages;

namespace {

// Checks the container format from both sides: items are written and compared with bytes built by
// hand or by LLVM, and hand-built streams are read back and their values, positions and error
// flags compared. Tests using GFileRoundTrip write through out() first, because in() closes the
// writer and reopens the same stream for reading. Others put sttest::header in front of chosen
// bytes and call gf_open. That header takes 20 bytes, so the first item lies at position 20. A
// GFile reports its first read error and stays quiet about later ones, which the tests comparing
// message text rely on.
class StGFile : public sttest::FreshFlags {};

TEST_F(StGFile, ItemEncodingVectors) {
  // Each case holds one write and the bytes it must give in both forms. Compressed integers are
  // LEB128: 300 is 2 * 128 + 44, so 0xAC 0x02. Signed 64 needs a second group, because bit 6 of a
  // lone 0x40 would read as the sign. Plain integers are big-endian at full width.
  struct Case {
    const char* what;
    std::function<void(GFile*)> write;
    Bytes compressed, plain;
  };
  // A compressed index is stored plus one, so -1 takes the single byte 0. In pairs and triples the
  // later indexes are signed differences from the one before: 5, 3 gives 6 and -2 (0x7E), and -1,
  // 0, 10 gives 0, 1, 10. String lengths count the terminator, which keeps an empty string (length
  // 1) apart from a null one (length 0).
  const Case cases[] = {
      {"u8", [](GFile* g) { gf_write_u8(g, 0xA5); }, {0xA5}, {0xA5}},
      {"u16", [](GFile* g) { gf_write_u16(g, 0x1234); }, {0x12, 0x34}, {0x12, 0x34}},
      {"u64", [](GFile* g) { gf_write_u64(g, 0x0102030405060708ULL); },
       {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"cu32 300", [](GFile* g) { gf_write_cu32(g, 300); }, {0xAC, 0x02}, {0, 0, 1, 0x2C}},
      {"ci32 -1", [](GFile* g) { gf_write_ci32(g, -1); }, {0x7F}, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"ci32 64", [](GFile* g) { gf_write_ci32(g, 64); }, {0xC0, 0x00}, {0, 0, 0, 64}},
      {"ci32 -65", [](GFile* g) { gf_write_ci32(g, -65); }, {0xBF, 0x7F},
       {0xFF, 0xFF, 0xFF, 0xBF}},
      {"cu64 2^63", [](GFile* g) { gf_write_cu64(g, 1ULL << 63); },
       {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, {0x80, 0, 0, 0, 0, 0, 0, 0}},
      {"cidx -1", [](GFile* g) { gf_write_cidx(g, -1); }, {0x00}, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"cidx 0", [](GFile* g) { gf_write_cidx(g, 0); }, {0x01}, {0, 0, 0, 0}},
      {"pair 5 3", [](GFile* g) { gf_write_cidx_pair(g, 5, 3); }, {0x06, 0x7E},
       {0, 0, 0, 5, 0, 0, 0, 3}},
      {"triple -1 0 10", [](GFile* g) { gf_write_cidx_triple(g, -1, 0, 10); }, {0x00, 0x01, 0x0A},
       {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 10}},
      {"string", [](GFile* g) { gf_write_string(g, "ab"); }, {3, 'a', 'b', 0},
       {0, 0, 0, 3, 'a', 'b', 0}},
      {"empty string", [](GFile* g) { gf_write_string(g, ""); }, {1, 0}, {0, 0, 0, 1, 0}},
      {"NULL string", [](GFile* g) { gf_write_string(g, nullptr); }, {0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases)
    for (int compressed : {1, 0}) {
      // A new container for each case and form, so that body() holds just the one item.
      GFileRoundTrip rt(compressed, GADR_MODE_32BIT);
      c.write(rt.out());
      EXPECT_EQ(rt.body(), compressed ? c.compressed : c.plain) << c.what << " " << compressed;
    }
}

TEST_F(StGFile, ItemsReadBack) {
  for (int compressed : {1, 0}) {
    GFileRoundTrip rt(compressed, GADR_MODE_32BIT);
    GFile* g = rt.out();
    // The compressed form stores differences, and INT32_MIN - 7 does not fit in 32 bits. These
    // extremes check that writer and reader still undo each other when the difference leaves the
    // int32_t range.
    gf_write_cidx_pair(g, 7, INT32_MIN);
    gf_write_cidx_triple(g, INT32_MAX, -1, INT32_MIN);
    gf_write_string(g, "name");
    gf_write_string(g, nullptr);
    gf_write_string(g, "");
    gf_write_ci64(g, INT64_MIN);
    g = rt.in();
    int32_t a, b, c;
    gf_read_cidx_pair(g, &a, &b);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, INT32_MIN);
    gf_read_cidx_triple(g, &a, &b, &c);
    EXPECT_EQ(a, INT32_MAX);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(c, INT32_MIN);
    // The string read belongs to the caller, who releases it with gen_hook_free. A string written
    // as null comes back as null, while an empty one comes back as a block of its own.
    char* s = gf_read_string(g);
    EXPECT_STREQ(s, "name");
    gen_hook_free(s);
    EXPECT_EQ(gf_read_string(g), nullptr);
    s = gf_read_string(g);
    EXPECT_STREQ(s, "");
    gen_hook_free(s);
    EXPECT_EQ(gf_read_ci64(g), INT64_MIN);
    EXPECT_EQ(gf_has_error(g), 0);
  }
}

TEST_F(StGFile, Leb128AgreesWithLlvmOnSeededRandomValues) {
  // The fixed seed makes a failing value come up again on the next run.
  std::mt19937_64 rng(102);
  GFileRoundTrip rt(1, GADR_MODE_32BIT);
  GFile* g = rt.out();
  Bytes expected;
  std::vector<uint64_t> values;
  for (int i = 0; i < 4000; ++i) {
    // Values of every magnitude, not only huge ones.
    uint64_t v = rng() >> (rng() % 64);
    values.push_back(v);
    // A 64-bit value takes at most ten LEB128 groups, so 16 bytes hold any of the four encodings.
    uint8_t buf[16];
    unsigned n;
    // The index modulo 4 picks the item kind. The reading loop below must use the same mapping,
    // since the stream carries nothing that tells the kinds apart.
    switch (i % 4) {
      case 0: gf_write_cu32(g, uint32_t(v)); n = llvm::encodeULEB128(uint32_t(v), buf); break;
      case 1: gf_write_cu64(g, v); n = llvm::encodeULEB128(v, buf); break;
      case 2:
        gf_write_ci32(g, int32_t(v));
        n = llvm::encodeSLEB128(int32_t(v), buf);
        break;
      default: gf_write_ci64(g, int64_t(v)); n = llvm::encodeSLEB128(int64_t(v), buf); break;
    }
    expected.insert(expected.end(), buf, buf + n);
  }
  // The whole body is compared before reading, so a writer and reader that share the same mistake
  // cannot cancel each other out.
  EXPECT_EQ(rt.body(), expected);
  g = rt.in();
  for (int i = 0; i < 4000; ++i) {
    uint64_t v = values[size_t(i)];
    switch (i % 4) {
      case 0: ASSERT_EQ(gf_read_cu32(g), uint32_t(v)) << i; break;
      case 1: ASSERT_EQ(gf_read_cu64(g), v) << i; break;
      case 2: ASSERT_EQ(gf_read_ci32(g), int32_t(v)) << i; break;
      default: ASSERT_EQ(gf_read_ci64(g), int64_t(v)) << i; break;
    }
  }
  EXPECT_EQ(gf_has_error(g), 0);
}

// The in-memory readers that take an item from one or two loads agree with
// the byte-by-byte reader on items of every length (padded ones too), with
// any bytes after them; items of more than five groups are refused by all.
TEST_F(StGFile, InMemoryLeb128ReadersAgreeWithTheBytewiseOne) {
  std::mt19937_64 rng(25);
  for (int i = 0; i < 20000; ++i) {
    const uint64_t v = rng() >> (rng() % 64);
    // Padding runs from 0 to 6. A 32-bit value needs at most five groups, so the length reaches
    // six just when the padding asks for it, and those are the items to be refused.
    const unsigned pad = unsigned(rng() % 7);  // encoded length at least this
    const bool isSigned = i % 2;
    uint8_t buf[24];
    // Random bytes fill the buffer before the item is encoded over its front, so what follows the
    // item is noise and a reader that uses bytes past the last group gives a wrong value.
    for (uint8_t& b : buf) b = uint8_t(rng());
    const unsigned n = isSigned ? llvm::encodeSLEB128(int32_t(v), buf, pad)
                                : llvm::encodeULEB128(uint32_t(v), buf, pad);
    SCOPED_TRACE(testing::Message() << "value " << v << " length " << n << " signed " << isSigned);
    // The three readers of one kind, and the value written.
    auto agree = [&](auto readCareful, auto readFast, auto readShort, auto written) {
      // The result type follows the written value, which lets one lambda serve the signed and the
      // unsigned readers.
      decltype(written) a = 0, b = 0, c = 0;
      const uint8_t* careful = buf;
      const uint8_t* fast = buf;
      const uint8_t* brief = buf;
      // The careful reader is given the end of the buffer, while the other two get no limit. The
      // item takes at most 6 of the 24 bytes, which leaves room for loads wider than the item.
      const bool ok = readCareful(&careful, buf + sizeof buf, &a);
      ASSERT_EQ(ok, n <= 5);
      ASSERT_EQ(readFast(&fast, &b), ok);
      ASSERT_EQ(readShort(&brief, &c), ok);
      // After a refusal neither the value nor the cursor is compared, so the readers may differ in
      // what they leave there.
      if (!ok) return;
      EXPECT_EQ(a, written);
      EXPECT_EQ(b, a);
      EXPECT_EQ(c, a);
      EXPECT_EQ(careful - buf, n);
      EXPECT_EQ(fast - buf, n);
      EXPECT_EQ(brief - buf, n);
    };
    if (isSigned)
      agree(gf_decode_sleb32, gf_decode_sleb32_fast, gf_decode_sleb32_short, int32_t(v));
    else
      agree(gf_decode_uleb32, gf_decode_uleb32_fast, gf_decode_uleb32_short, uint32_t(v));
  }
}

TEST_F(StGFile, HeaderIsWrittenAndCheckedOnRead) {
  FILE* f = std::tmpfile();
  // With a null first argument gf_create allocates the GFile itself. The stream comes from the
  // caller, so gf_close leaves it open and its bytes can still be examined afterwards.
  GFile* g = gf_create(nullptr, f, "x.dnm", GF_KIND_NAME_MAP, 1, GADR_MODE_64BIT, 0, 1);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->allocated, 1);
  EXPECT_EQ(g->ownsStream, 0);
  gf_close(g);
  // The 8 stands for 64-bit addresses. The last argument of gf_create asked for raw arrays, which
  // the header records as byte order 2, raw little-endian words.
  EXPECT_EQ(sttest::contents(f), sttest::header(1, 3, 1, 8, 0, 2));
  std::fclose(f);

  struct Case {
    const char* what;
    Bytes bytes;
    bool ok;
  };
  Bytes bad_magic = sttest::header(1, 1, 0, 4);
  bad_magic[0] = 0x7E;
  Bytes bad_name = sttest::header(1, 1, 0, 4);
  bad_name[3] = 'X';
  const Case cases[] = {
      {"version 1", sttest::header(1, 1, 0, 4), true},
      {"version 0", sttest::header(0, 2, 0, 4), true},
      {"version -1", sttest::header(0xFFFFFFFFu, 1, 0, 4), true},
      {"version 2", sttest::header(2, 1, 0, 4), false},
      {"reserved 1", sttest::header(1, 1, 0, 4, 0, 0, 1), false},
      {"first byte", bad_magic, false},
      {"magic", bad_name, false},
      {"short", Bytes{0x7F, 'V', 'E', 'K', 0, 0}, false},
      {"short, not a GFile", Bytes{'a', 'b'}, false},
  };
  Messages m;
  // The all-ones version passes as -1 while 2 is refused, so the field counts as signed when it is
  // held against the highest version accepted.
  for (const Case& c : cases) {
    FILE* s = sttest::stream_of(c.bytes);
    GFile* r = gf_open(nullptr, s, "x");
    EXPECT_EQ(r != nullptr, c.ok) << c.what;
    if (r != nullptr) gf_close(r);
    std::fclose(s);
  }
  // A header that is not a GFile's is refused silently; one cut short is
  // refused for what it is.
  EXPECT_EQ(m.text(),
            "<libst>: Error while processing \"x\": the file is too short: it ends at byte 6, "
            "inside the container header\n");
  m.clear();
  FILE* s = sttest::stream_of(sttest::header(1, 1, 0, 4, 1));
  EXPECT_EQ(gf_open(nullptr, s, "x"), nullptr);
  std::fclose(s);
  EXPECT_EQ(m.text(), "<libst>: GFile desciptors not supported\n");

  // Fields taken from the header.
  s = sttest::stream_of(sttest::header(1, 2, 1, 66, 0, 1));
  // Here the caller supplies the GFile, so gf_open returns its address and leaves allocated at 0.
  // That flag separates this object on the stack from one that gf_create or gf_open allocated.
  GFile r;
  ASSERT_EQ(gf_open(&r, s, nullptr), &r);
  EXPECT_EQ(r.kind, 2);
  EXPECT_EQ(r.compressed, 1);
  EXPECT_EQ(r.addressMode, GADR_MODE_16BIT_16SEG);
  // Byte order 1 means raw words stored big-endian, so rawArrays is set and rawLittleEndian is
  // not.
  EXPECT_EQ(r.rawArrays, 1);
  EXPECT_EQ(r.rawLittleEndian, 0);
  EXPECT_EQ(r.allocated, 0);
  gf_close(&r);
  std::fclose(s);
  EXPECT_EQ(gf_open(nullptr, nullptr, "/nonexistent/dir/x.dbg"), nullptr);
}

TEST_F(StGFile, CreateAskingForDescriptorsWarnsAndWritesZero) {
  Messages m;
  FILE* f = std::tmpfile();
  GFile* g = gf_create(nullptr, f, nullptr, 1, 0, GADR_MODE_32BIT, 1, 0);
  ASSERT_NE(g, nullptr);
  gf_close(g);
  // The request for descriptors costs a warning but does not fail the creation. The header carries
  // 0 in that field, so gf_open will accept the file.
  EXPECT_EQ(sttest::contents(f), sttest::header(1, 1, 0, 4));
  EXPECT_EQ(m.text(), "<libst>: GFile desciptors not supported\n");
  std::fclose(f);
}

TEST_F(StGFile, AddressesRoundTripInEveryModeAndForm) {
  std::mt19937_64 rng(7);
  const GAdrMode modes[] = {GADR_MODE_16BIT, GADR_MODE_16BIT_16SEG, GADR_MODE_32BIT,
                            GADR_MODE_64BIT};
  for (GAdrMode mode : modes)
    for (int compressed : {0, 1}) {
      // The bits each mode keeps of an address.
      auto keep = [mode](GAdr a) {
        if (mode == GADR_MODE_16BIT) return GAdr{a.low & 0xFFFF, 0};
        if (mode == GADR_MODE_16BIT_16SEG || mode == GADR_MODE_32BIT) return GAdr{a.low, 0};
        return a;
      };
      // Steers random values away from the all-ones pattern, which reads back as an invalid
      // address. In the 16-bit modes a low half of 0xFFFF becomes 0xFFFE; in the others a low word
      // of 0xFFFFFFFF becomes 0.
      auto valid = [mode](GAdr a) {
        if (mode == GADR_MODE_16BIT || mode == GADR_MODE_16BIT_16SEG) {
          a.low = (a.low & 0xFFFF) == 0xFFFF ? a.low - 1 : a.low;
        } else if (a.low == 0xFFFFFFFFu) {
          a.low = 0;
        }
        return a;
      };
      GFileRoundTrip rt(compressed, mode);
      std::vector<GAdr> adrs;
      for (int i = 0; i < 300; ++i) {
        uint64_t v = rng();
        // The list holds addresses already cut to what the mode keeps, so the values read back can
        // be compared with it exactly.
        adrs.push_back(keep(valid(gadr_make(v))));
      }
      // The two ends of a range are unrelated random addresses, so the end may lie below the
      // beginning and must still come back unchanged.
      for (size_t i = 0; i + 1 < adrs.size(); i += 2) {
        gf_write_gadr(rt.out(), &adrs[i]);
        gf_write_gadr_range(rt.out(), &adrs[i], &adrs[i + 1]);
      }
      GFile* g = rt.in();
      for (size_t i = 0; i + 1 < adrs.size(); i += 2) {
        // The zeros matter in 16-bit mode, where a read replaces the low 16 bits and leaves the
        // bits above them as they were.
        GAdr a{}, b{}, e{};
        gf_read_gadr(g, &a);
        gf_read_gadr_range(g, &b, &e);
        ASSERT_TRUE(a.low == adrs[i].low && a.high == adrs[i].high) << mode << " " << i;
        ASSERT_TRUE(b.low == adrs[i].low && b.high == adrs[i].high) << mode << " " << i;
        ASSERT_TRUE(e.low == adrs[i + 1].low && e.high == adrs[i + 1].high)
            << mode << " " << compressed << " " << i;
      }
      EXPECT_EQ(gf_has_error(g), 0);
    }
}

TEST_F(StGFile, AllOnesAddressesReadBackInvalid) {
  for (int compressed : {0, 1}) {
    {
      GFileRoundTrip rt(compressed, GADR_MODE_32BIT);
      GAdr inv{0xFFFFFFFFu, 0}, zero{0, 0};
      gf_write_gadr(rt.out(), &inv);
      gf_write_gadr_range(rt.out(), &zero, &inv);
      EXPECT_EQ(rt.body()[0], 0xFF);
      GFile* g = rt.in();
      // Starting from 5, 5 shows that both halves are set to all ones, although the address was
      // written with a high half of 0.
      GAdr a{5, 5}, b{}, e{};
      gf_read_gadr(g, &a);
      EXPECT_TRUE(a.low == 0xFFFFFFFFu && a.high == 0xFFFFFFFFu);
      gf_read_gadr_range(g, &b, &e);
      EXPECT_TRUE(b.low == 0 && b.high == 0);
      EXPECT_TRUE(e.low == 0xFFFFFFFFu && e.high == 0xFFFFFFFFu);
    }
    {
      GFileRoundTrip rt(compressed, GADR_MODE_16BIT);
      GAdr b0{0x10, 0}, end{0xFFFF, 0}, bad_begin{0xFFFF, 0}, ok_end{0x20, 0};
      gf_write_gadr_range(rt.out(), &b0, &end);
      gf_write_gadr_range(rt.out(), &bad_begin, &ok_end);
      GFile* g = rt.in();
      GAdr b{0xABCD0000u, 0}, e{};
      gf_read_gadr_range(g, &b, &e);
      EXPECT_EQ(b.low, 0xABCD0010u);  // only the low 16 bits are read
      EXPECT_TRUE(e.low == 0xFFFFFFFFu && e.high == 0xFFFFFFFFu) << compressed;
      // The beginning stored as 0xFFFF is invalid, so the whole address becomes all ones. The
      // upper half 0xABCD, which the valid read before it had left alone, is lost here.
      gf_read_gadr_range(g, &b, &e);
      EXPECT_TRUE(b.low == 0xFFFFFFFFu && b.high == 0xFFFFFFFFu);
    }
  }
}

TEST_F(StGFile, PaddingAndItsErrorReportedOnce) {
  GFileRoundTrip rt(0, GADR_MODE_32BIT);
  gf_write_u8(rt.out(), 1);  // position 21: three bytes to 24
  // One byte after the 20 of the header puts the position at 21, and the next multiple of 4 is 24.
  // An alignment of 0 or 1 asks for no padding.
  EXPECT_EQ(gf_alignment_padding(rt.out(), 4), 3);
  EXPECT_EQ(gf_alignment_padding(rt.out(), 1), 0);
  EXPECT_EQ(gf_alignment_padding(rt.out(), 0), 0);
  gf_write_padding(rt.out(), 4);
  gf_write_u8(rt.out(), 7);
  gf_write_u8(rt.out(), 0xAD);  // position 25: a damaged padding of three bytes
  gf_write_u8(rt.out(), 0xAC);
  gf_write_u8(rt.out(), 0x00);
  EXPECT_EQ(rt.body(), (Bytes{1, 0xAD, 0xAC, 0xAB, 7, 0xAD, 0xAC, 0x00}));
  GFile* g = rt.in();
  Messages m;
  EXPECT_EQ(gf_read_u8(g), 1);
  gf_read_padding(g, 4);
  EXPECT_EQ(g->errPadding, 0);
  EXPECT_EQ(gf_read_u8(g), 7);
  gf_read_padding(g, 4);
  EXPECT_EQ(g->errPadding, 1);
  EXPECT_EQ(gf_has_error(g), 1);
  // Both calls would be errors of their own, but the padding error has been reported already, so
  // the message text below stays at one report.
  gf_set_mismatch(g);
  gf_check_match(g, 1, 2);
  EXPECT_EQ(m.text(),
            "<libst>: Error while processing \"t.dbg\": the alignment padding at byte 25 is "
            "damaged\n");
  EXPECT_EQ(m.all()[0].level, 3u);
}

// An address-mode byte that is none of the four encodings refuses the
// header, with the file and the byte, instead of a report of the mode alone.
TEST_F(StGFile, UnknownAddressModeEncodingIsRefusedWithTheFile) {
  FILE* s = sttest::stream_of(sttest::header(1, 1, 0, 5));
  Messages m;
  EXPECT_EQ(gf_open(nullptr, s, "x.dbg"), nullptr);
  EXPECT_EQ(m.text(), "<libst>: Error while processing \"x.dbg\": unknown address-mode encoding 5 "
                      "in the container header\n");
  std::fclose(s);
}

TEST_F(StGFile, ErrorsWithoutANameSayUnknown) {
  FILE* s = sttest::stream_of(sttest::header(1, 1, 0, 4));
  GFile g;
  ASSERT_EQ(gf_open(&g, s, nullptr), &g);
  Messages m;
  gf_check_match(&g, 3, 3);
  EXPECT_EQ(m.size(), 0u);
  // Without an error this returns 0 and adds nothing. Once an error is set it returns -1 and adds
  // a line saying what was being done, after the report of the error itself.
  EXPECT_EQ(ST_ReportIOError(&g, 0, "reading .dbg header"), 0);
  gf_set_map_error(&g);
  EXPECT_EQ(ST_ReportIOError(&g, 0, "reading .dbg header"), -1);
  EXPECT_EQ(m.text(),
            "<libst>: Error while processing \"UNKNOWN\": the file is not mapped into memory\n"
            "<libst>: while reading .dbg header in \"UNKNOWN\"\n");
  EXPECT_EQ(gf_check_eof(&g), 0);  // the stream is not owned
  EXPECT_TRUE(m.contains("[gf_check_eof]: fp==unowned"));
  gf_close(&g);
  std::fclose(s);
}

// A stream of 4096 other bytes, then a GFile holding the word 42, placed
// where the GFile starts.
FILE* stream_at_4096() {
  Bytes file(4096, 0xEE);
  Bytes h = sttest::header(1, 2, 0, 4);
  file.insert(file.end(), h.begin(), h.end());
  file.insert(file.end(), {0, 0, 0, 42});
  FILE* s = sttest::stream_of(file);
  // gf_open takes the stream's current position as the start of the GFile, so the stream has to
  // stand at 4096 before it is handed over.
  std::fseek(s, 4096, SEEK_SET);
  return s;
}

TEST_F(StGFile, PositionsCountFromWhereTheFileStarts) {
  FILE* s = stream_at_4096();
  GFile g;
  ASSERT_EQ(gf_open(&g, s, "a.dla"), &g);
  EXPECT_EQ(g.startOffset, 4096u);
  int64_t pos = -5;
  // The position comes back both as the result and through the pointer. It is 20 because opening
  // has consumed the header.
  EXPECT_EQ(gf_tell64(&g, &pos), 20);
  EXPECT_EQ(pos, 20);
  EXPECT_EQ(gf_read_u32(&g), 42u);
  // Position 0 is the first byte of the GFile's header, not of the stream, so the stream itself
  // moves to 4096.
  EXPECT_EQ(gf_seek(&g, 0), 0);
  EXPECT_EQ(std::ftell(s), 4096);
  int32_t p32 = -1;
  EXPECT_EQ(gf_tell(&g, &p32), 0);
  EXPECT_EQ(gf_skip_bytes(&g, 20), 0);
  EXPECT_EQ(gf_bytes_left(&g), 4u);
  EXPECT_EQ(gf_read_u32(&g), 42u);
  EXPECT_EQ(gf_bytes_left(&g), 0u);
  gf_close(&g);
  std::fclose(s);
}

// A position a file gives that the stream cannot reach from where the
// GFile starts fails the seek, before the two are added.
TEST_F(StGFile, SeeksPastTheReachOfTheStreamFail) {
  FILE* s = stream_at_4096();
  GFile g;
  ASSERT_EQ(gf_open(&g, s, "a.dla"), &g);
  // With a start of 4096, INT64_MAX - 4095 is the smallest position whose sum no longer fits: it
  // would come to INT64_MAX + 1.
  for (int64_t position : {INT64_MAX, INT64_MAX - 4095, int64_t(-1), INT64_MIN}) {
    SCOPED_TRACE(position);
    EXPECT_EQ(gf_seek64(&g, position), -1);
    EXPECT_TRUE(gf_has_error(&g));
    // Clears the flag so that the next position has to set it again; otherwise the first failure
    // would satisfy the later checks.
    g.errIO = 0;
  }
  EXPECT_EQ(gf_seek64(&g, 20), 0);
  EXPECT_EQ(gf_read_u32(&g), 42u);
  gf_close(&g);
  std::fclose(s);
}

TEST_F(StGFile, WordArraysInEachByteOrder) {
  const uint32_t words[] = {0x01020304u, 0xA0B0C0D0u};
  struct Case {
    uint8_t order;
    Bytes stored;  // after the header and one byte, which needs 3 padding bytes
  };
  // Order 0 stores the words as ordinary big-endian items with no padding. Orders 1 and 2 store a
  // raw block that starts at a multiple of 4, with big-endian and little-endian words.
  const Case cases[] = {
      {0, {0x01, 0x02, 0x03, 0x04, 0xA0, 0xB0, 0xC0, 0xD0}},
      {2, {0xAD, 0xAC, 0xAB, 0x04, 0x03, 0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0}},
      {1, {0xAD, 0xAC, 0xAB, 0x01, 0x02, 0x03, 0x04, 0xA0, 0xB0, 0xC0, 0xD0}},
  };
  for (const Case& c : cases) {
    Bytes file = sttest::header(1, 1, 0, 4, 0, c.order);
    file.push_back(9);
    file.insert(file.end(), c.stored.begin(), c.stored.end());
    FILE* s = sttest::stream_of(file);
    GFile g;
    ASSERT_EQ(gf_open(&g, s, "w"), &g);
    EXPECT_EQ(gf_read_u8(&g), 9);
    uint32_t got[2] = {0, 0};
    gf_read_u32_array(&g, got, 2);
    EXPECT_EQ(got[0], words[0]) << int(c.order);
    EXPECT_EQ(got[1], words[1]) << int(c.order);
    EXPECT_EQ(gf_has_error(&g), 0);
    // Going back to 21, just before any padding, checks that skipping covers the same bytes as
    // reading: it ends at 29 for order 0 and at 32 for the raw orders.
    gf_seek(&g, 21);
    gf_skip_u32_array(&g, 2);
    int64_t pos;
    EXPECT_EQ(gf_tell64(&g, &pos), int64_t(20 + 1 + c.stored.size()));
    gf_close(&g);
    std::fclose(s);
  }
  // A writer stores raw little-endian words.
  GFileRoundTrip rt(0, GADR_MODE_32BIT, 1);
  gf_write_u8(rt.out(), 9);
  gf_write_u32_array(rt.out(), words, 2);
  EXPECT_EQ(rt.body(), (Bytes{9, 0xAD, 0xAC, 0xAB, 0x04, 0x03, 0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0}));
  uint32_t w[2] = {0x11223344u, 0};
  gf_swap_u32_array(w, 2);
  EXPECT_EQ(w[0], 0x44332211u);
}

TEST_F(StGFile, NoMemoryMapping) {
  GFileRoundTrip rt(0, GADR_MODE_32BIT);
  GFile* g = rt.in();
  uint64_t handle = 0, size = 0;
  EXPECT_EQ(gf_memory_map(g, 1, &handle, &size), ~uint64_t(0));
  EXPECT_EQ(handle, gf_no_map_handle());
  EXPECT_EQ(size, ~uint64_t(0));
  EXPECT_EQ(g->mapped, 0);
  EXPECT_EQ(gf_can_map_hd_storage(g, 4), 0);
  EXPECT_EQ(gf_can_map_hd_storage(nullptr, 1), 0);
  Messages m;
  // Starts as a real address, so that the null found after the failed mapping must have been
  // stored by gf_map_bytes.
  const void* at = &m;
  EXPECT_EQ(gf_map_bytes(g, &at, 4), 0);
  EXPECT_EQ(at, nullptr);
  EXPECT_EQ(g->errMap, 1);
  gf_close_memory_map(g, gf_no_map_handle(), 0);
  EXPECT_EQ(m.size(), 1u);  // the one error report, nothing for closing no map
}

TEST_F(StGFile, HostileLengthsAndGroupsAreBounded) {
  // A LEB128 of more groups than its width, a string longer than the file,
  // and a LEB128 cut by the end of the file.
  Bytes file = sttest::header(1, 1, 1, 4);
  file.insert(file.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});  // six groups
  file.insert(file.end(), {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01});
  file.insert(file.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 'a', 'b'});  // string of 2^32 - 2
  file.insert(file.end(), {0x80});
  FILE* s = sttest::stream_of(file);
  GFile g;
  ASSERT_EQ(gf_open(&g, s, "bad.dbg"), &g);
  Messages m;
  // Reading stops after five groups without a terminator, which leaves the sixth byte in the
  // stream. The 64-bit item stops in the same way after ten of its eleven, so one more byte is
  // read after each to reach the next item.
  gf_read_cu32(&g);
  EXPECT_EQ(g.errMismatch, 1);
  gf_read_u8(&g);  // the sixth group
  gf_read_ci64(&g);
  gf_read_u8(&g);
  {
    // The length has to be checked against the bytes left before memory is requested. Here it
    // claims 2^32 - 1 bytes, terminator included, while three remain in the file.
    vektest::AllocCount count;
    EXPECT_EQ(gf_read_string(&g), nullptr);
    EXPECT_EQ(count.allocations(), 0u);
  }
  EXPECT_EQ(g.errShort, 1);  // the file is too short for the length
  gf_seek(&g, int32_t(file.size()) - 1);
  EXPECT_EQ(gf_read_cu32(&g), 0u);  // ends inside the item
  EXPECT_EQ(gf_read_u32(&g), 0u);
  // Several reads have failed by now, but the one message is about the first, at byte 20, directly
  // after the header.
  EXPECT_EQ(m.size(), 1u);
  EXPECT_TRUE(m.contains("the compressed integer at byte 20 runs past 5 groups")) << m.text();
  gf_close(&g);
  std::fclose(s);
}

}  // namespace

namespace {

TEST_F(StGFile, NamedFilesAreOpenedOwnedAndClosed) {
  char dir[] = "/tmp/st_gfile_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/a.dbg";
  // With no stream given, the path is opened and the GFile owns the stream, so gf_close also
  // closes the file and it can be opened again by name.
  GFile* g = gf_create(nullptr, nullptr, path.c_str(), GF_KIND_DEBUG_OBJECT, 1,
                       GADR_MODE_16BIT_16SEG, 0, 0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->ownsStream, 1);
  EXPECT_EQ(g->writing, 1);
  EXPECT_STREQ(g->fileName, path.c_str());
  GAdr a{0x00120034u, 0};
  gf_write_gadr(g, &a);
  EXPECT_EQ(gf_close(g), 1);

  g = gf_open(nullptr, nullptr, path.c_str());
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->ownsStream, 1);
  EXPECT_EQ(g->addressMode, GADR_MODE_16BIT_16SEG);
  Bytes body;
  for (int i = 0; i < 3; ++i) body.push_back(gf_read_u8(g));
  // The segment as ci32, then the offset as u16.
  EXPECT_EQ(body, (Bytes{0x12, 0x00, 0x34}));
  // Having read the last byte does not yet count as the end of the file. The result changes once a
  // read has gone past it.
  EXPECT_EQ(gf_check_eof(g), 0);
  gf_read_u8(g);
  EXPECT_EQ(gf_check_eof(g), 1);
  gf_close(g);
  std::remove(path.c_str());
  rmdir(dir);
}

}  // namespace

namespace {

// Reading takes the stream's bytes in blocks: items, positions, seeks and
// raw reads across block boundaries give what the bytes say, and a stream
// the GFile does not own is left just after what was read.
TEST_F(StGFile, ReadingAcrossBlocksKeepsPositionsAndTheStream) {
  const int n = 70000;  // u32 items: more than four blocks of bytes
  Bytes file(100, 0xEE);
  Bytes h = sttest::header(1, 1, 0, 4);
  file.insert(file.end(), h.begin(), h.end());
  // Item i holds its own index as a big-endian word at position 20 + 4 * i, so a wrong position
  // shows up as a wrong value.
  for (int i = 0; i < n; ++i)
    for (int k = 3; k >= 0; --k) file.push_back(uint8_t(uint32_t(i) >> (8 * k)));
  file.insert(file.end(), 5, 0x77);  // what follows the GFile in the stream
  FILE* s = sttest::stream_of(file);
  std::fseek(s, 100, SEEK_SET);
  GFile g;
  ASSERT_EQ(gf_open(&g, s, "blocks.dla"), &g);
  for (int i = 0; i < n; i += 997) {
    ASSERT_EQ(gf_seek64(&g, 20 + 4 * int64_t(i)), 0);
    EXPECT_EQ(gf_read_u32(&g), uint32_t(i));
    EXPECT_EQ(gf_tell64(&g, nullptr), 24 + 4 * int64_t(i));
  }
  // Backwards, within and outside the block in hand.
  for (int i : {n - 1, n - 2, 16383, 16384, 3, 0, 40000}) {
    ASSERT_EQ(gf_seek64(&g, 20 + 4 * int64_t(i)), 0);
    EXPECT_EQ(gf_read_u32(&g), uint32_t(i)) << i;
  }
  // Raw reads that start inside a block and run past several.
  std::vector<uint8_t> raw(4 * 50000);
  // Starts two bytes into item 1000. The 200000 raw bytes then end two bytes into item 51000, so
  // skipping two more leads to item 51001.
  ASSERT_EQ(gf_seek64(&g, 20 + 4 * 1000 + 2), 0);
  EXPECT_EQ(gf_read_bytes(&g, raw.data(), int64_t(raw.size())), int64_t(raw.size()));
  EXPECT_EQ(0, std::memcmp(raw.data(), file.data() + 100 + 20 + 4000 + 2, raw.size()));
  EXPECT_EQ(gf_skip_bytes(&g, 2), 0);
  EXPECT_EQ(gf_read_u32(&g), 51001u);
  // The count runs to the end of the stream, so it includes the five bytes that follow the items:
  // 4 * 18998 + 5 = 75997.
  EXPECT_EQ(gf_bytes_left(&g), uint64_t(4 * (n - 51002) + 5));
  ASSERT_EQ(gf_seek64(&g, 20 + 4 * int64_t(n)), 0);
  EXPECT_EQ(gf_read_u8(&g), 0x77);
  EXPECT_FALSE(gf_has_error(&g));
  gf_close(&g);
  // One of the five trailing bytes was read, so four remain. Whatever was taken from the stream
  // ahead of need has been given back by the time gf_close returns.
  EXPECT_EQ(std::ftell(s), long(file.size()) - 4);
  std::fclose(s);
}

}  // namespace
