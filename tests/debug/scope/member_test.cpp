// Member walks over structs, classes, enums and variant records, the
// walks over parent classes, and variant selection.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "base/st_client.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgobj.h"
#include "scope/st_member.h"
#include "base/st_message.h"
#include "scope/st_scopeobj.h"
#include "symtab/st_symtab_fixture.h"
#include "var/st_var.h"
#include "var/st_varname.h"
#include "lookup/st_recname.h"

namespace {

using sttest::Names;
using sttest::ScopeObj;

// Builds small debug symbol tables in memory and checks what the member, parent class and variant
// walks give over them. A struct derived from ScopeObj fills its table in its constructor; a test
// starts an STStructSearch on one of the symbols and compares the names met as one string. The
// start call puts defaults into the cursor, so settings are changed after it and before the first
// step. Diagnostics gather in messages and are compared through said(). Variant tests also install
// a fake client that supplies the tag value.
class Member : public sttest::WithSymTab {
 protected:
  sttest::Messages messages;
  std::string said() const { return sttest::WithoutPrefix(messages); }
};

STSym* Tag(ScopeObj& o, const char* name) {
  STSym* s = STDbgBuild_SymAdd(o.d, ST_SC_INFO, 15, 0);
  STDbgBuild_SetNames(o.d, s, name, name);
  return s;
}

// C++ classes:
//   Struct Base { b }, Struct Base2 { b2 }
//   Class D { Parent Base, Parent Base2 (indirect), Parent Base (hidden), m1,
//             static s, Enum Inner { I1 }, Struct Nested { nm }, Typedef T,
//             Proc D::meth, m2, vtable pointer _vptr }
//   Class Solo { Parent Base, static k }
//   Struct Pfx { count, counter, size }
struct Classes : ScopeObj {
  explicit Classes(bool memberFunctionsListed = true) : ScopeObj(41, 3) {
    // With this property set to 1 a nested walk lists the types and procedures inside the class.
    // Left unset, the same table gives only the nested enumerators, which is the last case of the
    // table-order test.
    if (memberFunctionsListed) STDbgBuild_SetProducerProperty(d, 4, 1);
    STDbgBuild_AggregatePush(d, ST_STM_STRUCT, 4, "Base", "Base");
    // Last() is read straight after the push, while the aggregate's own symbol is still the
    // newest; after MemberAdd it would give the index of b.
    const int32_t base = Last();
    STDbgBuild_MemberAdd(d, 0, "b", "b");
    STDbgBuild_AggregatePop(d);
    STDbgBuild_AggregatePush(d, ST_STM_STRUCT, 4, "Base2", "Base2");
    const int32_t base2 = Last();
    STDbgBuild_MemberAdd(d, 0, "b2", "b2");
    STDbgBuild_AggregatePop(d);
    STDbgBuild_AggregatePush(d, ST_STM_CLASS, 32, "D", "D");
    // Two flags differ over the three parents of D: 1, 0 is a direct base, 0, 0 an indirect one,
    // and 1, 1 a direct base that is hidden. The parent walk filters on them, so skipIndirect
    // drops Base2 and includeHidden brings in the second Base.
    STDbgBuild_ParentClassAdd(d, 0, base, 0, 0, 1, 0, 0, 0);
    STDbgBuild_ParentClassAdd(d, 4, base2, 0, 0, 0, 0, 0, 0);
    STDbgBuild_ParentClassAdd(d, 8, base, 0, 0, 1, 1, 0, 0);
    STDbgBuild_MemberAdd(d, 12, "m1", "m1");
    STDbgBuild_StaticMemberAdd(d, "s", "s", ST_SC_DATA, "D::s");
    STDbgBuild_EnumPush(d, 4, "Inner", "Inner");
    STDbgBuild_EnumValueAdd(d, 1, "I1");
    STDbgBuild_EnumPop(d);
    STDbgBuild_AggregatePush(d, ST_STM_STRUCT, 4, "Nested", "Nested");
    STDbgBuild_MemberAdd(d, 0, "nm", "nm");
    STDbgBuild_AggregatePop(d);
    STDbgBuild_TypedefAdd(d, "T", "T");
    Proc(0x1000, "D::meth");
    ProcEnd(0x1010);
    STDbgBuild_MemberAdd(d, 16, "m2", "m2");
    STDbgBuild_VirtualFunctionTableAdd(d, 24, "_vptr");
    STDbgBuild_AggregatePop(d);
    STDbgBuild_AggregatePush(d, ST_STM_CLASS, 4, "Solo", "Solo");
    STDbgBuild_ParentClassAdd(d, 0, base, 0, 0, 1, 0, 0, 0);
    STDbgBuild_StaticMemberAdd(d, "k", "k", ST_SC_DATA, "Solo::k");
    STDbgBuild_AggregatePop(d);
    STDbgBuild_AggregatePush(d, ST_STM_STRUCT, 12, "Pfx", "Pfx");
    STDbgBuild_MemberAdd(d, 0, "count", "count");
    STDbgBuild_MemberAdd(d, 4, "counter", "counter");
    STDbgBuild_MemberAdd(d, 8, "size", "size");
    STDbgBuild_AggregatePop(d);
    Done();
  }
};

// Steps the cursor from where it stands until it gives null, and so uses it up; another walk needs
// a new start call.
std::string Walk(STStructSearch* c) {
  return Names([&] { return ST_NextMemberSym(c); });
}

TEST_F(Member, WalksOverAClassGiveItsOwnMembersInTableOrder) {
  const struct {
    bool listed;
    int staticFields, nested;
    const char* want;
  } cases[] = {
      {true, 1, 0, "m1 s m2 _vptr"},  // parent classes skipped, nothing nested
      {true, 0, 0, "m1 m2 _vptr"},
      {true, 1, 1, "m1 s Inner I1 Nested T D::meth m2 _vptr"},
      // Without member functions listed in classes only nested enumerators.
      {false, 1, 1, "m1 s I1 m2 _vptr"},
  };
  for (const auto& k : cases) {
    Classes o(k.listed);
    STStructSearch c;
    ASSERT_EQ(ST_StartStructSearchFromSym(&c, o.S("D")), 0);
    EXPECT_EQ(c.staticFields, 1);
    EXPECT_EQ(c.allVariants, 1);
    EXPECT_EQ(c.nested, 0);
    ST_SetStructSearchStaticFields(&c, k.staticFields);
    ST_SetStructSearchNested(&c, k.nested, 1);
    EXPECT_EQ(Walk(&c), k.want) << k.listed << k.staticFields << k.nested;
    EXPECT_EQ(ST_NextMemberSym(&c), nullptr);
  }
  EXPECT_EQ(said(), "");
}

TEST_F(Member, ParentClassesAndTheirClasses) {
  Classes o;
  auto bases = [&](int skipIndirect, int includeHidden) {
    STStructSearch c;
    EXPECT_EQ(ST_StartStructSearchFromSym(&c, o.S("D")), 0);
    std::string out;
    for (STSym* p = ST_NextParentClassSym(&c, skipIndirect, includeHidden); p != nullptr;
         p = ST_NextParentClassSym(&c, skipIndirect, includeHidden))
      out += std::string(ST_UseNameFromSym(ST_ClassSymFromParentSymDefault(p, 0))) + " ";
    return out;
  };
  EXPECT_EQ(bases(0, 0), "Base Base2 ");
  EXPECT_EQ(bases(1, 0), "Base ");
  EXPECT_EQ(bases(0, 1), "Base Base2 Base ");
  EXPECT_EQ(bases(1, 1), "Base Base ");

  STStructSearch c;
  ASSERT_EQ(ST_StartStructSearchFromSym(&c, o.S("D")), 0);
  EXPECT_EQ(Names([&] { return ST_NextStaticFieldSym(&c); }), "s");
  ASSERT_EQ(ST_StartStructSearchFromSym(&c, o.S("D")), 0);
  EXPECT_EQ(Names([&] { return ST_NextStaticFieldOrProcSym(&c); }), "s D::meth");

  // The answer is the single Parent-Class symbol.
  STSym* only = ST_OnlyBaseClassSymFromClassSym(o.S("Solo"));
  // Solo holds the static member k next to its base, so a static member does not keep a class from
  // counting as nothing but its base.
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(only->st, ST_ST_PARENT_CLASS);
  EXPECT_EQ(ST_ClassSymFromParentSym(only, 0, 0, 1), o.S("Base"));
  EXPECT_EQ(ST_OnlyBaseClassSymFromClassSym(o.S("D")), nullptr);     // members of its own
  EXPECT_EQ(ST_OnlyBaseClassSymFromClassSym(o.S("Base")), nullptr);  // no base
  EXPECT_EQ(said(), "");
  EXPECT_EQ(ST_ClassSymFromParentSym(o.S("m1"), 0, 0, 1), nullptr);
  EXPECT_EQ(said(), "[ST_ClassSymFromParentSym] bad sym\n");
}

TEST_F(Member, MembersByNameAndByPrefix) {
  Classes o;
  const struct {
    const char* name;
    int allowPrefix;
    const char* want;
  } cases[] = {
      {"count", 0, "count"}, {"count", 1, "count"},     // an exact match wins
      {"cou", 1, nullptr},   {"counte", 1, "counter"},  // two share "cou"
      {"si", 1, "size"},     {"si", 0, nullptr},        {"zz", 1, nullptr},
  };
  for (const auto& k : cases) {
    STStructSearch c;
    ASSERT_EQ(ST_StartStructSearchFromSym(&c, o.S("Pfx")), 0);
    EXPECT_EQ(ST_NextMemberSymByName(&c, k.name, k.allowPrefix),
              k.want != nullptr ? o.S(k.want) : nullptr)
        << k.name << k.allowPrefix;
  }
  // At 0 this flag switches prefix matching off: si found size in the cases above and finds
  // nothing here, although allowPrefix is 1.
  ST_SetDebugFlagFNumber(STFLAG_FixClassNameSearch, 0);
  STStructSearch c;
  ASSERT_EQ(ST_StartStructSearchFromSym(&c, o.S("Pfx")), 0);
  EXPECT_EQ(ST_NextMemberSymByName(&c, "si", 1), nullptr);
}

TEST_F(Member, RootsOfAWalk) {
  Classes o;
  STStructSearch c;
  // The start calls answer in three ways: 0 when the walk is ready, 1 when there is nothing to
  // walk, without a message, and -1 with a message for a symbol of the wrong kind.
  EXPECT_EQ(ST_StartStructSearchFromSym(&c, o.S("Inner")), 1);  // an enum: silently nothing
  EXPECT_EQ(c.current, nullptr);
  ASSERT_EQ(ST_StartStructOrEnumSearchFromSym(&c, o.S("Inner")), 0);
  EXPECT_EQ(Walk(&c), "I1");
  ASSERT_EQ(ST_StartStructSearchFromSym(&c, o.S("T")), 0);  // a typedef walks empty
  EXPECT_EQ(Walk(&c), "");
  EXPECT_EQ(ST_StartStructSearchFromSym(&c, nullptr), 1);
  EXPECT_EQ(said(), "");
  EXPECT_EQ(ST_StartStructSearchFromSym(&c, o.S("m1")), -1);
  EXPECT_EQ(said(), "[ST_StartStructSearchFromSym_Doit]: bad sym\n");
  EXPECT_EQ(c.root, nullptr);
}

TEST_F(Member, WalksOverTheTypeOfAVariable) {
  // struct P { a, b };  typedef P PT;  PT pv;
  ScopeObj o(41, 0);
  STDbgBuild_AggregatePush(o.d, ST_STM_STRUCT, 8, "P", "P");
  const int32_t p = o.Last();
  STDbgBuild_MemberAdd(o.d, 0, "a", "a");
  STDbgBuild_MemberAdd(o.d, 4, "b", "b");
  STDbgBuild_AggregatePop(o.d);
  // A type reference is the Type word followed at once by the Aux word with the symbol it names.
  // tp leads to P and tv to the typedef PT, so the struct is two steps away from pv.
  const int32_t tp = o.Type(0, 12);
  o.Aux(ST_AT_ISYM, uint32_t(p));
  const int32_t td = o.Sym(ST_SC_INFO, ST_ST_TYPEDEF, ST_STM_TYPEDEF, "PT", tp);
  const int32_t tv = o.Type(0, 15);
  o.Aux(ST_AT_ISYM, uint32_t(td));
  const int32_t pv = o.Sym(ST_SC_DATA, ST_ST_STATIC, 0, "pv", tv);
  o.Done();
  STVar v;
  ASSERT_EQ(ST_VarFromSym(&v, nullptr, o.At(pv), 0, 0), 0);
  ASSERT_EQ(ST_TypeSymFromVar(&v), o.S("PT"));

  STStructSearch c;
  ASSERT_EQ(ST_StartStructSearchFromVar(&c, &v), 0);  // through the typedef
  EXPECT_EQ(c.root, o.S("P"));
  EXPECT_EQ(c.variable, &v);
  EXPECT_EQ(c.allVariants, 1);
  EXPECT_EQ(Walk(&c), "a b");
  ASSERT_EQ(ST_StartStructOrEnumSearchFromVar(&c, &v), 0);  // the typedef itself
  EXPECT_EQ(c.root, o.S("PT"));
  EXPECT_EQ(Walk(&c), "");
  // At 0 the flag makes the struct start keep the typedef too, so the root becomes PT where it was
  // P.
  ST_SetDebugFlagFNumber(STFLAG_FixKeepTypedef, 0);
  ASSERT_EQ(ST_StartStructSearchFromVar(&c, &v), 0);
  EXPECT_EQ(c.root, o.S("PT"));
  ST_FreeVarMacroStrings(&v);
  EXPECT_EQ(said(), "");
}

// The tag value the fake client gives; fail makes it refuse.
struct TagClient {
  int64_t value = 0;
  bool fail = false;
};
// The client is installed with no data of its own, so the callbacks reach the tag through this
// pointer. It must be set before a selecting walk runs, because they read it without a null check.
TagClient* g_tag = nullptr;

// Answers for whatever member is asked with a constant variable holding the tag value. Of the
// parent only symTab is read, so the parent need not describe a real record.
int MemberVar(void*, STVar* result, STVar* parent, STSym*) {
  if (g_tag->fail) return 1;
  return ST_InitVarFromConstant(result, parent->symTab, g_tag->value);
}
int Value(void*, STVar*) { return g_tag->fail ? 1 : 0; }

// An Ada record with a tag and three alternatives: 1, 2..4, 7.  Each
// alternative's choices come before its Variant-Begin, the order in which
// the walk meets them.
struct AdaRecord : ScopeObj {
  explicit AdaRecord(int32_t version = 41) : ScopeObj(version, 4) {
    STDbgBuild_AggregatePush(d, ST_STM_STRUCT, 16, "R", "R");
    STDbgBuild_MemberAdd(d, 0, "first", "first");
    Tag(*this, "kind");
    STDbgBuild_VariantValueAdd(d, 1, 1);
    STDbgBuild_VariantPush(d, 0);
    STDbgBuild_MemberAdd(d, 8, "a1", "a1");
    STDbgBuild_VariantPop(d);
    // A choice covers a range with both ends included, so 2, 3 and 4 select a2; a single value is
    // written with equal ends, like 7, 7.
    STDbgBuild_VariantValueAdd(d, 2, 4);
    STDbgBuild_VariantPush(d, 0);
    STDbgBuild_MemberAdd(d, 8, "a2", "a2");
    STDbgBuild_VariantPop(d);
    STDbgBuild_VariantValueAdd(d, 7, 7);
    STDbgBuild_VariantPush(d, 0);
    STDbgBuild_MemberAdd(d, 8, "a3", "a3");
    STDbgBuild_VariantPop(d);
    STDbgBuild_AggregatePop(d);
    Done();
  }
};

class Variants : public Member {
 protected:
  // The base SetUp comes first because symTab_ is used below. The table gets its defaults before
  // the two callbacks, since filling them in afterwards would overwrite the callbacks.
  void SetUp() override {
    Member::SetUp();
    STClient_InitDefault(&table);
    table.MemberVarFromVar = &MemberVar;
    table.ValueFromVar = &Value;
    ST_SetClient(symTab_, &table, nullptr);
    g_tag = &tag;
    ST_InitVar(&var, symTab_);
  }
  void TearDown() override {
    ST_FreeVarMacroStrings(&var);
    g_tag = nullptr;
    Member::TearDown();
  }
  // A walk that reads the tag through the variable.
  std::string Selected(STSym* root) {
    STStructSearch c;
    EXPECT_EQ(ST_StartStructSearchFromSym(&c, root), 0);
    // A start from a symbol is given no variable, so it is set by hand; clearing allVariants then
    // makes the walk ask the client for the tag. Both must be in place before the first step.
    c.variable = &var;
    ST_SetStructSearchAllVariants(&c, 0);
    return Walk(&c);
  }
  STClient table;  // the symtab keeps a pointer to it
  TagClient tag;
  STVar var;
};

TEST_F(Variants, TaggedRecordsWalkTheAlternativeTheTagSelects) {
  AdaRecord o;
  STStructSearch c;
  ASSERT_EQ(ST_StartStructSearchFromSym(&c, o.S("R")), 0);
  EXPECT_EQ(Walk(&c), "first kind a1 a2 a3");  // every alternative
  const struct {
    int64_t value;
    const char* want;
  } cases[] = {{1, "first kind a1"}, {2, "first kind a2"}, {4, "first kind a2"},
               {7, "first kind a3"}, {5, "first kind"},    {0, "first kind"}};
  for (const auto& k : cases) {
    tag.value = k.value;
    EXPECT_EQ(Selected(o.S("R")), k.want) << k.value;
  }
  EXPECT_EQ(said(), "");
}

TEST_F(Variants, AnUnreadableTagWalksEveryAlternative) {
  AdaRecord o;
  tag.fail = true;
  EXPECT_EQ(Selected(o.S("R")), "first kind a1 a2 a3");
  EXPECT_EQ(said(), "");
  // The warning is held back by default and comes through at 0. The fallback to the full list
  // stays the same, and the message appears once although there are three alternatives.
  ST_SetDebugFlagFNumber(STFLAG_noCouldNotDetermineTagVariantWarning, 0);
  EXPECT_EQ(Selected(o.S("R")), "first kind a1 a2 a3");
  EXPECT_EQ(said(), "[ST_NextMemberSym]: Could not determine tag variant!\n");
}

TEST_F(Variants, RangesOfTheAlternatives) {
  AdaRecord o;
  STStructSearch c;
  STVariantRange r{};
  ASSERT_EQ(ST_StartStructSearchFromSym(&c, o.S("R")), 0);
  // Ranges can be read only after the walk has passed the tag. A call made too early gives -1 and
  // sets field to -1, but does not move the cursor: the next member is still first.
  EXPECT_EQ(ST_NextVariantRange(&c, &r), -1);
  EXPECT_EQ(said(), "[ST_NextVariantRange]: variant tag was not already encountered\n");
  EXPECT_EQ(r.field, -1);
  EXPECT_EQ(ST_NextMemberSym(&c), o.S("first"));
  EXPECT_EQ(ST_NextMemberSym(&c), o.S("kind"));
  ASSERT_EQ(ST_NextVariantRange(&c, &r), 0);
  EXPECT_EQ(r.low, 1);
  EXPECT_EQ(r.high, 1);
  EXPECT_EQ(ST_NextVariantRange(&c, &r), 1);  // the alternative's Variant-Begin
  EXPECT_EQ(c.current->st, ST_ST_VARIANT_BEGIN);
  // With the cursor at the Variant-Begin a further call does not step over the alternative; it
  // gives -1 and clears current. To go on, the caller has to move current to the alternative's
  // end.
  EXPECT_EQ(ST_NextVariantRange(&c, &r), -1);
  EXPECT_EQ(c.current, nullptr);
  EXPECT_EQ(ST_NextVariantRange(&c, nullptr), -1);

  // One alternative on its own.
  STSym* alt = o.S("a2") - 1;
  ASSERT_EQ(alt->st, ST_ST_VARIANT_BEGIN);
  // alt goes in as the Variant-Begin and comes out as the matching Variant-End, right after a2, so
  // the caller knows where to continue.
  EXPECT_EQ(ST_StartVariantSearchFromSym(&c, &alt), 0);
  EXPECT_EQ(alt, o.S("a2") + 1);
  EXPECT_EQ(Walk(&c), "a2");
  STSym* notAlt = o.S("a2");
  EXPECT_EQ(ST_StartVariantSearchFromSym(&c, &notAlt), 1);
  EXPECT_EQ(c.current, nullptr);
}

// The record written by the builder to a file and read back walks as it
// was built, at versions that store the choices as 32-bit words and as
// compressed 64-bit values.
TEST_F(Variants, ARecordReadBackFromItsFileWalksAsBuilt) {
  char dir[] = "/tmp/st_member_test.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/record.dbg";
  // The address mode is saved before tables of other versions are built and read, and restored
  // after the loop, so that a change made on the way does not reach later tests.
  const GAdrMode mode = gadr_get_mode();
  for (int32_t version : {20, 30, 41}) {
    SCOPED_TRACE(version);
    AdaRecord built(version);
    STDbgBuild_SetMagic(built.d, "..bof.record.adb.1..eof.");
    ASSERT_EQ(STDbg_Write(built.d, nullptr, path.c_str()), 0) << said();
    STDbg* d = STDbg_Read(nullptr, nullptr, path.c_str(), 0);
    ASSERT_NE(d, nullptr) << said();
    STSym* record = nullptr;
    for (int32_t i = 0; i < d->tables[STDBG_SYMS].count && record == nullptr; ++i)
      if (std::string(ST_UseNameFromSym(STDbg_SymFromISym(d, i))) == "R")
        record = STDbg_SymFromISym(d, i);
    ASSERT_NE(record, nullptr);
    STStructSearch c;
    ASSERT_EQ(ST_StartStructSearchFromSym(&c, record), 0);
    EXPECT_EQ(Walk(&c), "first kind a1 a2 a3");
    for (auto [value, want] : {std::pair<int64_t, const char*>{1, "first kind a1"},
                               {3, "first kind a2"}, {7, "first kind a3"}, {5, "first kind"}}) {
      tag.value = value;
      EXPECT_EQ(Selected(record), want) << value;
    }
    // The choices of each alternative come before its Variant-Begin; past
    // an alternative's end the next one's choices follow.
    ASSERT_EQ(ST_StartStructSearchFromSym(&c, record), 0);
    ST_NextMemberSym(&c);
    ASSERT_NE(ST_NextMemberSym(&c), nullptr);  // the tag
    std::string ranges;
    STVariantRange r{};
    // The first rounds go: 0 with the choice 1..1, then 1 at the Variant-Begin of a1, whose
    // members a second cursor walks, then 0 with 2..4. After 7..7 and a3 the call gives -1 and the
    // loop ends.
    for (int got = ST_NextVariantRange(&c, &r); got >= 0; got = ST_NextVariantRange(&c, &r)) {
      if (got == 0) {
        ranges += std::to_string(r.low) + ".." + std::to_string(r.high) + " ";
        continue;
      }
      STStructSearch alt;
      STSym* end = c.current;
      ASSERT_EQ(ST_StartVariantSearchFromSym(&alt, &end), 0);
      ranges += "[" + Walk(&alt) + "] ";
      // Without this move the next call would find the cursor still at the Variant-Begin and give
      // -1, ending the loop after the first alternative.
      c.current = end;  // the alternative's Variant-End
    }
    EXPECT_EQ(ranges, "1..1 [a1] 2..4 [a2] 7..7 [a3] ");
    STDbg_Free(d);
    EXPECT_EQ(said(), "");
  }
  gadr_set_mode(mode);
  std::remove(path.c_str());
  rmdir(dir);
}

// A C++ struct whose tagged union W::U chooses its alternative by the
// enumerators of the enum inside each alternative.
struct CppVariant : ScopeObj {
  CppVariant() : ScopeObj(41, 3) {
    STDbgBuild_AggregatePush(d, ST_STM_STRUCT, 16, "W", "W");
    Tag(*this, "tag");
    // The type of u needs the index of U before U exists. If tag is symbol n, u becomes n + 1 and
    // U n + 2, so a symbol added between them would break the reference.
    const int32_t iU = Last() + 2;  // the union follows its member
    const int32_t type = Type(3, 13);
    Aux(ST_AT_ISYM, uint32_t(iU));
    Sym(ST_SC_INFO, ST_ST_MEMBER, 0, "u", type, 8);
    STDbgBuild_AggregatePush(d, ST_STM_UNION, 8, "U", "U");
    // The first round makes ua with the enumerator k0 = 0, the second ub with k1 = 1. There are no
    // choice symbols here: the tag is matched against the enumerator inside the alternative.
    for (int alt = 0; alt < 2; ++alt) {
      STDbgBuild_VariantPush(d, 0);
      STDbgBuild_MemberAdd(d, 8, alt == 0 ? "ua" : "ub", alt == 0 ? "ua" : "ub");
      STDbgBuild_EnumPush(d, 4, alt == 0 ? "S0" : "S1", alt == 0 ? "S0" : "S1");
      STDbgBuild_EnumValueAdd(d, alt == 0 ? 0 : 1, alt == 0 ? "k0" : "k1");
      STDbgBuild_EnumPop(d);
      STDbgBuild_VariantPop(d);
    }
    STDbgBuild_AggregatePop(d);
    STDbgBuild_MemberAdd(d, 12, "after", "after");
    STDbgBuild_AggregatePop(d);
    Done();
  }
};

TEST_F(Variants, CppVariantsAreSelectedByTheirSelectorEnum) {
  CppVariant o;
  ASSERT_EQ(o.S("U"), o.S("u") + 1);
  EXPECT_EQ(ST_AuxBtFromSym(o.S("u")), 13);
  EXPECT_EQ(ST_TypeDefSymFromSym(o.S("u")), o.S("U"));
  EXPECT_EQ(ST_VariantSymFromVMemberSym(o.S("tag"), 1, 0), o.S("ub") - 1);
  EXPECT_EQ(ST_VariantSymFromVMemberSym(o.S("tag"), 0, 0), o.S("ua") - 1);
  // No enumerator has the value 5: with the last argument 0 the answer is null, with 1 it is the
  // first alternative.
  EXPECT_EQ(ST_VariantSymFromVMemberSym(o.S("tag"), 5, 0), nullptr);
  EXPECT_EQ(ST_VariantSymFromVMemberSym(o.S("tag"), 5, 1), o.S("ua") - 1);

  STStructSearch c;
  ASSERT_EQ(ST_StartStructSearchFromSym(&c, o.S("W")), 0);
  // Neither u nor U is listed; the members of the alternatives stand in their place, and the walk
  // then goes on with after.
  EXPECT_EQ(Walk(&c), "tag ua ub after");
  tag.value = 1;
  EXPECT_EQ(Selected(o.S("W")), "tag ub");
  tag.value = 0;
  EXPECT_EQ(Selected(o.S("W")), "tag ua");
  EXPECT_EQ(said(), "");
}

}  // namespace

namespace {

// Member walks over objects whose scope links and alternative indexes were
// damaged at random end and stay inside the table.
TEST_F(Variants, WalksOverDamagedLinksEnd) {
  sttest::Lcg rnd{777u};
  // Tries each symbol of the damaged table as a root, whatever its kind, and drops the results.
  // The test passes when the calls return, so a walk has to reach an end even when a scope link is
  // wrong.
  auto damageAndWalk = [&](ScopeObj* o) {
    sttest::DamageIndexes(*o, rnd);
    const int32_t n = o->d->tables[STDBG_SYMS].count;
    tag.value = int64_t(rnd(8));
    for (int32_t i = 0; i < n; ++i) {
      STSym* s = o->At(i);
      for (int all = 0; all < 2; ++all) {
        STStructSearch c;
        if (ST_StartStructOrEnumSearchFromSym(&c, s) == 0 ||
            ST_StartStructSearchFromSym(&c, s) == 0) {
          c.variable = &var;
          ST_SetStructSearchAllVariants(&c, all);
          ST_SetStructSearchNested(&c, 1, 1);
          Walk(&c);
        }
      }
      STStructSearch c;
      if (ST_StartStructSearchFromSym(&c, s) == 0)
        Names([&] { return ST_NextParentClassSym(&c, 0, 1); });
      ST_VariantSymFromVMemberSym(s, tag.value, 0);
      ST_ClassSymFromParentSym(s, 1, 0, 1);
      ST_OnlyBaseClassSymFromClassSym(s);
    }
  };
  for (int round = 0; round < 100; ++round) {
    Classes a;
    damageAndWalk(&a);
    AdaRecord b;
    damageAndWalk(&b);
    CppVariant c;
    damageAndWalk(&c);
  }
  SUCCEED();
}

}  // namespace
