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

// Symbol predicates: 1 or 0.
int ST_IsConstantSym(const STSym* sym);          // st 36, 38 or 31
int ST_IsUnnamedBitFieldSym(const STSym* sym);   // a Member bit field without a name
// A bit-field storage class (8 or 31) without a name, whatever the st.
int ST_IsUnnamedBitFieldStorage(const STSym* sym);
// A type index and a symbol type that carries one.
int ST_HasTypeFromSym(const STSym* sym);
// A Typedef, Template-Type-Param, or an Info block of a tag kind.
int ST_IsTypeSym(const STSym* sym);
// A Typedef, or an Info tag block of a C or C++ object with producer
// property 5 (struct, union, enum; class and lambda class in C++ only).
int ST_IsTypedefOrTagDefinitionSym(const STSym* sym);
// The same for a given language and producer property 5 (the forms on
// variables are var/st_typequal.h's).
int ST_IsTypedefOrTagDefinitionInLanguage(const STSym* sym, int language, int property5);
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
// The n-th type constructor (0 first) among the qualifier positions of a
// Type-Info word, 0 when there are fewer.
int ST_TypeQualifierFromTypeInfoAux(uint32_t auxWord, int n);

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
