// Name search in one debug object.

#include "dbgobj/st_namesearch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbgobj/dbgrec_fixture.h"
#include "namemap/st_dnm.h"

namespace {

using sttest::DbgRecords;

enum : uint8_t {
  kExtern = 1, kStatic = 2, kProc = 6, kBlock = 7, kEnd = 8, kMember = 9, kTypedef = 10,
  kFile = 11, kCommon = 14, kNamespace = 25, kNamespaceEnd = 26, kUsing = 27, kDecl = 35,
  kConstant = 36,
};
enum : uint8_t { kScText = 1, kScInfo = 11 };
const int64_t kInvalid = -1;  // an address of all ones

using NameSearchTest = sttest::FreshFlagsAndMessages;

// Every symbol a search hands out, by index.
template <class Next>
std::vector<int> collect(STNameSearch& c, Next next) {
  std::vector<int> out;
  for (STSym* s = next(c); s != nullptr && out.size() < 100; s = next(c)) out.push_back(int(s - c.start));
  return out;
}

std::vector<int> by_use_name(STNameSearch& c, const char* name) {
  return collect(c, [&](STNameSearch& k) { return ST_NextSymByUseName(&k, name); });
}

// A C object whose file holds each kind of scope the walk meets.
struct CObject {
  DbgRecords r;
  CObject() {
    r.sym(kFile, 1, "a.c", 21);                     // 0
    r.syms[r.sym(kExtern, 0, "f")].value = 0x100;   // 1
    r.sym(kStatic, 0, "fg");                        // 2
    r.sym(kStatic, 0, "f(int)");                    // 3
    r.syms[r.sym(kExtern, 0, "f")].value = kInvalid;  // 4: not placed
    r.sym(kBlock, 5, "S", 8, kScInfo);              // 5: struct body
    r.sym(kMember, 0, "f");                         // 6
    r.sym(kEnd, 5);                                 // 7
    r.sym(kBlock, 8, "E", 11, kScInfo);             // 8: enum body
    r.sym(kMember, 9, "f");                         // 9: enumerator
    r.sym(kEnd, 8);                                 // 10
    r.sym(kDecl, 0, "f");                           // 11
    r.sym(kConstant, 0, "f");                       // 12
    r.sym(kTypedef, 0, "f (instance 2)");           // 13
    const int proc = r.sym(kProc, 0, "p");          // 14: procedure body
    r.syms[proc].index = r.aux(ST_AT_ISYM, 17);
    r.sym(kStatic, 0, "f");                         // 15
    r.sym(kEnd, 3);                                 // 16
    r.sym(kBlock, 4, "", 20, kScText);              // 17: code block
    r.sym(kStatic, 0, "f");                         // 18
    r.sym(kEnd, 4);                                 // 19
    r.sym(kStatic, 0, "f");                         // 20: after the code block
    r.bind();
  }
  STDbg* dbg() { return &r.dbg; }
};

TEST_F(NameSearchTest, StartFillsTheCursor) {
  CObject o;
  STNameSearch c;
  ASSERT_EQ(ST_StartNameSearch(&c, o.dbg()), 0);
  EXPECT_EQ(c.dbg, o.dbg());
  EXPECT_EQ(c.current, o.r.syms.data());
  EXPECT_EQ(c.start, o.r.syms.data());
  EXPECT_EQ(c.end, o.r.syms.data() + o.r.syms.size());
  EXPECT_EQ(c.enterEnums, 1);
  EXPECT_EQ(c.skipUnplacedExterns, 1);
  EXPECT_EQ(c.ignoreCase + c.enterCommons + c.deep + c.stopAtGlobals + c.cppQualified + c.procDecls, 0);

  STNameSearch z;
  EXPECT_EQ(ST_StartNameSearch(&z, nullptr), 1);
  EXPECT_EQ(z.dbg, nullptr);
  EXPECT_EQ(z.current, nullptr);
  EXPECT_EQ(z.skipUnplacedExterns, 1);
  EXPECT_EQ(z.enterEnums, 0);
  EXPECT_EQ(ST_NextSymByUseName(&z, "f"), nullptr);
  EXPECT_EQ(ST_SymFromNameInDbg(nullptr, "f"), nullptr);
}

TEST_F(NameSearchTest, ScopesEnteredByTheOptions) {
  CObject o;
  struct Row {
    const char* what;
    uint8_t deep, procDecls, enterEnums, skipUnplaced;
    int fixIntTemplate;
    std::vector<int> found;
  } rows[] = {
      // f and f(int), not fg; the enumerator; the constant while
      // FixIntTemplate is set; the walk ends at the first code block.
      {"plain", 0, 0, 1, 1, 1, {1, 3, 9, 12}},
      {"without FixIntTemplate", 0, 0, 1, 1, 0, {1, 3, 9}},
      {"enums passed whole", 0, 0, 0, 1, 1, {1, 3, 12}},
      {"declarations", 0, 1, 1, 1, 1, {1, 3, 9, 11, 12}},
      {"unplaced externs kept", 0, 0, 1, 0, 1, {1, 3, 4, 9, 12}},
      // Bodies, procedures and code blocks are entered; the instance
      // suffix is dropped.
      {"deep", 1, 0, 0, 1, 1, {1, 3, 6, 9, 11, 12, 13, 15, 18, 20}},
  };
  for (const Row& row : rows) {
    ST_SetDebugFlagFNumber(STFLAG_FixIntTemplate, row.fixIntTemplate);
    STNameSearch c;
    ST_StartNameSearch(&c, o.dbg());
    c.deep = row.deep;
    c.procDecls = row.procDecls;
    c.enterEnums = row.enterEnums;
    c.skipUnplacedExterns = row.skipUnplaced;
    EXPECT_EQ(by_use_name(c, "f"), row.found) << row.what;
    EXPECT_EQ(c.current, nullptr) << row.what;
    EXPECT_EQ(ST_NextSymByUseName(&c, "f"), nullptr) << row.what;
  }
  ST_SetDebugFlagFNumber(STFLAG_FixIntTemplate, 1);
  EXPECT_EQ(ST_SymFromNameInDbg(o.dbg(), "f"), &o.r.syms[1]);
  EXPECT_EQ(ST_SymFromNameInDbg(o.dbg(), "fg"), &o.r.syms[2]);
  EXPECT_EQ(ST_SymFromNameInDbg(o.dbg(), "p"), &o.r.syms[14]);
  EXPECT_EQ(ST_SymFromNameInDbg(o.dbg(), "nothing"), nullptr);
  // A NULL name takes every candidate: the struct block is not one without
  // producer property 5.
  STNameSearch c;
  ST_StartNameSearch(&c, o.dbg());
  EXPECT_EQ(by_use_name(c, nullptr), (std::vector<int>{1, 2, 3, 9, 12, 13, 14}));
  o.r.dbg.producerProperties = 1u << 5;
  ST_StartNameSearch(&c, o.dbg());
  EXPECT_EQ(by_use_name(c, "S"), (std::vector<int>{5}));
  EXPECT_TRUE(messages.all().empty()) << said();
}

TEST_F(NameSearchTest, CaseRuleAndMangledNames) {
  CObject o;
  o.r.syms[3].mangledName = o.r.str("_Z1fi");
  o.r.syms[13].mangledName = o.r.str("_Z1f (instance 2)");
  o.r.bind();
  STNameSearch c;
  ST_StartNameSearch(&c, o.dbg());
  EXPECT_TRUE(by_use_name(c, "F").empty());
  o.r.dbg.language = 1;  // Fortran ignores case
  ST_StartNameSearch(&c, o.dbg());
  EXPECT_EQ(c.ignoreCase, 1);
  EXPECT_EQ(by_use_name(c, "F"), (std::vector<int>{1, 3, 9, 12}));
  o.r.dbg.language = 0;
  ST_StartNameSearch(&c, o.dbg());
  c.deep = 1;
  auto mangled = [](const char* n) {
    return [n](STNameSearch& k) { return ST_NextSymByMangledName(&k, n); };
  };
  EXPECT_EQ(collect(c, mangled("_Z1fi")), (std::vector<int>{3}));
  // The instance suffix is tried for use names only.
  ST_StartNameSearch(&c, o.dbg());
  c.deep = 1;
  EXPECT_TRUE(collect(c, mangled("_Z1f")).empty());
}

// A C++ object with a namespace and a class at file level.
struct CppObject {
  DbgRecords r;
  CppObject() {
    r.dbg.language = 3;
    r.sym(kFile, 1, "a.cpp", 13);           // 0
    r.sym(kNamespace, 2, "ns", 5);          // 1
    r.sym(kStatic, 0, "ns::f");             // 2
    r.sym(kUsing, 0, "u");                  // 3
    r.sym(kNamespaceEnd, 2, "", 1);         // 4
    r.sym(kBlock, 6, "C", 8, kScInfo);      // 5
    r.sym(kMember, 0, "C::f");              // 6
    r.sym(kEnd, 6);                         // 7
    r.sym(kStatic, 0, "xf");                // 8
    r.sym(kStatic, 0, "a::fg");             // 9
    r.sym(kStatic, 0, "f:f");               // 10
    r.sym(kCommon, 15, "blk", 13);          // 11
    r.sym(kStatic, 0, "f");                 // 12: inside the common block
    r.bind();
  }
};

TEST_F(NameSearchTest, CppQualifiedNamesEnterBodies) {
  CppObject o;
  STNameSearch c;
  ST_StartNameSearch(&c, &o.r.dbg);
  EXPECT_TRUE(by_use_name(c, "f").empty());
  struct Row {
    const char* name;
    uint8_t enterCommons;
    std::vector<int> found;
  } rows[] = {
      {"f", 0, {2, 6}},
      {"f", 1, {2, 6, 12}},
      {"fg", 0, {9}},
      // A qualified wanted name is matched from the start only, and bodies
      // stay closed.
      {"ns::f", 0, {}},
      {"ns", 0, {1}},
  };
  for (const Row& row : rows) {
    ST_StartNameSearch(&c, &o.r.dbg);
    c.cppQualified = 1;
    c.enterCommons = row.enterCommons;
    EXPECT_EQ(by_use_name(c, row.name), row.found) << row.name;
  }
  // Only a C++ object takes the qualified form.
  o.r.dbg.language = 0;
  ST_StartNameSearch(&c, &o.r.dbg);
  c.cppQualified = 1;
  EXPECT_TRUE(by_use_name(c, "f").empty());
}

TEST_F(NameSearchTest, SymbolsOfOneTypeAtFileLevel) {
  CppObject o;
  STNameSearch c;
  ST_StartNameSearch(&c, &o.r.dbg);
  EXPECT_EQ(ST_NextNameSearchNamespaceSym(&c), &o.r.syms[1]);
  EXPECT_EQ(ST_NextNameSearchNamespaceSym(&c), nullptr);
  EXPECT_EQ(c.current, nullptr);
  ST_StartNameSearch(&c, &o.r.dbg);
  // The using symbol lies inside the namespace, which is passed whole.
  EXPECT_EQ(ST_NextNameSearchUsingSym(&c), nullptr);
  ST_StartNameSearch(&c, &o.r.dbg);
  EXPECT_EQ(ST_NextNameSearchCommonSym(&c), &o.r.syms[11]);
  EXPECT_EQ(ST_NextNameSearchSymOfSt(&c, kStatic), nullptr);
  ST_StartNameSearch(&c, &o.r.dbg);
  EXPECT_EQ(ST_NextNameSearchSymOfSt(&c, kStatic), &o.r.syms[8]);
  EXPECT_EQ(ST_NextNameSearchSymOfSt(&c, kStatic), &o.r.syms[9]);
  EXPECT_EQ(ST_NextNameSearchUsingIdSym(&c), nullptr);
  EXPECT_EQ(ST_NextNameSearchType30Sym(&c), nullptr);
}

TEST_F(NameSearchTest, StopAtGlobalsWhenTheMapHasANewerUpdate) {
  CObject o;
  STDnm* dnm = STDnm_Create(43, "a.dnm");
  STDnm* newer = STDnm_Create(43, "b.dnm");
  dnm->nextUpdateDnm = newer;
  o.r.dbg.dnm = dnm;
  o.r.dbg.iSymGlobal = 9;
  STNameSearch c;
  ST_StartNameSearch(&c, o.dbg());
  EXPECT_EQ(c.stopAtGlobals, 1);
  EXPECT_EQ(c.end, &o.r.syms[9]);
  // No Extern, and nothing from iSymGlobal on.
  EXPECT_EQ(by_use_name(c, "f"), (std::vector<int>{3}));
  // An iSymGlobal of -1 or past the table leaves the table's end.
  for (int32_t g : {-1, 22}) {
    o.r.dbg.iSymGlobal = g;
    ST_StartNameSearch(&c, o.dbg());
    EXPECT_EQ(c.end, o.r.syms.data() + o.r.syms.size()) << g;
    EXPECT_EQ(by_use_name(c, "f"), (std::vector<int>{3, 9, 12})) << g;
  }
  dnm->nextUpdateDnm = nullptr;
  STDnm_Free(newer);
  STDnm_Free(dnm);
}

TEST_F(NameSearchTest, DamagedScopesEndTheWalk) {
  // A block whose scope ends before itself, and a procedure whose scope
  // index lies past the table: neither makes the walk loop or leave the
  // table.
  DbgRecords r;
  r.sym(kFile, 1, "a.c", 4);
  r.sym(kStatic, 0, "f");
  r.sym(kBlock, 5, "S", 0, kScInfo);
  r.sym(kStatic, 0, "f");
  r.bind();
  STNameSearch c;
  ST_StartNameSearch(&c, &r.dbg);
  EXPECT_EQ(by_use_name(c, "f"), (std::vector<int>{1}));

  DbgRecords q;
  q.sym(kFile, 1, "a.c", 3);
  const int proc = q.sym(kProc, 0, "p");
  q.syms[proc].index = q.aux(ST_AT_ISYM, 1000);
  q.sym(kStatic, 0, "f");
  q.bind();
  ST_StartNameSearch(&c, &q.dbg);
  EXPECT_TRUE(by_use_name(c, "f").empty());
  ST_StartNameSearch(&c, &q.dbg);
  c.deep = 1;
  EXPECT_EQ(by_use_name(c, "f"), (std::vector<int>{2}));
}

}  // namespace
