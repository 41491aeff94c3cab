// Enumerator searches, containing scopes and lookup contexts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbgobj/dbgrec_fixture.h"
#include "namemap/dnm_assembler.h"
#include "namemap/dnmrec_fixture.h"
#include "lookup/st_context.h"
#include "namemap/st_dnm.h"
#include "symtab/st_dnmload.h"
#include "namemap/st_dnmrec.h"
#include "base/st_message.h"
#include "lookup/st_proc.h"
#include "symtab/st_symtab.h"
#include "base/st_test_util.h"

namespace {

using sttest::DbgRecords;
using sttest::DnmRecords;
using sttest::Messages;
using sttest::WithoutPrefix;

// Exercises three kinds of lookup over small hand-built record tables: enumerator searches, the
// scope around a symbol, and filling an STContext from whichever record the caller holds.
// ScopeObject nests symbols whose begin and end records index each other, which is what the enum
// and scope walks follow. ContextProgram links labels, a dlo file, procedures and an object
// record, so that a context started from one record can collect the others. The context tests
// reuse one STContext for several initialisations, so a value left over from an earlier one would
// show up. The last test reaches the same records from a bare address through an attached name
// map.
class Context : public sttest::FreshFlags {};

// One file:
//   0 File f.c
//   1   Enum E { 2 A = 0, 3 B = 5, 4 C = 5, 5 b = 9 } 6 End
//   7   Block { 8 Local x, 9 Block { 10 Local y } 11 End } 12 End
//  13   Namespace N { 14 Namespace M { 15 Block { } 16 End } 17 NsEnd } 18 NsEnd
//  19   Enum D { 20 C = 5 } 21 End
//  22 End of file
struct ScopeObject {
  DbgRecords r;
  // Indexes of the scopes still open, innermost last. Each close() needs an earlier open(),
  // because back() on an empty vector is undefined.
  std::vector<int> ends;
  ScopeObject() {
    open(11, 0, "f.c");
    open(7, 8, "E");
    enumerator("A", 0);
    enumerator("B", 5);
    enumerator("C", 5);
    enumerator("b", 9);
    close(8);
    open(7, 1, "");
    r.sym(4, 0, "x");
    open(7, 1, "");
    r.sym(4, 0, "y");
    close(8);
    close(8);
    open(25, 0, "N");
    open(25, 0, "M");
    open(7, 1, "");
    close(8);
    close(26);
    close(26);
    open(7, 8, "D");
    enumerator("C", 5);
    close(8);
    close(8);
    r.bind();
  }
  void open(uint8_t st, uint8_t stm, const char* name) { ends.push_back(r.sym(st, stm, name)); }
  // Appends an end symbol that holds the index of its begin, then points the begin just past that
  // end. For E the begin is 1 and the end lands at 6, so symbol 1 gets index 7 and symbol 6 gets
  // index 1.
  void close(uint8_t st) {
    const int begin = ends.back();
    ends.pop_back();
    const int end = r.sym(st, r.syms[size_t(begin)].stm, "", begin);
    r.syms[size_t(begin)].index = end + 1;
  }
  void enumerator(const char* name, int64_t value) {
    r.syms[size_t(r.sym(9, 9, name))].value = value;
  }
  STSym* s(int i) { return &r.syms[size_t(i)]; }
};

TEST_F(Context, EnumeratorsByValueNameAndPosition) {
  ScopeObject o;
  int32_t count = -1;
  // B and C both hold 5, and the first in table order is returned. The count covers the
  // enumerators examined: 2 when B matches, 4 when nothing in E equals 7.
  EXPECT_EQ(ST_EnumValSymFromEnumSymAndIntVal(o.s(1), 5, &count), o.s(3));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(ST_EnumValSymFromEnumSymAndIntVal(o.s(1), 7, &count), nullptr);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(ST_EnumValSymFromEnumSymAndIntVal(o.s(1), 0, nullptr), o.s(2));

  // The exact pass first, then the pass ignoring case.
  EXPECT_EQ(ST_EnumValSymFromEnumSymAndName(o.s(1), "b"), o.s(5));
  // B stands before b in the table, so one pass ignoring case would return symbol 3 for both
  // spellings; the exact pass keeps them apart.
  EXPECT_EQ(ST_EnumValSymFromEnumSymAndName(o.s(1), "B"), o.s(3));
  // D holds only C, so "c" fails the exact pass and is found by the second. "A" exists in E alone,
  // which shows that the search stays inside the enum it was given.
  EXPECT_EQ(ST_EnumValSymFromEnumSymAndName(o.s(19), "c"), o.s(20));
  EXPECT_EQ(ST_EnumValSymFromEnumSymAndName(o.s(19), "A"), nullptr);
  int64_t v = -1;
  // The result is a status, 0 for found, 1 for no such name and -1 for a null enum; the value
  // itself comes back through the pointer.
  EXPECT_EQ(ST_IntValFromEnumSymAndName(o.s(1), "b", &v), 0);
  EXPECT_EQ(v, 9);
  EXPECT_EQ(ST_IntValFromEnumSymAndName(o.s(1), "Z", &v), 1);
  EXPECT_EQ(ST_IntValFromEnumSymAndName(nullptr, "b", &v), -1);

  EXPECT_EQ(ST_EnumSymFromEnumValSym(o.s(4)), o.s(1));
  EXPECT_EQ(ST_EnumSymFromEnumValSym(o.s(20)), o.s(19));
  // Positions count from zero inside the enum: symbol 5 is the fourth one after the begin at 1, so
  // its index is 3.
  EXPECT_EQ(ST_EnumValIndexFromEnumValSym(o.s(2)), 0);
  EXPECT_EQ(ST_EnumValIndexFromEnumValSym(o.s(5)), 3);
  // Only the values are compared: symbol 3 is B of E and symbol 20 is C of D, yet both hold 5 and
  // count as the same.
  EXPECT_TRUE(ST_IsSameEnumValue(o.s(3), o.s(4)));
  EXPECT_TRUE(ST_IsSameEnumValue(o.s(3), o.s(20)));
  EXPECT_FALSE(ST_IsSameEnumValue(o.s(2), o.s(3)));
  EXPECT_FALSE(ST_IsSameEnumValue(o.s(3), nullptr));
}

TEST_F(Context, EnumSearchDeliversTheScopeAndStopsBeforeItsEnd) {
  ScopeObject o;
  STEnumSearch search;
  ASSERT_EQ(ST_StartEnumSearchFromSym(&search, o.s(1)), 0);
  std::vector<STSym*> seen;
  while (STSym* s = ST_NextSymInEnumSearch(&search)) seen.push_back(s);
  // Symbol 6, the end of E, is not delivered, and a further call after the last enumerator gives
  // null again.
  EXPECT_EQ(seen, (std::vector<STSym*>{o.s(2), o.s(3), o.s(4), o.s(5)}));
  EXPECT_EQ(ST_NextSymInEnumSearch(&search), nullptr);
  // A null symbol gives 1, whereas a symbol of the wrong kind gives -1 in the next test.
  EXPECT_EQ(ST_StartEnumSearchFromSym(&search, nullptr), 1);
  EXPECT_EQ(ST_NextSymInEnumSearch(&search), nullptr);
}

// Each call receives a symbol of the wrong kind: a block, an enum where an enumerator is due, an
// enumerator where an enum is due, and a file. Each must fail and log one line under its own name,
// in call order.
TEST_F(Context, NonEnumSymbolsAreReported) {
  ScopeObject o;
  Messages m;
  STEnumSearch search;
  EXPECT_EQ(ST_StartEnumSearchFromSym(&search, o.s(7)), -1);
  EXPECT_EQ(ST_EnumSymFromEnumValSym(o.s(1)), nullptr);
  EXPECT_EQ(ST_EnumValSymFromEnumSymAndIntVal(o.s(2), 0, nullptr), nullptr);
  EXPECT_EQ(ST_EnumValSymFromEnumSymAndName(o.s(0), "A"), nullptr);
  EXPECT_EQ(WithoutPrefix(m),
            "[ST_StartEnumSearchFromSym]: bad sym\n"
            "[ST_EnumSymFromEnumValSym]: bad sym\n"
            "[ST_EnumValSymFromEnumSymAndIntVal]: bad sym\n"
            "[ST_EnumValSymFromEnumSymAndName]: bad sym\n");
}

TEST_F(Context, EnumeratorOutsideAnyEnumWalksBackToTheFileOrTableStart) {
  DbgRecords r;
  r.sym(9, 9, "Lost");  // at the table's start
  r.sym(11, 0, "f.c");
  r.sym(9, 9, "Stray");
  r.bind();
  // Symbol 0 has nothing before it and symbol 2 meets the file symbol at 1, so both backward walks
  // must end without an enum.
  EXPECT_EQ(ST_EnumSymFromEnumValSym(&r.syms[0]), nullptr);
  EXPECT_EQ(ST_EnumSymFromEnumValSym(&r.syms[2]), nullptr);
  EXPECT_EQ(ST_EnumValIndexFromEnumValSym(&r.syms[2]), -1);
}

TEST_F(Context, ContainingScopes) {
  ScopeObject o;
  EXPECT_EQ(ST_ContainingBlockSymFromSym(o.s(1)), o.s(0));   // the enum sits in the file
  EXPECT_EQ(ST_ContainingBlockSymFromSym(o.s(7)), o.s(0));   // a block is skipped whole
  // From x at 8 the next symbol is the block at 9, whose index 12 jumps over y and its end. Symbol
  // 12 is an end, and its index names the block at 7.
  EXPECT_EQ(ST_ContainingBlockSymFromSym(o.s(8)), o.s(7));   // past the nested block
  EXPECT_EQ(ST_ContainingBlockSymFromSym(o.s(10)), o.s(9));
  EXPECT_EQ(ST_ContainingBlockSymFromSym(o.s(0)), nullptr);  // nothing outside the file
  EXPECT_EQ(ST_ContainingBlockSymFromSym(nullptr), nullptr);

  // M's index is 18, the end of N, and that end points back to 13.
  EXPECT_EQ(ST_ContainingNamespaceSymFromNamespaceSym(o.s(14)), o.s(13));
  EXPECT_EQ(ST_ContainingNamespaceSymFromNamespaceSym(o.s(13)), nullptr);  // steps over End-of-file
  EXPECT_EQ(ST_ContainingNamespaceSymFromNamespaceSym(o.s(15)), nullptr);  // not a namespace
}

// The walk moves forward by following each scope's index, so an index that does not lead forward
// would make it loop for ever. It must give up with null, both for a scope that points at itself
// and for one that points at an earlier symbol.
TEST_F(Context, ScopeWalkStopsOnABackwardSkip) {
  DbgRecords r;
  r.sym(11, 0, "f.c", 0);  // a scope whose skip points at itself
  r.sym(4, 0, "x");
  r.bind();
  EXPECT_EQ(ST_ContainingBlockSymFromSym(&r.syms[0]), nullptr);
  r.syms[1].st = 7;  // a block whose skip goes back to the file
  r.syms[1].index = 0;
  EXPECT_EQ(ST_ContainingBlockSymFromSym(&r.syms[1]), nullptr);
}

// A name map in slot 2 whose dlo file 1 is a loaded Fortran object with
// two procedures, and dlo file 0 is not loaded.
struct ContextProgram {
  DnmRecords n;
  DbgRecords r;
  int32_t unloadedLabel, loadedLabel;
  // The links run both ways: the object names its map and its dlo index 1, and that dlo entry
  // points back to the object. They are addresses of this struct's own members, so a copy would
  // still point into the original.
  ContextProgram() {
    n.dnm->dnmIndex = 2;
    n.dloFile("a.o", "a.o");
    n.dloFile("b.o", "b.o", 1);
    unloadedLabel = n.label("in_a", 0);
    loadedLabel = n.label("in_b", 1);
    r.sym(6, 0, "p");
    r.sym(6, 0, "q");
    r.file("b.f", "b.f", "/src/b.f").language = 1;
    r.proc(0, "p").iFile = 0;
    r.proc(1, "q").iFile = 0;
    r.dbg.iDlo = 1;
    r.dbg.dnm = n.dnm;
    r.bind();
    n.at<STDloFile>(STDNM_DloFiles, 1).dbg = &r.dbg;
  }
};

TEST_F(Context, InitialisedContexts) {
  ContextProgram p;
  STSymTab* const tab = reinterpret_cast<STSymTab*>(&p);  // only carried, never read
  STContext ctx;
  ASSERT_EQ(ST_InitContext(&ctx, tab), 0);
  EXPECT_EQ(ctx.symTab, tab);
  // All bits set marks an index as not known; zero would not do, since it is a valid index.
  EXPECT_EQ(ctx.iDnm, 0xFFFFFFFFu);
  EXPECT_EQ(ctx.iDbg, 0xFFFFFFFFu);
  EXPECT_EQ(ctx.iProc, 0xFFFFFFFFu);
  EXPECT_EQ(ctx.language, 0);
  EXPECT_EQ(ctx.fNarrowLanguageSearches, 0);
  EXPECT_EQ(ST_InitContext(nullptr, tab), -1);

  // The flag is read when a context is initialised, so it has to be set before the call; the
  // context above was filled earlier and has 0.
  ST_SetDebugFlagFName("narrowLanguageSearches", 1);
  ASSERT_EQ(ST_InitContextFromDnm(&ctx, tab, p.n.dnm), 0);
  EXPECT_EQ(ctx.dnm, p.n.dnm);
  EXPECT_EQ(ctx.iDnm, 2u);
  EXPECT_EQ(ctx.fNarrowLanguageSearches, 1);

  // A label whose object is not loaded: the name map and iDbg, nothing more.
  ASSERT_EQ(ST_InitContextFromLinkLabel(&ctx, tab, &p.n.at<STLinkLabel>(STDNM_Labels, p.unloadedLabel)), 0);
  EXPECT_EQ(ctx.dnm, p.n.dnm);
  EXPECT_EQ(ctx.iDnm, 2u);
  EXPECT_EQ(ctx.iDbg, 0u);
  EXPECT_EQ(ctx.dbg, nullptr);
  EXPECT_EQ(ctx.language, 0);
  EXPECT_EQ(ctx.fIgnoreCase, 0);

  ASSERT_EQ(ST_InitContextFromLinkLabel(&ctx, tab, &p.n.at<STLinkLabel>(STDNM_Labels, p.loadedLabel)), 0);
  EXPECT_EQ(ctx.dbg, &p.r.dbg);
  EXPECT_EQ(ctx.iDbg, 1u);
  EXPECT_EQ(ctx.language, 1);
  EXPECT_EQ(ctx.fLanguageIgnoresCase, 1);
  EXPECT_EQ(ctx.fIgnoreCase, 1);

  // The procedure alone is enough: it leads to its object, whose iDlo gives iDbg 1, and on to the
  // name map, whose dnmIndex gives iDnm 2.
  ASSERT_EQ(ST_InitContextFromProc(&ctx, tab, &p.r.procs[1]), 0);
  EXPECT_EQ(ctx.proc, &p.r.procs[1]);
  EXPECT_EQ(ctx.iProc, 1u);
  EXPECT_EQ(ctx.dbg, &p.r.dbg);
  EXPECT_EQ(ctx.dnm, p.n.dnm);
  EXPECT_EQ(ctx.iDbg, 1u);
  EXPECT_EQ(ctx.iDnm, 2u);
  EXPECT_EQ(ctx.language, 1);
  EXPECT_EQ(ctx.fIgnoreCase, 1);

  ASSERT_EQ(ST_InitContextFromDbg(&ctx, tab, &p.r.dbg), 0);
  // ctx still held procs[1] from the call before, so null here shows that initialising clears what
  // the new source does not supply.
  EXPECT_EQ(ctx.proc, nullptr);
  EXPECT_EQ(ctx.iProc, 0xFFFFFFFFu);
  EXPECT_EQ(ctx.dbg, &p.r.dbg);
  EXPECT_EQ(ctx.language, 1);

  // Records that cannot be used leave the symtab alone in the context.
  DbgRecords orphan;
  orphan.bind();
  for (int which = 0; which < 3; ++which) {
    // The 9 is planted so that the later check for 0 proves a reset. The three passes try an
    // object without a name map, a null procedure and a null label, and each still returns 0.
    ctx.language = 9;
    ASSERT_EQ(which == 0   ? ST_InitContextFromDbg(&ctx, tab, &orphan.dbg)
              : which == 1 ? ST_InitContextFromProc(&ctx, tab, nullptr)
                           : ST_InitContextFromLinkLabel(&ctx, tab, nullptr),
              0);
    EXPECT_EQ(ctx.symTab, tab);
    EXPECT_EQ(ctx.dbg, nullptr);
    EXPECT_EQ(ctx.dnm, nullptr);
    EXPECT_EQ(ctx.language, 0);
  }
  EXPECT_EQ(ST_InitContextForSymTabOnly(&ctx, tab), 1);
}

TEST_F(Context, IgnoreCaseCopyAndHeapContexts) {
  ContextProgram p;
  STContext c;
  ST_InitContext(&c, nullptr);
  // The return value is the previous setting, hence 0 here and 1 when it is switched back. The
  // language's own flag stays untouched.
  EXPECT_EQ(ST_SetContextIgnoreCase(&c, 1), 0);
  EXPECT_EQ(c.fIgnoreCase, 1);
  EXPECT_EQ(c.fLanguageIgnoresCase, 0);
  EXPECT_FALSE(ST_IsCaseSensitiveFromCursor(&c));
  EXPECT_EQ(ST_SetContextIgnoreCase(&c, 0), 1);
  EXPECT_EQ(ST_SetContextIgnoreCase(nullptr, 1), 0);

  STContext* h = ST_NewContextForSymTab(reinterpret_cast<STSymTab*>(&p));
  ASSERT_NE(h, nullptr);
  ST_InitContextFromProc(h, h->symTab, &p.r.procs[0]);
  STContext copy;
  EXPECT_EQ(ST_CopyContext(&copy, h), 0);
  EXPECT_EQ(copy.proc, &p.r.procs[0]);
  EXPECT_EQ(copy.iProc, 0u);
  EXPECT_EQ(copy.language, 1);
  // Copying from null returns 1 and also empties the target, which still held procs[0] from the
  // copy before.
  EXPECT_EQ(ST_CopyContext(&copy, nullptr), 1);
  EXPECT_EQ(copy.symTab, nullptr);
  EXPECT_EQ(copy.proc, nullptr);
  EXPECT_EQ(copy.iDnm, 0xFFFFFFFFu);
  EXPECT_EQ(ST_FreeContext(h), 0);

  STContext* e = ST_NewContext();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->symTab, nullptr);
  EXPECT_EQ(e->iDbg, 0xFFFFFFFFu);
  ST_FreeContext(e);
}

// A symbol table whose slot 1 holds an assembled name map: dlo file 0
// (loaded from the test's records, a Fortran object) with procedure label
// f at [0x2000, 0x2040).
TEST_F(Context, ContextsFromAddresses) {
  DbgRecords r;
  r.sym(6, 0, "f");
  r.file("f.f", "f.f", "").language = 1;
  STProc& f = r.proc(0, "f");
  f.iFile = 0;
  f.begin = gadr_make(0x2000);
  f.end = gadr_make(0x2040);
  dnmasm::Description d;
  d.addressMode = gadr_get_mode();
  dnmasm::Section text;
  text.name = ".text";
  // The section has to enclose the label, which covers 0x2000 up to 0x2040.
  text.begin = 0x1000;
  text.end = 0x3000;
  d.sections.push_back(text);
  dnmasm::DloFile o;
  o.name = o.baseName = "f.o";
  o.language = 1;
  d.dloFiles.push_back(o);
  dnmasm::Label l;
  l.useName = l.mangledName = l.linkName = "f";
  // Both indexes refer to records built above: dlo file 0, and symbol 0, which is f.
  l.iDbg = 0;
  l.iSym = 0;
  l.address = 0x2000;
  l.size = 0x40;
  d.labels.push_back(l);
  STDnm* dnm = dnmasm::Assemble(d, "ctx_adr.dnm");
  ASSERT_NE(dnm, nullptr);
  // Attached, the map names its symtab: labels load their objects through it.
  STSymTab* tab = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(ST_AttachDnm(tab, dnm, 0, 0), 0);
  ASSERT_EQ(dnm->dnmIndex, 1);
  r.dbg.dnm = dnm;
  r.dbg.iDlo = 0;
  r.bind();
  // Puts the test's records in place as the loaded object of dlo file 0, so the address lookup
  // ends at r.procs[0].
  static_cast<STDloFile*>(dnm->slots[STDNM_DloFiles].array)[0].dbg = &r.dbg;

  STContext ctx;
  // 0x2010 lies 0x10 bytes into f, so the lookup has to work by range and not only by start
  // address.
  ASSERT_EQ(ST_InitContextFromAdr32(&ctx, tab, 0x2010), 0);
  EXPECT_EQ(ctx.proc, &r.procs[0]);
  EXPECT_EQ(ctx.dbg, &r.dbg);
  EXPECT_EQ(ctx.dnm, dnm);
  EXPECT_EQ(ctx.iDnm, 1u);
  EXPECT_EQ(ctx.iDbg, 0u);
  EXPECT_EQ(ctx.iProc, 0u);
  EXPECT_EQ(ctx.language, 1);
  EXPECT_EQ(ctx.fLanguageIgnoresCase, 1);
  EXPECT_EQ(ctx.fIgnoreCase, 1);
  // An address no procedure holds leaves the symtab alone.
  const GAdr away = gadr_make(0x10);
  ASSERT_EQ(ST_InitContextFromAdr(&ctx, tab, &away), 0);
  EXPECT_EQ(ctx.symTab, tab);
  EXPECT_EQ(ctx.proc, nullptr);
  EXPECT_EQ(ctx.language, 0);
  EXPECT_EQ(ST_InitContextFromAdr(nullptr, tab, &away), -1);

  // r.dbg belongs to a local variable, so it is detached before the table and its map are freed;
  // otherwise the map would still refer to it during the release.
  static_cast<STDloFile*>(dnm->slots[STDNM_DloFiles].array)[0].dbg = nullptr;  // the test's object
  ST_FreeSymTab(tab);  // with the attached map
}

}  // namespace
