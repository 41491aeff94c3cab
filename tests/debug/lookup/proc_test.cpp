// Procedure records, line stabs, languages and producer properties.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbgobj/dbgrec_fixture.h"
#include "namemap/dnmrec_fixture.h"
#include "gen_mem.h"
#include "lookup/st_context.h"
#include "namemap/st_dnmrec.h"
#include "base/st_message.h"
#include "lookup/st_proc.h"
#include "symtab/st_symtab.h"
#include "base/st_test_util.h"
#include "var/st_var.h"
#include "var/st_varname.h"

namespace {

using sttest::DbgRecords;
using sttest::DnmRecords;
using sttest::Messages;
using sttest::WithoutPrefix;

class Proc : public sttest::FreshFlags {};

// The result is a heap string that the caller must release, so it is copied into a std::string
// first. This holds for a null name as well, which yields an empty string.
std::string bare(const char* name, int dropQualifiers) {
  char* s = ST_ProcNameWithoutArgs(name, dropQualifiers);
  std::string out = s;
  gen_hook_free(s);
  return out;
}

TEST_F(Proc, NameWithoutArgs) {
  // kept is the answer with the qualifiers left on, dropped the answer with them removed.
  struct Case {
    const char* name;
    const char* kept;
    const char* dropped;
  };
  // The cut is made at the parenthesis that balances the last closing one. In the first row the
  // nested groups go as one argument list, and "A::operator()(int)" loses just "(int)", so the
  // operator's own parentheses stay.
  const Case cases[] = {
      {"ns::C::f(int (*)(char))", "ns::C::f", "f"},
      {"A::operator()(int)", "A::operator()", "operator()"},
      {"f", "f", "f"},
      {"(x)", "", ""},
      {"a::b", "a::b", "b"},
      {"g()", "g", "g"},
      {"h(int))", "", ""},  // unbalanced: back to the start
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bare(c.name, 0), c.kept) << c.name;
    EXPECT_EQ(bare(c.name, 1), c.dropped) << c.name;
  }
  EXPECT_EQ(bare(nullptr, 1), "");
}

// An object with procedures p (three line stabs, lines 10, 12, 11) and q
// (none), of a C++ file.
struct ProcObject {
  DbgRecords r;
  ProcObject() {
    // The procedures below name their symbols by index, so p has to be symbol 0 and q symbol 1.
    r.sym(6, 0, "p");
    r.sym(6, 0, "q");
    r.file("p.cc", "p.cc", "/src/p.cc").language = 3;
    // The lines are out of order on purpose: the last stab holds 11 while the highest line is 12,
    // which shows that the last line is taken by position and not by maximum.
    for (int32_t line : {10, 12, 11}) {
      STLineStab l{};
      l.iLine = line;
      l.iLineStabMagic = -1;
      r.lines.push_back(l);
    }
    STProc& p = r.proc(0, "p");
    // p has a mangled name at its own string offset. q further down reuses the offset of its plain
    // name, which counts as having no distinct mangled name.
    p.mangledName = r.str("_Z1pv");
    p.iFile = 0;
    p.iLineStab = 0;
    p.iLineStabMax = 3;
    p.iLine = 9;
    p.iLineFirstLbrac = 10;
    p.iLineMax = 13;
    p.preData = 4;
    p.procCode = 2;
    p.begin = gadr_make(0x100000);
    p.end = gadr_make(0x100040);
    p.procFlags = ST_PROC_FLAG_INLINE | ST_PROC_FLAG_1;
    STProc& q = r.proc(1, "q");
    q.mangledName = q.useName;
    q.iFile = 0;
    q.iLine = 20;
    q.iLineFirstLbrac = 21;
    q.iLineMax = 25;
    q.procFlags = ST_PROC_FLAG_ADDRESS_LESS;
    // Binding comes after the last record is added. A test that later changes the size of a table
    // has to bind again.
    r.bind();
  }
  STProc* p() { return &r.procs[0]; }
  STProc* q() { return &r.procs[1]; }
};

TEST_F(Proc, Accessors) {
  ProcObject o;
  EXPECT_STREQ(ST_NameFromProc(o.p()), "p");
  EXPECT_STREQ(ST_MangledNameFromProc(o.p()), "_Z1pv");
  EXPECT_TRUE(ST_HasMangledNameFromProc(o.p()));
  EXPECT_FALSE(ST_HasMangledNameFromProc(o.q()));
  EXPECT_EQ(ST_SymFromProc(o.q()), &o.r.syms[1]);
  EXPECT_EQ(ST_FileFromProc(o.p()), &o.r.files[0]);
  EXPECT_EQ(ST_ILineFromProc(o.p()), 9);
  EXPECT_EQ(ST_ILineFirstLbracFromProc(o.p()), 10);
  EXPECT_EQ(ST_ILineMaxFromProc(o.p()), 13);
  EXPECT_EQ(ST_PreDataFromProc(o.p()), 4);
  EXPECT_EQ(ST_ProcCodeFromProc(o.p()), 2);
  EXPECT_TRUE(ST_IsInlineFromProc(o.p()));
  EXPECT_FALSE(ST_IsAddressLessFromProc(o.p()));
  EXPECT_TRUE(ST_IsAddressLessFromProc(o.q()));
  // The size is end minus begin: 0x100040 - 0x100000 = 0x40.
  EXPECT_EQ(ST_SizeFromProc(o.p()), 0x40u);

  // Lines: the stabs when there are any, the procedure's fields when not.
  EXPECT_EQ(ST_FirstILineFromProc(o.p()), 10);
  EXPECT_EQ(ST_LastILineFromProc(o.p()), 11);
  EXPECT_EQ(ST_FirstILineFromProc(o.q()), 21);
  EXPECT_EQ(ST_LastILineFromProc(o.q()), 25);
  // A zero in iLineFirstLbrac means that no line is known. The answer is then -1 and does not fall
  // back to iLine, which is still 20.
  o.q()->iLineFirstLbrac = 0;
  EXPECT_EQ(ST_FirstILineFromProc(o.q()), -1);

  // NULL procedures.
  EXPECT_STREQ(ST_NameFromProc(nullptr), "");
  EXPECT_STREQ(ST_MangledNameFromProc(nullptr), "");
  EXPECT_EQ(ST_SymFromProc(nullptr), nullptr);
  EXPECT_EQ(ST_FileFromProc(nullptr), nullptr);
  // The line getters share a signature and answer -1 for null, since 0 already marks an unknown
  // line in the field above. The flags, codes and language in the next loop answer 0 instead.
  for (auto f : {ST_ILineFromProc, ST_ILineFirstLbracFromProc, ST_ILineMaxFromProc,
                 ST_FirstILineFromProc, ST_LastILineFromProc})
    EXPECT_EQ(f(nullptr), -1);
  for (auto f : {ST_HasMangledNameFromProc, ST_ProcCodeFromProc, ST_IsInlineFromProc,
                 ST_IsAddressLessFromProc, ST_DnmFlagFromProc, ST_HasSourceFromProc,
                 ST_HasDebugInfoFromProc, ST_HasProcFlag1FromProc, ST_LanguageFromProc})
    EXPECT_EQ(f(nullptr), 0);
  EXPECT_EQ(ST_PreDataFromProc(nullptr), 0);
  EXPECT_EQ(ST_SizeFromProc(nullptr), 0u);
}

TEST_F(Proc, PreviousLineOfALineStab) {
  ProcObject o;
  Messages m;
  // The first line stab answers the procedure's own line, not its own.
  EXPECT_EQ(ST_PrevILineFromProcAndLineStab(o.p(), &o.r.lines[0]), 9);
  // For a later stab the answer is the line of the stab before it in the table: lines[2] gives the
  // 12 of lines[1], although 12 is greater than its own 11.
  EXPECT_EQ(ST_PrevILineFromProcAndLineStab(o.p(), &o.r.lines[2]), 12);
  EXPECT_EQ(ST_PrevILineFromProcAndLineStab(o.p(), nullptr), -1);
  EXPECT_EQ(ST_PrevILineFromProcAndLineStab(nullptr, &o.r.lines[1]), -1);
  // A stab that lies outside the object's table answers -1 without a message, as the null
  // arguments do.
  STLineStab outside{};
  EXPECT_EQ(ST_PrevILineFromProcAndLineStab(o.p(), &outside), -1);
  EXPECT_EQ(m.size(), 0u);
  // Here the stab belongs to the object, but q has no stabs of its own. That case is reported as
  // well as answered with -1.
  EXPECT_EQ(ST_PrevILineFromProcAndLineStab(o.q(), &o.r.lines[1]), -1);
  EXPECT_EQ(WithoutPrefix(m), "[ST_PrevILineFromProcAndLineStab]\n");
}

TEST_F(Proc, FlagsThatDependOnTheObject) {
  ProcObject o;
  // Flag 1 is stored from version 26, and from 7 with the Procs option bit.
  struct Case {
    int32_t version;
    uint8_t option;
    int flag1;
  };
  // From version 26 the option is not needed; from 7 to 25 it decides. So 25 without the option
  // gives 0, 25 with it gives 1, and version 6 gives 0 even with it.
  for (const Case& c : {Case{41, 0, 1}, Case{26, 0, 1}, Case{25, 0, 0}, Case{25, 1, 1},
                        Case{7, 1, 1}, Case{6, 1, 0}}) {
    o.r.dbg.version = c.version;
    o.r.dbg.head[STDBG_PROCS].option1 = c.option;
    EXPECT_EQ(ST_HasProcFlag1FromProc(o.p()), c.flag1) << c.version << " " << int(c.option);
  }
  EXPECT_FALSE(ST_HasProcFlag1FromProc(o.q()));

  // Source: the object's flag, and with qvd2 a line stab as well.
  EXPECT_FALSE(ST_HasSourceFromProc(o.q()));
  // The object's flag alone is enough for q at first. Once qvd2 is set, q fails for having no line
  // stabs while p, with three, still passes.
  o.r.dbg.fHasSourceInfo = 1;
  EXPECT_TRUE(ST_HasSourceFromProc(o.q()));
  ST_SetDebugFlagFName("qvd2", 1);
  EXPECT_FALSE(ST_HasSourceFromProc(o.q()));
  EXPECT_TRUE(ST_HasSourceFromProc(o.p()));

  // The mark, unless the line stabs carry magics and this one has none.
  o.r.lines[0].flags |= ST_LINESTAB_MARK;
  EXPECT_TRUE(ST_LineStabMarkFromDbgAndLineStab(&o.r.dbg, &o.r.lines[0]));
  EXPECT_FALSE(ST_LineStabMarkFromDbgAndLineStab(&o.r.dbg, &o.r.lines[1]));
  // This option says that the stabs carry magics. The mark on lines[0] is unchanged, but it stops
  // counting because its iLineStabMagic is -1, and counts again once a magic is stored.
  o.r.dbg.head[STDBG_LINES].option1 = 1;
  EXPECT_FALSE(ST_LineStabMarkFromDbgAndLineStab(&o.r.dbg, &o.r.lines[0]));
  o.r.lines[0].iLineStabMagic = 4;
  EXPECT_TRUE(ST_LineStabMarkFromDbgAndLineStab(&o.r.dbg, &o.r.lines[0]));
  EXPECT_FALSE(ST_LineStabMarkFromDbgAndLineStab(nullptr, &o.r.lines[0]));

  // Producer properties: bit n mod 32.
  o.r.dbg.producerProperties = 1u << 1;
  // 33 mod 32 is 1, so property 33 reads the same bit as property 1.
  EXPECT_TRUE(ST_HasProducerPropertyFromDbg(&o.r.dbg, 33));
  EXPECT_TRUE(ST_HasProducerPropertyFromSym(&o.r.syms[0], 1));
  EXPECT_FALSE(ST_HasProducerPropertyFromDbg(&o.r.dbg, 0));
  EXPECT_FALSE(ST_HasProducerPropertyFromDbg(nullptr, 1));
  EXPECT_FALSE(ST_HasProducerPropertyFromSym(nullptr, 1));
}

TEST_F(Proc, DlofileRecordRules) {
  ProcObject o;
  DnmRecords n(40);
  n.dnm->optionByteI = 0x5A;
  const int32_t d = n.dloFile("p.o", "p.o");
  // Both links are needed to reach the dlo-file record: the name map, and the index of the record
  // within it.
  o.r.dbg.dnm = n.dnm;
  o.r.dbg.iDlo = d;
  // A label belongs to a procedure when the object index and the symbol index both agree. Symbol 0
  // is p's, so the same label is refused for q.
  STLinkLabel label{};
  label.iDbg = d;
  label.iSym = 0;
  EXPECT_TRUE(ST_IsLinkLabelOfProc(&label, o.p()));
  EXPECT_FALSE(ST_IsLinkLabelOfProc(&label, o.q()));
  EXPECT_FALSE(ST_IsLinkLabelOfProc(nullptr, o.p()));
  EXPECT_EQ(ST_DnmFlagFromProc(o.p()), 0x5A);

  // C++ stays C++ while the record says the object has debug information.
  EXPECT_EQ(ST_LanguageFromProc(o.q()), 3);
  EXPECT_TRUE(ST_HasDebugInfoFromProc(o.q()));
  // File bit 0 set means that the object has no debug information. C++ is then believed only for a
  // procedure with a distinct mangled name: q drops to 0 and p stays at 3.
  ST_FlagBytesSetFileBit(STDloFileFlagMap, n.at<STDloFile>(STDNM_DloFiles, d).flags, 0, true);
  EXPECT_EQ(ST_LanguageFromProc(o.q()), 0);  // one name index, no debug information
  EXPECT_EQ(ST_LanguageFromProc(o.p()), 3);  // distinct mangled name
  EXPECT_FALSE(ST_HasDebugInfoFromProc(o.q()));
  // Source information in the object makes up for the record's bit, but the Assembly language
  // below overrides both.
  o.r.dbg.fHasSourceInfo = 1;
  EXPECT_TRUE(ST_HasDebugInfoFromProc(o.q()));
  o.r.files[0].language = 7;
  EXPECT_FALSE(ST_HasDebugInfoFromProc(o.q()));  // Assembly

  // Without a Files table the header's language applies.
  o.r.files.clear();
  // Bind again after clearing the vector, so that the object sees an empty Files table.
  o.r.bind();
  o.r.dbg.language = 4;
  EXPECT_EQ(ST_LanguageFromProc(o.p()), 4);
  EXPECT_EQ(ST_LanguageFromDbg(&o.r.dbg), 4);
  EXPECT_EQ(ST_LanguageFromSym(&o.r.syms[0]), 4);
  // The header's language passes through the same rule as a file's. The record's bit 0 is still
  // set and q has one name index, so C++ turns into 0 again.
  o.r.dbg.language = 3;
  EXPECT_EQ(ST_LanguageFromProc(o.q()), 0);
}

TEST_F(Proc, LanguagesOfFilesAndObjects) {
  ProcObject o;
  // The header says 1 and the first file says 3, so the answer shows which one is preferred.
  o.r.dbg.language = 1;
  EXPECT_EQ(ST_LanguageFromDbg(&o.r.dbg), 3);  // the first file's
  EXPECT_EQ(ST_LanguageFromFile(&o.r.files[0]), 3);
  EXPECT_EQ(ST_LanguageFromFile(nullptr), 0);
  EXPECT_EQ(ST_LanguageFromDbg(nullptr), 0);
  EXPECT_EQ(ST_LanguageFromSym(nullptr), 0);
  o.r.procs[0].iFile = 5;  // a file the object lacks: the header's language
  Messages m;
  EXPECT_EQ(ST_LanguageFromProc(o.p()), 1);
  // Codes 1 and 4 are the two that ignore case; the other codes from 0 to 31 are case-sensitive.
  for (int lc = 0; lc < 32; ++lc)
    EXPECT_EQ(ST_IsCaseSensitiveFromLanguage(lc), lc != 1 && lc != 4) << lc;
}

TEST_F(Proc, SourceLanguagesOfAProgramAreCachedOnce) {
  STSymTab* tab = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(tab, nullptr);
  // Clears the table's own slots before a stack array takes their place below.
  sttest::ClearNameMapSlots(tab);
  DnmRecords a, b;
  a.sourceFile("a.c", "a.c", "", 0);
  a.sourceFile("old.c", "old.c", "", 255);  // no language recorded
  b.sourceFile("b.f", "b.f", "", 1);
  // The gap in slot 1 checks that the language scan steps over free slots.
  STDnm* maps[3] = {a.dnm, nullptr, b.dnm};
  tab->dnms = maps;
  tab->numDnms = 3;

  Messages m;
  EXPECT_EQ(ST_HasSourceFromLanguage(tab, 8), 0);
  EXPECT_EQ(ST_HasSourceFromLanguage(tab, -1), 0);
  EXPECT_EQ(WithoutPrefix(m),
            "[ST_HasSourceFromLanguage]: bad language(8)\n"
            "[ST_HasSourceFromLanguage]: bad language(-1)\n");
  EXPECT_EQ(tab->sourceLanguageCacheValid, 0);  // a bad code does not scan

  // 0 comes from a.c and 1 from b.f. This first valid question fills the cache, so the language
  // changed below goes unnoticed.
  EXPECT_TRUE(ST_HasSourceFromLanguage(tab, 0));
  EXPECT_TRUE(ST_HasSourceFromLanguage(tab, 1));
  EXPECT_FALSE(ST_HasSourceFromLanguage(tab, 3));
  // Filled once: a C++ file that appears later is not seen.
  b.at<STSourceFile>(STDNM_Files, 0).language = 3;
  EXPECT_FALSE(ST_HasSourceFromLanguage(tab, 3));
  EXPECT_EQ(ST_HasSourceFromLanguage(nullptr, 0), 0);

  // Cursors.
  STContext c;
  ST_InitContext(&c, tab);
  c.language = 1;
  EXPECT_TRUE(ST_IsLanguageInSearch(&c, 0));  // any source of the program
  EXPECT_FALSE(ST_IsLanguageInSearch(&c, 3));
  // Narrowing replaces the question "does the program have such source" by "is it the cursor's
  // language". Language 0 therefore flips to false and 1 stays true.
  c.fNarrowLanguageSearches = 1;
  EXPECT_FALSE(ST_IsLanguageInSearch(&c, 0));  // only the cursor's own
  EXPECT_TRUE(ST_IsLanguageInSearch(&c, 1));
  EXPECT_FALSE(ST_IsLanguageInSearch(nullptr, 0));
  EXPECT_EQ(ST_LanguageFromCursor(&c), 1);
  EXPECT_EQ(ST_LanguageFromCursor(nullptr), 0);
  // A null cursor counts as language 0 and as case-sensitive.
  EXPECT_TRUE(ST_IsLanguageOfCursor(nullptr, 0));
  EXPECT_FALSE(ST_IsLanguageOfCursor(nullptr, 3));
  EXPECT_TRUE(ST_IsLanguageOfCursor(&c, 1));
  EXPECT_EQ(ST_IsIgnoreCaseFromCursor(nullptr), 0);
  EXPECT_TRUE(ST_IsCaseSensitiveFromCursor(nullptr));
  c.fIgnoreCase = 1;
  EXPECT_EQ(ST_IsIgnoreCaseFromCursor(&c), 1);
  EXPECT_FALSE(ST_IsCaseSensitiveFromCursor(&c));

  // The array is on the stack and the maps belong to the DnmRecords objects, so the table must let
  // go of both before it is freed.
  tab->dnms = nullptr;
  tab->numDnms = 0;
  ST_FreeSymTab(tab);
}

TEST_F(Proc, LanguageAndProducerOfVariables) {
  ProcObject o;
  STVar v;
  ST_InitVar(&v, nullptr);
  ST_SetVarLc(&v, 4);
  EXPECT_EQ(ST_LanguageFromVar(&v), 4);
  // With 31 stored and no object the 31 itself comes back. After asym.dbg is set the same variable
  // answers the object's language, 3.
  ST_SetVarLc(&v, 31);
  EXPECT_EQ(ST_LanguageFromVar(&v), 31);  // no debug object to ask
  EXPECT_FALSE(ST_HasProducerPropertyFromVar(&v, 1));
  v.asym.dbg = &o.r.dbg;
  EXPECT_EQ(ST_LanguageFromVar(&v), 3);  // the object's first file
  o.r.dbg.producerProperties = 1u << 1;
  EXPECT_TRUE(ST_HasProducerPropertyFromVar(&v, 33));
  EXPECT_EQ(ST_LanguageFromVar(nullptr), 0);
  EXPECT_FALSE(ST_HasProducerPropertyFromVar(nullptr, 1));
}

}  // namespace
