// Enclosing scopes, the scope search and the walk over a procedure's
// symbols.

#include <gtest/gtest.h>

#include <string>

#include "builder/st_dbglink.h"
#include "base/st_message.h"
#include "scope/st_scope.h"
#include "scope/st_scopeobj.h"
#include "symtab/st_symtab.h"
#include "base/st_test_util.h"

namespace {

using sttest::Names;
using sttest::ScopeObj;

class Scope : public sttest::FreshFlagsAndMessages {};

// File t.c:
//   Proc f [0x1000, 0x1100) { Param a, Local x, Enum E { E1 }, Struct S { m },
//     Label L @0x1008, Proc g [0x10f0, 0x10f8) { Local gz },
//     Block B1 [0x1010, 0x1050) { Local y, Local x, Block B2 [0x1020, 0x1030) { Local z } },
//     Block B3 [0x1060, 0x1100) { Local w } }
//   Namespace N { Local v }
struct Program : ScopeObj {
  // withLines: line stabs 11 to 16 at 0x1000, 0x1010, 0x1020, 0x1030, 0x1050
  // and 0x1060, all in line and address order.
  explicit Program(uint32_t language = 0, bool withLines = false) : ScopeObj(41, language) {
    if (withLines) STDbgBuild_SetHasSourceInfo(d, 1);
    Proc(0x1000, "f");
    if (withLines) {
      const uint64_t at[] = {0x1000, 0x1010, 0x1020, 0x1030, 0x1050, 0x1060};
      for (int i = 0; i < 6; ++i) {
        const GAdr a = gadr_make(at[i]);
        STDbgBuild_LineStabAdd(d, 11 + i, &a, -1);
      }
    }
    Param("a");
    Local("x");
    STDbgBuild_EnumPush(d, 4, "E", "E");
    STDbgBuild_EnumValueAdd(d, 1, "E1");
    STDbgBuild_EnumPop(d);
    STDbgBuild_AggregatePush(d, ST_STM_STRUCT, 4, "S", "S");
    STDbgBuild_MemberAdd(d, 0, "m", "m");
    STDbgBuild_AggregatePop(d);
    const GAdr l = gadr_make(0x1008);
    STDbgBuild_LabelAdd(d, &l, "L");
    Proc(0x10f0, "g");
    Local("gz");
    ProcEnd(0x10f8);
    Block(0x1010);
    Local("y");
    Local("x");
    Block(0x1020);
    Local("z");
    BlockEnd(0x1030);
    BlockEnd(0x1050);
    Block(0x1060);
    Local("w");
    BlockEnd(0x1100);
    ProcEnd(0x1100);
    STDbgBuild_NamespacePush(d, "N", "N");
    Local("v");
    STDbgBuild_NamespacePop(d);
    if (withLines) STDbg_LinkLineStabs(d);
    Done();
  }
  STSym* block(int n) {  // B1, B2, B3 in table order
    for (int32_t i = 0; i < d->tables[STDBG_SYMS].count; ++i)
      if (At(i)->st == ST_ST_BLOCK_BEGIN && At(i)->sc == ST_SC_TEXT && n-- == 0) return At(i);
    return nullptr;
  }
};

TEST_F(Scope, MostEnclosingBlockAtAnAddress) {
  Program o;
  STProc* f = o.P("f");
  STSym* fs = o.S("f");
  const struct {
    uint64_t adr;
    STSym* want;
  } cases[] = {
      {0x0fff, fs},          {0x1000, fs},          {0x1010, o.block(0)},
      {0x1025, o.block(1)},  {0x1030, o.block(0)},  // the end of an inner block
      {0x1050, fs},          {0x1060, o.block(2)},  {0x10ff, o.block(2)},
      {0x1100, o.block(2)},  // the end of the block that closes the procedure
  };
  for (const auto& c : cases) {
    const GAdr a = gadr_make(c.adr);
    EXPECT_EQ(ST_SymFromMostEnclosing(f, &a, nullptr), c.want) << std::hex << c.adr;
  }
  const GAdr a = gadr_make(0x1020);
  EXPECT_EQ(ST_SymFromMostEnclosing(nullptr, &a, nullptr), nullptr);
  EXPECT_EQ(ST_SymFromMostEnclosing(f, nullptr, nullptr), nullptr);
  EXPECT_EQ(said(), "");
}

TEST_F(Scope, AtABlocksEndTheHintWinsWhereALineOfKind1Begins) {
  Program o(0, true);
  STProc* f = o.P("f");
  const GAdr end2 = gadr_make(0x1030), end1 = gadr_make(0x1050);
  EXPECT_EQ(ST_SymFromMostEnclosing(f, &end2, nullptr), o.block(0));
  EXPECT_EQ(ST_SymFromMostEnclosing(f, &end2, o.block(1)), o.block(1));
  EXPECT_EQ(ST_SymFromMostEnclosing(f, &end2, o.block(0)), o.block(0));
  EXPECT_EQ(ST_SymFromMostEnclosing(f, &end1, o.block(0)), o.block(0));
  EXPECT_EQ(ST_SymFromMostEnclosing(f, &end1, nullptr), o.S("f"));
  // Without a line there the hint does not count.
  Program bare;
  EXPECT_EQ(ST_SymFromMostEnclosing(bare.P("f"), &end2, bare.block(1)), bare.block(0));
}

TEST_F(Scope, BrokenLinkageIsReportedAndEndsTheWalk) {
  for (int which = 0; which < 2; ++which) {
    Program o;
    // A block whose scope ends before it, or a struct whose skip leads back.
    if (which == 0) o.block(0)->index = int32_t(o.block(0)->iSym);
    else o.S("S")->index = 0;
    messages.clear();
    const GAdr a = gadr_make(0x1025);
    EXPECT_EQ(ST_SymFromMostEnclosing(o.P("f"), &a, nullptr), nullptr);
    EXPECT_EQ(said(), "[ST_SymFromMostEnclosing]: bad sym linkage in \"f\"\n");
  }
}

TEST_F(Scope, EnclosingScopes) {
  Program o;
  EXPECT_EQ(ST_EnclosingScopeSymFromSym(o.S("m")), o.S("S"));
  EXPECT_EQ(ST_EnclosingScopeSymFromSym(o.S("E1")), o.S("E"));
  EXPECT_EQ(ST_EnclosingScopeSymFromSym(o.S("S")), o.S("f"));
  EXPECT_EQ(ST_EnclosingScopeSymFromSym(o.S("z")), o.block(1));
  EXPECT_EQ(ST_EnclosingScopeSymFromSym(o.block(1)), o.block(0));
  EXPECT_EQ(ST_EnclosingScopeSymFromSym(o.S("gz")), o.S("g"));
  EXPECT_EQ(ST_EnclosingScopeSymFromSym(o.S("g")), o.S("f"));
  EXPECT_EQ(ST_EnclosingScopeSymFromSym(o.S("f")), nullptr);  // file level
  EXPECT_EQ(ST_EnclosingScopeSymFromSym(o.S("v")), o.S("N"));
  EXPECT_EQ(ST_EnclosingScopeSymFromSym(nullptr), nullptr);

  // Only code scopes count for the local form, and a procedure has none.
  EXPECT_EQ(ST_EnclosingLocalScopeSymFromSym(o.S("m")), o.S("f"));
  EXPECT_EQ(ST_EnclosingLocalScopeSymFromSym(o.S("z")), o.block(1));
  EXPECT_EQ(ST_EnclosingLocalScopeSymFromSym(o.S("g")), nullptr);
  EXPECT_EQ(ST_EnclosingLocalScopeSymFromSym(o.S("v")), nullptr);

  EXPECT_EQ(ST_ProcFromEnclosedSym(o.S("z")), o.P("f"));
  EXPECT_EQ(ST_ProcFromEnclosedSym(o.S("gz")), o.P("g"));
  EXPECT_EQ(ST_ProcFromEnclosedSym(o.S("v")), nullptr);
  EXPECT_EQ(ST_ContainingProcFromSym(o.S("x")), o.P("f"));
  EXPECT_EQ(ST_ContainingProcFromSym(o.S("w")), o.P("g"));  // nesting is not checked
  EXPECT_EQ(ST_ContainingProcFromSym(o.S("gz")), o.P("g"));
  EXPECT_EQ(ST_FirstBlockSymFromProc(o.P("f")), o.block(0));
  EXPECT_EQ(ST_FirstBlockSymFromProc(o.P("g")), nullptr);

  EXPECT_EQ(ST_ScopeSymFromSym(o.S("z"), 0), o.block(1));
  EXPECT_EQ(ST_ScopeSymFromSym(o.S("w"), 0), o.block(2));
  EXPECT_EQ(ST_ScopeSymFromSym(o.S("x"), 0), o.S("f"));
  EXPECT_EQ(ST_ScopeSymFromSym(o.S("L"), 0), o.S("f"));
  // At its start, a symbol at the address of the block after it belongs
  // to that block.
  STSym* x1 = o.S("x", 1);
  ASSERT_EQ(x1 + 1, o.block(1));
  x1->value = o.block(1)->value;
  EXPECT_EQ(ST_ScopeSymFromSym(x1, 1), o.block(1));
  EXPECT_EQ(ST_ScopeSymFromSym(x1, 0), o.block(0));
  EXPECT_EQ(said(), "");
}

TEST_F(Scope, ScopesByAddressWhenTheProducerSaysSo) {
  // f { a @0x1000, B1 [0x1010, 0x1040) { x @0x1020, B2 [0x1020, 0x1030) { z @0x1025 } } }
  ScopeObj o;
  STDbgBuild_SetProducerProperty(o.d, 9, 1);
  o.Proc(0x1000, "f");
  o.Sym(2, ST_ST_PARAM, 0, "a", -1, 0x1000);
  o.Block(0x1010);
  o.Sym(2, ST_ST_LOCAL, 0, "x", -1, 0x1020);
  o.Block(0x1020);
  o.Sym(2, ST_ST_LOCAL, 0, "z", -1, 0x1025);
  o.BlockEnd(0x1030);
  o.BlockEnd(0x1040);
  o.ProcEnd(0x1100);
  o.Done();
  STSym* b1 = o.S("x") - 1;
  STSym* b2 = o.S("x") + 1;
  EXPECT_EQ(ST_ScopeSymFromSym(o.S("z"), 0), b2);
  EXPECT_EQ(ST_ScopeSymFromSym(o.S("a"), 0), o.S("f"));
  // Before B2 in the table, at its address: B2 only at its start.
  EXPECT_EQ(ST_ScopeSymFromSym(o.S("x"), 0), b1);
  EXPECT_EQ(ST_ScopeSymFromSym(o.S("x"), 1), b2);
}

TEST_F(Scope, EnclosingWalksNeverFollowALinkForward) {
  Program o;
  // B2's End names a later symbol as the Begin it closes.
  STSym* b2end = o.S("z") + 1;
  ASSERT_EQ(b2end->st, ST_ST_BLOCK_END);
  b2end->index = int32_t(o.S("w")->iSym);
  EXPECT_EQ(ST_EnclosingLocalScopeSymFromSym(o.S("z")), nullptr);
  EXPECT_EQ(ST_EnclosingScopeSymFromSym(o.S("z")), nullptr);
  EXPECT_EQ(ST_ProcFromEnclosedSym(o.S("z")), nullptr);
}

TEST_F(Scope, ScopeSearchOutwardFromAnAddress) {
  Program o;
  STScopeSearch c;
  const GAdr a = gadr_make(0x1025);
  ASSERT_EQ(ST_StartScopeSearchFromProcAdr(&c, nullptr, o.P("f"), &a), 0);
  EXPECT_EQ(c.current, o.block(1));
  EXPECT_EQ(c.proc, o.P("f"));
  // Nested struct bodies, code blocks and procedures are not searched; the
  // enumerators of an enum declared in a scope are.
  EXPECT_EQ(Names([&] { return ST_NextScopeSym(&c); }), "z y x a x E1 L g");
  EXPECT_EQ(ST_NextScopeSym(&c), nullptr);

  ASSERT_EQ(ST_StartScopeSearchFromProcAdr(&c, nullptr, o.P("f"), &a), 0);
  EXPECT_EQ(ST_NextScopeSymByName(&c, "x"), o.S("x", 1));  // the inner one first
  EXPECT_EQ(ST_NextScopeSymByName(&c, "x"), o.S("x", 0));
  EXPECT_EQ(ST_NextScopeSymByName(&c, "x"), nullptr);

  ASSERT_EQ(ST_StartScopeSearchFromSym(&c, nullptr, o.S("w"), 0), 0);
  EXPECT_EQ(Names([&] { return ST_NextScopeSymByName(&c, "z"); }), "");
  ASSERT_EQ(ST_StartScopeSearchFromSym(&c, nullptr, o.S("w"), 0), 0);
  EXPECT_EQ(Names([&] { return ST_NextScopeSym(&c); }), "w a x E1 L g");

  EXPECT_EQ(ST_OuterSymByNameFromSym(o.P("f"), o.S("x", 1), "x"), o.S("x", 0));
  EXPECT_EQ(ST_OuterSymByNameFromSym(o.P("f"), o.S("z"), "y"), o.S("y"));
  EXPECT_EQ(ST_OuterSymByNameFromSym(o.P("f"), o.S("x", 0), "x"), nullptr);

  // Nothing to search.
  EXPECT_EQ(ST_StartScopeSearchFromProcAdr(&c, nullptr, nullptr, &a), 1);
  EXPECT_EQ(c.current, nullptr);
  EXPECT_EQ(ST_NextScopeSym(&c), nullptr);
  EXPECT_EQ(ST_StartScopeSearchFromSym(&c, nullptr, o.S("v"), 0), 1);
}

TEST_F(Scope, AMatchingBlockComesOnlyWhenNoMatchingSymbolFollowsIt) {
  ScopeObj o;
  o.Proc(0x1000, "f");
  STDbgBuild_AggregatePush(o.d, ST_STM_STRUCT, 4, "T", "T");
  STDbgBuild_AggregatePop(o.d);
  o.Local("T");
  STDbgBuild_AggregatePush(o.d, ST_STM_STRUCT, 4, "U", "U");
  STDbgBuild_AggregatePop(o.d);
  o.ProcEnd(0x1100);
  o.Done();
  STScopeSearch c;
  for (int include = 0; include < 2; ++include) {
    ASSERT_EQ(ST_StartScopeSearchFromSym(&c, nullptr, o.S("f"), 0), 0);
    c.includeBlocks = uint8_t(include);
    EXPECT_EQ(ST_NextScopeSymByName(&c, "T"), o.S("T", 1)) << include;
    ASSERT_EQ(ST_StartScopeSearchFromSym(&c, nullptr, o.S("f"), 0), 0);
    c.includeBlocks = uint8_t(include);
    EXPECT_EQ(ST_NextScopeSymByName(&c, "U"), include ? o.S("U") : nullptr) << include;
  }
  ST_SetDebugFlagFNumber(STFLAG_FixTypeSearchInLocalScope, 0);
  ASSERT_EQ(ST_StartScopeSearchFromSym(&c, nullptr, o.S("f"), 0), 0);
  c.includeBlocks = 1;
  EXPECT_EQ(ST_NextScopeSymByName(&c, "U"), nullptr);
}

// A lambda's call operator inside its class, in a C++ object older than
// the lambda-class kind.
struct LambdaProgram : ScopeObj {
  LambdaProgram() : ScopeObj(39, 3) {
    STDbgBuild_SetProducerProperty(d, 4, 1);
    Proc(0x1000, "ns::f");
    Local("outer");
    STDbgBuild_AggregatePush(d, ST_STM_CLASS, 8, "ns::f::[lambda () (instance 1)]",
                             "ns::f::[lambda () (instance 1)]");
    STDbgBuild_MemberAdd(d, 0, "cap", "cap");
    Proc(0x1040, "ns::f::[lambda () (instance 1)]::operator ()");
    Param("__vek_lambda_this");
    Local("q");
    ProcEnd(0x1080);
    STDbgBuild_AggregatePop(d);
    ProcEnd(0x1100);
    Done();
  }
  const char* op = "ns::f::[lambda () (instance 1)]::operator ()";
};

TEST_F(Scope, TheSearchStopsAtALambdaClassWhileFixCpp11IsSet) {
  LambdaProgram o;
  STSym* op = o.S(o.op);
  EXPECT_EQ(ST_EnclosingLocalScopeSymFromSym(op), o.S("ns::f::[lambda () (instance 1)]"));
  STScopeSearch c;
  ASSERT_EQ(ST_StartScopeSearchFromSym(&c, nullptr, op, 0), 0);
  EXPECT_EQ(Names([&] { return ST_NextScopeSym(&c); }), "__vek_lambda_this q");
  ST_SetDebugFlagFNumber(STFLAG_FixCpp11, 0);
  ASSERT_EQ(ST_StartScopeSearchFromSym(&c, nullptr, op, 0), 0);
  EXPECT_EQ(Names([&] { return ST_NextScopeSym(&c); }), "__vek_lambda_this q cap ns::f::[lambda () (instance 1)]::operator () outer");
}

TEST_F(Scope, ProcedureWalks) {
  Program o;
  STProc* f = o.P("f");
  STProcSymSearch c;
  const struct {
    int nested, params, labels;
    const char* want;
  } cases[] = {
      {0, 0, 0, "x"},  // the first code block ends a walk without nesting
      {0, 1, 1, "a x L"},
      {1, 0, 0, "x y x z w"},
      {1, 1, 1, "a x L y x z w"},  // g is passed whole
  };
  for (const auto& k : cases) {
    ASSERT_EQ(ST_StartProcSymSearch(&c, f, k.nested, k.params, k.labels), 0);
    EXPECT_EQ(Names([&] { return ST_NextProcSym(&c); }), k.want)
        << k.nested << k.params << k.labels;
  }
  EXPECT_EQ(ST_StartProcSymSearch(&c, nullptr, 1, 1, 1), 1);
  EXPECT_EQ(ST_NextProcSym(&c), nullptr);

  EXPECT_EQ(ST_NumParamsFromProc(f), 1);
  EXPECT_EQ(ST_NumParamsFromProc(nullptr), 0);
  const GAdr l = gadr_make(0x1008), l1 = gadr_make(0x1009), bad = gadr_invalid();
  EXPECT_EQ(ST_LabelSymFromProcAdr(f, &l), o.S("L"));
  EXPECT_EQ(ST_LabelSymFromProcAdr(f, &l1), nullptr);
  EXPECT_EQ(ST_LabelSymFromProcAdr(f, &bad), nullptr);
  EXPECT_EQ(ST_LabelSymFromProcName(f, "L"), o.S("L"));
  EXPECT_EQ(ST_LabelSymFromProcName(f, "l"), nullptr);  // C names keep their case
}

TEST_F(Scope, ThisAndUplevelDisplaySymbols) {
  for (uint32_t lc : {0u, 1u, 3u, 4u, 7u}) {
    ScopeObj o(41, lc);
    o.Proc(0x1000, "p");
    o.Param("this");
    STDbgBuild_UplevelDisplayAdd(o.d);
    o.ProcEnd(0x1100);
    o.Done();
    STProc* p = o.P("p");
    EXPECT_EQ(ST_ThisSymFromProc(p), lc == 3 ? o.S("this") : nullptr) << lc;
    EXPECT_EQ(ST_UplevelDisplaySymFromProc(p), lc == 4 ? o.OfSt(ST_ST_UPLEVEL_DISPLAY) : nullptr)
        << lc;
    EXPECT_EQ(ST_ProcHasUplevelDisplay(p), lc == 4 ? 1 : 0);
  }
  // A lambda's own name for the captured object.
  LambdaProgram o;
  EXPECT_EQ(ST_ThisSymFromProc(o.P(o.op)), o.S("__vek_lambda_this"));
  EXPECT_EQ(ST_ThisSymFromProc(o.P("ns::f")), nullptr);
}

}  // namespace

namespace {

// Every walk ends, and stays inside the table, over objects whose scope
// links were damaged at random.
TEST_F(Scope, WalksOverDamagedLinksEnd) {
  sttest::Lcg rnd{12345u};
  for (int round = 0; round < 300; ++round) {
    Program o(round % 2 == 0 ? 0 : 3);
    sttest::DamageIndexes(o, rnd);
    const int32_t n = o.d->tables[STDBG_SYMS].count;
    for (uint64_t adr = 0x1000; adr <= 0x1100; adr += 0x18) {
      const GAdr a = gadr_make(adr);
      ST_SymFromMostEnclosing(o.P("f"), &a, nullptr);
      STScopeSearch c;
      if (ST_StartScopeSearchFromProcAdr(&c, nullptr, o.P("f"), &a) == 0)
        Names([&] { return ST_NextScopeSym(&c); });
    }
    for (int32_t i = 0; i < n; ++i) {
      STSym* s = o.At(i);
      ST_EnclosingScopeSymFromSym(s);
      ST_ProcFromEnclosedSym(s);
      ST_ScopeSymFromSym(s, i % 2);
      ST_OuterSymByNameFromSym(o.P("f"), s, "x");
      STScopeSearch c;
      if (ST_StartScopeSearchFromSym(&c, nullptr, s, 0) == 0)
        Names([&] { return ST_NextScopeSymByName(&c, nullptr); });
    }
    STProcSymSearch p;
    ST_StartProcSymSearch(&p, o.P("f"), 1, 1, 1);
    Names([&] { return ST_NextProcSym(&p); });
  }
  SUCCEED();
}

}  // namespace

namespace {

TEST_F(Scope, WhatALocalsNameMeansAtALine) {
  STSymTab* symTab = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(symTab, nullptr);
  {
    // f { Local x, Block { Local x (defined on line 20), Local y } }, with
    // lines 10 to 13 at 0x1000, 0x1008, 0x1010 and 0x1018.
    ScopeObj o;
    STDbgBuild_SetHasSourceInfo(o.d, 1);
    o.Proc(0x1000, "f");
    for (int i = 0; i < 4; ++i) {
      const GAdr a = gadr_make(0x1000 + 8 * uint64_t(i));
      STDbgBuild_LineStabAdd(o.d, 10 + i, &a, -1);
    }
    o.Local("x");
    o.Block(0x1010);
    const int32_t inner = o.Local("x");
    o.Local("y");
    STDbgBuild_CrossReferenceAdd(o.d, inner, 3, 0, 20, 5);
    o.BlockEnd(0x1020);
    o.ProcEnd(0x1030);
    STDbg_LinkLineStabs(o.d);
    o.Done();
    o.d->symTab = symTab;
    STProc* f = o.P("f");
    STSym* x0 = o.S("x", 0);
    STSym* x1 = o.S("x", 1);
    EXPECT_EQ(ST_VisibleSymFromLocalSymAtLine(f, x1, 20), x1);
    EXPECT_EQ(ST_VisibleSymFromLocalSymAtLine(f, x1, 25), x1);
    EXPECT_EQ(ST_VisibleSymFromLocalSymAtLine(f, x1, 12), x0);  // declared later
    EXPECT_EQ(ST_VisibleSymFromLocalSymAtLine(f, x1, 0), x1);
    // Without a declaration line: alive (no lifetime ranges) at the line.
    EXPECT_EQ(ST_VisibleSymFromLocalSymAtLine(f, o.S("y"), 12), o.S("y"));
    EXPECT_EQ(ST_VisibleSymFromLocalSymAtLine(f, o.S("y"), 99), o.S("y"));  // no address
    EXPECT_EQ(ST_VisibleSymFromLocalSymAtLine(f, o.S("f"), 12), o.S("f"));  // not a Local
    EXPECT_EQ(ST_VisibleSymFromLocalSymAtLine(f, nullptr, 12), nullptr);
    o.d->symTab = nullptr;
  }
  ST_FreeSymTab(symTab);
}

}  // namespace
