// Conversions between the value records and 32- and 64-bit integers, the
// integer bounds constants and the conversion operation codes.
//
// For the conversions to integers k is the unbiased exponent (a NaN or an
// infinity has k = 16384 and takes the large-value rule by its sign), T the
// top 32 and T64 the top 64 bits of the significand; the sticky bit of a
// rounding includes every lower bit of the significand.
#include <cstring>

#include "sf_internal.h"

using namespace sfi;

namespace {

// A mode-independent view of a value, so that the conversions below share one set of shifts. Zero
// has a k far below -1 and thus needs no test of its own.
struct Parts {
  int neg;
  int k;
  uint32_t t;       // top 32 significand bits
  uint64_t t64;     // top 64 significand bits
  bool below32;     // any significand bit below the top 32
  bool below64;     // any significand bit below the top 64
  // In both modes these are the 32 bits just after t. In wide mode more bits follow, so only
  // below32 gives a full sticky bit.
  uint32_t lo;      // extended: mant_lo
};

Parts parts(const sf_value* v) {
  Parts p;
  if (wide_mode()) {
    p.neg = v->wide.sign_exp >> 15;
    p.k = (v->wide.sign_exp & 0x7FFF) - kBias;
    p.t64 = v->wide.mant_hi;
    p.t = (uint32_t)(p.t64 >> 32);
    p.below64 = v->wide.mant_lo != 0;
    p.below32 = (uint32_t)p.t64 != 0 || p.below64;
    p.lo = (uint32_t)p.t64;
  } else {
    p.neg = v->ext.sign_exp >> 15;
    p.k = (v->ext.sign_exp & 0x7FFF) - kBias;
    p.t = v->ext.mant_hi;
    p.t64 = Ext::sig(v);
    p.below64 = false;
    p.below32 = v->ext.mant_lo != 0;
    p.lo = v->ext.mant_lo;
  }
  return p;
}

// The bits of x below bit s (s >= 1), and the bit just below it.
inline bool guard_of(uint64_t x, int s) { return (x >> (s - 1)) & 1; }
inline bool sticky_of(uint64_t x, int s) { return s > 1 && (x & ((uint64_t(1) << (s - 1)) - 1)) != 0; }

// Truncates toward zero: 5.75 has k = 2 and t = 0xB8000000, and shifting by 29 leaves 5. The exact
// value -2^31 reaches the saturating return, which is also its right answer.
int32_t i32_trunc(const sf_value* v) {
  Parts p = parts(v);
  if (p.k < 0) return 0;
  if (p.k < 31) {
    uint32_t m = p.t >> (31 - p.k);
    return (int32_t)(p.neg ? 0u - m : m);
  }
  return p.neg ? INT32_MIN : INT32_MAX;
}

// Rounds to nearest with ties to even: 2.5 gives m = 2 with only the guard set and stays 2, while
// 3.5 gives m = 3 and goes up to 4.
int32_t i32_round(const sf_value* v) {
  Parts p = parts(v);
  if (p.k < -1) return 0;
  // Magnitudes from 0.5 up to 1 are handled apart because s would be 32, an undefined shift for a
  // 32-bit operand. Exactly one half ties to the even 0.
  if (p.k == -1) {
    bool half = p.t == 0x80000000u && !p.below32;
    if (half) return 0;
    return p.neg ? -1 : 1;
  }
  if (p.k > 30) return p.neg ? INT32_MIN : INT32_MAX;
  int s = 31 - p.k;  // 1..31
  uint64_t m = p.t >> s;
  bool g = guard_of(p.t, s), st = sticky_of(p.t, s) || p.below32;
  if (g && (st || (m & 1))) ++m;
  // Rounding can carry out of range: 2147483647.5 gives m = 0x7FFFFFFF, is odd at a tie and
  // becomes 2^31. For a negative value that magnitude is exactly INT32_MIN.
  if (m >= 0x80000000u) return p.neg ? INT32_MIN : INT32_MAX;
  return (int32_t)(p.neg ? 0u - (uint32_t)m : (uint32_t)m);
}

// Negative values go through the signed conversion and keep its bit pattern: -3.7 gives
// 0xFFFFFFFD, and anything at or below -2^31 gives 0x80000000.
uint32_t u32_trunc(const sf_value* v) {
  Parts p = parts(v);
  if (!p.neg && p.k >= 0) return p.k < 32 ? p.t >> (31 - p.k) : 0xFFFFFFFFu;
  return (uint32_t)i32_trunc(v);
}

// The modes differ at ties from 2^31 up: 2147483648.5 gives 2147483649 in wide mode but 2147483648
// in extended mode, which rounds ties to even. Negative values wrap as in u32_trunc.
uint32_t u32_round(const sf_value* v) {
  Parts p = parts(v);
  if (wide_mode()) {
    if (!p.neg && p.k >= 31) {
      if (p.k > 31) return 0xFFFFFFFFu;
      // The sum is formed in 64 bits so that a carry out of 0xFFFFFFFF is seen and clamped instead
      // of wrapping to 0.
      uint64_t m = (uint64_t)p.t + (p.lo >> 31);  // ties away from zero
      return m > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)m;
    }
    if (!p.neg && p.k == 30) {
      // Values from 2^31 - 0.5 up round to 2^31, which fits: the signed
      // rounding below would saturate them at 2^31 - 1.
      uint32_t m = p.t >> 1;
      bool g = p.t & 1, st = p.below32;
      if (g && (st || (m & 1))) ++m;
      return m;
    }
    return (uint32_t)i32_round(v);
  }
  if (!p.neg && p.k >= 30) {
    if (p.k == 30) {
      uint32_t m = p.t >> 1;
      bool g = p.t & 1, st = p.lo != 0;
      if (g && (st || (m & 1))) ++m;
      return m;
    }
    // Excluding 0xFFFFFFFF keeps the increment from wrapping; that value falls to the saturating
    // return, which is right whether or not it would round up.
    if (p.k == 31 && p.t < 0xFFFFFFFFu) {
      uint32_t m = p.t;
      bool g = p.lo >> 31, st = (p.lo & 0x7FFFFFFFu) != 0;
      if (g && (st || (m & 1))) ++m;
      return m;
    }
    return 0xFFFFFFFFu;
  }
  return (uint32_t)i32_round(v);
}

// Works like i32_trunc on the top 64 bits. Lower wide bits cannot matter, since for k below 63
// they are all fraction.
int64_t i64_trunc(const sf_value* v) {
  Parts p = parts(v);
  if (p.k < 0) return 0;
  if (p.k < 63) {
    uint64_t m = p.t64 >> (63 - p.k);
    return (int64_t)(p.neg ? 0 - m : m);
  }
  return p.neg ? INT64_MIN : INT64_MAX;
}

// Ties go to even as in i32_round, and k = -1 is again separate because it would need a shift by
// 64.
int64_t i64_round(const sf_value* v) {
  Parts p = parts(v);
  if (p.k < -1) return 0;
  if (p.k == -1) {
    bool half = p.t64 == 0x8000000000000000ull && !p.below64;
    if (half) return 0;
    return p.neg ? -1 : 1;
  }
  if (p.k > 62) return p.neg ? INT64_MIN : INT64_MAX;
  int s = 63 - p.k;  // 1..63
  uint64_t m = p.t64 >> s;
  bool g = guard_of(p.t64, s), st = sticky_of(p.t64, s) || p.below64;
  if (g && (st || (m & 1))) ++m;
  if (m >= 0x8000000000000000ull) return p.neg ? INT64_MIN : INT64_MAX;
  return (int64_t)(p.neg ? 0 - m : m);
}

// The magnitude is found first and negated modulo 2^64 last, so -1 gives all ones. Negative values
// with k of 63 or more use 2^63, which is its own negation and so reads as INT64_MIN.
uint64_t u64_trunc(const sf_value* v) {
  Parts p = parts(v);
  uint64_t m;
  if (p.k < 0)
    m = 0;
  else if (p.k < 63)
    m = p.t64 >> (63 - p.k);
  else if (p.neg)
    m = 0x8000000000000000ull;
  else
    m = p.k == 63 ? p.t64 : ~uint64_t(0);
  return p.neg ? 0 - m : m;
}

// top_field is the exponent field for a magnitude with bit 63 set, and each leading zero lowers it
// by one. For a 64-bit 5, z is 61, the field is 16446 - 61 = 16385 (k = 2) and the significand
// starts 0xA. Nothing is rounded, as both formats hold 64 bits.
template <class L> void from_mag(sf_value* out, int neg, uint64_t mag, int top_field) {
  if (mag == 0) {
    L::put(out, 0, 0);
    return;
  }
  int z = clz(mag);
  L::put(out, neg << 15 | (top_field - z), (typename L::U)(mag << z) << (L::W - 64));
}

// A 32-bit magnitude is normalised from field 16414, a 64-bit one from 16446.
void from_int(sf_value* out, int neg, uint64_t mag, bool is64) {
  int top = is64 ? 16446 : 16414;
  // Moves bit 31 to bit 63, so that from_mag can count leading zeros the same way for both sizes.
  if (!is64) mag <<= 32;
  if (wide_mode())
    from_mag<Wide>(out, neg, mag, top);
  else
    from_mag<Ext>(out, neg, mag, top);
}

// Recognises exactly -2^k, the one value with this exponent that still fits the signed type. It is
// meant for k = 31 or 63 only, since any k but 31 gets the 64-bit test.
bool is_exact_min(const Parts& p, int k) {
  if (!p.neg || p.k != k) return false;
  if (k == 31) return p.t == 0x80000000u && !p.below32;
  return p.t64 == 0x8000000000000000ull && !p.below64;
}

}  // namespace

extern "C" {

void sf_from_i32(int32_t i, sf_value* out) {
  // Negating in unsigned arithmetic keeps INT32_MIN defined: its magnitude comes out as
  // 0x80000000.
  from_int(out, i < 0, i < 0 ? 0u - (uint32_t)i : (uint32_t)i, false);
}
void sf_from_u32(uint32_t i, sf_value* out) { from_int(out, 0, i, false); }
void sf_from_i64(int64_t i, sf_value* out) {
  from_int(out, i < 0, i < 0 ? 0 - (uint64_t)i : (uint64_t)i, true);
}
void sf_from_u64(uint64_t i, sf_value* out) { from_int(out, 0, i, true); }

// The integer is copied bytewise, so it need not be aligned. Any bits value other than 64 is taken
// as 32.
void sf_from_int(sf_value* out, const void* integer, int bits) {
  if (bits == 64) {
    int64_t i;
    std::memcpy(&i, integer, 8);
    sf_from_i64(i, out);
  } else {
    int32_t i;
    std::memcpy(&i, integer, 4);
    sf_from_i32(i, out);
  }
}

void sf_from_uint(sf_value* out, const void* integer, int bits) {
  if (bits == 64) {
    uint64_t i;
    std::memcpy(&i, integer, 8);
    sf_from_u64(i, out);
  } else {
    uint32_t i;
    std::memcpy(&i, integer, 4);
    sf_from_u32(i, out);
  }
}

void sf_to_i32_trunc(const sf_value* v, int32_t* out) { *out = i32_trunc(v); }
void sf_to_i32_round(const sf_value* v, int32_t* out) { *out = i32_round(v); }
void sf_to_u32_trunc(const sf_value* v, uint32_t* out) { *out = u32_trunc(v); }

// Negative values become 0 here, whereas sf_to_u32_trunc wraps them. A NaN gives 0 or the maximum,
// depending on its sign.
void sf_to_u32_trunc_clamp(const sf_value* v, uint32_t* out) {
  Parts p = parts(v);
  if (p.k < 0 || p.neg)
    *out = 0;
  else if (p.k > 31)
    *out = 0xFFFFFFFFu;
  else
    *out = p.t >> (31 - p.k);
}

void sf_to_u32_round(const sf_value* v, uint32_t* out) { *out = u32_round(v); }

// Only values from 2^31 up to 2^32 are rounded, with ties away from zero in both modes; negative
// and smaller ones give 0.
void sf_to_u32_round_high(const sf_value* v, uint32_t* out) {
  Parts p = parts(v);
  if (p.neg || p.k < 31) {
    *out = 0;
  } else if (p.k > 31) {
    *out = 0xFFFFFFFFu;
  } else {
    uint64_t m = (uint64_t)p.t + (p.lo >> 31);
    *out = m > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)m;
  }
}

void sf_to_i64_trunc(const sf_value* v, int64_t* out) { *out = i64_trunc(v); }
void sf_to_i64_round(const sf_value* v, int64_t* out) { *out = i64_round(v); }

// Returns the low word; the high word is stored only if a pointer is given.
uint32_t sf_to_u64_trunc(const sf_value* v, uint32_t* high) {
  uint64_t r = u64_trunc(v);
  if (high) *high = (uint32_t)(r >> 32);
  return (uint32_t)r;
}

uint64_t sf_to_u64_trunc64(const sf_value* v) { return u64_trunc(v); }

void sf_to_i64_trunc_sat(const sf_value* v, int64_t* out) {
  Parts p = parts(v);
  // Without this clamp, positive values from 2^63 up would have bit 63 set and turn negative in
  // the cast.
  if (!p.neg && p.k >= 63)
    *out = INT64_MAX;
  else
    *out = (int64_t)u64_trunc(v);
}

// Returns 1 and stores 0 when the truncated conversion is refused, otherwise returns 0. The range
// is tested first because the truncating helpers saturate silently. -2^31 passes for 32 bits, but
// -2147483648.5 is refused, as are NaNs and infinities.
int sf_to_int_limited(void* out, const sf_value* v, int bits) {
  Parts p = parts(v);
  if (bits == 64) {
    int64_t r = 0;
    int answer = 0;
    if (p.k > 62 && !is_exact_min(p, 63))
      answer = 1;
    else
      r = i64_trunc(v);
    std::memcpy(out, &r, 8);
    return answer;
  }
  int32_t r = 0;
  int answer = 0;
  if (p.k > 30 && !is_exact_min(p, 31))
    answer = 1;
  else
    r = i32_trunc(v);
  std::memcpy(out, &r, 4);
  return answer;
}

// The range test looks at the magnitude alone, so even a negative value of 2^bits or beyond
// returns 1. Smaller negative values give 0 if negatives_to_zero is set, and otherwise follow the
// truncating helpers: -1 gives all ones.
int sf_to_uint_limited(void* out, const sf_value* v, int bits, int negatives_to_zero) {
  Parts p = parts(v);
  if (bits == 64) {
    uint64_t r = 0;
    int answer = 0;
    if (p.k >= 64)
      answer = 1;
    else if (!(p.neg && negatives_to_zero))
      r = u64_trunc(v);
    std::memcpy(out, &r, 8);
    return answer;
  }
  uint32_t r = 0;
  int answer = 0;
  if (p.k >= 32)
    answer = 1;
  else if (!(p.neg && negatives_to_zero))
    r = u32_trunc(v);
  std::memcpy(out, &r, 4);
  return answer;
}

// There is no 64-bit form: that size returns -1 and leaves *out alone, and any other size is
// handled as 32 bits.
int sf_to_int_round(int32_t* out, const sf_value* v, int bits) {
  if (bits == 64) return -1;
  *out = i32_round(v);
  return 0;
}

int sf_to_uint_round(uint32_t* out, const sf_value* v, int bits) {
  if (bits == 64) return -1;
  *out = u32_round(v);
  return 0;
}

// Apart from r, the constants lie half a unit outside the int32 and uint32 ranges. The significand
// of r is 53 ones, and field 16381 puts it just below one half. The return value is that of the
// last parse.
int sf_int_bounds(sf_value* r, sf_value* a, sf_value* b, sf_value* c, sf_value* d,
                  sf_value* f) {
  std::memset(r, 0, sizeof *r);
  // 0.5 - 2^-54, the largest binary64 below one half.
  if (wide_mode())
    Wide::put(r, 16381, (u128)0xFFFFFFFFFFFFF800ull << 64);
  else
    Ext::put(r, 16381, 0xFFFFFFFFFFFFF800ull);
  sf_from_decimal(a, "2147483647.5");
  sf_from_decimal(b, "-2147483648.5");
  sf_from_decimal(c, "2147483647.5");
  sf_from_decimal(d, "-0.5");
  return sf_from_decimal(f, "4294967295.5");
}

// Codes: 0 read text; 1 write text (buffer size in *word); 2 int32 by
// truncation; 3 from int32; 4 binary32 bits; 5/7 and 6/8 the high and low
// words of binary64; 9/10 D_floating words 0-1 and 2-3 (extended); 11-13
// the three-word form (extended); 14 from uint32; 15 add to the exponent
// field (no range check); 16 int32 rounded; 17 uint32 by truncation;
// 18 uint32 rounded.  Other codes change nothing.
void sf_convert_op(char* text, sf_value* v, int32_t* word, int code) {
  bool wide = wide_mode();
  switch (code) {
    case 0:
      sf_from_decimal(v, text);
      return;
    case 1: {
      int size = *word;
      if (size <= 0) return;
      int limit = wide ? 43 : 24;
      // p follows the buffer size until it reaches its cap: in extended mode 20 gives 15 and 23
      // gives 18, the same as 24 and above.
      int p = size < limit ? size - 5 : (wide ? 37 : 18);
      sf_to_decimal(text, v, size, p);
      return;
    }
    case 2: *word = i32_trunc(v); return;
    case 3: sf_from_i32(*word, v); return;
    case 4: {
      uint32_t bits;
      if (wide)
        sf_wide_to_single(v, &bits, 0);
      else
        sf_to_single_hist(v, &bits);
      *word = (int32_t)bits;
      return;
    }
    case 5:
    case 6:
    case 7:
    case 8: {
      uint64_t bits;
      if (wide)
        sf_wide_to_double(v, &bits, 0);
      else
        sf_to_double_hist(v, &bits);
      *word = (int32_t)(uint32_t)((code == 5 || code == 7) ? bits >> 32 : bits);
      return;
    }
    case 9:
    case 10: {
      // Wide mode has no form for this code, and *word keeps its old value.
      if (wide) return;
      uint16_t w[4];
      sf_to_vax_d(v, w);
      int i = code == 9 ? 0 : 2;
      *word = (int32_t)((uint32_t)w[i] << 16 | w[i + 1]);
      return;
    }
    case 11: if (!wide) *word = (int32_t)sf_ext_word0(v); return;
    case 12: if (!wide) *word = (int32_t)sf_ext_word1(v); return;
    case 13: if (!wide) *word = (int32_t)sf_ext_word2(v); return;
    case 14: sf_from_u32((uint32_t)*word, v); return;
    case 15: {
      uint32_t se = wide ? v->wide.sign_exp : v->ext.sign_exp;
      // Scales by a power of two: 1.0 has field 16383, and adding 3 gives 16386, which is 8.0. A
      // negative *word works through unsigned wraparound, and the mask keeps a carry out of the
      // sign bit.
      se = (se & 0x8000u) | ((se + (uint32_t)*word) & 0x7FFFu);
      if (wide)
        v->wide.sign_exp = (uint16_t)se;
      else
        v->ext.sign_exp = (uint16_t)se;
      return;
    }
    case 16: *word = i32_round(v); return;
    case 17: *word = (int32_t)u32_trunc(v); return;
    case 18: *word = (int32_t)u32_round(v); return;
    default: return;
  }
}

// The same 64 bits are read as signed for code 19 and unsigned for code 20, so all ones becomes -1
// or 2^64 - 1. Other codes leave *v unchanged, and the first argument is ignored.
void sf_from_int64_op(void*, sf_value* v, const int64_t* integer, int code) {
  if (code == 19)
    sf_from_i64(*integer, v);
  else if (code == 20)
    sf_from_u64((uint64_t)*integer, v);
}

}  // extern "C"
