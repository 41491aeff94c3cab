// Lookup contexts, enumerator searches and containing scopes.
//
// A lookup context tells the name lookups where to start (which name map,
// which debug object, which procedure) and how to compare names (the case
// rule of the language in force).  It is filled from a symtab alone, a name
// map, a debug object, a link label, a procedure or a code address.
//
// An enum is a Block-begin symbol (st 7) of kind Enum (stm 8) followed, in
// the same debug object, by its enumerator symbols (st 9, stm 9, the value
// in `value`) and its End symbol (st 8).
#pragma once

#include <cstdint>

#include "gadr.h"

struct STSymTab;
struct STDnm;
struct STDbg;
struct STProc;
struct STSym;
struct STLinkLabel;

enum : uint32_t { ST_CONTEXT_NO_INDEX = 0xFFFFFFFFu };

struct STContext {
  STSymTab* symTab;
  uint32_t iDnm;   // the name map's slot in the symtab, all ones when none
  uint32_t iDbg;   // the debug object's dlo-file index, all ones when none
  uint32_t iProc;  // the procedure's index in Procs, all ones when none
  STDnm* dnm;
  STDbg* dbg;
  STProc* proc;
  uint8_t language;              // of the debug object or procedure, 0 when none
  uint8_t fLanguageIgnoresCase;  // the language compares names without case
  uint8_t fIgnoreCase;           // the rule most lookups read; callers may change it
  uint8_t fNarrowLanguageSearches;  // debug flag narrowLanguageSearches when initialised
  uint8_t fSingleLevel;          // typedefs expanded one level only; starts 0
  uint8_t fNameNesting;          // the name-nesting rule of line searches; starts 0
};

// ---------------------------------------------------------------------------
// Enumerators

struct STEnumSearch {
  STSym* current;  // NULL when the search is over or was never started
  STSym* end;      // the last symbol of the enum's scope
};

// Clears search; NULL enumSym: 1; not an enum: "[ST_StartEnumSearchFromSym]:
// bad sym" and -1; otherwise 0 with the enum current and its scope's last
// symbol the end (-1 when the scope has none).
int ST_StartEnumSearchFromSym(STEnumSearch* search, STSym* enumSym);
// The symbol after the current one while it lies before the end (every
// symbol of the scope, not only enumerators); NULL at the end.
STSym* ST_NextSymInEnumSearch(STEnumSearch* search);
// The enum of an enumerator: the first enum met walking back; a File-begin
// met first, or the start of the table, gives NULL.  A symbol that is not an
// enumerator: "[ST_EnumSymFromEnumValSym]: bad sym" and NULL.
STSym* ST_EnumSymFromEnumValSym(STSym* sym);
// The first enumerator with that value up to the End symbol; *outCount (may
// be NULL) is its 1-based position, or the number of enumerators when none
// matches.  Not an enum: "[ST_EnumValSymFromEnumSymAndIntVal]: bad sym".
STSym* ST_EnumValSymFromEnumSymAndIntVal(STSym* enumSym, int64_t value, int32_t* outCount);
// The first enumerator of that use name byte for byte, else the first one
// ignoring ASCII case.  Not an enum: "[ST_EnumValSymFromEnumSymAndName]:
// bad sym" and NULL.
STSym* ST_EnumValSymFromEnumSymAndName(STSym* enumSym, const char* name);
// -1 for a NULL enumSym, 1 when no enumerator has that name, else 0 with
// *outValue its value.
int ST_IntValFromEnumSymAndName(STSym* enumSym, const char* name, int64_t* outValue);
// Both are enumerators of equal value.
int ST_IsSameEnumValue(const STSym* a, const STSym* b);
// The position among the symbols after its enum's Begin symbol (0 for the
// first); -1 when its enum is not found.
int32_t ST_EnumValIndexFromEnumValSym(STSym* sym);

// ---------------------------------------------------------------------------
// Containing scopes

// The Begin symbol of the scope that contains sym (for a symbol directly in
// a file, the File-begin); NULL when none.
STSym* ST_ContainingBlockSymFromSym(STSym* sym);
// For a Namespace-begin symbol (st 25) the Begin symbol of the namespace
// that contains it; NULL for any other symbol or at the outermost level.
STSym* ST_ContainingNamespaceSymFromNamespaceSym(STSym* sym);

// ---------------------------------------------------------------------------
// Contexts.  The initialising operations answer 0, or -1 for a NULL
// context; a record that cannot be used leaves the context initialised for
// the symtab alone and still answers 0.

// Indexes all ones, pointers NULL, bytes 0, then symTab and the copy of
// debug flag narrowLanguageSearches.
int ST_InitContext(STContext* ctx, STSymTab* symTab);
// Made through the calloc hook and initialised (without a symtab, or for
// symTab); freed through the free hook (0).
STContext* ST_NewContext();
STContext* ST_NewContextForSymTab(STSymTab* symTab);
int ST_FreeContext(STContext* ctx);
// src NULL: dst initialised without a symtab and 1; else a copy and 0.
int ST_CopyContext(STContext* dst, const STContext* src);
int ST_InitContextFromDnm(STContext* ctx, STSymTab* symTab, STDnm* dnm);
// Used only when the debug object has an owning name map.
int ST_InitContextFromDbg(STContext* ctx, STSymTab* symTab, STDbg* dbg);
// The label's name map and iDbg, and the debug object loaded for it (none
// when it is not loaded: language 0).
int ST_InitContextFromLinkLabel(STContext* ctx, STSymTab* symTab, STLinkLabel* label);
// Used only when the procedure has an owning debug object.
int ST_InitContextFromProc(STContext* ctx, STSymTab* symTab, STProc* proc);
// The procedure that holds the address (ST_ProcFromAdr asked with the
// freshly initialised context).
int ST_InitContextFromAdr(STContext* ctx, STSymTab* symTab, const GAdr* address);
int ST_InitContextFromAdr32(STContext* ctx, STSymTab* symTab, uint32_t address);
// ST_InitContext, then 1.
int ST_InitContextForSymTabOnly(STContext* ctx, STSymTab* symTab);
// The previous fIgnoreCase, which is set to value; 0 for a NULL ctx.
uint8_t ST_SetContextIgnoreCase(STContext* ctx, uint8_t value);
