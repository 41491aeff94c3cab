// The public header alone: a host that includes nothing of the library but
// st_api.h reaches an operation of every area: the model and codes, the
// container and packing, name maps, debug objects, the builder, lookups,
// the symbol table, variables, lines, scopes and cross references.

#include "st_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

GAdr adr(uint64_t v) { return GAdr{uint32_t(v), uint32_t(v >> 32)}; }

// File a.c: struct S { x; y; }, procedure f [0x1000, 0x1040) with lines 10
// at 0x1000 and 11 at 0x1010, a local of f with a cross reference.
STDbg* built_object() {
  STDbg* d = STDbg_BuildInit(nullptr, 41, 0, 0, 1, GADR_MODE_64BIT, nullptr, -1);
  STDbgBuild_SetLanguage(d, ST_LANG_C);
  STDbgBuild_SetHasSourceInfo(d, 1);
  STDbgBuild_FilePush(d, "a.c", "a.c", "/src/a.c");
  STDbgBuild_AggregatePush(d, ST_STM_STRUCT, 8, "S", "S");
  STDbgBuild_MemberAdd(d, 0, "x", "x");
  STDbgBuild_MemberAdd(d, 4, "y", "y");
  STDbgBuild_AggregatePop(d);
  const GAdr begin = adr(0x1000), line11 = adr(0x1010), end = adr(0x1040);
  STDbgBuild_ProcPush(d, &begin, 0, 0, 10, 10, "f", "f", "f");
  STDbgBuild_LineStabAdd(d, 10, &begin, -1);
  STDbgBuild_LineStabAdd(d, 11, &line11, -1);
  STSym* local = STDbgBuild_SymAdd(d, ST_SC_INFO, ST_ST_LOCAL, 0);
  STDbgBuild_SetNames(d, local, "v", "v");
  STDbgBuild_CrossReferenceAdd(d, STDbgBuild_LastISym(d), 1, 0, 11, 1);
  STDbgBuild_ProcPop(d, &end, 12);
  STDbgBuild_FilePop(d, 12);
  STDbg_LinkLineStabs(d);
  STDbg_BuildFinish(d);
  // Every record knows its object, as a read gives it.
  auto* syms = static_cast<STSym*>(d->tables[STDBG_SYMS].array);
  for (int32_t i = 0; i < d->tables[STDBG_SYMS].count; ++i) {
    syms[i].dbg = d;
    syms[i].iSym = uint32_t(i);
  }
  auto* procs = static_cast<STProc*>(d->tables[STDBG_PROCS].array);
  for (int32_t i = 0; i < d->tables[STDBG_PROCS].count; ++i) procs[i].dbg = d;
  return d;
}

STSym* sym_named(STDbg* d, const char* name) {
  for (int32_t i = 0; i < d->tables[STDBG_SYMS].count; ++i) {
    STSym* s = STDbg_SymFromISym(d, i);
    if (std::strcmp(ST_UseNameFromSym(s), name) == 0) return s;
  }
  return nullptr;
}

TEST(StApi, EveryAreaIsReachedThroughThePublicHeader) {
  // The model and the files' codes.
  EXPECT_STREQ(ST_SbFSc(ST_SC_TEXT), "Text");
  EXPECT_STREQ(ST_SbFStAndStm(ST_ST_BLOCK_BEGIN, ST_STM_STRUCT), "Struct-Begin");
  EXPECT_TRUE(ST_IsComplexBt(20));

  // The container's packing.
  const std::vector<uint8_t> text(300, 'a');
  std::vector<uint8_t> packed(text.size() + text.size() / 8 + 2), unpacked(text.size());
  const int64_t n = ST_LzssEncodeToBuffer(text.data(), int64_t(text.size()), packed.data());
  ASSERT_GT(n, 0);
  EXPECT_EQ(ST_LzssDecodeToBuffer(packed.data(), n, unpacked.data(), int64_t(unpacked.size()),
                                  nullptr, nullptr),
            int64_t(text.size()));
  EXPECT_EQ(unpacked, text);

  // The symbol table, its special name map through the lookups, and a
  // lookup in that name map.
  STSymTab* symTab = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(symTab, nullptr);
  STDnm* special = ST_DnmFromIDnm(symTab, 0);
  ASSERT_NE(special, nullptr);
  EXPECT_EQ(STDnm_SectionFromName(special, ".text"), nullptr);

  // The builder and the debug object's record accessors.
  STDbg* d = built_object();
  STSym* s = sym_named(d, "S");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->st, ST_ST_BLOCK_BEGIN);
  EXPECT_EQ(STDbg_SymFromISym(d, STDbg_ISymFromSym(d, s)), s);
  STProc* f = STDbg_ProcFromIProc(d, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(ST_NameFromProc(f), "f");

  // Lines.
  const GAdr at = adr(0x1014);
  EXPECT_EQ(ST_ILineFromProcAndAdr(nullptr, nullptr, f, &at, 0, 0, 0, 0), 11);

  // Scopes: the members of S.
  STStructSearch members;
  ASSERT_EQ(ST_StartStructSearchFromSym(&members, s), 0);
  STSym* x = ST_NextMemberSym(&members);
  ASSERT_NE(x, nullptr);
  EXPECT_STREQ(ST_UseNameFromSym(x), "x");

  // Cross references: the object's record in a list.
  STCrossReferenceList* xrefs = STCrossReferenceList_Create(d, 1);
  ASSERT_NE(xrefs, nullptr);
  ASSERT_EQ(STCrossReferenceList_Add(xrefs, d->tables[STDBG_CROSSREFERENCES].array), 0);
  EXPECT_EQ(STCrossReferenceList_SymFromIndex(xrefs, 0), sym_named(d, "v"));
  STCrossReferenceList_Free(xrefs);

  // Variables and their values.
  STVar* v = ST_NewVar();
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(ST_InitVarFromBtAndInt32(v, symTab, 6, 1, -42), 0);
  int32_t value = 0;
  EXPECT_EQ(ST_Int32ValueFromVar(&value, v), 0);
  EXPECT_EQ(value, -42);
  ST_FreeVar(v);

  STDbg_Free(d);
  ST_FreeSymTab(symTab);
}

}  // namespace
