// Scope and member questions over an attached program: the procedure of an
// address found over the name maps, and struct walks that go from a
// declaration to its definition in another object.

#include <gtest/gtest.h>

#include "st_member.h"
#include "st_recacc.h"
#include "st_scope.h"
#include "st_scopeobj.h"
#include "st_xref_fixture.h"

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

}  // namespace
