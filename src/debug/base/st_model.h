// The code sets of the symbol model with their display names, and the
// predicates over them.
//
// Codes: symbol types (st), symbol kinds (stm), storage classes (sc), basic
// types (bt), type qualifiers (tq), languages (lc), aux-entry kinds (at),
// link-label kinds (llc), cross-reference kinds (xrt), code-tree kinds,
// packing and special-value kinds, access flags and line-stab control kinds.
//
// Display names are constant texts or, for a code the table does not know,
// "<<unknown_TAG(CODE)>>" in a slot of the scratch ring (gen_tmpbuf, 8
// slots): valid until eight more scratch texts have been made.  Callers
// that put two such texts into one message copy the first.
#pragma once

#include <cstdint>

const char* ST_SbFUnknown(const char* tag, int code);
const char* ST_SbFStAndStm(int st, int stm);
const char* ST_SbFStm(int stm);
const char* ST_SbFSc(int sc);
const char* ST_SbFBt(int bt, int lc);
// With withBlank non-zero each word is followed by one blank ("Pointer to ").
const char* ST_SbFTq(int tq, int lc, int withBlank);
const char* ST_SbFLc(int lc);
const char* ST_SbFAt(int kind);
const char* ST_SbFLlc(int kind);
const char* ST_SbFXrt(int kind);
const char* ST_SbFStmt(int kind);
const char* ST_SbFExpr(int kind);
const char* ST_SbFOp(int kind);
const char* ST_SbFPacking(int kind);
const char* ST_SbFSvt(int kind);
// Source keyword of a block kind ("" for kinds without one).
const char* ST_SbFStmKeyword(int stm, int lc);
// The language's own name of a basic type; a code outside 0..71, or 46,
// reports "[ST_SbFBtAndLc] encountered bad type %d" and gives "bad_type".
const char* ST_SbFBtAndLc(int bt, int lc);
// Access words of a Parent-Class symbol's flag byte ("" for other st), in a
// slot of a 4-slot scratch ring.
const char* ST_SbFAccess(int st, int stm, int flags);

// The one-bit line-stab flags the picture shows, by their bit number in the
// file.
enum : uint32_t {
  ST_LINESTAB_FLAG_SKIPPED = 1u << 16,   // skipped by line-stab linking
  ST_LINESTAB_FLAG_24 = 1u << 24,
  ST_LINESTAB_FLAG_25 = 1u << 25,
  ST_LINESTAB_FLAG_IGNORED = 1u << 27,
};
// Picture of a line stab's flags, at most 12 characters, in a slot of a
// 4-slot scratch ring: "(", the onlyEntryIsFromPreviousLine mark, the
// control-kind word, a marker, ")".  flags holds the one-bit flags by their
// file bit numbers.
const char* ST_SbFLineStabFlagFields(int isNotText, int onlyEntryIsFromPreviousLine,
                                     int lck, uint32_t flags);

// Predicates on codes: 1 or 0.
int ST_IsLogicalBt(uint32_t bt);
int ST_IsEnumBt(uint32_t bt);
int ST_IsStructOrUnionBt(uint32_t bt);
int ST_IsUnionBt(uint32_t bt);
int ST_IsStructBt(uint32_t bt);
bool ST_IsComplexBt(uint32_t bt);
int ST_IsRealBt(uint32_t bt);
int ST_IsUserTypeBt(uint32_t bt);
int ST_IsArrayTq(uint32_t tq);
int ST_IsFArrayTq(uint32_t tq, uint32_t lc);
int ST_IsPackedArrayTq(uint32_t tq, uint32_t lc);
int ST_IsProcTq(uint32_t tq);
int ST_IsReferenceTq(uint32_t tq);
int ST_IsFakeReferenceTq(uint32_t tq);
int ST_IsAnyReferenceTq(uint32_t tq);
int ST_IsTypeConstructorTq(uint32_t tq);
int ST_IsClassLikeStm(uint32_t stm);
int ST_IsTagStm(uint32_t stm);
