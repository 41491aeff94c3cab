// Variable descriptors: initialisation, copying and freeing.
#include "var/st_var.h"

#include <gtest/gtest.h>

#include <cstring>

#include "gen_mem.h"
#include "gen_str.h"
#include "base/st_client.h"
#include "base/st_test_util.h"

namespace {

class VarInitTest : public sttest::FreshFlags {};

// The flags in varFlags are not compared, because their value after initialisation depends on a
// debug flag and is checked by the caller.
void ExpectInitial(const STVar& v, STSymTab* symTab) {
  EXPECT_EQ(v.symTab, symTab);
  EXPECT_EQ(v.asym.useName, 0);
  EXPECT_EQ(v.asym.value, -1);  // the invalid GAdr
  EXPECT_EQ(v.asym.index, -1);
  EXPECT_EQ(v.asym.index2, -1);
  EXPECT_EQ(v.asym.dbg, nullptr);
  EXPECT_EQ(v.asym.iSym, 0xFFFFFFFFu);
  EXPECT_EQ(v.typeInfo | v.moreTypeInfo | v.moreTypeInfo2, 0u);
  EXPECT_EQ(v.typeHandle.iDnm, -1);
  EXPECT_EQ(v.typeHandle.iSym, -1);
  EXPECT_EQ(v.typedefHandle.iDbg, -1);
  for (uint8_t b : v.value) EXPECT_EQ(b, 0);
  for (const STDimSlot& d : v.dims) {
    EXPECT_EQ(d.dim.iAuxIndexType, -1);
    EXPECT_EQ(d.dim.low, 0);
    EXPECT_EQ(d.dim.high, 0);
  }
  EXPECT_EQ(v.walkKind, 0u);
  EXPECT_EQ(v.varWord, 0u);
}

TEST_F(VarInitTest, InitGivesEveryFieldItsInitialValueWhateverWasThere) {
  // Resetting the debug flags comes first in each round, then the one under test is set, so the
  // rounds do not affect each other.
  for (int fix : {1, 0}) {
    SCOPED_TRACE(fix);
    ST_InitDebugFlags();
    st_debug_flags[STFLAG_FixPackedMembersInLambdaClass] = fix;
    STVar v;
    std::memset(&v, 0xA5, sizeof v);
    // With all flags set beforehand, the result shows which of them the initialisation clears and
    // which it leaves.
    v.varFlags = 0xFFFF;
    STSymTab* tab = reinterpret_cast<STSymTab*>(&v);  // any pointer; never dereferenced
    EXPECT_EQ(ST_InitVar(&v, tab), 0);
    ExpectInitial(v, tab);
    // Bit 5 set; the pack-element flag survives only without the zeroing.
    EXPECT_EQ(v.varFlags, fix ? ST_VAR_FLAG_5 : (ST_VAR_FLAG_5 | ST_VAR_FLAG_PACK_ELEMENT));
    EXPECT_EQ(ST_SymTabFromVarHead(&v), tab);
  }
  EXPECT_EQ(ST_InitVar(nullptr, nullptr), -1);
}

TEST_F(VarInitTest, InitVarSymResetsOnlyTheSymbolCopy) {
  STVar v;
  ST_InitVar(&v, nullptr);
  // Basic type and bit width lie outside the symbol copy and must still be there at the end,
  // whereas st and useName must fall back to 0.
  ST_SetVarBt(&v, 6);
  v.asym.st = 9;
  v.asym.useName = 44;
  v.bitWidth = 3;
  STSymTab* tab = reinterpret_cast<STSymTab*>(&v);
  EXPECT_EQ(ST_InitVarSym(&v, tab), 0);
  EXPECT_EQ(v.symTab, tab);
  EXPECT_EQ(v.asym.st, 0);
  EXPECT_EQ(v.asym.useName, 0);
  EXPECT_EQ(v.asym.iSym, 0xFFFFFFFFu);
  EXPECT_EQ(ST_VarBt(&v), 6);
  EXPECT_EQ(v.bitWidth, 3);
}

TEST_F(VarInitTest, NewVarIsInitialisedAndFreedThroughTheHooks) {
  STVar* v = ST_NewVar();
  ASSERT_NE(v, nullptr);
  ExpectInitial(*v, nullptr);
  EXPECT_EQ(ST_FreeVar(v), 0);
  EXPECT_EQ(ST_FreeVar(nullptr), 0);
  EXPECT_EQ(ST_FreeVarRecord(nullptr), 0);
}

// Builds a value of six separate allocations: the array, its two strings and the two texts in
// more, which count does not include. They come from the same hooks that the freeing goes through.
STMacroValue OwnedMacro() {
  STMacroValue m{};
  m.count = 2;
  m.strings = static_cast<char**>(gen_hook_calloc(2, sizeof(char*)));
  m.strings[0] = gen_strdup("a");
  m.strings[1] = gen_strdup("b");
  m.more[0] = gen_strdup("MAX");
  m.more[1] = gen_strdup("((a) > (b) ? (a) : (b))");
  return m;
}

TEST_F(VarInitTest, CopyOfAnOwningMacroVariableDuplicatesItsStrings) {
  STVar* a = ST_NewVar();
  ST_SetVarBt(a, ST_BT_MACRO);
  ST_SetMacroValueOfVar(a, OwnedMacro());
  // This flag makes the variable the owner. Without it a copy would take over the bytes as they
  // are and freeing would leave the strings alone.
  a->varFlags |= ST_VAR_FLAG_OWNS_MACRO_STRINGS;
  STVar* b = ST_NewVar();
  ASSERT_EQ(ST_CopyVar(b, a), 0);
  STMacroValue ma = ST_MacroValueOfVar(a), mb = ST_MacroValueOfVar(b);
  EXPECT_EQ(mb.count, 2u);
  // Different pointers with equal text show a deep copy. Shared pointers would be released twice,
  // once with each variable.
  EXPECT_NE(mb.strings, ma.strings);
  EXPECT_NE(mb.more[1], ma.more[1]);
  EXPECT_STREQ(mb.strings[1], "b");
  EXPECT_STREQ(mb.more[0], "MAX");
  EXPECT_NE(b->varFlags & ST_VAR_FLAG_OWNS_MACRO_STRINGS, 0);
  // Both free cleanly (the sanitizer build catches a double or missed free).
  ST_FreeVar(a);
  ST_FreeVar(b);
}

TEST_F(VarInitTest, MacroBytesWithoutOwnershipAreNeverFreedOrShared) {
  // A bt 59 variable whose value bytes are not its own (re-typed from a
  // macro): freeing and copying must not treat the bytes as pointers.
  STVar* a = ST_NewVar();
  ST_SetVarBt(a, ST_BT_MACRO);
  // Read as a count and pointers, these bytes would lead to addresses that do not exist, so
  // following them would show up as a crash.
  std::memset(a->value, 0x5A, sizeof a->value);
  STVar b;
  EXPECT_EQ(ST_CopyVar(&b, a), 0);
  EXPECT_EQ(std::memcmp(b.value, a->value, sizeof a->value), 0);
  EXPECT_EQ(ST_FreeVar(a), 0);
}

TEST_F(VarInitTest, CopyOfADebuggerLocalPointsAtTheCopy) {
  STVar a;
  ST_InitVar(&a, nullptr);
  // Storage class 7 means that the value lies in the variable itself. A copy that kept the old
  // location would refer to the source, so the location becomes the address of the copy and the
  // offset returns to 0.
  a.asym.sc = 7;
  a.asym.value = 0x1234;
  a.asym.offset = 8;
  a.bitWidth = 5;
  STVar b;
  ASSERT_EQ(ST_CopyVar(&b, &a), 0);
  EXPECT_EQ(uint64_t(b.asym.value), uint64_t(reinterpret_cast<uintptr_t>(&b)));
  EXPECT_EQ(b.asym.offset, 0);
  EXPECT_EQ(b.bitWidth, 5);
  // Any other storage class keeps the location; the record copy never
  // rewrites it.
  a.asym.sc = 2;
  ASSERT_EQ(ST_CopyVar(&b, &a), 0);
  EXPECT_EQ(b.asym.value, 0x1234);
  // Even for storage class 7 the plain record copy leaves 0x1234 in place, so a caller that needs
  // the location moved has to use ST_CopyVar.
  a.asym.sc = 7;
  ASSERT_EQ(ST_CopyVarRecord(&b, &a), 0);
  EXPECT_EQ(b.asym.value, 0x1234);
  EXPECT_EQ(ST_CopyVar(nullptr, &a), -1);
}

}  // namespace
