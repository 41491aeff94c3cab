// Cross-reference and source-position lists, the location index, the
// questions over all attached name maps, and progress reporting.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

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

// The sixth field, word, starts at 0. A test that needs two positions differing in nothing else
// changes it afterwards.
STSourcePosition pos(uint32_t slot, int32_t file, int32_t line, int32_t col, uint32_t kind) {
  return STSourcePosition{slot, file, line, col, kind, 0};
}

// Copies the elements out by value, so a result stays usable after the list is sorted, shortened
// or cleared.
std::vector<STSourcePosition> contents(const STList* list) {
  std::vector<STSourcePosition> out;
  for (int32_t i = 0; i < list->count; ++i) out.push_back(*static_cast<STSourcePosition*>(list->items[i]));
  return out;
}

// Leaves word out, so positions that differ just there compare equal, as they do for the sort and
// for duplicate removal.
auto pkey(const STSourcePosition& p) { return std::tuple(p.iDnm, p.iSourceFile, p.iLine, p.iCol, p.kind); }

// ---------------------------------------------------------------------------
// Source-position lists

class PositionLists : public sttest::XrefProgram {};

TEST_F(PositionLists, SortByKindThenPathIgnoringCaseThenSlotLineColumn) {
  // Source files 0 "src/b.c", 1 "src/A.c", 2 "src/a.c" (the same path by
  // case) and 3 "src\c.c".
  make({{"b.c"}, {"A.c"}, {"a.c"}, {"c.c"}}, {}, {}, 43, [](dnmasm::Description& m) {
    // The backslash makes this path sort differently from the others unless the comparison treats
    // it as a slash.
    m.files[3].relName = "src\\c.c";
  });
  STList* list = ST_SourcePositionListCreate(symTab_, 4);
  ASSERT_NE(list, nullptr);
  // The capacity is one more than the number asked for, which leaves room for the null expected
  // after the last element.
  EXPECT_EQ(list->capacity, 5);
  // The first and last entries are equal in all fields. The plain add accepts both, so ten go in
  // here, and the accepted "other" below makes eleven.
  const std::vector<STSourcePosition> in = {
      pos(1, 0, 1, 1, 1),  pos(1, 3, 9, 1, 3),  pos(1, 1, 20, 4, 3), pos(1, 2, 20, 2, 3),
      pos(1, 1, 5, 1, 3),  pos(1, 0, 2, 1, 3),  pos(1, 1, 9, 9, 1),  pos(1, 99, 1, 1, 3),
      pos(2, 0, 1, 1, 3),  pos(1, 0, 1, 1, 1),
  };
  for (const STSourcePosition& p : in) EXPECT_EQ(ST_SourcePositionListAdd(list, &p), 0);
  // Equal positions in all six fields are refused; the word counts.
  EXPECT_EQ(ST_SourcePositionListAddUnique(list, &in[0]), 1);
  // Differs from in[0] in word alone. That is enough for the add to accept it, yet the sort sees a
  // tie with in[0].
  STSourcePosition other = in[0];
  other.word = 1;
  EXPECT_EQ(ST_SourcePositionListAddUnique(list, &other), 0);
  EXPECT_EQ(ST_SourcePositionListAddUnique(nullptr, &other), -1);

  EXPECT_EQ(ST_SortSourcePositionList(list), 0);
  // Kind 1 first ("src/A.c" before "src/b.c"); then "" (no such file, and slot 2 has no map) before the
  // paths; "src/A.c" and "src/a.c" tie and go by line then column; with
  // FixAnyHostPath "src\c.c" sorts as "src/c.c".
  const std::vector<STSourcePosition> want = {
      pos(1, 1, 9, 9, 1), pos(1, 0, 1, 1, 1), pos(1, 0, 1, 1, 1), other,
      pos(1, 99, 1, 1, 3), pos(2, 0, 1, 1, 3), pos(1, 1, 5, 1, 3), pos(1, 2, 20, 2, 3),
      pos(1, 1, 20, 4, 3), pos(1, 0, 2, 1, 3), pos(1, 3, 9, 1, 3),
  };
  // Compared through pkey because three positions tie at the kind-1, line-1 place. Which of them
  // carries the nonzero word after sorting is left open.
  std::vector<STSourcePosition> got = contents(list);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(pkey(got[i]), pkey(want[i])) << i;

  // Duplicate removal compares as the sort does (the word is not part of
  // the order): the three kind-1 positions at line 1 become one.
  EXPECT_EQ(ST_UniqueSourcePositionList(list), 0);
  // Eleven less the two dropped duplicates leaves nine, and items[9] must then be null.
  EXPECT_EQ(list->count, int32_t(want.size()) - 2);
  EXPECT_EQ(list->items[list->count], nullptr);
  EXPECT_EQ(pkey(contents(list)[0]), pkey(want[0]));
  EXPECT_EQ(pkey(contents(list)[1]), pkey(want[1]));
  // want[2] and want[3] were the dropped duplicates, so want[4] moves up to index 2.
  EXPECT_EQ(pkey(contents(list)[2]), pkey(want[4]));
  ST_SourcePositionListFree(list);
}

// Works without a symbol table: the list has no owner, and the positions are told apart by their
// line.
TEST(PositionListsPlain, UniqueOfAAB) {
  STList* list = ST_SourcePositionListCreate(nullptr, -1);
  // A size of -1 allocates no array at creation; the first add has to provide it.
  EXPECT_EQ(list->items, nullptr);
  const STSourcePosition a = pos(1, 0, 3, 1, 3), b = pos(1, 0, 4, 1, 3);
  // The equal pair comes first and b last, so removal must close the gap by moving b from index 2
  // to 1 and then write the null behind it.
  for (const STSourcePosition* p : {&a, &a, &b}) ST_SourcePositionListAdd(list, p);
  EXPECT_EQ(ST_UniqueSourcePositionList(list), 0);
  ASSERT_EQ(list->count, 2);
  EXPECT_EQ(pkey(contents(list)[0]), pkey(a));
  EXPECT_EQ(pkey(contents(list)[1]), pkey(b));
  EXPECT_EQ(list->items[2], nullptr);
  EXPECT_EQ(ST_SourcePositionListClear(list), 0);
  EXPECT_EQ(list->count, 0);
  ST_SourcePositionListFree(list);
}

// ---------------------------------------------------------------------------
// Cross-reference lists

class XrefLists : public sttest::XrefProgram {};

TEST_F(XrefLists, SymbolsOfElementsAndUnimplementedSort) {
  // The symbols are created as x then y, while the references below are added as y then x. A
  // lookup that confused list index with symbol order would therefore fail.
  make({{"a.c", 3, {}, [](STDbg* d, XKeys& k) {
           x_sym(d, k, "x", ST_SC_DATA, ST_ST_STATIC, 0, "x");
           x_sym(d, k, "y", ST_SC_DATA, ST_ST_STATIC, 0, "y");
         }}});
  STDbg* dbg = object(0);
  ASSERT_NE(dbg, nullptr);
  STCrossReferenceList* list = STCrossReferenceList_Create(dbg, 2);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->owner, symTab_);
  EXPECT_EQ(list->dbg, dbg);
  EXPECT_EQ(list->capacity, 3);
  STCrossReference r1{key(0, "y"), 0, 5, 1, 4}, r2{key(0, "x"), 0, 6, 1, 4};
  STCrossReferenceList_Add(list, &r1);
  STCrossReferenceList_Add(list, &r2);
  EXPECT_EQ(STCrossReferenceList_SymFromIndex(list, 0), sym(0, "y"));
  EXPECT_EQ(STCrossReferenceList_SymFromIndex(list, 1), sym(0, "x"));
  // Valid indexes run from 0 to count - 1. Both -1 and 2, the count itself, give null, and the
  // latter must also be reported by message.
  EXPECT_EQ(STCrossReferenceList_SymFromIndex(list, -1), nullptr);
  EXPECT_EQ(STCrossReferenceList_SymFromIndex(list, 2), nullptr);
  EXPECT_NE(said().find("[ST_ListElementGet]: bad ind (2)"), std::string::npos) << said();

  messages.clear();
  EXPECT_EQ(STCrossReferenceList_SortByISym(list), 1);
  // A list from this constructor keeps the caller's pointers, not copies, so r1 and r2 must
  // outlive it. The failed sort must leave their order alone.
  EXPECT_EQ(list->items[0], &r1);
  EXPECT_EQ(list->items[1], &r2);
  EXPECT_NE(said().find("unimplemented: [STCrossReferenceList_SortByISym]"), std::string::npos)
      << said();
  EXPECT_EQ(STCrossReferenceList_Free(list), 0);
  // Without an object there is no owner to take from it, and -1 again means no array until
  // something is added.
  list = STCrossReferenceList_Create(nullptr, -1);
  EXPECT_EQ(list->owner, nullptr);
  EXPECT_EQ(list->items, nullptr);
  STCrossReferenceList_Free(list);
}

TEST(XrefListsPlain, ClearingFreesTheNamesOfFileRecords) {
  // Run under the leak checker: the list frees each name copy once, and
  // passes over the ones already freed (NULL).
  STCrossReferenceList* list =
      STCrossReferenceList_CreateWithCopySize(nullptr, -1, int(sizeof(STFileCrossReference)));
  STFileCrossReference r{};
  // Adding the record hands this string to the list; nothing here frees it.
  r.name = gen_strdup("n1");
  STCrossReferenceList_Add(list, &r);
  r.name = nullptr;
  STCrossReferenceList_Add(list, &r);
  EXPECT_EQ(STCrossReferenceList_Clear(list), 0);
  EXPECT_EQ(list->count, 0);
  // The list is still usable after a clear. This name is left in place so that the free, not a
  // clear, has to release it.
  r.name = gen_strdup("n2");
  STCrossReferenceList_Add(list, &r);
  EXPECT_EQ(STCrossReferenceList_Free(list), 0);
  EXPECT_EQ(STCrossReferenceList_Clear(nullptr), -1);
}

TEST_F(XrefLists, KeepLinkLabelsOfReferencedSymbols) {
  make({{"a.c", 3, {}, [](STDbg* d, XKeys& k) {
           for (const char* n : {"p", "q", "r"}) x_sym(d, k, n, ST_SC_DATA, ST_ST_STATIC, 0, n);
         }}},
       {{"p", 1, 0, "p"}, {"q", 1, 0, "q"}, {"r", 1, 0, "r"}});
  STDbg* dbg = object(0);
  ASSERT_NE(dbg, nullptr);
  // The references name r once and p twice, and q not at all. The order r, p differs from the
  // label order on purpose.
  STCrossReference refs[] = {{key(0, "r"), 0, 1, 1, 4}, {key(0, "p"), 0, 2, 1, 4}, {key(0, "p"), 0, 3, 1, 6}};
  STCrossReferenceList* xrefs = STCrossReferenceList_Create(dbg, 3);
  for (STCrossReference& r : refs) STCrossReferenceList_Add(xrefs, &r);
  STCrossReferenceList* none = STCrossReferenceList_Create(dbg, 0);

  // The call under test shortens the list in place, so each part that needs all three labels
  // builds a new list. The labels themselves are shared between these lists.
  auto labels = [&] {
    STList* l = ST_LinkLabelListCreate(nullptr, 3);
    for (int i = 0; i < 3; ++i) ST_LinkLabelListAdd(l, label(i));
    return l;
  };
  STList* l = labels();
  EXPECT_EQ(ST_KeepLinkLabelsOfCrossReferenceList(l, xrefs, 0), 0);
  // p and r stay in label order, not in the order of the references, and the double reference to p
  // keeps one entry.
  ASSERT_EQ(l->count, 2);
  EXPECT_EQ(l->items[0], label(0));
  EXPECT_EQ(l->items[1], label(2));
  EXPECT_EQ(l->items[2], nullptr);
  // Bit 64 is a temporary mark on the shared label, not on the list. If it stayed set, the next
  // call would take it for a foreign mark and return 6.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(label(i)->flags[3] & 64, 0) << i;
  ST_LinkLabelListFree(l);

  // Nothing referenced: kept whole with keepIfEmpty, emptied without.
  l = labels();
  // This call leaves all three labels in place, so the same list can serve for the next call,
  // which empties it.
  EXPECT_EQ(ST_KeepLinkLabelsOfCrossReferenceList(l, none, 1), 0);
  EXPECT_EQ(l->count, 3);
  EXPECT_EQ(ST_KeepLinkLabelsOfCrossReferenceList(l, none, 0), 0);
  EXPECT_EQ(l->count, 0);
  ST_LinkLabelListFree(l);

  // A label already marked from elsewhere: 6 and nothing changed.
  l = labels();
  // Label 1 is q, which the references don't name. The refusal therefore covers labels in the list
  // that would have been dropped anyway.
  label(1)->flags[3] |= 64;
  EXPECT_EQ(ST_KeepLinkLabelsOfCrossReferenceList(l, xrefs, 0), 6);
  EXPECT_EQ(l->count, 3);
  // The mark has to be taken off by hand, since the refused call changes nothing and the label
  // outlives this list.
  label(1)->flags[3] &= uint8_t(~64);
  // A null list and a list with no array both count as success with nothing to do.
  EXPECT_EQ(ST_KeepLinkLabelsOfCrossReferenceList(nullptr, xrefs, 0), 0);
  STList* empty = ST_LinkLabelListCreate(nullptr, -1);
  EXPECT_EQ(ST_KeepLinkLabelsOfCrossReferenceList(empty, xrefs, 0), 0);
  ST_LinkLabelListFree(empty);
  ST_LinkLabelListFree(l);
  STCrossReferenceList_Free(xrefs);
  STCrossReferenceList_Free(none);
}

// ---------------------------------------------------------------------------
// Location index

// An object with n cross references of random files, lines and columns.
STDbg* object_with_refs(int n, uint32_t seed) {
  // A fixed seed gives the same records on each run, so a failure can be repeated.
  std::mt19937 rng(seed);
  XObject o{"l.c", 0, {"/p/h1.h", "/p/h2.h"}, [](STDbg* d, XKeys& k) {
              for (int i = 0; i < 8; ++i) x_sym(d, k, std::to_string(i), ST_SC_DATA, ST_ST_STATIC, 0, "v" + std::to_string(i));
            }};
  // Few values per field make collisions common: 600 records fall on 3 files of 40 lines, about
  // five to a line, so ties in file and line reach the later sort keys. Files run from 0 to 2,
  // lines from 1 to 40 and columns from 0 to 4.
  for (int i = 0; i < n; ++i)
    o.refs.push_back({std::to_string(rng() % 8), uint8_t(1 + rng() % 8), int32_t(rng() % 3),
                      int32_t(1 + rng() % 40), int32_t(rng() % 5)});
  XKeys keys;
  return sttest::x_build(o, keys);
}

TEST(LocationIndex, LineQueriesMatchBruteForce) {
  STDbg* d = object_with_refs(600, 7);
  ASSERT_NE(d, nullptr);
  const auto* recs = static_cast<const STCrossReference*>(d->tables[STDBG_CROSSREFERENCES].array);
  const int32_t n = d->tables[STDBG_CROSSREFERENCES].count;
  ASSERT_EQ(n, 600);
  // The index table is still empty here. The same count is read again at the end to show that a
  // query filled it.
  EXPECT_EQ(STDbg_TableMaxFromHead(d, STDBG_REFERENCES), 0);
  // The values -1 and 3 lie just outside the three files, and must give null and a count of 0.
  for (int32_t iFile = -1; iFile <= 3; ++iFile) {
    // Starts go past the last line, 40, so that some ranges begin beyond all records.
    for (int32_t first = 0; first <= 42; first += 3) {
      for (int32_t end : {first, first + 1, first + 5, first + 50}) {
        // Preset to a value no query returns, so an untouched count would show up in the empty
        // case.
        int32_t count = -1;
        // The result points at a run of count record numbers, not at the records, which stay in
        // their own table in their original order.
        const int32_t* at = ST_CrossReferenceIndexesFromFileLines(d, iFile, first, end, &count);
        std::vector<int32_t> want, got;
        for (int32_t i = 0; i < n; ++i)
          if (recs[i].iFile == iFile && recs[i].iLine >= first && recs[i].iLine < end) want.push_back(i);
        if (want.empty()) {
          EXPECT_EQ(at, nullptr);
          EXPECT_EQ(count, 0);
          continue;
        }
        ASSERT_NE(at, nullptr) << iFile << " " << first << " " << end;
        got.assign(at, at + count);
        // One run in location order: iFile, iLine, iCol, iSym, kind.
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [&](int32_t a, int32_t b) {
          const STCrossReference &x = recs[a], &y = recs[b];
          return std::tie(x.iFile, x.iLine, x.iCol, x.iSym, x.refType) <
                 std::tie(y.iFile, y.iLine, y.iCol, y.iSym, y.refType);
        }));
        // The run is in location order while want was gathered in ascending record number, so it
        // is sorted by number before comparing. This also catches missing and repeated entries.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want) << iFile << " " << first << " " << end;
      }
    }
  }
  // Built on the first query, with one entry per record.
  EXPECT_EQ(STDbg_TableMaxFromHead(d, STDBG_REFERENCES), n);
  STDbg_Free(d);
}

TEST(LocationIndex, ObjectWithoutCrossReferencesBuildsNothing) {
  STDbg* d = object_with_refs(0, 1);
  ASSERT_NE(d, nullptr);
  // Any nonzero start shows that the query writes 0 even when it returns null.
  int32_t count = 7;
  EXPECT_EQ(ST_CrossReferenceIndexesFromFileLines(d, 0, 0, 100, &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(STDbg_TableMaxFromHead(d, STDBG_REFERENCES), 0);
  EXPECT_EQ(d->tables[STDBG_REFERENCES].array, nullptr);
  // Building for an object with no records succeeds but leaves the array null, so null here is no
  // sign of failure.
  EXPECT_EQ(ST_BuildCrossReferenceLocationIndex(d), 0);
  EXPECT_EQ(d->tables[STDBG_REFERENCES].array, nullptr);
  EXPECT_EQ(ST_BuildCrossReferenceLocationIndex(nullptr), 0);
  EXPECT_EQ(ST_CrossReferenceIndexesFromFileLines(nullptr, 0, 0, 1, &count), nullptr);
  STDbg_Free(d);
}

class LocationIndexOfLoaded : public sttest::XrefProgram {};

TEST_F(LocationIndexOfLoaded, SurvivesAReloadWithMoreTables) {
  make({{"a.c", 3, {}, [](STDbg* d, XKeys& k) { x_sym(d, k, "x", ST_SC_DATA, ST_ST_STATIC, 0, "x"); },
         {{"x", 4, 0, 3, 1}, {"x", 6, 0, 4, 1}}}});
  STDbg* dbg = ST_LoadDloFile(symTab_, dnm(), 0, 8, 1);
  ASSERT_NE(dbg, nullptr);
  int32_t count = 0;
  // This query builds the index while the object is only partly read, which sets up the state the
  // reload must preserve.
  ASSERT_NE(ST_CrossReferenceIndexesFromFileLines(dbg, 0, 3, 5, &count), nullptr);
  EXPECT_EQ(count, 2);
  // Reading the rest of the object keeps the index and its records.
  EXPECT_EQ(ST_ReloadDloFileFromDloFileInfo(dlo(0), 0), 0) << said();
  // The reload fills the existing object instead of replacing it, so pointers held by callers
  // remain good.
  EXPECT_EQ(dlo(0)->dbg, dbg);
  ASSERT_NE(ST_CrossReferenceIndexesFromFileLines(dbg, 0, 4, 5, &count), nullptr);
  EXPECT_EQ(count, 1);
}

// ---------------------------------------------------------------------------
// Progress

struct Call {
  int done, total;
  std::string text;
};
// The progress function is a plain function pointer, so what it records and when it stops are kept
// in globals, reset before each Progress test.
std::vector<Call> g_calls;
// The number of the call from which the recorder asks to stop; a negative value means it doesn't.
int g_stopAfter = -1;
int g_disposed = 0;

// Adds one to the word at each call, so the word later tells how many calls were made since the
// function was installed. With g_stopAfter at 2, the first call returns 0 and the second returns
// 1.
int recorder(int done, int total, const char* text, uint64_t* word) {
  g_calls.push_back({done, total, text != nullptr ? text : "(null)"});
  *word += 1;
  return g_stopAfter >= 0 && int(g_calls.size()) >= g_stopAfter ? 1 : 0;
}
// Adds the word instead of counting calls, so a total of 2 proves that the recorder's own word
// reached the disposer.
void disposer(uint64_t* word) { g_disposed += int(*word); }

class Progress : public sttest::FreshFlagsAndMessages {
 protected:
  void SetUp() override {
    FreshFlagsAndMessages::SetUp();
    g_calls.clear();
    g_stopAfter = -1;
    g_disposed = 0;
  }
  void TearDown() override {
    // The installed function and the stop flag are global, so they would carry over into the next
    // test if a failed check ended this one early.
    ST_EndProgress(nullptr);
    FreshFlagsAndMessages::TearDown();
  }
};

TEST_F(Progress, StopIsStickyUntilEnd) {
  EXPECT_EQ(ST_Progress(0, 1, "x"), 0);  // nothing installed
  ST_SetProgressFcn(recorder);
  g_stopAfter = 2;
  EXPECT_EQ(ST_Progress(-2, 0, "Search"), 0);
  EXPECT_NE(ST_Progress(1, 3, "a"), 0);
  EXPECT_NE(ST_Progress(2, 3, "b"), 0);  // not called again
  // The third report was answered from the stored stop flag, without calling the recorder.
  EXPECT_EQ(g_calls.size(), 2u);
  // Ending returns the stop flag before clearing it, which lets the caller learn that the work was
  // cut short.
  EXPECT_NE(ST_EndProgress(disposer), 0);
  EXPECT_EQ(g_disposed, 2);  // the word the function kept
  // Reset: nothing installed, no stop.
  EXPECT_EQ(ST_Progress(3, 3, "c"), 0);
  // With nothing installed the end reports no stop, and the disposed total stays at 2.
  EXPECT_EQ(ST_EndProgress(disposer), 0);
  EXPECT_EQ(g_disposed, 2);
  // A new function starts with a clear word and flag.
  ST_SetProgressFcn(recorder);
  g_stopAfter = 1;
  g_calls.clear();
  EXPECT_NE(ST_Progress(0, 1, "d"), 0);
  // Installing again without an end in between must also drop the stop that "d" caused, or "e"
  // would return nonzero.
  ST_SetProgressFcn(recorder);
  g_stopAfter = -1;
  EXPECT_EQ(ST_Progress(0, 1, "e"), 0);
  EXPECT_EQ(ST_EndProgress(nullptr), 0);  // no disposer given
  EXPECT_EQ(g_disposed, 2);
}

TEST_F(Progress, DefaultFunctionWarnsAndNeverStops) {
  // The text is compared whole, so an empty string demands silence. A level above the total or
  // equal to -1 is reported, while -2 and -3 pass as special levels. A negative total is reported
  // even with such a level.
  struct Case {
    int done, total;
    const char* said;
  } cases[] = {
      {5, 3, "[ST_DefaultProgressFcn] bad progress level (5, 3)\n"},
      {-1, 3, "[ST_DefaultProgressFcn] bad progress level (-1, 3)\n"},
      {-2, 0, ""},
      {-3, 0, ""},
      {3, 3, ""},
      {-2, -1, "[ST_DefaultProgressFcn] bad workTotal (-2, -1)\n"},
  };
  for (const Case& c : cases) {
    messages.clear();
    EXPECT_EQ(ST_DefaultProgressFcn(c.done, c.total, "t", nullptr), 0);
    EXPECT_EQ(said(), c.said) << c.done << " " << c.total;
  }
  ST_SetDebugFlagFName("reportProgress", 1);
  messages.clear();
  // With the flag on, a bad level is still printed as progress, after its warning.
  EXPECT_EQ(ST_DefaultProgressFcn(5, 3, "obj.dlo", nullptr), 0);
  EXPECT_EQ(said(),
            "[ST_DefaultProgressFcn] bad progress level (5, 3)\nprogress: (5/3)\tobj.dlo\n");
  messages.clear();
  // A null text prints as nothing, but the tab before it remains.
  ST_DefaultProgressFcn(1, 2, nullptr, nullptr);
  EXPECT_EQ(said(), "progress: (1/2)\t\n");
}

// ---------------------------------------------------------------------------
// Questions over all attached name maps

class SymTabQuestions : public sttest::XrefProgram {
 protected:
  // Builds four procedures of 0x40 bytes, 0x100 apart: f0 at 0x1000 up to f3 at 0x1300. The key is
  // taken right after the push, while the procedure's symbol is the last one.
  static void procs(STDbg* d, XKeys& k) {
    uint64_t adr = 0x1000;
    for (const char* n : {"f0", "f1", "f2", "f3"}) {
      GAdr b = gadr_make(adr), e = gadr_make(adr + 0x40);
      STDbgBuild_ProcPush(d, &b, 0, 0, 1, 1, n, n, n);
      k[n] = x_last(d);
      STDbgBuild_ProcPop(d, &e, 2);
      adr += 0x100;
    }
  }
};

TEST_F(SymTabQuestions, HeaderFieldsAndCounts) {
  // Without name maps beyond the special one.
  EXPECT_EQ(ST_SymTabHasNoSections(symTab_), 1);
  EXPECT_EQ(ST_EndianFlagFromSymTab(symTab_), 0);
  GAdr a = ST_TextAdrAFromSymTab(symTab_, nullptr);
  EXPECT_TRUE(gadr_is_invalid(&a));
  // Taken before any map is attached, since the special map's own files are part of the later
  // total.
  const int32_t specialFiles = ST_NumSourceFilesFromSymTab(symTab_);

  make({{"a.c"}, {"b.c", 3, {"/p/h.h"}}}, {}, {}, 43, [](dnmasm::Description& m) {
    m.execMtime = 77;
    m.textAdrB = 0x4000;
    m.finish = [](STDnm* d) {
      d->endianFlag = 1;
      d->optionByteD = 4;
      d->optionByteE = 5;
    };
  });
  // A second map after it: its fields are not the first's.
  dnmasm::Description m2;
  m2.magic = "second";
  m2.textAdrA = 0x9000;
  m2.textAdrB = 0x9100;
  m2.sections.push_back(dnmasm::MakeSection(".text", 0x9000, 0x9100, 1, 1));
  // Set in the second map alone, so the question about this byte must look past the first map.
  m2.finish = [](STDnm* d) { d->optionByteA = 1; };
  STDnm* second = dnmasm::Assemble(m2, dir_ + "/second.dnm");
  ASSERT_NE(second, nullptr);
  attach(second, 2);

  EXPECT_EQ(ST_SymTabHasNoSections(symTab_), 0);
  EXPECT_EQ(ST_EndianFlagFromSymTab(symTab_), 1);
  EXPECT_EQ(ST_OptionByteDFromSymTab(symTab_), 4);
  EXPECT_EQ(ST_OptionByteEFromSymTab(symTab_), 5);
  EXPECT_EQ(ST_ExecMtimeFromSymTab(symTab_), 77u);
  EXPECT_EQ(ST_SymTabHasOptionByteA(symTab_), 1);
  // Each address comes from the first map that has one: A falls through to the second map's
  // 0x9000, while B stops at the first map's 0x4000 and doesn't reach 0x9100.
  a = ST_TextAdrAFromSymTab(symTab_, nullptr);  // the first map has none
  EXPECT_EQ(gadr_to_u64(&a), 0x9000u);
  a = ST_TextAdrBFromSymTab(symTab_, nullptr);
  EXPECT_EQ(gadr_to_u64(&a), 0x4000u);
  EXPECT_EQ(ST_NumSectionsFromSymTab(symTab_), 1);
  // The three added files are a.c, b.c and the header h.h; the second map brings none.
  EXPECT_EQ(ST_NumSourceFilesFromSymTab(symTab_), specialFiles + 3);
  EXPECT_EQ(ST_NumDloFilesFromSymTab(symTab_), ST_NumDloFilesFromSymTab(nullptr) +
                                                   *STDnm_TableCountField(dnm(0), STDNM_DloFiles) + 2);
  EXPECT_EQ(ST_SymTabHasOptionByteA(nullptr), 0);
}

TEST_F(SymTabQuestions, ProcedureLabelCountEndsTheWalkUnderFixSymTabScan) {
  // Two labels belong to procedures and d does not, so the expected count is 2.
  make({{"a.c", 3, {}, procs}}, {{"f0", 2, 0, "f0"}, {"f1", 2, 0, "f1"}, {"d", 1, 0, ""}});
  ST_SetDebugFlagFNumber(STFLAG_noDlaFpCaching, 0);
  // The reference count shows whether a walk over the labels gave back the file pointer it took.
  const int32_t refs = symTab_->dlaFilePointerRefCount;
  EXPECT_EQ(ST_NumProcLinkLabelsFromSymTab(symTab_), 2);
  EXPECT_EQ(symTab_->dlaFilePointerRefCount, refs);
  ST_SetDebugFlagFName("FixSymTabScan", 0);
  EXPECT_EQ(ST_NumProcLinkLabelsFromSymTab(symTab_), 2);
  EXPECT_EQ(symTab_->dlaFilePointerRefCount, refs + 1);  // the walk was left open
  // Gives back the reference the open walk kept, so the count is balanced again before the fixture
  // is torn down.
  ST_UnrefDlaFilePointer(symTab_);
}

// Two tests rank the labels: bit 2 set and bit 0 clear. A label passing both wins, then the first
// with bit 2, then the first with bit 0 clear. A nonzero anyA waives the bit 2 test and anyB the
// bit 0 test; with both waived the first label wins.
TEST_F(SymTabQuestions, PreferredLabel) {
  constexpr uint32_t kBit0 = 1u << 0, kBit2 = 1u << 2;
  struct Case {
    std::vector<uint32_t> flags;  // of the labels f0 to f3, in order
    int anyA, anyB;
    const char* want;
  } cases[] = {
      {{kBit0, kBit2 | kBit0, kBit2, 0}, 0, 0, "f2"},   // bit 2 set and bit 0 clear
      {{kBit0, kBit2 | kBit0, kBit0, 0}, 0, 0, "f1"},   // else the first with bit 2
      {{kBit0, kBit0, 0, kBit2}, 0, 0, "f3"},
      {{kBit0, kBit0, kBit0, 0}, 0, 0, "f3"},           // else the first with bit 0 clear
      {{kBit0, kBit0, kBit0, kBit0}, 0, 0, nullptr},
      {{kBit0, kBit2 | kBit0, kBit2, 0}, 1, 1, "f0"},   // the first label
      {{kBit0, kBit2 | kBit0, kBit2, 0}, 1, 0, "f2"},   // only bit 0 clear counts
      {{kBit0, kBit2 | kBit0, kBit2, 0}, 0, 1, "f1"},   // only bit 2 counts
  };
  for (const Case& c : cases) {
    std::vector<sttest::XLabel> labels;
    for (int i = 0; i < 4; ++i) {
      const std::string n = "f" + std::to_string(i);
      labels.push_back({n, 2, 0, n, c.flags[size_t(i)]});
    }
    // The program is made anew for each case because the flags under test are stored in its
    // labels.
    make({{"a.c", 3, {}, procs}}, labels);
    STProc* p = ST_ProcFromPreferredLabel(symTab_, nullptr, c.anyA, c.anyB);
    // Null is turned into a printable word on both sides, since a std::string can't be built from
    // a null pointer.
    EXPECT_EQ(p != nullptr ? std::string(ST_NameFromProc(p)) : "<none>",
              c.want != nullptr ? c.want : "<none>")
        << c.anyA << c.anyB << " " << c.flags[0] << c.flags[1] << c.flags[2] << c.flags[3];
  }
  EXPECT_EQ(ST_ProcFromPreferredLabel(nullptr, nullptr, 1, 1), nullptr);
}

}  // namespace
