// Per-object lookups and the name maps of a symtab.

#include "lookup/st_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbgobj/dbgrec_fixture.h"
#include "gen_mem.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgtab.h"
#include "namemap/st_dnm.h"
#include "base/st_strutil.h"
#include "symtab/st_symtab.h"
#include "base/st_test_util.h"

namespace {

// A debug object with a Strings table and macros.
struct Macros {
  STDbg dbg{};
  // Two leading NULs make offsets 0 and 1 read as empty strings, so the first name added starts at
  // offset 2 and none shares offset 0 with a zeroed record.
  std::string strings = std::string(2, '\0');
  std::vector<STHashDefine> hashDefines;
  std::vector<int32_t> hashBuckets;
  // Returns the offset at which the string starts, taken before the append. "ALPHA" lands at 2 and
  // "BETA" at 2 + 5 + 1 = 8, the closing NUL included.
  int64_t str(const char* s) {
    int64_t at = int64_t(strings.size());
    strings += s;
    strings += '\0';
    return at;
  }
  // The tables take raw pointers into the string and the vectors, so bind after the last append:
  // growth can move the storage.
  STDbg* bind() {
    dbg.tables[STDBG_STRINGS] = {int32_t(strings.size()), strings.data()};
    dbg.tables[STDBG_HASHDEFINES] = {int32_t(hashDefines.size()), hashDefines.empty() ? nullptr : hashDefines.data()};
    dbg.tables[STDBG_HASHDEFINEHASHS] = {int32_t(hashBuckets.size()), hashBuckets.empty() ? nullptr : hashBuckets.data()};
    return &dbg;
  }
};

using LookupTest = sttest::FreshFlagsAndMessages;

TEST_F(LookupTest, MacrosByNameThroughTheirBuckets) {
  for (int rotate : {0, 1}) {
    Macros r;
    // -1 marks an empty bucket. Four names in three buckets force at least one shared chain,
    // whichever hash is in use.
    r.hashBuckets.assign(3, -1);
    const char* names[] = {"ALPHA", "BETA", "GAMMA", "DELTA"};
    for (const char* n : names) {
      STHashDefine d{};
      d.name = r.str(n);
      const uint32_t b = rotate ? ST_RotateXorHash(n, nullptr) % 3 : uint32_t(ST_ShortNameHash(n)) % 3;
      // Pushes the record at the front of its chain. The old head must be read first; with these
      // two steps swapped the record would link to itself.
      d.iPrev = r.hashBuckets[b];
      r.hashBuckets[b] = int32_t(r.hashDefines.size());
      r.hashDefines.push_back(d);
    }
    STDbg* dbg = r.bind();
    // This option tells the lookup which hash placed the names, so it has to agree with the choice
    // made in the loop above.
    dbg->head[STDBG_HASHDEFINEHASHS].option1 = uint8_t(rotate);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(STDbg_HashDefineFromName(dbg, names[i]), &r.hashDefines[i]);
    EXPECT_EQ(STDbg_HashDefineFromName(dbg, "EPSILON"), nullptr);
    EXPECT_TRUE(messages.all().empty()) << said();

    // A chain that leaves the table, and one that loops.
    const uint32_t b = rotate ? ST_RotateXorHash("EPSILON", nullptr) % 3
                              : uint32_t(ST_ShortNameHash("EPSILON")) % 3;
    const int32_t saved = r.hashBuckets[b];
    // The records are 0 to 3, so 4 is the first index outside the table.
    r.hashBuckets[b] = 4;
    EXPECT_EQ(STDbg_HashDefineFromName(dbg, "EPSILON"), nullptr);
    EXPECT_EQ(said(), "bad iHashDefine (4)\n");
    messages.clear();
    const int32_t savedPrev = r.hashDefines[1].iPrev;
    // Record 1 is BETA and now links to itself. It cannot match EPSILON, so the walk has to notice
    // the loop; the message names the bucket, not the record.
    r.hashBuckets[b] = 1;
    r.hashDefines[1].iPrev = 1;
    EXPECT_EQ(STDbg_HashDefineFromName(dbg, "EPSILON"), nullptr);
    EXPECT_EQ(said(), "bad iHashDefine chain (" + std::to_string(b) + ")\n");
    messages.clear();
    r.hashDefines[1].iPrev = savedPrev;
    r.hashBuckets[b] = saved;

    // The updates are not asked.
    STDbg update{};
    sttest::LinkUpdate(dbg, &update);
    EXPECT_EQ(STDbg_HashDefineFromName(dbg, "ALPHA"), &r.hashDefines[0]);
    dbg->build = nullptr;
  }
  // With no buckets there is no count to take the hash modulo of, so the lookup must answer before
  // hashing into the table.
  Macros empty;
  EXPECT_EQ(STDbg_HashDefineFromName(empty.bind(), "A"), nullptr);
  EXPECT_EQ(STDbg_HashDefineFromName(nullptr, "A"), nullptr);
}

TEST_F(LookupTest, NameMapsOfASymtab) {
  STDnm a{}, b{}, c{}, gone{};
  char fa[] = "/nonexistent/a.dnm", fb[] = "/nonexistent/b.dnm";
  char ea[] = "/nonexistent/prog", eb[] = "/nonexistent/prog2";
  char ma[] = "magic-a", mb[] = "magic-b", ob[] = "orig-b", ub[] = "update-b";
  a.fileName = fa;
  a.execFileName = ea;
  a.magic = ma;
  b.fileName = fb;
  b.execFileName = ea;
  b.execFileNameCopy = eb;
  b.archiveName = fa;
  b.magic = mb;
  b.origMagic = ob;
  b.updateMagic = ub;
  gone.execFileName = eb;
  // The empty slot in the middle must be skipped by the name searches. Several strings are shared
  // between different fields, so a search that read the wrong field would return the wrong map.
  STDnm* attached[] = {&a, nullptr, &b};
  STDnm* detached[] = {&gone};
  STSymTab s{};
  s.numDnms = 3;
  s.dnms = attached;
  s.numDetachedDnms = 1;
  s.detachedDnms = detached;
  a.symTab = b.symTab = &s;

  EXPECT_EQ(ST_DnmFromIDnm(&s, 2), &b);
  EXPECT_EQ(ST_DnmFromIDnm(&s, 1), nullptr);
  EXPECT_EQ(ST_DnmFromIDnm(&s, -1), nullptr);
  EXPECT_EQ(ST_DnmFromIDnm(nullptr, 5), nullptr);
  EXPECT_EQ(ST_DetachedDnmFromIDetachedDnm(&s, 0), &gone);
  EXPECT_TRUE(messages.all().empty());
  // The valid slots are 0 to 2. Index -1 and the empty slot were silent above, while 3 and -2 are
  // reported.
  EXPECT_EQ(ST_DnmFromIDnm(&s, 3), nullptr);
  EXPECT_EQ(ST_DnmFromIDnm(&s, -2), nullptr);
  EXPECT_EQ(ST_DetachedDnmFromIDetachedDnm(&s, 1), nullptr);
  EXPECT_EQ(said(), "bad iDnm (3)\nbad iDnm (-2)\nbad iDetachedDnm (1)\n");
  messages.clear();

  // Two conditions count: the map is in the detached list and its symTab is null. Below, gone
  // fails the second once symTab is set, and c fails the first.
  EXPECT_EQ(ST_IsDetachedDnm(&s, &gone), 1);
  EXPECT_EQ(ST_IsDetachedDnm(&s, &a), 0);
  gone.symTab = &s;  // attached somewhere after all
  EXPECT_EQ(ST_IsDetachedDnm(&s, &gone), 0);
  gone.symTab = nullptr;
  EXPECT_EQ(ST_IsDetachedDnm(&s, &c), 0);

  EXPECT_EQ(ST_DnmFromDnmFileName(&s, fb), &b);
  EXPECT_EQ(ST_DnmFromExecFileName(&s, ea), &a);  // slot order, first hit
  EXPECT_EQ(ST_DnmFromSecondExecFileName(&s, eb), &b);
  EXPECT_EQ(ST_DnmFromArchiveName(&s, fa), &b);
  EXPECT_EQ(ST_DnmFromIdentString(&s, "magic-b"), &b);
  EXPECT_EQ(ST_DnmFromIdentString(&s, "magic-"), nullptr);
  EXPECT_EQ(ST_DnmFromOrigMagic(&s, "orig-b"), &b);
  EXPECT_EQ(ST_DnmFromUpdateMagic(&s, "update-b"), &b);
  // a has no updateMagic, yet a null argument must not match that null field.
  EXPECT_EQ(ST_DnmFromUpdateMagic(&s, nullptr), nullptr);
  EXPECT_EQ(ST_DnmFromExecFileName(&s, eb), nullptr);
  EXPECT_EQ(ST_DetachedDnmFromExecFileName(&s, eb), &gone);
  EXPECT_EQ(ST_DetachedDnmFromExecFileName(&s, ea), nullptr);
  EXPECT_TRUE(messages.all().empty()) << said();
}

TEST_F(LookupTest, DirectoryOfANameMap) {
  STDnm dnm{};
  EXPECT_EQ(STDnm_SetDirectory(&dnm, "/src"), 0);
  EXPECT_STREQ(dnm.directory, "/src");
  EXPECT_EQ(STDnm_SetDirectory(&dnm, nullptr), 0);
  EXPECT_STREQ(dnm.directory, "");
  EXPECT_EQ(STDnm_SetDirectory(nullptr, "/x"), -1);
  // Freed here as a heap string owned by the map, which holds an empty string rather than null
  // after a null directory was set.
  gen_free(dnm.directory);
}

}  // namespace
