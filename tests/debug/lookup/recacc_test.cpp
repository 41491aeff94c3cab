// Record accessors, source positions and runtime-support names.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbgobj/dbgrec_fixture.h"
#include "namemap/dnm_assembler.h"
#include "namemap/dnmrec_fixture.h"
#include "gen_mem.h"
#include "gen_str.h"
#include "base/st_client.h"
#include "lookup/st_iter.h"
#include "lookup/st_context.h"
#include "symtab/st_dnmload.h"
#include "namemap/st_dnmrec.h"
#include "base/st_message.h"
#include "lookup/st_proc.h"
#include "lookup/st_recacc.h"
#include "symtab/st_symtab.h"
#include "base/st_test_util.h"

namespace {

using sttest::DbgRecords;
using sttest::DnmRecords;
using sttest::Messages;
using sttest::WithoutPrefix;

class RecAcc : public sttest::FreshFlags {};

// The values of a position that points nowhere. The kind is left out on purpose, because setters
// other than the cross-reference one do not write it.
void expect_none(const STSourcePosition& p) {
  EXPECT_EQ(p.iDnm, 0xFFFFFFFFu);
  EXPECT_EQ(p.iSourceFile, -1);
  EXPECT_EQ(p.iLine, -1);
  EXPECT_EQ(p.iCol, -1);
  EXPECT_EQ(p.word, 0u);
}

TEST_F(RecAcc, NameMapStrings) {
  DnmRecords n;
  STDnm* d = n.dnm;
  EXPECT_STREQ(ST_MagicFromDnm(d), "");  // unset strings read ""
  // With no archive name the map's own file name answers, here the name the fixture gave it.
  EXPECT_STREQ(ST_ArchiveOrFileNameFromDnm(d), "query.dnm");
  // The strings are heap copies because they are released together with the name map; a literal
  // must not be stored in these fields.
  d->magic = gen_strdup("M");
  d->origMagic = gen_strdup("O");
  d->updateMagic = gen_strdup("U");
  d->updateOrigMagic = gen_strdup("UO");
  d->execFileName = gen_strdup("/bin/prog");
  d->directory = gen_strdup("/build");
  d->execFileMtime = 77;
  EXPECT_STREQ(ST_MagicFromDnm(d), "M");
  EXPECT_STREQ(ST_OrigMagicFromDnm(d), "O");
  EXPECT_STREQ(ST_UpdateMagicFromDnm(d), "U");
  EXPECT_STREQ(ST_UpdateOrigMagicFromDnm(d), "UO");
  EXPECT_STREQ(ST_ExecFileNameFromDnm(d), "/bin/prog");
  EXPECT_STREQ(ST_DirectoryFromDnm(d), "/build");
  EXPECT_STREQ(ST_ArchiveOrExecFileNameFromDnm(d), "/bin/prog");
  // A map extracted from a symbol archive answers the archive's name.
  d->archiveName = gen_strdup("/syms/prog.sar");
  EXPECT_STREQ(ST_ArchiveNameFromDnm(d), "/syms/prog.sar");
  EXPECT_STREQ(ST_ArchiveOrFileNameFromDnm(d), "/syms/prog.sar");
  EXPECT_STREQ(ST_ArchiveOrExecFileNameFromDnm(d), "/syms/prog.sar");

  const int32_t sf = n.sourceFile("a.c", "src/a.c", "/w/src/a.c");
  const int32_t l = n.label("main", -1);
  // The label has no object (-1), yet it reaches the executable's name, since that comes from the
  // name map and not from a dlo-file record.
  EXPECT_STREQ(ST_ExecFileNameFromLinkLabel(&n.at<STLinkLabel>(STDNM_Labels, l)), "/bin/prog");
  STSourceFile* s = &n.at<STSourceFile>(STDNM_Files, sf);
  EXPECT_STREQ(ST_ExecFileNameFromSourceFile(s), "/bin/prog");
  EXPECT_STREQ(ST_DirectoryFromSourceFile(s), "/build");
  EXPECT_EQ(ST_ExecFileMtimeFromSourceFile(s), 77);
  // These getters answer an empty string for a null map, so callers can compare or print the
  // result without a check.
  for (auto f : {ST_MagicFromDnm, ST_OrigMagicFromDnm, ST_UpdateMagicFromDnm,
                 ST_UpdateOrigMagicFromDnm, ST_ExecFileNameFromDnm, ST_ArchiveNameFromDnm,
                 ST_ArchiveOrExecFileNameFromDnm, ST_ArchiveOrFileNameFromDnm, ST_DirectoryFromDnm})
    EXPECT_STREQ(f(nullptr), "");
  EXPECT_EQ(ST_ExecFileMtimeFromSourceFile(nullptr), 0);
}

TEST_F(RecAcc, LinkLabelFlagsAndSourceFiles) {
  DnmRecords n;
  const int32_t f0 = n.sourceFile("a.c", "src/a.c", "/w/src/a.c");
  const int32_t f1 = n.sourceFile("b.h", "b.h", "");
  const int32_t l = n.label("f", -1);
  STLinkLabel& label = n.at<STLinkLabel>(STDNM_Labels, l);
  label.iFile = f1;
  // The bits are numbered as in the file and set through the flag map, which places them in the
  // record's flag bytes. Clearing bit 7 further down removes the deprecated mark.
  for (int bit : {2, 7, 18}) ST_FlagBytesSetFileBit(STLinkLabelFlagMap, label.flags, bit, true);
  EXPECT_TRUE(ST_IsPreferredLinkLabel(&label));
  EXPECT_TRUE(ST_IsDeprecatedLinkLabel(&label));
  EXPECT_TRUE(ST_IsProcBackedLinkLabel(&label));
  ST_FlagBytesSetFileBit(STLinkLabelFlagMap, label.flags, 7, false);
  EXPECT_FALSE(ST_IsDeprecatedLinkLabel(&label));
  EXPECT_EQ(ST_IFileFromLinkLabel(&label), f1);
  EXPECT_EQ(ST_IFileFromLinkLabel(nullptr), -1);
  EXPECT_FALSE(ST_IsPreferredLinkLabel(nullptr));
  EXPECT_EQ(ST_SourceFileFromLinkLabel(&label), &n.at<STSourceFile>(STDNM_Files, f1));
  EXPECT_EQ(ST_SourceFileFromLinkLabel(nullptr), nullptr);

  const STSourceFile* a = &n.at<STSourceFile>(STDNM_Files, f0);
  const STSourceFile* b = &n.at<STSourceFile>(STDNM_Files, f1);
  EXPECT_STREQ(ST_BaseNameFromSourceFile(a), "a.c");
  EXPECT_STREQ(ST_RelNameFromSourceFile(a), "src/a.c");
  EXPECT_STREQ(ST_FullNameFromSourceFile(a), "/w/src/a.c");
  EXPECT_STREQ(ST_FullOrRelNameFromSourceFile(a), "/w/src/a.c");
  // b has an empty full name, so the relative name stands in for it.
  EXPECT_STREQ(ST_FullOrRelNameFromSourceFile(b), "b.h");
  EXPECT_STREQ(ST_FullOrRelNameFromSourceFile(nullptr), "");
  EXPECT_EQ(ST_ISourceFileFromSourceFile(b), f1);
  EXPECT_EQ(ST_IFileFromSourceFile(a), f0);
  EXPECT_EQ(ST_IFileFromSourceFile(nullptr), -1);
  // The copy has the same contents as record f1 but lies outside the table. An index is therefore
  // a matter of where the record is stored, not of what it holds.
  STSourceFile copy = *b;  // not one of the table's records
  EXPECT_EQ(ST_IFileFromSourceFile(&copy), -1);
  EXPECT_EQ(ST_SourceStateFromSourceFile(nullptr), 2);
  // The state sits above the two lowest bits. 5 << 2 | 1 << 1 is 22, and 22 >> 2 gives 5 again, so
  // bit 1, the mark for an explicit path, must not leak into the state.
  copy.memoryFlags = 5u << 2 | 1u << 1;
  EXPECT_EQ(ST_SourceStateFromSourceFile(&copy), 5);
}

TEST_F(RecAcc, PrimarySourceFiles) {
  struct Case {
    int32_t version;
    int32_t iFile;
    const char* base;
    bool flag2;
    int primary;
  };
  // Up to version 16 the answer is worked out: file 0 is primary even as "x.H", and otherwise the
  // endings .h and .H rule a file out while .hpp does not. From version 17 flag bit 2 alone
  // decides, so file 0 without it is not primary and "x.h" with it is.
  const Case cases[] = {
      {16, 0, "x.H", false, 1},   {16, 3, "x.h", false, 0},  {16, 3, "x.H", false, 0},
      {16, 3, "x.hpp", false, 1}, {16, 3, "x.c", false, 1},  {17, 0, "x.c", false, 0},
      {17, 3, "x.h", true, 1},    {40, 1, "x.cc", true, 1},
  };
  for (const Case& c : cases) {
    DnmRecords n(c.version);
    STSourceFile& s = n.at<STSourceFile>(STDNM_Files, n.sourceFile(c.base, c.base, ""));
    s.iFile = c.iFile;
    ST_FlagBytesSetFileBit(STSourceFileFlagMap, s.flags, 2, c.flag2);
    EXPECT_EQ(ST_IsPrimarySourceFile(&s), c.primary) << c.version << " " << c.base;
  }
  EXPECT_EQ(ST_IsPrimarySourceFile(nullptr), 0);
}

TEST_F(RecAcc, SourceFileHandles) {
  STSymTab* tab = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
  sttest::ClearNameMapSlots(tab);
  DnmRecords n;
  // The map's own index has to agree with the slot it is put in below.
  n.dnm->dnmIndex = 1;
  n.sourceFile("a.c", "a.c", "");
  const int32_t f = n.sourceFile("b.c", "b.c", "");
  STDnm* maps[2] = {nullptr, n.dnm};
  tab->dnms = maps;
  tab->numDnms = 2;
  Messages m;
  STSourceFileHandle h{1, uint32_t(f)};
  EXPECT_EQ(ST_SourceFileFromSourceFileHandle(tab, &h), &n.at<STSourceFile>(STDNM_Files, f));
  // An index of all ones means no source file and is answered with null silently, like a free
  // slot.
  h = {1, 0xFFFFFFFFu};
  EXPECT_EQ(ST_SourceFileFromSourceFileHandle(tab, &h), nullptr);
  h = {0, 0};  // a free slot
  EXPECT_EQ(ST_SourceFileFromSourceFileHandle(tab, &h), nullptr);
  EXPECT_EQ(m.size(), 0u);
  // Slot 1 is good but has just two files, so index 9 is reported. The handle after it fails on
  // the slot, 7 of 2, which makes the second message.
  h = {1, 9};
  EXPECT_EQ(ST_SourceFileFromSourceFileHandle(tab, &h), nullptr);
  h = {7, 0};
  EXPECT_EQ(ST_SourceFileFromSourceFileHandle(tab, &h), nullptr);
  EXPECT_EQ(m.size(), 2u);  // the checked accessors' index errors
  EXPECT_EQ(ST_SourceFileFromSourceFileHandle(nullptr, &h), nullptr);
  // Let go of the stack array and of the map owned by n before the table is freed.
  tab->dnms = nullptr;
  tab->numDnms = 0;
  ST_FreeSymTab(tab);
}

// An object of dlo file 0 of a name map in slot 3: procedures p [0x1000,
// 0x1100), an empty one and q [0x1080, 0x1200); files mapped to name-map
// source files 1 and 0.
struct Program {
  DnmRecords n;
  DbgRecords r;
  Program() {
    n.dnm->dnmIndex = 3;
    n.dloFile("a.o", "a.o");
    // In the name map a.h is 0 and a.c is 1, while the object's own files below are in the
    // opposite order. A mix-up of the two index spaces thus gives a wrong file instead of passing
    // by luck.
    n.sourceFile("a.h", "a.h", "");
    n.sourceFile("a.c", "a.c", "");
    r.sym(11, 0, "a.c", 5);
    // p's symbol does not hold its scope end itself. It holds the index of this aux word, and the
    // word says 3, the symbol q.
    const uint32_t isymAux = uint32_t(r.aux(ST_AT_ISYM, 3));
    r.sym(6, 0, "p", int32_t(isymAux));
    r.sym(6, 0, "e");
    r.sym(6, 0, "q");
    r.sym(8, 0, "", 0);
    r.file("a.c", "a.c", "").iSourceFile = 1;
    r.file("a.h", "a.h", "").iSourceFile = 0;
    // Procedures 0, 1 and 2 belong to symbols 1, 2 and 3, because symbol 0 is the file's. The two
    // numberings are one apart throughout this object.
    STProc& p = r.proc(1, "p");
    p.begin = gadr_make(0x1000);
    p.end = gadr_make(0x1100);
    p.iFile = 0;
    STProc& e = r.proc(2, "e");
    // Begin equals end, so this procedure covers no address, not even 0x1000.
    e.begin = e.end = gadr_make(0x1000);
    STProc& q = r.proc(3, "q");
    // q starts inside p: the addresses 0x1080 to 0x10ff lie in both ranges.
    q.begin = gadr_make(0x1080);
    q.end = gadr_make(0x1200);
    q.iFile = 1;
    r.dbg.dnm = n.dnm;
    r.dbg.iDlo = 0;
    r.bind();
  }
};

TEST_F(RecAcc, ProceduresOfSymbolsAndAddresses) {
  Program g;
  EXPECT_EQ(ST_ProcFromSym(&g.r.syms[3]), &g.r.procs[2]);
  EXPECT_EQ(ST_ProcFromSym(&g.r.syms[1]), &g.r.procs[0]);
  EXPECT_EQ(ST_ProcFromSym(nullptr), nullptr);
  struct Case {
    uint64_t adr;
    int proc;  // -1 none
  };
  // Begin is included and end is not. 0x10ff lies in p and q and goes to p, which comes first;
  // 0x1100 is past p and goes to q. 0x1200 is the end of q and belongs to none.
  for (const Case& c : {Case{0x0fff, -1}, Case{0x1000, 0}, Case{0x10ff, 0}, Case{0x1100, 2},
                        Case{0x11ff, 2}, Case{0x1200, -1}}) {
    const GAdr a = gadr_make(c.adr);
    // The symbol serves to find the object. The file's symbol is passed here, and the address
    // alone picks the procedure.
    EXPECT_EQ(ST_ProcFromSymAndAdr(&g.r.syms[0], &a), c.proc < 0 ? nullptr : &g.r.procs[size_t(c.proc)])
        << std::hex << c.adr;
  }
  const GAdr a = gadr_make(0x1000);
  EXPECT_EQ(ST_ProcFromSymAndAdr(nullptr, &a), nullptr);

  // Scope ends: a procedure's Isym aux word, a block's index, else the next.
  EXPECT_EQ(ST_ISymEndFromSym(&g.r.syms[1], 1), 3);
  STSym block = g.r.syms[4];
  block.st = 7;
  block.index = 12;
  EXPECT_EQ(ST_ISymEndFromSym(&block, 4), 12);
  // This symbol is neither a procedure nor a block, so its end is simply the index passed in plus
  // one: 41 gives 42.
  EXPECT_EQ(ST_ISymEndFromSym(&g.r.syms[4], 41), 42);

  // Frame information.
  STProc& p = g.r.procs[0];
  EXPECT_FALSE(ST_HasFrameInfoFromProc(&p));
  // 0 is a valid index and -1 means none, so a plain test for nonzero would miss this frame
  // record.
  p.iFrameInfo = 0;
  EXPECT_TRUE(ST_HasFrameInfoFromProc(&p));
  EXPECT_TRUE(ST_HasStandardFrameInfoFromProc(&p));
  // The option changes whether the frame information is standard, not whether there is any.
  g.r.dbg.frameOption = 1;
  EXPECT_FALSE(ST_HasStandardFrameInfoFromProc(&p));
  p.iFrameInfo = -1;
  // p has no frame index any more, but a record in the stack-frame table is enough. The table has
  // grown, so it is bound again before the next question.
  g.r.stackFrames.push_back(STStackFrame{gadr_make(0), 0, 1, -1});
  g.r.bind();
  EXPECT_TRUE(ST_HasFrameInfoFromProc(&p));
  EXPECT_FALSE(ST_HasFrameInfoFromProc(nullptr));

  for (uint8_t st = 0; st < 12; ++st) {
    STSym s{};
    s.st = st;
    // Symbols with st 3, 4 and 5 qualify, and their neighbours 2 and 6 do not.
    EXPECT_EQ(ST_IsParamLocalOrLabelSym(&s), st >= 3 && st <= 5) << int(st);
  }
  EXPECT_FALSE(ST_IsParamLocalOrLabelSym(nullptr));
}

TEST_F(RecAcc, ContextsAndSourcePositions) {
  Program g;
  STContext ctx;
  // The symbol table may be null here. The procedure leads to file 1 of its object, and that file
  // maps to source file 0 of the name map.
  ST_InitContextFromProc(&ctx, nullptr, &g.r.procs[2]);
  EXPECT_EQ(ST_ProcFromContext(&ctx), &g.r.procs[2]);
  EXPECT_EQ(ST_FileFromContext(&ctx), &g.r.files[1]);
  EXPECT_EQ(ST_SourceFileFromContext(&ctx), &g.n.at<STSourceFile>(STDNM_Files, 0));
  ctx.dnm = nullptr;  // without a name map the file is not answered
  EXPECT_EQ(ST_FileFromContext(&ctx), nullptr);
  EXPECT_EQ(ST_ProcFromContext(nullptr), nullptr);
  EXPECT_EQ(ST_SourceFileFromContext(nullptr), nullptr);

  STSourcePosition pos;
  // The filler makes a field that is not written show up, since 0x55 bytes match none of the
  // expected values.
  std::memset(&pos, 0x55, sizeof pos);
  EXPECT_EQ(ST_ClearSourcePosition(&pos), 0);
  expect_none(pos);
  EXPECT_EQ(ST_ClearSourcePosition(nullptr), 1);

  std::memset(&pos, 0x55, sizeof pos);
  EXPECT_EQ(ST_SetSourcePositionFromSourceFile(&pos, nullptr, 5, 1), 0);
  expect_none(pos);
  const uint32_t untouched = pos.kind;
  ST_SetSourcePositionFromSourceFile(&pos, &g.n.at<STSourceFile>(STDNM_Files, 1), 5, 1);
  EXPECT_EQ(pos.iDnm, 3u);
  EXPECT_EQ(pos.iSourceFile, 1);
  EXPECT_EQ(pos.iLine, 5);
  EXPECT_EQ(pos.iCol, 1);
  EXPECT_EQ(pos.kind, untouched);

  // The object's file 1 is translated to source file 0, while the line and the column are passed
  // on as given.
  ST_SetSourcePositionFromFile(&pos, &g.r.files[1], 8, 2);
  EXPECT_EQ(pos.iDnm, 3u);
  EXPECT_EQ(pos.iSourceFile, 0);
  EXPECT_EQ(pos.iLine, 8);
  EXPECT_EQ(pos.kind, untouched);
  ST_SetSourcePositionFromFile(&pos, nullptr, 8, 2);
  expect_none(pos);

  // The cross-reference form alone writes the kind.
  STCrossReference x{0, 1, 30, 4, 6};
  // 30, 4 and 6 come out as line, column and kind. A caller that reuses a position after this call
  // therefore keeps the kind 6 until something else writes it.
  ST_SetSourcePositionFromCrossReference(&pos, &g.r.dbg, &x);
  EXPECT_EQ(pos.iDnm, 3u);
  EXPECT_EQ(pos.iSourceFile, 0);
  EXPECT_EQ(pos.iLine, 30);
  EXPECT_EQ(pos.iCol, 4);
  EXPECT_EQ(pos.kind, 6u);
  EXPECT_EQ(pos.word, 0u);
  ST_SetSourcePositionFromCrossReference(&pos, nullptr, &x);
  expect_none(pos);

  STHashDefine mapMacro{};
  // This flag makes iFile an index into the name map's source files. File 1 stays 1; taken as a
  // file of the object it would have become 0.
  mapMacro.flags = ST_HASHDEFINE_FROM_FILE;
  mapMacro.dnm = g.n.dnm;
  mapMacro.iFile = 1;
  mapMacro.iLine = 3;
  mapMacro.iCol = 9;
  ST_SetSourcePositionFromHashDefine(&pos, &mapMacro);
  EXPECT_EQ(pos.iDnm, 3u);
  EXPECT_EQ(pos.iSourceFile, 1);
  EXPECT_EQ(pos.iLine, 3);
  EXPECT_EQ(pos.iCol, 9);
  STHashDefine objMacro{};
  objMacro.dbg = &g.r.dbg;
  objMacro.iFile = 0;  // the object's file 0 is source file 1
  objMacro.iLine = 4;
  // Without the flag the file goes through the macro's object, where file 0 maps to source file 1.
  ST_SetSourcePositionFromHashDefine(&pos, &objMacro);
  EXPECT_EQ(pos.iSourceFile, 1);
  EXPECT_EQ(pos.iLine, 4);
  ST_SetSourcePositionFromHashDefine(&pos, nullptr);
  expect_none(pos);

  // The translation of file indexes on its own: file 1 is source file 0, and a missing file or
  // object gives -1.
  EXPECT_EQ(ST_ISourceFileFromDbgAndIFile(&g.r.dbg, 1), 0);
  EXPECT_EQ(ST_ISourceFileFromDbgAndIFile(&g.r.dbg, -1), -1);
  EXPECT_EQ(ST_ISourceFileFromDbgAndIFile(nullptr, 0), -1);
}

TEST_F(RecAcc, StaticLabelsOfSymbols) {
  // With this flag at 0 the labels added by hand below can be found.
  ST_SetDebugFlagFName("NoLinkLabelSequentialScan", 0);
  Program g;
  // New strings are added for the two symbols, so the object has to be bound again before it is
  // used.
  g.r.syms[1].useName = g.r.str("C::p");  // a member function
  g.r.syms[3].useName = g.r.str("q");
  g.r.bind();
  // Each label names object 0 and the index of its symbol, 1 for p and 3 for q; this pair ties a
  // label to the symbol.
  const int32_t lp = g.n.label("C::p", 0, 1);
  const int32_t lq = g.n.label("q", 0, 3);
  for (int32_t l : {lp, lq})
    ST_FlagBytesSetFileBit(STLinkLabelFlagMap, g.n.at<STLinkLabel>(STDNM_Labels, l).flags, 0, true);
  EXPECT_TRUE(ST_IsStaticLabelSym(&g.r.syms[3]));
  EXPECT_TRUE(ST_IsStaticLabelSym(&g.r.syms[1]));  // C, not C++
  // In C++ a qualified name such as "C::p" is not taken as static even though its label is, while
  // the plain "q" still is. Setting the flag below to 0 turns this exception off.
  g.r.files[0].language = 3;
  EXPECT_FALSE(ST_IsStaticLabelSym(&g.r.syms[1]));
  EXPECT_TRUE(ST_IsStaticLabelSym(&g.r.syms[3]));
  ST_SetDebugFlagFName("FixClassMemXref", 0);
  EXPECT_TRUE(ST_IsStaticLabelSym(&g.r.syms[1]));
  ST_FlagBytesSetFileBit(STLinkLabelFlagMap, g.n.at<STLinkLabel>(STDNM_Labels, lq).flags, 0, false);
  EXPECT_FALSE(ST_IsStaticLabelSym(&g.r.syms[3]));  // a global label
  EXPECT_FALSE(ST_IsStaticLabelSym(&g.r.syms[2]));  // no label at all
  EXPECT_FALSE(ST_IsStaticLabelSym(nullptr));
}

TEST_F(RecAcc, SymbolsMatchAcrossObjects) {
  // Typedef T (C) in two objects, its name differing only in case.
  DbgRecords a, b;
  // Each object gets the same three symbols, except that the first name is in another case in b.
  // Symbol 1 of b thus matches symbol 0 of a exactly.
  for (DbgRecords* r : {&a, &b}) {
    r->file("x.c", "x.c", "");
    r->sym(10, 0, r == &a ? "Tname" : "TNAME");
    r->sym(10, 0, "Tname");
    r->sym(4, 0, "local");
    r->bind();
  }
  EXPECT_FALSE(ST_SymsMatch(&a.syms[0], &b.syms[0]));
  EXPECT_TRUE(ST_SymsMatch(&a.syms[0], &b.syms[1]));
  EXPECT_TRUE(ST_SymsMatch(&a.syms[0], &a.syms[0]));   // the same record
  // The two names are equal, yet inside one object a symbol matches nothing but itself.
  EXPECT_FALSE(ST_SymsMatch(&a.syms[0], &a.syms[1]));  // the same object
  EXPECT_FALSE(ST_SymsMatch(&a.syms[2], &b.syms[2]));  // a Local is never matched
  EXPECT_FALSE(ST_SymsMatch(nullptr, &b.syms[0]));
  // Value and access flags must agree as well. Each is changed alone, and the value is put back
  // before the flags are tried.
  b.syms[1].value = 4;
  EXPECT_FALSE(ST_SymsMatch(&a.syms[0], &b.syms[1]));
  b.syms[1].value = 0;
  b.syms[1].accessFlags = 1;
  EXPECT_FALSE(ST_SymsMatch(&a.syms[0], &b.syms[1]));
  a.files[0].language = 1;  // Fortran compares without case
  // Only a's file became Fortran, and that is enough for "Tname" to match "TNAME".
  EXPECT_TRUE(ST_SymsMatch(&a.syms[0], &b.syms[0]));
}

TEST_F(RecAcc, SectionsAndDloNames) {
  DnmRecords n;
  const int32_t s = n.section(".text", 0x1000, 0x1840);
  const int32_t d = n.dloFile("lib/a.o", "a.o");
  EXPECT_STREQ(ST_NameFromSection(&n.at<STSection>(STDNM_Sections, s)), ".text");
  // The size is the end address minus the start: 0x1840 - 0x1000 = 0x840.
  EXPECT_EQ(ST_SizeFromSection(&n.at<STSection>(STDNM_Sections, s)), 0x840u);
  EXPECT_STREQ(ST_NameFromSection(nullptr), "");
  EXPECT_EQ(ST_SizeFromSection(nullptr), 0u);
  EXPECT_STREQ(ST_DloNameFromDnmAndIDloFile(n.dnm, d), "lib/a.o");
  EXPECT_STREQ(ST_DloNameFromDnmAndIDloFile(n.dnm, -1), "");
  Messages m;
  // The map has one dlo file, so 4 is out of range: the answer is an empty string and one message
  // is logged.
  EXPECT_STREQ(ST_DloNameFromDnmAndIDloFile(n.dnm, 4), "");
  EXPECT_EQ(m.size(), 1u);

  STDbg dbg{};
  EXPECT_STREQ(ST_MagicFromDbg(&dbg), "");
  char magic[] = "MAGIC";
  dbg.magic = magic;
  dbg.fHasSourceInfo = 1;
  EXPECT_STREQ(ST_MagicFromDbg(&dbg), "MAGIC");
  EXPECT_EQ(ST_HasSourceInfoFromDbg(&dbg), 1);
  EXPECT_STREQ(ST_MagicFromDbg(nullptr), "");
  EXPECT_EQ(ST_HasSourceInfoFromDbg(nullptr), 0);

  // The replaced magic comes from the object's dlo-file record.
  EXPECT_STREQ(ST_OrigMagicFromDbg(&dbg), "");  // no name map
  const int64_t orig = n.str("OLD-MAGIC");
  n.at<STDloFile>(STDNM_DloFiles, d).origMagic = orig;
  // The object reaches its record by map and index together, so both are set before the name is
  // asked for.
  dbg.dnm = n.dnm;
  dbg.iDlo = d;
  EXPECT_STREQ(ST_OrigMagicFromDbg(&dbg), "OLD-MAGIC");
  EXPECT_STREQ(ST_OrigMagicFromDbg(nullptr), "");
}

TEST_F(RecAcc, RuntimeSupportNames) {
  // Some names must match in full and others by their beginning. "__throw2" fails because
  // "__throw" is a whole name, while "__sti___" may be followed by anything or nothing. "__sti__"
  // is one underscore short, and "__THROW" shows that case counts.
  const std::pair<const char*, int> cases[] = {
      {"__throw", 1}, {"__sti___file_c_main", 1}, {"__sti___", 1}, {"__buildin_vla_alloc", 1},
      {"_dt_Q2_x", 1}, {"__vek_cxx_guard_acquire", 1}, {"__record_needed_destruction", 1},
      {"__throw2", 0}, {"throw", 0}, {"__THROW", 0}, {"_", 0}, {"", 0}, {"__sti__", 0},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(ST_IsRuntimeSupportName(name), want) << name;
  EXPECT_EQ(ST_IsRuntimeSupportName(nullptr), 0);
}

TEST_F(RecAcc, RuntimeSupportLinkLabels) {
  DnmRecords n;
  // Three kinds of object: without source information, with it, and with it but in Assembly. File
  // bit 5, set below for the last two, marks the source information.
  const int32_t plain = n.dloFile("rt.o", "rt.o");
  const int32_t withSource = n.dloFile("src.o", "src.o", 0);
  const int32_t assembly = n.dloFile("asm.o", "asm.o", 7);
  for (int32_t d : {withSource, assembly})
    ST_FlagBytesSetFileBit(STDloFileFlagMap, n.at<STDloFile>(STDNM_DloFiles, d).flags, 5, true);
  struct Case {
    const char* name;
    int32_t iDbg;
    uint8_t llc;
    int flagBit;  // -1 none
    int askLlc;
    int want;
  };
  // An asked kind of 0 accepts any label, and otherwise it must equal the label's llc. With 3
  // asked, the flagged "main" of kind 2 is refused, but "__throw" is still accepted, since the
  // name test does not look at the kind.
  const Case cases[] = {
      {"__throw", plain, 2, -1, 0, 1},       // by name in an object without source
      {"main", plain, 2, -1, 0, 0},
      {"main", plain, 2, 24, 0, 1},          // flagged
      {"main", plain, 2, 24, 3, 0},          // flagged, but another kind asked
      {"__throw", plain, 2, 24, 3, 1},       // the name still counts
      {"main", withSource, 2, -1, 0, 1},     // neither preferred nor backed by a procedure
      {"main", withSource, 2, 2, 0, 0},
      {"__throw", withSource, 2, 18, 0, 0},  // objects with source are not asked by name
      {"main", withSource, 2, -1, 5, 0},
      {"main", assembly, 2, -1, 0, 0},
      {"__throw", 7, 2, -1, 0, 0},           // beyond the dlo files
      {"__throw", -1, 2, -1, 0, 0},
  };
  for (const Case& c : cases) {
    // Every row adds its own label, and the label is fetched by index after the addition.
    const int32_t l = n.label(c.name, c.iDbg);
    STLinkLabel& label = n.at<STLinkLabel>(STDNM_Labels, l);
    label.llc = c.llc;
    // The flag bit is set after the label exists; -1 leaves the flags as the fixture made them.
    if (c.flagBit >= 0) ST_FlagBytesSetFileBit(STLinkLabelFlagMap, label.flags, c.flagBit, true);
    EXPECT_EQ(ST_IsRuntimeSupportLinkLabel(&label, c.askLlc), c.want)
        << c.name << " " << c.iDbg << " " << c.flagBit << " " << c.askLlc;
  }
  EXPECT_EQ(ST_IsRuntimeSupportLinkLabel(nullptr, 0), 0);
}

TEST_F(RecAcc, RuntimeSupportProcedures) {
  ST_SetDebugFlagFName("NoLinkLabelSequentialScan", 0);
  Program g;
  STProc& p = g.r.procs[0];
  // Without source information the procedure's label decides, here by name.
  const int32_t l = g.n.label("__throw", 0, 1);
  EXPECT_TRUE(ST_IsRuntimeSupportProc(&p));
  // The label is renamed but still belongs to p's symbol, so it is found and now fails the name
  // test.
  g.n.at<STLinkLabel>(STDNM_Labels, l).useName = g.n.str("p");
  EXPECT_FALSE(ST_IsRuntimeSupportProc(&p));
  EXPECT_FALSE(ST_IsRuntimeSupportProc(&g.r.procs[1]));  // no label

  // With source information: a procedure without lines that is neither
  // inline nor address-less, unless it is Assembly.
  g.r.dbg.fHasSourceInfo = 1;
  EXPECT_TRUE(ST_IsRuntimeSupportProc(&p));
  g.r.files[0].language = 7;
  EXPECT_FALSE(ST_IsRuntimeSupportProc(&p));
  g.r.files[0].language = 0;
  // One line stab is enough to show that the procedure was written in source.
  p.iLineStabMax = 1;
  EXPECT_FALSE(ST_IsRuntimeSupportProc(&p));
  p.iLineStabMax = 0;
  for (uint32_t flag : {ST_PROC_FLAG_INLINE, ST_PROC_FLAG_ADDRESS_LESS}) {
    // The flags are assigned, not added, so each pass tests one flag by itself.
    p.procFlags = flag;
    EXPECT_FALSE(ST_IsRuntimeSupportProc(&p));
  }
  EXPECT_FALSE(ST_IsRuntimeSupportProc(nullptr));
}

TEST_F(RecAcc, CxxRuntimeLibraryPaths) {
  // A directory named libcxx or scxx counts in any case and with either kind of slash. It may hold
  // the file directly or with "include" in between, but "a/b" is too deep. "scxxy" fails because
  // the whole directory name must match, and "/scxx" because there it is the file itself.
  const std::pair<const char*, int> cases[] = {
      {"/opt/LIBCXX/string.h", 1},   {"/opt/scxx/include/vector", 1},
      {"/opt/scxx/a/b/vector", 0},   {"scxx/vector", 1},
      {"C:\\rt\\LibCxx\\io.h", 1},   {"/opt/scxxy/io.h", 0},
      {"vector", 0},                 {"", 0},
      {"/scxx", 0},                  {"ab/c/d.h", 0},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(ST_IsCxxRuntimeLibraryPath(path), want) << path;
  EXPECT_EQ(ST_IsCxxRuntimeLibraryPath(nullptr), 0);
}

// Stands in for the client's side of path lookup. The callback counts each call, refuses with 1
// while no answer is set, and otherwise stores a heap copy of the answer in the source file and
// returns 0.
struct Resolver {
  int calls = 0;
  const char* answer = nullptr;
  static int resolve(void* data, STSourceFile* sf) {
    auto* r = static_cast<Resolver*>(data);
    ++r->calls;
    if (r->answer == nullptr) return 1;
    sf->resolvedPath = gen_strdup(r->answer);  // freed with the name map
    return 0;
  }
};

TEST_F(RecAcc, SourceFilePathsThroughTheClient) {
  STClient client;
  STClient_InitDefault(&client);
  // Set after the defaults, which would otherwise overwrite it.
  client.ResolveSourceFileName = &Resolver::resolve;
  Resolver rc;
  // The address of rc is given to the table as client data and arrives as the first argument of
  // the callback.
  STSymTab* tab = ST_CreateSymTab(&client, &rc, nullptr, nullptr);
  ASSERT_NE(tab, nullptr);
  DnmRecords n;
  // A source file reaches the client through its map's symbol table, so this link is needed before
  // a path can be resolved.
  n.dnm->symTab = tab;
  const int32_t f = n.sourceFile("a.c", "src/a.c", "/w/src/a.c");
  STSourceFile* sf = &n.at<STSourceFile>(STDNM_Files, f);

  // With both switches at 0 the client is not asked, and the relative name answers.
  EXPECT_STREQ(ST_PathFromSourceFile(sf, 0, 0), "src/a.c");
  EXPECT_EQ(rc.calls, 0);
  EXPECT_STREQ(ST_PathFromSourceFile(sf, 1, 1), "");  // the client cannot resolve it
  // The second switch decides what happens on failure: 1 gives an empty string, as above, and 0
  // falls back to the relative name. The failure was not remembered, so the client was asked
  // twice.
  EXPECT_STREQ(ST_PathFromSourceFile(sf, 1, 0), "src/a.c");
  EXPECT_EQ(rc.calls, 2);
  rc.answer = "/real/a.c";
  // The third call succeeds and its path is kept in the record. The next two requests are served
  // from there, even the one that does not ask for resolving, so the count stays at 3.
  EXPECT_STREQ(ST_ResolvedPathFromSourceFile(sf), "/real/a.c");
  EXPECT_STREQ(ST_PathFromSourceFile(sf, 1, 1), "/real/a.c");  // reused
  EXPECT_STREQ(ST_PathFromSourceFile(sf, 0, 0), "/real/a.c");
  EXPECT_EQ(rc.calls, 3);
  // An explicit path wins, except for the client's own form.
  sf->explicitPath = gen_strdup("/explicit/a.c");
  // Bit 1 marks the explicit path as set, and the tests of the path below rely on the string and
  // the bit together.
  sf->memoryFlags |= 1u << 1;
  EXPECT_STREQ(ST_PathFromSourceFile(sf, 1, 1), "/explicit/a.c");
  EXPECT_STREQ(ST_ClientPathFromSourceFile(sf, 1, 1), "/real/a.c");
  EXPECT_STREQ(ST_PathFromSourceFile(nullptr, 1, 0), "");
  EXPECT_STREQ(ST_ClientPathFromSourceFile(nullptr, 1, 0), "");

  // A debug object's file record answers through its name-map source file.
  DbgRecords r;
  // The file record has no path state of its own here; it names source file f and gets that
  // record's explicit path without another client call.
  r.file("a.c", "src/a.c", "").iSourceFile = f;
  r.dbg.dnm = n.dnm;
  r.bind();
  EXPECT_STREQ(ST_ResolvedPathFromFile(&r.files[0]), "/explicit/a.c");
  EXPECT_STREQ(ST_PathFromFile(&r.files[0], 0, 0), "/explicit/a.c");
  EXPECT_STREQ(ST_PathFromFile(nullptr, 1, 0), "");
  EXPECT_EQ(rc.calls, 3);

  // n outlives the table, so its link is cleared before the table is freed.
  n.dnm->symTab = nullptr;
  ST_FreeSymTab(tab);
}

TEST_F(RecAcc, DloFileOfALinkLabel) {
  DnmRecords n;
  const int64_t libName = n.str("/usr/lib/libm.so"), libBase = n.str("libm.so");
  STLibrary* lib = n.grow<STLibrary>(STDNM_Libraries, 1);
  lib->name = libName;
  lib->baseName = libBase;
  lib->dnm = n.dnm;
  const int32_t top = n.sourceFile("a.c", "a.c", "");
  const int32_t d = n.dloFile("lib/a.o", "a.o");
  // The object file's name differs from the dlo name "a.o", which keeps the two getters apart.
  const int64_t objBase = n.str("a.obj");
  STDloFile& dlo = n.at<STDloFile>(STDNM_DloFiles, d);
  dlo.iLibrary = 0;
  dlo.objectFileBaseName = objBase;
  dlo.iTopLevelSourceFile = top;
  const int32_t l = n.label("f", d);
  const int32_t none = n.label("g", -1);
  STLinkLabel* label = &n.at<STLinkLabel>(STDNM_Labels, l);
  EXPECT_STREQ(ST_DloBaseNameFromLinkLabel(label), "a.o");
  EXPECT_STREQ(ST_ObjectFileBaseNameFromLinkLabel(label), "a.obj");
  EXPECT_STREQ(ST_LibraryBaseNameFromLinkLabel(label), "libm.so");
  EXPECT_EQ(ST_TopLevelSourceFileFromLinkLabel(label), &n.at<STSourceFile>(STDNM_Files, top));
  // Without a top-level source file the object file's name is not answered either, although the
  // record still holds "a.obj".
  n.at<STDloFile>(STDNM_DloFiles, d).iTopLevelSourceFile = -1;
  EXPECT_STREQ(ST_ObjectFileBaseNameFromLinkLabel(label), "");
  EXPECT_EQ(ST_TopLevelSourceFileFromLinkLabel(label), nullptr);
  const STLinkLabel* orphan = &n.at<STLinkLabel>(STDNM_Labels, none);
  // A label without an object and a null label give the same empty answers.
  for (const STLinkLabel* x : {orphan, static_cast<const STLinkLabel*>(nullptr)}) {
    EXPECT_STREQ(ST_DloBaseNameFromLinkLabel(x), "");
    EXPECT_STREQ(ST_ObjectFileBaseNameFromLinkLabel(x), "");
    EXPECT_STREQ(ST_LibraryBaseNameFromLinkLabel(x), "");
    EXPECT_EQ(ST_TopLevelSourceFileFromLinkLabel(x), nullptr);
    EXPECT_EQ(ST_LanguageFromLinkLabel(x), 0);
  }

  // Language: C++ for a label with distinct names in an object without
  // debug information whose record holds 0.
  EXPECT_EQ(ST_LanguageFromLinkLabel(label), 0);
  ST_FlagBytesSetFileBit(STDloFileFlagMap, n.at<STDloFile>(STDNM_DloFiles, d).flags, 0, true);
  EXPECT_EQ(ST_LanguageFromLinkLabel(label), 0);  // one name index
  // A mangled name at its own offset now differs from the plain name, which is the last condition
  // for assuming C++.
  label->mangledName = n.str("_Z1fv");
  EXPECT_EQ(ST_LanguageFromLinkLabel(label), 3);
  // A nonzero language in the record is taken as it is, and the mangled name no longer matters.
  n.at<STDloFile>(STDNM_DloFiles, d).language = 4;
  EXPECT_EQ(ST_LanguageFromLinkLabel(label), 4);
}

// Slots 1 and 2 hold name maps a and b; the rows, laid down by hand as the
// attach would, put a first except for a context in slot 2.
struct TwoMaps {
  STSymTab* tab = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
  DnmRecords a, b;
  TwoMaps() {
    a.dnm->dnmIndex = 1;
    b.dnm->dnmIndex = 2;
    // "y.o" exists in both maps, at index 1 in a and at index 0 in b, so the index alone shows
    // which map answered.
    a.dloFile("lib/x.o", "x.o");
    a.dloFile("lib/y.o", "y.o");
    b.dloFile("other/y.o", "y.o");
    b.dloFile("lib/z.o", "z.o");
    sttest::ClearNameMapSlots(tab);
    tab->numDnms = 3;
    // The arrays come from the hook allocator because the table releases them when it is freed.
    // Zeroed memory leaves slot 0 free.
    tab->dnms = static_cast<STDnm**>(gen_hook_calloc(3, sizeof(STDnm*)));
    tab->dnms[1] = a.dnm;
    tab->dnms[2] = b.dnm;
    // Each row lists slots in the order to search and ends at -1. The row number is the slot of
    // the context, so a context in slot 2 searches 2 before 1.
    const int32_t rows[3][4] = {{1, 2, -1, 0}, {1, 2, -1, 0}, {2, 1, -1, 0}};
    tab->numSearchOrders = 3;
    tab->searchOrders = static_cast<int32_t**>(gen_hook_calloc(3, sizeof(int32_t*)));
    for (int i = 0; i < 3; ++i) {
      tab->searchOrders[i] = static_cast<int32_t*>(gen_hook_calloc(4, sizeof(int32_t)));
      std::memcpy(tab->searchOrders[i], rows[i], sizeof rows[i]);
    }
  }
  ~TwoMaps() {
    // The slots are emptied first so that freeing the table releases the arrays but not the maps,
    // which a and b free after this body.
    tab->dnms[1] = tab->dnms[2] = nullptr;  // the records free their maps
    ST_FreeSymTab(tab);
  }
};

TEST_F(RecAcc, DloFilesByNameInSearchOrder) {
  TwoMaps m;
  // Starts at the wrong map, so the check below proves that the search wrote it.
  STDnm* out = m.b.dnm;
  EXPECT_EQ(ST_IDloFileFromName(m.tab, nullptr, "lib/y.o", 0, &out), 1);
  EXPECT_EQ(out, m.a.dnm);
  EXPECT_EQ(ST_IDloFileFromDloBaseName(m.tab, nullptr, "y.o"), 1);  // a comes first
  STContext ctx;
  // A context in b selects row 2. The base name "y.o" is then found in b at 0, where a search
  // without a context gave 1 from a.
  ST_InitContextFromDnm(&ctx, m.tab, m.b.dnm);
  EXPECT_EQ(ST_IDloFileFromName(m.tab, &ctx, "y.o", 1, &out), 0);  // b's row puts b first
  EXPECT_EQ(out, m.b.dnm);
  EXPECT_EQ(ST_IDloFileFromDloName(m.tab, nullptr, "lib/z.o"), 1);
  EXPECT_EQ(ST_DloFileFromDloName(m.tab, nullptr, "lib/z.o"), &m.b.at<STDloFile>(STDNM_DloFiles, 1));
  // Names and base names are not mixed.
  EXPECT_EQ(ST_IDloFileFromName(m.tab, nullptr, "z.o", 0, &out), -1);
  // A failed search resets the output map to null and does not leave the last hit in it.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ST_IDloFileFromDloBaseName(m.tab, nullptr, "lib/z.o"), -1);
  EXPECT_EQ(ST_DloFileFromDloName(m.tab, nullptr, "nothing"), nullptr);
  EXPECT_EQ(ST_IDloFileFromDloName(nullptr, nullptr, "lib/z.o"), -1);
  EXPECT_EQ(ST_IDloFileFromDloName(m.tab, nullptr, nullptr), -1);
  EXPECT_EQ(m.tab->dlaFilePointerRefCount, 0);  // every walk was ended
}

TEST_F(RecAcc, UseNamesOfSymbolHandles) {
  TwoMaps m;
  DbgRecords r;
  r.sym(1, 0, "counter");
  r.dbg.dnm = m.b.dnm;
  r.dbg.iDlo = 1;
  r.bind();
  // The loaded object hangs on dlo file 1 of b. The handle names slot 2, dlo file 1 and symbol 0
  // in that order.
  m.b.at<STDloFile>(STDNM_DloFiles, 1).dbg = &r.dbg;
  STSymHandle h{2, 1, 0};
  EXPECT_STREQ(ST_UseNameFromSymHandle(m.tab, &h), "counter");
  // A negative symbol index means no symbol and gives an empty name.
  h.iSym = -1;
  EXPECT_STREQ(ST_UseNameFromSymHandle(m.tab, &h), "");
  h = {2, 0, 0};  // its object is not loaded
  EXPECT_STREQ(ST_UseNameFromSymHandle(m.tab, &h), "");
  EXPECT_STREQ(ST_UseNameFromSymHandle(m.tab, nullptr), "");
}

// Two assembled maps attached in slots 1 and 2: the name searches run over
// their file indexes along the search order.
TEST_F(RecAcc, SourceFileHandlesByName) {
  STSymTab* tab = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
  // Builds a map from the given files and attaches it; slots are filled from 1 upward in the order
  // of the calls. The check inside is an EXPECT because a fatal assertion needs a function that
  // returns void.
  auto attach = [tab](const char* fileName, std::vector<dnmasm::SourceFile> files) {
    dnmasm::Description d;
    d.files = std::move(files);
    STDnm* dnm = dnmasm::Assemble(d, fileName);
    EXPECT_EQ(ST_AttachDnm(tab, dnm, 0, 0), 0);
    return dnm;
  };
  auto file = [](const char* base, const char* rel, const char* full) {
    dnmasm::SourceFile f;
    f.baseName = base;
    f.relName = rel;
    f.fullName = full;
    return f;
  };
  STDnm* a = attach("/h/a.dnm", {file("a.c", "src/a.c", "/w/src/a.c")});
  // b.c is second in this map, so its index 1 cannot be confused with a default of 0.
  STDnm* b = attach("/h/b.dnm", {file("c.c", "src/c.c", "/w/src/c.c"), file("b.c", "src/b.c", "/w/src/b.c")});
  ASSERT_EQ(a->dnmIndex, 1);
  ASSERT_EQ(b->dnmIndex, 2);

  STSourceFileHandle h{0, 0};
  ASSERT_EQ(ST_SourceFileHandleFromName(tab, nullptr, "src/b.c", &h), 0);
  EXPECT_EQ(h.iDnm, 2u);
  EXPECT_EQ(h.iSourceFile, 1u);
  const STSourceFile* sf = ST_SourceFileFromSourceFileHandle(tab, &h);
  ASSERT_NE(sf, nullptr);
  EXPECT_STREQ(ST_RelNameFromSourceFile(sf), "src/b.c");
  struct Row {
    const char* name;
    uint32_t iDnm, iSourceFile;
  } rows[] = {
      {"a.c", 1, 0},         // a bare name: by base name
      {"/w/src/c.c", 2, 0},  // an absolute name: by full name
      {"w/src/a.c", 1, 0},   // by path suffix
  };
  for (const Row& row : rows) {
    // Neither value is a valid answer here, so a search that returns 0 without writing the handle
    // is noticed.
    h = {9, 9};
    ASSERT_EQ(ST_SourceFileHandleFromName(tab, nullptr, row.name, &h), 0) << row.name;
    EXPECT_EQ(h.iDnm, row.iDnm) << row.name;
    EXPECT_EQ(h.iSourceFile, row.iSourceFile) << row.name;
  }
  h = {9, 9};
  // 1 means not found, and a null name or a null handle is answered the same way.
  EXPECT_EQ(ST_SourceFileHandleFromName(tab, nullptr, "none.c", &h), 1);
  EXPECT_EQ(ST_SourceFileHandleFromName(tab, nullptr, nullptr, &h), 1);
  EXPECT_EQ(ST_SourceFileHandleFromName(tab, nullptr, "a.c", nullptr), 1);
  EXPECT_EQ(h.iDnm, 9u);  // untouched when none is found
  EXPECT_EQ(tab->dlaFilePointerRefCount, 0);  // every walk was ended
  // The maps were attached through the regular call and belong to the table, so the slots are not
  // cleared by hand as in the tests above.
  ST_FreeSymTab(tab);
}

}  // namespace
