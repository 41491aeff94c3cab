// Debug-object tables of frames, typedefs, macros, calls, references,
// attributes and stack frames: round trips at each format boundary, the
// version-dependent fields, the packed cross-reference reader, the record
// checks and hostile directory claims.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gen_mem.h"
#include "gen_str.h"
#include "container/gfile_test_util.h"
#include "dbgobj/st_dbgobj.h"
#include "dbgobj/st_dbgtab.h"
#include "namemap/st_dnm.h"
#include "base/st_test_util.h"

namespace {

using sttest::GFileRoundTrip;

// Builds debug-object tables by hand, writes them through the per-table IO functions into a
// round-trip file and reads them back into a second STDbg for comparison. The third argument of
// each IO function picks the direction, 1 to write and 0 to read. Between the two, a test copies
// the directory heads from the written object to the reading one and clears their state, since the
// reader takes its record counts and limits from there. The last tests skip the file and call the
// check functions on hand-made records. Each STDbg holding tables owns its arrays until
// STDbg_Free.
class DbgTables : public sttest::FreshFlags {};

// Sets both counts that describe a table, the loaded one in tables[t] and the directory one in
// head[t], to the same number. It leaves head[t].state alone, so a test whose check looks at the
// state has to mark the table as loaded itself.
template <typename R>
void fill(STDbg& d, int t, const std::vector<R>& records) {
  d.tables[t].count = int32_t(records.size());
  // max + 1 zeroed records, as a read allocates them.
  d.tables[t].array = gen_hook_calloc(records.size() + 1, sizeof(R));
  memcpy(d.tables[t].array, records.data(), records.size() * sizeof(R));
  d.head[t].max = int32_t(records.size());
}

// The cast is unchecked, so R must match what the table holds; for STDBG_FRAMES that depends on
// the frame format, STFrame1 for 1 and STFrame2 for 2. With frame format 0 the frame array is null
// after a read and must not be indexed.
template <typename R>
const R* table(const STDbg& d, int t) {
  return static_cast<const R*>(d.tables[t].array);
}

// An object whose tables reference each other soundly: 3 files, 8 syms, 4
// frames, 40 string bytes.
STDbg source(int32_t version, uint8_t frameFormat, std::mt19937& rng) {
  STDbg d{};
  d.version = version;
  d.fileName = gen_strdup("src.dbg");
  d.frameFormat = frameFormat;
  d.head[STDBG_FRAMES].option1 = frameFormat;
  // Syms and Files get a directory count only, with no records behind it. The index checks compare
  // against these counts, so that is enough for iSym and iFile to have limits.
  d.head[STDBG_SYMS].max = 8;
  d.head[STDBG_FILES].max = 3;
  std::vector<uint8_t> strings(40);
  for (auto& b : strings) b = uint8_t('a' + rng() % 26);
  fill(d, STDBG_STRINGS, strings);
  // Gives 0 to 40. The value 40 equals the number of string bytes and is meant to occur, because
  // the string check accepts an offset equal to the count.
  auto str = [&]() { return int64_t(rng() % 41); };
  // Gives -1 to n - 1, so the "none" value and each valid index can turn up. For example, idx(3)
  // draws from 0 to 3 and yields -1, 0, 1 or 2, which suits the three files.
  auto idx = [&](int n) { return int32_t(rng() % (n + 1)) - 1; };
  const bool wide = version >= 36;
  // From version 36 the values may exceed 32 bits: the shift binds before the xor, so a 32-bit
  // draw moved up by 20 gives as much as 52 bits, never negative. Below 36 the draw is cut to a
  // signed 32-bit value, as those versions must bring it back unchanged. The second value of a
  // frame is negated so that wide tables hold both signs.
  auto val = [&]() {
    return wide ? int64_t(rng()) << 20 ^ int64_t(rng()) : int64_t(int32_t(rng()));
  };
  if (frameFormat == 1) {
    std::vector<STFrame1> f(4);
    for (auto& r : f) r = {val(), -val(), uint32_t(rng())};
    fill(d, STDBG_FRAMES, f);
  } else if (frameFormat == 2) {
    std::vector<STFrame2> f(4);
    for (auto& r : f) r = {val(), -val(), uint32_t(rng()), uint32_t(rng())};
    fill(d, STDBG_FRAMES, f);
  }
  std::vector<STTypedef> td(5);
  for (auto& r : td) r = {str(), idx(8)};
  fill(d, STDBG_TYPEDEFS, td);
  std::vector<STHashDefine> hd(6);
  // The sixth field, iPrev, is -1 for the first macro and at most i - 1 for the others, so a chain
  // runs only towards earlier records.
  for (int i = 0; i < 6; ++i)
    hd[size_t(i)] = {str(), str(), idx(3), idx(900), idx(80), i == 0 ? -1 : idx(i), nullptr, 0};
  fill(d, STDBG_HASHDEFINES, hd);
  // Buckets hold -1 for empty or an index into the six macros above, so 5 is the highest that
  // passes the check.
  fill(d, STDBG_HASHDEFINEHASHS, std::vector<int32_t>{-1, 5, 0, -1, 2});
  std::vector<STStaticCall> sc(7);
  for (auto& r : sc) {
    // Older files store no flags, so their targets are all names.
    r.flags = version >= 33 ? uint8_t(rng() % 32) : 0;
    // One flag bit decides whether target is a symbol index or a string offset, so flags must be
    // set first. About a third of the name targets are forced to 0, because below version 33 the
    // reader derives the flags from whether the preceding target is 0, and both outcomes should
    // occur.
    r.target = (r.flags & ST_CALL_TARGET_IS_SYM) ? idx(8) : (rng() % 3 ? str() : 0);
  }
  fill(d, STDBG_STATICCALLS, sc);
  std::vector<STCrossReference> xr(50);
  // Below version 37 the check does not hold iSym against the Syms count, so values up to 199 are
  // used there although the object claims only 8 symbols. From 37 on the index has to stay below
  // 8. The type stays below 18, the first value refused.
  for (auto& r : xr)
    r = {idx(version >= 37 ? 8 : 200), idx(3), int32_t(rng() % 100000) - 1, idx(300),
         uint8_t(rng() % 18)};
  fill(d, STDBG_CROSSREFERENCES, xr);
  fill(d, STDBG_INCLUDEREFERENCES, std::vector<int32_t>{2, 0, -1, 1});
  std::vector<STCodeTree> ct(4);
  // The three kinds are drawn right up to their limits: 24, 15 and 48 are the highest that can
  // come out, and the check refuses 25 as a statementKind and 49 as an opKind.
  for (auto& r : ct)
    r = {idx(8), uint32_t(rng()), uint32_t(rng() % 256), uint8_t(rng() % 25), uint8_t(rng() % 16),
         uint8_t(rng() % 49)};
  fill(d, STDBG_CODETREES, ct);
  std::vector<STAttribute> at(3);
  for (auto& r : at) r = {str(), str()};
  fill(d, STDBG_ATTRIBUTES, at);
  std::vector<STActualCall> ac(5);
  for (auto& r : ac) {
    r.flags = uint16_t(rng() % 0x2000);
    r.value = val();
    r.target = (r.flags & ST_CALL_TARGET_IS_SYM) ? idx(8) : str();
  }
  fill(d, STDBG_ACTUALCALLS, ac);
  std::vector<STStackFrame> sf(3);
  for (auto& r : sf) {
    r = STStackFrame{};
    r.adr = gadr_make(uint64_t(rng()) << 3);
    // With frame format 0 there are no frame records to point at, so -1 is the only index used.
    r.iFrame = frameFormat ? idx(4) : -1;
    r.iSym = idx(8);
    // One draw in four gives -1 for no register. The rest stay below 0x10000000, the value the
    // record check refuses.
    r.reg = rng() % 4 ? int32_t(rng() % 0x10000000) : -1;
  }
  fill(d, STDBG_STACKFRAMES, sf);
  return d;
}

using TableIO = int (*)(GFile*, STDbg*, int);
// Writing and reading both walk this list from top to bottom, so the tables are read in the order
// in which they were written. A table added here is also covered by the count comparison in the
// round-trip test, but its fields need their own comparison there.
const struct {
  int t;
  TableIO io;
} kTables[] = {
    {STDBG_STRINGS, STDbg_StringTableIO},
    {STDBG_FRAMES, STDbg_FrameTableIO},
    {STDBG_TYPEDEFS, STDbg_TypedefTableIO},
    {STDBG_HASHDEFINEHASHS, STDbg_HashDefineHashTableIO},
    {STDBG_HASHDEFINES, STDbg_HashDefineTableIO},
    {STDBG_STATICCALLS, STDbg_StaticCallTableIO},
    {STDBG_CROSSREFERENCES, STDbg_CrossReferenceTableIO},
    {STDBG_INCLUDEREFERENCES, STDbg_IncludeReferenceTableIO},
    {STDBG_CODETREES, STDbg_CodeTreeTableIO},
    {STDBG_ATTRIBUTES, STDbg_AttributeTableIO},
    {STDBG_ACTUALCALLS, STDbg_ActualCallTableIO},
    {STDBG_STACKFRAMES, STDbg_StackFrameTableIO},
};

// Writes every table of w, then reads them into a record that knows only
// w's version, frame format, the counts the checks need and the directory.
STDbg write_and_read(STDbg& w, int compressed, int* readResult, int rawArrays = 1) {
  GFileRoundTrip rt(compressed, GADR_MODE_64BIT, rawArrays);
  for (const auto& k : kTables) EXPECT_EQ(k.io(rt.out(), &w, 1), 0) << k.t;
  EXPECT_FALSE(gf_has_error(rt.out()));
  STDbg r{};
  r.version = w.version;
  r.fileName = gen_strdup("t.dbg");
  r.frameFormat = w.frameFormat;
  for (int t = 0; t < STDBG_NUM_TABLES; ++t) {
    // The heads are copied only after the writes, so they carry what writing put into them, such
    // as the table offsets. The state is cleared so that a table counts as read later only if the
    // read itself marked it.
    r.head[t] = w.head[t];
    r.head[t].state = 0;
  }
  if (w.version < 32) r.head[STDBG_CODETREES].max = 0;  // no such table then
  *readResult = 0;
  for (const auto& k : kTables) {
    int rc = k.io(rt.in(), &r, 0);
    // The added 100 keeps the result nonzero even for a table whose index is 0.
    if (rc) *readResult = k.t + 100;
    EXPECT_EQ(rc, 0) << "table " << k.t;
  }
  return r;
}

// The versions sit on both sides of each format change: 28 adds a macro's file and line, 32 its
// column and the code trees, 33 the static call flags, 34 a wider iPrev, 36 wide values and 37 the
// symbol limit on cross references. The seed is fixed, so a failure repeats, while the shared
// generator gives each combination different records.
TEST_F(DbgTables, EveryTableRoundTripsAtEachVersion) {
  sttest::Messages msgs;
  std::mt19937 rng(145);
  for (int32_t v : {27, 28, 31, 32, 33, 34, 35, 36, 37, 41}) {
    for (int compressed : {0, 1}) {
      for (uint8_t format : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "version " << v << " compressed " << compressed
                                        << " format " << int(format));
        STDbg w = source(v, format, rng);
        int rc = 0;
        STDbg r = write_and_read(w, compressed, &rc);
        ASSERT_EQ(rc, 0) << msgs.text();
        for (const auto& k : kTables) {
          if (k.t == STDBG_CODETREES && v < 32) {
            EXPECT_EQ(r.tables[k.t].count, 0);
            continue;
          }
          EXPECT_TRUE(STDbg_TableWasRead(&r, k.t)) << k.t;
          EXPECT_EQ(r.tables[k.t].count, w.tables[k.t].count) << k.t;
        }
        EXPECT_EQ(0, memcmp(r.tables[STDBG_STRINGS].array, w.tables[STDBG_STRINGS].array, 40));
        if (format == 1) {
          for (int i = 0; i < 4; ++i) {
            auto a = table<STFrame1>(w, STDBG_FRAMES)[i], b = table<STFrame1>(r, STDBG_FRAMES)[i];
            EXPECT_EQ(a.frameValue0, b.frameValue0);
            EXPECT_EQ(a.frameValue1, b.frameValue1);
            EXPECT_EQ(a.frameWord0, b.frameWord0);
          }
        } else if (format == 2) {
          for (int i = 0; i < 4; ++i) {
            auto a = table<STFrame2>(w, STDBG_FRAMES)[i], b = table<STFrame2>(r, STDBG_FRAMES)[i];
            EXPECT_EQ(a.frameValue0, b.frameValue0);
            EXPECT_EQ(a.frameWord1, b.frameWord1);
          }
        } else {
          EXPECT_EQ(r.tables[STDBG_FRAMES].count, 0);
          EXPECT_EQ(r.tables[STDBG_FRAMES].array, nullptr);
        }
        for (int i = 0; i < 5; ++i) {
          EXPECT_EQ(table<STTypedef>(w, STDBG_TYPEDEFS)[i].name, table<STTypedef>(r, STDBG_TYPEDEFS)[i].name);
          EXPECT_EQ(table<STTypedef>(w, STDBG_TYPEDEFS)[i].iSym, table<STTypedef>(r, STDBG_TYPEDEFS)[i].iSym);
        }
        EXPECT_EQ(0, memcmp(r.tables[STDBG_HASHDEFINEHASHS].array,
                            w.tables[STDBG_HASHDEFINEHASHS].array, 5 * 4));
        for (int i = 0; i < 6; ++i) {
          auto a = table<STHashDefine>(w, STDBG_HASHDEFINES)[i];
          auto b = table<STHashDefine>(r, STDBG_HASHDEFINES)[i];
          EXPECT_EQ(a.name, b.name);
          EXPECT_EQ(a.value, b.value);
          EXPECT_EQ(a.iPrev, b.iPrev);
          // Fields that a version does not store must come back as -1, not as the 0 left by the
          // zeroed allocation, since 0 is a valid file index.
          EXPECT_EQ(b.iFile, v >= 28 ? a.iFile : -1);
          EXPECT_EQ(b.iLine, v >= 28 ? a.iLine : -1);
          EXPECT_EQ(b.iCol, v >= 32 ? a.iCol : -1);
          EXPECT_EQ(b.dbg, &r);
        }
        for (int i = 0; i < 7; ++i) {
          auto a = table<STStaticCall>(w, STDBG_STATICCALLS);
          auto b = table<STStaticCall>(r, STDBG_STATICCALLS);
          EXPECT_EQ(a[i].target, b[i].target);
          if (v >= 33) {
            EXPECT_EQ(a[i].flags, b[i].flags);
          } else {
            // Without stored flags the reader sets flag 1 on a call whose predecessor has a
            // nonzero target, so a zero target ends a run. Targets 7, 0, 3 give flags 0, 1, 0: the
            // first call has no predecessor, the second follows 7 and the third follows 0.
            EXPECT_EQ(b[i].flags, (i > 0 && a[i - 1].target != 0) ? 1 : 0) << i;
          }
        }
        for (int i = 0; i < 50; ++i) {
          auto a = table<STCrossReference>(w, STDBG_CROSSREFERENCES)[i];
          auto b = table<STCrossReference>(r, STDBG_CROSSREFERENCES)[i];
          EXPECT_EQ(a.iSym, b.iSym);
          EXPECT_EQ(a.iFile, b.iFile);
          EXPECT_EQ(a.iLine, b.iLine);
          EXPECT_EQ(a.iCol, b.iCol);
          EXPECT_EQ(a.refType, b.refType);
        }
        EXPECT_EQ(0, memcmp(r.tables[STDBG_INCLUDEREFERENCES].array,
                            w.tables[STDBG_INCLUDEREFERENCES].array, 4 * 4));
        for (int i = 0; v >= 32 && i < 4; ++i) {
          auto a = table<STCodeTree>(w, STDBG_CODETREES)[i], b = table<STCodeTree>(r, STDBG_CODETREES)[i];
          EXPECT_EQ(a.iSym, b.iSym);
          EXPECT_EQ(a.link, b.link);
          EXPECT_EQ(a.isType, b.isType);
          EXPECT_EQ(a.statementKind, b.statementKind);
          EXPECT_EQ(a.exprKind, b.exprKind);
          EXPECT_EQ(a.opKind, b.opKind);
        }
        for (int i = 0; i < 3; ++i) {
          EXPECT_EQ(table<STAttribute>(w, STDBG_ATTRIBUTES)[i].value,
                    table<STAttribute>(r, STDBG_ATTRIBUTES)[i].value);
          auto a = table<STStackFrame>(w, STDBG_STACKFRAMES)[i];
          auto b = table<STStackFrame>(r, STDBG_STACKFRAMES)[i];
          EXPECT_EQ(gadr_to_u64(&a.adr), gadr_to_u64(&b.adr));
          EXPECT_EQ(a.iFrame, b.iFrame);
          EXPECT_EQ(a.iSym, b.iSym);
          EXPECT_EQ(a.reg, b.reg);
        }
        for (int i = 0; i < 5; ++i) {
          auto a = table<STActualCall>(w, STDBG_ACTUALCALLS)[i];
          auto b = table<STActualCall>(r, STDBG_ACTUALCALLS)[i];
          EXPECT_EQ(a.flags, b.flags);
          EXPECT_EQ(a.value, b.value);
          EXPECT_EQ(a.target, b.target);
        }
        STDbg_Free(&w);
        STDbg_Free(&r);
      }
    }
  }
}

// The bytes of one table written alone.
sttest::Bytes table_bytes(STDbg& d, TableIO io, int compressed) {
  GFileRoundTrip rt(compressed, GADR_MODE_32BIT);
  EXPECT_EQ(io(rt.out(), &d, 1), 0);
  return rt.body();
}

// The object is written uncompressed, where each field has a fixed width and byte positions can be
// worked out. Only the version changes between the two writes, so the two extra bytes can come
// from iPrev alone.
TEST_F(DbgTables, HashDefineFieldsByVersion) {
  // Version 33: iPrev is a u16 where 0xFFFF stands for -1; from 34 a cidx.
  STDbg d{};
  d.version = 33;
  fill(d, STDBG_HASHDEFINES, std::vector<STHashDefine>{{0, 0, 1, 2, 3, -1, nullptr, 0}});
  sttest::Bytes b33 = table_bytes(d, STDbg_HashDefineTableIO, 0);
  // cidx pair (8 bytes), then the u16.
  ASSERT_GE(b33.size(), 10u);
  EXPECT_EQ(b33[8], 0xFF);
  EXPECT_EQ(b33[9], 0xFF);
  d.version = 34;
  sttest::Bytes b34 = table_bytes(d, STDbg_HashDefineTableIO, 0);
  EXPECT_EQ(b34.size(), b33.size() + 2);  // a u32 cidx in place of the u16
  EXPECT_EQ(uint32_t(b34[8] << 24 | b34[9] << 16 | b34[10] << 8 | b34[11]), 0xFFFFFFFFu);
  STDbg_Free(&d);
}

TEST_F(DbgTables, CodeTreesAreAbsentBelowVersion32) {
  STDbg d{};
  d.version = 31;
  fill(d, STDBG_CODETREES, std::vector<STCodeTree>{{1, 2, 3, 4, 5, 6}});
  // Empty means that not one byte is written, so below version 32 there is not even a table with
  // zero records to skip on reading.
  EXPECT_TRUE(table_bytes(d, STDbg_CodeTreeTableIO, 1).empty());
  d.version = 32;
  EXPECT_FALSE(table_bytes(d, STDbg_CodeTreeTableIO, 1).empty());
  STDbg_Free(&d);
}

// Frames of a compressed object are decoded straight from the bytes taken
// from the file: long tables of both formats, narrow and wide, with values
// of every length and sign, read back as written.
TEST_F(DbgTables, LongFrameTablesReadBackAcrossReadBlocks) {
  std::mt19937_64 rng(17);
  const int32_t n = 20000;  // several read blocks
  for (int32_t v : {35, 41}) {
    for (uint8_t format : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "version " << v << " format " << int(format));
      const int width = v >= 36 ? 64 : 32;
      // Picks the bit length first, from 1 to width, so short values are as common as long ones; a
      // flat draw would almost never give a small number. The shift is therefore 0 to 63, never
      // the undefined 64. With bits = 5, x lies in 0 to 31, and ~x turns that into -1 to -32.
      auto value = [&]() {
        const int bits = int(rng() % uint64_t(width)) + 1;
        const uint64_t x = rng() >> (64 - bits);
        const uint64_t signedValue = rng() % 2 ? ~x : x;  // as many bits, either sign
        return width == 32 ? int64_t(int32_t(uint32_t(signedValue))) : int64_t(signedValue);
      };
      // The static_cast matters: frames(size_t(n)) would be parsed as the declaration of a
      // function with a parameter n, not as a vector of n records.
      std::vector<STFrame2> frames(static_cast<size_t>(n));
      for (auto& f : frames) f = {value(), value(), uint32_t(rng()), uint32_t(rng())};
      STDbg w{};
      w.version = v;
      w.fileName = gen_strdup("frames.dbg");
      w.frameFormat = format;
      w.head[STDBG_FRAMES].option1 = format;
      // The STFrame2 list stays the reference for both formats. Format 1 takes a copy without
      // frameWord1, and for that format the comparison further down leaves the field out as well.
      if (format == 1) {
        std::vector<STFrame1> one(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
          one[size_t(i)] = {frames[size_t(i)].frameValue0, frames[size_t(i)].frameValue1,
                            frames[size_t(i)].frameWord0};
        fill(w, STDBG_FRAMES, one);
      } else {
        fill(w, STDBG_FRAMES, frames);
      }
      GFileRoundTrip rt(1, GADR_MODE_64BIT);
      ASSERT_EQ(STDbg_FrameTableIO(rt.out(), &w, 1), 0);
      STDbg r{};
      r.version = v;
      r.fileName = gen_strdup("frames.dbg");
      r.frameFormat = format;
      r.head[STDBG_FRAMES] = w.head[STDBG_FRAMES];
      r.head[STDBG_FRAMES].state = 0;
      sttest::Messages msgs;
      ASSERT_EQ(STDbg_FrameTableIO(rt.in(), &r, 0), 0) << msgs.text();
      ASSERT_EQ(r.tables[STDBG_FRAMES].count, n);
      // Mismatches are counted and checked once, as an expectation for each of 20000 records would
      // bury the log when something breaks.
      int32_t differ = 0;
      for (int32_t i = 0; i < n; ++i) {
        const STFrame2& a = frames[size_t(i)];
        if (format == 1) {
          const STFrame1& b = table<STFrame1>(r, STDBG_FRAMES)[i];
          differ += a.frameValue0 != b.frameValue0 || a.frameValue1 != b.frameValue1 ||
                    a.frameWord0 != b.frameWord0;
        } else {
          const STFrame2& b = table<STFrame2>(r, STDBG_FRAMES)[i];
          differ += a.frameValue0 != b.frameValue0 || a.frameValue1 != b.frameValue1 ||
                    a.frameWord0 != b.frameWord0 || a.frameWord1 != b.frameWord1;
        }
      }
      EXPECT_EQ(differ, 0);
      STDbg_Free(&r);
      STDbg_Free(&w);
    }
  }
}

TEST_F(DbgTables, PackedCrossReferencesFailOnATruncatedTable) {
  std::mt19937 rng(7);
  STDbg w = source(37, 1, rng);
  GFileRoundTrip rt(1, GADR_MODE_64BIT);
  ASSERT_EQ(STDbg_CrossReferenceTableIO(rt.out(), &w, 1), 0);
  // The round trip hands out only the body, so a header is built here and put in front of each cut
  // piece, which lets gf_open accept it as a debug object.
  sttest::Bytes all = sttest::header(1, GF_KIND_DEBUG_OBJECT, 1, GADR_ENCODING_64BIT, 0, 2);
  sttest::Bytes body = rt.body();
  // Cut the table in the middle of its records (the markers are lost).
  for (size_t keep : {body.size() / 2, size_t(3), body.size() - 8, body.size() - 1}) {
    sttest::Bytes bytes = all;
    bytes.insert(bytes.end(), body.begin(), body.begin() + long(keep));
    FILE* f = sttest::stream_of(bytes);
    GFile g{};
    ASSERT_EQ(gf_open(&g, f, "cut.dbg"), &g);
    STDbg r{};
    r.version = 37;
    r.head[STDBG_CROSSREFERENCES] = w.head[STDBG_CROSSREFERENCES];
    r.head[STDBG_CROSSREFERENCES].state = 0;
    // The limits match those of the source object, so the sound records pass their checks and the
    // failure comes from the missing bytes.
    r.head[STDBG_SYMS].max = 8;
    r.head[STDBG_FILES].max = 3;
    {
      sttest::Messages msgs;
      EXPECT_EQ(STDbg_ReadPackedCrossReferences(&g, &r), 1) << keep;
    }
    gf_close(&g);
    fclose(f);
    STDbg_Free(&r);
  }
  STDbg_Free(&w);
}

// Cross references written compressed into a version 41 object, and the
// object they are read back into, whose Syms and Files counts bound them.
struct PackedCrossReferences {
  STDbg w{};
  STDbg r{};
  GFileRoundTrip rt{1, GADR_MODE_64BIT};
  // Writes at once but leaves the read to the caller, who can still lower a limit in r first. The
  // write is expected to succeed even for records that the read will refuse, which is how the
  // tests get bad records into a file. Syms starts at the largest count so that it does not
  // interfere.
  PackedCrossReferences(const std::vector<STCrossReference>& xr, int32_t filesMax) {
    w.version = 41;
    w.fileName = gen_strdup("xref.dbg");
    fill(w, STDBG_CROSSREFERENCES, xr);
    EXPECT_EQ(STDbg_CrossReferenceTableIO(rt.out(), &w, 1), 0);
    r.version = 41;
    r.fileName = gen_strdup("xref.dbg");
    r.head[STDBG_CROSSREFERENCES] = w.head[STDBG_CROSSREFERENCES];
    r.head[STDBG_CROSSREFERENCES].state = 0;
    r.head[STDBG_SYMS].max = 0x7FFFFFFF;
    r.head[STDBG_FILES].max = filesMax;
  }
  ~PackedCrossReferences() {
    STDbg_Free(&r);
    STDbg_Free(&w);
  }
  // The records read that differ from what was written.
  int32_t differing(const std::vector<STCrossReference>& xr) {
    int32_t differ = 0;
    for (size_t i = 0; i < xr.size(); ++i) {
      const STCrossReference& a = xr[i];
      const STCrossReference& b = table<STCrossReference>(r, STDBG_CROSSREFERENCES)[i];
      if (a.iSym != b.iSym || a.iFile != b.iFile || a.iLine != b.iLine || a.iCol != b.iCol ||
          a.refType != b.refType)
        ++differ;
    }
    return differ;
  }
};

// Packed cross references are decoded from the bytes taken from the file,
// across its read blocks: a long table with values of every length reads
// back as written, and a damaged record deep inside it is refused with its
// check's message and the position just past it.
TEST_F(DbgTables, LongPackedCrossReferencesReadBackAcrossReadBlocks) {
  std::mt19937 rng(11);
  const int32_t n = 40000;  // several read blocks
  // Draws the upper bound first, so that small values are frequent: a flat draw over 31 bits would
  // seldom give one below 128. The result runs from -1 to the bound minus 1; for 0x7F the draw is
  // 0 to 127 and the value -1 to 126.
  auto value = [&]() {
    static const uint32_t kTops[] = {0x7F, 0x3FFF, 0x1FFFFF, 0xFFFFFFF, 0x7FFFFFFE};
    return int32_t(rng() % (kTops[rng() % 5] + 1)) - 1;
  };
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "sound");
    auto xr = std::vector<STCrossReference>(size_t(n));
    for (auto& r : xr) r = {value(), int32_t(rng() % 4) - 1, value(), value(), uint8_t(rng() % 18)};
    // Type 18 is the first one refused. The record sits at index 20003, far enough in that the
    // reader has gone through many sound records before it.
    if (damaged) xr[size_t(n / 2 + 3)].refType = 18;
    PackedCrossReferences t(xr, 3);
    sttest::Messages msgs;
    GFile* g = t.rt.in();
    if (damaged) {
      EXPECT_EQ(STDbg_CrossReferenceTableIO(g, &t.r, 0), 1);
      EXPECT_TRUE(msgs.contains("[STDbg_CheckCrossRefCallSanity] Invalid refType (18)")) << msgs.text();
      // Where the damaged record ends: the bytes of the records up to it.
      GFileRoundTrip sound(1, GADR_MODE_64BIT);
      STDbg prefix{};
      prefix.version = 41;
      // The prefix ends with the damaged record itself: indexes 0 to n / 2 + 3 make n / 2 + 4
      // records, 20004 in all. Its written length tells where the reader should have stopped.
      fill(prefix, STDBG_CROSSREFERENCES,
           std::vector<STCrossReference>(xr.begin(), xr.begin() + n / 2 + 4));
      ASSERT_EQ(STDbg_CrossReferenceTableIO(sound.out(), &prefix, 1), 0);
      int64_t at = 0;
      gf_tell64(g, &at);
      // Both sides are distances from the start of their own table, so the comparison does not
      // depend on where either table begins in its file.
      EXPECT_EQ(at - t.r.head[STDBG_CROSSREFERENCES].offset,
                int64_t(sound.body().size()) + 20 - 8 - prefix.head[STDBG_CROSSREFERENCES].offset);
      STDbg_Free(&prefix);
    } else {
      ASSERT_EQ(STDbg_CrossReferenceTableIO(g, &t.r, 0), 0) << msgs.text();
      EXPECT_EQ(t.differing(xr), 0);
    }
  }
}

// The packed reader passes a record its check would pass without asking
// the check: a record just past any of the check's limits, deep inside a
// long table, is still refused with its message, and one at every limit
// reads back.
TEST_F(DbgTables, PackedCrossReferencesJustPastTheCheckLimitsAreRefused) {
  // Record 15007 carries the case, and the records around it are sound. With these counts the
  // highest valid iSym is 4999 and the highest valid iFile 39.
  const int32_t n = 30000, at = n / 2 + 7, syms = 5000, files = 40;
  const struct {
    const char* message;
    STCrossReference record;
  } kCases[] = {
      {nullptr, {syms - 1, files - 1, -1, -1, 17}},
      {nullptr, {-1, -1, 0x7FFFFFFE, 0x7FFFFFFE, 0}},
      {"Invalid iSym (5000)", {syms, 0, 1, 1, 1}},
      {"Invalid iSym (-2)", {-2, 0, 1, 1, 1}},
      {"Invalid iFile (40)", {0, files, 1, 1, 1}},
      {"Invalid iFile (-2)", {0, -2, 1, 1, 1}},
      {"Invalid iLine (-2)", {0, 0, -2, 1, 1}},
      {"Invalid iCol (-2)", {0, 0, 1, -2, 1}},
      {"Invalid refType (18)", {0, 0, 1, 1, 18}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message ? c.message : "at the limits");
    std::vector<STCrossReference> xr(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) xr[size_t(i)] = {i % syms, i % files, 10 + i % 300, i % 90, 3};
    xr[size_t(at)] = c.record;
    PackedCrossReferences t(xr, files);
    // Lowers the limit from the constructor's largest count. It has to happen before the read,
    // which is when iSym is compared with it.
    t.r.head[STDBG_SYMS].max = syms;
    sttest::Messages msgs;
    if (c.message) {
      EXPECT_EQ(STDbg_CrossReferenceTableIO(t.rt.in(), &t.r, 0), 1);
      EXPECT_TRUE(msgs.contains(std::string("[STDbg_CheckCrossRefCallSanity] ") + c.message))
          << msgs.text();
    } else {
      ASSERT_EQ(STDbg_CrossReferenceTableIO(t.rt.in(), &t.r, 0), 0) << msgs.text();
      EXPECT_EQ(t.differing(xr), 0);
    }
  }
}

// Every record of a packed table may take its longest form: four values of
// five bytes each and the type byte.
TEST_F(DbgTables, PackedCrossReferencesOfOnlyLongestRecordsReadBack) {
  const int32_t n = 100;
  auto xr = std::vector<STCrossReference>(size_t(n));
  // The smallest value used is 0x10000000, which needs 29 bits, so none of the four fields can
  // take a shorter form. Files is given the largest count below because iFile reaches 0x10000063.
  for (int32_t i = 0; i < n; ++i)
    xr[size_t(i)] = {0x7FFFFFF0 - i, 0x10000000 + i, 0x7FFFFFFE, 0x20000000 + i, uint8_t(i % 18)};
  PackedCrossReferences t(xr, 0x7FFFFFFF);
  sttest::Messages msgs;
  ASSERT_EQ(STDbg_CrossReferenceTableIO(t.rt.in(), &t.r, 0), 0) << msgs.text();
  EXPECT_EQ(t.differing(xr), 0);
}

TEST_F(DbgTables, ADirectoryClaimPastTheFileIsRefusedBeforeAllocating) {
  sttest::Messages msgs;
  std::mt19937 rng(9);
  STDbg w = source(36, 2, rng);
  int rc = 0;
  // Claim two billion attributes: the file holds a few bytes.
  GFileRoundTrip rt(1, GADR_MODE_64BIT);
  ASSERT_EQ(STDbg_AttributeTableIO(rt.out(), &w, 1), 0);
  STDbg r{};
  r.version = 36;
  r.fileName = gen_strdup("big.dbg");
  r.head[STDBG_ATTRIBUTES] = w.head[STDBG_ATTRIBUTES];
  r.head[STDBG_ATTRIBUTES].state = 0;
  // Only the directory lies; the bytes in the file still belong to the three attributes written.
  // The null array checked afterwards shows that the claim was turned down before memory was taken
  // for it.
  r.head[STDBG_ATTRIBUTES].max = 2000000000;
  rc = STDbg_AttributeTableIO(rt.in(), &r, 0);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(r.tables[STDBG_ATTRIBUTES].array, nullptr);
  EXPECT_TRUE(msgs.contains("more than the file holds")) << msgs.text();
  STDbg_Free(&w);
  STDbg_Free(&r);
}

TEST_F(DbgTables, ABadRecordFailsTheTableUnlessChecksAreOff) {
  std::mt19937 rng(11);
  for (int off : {0, 1}) {
    ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, off);
    STDbg w = source(37, 1, rng);
    // A macro bucket past the HashDefines table.
    static_cast<int32_t*>(w.tables[STDBG_HASHDEFINEHASHS].array)[1] = 6;
    GFileRoundTrip rt(0, GADR_MODE_64BIT);
    ASSERT_EQ(STDbg_HashDefineHashTableIO(rt.out(), &w, 1), 0);
    STDbg r{};
    r.version = 37;
    r.fileName = gen_strdup("bad.dbg");
    r.head[STDBG_HASHDEFINEHASHS] = w.head[STDBG_HASHDEFINEHASHS];
    r.head[STDBG_HASHDEFINEHASHS].state = 0;
    r.head[STDBG_HASHDEFINES].max = 6;
    sttest::Messages msgs;
    // The kept error outlives an object, so it is cleared before the read and again at the end of
    // the pass; otherwise the report of the first pass would show up in the second, which expects
    // none.
    STDbg_ResetFileErrorsForTesting();
    EXPECT_EQ(STDbg_HashDefineHashTableIO(rt.in(), &r, 0), off ? 0 : 1);
    int code = 0;
    char* kept = STDbg_TakeLastError(&code, 1);
    if (!off) {
      EXPECT_TRUE(msgs.contains("Invalid iHashDefine (6)")) << msgs.text();
      // Without a symtab the report waits in the error state.
      EXPECT_EQ(code, 12);
      EXPECT_STREQ(kept, "Corruption in symbol file is detected:\nbad.dbg");
    } else {
      EXPECT_EQ(kept, nullptr);
    }
    // The text returned by STDbg_TakeLastError belongs to the caller. In the pass with checks off
    // it is null.
    gen_hook_free(kept);
    STDbg_ResetFileErrorsForTesting();
    STDbg_Free(&w);
    STDbg_Free(&r);
  }
}

TEST_F(DbgTables, RecordChecks) {
  STDbg d{};
  d.version = 37;
  d.head[STDBG_STRINGS].max = 100;
  d.head[STDBG_SYMS].max = 10;
  d.head[STDBG_FILES].max = 3;
  d.head[STDBG_FRAMES].max = 4;
  d.head[STDBG_HASHDEFINES].max = 5;
  sttest::Messages msgs;
  // The cases are run in order on one shared object, so a case that changes it must undo the
  // change before returning. The lambdas take the object as an argument and capture nothing, as
  // run is a plain function pointer. A null message means the record must pass.
  struct Case {
    const char* what;
    int (*run)(STDbg&);
    const char* message;
  } cases[] = {
      {"string = count", [](STDbg& d) { STAttribute a{100, 0}; return STDbg_CheckAttributeSanity(&d, &a); }, nullptr},
      {"string past", [](STDbg& d) { STAttribute a{101, 0}; return STDbg_CheckAttributeSanity(&d, &a); },
       "[STDbg_CheckAttributeSanity] Invalid name (0x65)"},
      {"value past", [](STDbg& d) { STAttribute a{0, -1}; return STDbg_CheckAttributeSanity(&d, &a); },
       "[STDbg_CheckAttributeSanity] Invalid value (0xffffffffffffffff)"},
      {"dnm range", [](STDbg& d) { d.dnmStringBase = 1000; d.numDnmStrings = 50; STAttribute a{1049, 0};
                                   // Names may also lie in a second range that starts at
                                   // dnmStringBase: with base 1000 and 50 strings, 1049 is the
                                   // last valid one and 1050, or 0x41a, is refused. The base goes
                                   // back to 0 for the cases that follow.
                                   int r = STDbg_CheckAttributeSanity(&d, &a); d.dnmStringBase = 0; return r; }, nullptr},
      {"dnm past", [](STDbg& d) { d.dnmStringBase = 1000; d.numDnmStrings = 50; STAttribute a{1050, 0};
                                  int r = STDbg_CheckAttributeSanity(&d, &a); d.dnmStringBase = 0; return r; },
       "Invalid name (0x41a)"},
      {"typedef sym", [](STDbg& d) { STTypedef t{0, 10}; return STDbg_CheckTypedefSanity(&d, &t); },
       "[STDbg_CheckTypedefSanity] Invalid iSym (10)"},
      {"xref sym 36", [](STDbg& d) { d.version = 36; STCrossReference x{10, -1, 0, 0, 0};
                                     // The same record, iSym 10 with 10 symbols, passes at version
                                     // 36 and is refused at 37 in the next case, so the version
                                     // has to be restored here.
                                     int r = STDbg_CheckCrossRefCallSanity(&d, &x); d.version = 37; return r; }, nullptr},
      {"xref sym 37", [](STDbg& d) { STCrossReference x{10, -1, 0, 0, 0}; return STDbg_CheckCrossRefCallSanity(&d, &x); },
       "[STDbg_CheckCrossRefCallSanity] Invalid iSym (10)"},
      {"xref file", [](STDbg& d) { STCrossReference x{-1, 3, 0, 0, 0}; return STDbg_CheckCrossRefCallSanity(&d, &x); },
       "Invalid iFile (3)"},
      {"xref type", [](STDbg& d) { STCrossReference x{-1, -1, 0, 0, 18}; return STDbg_CheckCrossRefCallSanity(&d, &x); },
       "Invalid refType (18)"},
      {"macro prev", [](STDbg& d) { STHashDefine h{0, 0, 0, 0, 0, 5, nullptr, 0}; return STDbg_CheckHashDefineSanity(&d, &h); },
       "[STDbg_CheckHashDefineSanity] Invalid iPrev (5)"},
      {"macro col", [](STDbg& d) { STHashDefine h{0, 0, 0, 0, -2, -1, nullptr, 0}; return STDbg_CheckHashDefineSanity(&d, &h); },
       "Invalid iCol (-2)"},
      {"call sym", [](STDbg& d) { STStaticCall c{ST_CALL_TARGET_IS_SYM, 10}; return STDbg_CheckStaticCallSanity(&d, &c); },
       "[STDbg_CheckStaticCallSanity] Invalid iSym (10)"},
      {"call name", [](STDbg& d) { STActualCall c{0, 0, 101}; return STDbg_CheckActualCallSanity(&d, &c); },
       "[STDbg_CheckActualCallSanity] Invalid name (0x65)"},
      {"call sym -1", [](STDbg& d) { STActualCall c{ST_CALL_TARGET_IS_SYM, 0, -1}; return STDbg_CheckActualCallSanity(&d, &c); }, nullptr},
      {"tree op", [](STDbg& d) { STCodeTree c{-1, 0, 0, 24, 15, 49}; return STDbg_CheckCodeTreeSanity(&d, &c); },
       "[STDbg_CheckCodeTreeSanity] Invalid opKind (49)"},
      {"tree stmt", [](STDbg& d) { STCodeTree c{-1, 0, 0, 25, 0, 0}; return STDbg_CheckCodeTreeSanity(&d, &c); },
       "Invalid statementKind (25)"},
      {"frame sym", [](STDbg& d) { STStackFrame s{}; s.iFrame = 2; s.iSym = 10; s.reg = -1;
                                   // Both indexes are bad and the message names iFrame. The value
                                   // 2 is below the Frames count of 4, but the object's
                                   // frameFormat is 0, and with that format no frame index other
                                   // than -1 is used.
                                   return STDbg_CheckStackFrameByAdrSanity(&d, &s); },
       "[STDbg_CheckStackFrameByAdrSanity] Invalid iFrame (2)"},
      {"frame reg", [](STDbg& d) { STStackFrame s{}; s.iFrame = -1; s.iSym = -1; s.reg = 0x10000000;
                                   return STDbg_CheckStackFrameByAdrSanity(&d, &s); },
       "Invalid reg (0x10000000)"},
      {"include", [](STDbg& d) { fill(d, STDBG_INCLUDEREFERENCES, std::vector<int32_t>{0, -1, 3});
                                 int r = STDbg_CheckIncludeReferenceSanity(&d); STDbg_TableFree(&d, STDBG_INCLUDEREFERENCES); return r; },
       "[STDbg_CheckIncludeReferenceSanity] Invalid iFile (3) at index 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    msgs.clear();
    EXPECT_EQ(c.run(d), c.message ? 1 : 0) << msgs.text();
    if (c.message) {
      EXPECT_TRUE(msgs.contains(c.message)) << msgs.text();
    } else {
      // A passing record must also be silent, so a check that returns 0 but still reports
      // something fails here.
      EXPECT_EQ(msgs.size(), 0u) << msgs.text();
    }
  }
}

// Each step damages one thing, expects the whole check to fail and then repairs it, so that the
// next failure has a single cause. The messages pile up over the test, which is why each step
// looks for a text of its own.
TEST_F(DbgTables, WholeObjectChecks) {
  sttest::Messages msgs;
  STDbg d{};
  d.version = 37;
  d.numTables = STDBG_NUM_TABLES;
  d.iSymGlobal = -1;
  d.head[STDBG_SYMS].max = 4;
  fill(d, STDBG_SYMCOPYFORWARD, std::vector<int32_t>{-1, 4, 0});
  // fill leaves the state unset, and a table that has a count but is not marked as loaded is
  // itself an error, as the Code Trees step below shows.
  d.head[STDBG_SYMCOPYFORWARD].state = ST_TABLE_LOADED;
  EXPECT_EQ(STDbg_CheckSanity(&d), 0) << msgs.text();  // an entry = Syms count passes

  static_cast<int32_t*>(d.tables[STDBG_SYMCOPYFORWARD].array)[1] = 5;
  EXPECT_EQ(STDbg_CheckSanity(&d), 1);
  EXPECT_TRUE(msgs.contains("[STDbg_CheckSymCopyForwardUpdateLinkTableSanity] Invalid "
                            "symCopyForwardUpdateLink (5) at slot 1")) << msgs.text();
  static_cast<int32_t*>(d.tables[STDBG_SYMCOPYFORWARD].array)[1] = 4;

  d.iSymGlobal = 5;
  EXPECT_EQ(STDbg_CheckSanity(&d), 1);
  EXPECT_TRUE(msgs.contains("[STDbg_CheckSanity] Invalid iSymGlobal (5)"));
  // iSymGlobal follows the same rule as the links above: a value equal to the Syms count of 4
  // passes, and 5 is the first one refused.
  d.iSymGlobal = 4;
  EXPECT_EQ(STDbg_CheckSanity(&d), 0);

  // A table with data that was never loaded (Code Trees below 32, say).
  d.tables[STDBG_CODETREES].count = 2;
  EXPECT_EQ(STDbg_CheckSanity(&d), 1);
  EXPECT_TRUE(msgs.contains("table with index 18 is not loaded, but its table size is 2"));
  d.tables[STDBG_CODETREES].count = 0;
  // The directory now says 7 while three records are loaded, and the check wants the two counts of
  // a loaded table to agree.
  d.head[STDBG_SYMCOPYFORWARD].max = 7;
  EXPECT_EQ(STDbg_CheckSanity(&d), 1);
  EXPECT_TRUE(msgs.contains("table with index 13 has count 7, but its loaded table size is 3"));
  d.head[STDBG_SYMCOPYFORWARD].max = 3;
  d.head[STDBG_SYMS].max = 2;
  EXPECT_EQ(STDbg_CheckSanity(&d), 1);  // the link 4 now points past the symbols
  STDbg_Free(&d);
}

// The location index (table 15) is built in memory and stored by no file:
// the check does not hold it against the directory a file gave.
TEST_F(DbgTables, TheWholeObjectCheckLeavesOutTheLocationIndex) {
  sttest::Messages msgs;
  STDbg d{};
  d.version = 41;
  d.numTables = STDBG_NUM_TABLES;
  d.iSymGlobal = -1;
  ASSERT_EQ(STDbg_TableSetSize(&d, STDBG_REFERENCES, 3), 0);
  EXPECT_EQ(STDbg_CheckSanity(&d), 0) << msgs.text();
  // Leaves three entries in memory against a directory count of 0. For other tables such a
  // difference fails the check once they are marked as loaded; here it must pass both without that
  // mark and with it.
  d.head[STDBG_REFERENCES].max = 0;  // as a file's directory leaves it
  EXPECT_EQ(STDbg_CheckSanity(&d), 0) << msgs.text();
  d.head[STDBG_REFERENCES].state = ST_TABLE_LOADED;
  EXPECT_EQ(STDbg_CheckSanity(&d), 0) << msgs.text();
  EXPECT_EQ(msgs.size(), 0u) << msgs.text();
  STDbg_Free(&d);
}

}  // namespace
