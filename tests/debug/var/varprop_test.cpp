// Variable locations, sizes and storage; value basic types.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgsym.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "var/varvalue_fixture.h"

using sttest::Messages;
using sttest::WithoutPrefix;

namespace {

class StVarProp : public sttest::VarFixture {};

// ---------------------------------------------------------------------------
// Character types

TEST_F(StVarProp, CharTypesAndWcharSign) {
  for (uint32_t bt : {2u, 31u}) EXPECT_EQ(ST_IsCharBt(symTab_, bt, 1), 1);
  for (uint32_t bt : {3u, 68u, 69u, 70u}) {
    EXPECT_EQ(ST_IsCharBt(symTab_, bt, 0), 1);
    EXPECT_EQ(ST_IsCharBt(symTab_, bt, 1), 0);
  }
  EXPECT_EQ(ST_IsCharBt(symTab_, 6, 0), 0);
  symTab_->wcharBits = 32;
  symTab_->wcharSigned = 0;
  EXPECT_EQ(ST_IsCharBt(symTab_, 71, 0), 1);
  EXPECT_EQ(ST_IsCharBt(symTab_, 71, 1), 0);
  symTab_->wcharSigned = 1;
  EXPECT_EQ(ST_IsCharBt(symTab_, 71, 1), 1);
}

// ---------------------------------------------------------------------------
// Value basic types

TEST_F(StVarProp, BitFieldsAndSubrangesTakeIntegerTypes) {
  // unsigned x : 3 in C promotes to int while the flag says so.
  STVar v = Var(22);
  v.typeExtra.range.base = 7;
  v.bitWidth = 3;
  EXPECT_EQ(ST_ValueBtFromVar(&v, 0), 6);
  ST_SetDebugFlagFNumber(STFLAG_PromoteBitfieldIntoInt, 0);
  EXPECT_EQ(ST_ValueBtFromVar(&v, 0), 7);
  // A full-width unsigned bit field stays unsigned.
  ST_SetDebugFlagFNumber(STFLAG_PromoteBitfieldIntoInt, 1);
  v.bitWidth = 32;
  EXPECT_EQ(ST_IntegerBtFromSubrangeVar(&v), 7);

  // Char bit fields by their low bound.
  STVar c = Var(22);
  c.typeExtra.range.base = 2;
  c.typeExtra.range.low = 0;
  EXPECT_EQ(ST_IntegerBtFromSubrangeVar(&c), 57);
  c.typeExtra.range.low = -4;
  EXPECT_EQ(ST_IntegerBtFromSubrangeVar(&c), 28);
  // Char as large as int.
  SetSize(ST_SIZE_CHAR, 4);
  UseArch();
  EXPECT_EQ(ST_IntegerBtFromSubrangeVar(&c), 6);

  // Ada subranges choose by bounds and keep the choice.
  struct Case {
    int64_t low, high;
    int want;
  };
  const Case cases[] = {{0, 300, 5}, {-1, 100, 28}, {0, 65536, 7}, {0, 200, 57},
                        {-300, 300, 4}, {-70000, 5, 6}};
  for (const Case& k : cases) {
    STVar a = Var(22, {}, 4);
    a.typeExtra.range.low = k.low;
    a.typeExtra.range.high = k.high;
    EXPECT_EQ(ST_IntegerBtFromSubrangeVar(&a), k.want) << k.low << ".." << k.high;
    EXPECT_EQ(a.typeExtra.range.base, uint32_t(k.want));
    a.typeExtra.range.high = 1;  // the stored choice stands
    EXPECT_EQ(ST_ValueBtFromVar(&a, 0), k.want);
  }
}

TEST_F(StVarProp, ValueBasicTypes) {
  STVar p = Var(6, {ST_TQ_POINTER});
  EXPECT_EQ(ST_ValueBtFromVar(&p, 0), 1);
  EXPECT_EQ(ST_ValueBtFromVar(&p, 1), 6);
  STVar cv = Var(6, {ST_TQ_CONST});  // const is no constructor
  EXPECT_EQ(ST_ValueBtFromVar(&cv, 0), 6);
  STVar d = Var(6);
  d.asym.st = 38;  // Double-Constant
  EXPECT_EQ(ST_ValueBtFromVar(&d, 0), 11);
  STVar cx = Var(38, {}, 3);
  EXPECT_EQ(ST_ValueBtFromVar(&cx, 0), 38);
  SetSize(ST_SIZE_LONG_DOUBLE, 8);
  UseArch();
  EXPECT_EQ(ST_ValueBtFromVar(&cx, 0), 24);
  STVar ada = Var(38, {}, 4);
  EXPECT_EQ(ST_ValueBtFromVar(&ada, 0), 38);
  STVar vec = Var(45);
  vec.typeExtra.vector.elementBt = 10;
  EXPECT_EQ(ST_VectorElementBtFromVar(&vec), 10);
  EXPECT_EQ(ST_ValueBtFromVar(nullptr, 0), 0);
  EXPECT_EQ(ST_VectorElementBtFromVar(nullptr), 0);
}

// ---------------------------------------------------------------------------
// Moving locations

struct RegisterClient {
  int step = 0;  // registers to move on per call
  int32_t keepBits = -1;  // bit offset to leave, -1: as given
  int calls = 0;
  static int offset(void* data, int* out, STVar*, int reg, int32_t* bits) {
    auto* c = static_cast<RegisterClient*>(data);
    ++c->calls;
    *out = reg + c->step;
    if (c->keepBits >= 0) *bits = c->keepBits;
    return 0;
  }
};

TEST_F(StVarProp, RegisterLocationsMoveThroughTheClient) {
  RegisterClient rc;
  STClient table;
  STClient_InitDefault(&table);
  table.OffsetRegisterNumber = &RegisterClient::offset;
  ST_SetClient(symTab_, &table, &rc);

  // Inside one register: Register-Bits at bit 32, no message.
  STVar v = Var(6, {ST_TQ_ARRAY});
  v.asym.sc = 4;
  GAdr reg = gadr_make(5);
  ST_SymSetValueAdr(&v.asym, &reg);
  v.elementBits = 16;
  {
    Messages m;
    EXPECT_EQ(ST_IncrementVarLocationByNBytes(&v, 4), 0);
    EXPECT_EQ(m.size(), 0u);
  }
  EXPECT_EQ(v.asym.sc, 31);
  EXPECT_EQ(v.bitOffset, 32);
  EXPECT_EQ(v.bitWidth, 16);
  EXPECT_EQ(ST_SymValueAdr(&v.asym).low, 5u);

  // Moved into the next register with bits left: reported, still changed.
  STVar w = Var(6);
  w.asym.sc = 4;
  ST_SymSetValueAdr(&w.asym, &reg);
  rc.step = 1;
  rc.keepBits = 8;
  {
    Messages m;
    ST_IncrementVarLocationByNBytes(&w, 9);
    EXPECT_EQ(WithoutPrefix(m),
              "[ST_IncrementVarLocationByNBytes]: scRBits is not set for \"\"\n");
  }
  EXPECT_EQ(w.asym.sc, 31);
  EXPECT_EQ(ST_SymValueAdr(&w.asym).low, 6u);
  EXPECT_EQ(w.bitOffset, 8);

  // Register-Bits moves by bits through the client as well.
  rc.step = 0;
  rc.keepBits = -1;
  const int before = rc.calls;
  ST_IncrementVarLocationByNBits(&w, 3, 0);
  EXPECT_EQ(rc.calls, before + 1);
  EXPECT_EQ(w.bitOffset, 11);
}

TEST_F(StVarProp, MemoryAndRegPlusOffsetLocationsMove) {
  arch_.unitSize[0] = 2;
  SetSize(ST_SIZE_CHAR, 2);
  UseArch();
  STVar v = Var(6);
  GAdr a = gadr_make(0x100);
  ST_SymSetValueAdr(&v.asym, &a);
  ST_IncrementVarLocationByNBytes(&v, 3);
  EXPECT_EQ(Loc(v), 0x101u);
  ST_IncrementVarLocationByNBytes(&v, -5);
  EXPECT_EQ(Loc(v), 0xFFu);
  // Bits: 16 bits per unit here.
  v.bitOffset = 10;
  ST_IncrementVarLocationByNBits(&v, 40, 0);
  EXPECT_EQ(Loc(v), 0x102u);
  EXPECT_EQ(v.bitOffset, 2);

  GAdr bad = gadr_invalid();
  ST_SymSetValueAdr(&v.asym, &bad);
  ST_IncrementVarLocationByNBytes(&v, 8);
  EXPECT_TRUE(Loc(v) == ~0ull);

  STVar r = Var(6);
  r.asym.sc = 19;
  r.asym.offset = -8;
  ST_IncrementVarLocationByNBytes(&r, 12);
  EXPECT_EQ(r.asym.offset, 4);
}

TEST_F(StVarProp, HighFirstPackedElementsFallWithinAndAcrossWords) {
  STVar v = Var(6);
  GAdr a = gadr_make(0x1000);
  ST_SymSetValueAdr(&v.asym, &a);
  v.bitOffset = 27;
  ST_IncrementVarLocationByNBits(&v, 5, 1);
  EXPECT_EQ(v.bitOffset, 22);
  EXPECT_EQ(Loc(v), 0x1000u);
  v.bitOffset = 2;
  ST_IncrementVarLocationByNBits(&v, 5, 1);
  EXPECT_EQ(v.bitOffset, 29);
  EXPECT_EQ(Loc(v), 0x1004u);
  // A large step crosses many words at once; a record without a word size
  // leaves the location where it is instead of looping.
  v.bitOffset = 0;
  ST_IncrementVarLocationByNBits(&v, 64 * 1000 + 1, 1);
  EXPECT_EQ(v.bitOffset, 31);
  EXPECT_EQ(Loc(v), 0x1004u + 4 * 2001);
  arch_.unitSize[2] = 0;
  UseArch();
  v.bitOffset = 0;
  EXPECT_EQ(ST_IncrementVarLocationByNBits(&v, ~uint64_t(0), 1), 0);
}

// ---------------------------------------------------------------------------
// Sizes

TEST_F(StVarProp, ArraySizes) {
  // int a[3][4]: the inner dimension is the first record.
  STVar a = Var(6, {ST_TQ_ARRAY, ST_TQ_ARRAY});
  a.dims[0].dim = {-1, 0, 3};
  a.dims[1].dim = {-1, 0, 2};
  EXPECT_EQ(ST_SkipTopLevelArrayByteSizeFromVar(&a, 1), 48);
  EXPECT_EQ(ST_ByteSizeFromVar(&a, 1), 48);
  // An unknown outer bound answers the pointer size.
  a.dims[1].dim = {-1, 0, -1};
  EXPECT_EQ(ST_SkipTopLevelArrayByteSizeFromVar(&a, 1), 8);
  // An array of 4 pointers to arrays.
  STVar p = Var(6, {ST_TQ_ARRAY, ST_TQ_POINTER, ST_TQ_ARRAY});
  p.dims[0].dim = {-1, 0, 9};
  p.dims[1].dim = {-1, 1, 4};
  EXPECT_EQ(ST_SkipTopLevelArrayByteSizeFromVar(&p, 1), 32);
  // Not an array, a pointer, a function.
  STVar i = Var(6);
  EXPECT_EQ(ST_ByteSizeFromVar(&i, 1), 4);
  STVar ptr = Var(2, {ST_TQ_POINTER});
  EXPECT_EQ(ST_ByteSizeFromVar(&ptr, 1), 8);
  STVar d = Var(11);
  EXPECT_EQ(ST_ByteSizeFromVar(&d, 0), 8);
  EXPECT_EQ(ST_ByteSizeFromVar(nullptr, 0), 0);
  STVar none = Var(0);
  EXPECT_EQ(ST_ByteSizeFromVar(&none, 0), 0);
}

TEST_F(StVarProp, PackedArraySizes) {
  struct Case {
    int64_t count;
    uint8_t perWord;
    uint64_t elementBits;
    int64_t want;
  };
  const Case cases[] = {{10, 3, 10, 16}, {10, 0, 3, 4}, {11, 0, 3, 8}, {32, 0, 1, 4}};
  for (const Case& c : cases) {
    STVar v = Var(6, {ST_TQ_PACKED_ARRAY}, 4);
    v.dims[0].dim = {-1, 1, c.count};
    v.dims[1].packed = {c.elementBits, int64_t(c.elementBits), 0, c.perWord, 0};
    EXPECT_EQ(ST_SkipTopLevelArrayByteSizeFromVar(&v, 0), c.want) << c.count;
  }
  // The target form counts the stride bits, descending ones by magnitude.
  STVar v = Var(6, {ST_TQ_PACKED_ARRAY}, 4);
  v.dims[0].dim = {-1, 1, 10};
  v.dims[1].packed = {3, -5, 0, 0, 0};
  EXPECT_EQ(ST_SkipTopLevelArrayByteSizeFromVar(&v, 1), 8);
}

TEST_F(StVarProp, TooManyDimensionRecordsAreRefused) {
  STVar v = Var(6);
  for (int i = 0; i < 9; ++i) {
    ST_AppendTypeQualifierToVar(&v, ST_TQ_ARRAY);
    v.dims[i].dim = {-1, 0, 1};
  }
  Messages m;
  EXPECT_EQ(ST_SkipTopLevelArrayByteSizeFromVar(&v, 1), 0);
  EXPECT_EQ(WithoutPrefix(m), "[ST_SkipTopLevelArrayByteSizeFromVar]: too many array dimensions\n");
}

TEST_F(StVarProp, ElementSizesDuringWalks) {
  STVar v = Var(6);
  v.walkKind = ST_WALK_NORMAL;
  v.elementBits = 96;
  v.strideBits = -96;
  EXPECT_EQ(ST_ByteSizeFromVar(&v, 0), 12);
  EXPECT_EQ(ST_ByteSizeFromVar(&v, 1), 12);
  v.walkKind = ST_WALK_PACKED;
  v.elementBits = 12;
  v.strideBits = 16;
  EXPECT_EQ(ST_ByteSizeFromVar(&v, 0), -1);
  EXPECT_EQ(ST_ByteSizeFromVar(&v, 1), 2);
  v.walkPacked.packedFlags = ST_PACKED_HIGH_FIRST;
  v.bitOffset = 4;
  EXPECT_EQ(ST_ByteSizeFromVar(&v, 1), -1);
  // An Ada bit field outside a walk is no whole number of bytes.
  STVar ada = Var(6, {}, 4);
  ada.bitWidth = 8;
  EXPECT_EQ(ST_ByteSizeFromVar(&ada, 0), -1);
}

TEST_F(StVarProp, CSizeOfCountsChars) {
  SetSize(ST_SIZE_CHAR, 2);
  SetSize(ST_SIZE_SHORT, 6);
  SetSize(ST_SIZE_LONG, 5);
  UseArch();
  STVar six = Var(4);
  STVar five = Var(8);
  {
    Messages m;
    EXPECT_EQ(ST_CSizeOfFromVar(&six), 3);
    EXPECT_EQ(m.size(), 0u);
  }
  Messages m;
  EXPECT_EQ(ST_CSizeOfFromVar(&five), 2);
  EXPECT_EQ(WithoutPrefix(m), "[ST_CSizeOfFromVar]: byteSize is not multiple of byteSizeForChar\n");
}

// ---------------------------------------------------------------------------
// Storage predicates

TEST_F(StVarProp, StoragePredicates) {
  struct Case {
    int sc;
    int reg, regPlus, nonMemory;
  };
  const Case cases[] = {{4, 1, 1, 1}, {31, 1, 1, 1}, {19, 0, 1, 0}, {7, 0, 0, 1},
                        {9, 0, 0, 1}, {2, 0, 0, 0},  {0, 0, 0, 0}};
  for (const Case& c : cases) {
    STVar v = Var(6);
    v.asym.sc = uint8_t(c.sc);
    EXPECT_EQ(ST_IsRegisterSc(c.sc), c.reg);
    EXPECT_EQ(ST_IsRegisterFromVar(&v), c.reg);
    EXPECT_EQ(ST_IsRegisterLocationFromVar(&v), c.reg);
    EXPECT_EQ(ST_IsRegPlusOffsetFromVar(&v), c.sc == 19 ? 1 : 0);
    EXPECT_EQ(ST_IsRegisterOrRegPlusOffsetFromVar(&v), c.regPlus);
    EXPECT_EQ(ST_IsNonMemoryStorageFromVar(&v), c.nonMemory);
    EXPECT_EQ(ST_IsMemoryStorageFromVar(&v), 1 - c.nonMemory);
  }
  EXPECT_EQ(ST_IsMemoryStorageFromVar(nullptr), 0);
  STVar chars = Var(70, {ST_TQ_ARRAY});
  chars.asym.sc = 31;
  EXPECT_EQ(ST_IsRegisterCharArrayFromVar(&chars), 1);
  STVar ints = Var(6, {ST_TQ_ARRAY});
  ints.asym.sc = 4;
  EXPECT_EQ(ST_IsRegisterCharArrayFromVar(&ints), 0);
  Messages m;
  EXPECT_EQ(ST_HasMemoryStorageFromVar(&ints), 0);
  EXPECT_NE(WithoutPrefix(m).find("[ST_HasMemoryStorageFromVar]"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Location and value buffer

TEST_F(StVarProp, LocationAndValueExchange) {
  STVar v = Var(6, {ST_TQ_POINTER});
  const GAdr target = gadr_make(0x12345678ABCull);
  std::memcpy(v.value, &target, 8);
  ST_SetVarValueKnown(&v, 1);
  ST_SetVarLocationFromAddressValue(&v, 1);
  EXPECT_TRUE(Loc(v) == gadr_to_u64(&target));
  EXPECT_EQ(ST_IsValueSameAsLocationFromVar(&v), 1);
  ST_SetVarLocationFromValue(&v, 1);
  EXPECT_EQ(ST_VarIsValueKnown(&v), 0);
  EXPECT_EQ(ST_IsValueSameAsLocationFromVar(&v), 0);

  // An int is no address: nothing moves.
  STVar i = Var(6);
  std::memcpy(i.value, &target, 8);
  ST_SetVarLocationFromAddressValue(&i, 1);
  EXPECT_TRUE(Loc(i) == ~0ull);

  // An array has its own address as its value, a register array only the
  // flag.
  STVar a = Var(6, {ST_TQ_ARRAY});
  const GAdr at = gadr_make(0x4000);
  ST_SymSetValueAdr(&a.asym, &at);
  ST_SetAddressValueOfVar(&a, 1);
  EXPECT_EQ(ST_VarIsValueKnown(&a), 1);
  EXPECT_EQ(gadr_to_u64(reinterpret_cast<GAdr*>(a.value)), 0x4000u);
  STVar r = Var(6, {ST_TQ_ARRAY});
  r.asym.sc = 4;
  ST_SymSetValueAdr(&r.asym, &at);
  ST_SetAddressValueOfVar(&r, 1);
  EXPECT_EQ(ST_VarIsValueKnown(&r), 1);
  EXPECT_EQ(r.value[0], 0);
  // A pointer held in a register counts only with typeInfo bit 2.
  STVar rp = Var(6, {ST_TQ_POINTER});
  rp.asym.sc = 4;
  ST_SymSetValueAdr(&rp.asym, &at);
  std::memcpy(rp.value, &at, 8);
  ST_SetVarValueKnown(&rp, 1);
  EXPECT_EQ(ST_IsValueSameAsLocationFromVar(&rp), 0);
  rp.typeInfo |= ST_TI_AUX_FLAG;
  EXPECT_EQ(ST_IsValueSameAsLocationFromVar(&rp), 1);
}

TEST_F(StVarProp, RegisterWordLocationsTravelThroughTheValue) {
  STVar v = Var(6);
  v.varFlags |= ST_VAR_FLAG_LOCATION;
  v.asym.sc = 28;
  const GAdr reg = gadr_make(17);
  ST_SymSetValueAdr(&v.asym, &reg);
  v.asym.offset = 0x0102030405060708;
  ST_SetVarValueFromLocation(&v, 0);
  uint32_t w[4];
  std::memcpy(w, v.value, sizeof w);
  EXPECT_EQ(w[0], 17u);
  EXPECT_EQ(w[1], 0x05060708u);
  EXPECT_EQ(w[2], 0x01020304u);
  EXPECT_EQ(w[3], 28u);
  STVar back = Var(6);
  back.varFlags |= ST_VAR_FLAG_LOCATION;
  std::memcpy(back.value, v.value, sizeof w);
  ST_SetVarLocationFromValue(&back, 0);
  EXPECT_EQ(back.asym.sc, 28);
  EXPECT_EQ(ST_SymValueAdr(&back.asym).low, 17u);
  EXPECT_EQ(back.asym.offset, 0x0102030405060708);
}

// ---------------------------------------------------------------------------
// Host strings

TEST_F(StVarProp, HostStringsNeedTheirMark) {
  static const char text[] = "host";
  STVar v = Var(2, {ST_TQ_POINTER});
  ST_SetHostStringValueOfVar(&v, text);
  EXPECT_EQ(ST_IsHostStringValueFromVar(&v), 1);
  EXPECT_EQ(ST_IsHostStringLocationFromVar(&v), 0);
  EXPECT_EQ(ST_IsHostStringFromVar(&v), 1);
  // Taken as the location, the mark goes along.
  ST_SetVarLocationFromValue(&v, 0);
  EXPECT_EQ(ST_IsHostStringLocationFromVar(&v), 1);
  EXPECT_EQ(reinterpret_cast<const char*>(uintptr_t(ST_SymValueAdr(&v.asym).low) |
                                          (uintptr_t(ST_SymValueAdr(&v.asym).high) << 32)),
            text);

  // A fetched 16-byte value holding 0xFFFFFFFF in its third word is no
  // host string.
  STVar s = Var(12);
  std::memset(s.value, 0xFF, 16);
  EXPECT_EQ(ST_IsHostStringValueFromVar(&s), 0);
  // A symbol's own var is none either.
  STVar l = Var(2);
  ST_SetHostStringLocationOfVar(&l, text);
  EXPECT_EQ(ST_IsHostStringLocationFromVar(&l), 1);
  l.asym.iSym = 3;
  EXPECT_EQ(ST_IsHostStringLocationFromVar(&l), 0);

  // A value written by the integer writers is no host string any more,
  // even when its third word is all ones.
  STVar w = Var(51);
  ST_SetHostStringValueOfVar(&w, text);
  ASSERT_EQ(ST_IsHostStringValueFromVar(&w), 1);
  ASSERT_EQ(ST_SetVarFromInt64Value(&w, -1), 0);
  ASSERT_EQ(std::memcmp(w.value + 8, "\xFF\xFF\xFF\xFF", 4), 0);
  EXPECT_EQ(ST_IsHostStringValueFromVar(&w), 0);

  // With the flag off nothing is set and nothing is one.
  ST_SetDebugFlagFNumber(STFLAG_HostString, 0);
  STVar off = Var(2);
  ST_SetHostStringValueOfVar(&off, text);
  ST_SetHostStringLocationOfVar(&off, text);
  for (uint8_t b : off.value) ASSERT_EQ(b, 0);
  EXPECT_EQ(Loc(off), ~0ull);
  EXPECT_EQ(off.asym.offset, 0);
  EXPECT_EQ(off.varFlags & ST_VAR_FLAG_HOST_STRING, 0);
  EXPECT_EQ(ST_IsHostStringFromVar(&v), 0);
}

}  // namespace
