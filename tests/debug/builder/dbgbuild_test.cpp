// Debug-object builder core: start and end of a build, table growth, the
// appenders' defaults, macro buckets, Sym Copy Forward links, address
// ranges, and the string table with its index and name-map sharing.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>

#include "gen_mem.h"
#include "dbgobj/st_block_sizes.h"
#include "builder/st_dbgbuild.h"
#include "namemap/st_dnm.h"
#include "lookup/st_lookup.h"
#include "base/st_strutil.h"
#include "base/st_test_util.h"

namespace {

using sttest::Messages;

// Drives the builder through small builds and compares the tables, offsets and messages it leaves
// with worked-out values. Most tests share dbg_: start() fills it, appenders grow its tables, at()
// and str() read them back, and TearDown ends and frees it. start() overwrites dbg_ without
// freeing it, so a test that builds twice must release the first object itself. Pointers from at()
// or an appender go into a table's array and may be stale after the next append to that table.
class DbgBuild : public sttest::FreshFlags {
 protected:
  // A fresh build of the given version with addresses.
  STDbg* start(int32_t version) {
    dbg_ = STDbg_BuildInit(nullptr, version, 0, 0, 1, GADR_MODE_64BIT, nullptr, -1);
    return dbg_;
  }
  void TearDown() override {
    if (dbg_ != nullptr) {
      // For a test that has already finished its build this is a further call, made on an object
      // with no build running.
      STDbg_BuildEnd(dbg_);
      STDbg_Free(dbg_);
    }
    FreshFlags::TearDown();
  }
  template <typename R>
  R* at(int t) {
    // The cast is unchecked, so R must be the element type of table t.
    return static_cast<R*>(dbg_->tables[t].array);
  }
  // iss is a byte offset into the object's own Strings table; an offset in the shared name-map
  // range must not be passed here.
  const char* str(int64_t iss) { return at<char>(STDBG_STRINGS) + iss; }
  // Null means there is nothing to release. A test that frees the object itself must reset this,
  // or TearDown would free it again.
  STDbg* dbg_ = nullptr;
};

TEST_F(DbgBuild, VersionsOutsideTheFormatBuildForty) {
  const struct {
    int32_t asked, built;
  } cases[] = {{43, 40}, {5, 5}, {0, 40}, {4, 40}, {42, 42}, {17, 17}};
  // A version out of range is replaced, not clamped: 43 gives 40 rather than 42, and 4 gives 40
  // rather than 5. The ends 5 and 42 are kept.
  for (const auto& c : cases) {
    STDbg* d = STDbg_BuildInit(nullptr, c.asked, 0, 0, 1, GADR_MODE_64BIT, nullptr, -1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->version, c.built) << c.asked;
    EXPECT_EQ(d->compilationHostType, 2);
    EXPECT_EQ(d->iSymGlobal, -1);
    EXPECT_EQ(d->refCount, 1u);
    EXPECT_EQ(d->fOwnsRecord, 1);
    // Procedure flags use the old layout at versions 7 to 25.
    EXPECT_EQ(d->head[STDBG_PROCS].option1 & 1, c.built >= 7 && c.built <= 25 ? 1 : 0);
    STDbg_BuildEnd(d);
    STDbg_Free(d);
  }
}

TEST_F(DbgBuild, UpdateNeedsAnObjectAndABadDloIndexIsReported) {
  Messages m;
  // The third argument asks for an update, which needs an existing object; with null there is
  // nothing to return but null.
  EXPECT_EQ(STDbg_BuildInit(nullptr, 40, 1, 0, 1, GADR_MODE_64BIT, nullptr, -1), nullptr);
  EXPECT_TRUE(m.contains("[STDbg_BuildInit]: no .dbg file provided for update"));
  STDnm* dnm = STDnm_Create(43, nullptr);
  ASSERT_TRUE(start(40) != nullptr);
  STDbg_BuildEnd(dbg_);
  STDbg_Free(dbg_);
  // Unlike the missing object, a bad dlo index does not stop the build: it is reported, iDlo
  // becomes -1 and the name map stays attached.
  dbg_ = STDbg_BuildInit(nullptr, 40, 0, 1, 1, GADR_MODE_64BIT, dnm, 3);
  ASSERT_NE(dbg_, nullptr);
  EXPECT_TRUE(m.contains("[STDbg_BuildInit]: bad iDlo(3)"));
  EXPECT_EQ(dbg_->iDlo, -1);
  EXPECT_EQ(dbg_->dnm, dnm);
  // The object holds a pointer to dnm, so it is released before the name map.
  STDbg_BuildEnd(dbg_);
  STDbg_Free(dbg_);
  dbg_ = nullptr;
  STDnm_Free(dnm);
}

TEST_F(DbgBuild, FirstAuxEntryIsUnknownAndDnHighWordFromVersion36) {
  ASSERT_TRUE(start(36) != nullptr);
  EXPECT_EQ(dbg_->tables[STDBG_AUXTYPES].count, 1);
  EXPECT_EQ(at<uint8_t>(STDBG_AUXTYPES)[0], 255);
  // Entry 0 is taken by the unknown entry, so the first real aux gets index 1.
  EXPECT_EQ(STDbg_AuxAdd(dbg_, 0) - at<uint32_t>(STDBG_AUXS), 1);

  // From version 36 a value that does not fit a signed 32-bit word takes a second entry.
  // 0x7FFFFFFF and -5 fit and take one; 0x80000000 does not and takes two, with words 0x80000000
  // and 0. Version 35 keeps just the low word, so 0x100000000 is stored as 0.
  const struct {
    int32_t version;
    uint64_t value;
    int entries;
  } cases[] = {{36, 0x100000000ull, 2}, {35, 0x100000000ull, 1}, {36, uint64_t(-5), 1},
               {36, 0x7FFFFFFF, 1}, {36, 0x80000000ull, 2}};
  for (const auto& c : cases) {
    STDbg_BuildEnd(dbg_);
    STDbg_Free(dbg_);
    ASSERT_TRUE(start(c.version) != nullptr);
    uint32_t* w = STDbg_AuxAddDn(dbg_, c.value);
    ASSERT_NE(w, nullptr);
    // Auxs and AuxTypes grow in step, one kind for each word, and the 1 is the unknown entry.
    EXPECT_EQ(dbg_->tables[STDBG_AUXS].count, 1 + c.entries) << c.version << " " << c.value;
    EXPECT_EQ(dbg_->tables[STDBG_AUXTYPES].count, 1 + c.entries);
    EXPECT_EQ(at<uint8_t>(STDBG_AUXTYPES)[1], 7);
    EXPECT_EQ(w[0], uint32_t(c.value));
    if (c.entries == 2) {
      EXPECT_EQ(at<uint8_t>(STDBG_AUXTYPES)[2], 14);
      EXPECT_EQ(w[1], uint32_t(c.value >> 32));
    }
  }
}

TEST_F(DbgBuild, AuxGroupsAreConsecutiveAndNPairsNeedsEntries) {
  ASSERT_TRUE(start(40) != nullptr);
  uint32_t* p = STDbg_AuxAddPair(dbg_, 4, 0);
  // The pair's words are filled through the returned pointer, which has to happen before the next
  // append can move the array.
  p[0] = 11;
  p[1] = 12;
  STDbg_AuxAddTriple(dbg_, 0, 1, 13);
  const uint32_t v = 99;
  STDbg_AuxAddWithValue(dbg_, 3, &v);
  STDbg_AuxAddNPairs(dbg_, 10, 7, 3, 2);
  Messages m;
  EXPECT_EQ(STDbg_AuxAddNPairs(dbg_, 10, 7, 0, 2), nullptr);
  EXPECT_TRUE(m.contains("[STDbg_AuxAddNPairs]"));
  // The kinds in order: the unknown entry, the pair 4 0, the triple 0 1 13, the single 3, then 10
  // 7 followed by three 2s. The refused call with a count of 0 adds nothing, so the total stays
  // 12.
  const uint8_t kinds[] = {255, 4, 0, 0, 1, 13, 3, 10, 7, 2, 2, 2};
  ASSERT_EQ(dbg_->tables[STDBG_AUXTYPES].count, int32_t(sizeof kinds));
  EXPECT_EQ(0, memcmp(at<uint8_t>(STDBG_AUXTYPES), kinds, sizeof kinds));
  EXPECT_EQ(at<uint32_t>(STDBG_AUXS)[1], 11u);
  EXPECT_EQ(at<uint32_t>(STDBG_AUXS)[2], 12u);
  EXPECT_EQ(at<uint32_t>(STDBG_AUXS)[6], 99u);
}

TEST_F(DbgBuild, GrowthKeepsAZeroedElementPastMaxAndReports) {
  ST_SetDebugFlagFNumber(STFLAG_reportTableDoubling, 1);
  ASSERT_TRUE(start(40) != nullptr);
  Messages m;
  // The checks run after each append, so every growth step on the way to 300 is covered. The array
  // must have room for max + 1 elements, since the one at index max is read and has to be zero.
  for (int i = 0; i < 300; ++i) {
    STDbg_CrossReferenceAdd(dbg_, i, 3, 1, i, 2);
    const STTable& e = dbg_->head[STDBG_CROSSREFERENCES];
    ASSERT_GE(e.max, dbg_->tables[STDBG_CROSSREFERENCES].count);
    STCrossReference zero{};
    ASSERT_EQ(0, memcmp(&at<STCrossReference>(STDBG_CROSSREFERENCES)[e.max], &zero,
                        sizeof zero));
  }
  EXPECT_TRUE(m.contains("[STDbg_TableDouble] Cross References from 0 to 1"));
  const STCrossReference& r = at<STCrossReference>(STDBG_CROSSREFERENCES)[299];
  EXPECT_EQ(r.iSym, 299);
  EXPECT_EQ(r.iLine, 299);
  EXPECT_EQ(r.refType, 3);
  EXPECT_EQ(STDbg_BuildEnd(dbg_), 0);
  // Ending the build trims the spare capacity, so max drops to the 300 records in use.
  EXPECT_EQ(dbg_->head[STDBG_CROSSREFERENCES].max, 300);
  EXPECT_EQ(dbg_->build, nullptr);
}

TEST_F(DbgBuild, AppendersFillTheirDefaults) {
  ASSERT_TRUE(start(40) != nullptr);
  STStackFrame* f = STDbg_StackFrameAdd(dbg_);
  EXPECT_TRUE(gadr_is_invalid(&f->adr));
  EXPECT_EQ(f->iFrame, -1);
  EXPECT_EQ(f->iSym, -1);
  EXPECT_EQ(f->reg, -1);
  STActualCall* a = STDbg_ActualCallAdd(dbg_);
  EXPECT_EQ(a->flags, 0);
  EXPECT_EQ(a->value, -1);
  EXPECT_EQ(a->target, 0);
  // The last five arguments become bits 0 to 4: 1 1 0 1 0 gives 1 + 2 + 8 = 0x0B, and 0 0 1 0 1
  // below gives 4 + 16 = 0x14. They also decide the target, since the same 40 and 7 store 7 here
  // and 40 there.
  STStaticCall* s = STDbg_StaticCallAdd(dbg_, 40, 7, 1, 1, 0, 1, 0);
  EXPECT_EQ(s->flags, 0x0B);
  EXPECT_EQ(s->target, 7);
  s = STDbg_StaticCallAdd(dbg_, 40, 7, 0, 0, 1, 0, 1);
  EXPECT_EQ(s->flags, 0x14);
  EXPECT_EQ(s->target, 40);
  STTypedef* t = STDbg_TypedefAdd(dbg_, 5, 22);
  EXPECT_EQ(t->iSym, 5);
  EXPECT_EQ(t->name, 22);
  EXPECT_EQ(*STDbg_IncludeReferenceAdd(dbg_, -1), -1);
  EXPECT_EQ(STDbg_IAuxIndirectAdd(dbg_, 9)[0], 9);
  // No frame format: a frame cannot be stored.
  EXPECT_EQ(STDbg_FrameAdd(dbg_), -1);
  EXPECT_EQ(dbg_->tables[STDBG_FRAMES].count, 0);
  dbg_->frameFormat = 2;
  // STDbg_FrameAdd returns an index, not a pointer. Getting 0 here shows that the refused call
  // used up no slot.
  EXPECT_EQ(STDbg_FrameAdd(dbg_), 0);
  EXPECT_EQ(STDbg_FrameAdd(dbg_), 1);
}

TEST_F(DbgBuild, MacroBucketsChainNewestFirst) {
  // The bucket hash changes between these two versions, so the same chain is built once with each
  // hash.
  for (int32_t version : {34, 35}) {
    if (dbg_ != nullptr) {
      STDbg_BuildEnd(dbg_);
      STDbg_Free(dbg_);
    }
    ASSERT_TRUE(start(version) != nullptr);
    const bool rx = version >= 35;
    // Two names of one bucket, and one of another.
    std::string a = "A", b, c;
    const int32_t want = STDbg_HashDefineBucket(a.c_str(), rx, 61);
    // Tries M0, M1 and so on until one name falls in the bucket of "A" and another falls
    // elsewhere. Searching keeps the test independent of the values the hash gives.
    for (int i = 0; b.empty() || c.empty(); ++i) {
      std::string n = "M" + std::to_string(i);
      if (STDbg_HashDefineBucket(n.c_str(), rx, 61) == want) {
        if (b.empty()) b = n;
      } else if (c.empty()) {
        c = n;
      }
    }
    STDbg_HashDefineAdd(dbg_, a.c_str(), "1", 0, 3, 4);
    EXPECT_EQ(dbg_->tables[STDBG_HASHDEFINEHASHS].count, 61);
    // The first macro creates all 61 buckets set to -1 and then takes one of them, which leaves 60
    // empty.
    int32_t minusOnes = 0;
    for (int i = 0; i < 61; ++i) minusOnes += at<int32_t>(STDBG_HASHDEFINEHASHS)[i] == -1;
    EXPECT_EQ(minusOnes, 60);
    STDbg_HashDefineAdd(dbg_, c.c_str(), "2", 0, 5, 1);
    STDbg_HashDefineAdd(dbg_, b.c_str(), "x+1", -1, -1, -1);
    // The option bit records which hash filled the buckets.
    EXPECT_EQ(dbg_->head[STDBG_HASHDEFINEHASHS].option1 & 1, rx ? 1 : 0);
    const uint32_t expected = rx ? ST_RotateXorHash(a.c_str(), nullptr) % 61u
                                 : uint32_t(ST_ShortNameHash(a.c_str()) % 61);
    EXPECT_EQ(uint32_t(want), expected);
    const STHashDefine* r = at<STHashDefine>(STDBG_HASHDEFINES);
    // Records are numbered in order of adding: a is 0, c is 1, b is 2. The shared bucket therefore
    // heads at 2, whose iPrev leads to 0, and -1 ends the chain.
    EXPECT_EQ(at<int32_t>(STDBG_HASHDEFINEHASHS)[want], 2);
    EXPECT_EQ(r[2].iPrev, 0);
    EXPECT_EQ(r[0].iPrev, -1);
    EXPECT_EQ(r[1].iPrev, -1);
    EXPECT_STREQ(str(r[2].name), b.c_str());
    EXPECT_STREQ(str(r[2].value), "x+1");
    EXPECT_EQ(r[0].iLine, 3);
    EXPECT_EQ(r[0].dbg, dbg_);
    // The lookup by name finds each through its bucket.
    EXPECT_EQ(STDbg_HashDefineFromName(dbg_, b.c_str()), &r[2]);
    EXPECT_EQ(STDbg_HashDefineFromName(dbg_, a.c_str()), &r[0]);
    EXPECT_EQ(STDbg_HashDefineFromName(dbg_, c.c_str()), &r[1]);
  }
}

TEST_F(DbgBuild, SymCopyForwardLinksFillSkippedEntries) {
  ASSERT_TRUE(start(40) != nullptr);
  // Index 10 in an empty table makes the count 11: entries 0 to 9 are filled with -1, meaning no
  // link. Capacity goes to at least twice the count.
  EXPECT_EQ(STDbg_SymCopyForwardUpdateLinkAddIndex(dbg_, 10, 4), 0);
  const int32_t* l = at<int32_t>(STDBG_SYMCOPYFORWARD);
  EXPECT_EQ(dbg_->tables[STDBG_SYMCOPYFORWARD].count, 11);
  EXPECT_GE(dbg_->head[STDBG_SYMCOPYFORWARD].max, 22);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(l[i], -1);
  EXPECT_EQ(l[10], 4);
  // Index 3 is below the count, so the entry is written in place and the table does not grow.
  EXPECT_EQ(STDbg_SymCopyForwardUpdateLinkAddIndex(dbg_, 3, -1), 0);
  EXPECT_EQ(dbg_->tables[STDBG_SYMCOPYFORWARD].count, 11);
  EXPECT_EQ(STDbg_SymCopyForwardUpdateLinkAddIndex(dbg_, 40, 2), 0);
  // The jump to index 40 may have moved the array, so the pointer is taken again before the old
  // and new links are read.
  l = at<int32_t>(STDBG_SYMCOPYFORWARD);
  EXPECT_EQ(l[10], 4);
  EXPECT_EQ(l[39], -1);
  EXPECT_EQ(l[40], 2);
  Messages m;
  EXPECT_EQ(STDbg_SymCopyForwardUpdateLinkAddIndex(dbg_, -1, 2), -1);
  EXPECT_TRUE(m.contains("[STDbg_SymCopyForwardUpdateLinkAdd]"));
}

TEST_F(DbgBuild, StackFramesAreSortedWhenTheBuildFinishes) {
  ASSERT_TRUE(start(40) != nullptr);
  const struct {
    int32_t iSym;
    uint64_t adr;
  } in[] = {{5, 0x20}, {2, 0x40}, {5, 0x10}, {2, 0x8}, {9, 0}};
  for (const auto& f : in) {
    STStackFrame* r = STDbg_StackFrameAdd(dbg_);
    r->iSym = f.iSym;
    // The frame is filled in after it is appended, so its place in the order cannot be known until
    // the build finishes.
    r->adr = gadr_make(f.adr);
  }
  STDbg* d = dbg_;
  EXPECT_EQ(STDbg_BuildFinish(d), 0);
  const STStackFrame* r = at<STStackFrame>(STDBG_STACKFRAMES);
  // The symbol index is compared first and the address second, so the frame of symbol 9 comes last
  // although its address 0 is the lowest.
  const uint64_t want[][2] = {{2, 0x8}, {2, 0x40}, {5, 0x10}, {5, 0x20}, {9, 0}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r[i].iSym, int32_t(want[i][0]));
    EXPECT_EQ(gadr_to_u64(&r[i].adr), want[i][1]);
  }
  EXPECT_EQ(d->head[STDBG_STACKFRAMES].max, 5);
}

TEST(AdrRange, MissingAddressesTakeTheirNeighbours) {
  STAdrRange r;
  // All 32 bits set marks an address as missing.
  const uint32_t X = 0xFFFFFFFFu;
  const struct {
    uint32_t a, b, c, d;
    int zeroIsMissing;
    uint64_t wa, wb, wc, wd;
    // Bit 0 is set for a nonzero a. A missing b, c or d copies the address before it if that is
    // nonzero, and its bit stays clear; otherwise its bit is set. For 0, X, 0x30, X: b finds a
    // zero a and stays 0 with bit 1 set, c sets bit 2, and d copies 0x30, giving 2 + 4 = 6.
    uint8_t flags;
  } cases[] = {
      {0x1000, X, X, X, 0, 0x1000, 0x1000, 0x1000, 0x1000, 1},
      {0x1000, 0x2000, 0x3000, 0x4000, 0, 0x1000, 0x2000, 0x3000, 0x4000, 15},
      {0x1000, 0, 0, X, 1, 0x1000, 0x1000, 0x1000, 0x1000, 1},
      {0x1000, 0, 0, X, 0, 0x1000, 0, 0, 0, 15},  // d follows no zero c
      {X, X, X, X, 0, 0, 0, 0, 0, 14},
      {0, X, 0x30, X, 0, 0, 0, 0x30, 0x30, 6},
  };
  for (const auto& c : cases) {
    STAdrRange_InitU32(&r, c.a, c.b, c.c, c.d, 0x23, c.zeroIsMissing);
    EXPECT_EQ(gadr_to_u64(&r.a), c.wa);
    EXPECT_EQ(gadr_to_u64(&r.b), c.wb);
    EXPECT_EQ(gadr_to_u64(&r.c), c.wc);
    EXPECT_EQ(gadr_to_u64(&r.d), c.wd);
    EXPECT_EQ(r.flags, c.flags) << std::hex << c.a << " " << c.b << " " << c.c << " " << c.d;
    EXPECT_EQ(r.kind, 3);
    EXPECT_EQ(r.code, 0x23);
    EXPECT_EQ(r.word0, 0u);
  }
}

// ---------------------------------------------------------------------------
// Strings

TEST_F(DbgBuild, StringsAreStoredOnceAfterTwoNuls) {
  ASSERT_TRUE(start(40) != nullptr);
  EXPECT_EQ(dbg_->tables[STDBG_STRINGS].count, 2);
  EXPECT_EQ(STDbg_StringAdd(dbg_, nullptr), 0);
  EXPECT_EQ(STDbg_StringAdd(dbg_, ""), 0);
  EXPECT_EQ(dbg_->tables[STDBG_STRINGS].count, 2);
  // The two NULs fill offsets 0 and 1. "main" with its NUL takes 2 to 6, so "x" lands at 7.
  EXPECT_EQ(STDbg_StringAdd(dbg_, "main"), 2);
  EXPECT_EQ(STDbg_StringAdd(dbg_, "main"), 2);
  EXPECT_EQ(STDbg_StringAdd(dbg_, "x"), 7);
  // Two strings with one rotate-xor hash: ('A' << 7) ^ 'a' == ('@' << 7) ^ 0xE1.
  const char* s1 = "Aa";
  const char* s2 = "@\xE1";
  ASSERT_EQ(ST_RotateXorHash(s1, nullptr), ST_RotateXorHash(s2, nullptr));
  // Both hashes are 8417, so the index has to compare the text as well; matching on the hash alone
  // would give s2 the offset of s1.
  const int64_t i1 = STDbg_StringAdd(dbg_, s1);
  const int64_t i2 = STDbg_StringAdd(dbg_, s2);
  EXPECT_NE(i1, i2);
  EXPECT_EQ(STDbg_StringAdd(dbg_, s2), i2);
  EXPECT_EQ(STDbg_StringAdd(dbg_, s1), i1);
  EXPECT_STREQ(str(i2), s2);

  // Many strings through growth: each found again and readable.
  std::mt19937 rng(7);
  std::map<std::string, int64_t> seen;
  for (int i = 0; i < 20000; ++i) {
    std::string s(1 + rng() % 12, 'a');
    for (char& ch : s) ch = char('a' + rng() % 4);
    const int64_t iss = STDbg_StringAdd(dbg_, s.c_str());
    // emplace keeps the entry already there, so it->second is the offset from the first time s was
    // added, and a repeat must return that one.
    auto [it, fresh] = seen.emplace(s, iss);
    ASSERT_EQ(it->second, iss) << s;
    ASSERT_STREQ(str(iss), s.c_str());
  }
  const STDbgSlot& t = dbg_->tables[STDBG_STRINGS];
  EXPECT_EQ(at<char>(STDBG_STRINGS)[dbg_->head[STDBG_STRINGS].max], '\0');
  // The random strings use just the letters a to d, so none equals an earlier string. The byte
  // count then matches only if each distinct string was stored once.
  int64_t bytes = 2 + 5 + 2 + 3 + 3;  // the NULs, "main", "x", s1, s2
  for (const auto& [s, iss] : seen) bytes += int64_t(s.size()) + 1;
  EXPECT_EQ(t.count, bytes);
}

TEST_F(DbgBuild, SharedStringsGoToTheNameMapAboveTheBase) {
  STDnm* dnm = STDnm_Create(43, nullptr);
  auto* index = static_cast<STDnmStringIndex*>(gen_hook_calloc(1, sizeof(STDnmStringIndex)));
  index->stack.elemSize = 32;
  index->stack.minChunk = 4096;
  // The index has to be in place before the build starts, as it is what lets the object share the
  // name map's strings.
  dnm->stringIndex = index;
  STDnm_StringTableInit(dnm, 0);
  STDnm_StringAdd(dnm, "already");
  dbg_ = STDbg_BuildInit(nullptr, 40, 0, 1, 1, GADR_MODE_64BIT, dnm, -1);
  ASSERT_NE(dbg_, nullptr);
  const int32_t base = dbg_->dnmStringBase;
  EXPECT_GT(base, 0);
  // The base is a multiple of 65536. Offsets below it belong to the object's own table, and the
  // rest are name-map offsets with the base added.
  EXPECT_EQ(base & 0xFFFF, 0);
  const int64_t a = STDbg_StringAdd(dbg_, "shared");
  EXPECT_GE(a, base);
  EXPECT_EQ(STDbg_StringAdd(dbg_, "shared"), a);
  const char* dnmBytes = static_cast<const char*>(*STDnm_TableArrayField(dnm, STDNM_Strings));
  EXPECT_STREQ(dnmBytes + (a - base), "shared");
  // Offset 0 is the empty string in both tables, so it is not moved up by the base.
  EXPECT_EQ(STDbg_IssFromDnmIss(dbg_, nullptr, 0), 0);
  EXPECT_EQ(STDbg_IssFromDnmIss(dbg_, nullptr, 5), base + 5);
  EXPECT_EQ(dbg_->tables[STDBG_STRINGS].count, 2);
  EXPECT_EQ(STDbg_BuildFinish(dbg_), 0);
  EXPECT_EQ(dbg_->numDnmStrings, *STDnm_TableCountField(dnm, STDNM_Strings));
  STDbg_Free(dbg_);
  dbg_ = nullptr;
  // The test made this index, so it frees the node pool and then the index, and clears the pointer
  // before STDnm_Free sees the name map.
  ST_MemStackFree(&index->stack);
  gen_hook_free(index);
  dnm->stringIndex = nullptr;
  STDnm_Free(dnm);
}

TEST_F(DbgBuild, OwnStringsThatWouldReachTheSharedBaseFailTheBuild) {
  // An update of a sharing object whose new name map has no string index:
  // its own strings may not grow into the shared range.
  STDbg* d = STDbg_BuildInit(nullptr, 40, 0, 0, 1, GADR_MODE_64BIT, nullptr, -1);
  STDbg_BuildFinish(d);
  // A nonzero base marks the object as one that shares strings; 16 leaves very little room for its
  // own.
  d->dnmStringBase = 16;
  Messages m;
  dbg_ = STDbg_BuildInit(d, 40, 1, 0, 1, GADR_MODE_64BIT, nullptr, -1);
  ASSERT_NE(dbg_, nullptr);
  EXPECT_TRUE(m.contains("oldDnm not loaded, required for update of stringSharing .dbo"));
  EXPECT_EQ(STDbg_StringAdd(dbg_, "abcdef"), 2);
  // "abcdef" took offsets 2 to 8, so the count is 9. These 9 bytes would bring it to 18, past the
  // base of 16, so the string is refused and 0 returned. Strings stored earlier can still be
  // found, but the failure is remembered and STDbg_BuildFinish returns 1.
  EXPECT_EQ(STDbg_StringAdd(dbg_, "ghijklmn"), 0);
  EXPECT_TRUE(m.contains("dbg/dnm string mesh overload"));
  EXPECT_EQ(STDbg_StringAdd(dbg_, "abcdef"), 2);
  EXPECT_EQ(STDbg_BuildFinish(dbg_), 1);
}

TEST_F(DbgBuild, MinimalBuildAppendsEveryString) {
  ASSERT_TRUE(start(40) != nullptr);
  STDbg_BuildFinish(dbg_);
  ASSERT_EQ(STDbg_BuildInitMinimal(dbg_, 0), 0);
  Messages m;
  const int64_t a = STDbg_StringAdd(dbg_, "dup");
  const int64_t b = STDbg_StringAdd(dbg_, "dup");
  // A minimal build does not look for an equal string, so the second copy starts right after the
  // first one's four bytes.
  EXPECT_EQ(b, a + 4);
  EXPECT_STREQ(str(b), "dup");
  size_t n = 0;
  for (const auto& msg : m.all()) n += msg.text.find("string appending has not been enabled") != std::string::npos;
  EXPECT_EQ(n, 2u);
  STDbg_BuildEnd(dbg_);
  // With 1 as the second argument appending is enabled, so the same call no longer brings a
  // message.
  ASSERT_EQ(STDbg_BuildInitMinimal(dbg_, 1), 0);
  m.clear();
  STDbg_StringAdd(dbg_, "dup");
  EXPECT_EQ(m.size(), 0u);
  Messages m2;
  EXPECT_EQ(STDbg_BuildInitMinimal(nullptr, 1), 1);
  EXPECT_TRUE(m2.contains("no .dbg file provided for update"));
}

TEST_F(DbgBuild, OldStringsAreReadThroughTheUpdate) {
  ASSERT_TRUE(start(40) != nullptr);
  const int64_t old = STDbg_StringAdd(dbg_, "kept");
  STDbg_StringAdd(dbg_, "dropped");
  STDbg* d = dbg_;
  STDbg_BuildFinish(d);
  ASSERT_EQ(STDbg_BuildInit(d, 40, 1, 0, 1, GADR_MODE_64BIT, nullptr, -1), d);
  // The update starts a new Strings table with just the two NULs, while the old one stays readable
  // by its old offsets. A string reaches the new table only when it is added again.
  EXPECT_EQ(d->tables[STDBG_STRINGS].count, 2);
  EXPECT_STREQ(STDbg_StringFromOldIss(d, old), "kept");
  const int64_t now = STDbg_StringAddFromOldIss(d, old);
  EXPECT_EQ(now, 2);
  EXPECT_STREQ(str(now), "kept");
  // An offset outside the old table gives a marker text, not null, so the result can still be
  // printed.
  EXPECT_STREQ(STDbg_StringFromOldIss(d, 9999), "<DBG_BAD_OLD_ISS>");
}

// An object freed while its build runs gives back the builder's state with
// it: the string index's node pool, the scope stack, the Strings table an
// update began from, and a minimal state.
TEST_F(DbgBuild, FreeingAnObjectWhoseBuildNeverEndedFreesTheBuilderState) {
  for (int kind : {0, 1, 2}) {
    SCOPED_TRACE(kind == 0 ? "fresh" : kind == 1 ? "update" : "minimal");
    // Counting starts before the object exists, so blocks.live() can be compared with 0 after the
    // free.
    sttest::BlockSizes blocks;
    STDbg* d = STDbg_BuildInit(nullptr, 40, 0, 0, 1, GADR_MODE_64BIT, nullptr, -1);
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < 3000; ++i) STDbg_StringAdd(d, ("s" + std::to_string(i)).c_str());
    if (kind != 0) STDbg_BuildFinish(d);
    if (kind == 1) {
      ASSERT_EQ(STDbg_BuildInit(d, 40, 1, 0, 1, GADR_MODE_64BIT, nullptr, -1), d);
      STDbg_StringAdd(d, "new");
    }
    if (kind == 2) {
      ASSERT_EQ(STDbg_BuildInitMinimal(d, 1), 0);
    }
    ASSERT_NE(d->build, nullptr);
    // No STDbg_BuildEnd comes first, so STDbg_Free alone has to release the running build's state
    // as well as the tables.
    STDbg_Free(d);
    EXPECT_EQ(blocks.live(), 0u);
  }
}

TEST_F(DbgBuild, FinishReportsTheStringBucketsUnderReportPerformance) {
  for (int on : {0, 1}) {
    ST_SetDebugFlagFNumber(STFLAG_reportPerformance, on);
    STDbg* d = STDbg_BuildInit(nullptr, 40, 0, 0, 1, GADR_MODE_64BIT, nullptr, -1);
    for (int i = 0; i < 2000; ++i) STDbg_StringAdd(d, ("s" + std::to_string(i)).c_str());
    // Messages are collected from here, after the strings are added, so the line must come from
    // STDbg_BuildFinish. All 2000 strings differ, which is why num is 2000; the two leading NULs
    // are not counted.
    Messages m;
    EXPECT_EQ(STDbg_BuildFinish(d), 0);
    EXPECT_EQ(m.contains("Strings: size: 1023 num:  2000 corr:"), on == 1) << m.text();
    STDbg_Free(d);
  }
}

}  // namespace
