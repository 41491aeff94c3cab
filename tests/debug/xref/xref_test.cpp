// Cross-reference search over programs of several debug objects: the
// definition searches, references of symbols, types, members and
// namespaces with progress and stop, line-range searches through the
// including objects, and whether the program has browse information.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dbgobj/dbgrec_fixture.h"
#include "gen_mem.h"
#include "symtab/st_dlaload.h"
#include "lookup/st_fileproc.h"
#include "lookup/st_proc.h"
#include "xref/st_xref.h"
#include "xref/st_xref_fixture.h"
#include "xref/st_xreflist.h"

namespace {

using sttest::x_last;
using sttest::x_sym;
using sttest::XKeys;
using sttest::XObject;
using sttest::XRef;

constexpr uint8_t kExtern = 1;

void ext(STDbg* d, XKeys& k, const std::string& name) { x_sym(d, k, name, ST_SC_DATA, kExtern, 0, name); }

// A Typedef whose Type-Info word has basic type bt and first qualifier tq.
void typedef_of(STDbg* d, XKeys& k, const std::string& key, const std::string& name, uint32_t bt,
                uint32_t tq = 0) {
  STDbgBuild_TypedefAdd(d, name.c_str(), name.c_str());
  k[key] = x_last(d);
  const int32_t iAux = STDbgBuild_NumAuxs(d);
  *STDbg_AuxAdd(d, ST_AT_TYPE_INFO) = ST_TypeInfoWord(STDbgBuild_CurrLanguage(d), bt, tq);
  static_cast<STSym*>(d->tables[STDBG_SYMS].array)[k[key]].index = iAux;
}

struct Call {
  int done, total;
  std::string text;
  bool operator==(const Call&) const = default;
};
std::vector<Call> g_calls;
int g_stopAt = -1;  // answer stop on this call (1-based)

int recorder(int done, int total, const char* text, uint64_t*) {
  g_calls.push_back({done, total, text});
  return int(g_calls.size()) == g_stopAt ? 1 : 0;
}

class Xref : public sttest::XrefProgram {
 protected:
  void SetUp() override {
    XrefProgram::SetUp();
    g_calls.clear();
    g_stopAt = -1;
  }
  void TearDown() override {
    ST_EndProgress(nullptr);
    XrefProgram::TearDown();
  }
  // Lines of a position list, with their kinds and source files.
  static std::vector<std::tuple<int32_t, int32_t, uint32_t>> lines(const STList* list) {
    std::vector<std::tuple<int32_t, int32_t, uint32_t>> out;
    for (int32_t i = 0; list != nullptr && i < list->count; ++i) {
      const auto* p = static_cast<const STSourcePosition*>(list->items[i]);
      out.emplace_back(p->iSourceFile, p->iLine, p->kind);
    }
    return out;
  }
  int total() const { return ST_NumDloFilesFromSymTab(symTab_) + 1; }
  void brute_force(int nObjects, int nRefs, int nChecked);
};

// ---------------------------------------------------------------------------
// Definitions

TEST_F(Xref, DefinitionsOfGlobalsLocalsAndNamespaces) {
  auto body = [](STDbg* d, XKeys& k) {
    ext(d, k, "g");
    ext(d, k, "h");
    x_sym(d, k, "loc", 0, ST_ST_LOCAL, 0, "loc");
    STDbgBuild_NamespacePush(d, "ns", "ns");
    k["ns"] = x_last(d);
    STDbgBuild_NamespacePop(d);
  };
  make({{"a.c", 3, {}, body, {{"g", 1, 0, 3, 1}, {"h", 1, 0, 4, 1}, {"loc", 3, 0, 10, 2}, {"ns", 3, 0, 2, 1}}},
        {"b.c", 3, {}, body, {{"g", 1, 0, 5, 1}, {"g", 4, 0, 6, 1}, {"h", 3, 0, 7, 2}, {"loc", 3, 0, 20, 2}}}});
  STSourcePosition p;
  // Only declarations: the first declaration stands in.
  ASSERT_EQ(ST_DefinitionFromSym(&p, sym(0, "g")), 0);
  EXPECT_EQ(std::tuple(p.iDnm, p.iSourceFile, p.iLine, p.iCol, p.kind), std::tuple(1u, 0, 3, 1, 1u));
  // The definition in the other object wins over the own declaration.
  ASSERT_EQ(ST_DefinitionFromSym(&p, sym(0, "h")), 0);
  EXPECT_EQ(std::tuple(p.iDnm, p.iSourceFile, p.iLine, p.iCol, p.kind), std::tuple(1u, 1, 7, 2, 3u));
  // A local is searched in its own object only.
  ASSERT_EQ(ST_DefinitionFromSym(&p, sym(1, "loc")), 0);
  EXPECT_EQ(std::tuple(p.iSourceFile, p.iLine), std::tuple(1, 20));
  ASSERT_EQ(ST_DefinitionFromSym(&p, sym(0, "ns")), 0);
  EXPECT_EQ(p.iLine, 2);

  EXPECT_EQ(ST_HasDefinitionFromSym(sym(0, "h")), 1);
  EXPECT_EQ(ST_HasDefinitionFromSym(sym(0, "g")), 0);
  EXPECT_EQ(ST_HasDefinitionFromSym(sym(0, "loc")), 1);
  EXPECT_EQ(ST_HasDefinitionFromSym(sym(0, "ns")), 0);  // not asked of namespaces

  // Declarations: the first declaration hit.
  ASSERT_EQ(ST_DeclarationFromSym(&p, sym(1, "g")), 0);
  EXPECT_EQ(std::tuple(p.iSourceFile, p.iLine, p.kind), std::tuple(1, 5, 1u));
  EXPECT_EQ(ST_DeclarationFromSym(&p, sym(0, "loc")), 1);
  EXPECT_EQ(p.iDnm, 0xFFFFFFFFu);

  EXPECT_EQ(ST_DefinitionFromSym(nullptr, sym(0, "g")), -1);
  EXPECT_EQ(ST_DefinitionFromSym(&p, nullptr), -1);
  EXPECT_EQ(ST_HasDefinitionFromSym(nullptr), 0);
  // Temporary loads leave only what the test loaded itself.
  EXPECT_EQ(loaded(), 2);
}

TEST_F(Xref, DefinitionsThroughLinkLabels) {
  auto body = [](STDbg* d, XKeys& k) { ext(d, k, "h"); };
  make({{"a.c", 3, {}, body, {{"h", 1, 0, 4, 1}}}, {"b.c", 3, {}, body, {{"h", 3, 0, 7, 2}}}},
       {{"h", 1, 0, "h"}, {"none", 1, -1, ""}});
  STSourcePosition p;
  ASSERT_EQ(ST_DefinitionFromLinkLabel(&p, label(0)), 0);
  EXPECT_EQ(std::tuple(p.iSourceFile, p.iLine, p.kind), std::tuple(1, 7, 3u));
  EXPECT_EQ(ST_HasDefinitionFromLinkLabel(label(0)), 1);
  EXPECT_EQ(ST_DefinitionFromLinkLabel(&p, label(1)), 1);
  EXPECT_EQ(ST_DefinitionFromLinkLabel(&p, nullptr), -1);
  EXPECT_EQ(ST_HasDefinitionFromLinkLabel(nullptr), 0);
  STList* uses = ST_UseCrossReferencesFromLinkLabel(label(0));
  EXPECT_EQ(lines(uses).size(), 2u);
  ST_SourcePositionListFree(uses);
  EXPECT_EQ(ST_UseCrossReferencesFromLinkLabel(nullptr), nullptr);
  EXPECT_EQ(ST_HasCrossReferenceFromLinkLabel(label(0)), 1);
}

TEST_F(Xref, LabelsAreDefinedOnTheLineOfTheirLineStab) {
  // f covers [0x1000, 0x1040) from line 10, its body from line 11.
  auto body = [](STDbg* d, XKeys& k) {
    GAdr b = gadr_make(0x1000), e = gadr_make(0x1040);
    STDbgBuild_ProcPush(d, &b, 0, 0, 10, 11, "f", "f", "f");
    k["f"] = x_last(d);
    for (auto [line, adr] : {std::pair{10, 0x1000}, {12, 0x1010}, {13, 0x1020}}) {
      GAdr a = gadr_make(uint64_t(adr));
      STDbgBuild_LineStabAdd(d, line, &a, -1);
    }
    for (auto [key, adr] : {std::pair{"top", 0x1000}, {"mid", 0x1014}, {"out", 0x2000}}) {
      GAdr a = gadr_make(uint64_t(adr));
      STDbgBuild_LabelAdd(d, &a, key);
      k[key] = x_last(d);
    }
    STDbgBuild_ProcPop(d, &e, 20);
  };
  sttest::XLabel f{"f", 2, 0, "f"};
  f.size = 0x40;
  make({{"a.c", 0, {}, body}}, {f});
  STSourcePosition p;
  struct Case {
    const char* label;
    int result;
    int32_t line;
  } cases[] = {{"top", 0, 10}, {"mid", 0, 11}, {"out", 1, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(ST_DefinitionFromSym(&p, sym(0, c.label)), c.result) << c.label;
    EXPECT_EQ(p.iLine, c.line) << c.label;
    if (c.result == 0) {
      EXPECT_EQ(std::tuple(p.iDnm, p.iSourceFile, p.iCol, p.kind), std::tuple(1u, 0, -1, 3u)) << c.label;
    }
  }
  // Labels have no definition of their own to ask for.
  EXPECT_EQ(ST_HasDefinitionFromSym(sym(0, "mid")), 0);
}

TEST_F(Xref, NamesFoldCaseInFortranAndAdaObjects) {
  auto body = [](STDbg* d, XKeys& k) {
    x_sym(d, k, "v", ST_SC_DATA, kExtern, 0, "Count", "COUNT_");
    x_sym(d, k, "p", ST_SC_TEXT, ST_ST_PROCEDURE_DECLARATION, 0, "run", "run");
  };
  make({{"a.f", 1, {}, body}, {"b.c", 0, {}, body}, {"c.adb", 4, {}, body}});
  struct Case {
    int object;
    const char* use;
    const char* mangled;
    bool equal;
  } cases[] = {{0, "count", "count_", true}, {1, "count", "count_", false}, {1, "Count", "COUNT_", true},
               {2, "COUNT", "Count_", true}, {0, "counts", "count", false}};
  for (const Case& c : cases) {
    STDbg* d = object(c.object);
    STSym* v = sym(c.object, "v");
    EXPECT_EQ(ST_CompareUseNameOfSym(d, v, c.use) == 0, c.equal) << c.object << " " << c.use;
    EXPECT_EQ(ST_CompareMangledNameOfSym(d, v, c.mangled) == 0, c.equal) << c.object << " " << c.mangled;
    EXPECT_EQ(ST_SymFromKindAndUseName(d, kExtern, 0, c.use), c.equal ? v : nullptr) << c.object;
  }
  EXPECT_LT(ST_CompareUseNameOfSym(object(1), sym(1, "v"), "Coun"), 0);
  // Procedures and their declarations count as one kind, whatever the stm.
  EXPECT_EQ(ST_SymFromKindAndMangledName(object(1), ST_ST_PROCEDURE_BEGIN, 7, "run"), sym(1, "p"));
  EXPECT_EQ(ST_SymFromKindAndMangledName(object(1), kExtern, 1, "COUNT_"), nullptr);
}

// ---------------------------------------------------------------------------
// Progress and stop

class XrefProgress : public Xref {
 protected:
  void SetUp() override {
    Xref::SetUp();
    std::vector<XObject> objects;
    for (int i = 0; i < 4; ++i) {
      XObject o{"f" + std::to_string(i) + ".c", 3, {}, [](STDbg* d, XKeys& k) { ext(d, k, "g"); ext(d, k, "late"); }};
      o.refs = {{"g", 4, 0, 10 + i, 1}};
      if (i == 2) o.refs.push_back({"late", 6, 0, 3, 1});
      objects.push_back(o);
    }
    make(objects);
    own_ = sym(0, "g");
    ST_SetProgressFcn(recorder);
  }
  STSym* own_ = nullptr;
};

TEST_F(XrefProgress, ReportsEachObjectAndEnds) {
  STList* list = ST_UseCrossReferencesFromSym(own_);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(lines(list).size(), 4u);
  ST_SourcePositionListFree(list);
  const int t = total();
  const std::vector<Call> want = {{-2, 0, "Searching Cross References"},
                                  {1, t, "o1.dlo"},
                                  {2, t, "o2.dlo"},
                                  {3, t, "o3.dlo"},
                                  {-3, 0, "Done"}};
  EXPECT_EQ(g_calls, want);
  EXPECT_EQ(loaded(), 1);
}

TEST_F(XrefProgress, StopFreesTheListAndAnswersNull) {
  g_stopAt = 3;  // after the second object
  EXPECT_EQ(ST_AllCrossReferencesFromSym(own_), nullptr);
  EXPECT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls.back(), (Call{2, total(), "o2.dlo"}));
  EXPECT_NE(ST_EndProgress(nullptr), 0);
  // A stopped definition search finds nothing.
  ST_SetProgressFcn(recorder);
  g_calls.clear();
  g_stopAt = 2;
  STSourcePosition p;
  EXPECT_EQ(ST_DefinitionFromSym(&p, sym(0, "late")), 1);
  EXPECT_EQ(p.iDnm, 0xFFFFFFFFu);
  EXPECT_EQ(loaded(), 1);
}

TEST_F(XrefProgress, FirstHitStopsAtTheFirstObjectWithHits) {
  EXPECT_EQ(ST_HasWriteCrossReferenceFromSym(sym(0, "late")), 1);
  const int t = total();
  const std::vector<Call> want = {{-2, 0, "Searching Cross References"},
                                  {1, t, "o1.dlo"},
                                  {2, t, "o2.dlo"},
                                  {-3, 0, "Done"}};
  EXPECT_EQ(g_calls, want);
  // Found in the own object: no other object is visited.
  g_calls.clear();
  EXPECT_EQ(ST_HasUseCrossReferenceFromSym(own_), 1);
  EXPECT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(ST_IsAddressTakenFromSym(own_), 0);
  EXPECT_EQ(ST_HasCrossReferenceFromSym(nullptr), 0);
}

// ---------------------------------------------------------------------------
// Types

TEST_F(Xref, TypedefsAndTagsOfTheSameNameInCAndCppObjects) {
  auto tag = [](STDbg* d, XKeys& k) {
    STDbgBuild_AggregatePush(d, ST_STM_STRUCT, 8, "S", "S");
    k["S"] = x_last(d);
    STDbgBuild_MemberAdd(d, 0, "m", "m");
    STDbgBuild_AggregatePop(d);
  };
  // typedef const struct S S: the const leaves it a typedef of the struct.
  auto both = [tag](STDbg* d, XKeys& k) {
    tag(d, k);
    typedef_of(d, k, "T", "S", 12, 8);
  };
  auto onlyTypedef = [](STDbg* d, XKeys& k) { typedef_of(d, k, "T", "S", 12); };
  make({{"a.c", 0, {}, both, {{"S", 3, 0, 1, 1}, {"T", 3, 0, 2, 1}}},
        {"b.cc", 3, {}, onlyTypedef, {{"T", 4, 0, 3, 1}}},
        {"c.c", 0, {}, tag, {{"S", 4, 0, 4, 1}}},
        {"d.f", 1, {}, both, {{"S", 4, 0, 5, 1}, {"T", 4, 0, 6, 1}}}});
  const STCrossReferenceFilter all{ST_XREF_EVERY, 0, {0, 0}};
  auto got_lines = [&](STSym* s) {
    STList* list = ST_CrossReferencesFromSym(s, &all);
    std::set<int32_t> out;
    for (auto& [f, line, kind] : lines(list)) out.insert(line);
    ST_SourcePositionListFree(list);
    return out;
  };
  // From the tag: every tag of the name, and the typedefs of C and C++
  // objects (not the Fortran one's).
  EXPECT_EQ(got_lines(sym(0, "S")), (std::set<int32_t>{1, 2, 3, 4, 5}));
  // From the typedef: every typedef, and the tags of C and C++ objects.
  EXPECT_EQ(got_lines(sym(0, "T")), (std::set<int32_t>{1, 2, 3, 4, 6}));

  STList* defs = ST_SourcePositionListCreate(symTab_, 1);
  EXPECT_EQ(ST_TypeDefinitionFromSym(defs, sym(1, "T")), 0);
  ASSERT_EQ(defs->count, 1);
  // Not in its own object: the first object with a definition, a.c, where
  // the typedef of the name is found before the tag.
  EXPECT_EQ(static_cast<STSourcePosition*>(defs->items[0])->iLine, 2);
  ST_SourcePositionListFree(defs);
  EXPECT_EQ(loaded(), 2);
}

// ---------------------------------------------------------------------------
// Members

TEST_F(Xref, MembersOfUnnamedCStructsAcrossObjects) {
  // typedef struct { int a; int b; } T; in C, and the named struct of C++.
  auto shape = [](const char* tag, int64_t offsetB, int64_t size) {
    return [=](STDbg* d, XKeys& k) {
      STDbgBuild_AggregatePush(d, ST_STM_STRUCT, size, tag, tag);
      k["T"] = x_last(d);
      STDbgBuild_MemberAdd(d, 0, "a", "a");
      k["a"] = x_last(d);
      STDbgBuild_MemberAdd(d, offsetB, "b", "b");
      k["b"] = x_last(d);
      STDbgBuild_AggregatePop(d);
      typedef_of(d, k, "typedef", "T", 12);
    };
  };
  make({{"a.c", 0, {}, shape("", 4, 8), {{"b", 3, 0, 1, 1}, {"a", 4, 0, 2, 1}}},
        {"b.c", 0, {}, shape("", 4, 8), {{"b", 6, 0, 3, 1}}},
        {"c.cc", 3, {}, shape("T", 4, 8), {{"b", 4, 0, 4, 1}, {"b", 4, 0, 4, 1}}},
        {"d.c", 0, {}, shape("", 8, 16), {{"b", 4, 0, 5, 1}}},  // another layout
        {"e.cc", 3, {}, shape("U", 4, 8), {{"b", 4, 0, 6, 1}}}});  // another name
  STSym* s = sym(0, "T");
  STSym* b = sym(0, "b");
  EXPECT_EQ(ST_MemberPositionFromEnd(s, b), 1);
  EXPECT_EQ(ST_MemberPositionFromEnd(s, sym(0, "a")), 2);
  EXPECT_EQ(ST_MemberPositionFromEnd(s, s), -1);
  EXPECT_EQ(ST_StructSignatureFromSym(s), ((8u >> 16) | (8u << 16)) ^ (2u * 256));
  EXPECT_EQ(ST_MemberSignatureFromSym(s, b), 4u ^ 65536u);
  EXPECT_EQ(ST_AreCorrespondingCAndCppTagSyms(s, sym(2, "T")), 1);
  EXPECT_EQ(ST_AreCorrespondingCAndCppTagSyms(s, sym(1, "T")), 0);  // both unnamed
  EXPECT_EQ(ST_AreCorrespondingCAndCppTagSyms(s, sym(4, "T")), 0);  // typedef of another name

  EXPECT_EQ(ST_ISymOfMemberInDbg(object(1), s, b), key(1, "b"));
  EXPECT_EQ(ST_ISymOfMemberInDbg(object(2), s, b), key(2, "b"));
  EXPECT_EQ(ST_ISymOfMemberInDbg(object(3), s, b), object(3)->tables[STDBG_SYMS].count);
  EXPECT_EQ(ST_ISymOfMemberInDbg(object(0), s, b), key(0, "b"));

  STList* list = ST_MemberAllCrossReferencesFromSym(s, b);
  std::vector<int32_t> got;
  for (auto& [f, line, kind] : lines(list)) got.push_back(line);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<int32_t>{1, 3, 4}));  // the duplicate in c.cc once
  ST_SourcePositionListFree(list);
  list = ST_MemberWriteCrossReferencesFromSym(s, b);
  EXPECT_EQ(lines(list), (std::vector<std::tuple<int32_t, int32_t, uint32_t>>{{1, 3, 6u}}));
  ST_SourcePositionListFree(list);
  EXPECT_EQ(ST_MemberUseCrossReferencesFromSym(nullptr, b), nullptr);

  STSourcePosition p;
  EXPECT_EQ(ST_MemberDefinitionFromSym(&p, s, b), 0);
  EXPECT_EQ(p.iLine, 1);
  // Not defined in its own object: the program is searched (none there).
  EXPECT_EQ(ST_MemberDefinitionFromSym(&p, sym(1, "T"), sym(1, "b")), 0);
  EXPECT_EQ(p.iLine, 1);
  EXPECT_EQ(ST_MemberDefinitionFromSym(&p, sym(3, "T"), sym(3, "b")), 1);

  EXPECT_EQ(ST_MemberSymFromClassAndMemberName(object(2), "T", "b"), sym(2, "b"));
  EXPECT_EQ(ST_MemberSymFromClassAndMemberName(object(2), "T", "c"), nullptr);
  EXPECT_EQ(ST_MemberSymFromClassAndMemberName(object(2), "S", "b"), nullptr);
}

TEST_F(Xref, MemberByName) {
  make({{"a.cc", 3, {}, [](STDbg* d, XKeys& k) {
           STDbgBuild_AggregatePush(d, ST_STM_STRUCT, 8, "S", "S");
           k["S"] = x_last(d);
           STDbgBuild_MemberAdd(d, 0, "a", "a");
           STDbgBuild_MemberAdd(d, 4, "b", "b");
           k["b"] = x_last(d);
           STDbgBuild_AggregatePop(d);
           ext(d, k, "g");
         }}});
  EXPECT_EQ(ST_MemberSymByNameFromSym(sym(0, "S"), "b"), sym(0, "b"));
  EXPECT_EQ(ST_MemberSymByNameFromSym(sym(0, "S"), "c"), nullptr);
  EXPECT_EQ(ST_MemberSymByNameFromSym(sym(0, "S"), ""), nullptr);
  EXPECT_EQ(ST_MemberSymByNameFromSym(sym(0, "S"), nullptr), nullptr);
  EXPECT_EQ(ST_MemberSymByNameFromSym(nullptr, "b"), nullptr);
  EXPECT_EQ(ST_MemberSymByNameFromSym(sym(0, "g"), "b"), nullptr);  // not a struct
}

// ---------------------------------------------------------------------------
// Namespaces

TEST_F(Xref, NamespacesByQualifiedName) {
  auto nested = [](const char* inner) {
    return [=](STDbg* d, XKeys& k) {
      STDbgBuild_NamespacePush(d, "outer", "outer");
      k["outer"] = x_last(d);
      STDbgBuild_NamespacePush(d, inner, inner);
      k["inner"] = x_last(d);
      STDbgBuild_NamespacePop(d);
      STDbgBuild_NamespacePop(d);
      STDbgBuild_NamespacePush(d, "", "");
      k["anon"] = x_last(d);
      STDbgBuild_NamespacePop(d);
    };
  };
  make({{"a.cc", 3, {}, nested("in"), {{"inner", 3, 0, 1, 1}}},
        {"b.cc", 3, {}, nested("in"), {{"inner", 4, 0, 2, 1}, {"outer", 4, 0, 9, 1}}},
        {"c.cc", 3, {}, nested("other"), {{"inner", 4, 0, 3, 1}}}});
  char* q = ST_QualifiedNamespaceNameFromSym(sym(0, "inner"));
  EXPECT_STREQ(q, "outer::in");
  gen_hook_free(q);
  q = ST_QualifiedNamespaceNameFromSym(sym(0, "anon"));
  EXPECT_STREQ(q, "<unnamed>");
  gen_hook_free(q);
  EXPECT_EQ(ST_ISymOfNamespaceFromQualifiedName(object(1), "outer::in"), key(1, "inner"));
  EXPECT_EQ(ST_ISymOfNamespaceFromQualifiedName(object(2), "outer::in"), -1);
  const STCrossReferenceFilter all{ST_XREF_EVERY, 0, {0, 0}};
  STList* list = ST_CrossReferencesFromSym(sym(0, "inner"), &all);
  EXPECT_EQ(lines(list), (std::vector<std::tuple<int32_t, int32_t, uint32_t>>{{0, 1, 3u}, {1, 2, 4u}}));
  ST_SourcePositionListFree(list);
  const STCrossReferenceFilter rawAll{ST_XREF_EVERY, ST_XREF_RAW, {0, 0}};
  EXPECT_EQ(ST_NamespaceCrossReferencesFromSym(sym(0, "inner"), &rawAll), nullptr);
}

// A damaged object whose namespace's End after it names the namespace
// itself: a namespace does not contain itself, so the walk outward ends at
// once and the name is the namespace's own.
TEST(XrefDamaged, QualifiedNamespaceNameEndsOnACycle) {
  sttest::DbgRecords r;
  r.sym(25, 2, "a", 1);  // Namespace-Begin, its scope ends at 1
  r.sym(26, 2, "", 0);   // Namespace-End naming the namespace itself
  r.bind();
  char* q = ST_QualifiedNamespaceNameFromSym(&r.syms[0]);
  EXPECT_STREQ(q, "a");
  gen_hook_free(q);
}

// ---------------------------------------------------------------------------
// Source lines

class XrefLines : public Xref {
 protected:
  void SetUp() override {
    Xref::SetUp();
    auto body = [](STDbg* d, XKeys& k) {
      ext(d, k, "g");
      ext(d, k, "counter");
    };
    // Object 0: a.c with header h.h (its file 1); objects 1 and 2 include
    // h.h too, object 3 does not.
    make({{"a.c", 3, {"/p/inc/h.h"}, body,
           {{"g", 4, 1, 10, 1}, {"g", 4, 1, 10, 1}, {"counter", 6, 1, 11, 3}, {"g", 4, 0, 10, 1}}},
          {"b.c", 3, {"/p/inc/h.h"}, body, {{"g", 4, 1, 10, 5}, {"counter", 4, 1, 12, 1}}},
          {"c.c", 3, {"/p/inc/h.h"}, body, {{"counter", 4, 1, 10, 1}}},
          {"d.c", 3, {"/p/inc/h.h"}, body, {{"g", 4, 1, 10, 9}}}},
         {}, {{1, 0, 0}, {1, 0, 1}, {1, 0, 2}, {1, 0, 2}});
  }
  STFile* header() const { return static_cast<STFile*>(object(0)->tables[STDBG_FILES].array) + 1; }
  struct Row {
    int32_t iSym;
    uint32_t iDbg;
    int32_t iSourceFile, line, col;
    uint8_t kind;
    bool operator==(const Row&) const = default;
  };
  static std::vector<Row> rows(const STCrossReferenceList* list) {
    std::vector<Row> out;
    for (int32_t i = 0; list != nullptr && i < list->count; ++i) {
      const auto* r = static_cast<const STFileCrossReference*>(list->items[i]);
      EXPECT_EQ(r->name, nullptr);  // every name freed and cleared
      out.push_back({r->iSym, r->iDbg, r->iSourceFile, r->iLine, r->iCol, r->refType});
    }
    return out;
  }
};

TEST_F(XrefLines, RangeThroughIncludingObjects) {
  STFile* h = header();
  EXPECT_EQ(loaded(), 1);
  STCrossReferenceList* list = ST_CrossReferencesFromFileLineRange(h, 10, 12, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->dbg, object(0));
  // Sorted by slot, source file, line, column; the duplicate in a.c once;
  // d.c is no includer, and a.c's own file is not h.h.
  const int32_t g = key(0, "g"), c = key(0, "counter");
  const std::vector<Row> want = {{g, 0, 1, 10, 1, 4}, {c, 0, 1, 11, 3, 6}, {g, 1, 3, 10, 5, 4},
                                 {c, 2, 5, 10, 1, 4}};
  EXPECT_EQ(rows(list), want);
  // The includers were loaded for the search only.
  EXPECT_EQ(loaded(), 1);
  // Sorting again and freeing read no freed name.
  ST_SortFileCrossReferences(list);
  EXPECT_EQ(rows(list), want);
  STCrossReferenceList_Free(list);

  list = ST_CrossReferencesFromFileLine(h, 12, 0);
  EXPECT_EQ(rows(list), (std::vector<Row>{{c, 1, 3, 12, 1, 4}}));
  STCrossReferenceList_Free(list);

  // Raw: the object's own records, borrowed.
  list = ST_CrossReferencesFromFileLine(h, 10, 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->copySize, 0);
  ASSERT_EQ(list->count, 2);
  const auto* recs = static_cast<STCrossReference*>(object(0)->tables[STDBG_CROSSREFERENCES].array);
  for (int i = 0; i < 2; ++i) {
    const auto* r = static_cast<STCrossReference*>(list->items[i]);
    EXPECT_GE(r, recs);
    EXPECT_EQ(r->iFile, 1);
  }
  STCrossReferenceList_Free(list);
}

TEST_F(XrefLines, BoundsAndSortGeneration) {
  STFile* h = header();
  ASSERT_EQ(h->iLineMax, 1000);
  EXPECT_EQ(ST_CrossReferencesFromFileLine(h, 1000, 0), nullptr);
  EXPECT_EQ(ST_CrossReferencesFromFileLine(h, 5000, 0), nullptr);
  EXPECT_EQ(ST_CrossReferencesFromFileLineRange(h, 5, 5, 0), nullptr);
  EXPECT_EQ(ST_CrossReferencesFromFileLineRange(h, -1, 5, 0), nullptr);
  EXPECT_EQ(ST_CrossReferencesFromFileLineRange(nullptr, 1, 5, 0), nullptr);
  EXPECT_EQ(ST_CrossReferencesFromFileLine(h, INT32_MAX, 0), nullptr);
  STCrossReferenceList* list = ST_CrossReferencesFromFileLine(h, 999, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 0);
  STCrossReferenceList_Free(list);
  ST_SetDebugFlagFName("runtimeDbgSortGeneration", 0);
  list = ST_CrossReferencesFromFileLine(h, 10, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 0);
  STCrossReferenceList_Free(list);
}

TEST_F(XrefLines, ColumnsCoveredByAReference) {
  STFile* h = header();
  STSym* counter = sym(0, "counter");
  // "counter" at line 11, columns 3 to 9.
  struct Case {
    int32_t line, column;
    int want;
  } cases[] = {{11, 2, 1}, {11, 3, 0}, {11, 9, 0}, {11, 10, 1}, {10, 3, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(ST_IsCrossReferenceAtFileLineColumn(counter, h, c.line, c.column), c.want)
        << c.line << ":" << c.column;
  EXPECT_EQ(ST_IsCrossReferenceAtFileLineColumn(nullptr, h, 11, 3), 1);
}

TEST_F(XrefLines, UniqueRemovalFreesEachNameOnce) {
  // Equal entries from two objects, and a single entry: under the leak and
  // address checkers every name is freed exactly once.
  STCrossReferenceList* list =
      STCrossReferenceList_CreateWithCopySize(object(0), -1, int(sizeof(STFileCrossReference)));
  for (int i = 0; i < 5; ++i) {
    STFileCrossReference r{};
    r.iLine = i < 3 ? 1 : 2;
    r.iDbg = uint32_t(i % 2);
    r.name = gen_strdup(i % 2 ? "x" : "y");
    STCrossReferenceList_Add(list, &r);
  }
  EXPECT_EQ(ST_UniqueFileCrossReferences(list), 0);
  EXPECT_EQ(list->count, 4);  // (1, x) (1, y) (2, x) (2, y): one (1, y) dropped
  for (int32_t i = 0; i < list->count; ++i) EXPECT_EQ(static_cast<STFileCrossReference*>(list->items[i])->name, nullptr);
  EXPECT_EQ(list->items[list->count], nullptr);
  EXPECT_EQ(ST_UniqueFileCrossReferences(list), 0);
  STCrossReferenceList_Clear(list);
  STFileCrossReference one{};
  one.name = gen_strdup("z");
  STCrossReferenceList_Add(list, &one);
  EXPECT_EQ(ST_UniqueFileCrossReferences(list), 0);
  EXPECT_EQ(static_cast<STFileCrossReference*>(list->items[0])->name, nullptr);
  STCrossReferenceList_Free(list);
}

TEST_F(XrefLines, DamagedRecordsAndHeaderSymbols) {
  // Records naming no symbol and no file and a struct whose scope index
  // does not lead past it, read without the record checks;
  // a Header Symbol naming no dlo file ends the walk over includers.
  ST_SetDebugFlagFName("NoSanityCheck", 1);
  auto body = [](STDbg* d, XKeys& k) {
    ext(d, k, "g");
    STDbgBuild_AggregatePush(d, ST_STM_STRUCT, 8, "S", "S");
    k["S"] = x_last(d);
    STDbgBuild_MemberAdd(d, 0, "a", "a");
    k["a"] = x_last(d);
    STDbgBuild_AggregatePop(d);
  };
  XObject o{"z.c", 3, {"/p/inc/h.h"}, body, {{"g", 4, 1, 10, 1}, {"g", 4, 1, 11, 1}}};
  o.damage = [](STDbg* d, const XKeys& k) {
    auto* recs = static_cast<STCrossReference*>(d->tables[STDBG_CROSSREFERENCES].array);
    recs[0].iSym = 1 << 20;
    recs[1].iFile = 77;
    recs[1].iLine = 10;
    auto* syms = static_cast<STSym*>(d->tables[STDBG_SYMS].array);
    syms[k.at("S")].index = k.at("S");     // its scope ends where it begins
  };
  make({o, {"b.c", 3, {"/p/inc/h.h"}, body, {{"g", 4, 1, 10, 5}}}}, {}, {{1, 0, 99}, {1, 0, 1}});
  STCrossReferenceList* list = ST_CrossReferencesFromFileLineRange(header(), 0, 20, 0);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 1);  // the includer after the bad record is not reached
  EXPECT_EQ(static_cast<STFileCrossReference*>(list->items[0])->iSym, 1 << 20);
  STCrossReferenceList_Free(list);
  STSym* s = sym(0, "S");
  EXPECT_EQ(ST_MemberPositionFromEnd(s, sym(0, "a")), -1);
  EXPECT_EQ(ST_StructSignatureFromSym(s), (8u >> 16) | (8u << 16));
  EXPECT_EQ(ST_ISymOfMemberInDbg(object(1), s, sym(0, "a")), object(1)->tables[STDBG_SYMS].count);
  STList* refs = ST_MemberAllCrossReferencesFromSym(sym(1, "S"), sym(1, "a"));
  ASSERT_NE(refs, nullptr);
  EXPECT_EQ(refs->count, 0);
  ST_SourcePositionListFree(refs);
}

// ---------------------------------------------------------------------------
// Brute force over a seeded program

// Every global of a seeded program against the records themselves, under
// every named filter: nObjects objects of nRefs records.
void Xref::brute_force(int nObjects, int nRefs, int nChecked) {
  std::mt19937 rng(31);
  const int nGlobals = 6;
  std::vector<XObject> objects;
  for (int i = 0; i < nObjects; ++i) {
    XObject o{"u" + std::to_string(i) + ".c", 3, {}, [](STDbg* d, XKeys& k) {
                for (int g = 0; g < 6; ++g) ext(d, k, "g" + std::to_string(g));
              }};
    for (int r = 0; r < nRefs; ++r)
      o.refs.push_back({"g" + std::to_string(rng() % nGlobals), uint8_t(1 + rng() % 8), 0,
                        int32_t(1 + rng() % 30), int32_t(rng() % 4)});
    objects.push_back(o);
  }
  make(objects);
  const uint8_t filters[] = {ST_XREF_USES, ST_XREF_WRITES, ST_XREF_EVERY, ST_XREF_ADDRESS_TAKEN_ONLY, 0x08};
  auto passes = [](uint8_t bits, uint8_t kind) {
    return (bits & 1) != 0 || ((bits >> (kind == 8 ? 4 : kind)) & 1) != 0;
  };
  for (int g = 0; g < nChecked; ++g) {
    for (uint8_t bits : filters) {
      // (kind, object, line, column): the object's file names sort as its
      // index does (u0.c < u1.c < u10.c < ...), compared as text.
      std::set<std::tuple<uint32_t, std::string, int32_t, int32_t>> want;
      for (int i = 0; i < nObjects; ++i)
        for (const XRef& r : objects[size_t(i)].refs)
          if (r.key == "g" + std::to_string(g) && passes(bits, r.kind))
            want.insert({r.kind, objects[size_t(i)].file, r.line, r.col});
      const STCrossReferenceFilter f{bits, 0, {0, 0}};
      STList* list = ST_CrossReferencesFromSym(sym(3, "g" + std::to_string(g)), &f);
      ASSERT_NE(list, nullptr);
      std::vector<std::tuple<uint32_t, std::string, int32_t, int32_t>> got;
      for (int32_t i = 0; i < list->count; ++i) {
        const auto* p = static_cast<const STSourcePosition*>(list->items[i]);
        ASSERT_LT(p->iSourceFile, nObjects);
        got.emplace_back(p->kind, objects[size_t(p->iSourceFile)].file, p->iLine, p->iCol);
      }
      ST_SourcePositionListFree(list);
      EXPECT_EQ(got, std::vector(want.begin(), want.end())) << "g" << g << " filter " << int(bits);
    }
  }
  EXPECT_EQ(loaded(), 1);
}

TEST_F(Xref, GlobalReferencesMatchBruteForce) { brute_force(12, 120, 6); }
// At the scale of a program: 200 objects of 1,000 records.
TEST_F(Xref, GlobalReferencesOfALargeProgramMatchBruteForce) { brute_force(200, 1000, 2); }

// ---------------------------------------------------------------------------
// Program-wide

TEST_F(Xref, SymTabHasCrossReferencesIsCached) {
  make({{"a.c"}}, {}, {}, 43, [](dnmasm::Description& m) { m.finish = [](STDnm* d) { d->optionByteH = 1; }; });
  EXPECT_EQ(ST_SymTabHasCrossReferences(symTab_), 1);
  EXPECT_EQ(symTab_->crossReferenceCache, 1);
  // A newer map without the option byte passes; no object is asked.
  make({{"a.c", 3, {}, [](STDbg* d, XKeys& k) { ext(d, k, "g"); }, {{"g", 4, 0, 1, 1}}}});
  EXPECT_EQ(ST_SymTabHasCrossReferences(symTab_), 1);  // cached
  symTab_->crossReferenceCache = 0;
  EXPECT_EQ(ST_SymTabHasCrossReferences(symTab_), 0);
  // An older map: its objects decide.
  for (bool withRefs : {true, false}) {
    XObject o{"a.c", 3, {}, [](STDbg* d, XKeys& k) { ext(d, k, "g"); }};
    if (withRefs) o.refs = {{"g", 4, 0, 1, 1}};
    make({{"e.c"}, o}, {}, {}, 28);
    symTab_->crossReferenceCache = 0;
    EXPECT_EQ(ST_SymTabHasCrossReferences(symTab_), withRefs ? 1 : 0);
    EXPECT_EQ(symTab_->crossReferenceCache, withRefs ? 1 : 2);
    EXPECT_EQ(loaded(), 0);
  }
  EXPECT_EQ(ST_SymTabHasCrossReferences(nullptr), 0);
  EXPECT_EQ(ST_CrossReferenceStub(nullptr, nullptr, nullptr), 0);
  STCrossReferenceFilter f{1, 2, {3, 4}};
  EXPECT_EQ(ST_InitCrossReferenceFilter(&f), 0);
  EXPECT_EQ(f.kinds | f.options | f.spare[0] | f.spare[1], 0);
  EXPECT_EQ(ST_InitCrossReferenceFilter(nullptr), -1);
}

}  // namespace
