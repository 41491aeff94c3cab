// Type-qualifier positions, shape changes and the constructor walk.
#include "var/st_typequal.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/st_test_util.h"
#include "var/st_var.h"
#include "dbgobj/st_sympred.h"

namespace {

// The fixture looks at the type in two ways, as a list of qualifiers and through the two continued
// flags, so a right list with a wrong flag still fails a test.
class TypeQualTest : public sttest::FreshFlags {
 protected:
  void SetUp() override {
    sttest::FreshFlags::SetUp();
    ST_InitVar(&v, nullptr);
  }
  // Fills the positions from a list, outermost first.
  void Set(const std::vector<int>& tqs) {
    // Starting from a fresh variable also resets the basic type, so a test that needs one has to
    // set it after Set, not before.
    ST_InitVar(&v, nullptr);
    for (int q : tqs) ASSERT_EQ(ST_AppendTypeQualifierToVar(&v, q), 0);
  }
  std::vector<int> Get() const {
    std::vector<int> out;
    // A 0 marks an unused position, so the zeros at the end are cut off. A 0 between two
    // qualifiers stays in the list and makes a comparison fail.
    for (int p = 0; p < ST_NUM_TQ_POSITIONS; ++p) out.push_back(ST_TypeQualifierFromVar(&v, p));
    while (!out.empty() && out.back() == 0) out.pop_back();
    return out;
  }
  // The first flag tells that positions beyond 3 are in use, the second that positions beyond 10
  // are.
  bool First() const { return (v.typeInfo & ST_TI_CONTINUED) != 0; }
  bool Second() const { return (v.moreTypeInfo & ST_MTI_CONTINUED) != 0; }
  STVar v;
};

// Counts up from the start value and begins again after eleven steps, so Seq(12) is 1 to 11
// followed by 1. Starting at 1 no entry is 0, which Get could mistake for an unused position.
std::vector<int> Seq(int n, int from = 1) {
  std::vector<int> s;
  for (int i = 0; i < n; ++i) s.push_back(from + i % 11);
  return s;
}

TEST_F(TypeQualTest, PositionsLiveInTheirWordsAndNibbles) {
  // Position 3, 4, 10, 11 and 18 sit at the group edges of the three words.
  Set(Seq(19));
  // Seq(19) puts 4 at position 3, 5 at position 4, 11 at position 10, 1 at position 11 and 8 at
  // position 18. Positions 0 to 3 fill the upper half of typeInfo. The mask 0xFFFD further down
  // leaves out bit 1, because the continued flag is set there for a type this long.
  EXPECT_EQ((v.typeInfo >> 28) & 0xF, uint32_t(ST_TypeQualifierFromVar(&v, 3)));
  EXPECT_EQ(v.moreTypeInfo & 0xF, uint32_t(ST_TypeQualifierFromVar(&v, 4)));
  EXPECT_EQ((v.moreTypeInfo >> 28) & 0xF, uint32_t(ST_TypeQualifierFromVar(&v, 10)));
  EXPECT_EQ(v.moreTypeInfo2 & 0xF, uint32_t(ST_TypeQualifierFromVar(&v, 11)));
  EXPECT_EQ((v.moreTypeInfo2 >> 28) & 0xF, uint32_t(ST_TypeQualifierFromVar(&v, 18)));
  // The flag nibble and the low half of typeInfo stay untouched.
  EXPECT_EQ(v.typeInfo & 0xFFFDu, 0u);
  EXPECT_EQ(Get(), Seq(19));
}

TEST_F(TypeQualTest, AppendSetsContinuedFlagsAndRefusesTheTwentieth) {
  for (int i = 0; i < 19; ++i) {
    ASSERT_EQ(ST_AppendTypeQualifierToVar(&v, 1 + i % 11), 0);
    // The fifth qualifier (i = 4) is the first that no longer fits typeInfo, and the twelfth (i =
    // 11) is the first in moreTypeInfo2, so the flags come on at exactly these steps.
    EXPECT_EQ(First(), i >= 4) << i;
    EXPECT_EQ(Second(), i >= 11) << i;
  }
  EXPECT_EQ(ST_NumTypeQualifiersFromVar(&v), 19);
  STVar before = v;
  sttest::Messages m;
  // A refused append leaves the variable unchanged byte for byte, unlike a prepend to a full type,
  // which still shifts. The texts differ too: this one ends in a full stop, that of the prepend in
  // an exclamation mark.
  EXPECT_EQ(ST_AppendTypeQualifierToVar(&v, 8), 1);
  EXPECT_TRUE(m.contains("Type of  is too complex.")) << m.text();
  EXPECT_EQ(std::memcmp(&before, &v, sizeof v), 0);
}

TEST_F(TypeQualTest, PrependShiftsAcrossGroupsAndReportsAFullType) {
  Set({1, 2, 3, 8});
  // Four qualifiers just fill typeInfo. The shift moves the 8 from position 3 to 4, into the next
  // word, so the first flag must come on.
  ASSERT_EQ(ST_PrependTypeQualifierToVar(&v, 9), 0);
  EXPECT_EQ(Get(), (std::vector<int>{9, 1, 2, 3, 8}));
  EXPECT_TRUE(First());
  EXPECT_FALSE(Second());

  // Eleven qualifiers reach position 10. One more in front pushes the last of them to position 11
  // and so turns on the second flag.
  Set(Seq(11));
  ASSERT_EQ(ST_PrependTypeQualifierToVar(&v, 4), 0);
  EXPECT_TRUE(Second());
  std::vector<int> want = Seq(11);
  want.insert(want.begin(), 4);
  EXPECT_EQ(Get(), want);

  Set(Seq(19));
  sttest::Messages m;
  v.walkKind = ST_WALK_NORMAL;
  // The lost innermost qualifier is a failure, not a success.
  EXPECT_EQ(ST_PrependTypeQualifierToVar(&v, 4), 1);
  EXPECT_TRUE(m.contains("Type of  is too complex!")) << m.text();
  // The new 4 is stored although the call answers 1: the first eighteen old qualifiers move up by
  // one and the 8 from position 18 drops out.
  want = Seq(18);
  want.insert(want.begin(), 4);
  EXPECT_EQ(Get(), want);
  // A walk over array elements describes the old type, so it is ended even when the prepend
  // reports a failure.
  EXPECT_EQ(v.walkKind, 0u);
}

TEST_F(TypeQualTest, RemoveFirstClearsEachFlagWhenItsGroupEmpties) {
  struct Case {
    // The count n is the length before the removal, the flags are those expected after it. From 5
    // to 4 the second word empties and the first flag goes; from 12 to 11 only the second flag
    // goes; 6 and 13 each leave one qualifier behind, which keeps the flag.
    int n;
    bool first, second;
  } cases[] = {{5, false, false}, {6, true, false}, {12, true, false}, {13, true, true}, {19, true, true}, {1, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    Set(Seq(c.n));
    v.walkKind = ST_WALK_PACKED;
    ASSERT_EQ(ST_RemoveFirstTypeQualifierFromVar(&v), 0);
    std::vector<int> want = Seq(c.n);
    want.erase(want.begin());
    EXPECT_EQ(Get(), want);
    EXPECT_EQ(First(), c.first);
    EXPECT_EQ(Second(), c.second);
    EXPECT_EQ(v.walkKind, 0u);
  }
}

TEST_F(TypeQualTest, BadPositionsAreReported) {
  Set({1});
  sttest::Messages m;
  // Position 19, one past the last, reads as 0 without a message, so a loop may run onto the end.
  // Writing is stricter and accepts 0 to 18 only.
  EXPECT_EQ(ST_TypeQualifierFromVar(&v, 19), 0);
  EXPECT_EQ(m.size(), 0u);
  EXPECT_EQ(ST_TypeQualifierFromVar(&v, 20), 0);
  EXPECT_EQ(ST_TypeQualifierFromVar(&v, -1), 0);
  EXPECT_EQ(ST_SetTypeQualifierOfVar(&v, 1, 19), 1);
  EXPECT_EQ(sttest::WithoutPrefix(m),
            "[ST_TypeQualifierFromVar]: bad iTq(20).\n[ST_TypeQualifierFromVar]: bad iTq(-1).\n"
            "[ST_SetTypeQualifierOfVar]: bad iTq(19).\n");
  // The value comes before the position in this call. 0x15 is cut to 5, so the surplus bit cannot
  // spill into a neighbouring position.
  EXPECT_EQ(ST_SetTypeQualifierOfVar(&v, 0x15, 18), 0);  // low four bits only
  EXPECT_EQ(ST_TypeQualifierFromVar(&v, 18), 5);
}

TEST_F(TypeQualTest, HasAndClear) {
  Set({8, 1, 9, 3});
  EXPECT_EQ(ST_HasTypeQualifierFromVar(&v, 9), 1);
  // Asking for 0 finds the first unused position here, so the answer 1 says nothing about a
  // qualifier.
  EXPECT_EQ(ST_HasTypeQualifierFromVar(&v, 0), 1);
  EXPECT_EQ(ST_HasTypeQualifierFromVar(&v, 2), 0);
  Set(Seq(19));
  EXPECT_EQ(ST_HasTypeQualifierFromVar(&v, 0), 1);  // the end position
  // The basic type shares the variable with the qualifiers and must survive the clearing.
  ST_SetVarBt(&v, 6);
  EXPECT_EQ(ST_ClearTypeQualifiersOfVar(&v), &v);
  EXPECT_EQ(ST_NumTypeQualifiersFromVar(&v), 0);
  EXPECT_FALSE(First());
  EXPECT_FALSE(Second());
  EXPECT_EQ(v.moreTypeInfo | v.moreTypeInfo2, 0u);
  EXPECT_EQ(ST_VarBt(&v), 6);
  EXPECT_EQ(ST_ClearTypeQualifiersOfVar(nullptr), nullptr);
}

TEST_F(TypeQualTest, ConstructorWalk) {
  // const, Pointer, volatile, Array, const: constructors at 1 and 3.
  Set({8, 1, 9, 3, 8});
  int pos;
  // The search starts at -1 because each step looks from the position after the current one;
  // starting at 0 would miss a constructor that stands there.
  ST_StartTypeQualifierSearch(&v, &pos);
  EXPECT_EQ(pos, -1);
  EXPECT_EQ(ST_NextTypeConstructorTq(&v, &pos), 1);
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(ST_NextTypeConstructorTq(&v, &pos), 3);
  EXPECT_EQ(pos, 3);
  // The const at position 4 is passed over like the other qualifiers. With no constructor left the
  // position becomes 19 and stays there, so further calls are harmless and keep answering 0.
  EXPECT_EQ(ST_NextTypeConstructorTq(&v, &pos), 0);
  EXPECT_EQ(pos, 19);
  EXPECT_EQ(ST_NextTypeConstructorTq(&v, &pos), 0);
  EXPECT_EQ(pos, 19);
  // Constructors are numbered from 0, so number 1 is the second one, the array at position 3.
  EXPECT_EQ(ST_NthTypeConstructorAndPosFromVar(&v, 1, &pos), 3);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(ST_NthTypeConstructorAndPosFromVar(&v, 2, &pos), 0);
  EXPECT_EQ(pos, 19);
  EXPECT_EQ(ST_HasSecondTypeConstructorFromVar(&v), 1);
  // The new constructor 4 comes first, the number 1 second. Number 2 does not exist in this type,
  // so the second call fails with 1.
  EXPECT_EQ(ST_SetNthTypeConstructorOfVar(&v, 4, 1), 0);
  EXPECT_EQ(ST_TypeQualifierFromVar(&v, 3), 4);
  EXPECT_EQ(ST_SetNthTypeConstructorOfVar(&v, 4, 2), 1);

  // Only const and volatile at all 19 positions: no constructor.
  ST_InitVar(&v, nullptr);
  // Alternating 8 and 9 leaves no free position to stop at, so the search has to end by its bound
  // of 19.
  for (int i = 0; i < 19; ++i) ST_AppendTypeQualifierToVar(&v, 8 + i % 2);
  ST_StartTypeQualifierSearch(&v, &pos);
  EXPECT_EQ(ST_NextTypeConstructorTq(&v, &pos), 0);
  EXPECT_EQ(pos, 19);
  EXPECT_EQ(ST_NthTypeConstructorFromVar(&v, 0), 0);
  EXPECT_EQ(ST_HasNoTypeConstructorFromVar(&v), 1);
  // A null variable answers 0 here as well, so 0 does not prove that there is a constructor.
  EXPECT_EQ(ST_HasNoTypeConstructorFromVar(nullptr), 0);
}

TEST_F(TypeQualTest, RemoveAndReplaceTheTopConstructor) {
  Set({8, 9, 1, 3});  // const volatile pointer to array
  v.walkKind = ST_WALK_NORMAL;
  // The const and volatile in front of the pointer belong to it and go with it, which leaves only
  // the array.
  EXPECT_EQ(ST_RemoveTopTypeConstructorFromVar(&v), 0);
  EXPECT_EQ(Get(), (std::vector<int>{3}));
  EXPECT_EQ(v.walkKind, 0u);
  // Without constructors whatever stands at 0 goes.
  Set({8, 9});
  ST_RemoveTopTypeConstructorFromVar(&v);
  EXPECT_EQ(Get(), (std::vector<int>{9}));
  Set({8, 3, 1});
  // The answer is the old constructor, 3. Its const is dropped, the new pointer takes its place
  // and the inner pointer stays.
  EXPECT_EQ(ST_ReplaceTopTypeConstructorOfVar(&v, 1), 3);
  EXPECT_EQ(Get(), (std::vector<int>{1, 1}));
  ST_InitVar(&v, nullptr);
  // With nothing to replace, the constructor is simply added and the answer is 0.
  EXPECT_EQ(ST_ReplaceTopTypeConstructorOfVar(&v, 1), 0);
  EXPECT_EQ(Get(), (std::vector<int>{1}));
  EXPECT_EQ(ST_ReplaceTopTypeConstructorOfVar(nullptr, 1), 0);
}

TEST_F(TypeQualTest, TypeInfoAuxWordAloneCountsItsFourPositions) {
  const uint32_t pointer = ST_TI_CONTINUED | (1u << ST_TI_TQ_SHIFT);
  // The second argument is a constructor number, not a position. The continued flag is set, yet
  // the lone word has nothing more to offer, so number 1 gives 0.
  EXPECT_EQ(ST_TypeQualifierFromTypeInfoAux(pointer, 0), 1);
  EXPECT_EQ(ST_TypeQualifierFromTypeInfoAux(pointer, 1), 0);
  // The 8 at position 0 is not counted, so number 0 would be the pointer and number 1 is the array
  // at position 2. Read as a position, 1 would have given the pointer.
  const uint32_t constPtrToArray = (8u << 16) | (1u << 20) | (3u << 24);
  EXPECT_EQ(ST_TypeQualifierFromTypeInfoAux(constPtrToArray, 1), 3);
}

}  // namespace

namespace {

class TypePredTest : public TypeQualTest {};

TEST_F(TypePredTest, ConstAndVolatileBindToTheNextConstructor) {
  struct Case {
    std::vector<int> tqs;
    // A const after the last constructor belongs to the base type, one before the first
    // constructor to that constructor. With {8} there is no constructor, so the variable and its
    // base are the same thing and both count as const.
    int constBase, constPointer, isConst, volatilePointee;
  } cases[] = {
      {{1, 8}, 1, 0, 0, 0},        // const int *p
      {{8, 1}, 0, 1, 1, 0},        // int *const p
      {{8, 1, 8}, 1, 1, 1, 0},     // const int *const p
      {{1, 9, 1}, 0, 0, 0, 1},     // int *volatile *p: the pointee pointer is volatile
      {{8}, 1, 0, 1, 0},           // const int
      {{}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.tqs));
    Set(c.tqs);
    ST_SetVarBt(&v, 6);
    EXPECT_EQ(ST_IsConstBaseFromVar(&v), c.constBase);
    EXPECT_EQ(ST_IsConstPointerFromVar(&v), c.constPointer);
    EXPECT_EQ(ST_IsConstFromVar(&v), c.isConst);
    EXPECT_EQ(ST_IsPointerToVolatileFromVar(&v), c.volatilePointee);
  }
  Set({9, 1, 8, 3});  // volatile pointer to const array
  // The second argument is a position here. The constructors stand at 1 and 3, and the const at
  // position 2 binds only to the array behind it.
  EXPECT_EQ(ST_IsVolatileTypeConstructorFromVar(&v, 1), 1);
  EXPECT_EQ(ST_IsConstTypeConstructorFromVar(&v, 3), 1);
  EXPECT_EQ(ST_IsConstTypeConstructorFromVar(&v, 1), 0);
  EXPECT_EQ(ST_IsConstTypeConstructorFromVar(&v, 2), 0);  // no constructor there
  EXPECT_EQ(ST_IsConstTypeConstructorFromVar(&v, 19), 0);
}

TEST_F(TypePredTest, ConstructorAndBasicTypePredicates) {
  struct Case {
    std::vector<int> tqs;
    // The basic type and lc take part in the answers: qualifier 7 is an farray with lc 1 and a
    // packed array with lc 0. A procedure pointer is either {1, 5} or a pointer with basic type
    // 29, and only the first of these is also a pointer to a procedure.
    int bt, lc;
    int array, farray, packed, pointer, ref, proc, ptrToProc, ptrToArray, ptrToStruct, ptrToVoid,
        arrayOfChar, isChar, procPointer;
  } cases[] = {
      {{3}, 6, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {{7}, 6, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {{7}, 6, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {{1, 5}, 6, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1},
      {{1, 3}, 6, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0},
      {{1}, 12, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0},
      {{1}, 23, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0},
      {{1}, 29, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1},
      {{4}, 6, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
      {{2}, 6, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
      {{3}, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
      {{8}, 31, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.tqs) + " bt " + std::to_string(c.bt));
    Set(c.tqs);
    // Both values go in after Set, which would otherwise wipe them.
    ST_SetVarBt(&v, c.bt);
    ST_SetVarLc(&v, c.lc);
    EXPECT_EQ(ST_IsArrayFromVar(&v), c.array);
    EXPECT_EQ(ST_IsFArrayFromVar(&v), c.farray);
    EXPECT_EQ(ST_IsPackedArrayFromVar(&v), c.packed);
    EXPECT_EQ(ST_IsPointerFromVar(&v), c.pointer);
    EXPECT_EQ(ST_IsReferenceFromVar(&v), c.ref);
    EXPECT_EQ(ST_IsProcFromVar(&v), c.proc);
    EXPECT_EQ(ST_IsPointerToProcFromVar(&v), c.ptrToProc);
    EXPECT_EQ(ST_IsPointerToArrayFromVar(&v), c.ptrToArray);
    EXPECT_EQ(ST_IsPointerToStructOrUnionFromVar(&v), c.ptrToStruct);
    EXPECT_EQ(ST_IsPointerToVoidFromVar(&v), c.ptrToVoid);
    EXPECT_EQ(ST_IsArrayOfCharFromVar(&v, 0), c.arrayOfChar);
    EXPECT_EQ(ST_IsCharFromVar(&v, 1), c.isChar);
    EXPECT_EQ(ST_IsProcPointerFromVar(&v), c.procPointer);
  }
  EXPECT_EQ(ST_IsArrayFromVar(nullptr), 0);
  EXPECT_EQ(ST_IsStructFromVar(nullptr), 0);
}

TEST_F(TypePredTest, SymbolKindPredicates) {
  // The sum reaches 5 when each of the five kinds answers 1.
  EXPECT_EQ(ST_IsMemberSt(9) + ST_IsMemberSt(15) + ST_IsMemberSt(21) + ST_IsMemberSt(22) +
                ST_IsMemberSt(23),
            5);
  EXPECT_EQ(ST_IsMemberSt(10), 0);
  // The answer depends on sc, st and stm together, so the test changes them one after another and
  // each step builds on the values left by the last.
  v.asym.sc = 11;
  v.asym.st = 9;
  v.asym.stm = 9;  // an enumerator is no info-only member
  EXPECT_EQ(ST_IsInfoOnlyFromVar(&v), 0);
  v.asym.stm = 0;
  EXPECT_EQ(ST_IsInfoOnlyFromVar(&v), 1);
  v.asym.st = 32;  // a template type parameter is info-only, but no type here
  EXPECT_EQ(ST_IsInfoOnlyFromVar(&v), 1);
  EXPECT_EQ(ST_IsTypeFromVar(&v), 0);
  v.asym.st = 7;
  v.asym.stm = 5;
  EXPECT_EQ(ST_IsTypeFromVar(&v), 1);
  // Storage class 2 alone ends the info-only state, while st and stm still describe a type.
  v.asym.sc = 2;
  EXPECT_EQ(ST_IsInfoOnlyFromVar(&v), 0);
  EXPECT_EQ(ST_IsOptimizedAwayFromVar(&v), 0);
  // Being optimized away is a flag of its own in varFlags; the symbol fields are the same before
  // and after.
  v.varFlags |= ST_VAR_FLAG_OPTIMIZED_AWAY;
  EXPECT_EQ(ST_IsOptimizedAwayFromVar(&v), 1);
}

}  // namespace
