// Scope and member questions over an attached program: the procedure of an
// address found over the name maps, and struct walks that go from a
// declaration to its definition in another object.

#include <gtest/gtest.h>

#include "scope/st_classsym.h"
#include "lines/st_linemap.h"
#include "scope/st_member.h"
#include "lookup/st_recacc.h"
#include "scope/st_scope.h"
#include "scope/st_scopeobj.h"
#include "xref/st_xref_fixture.h"

namespace {

using sttest::XKeys;
using sttest::x_last;
using sttest::x_sym;

class ScopeProgram : public sttest::XrefProgram {};

TEST_F(ScopeProgram, AddressQuestionsOverTheNameMaps) {
  // f [0x1000, 0x1040) { Local a, Block B [0x1010, 0x1020) { Local z, Local a } }
  auto body = [](STDbg* d, XKeys& k) {
    GAdr b = gadr_make(0x1000), e = gadr_make(0x1040);
    STDbgBuild_ProcPush(d, &b, 0, 0, 10, 11, "f", "f", "f");
    k["f"] = x_last(d);
    x_sym(d, k, "a", 2, ST_ST_LOCAL, 0, "a");
    GAdr bb = gadr_make(0x1010), be = gadr_make(0x1020);
    STDbgBuild_ScopePush(d, &bb, ST_STM_SCOPE, 0);
    k["B"] = x_last(d);
    x_sym(d, k, "z", 2, ST_ST_LOCAL, 0, "z");
    x_sym(d, k, "a2", 2, ST_ST_LOCAL, 0, "a");
    STDbgBuild_ScopePop(d, &be, 0);
    STDbgBuild_ProcPop(d, &e, 20);
  };
  sttest::XLabel f{"f", 2, 0, "f"};
  f.size = 0x40;
  make({{"a.c", 0, {}, body}}, {f});
  const GAdr in = gadr_make(0x1014), out = gadr_make(0x1030), none = gadr_make(0x5000);
  STProc* fp = ST_ProcFromSym(sym(0, "f"));
  ASSERT_NE(fp, nullptr);

  STProc* proc = nullptr;
  EXPECT_EQ(ST_SymFromMostEnclosingAdr(symTab_, &in, nullptr, &proc), sym(0, "B"));
  EXPECT_EQ(proc, fp);
  EXPECT_EQ(ST_SymFromMostEnclosingAdr(symTab_, &out, nullptr, nullptr), sym(0, "f"));
  EXPECT_EQ(ST_SymFromMostEnclosingAdr(symTab_, &none, nullptr, &proc), nullptr);
  EXPECT_EQ(proc, nullptr);

  STScopeSearch c;
  ASSERT_EQ(ST_StartScopeSearchFromAdr(&c, symTab_, &in), 0);
  EXPECT_EQ(c.proc, fp);
  EXPECT_EQ(ST_NextScopeSymByName(&c, "a"), sym(0, "a2"));
  EXPECT_EQ(ST_NextScopeSymByName(&c, "a"), sym(0, "a"));
  EXPECT_EQ(ST_NextScopeSymByName(&c, "a"), nullptr);
  EXPECT_EQ(ST_StartScopeSearchFromAdr(&c, symTab_, &none), 1);

  EXPECT_EQ(ST_IsSymInScopeAtAdr(fp, sym(0, "z"), &in, 0), 1);
  EXPECT_EQ(ST_IsSymInScopeAtAdr(fp, sym(0, "z"), &out, 0), 0);
  EXPECT_EQ(ST_IsSymInScopeAtAdr(fp, sym(0, "a"), &in, 0), 1);
  EXPECT_EQ(ST_IsSymInScopeAtAdr(fp, sym(0, "a"), &out, 0), 1);
  EXPECT_EQ(ST_IsSymInScopeAtAdr(fp, sym(0, "a"), &none, 0), 0);
}

TEST_F(ScopeProgram, AStructDeclarationIsWalkedThroughItsDefinition) {
  // Object 0 declares struct S (size 0); object 1 defines it with two
  // members; the name map's type record names the definition.
  auto decl = [](STDbg* d, XKeys& k) {
    STDbgBuild_AggregatePush(d, ST_STM_STRUCT, 0, "S", "S");
    k["S"] = x_last(d);
    STDbgBuild_AggregatePop(d);
  };
  auto def = [](STDbg* d, XKeys& k) {
    STDbgBuild_AggregatePush(d, ST_STM_STRUCT, 8, "S", "S");
    k["S"] = x_last(d);
    STDbgBuild_MemberAdd(d, 0, "p", "p");
    STDbgBuild_MemberAdd(d, 4, "q", "q");
    STDbgBuild_AggregatePop(d);
  };
  make({{"a.c", 0, {}, decl}, {"b.c", 0, {}, def}}, {}, {}, 43, [&](dnmasm::Description& m) {
    dnmasm::Type t;
    t.useName = t.mangledName = "S";
    t.iDbg = 1;
    t.iSym = key(1, "S");
    t.size = 8;
    t.stm = ST_STM_STRUCT;
    m.types.push_back(t);
  });
  STStructSearch c;
  ASSERT_EQ(ST_StartStructSearchFromSym(&c, sym(0, "S")), 0);
  EXPECT_EQ(c.root, sym(1, "S"));
  EXPECT_EQ(sttest::Names([&] { return ST_NextMemberSym(&c); }), "p q");
  // The walk over the declaration itself is empty.
  ASSERT_EQ(ST_StartStructSearchFromSym_Doit(&c, sym(0, "S"), 0, 1), 0);
  EXPECT_EQ(ST_NextMemberSym(&c), nullptr);
}

// A name-map type record naming the aggregate iSym of object iDbg.
void add_struct_type(dnmasm::Description& m, const std::string& name, int32_t iDbg, int32_t iSym,
                     uint8_t stm = ST_STM_STRUCT) {
  dnmasm::Type t;
  t.useName = t.mangledName = name;
  t.iDbg = iDbg;
  t.iSym = iSym;
  t.size = 4;
  t.stm = stm;
  m.types.push_back(t);
}

TEST_F(ScopeProgram, ASubObjectBaseClassResolvesToTheFullClassOfTheNameMap) {
  // Object 0: the sub-object type "B" (mangled "__SO__B"), "C" with no
  // type record and the plain struct "A", each the base of one class.
  // Object 1 defines B; the name map's type record names that definition.
  auto derived = [](STDbg* d, XKeys& k) {
    STDbgBuild_SetMangle(d, 0, 0);
    STDbgBuild_AggregatePush(d, ST_STM_STRUCT, 4, "B__subo", "__SO__B");
    k["Bsub"] = x_last(d);
    STDbgBuild_AggregatePop(d);
    STDbgBuild_AggregatePush(d, ST_STM_STRUCT, 4, "C__subo", "__SO__C");
    k["Csub"] = x_last(d);
    STDbgBuild_AggregatePop(d);
    STDbgBuild_AggregatePush(d, ST_STM_STRUCT, 4, "A", "A");
    k["A"] = x_last(d);
    STDbgBuild_AggregatePop(d);
    for (const char* base : {"Bsub", "Csub", "A"}) {
      STDbgBuild_AggregatePush(d, ST_STM_CLASS, 8, (std::string("D") + base).c_str(),
                               (std::string("D") + base).c_str());
      STDbgBuild_ParentClassAdd(d, 0, k.at(base), 0, 0, 1, 0, 0, 0);
      k[std::string("P") + base] = x_last(d);
      STDbgBuild_AggregatePop(d);
    }
  };
  auto full = [](STDbg* d, XKeys& k) {
    STDbgBuild_AggregatePush(d, ST_STM_STRUCT, 4, "B", "B");
    k["B"] = x_last(d);
    STDbgBuild_MemberAdd(d, 0, "b", "b");
    STDbgBuild_AggregatePop(d);
    STDbgBuild_AggregatePush(d, ST_STM_UNION, 4, "C", "C");
    k["C"] = x_last(d);
    STDbgBuild_AggregatePop(d);
  };
  make({{"d.cpp", 3, {}, derived}, {"b.cpp", 3, {}, full}}, {}, {}, 43, [&](dnmasm::Description& m) {
    add_struct_type(m, "B", 1, key(1, "B"));
    add_struct_type(m, "C", 1, key(1, "C"), ST_STM_UNION);  // not a class kind
  });
  STSym* p = sym(0, "PBsub");
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->st, ST_ST_PARENT_CLASS);
  EXPECT_EQ(ST_ClassSymFromParentSym(p, 0, 0, 1), sym(0, "Bsub"));  // not resolved
  EXPECT_EQ(dlo(1)->dbg, nullptr);
  EXPECT_EQ(ST_ClassSymFromParentSym(p, 1, 0, 1), sym(1, "B"));     // loads object 1
  EXPECT_EQ(ST_ClassSymFromParentSymDefault(p, 1), sym(1, "B"));
  // A trimmed name whose only type record is a union, and a plain base,
  // stay as they are.
  EXPECT_EQ(ST_ClassSymFromParentSym(sym(0, "PCsub"), 1, 0, 1), sym(0, "Csub"));
  EXPECT_EQ(ST_ClassSymFromParentSym(sym(0, "PA"), 1, 0, 1), sym(0, "A"));
  EXPECT_EQ(said(), "");
}

TEST_F(ScopeProgram, AClassOfACppNameIsFoundInAnotherObjectOfTheProgram) {
  // Object 0 holds only the procedure K::h; class K is defined in object 1.
  auto user = [](STDbg* d, XKeys& k) {
    GAdr b = gadr_make(0x1000), e = gadr_make(0x1010);
    STDbgBuild_ProcPush(d, &b, 0, 0, 10, 10, "K::h", "K::h", "K::h");
    k["h"] = x_last(d);
    STDbgBuild_ProcPop(d, &e, 12);
  };
  auto cls = [](STDbg* d, XKeys& k) {
    STDbgBuild_AggregatePush(d, ST_STM_CLASS, 4, "K", "K");
    k["K"] = x_last(d);
    STDbgBuild_MemberAdd(d, 0, "x", "x");
    STDbgBuild_AggregatePop(d);
  };
  make({{"h.cpp", 3, {}, user}, {"k.cpp", 3, {}, cls}}, {}, {}, 43, [&](dnmasm::Description& m) {
    add_struct_type(m, "K", 1, key(1, "K"), ST_STM_CLASS);
  });
  STDbg* d0 = object(0);
  ASSERT_NE(d0, nullptr);
  EXPECT_EQ(ST_ClassSymFromCppName(d0, nullptr, 0, "K::h"), sym(1, "K"));
  EXPECT_EQ(ST_ClassSymFromCppName(d0, sym(0, "h"), 0, "K::h"), sym(1, "K"));
  EXPECT_EQ(ST_ClassSymFromCppName(d0, nullptr, 0, "Q::h"), nullptr);  // no such type anywhere
}

TEST_F(ScopeProgram, ASourcePositionNamesTheNameMapAndItsSourceFile) {
  // Two objects with a procedure each; object 1's file is the program's
  // source file 1 (object 0 has one file record).
  auto proc = [](const char* name) {
    return [name](STDbg* d, XKeys& k) {
      GAdr b = gadr_make(0x1000), l = gadr_make(0x1008), e = gadr_make(0x1020);
      STDbgBuild_ProcPush(d, &b, 0, 0, 10, 10, name, name, name);
      k["f"] = x_last(d);
      STDbgBuild_LineStabAdd(d, 11, &b, -1);
      STDbgBuild_LineStabAdd(d, 14, &l, -1);
      STDbgBuild_ProcPop(d, &e, 20);
    };
  };
  make({{"a.c", 0, {}, proc("f")}, {"b.c", 0, {}, proc("g")}});
  const GAdr at = gadr_make(0x100C);
  for (int i : {0, 1}) {
    STProc* p = ST_ProcFromSym(sym(i, "f"));
    ASSERT_NE(p, nullptr);
    STSourcePosition pos{};
    EXPECT_EQ(ST_SourcePositionFromProcAndAdr(&pos, p, &at), 0) << i;
    EXPECT_EQ(pos.iDnm, 1u) << i;  // the name map's slot
    EXPECT_EQ(pos.iSourceFile, i) << i;
    EXPECT_EQ(pos.iLine, 14) << i;
    EXPECT_EQ(pos.iCol, -1) << i;
  }
}

}  // namespace
