// Procedure records, line stabs, languages and producer properties: the
// small questions the query side asks about one procedure (STProc), one line
// stab and the language and producer of the debug object that holds a
// symbol, a variable, a procedure or a link label.
//
// Language codes are base/st_codes.h's ST_LANG_*; 31 in a variable means
// that the language of its debug object applies.
#pragma once

#include <cstdint>

#include "base/st_codes.h"
#include "dbgobj/st_dbgsym.h"  // the procedure flags

struct STSymTab;
struct STDbg;
struct STSym;
struct STProc;
struct STFile;
struct STLineStab;
struct STLinkLabel;
struct STVar;
struct STContext;

// The line-stab mark: a one-bit flag held in memory beside the file's flags
// (no file field carries it; the line-stab writer never stores bit 31).
enum : uint32_t { ST_LINESTAB_MARK = 1u << 31 };

// ---------------------------------------------------------------------------
// Procedure accessors; the value after "NULL:" is what a NULL procedure
// gives.

const char* ST_NameFromProc(const STProc* proc);         // use name; NULL: ""
const char* ST_MangledNameFromProc(const STProc* proc);  // NULL: ""
// The use and mangled names are different string indexes; NULL: 0.
int ST_HasMangledNameFromProc(const STProc* proc);
STSym* ST_SymFromProc(const STProc* proc);    // its symbol; NULL: NULL
STFile* ST_FileFromProc(const STProc* proc);  // its file record; NULL: NULL
int32_t ST_ILineFromProc(const STProc* proc);            // NULL: -1
int32_t ST_ILineFirstLbracFromProc(const STProc* proc);  // NULL: -1
int32_t ST_ILineMaxFromProc(const STProc* proc);         // NULL: -1
int32_t ST_PreDataFromProc(const STProc* proc);          // NULL: 0
int ST_ProcCodeFromProc(const STProc* proc);             // NULL: 0
int ST_IsInlineFromProc(const STProc* proc);       // flag 2; NULL: 0
int ST_IsAddressLessFromProc(const STProc* proc);  // flag 7; NULL: 0
// The low 32 bits of end - begin; NULL: 0.
uint32_t ST_SizeFromProc(const STProc* proc);
// The last of the four header bytes name maps carry from version 29, of the
// name map that owns the procedure's object; 0 when there is none.
int ST_DnmFlagFromProc(const STProc* proc);

// The iLine of the first line stab; without line stabs iLineFirstLbrac when
// above 0, else -1.  NULL: -1.
int32_t ST_FirstILineFromProc(const STProc* proc);
// The iLine of the last line stab; without line stabs iLineMax.  NULL: -1.
int32_t ST_LastILineFromProc(const STProc* proc);
// The line before a line stab: the procedure's iLine for its first line
// stab, else the iLine of the line stab stored just before.  -1 when either
// is NULL; a procedure without line stabs gives the error
// "[ST_PrevILineFromProcAndLineStab]" and -1.
int32_t ST_PrevILineFromProcAndLineStab(const STProc* proc, const STLineStab* lineStab);
// A new string (free hook) holding the name without its argument list and,
// with dropQualifiers, without its qualifiers: ns::C::f(int (*)(char))
// gives ns::C::f, or f.  A NULL name gives a copy of "".
char* ST_ProcNameWithoutArgs(const char* name, int dropQualifiers);
// Both given, the label's iDbg is the procedure's object's dlo index and
// its iSym the procedure's.
int ST_IsLinkLabelOfProc(const STLinkLabel* label, const STProc* proc);
// The object has source information and, with debug flag qvd2, the
// procedure has a line stab.
int ST_HasSourceFromProc(const STProc* proc);
// 0 for NULL and Assembly objects; 1 when fHasSourceInfo is exactly 1; 0
// when the object's dlo-file record says it has no debug information; else
// 1.
int ST_HasDebugInfoFromProc(const STProc* proc);
// Flag 1, for objects of version 26 on, or 7 to 25 with the Procs option
// bit (without it the file holds legacyProcFlag there); else 0.
int ST_HasProcFlag1FromProc(const STProc* proc);
// The line stab's mark; 0 when the object's line stabs carry magics and
// this one's is -1.  0 when either is NULL.
int ST_LineStabMarkFromDbgAndLineStab(const STDbg* dbg, const STLineStab* lineStab);

// ---------------------------------------------------------------------------
// Languages and producers

int ST_LanguageFromFile(const STFile* file);  // NULL: 0
// The language of the object's first file when it has a Files table, else
// its header's; NULL: 0.
int ST_LanguageFromDbg(const STDbg* dbg);
int ST_LanguageFromSym(const STSym* sym);
// The language of a variable is var/st_varname.h's.
// The language of the procedure's file (the header's without Files or
// file); C++ counts as C when the procedure's names are one string and the
// object's dlo-file record says it has no debug information.  NULL: 0.
int ST_LanguageFromProc(const STProc* proc);
// The language byte of the label's dlo-file record; C++ when that record
// says no debug information, holds 0 and the label's use and mangled names
// differ.  0 without a record.
int ST_LanguageFromLinkLabel(const STLinkLabel* label);
// 0 for Fortran and Ada, 1 for every other code.
int ST_IsCaseSensitiveFromLanguage(int language);
// Whether any source file of an attached name map has that language.  The
// eight flags are filled by the first call on a symtab and never refreshed
// afterwards, also not when name maps are attached later.  A code outside
// 0 to 7 gives "[ST_HasSourceFromLanguage]: bad language(%d)" and 0.
int ST_HasSourceFromLanguage(STSymTab* symTab, int language);

// The cursor is a lookup context.
int ST_LanguageFromCursor(const STContext* cursor);        // NULL: 0
int ST_IsIgnoreCaseFromCursor(const STContext* cursor);    // NULL: 0
int ST_IsCaseSensitiveFromCursor(const STContext* cursor); // NULL: 1
// The cursor's language is language; a NULL cursor matches 0 only.
int ST_IsLanguageOfCursor(const STContext* cursor, int language);
// 0 for NULL; with the cursor's copy of narrowLanguageSearches,
// ST_IsLanguageOfCursor, else ST_HasSourceFromLanguage of its symtab.
int ST_IsLanguageInSearch(const STContext* cursor, int language);

// Bit (n mod 32) of the object's producerProperties; 0 for NULL.
int ST_HasProducerPropertyFromDbg(const STDbg* dbg, int n);
int ST_HasProducerPropertyFromSym(const STSym* sym, int n);
