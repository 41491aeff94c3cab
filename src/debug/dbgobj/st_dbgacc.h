// Record accessors of a loaded debug object: records from indexes and
// indexes from records, the walk over a symbol's scope, aux entries with
// their expected kinds, the procedure of a procedure symbol through the
// object's procedure cache, line stabs by magic, and the update links.
//
// Indexes are signed 32-bit; -1 means none and gives NULL (or -1) without
// a message.  Misuse is reported through the library's error and warning
// messages and answered with NULL or -1; nothing here stops the program.
#pragma once

#include <cstdint>

#include "dbgobj/st_dbg.h"

struct STSym;
struct STProc;
struct STFile;
struct STLineStab;
struct STCrossReference;
struct STCodeTree;

// Records from indexes.  A NULL dbg gives "[NAME]: null dbg!"; an index
// outside the table (compared unsigned, so any negative index but -1) gives
// the table's bad-index error.  SymSkipFromISymSkip and LineStabFromILineStab
// also accept the count, the position just past the last record; a bad line
// stab index gives NULL without a message.  ProcFromIProc reports a bad
// index as "bad iFile (%d)", as its callers have always seen it.
STSym* STDbg_SymFromISym(STDbg* dbg, int iSym);
STSym* STDbg_SymSkipFromISymSkip(STDbg* dbg, int iSym);
STFile* STDbg_FileFromIFile(STDbg* dbg, int iFile);
STProc* STDbg_ProcFromIProc(STDbg* dbg, int iProc);
STCrossReference* STDbg_CrossReferenceFromICrossReference(STDbg* dbg, int i);
STCodeTree* STDbg_TreeFromITree(STDbg* dbg, int iTree);
STLineStab* STDbg_LineStabFromILineStab(STDbg* dbg, int iLineStab);

// Indexes from records.  ISymFromSym takes the symbol's own iSym when debug
// flag FixSymFromVar is set and it is inside Syms (so copies of a symbol
// held outside the table work), else the record's position in the array;
// anything else is "bad sym" and -1.  ITreeFromTree: the position in Code
// Trees, else "bad tree" and -1.
int STDbg_ISymFromSym(STDbg* dbg, const STSym* sym);
int STDbg_ITreeFromTree(STDbg* dbg, const STCodeTree* tree);

// Scopes.  The symbol just past the scope that sym opens (for Block-,
// File-, Common-, Variant- and Namespace-Begin its index; for a
// Procedure-Begin the word of the Isym aux entry of its type, "proc sym has
// bad index" without one); for any other symbol the one after it.
STSym* STDbg_SymSkipFromSym(STDbg* dbg, const STSym* sym);
int STDbg_ISymSkipFromSym(STDbg* dbg, const STSym* sym);
// The last symbol of sym's scope (a block's End symbol); NULL when the skip
// does not lie beyond sym, as in a damaged object.
STSym* STDbg_LastSymFromSym(STDbg* dbg, const STSym* sym);
// The index of the symbol that opened the scope a Block-End or
// Namespace-End closes; any other symbol is "bad sym type" and -1.
int STDbg_ISymBeginFromEndSym(STDbg* dbg, const STSym* sym);

// Aux entries.  Real indexes are positions in AuxTypes and Auxs; the indexes
// symbols hold go through IAux Indirects when the object has that table.
int STDbg_RealIAuxFromIAux(STDbg* dbg, int iAux);
int STDbg_AuxTypeFromIAux(STDbg* dbg, int iAux);
// The aux word; a kind other than the expected one warns "bad real aux type
// request (%d, %d)" and the word is answered all the same.
uint32_t* STDbg_AuxFromIAux(STDbg* dbg, int iAux, int kind);
uint32_t* STDbg_AuxFromActualIAux(STDbg* dbg, int realIAux, int kind);
// The entry after the one auxWord points to.
int STDbg_iAuxFromNext(STDbg* dbg, const uint32_t* auxWord);
uint32_t* STDbg_AuxFromNext(STDbg* dbg, const uint32_t* auxWord, int kind);
// The next entry i, when it and entry i + 1 exist ("bad iAux (%d)" with i
// otherwise); kinds other than kind1, kind2 warn "bad aux pair type request
// (%d, %d, %d) " and entry i's word is answered all the same.
uint32_t* STDbg_AuxFromNext2(STDbg* dbg, const uint32_t* auxWord, int kind1, int kind2);
// The 64-bit value of a Dn entry.  From version 36 a following Dn-High32
// entry gives the high half (the result then points to it), else the word is
// sign-extended; below 36 it is sign- or zero-extended by asSigned.  An entry
// of another kind gives "bad iAux for atDn val (%d)", *value all ones and
// NULL; realIAux -1 gives all ones and NULL.
uint32_t* STDbg_AuxDnValFromRealIAux(STDbg* dbg, int realIAux, int64_t* value, int asSigned);
uint32_t* STDbg_AuxDnValFromIAux(STDbg* dbg, int iAux, int64_t* value, int asSigned);
uint32_t* STDbg_AuxDnValFromNext(STDbg* dbg, const uint32_t* auxWord, int64_t* value, int asSigned);

// The first file whose relative name is the symbol's use name ("bad file
// iSym (%d)" when none).
STFile* STDbg_FileFromFileISym(STDbg* dbg, int iSym);
// The procedure of a procedure symbol: the cached procedure or a neighbour,
// then, with the table's order known once per object, a binary search when
// it is sorted by iSym and a linear one otherwise ("bad proc iSym (%d)").
STProc* STDbg_ProcFromProcISym(STDbg* dbg, int iSym);
// The procedure's first line stab whose magic is magic; an error "bad
// iLineStabMagic (%d) for \"%s\"" unless quiet when none.  A procedure with
// iLineStab -1 has no line stabs.
STLineStab* STDbg_LineStabFromProcAndILineStabMagic(STDbg* dbg, const STProc* proc, int quiet,
                                                   int magic);

// Reloads the object's dlo file with the configuration's tables: 1 for a
// NULL dbg or one without a dlo file, else what the dlo-file reload
// answers (0 when the object now holds the configuration's tables).
int STDbg_ReloadForLoadConfiguration(STDbg* dbg, int configuration);

// Update links through the object's hooks; NULL without a hook.
STDbg* STDbg_NextUpdate(STDbg* dbg);
STDbg* STDbg_PrevUpdate(STDbg* dbg);
// The Sym Copy Forward entry of sym: -1 below version 16 and for symbols
// past the table's end; a symbol outside Syms gives "bad
// iSymCopyForwardUpdateLink (%d)" and -1.
int STDbg_ISymCopyForwardUpdateLinkFromSym(STDbg* dbg, const STSym* sym);

// Names of a symbol through its debug object, or as memory-resident strings
// without one.
const char* ST_UseNameFromSym(const STSym* sym);
const char* ST_MangledNameFromSym(const STSym* sym);
const char* ST_LinkNameFromSym(const STSym* sym);
const char* ST_NameFromSym(const STSym* sym, int fMangled);
