// Debug objects: header and directory at every version, the version gate,
// load configurations, the header check and the reference count.

#include <gtest/gtest.h>

#include <cstring>

#include "gen_mem.h"
#include "gen_str.h"
#include "container/gfile_test_util.h"
#include "dbgobj/st_dbg.h"
#include "namemap/st_dnm.h"
#include "base/st_test_util.h"

namespace {

using sttest::GFileRoundTrip;

// Tests the debug object's header code by writing headers, reading them back and comparing them
// with what each version can hold. Two sources feed the reader: a filled record sent through the
// library's own writer, and bytes laid down field by field for inputs that need exact control,
// such as a null magic or an odd number of directory entries. In both paths the version and magic
// are read first and the rest of the header after. The remaining tests work on records in memory:
// the header check, table selection, reference counting and magic comparison.
class Dbg : public sttest::FreshFlags {};

// A header with every field set to a distinct value that passes the check.
STDbg full_header(int32_t version, uint8_t dlo) {
  // Zeroing leaves numTables, frameFormat and frameOption at 0. Tests that call the header check
  // directly must set the first two themselves.
  STDbg d{};
  d.version = version;
  d.magic = gen_strdup("..bof.a.2Ec..b..5f3e2a10..00001234");
  d.addressMode = uint8_t(GADR_MODE_64BIT);
  d.fIsDlOFile = dlo;
  d.fHasAddresses = 1;
  d.fHasSourceInfo = 1;
  d.producerInfoA = 7;
  d.producerType = 5;
  d.specialCh = '.';
  d.producerProperties = 0x1A5;  // bits 0, 2, 5, 7 and 8
  d.language = 4;
  d.lcAbiStyle = 1;
  d.lcAbiVersion = 2;
  d.lcMangleStyle = 3;
  d.lcMangleVersion = 4;
  d.compilationHostType = 6;
  d.optionByteA = 0xC3;
  d.fCodeCoverageAnalysis = 2;
  d.optionFlags = 3;
  d.optionByteB = 0x5A;
  // Has to stay within the Syms maximum, which the loop below sets to 9, or the header check
  // refuses the record.
  d.iSymGlobal = 2;
  d.dnmStringBase = 100;
  d.numDnmStrings = 40;
  for (int t = 0; t < STDBG_NUM_TABLES; ++t) {
    // Table 3 gets max 9, offset 1048 and reserved 3, while table 0 gets max 0 and so offset 0.
    // Frames is the exception because it must hold rows together with a known format.
    d.head[t].max = t == STDBG_FRAMES ? 4 : 3 * t;
    d.head[t].offset = d.head[t].max ? 1000 + 16 * t : 0;
    d.head[t].reserved = uint32_t(t % 5);
    // For Frames this byte carries the record format: 2 here is what the reader gives back as
    // frameFormat, and option2 comes back as frameOption.
    d.head[t].option1 = t == STDBG_FRAMES ? 2 : uint8_t(t & 1);
    d.head[t].option2 = 1;
  }
  return d;
}

// What reading a header of this version gives back for a written one.
STDbg as_read_back(const STDbg& w) {
  // A shallow copy that shares w's magic pointer. Use it before w is freed, and do not free it as
  // well.
  STDbg e = w;
  const int32_t v = w.version;
  // Versions below 15 have no byte for this flag, so the reader takes it from fIsDlOFile: a
  // written 1 comes back as 0 when the dlo flag is 0.
  if (v < 15) e.fHasAddresses = w.fIsDlOFile;
  if (v < 12) e.producerInfoA = e.producerType = e.specialCh = 0, e.producerProperties = 0;
  // Between 12 and 20 the properties take one byte, and a set bit 7 also turns on bit 8 when read.
  // The test value 0x1A5 is cut to 0xA5, has bit 7 set, and so comes back as 0x1A5.
  if (v >= 12 && v < 21) {
    e.producerProperties = w.producerProperties & 0xFF;
    if (e.producerProperties & 0x80) e.producerProperties |= 0x100;
  }
  if (v < 14) e.language = 0;
  if (v < 23) e.lcAbiStyle = e.lcAbiVersion = e.lcMangleStyle = e.lcMangleVersion = 0;
  if (v < 27)
    e.compilationHostType = e.optionByteA = e.fCodeCoverageAnalysis = e.optionFlags =
        e.optionByteB = 0;
  // These two fields exist only in a dlo header, whatever the version.
  if (!w.fIsDlOFile) e.dnmStringBase = e.numDnmStrings = 0;
  return e;
}

void expect_same_header(const STDbg& a, const STDbg& b) {
  // Compares field by field, since the two records own different magic strings at different
  // addresses. The table count, frame format and frame option are left out because the written
  // record does not hold them; the round-trip test checks them by value.
  EXPECT_EQ(a.version, b.version);
  EXPECT_STREQ(a.magic, b.magic);
  EXPECT_EQ(a.addressMode, b.addressMode);
  EXPECT_EQ(a.fIsDlOFile, b.fIsDlOFile);
  EXPECT_EQ(a.fHasAddresses, b.fHasAddresses);
  EXPECT_EQ(a.fHasSourceInfo, b.fHasSourceInfo);
  EXPECT_EQ(a.producerInfoA, b.producerInfoA);
  EXPECT_EQ(a.producerType, b.producerType);
  EXPECT_EQ(a.specialCh, b.specialCh);
  EXPECT_EQ(a.producerProperties, b.producerProperties);
  EXPECT_EQ(a.language, b.language);
  EXPECT_EQ(a.lcAbiStyle, b.lcAbiStyle);
  EXPECT_EQ(a.lcAbiVersion, b.lcAbiVersion);
  EXPECT_EQ(a.lcMangleStyle, b.lcMangleStyle);
  EXPECT_EQ(a.lcMangleVersion, b.lcMangleVersion);
  EXPECT_EQ(a.compilationHostType, b.compilationHostType);
  EXPECT_EQ(a.optionByteA, b.optionByteA);
  EXPECT_EQ(a.fCodeCoverageAnalysis, b.fCodeCoverageAnalysis);
  EXPECT_EQ(a.optionFlags, b.optionFlags);
  EXPECT_EQ(a.optionByteB, b.optionByteB);
  EXPECT_EQ(a.iSymGlobal, b.iSymGlobal);
  EXPECT_EQ(a.dnmStringBase, b.dnmStringBase);
  EXPECT_EQ(a.numDnmStrings, b.numDnmStrings);
  for (int t = 0; t < STDBG_NUM_TABLES; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(a.head[t].offset, b.head[t].offset);
    EXPECT_EQ(a.head[t].max, b.head[t].max);
    EXPECT_EQ(a.head[t].reserved, b.head[t].reserved);
    EXPECT_EQ(a.head[t].option1, b.head[t].option1);
    EXPECT_EQ(a.head[t].option2, b.head[t].option2);
  }
}

// Writes the header (offsets fixed afterwards, as a whole write does) and
// reads it back; *bytes receives the size of what was written.
STDbg round_trip(STDbg& w, int compressed, size_t* bytes = nullptr) {
  GFileRoundTrip rt(compressed, GADR_MODE_64BIT);
  // Starts at -1 so that the check below proves WriteHead stored a position. That position is
  // where FixTableOffsets goes back to fill in the directory offsets.
  int64_t offsets = -1;
  EXPECT_EQ(STDbg_WriteHead(rt.out(), &w, &offsets), 0);
  EXPECT_GT(offsets, 0);
  EXPECT_EQ(STDbg_FixTableOffsets(rt.out(), &w, offsets), 0);
  if (bytes) *bytes = rt.body().size();
  STDbg r{};
  r.fileName = gen_strdup("t.dbg");
  // Must come before ReadHead: it takes the version, on which the layout of everything after it
  // depends.
  EXPECT_EQ(STDbg_ReadVersionAndMagic(rt.in(), &r), 0);
  EXPECT_EQ(STDbg_ReadHead(rt.in(), &r), 0);
  // Nothing left over means that reader and writer agree on the width of every field for this
  // version.
  EXPECT_EQ(gf_bytes_left(rt.in()), 0u);
  return r;
}

// The versions come mostly in pairs on either side of a layout change: 11/12, 13/14, 14/15, 20/21,
// 22/23, 26/27 and 35/36. A new field in a later version needs its own pair here and a matching
// line in as_read_back.
TEST_F(Dbg, HeaderRoundTripsAtEveryVersionBoundary) {
  sttest::Messages msgs;
  for (int32_t v : {5, 11, 12, 13, 14, 15, 20, 21, 22, 23, 26, 27, 35, 36, 41, 42}) {
    for (uint8_t dlo : {0, 1}) {
      for (int compressed : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "version " << v << " dlo " << int(dlo)
                                        << " compressed " << compressed);
        STDbg w = full_header(v, dlo);
        STDbg r = round_trip(w, compressed);
        expect_same_header(r, as_read_back(w));
        EXPECT_EQ(r.numTables, STDBG_NUM_TABLES);
        // Derived from the Frames directory entry, whose options full_header sets to 2 and 1.
        EXPECT_EQ(r.frameFormat, 2);
        EXPECT_EQ(r.frameOption, 1);
        STDbg_Free(&w);
        STDbg_Free(&r);
      }
    }
  }
}

TEST_F(Dbg, OffsetsAreNarrowBelowVersion36AndWideFrom36) {
  size_t narrow = 0, wide = 0;
  STDbg a = full_header(35, 0), b = full_header(36, 0);
  // Each directory offset grows from four bytes to eight, so with 21 tables the second header is
  // expected to be 84 bytes longer.
  STDbg ra = round_trip(a, 1, &narrow), rb = round_trip(b, 1, &wide);
  // The two headers differ in nothing else at these versions.
  EXPECT_EQ(wide - narrow, size_t(4 * STDBG_NUM_TABLES));
  for (STDbg* d : {&a, &b, &ra, &rb}) STDbg_Free(d);

  // A wide offset past 32 bits survives at 36.
  STDbg w = full_header(36, 0);
  // 2 to the 33rd has all of its low 32 bits clear, so an offset cut to four bytes anywhere on the
  // way would come back as 0.
  w.head[STDBG_SYMS].offset = int64_t(1) << 33;
  STDbg r = round_trip(w, 0);
  EXPECT_EQ(r.head[STDBG_SYMS].offset, int64_t(1) << 33);
  STDbg_Free(&w);
  STDbg_Free(&r);
}

// A header written field by field, with a directory of n entries.
sttest::Bytes raw_header(int32_t version, const char* magic, int n, uint8_t frameFormat,
                         int32_t frameMax) {
  // Writes the fields by hand instead of through STDbg_WriteHead. The version conditions below
  // must follow the same layout as the reader, or the fields after a mismatch are read from the
  // wrong place.
  GFileRoundTrip rt(1, GADR_MODE_32BIT);
  GFile* g = rt.out();
  gf_write_u32(g, uint32_t(version));
  gf_write_string(g, magic);
  gf_write_u8(g, GADR_ENCODING_32BIT);
  // With this flag at 0 the header has no dnm fields, which is why none are written below.
  gf_write_u8(g, 0);                  // fIsDlOFile
  if (version >= 15) gf_write_u8(g, 1);  // fHasAddresses
  gf_write_u8(g, 1);                  // fHasSourceInfo
  // Three single bytes, then the properties: one byte below version 21 and four from there on.
  if (version >= 12) {
    for (int i = 0; i < 3; ++i) gf_write_u8(g, 0);
    if (version >= 21) gf_write_u32(g, 0); else gf_write_u8(g, 0);
  }
  if (version >= 14) gf_write_u8(g, 4);
  // The version test sits in the loop condition, so older versions run the loop zero times and
  // write nothing.
  for (int i = 0; version >= 23 && i < 4; ++i) gf_write_u8(g, 0);
  for (int i = 0; version >= 27 && i < 5; ++i) gf_write_u8(g, 0);
  // Reads back as -1, which the header check accepts, although it refuses -2.
  gf_write_u32(g, 0xFFFFFFFFu);  // iSymGlobal
  gf_write_u8(g, uint8_t(n));
  std::vector<STTable> dir(size_t(n > 0 ? n : 1));
  // Entries from 21 on get a nonzero offset and max, so they are real content that the reader has
  // to step over.
  for (int t = 0; t < n; ++t) dir[size_t(t)] = STTable{t >= 21 ? 77 : 0, t >= 21 ? 9 : 0, 0, 0, 0, 0};
  // Needs n to be greater than STDBG_FRAMES; the callers pass 10, 21 and 30.
  dir[STDBG_FRAMES] = STTable{frameMax ? 500 : 0, frameMax, 0, frameFormat, 0, 0};
  int64_t pos;
  STTable_WriteDirectory(g, dir.data(), n, &pos, version >= 36);
  return sttest::contents(g->stream);
}

// The caller owns dbg and releases it with STDbg_Free, also after a failed read. left is the
// number of bytes the reader did not consume.
struct ReadResult {
  int rc;
  STDbg dbg;
  uint64_t left;
};

ReadResult read_raw(const sttest::Bytes& bytes) {
  FILE* f = sttest::stream_of(bytes);
  GFile g{};
  EXPECT_EQ(gf_open(&g, f, "raw.dbg"), &g);
  ReadResult r{0, STDbg{}, 0};
  r.dbg.fileName = gen_strdup("raw.dbg");
  r.rc = STDbg_ReadVersionAndMagic(&g, &r.dbg);
  // The rest of the header is read only if the version gate lets the file through, so rc holds the
  // first failure.
  if (r.rc == 0) r.rc = STDbg_ReadHead(&g, &r.dbg);
  // Taken while the reader is still open; the stream underneath is closed last.
  r.left = gf_bytes_left(&g);
  gf_close(&g);
  fclose(f);
  return r;
}

// Versions 5 to 42 are accepted and 4 and 43 refused. Acceptance is not always silent: 42 and a
// null magic both read with rc 0 but leave a message, which is why rc and message are separate
// columns.
TEST_F(Dbg, VersionGateAndNullMagic) {
  struct Case {
    int32_t version;
    const char* magic;
    int rc;
    const char* message;  // NULL: none
  } cases[] = {
      {4, "m", 1, "\"raw.dbg\" has version 4, which is no longer supported"},
      {43, "m", 1, "\"raw.dbg\" has version 43, "},
      {42, "m", 0, "\"raw.dbg\" has version 42, which is the development version"},
      {41, "m", 0, nullptr},
      {5, "m", 0, nullptr},
      {30, nullptr, 0, "\"raw.dbg\" has a NULL magic string\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // Created anew for each case, so the check for no messages cannot trip over an earlier case.
    sttest::Messages msgs;
    ReadResult r = read_raw(raw_header(c.version, c.magic, 21, 0, 0));
    EXPECT_EQ(r.rc, c.rc) << msgs.text();
    if (c.message) {
      EXPECT_TRUE(msgs.contains(c.message)) << msgs.text();
    } else {
      EXPECT_EQ(msgs.size(), 0u) << msgs.text();
    }
    if (c.version == 43) {
      EXPECT_TRUE(msgs.contains("only supports up to version 41")) << msgs.text();
    }
    STDbg_Free(&r.dbg);
  }
}

TEST_F(Dbg, DirectoryEntriesPastTheKnownTablesAreReadAndDropped) {
  sttest::Messages msgs;
  ReadResult r = read_raw(raw_header(30, "m", 30, 1, 2));
  ASSERT_EQ(r.rc, 0) << msgs.text();
  // The count from the file is kept as it stands, although the record has room for only 21
  // entries.
  EXPECT_EQ(r.dbg.numTables, 30);
  EXPECT_EQ(r.left, 0u);  // the nine extra entries were consumed
  EXPECT_EQ(r.dbg.head[STDBG_FRAMES].max, 2);
  EXPECT_EQ(r.dbg.frameFormat, 1);
  STDbg_Free(&r.dbg);

  // Fewer entries than tables: the rest stay empty.
  r = read_raw(raw_header(30, "m", 10, 2, 1));
  ASSERT_EQ(r.rc, 0) << msgs.text();
  EXPECT_EQ(r.dbg.head[STDBG_FRAMES].max, 1);
  // Ten entries cover tables 0 to 9, so Frames is filled in and Lines, table 10, keeps its zero.
  EXPECT_EQ(r.dbg.head[STDBG_LINES].max, 0);
  EXPECT_EQ(r.left, 0u);
  STDbg_Free(&r.dbg);
}

// The format matters only when there are frames: 0 and 7 pass with a max of 0, while 0, 3 and 255
// fail once rows are announced. Only 1 and 2 are accepted with rows.
TEST_F(Dbg, FramesWithoutAKnownFormatAreRefused) {
  struct Case {
    uint8_t format;
    int32_t max;
    int rc;
  } cases[] = {{0, 0, 0}, {0, 3, 1}, {1, 3, 0}, {2, 3, 0}, {3, 3, 1}, {255, 1, 1}, {7, 0, 0}};
  for (const Case& c : cases) {
    sttest::Messages msgs;
    STDbg_ResetFileErrorsForTesting();
    ReadResult r = read_raw(raw_header(33, "m", 21, c.format, c.max));
    EXPECT_EQ(r.rc, c.rc) << int(c.format) << " " << c.max;
    int code = 0;
    // Gives a string that the caller must free, or null when no error was kept, as the passing
    // cases expect.
    char* kept = STDbg_TakeLastError(&code, 1);
    if (c.rc) {
      EXPECT_TRUE(msgs.contains("[STDbg_CheckHeadSanity] Invalid frame format")) << msgs.text();
      // The failed check is reported as a damaged file.
      EXPECT_EQ(code, 12);
      EXPECT_STREQ(kept, "Corruption in symbol file is detected:\nraw.dbg");
    } else {
      EXPECT_EQ(kept, nullptr);
    }
    gen_hook_free(kept);
    STDbg_Free(&r.dbg);
  }
  // With the checks off the header reads (the table readers refuse later).
  ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 1);
  ReadResult r = read_raw(raw_header(33, "m", 21, 0, 3));
  EXPECT_EQ(r.rc, 0);
  STDbg_Free(&r.dbg);
}

// Each case starts from a sound record and changes one thing, mostly to a value at or just past a
// limit. iSymGlobal may equal the Syms maximum of 9, but 10 is refused. The version limit here is
// 92, far wider than the gate that refuses 43 on reading. In the last case numTables is 3, so the
// bad entry 5 lies outside the counted ones and is not looked at.
TEST_F(Dbg, HeadCheckTable) {
  struct Case {
    const char* what;
    // The lambdas capture nothing, which is what lets them convert to this plain function pointer.
    void (*patch)(STDbg&);
    const char* message;  // NULL: passes
  } cases[] = {
      {"sound", [](STDbg&) {}, nullptr},
      {"version 92", [](STDbg& d) { d.version = 92; }, nullptr},
      {"version 93", [](STDbg& d) { d.version = 93; }, "Invalid dbg version (93)"},
      {"version 4", [](STDbg& d) { d.version = 4; }, "Invalid dbg version (4)"},
      {"mode 11", [](STDbg& d) { d.addressMode = 11; }, "Invalid address mode (11)"},
      {"dlo 2", [](STDbg& d) { d.fIsDlOFile = 2; }, "Invalid fIsDlOFile flag (2)"},
      {"producer 33", [](STDbg& d) { d.producerType = 33; }, "Invalid producerType (33)"},
      {"properties", [](STDbg& d) { d.producerProperties = 0x10000; }, "Invalid producerType (65536)"},
      {"language 31", [](STDbg& d) { d.language = 31; }, nullptr},
      {"language 255", [](STDbg& d) { d.language = 255; }, nullptr},
      {"language 16", [](STDbg& d) { d.language = 16; }, nullptr},
      {"language 17", [](STDbg& d) { d.language = 17; }, "Invalid language (17)"},
      {"host 7", [](STDbg& d) { d.compilationHostType = 7; }, "Invalid compilationHostType (7)"},
      {"abi style", [](STDbg& d) { d.lcAbiStyle = 17; }, "Invalid lcAbiStyle (17)"},
      {"abi version", [](STDbg& d) { d.lcAbiVersion = 17; }, "Invalid lcAbiVersion (17)"},
      {"mangle style", [](STDbg& d) { d.lcMangleStyle = 17; }, "Invalid lcMangleStyle (17)"},
      {"mangle version", [](STDbg& d) { d.lcMangleVersion = 17; }, "Invalid lcMangleVersion (17)"},
      {"coverage", [](STDbg& d) { d.fCodeCoverageAnalysis = 3; }, "Invalid fCodeCoverageAnalysis (3)"},
      {"global = syms", [](STDbg& d) { d.iSymGlobal = d.head[STDBG_SYMS].max; }, nullptr},
      {"global past", [](STDbg& d) { d.iSymGlobal = d.head[STDBG_SYMS].max + 1; }, "Invalid iSymGlobal (10)"},
      {"global -2", [](STDbg& d) { d.iSymGlobal = -2; }, "Invalid iSymGlobal (-2)"},
      {"base", [](STDbg& d) { d.dnmStringBase = -1; }, "Invalid dnmStringBase (-1)"},
      {"num", [](STDbg& d) { d.numDnmStrings = -1; }, "Invalid numDnmStrings (-1)"},
      {"tables 61", [](STDbg& d) { d.numTables = 61; }, nullptr},
      {"tables 62", [](STDbg& d) { d.numTables = 62; }, "Invalid numTables (62)"},
      {"offset", [](STDbg& d) { d.head[4].offset = -1; }, "Invalid offset 0xffffffffffffffff for table with index 4"},
      {"max", [](STDbg& d) { d.head[5].max = -3; }, "Invalid max -3 for table with index 5"},
      {"reserved 20", [](STDbg& d) { d.head[5].reserved = 20; }, nullptr},
      {"reserved 21", [](STDbg& d) { d.head[5].reserved = 21; }, "Invalid max 21 for table with index 5"},
      {"unheld entry", [](STDbg& d) { d.numTables = 3; d.head[5].max = -3; }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    STDbg d = full_header(36, 1);
    // Reading normally fills in these two. Left at 0, the format would fail the check, because
    // full_header announces four frames.
    d.numTables = STDBG_NUM_TABLES;
    d.frameFormat = 2;
    c.patch(d);
    sttest::Messages msgs;
    EXPECT_EQ(STDbg_CheckHeadSanity(&d), c.message ? 1 : 0) << msgs.text();
    if (c.message) {
      EXPECT_TRUE(msgs.contains(std::string("[STDbg_CheckHeadSanity] ") + c.message)) << msgs.text();
    }
    STDbg_Free(&d);
  }
}

TEST_F(Dbg, LoadConfigurationMasksAndNames) {
  // Bit t stands for table t and the index is the load configuration. Configuration 3, 0x4001,
  // selects tables 0 and 14.
  const uint32_t masks[20] = {0x1fffff, 0x1fffff, 0,       0x4001,   0x4045,  0x4003,  0x4047,
                              0x4805,   0x700b,   0x2703b, 0x6009,   0x26039, 0x2607d, 0x14003,
                              0x4845,   0x4445,   0x84001, 0x104001, 0x4447,  0x2647d};
  sttest::Messages msgs;
  for (int c = 0; c < 20; ++c) EXPECT_EQ(STDbg_TableMaskFromLoadConfiguration(c), masks[c]) << c;
  EXPECT_EQ(msgs.size(), 0u);
  // An unknown configuration falls back to all 21 tables and reports it, rather than selecting
  // nothing.
  EXPECT_EQ(STDbg_TableMaskFromLoadConfiguration(25), 0x1fffffu);
  EXPECT_TRUE(msgs.contains("Unknown load configuration"));
  // Every configuration that reads Syms reads Sym Copy Forward, and every one
  // that reads Auxs reads IAux Indirects (both are embedded in those tables).
  for (uint32_t m : masks) {
    if (m & (1u << STDBG_SYMS)) {
      EXPECT_TRUE(m & (1u << STDBG_SYMCOPYFORWARD));
    }
    if (m & (1u << STDBG_AUXS)) {
      EXPECT_TRUE(m & (1u << STDBG_IAUXINDIRECTS));
    }
  }

  STDbg d{};
  EXPECT_STREQ(STDbg_TableName(&d, STDBG_STRINGS), "Strings");
  EXPECT_STREQ(STDbg_TableName(&d, STDBG_STACKFRAMES), "Stack Frames / Function Offset");
  EXPECT_STREQ(STDbg_TableName(&d, 21), "Unknown");
  EXPECT_STREQ(STDbg_TableName(&d, -1), "Unknown");
  // In order: offset, max, reserved, the two options and the state. The values differ from each
  // other, so an accessor returning the wrong field is caught.
  d.head[3] = STTable{64, 9, 4, 1, 2, ST_TABLE_LOADED};
  EXPECT_EQ(STDbg_TableMaxFromHead(&d, 3), 9);
  EXPECT_EQ(STDbg_TableOffsetFromHead(&d, 3), 64);
  EXPECT_EQ(STDbg_TableOptionFromHead(&d, 3, 0), 1);
  EXPECT_EQ(STDbg_TableOptionFromHead(&d, 3, 1), 2);
  EXPECT_EQ(STDbg_TableOptionFromHead(&d, 3, 2), 0);
  EXPECT_EQ(STDbg_TableReservedFromHead(&d, 3), 0);
  EXPECT_TRUE(STDbg_TableWasRead(&d, 3));
  EXPECT_FALSE(STDbg_TableWasRead(&d, 4));
  // Out-of-range indexes get a neutral answer: 0 for the max and the option, -1 for the offset and
  // false for the read state.
  EXPECT_EQ(STDbg_TableMaxFromHead(&d, 21), 0);
  EXPECT_EQ(STDbg_TableOffsetFromHead(&d, -1), -1);
  EXPECT_EQ(STDbg_TableOptionFromHead(&d, 99, 0), 0);
  EXPECT_FALSE(STDbg_TableWasRead(&d, 21));
}

// Applies a narrow selection, marks its tables as loaded by hand, then applies a wider one to the
// same record. Loaded tables must keep their state, newly selected ones must lose the not-wanted
// mark, and the others must keep it.
TEST_F(Dbg, AReuseKeepsLoadedTablesAndWantsTheNewlySelected) {
  STDbg d{};
  d.loadConfiguration = 3;
  STDbg_ApplyLoadConfiguration(&d);
  for (int t = 0; t < STDBG_NUM_TABLES; ++t)
    EXPECT_EQ((d.head[t].state & ST_TABLE_NOT_WANTED) != 0, t != 0 && t != 14) << t;
  d.head[0].state = ST_TABLE_LOADED;
  d.head[14].state = ST_TABLE_LOADED;

  d.loadConfiguration = 9;
  STDbg_ApplyLoadConfiguration(&d);
  EXPECT_EQ(d.tableMask, 0x2703bu);
  for (int t : {0, 14}) EXPECT_EQ(d.head[t].state, ST_TABLE_LOADED) << t;
  // State 0 means selected but not yet loaded. Together with 0 and 14 these are the bits of
  // 0x2703b.
  for (int t : {1, 3, 4, 5, 12, 13, 17}) EXPECT_EQ(d.head[t].state, 0) << t;
  for (int t : {2, 6, 7, 8, 9, 10, 11, 15, 16, 18, 19, 20})
    EXPECT_EQ(d.head[t].state, ST_TABLE_NOT_WANTED) << t;
  // Table 3 still has state 0 and answers true, while the unwanted table 2 and the out-of-range 21
  // answer false.
  EXPECT_TRUE(STDbg_IsTableLoaded(&d, 3));
  EXPECT_FALSE(STDbg_IsTableLoaded(&d, 2));
  EXPECT_FALSE(STDbg_IsTableLoaded(&d, 21));
}

TEST_F(Dbg, ReferenceCount) {
  sttest::Messages msgs;
  auto* d = static_cast<STDbg*>(gen_hook_calloc(1, sizeof(STDbg)));
  // Marks the record itself as heap memory to be released with the last reference, so it has to
  // come from gen_hook_calloc and not from the stack.
  d->fOwnsRecord = 1;
  d->magic = gen_strdup("m");
  d->refCount = 1;
  EXPECT_EQ(STDbg_AttachTo(d), d);
  EXPECT_EQ(d->refCount, 2u);
  EXPECT_EQ(STDbg_DetachFrom(d), 0);
  EXPECT_EQ(d->refCount, 1u);
  // This drops the count from 1 to 0, so d must not be touched afterwards.
  EXPECT_EQ(STDbg_DetachFrom(d), 0);  // freed (ASan checks the record is gone once)
  EXPECT_EQ(msgs.size(), 0u);

  auto* z = static_cast<STDbg*>(gen_hook_calloc(1, sizeof(STDbg)));
  z->fOwnsRecord = 1;
  // The count is already 0 here. The call reports the underflow but still returns 0, so the return
  // value alone does not reveal it.
  EXPECT_EQ(STDbg_DetachFrom(z), 0);
  EXPECT_TRUE(msgs.contains("[STDbg_DetachFrom]: refCount underflow"));
  EXPECT_EQ(STDbg_AttachTo(nullptr), nullptr);
  EXPECT_EQ(STDbg_DetachFrom(nullptr), 0);
}

TEST_F(Dbg, CompareMagicDecodesAndComparesStamps) {
  sttest::Messages msgs;
  STDbg d{};
  d.magic = gen_strdup("..bof.a..b..00000020..0");
  // Only the last field differs, 0 against 5, and the result is still a match.
  EXPECT_EQ(STDbg_CompareMagic(&d, "..bof.a..b..00000020..5", nullptr, 0), 0);
  EXPECT_EQ(STDbg_CompareMagic(&d, "..bof.a..b..00000010..0", "x.dlo", 1), 5);
  // Checked before the next call, which does report, so it covers just the two calls above.
  EXPECT_EQ(msgs.size(), 0u);
  EXPECT_EQ(STDbg_CompareMagic(&d, "..bof.a..b..00000030..0", "x.dlo", 0), 4);
  EXPECT_TRUE(msgs.contains("timestamp for \"x.dlo\" is too old")) << msgs.text();
  // A differing name part gives 1 even though the stamps agree, and a null magic gives -1 instead
  // of being compared.
  EXPECT_EQ(STDbg_CompareMagic(&d, "..bof.a..c..00000020..0", nullptr, 1), 1);
  EXPECT_EQ(STDbg_CompareMagic(&d, nullptr, nullptr, 1), -1);
  STDbg_Free(&d);
}

}  // namespace
