// Name-map table records: every table group written and read back at every
// version with the defaults of fields a version lacks, rewrites that are
// byte for byte the same, the flag-byte maps, the version rules of single
// fields, the record checks, and the bounds that every read applies to
// index entries and hash chains.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gadr.h"
#include "gen_mem.h"
#include "gen_str.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "container/st_gfile.h"
#include "base/st_message.h"
#include "namemap/dnm_sample.h"
#include "namemap/dnm_test_util.h"
#include "base/st_test_util.h"

namespace {

using namespace sttest::sample;
using sttest::FreshFlags;
using sttest::Messages;
using sttest::Bytes;
using sttest::read_file;
using sttest::write_file;

// The first offset where two files differ, -1 when they are the same.
long first_difference(const Bytes& a, const Bytes& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return long(i);
  return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()));
}

std::string adr(const GAdr& a) { return std::to_string(a.high) + ":" + std::to_string(a.low); }

// One line per record of every record table, and the entries of every
// index table: what a read must reproduce.
std::string dump(STDnm* d) {
  std::ostringstream o;
  auto bits = [](const STFlagMap& m, const uint8_t* f) { return ST_FileBitsFromFlagBytes(m, f); };
  for (int32_t i = 0; i < count(d, STDNM_Sections); ++i) {
    const STSection& r = recs<STSection>(d, STDNM_Sections)[i];
    o << "section " << r.name << ' ' << r.otherName << ' ' << adr(r.begin) << ' ' << adr(r.end)
      << ' ' << r.fileOffset << ' ' << r.extraValue64 << ' ' << r.extraValue << ' '
      << r.extraWord << ' ' << r.sectionId << ' ' << r.extraIndexA << ' ' << r.extraIndexB << ' '
      << int(r.sc) << ' ' << bits(STSectionFlagMap, r.flags) << '\n';
  }
  for (int32_t i = 0; i < count(d, STDNM_DloFiles); ++i) {
    const STDloFile& r = recs<STDloFile>(d, STDNM_DloFiles)[i];
    o << "dlo " << r.name << ' ' << r.baseName << ' ' << r.path << ' ' << r.magic << ' '
      << r.origMagic << ' ' << r.iTopLevelSourceFile << ' ' << r.iLibrary << ' '
      << r.objectFileBaseName << ' ' << r.timeStamp << ' ' << r.dlaOffset << ' '
      << int(r.language) << ' ' << bits(STDloFileFlagMap, r.flags) << '\n';
  }
  for (int32_t i = 0; i < count(d, STDNM_Files); ++i) {
    const STSourceFile& r = recs<STSourceFile>(d, STDNM_Files)[i];
    o << "file " << r.baseName << ' ' << r.relName << ' ' << r.fullName << ' ' << r.extraIndex
      << ' ' << r.extraValue << ' ' << r.iDbg << ' ' << r.iFile << ' ' << int(r.language) << ' '
      << int(r.extraByte) << ' ' << bits(STSourceFileFlagMap, r.flags) << '\n';
  }
  for (int32_t i = 0; i < count(d, STDNM_Labels); ++i) {
    const STLinkLabel& r = recs<STLinkLabel>(d, STDNM_Labels)[i];
    o << "label " << r.useName << ' ' << r.mangledName << ' ' << r.linkName << ' ' << r.iDbg
      << ' ' << r.iSym << ' ' << r.iFile << ' ' << r.sectionId << ' ' << adr(r.address) << ' '
      << r.regOffset << ' ' << r.size << ' ' << int(r.sc) << ' ' << int(r.llc) << ' '
      << int(r.extraByte) << ' ' << bits(STLinkLabelFlagMap, r.flags) << '\n';
  }
  for (int32_t i = 0; i < count(d, STDNM_Types); ++i) {
    const STUserType& r = recs<STUserType>(d, STDNM_Types)[i];
    o << "type " << r.useName << ' ' << r.mangledName << ' ' << r.iDbg << ' ' << r.iSym << ' '
      << r.size << ' ' << int(r.stm) << ' ' << bits(STUserTypeFlagMap, r.flags) << '\n';
  }
  for (int32_t i = 0; i < count(d, STDNM_UnqualifiedMembers); ++i) {
    const auto& r = recs<STUnqualifiedMember>(d, STDNM_UnqualifiedMembers)[i];
    o << "member " << r.useName << ' ' << r.iUserType << ' ' << r.iMember << '\n';
  }
  for (int32_t i = 0; i < count(d, STDNM_Libraries); ++i) {
    const auto& r = recs<STLibrary>(d, STDNM_Libraries)[i];
    o << "library " << r.name << ' ' << r.baseName << '\n';
  }
  for (int32_t i = 0; i < count(d, STDNM_Updates); ++i) {
    const auto& r = recs<STUpdateInfo>(d, STDNM_Updates)[i];
    o << "update " << r.baseName << ' ' << r.magic << ' ' << r.updateMagic << ' '
      << r.updateOrigMagic << ' ' << r.modificationTime << ' ' << r.iDloFileBase << ' '
      << r.iLinkLabelBase << ' ' << r.iLibraryBase << '\n';
  }
  for (int32_t i = 0; i < count(d, STDNM_LinkedAgainsts); ++i) {
    const auto& r = recs<STLinkAgainst>(d, STDNM_LinkedAgainsts)[i];
    o << "against " << r.execBaseName << ' ' << r.execRelName << ' ' << r.execFullName << ' '
      << r.magic << '\n';
  }
  for (int32_t i = 0; i < count(d, STDNM_Stubs); ++i) {
    const auto& r = recs<STLinkageStub>(d, STDNM_Stubs)[i];
    o << "stub " << r.linkName << ' ' << r.iLinkageSection << ' ' << adr(r.address) << ' '
      << r.size << '\n';
  }
  for (int32_t i = 0; i < count(d, STDNM_Attributes); ++i) {
    const auto& r = recs<STAttribute>(d, STDNM_Attributes)[i];
    o << "attribute " << r.name << ' ' << r.value << '\n';
  }
  for (int32_t i = 0; i < count(d, STDNM_HashDefines); ++i) {
    const auto& r = recs<STHashDefine>(d, STDNM_HashDefines)[i];
    o << "define " << r.name << ' ' << r.value << ' ' << r.iFile << ' ' << r.iLine << ' '
      << r.iCol << ' ' << r.iPrev << '\n';
  }
  for (int32_t i = 0; i < count(d, STDNM_TraceRegions); ++i) {
    const auto& r = recs<STTraceRegion>(d, STDNM_TraceRegions)[i];
    o << "trace " << adr(r.adr) << ' ' << r.size << ' ' << int(r.kind) << '\n';
  }
  for (int32_t i = 0; i < count(d, STDNM_HeaderSymbols); ++i) {
    const auto& r = recs<STHeaderSymbol>(d, STDNM_HeaderSymbols)[i];
    o << "header " << r.iSourceFile << ' ' << r.iLine << ' ' << r.iDbg << '\n';
  }
  for (int t = 0; t < ST_DNM_NUM_TABLES; ++t) {
    if (STDnm_TableElementSize(d, t) != 4 || count(d, t) == 0) continue;
    o << "index " << t << ':';
    for (int32_t i = 0; i < count(d, t); ++i) o << ' ' << recs<int32_t>(d, t)[i];
    o << '\n';
  }
  return o.str();
}

// What a read of filled(v) gives: fields a version lacks take their
// defaults, tables it lacks are empty, and flag bits follow its rules.
void as_read_at(STDnm* d, int32_t v) {
  for (int t = 0; t < ST_DNM_NUM_TABLES; ++t)
    if (v < STDnm_TableFirstVersion(t)) STDnm_TableResize(d, t, 0);
  for (int32_t i = 0; i < count(d, STDNM_Sections); ++i) {
    STSection& r = recs<STSection>(d, STDNM_Sections)[i];
    uint32_t f = ST_FileBitsFromFlagBytes(STSectionFlagMap, r.flags);
    if (v < 24) r.sectionId = r.extraIndexA = -1;
    if (v < 30) {
      r.extraIndexB = -1;
      f &= 0xFF;
    }
    if (v < 23) {
      // bits 3 to 6 from the storage class: Text with bit 1 set, or Data.
      f &= ~0x78u;
      f |= r.sc == 1 ? 0x38u : 0x30u;
    }
    if (v < 34) r.extraValue64 = r.extraWord = 0;
    ST_FlagBytesFromFileBits(STSectionFlagMap, f, r.flags);
  }
  for (int32_t i = 0; i < count(d, STDNM_DloFiles); ++i) {
    STDloFile& r = recs<STDloFile>(d, STDNM_DloFiles)[i];
    uint32_t f = ST_FileBitsFromFlagBytes(STDloFileFlagMap, r.flags);
    if (v < 11) {
      r.iTopLevelSourceFile = -1;
      r.objectFileBaseName = 0;
    }
    if (v < 19) r.language = 31;
    if (v < 43 && (f & 0x300)) f |= 0x300;
    if (v <= 16) f = (f & ~0x20u) | ((f & 1) ? 0 : 0x20u);
    if (v < 13) {
      r.iLibrary = -1;
      f = 0;
    }
    ST_FlagBytesFromFileBits(STDloFileFlagMap, f, r.flags);
  }
  for (int32_t i = 0; i < count(d, STDNM_Files); ++i) {
    STSourceFile& r = recs<STSourceFile>(d, STDNM_Files)[i];
    if (v < 15) {
      r.language = 255;
      r.extraByte = 0;
    }
    if (v < 17) r.flags[0] = 0;
  }
  for (int32_t i = 0; i < count(d, STDNM_Labels); ++i) {
    STLinkLabel& r = recs<STLinkLabel>(d, STDNM_Labels)[i];
    if (v < 25) r.sectionId = -1;
    if (v < 14) r.iFile = -1;
    if (v < 16)
      ST_FlagBytesFromFileBits(STLinkLabelFlagMap,
                               ST_FileBitsFromFlagBytes(STLinkLabelFlagMap, r.flags) & 0xFF,
                               r.flags);
  }
  for (int32_t i = 0; i < count(d, STDNM_Types); ++i) {
    STUserType& r = recs<STUserType>(d, STDNM_Types)[i];
    if (v < 33) r.size = 0;
    if (v < 18) r.flags[0] = 0;
  }
  for (int32_t i = 0; i < count(d, STDNM_Updates); ++i) {
    STUpdateInfo& r = recs<STUpdateInfo>(d, STDNM_Updates)[i];
    if (v < 21) r.updateOrigMagic = r.updateMagic;
  }
}

class DnmRec : public sttest::DnmFiles {
 protected:
  void SetUp() override {
    DnmFiles::SetUp();
    gadr_set_mode(GADR_MODE_32BIT);
  }

  STDnm* read(const std::string& name, int configuration = 0) {
    return STDnm_Read(nullptr, nullptr, path(name).c_str(), configuration);
  }
};

TEST_F(DnmRec, EveryTableAtEveryVersionReadsBackAndRewritesByteForByte) {
  for (int32_t v = ST_DNM_MIN_VERSION; v <= ST_DNM_DEV_VERSION; ++v) {
    for (int compress : {1, 0}) {
      SCOPED_TRACE(std::to_string(v) + (compress ? " compressed" : " plain"));
      ST_SetDebugFlagFNumber(STFLAG_compress, compress);
      STDnm* w = filled(v, path("a.dnm"));
      Messages m;
      ASSERT_EQ(STDnm_Write(w), 0) << m.text();
      STDnm* r = read("a.dnm");
      ASSERT_NE(r, nullptr) << m.text();
      as_read_at(w, v);
      EXPECT_EQ(dump(r), dump(w));
      for (int32_t i = 0; i < count(r, STDNM_Labels); ++i)
        EXPECT_EQ(recs<STLinkLabel>(r, STDNM_Labels)[i].dnm, r);
      if (v >= 36) {
        EXPECT_EQ(recs<STHashDefine>(r, STDNM_HashDefines)[0].flags, 1);
      }
      // Header symbols of older versions are dropped with one warning.
      EXPECT_EQ(m.contains("unsupported format"), v < 42) << m.text();
      // What was read writes back to the same bytes.
      gen_free(r->fileName);
      r->fileName = gen_strdup(path("b.dnm").c_str());
      ASSERT_EQ(STDnm_Write(r), 0) << m.text();
      EXPECT_EQ(first_difference(read_file(path("b.dnm")), read_file(path("a.dnm"))), -1);
      STDnm_Free(r);
      STDnm_Free(w);
    }
  }
}

TEST_F(DnmRec, LoadConfigurationsReadOnlyTheirTables) {
  STDnm* w = filled(43, path("c.dnm"));
  ASSERT_EQ(STDnm_Write(w), 0);
  STDnm_Free(w);
  struct Case {
    int configuration;
    std::set<int> tables;
  };
  const Case cases[] = {
      {2, {STDNM_Strings, STDNM_Attributes}},
      {4,
       {STDNM_Strings, STDNM_DloFiles, STDNM_DloFilesByOffset, STDNM_DloFileUpdateLinks,
        STDNM_Attributes}},
      {5, {STDNM_Strings, STDNM_Libraries, STDNM_Attributes}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configuration);
    Messages m;
    STDnm* r = read("c.dnm", c.configuration);
    ASSERT_NE(r, nullptr) << m.text();
    for (int t = 0; t < ST_DNM_NUM_TABLES; ++t)
      EXPECT_EQ(count(r, t) > 0, c.tables.count(t) == 1) << t;
    EXPECT_EQ(recs<STDloFile>(r, STDNM_DloFiles) != nullptr, c.configuration == 4);
    STDnm_Free(r);
  }
}

TEST_F(DnmRec, FlagMapsArePermutationsOfTheFileBits) {
  struct Case {
    const STFlagMap* map;
    int nBits;
  };
  for (Case c : {Case{&STLinkLabelFlagMap, 25}, Case{&STSectionFlagMap, 10},
                 Case{&STDloFileFlagMap, 12}, Case{&STUserTypeFlagMap, 4},
                 Case{&STSourceFileFlagMap, 4}}) {
    std::set<int> seen;
    for (int bit = 0; bit < c.nBits; ++bit) {
      int byte = -1;
      uint8_t value = 0;
      ASSERT_EQ(ST_FlagByteOfFileBit(*c.map, bit, &byte, &value), 0) << bit;
      EXPECT_TRUE(seen.insert(byte * 8 + __builtin_ctz(value)).second) << bit;
      uint8_t bytes[4] = {};
      ST_FlagBytesFromFileBits(*c.map, 1u << bit, bytes);
      EXPECT_EQ(bytes[byte], value);
      EXPECT_EQ(ST_FileBitsFromFlagBytes(*c.map, bytes), 1u << bit);
      EXPECT_TRUE(ST_FlagBytesTestFileBit(*c.map, bytes, bit));
      ST_FlagBytesSetFileBit(*c.map, bytes, bit, false);
      EXPECT_EQ(ST_FileBitsFromFlagBytes(*c.map, bytes), 0u);
    }
    EXPECT_EQ(ST_FlagByteOfFileBit(*c.map, c.nBits, nullptr, nullptr), -1);
  }
  // Spot checks against the documented layout.
  int byte = 0;
  uint8_t value = 0;
  ST_FlagByteOfFileBit(STLinkLabelFlagMap, 18, &byte, &value);
  EXPECT_EQ(byte * 256 + value, 16);
  ST_FlagByteOfFileBit(STLinkLabelFlagMap, 24, &byte, &value);
  EXPECT_EQ(byte * 256 + value, 3 * 256 + 1);
  ST_FlagByteOfFileBit(STSectionFlagMap, 3, &byte, &value);
  EXPECT_EQ(byte * 256 + value, 1);
  ST_FlagByteOfFileBit(STDloFileFlagMap, 11, &byte, &value);
  EXPECT_EQ(byte * 256 + value, 256 + 1);
  ST_FlagByteOfFileBit(STUserTypeFlagMap, 1, &byte, &value);
  EXPECT_EQ(byte * 256 + value, 4);
}

TEST_F(DnmRec, FlagBytesOfManyBitsAreTheUnionOfTheirSingleBits) {
  uint32_t x = 0x2545F491u;
  for (const STFlagMap* map : {&STLinkLabelFlagMap, &STSectionFlagMap, &STDloFileFlagMap,
                               &STUserTypeFlagMap, &STSourceFileFlagMap}) {
    for (int round = 0; round < 2000; ++round) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      uint8_t want[4] = {}, got[4] = {0xEE, 0xEE, 0xEE, 0xEE};
      uint32_t held = 0;
      for (int bit = 0; bit < 32; ++bit) {
        int byte = 0;
        uint8_t value = 0;
        if (!(x & (1u << bit)) || ST_FlagByteOfFileBit(*map, bit, &byte, &value) != 0) continue;
        want[byte] = uint8_t(want[byte] | value);
        held |= 1u << bit;
      }
      ST_FlagBytesFromFileBits(*map, x, got);
      for (int b = 0; b < 4; ++b) EXPECT_EQ(got[b], b < map->nBytes ? want[b] : 0xEE) << x;
      EXPECT_EQ(ST_FileBitsFromFlagBytes(*map, got), held) << x;
    }
  }
}

// Label records are decoded whole from the bytes at hand, and item by item
// where a record may run past them (at the end of each block taken from the
// file): both give the records written, for items of every encoded length,
// in both wide address modes, with and without section ids, and with sizes
// below and from version 40.
TEST_F(DnmRec, LabelsOfEveryItemLengthReadBackAcrossReadBlocks) {
  struct Case {
    int32_t version;
    GAdrMode mode;
    bool sectionIds;
  };
  const int64_t kValues[] = {0,       1,        63,        64,         8191,
                             8192,    1 << 20,  1 << 27,   (1 << 28) + 5, INT32_MAX};
  const int64_t kNames[] = {A, B, C};
  ST_SetDebugFlagFNumber(STFLAG_compress, 1);
  for (Case c : {Case{16, GADR_MODE_32BIT, false}, Case{25, GADR_MODE_64BIT, true},
                 Case{39, GADR_MODE_32BIT, true}, Case{40, GADR_MODE_64BIT, false},
                 Case{43, GADR_MODE_32BIT, false}, Case{43, GADR_MODE_64BIT, true}}) {
    SCOPED_TRACE(std::to_string(c.version) + " mode " + std::to_string(c.mode));
    STDnm* w = filled(c.version, path("l.dnm"));
    w->addressMode = c.mode;
    w->labelsHaveSectionIds = c.sectionIds;
    const int32_t n = 12000;
    STLinkLabel* l = add<STLinkLabel>(w, STDNM_Labels, n);
    ASSERT_NE(l, nullptr);
    for (int32_t i = 0; i < n; ++i) {
      STLinkLabel& r = l[i];
      r.useName = kNames[i % 3];
      r.mangledName = kNames[(i / 3) % 3];
      r.linkName = kNames[(i / 9) % 3];
      r.iDbg = i % 3 - 1;
      r.iFile = i % 2 == 0 ? -1 : 1;
      r.iSym = i % 11 == 0 ? -1 : int32_t(kValues[i % 10]);
      r.sectionId = c.sectionIds ? int32_t(kValues[(i + 4) % 10]) - 1 : -1;
      if (i % 13 == 0 && c.mode == GADR_MODE_32BIT) gadr_set_invalid(&r.address);
      else if (c.mode == GADR_MODE_32BIT) r.address = gadr_make(0x1000u + 16u * uint32_t(i));
      else r.address = gadr_make(0x123400000000ull + 16u * uint64_t(i));
      r.size = kValues[(i + 7) % 10] << (c.version >= 40 ? 12 * (i % 3) : 0);
      r.sc = uint8_t(i % 43);
      r.llc = uint8_t(i % 23);
      r.extraByte = uint8_t(i);
      ST_FlagBytesFromFileBits(STLinkLabelFlagMap, (uint32_t(i) * 2654435761u) & 0x1FFFFFFu,
                               r.flags);
    }
    Messages m;
    ASSERT_EQ(STDnm_Write(w), 0) << m.text();
    ASSERT_GT(read_file(path("l.dnm")).size(), 3u * 64 * 1024);  // several blocks
    STDnm* r = read("l.dnm");
    ASSERT_NE(r, nullptr) << m.text();
    as_read_at(w, c.version);
    EXPECT_EQ(dump(r), dump(w));
    STDnm_Free(r);
    STDnm_Free(w);
  }
}

// The Labels table of a written map decoded by its table operation alone:
// the map is read without its labels, which are then read on their own.
// Names past the map's Strings make the operation refuse the table (its
// answer goes to *result), once every label is decoded.
STDnm* with_labels_decoded(const std::string& file, int* result) {
  STDnm* r = STDnm_Read(nullptr, nullptr, file.c_str(), 4);
  if (r == nullptr) return nullptr;
  for (int t : {STDNM_Labels, STDNM_LabelsByAdr, STDNM_LabelsByUseName, STDNM_LabelsByMangledName,
                STDNM_LabelsByLinkName, STDNM_StaticLabels, STDNM_LabelUpdateLinks,
                STDNM_LabelsByAgainstAdr, STDNM_LabelsByReg, STDNM_LabelsByRegPlusOffset}) {
    r->wantedTables[t] = 1;
    r->head[t].state &= uint8_t(~ST_TABLE_NOT_WANTED);
    STDnm_TableAlloc(r, t);
  }
  GFile* g = gf_open(nullptr, nullptr, file.c_str());
  *result = STDnm_LinkLabelTableIO(g, r, 0);
  gf_close(g);
  STDbg_ResetFileErrorsForTesting();
  return r;
}

// The three names of a label are mostly decoded from one 8-byte load:
// offsets of every group count (four the common one) with deltas of every
// length and sign, so that the ends of the items fall at each byte of
// that load and beyond it, are decoded as written.  The offsets point past
// this map's Strings, so a read refuses the map; the labels are decoded by
// their table operation alone.
TEST_F(DnmRec, LabelNamesOfEveryOffsetAndDeltaLengthReadBack) {
  // Stored as one more: the last and first offsets of each group count.
  const int64_t kOffsets[] = {0,          126,           127,           16382,
                              16383,      (1 << 21) - 2, (1 << 21) - 1, 0x5A5A5A5,
                              0xA5A5A5A,  (1 << 28) - 2, (1 << 28) - 1, INT32_MAX - 1};
  const int64_t kDeltas[] = {0,  1,    63,   -64,   64,      -65,     8191,
                             -8192, 8192, -8193, 1 << 20, -(1 << 20), 1 << 27, -(1 << 27)};
  ST_SetDebugFlagFNumber(STFLAG_compress, 1);
  ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 1);
  for (GAdrMode mode : {GADR_MODE_32BIT, GADR_MODE_64BIT}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    STDnm* w = filled(43, path("n.dnm"));
    w->addressMode = mode;
    const int32_t n = 12 * 14 * 14;
    STLinkLabel* l = add<STLinkLabel>(w, STDNM_Labels, n);
    ASSERT_NE(l, nullptr);
    // A name off the end of the offsets' range takes the delta the other way.
    auto plus = [](int64_t a, int64_t delta) {
      const int64_t b = a + delta;
      return b >= 0 && b < INT32_MAX ? b : a - delta;
    };
    for (int32_t i = 0; i < n; ++i) {
      STLinkLabel& r = l[i];
      r.useName = kOffsets[i % 12];
      r.mangledName = plus(r.useName, kDeltas[(i / 12) % 14]);
      r.linkName = plus(r.mangledName, kDeltas[(i / 168) % 14]);
      r.iDbg = r.iFile = r.iSym = -1;
      r.sectionId = -1;
      r.address = gadr_make(0x1000u + 16u * uint32_t(i));
      r.size = i % 5;
      r.sc = 1;
      r.llc = 2;
    }
    Messages m;
    ASSERT_EQ(STDnm_Write(w), 0) << m.text();
    EXPECT_EQ(read("n.dnm"), nullptr);
    EXPECT_TRUE(m.contains("[STDnm_Read] Labels record 1 has useName 0x7e, outside")) << m.text();
    int result = 0;
    STDnm* r = with_labels_decoded(path("n.dnm"), &result);
    ASSERT_NE(r, nullptr) << m.text();
    EXPECT_EQ(result, 1);
    ASSERT_EQ(count(r, STDNM_Labels), n);
    const STLinkLabel* got = recs<STLinkLabel>(r, STDNM_Labels);
    for (int32_t i = 0; i < n; ++i) {
      ASSERT_EQ(got[i].useName, l[i].useName) << i;
      ASSERT_EQ(got[i].mangledName, l[i].mangledName) << i;
      ASSERT_EQ(got[i].linkName, l[i].linkName) << i;
      ASSERT_EQ(got[i].size, l[i].size) << i;
    }
    STDnm_Free(r);
    STDnm_Free(w);
  }
  ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 0);
}

// Labels decoded from the bytes at hand are checked as they come: a label
// damaged anywhere in a long table (in the middle of a read block or cut by
// its end) is refused with the error the check gives, and read as stored,
// the same error then coming from the check itself, with checks off; a
// name past Strings is refused with checks off as well.
TEST_F(DnmRec, DamagedLabelsAnywhereInALongTableAreRefusedAsTheCheckSays) {
  ST_SetDebugFlagFNumber(STFLAG_compress, 1);
  STDnm* w = filled(43, path("d.dnm"));
  w->addressMode = GADR_MODE_64BIT;
  const int32_t n = 3600;  // more than one read block
  STLinkLabel* l = add<STLinkLabel>(w, STDNM_Labels, n);
  ASSERT_NE(l, nullptr);
  for (int32_t i = 0; i < n; ++i) {
    // Every label alike, so that each takes the same 20 bytes: use name
    // 3, deltas 6 and 5, section id 4, address 8 bytes, size 0x10, iDbg 1,
    // iSym 0x29, iFile 2, sc 0x2A, llc 0x16, 0xA5, flag bits 0.
    STLinkLabel& r = l[i];
    r = STLinkLabel{};
    r.useName = A;
    r.mangledName = B;
    r.linkName = C;
    r.iDbg = 0;
    r.iSym = 40;
    r.iFile = 1;
    r.sectionId = 3;
    r.address = gadr_make(0x1010);
    r.size = 16;
    r.sc = 42;
    r.llc = 22;
    r.extraByte = 0xA5;
  }
  ASSERT_EQ(STDnm_Write(w), 0);
  const int64_t table = w->head[STDNM_Labels].offset;
  STDnm_Free(w);
  const Bytes sound = read_file(path("d.dnm"));
  constexpr int64_t kRecord = 20, kSc = 16;  // the sc byte of each label
  for (int32_t i = 0; i < n; ++i)
    ASSERT_EQ(sound[size_t(table + i * kRecord + kSc)], 0x2A) << i;

  struct Case {
    int at;  // from the sc byte
    uint8_t byte;
    const char* message;
    const char* outside;  // a name past Strings: refused with checks off too
  };
  const Case cases[] = {
      {-16, 0x7F, "Invalid useName (0x7e)", "useName 0x7e"},
      {-15, 0x3F, "Invalid mangleName (0x41)", "mangledName 0x41"},
      {-14, 0x3F, "Invalid linkName (0x47)", "linkName 0x47"},
      {-4, 0x40, "Invalid link label size (-64)", nullptr},
      {-3, 0x7F, "Invalid link label iDbg (126)", nullptr},
      {-1, 0x7F, "Invalid link label iFile (126)", nullptr},
      {0, 43, "Invalid link label sc (43)", nullptr},
      {1, 23, "Invalid link label llc (23)", nullptr},
  };
  auto damaged = [&](int32_t k, const Case& c) {
    Bytes b = sound;
    b[size_t(table + k * kRecord + kSc + c.at)] = c.byte;
    write_file(path("x.dnm"), b);
  };
  const std::string prefix = "[STDnm_CheckLinkLabelSanity] ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const int32_t k = n / 2 + 7;
    damaged(k, c);
    {
      Messages m;
      EXPECT_EQ(read("x.dnm"), nullptr);
      EXPECT_TRUE(m.contains(prefix + c.message)) << m.text();
      EXPECT_TRUE(m.contains("(pos 10, errno")) << m.text();
      STDbg_ResetFileErrorsForTesting();
    }
    ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 1);
    if (c.outside != nullptr) {
      Messages m;
      EXPECT_EQ(read("x.dnm"), nullptr);
      ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 0);
      EXPECT_TRUE(m.contains("[STDnm_Read] Labels record " + std::to_string(k) + " has " +
                             c.outside + ", outside \"Strings\""))
          << m.text();
      STDbg_ResetFileErrorsForTesting();
      continue;
    }
    STDnm* r = read("x.dnm");
    ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 0);
    ASSERT_NE(r, nullptr);
    Messages m;
    EXPECT_EQ(STDnm_CheckLinkLabelSanity(r, &recs<STLinkLabel>(r, STDNM_Labels)[k]), 1);
    EXPECT_EQ(m.text(), "<libst>: " + prefix + c.message + "\n");
    EXPECT_EQ(STDnm_CheckLinkLabelSanity(r, &recs<STLinkLabel>(r, STDNM_Labels)[k + 1]), 0);
    STDnm_Free(r);
  }
  // One damaged label at every position, so that some sit at the end of a
  // read block and are read item by item.
  write_file(path("x.dnm"), sound);
  std::fstream file(path("x.dnm"), std::ios::in | std::ios::out | std::ios::binary);
  auto patch = [&](int32_t k, char byte) {
    file.seekp(std::streamoff(table + k * kRecord + kSc));
    file.put(byte);
    file.flush();
  };
  for (int32_t k = 0; k < n; ++k) {
    patch(k, char(cases[6].byte));
    Messages m;
    ASSERT_EQ(read("x.dnm"), nullptr) << k;
    ASSERT_TRUE(m.contains(prefix + cases[6].message)) << k << m.text();
    STDbg_ResetFileErrorsForTesting();
    patch(k, 0x2A);
  }
}

// Long index tables are checked block by block: a bad entry anywhere, at
// the edges of the blocks too, is found and named, -1 only where allowed.
TEST_F(DnmRec, BadEntriesAnywhereInLongIndexTablesAreFound) {
  STDnm* d = STDnm_Create(43, path("i.dnm").c_str());
  const int32_t n = 5000;
  ASSERT_NE(add<STLinkLabel>(d, STDNM_Labels, n), nullptr);
  int32_t* e = add<int32_t>(d, STDNM_LabelsByAdr, n);
  int32_t* links = add<int32_t>(d, STDNM_LabelUpdateLinks, n);
  for (int32_t i = 0; i < n; ++i) {
    e[i] = n - 1 - i;
    links[i] = i % 2 == 0 ? -1 : i;
  }
  EXPECT_EQ(STDnm_CheckIndexTable(d, STDNM_LabelsByAdr, STDNM_Labels, false), 0);
  EXPECT_EQ(STDnm_CheckIndexTable(d, STDNM_LabelUpdateLinks, STDNM_Labels, true), 0);
  for (int32_t at : {0, 1, 1023, 1024, 2047, 3071, 4095, 4096, 4999}) {
    for (int32_t bad : {n, -1, -2, INT32_MIN, INT32_MAX}) {
      SCOPED_TRACE(std::to_string(at) + " " + std::to_string(bad));
      const int32_t keep = e[at];
      e[at] = bad;
      Messages m;
      EXPECT_EQ(STDnm_CheckIndexTable(d, STDNM_LabelsByAdr, STDNM_Labels, false), 1);
      EXPECT_TRUE(m.contains("entry " + std::to_string(at) + " of table \"Labels / Adr\" is " +
                             std::to_string(bad) + ", outside \"Labels\" (5000 records)"))
          << m.text();
      e[at] = keep;
      const int32_t link = links[at];
      links[at] = bad;
      m.clear();
      EXPECT_EQ(STDnm_CheckIndexTable(d, STDNM_LabelUpdateLinks, STDNM_Labels, true),
                bad == -1 ? 0 : 1);
      EXPECT_EQ(m.contains("entry " + std::to_string(at) + " of table"), bad != -1) << m.text();
      links[at] = link;
    }
  }
  STDnm_Free(d);
}

TEST_F(DnmRec, OlderFilesComputeTextDataOverlapFromTheSections) {
  for (int32_t v : {22, 25}) {
    SCOPED_TRACE(v);
    STDnm* w = filled(v, path("o.dnm"));
    STSection* s = recs<STSection>(w, STDNM_Sections);
    s[1].begin = gadr_make(0x1400);  // inside the first
    w->fileTextDataOverlap = 0;
    ASSERT_EQ(STDnm_Write(w), 0);
    STDnm* r = read("o.dnm");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->textDataOverlap, v < 25 ? 1 : 0);
    STDnm_Free(r);
    // Adjacent sections do not overlap.
    s[1].begin = gadr_make(0x1800);
    ASSERT_EQ(STDnm_Write(w), 0);
    r = read("o.dnm");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->textDataOverlap, 0);
    STDnm_Free(r);
    STDnm_Free(w);
  }
}

TEST_F(DnmRec, OldestStubsCarryNoEndMarkerAndKeptTablesAreNotReadAgain) {
  STDnm* w = filled(20, path("s.dnm"));
  ASSERT_EQ(STDnm_Write(w), 0);
  STDnm_Free(w);
  Bytes b = read_file(path("s.dnm"));
  std::string text(b.begin(), b.end());
  // Strings, Sections, Dlo Files, Files, Labels, Types, Unqualified
  // Members, Libraries, Updates, Attributes and TraceRegions end with a
  // marker; the stubs do not.
  size_t markers = 0;
  for (size_t at = text.find("[ENDTBL]"); at != std::string::npos;
       at = text.find("[ENDTBL]", at + 1))
    ++markers;
  EXPECT_EQ(markers, 11u);
  STDnm* r = read("s.dnm");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(count(r, STDNM_Stubs), 2);
  EXPECT_EQ(count(r, STDNM_LinkedAgainsts), 0);
  EXPECT_TRUE(STDnm_IsTableLoaded(r, STDNM_Stubs));
  // A loaded table is skipped by a second read of its group.
  void* before = *STDnm_TableArrayField(r, STDNM_Labels);
  recs<STLinkLabel>(r, STDNM_Labels)[0].size = 999;
  GFile* g = gf_open(nullptr, nullptr, path("s.dnm").c_str());
  EXPECT_EQ(STDnm_LinkLabelTableIO(g, r, 0), 0);
  EXPECT_EQ(*STDnm_TableArrayField(r, STDNM_Labels), before);
  EXPECT_EQ(recs<STLinkLabel>(r, STDNM_Labels)[0].size, 999);
  gf_close(g);
  STDnm_Free(r);
}

TEST_F(DnmRec, SingleFieldVersionRules) {
  // Dlo-file bit 5 below 17 is the inverse of bit 0; file bit 8 holds bits
  // 8 and 9 below 43.
  struct Case {
    int32_t version;
    uint32_t written;
    uint32_t read;
  };
  const Case dlo[] = {{15, 0x000, 0x020}, {15, 0x001, 0x001}, {15, 0x021, 0x001},
                      {42, 0x200, 0x300}, {42, 0x100, 0x300}, {43, 0x200, 0x200},
                      {43, 0x100, 0x100}, {12, 0xFFF, 0x000}};
  for (const Case& c : dlo) {
    SCOPED_TRACE(c.version);
    STDnm* w = filled(c.version, path("f.dnm"));
    ST_FlagBytesFromFileBits(STDloFileFlagMap, c.written, recs<STDloFile>(w, STDNM_DloFiles)->flags);
    ASSERT_EQ(STDnm_Write(w), 0);
    STDnm* r = read("f.dnm");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ST_FileBitsFromFlagBytes(STDloFileFlagMap, recs<STDloFile>(r, STDNM_DloFiles)->flags),
              c.read);
    STDnm_Free(r);
    STDnm_Free(w);
  }
  // HashDefine iPrev below 38 is 16 bits: 0xFFFF is none.
  STDnm* w = filled(37, path("h.dnm"));
  ASSERT_EQ(STDnm_Write(w), 0);
  Bytes b = read_file(path("h.dnm"));
  STDnm* r = read("h.dnm");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(recs<STHashDefine>(r, STDNM_HashDefines)[0].iPrev, -1);
  EXPECT_EQ(recs<STHashDefine>(r, STDNM_HashDefines)[1].iPrev, 0);
  STDnm_Free(r);
  STDnm_Free(w);
  // Header symbols have no known form below 42: not written, one warning.
  w = filled(41, path("hs.dnm"));
  {
    Messages m;
    ASSERT_EQ(STDnm_Write(w), 0);
    r = read("hs.dnm");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(m.size(), 1u) << m.text();
    EXPECT_TRUE(m.contains("[STDnm_HeaderSymbolTableIO]: unsupported format")) << m.text();
    EXPECT_EQ(count(r, STDNM_HeaderSymbols), 0);
    EXPECT_EQ(r->head[STDNM_HeaderSymbols].max, 0);
  }
  STDnm_Free(r);
  STDnm_Free(w);
  // Version 12 labels: no iFile and eight flag bits.
  w = filled(12, path("l.dnm"));
  ST_FlagBytesFromFileBits(STLinkLabelFlagMap, 0x1FFFFFF, recs<STLinkLabel>(w, STDNM_Labels)->flags);
  ASSERT_EQ(STDnm_Write(w), 0);
  r = read("l.dnm");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(recs<STLinkLabel>(r, STDNM_Labels)->iFile, -1);
  EXPECT_EQ(ST_FileBitsFromFlagBytes(STLinkLabelFlagMap, recs<STLinkLabel>(r, STDNM_Labels)->flags),
            0xFFu);
  STDnm_Free(r);
  STDnm_Free(w);
}

TEST_F(DnmRec, IndexEntriesAndHashChainsAreBoundedWithOrWithoutChecks) {
  struct Case {
    const char* what;
    std::function<void(STDnm*)> damage;
    const char* message;
    int step;
  };
  const Case cases[] = {
      {"label index past the labels", [](STDnm* d) { recs<int32_t>(d, STDNM_LabelsByAdr)[1] = 2; },
       "entry 1 of table \"Labels / Adr\" is 2, outside \"Labels\" (2 records)", 10},
      {"negative file index", [](STDnm* d) { recs<int32_t>(d, STDNM_FilesByRelName)[0] = -1; },
       "entry 0 of table \"Files / Rel Name\" is -1", 9},
      {"section index", [](STDnm* d) { recs<int32_t>(d, STDNM_SectionsByAdr)[0] = 7; },
       "\"Sections / Adr\" is 7", 7},
      {"dlo update link", [](STDnm* d) { recs<int32_t>(d, STDNM_DloFileUpdateLinks)[0] = -2; },
       "\"Dlo File Update Links\" is -2", 8},
      {"type index", [](STDnm* d) { recs<int32_t>(d, STDNM_TypesByMangledName)[1] = 2; },
       "\"Types / Mangled Name\" is 2", 11},
      {"stub index", [](STDnm* d) { recs<int32_t>(d, STDNM_StubsByLinkName)[1] = 9; },
       "\"Stubs / Link Name\" is 9", 16},
      {"hash bucket head", [](STDnm* d) { recs<int32_t>(d, STDNM_HashDefineHashs)[2] = 2; },
       "entry 2 of table \"HashDefineHashs\" is 2, outside \"HashDefines\"", 18},
      {"previous link past the table",
       [](STDnm* d) { recs<STHashDefine>(d, STDNM_HashDefines)[0].iPrev = 2; },
       "HashDefines record 0 has iPrev 2, outside 2 records", 18},
      {"previous links that loop",
       [](STDnm* d) { recs<STHashDefine>(d, STDNM_HashDefines)[0].iPrev = 1; },
       "the iPrev chain of HashDefines record", 18},
      {"a record its own previous",
       [](STDnm* d) { recs<STHashDefine>(d, STDNM_HashDefines)[1].iPrev = 1; },
       "the iPrev chain of HashDefines record 1 loops", 18},
  };
  for (int noChecks : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (noChecks ? " without checks" : ""));
      ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, noChecks);
      STDnm* w = filled(43, path("x.dnm"));
      c.damage(w);
      ASSERT_EQ(STDnm_Write(w), 0);
      STDnm_Free(w);
      Messages m;
      EXPECT_EQ(read("x.dnm"), nullptr);
      EXPECT_TRUE(m.contains(c.message)) << m.text();
      EXPECT_TRUE(m.contains("(pos " + std::to_string(c.step) + ", errno")) << m.text();
      STDbg_ResetFileErrorsForTesting();
    }
  }
}

std::string text_of(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(DnmRec, IndependentFixturesWithEveryTableReadAndWriteBackByteForByte) {
  std::vector<std::string> names;
  for (int v : {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 28, 29,
                30, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44})
    names.push_back("full-v" + std::to_string(v) + "-rw");
  names.push_back("full-v37-pack-rw");
  names.push_back("full-v43-pack-rw");
  const std::string golden = ST_DNM_GOLDEN_DIR;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string file = golden + "/" + name + ".dnm";
    Messages m;
    STDnm* d = STDnm_Read(nullptr, nullptr, file.c_str(), 0);
    ASSERT_NE(d, nullptr) << m.text();
    EXPECT_EQ(dump(d), text_of(golden + "/" + name + ".records"));
    std::string expect = text_of(golden + "/" + name + ".expect");
    EXPECT_NE(expect.find("\ntextDataOverlap " + std::to_string(d->textDataOverlap) + "\n"),
              std::string::npos);
    for (int t = 0; t < ST_DNM_NUM_TABLES; ++t)
      EXPECT_EQ(count(d, t), STDnm_TableMaxFromHead(d, t)) << t;
    gen_free(d->fileName);
    d->fileName = gen_strdup(path("out.dnm").c_str());
    ASSERT_EQ(STDnm_Write(d), 0) << m.text();
    EXPECT_EQ(first_difference(read_file(path("out.dnm")), read_file(file)), -1);
    STDnm_Free(d);
  }
}

// One damaged fixture per record-check rule, listed with its message by the
// fixture writer.  With the checks off the same files read, except where
// the damage also breaks a bound that every read keeps (a string index
// outside Strings, a macro chain leaving its table).
TEST_F(DnmRec, DamagedRecordsAreRefusedWithTheirCheckMessage) {
  const std::string golden = ST_DNM_GOLDEN_DIR;
  std::ifstream listing(golden + "/bad.list");
  std::string line;
  int rows = 0;
  while (std::getline(listing, line)) {
    ++rows;
    std::string name = line.substr(0, line.find('\t'));
    std::string message = line.substr(line.find('\t') + 1);
    SCOPED_TRACE(name + ": " + message);
    std::string file = golden + "/" + name + ".dnm";
    {
      Messages m;
      EXPECT_EQ(STDnm_Read(nullptr, nullptr, file.c_str(), 0), nullptr);
      EXPECT_TRUE(m.contains(message + "\n") || m.text().ends_with(message)) << m.text();
      EXPECT_TRUE(m.contains("failed while reading")) << m.text();
      int code = 0;
      char* text = STDbg_TakeLastError(&code, 1);
      EXPECT_NE(text, nullptr);
      if (text != nullptr) {
        EXPECT_TRUE(std::string(text).starts_with("Corruption in symbol file is detected:\n"));
      }
      gen_free(text);
    }
    ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 1);
    {
      Messages m;
      STDnm* d = STDnm_Read(nullptr, nullptr, file.c_str(), 0);
      // The string-index rules give the index in hexadecimal, as do the
      // two time stamps.
      const bool stringIndex = message.find(" (0x") != std::string::npos &&
                               message.find("modificationTime") == std::string::npos &&
                               message.find("timeStamp") == std::string::npos;
      if (message.find("iPrev") != std::string::npos) {
        EXPECT_EQ(d, nullptr);
        EXPECT_TRUE(m.contains("has iPrev -2, outside")) << m.text();
      } else if (stringIndex) {
        EXPECT_EQ(d, nullptr);
        EXPECT_TRUE(m.contains(" 0x1b, outside \"Strings\" (27 bytes)")) << m.text();
      } else {
        EXPECT_NE(d, nullptr) << m.text();
      }
      STDnm_Free(d);
    }
    ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 0);
    STDbg_ResetFileErrorsForTesting();
  }
  EXPECT_GT(rows, 60);
}

// Time stamps may lie up to 100 days ahead; languages are 0 to 16, 30, 31
// and 255.
TEST_F(DnmRec, TimeStampAndLanguageLimits) {
  STDnm* d = filled(43, path("t.dnm"));
  STDloFile r = recs<STDloFile>(d, STDNM_DloFiles)[0];
  int64_t now = int64_t(time(nullptr));
  struct Case {
    int64_t timeStamp;
    int language;
    bool sound;
  };
  // The check reads the clock after this test did: the failing stamp keeps
  // a few seconds' margin.
  const Case cases[] = {{now + 8640000, 12, true},     {now + 8640001 + 5, 12, false},
                        {-1, 12, false},              {0, 16, true},
                        {0, 30, true},                {0, 31, true},
                        {0, 255, true},               {0, 17, false},
                        {0, 254, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.timeStamp) + " " + std::to_string(c.language));
    r.timeStamp = uint32_t(c.timeStamp);
    r.language = uint8_t(c.language);
    Messages m;
    EXPECT_EQ(STDnm_CheckDloFileSanity(d, &r), c.sound ? 0 : 1);
    EXPECT_EQ(m.size(), c.sound ? 0u : 1u);
  }
  STDnm_Free(d);
}

// A directory size is bounded by what the rest of the file can hold at the
// table's smallest record encoding, before anything is allocated.
TEST_F(DnmRec, RecordCountsBeyondTheFileAreRefusedBeforeAllocating) {
  ST_SetDebugFlagFNumber(STFLAG_compress, 0);  // fixed-width directory sizes
  STDnm* w = filled(43, path("big.dnm"));
  ASSERT_EQ(STDnm_Write(w), 0);
  STDnm_Free(w);
  Bytes b = read_file(path("big.dnm"));
  // The directory ends where the Strings table begins; each entry is u32
  // max, u32 reserved and two option bytes.
  STDnm* probe = read("big.dnm");
  ASSERT_NE(probe, nullptr);
  size_t labelsMax = size_t(probe->head[STDNM_Strings].offset) - 36 * 10 + STDNM_Labels * 10;
  STDnm_Free(probe);
  ASSERT_EQ(b[labelsMax + 3], 2);
  // 200 labels of at least 37 bytes each cannot follow in this file.
  ASSERT_LT(b.size(), 200u * 37u);
  ASSERT_GT(b.size(), 200u);
  b[labelsMax + 3] = 200;
  sttest::write_file(path("big.dnm"), b);
  Messages m;
  ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 1);
  EXPECT_EQ(read("big.dnm"), nullptr);
  EXPECT_TRUE(m.contains("\"Labels\" of 200 elements does not fit")) << m.text();
}

// A directory offset is tested before the bytes after it are counted from
// it: offsets near either end of the signed range are refused, the
// "PACK"ed Strings table's too.
TEST_F(DnmRec, DirectoryOffsetsNearTheEndsOfTheirRangeAreRefused) {
  ST_SetDebugFlagFNumber(STFLAG_compress, 0);  // fixed-width directory
  STDnm* w = filled(43, path("o.dnm"));
  ASSERT_EQ(STDnm_Write(w), 0);
  STDnm_Free(w);
  const Bytes sound = read_file(path("o.dnm"));
  STDnm* probe = read("o.dnm");
  ASSERT_NE(probe, nullptr);
  // The 36 offsets (u64) and the 36 entries (10 bytes) end where the
  // Strings table begins.
  const size_t offsets = size_t(probe->head[STDNM_Strings].offset) - 36 * 10 - 36 * 8;
  STDnm_Free(probe);
  for (int t : {STDNM_Strings, STDNM_Labels}) {
    for (uint64_t bad : {uint64_t(INT64_MIN), uint64_t(INT64_MIN) + 1, uint64_t(INT64_MAX),
                         ~uint64_t(0)}) {
      for (int noChecks : {0, 1}) {
        SCOPED_TRACE(std::to_string(t) + " " + std::to_string(bad) +
                     (noChecks ? " without checks" : ""));
        Bytes b = sound;
        for (int i = 0; i < 8; ++i)
          b[offsets + 8 * size_t(t) + size_t(i)] = uint8_t(bad >> (56 - 8 * i));
        write_file(path("x.dnm"), b);
        ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, noChecks);
        Messages m;
        EXPECT_EQ(read("x.dnm"), nullptr);
        ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 0);
        if (noChecks || int64_t(bad) >= 0) {
          EXPECT_TRUE(m.contains("of " + std::string(t == STDNM_Strings ? "19" : "2") +
                                 " elements does not fit"))
              << m.text();
        } else {
          EXPECT_TRUE(m.contains("Invalid offset 0x")) << m.text();
        }
        STDbg_ResetFileErrorsForTesting();
      }
    }
  }
}

}  // namespace
