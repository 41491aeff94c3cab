// String access: tables, the shared range and memory-resident strings.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "alloc_count.h"
#include "dbgobj/st_dbg.h"
#include "namemap/st_dnm.h"
#include "base/st_string.h"
#include "base/st_test_util.h"

using sttest::Messages;

namespace {

class StString : public sttest::FreshFlags {
 protected:
  void SetUp() override {
    sttest::FreshFlags::SetUp();
    ST_ResetMemoryResidentStringBitsForTesting();
  }
  void TearDown() override {
    ST_ResetMemoryResidentStringBitsForTesting();
    sttest::FreshFlags::TearDown();
  }
};

const char kStatic[] = "static text";

TEST_F(StString, MemoryResidentRoundTrip) {
  ASSERT_EQ(ST_InitMemoryResidentStringBits(), 0);
  EXPECT_EQ(memoryResidentStringBits, 1ULL << 63);
  char stack[] = "on the stack";
  std::string heap = "on the heap, long enough to be allocated";
  Messages m;
  for (const char* s : {static_cast<const char*>(stack), heap.c_str(), kStatic}) {
    uint64_t iss = ST_MemoryIssFromString(s);
    EXPECT_NE(iss & (1ULL << 63), 0u);
    EXPECT_EQ(ST_StringFromMemoryIss(iss), s);
    // Above every table, so a debug object or name map gives it back too.
    STStringTable table{"\0\0abc", 5};
    STDbgStringTables dbg{table, 0, 0, nullptr};
    EXPECT_EQ(ST_StringFromDebugObjectIss(&dbg, iss), s);
    EXPECT_EQ(ST_StringFromNameMapIss(&table, iss), s);
  }
  EXPECT_STREQ(ST_StringFromMemoryIss(0), "");
  EXPECT_EQ(ST_MemoryIssFromString(""), 0u);
  EXPECT_EQ(ST_MemoryIssFromString(nullptr), 0u);
  EXPECT_EQ(STDnm_IssFromString(nullptr, kStatic), ST_MemoryIssFromString(kStatic));
  EXPECT_EQ(m.size(), 0u);
  // An unmarked value outside the tables is refused.
  EXPECT_STREQ(ST_StringFromMemoryIss(12345), "<BAD_ISS>");
  EXPECT_TRUE(m.contains("<libst>: memory string collides with memoryResidentStringBits ("));
}

TEST_F(StString, NameMapTableThenMemory) {
  const char bytes[] = "\0abc\0de";  // size 7, and the spare zero byte
  STStringTable t{bytes, 7};
  Messages m;
  EXPECT_STREQ(ST_StringFromNameMapIss(&t, 1), "abc");
  EXPECT_STREQ(ST_StringFromNameMapIss(&t, 6), "e");
  EXPECT_EQ(m.size(), 0u);
  EXPECT_STREQ(ST_StringFromNameMapIss(&t, 7), "<BAD_ISS>");
  EXPECT_EQ(m.size(), 1u);
  // An empty table sends even iss 0 to the memory decode.
  STStringTable empty{nullptr, 0};
  EXPECT_STREQ(ST_StringFromNameMapIss(&empty, 0), "<BAD_ISS>");
  EXPECT_EQ(m.size(), 2u);
}

TEST_F(StString, DebugObjectTableSharedRangeAndOwnSize) {
  const char own[] = "\0\0xyz";  // size 5
  const char dnm_bytes[] = "first\0second\0";
  STStringTable dnm{dnm_bytes, 13};
  STDbgStringTables t{{own, 5}, 1000, 10, &dnm};
  Messages m;
  EXPECT_STREQ(ST_StringFromDebugObjectIss(&t, 2), "xyz");
  EXPECT_STREQ(ST_StringFromDebugObjectIss(&t, 5), "");  // the spare zero byte
  EXPECT_STREQ(ST_StringFromDebugObjectIss(&t, 1000), "first");
  EXPECT_STREQ(ST_StringFromDebugObjectIss(&t, 1006), "second");
  EXPECT_EQ(m.size(), 0u);
  EXPECT_STREQ(ST_StringFromDebugObjectIss(&t, 1010), "<BAD_ISS>");  // outside the range
  EXPECT_STREQ(ST_StringFromDebugObjectIss(&t, 999), "<BAD_ISS>");   // below the base
  // A header that claims more shared strings than the map holds.
  t.numDnmStrings = 100;
  m.clear();
  EXPECT_STREQ(ST_StringFromDebugObjectIss(&t, 1013), "<BAD_ISS>");
  EXPECT_TRUE(m.contains("memory string collides"));
  EXPECT_STREQ(ST_StringFromDebugObjectIss(&t, 1012), "");
  t.numDnmStrings = 10;
  t.dnm = nullptr;
  EXPECT_STREQ(ST_StringFromDebugObjectIss(&t, 1000), "<DBG_BAD_ISS_DNM_NOT_LOADED>");
  // A base of 0 never consults the map.
  t.dnm = &dnm;
  t.dnmStringBase = 0;
  EXPECT_STREQ(ST_StringFromDebugObjectIss(&t, 6), "<BAD_ISS>");
}

TEST_F(StString, OldTables) {
  const char own[] = "\0\0old";
  const char dnm_bytes[] = "mapped\0";
  STStringTable dnm{dnm_bytes, 7};
  STDbgStringTables old{{own, 5}, 100, 7, &dnm};
  EXPECT_STREQ(ST_StringFromOldDebugObjectIss(&old, 2), "old");
  EXPECT_STREQ(ST_StringFromOldDebugObjectIss(&old, 100), "mapped");
  EXPECT_STREQ(ST_StringFromOldDebugObjectIss(&old, 5), "<DBG_BAD_OLD_ISS>");
  EXPECT_STREQ(ST_StringFromOldDebugObjectIss(&old, 107), "<DBG_BAD_OLD_ISS>");
  EXPECT_STREQ(ST_StringFromOldDebugObjectIss(&old, ST_MemoryIssFromString(kStatic)),
               "<DBG_BAD_OLD_ISS>");
}

TEST_F(StString, BitsChoiceAndProbe) {
  EXPECT_EQ(ST_InitMemoryResidentStringBits(), 0);
  // Once chosen, later calls do not probe again.
  memoryResidentStringBits = 0x4000;
  EXPECT_EQ(ST_InitMemoryResidentStringBits(), 0);
  EXPECT_EQ(memoryResidentStringBits, 0x4000u);

  // A marker bit that user addresses carry collides and installs nothing:
  // the top bit of a stack address (bit 46 for most processes, lower under
  // a memory checker that lays the stack out lower).
  volatile int local = 0;
  const uint64_t stackAddress = uint64_t(reinterpret_cast<uintptr_t>(&local));
  const uint64_t stackTop = 1ULL << (63 - __builtin_clzll(stackAddress));
  EXPECT_EQ(ST_ProbeMemoryResidentStringBits(stackTop, 0, 1), 1);
  EXPECT_EQ(memoryResidentStringBits, 0x4000u);
  EXPECT_EQ(ST_ProbeMemoryResidentStringBits(1ULL << 63, 1ULL << 62, 1), 0);
  EXPECT_EQ(memoryResidentStringBits, 1ULL << 63);
  EXPECT_EQ(memoryResidentStringKeepBits, 1ULL << 62);

  // No marking: every iss outside the tables is a plain address.
  EXPECT_EQ(ST_SetMemoryResidentStringBits(0, 0), 0);
  uint64_t iss = ST_MemoryIssFromString(kStatic);
  EXPECT_EQ(iss, uint64_t(reinterpret_cast<uintptr_t>(kStatic)));
  EXPECT_EQ(ST_StringFromMemoryIss(iss), kStatic);
  STDbgStringTables none{{nullptr, 0}, 0, 0, nullptr};
  EXPECT_STREQ(ST_StringFromDebugObjectIss(&none, 0), "");
  EXPECT_EQ(ST_StringFromDebugObjectIss(&none, iss), kStatic);
}

TEST_F(StString, FillingTheFlagTableChoosesTheBits) {
  memoryResidentStringBits = 0;
  ST_InitDebugFlags();
  EXPECT_EQ(memoryResidentStringBits, 1ULL << 63);
}

TEST_F(StString, LookupsDoNotAllocate) {
  ST_InitMemoryResidentStringBits();
  const char own[] = "\0\0xyz";
  const char dnm_bytes[] = "first\0";
  STStringTable dnm{dnm_bytes, 6};
  STDbgStringTables t{{own, 5}, 1000, 6, &dnm};
  uint64_t iss = ST_MemoryIssFromString(kStatic);
  vektest::AllocCount count;
  ST_StringFromDebugObjectIss(&t, 2);
  ST_StringFromDebugObjectIss(&t, 1000);
  ST_StringFromDebugObjectIss(&t, iss);
  ST_StringFromNameMapIss(&dnm, 1);
  ST_StringFromMemoryIss(iss);
  EXPECT_EQ(count.allocations(), 0u);
}

TEST_F(StString, TheFormsOfADebugObjectAndANameMap) {
  Messages messages;
  char table[] = "\0\0own\0";
  STDbg object{};
  STDbg* dbg = &object;
  dbg->tables[STDBG_STRINGS] = {6, table};
  const int64_t own = 2, size = 6;
  EXPECT_STREQ(STDbg_StringFromIss(dbg, uint64_t(own)), "own");
  EXPECT_STREQ(STDbg_StringFromIss(dbg, uint64_t(size)), "");  // the spare zero byte

  // Offsets from dnmStringBase on are the name map's strings.
  char shared[] = "\0\0map\0";
  STDnm dnm{};
  *STDnm_TableArrayField(&dnm, STDNM_Strings) = shared;
  *STDnm_TableCountField(&dnm, STDNM_Strings) = 6;
  dbg->dnmStringBase = 1000;
  dbg->numDnmStrings = 6;
  EXPECT_STREQ(STDbg_StringFromIss(dbg, 1002), "<DBG_BAD_ISS_DNM_NOT_LOADED>");
  dbg->dnm = &dnm;
  EXPECT_STREQ(STDbg_StringFromIss(dbg, 1002), "map");
  EXPECT_STREQ(STDnm_StringFromIss(&dnm, 2), "map");
  EXPECT_TRUE(messages.all().empty()) << messages.text();
  EXPECT_STREQ(STDnm_StringFromIss(&dnm, 6), "<BAD_ISS>");
  EXPECT_STREQ(STDnm_StringFromIss(nullptr, 6), "<BAD_ISS>");
  EXPECT_STREQ(STDbg_StringFromIss(nullptr, 0), "");
  const char* text = "resident";
  EXPECT_STREQ(STDbg_StringFromIss(dbg, ST_MemoryIssFromString(text)), text);
  dbg->dnm = nullptr;
}

}  // namespace
