// Record accessors of a loaded debug object.

#include "dbgobj/st_dbgacc.h"

#include <gtest/gtest.h>

#include <functional>

#include "dbgobj/dbgrec_fixture.h"
#include "base/st_test_util.h"

namespace {

using sttest::DbgRecords;

// Checks the record lookups of a debug object against tables built by hand, comparing both the
// record or index answered and the exact text reported. A test appends records to r and then calls
// bind() for the STDbg that the accessors take. Expected pointers point into r's own vectors, so
// tables are filled before binding, and bound again after a later addition. Reports pile up until
// messages is cleared, so said() shows what was reported since the last clear, in order.
class DbgAccTest : public sttest::FreshFlagsAndMessages {
 protected:
  DbgRecords r;
};

TEST_F(DbgAccTest, RecordsFromIndexesCheckTheirBounds) {
  for (int i = 0; i < 3; ++i) r.sym(4, 0);
  r.proc(0);
  r.proc(1);
  r.file("a.c", "a.c", "/a.c");
  // The table sizes set the boundaries probed below: with 3 symbols, index 2 is the last record
  // and 3 the first bad one.
  r.lines.resize(4);
  r.trees.resize(2);
  r.crossRefs.resize(1);
  STDbg* dbg = r.bind();

  using Get = std::function<const void*(STDbg*, int)>;
  // Index -1 stands for "no record" and gives NULL in silence, while other bad indexes are
  // reported with their number. Skip lookups also accept the count itself, since a scope may end
  // just past the last symbol: 3 answers the end of the table, 4 is refused. Line stabs accept the
  // count too, but stay silent when out of range.
  struct Row {
    const char* what;
    Get get;
    int index;
    const void* expect;  // NULL: no record
    const char* message;  // "" for silence
  } rows[] = {
      {"sym 2", STDbg_SymFromISym, 2, &r.syms[2], ""},
      {"sym count", STDbg_SymFromISym, 3, nullptr, "bad iSym (3)"},
      {"sym -1", STDbg_SymFromISym, -1, nullptr, ""},
      {"sym -5", STDbg_SymFromISym, -5, nullptr, "bad iSym (-5)"},
      {"skip count", STDbg_SymSkipFromISymSkip, 3, r.syms.data() + 3, ""},
      {"skip count+1", STDbg_SymSkipFromISymSkip, 4, nullptr, "bad iSym (4)"},
      {"skip -1", STDbg_SymSkipFromISymSkip, -1, nullptr, ""},
      {"file 0", STDbg_FileFromIFile, 0, &r.files[0], ""},
      {"file count", STDbg_FileFromIFile, 1, nullptr, "bad iFile (1)"},
      {"proc count", STDbg_ProcFromIProc, 2, nullptr, "bad iFile (2)"},
      {"proc -5", STDbg_ProcFromIProc, -5, nullptr, "bad iFile (-5)"},
      {"xref count", STDbg_CrossReferenceFromICrossReference, 1, nullptr, "bad iCrossReference (1)"},
      {"tree 1", STDbg_TreeFromITree, 1, &r.trees[1], ""},
      {"tree count", STDbg_TreeFromITree, 2, nullptr, "bad iTree (2)"},
      {"line count", STDbg_LineStabFromILineStab, 4, r.lines.data() + 4, ""},
      {"line count+1", STDbg_LineStabFromILineStab, 5, nullptr, ""},
      {"line -5", STDbg_LineStabFromILineStab, -5, nullptr, ""},
  };
  for (const Row& row : rows) {
    messages.clear();
    EXPECT_EQ(row.get(dbg, row.index), row.expect) << row.what;
    // A reported message ends in a newline that the row leaves out, so "bad iSym (3)" is compared
    // as "bad iSym (3)\n"; a silent row must leave the text empty.
    EXPECT_EQ(said(), *row.message ? std::string(row.message) + "\n" : "") << row.what;
  }

  struct Null {
    Get get;
    const char* name;
  } nulls[] = {
      {STDbg_SymFromISym, "STDbg_SymFromISym"},
      {STDbg_SymSkipFromISymSkip, "STDbg_SymSkipFromISymSkip"},
      {STDbg_FileFromIFile, "STDbg_FileFromIFile"},
      {STDbg_ProcFromIProc, "STDbg_ProcFromIProc"},
      {STDbg_CrossReferenceFromICrossReference, "STDbg_CrossReferenceFromICrossReference"},
      {STDbg_TreeFromITree, "STDbg_TreeFromITree"},
      {STDbg_LineStabFromILineStab, "STDbg_LineStabFromILineStab"},
  };
  for (const Null& n : nulls) {
    messages.clear();
    EXPECT_EQ(n.get(nullptr, 0), nullptr);
    // The report carries the name of the accessor called, so one that reported under another
    // accessor's name would fail here.
    EXPECT_EQ(said(), "[" + std::string(n.name) + "]: null dbg!\n");
  }
}

TEST_F(DbgAccTest, IndexesFromRecords) {
  for (int i = 0; i < 3; ++i) r.sym(4, 0);
  r.trees.resize(2);
  STDbg* dbg = r.bind();

  STSym copy = r.syms[1];  // held outside the table, as variables hold one
  // The copy has no position in the table, so 1 can only come from its own iSym.
  EXPECT_EQ(STDbg_ISymFromSym(dbg, &copy), 1);
  EXPECT_EQ(STDbg_ISymFromSym(dbg, &r.syms[2]), 2);
  EXPECT_EQ(STDbg_ISymFromSym(dbg, nullptr), -1);
  EXPECT_TRUE(messages.all().empty());

  copy.iSym = 7;  // not a valid own index: only the position could tell
  EXPECT_EQ(STDbg_ISymFromSym(dbg, &copy), -1);
  EXPECT_EQ(said(), "bad sym\n");

  messages.clear();
  // With this flag at 0 the position decides and iSym is ignored. Symbol 2 still answers 2
  // although its iSym now says 0, and the copy is refused although its iSym 1 is a valid index.
  ST_SetDebugFlagFNumber(STFLAG_FixSymFromVar, 0);
  r.syms[2].iSym = 0;
  EXPECT_EQ(STDbg_ISymFromSym(dbg, &r.syms[2]), 2);
  copy.iSym = 1;
  EXPECT_EQ(STDbg_ISymFromSym(dbg, &copy), -1);
  EXPECT_EQ(STDbg_ISymFromSym(nullptr, &copy), -1);
  EXPECT_EQ(said(), "bad sym\n[STDbg_ISymFromSym]: null dbg!\n");

  messages.clear();
  STCodeTree outside{};
  EXPECT_EQ(STDbg_ITreeFromTree(dbg, &r.trees[1]), 1);
  // Trees are found by position, so one outside the table has no index. The null tree after it
  // adds no report, which leaves a single "bad tree".
  EXPECT_EQ(STDbg_ITreeFromTree(dbg, &outside), -1);
  EXPECT_EQ(STDbg_ITreeFromTree(dbg, nullptr), -1);
  EXPECT_EQ(said(), "bad tree\n");
}

TEST_F(DbgAccTest, ScopeWalk) {
  // 0 File-Begin, 1 Procedure-Begin (type: Isym 4 then Type-Info), 2 Local,
  // 3 Block-Begin skipping to 5, 4 Block-End opened by 3, 5 Static.
  const int isym = r.aux(4, 5);
  // The Isym entry just before this one holds 5, the symbol that follows the procedure's scope.
  // The procedure symbol stores the index of that aux entry, whereas File-Begin and Block-Begin
  // store the skip index itself.
  r.aux(0, 0x0600);
  r.sym(11, 1, "a.c", 6);
  r.sym(6, 3, "f", isym);
  r.sym(4, 0, "x");
  r.sym(7, 4, "", 5);
  r.sym(8, 4, "", 3);
  r.sym(2, 0, "y");
  STDbg* dbg = r.bind();

  EXPECT_EQ(STDbg_SymSkipFromSym(dbg, &r.syms[0]), r.syms.data() + 6);  // just past the table
  // Goes through the aux table: symbol 1 holds aux index 0, and that entry holds 5.
  EXPECT_EQ(STDbg_SymSkipFromSym(dbg, &r.syms[1]), &r.syms[5]);
  // A symbol that opens no scope skips to the one after it.
  EXPECT_EQ(STDbg_SymSkipFromSym(dbg, &r.syms[2]), &r.syms[3]);
  EXPECT_EQ(STDbg_ISymSkipFromSym(dbg, &r.syms[3]), 5);
  EXPECT_EQ(STDbg_ISymSkipFromSym(dbg, &r.syms[5]), 6);
  // The last symbol is the one before the skip target: 5 - 1 = 4 for the block and 6 - 1 = 5 for
  // the file. A plain symbol is its own last symbol.
  EXPECT_EQ(STDbg_LastSymFromSym(dbg, &r.syms[3]), &r.syms[4]);
  EXPECT_EQ(STDbg_LastSymFromSym(dbg, &r.syms[0]), &r.syms[5]);
  EXPECT_EQ(STDbg_LastSymFromSym(dbg, &r.syms[2]), &r.syms[2]);
  EXPECT_EQ(STDbg_ISymBeginFromEndSym(dbg, &r.syms[4]), 3);
  EXPECT_EQ(STDbg_SymSkipFromSym(dbg, nullptr), nullptr);
  EXPECT_EQ(STDbg_ISymSkipFromSym(dbg, nullptr), -1);
  EXPECT_TRUE(messages.all().empty()) << said();

  // Only an end symbol holds the index of its begin symbol, so a Block-Begin is refused by type.
  EXPECT_EQ(STDbg_ISymBeginFromEndSym(dbg, &r.syms[3]), -1);
  EXPECT_EQ(said(), "bad sym type\n");

  // A damaged skip index that points back (or at the symbol itself) has no
  // last symbol: the record before it is not in the scope.
  messages.clear();
  // Skip 0 would put the last symbol at -1 and skip 3 at 2, both before symbol 3 where the scope
  // begins.
  for (int32_t skip : {0, 3}) {
    r.syms[3].index = skip;
    EXPECT_EQ(STDbg_LastSymFromSym(dbg, &r.syms[3]), nullptr) << skip;
  }
  r.syms[0].index = 0;
  EXPECT_EQ(STDbg_LastSymFromSym(dbg, &r.syms[0]), nullptr);
  EXPECT_TRUE(messages.all().empty()) << said();

  // A procedure whose type has no Isym entry.
  r.syms[1].index = -1;
  // Aux index -1 means no entry and is not reported by itself, so only the procedure's complaint
  // appears. Index 9 below is reported twice, first by the aux lookup and then by the procedure.
  EXPECT_EQ(STDbg_SymSkipFromSym(dbg, &r.syms[1]), nullptr);
  EXPECT_EQ(said(), "proc sym has bad index\n");
  r.syms[1].index = 9;  // past the aux table
  messages.clear();
  EXPECT_EQ(STDbg_ISymSkipFromSym(dbg, &r.syms[1]), -1);
  EXPECT_EQ(said(), "bad iAux (9)\nproc sym has bad index\n");
}

TEST_F(DbgAccTest, AuxEntriesWithExpectedKinds) {
  r.aux(0, 0x11);   // 0
  r.aux(1, 0x22);   // 1
  r.aux(4, 0x33);   // 2
  r.aux(13, 0x44);  // 3
  STDbg* dbg = r.bind();

  EXPECT_EQ(STDbg_RealIAuxFromIAux(dbg, -1), -1);
  // Without indirects an index maps to itself.
  EXPECT_EQ(STDbg_RealIAuxFromIAux(dbg, 3), 3);
  EXPECT_EQ(STDbg_AuxTypeFromIAux(dbg, 2), 4);
  EXPECT_EQ(STDbg_AuxFromIAux(dbg, 1, 1), &r.auxs[1]);
  EXPECT_EQ(STDbg_iAuxFromNext(dbg, &r.auxs[1]), 2);
  EXPECT_EQ(STDbg_AuxFromNext(dbg, &r.auxs[1], 4), &r.auxs[2]);
  // Tests the two entries after the given one, here 1 and 2 with kinds 1 and 4, and answers the
  // first of them.
  EXPECT_EQ(STDbg_AuxFromNext2(dbg, &r.auxs[0], 1, 4), &r.auxs[1]);
  EXPECT_EQ(STDbg_iAuxFromNext(dbg, nullptr), -1);
  EXPECT_TRUE(messages.all().empty()) << said();

  // A kind mismatch warns and still answers the word.
  EXPECT_EQ(STDbg_AuxFromIAux(dbg, 1, 0), &r.auxs[1]);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(said(), "bad real aux type request (1, 0)\n");
  EXPECT_EQ(messages.all()[0].level, unsigned(GEN_MSG_WARNING));
  messages.clear();
  EXPECT_EQ(STDbg_AuxFromIAux(dbg, 1, 257), &r.auxs[1]);  // compared as a byte: 257 is kind 1
  EXPECT_TRUE(messages.all().empty());

  struct Bad {
    std::function<const void*()> call;
    const char* message;
  } bad[] = {
      {[&] { return STDbg_AuxFromIAux(dbg, 4, 0); }, "bad iAux (4)\n"},
      {[&] { return STDbg_AuxFromIAux(dbg, -5, 0); }, "bad iAux (-5)\n"},
      {[&] { return STDbg_AuxFromNext(dbg, &r.auxs[3], 0); }, "bad iAux (4)\n"},
      // The pair (last entry, beyond) does not exist.
      {[&] { return STDbg_AuxFromNext2(dbg, &r.auxs[1], 4, 13); }, ""},
      {[&] { return STDbg_AuxFromNext2(dbg, &r.auxs[2], 13, 0); }, "bad iAux (3)\n"},
      {[&] { return STDbg_AuxFromIAux(nullptr, 0, 0); }, "[STDbg_RealIAuxFromIAux]: null dbg!\n"},
      {[&] { return STDbg_AuxFromActualIAux(nullptr, 0, 0); }, "[STDbg_AuxFromActualIAux]: null dbg!\n"},
      {[&] { return STDbg_AuxFromNext2(nullptr, &r.auxs[0], 0, 0); }, "[STDbg_AuxFromNext2]: null dbg!\n"},
  };
  for (const Bad& b : bad) {
    messages.clear();
    const void* got = b.call();
    // The row with no message asks for entries 2 and 3 with their true kinds 4 and 13. That pair
    // exists, so NULL is required only of the rows that report.
    if (*b.message) {
      EXPECT_EQ(got, nullptr) << b.message;
    }
    EXPECT_EQ(said(), b.message);
  }

  messages.clear();
  // Entry 1 has kind 1, not 0. As with a single entry, the mismatch is reported and the word is
  // answered anyway; the text gives the first index and both requested kinds.
  EXPECT_EQ(STDbg_AuxFromNext2(dbg, &r.auxs[0], 0, 4), &r.auxs[1]);
  EXPECT_EQ(said(), "bad aux pair type request (1, 0, 4) \n");

  // IAux Indirects map the indexes symbols hold to real entries.
  r.iauxIndirects = {3, 0, 9};
  dbg = r.bind();
  messages.clear();
  // Indirects {3, 0, 9} send index 0 to entry 3 and index 1 to entry 0. Index 2 leads to 9, past
  // the four entries, so the report names 9. Index 3 is past the indirects themselves, so the
  // report names 3.
  EXPECT_EQ(STDbg_RealIAuxFromIAux(dbg, 0), 3);
  EXPECT_EQ(STDbg_AuxFromIAux(dbg, 1, 0), &r.auxs[0]);
  EXPECT_EQ(STDbg_RealIAuxFromIAux(dbg, 2), -1);
  EXPECT_EQ(STDbg_RealIAuxFromIAux(dbg, 3), -1);
  EXPECT_EQ(said(), "bad iAux (9)\nbad iAux (3)\n");
}

TEST_F(DbgAccTest, DnValues) {
  // Kind 7 holds a low word and kind 14 right after it the high word. The entries are 0 and 1 for
  // a pair, 2 for a low word alone and 3 for an unrelated kind.
  const int lo = r.aux(7, 0x00000001);
  r.aux(14, 0x00000002);
  const int alone = r.aux(7, 0xFFFFFFFF);
  const int other = r.aux(0, 5);
  STDbg* dbg = r.bind();
  int64_t v = 0;

  dbg->version = 36;
  // The answer is the last entry used, so a caller can go on from it: for the pair that is the
  // high word, and the value is 2 * 2^32 + 1.
  EXPECT_EQ(STDbg_AuxDnValFromRealIAux(dbg, lo, &v, 0), &r.auxs[lo + 1]);
  EXPECT_EQ(v, 0x0000000200000001);
  EXPECT_EQ(STDbg_AuxDnValFromIAux(dbg, alone, &v, 0), &r.auxs[alone]);
  // From version 36 a low word with no high word after it is sign-extended, even though the last
  // argument is 0.
  EXPECT_EQ(v, -1);
  EXPECT_EQ(STDbg_AuxDnValFromNext(dbg, &r.auxs[lo + 1], &v, 0), &r.auxs[alone]);
  EXPECT_EQ(v, -1);

  dbg->version = 35;  // no high words; signedness by the caller
  // The high word is passed over at this version, so the answer is the low entry and the value is
  // 1.
  EXPECT_EQ(STDbg_AuxDnValFromRealIAux(dbg, lo, &v, 1), &r.auxs[lo]);
  EXPECT_EQ(v, 1);
  STDbg_AuxDnValFromRealIAux(dbg, alone, &v, 0);
  EXPECT_EQ(v, 0xFFFFFFFF);
  STDbg_AuxDnValFromRealIAux(dbg, alone, &v, 1);
  EXPECT_EQ(v, -1);
  EXPECT_TRUE(messages.all().empty()) << said();

  // Preset to something other than -1, to show that a failed lookup stores -1 itself. With a null
  // object the value is left alone, hence the 7 further down.
  v = 0;
  EXPECT_EQ(STDbg_AuxDnValFromRealIAux(dbg, -1, &v, 0), nullptr);
  EXPECT_EQ(v, -1);
  v = 0;
  EXPECT_EQ(STDbg_AuxDnValFromRealIAux(dbg, other, &v, 0), nullptr);
  EXPECT_EQ(v, -1);
  v = 7;
  EXPECT_EQ(STDbg_AuxDnValFromRealIAux(nullptr, 0, &v, 0), nullptr);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(said(), "bad iAux for atDn val (3)\n[STDbg_AuxDnValFromRealIAux]: null dbg!\n");
}

TEST_F(DbgAccTest, ProcedureOfProcedureSymbolThroughTheCache) {
  struct Case {
    std::vector<int32_t> iSyms;
    // The procOrder expected after the lookups: 2 when the iSyms are out of order (15 after 20), 1
    // when three ascend, and still 0 with only two procedures.
    uint8_t order;
  } cases[] = {{{10, 20, 15}, 2}, {{10, 20, 30}, 1}, {{10, 20}, 0}};
  for (const Case& c : cases) {
    DbgRecords d;
    for (int32_t s : c.iSyms) d.proc(s);
    STDbg* dbg = d.bind();
    // Looks up from the last procedure to the first; testing before the decrement lets the
    // unsigned i stop at 0 without wrapping.
    for (size_t i = c.iSyms.size(); i-- > 0;) {
      EXPECT_EQ(STDbg_ProcFromProcISym(dbg, c.iSyms[i]), &d.procs[i]);
      EXPECT_EQ(dbg->procCacheIndex, int32_t(i));
    }
    EXPECT_EQ(dbg->procOrder, c.order);
  }

  // A neighbour of the cached procedure moves the cache by one, without a
  // search: a search would find the first of the duplicated iSyms.
  for (int32_t s : {10, 20, 30, 20}) r.proc(s);
  STDbg* dbg = r.bind();
  dbg->procCacheIndex = 2;
  // Both neighbours of index 2 have iSym 20. Answering 3 shows that the following procedure is
  // tried before the preceding one.
  EXPECT_EQ(STDbg_ProcFromProcISym(dbg, 20), &r.procs[3]);
  EXPECT_EQ(dbg->procCacheIndex, 3);
  EXPECT_EQ(dbg->procOrder, 0);
  EXPECT_EQ(STDbg_ProcFromProcISym(dbg, 30), &r.procs[2]);
  EXPECT_EQ(dbg->procCacheIndex, 2);

  // An object being built keeps searching linearly.
  dbg->procCacheIndex = -1;
  int building = 0;
  // Any non-null pointer marks the object as being built; the int is only an address and is not
  // read here. It is a local, so build is cleared again below.
  dbg->build = &building;
  EXPECT_EQ(STDbg_ProcFromProcISym(dbg, 20), &r.procs[1]);
  EXPECT_EQ(dbg->procOrder, 0);
  dbg->build = nullptr;

  EXPECT_EQ(STDbg_ProcFromProcISym(dbg, -1), nullptr);
  EXPECT_TRUE(messages.all().empty()) << said();
  EXPECT_EQ(STDbg_ProcFromProcISym(dbg, 25), nullptr);
  dbg->procCacheIndex = 99;  // a stale cache is not trusted
  EXPECT_EQ(STDbg_ProcFromProcISym(dbg, 10), &r.procs[0]);
  EXPECT_EQ(STDbg_ProcFromProcISym(nullptr, 10), nullptr);
  EXPECT_EQ(said(), "bad proc iSym (25)\n[STDbg_ProcFromProcISym]: null dbg!\n");
}

TEST_F(DbgAccTest, FilesAndLineStabsByMagic) {
  r.sym(11, 1, "b.c");
  r.sym(11, 1, "zz.c");
  r.file("a.c", "a.c", "/a.c");
  r.file("b.c", "b.c", "/b.c");
  r.lines.resize(5);
  // Magics 100 to 104 differ from the indexes 0 to 4, so a lookup that confused the two would
  // fail.
  for (int i = 0; i < 5; ++i) r.lines[i].iLineStabMagic = 100 + i;
  STProc& p = r.proc(0);
  p.iLineStab = 1;
  // The end is exclusive: the procedure owns line stabs 1 to 3, with magics 101 to 103. Magics 100
  // and 104 exist in the table but are not found for it.
  p.iLineStabMax = 4;
  STDbg* dbg = r.bind();
  char name[] = "obj.dbo";
  dbg->fileName = name;

  // Files match by string offset, the same strings stored twice differ.
  r.syms[0].useName = r.files[1].relName;
  EXPECT_EQ(STDbg_FileFromFileISym(dbg, 0), &r.files[1]);
  EXPECT_EQ(STDbg_FileFromFileISym(dbg, 1), nullptr);
  EXPECT_EQ(STDbg_FileFromFileISym(dbg, -1), nullptr);
  EXPECT_EQ(said(), "bad file iSym (1)\n");

  messages.clear();
  EXPECT_EQ(STDbg_LineStabFromProcAndILineStabMagic(dbg, &r.procs[0], 0, 103), &r.lines[3]);
  // Magic -1 gives NULL without a report even when the third argument is 0; passing 1 there
  // silences a failed search.
  EXPECT_EQ(STDbg_LineStabFromProcAndILineStabMagic(dbg, &r.procs[0], 0, -1), nullptr);
  EXPECT_EQ(STDbg_LineStabFromProcAndILineStabMagic(dbg, &r.procs[0], 1, 104), nullptr);
  EXPECT_TRUE(messages.all().empty());
  EXPECT_EQ(STDbg_LineStabFromProcAndILineStabMagic(dbg, &r.procs[0], 0, 100), nullptr);
  EXPECT_EQ(said(), "bad iLineStabMagic (100) for \"obj.dbo\"\n");

  // iLineStab -1 with a max (which the record check lets through) has no
  // line stabs; a max past the table stops at the table.
  messages.clear();
  r.procs[0].iLineStab = -1;
  r.lines[0].iLineStabMagic = -1;
  EXPECT_EQ(STDbg_LineStabFromProcAndILineStabMagic(dbg, &r.procs[0], 1, 100), nullptr);
  r.procs[0].iLineStab = 3;
  r.procs[0].iLineStabMax = 1000;
  // The range 3 to 1000 is cut to the five line stabs present, so index 4 is still found and 999
  // ends in a report instead of a read past the table.
  EXPECT_EQ(STDbg_LineStabFromProcAndILineStabMagic(dbg, &r.procs[0], 0, 104), &r.lines[4]);
  EXPECT_EQ(STDbg_LineStabFromProcAndILineStabMagic(dbg, &r.procs[0], 0, 999), nullptr);
  dbg->fileName = nullptr;
  EXPECT_EQ(STDbg_LineStabFromProcAndILineStabMagic(dbg, &r.procs[0], 0, 998), nullptr);
  EXPECT_EQ(said(), "bad iLineStabMagic (999) for \"obj.dbo\"\nbad iLineStabMagic (998) for \"\"\n");
}

TEST_F(DbgAccTest, UpdateLinks) {
  for (int i = 0; i < 4; ++i) r.sym(4, 0);
  // Two links for four symbols: symbol 0 was copied to 2, symbol 1 has no link, and symbols 2 and
  // 3 lie past this table.
  r.symCopyForward = {2, -1};
  STDbg* dbg = r.bind();

  EXPECT_EQ(STDbg_ISymCopyForwardUpdateLinkFromSym(dbg, &r.syms[0]), 2);
  EXPECT_EQ(STDbg_ISymCopyForwardUpdateLinkFromSym(dbg, &r.syms[1]), -1);
  EXPECT_EQ(STDbg_ISymCopyForwardUpdateLinkFromSym(dbg, &r.syms[3]), -1);  // past the table
  dbg->version = 15;
  // Links are honoured from version 16 on; below that the answer is -1 even for a symbol that has
  // one.
  EXPECT_EQ(STDbg_ISymCopyForwardUpdateLinkFromSym(dbg, &r.syms[0]), -1);
  dbg->version = 16;
  EXPECT_EQ(STDbg_ISymCopyForwardUpdateLinkFromSym(dbg, nullptr), -1);
  EXPECT_TRUE(messages.all().empty());
  STSym stray{};
  stray.iSym = 99;
  EXPECT_EQ(STDbg_ISymCopyForwardUpdateLinkFromSym(dbg, &stray), -1);
  EXPECT_TRUE(messages.contains("bad iSymCopyForwardUpdateLink (")) << said();
  messages.clear();
  EXPECT_EQ(STDbg_ISymCopyForwardUpdateLinkFromSym(nullptr, &stray), -1);
  EXPECT_EQ(said(), "[STDbg_ISymCopyForwardUpdateLinkFromSym]: null dbg!\n");

  // The hooks answer the neighbours; no hook, no neighbour.
  messages.clear();
  STDbg update{};
  dbg->build = &update;
  dbg->nextUpdate = sttest::UpdateInBuildSlot;
  update.build = dbg;
  update.prevUpdate = sttest::UpdateInBuildSlot;
  EXPECT_EQ(STDbg_NextUpdate(dbg), &update);
  EXPECT_EQ(STDbg_PrevUpdate(&update), dbg);
  // The build slot of update is filled, but its nextUpdate hook is null, so there is no neighbour
  // to answer.
  EXPECT_EQ(STDbg_NextUpdate(&update), nullptr);
  EXPECT_EQ(STDbg_PrevUpdate(dbg), nullptr);
  // A null object is silent here but reported by STDbg_PrevUpdate, so the two are checked apart.
  EXPECT_EQ(STDbg_NextUpdate(nullptr), nullptr);
  EXPECT_TRUE(messages.all().empty());
  EXPECT_EQ(STDbg_PrevUpdate(nullptr), nullptr);
  EXPECT_EQ(said(), "[STDbg_PrevUpdate]: null dbg!\n");
  // update is a local of this test while r outlives it, so the pointer must not stay behind.
  dbg->build = nullptr;
}

}  // namespace
