// Enclosing scopes, the scope search and the walk over one procedure's
// symbols.
//
// Every walk runs over the Syms table of one debug object and uses its scope
// linkage: a scope-opening symbol (Block, File, Common, Variant-Begin,
// Namespace-Begin, and a Procedure through its Isym aux entry) leads to the
// symbol after its scope, whose predecessor is the scope's End symbol; an
// End symbol's index word names the Begin it closes.  A code block is a
// Block symbol with storage class Text; the procedure symbol is the
// outermost code scope of its procedure.
//
// A jump through a scope link must move forward (past the symbol it starts
// from); a link that does not, as in a damaged file, ends the walk as broken
// linkage, so every walk ends.
//
// The cursors live in the caller's storage and hold only pointers into
// loaded Syms tables; a walk ends by returning NULL and needs no clean-up.
// Names compare without ASCII case for Fortran and Ada objects.
#pragma once

#include <cstdint>

#include "gadr.h"

struct STSymTab;
struct STSym;
struct STProc;

// ---------------------------------------------------------------------------
// Enclosing scopes (a NULL argument gives NULL or 0).

// The innermost code block of the procedure that contains the address, else
// the procedure symbol.  An address equal to a block's end address is in the
// block when the block closes the procedure, or when sym (an optional hint)
// is that block and the line stab at that address has kind 1.  Broken scope
// linkage gives "[ST_SymFromMostEnclosing]: bad sym linkage in \"%s\"" (the
// procedure's mangled name) and NULL.
STSym* ST_SymFromMostEnclosing(STProc* proc, const GAdr* address, STSym* sym);
// The procedure that holds the address over the symtab (ST_ProcFromAdr),
// stored through outProc when that is not NULL (NULL when there is none),
// and its most enclosing symbol at the address.
STSym* ST_SymFromMostEnclosingAdr(STSymTab* symTab, const GAdr* address, STSym* sym,
                                  STProc** outProc);
// The Begin symbol of the innermost scope enclosing sym that is a code scope
// (storage class Text or Optimized-Away) or a Struct, Class, Enum,
// LambdaClass or Namespace scope of storage class Info; NULL at file level.
STSym* ST_EnclosingScopeSymFromSym(const STSym* sym);
// The Begin symbol of the innermost enclosing code scope (Text or
// Optimized-Away); NULL for a procedure symbol, except that for a lambda
// procedure an enclosing Info Class or LambdaClass scope also counts.
// Namespace-End symbols are passed over.
STSym* ST_EnclosingLocalScopeSymFromSym(const STSym* sym);
// The procedure whose symbol is reached by applying
// ST_EnclosingLocalScopeSymFromSym repeatedly; NULL when none.
STProc* ST_ProcFromEnclosedSym(const STSym* sym);
// The procedure of the nearest Procedure symbol at or before sym in the
// table (nesting is not checked).
STProc* ST_ContainingProcFromSym(const STSym* sym);
// The code scope sym belongs to.  For objects with producer property 9 it is
// found by address (the most enclosing symbol at sym's address in its
// containing procedure); otherwise structurally: with atStart, a code block
// right after sym starting at sym's address; else the innermost Text Block
// or Procedure that encloses sym walking backward (sym included).
STSym* ST_ScopeSymFromSym(const STSym* sym, int atStart);
// The first code block (in table order, at any depth) of the procedure.
STSym* ST_FirstBlockSymFromProc(const STProc* proc);
// 1 when sym's scope and the most enclosing symbol at the address (found
// over the procedure's symtab with that scope as hint) lie in one object,
// the scope does not come after the symbol found and the symbol found lies
// before the scope's last symbol.
int ST_IsSymInScopeAtAdr(STProc* proc, const STSym* sym, const GAdr* address, int atStart);

// ---------------------------------------------------------------------------
// Scope search: the symbols visible from a scope, that scope first, then
// each enclosing code scope out to file level.

struct STScopeSearch {
  STSym* current;     // the symbol last returned (at first the scope's Begin)
  STSym* scopeBegin;  // the Begin symbol of the scope being scanned
  STSym* scopeEnd;    // the last symbol of that scope
  STProc* proc;       // the procedure the search runs in, or NULL
  uint8_t ignoreCase;
  // Block symbols may match (only while debug flag FixTypeSearchInLocalScope
  // is set); cleared by every start.
  uint8_t includeBlocks;
};

// The starts answer 0, or 1 when there is nothing to search (current,
// scopeBegin and scopeEnd NULL).
// From the most enclosing symbol at the address over the symtab; its
// procedure goes into the cursor.
int ST_StartScopeSearchFromAdr(STScopeSearch* cursor, STSymTab* symTab, const GAdr* address);
// From ST_SymFromMostEnclosing(proc, address, NULL); symTab is not read.
int ST_StartScopeSearchFromProcAdr(STScopeSearch* cursor, STSymTab* symTab, STProc* proc,
                                   const GAdr* address);
// From sym itself when it is a Block of kind Scope, else from
// ST_ScopeSymFromSym(sym, atStart).  symTab is not read and the cursor's
// procedure is left as the caller set it.
int ST_StartScopeSearchFromSym(STScopeSearch* cursor, STSymTab* symTab, STSym* sym, int atStart);
// The next visible symbol whose name matches (NULL name: every symbol);
// NULL at the end.  Nested struct, class, union and namespace bodies and
// nested code blocks are not searched; enumerators of an enum declared in a
// scope are.  A matching Block is returned only when no matching non-Block
// follows it in its scope.  With debug flag FixCpp11 the search stops at a
// Class or LambdaClass scope.
STSym* ST_NextScopeSymByName(STScopeSearch* cursor, const char* name);
STSym* ST_NextScopeSym(STScopeSearch* cursor);
// ST_NextScopeSym until a symbol of st 28, 27, 30 or 25 (or NULL).
STSym* ST_NextScopeUsingIdSym(STScopeSearch* cursor);
STSym* ST_NextScopeUsingSym(STScopeSearch* cursor);
STSym* ST_NextScopeType30Sym(STScopeSearch* cursor);
STSym* ST_NextScopeNamespaceSym(STScopeSearch* cursor);
// ST_NextScopeSymByName until a Common symbol (st 14) (or NULL).
STSym* ST_NextCommonScopeSymByName(STScopeSearch* cursor, const char* name);
// The first symbol named name that a scope search finds starting at the
// scope enclosing the scope of sym, and outward from there.
STSym* ST_OuterSymByNameFromSym(STProc* proc, STSym* sym, const char* name);

// ---------------------------------------------------------------------------
// The symbols of one procedure.

struct STProcSymSearch {
  STSym* current;
  STSym* limit;  // the procedure's End symbol (index iSymMax - 1)
  STProc* proc;
  uint8_t params;      // Param symbols are returned
  uint8_t uplevel;     // Uplevel-Display symbols are returned, nested code blocks passed
  uint8_t nested;      // nested code blocks are entered
  uint8_t labels;      // Label symbols are returned
  uint8_t ignoreCase;
};

// 0, or 1 for a NULL proc.
int ST_StartProcSymSearch(STProcSymSearch* cursor, STProc* proc, int nested, int params,
                          int labels);
// The next symbol of the walk, NULL at its end.  Nested procedures and
// non-code Block and Namespace scopes are passed whole; a Common's members
// are returned, not the Common; Namespace-Using(-Id) symbols never.
STSym* ST_NextProcSym(STProcSymSearch* cursor);
// C++ only: the first Param named "this" (or, in a lambda,
// "__vek_lambda_this").
STSym* ST_ThisSymFromProc(STProc* proc);
// The first Uplevel-Display symbol; NULL for Assembly, Fortran, C and C++.
STSym* ST_UplevelDisplaySymFromProc(STProc* proc);
int ST_ProcHasUplevelDisplay(STProc* proc);
// The Param symbols between the procedure symbol and its end index (nested
// scopes included); 0 for NULL.
int ST_NumParamsFromProc(const STProc* proc);
// The first Label (nested blocks included) at the address; NULL for an
// invalid address.
STSym* ST_LabelSymFromProcAdr(STProc* proc, const GAdr* address);
// The first Label of that name (the case rule of the procedure's language).
STSym* ST_LabelSymFromProcName(STProc* proc, const char* name);
// What a Local's name means at a source line: sym itself when it is
// declared at or before the line and alive there, else the symbol of that
// name in the enclosing scopes (ST_OuterSymByNameFromSym, possibly NULL).
STSym* ST_VisibleSymFromLocalSymAtLine(STProc* proc, STSym* sym, int line);
