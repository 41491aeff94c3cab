// Whole debug objects: write and read back, the load configurations, reuse
// reads, the magic check, failed reads and their reports, .dlo members
// inside a larger file, allocation bounds and growth.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "dbgobj/dbg_dump.h"
#include "gen_mem.h"
#include "gen_str.h"
#include "container/gfile_test_util.h"
#include "dbgobj/st_dbgobj.h"
#include "namemap/st_dnm.h"
#include "dbgobj/st_block_sizes.h"
#include "base/st_scratch.h"
#include "base/st_test_util.h"

namespace {

class DbgObject : public sttest::FreshFlags {
 protected:
  void SetUp() override {
    sttest::FreshFlags::SetUp();
    STDbg_ResetFileErrorsForTesting();
  }
  void TearDown() override {
    STDbg_ResetFileErrorsForTesting();
    sttest::FreshFlags::TearDown();
  }
  // A file of this test's own scratch directory, which goes with the test.
  std::string temp_path(const std::string& name) const { return scratch_ / name; }

 private:
  sttest::ScratchDir scratch_{"dbgobj"};
};

template <typename R>
void fill(STDbg* d, int t, const std::vector<R>& records) {
  d->tables[t].count = int32_t(records.size());
  d->tables[t].array = gen_hook_calloc(records.size() + 1, sizeof(R));
  memcpy(d->tables[t].array, records.data(), records.size() * sizeof(R));
}

const char kMagic[] = "..bof.a.2Ec..b..5f3e2a10..00001234";

// An object in memory with every table this reader stores filled, its
// indexes sound for the checks.
STDbg* make_object(int32_t version, uint8_t dlo = 0) {
  auto* d = static_cast<STDbg*>(gen_hook_calloc(1, sizeof(STDbg)));
  d->fOwnsRecord = 1;
  d->version = version;
  d->magic = gen_strdup(kMagic);
  d->addressMode = GADR_MODE_64BIT;
  d->fIsDlOFile = dlo;
  d->fHasAddresses = dlo;
  d->fHasSourceInfo = 1;
  d->language = 3;
  d->iSymGlobal = -1;
  if (dlo) {
    d->dnmStringBase = 1000;
    d->numDnmStrings = 10;
  }
  d->frameFormat = 2;
  d->frameOption = 1;
  const char strings[] = "\0\0main\0x.c\0FOO\0" "1\0";
  fill(d, STDBG_STRINGS, std::vector<char>(strings, strings + sizeof strings));
  fill(d, STDBG_FRAMES, std::vector<STFrame2>{{-16, 32, 7, 9}, {0, 1 << 20, 0, 0xFFFFFFFFu}});
  fill(d, STDBG_TYPEDEFS, std::vector<STTypedef>{{2, -1}, {7, -1}});
  fill(d, STDBG_HASHDEFINEHASHS, std::vector<int32_t>{-1, 1, 0});
  // Values as a reader of this version finds them: no columns below 32, and
  // below 33 the call flags follow from the previous target.
  const int32_t col = version >= 32 ? 1 : -1;
  fill(d, STDBG_HASHDEFINES, std::vector<STHashDefine>{{11, 15, 0, 3, col, -1, nullptr, 0},
                                                       {7, 0, 0, 9, col, 0, nullptr, 0}});
  fill(d, STDBG_STATICCALLS,
       std::vector<STStaticCall>{{0, 2}, {uint8_t(version >= 33 ? 0 : 1), 0}, {0, 7}});
  fill(d, STDBG_CROSSREFERENCES,
       std::vector<STCrossReference>{{-1, -1, 10, 2, 3}, {-1, -1, 0, -1, 17}});
  fill(d, STDBG_ATTRIBUTES, std::vector<STAttribute>{{2, 11}});
  fill(d, STDBG_INCLUDEREFERENCES, std::vector<int32_t>{-1});
  if (version >= 32)
    fill(d, STDBG_CODETREES, std::vector<STCodeTree>{{-1, 5, 1, 24, 15, 48}});
  fill(d, STDBG_ACTUALCALLS, std::vector<STActualCall>{{0x1FFD, -5, 7}});
  STStackFrame sf{};
  sf.adr = gadr_make(0x400123);
  sf.iFrame = 1;
  sf.iSym = -1;
  sf.reg = 31;
  fill(d, STDBG_STACKFRAMES, std::vector<STStackFrame>{sf});
  return d;
}

sttest::Bytes read_bytes(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  sttest::Bytes b = sttest::contents(f);
  std::fclose(f);
  return b;
}

void write_bytes(const std::string& path, const sttest::Bytes& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

// The dump without what only a read sets (directory offsets and state).
std::vector<std::string> tables_of(const STDbg* d) {
  std::vector<std::string> out;
  for (const std::string& l : sttest::dump_dbg(d))
    if (l.rfind("head ", 0) != 0) out.push_back(l);
  return out;
}

TEST_F(DbgObject, WrittenObjectsReadBackWhole) {
  sttest::Messages msgs;
  for (int32_t v : {30, 31, 32, 36, 41, 42}) {
    for (uint8_t dlo : {0, 1}) {
      for (int compressed : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "version " << v << " dlo " << int(dlo)
                                        << " compressed " << compressed);
        ST_SetDebugFlagFNumber(STFLAG_compress, compressed);
        STDbg* w = make_object(v, dlo);
        std::string path = temp_path("whole.dbg");
        ASSERT_EQ(STDbg_Write(w, nullptr, path.c_str()), 0) << msgs.text();
        sttest::Bytes bytes = read_bytes(path);
        ASSERT_GT(bytes.size(), 20u);
        EXPECT_EQ(bytes[11], dlo ? GF_KIND_DLO : GF_KIND_DEBUG_OBJECT);
        EXPECT_EQ(bytes[15], compressed);
        EXPECT_EQ(bytes[18], 2);  // little-endian raw arrays from version 18
        STDbg* r = STDbg_Read(nullptr, nullptr, path.c_str(), 0);
        ASSERT_NE(r, nullptr) << msgs.text();
        w->numTables = r->numTables;
        sttest::expect_same_lines(tables_of(r), tables_of(w));
        EXPECT_EQ(r->refCount, 1u);
        EXPECT_EQ(r->gfile, nullptr);
        EXPECT_EQ(r->fReading, 0);
        // Written again, the bytes are the same.
        std::string again = temp_path("again.dbg");
        ASSERT_EQ(STDbg_Write(r, nullptr, again.c_str()), 0) << msgs.text();
        EXPECT_EQ(read_bytes(again), bytes);
        STDbg_Free(w);
        STDbg_DetachFrom(r);
      }
    }
  }
  EXPECT_FALSE(msgs.contains("rror")) << msgs.text();
}

// A fixture of the independent writer with records in every stored table.
const std::string kAllTables = std::string(ST_DBG_GOLDEN_DIR) + "/v41-rw.dbg";

// The record lines of the tables in mask.
std::vector<std::string> records_of(const STDbg* d, uint32_t mask) {
  std::vector<std::string> out;
  for (const std::string& l : sttest::dump_dbg(d)) {
    if (l[0] != 'T') continue;
    int t = std::atoi(l.c_str() + 1);
    if ((mask >> t) & 1u) out.push_back(l);
  }
  return out;
}

TEST_F(DbgObject, LoadConfigurationsReadExactlyTheirTables) {
  sttest::Messages msgs;
  STDbg* all = STDbg_Read(nullptr, nullptr, kAllTables.c_str(), 0);
  ASSERT_NE(all, nullptr) << msgs.text();
  for (int t = 0; t < STDBG_NUM_TABLES; ++t)
    EXPECT_EQ(all->tables[t].count > 0, t != STDBG_REFERENCES) << t;
  for (int c = 1; c <= 20; ++c) {
    const int configuration = c == 20 ? 25 : c;
    SCOPED_TRACE(configuration);
    msgs.clear();
    STDbg* r = STDbg_Read(nullptr, nullptr, kAllTables.c_str(), configuration);
    ASSERT_NE(r, nullptr) << msgs.text();
    uint32_t mask = c == 20 ? 0x1fffffu : STDbg_TableMaskFromLoadConfiguration(c);
    EXPECT_EQ(msgs.contains("Unknown load configuration"), c == 20);
    EXPECT_EQ(r->tableMask, mask);
    for (int t = 0; t < STDBG_NUM_TABLES; ++t) {
      bool wanted = (mask >> t) & 1u;
      int32_t want = wanted ? all->tables[t].count : 0;
      EXPECT_EQ(r->tables[t].count, want) << t;
      EXPECT_EQ(r->tables[t].array != nullptr, want > 0) << t;
      EXPECT_EQ(STDbg_TableWasRead(r, t), want > 0) << t;
      // The directory is read whole whatever is selected.
      EXPECT_EQ(r->head[t].max, all->head[t].max) << t;
    }
    sttest::expect_same_lines(records_of(r, mask), records_of(all, mask));
    STDbg_DetachFrom(r);
  }
  STDbg_DetachFrom(all);
}

TEST_F(DbgObject, AReuseReadKeepsLoadedArraysAndReadsTheNewlySelected) {
  sttest::Messages msgs;
  STDbg* all = STDbg_Read(nullptr, nullptr, kAllTables.c_str(), 0);
  ASSERT_NE(all, nullptr) << msgs.text();
  STDbg* r = STDbg_Read(nullptr, nullptr, kAllTables.c_str(), 3);
  ASSERT_NE(r, nullptr) << msgs.text();
  void* strings = r->tables[STDBG_STRINGS].array;
  void* attributes = r->tables[STDBG_ATTRIBUTES].array;
  ASSERT_NE(strings, nullptr);
  ASSERT_NE(attributes, nullptr);
  EXPECT_EQ(r->tables[STDBG_SYMS].array, nullptr);
  STDbg_AttachTo(r);  // a second holder

  ASSERT_EQ(STDbg_ReadTables(STDbg_Open(r, nullptr, kAllTables.c_str(), 9, 0, 1)), r)
      << msgs.text();
  EXPECT_EQ(r->tables[STDBG_STRINGS].array, strings);
  EXPECT_EQ(r->tables[STDBG_ATTRIBUTES].array, attributes);
  for (int t : {STDBG_FILES, STDBG_SYMS, STDBG_AUXTYPES, STDBG_AUXS, STDBG_CROSSREFERENCES,
                STDBG_SYMCOPYFORWARD, STDBG_IAUXINDIRECTS}) {
    EXPECT_TRUE(STDbg_TableWasRead(r, t)) << t;
    EXPECT_EQ(r->tables[t].count, all->tables[t].count) << t;
  }
  for (int t : {STDBG_PROCS, STDBG_LINES, STDBG_TYPEDEFS, STDBG_FRAMES})
    EXPECT_EQ(r->tables[t].array, nullptr) << t;
  EXPECT_EQ(r->tableMask, 0x2703bu);
  sttest::expect_same_lines(records_of(r, 0x2703bu), records_of(all, 0x2703bu));
  EXPECT_EQ(r->refCount, 2u);  // the holders keep their references
  const std::string path = kAllTables;
  STDbg_DetachFrom(all);

  // A reload that fails leaves the other holder an empty record.
  sttest::Bytes bytes = read_bytes(path);
  bytes[bytes.size() - 1] ^= 0xFF;  // the last end marker
  std::string bad = temp_path("reuse-bad.dbg");
  write_bytes(bad, bytes);
  EXPECT_EQ(STDbg_ReadTables(STDbg_Open(r, nullptr, bad.c_str(), 0, 0, 1)), nullptr);
  EXPECT_TRUE(msgs.contains("failed while reading \"" + bad + "\" at 0x")) << msgs.text();
  EXPECT_EQ(r->refCount, 1u);
  for (int t = 0; t < STDBG_NUM_TABLES; ++t) EXPECT_EQ(r->tables[t].array, nullptr) << t;
  STDbg_DetachFrom(r);
}

TEST_F(DbgObject, FailedReadsAreReportedAndFreed) {
  STDbg* w = make_object(31);
  std::string path = temp_path("fail.dbg");
  ASSERT_EQ(STDbg_Write(w, nullptr, path.c_str()), 0);
  const sttest::Bytes good = read_bytes(path);
  STDbg_Free(w);

  {  // Not there: the open names it unless quiet.
    sttest::Messages msgs;
    EXPECT_EQ(STDbg_Open(nullptr, nullptr, "/nonexistent/x.dbo", 0, 0, 0), nullptr);
    EXPECT_TRUE(msgs.contains("failed to read \"/nonexistent/x.dbo\"")) << msgs.text();
    msgs.clear();
    EXPECT_EQ(STDbg_Open(nullptr, nullptr, "/nonexistent/x.dbo", 0, 1, 0), nullptr);
    EXPECT_EQ(msgs.size(), 0u);
  }
  {  // A version the reader does not take.
    sttest::Bytes b = good;
    b[20] = b[21] = b[22] = 0;
    b[23] = 4;
    write_bytes(path, b);
    sttest::Messages msgs;
    EXPECT_EQ(STDbg_Open(nullptr, nullptr, path.c_str(), 0, 0, 0), nullptr);
    EXPECT_TRUE(msgs.contains("has version 4, which is no longer supported")) << msgs.text();
    EXPECT_TRUE(msgs.contains("failed to read")) << msgs.text();
  }
  {  // Code Trees claimed in a version 31 object: no reader fills them, so
     // the whole-object check refuses the file; without a symtab the report
     // is kept until taken.
    STDbg* o = make_object(32);
    // Written as 32 and patched to 31: without macros only the Code Trees
    // differ between the two.
    for (int t : {STDBG_HASHDEFINES, STDBG_HASHDEFINEHASHS}) STDbg_TableFree(o, t);
    std::string p31 = temp_path("trees31.dbg");
    ASSERT_EQ(STDbg_Write(o, nullptr, p31.c_str()), 0);
    STDbg_Free(o);
    sttest::Bytes b = read_bytes(p31);
    b[23] = 31;
    write_bytes(p31, b);
    sttest::Messages msgs;
    EXPECT_EQ(STDbg_Read(nullptr, nullptr, p31.c_str(), 0), nullptr);
    EXPECT_TRUE(msgs.contains("[STDbg_CheckSanity] table with index 18 is not loaded, but its "
                              "table size is 1"))
        << msgs.text();
    EXPECT_TRUE(msgs.contains("failed while reading \"" + p31 + "\"")) << msgs.text();
    int code = 0;
    char* text = STDbg_TakeLastError(&code, 1);
    EXPECT_EQ(code, 12);
    EXPECT_STREQ(text, ("Corruption in symbol file is detected:\n" + p31).c_str());
    gen_hook_free(text);
    // The same read under NoSanityCheck succeeds.
    ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 1);
    STDbg* r = STDbg_Read(nullptr, nullptr, p31.c_str(), 0);
    EXPECT_NE(r, nullptr);
    STDbg_DetachFrom(r);
  }
}

TEST_F(DbgObject, MagicCheck) {
  sttest::Messages msgs;
  STDbg* w = make_object(36);
  std::string path = temp_path("magic.dbg");
  ASSERT_EQ(STDbg_Write(w, nullptr, path.c_str()), 0);
  STDbg_Free(w);
  const char* older = "..bof.a.2Ec..b..5f3e2a00..00001234";  // ours is younger
  const char* other = "..bof.a.2Ec..c..5f3e2a10..00001234";

  STDbg* r = STDbg_ReadWithMagicCheck(nullptr, nullptr, path.c_str(), 0, kMagic, 0, 0, 0);
  ASSERT_NE(r, nullptr) << msgs.text();
  EXPECT_EQ(r->fMagicYounger, 0);
  STDbg_DetachFrom(r);

  r = STDbg_ReadWithMagicCheck(nullptr, nullptr, path.c_str(), 0, older, 1, 1, 0);
  ASSERT_NE(r, nullptr) << msgs.text();
  EXPECT_EQ(r->fMagicYounger, 1);
  EXPECT_EQ(r->tables[STDBG_ATTRIBUTES].count, 1);
  STDbg_DetachFrom(r);

  struct Case {
    const char* expected;
    int acceptYounger;
    int r;
  } cases[] = {{older, 0, 5}, {other, 1, 1}, {nullptr, 1, -1}};
  for (const Case& c : cases) {
    msgs.clear();
    STDbg_ResetFileErrorsForTesting();
    EXPECT_EQ(STDbg_ReadWithMagicCheck(nullptr, nullptr, path.c_str(), 0, c.expected, 0,
                                       c.acceptYounger, 0),
              nullptr);
    std::string want = std::string("magic from dbg (") + kMagic + ") does not match magic from dlo (" +
                       (c.expected ? c.expected : "null") + "): " + std::to_string(c.r);
    EXPECT_TRUE(msgs.contains(want)) << msgs.text();
    char* text = STDbg_TakeLastError(nullptr, 1);
    EXPECT_STREQ(text, ("Corruption (invalid magic) in symbol file is detected:\n" + path).c_str());
    gen_hook_free(text);
  }
  // Quiet: nothing said, nothing recorded.
  msgs.clear();
  EXPECT_EQ(STDbg_ReadWithMagicCheck(nullptr, nullptr, path.c_str(), 0, other, 1, 0, 0), nullptr);
  EXPECT_EQ(msgs.size(), 0u) << msgs.text();
  EXPECT_EQ(STDbg_TakeLastError(nullptr, 1), nullptr);
}

TEST_F(DbgObject, DloMemberInsideALargerFile) {
  sttest::Messages msgs;
  STDbg* w = make_object(41, 1);
  FILE* f = std::tmpfile();
  std::vector<uint8_t> junk(4096, 0x5A);
  std::fwrite(junk.data(), 1, junk.size(), f);
  ASSERT_EQ(STDbg_Write(w, f, nullptr), 0) << msgs.text();
  long end = std::ftell(f);
  std::fwrite(junk.data(), 1, 100, f);  // the next member
  std::fseek(f, 4096, SEEK_SET);
  STDbg* r = STDbg_Read(nullptr, f, nullptr, 0);
  ASSERT_NE(r, nullptr) << msgs.text();
  EXPECT_STREQ(r->fileName, "UNKNOWN");
  EXPECT_EQ(r->fIsDlOFile, 1);
  EXPECT_EQ(r->dnmStringBase, 1000);
  w->numTables = r->numTables;
  sttest::expect_same_lines(tables_of(r), tables_of(w));
  // Offsets count from the member's start, so the first table lies inside
  // the member.
  for (int t = 0; t < STDBG_NUM_TABLES; ++t) EXPECT_LT(r->head[t].offset, end - 4096) << t;
  EXPECT_EQ(STDbg_ReReadHead(r), 1);  // the file is closed once read
  STDbg_DetachFrom(r);
  STDbg_Free(w);
  std::fclose(f);
}

TEST_F(DbgObject, ReReadHeadReadsTheFieldsAfterTheMagicAgain) {
  STDbg* w = make_object(27);
  std::string path = temp_path("reread.dbg");
  ASSERT_EQ(STDbg_Write(w, nullptr, path.c_str()), 0);
  STDbg_Free(w);
  sttest::Messages msgs;
  STDbg* r = STDbg_Open(nullptr, nullptr, path.c_str(), 0, 0, 0);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(STDbg_ReReadHead(r), 0) << msgs.text();
  EXPECT_EQ(r->head[STDBG_ATTRIBUTES].max, 1);
  r->head[STDBG_ATTRIBUTES].max = 77;
  ASSERT_EQ(STDbg_ReReadHead(r), 0);
  EXPECT_EQ(r->head[STDBG_ATTRIBUTES].max, 1);
  EXPECT_EQ(r->language, 3);
  ASSERT_EQ(STDbg_ReadTables(r), r) << msgs.text();
  STDbg_DetachFrom(r);
}

TEST_F(DbgObject, DirectoryClaimsAreBoundedBeforeAllocation) {
  STDbg* w = make_object(36);
  std::string path = temp_path("claims.dbg");
  ASSERT_EQ(STDbg_Write(w, nullptr, path.c_str()), 0);
  STDbg_Free(w);
  STDbg* r = STDbg_Open(nullptr, nullptr, path.c_str(), 0, 0, 0);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(STDbg_ReadHead(r->gfile, r), 0);
  STDbg_ApplyLoadConfiguration(r);
  sttest::Messages msgs;
  struct Case {
    int t;
    int32_t max;
    int rc;
  } cases[] = {
      {STDBG_ATTRIBUTES, 1, 0},
      {STDBG_ATTRIBUTES, 0x7FFFFFFF, 1},
      {STDBG_CROSSREFERENCES, 4000, 1},
      {STDBG_SYMCOPYFORWARD, 1 << 30, 1},
      {STDBG_STRINGS, 100000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    msgs.clear();
    STDbg_FreeTables(r);
    int32_t keep = r->head[c.t].max;
    r->head[c.t].max = c.max;
    EXPECT_EQ(STDbg_AllocTables(r->gfile, r), c.rc);
    if (c.rc) {
      EXPECT_TRUE(msgs.contains(std::string("table \"") + STDbg_TableName(r, c.t) + "\" of \"" +
                                path + "\" claims " + std::to_string(c.max) +
                                " records, more than the file holds"))
          << msgs.text();
      EXPECT_TRUE(msgs.contains("Error while allocating tables for \"" + path + "\""));
      for (int t = 0; t < STDBG_NUM_TABLES; ++t) EXPECT_EQ(r->tables[t].array, nullptr);
    }
    r->head[c.t].max = keep;
  }
  // No file stores the location index: what the directory claims of it is
  // dropped, so that the index is built from the records and never taken
  // from zeroed memory.
  STDbg_FreeTables(r);
  r->head[STDBG_REFERENCES].max = 3;
  EXPECT_EQ(STDbg_AllocTables(r->gfile, r), 0) << msgs.text();
  EXPECT_EQ(r->head[STDBG_REFERENCES].max, 0);
  EXPECT_EQ(r->tables[STDBG_REFERENCES].array, nullptr);
  EXPECT_EQ(r->tables[STDBG_REFERENCES].count, 0);
  // Frames of no known format cannot be held, checks or not.
  ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 1);
  STDbg_FreeTables(r);
  r->frameFormat = 0;
  EXPECT_EQ(STDbg_AllocTables(r->gfile, r), 1);
  EXPECT_TRUE(r->head[STDBG_FRAMES].state & ST_TABLE_NOT_WANTED);
  r->head[STDBG_FRAMES].state = 0;
  r->frameFormat = 9;
  EXPECT_EQ(STDbg_AllocTables(r->gfile, r), 1);
  STDbg_Free(r);
}

TEST_F(DbgObject, ElementSizesAndMapping) {
  STDbg d{};
  struct Case {
    int t;
    uint8_t format;
    int size;
  } cases[] = {
      {STDBG_STRINGS, 0, 1},     {STDBG_AUXTYPES, 0, 1},
      {STDBG_AUXS, 0, 4},        {STDBG_SYMCOPYFORWARD, 0, 4},
      {STDBG_IAUXINDIRECTS, 0, 4}, {STDBG_FRAMES, 0, 0},
      {STDBG_FRAMES, 1, int(sizeof(STFrame1))}, {STDBG_FRAMES, 2, int(sizeof(STFrame2))},
      {STDBG_FRAMES, 3, -1},     {STDBG_ATTRIBUTES, 0, int(sizeof(STAttribute))},
      {21, 0, -1},               {-1, 0, -1},
  };
  for (const Case& c : cases) {
    d.frameFormat = c.format;
    EXPECT_EQ(STDbg_TableElementSize(&d, c.t), c.size) << c.t << " " << int(c.format);
  }
  // No file offers a mapping, so nothing can be mapped.
  sttest::GFileRoundTrip rt(1, GADR_MODE_32BIT, 1);
  for (int t = 0; t < STDBG_NUM_TABLES; ++t) EXPECT_FALSE(STDbg_TableCanMap(&d, t, rt.in())) << t;
}

TEST_F(DbgObject, GrowthKeepsContentsAndClearsTheRest) {
  sttest::Messages msgs;
  STDbg d{};
  d.fileName = gen_strdup("g.dbg");
  ASSERT_EQ(STDbg_TableSetSize(&d, STDBG_ATTRIBUTES, 10), 0);
  EXPECT_EQ(d.tables[STDBG_ATTRIBUTES].count, 10);
  EXPECT_EQ(d.head[STDBG_ATTRIBUTES].max, 10);
  auto* a = static_cast<STAttribute*>(d.tables[STDBG_ATTRIBUTES].array);
  for (int i = 0; i < 10; ++i) a[i] = {i + 1, i + 2};
  ST_SetDebugFlagFNumber(STFLAG_reportTableDoubling, 1);
  ASSERT_EQ(STDbg_TableGrow(&d, STDBG_ATTRIBUTES, 1), 0);
  EXPECT_EQ(d.head[STDBG_ATTRIBUTES].max, 21);
  EXPECT_TRUE(msgs.contains("[STDbg_TableDouble] Attributes from 10 to 21")) << msgs.text();
  a = static_cast<STAttribute*>(d.tables[STDBG_ATTRIBUTES].array);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(a[i].value, i + 2);
  for (int i = 10; i < 21; ++i) EXPECT_EQ(a[i].name, 0);
  EXPECT_EQ(d.tables[STDBG_ATTRIBUTES].count, 10);  // the caller keeps the count
  ASSERT_EQ(STDbg_TableReserveFromHeadSize(&d, STDBG_STRINGS, STDBG_ATTRIBUTES, 3), 0);
  EXPECT_EQ(d.head[STDBG_STRINGS].max, 24);
  EXPECT_EQ(STDbg_TableDouble(&d, 21, 5), -1);
  EXPECT_EQ(STDbg_TableGrow(&d, STDBG_FRAMES, 1), -1);  // format 0 holds no records
  // Growth while reading a file stops at the limit instead of ending the
  // process.
  d.fReading = 1;
  d.tables[STDBG_AUXS].count = 0x1FFFFFFC;
  EXPECT_EQ(STDbg_TableGrow(&d, STDBG_AUXS, 1), -1);
  d.tables[STDBG_AUXS].count = 0;
  STDbg_Free(&d);
}

// Setting a size past the room a table has grows the array before the
// count claims the new records.
TEST_F(DbgObject, SetSizeGrowsTheArrayBeforeTheCountClaimsIt) {
  STDbg d{};
  sttest::BlockSizes blocks;
  ASSERT_EQ(STDbg_TableSetSize(&d, STDBG_ATTRIBUTES, 2), 0);
  auto* a = static_cast<STAttribute*>(d.tables[STDBG_ATTRIBUTES].array);
  a[0] = {2, 3};
  a[1] = {4, 5};
  ASSERT_EQ(STDbg_TableSetSize(&d, STDBG_ATTRIBUTES, 6), 0);
  EXPECT_EQ(d.tables[STDBG_ATTRIBUTES].count, 6);
  EXPECT_EQ(d.head[STDBG_ATTRIBUTES].max, 6);
  a = static_cast<STAttribute*>(d.tables[STDBG_ATTRIBUTES].array);
  EXPECT_GE(blocks.of(a), 6 * sizeof(STAttribute));
  EXPECT_EQ(a[1].value, 5);
  for (int i = 2; i < 6; ++i) EXPECT_EQ(a[i].name, 0) << i;
  // A table that holds no records keeps its count.
  d.frameFormat = 0;
  EXPECT_EQ(STDbg_TableSetSize(&d, STDBG_FRAMES, 3), -1);
  EXPECT_EQ(d.tables[STDBG_FRAMES].count, 0);
  STDbg_Free(&d);
}

}  // namespace

namespace {

std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> out;
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return out;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, f)) {
    std::string l(buf);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    out.push_back(l);
  }
  std::fclose(f);
  return out;
}

// Fixtures written by an independent writer from the documented layout: each
// reads as its expectation says, and the "-rw" ones are written back byte for
// byte.
TEST_F(DbgObject, IndependentFixturesReadAndWriteBackByteForByte) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(ST_DBG_GOLDEN_DIR)) {
    std::string p = entry.path().string();
    if (p.ends_with(".dbg") || p.ends_with(".dlo")) names.push_back(p);
  }
  std::sort(names.begin(), names.end());
  ASSERT_GE(names.size(), 40u);
  for (const std::string& file : names) {
    SCOPED_TRACE(file);
    const std::string stem = file.substr(0, file.size() - 4);
    ST_SetDebugFlagFNumber(STFLAG_compress, stem.find("-plain") == std::string::npos);
    sttest::Messages msgs;
    STDbg* d = STDbg_Read(nullptr, nullptr, file.c_str(), 0);
    ASSERT_NE(d, nullptr) << msgs.text();
    sttest::expect_same_lines(sttest::dump_dbg(d), lines_of(stem + ".expect"));
    if (stem.ends_with("-rw")) {
      std::string out = temp_path("golden" + file.substr(file.size() - 4));
      ASSERT_EQ(STDbg_Write(d, nullptr, out.c_str()), 0) << msgs.text();
      EXPECT_TRUE(read_bytes(out) == read_bytes(file)) << "written back differently";
    }
    EXPECT_FALSE(msgs.contains("rror")) << msgs.text();
    STDbg_DetachFrom(d);
  }
}

// A debug object cut at any length is refused as too short, with the
// checks on and off (a cut before a table that the directory sizes is named
// by the allocation's refusal instead of the place).
TEST_F(DbgObject, CutAtAnyLengthIsRefusedAsTooShort) {
  for (const char* name : {"v10-rw.dbg", "v20-rw.dbg", "v30-rw.dbg", "v41-rw.dbg",
                           "v17-plain-rw.dbg", "dlo-v41-rw.dlo"}) {
    const sttest::Bytes whole = read_bytes(std::string(ST_DBG_GOLDEN_DIR) + "/" + name);
    ASSERT_GT(whole.size(), 200u) << name;
    ST_SetDebugFlagFNumber(STFLAG_compress, std::string(name).find("-plain") == std::string::npos);
    for (int checksOff : {0, 1}) {
      SCOPED_TRACE(std::string(name) + (checksOff ? ", checks off" : ", checks on"));
      ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, checksOff);
      const std::string path = temp_path("cut.dbg");
      write_bytes(path, whole);
      sttest::expect_every_cut_too_short(path, 0, whole.size(), [&](size_t) {
        sttest::Messages msgs;
        STDbg* d = STDbg_Read(nullptr, nullptr, path.c_str(), 0);
        const bool refused = d == nullptr;
        STDbg_DetachFrom(d);
        return std::pair(refused, msgs.text());
      });
    }
  }
}

// Tables stand where the directory says, with the checks on: a table one
// byte off its recorded start whose shifted records still decode and end
// with their marker (Frames, whose every record passes its check) shows at
// the end of the table before it, which names it; the Sym Copy Forward
// table, read where the symbols end, is refused when its recorded start
// differs.  With the checks off these read.
TEST_F(DbgObject, TablesOffTheirRecordedStartAreRefused) {
  const std::string golden = std::string(ST_DBG_GOLDEN_DIR) + "/v41-rw.dbg";
  const sttest::Bytes sound = read_bytes(golden);
  STDbg* d = STDbg_Read(nullptr, nullptr, golden.c_str(), 0);
  ASSERT_NE(d, nullptr);
  std::vector<int64_t> offsets;
  for (const STTable& e : d->head) offsets.push_back(e.offset);
  const std::string path = temp_path("m.dbg");
  for (int t : {STDBG_FRAMES, STDBG_SYMCOPYFORWARD}) {
    for (int delta : {1, -1}) {
      const std::string table = STDbg_TableName(d, t);
      SCOPED_TRACE(table + (delta > 0 ? " +1" : " -1"));
      const sttest::Bytes b = sttest::with_table_start_moved(sound, offsets, true, size_t(t), delta);
      ASSERT_FALSE(b.empty());
      write_bytes(path, b);
      ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 0);
      sttest::Messages msgs;
      EXPECT_EQ(STDbg_Read(nullptr, nullptr, path.c_str(), 0), nullptr);
      const int64_t start = d->head[t].offset;
      std::string said;
      if (t == STDBG_SYMCOPYFORWARD)
        said = "table \"Sym Copy Forward\" of \"" + path +
               "\" does not start where the directory says (byte " + std::to_string(start + delta) +
               "): the records of table \"Syms\" before it end at byte " + std::to_string(start);
      else if (delta > 0)
        said = ", where no table starts: the next, \"Frames\", starts at byte " +
               std::to_string(start + 1);
      else
        said = ", past the recorded start of \"Frames\" (byte " + std::to_string(start - 1) + ")";
      EXPECT_TRUE(msgs.contains(said)) << said << "\n" << msgs.text();
      ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 1);
      STDbg* r = STDbg_Read(nullptr, nullptr, path.c_str(), 0);
      EXPECT_NE(r, nullptr) << msgs.text();
      STDbg_DetachFrom(r);
    }
  }
  STDbg_DetachFrom(d);
}

}  // namespace
