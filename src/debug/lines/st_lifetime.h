// Variable locations and lifetime ranges: the ranges over which a local or
// parameter symbol is live in its procedure, each optionally with the
// location the variable has inside it, decoded from the symbol's aux
// entries, and the answers for one procedure and code address: live or not,
// optimised away, and where the variable lives.
//
// Lifetime entries of a Local (st 4) or Param (st 3) symbol start at the
// aux index in its index2:
//   1. a Life-Time entry (aux kind 10) whose word carries the flags
//      (ST_LIFETIME_*): bit 0 source-line ranges, bit 2 each range is
//      followed by a location, bit 3 absolute code addresses, bit 4 code
//      offsets from the procedure's begin (bits 3 and 4: the address form;
//      without them the line form; none of 0, 2, 3, 4: no ranges);
//   2. a Dn entry (kind 7) holding the number of ranges n;
//   3. n ranges of a low and a high bound (low up to, not including,
//      high): in the address form two Dn values read unsigned (from
//      version 36 a following Dn-High32 entry gives the high 32 bits); in
//      the line form two Dn words whose low 28 bits are the source line,
//      bit 31 of the high bound marking a range that ends on entry to its
//      high line;
//   4. with bit 2, after each range its location as Dn values: a storage
//      class, then by storage class: 0 and 20 nothing; 4 a register; 5 an
//      address; 19 and 34 a register and an offset; 11 a symbol kind and a
//      value (kept for kinds 9 and 16 only).
//
// The answers are kept in varFlags bits 0 to 3 of an STVar: not-live,
// range-start, optimized-away, range-optimized-away.
#pragma once

#include <cstdint>

#include "gadr.h"
#include "base/st_codes.h"

struct STDbg;
struct STSym;
struct STProc;
struct STVar;

// The bits of a Life-Time entry's word (aux kind ST_AT_LIFE_TIME).
enum : uint32_t {
  ST_LIFETIME_LINES = 1u << 0,
  ST_LIFETIME_WITH_LOCATION = 1u << 2,
  ST_LIFETIME_ADDRESSES = 1u << 3,
  ST_LIFETIME_OFFSETS = 1u << 4,
};
// Line-form bounds: the line in the low 28 bits, the mark in bit 31 of a
// high bound.
enum : uint32_t {
  ST_LIFETIME_LINE_MASK = 0x0FFFFFFFu,
  ST_LIFETIME_MARKED = 1u << 31,
};
// The lifetime flags in an STVar's varFlags.
enum : uint16_t {
  ST_VAR_FLAG_NOT_LIVE = 1u << 0,
  ST_VAR_FLAG_RANGE_START = 1u << 1,
  ST_VAR_FLAG_RANGE_OPTIMIZED_AWAY = 1u << 3,
};

// The location of a variable inside a range, as filled for the caller:
// adr holds the address, the register number in its low word, or the 64-bit
// value (storage class 11); offset the offset of storage classes 19 and 34.
// All 16 bytes are 0 when there is no location.
struct STLocation {
  GAdr adr;
  int64_t offset;
};
static_assert(sizeof(STLocation) == 16);

// Decodes one range (and, with fWithLocation, its location) starting after
// the aux word at cursor: the position of the last word consumed, NULL on
// any failure.  With fAddressForm the bounds are two Dn values read
// unsigned, else a pair of Dn words.  A storage class other than 0, 4, 5,
// 11, 19, 20 and 34 gives "Unsupported sc %d at iAux %zd in file %s" (or
// "Unsupported sc %d in aux table" without a file name) and NULL; sc 11
// with a kind other than 9 and 16 gives "Unsupported stm %d at iAux %zd in
// file %s" (or "... in aux table") and decoding goes on with location 0.
// outSc, outStm and outLocation are set only for a storage class other than
// 0.  Every output may be NULL; all are cleared first.
const uint32_t* ST_LifetimeRangeFromAux(STDbg* dbg, const uint32_t* cursor, int fWithLocation,
                                        int fAddressForm, int64_t* outLow, int64_t* outHigh,
                                        int* outSc, int* outStm, STLocation* outLocation);
// The lifetime at an address of exactly one of var (its symbol copy) and
// sym: 0 with the four flags set, 1 for malformed lifetime data (flags
// clear), -1 for both or no debug object; neither: 0.  fStrict: the last
// address unit of a range does not count and the previous-line rule is off.
// The four outputs must not be NULL.
int ST_LifetimeFromSymOrVar(int* outNotLive, int* outRangeStart, int* outOptimizedAway,
                            int* outRangeOptimizedAway, const STProc* proc, const GAdr* address,
                            const STVar* var, const STSym* sym, int fStrict);
// ST_LifetimeFromSymOrVar for the var (fStrict 0), after setting varFlags
// bits 0 and 1 from its first two outputs and bits 2 and 3 from the other
// two, those only when the var is not a parameter pack.
int ST_SetLifetimeFlagsOfVar(STVar* var, const STProc* proc, const GAdr* address);
// The same for a symbol (fStrict 0); NULL outputs are allowed.
int ST_LifetimeFromSymAndAdr(int* outNotLive, int* outRangeStart, int* outOptimizedAway,
                             const STSym* sym, const STProc* proc, const GAdr* address);
// The same with fStrict 1; outLive (may be NULL) is not not-live.
int ST_IsLiveSymAtAdr(int* outLive, const STSym* sym, const STProc* proc, const GAdr* address);
// Copies varFlags bits 0 to 3 from src to dst: 0; NULL dst 0, NULL src -1.
int ST_CopyLifetimeFlagsOfVar(STVar* dst, const STVar* src);
// The location of a symbol at an address: 0 with the range's storage
// class, kind and location (cleared for storage class 0), 1 when there is
// none (no object, proc, Life-Time entry or locations, no range holding the
// address, malformed data).  The outputs may be NULL; all are cleared first.
int ST_LocationFromSymAndAdr(const STSym* sym, const GAdr* address, const STProc* proc,
                             int* outSc, int* outStm, STLocation* outLocation);
