// Test support: the Type-Info words of a basic type with qualifiers, as a
// producer writes them into a debug object's aux entries, computed from the
// qualifier positions independently of the library's qualifier code; and
// the aux entries of an object under construction that carry them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "builder/st_dbgbuild.h"
#include "builder/st_dbgbuild_api.h"

namespace sttest {

// The three type words of a basic type with qualifiers (outermost first),
// with the continued flags set by how many positions are used.
struct TypeWords {
  uint32_t w[3] = {0, 0, 0};
  int used = 1;  // words in use
};

inline TypeWords MakeTypeWords(uint32_t lc, uint32_t bt, const std::vector<int>& tqs,
                               bool bitfield = false) {
  TypeWords t;
  t.w[0] = ((lc & 31u) << 3) | ((bt & 127u) << 8) | (bitfield ? 1u : 0u);
  for (size_t p = 0; p < tqs.size() && p < 19; ++p) {
    const uint32_t q = uint32_t(tqs[p]) & 0xFu;
    if (p < 4) t.w[0] |= q << (16 + 4 * p);
    else if (p < 8) t.w[1] |= q << (4 * (p - 4));
    else if (p < 11) t.w[1] |= q << (20 + 4 * (p - 8));
    else t.w[2] |= q << (4 * (p - 11));
  }
  if (tqs.size() > 4) {
    t.w[0] |= 2u;
    t.used = 2;
  }
  if (tqs.size() > 11) {
    t.w[1] |= 1u << 17;
    t.used = 3;
  }
  return t;
}

// Aux entries of an object under construction; each answers the aux index
// of its (first) entry.
inline int32_t AddAux(STDbg* d, uint8_t kind, uint32_t word) {
  const int32_t i = STDbgBuild_NumAuxs(d);
  *STDbg_AuxAdd(d, kind) = word;
  return i;
}

inline int32_t AddDn(STDbg* d, int64_t v) {
  const int32_t i = STDbgBuild_NumAuxs(d);
  STDbg_AuxAddDn(d, uint64_t(v));
  return i;
}

// The Type-Info entry and its More-Type-Info entries.
inline int32_t AddType(STDbg* d, uint32_t lc, uint32_t bt, const std::vector<int>& tqs = {},
                       bool bitfield = false) {
  const TypeWords t = MakeTypeWords(lc, bt, tqs, bitfield);
  const int32_t i = AddAux(d, 0, t.w[0]);
  if (t.used >= 2) AddAux(d, 1, t.w[1]);
  if (t.used >= 3) AddAux(d, 13, t.w[2]);
  return i;
}

}  // namespace sttest
