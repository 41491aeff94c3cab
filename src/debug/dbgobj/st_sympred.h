// Predicates and look-ups over the records of a loaded debug object:
// symbols, procedures, line stabs, code-tree nodes and stack frames.
//
// NULL records give 0 (or NULL) unless said otherwise.
#pragma once

#include <cstdint>

#include "gadr.h"

struct STDbg;
struct STSym;
struct STProc;
struct STLineStab;
struct STCodeTree;
struct STStackFrame;
struct STVar;

// Symbol predicates: 1 or 0.
int ST_IsConstantSym(const STSym* sym);          // st 36, 38 or 31
int ST_IsUnnamedBitFieldSym(const STSym* sym);   // a Member bit field without a name
// A variable of basic type 22 without a qualifier at position 0 whose
// symbol copy is a bit field (sc 8 or 31) without a name.
int ST_IsUnnamedBitFieldFromVar(const STVar* var);
// A type index and a symbol type that carries one.
int ST_HasTypeFromSym(const STSym* sym);
// A Typedef, Template-Type-Param, or an Info block of a tag kind.
int ST_IsTypeSym(const STSym* sym);
// A Typedef, or an Info tag block of a C or C++ object with producer
// property 5 (struct, union, enum; class and lambda class in C++ only).
int ST_IsTypedefOrTagDefinitionSym(const STSym* sym);
// The same on a variable's symbol copy, with the variable's own language
// (ST_LanguageFromVar) and the producer properties of its debug object.
int ST_IsTypedefOrTagDefinitionFromVar(const STVar* var);
// An enum block whose next symbol is not its End; any other symbol with a
// non-zero value (its size).
int ST_HasCompleteTypeDefinitionFromSym(const STSym* sym);
// A Param or Local; with a procedure, a typedef or tag definition whose use
// name is the procedure's name followed directly by "::".
int ST_IsLocalToProcFromSym(const STProc* proc, const STSym* sym);
// The procedure symbol's basic type is neither 0 nor Void (23).
int ST_HasReturnValueFromProc(const STProc* proc);

// The basic type of a symbol, from its Type-Info aux entry (for a
// procedure: the entry after its Isym entry, qualifier position 1) or its
// block kind; 1 (Adr) for a constructed type unless underlying is set; 0
// when it has none.
int ST_BtFromSym(const STSym* sym, int underlying);

// Whether the type of a declaration is incomplete: a tag block without a
// definition, or a Typedef, Extern or Static-Field of such a struct or
// union, sets incomplete; an Extern, Static-Field or Typedef of a C or C++
// array whose outer bound is unknown ({0, all ones}) sets unknownBound
// (unless debug flag noUnkonwnBoundArrayCheck is set).  The symbol's own
// type is read, without resolving it through other objects.  Both outputs
// are 0 first.  Answers -1 for a NULL symbol, 0 when decided, 1 after the
// error "[ST_HasIncompleteTypeDefinitionFromSym]: failed to parse type
// definition for ..." when the type cannot be read (name, or the symbol's
// mangled name when NULL, names it in the message).
int ST_HasIncompleteTypeDefinitionFromSym(STSym* sym, const char* name, int* incomplete,
                                          int* unknownBound);

// A procedure's line stabs, NULL for a procedure without any: the first in
// table order, the first in line order, the last, the position just past the
// last, and the first that line-stab linking did not skip.
STLineStab* ST_FirstLineStabFromProc(const STProc* proc);
STLineStab* ST_FirstLineStabByILineFromProc(const STProc* proc);
STLineStab* ST_LastLineStabFromProc(const STProc* proc);
STLineStab* ST_EndLineStabFromProc(const STProc* proc);
STLineStab* ST_FirstPlainLineStabFromProc(const STProc* proc);

// The picture of a line stab's flags (ST_SbFLineStabFlagFields).
const char* ST_SbFLineStabFlags(const STLineStab* lineStab);
// "NO_TREE", "TREE_IS_TYPE", "TREE_HAS_NO_SYM", or the use name of the
// node's symbol ("" when there is none).
const char* ST_SbFTreeNode(const STCodeTree* node, STDbg* dbg);

// Stack-frame records of a procedure (the table is sorted by iSym, then by
// adr, each record valid from its adr up to the next one's).  A procedure
// without a debug object gives "[ST_StackFrameFromProc]: null dbg!".
STStackFrame* ST_StackFrameFromProc(const STProc* proc);   // any record of the procedure
STStackFrame* ST_FirstStackFrameFromProc(const STProc* proc);
int ST_NumStackFramesFromProc(const STProc* proc);
// The record with the greatest adr not above (address - begin); the first
// record when every adr is above it.
STStackFrame* ST_StackFrameFromProcAndAdr(const STProc* proc, const GAdr* address);
