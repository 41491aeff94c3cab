// Name search in one debug object: a cursor over the Syms table that hands
// out, one at a time, the symbols whose use name (or mangled name) matches
// a wanted name, with options choosing which nested scopes are entered.
//
// The walk starts at the first record of the table and goes forward only:
// a File-Begin is entered; a code block (a Block of sc Text) ends the walk
// unless deep is set; other blocks, procedures and common blocks are
// entered or passed whole as the options say; anything else is passed with
// its scope.  It never reads outside [start, end), whatever the scope
// indexes of a damaged object say.
#pragma once

#include <cstdint>

struct STDbg;
struct STSym;

struct STNameSearch {
  STDbg* dbg;
  STSym* current;  // the symbol last handed out; NULL once the walk is over
  STSym* start;    // the first record of Syms
  STSym* end;      // the object's iSymGlobal record with stopAtGlobals, else the table's end
  uint8_t ignoreCase;    // from the object's language (Fortran and Ada ignore case)
  uint8_t enterEnums;    // 1: enum bodies are entered
  uint8_t enterCommons;  // 0: common blocks are passed whole
  // 0.  Enter code blocks and procedures, enums and common blocks, take
  // procedure declarations, and also try use names without their instance
  // suffix.
  uint8_t deep;
  // Set when the object's name map has a newer update: Extern and
  // Thread-Local symbols are passed over and the walk ends at iSymGlobal.
  uint8_t stopAtGlobals;
  uint8_t skipUnplacedExterns;  // 1: Externs and Thread-Locals without an address are passed over
  // 0.  In a C++ object, a wanted name without "::" also matches names that
  // end with "::" and the name, and class, struct, union and namespace
  // bodies are entered.
  uint8_t cppQualified;
  uint8_t procDecls;  // 0: Procedure-Declaration symbols are candidates when set
};

// Fills the cursor for dbg: 0.  For a NULL dbg the cursor is all zero
// except skipUnplacedExterns, and 1.  An object without symbols gives a
// cursor whose walk is over (current NULL).
int ST_StartNameSearch(STNameSearch* cursor, STDbg* dbg);
// The next candidate whose use name (mangled name) matches name, made
// current; NULL when the walk is over.  A NULL name matches every
// candidate.  A symbol named name, or name followed by a parameter list
// ("f" finds "f" and "f(int)", never "fg"), matches.  The mangled form does
// not try the C++-qualified or instance-suffix forms.
STSym* ST_NextSymByUseName(STNameSearch* cursor, const char* name);
STSym* ST_NextSymByMangledName(STNameSearch* cursor, const char* name);
// From current, the next symbol of type st before the end (File-Begins are
// entered, anything else is passed with its scope); NULL at the end.
STSym* ST_NextNameSearchSymOfSt(STNameSearch* cursor, int st);
STSym* ST_NextNameSearchNamespaceSym(STNameSearch* cursor);  // st 25
STSym* ST_NextNameSearchUsingIdSym(STNameSearch* cursor);    // st 28
STSym* ST_NextNameSearchUsingSym(STNameSearch* cursor);      // st 27
STSym* ST_NextNameSearchType30Sym(STNameSearch* cursor);     // st 30
STSym* ST_NextNameSearchCommonSym(STNameSearch* cursor);     // st 14
// The first symbol of a deep name search for name by use name, or NULL.
STSym* ST_SymFromNameInDbg(STDbg* dbg, const char* name);
