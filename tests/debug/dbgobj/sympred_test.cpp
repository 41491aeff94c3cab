// Predicates and look-ups over debug-object records, and the string forms
// of a debug object and a name map.

#include "dbgobj/st_sympred.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "dbgobj/dbgrec_fixture.h"
#include "dbgobj/st_dbgacc.h"
#include "namemap/st_dnm.h"
#include "base/st_model.h"
#include "var/st_typequal.h"
#include "var/st_var.h"

namespace {

using sttest::DbgRecords;

// gtest makes a new fixture for each test, so the records that one test adds to r are not seen by
// another.
class SymPredTest : public sttest::FreshFlagsAndMessages {
 protected:
  DbgRecords r;
};

// A Type-Info word: basic type and qualifiers at positions 0 and 1.
uint32_t type_info(uint32_t bt, uint32_t tq0 = 0, uint32_t tq1 = 0) {
  // The basic type starts at bit 8 and the qualifiers take four bits each from bit 16, so
  // type_info(6, 2, 1) is 0x120600. Nothing is masked: a first qualifier above 15 would run into
  // the second.
  return bt << 8 | tq0 << 16 | tq1 << 20;
}

TEST_F(SymPredTest, BasicTypeOfASymbol) {
  const int intAux = r.aux(0, type_info(6));
  const int ptrAux = r.aux(0, type_info(2, 1));           // pointer to char
  // A procedure's index leads to an Isym entry, and its type word is the entry right after it. The
  // next call must therefore follow directly, and its own index is not needed.
  const int procIsym = r.aux(4, 9);
  r.aux(0, type_info(6, 2, 1));                           // function returning pointer to int
  const int declAux = r.aux(0, type_info(11, 2, 0));       // declaration: function returning double
  const int voidIsym = r.aux(4, 9);
  r.aux(0, type_info(23, 2));
  // A block's basic type follows from stm, while its index is not a type. A local's comes from the
  // type word: the pointer to char gives 1, and 2 once the underlying type is asked for.
  struct Row {
    const char* what;
    uint8_t st, stm;
    int32_t index;
    int underlying;
    int bt;
  } rows[] = {
      {"struct block", 7, 5, 0, 0, 12},
      {"class block", 7, 6, 0, 0, 12},
      {"union block", 7, 7, 0, 0, 13},
      {"enum block", 7, 8, 0, 0, 14},
      {"scope block", 7, 4, 0, 0, 0},
      {"enumerator without aux", 9, 9, 0, 0, 14},
      {"int local", 4, 0, intAux, 0, 6},
      {"pointer local", 4, 0, ptrAux, 0, 1},
      {"pointer local, underlying", 4, 0, ptrAux, 1, 2},
      {"member", 9, 0, intAux, 0, 6},
      {"procedure returning a pointer", 6, 3, procIsym, 0, 1},
      {"procedure returning a pointer, underlying", 6, 3, procIsym, 1, 6},
      {"procedure declaration", 35, 0, declAux, 0, 11},
      {"thread-local", 39, 0, intAux, 0, 0},
      {"no type", 4, 0, -1, 0, 0},
      {"bad aux index", 4, 0, 99, 0, 0},
  };
  for (const Row& row : rows) r.sym(row.st, row.stm, "", row.index);
  // Added after the loop, so that symbol i still belongs to row i.
  const int voidProc = r.sym(6, 3, "v", voidIsym);
  STDbg* dbg = r.bind();
  for (size_t i = 0; i < std::size(rows); ++i)
    EXPECT_EQ(ST_BtFromSym(&r.syms[i], rows[i].underlying), rows[i].bt) << rows[i].what;
  // Only the index past the table is reported; an index of -1 means no type and passes in silence.
  EXPECT_EQ(said(), "bad iAux (99)\n");
  EXPECT_EQ(ST_BtFromSym(nullptr, 0), 0);

  r.proc(10);  // "procedure returning a pointer"
  r.proc(voidProc);
  dbg = r.bind();
  EXPECT_EQ(ST_HasReturnValueFromProc(&r.procs[0]), 1);
  EXPECT_EQ(ST_HasReturnValueFromProc(&r.procs[1]), 0);
  EXPECT_EQ(ST_HasReturnValueFromProc(nullptr), 0);
  (void)dbg;
}

// const and volatile qualify a type without constructing one: only a
// pointer, array, function or reference at the symbol's own constructor
// (what a procedure returns, for a procedure) makes its basic type an
// address.
TEST_F(SymPredTest, QualifiersLeaveTheBasicTypeConstructorsMakeAnAddress) {
  constexpr uint32_t P = 1, F = 2, A = 3, R = 4, C = 8, V = 9;
  // Qualifiers fill successive four-bit fields from bit 16 up, the outermost first: F, C, P over
  // type 6 gives 0x1820600. Four is the limit, as a fifth would be shifted by 32.
  auto word = [](uint32_t bt, std::initializer_list<uint32_t> tqs) {
    uint32_t w = bt << 8;
    int at = 0;
    for (uint32_t q : tqs) w |= q << (16 + 4 * at++);
    return w;
  };
  struct Row {
    const char* what;
    uint8_t st;
    uint32_t bt;
    std::initializer_list<uint32_t> tqs;
    // The answer without the underlying flag. {C, P} is a constant pointer and {P, C} a pointer to
    // a constant; both give 1, because const is stepped over until a constructor turns up. {C}
    // alone has none and keeps the basic type.
    int want;
  } rows[] = {
      {"int", 4, 6, {}, 6},
      {"const int", 4, 6, {C}, 6},
      {"volatile int", 4, 6, {V}, 6},
      {"const volatile int", 4, 6, {C, V}, 6},
      {"int *", 4, 6, {P}, 1},
      {"const int *", 4, 6, {P, C}, 1},
      {"int * const", 4, 6, {C, P}, 1},
      {"const int * const", 4, 6, {C, P, C}, 1},
      {"const int [4]", 2, 6, {A, C}, 1},
      {"const int &", 3, 6, {R, C}, 1},
      {"const struct member", 9, 12, {C}, 12},
      {"typedef const struct", 10, 12, {C}, 12},
      {"typedef volatile char *", 10, 2, {P, V}, 1},
      {"typedef char * volatile", 10, 2, {V, P}, 1},
      {"const double constant", 36, 11, {C}, 11},
      {"declaration returning const double", 35, 11, {F, C}, 11},
      {"declaration returning const double *", 35, 11, {F, P, C}, 1},
      {"declaration returning double * const", 35, 11, {F, C, P}, 1},
  };
  std::vector<int> index;
  for (const Row& row : rows) index.push_back(r.aux(0, word(row.bt, row.tqs)));
  // Procedures: their Isym entry, then the returned type.
  const struct {
    const char* what;
    std::initializer_list<uint32_t> tqs;
    int want;
  } procs[] = {
      {"procedure returning const int", {F, C}, 6},
      {"procedure returning const volatile int", {F, C, V}, 6},
      {"procedure returning int * const", {F, C, P}, 1},
      {"procedure returning const int *", {F, P, C}, 1},
  };
  std::vector<int> procIndex;
  for (const auto& p : procs) {
    // Only the index of the Isym entry is kept, with the type word right behind it. The function
    // qualifier at position 0 is passed first, so {F, C} gives 6 and {F, C, P} gives 1.
    procIndex.push_back(r.aux(4, 99));
    r.aux(0, word(6, p.tqs));
  }
  // Rows come first and procedures after them, which is why procedure i is looked up at
  // std::size(rows) + i below.
  for (size_t i = 0; i < std::size(rows); ++i) r.sym(rows[i].st, 0, "", index[i]);
  for (int i : procIndex) r.sym(6, 3, "", i);
  r.bind();
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(ST_BtFromSym(&r.syms[i], 0), rows[i].want) << rows[i].what;
    EXPECT_EQ(ST_BtFromSym(&r.syms[i], 1), int(rows[i].bt)) << rows[i].what << ", underlying";
  }
  for (size_t i = 0; i < std::size(procs); ++i) {
    EXPECT_EQ(ST_BtFromSym(&r.syms[std::size(rows) + i], 0), procs[i].want) << procs[i].what;
    EXPECT_EQ(ST_BtFromSym(&r.syms[std::size(rows) + i], 1), 6) << procs[i].what;
  }
  EXPECT_EQ(said(), "");
}

TEST_F(SymPredTest, SymbolPredicates) {
  struct Row {
    uint8_t st, stm, sc;
    bool named;
    // This test adds no aux entries: index 1 is enough to count as having a type, and the typedef
    // with index 0 has none. For the blocks, the namespace and the friend, index 4 is not taken as
    // a type.
    int32_t index;
    int constant, unnamedBitField, hasType, typeSym;
  } rows[] = {
      {36, 0, 0, true, 1, 1, 0, 1, 0},   // Constant
      {38, 16, 11, true, 1, 1, 0, 1, 0}, // Double-Constant
      {31, 0, 0, true, 1, 1, 0, 1, 0},   // Template-Value-Param
      {9, 0, 8, false, 1, 0, 1, 1, 0},   // unnamed bit field
      {9, 0, 31, false, 1, 0, 1, 1, 0},  // unnamed register bit field
      {9, 0, 8, true, 1, 0, 0, 1, 0},    // named bit field
      {9, 0, 2, false, 1, 0, 0, 1, 0},   // unnamed, not a bit field
      {10, 0, 0, true, 0, 0, 0, 0, 1},   // typedef without a type index
      {32, 0, 0, true, 1, 0, 0, 1, 1},   // Template-Type-Param
      {7, 5, 11, true, 4, 0, 0, 0, 1},   // struct definition
      {7, 4, 11, true, 4, 0, 0, 0, 0},   // scope block
      {7, 5, 1, true, 4, 0, 0, 0, 0},    // struct block, not Info
      {25, 2, 0, true, 4, 0, 0, 0, 0},   // namespace
      {33, 0, 0, true, 4, 0, 0, 0, 0},   // friend
  };
  for (const Row& row : rows) r.sym(row.st, row.stm, row.named ? "n" : "", row.index, row.sc);
  r.bind();
  for (size_t i = 0; i < std::size(rows); ++i) {
    const STSym* s = &r.syms[i];
    EXPECT_EQ(ST_IsConstantSym(s), rows[i].constant) << i;
    EXPECT_EQ(ST_IsUnnamedBitFieldSym(s), rows[i].unnamedBitField) << i;
    EXPECT_EQ(ST_HasTypeFromSym(s), rows[i].hasType) << i;
    EXPECT_EQ(ST_IsTypeSym(s), rows[i].typeSym) << i;
  }
  for (auto f : {ST_IsConstantSym, ST_IsUnnamedBitFieldSym, ST_HasTypeFromSym, ST_IsTypeSym,
                 ST_IsTypedefOrTagDefinitionSym, ST_HasCompleteTypeDefinitionFromSym})
    EXPECT_EQ(f(nullptr), 0);
}

TEST_F(SymPredTest, TagDefinitionsAndLocality) {
  // The names serve the locality checks: procedure f owns what begins with "f::", so "f:T" with
  // one colon and "fg::T" with a longer first part are near misses.
  const int strukt = r.sym(7, 5, "S", 3, 11);
  const int klass = r.sym(7, 6, "f::C", 3, 11);
  const int typedefSym = r.sym(10, 0, "f::T", 1);
  const int other = r.sym(10, 0, "f:T", 1);
  const int longer = r.sym(10, 0, "fg::T", 1);
  const int local = r.sym(4, 0, "zz", 1);
  const int param = r.sym(3, 0, "", 1);
  r.proc(0, "f");
  r.file("a.c", "a.c", "").language = 0;
  STDbg* dbg = r.bind();

  // Tags count only in C and C++ objects made with producer property 5;
  // classes only in C++.
  EXPECT_EQ(ST_IsTypedefOrTagDefinitionSym(&r.syms[typedefSym]), 1);
  EXPECT_EQ(ST_IsTypedefOrTagDefinitionSym(&r.syms[strukt]), 0);
  dbg->producerProperties = 1u << 5;
  EXPECT_EQ(ST_IsTypedefOrTagDefinitionSym(&r.syms[strukt]), 1);
  EXPECT_EQ(ST_IsTypedefOrTagDefinitionSym(&r.syms[klass]), 0);
  r.files[0].language = 3;
  EXPECT_EQ(ST_IsTypedefOrTagDefinitionSym(&r.syms[klass]), 1);
  r.files[0].language = 1;  // the first file's language wins over the header's
  dbg->language = 3;
  EXPECT_EQ(ST_IsTypedefOrTagDefinitionSym(&r.syms[strukt]), 0);
  r.files[0].language = 3;

  const STProc* f = &r.procs[0];
  EXPECT_EQ(ST_IsLocalToProcFromSym(f, &r.syms[typedefSym]), 1);
  EXPECT_EQ(ST_IsLocalToProcFromSym(f, &r.syms[klass]), 1);
  EXPECT_EQ(ST_IsLocalToProcFromSym(f, &r.syms[other]), 0);
  EXPECT_EQ(ST_IsLocalToProcFromSym(f, &r.syms[longer]), 0);
  EXPECT_EQ(ST_IsLocalToProcFromSym(f, &r.syms[strukt]), 0);
  EXPECT_EQ(ST_IsLocalToProcFromSym(nullptr, &r.syms[typedefSym]), 0);
  // A plain local or parameter counts as local whatever its name: "zz" has no prefix, and the
  // parameter has neither a name nor a procedure given with it.
  EXPECT_EQ(ST_IsLocalToProcFromSym(f, &r.syms[local]), 1);
  EXPECT_EQ(ST_IsLocalToProcFromSym(nullptr, &r.syms[param]), 1);
  r.procs[0].useName = 0;  // a procedure without a name owns no typedefs
  EXPECT_EQ(ST_IsLocalToProcFromSym(f, &r.syms[typedefSym]), 0);
}

TEST_F(SymPredTest, PredicatesOfVariables) {
  r.file("a.c", "a.c", "").language = 3;
  STDbg* dbg = r.bind();
  // ST_InitVar comes first so that it cannot undo the fields set after it. asym.dbg leads to the
  // object whose language and properties the predicates need.
  auto var = [&](uint8_t st, uint8_t stm, uint8_t sc, int bt, int lc) {
    STVar v;
    ST_InitVar(&v, nullptr);
    v.asym.st = st;
    v.asym.stm = stm;
    v.asym.sc = sc;
    v.asym.dbg = dbg;
    ST_SetVarBt(&v, bt);
    ST_SetVarLc(&v, lc);
    return v;
  };

  // Unnamed bit fields: a Subrange without a qualifier at position 0.
  struct BitRow {
    uint8_t sc;
    int bt;
    bool named, qualified;
    // The rows that answer 1 have sc 8 or 31 with basic type 22. Each other row changes one thing:
    // sc 2, a name, basic type 6, or a pointer at position 0.
    int answer;
  } bits[] = {
      {8, 22, false, false, 1},  {31, 22, false, false, 1}, {2, 22, false, false, 0},
      {8, 22, true, false, 0},   {8, 6, false, false, 0},   {8, 22, false, true, 0},
  };
  for (const BitRow& row : bits) {
    STVar v = var(9, 0, row.sc, row.bt, 0);
    if (row.named) v.asym.useName = r.str("b");
    if (row.qualified) ST_SetTypeQualifierOfVar(&v, ST_TQ_POINTER, 0);
    EXPECT_EQ(ST_IsUnnamedBitFieldFromVar(&v), row.answer) << int(row.sc) << " " << row.bt;
  }

  // Typedef and tag definitions take the variable's own language; 31
  // stands for the object's (C++ here).
  struct TagRow {
    uint8_t st, stm, sc;
    int lc;
    bool property5;
    // The typedef counts even with language 1 and without the property. A struct fails with sc 2
    // or without the property, and a class fails with language 0 but passes with 3.
    int answer;
  } tags[] = {
      {10, 10, 0, 1, false, 1},  {7, 5, 11, 0, true, 1},  {7, 5, 11, 0, false, 0},
      {7, 5, 2, 0, true, 0},     {7, 6, 11, 0, true, 0},  {7, 6, 11, 3, true, 1},
      {7, 20, 11, 31, true, 1},  {7, 8, 11, 1, true, 0},  {7, 4, 11, 3, true, 0},
  };
  for (const TagRow& row : tags) {
    // Written for each row, also as 0, so that the bit of an earlier row does not carry over.
    dbg->producerProperties = row.property5 ? 1u << 5 : 0;
    STVar v = var(row.st, row.stm, row.sc, 12, row.lc);
    EXPECT_EQ(ST_IsTypedefOrTagDefinitionFromVar(&v), row.answer)
        << int(row.st) << " " << int(row.stm) << " lc " << row.lc;
  }
  EXPECT_EQ(ST_IsUnnamedBitFieldFromVar(nullptr), 0);
  EXPECT_EQ(ST_IsTypedefOrTagDefinitionFromVar(nullptr), 0);
}

TEST_F(SymPredTest, CompleteTypeDefinitions) {
  // A block's index is one past its End: E fills symbols 0 to 2 and has index 3. The enumerator in
  // between makes it complete, while F, at 3 and 4, has nothing between block and End.
  const int full = r.sym(7, 8, "E", 3, 11);
  r.sym(9, 9, "A");
  r.sym(8, 8, "", full);
  const int empty = r.sym(7, 8, "F", 5, 11);
  r.sym(8, 8, "", empty);
  const int sized = r.sym(7, 5, "S", 6, 11);
  const int last = r.sym(7, 8, "G", 7, 11);
  r.bind();
  r.syms[sized].value = 8;
  EXPECT_EQ(ST_HasCompleteTypeDefinitionFromSym(&r.syms[full]), 1);
  EXPECT_EQ(ST_HasCompleteTypeDefinitionFromSym(&r.syms[empty]), 0);
  // Only value changes between this check and the next one on S, so value decides: 8 is complete,
  // 0 is not.
  EXPECT_EQ(ST_HasCompleteTypeDefinitionFromSym(&r.syms[sized]), 1);
  r.syms[sized].value = 0;
  EXPECT_EQ(ST_HasCompleteTypeDefinitionFromSym(&r.syms[sized]), 0);
  // G is the last symbol of the table, so no next one can show that it is empty, and it counts as
  // complete.
  EXPECT_EQ(ST_HasCompleteTypeDefinitionFromSym(&r.syms[last]), 1);
  EXPECT_TRUE(messages.all().empty()) << said();
}

TEST_F(SymPredTest, LineStabRangesOfAProcedure) {
  r.lines.resize(6);
  r.lines[1].flags = ST_LINESTAB_FLAG_SKIPPED;
  r.lines[2].flags = ST_LINESTAB_FLAG_SKIPPED;
  STProc& p = r.proc(0);
  // The range is half open, from 1 up to but not including 4. Stabs 1 and 2 are skipped ones,
  // which leaves 3 as the first plain one.
  p.iLineStab = 1;
  p.iLineStabMax = 4;
  r.proc(1);  // no line stabs
  STProc& bad = r.proc(2);
  bad.iLineStab = -1;
  bad.iLineStabMax = 3;
  r.bind();

  const STProc* proc = &r.procs[0];
  EXPECT_EQ(ST_FirstLineStabFromProc(proc), &r.lines[1]);
  // The by-line index has not been set yet, so the start of the range is used. Once it is 2, stab
  // 2 is returned.
  EXPECT_EQ(ST_FirstLineStabByILineFromProc(proc), &r.lines[1]);
  r.procs[0].iLineStabFirstByILine = 2;
  EXPECT_EQ(ST_FirstLineStabByILineFromProc(proc), &r.lines[2]);
  EXPECT_EQ(ST_LastLineStabFromProc(proc), &r.lines[3]);
  EXPECT_EQ(ST_EndLineStabFromProc(proc), &r.lines[4]);
  EXPECT_EQ(ST_FirstPlainLineStabFromProc(proc), &r.lines[3]);
  r.lines[3].flags = ST_LINESTAB_FLAG_SKIPPED;
  // Stab 4 is plain but lies outside the range, so the search has to stop at the maximum.
  EXPECT_EQ(ST_FirstPlainLineStabFromProc(proc), nullptr);

  // Three ways to have no stabs: fields left as r.proc made them, a start of -1, and no procedure
  // at all. The cast gives the list one element type, which a bare nullptr would not.
  for (const STProc* none : {&r.procs[1], &r.procs[2], static_cast<STProc*>(nullptr)}) {
    EXPECT_EQ(ST_FirstLineStabFromProc(none), nullptr);
    EXPECT_EQ(ST_FirstLineStabByILineFromProc(none), nullptr);
    EXPECT_EQ(ST_LastLineStabFromProc(none), nullptr);
    EXPECT_EQ(ST_EndLineStabFromProc(none), nullptr);
    EXPECT_EQ(ST_FirstPlainLineStabFromProc(none), nullptr);
  }
  // A range past the table stops at its end.
  r.procs[0].iLineStab = 4;
  // The table holds six stabs, so the search must end at 6. The last stab of this range would be
  // 99, which is no record.
  r.procs[0].iLineStabMax = 100;
  r.lines[4].flags = r.lines[5].flags = ST_LINESTAB_FLAG_SKIPPED;
  EXPECT_EQ(ST_FirstPlainLineStabFromProc(proc), nullptr);
  EXPECT_EQ(ST_LastLineStabFromProc(proc), nullptr);
  r.procs[0].iLineStab = 6;  // the table's end is no record
  r.procs[0].iLineStabFirstByILine = -1;
  EXPECT_EQ(ST_FirstLineStabFromProc(proc), nullptr);
  EXPECT_EQ(ST_FirstLineStabByILineFromProc(proc), nullptr);
  EXPECT_TRUE(messages.all().empty()) << said();
}

TEST_F(SymPredTest, PicturesOfLineStabsAndTreeNodes) {
  STLineStab ls{};
  ls.onlyEntryIsFromPreviousLine = 1;
  ls.lck = 1;
  ls.flags = ST_LINESTAB_FLAG_24;
  EXPECT_STREQ(ST_SbFLineStabFlags(&ls), "(  FT,BeLp%)");
  // A fresh record, so that no flag of the first picture is left in the second.
  ls = STLineStab{};
  EXPECT_STREQ(ST_SbFLineStabFlags(&ls), "(         )");

  r.sym(4, 0, "count");
  r.sym(4, 0, "");
  r.trees.resize(4);
  // Node 2 has the same symbol as node 0, but being a type takes precedence. Node 3 has a symbol
  // with an empty name and gives an empty string, not the text for a missing symbol.
  r.trees[0].iSym = 0;
  r.trees[1].iSym = -1;
  r.trees[2].iSym = 0;
  r.trees[2].isType = 1;
  r.trees[3].iSym = 1;
  STDbg* dbg = r.bind();
  EXPECT_STREQ(ST_SbFTreeNode(&r.trees[0], dbg), "count");
  EXPECT_STREQ(ST_SbFTreeNode(&r.trees[1], dbg), "TREE_HAS_NO_SYM");
  EXPECT_STREQ(ST_SbFTreeNode(&r.trees[2], dbg), "TREE_IS_TYPE");
  EXPECT_STREQ(ST_SbFTreeNode(&r.trees[3], dbg), "");
  EXPECT_STREQ(ST_SbFTreeNode(nullptr, dbg), "NO_TREE");
  EXPECT_STREQ(ST_SbFTreeNode(&r.trees[0], nullptr), "NO_TREE");
}

TEST_F(SymPredTest, StackFramesOfAProcedure) {
  // adr is an offset from the procedure's begin, not an address. Entries of one iSym lie together
  // with rising offsets, and those of symbols 1 and 5 enclose the three of symbol 3 to show that
  // neighbours are not counted.
  auto frame = [&](int32_t iSym, uint64_t adr) {
    STStackFrame f{};
    f.adr = gadr_make(adr);
    f.iSym = iSym;
    f.iFrame = -1;
    f.reg = -1;
    r.stackFrames.push_back(f);
  };
  frame(1, 0);
  frame(3, 0x10);
  frame(3, 0x20);
  frame(3, 0x40);
  frame(5, 0);
  STProc& p = r.proc(3);
  p.begin = gadr_make(0x1000);
  r.proc(4).begin = gadr_make(0x2000);
  r.bind();
  const STProc* proc = &r.procs[0];

  EXPECT_EQ(ST_FirstStackFrameFromProc(proc), &r.stackFrames[1]);
  EXPECT_EQ(ST_NumStackFramesFromProc(proc), 3);
  // The last frame whose offset is not above address minus begin is taken: 0x103f - 0x1000 = 0x3f
  // lies between 0x20 and 0x40 and gives frame 2. 0x1000 comes before the first offset, 0x10, and
  // still gives frame 1.
  struct Row {
    uint64_t address;
    int frame;
  } rows[] = {{0x1000, 1}, {0x1010, 1}, {0x101f, 1}, {0x1020, 2}, {0x103f, 2}, {0x1040, 3}, {0x9000, 3}};
  for (const Row& row : rows) {
    const GAdr a = gadr_make(row.address);
    EXPECT_EQ(ST_StackFrameFromProcAndAdr(proc, &a), &r.stackFrames[row.frame]) << row.address;
  }
  // Found from any record of the procedure the walk ends the same.
  const STProc* none = &r.procs[1];
  const GAdr a = gadr_make(0x2000);
  EXPECT_EQ(ST_StackFrameFromProc(none), nullptr);
  EXPECT_EQ(ST_FirstStackFrameFromProc(none), nullptr);
  EXPECT_EQ(ST_NumStackFramesFromProc(none), 0);
  EXPECT_EQ(ST_StackFrameFromProcAndAdr(none, &a), nullptr);
  EXPECT_TRUE(messages.all().empty()) << said();

  // A zeroed procedure has no object to search, which leaves a message. The procedure without
  // frames, checked above, stays silent.
  STProc orphan{};
  EXPECT_EQ(ST_StackFrameFromProc(&orphan), nullptr);
  EXPECT_EQ(said(), "[ST_StackFrameFromProc]: null dbg!\n");
}

}  // namespace
