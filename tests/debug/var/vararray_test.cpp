// Array dimensions of variables and the walk over their elements.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/st_message.h"
#include "symtab/st_symtab.h"
#include "symtab/st_symtab_fixture.h"
#include "base/st_test_util.h"
#include "var/st_typequal.h"
#include "var/st_var.h"
#include "var/st_vararray.h"

namespace {

using sttest::Messages;
using sttest::WithoutPrefix;

enum : int { kBtShort = 4, kBtInt = 6, kBtUInt = 7 };
enum : uint8_t { kScData = 2, kScRegister = 4, kScRegisterImage = 10, kScRegisterBits = 31 };
// The base is well above zero, so a walk that steps backwards still gives a sensible difference.
constexpr uint64_t kBase = 0x10000;

class VarArrayTest : public sttest::WithSymTab {
 protected:
  // A memory variable of basic type bt at kBase.
  STVar Scalar(int bt, uint8_t sc = kScData) {
    // The variable starts without qualifiers or dimensions; each test adds its own. Type, storage
    // class and location follow the initialisation, which would reset them.
    STVar v;
    ST_InitVar(&v, symTab_);
    ST_SetVarBt(&v, bt);
    v.asym.sc = sc;
    v.asym.value = int64_t(kBase);
    return v;
  }
  static uint64_t Location(const STVar& v) { return uint64_t(v.asym.value); }
  // Bits from kBase to the element: location and bit offset together.
  static int64_t BitPosition(const STVar& v) {
    // Adding both parts makes the check independent of how a position is split: 4 bytes and 0 bits
    // equal 0 bytes and 32 bits.
    return int64_t(Location(v) - kBase) * 8 + v.bitOffset;
  }
};

// int a[2][3], made outermost dimension last: each insert puts its record
// after those in use, where the readers look for the outermost array.
TEST_F(VarArrayTest, TwoDimensionalArrayIndexedAwayTwice) {
  STVar v = Scalar(kBtInt);
  ASSERT_EQ(ST_InsertArrayDimensionFromVar(&v, 0, 2), 0);
  ASSERT_EQ(ST_InsertArrayDimensionFromVar(&v, 0, 1), 0);
  EXPECT_EQ(ST_NumDimRecordsFromVar(&v), 2);
  // Only the outermost dimension is counted, 0 to 1, and not all six elements.
  EXPECT_EQ(ST_NumElementsFromVar(&v), 2);
  const STDimRecord* outer = ST_ArrayDimensionFromVar(&v);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->iAuxIndexType, -1);
  EXPECT_EQ(outer->high, 1);

  // Taking the dimension away turns the variable into its first element and starts a walk. The
  // removed bounds move to walkDim, since the variable's own type now describes a row of three.
  ASSERT_EQ(ST_IndexArrayDimensionAwayFromVar(&v), 0);
  EXPECT_EQ(v.walkKind, uint32_t(ST_WALK_NORMAL));
  EXPECT_EQ(v.walkDim.low, 0);
  EXPECT_EQ(v.walkDim.high, 1);
  // One step passes a whole row: 3 ints of 32 bits.
  EXPECT_EQ(v.strideBits, 96);
  EXPECT_EQ(ST_NthTypeConstructorFromVar(&v, 0), ST_TQ_ARRAY);
  EXPECT_EQ(ST_NumElementsFromVar(&v), 3);
  ASSERT_EQ(ST_NextArrayElementFromVar(&v), 0);
  EXPECT_EQ(Location(v), kBase + 12);

  // The second walk starts where the first one stands, at row 1, so its offsets add to the 12
  // bytes already gone.
  ASSERT_EQ(ST_IndexArrayDimensionAwayFromVar(&v), 0);
  EXPECT_EQ(v.strideBits, 32);
  EXPECT_EQ(v.elementBits, 32u);
  EXPECT_TRUE(ST_HasNoTypeConstructorFromVar(&v));
  // The number counts from the start of this walk: 2 * 32 bits are 8 bytes, which gives a[1][2].
  ASSERT_EQ(ST_NthArrayElementFromVar(&v, 2), 0);
  EXPECT_EQ(Location(v), kBase + 12 + 8);
  EXPECT_EQ(v.elementIndex, 2u);
}

TEST_F(VarArrayTest, DescendingDimensionStartsAtTheLastElement) {
  STVar v = Scalar(kBtInt);
  ASSERT_EQ(ST_InsertReversedArrayDimensionFromVar(&v, 0, 3), 0);
  // An index type of -2 marks a descending dimension, -1 an ordinary one.
  EXPECT_EQ(ST_ArrayDimensionFromVar(&v)->iAuxIndexType, -2);
  ASSERT_EQ(ST_IndexArrayDimensionAwayFromVar(&v), 0);
  // Four ints with the last one first: the walk begins 3 * 4 = 12 bytes up and goes down by 32
  // bits. The direction now lies in the stride, so walkDim is an ordinary dimension again.
  EXPECT_EQ(Location(v), kBase + 12);
  EXPECT_EQ(v.strideBits, -32);
  EXPECT_EQ(v.walkDim.iAuxIndexType, -1);
  ASSERT_EQ(ST_NextArrayElementFromVar(&v), 0);
  EXPECT_EQ(Location(v), kBase + 8);
  ASSERT_EQ(ST_NthArrayElementFromVar(&v, 3), 0);
  EXPECT_EQ(Location(v), kBase);
}

// 3-bit elements, 10 to a 32-bit word: the two bits left at the end of a
// word are skipped, so element 10 starts at bit 32; stepping and jumping
// agree.
TEST_F(VarArrayTest, PackedElementsSkipTheUnusedBitsOfAWord) {
  STVar v = Scalar(kBtUInt);
  ASSERT_EQ(ST_AppendTypeQualifierToVar(&v, ST_TQ_PACKED_ARRAY), 0);
  // A packed array takes two slots, the bounds in the first and the layout right behind them.
  v.dims[0].dim = STDimRecord{-1, 0, 19};
  v.dims[1].packed = STPackedLayout{3, 3, 0, 10, 0};
  // The copy is taken before the walk starts, so stepping and jumping set out from the same state.
  STVar jump = v;
  ASSERT_EQ(ST_IndexArrayDimensionAwayFromVar(&v), 0);
  EXPECT_EQ(v.walkKind, uint32_t(ST_WALK_PACKED));
  EXPECT_EQ(v.bitWidth, 3);
  for (int i = 1; i <= 10; ++i) {
    ASSERT_EQ(ST_NextArrayElementFromVar(&v), 0);
    // Elements 1 to 9 lie at 3, 6 and so on up to 27. Element 10 would follow at 30, but only two
    // bits are left there.
    EXPECT_EQ(BitPosition(v), i < 10 ? 3 * i : 32) << i;
  }
  ASSERT_EQ(ST_IndexArrayDimensionAwayFromVar(&jump), 0);
  ASSERT_EQ(ST_NthArrayElementFromVar(&jump, 10), 0);
  EXPECT_EQ(BitPosition(jump), 32);
  // Jumps count from the start of the walk, not from the current element: 13 is the fourth element
  // of the second word, 32 + 3 * 3 = 41.
  ASSERT_EQ(ST_NthArrayElementFromVar(&jump, 13), 0);
  EXPECT_EQ(BitPosition(jump), 32 + 9);
}

TEST_F(VarArrayTest, RegisterArraysChangeTheirElementsStorage) {
  struct Case {
    uint8_t sc;
    uint8_t elementSc;
    int32_t bitWidth;
  } cases[] = {{kScRegister, kScRegisterBits, 16}, {kScRegisterImage, kScData, 0},
               {kScData, kScData, 0}};
  for (const Case& c : cases) {
    STVar v = Scalar(kBtShort, c.sc);
    ASSERT_EQ(ST_InsertArrayDimensionFromVar(&v, 0, 3), 0);
    ASSERT_EQ(ST_IndexArrayDimensionAwayFromVar(&v), 0);
    // An element of a register array becomes a bit field in the register, as wide as the short.
    // One in a register image becomes ordinary data and needs no width.
    EXPECT_EQ(v.asym.sc, c.elementSc) << int(c.sc);
    EXPECT_EQ(v.bitWidth, c.bitWidth) << int(c.sc);
  }
}

// A(3,4) in column-major order: the first subscript (the outermost
// qualifier) varies fastest.
TEST_F(VarArrayTest, FArrayStridesGrowWithEachSubscript) {
  STVar v = Scalar(kBtInt);
  ST_SetVarLc(&v, 1);
  ASSERT_EQ(ST_AppendTypeQualifierToVar(&v, ST_TQ_PACKED_ARRAY), 0);
  ASSERT_EQ(ST_AppendTypeQualifierToVar(&v, ST_TQ_PACKED_ARRAY), 0);
  // Unlike a packed array with lc 0, each dimension takes just one record. The outermost one is
  // again the last, so the first subscript, 1 to 3, stands in dims[1].
  v.dims[0].dim = STDimRecord{-1, 1, 4};
  v.dims[1].dim = STDimRecord{-1, 1, 3};
  EXPECT_EQ(ST_NumDimRecordsFromVar(&v), 2);
  ASSERT_EQ(ST_IndexArrayDimensionAwayFromVar(&v), 0);
  EXPECT_EQ(v.walkKind, uint32_t(ST_WALK_FARRAY));
  EXPECT_EQ(v.strideBits, 32);
  EXPECT_EQ(v.walkDim.high, 3);
  ASSERT_EQ(ST_IndexArrayDimensionAwayFromVar(&v), 0);
  // The second subscript steps over a full run of the first: 3 elements of 32 bits. The stride
  // thus grows from one call to the next, where an ordinary array's shrinks.
  EXPECT_EQ(v.strideBits, 96);
  EXPECT_EQ(v.walkDim.high, 4);
  ASSERT_EQ(ST_NextArrayElementFromVar(&v), 0);
  EXPECT_EQ(Location(v), kBase + 12);
}

TEST_F(VarArrayTest, WalkStepsWithoutAWalkOrPastTheLastIndexFail) {
  Messages m;
  STVar v = Scalar(kBtInt);
  // No dimension has been taken away yet, so there is no stride to use. Both calls fail and change
  // neither the index nor the location.
  EXPECT_EQ(ST_NextArrayElementFromVar(&v), 1);
  EXPECT_EQ(ST_NthArrayElementFromVar(&v, 4), 1);
  EXPECT_EQ(v.elementIndex, 0u);
  EXPECT_EQ(Location(v), kBase);
  ASSERT_EQ(ST_InsertArrayDimensionFromVar(&v, 0, 3), 0);
  ASSERT_EQ(ST_IndexArrayDimensionAwayFromVar(&v), 0);
  // One more step would wrap the index to 0 while the location moved on, so the step is refused
  // before either changes.
  v.elementIndex = UINT64_MAX;
  EXPECT_EQ(ST_NextArrayElementFromVar(&v), 1);
  EXPECT_EQ(v.elementIndex, UINT64_MAX);
  EXPECT_EQ(Location(v), kBase);
  EXPECT_EQ(WithoutPrefix(m),
            "[ST_NextArrayElementFromVar]: array info is not set up\n"
            "[ST_NthArrayElementFromVar]: array info is not set up\n"
            "[ST_NextArrayElementFromVar]: overflowed array index.\n\n");
}

TEST_F(VarArrayTest, IndexingANonArrayRemovesItsTopConstructor) {
  STVar v = Scalar(kBtInt);
  ASSERT_EQ(ST_AppendTypeQualifierToVar(&v, ST_TQ_POINTER), 0);
  v.walkKind = ST_WALK_NORMAL;
  // This counts as success: the pointer goes and the old walk ends, so a caller that must have an
  // array has to check first.
  EXPECT_EQ(ST_IndexArrayDimensionAwayFromVar(&v), 0);
  EXPECT_EQ(v.walkKind, uint32_t(ST_WALK_NONE));
  EXPECT_EQ(ST_NumTypeQualifiersFromVar(&v), 0);
}

// The element of a const array stays const.
TEST_F(VarArrayTest, ElementsKeepTheArraysQualifiers) {
  STVar v = Scalar(kBtInt);
  ASSERT_EQ(ST_AppendTypeQualifierToVar(&v, ST_TQ_CONST), 0);
  ASSERT_EQ(ST_AppendTypeQualifierToVar(&v, ST_TQ_ARRAY), 0);
  v.dims[0].dim = STDimRecord{-1, 0, 3};
  ASSERT_TRUE(ST_IsConstFromVar(&v));
  // ST_RemoveTopTypeConstructorFromVar would drop the const together with the array; here it must
  // stay in front of the element's type.
  ASSERT_EQ(ST_IndexArrayDimensionAwayFromVar(&v), 0);
  EXPECT_TRUE(ST_IsConstFromVar(&v));
  EXPECT_TRUE(ST_HasNoTypeConstructorFromVar(&v));
}

TEST_F(VarArrayTest, AddedDimensionsAreInnermost) {
  STVar v = Scalar(kBtInt);
  ASSERT_EQ(ST_InsertArrayDimensionFromVar(&v, 0, 4), 0);
  // Adding works from the other end than inserting: the new record takes dims[0] and the old one
  // moves up, which makes an array of 5 rows with 7 ints each.
  ASSERT_EQ(ST_AddArrayDimensionFromVar(&v, 1, 7), 0);
  EXPECT_EQ(v.dims[0].dim.high, 7);
  EXPECT_EQ(v.dims[1].dim.high, 4);
  EXPECT_EQ(ST_NumElementsFromVar(&v), 5);
  ASSERT_EQ(ST_IndexArrayDimensionAwayFromVar(&v), 0);
  EXPECT_EQ(v.strideBits, 7 * 32);
}

// Full records or a full type: the operations answer 1 and leave the
// variable as it was.
TEST_F(VarArrayTest, FullVariablesRefuseNewDimensions) {
  Messages m;
  STVar v = Scalar(kBtInt);
  // Nine dimensions use up all the records, while the type still has room, so the refusals below
  // come from the records alone.
  for (int i = 0; i < 9; ++i) ASSERT_EQ(ST_InsertArrayDimensionFromVar(&v, 0, i), 0);
  STVar before = v;
  EXPECT_EQ(ST_InsertArrayDimensionFromVar(&v, 0, 1), 1);
  EXPECT_EQ(ST_AddArrayDimensionFromVar(&v, 0, 1), 1);
  // The packed insert reports under the name of the plain one, as the third message shows.
  EXPECT_EQ(ST_InsertPackedArrayDimensionFromVar(&v, 0, 1, 0, 0), 1);
  EXPECT_EQ(std::memcmp(&v, &before, sizeof v), 0);
  EXPECT_EQ(WithoutPrefix(m),
            "[ST_InsertArrayDimensionFromVar]: too many array dimensions\n"
            "[ST_AddArrayDimensionFromVar]: too many array dimensions\n"
            "[ST_InsertArrayDimensionFromVar]: too many array dimensions\n");

  // A packed array needs two records: with 8 in use there is room for one.
  STVar p = Scalar(kBtInt);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(ST_InsertArrayDimensionFromVar(&p, 0, i), 0);
  // Writing the bounds and then failing on the layout would leave half an array, so the count must
  // still be 8.
  EXPECT_EQ(ST_InsertPackedArrayDimensionFromVar(&p, 0, 1, 0, 0), 1);
  EXPECT_EQ(ST_NumDimRecordsFromVar(&p), 8);

  STVar q = Scalar(kBtInt);
  // This is the opposite case: no record is in use, but all the qualifier positions are taken.
  for (int i = 0; i < ST_NUM_TQ_POSITIONS; ++i)
    ASSERT_EQ(ST_AppendTypeQualifierToVar(&q, ST_TQ_POINTER), 0);
  before = q;
  // The refused packed insert has left a message too, so the list is emptied before the next
  // check.
  m.clear();
  EXPECT_EQ(ST_InsertArrayDimensionFromVar(&q, 0, 1), 1);
  EXPECT_EQ(std::memcmp(&q, &before, sizeof q), 0);
  EXPECT_TRUE(m.contains("too complex"));
}

TEST_F(VarArrayTest, PackedDimensionsStoreTheirLayoutAfterTheirRecord) {
  STVar v = Scalar(kBtShort);
  ASSERT_EQ(ST_InsertArrayDimensionFromVar(&v, 0, 1), 0);
  ASSERT_EQ(ST_InsertPackedArrayDimensionFromVar(&v, 0, 5, 1, 0), 0);
  // One record for the plain dimension and two for the packed one.
  EXPECT_EQ(ST_NumDimRecordsFromVar(&v), 3);
  EXPECT_EQ(v.dims[1].dim.high, 5);
  const STPackedLayout* p = ST_PackedArrayInfoFromVar(&v);
  ASSERT_EQ(p, &v.dims[2].packed);
  // The size comes from the type before the insert: two shorts of 16 bits.
  EXPECT_EQ(p->elementBits, 32u);  // the element is a short[2]
  EXPECT_EQ(p->strideBits, 32);
  EXPECT_EQ(p->packedFlags, ST_PACKED_HIGH_FIRST | ST_PACKED_START_AT_TOP | ST_PACKED_CALLER_FLAG);
  // The last record in use is the layout, so the bounds of the outermost dimension are found one
  // before it.
  EXPECT_EQ(ST_ArrayDimensionFromVar(&v), &v.dims[1].dim);
}

TEST_F(VarArrayTest, DimensionIndexCheck) {
  Messages m;
  // Here 1 means that the index is usable and 0 that it is not, the reverse of the operations that
  // change a variable. Valid indexes are 0 to 8, and without a caller's name the function reports
  // under its own.
  EXPECT_EQ(ST_CheckDimIdx(nullptr, 8, "Caller"), 1);
  EXPECT_EQ(ST_CheckDimIdx(nullptr, 9, "Caller"), 0);
  EXPECT_EQ(ST_CheckDimIdx(nullptr, 12, nullptr), 0);
  EXPECT_EQ(WithoutPrefix(m),
            "[Caller]: too many dimensions in array (only 9 are supported).\n"
            "[ST_CheckDimIdx]: too many dimensions in array (only 9 are supported).\n");
}

TEST_F(VarArrayTest, UsedRecordsCountFromTheFirst) {
  STVar v = Scalar(kBtInt);
  EXPECT_EQ(ST_NumUsedDimRecordsFromVar(&v), 0);
  v.dims[0].dim = STDimRecord{-1, 0, 3};
  // Bounds of 1 to 0 hold no element but still count as used, because they differ from the initial
  // 0 to 0. The count stops at the untouched dims[2], so dims[3] is not seen. No qualifiers were
  // added, so only the records decide.
  v.dims[1].dim = STDimRecord{-1, 1, 0};
  v.dims[3].dim = STDimRecord{-1, 0, 9};
  EXPECT_EQ(ST_NumUsedDimRecordsFromVar(&v), 2);
  // For a null variable the queries answer 0 or null, while the operation below reports a failure
  // with 1.
  EXPECT_EQ(ST_NumUsedDimRecordsFromVar(nullptr), 0);
  EXPECT_EQ(ST_ArrayDimensionFromVar(nullptr), nullptr);
  EXPECT_EQ(ST_NumElementsFromVar(nullptr), 0);
  EXPECT_EQ(ST_IndexArrayDimensionAwayFromVar(nullptr), 1);
}

}  // namespace
