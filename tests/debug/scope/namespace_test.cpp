// Namespace walks, namespace and using comparisons, and the string-pair map.

#include <gtest/gtest.h>

#include <string>

#include "dbgobj/st_dbg.h"
#include "base/st_message.h"
#include "scope/st_namespace.h"
#include "scope/st_scopeobj.h"
#include "base/st_test_util.h"

namespace {

using sttest::Names;
using sttest::ScopeObj;

// Checks namespace walks, the comparison of namespace and using symbols, and the map from a pair
// of strings to two integers. Program builds one table in which the name x occurs four times in
// different roles, so a result shows which kinds of symbol a search accepts. An STNamespaceSearch
// cursor goes on from its last hit, so a search from the beginning needs a new start call. The map
// test works on bare STDbg records without a symbol table.
class Namespace : public sttest::FreshFlagsAndMessages {};

// Namespace N { Extern a, data Member x, Enum E { x }, Extern y,
//   Namespace M { Extern x, Struct S { Member x } }, Using M, Using-Id a }
// Namespace O { Using M }
struct Program : ScopeObj {
  Program() : ScopeObj(41, 3) {
    STDbgBuild_NamespacePush(d, "N", "N");
    const int32_t a = Sym(2, 1, 0, "a", -1);
    Sym(ST_SC_INFO, ST_ST_MEMBER, 0, "x", -1);
    STDbgBuild_EnumPush(d, 4, "E", "E");
    STDbgBuild_EnumValueAdd(d, 1, "x");
    STDbgBuild_EnumPop(d);
    Sym(2, 1, 0, "y", -1);
    STDbgBuild_NamespacePush(d, "M", "_NM");
    // Read before x is added, while M is still the newest symbol; the index is kept because both N
    // and O refer to M with a Using symbol.
    const int32_t m = Last();
    Sym(2, 1, 0, "x", -1);
    STDbgBuild_AggregatePush(d, ST_STM_STRUCT, 4, "S", "S");
    STDbgBuild_MemberAdd(d, 0, "x", "x");
    STDbgBuild_AggregatePop(d);
    STDbgBuild_NamespacePop(d);
    STDbgBuild_UsingAdd(d, m, "M", "M");
    STDbgBuild_UsingIdAdd(d, a, "a", "a");
    STDbgBuild_NamespacePop(d);
    STDbgBuild_NamespacePush(d, "O", "O");
    STDbgBuild_UsingAdd(d, m, "M", "M");
    STDbgBuild_NamespacePop(d);
    STDbgBuild_PackagePush(d, "P", "P");
    STDbgBuild_PackagePop(d);
    Done();
  }
};

TEST_F(Namespace, DeepAndFlatWalks) {
  Program o;
  STNamespaceSearch c;
  ASSERT_EQ(ST_StartNamespaceSearchFromSym(&c, o.S("N")), 0);
  EXPECT_EQ(c.root, o.S("N"));
  // End symbols are passed; a Namespace-End ("-") is no End symbol.
  EXPECT_EQ(Names([&] { return ST_NextNamespaceSymByName(&c, nullptr); }),
            "a x E x y M x S x - M a");
  ASSERT_EQ(ST_StartNamespaceSearchFromSym(&c, o.S("N")), 0);
  // The flat walk steps over the contents of E and M. M comes twice, once as the namespace and
  // once as the Using symbol.
  EXPECT_EQ(Names([&] { return ST_NextNamespaceTopSymByName(&c, nullptr); }), "a x E y M M a");

  // Data members never match a name; enumerators and nested declarations do.
  ASSERT_EQ(ST_StartNamespaceSearchFromSym(&c, o.S("N")), 0);
  // Counted from 0 in table order, x is the data member of N, the enumerator, the Extern in M and
  // the member of S. Only 1 and 2 match.
  EXPECT_EQ(ST_NextNamespaceSymByName(&c, "x"), o.S("x", 1));
  EXPECT_EQ(ST_NextNamespaceSymByName(&c, "x"), o.S("x", 2));
  EXPECT_EQ(ST_NextNamespaceSymByName(&c, "x"), nullptr);
  ASSERT_EQ(ST_StartNamespaceSearchFromSym(&c, o.S("N")), 0);
  EXPECT_EQ(ST_NextNamespaceTopSymByName(&c, "x"), nullptr);
  ASSERT_EQ(ST_StartNamespaceSearchFromSym(&c, o.S("N")), 0);
  EXPECT_EQ(ST_NextNamespaceTopSymByName(&c, "y"), o.S("y"));

  ASSERT_EQ(ST_StartNamespaceSearchFromSym(&c, o.S("N")), 0);
  int which = -1;
  EXPECT_EQ(ST_NextNamespaceSymByNames(&c, "M", "a", &which), o.S("a"));
  EXPECT_EQ(which, 2);
  EXPECT_EQ(ST_NextNamespaceSymByNames(&c, "M", "a", &which), o.S("M"));
  EXPECT_EQ(which, 1);
  // With both names null the next symbol is accepted whatever its name, and which is 0. After M
  // that is the x inside it.
  EXPECT_EQ(ST_NextNamespaceSymByNames(&c, nullptr, nullptr, &which), o.S("x", 2));
  EXPECT_EQ(which, 0);

  ASSERT_EQ(ST_StartNamespaceSearchFromSym(&c, o.S("N")), 0);
  // Using M stands before Using-Id a in the table, so one cursor finds both in this order; asked
  // the other way round, it would already be past the Using.
  EXPECT_EQ(ST_NextNamespaceUsingSym(&c), o.OfSt(ST_ST_NAMESPACE_USING));
  EXPECT_EQ(ST_NextNamespaceUsingIdSym(&c), o.OfSt(ST_ST_NAMESPACE_USING_ID));
  EXPECT_EQ(ST_NextNamespaceUsingIdSym(&c), nullptr);

  ST_SetDebugFlagFNumber(STFLAG_IgnoreStEndInSearch, 0);
  ASSERT_EQ(ST_StartNamespaceSearchFromSym(&c, o.S("M")), 0);
  EXPECT_EQ(Names([&] { return ST_NextNamespaceSymByName(&c, nullptr); }), "x S x -");  // S's End
  ASSERT_EQ(ST_StartNamespaceSearchFromSym(&c, o.S("P")), 0);  // a package
  EXPECT_EQ(ST_NextNamespaceSymByName(&c, nullptr), nullptr);
  EXPECT_EQ(said(), "");
}

TEST_F(Namespace, BadStarts) {
  Program o;
  STNamespaceSearch c;
  EXPECT_EQ(ST_StartNamespaceSearchFromSym(&c, nullptr), 1);
  EXPECT_EQ(ST_StartNamespaceSearchFromSym(&c, o.S("S")), -1);
  EXPECT_EQ(said(), "[ST_StartNamespaceSearchFromSym]: bad sym\n");
  EXPECT_TRUE(c.current == nullptr && c.root == nullptr && c.end == nullptr);
  messages.clear();
  // With index pointing back at M itself no end can be found. The start then clears the cursor,
  // and a step on the cleared cursor gives null.
  o.S("M")->index = int32_t(o.S("M")->iSym);  // a scope that ends before it
  EXPECT_EQ(ST_StartNamespaceSearchFromSym(&c, o.S("M")), -1);
  EXPECT_EQ(said(), "[ST_StartNamespaceSearchFromSym]: Couldn't find end of namespace\n");
  EXPECT_TRUE(c.current == nullptr && c.root == nullptr && c.end == nullptr);
  EXPECT_EQ(ST_NextNamespaceSymByName(&c, nullptr), nullptr);
}

TEST_F(Namespace, EquivalenceAndUsedSymbols) {
  Program o, other;
  STSym* u1 = o.OfSt(ST_ST_NAMESPACE_USING, 0);
  STSym* u2 = o.OfSt(ST_ST_NAMESPACE_USING, 1);
  // u1 stands in N and u2 in O; they are equivalent because both use M, although they are two
  // symbols.
  EXPECT_EQ(ST_AreEquivalentNamespaceUsingSyms(u1, u2), 1);
  EXPECT_EQ(ST_AreEquivalentNamespaceSyms(o.S("N"), o.S("N")), 1);
  EXPECT_EQ(ST_AreEquivalentNamespaceSyms(o.S("N"), o.S("M")), 0);
  // A null argument counts as unequal without a message. A wrong kind or a symbol of another table
  // also gives 0, but adds a message.
  EXPECT_EQ(ST_AreEquivalentNamespaceSyms(o.S("N"), nullptr), 0);
  EXPECT_EQ(said(), "");
  EXPECT_EQ(ST_AreEquivalentNamespaceSyms(o.S("N"), o.S("S")), 0);
  EXPECT_EQ(ST_AreEquivalentNamespaceSyms(o.S("N"), other.S("N")), 0);
  EXPECT_EQ(ST_AreEquivalentNamespaceUsingSyms(u1, o.S("N")), 0);
  EXPECT_EQ(ST_AreEquivalentNamespaceUsingSyms(u1, other.OfSt(ST_ST_NAMESPACE_USING)), 0);
  EXPECT_EQ(said(),
            "[ST_AreEquivalentNamespaceSyms]: bad sym type\n"
            "[ST_AreEquivalentNamespaceSyms]: sym .dbo mismatch\n"
            "[ST_AreEquivalentNamespaceUsingSyms]: bad sym type\n"
            "[ST_AreEquivalentNamespaceUsingSyms]: sym .dbo mismatch\n");
  messages.clear();

  STSym* id = o.OfSt(ST_ST_NAMESPACE_USING_ID);
  EXPECT_STREQ(ST_UseNameFromNamespaceUsingIdUsedSym(id), "a");
  EXPECT_STREQ(ST_MangledNameFromNamespaceUsingIdUsedSym(o.OfSt(ST_ST_NAMESPACE_USING_ID)), "a");
  EXPECT_STREQ(ST_UseNameFromNamespaceUsingIdUsedSym(nullptr), "");
  EXPECT_EQ(said(), "");
  EXPECT_STREQ(ST_UseNameFromNamespaceUsingIdUsedSym(u1), "");
  EXPECT_STREQ(ST_MangledNameFromNamespaceUsingIdUsedSym(u1), "");
  EXPECT_EQ(said(),
            "[ST_UseNameFromNamespaceUsingIdUsedSym]: bad st\n"
            "[ST_MangledNameFromNamespaceUsingIdUsedSym]: bad st\n");
}

TEST_F(Namespace, StringPairMap) {
  STDbg dbg{};
  EXPECT_EQ(STDbg_StringPairMapGet(&dbg, "a", "b", nullptr), 0);  // before any Set
  STDbg_FreeStringPairMap(&dbg);                                   // never used: nothing
  EXPECT_EQ(dbg.stringPairMap, nullptr);

  // The order within a pair counts, so a, b and b, a are two entries. The second Set replaces 1, 2
  // by 3, 4 and the count ends at 2.
  STDbg_StringPairMapSet(&dbg, "a", "b", 1, 2);
  STDbg_StringPairMapSet(&dbg, "a", "b", 3, 4);  // overwritten, still one entry
  STDbg_StringPairMapSet(&dbg, "b", "a", 5, 6);
  EXPECT_EQ(dbg.stringPairMapBuckets, 63u);
  EXPECT_EQ(STDbg_StringPairMapCount(&dbg), 2u);
  int32_t v2 = -1;
  EXPECT_EQ(STDbg_StringPairMapGet(&dbg, "a", "b", &v2), 3);
  EXPECT_EQ(v2, 4);
  EXPECT_EQ(STDbg_StringPairMapGet(&dbg, "b", "a", &v2), 5);
  EXPECT_EQ(v2, 6);
  v2 = -1;
  EXPECT_EQ(STDbg_StringPairMapGet(&dbg, "a", "c", &v2), 0);
  EXPECT_EQ(v2, -1);  // left alone when absent

  // Many pairs share buckets; every one keeps its own values.
  for (int i = 0; i < 500; ++i)
    STDbg_StringPairMapSet(&dbg, ("k" + std::to_string(i % 37)).c_str(),
                           ("v" + std::to_string(i)).c_str(), i, -i);
  // The v strings differ in all 500 rounds, so the pairs are distinct although the k strings
  // repeat after 37; the two earlier entries make it 502.
  EXPECT_EQ(STDbg_StringPairMapCount(&dbg), 502u);
  for (int i = 0; i < 500; ++i) {
    EXPECT_EQ(STDbg_StringPairMapGet(&dbg, ("k" + std::to_string(i % 37)).c_str(),
                                     ("v" + std::to_string(i)).c_str(), &v2),
              i);
    // For i = 0 the first value equals the answer for an absent pair; only v2, going from -1 to 0,
    // shows that the entry was found.
    EXPECT_EQ(v2, -i);
  }

  STDbg_FreeStringPairMap(&dbg);
  EXPECT_EQ(STDbg_StringPairMapCount(&dbg), 0u);
  EXPECT_EQ(dbg.stringPairMapBuckets, 0u);
  EXPECT_EQ(STDbg_StringPairMapGet(&dbg, "a", "b", nullptr), 0);
  EXPECT_EQ(STDbg_StringPairMapCount(nullptr), 0u);
  STDbg_FreeStringPairMap(nullptr);

  // Freeing the object frees its map (the sanitizer build checks for leaks).
  STDbg* owned = static_cast<STDbg*>(gen_hook_calloc(1, sizeof(STDbg)));
  owned->fOwnsRecord = 1;
  STDbg_StringPairMapSet(owned, "x", "y", 1, 1);
  STDbg_Free(owned);
}

}  // namespace

namespace {

TEST_F(Namespace, WalksOverDamagedLinksEnd) {
  sttest::Lcg rnd{99u};
  for (int round = 0; round < 300; ++round) {
    Program o;
    sttest::DamageIndexes(o, rnd);
    const int32_t n = o.d->tables[STDBG_SYMS].count;
    // Symbols that are no namespace are tried as roots too. The results are dropped, and the test
    // passes when the calls return.
    for (int32_t i = 0; i < n; ++i) {
      STNamespaceSearch c;
      if (ST_StartNamespaceSearchFromSym(&c, o.At(i)) == 0)
        Names([&] { return ST_NextNamespaceSymByName(&c, nullptr); });
      if (ST_StartNamespaceSearchFromSym(&c, o.At(i)) == 0)
        Names([&] { return ST_NextNamespaceTopSymByName(&c, nullptr); });
      ST_UseNameFromNamespaceUsingIdUsedSym(o.At(i));
    }
  }
  SUCCEED();
}

}  // namespace
