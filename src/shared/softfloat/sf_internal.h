// Internal helpers shared by the soft floating-point sources: the two
// layouts as traits over their significand type, word helpers and the
// layout-fixed cores that other operations build on.
#pragma once

#include <cstring>

#include "softfloat.h"

namespace sfi {

using u128 = unsigned __int128;

constexpr int kExpMax = 32767;
constexpr int kBias = 16383;

inline int clz(uint32_t x) { return x ? __builtin_clz(x) : 32; }
inline int clz(uint64_t x) { return x ? __builtin_clzll(x) : 64; }
inline int clz(u128 x) {
  uint64_t h = (uint64_t)(x >> 64);
  return h ? __builtin_clzll(h) : 64 + clz((uint64_t)x);
}

inline bool wide_mode() { return sf_layout_mode == 6; }

inline uint64_t load64(const void* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline uint32_t load32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint16_t load16(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void store64(void* p, uint64_t v) { std::memcpy(p, &v, 8); }
inline void store32(void* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void store16(void* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Extended layout traits.
struct Ext {
  using U = uint64_t;
  static constexpr int W = 64;
  static constexpr int kGap = 66;
  static constexpr U kTop = U(1) << 63;
  static U sig(const sf_value* v) {
    return (uint64_t)v->ext.mant_hi << 32 | v->ext.mant_lo;
  }
  static int se(const sf_value* v) { return v->ext.sign_exp; }
  static void put(sf_value* v, int se, U sig) {
    v->ext.mant_lo = (uint32_t)sig;
    v->ext.mant_hi = (uint32_t)(sig >> 32);
    v->ext.sign_exp = (uint16_t)se;
    v->ext.round_hist = 0;
  }
  static void set_se(sf_value* v, int se) { v->ext.sign_exp = (uint16_t)se; }
  static void copy(sf_value* out, const sf_value* in) {
    if (out != in) std::memcpy(out, in, 12);
  }
};

// Wide layout traits.  The six bytes after the exponent are written as zero
// so that no later copy reads unwritten memory.
struct Wide {
  using U = u128;
  static constexpr int W = 128;
  static constexpr int kGap = 130;
  static constexpr U kTop = U(1) << 127;
  static U sig(const sf_value* v) {
    return (u128)v->wide.mant_hi << 64 | v->wide.mant_lo;
  }
  static int se(const sf_value* v) { return v->wide.sign_exp; }
  static void put(sf_value* v, int se, U sig) {
    v->wide.mant_lo = (uint64_t)sig;
    v->wide.mant_hi = (uint64_t)(sig >> 64);
    v->wide.sign_exp = (uint16_t)se;
    std::memset(v->wide.pad, 0, sizeof v->wide.pad);
  }
  static void set_se(sf_value* v, int se) { v->wide.sign_exp = (uint16_t)se; }
  static void copy(sf_value* out, const sf_value* in) {
    if (out != in) std::memcpy(out, in, 18);
    std::memset(out->wide.pad, 0, sizeof out->wide.pad);
  }
};

template <class L> inline int field(const sf_value* v) { return L::se(v) & 0x7FFF; }
template <class L> inline int sign_of(const sf_value* v) { return L::se(v) >> 15; }
template <class L> inline bool is_zero(const sf_value* v) {
  return field<L>(v) == 0 && L::sig(v) == 0;
}
// The integer bit is never looked at for infinities and NaNs.
template <class L> inline bool is_nan(const sf_value* v) {
  return field<L>(v) == kExpMax && (typename L::U)(L::sig(v) << 1) != 0;
}
template <class L> inline bool is_inf(const sf_value* v) {
  return field<L>(v) == kExpMax && (typename L::U)(L::sig(v) << 1) == 0;
}
template <class L> inline void put_inf(sf_value* out, int sign) {
  L::put(out, sign << 15 | kExpMax, L::kTop);
}
template <class L> inline void put_zero(sf_value* out, int sign) {
  L::put(out, sign << 15, 0);
}
template <class L> inline void make_nan(sf_value* out, int code) {
  if (code == 0) code = SF_NAN_DEFAULT;
  L::put(out, kExpMax, (typename L::U)(uint16_t)code << (L::W - 16));
}

// The rounding decision: +1 add one unit to the magnitude, 0 keep, -1
// subtract one unit.  g is the first bit below the kept ones, s whether any
// further bit is set, l the last kept bit, n the sign of the result.
inline int round_decision(int selector, int history, bool g, bool s, bool l, bool n) {
  // Selectors 0..2 are nearest-even with the selector as the history.
  if (selector >= 0 && selector <= 2) {
    history = selector;
    selector = 6;
  }
  int gi = g, si = s, li = l;
  switch (selector) {
    case 6:
      if (history == 1) return gi & si;
      if (history == 2) return gi;
      return gi & (si | li);
    case 3:
      return -(int)((gi | si) == 0 && history == 1);
    case 4:
    case 5:
      if (n == (selector == 4)) return -(int)((gi | si) == 0 && history == 1);  // toward zero
      return (gi | si | (history == 2));                                         // away from zero
    case 7:
      if (history == 1) return gi & si;
      return gi;
    case 8:
      // Round to odd; with a history the value is kept as it stands.
      if (history == 1 || history == 2) return 0;
      return (gi | si) & (li ^ 1);
    default:
      return 0;
  }
}

// Layout-fixed cores (the entry points dispatch on sf_layout_mode).
template <class L> int add_core(sf_value* out, const sf_value* a, const sf_value* b, bool negate_b);
template <class L> int mul_core(sf_value* out, const sf_value* a, const sf_value* b);
template <class L> int div_core(sf_value* out, const sf_value* a, const sf_value* b);
template <class L> int compare_core(const sf_value* a, const sf_value* b);

// Narrowing of a wide value to binary64 (dbl) or binary32 bits.
uint64_t wide_narrow(const sf_value* v, bool dbl, int selector);
// Widening of binary16/32/64 bits (code 2, 3, 4) to an extended sign/exponent
// and 64-bit significand.
void widen_bits(uint64_t bits, int code, int* se, uint64_t* sig);

}  // namespace sfi

extern "C" {
// The narrowing core of the extended layout: code 2, 3 or 4, a selector as
// sf_round_decision takes it, and the history in and out.  Answers the bits
// of the target format.  Used by the entry points and by the tests.
uint64_t sf_narrow_ext_core(const sf_value* v, int code, int selector, int* history);
}
