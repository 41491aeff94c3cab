// Internal helpers of the dimension records and the element walk
// (st_vararray.cpp, st_varwalk.cpp).
#pragma once

#include <cstdint>

#include "var/st_typequal.h"
#include "var/st_var.h"

namespace st_dims {

// Index-type aux indexes of records that no debug object made.
enum : int32_t { kCallerRecord = -1, kDescendingRecord = -2 };

// Two's-complement products and sums: hostile bounds and counts wrap
// instead of overflowing.
inline int64_t WrapMul(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }
inline int64_t WrapAdd(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
inline int64_t WrapSub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }

inline int64_t ElementCount(const STDimRecord& r) { return WrapAdd(WrapSub(r.high, r.low), 1); }

// Prepends tq on scratch (a copy of var) and stores it in var only when
// that worked: a failed prepend (a full type) leaves var as it was.
inline bool PrependOnCopy(STVar* var, STVar* scratch, int tq) {
  const bool full = ST_NumTypeQualifiersFromVar(scratch) >= ST_NUM_TQ_POSITIONS;
  if (ST_PrependTypeQualifierToVar(scratch, tq) != 0 || full) return false;
  *var = *scratch;
  return true;
}

}  // namespace st_dims
