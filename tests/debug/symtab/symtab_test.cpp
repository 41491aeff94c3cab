// The symbol-table handle: lifecycle with the client told, the architecture
// record and its defaults, address modes of attached name maps, and the
// value buffer.

#include <gtest/gtest.h>

#include <cstring>

#include "gadr.h"
#include "base/st_client.h"
#include "namemap/st_dnm.h"
#include "symtab/st_symtab.h"
#include "base/st_test_util.h"

namespace {

using sttest::FreshFlags;
using sttest::Messages;

// Tests here call gadr_set_mode, and that mode outlives a single test, so the fixture records it
// on entry and puts it back before the base class tears down.
class SymTab : public FreshFlags {
 protected:
  void SetUp() override {
    FreshFlags::SetUp();
    savedMode_ = gadr_get_mode();
  }
  void TearDown() override {
    gadr_set_mode(savedMode_);
    FreshFlags::TearDown();
  }
  GAdrMode savedMode_ = GADR_MODE_32BIT;
};

// Kept at file scope because the client hook is a plain function pointer; a test zeroes it before
// it counts.
int freedCalls = 0;
// The client is told while the table can still be read, with its being-freed flag already set.
int count_freed(void*, STSymTab* s) {
  ++freedCalls;
  EXPECT_TRUE(s->flags & ST_SYMTAB_BEING_FREED);
  return 0;
}

// The defaults go in first, since filling them afterwards could overwrite the hook. The table
// keeps the address of the client it is given, so a caller must keep the returned copy alive as
// long as the table.
STClient counting_client() {
  STClient c{};
  STClient_InitDefault(&c);
  c.SymTabFreed = &count_freed;
  return c;
}

// Puts an empty map straight into the table's array, without loading a file, so a test can choose
// its position and address mode. The table then owns the map.
void attach(STSymTab* s, int position, GAdrMode mode) {
  if (position >= s->numDnms) {
    // Zeroed memory matters here: growing from one slot for position 2 allocates three, and slot 1
    // stays null as a gap that walks over the maps must skip.
    auto* grown = static_cast<STDnm**>(gen_hook_calloc(uint64_t(position) + 1, sizeof(STDnm*)));
    for (int i = 0; i < s->numDnms; ++i) grown[i] = s->dnms[i];
    gen_hook_free(s->dnms);
    s->dnms = grown;
    s->numDnms = position + 1;
  }
  if (STDnm* old = s->dnms[position]; old != nullptr) {  // the special map of position 0
    // The old map gives up its index before it is freed, so it no longer claims a slot that is
    // about to be reused.
    old->dnmIndex = -1;
    STDnm_Free(old);
  }
  STDnm* d = STDnm_Create(43, "attached.dnm");
  d->addressMode = mode;
  // The map's index and back pointer must agree with the slot it is stored in.
  d->dnmIndex = position;
  d->symTab = s;
  s->dnms[position] = d;
}

TEST_F(SymTab, CreateGivesDefaultsAndFreeTellsTheClientOnceAndFreesEveryMap) {
  STClient client = counting_client();
  int data = 0;
  STSymTab* s = ST_CreateSymTab(&client, &data, nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ST_RefCountFromSymTab(s), 1);
  EXPECT_EQ(s->languageHint, 31);
  EXPECT_EQ(s->dlaFileDnmIndex, -1);
  EXPECT_EQ(ST_ClientFromSymTab(s), &client);
  EXPECT_EQ(ST_ClientDataFromSymTab(s), &data);
  EXPECT_EQ(std::memcmp(ST_ArchitectureInfoFromSymTab(s), ST_GAdrModeArchitectureInfo(),
                        sizeof(STArchitectureInfo)),
            0);

  attach(s, 0, GADR_MODE_32BIT);
  attach(s, 2, GADR_MODE_32BIT);
  // Detached maps sit in an array of their own with a separate count, so freeing the table has to
  // cover both arrays.
  s->detachedDnms = static_cast<STDnm**>(gen_hook_calloc(1, sizeof(STDnm*)));
  s->detachedDnms[0] = STDnm_Create(20, "detached.dnm");
  s->numDetachedDnms = 1;

  freedCalls = 0;
  EXPECT_EQ(ST_RefSymTab(s), s);
  EXPECT_EQ(ST_UnrefSymTab(s), 0);  // 2 -> 1: still alive
  EXPECT_EQ(freedCalls, 0);
  EXPECT_EQ(ST_RefCountFromSymTab(s), 1);
  EXPECT_EQ(ST_UnrefSymTab(s), 0);  // frees; LeakSanitizer checks the maps went too
  EXPECT_EQ(freedCalls, 1);
}

TEST_F(SymTab, NullHandlesAndLoadingAtCreation) {
  EXPECT_EQ(ST_RefSymTab(nullptr), nullptr);
  EXPECT_EQ(ST_UnrefSymTab(nullptr), 0);
  EXPECT_EQ(ST_RefCountFromSymTab(nullptr), 0);
  EXPECT_EQ(ST_FreeSymTab(nullptr), 0);
  EXPECT_EQ(ST_CleanupSymTabTemps(nullptr), -1);
  EXPECT_EQ(ST_ResetSymTabCaches(nullptr), -1);
  EXPECT_EQ(ST_SetArchitectureInfo(nullptr, nullptr), -1);
  EXPECT_EQ(ST_ArchitectureInfoFromSymTab(nullptr), nullptr);
  EXPECT_EQ(ST_SetGAdrModeFromSymTab(nullptr), -1);
  EXPECT_EQ(ST_SetCheckAddressModes(nullptr, 1), nullptr);
  // Without a table the answer is the current global mode, so a known one is set first.
  gadr_set_mode(GADR_MODE_64BIT);
  EXPECT_EQ(ST_GAdrModeFromSymTab(nullptr), GADR_MODE_64BIT);

  Messages m;
  // A name map that cannot be loaded makes creation fail as a whole: the result is null, leaving
  // nothing to free, and the message names the file.
  EXPECT_EQ(ST_CreateSymTab(nullptr, nullptr, nullptr, "prog.dnm"), nullptr);
  EXPECT_TRUE(m.contains("prog.dnm"));
}

TEST_F(SymTab, CachesResetAndCheckBit) {
  STSymTab* s = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
  // Nonzero values are planted so that the zeros seen later can only come from the reset.
  s->sourceLanguageCacheValid = 1;
  s->crossReferenceCache = 2;
  EXPECT_EQ(ST_ResetSymTabCaches(s), 0);
  EXPECT_EQ(s->sourceLanguageCacheValid, 0);
  EXPECT_EQ(s->crossReferenceCache, 0);
  EXPECT_EQ(ST_SetCheckAddressModes(s, 1), s);
  EXPECT_TRUE(s->flags & ST_SYMTAB_CHECK_ADDRESS_MODES);
  ST_SetCheckAddressModes(s, 0);
  EXPECT_FALSE(s->flags & ST_SYMTAB_CHECK_ADDRESS_MODES);
  ST_FreeSymTab(s);
}

TEST_F(SymTab, DerivedRecord) {
  // Works on a copy, because the default record is shared.
  STArchitectureInfo a = *ST_Default64ArchitectureInfo();
  a.addSize = 4;
  a.sizes[1] = 2;
  a.ptrSizes[0] = a.ptrSizes[1] = 4;
  {
    Messages m;
    ST_ComputeDerivedArchitectureInfo(&a);
    EXPECT_EQ(a.signExtendsAddresses, 1);
    EXPECT_EQ(m.size(), 0u) << m.text();
  }
  // Two faults are planted at once: a pointer size of 8 against an address size of 4, and a unit
  // of 2 against a size of 1. Both must be reported, so the first does not end the checks.
  a.ptrSizes[1] = 8;
  a.unitSize[0] = 2;
  a.sizes[2] = 1;
  {
    Messages m;
    ST_ComputeDerivedArchitectureInfo(&a);
    EXPECT_TRUE(m.contains("[ST_ComputeDerivedArchitectureInfo]: addSize/ptrSize mismatch"));
    EXPECT_TRUE(m.contains("[ST_ComputeDerivedArchitectureInfo]: addrUnitSize/charSize mismatch"));
  }
  // Mismatches do not stop the derivation: a unit of 2 bytes still gives 2 * 8 = 16 bits.
  EXPECT_EQ(a.bitSize[0], 16);
  // A zero divisor gives a zero ratio instead of a division fault.
  a.unitSize[0] = 0;
  a.unitSize[1] = 0;
  a.unitSize[2] = 0;
  Messages quiet;
  ST_ComputeDerivedArchitectureInfo(&a);
  EXPECT_EQ(a.ratio[0], 0);
  EXPECT_EQ(a.ratio[1], 0);
  EXPECT_EQ(a.ratio[2], 0);
  EXPECT_EQ(a.ratio[3], 0);
}

TEST_F(SymTab, DefaultRecordsAndTheirInitialisers) {
  const STArchitectureInfo* d64 = ST_Default64ArchitectureInfo();
  EXPECT_EQ(d64->addSize, 8);
  EXPECT_EQ(d64->sizes[0], 8);
  EXPECT_EQ(d64->ptrSizes[1], 8);
  EXPECT_EQ(d64->unusedWords[0], -1);
  const uint8_t units[6] = {1, 1, 4, 4, 4, 4};
  EXPECT_EQ(std::memcmp(d64->unitSize, units, 6), 0);
  EXPECT_EQ(d64->bitSize[2], 32);
  EXPECT_EQ(d64->ratio[0], 4);
  EXPECT_EQ(d64->sizes[9], 16);
  EXPECT_EQ(d64->tailBytes[2], 1);
  // The initialisers refuse their own shared default record as a target, as they do null.
  EXPECT_EQ(ST_InitDefault64ArchitectureInfo(const_cast<STArchitectureInfo*>(d64)), -1);
  EXPECT_EQ(ST_InitDefault64ArchitectureInfo(nullptr), -1);
  EXPECT_EQ(ST_InitGAdrModeArchitectureInfo(ST_GAdrModeArchitectureInfo()), -1);

  STArchitectureInfo mine{};
  // One record is filled twice, so the second call must replace the address size of 4 left by the
  // first.
  gadr_set_mode(GADR_MODE_32BIT);
  EXPECT_EQ(ST_InitGAdrModeArchitectureInfo(&mine), 0);
  EXPECT_EQ(mine.addSize, 4);
  gadr_set_mode(GADR_MODE_64BIT);
  EXPECT_EQ(ST_InitGAdrModeArchitectureInfo(&mine), 0);
  EXPECT_EQ(mine.addSize, 8);

  // A caller's record is derived and copied in.
  STSymTab* s = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
  // The derivation also writes to the caller's record: 8 bytes give 64 bits both in mine and in
  // the table's copy.
  mine.unitSize[2] = 8;
  EXPECT_EQ(ST_SetArchitectureInfo(s, &mine), 0);
  EXPECT_EQ(mine.bitSize[2], 64);
  EXPECT_EQ(ST_ArchitectureInfoFromSymTab(s)->bitSize[2], 64);
  ST_FreeSymTab(s);
}

TEST_F(SymTab, SignExtensionNeedsTheFlag64BitModeAndASmallSize) {
  STArchitectureInfo a = *ST_Default64ArchitectureInfo();
  a.signExtendsAddresses = 1;
  gadr_set_mode(GADR_MODE_64BIT);
  EXPECT_EQ(ST_SignExtendsAddressesFromArchitectureInfo(&a, 4), 1);
  // Size 4 is accepted and 5 is not; the cases after this each take away one other condition.
  EXPECT_EQ(ST_SignExtendsAddressesFromArchitectureInfo(&a, 5), 0);
  EXPECT_EQ(ST_SignExtendsAddressesFromArchitectureInfo(nullptr, 4), 0);
  gadr_set_mode(GADR_MODE_32BIT);
  EXPECT_EQ(ST_SignExtendsAddressesFromArchitectureInfo(&a, 4), 0);
  a.signExtendsAddresses = 0;
  gadr_set_mode(GADR_MODE_64BIT);
  EXPECT_EQ(ST_SignExtendsAddressesFromArchitectureInfo(&a, 4), 0);
}

TEST_F(SymTab, AddressModeFromTheRecordAndFromAttachedMaps) {
  STSymTab* s = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
  // The record is edited in place, so the mode must be worked out from addSize and segmented at
  // each call.
  s->arch.addSize = 2;
  s->arch.segmented = 1;
  EXPECT_EQ(ST_GAdrModeFromSymTab(s), GADR_MODE_16BIT_16SEG);
  s->arch.segmented = 0;
  EXPECT_EQ(ST_GAdrModeFromSymTab(s), GADR_MODE_16BIT);
  s->arch.addSize = 8;
  EXPECT_EQ(ST_SetGAdrModeFromSymTab(s), 0);
  EXPECT_EQ(gadr_get_mode(), GADR_MODE_64BIT);

  // Position 0 is the special map and is never consulted.
  attach(s, 0, GADR_MODE_16BIT);
  // Slot 2 stays empty between two maps that disagree.
  attach(s, 1, GADR_MODE_32BIT);
  attach(s, 3, GADR_MODE_64BIT);
  EXPECT_EQ(ST_GAdrModeFromSymTab(s), GADR_MODE_64BIT);  // check bit clear: the record
  ST_SetCheckAddressModes(s, 1);
  Messages m;
  // The first map after position 0 decides, giving 32-bit; the 64-bit map at position 3 only
  // causes the one message.
  EXPECT_EQ(ST_GAdrModeFromSymTab(s), GADR_MODE_32BIT);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m.all()[0].level, 4u);
  EXPECT_TRUE(m.contains("Mismatch file address modes..."));

  int found = -1;
  m.clear();
  // Now both maps agree, so the mode comes back without a message and found names position 1.
  s->dnms[3]->addressMode = GADR_MODE_32BIT;
  EXPECT_EQ(ST_CheckedGAdrModeFromSymTab(s, &found), GADR_MODE_32BIT);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(m.size(), 0u);
  // A null table still writes found, replacing the earlier 1 with 0.
  EXPECT_EQ(ST_CheckedGAdrModeFromSymTab(nullptr, &found), gadr_get_mode());
  EXPECT_EQ(found, 0);
  ST_FreeSymTab(s);
}

// Sizes round up to 1, 2, 4, 8, 12 or 16 kept bytes: 5 keeps 8 and 9 keeps 12. Zero and negative
// sizes count as 1, while 17 keeps 64.
TEST(ValueBuffer, ClearAboveKeepsTheBytesOfTheValue) {
  const struct {
    int size;
    int kept;
  } cases[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8},
               {8, 8},  {9, 12}, {12, 12}, {13, 16}, {16, 16}, {17, 64}};
  for (const auto& c : cases) {
    // The filler is nonzero, so the first cleared byte marks where the kept part ends.
    unsigned char b[ST_VALUE_BUFFER_SIZE];
    std::memset(b, 0xA5, sizeof b);
    ST_ClearValueBufferAbove(b, c.size);
    int kept = 0;
    while (kept < ST_VALUE_BUFFER_SIZE && b[kept] == 0xA5) ++kept;
    EXPECT_EQ(kept, c.kept) << "size " << c.size;
    // Everything past the kept bytes must be zero, which rules out a partly cleared tail.
    for (int i = kept; i < ST_VALUE_BUFFER_SIZE; ++i) ASSERT_EQ(b[i], 0) << c.size;
  }
  unsigned char b[ST_VALUE_BUFFER_SIZE];
  std::memset(b, 1, sizeof b);
  ST_ClearValueBuffer(b);
  for (unsigned char c : b) ASSERT_EQ(c, 0);
  // Null buffers must be tolerated; reaching the end of the test is the check.
  ST_ClearValueBufferAbove(nullptr, 1);
  ST_ClearValueBuffer(nullptr);
}

}  // namespace
