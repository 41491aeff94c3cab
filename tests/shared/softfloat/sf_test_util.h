// Helpers of the soft floating-point tests: building records, moving values
// to and from the host's x87 long double, __float128 and MPFR, and seeded
// random operands.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>

#include <gmp.h>
#include <mpfr.h>

#include "softfloat.h"

namespace sft {

using u128 = unsigned __int128;

// Sets the layout for the lifetime of the object.
struct Layout {
  int saved;
  explicit Layout(int mode) : saved(sf_layout_mode) { sf_layout_mode = mode; }
  ~Layout() { sf_layout_mode = saved; }
};

struct Flush {
  int saved;
  explicit Flush(int on) : saved(sf_flush_to_zero) { sf_flush_to_zero = on; }
  ~Flush() { sf_flush_to_zero = saved; }
};

inline sf_value zeroed() {
  sf_value v;
  std::memset(&v, 0, sizeof v);
  return v;
}

inline sf_value ext(int sign, int field, uint64_t sig, int hist = 0) {
  sf_value v = zeroed();
  v.ext.mant_lo = (uint32_t)sig;
  v.ext.mant_hi = (uint32_t)(sig >> 32);
  v.ext.sign_exp = (uint16_t)(sign << 15 | field);
  v.ext.round_hist = (uint16_t)hist;
  return v;
}

inline sf_value wide(int sign, int field, u128 sig) {
  sf_value v = zeroed();
  v.wide.mant_lo = (uint64_t)sig;
  v.wide.mant_hi = (uint64_t)(sig >> 64);
  v.wide.sign_exp = (uint16_t)(sign << 15 | field);
  return v;
}

inline uint64_t ext_sig(const sf_value& v) { return (uint64_t)v.ext.mant_hi << 32 | v.ext.mant_lo; }
inline u128 wide_sig(const sf_value& v) { return (u128)v.wide.mant_hi << 64 | v.wide.mant_lo; }
inline int ext_field(const sf_value& v) { return v.ext.sign_exp & 0x7FFF; }
inline int wide_field(const sf_value& v) { return v.wide.sign_exp & 0x7FFF; }

// 2^k (times 1 + 2^-j for each j in the list) in the extended layout.
inline sf_value ext_pow2(int k, int sign = 0) { return ext(sign, 16383 + k, uint64_t(1) << 63); }

inline sf_value from_ld(long double x) {
  sf_value v = zeroed();
  std::memcpy(&v, &x, 10);
  return v;
}

inline long double to_ld(const sf_value& v) {
  long double x = 0;
  std::memcpy(&x, &v, 10);
  return x;
}

inline bool same_ext(const sf_value& a, const sf_value& b) {
  return std::memcmp(&a, &b, 10) == 0;
}

inline sf_value from_f128(__float128 q) {
  u128 bits;
  std::memcpy(&bits, &q, 16);
  int se = (int)(bits >> 112);
  u128 frac = bits & (((u128)1 << 112) - 1);
  int field = se & 0x7FFF;
  u128 sig = frac << 15;
  if (field != 0) sig |= (u128)1 << 127;
  return wide(se >> 15, field, sig);
}

inline double to_double(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}
inline uint64_t bits_of(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}
inline float to_float(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
inline uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Exact value of a finite record (either layout) in r, whose precision is
// at least the significand width.
inline void to_mpfr(mpfr_t r, const sf_value& v, bool is_wide) {
  mpz_t z;
  mpz_init(z);
  uint64_t words[2];
  int se, width;
  if (is_wide) {
    words[0] = v.wide.mant_lo;
    words[1] = v.wide.mant_hi;
    se = v.wide.sign_exp;
    width = 128;
  } else {
    words[0] = ext_sig(v);
    words[1] = 0;
    se = v.ext.sign_exp;
    width = 64;
  }
  mpz_import(z, 2, -1, 8, 0, 0, words);
  if (se >> 15) mpz_neg(z, z);
  int field = se & 0x7FFF;
  long e = (long)(field ? field : 1) - 16383 - (width - 1);
  mpfr_set_z_2exp(r, z, e, MPFR_RNDN);
  mpz_clear(z);
}

// A normal MPFR number (precision at most the width) as a record.
inline sf_value from_mpfr(const mpfr_t x, bool is_wide) {
  mpz_t z;
  mpz_init(z);
  int width = is_wide ? 128 : 64;
  long e = mpfr_get_z_2exp(z, x);
  int neg = mpz_sgn(z) < 0;
  mpz_abs(z, z);
  long bits = (long)mpz_sizeinbase(z, 2);
  mpz_mul_2exp(z, z, width - bits);
  e -= width - bits;
  uint64_t words[2] = {0, 0};
  mpz_export(words, nullptr, -1, 8, 0, 0, z);
  mpz_clear(z);
  int field = (int)(e + width - 1 + 16383);
  if (is_wide) return wide(neg, field, (u128)words[1] << 64 | words[0]);
  return ext(neg, field, words[0]);
}

// Rounding flag from an MPFR ternary value and the sign of the result.
inline int flag_of(int ternary, bool negative) {
  if (ternary == 0) return 0;
  bool above = ternary > 0;  // rounded value above the exact one
  return (above != negative) ? 1 : 2;
}

struct Rng {
  std::mt19937_64 g;
  explicit Rng(uint64_t seed) : g(seed) {}
  uint64_t next() { return g(); }
  int range(int lo, int hi) { return lo + (int)(g() % (uint64_t)(hi - lo + 1)); }
  // Significands that stress rounding: random, sparse (few set bits so that
  // ties and exact results occur) or runs of ones.
  uint64_t sig64() {
    uint64_t r = g();
    switch (g() % 4) {
      case 0: return r | (uint64_t(1) << 63);
      case 1: return (r & ~((uint64_t(1) << (g() % 64)) - 1)) | (uint64_t(1) << 63);
      case 2: return ~uint64_t(0) << (g() % 64);
      default: return (uint64_t(1) << 63) | (uint64_t(1) << (g() % 63)) | (r & 1);
    }
  }
  u128 sig128() {
    u128 hi = sig64(), lo = g();
    switch (g() % 3) {
      case 0: lo = 0; break;
      case 1: lo &= ~((uint64_t(1) << (g() % 64)) - 1); break;
      default: break;
    }
    return hi << 64 | lo;
  }
};

}  // namespace sft
