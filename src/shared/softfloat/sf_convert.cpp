// Conversions between the value records and the target formats.
#include <cstring>

#include "sf_internal.h"

using namespace sfi;

namespace {

// Describes one binary target as seen from an extended record. The record's exponent field minus
// offset is the target field: 1.0 has field 16383, which gives 15 for half, 127 for single and
// 1023 for double. A result of 0 or less means a subnormal.
struct NarrowFormat {
  int p;       // fraction bits
  int max;     // all-ones exponent field
  int offset;  // extended exponent field minus target exponent field
  int under;   // below this target exponent nothing of the value is kept
  int sign_bit;
};

// At exponent under the shift is 1 - under: 12 places for the 11 bits of a half, leaving only
// sticky, but 53 places for the 53 bits of a double, whose integer bit still becomes the guard.
const NarrowFormat kHalf = {10, 31, 16368, -11, 15};
const NarrowFormat kSingle = {23, 255, 16256, -24, 31};
const NarrowFormat kDouble = {52, 2047, 15360, -52, 63};

// Codes other than 2 and 3 get the double row, so unsupported codes have to be refused before this
// point.
const NarrowFormat& format_of(int code) {
  return code == 2 ? kHalf : (code == 3 ? kSingle : kDouble);
}

// Shifting a 64-bit number by 64 is undefined, hence the separate answer.
inline uint64_t mask(int n) { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }

// Shifts the kept bits t right by k >= 1 places into the subnormal
// position: each bit out becomes the guard, the previous guard joins the
// sticky.
inline void shift_subnormal(uint64_t& t, bool& g, bool& st, int k) {
  // The sticky needs the old guard and the guard needs the old t, which fixes this order. With t =
  // 1011 binary, g = 0 and k = 2, the lowest 1 goes to the sticky, the next becomes the guard and
  // t ends as 10.
  st = st || g || (k > 1 && (t & mask(k - 1)) != 0);
  g = k - 1 < 64 && ((t >> (k - 1)) & 1);
  t = k >= 64 ? 0 : t >> k;
}

// Rounding of the converters that take selectors 0..5 without a history.
inline bool round_up_simple(int sel, bool g, bool st, bool last, bool neg) {
  // Selectors 0, 1 and 2 round to nearest, with ties to even, toward zero and away from zero. 4
  // rounds toward plus infinity, 5 toward minus infinity, and the rest truncate.
  switch (sel) {
    case 0: return g && (st || last);
    case 1: return g && st;
    case 2: return g;
    case 4: return (g || st) && !neg;
    case 5: return (g || st) && neg;
    default: return false;
  }
}

// Exponent field and fraction of target bits.
inline uint64_t frac_of(uint64_t bits, const NarrowFormat& f) { return bits & mask(f.p); }
inline int exp_of(uint64_t bits, const NarrowFormat& f) {
  return (int)((bits >> f.p) & (uint64_t)f.max);
}
inline bool is_subnormal_bits(uint64_t bits, const NarrowFormat& f) {
  return exp_of(bits, f) == 0 && frac_of(bits, f) != 0;
}
inline bool is_zero_or_inf_bits(uint64_t bits, const NarrowFormat& f) {
  int e = exp_of(bits, f);
  return frac_of(bits, f) == 0 && (e == 0 || e == f.max);
}
inline uint64_t sign_only(uint64_t bits, const NarrowFormat& f) {
  return bits & (uint64_t(1) << f.sign_bit);
}

void store_bits(void* out, uint64_t bits, int code) {
  if (code == 2)
    store16(out, (uint16_t)bits);
  else if (code == 3)
    store32(out, (uint32_t)bits);
  else
    store64(out, bits);
}

// Has to be asked of the input before narrowing, so that a zero or infinite result can be told
// from a zero or infinite input.
bool finite_nonzero(const sf_value* v, bool wide) {
  if (wide) return field<Wide>(v) != kExpMax && !is_zero<Wide>(v);
  return field<Ext>(v) != kExpMax && !is_zero<Ext>(v);
}

void put_widened(sf_value* out, int se, uint64_t sig, bool wide) {
  if (wide)
    Wide::put(out, se, (u128)sig << 64);
  else
    Ext::put(out, se, sig);
}

// Reads x as the signed fraction x / 2^31, exactly. Moving the leading one up by z places lowers
// the exponent by z: 0x40000000 has z = 1 and gets field kBias - 1, which is 0.5.
void from_q31_bits(uint32_t x, sf_value* out) {
  if (x == 0) {
    Ext::put(out, 0, 0);
  } else if (x == 0x80000000u) {
    Ext::put(out, 0x8000 | kBias, Ext::kTop);
  } else {
    int neg = (int32_t)x < 0;
    uint32_t mag = neg ? 0u - x : x;
    int z = clz(mag);
    Ext::put(out, neg << 15 | (kBias - z), (uint64_t)(mag << z) << 32);
  }
}

// Scales by 2^31 using the top 31 significand bits. For 0.5 the shift s is 0 and m = 0x40000000 is
// the answer; for 1.0 it is 1, and the result saturates to 0x7FFFFFFF.
uint32_t to_q31_bits(const sf_value* in) {
  uint32_t m = in->ext.mant_hi >> 1;
  int neg = in->ext.sign_exp >> 15;
  if (neg) m = 0u - m;
  int s = (in->ext.sign_exp & 0x7FFF) - (kBias - 1);
  if (s < -32) s = -32;
  if (s > 31) s = 31;
  if (s > 0) {
    // A negative m has bit 31 set, so any positive s takes this exit. For -1.0 the saturated
    // 0x80000000 is also the exact answer.
    if (m >> (31 - s)) return neg ? 0x80000000u : 0x7FFFFFFFu;
    return m << s;
  }
  // A shift by 32 would be undefined. The answer continues what the arithmetic shift below does,
  // rounding toward minus infinity, so a tiny negative value gives -1.
  if (s == -32) return (int32_t)m < 0 ? 0xFFFFFFFFu : 0u;
  return (uint32_t)((int32_t)m >> -s);
}

// Range flag and flush of a narrowed result.
int range_flag(uint64_t& bits, const NarrowFormat& f, bool finite_nz) {
  if (!finite_nz) return 0;
  if (sf_flush_to_zero && is_subnormal_bits(bits, f)) {
    bits = sign_only(bits, f);
    return 1;
  }
  return is_zero_or_inf_bits(bits, f) ? 1 : 0;
}

// Selectors 0 to 2 reach the core as selector 6 with the selector itself as history; others pass
// unchanged with history 0. The history is a local, so the record stays as it was.
uint64_t narrow_selected(const sf_value* v, int code, int selector) {
  int hist = 0;
  if (selector >= 0 && selector <= 2) {
    hist = selector;
    selector = 6;
  }
  return sf_narrow_ext_core(v, code, selector, &hist);
}

// Uses up the record's history: it is passed to this rounding and then set to 0, so narrowing the
// same record again may give another last bit. The history the core hands back is dropped.
uint64_t narrow_hist(sf_value* v, int code) {
  int hist = v->ext.round_hist;
  uint64_t bits = sf_narrow_ext_core(v, code, 6, &hist);
  v->ext.round_hist = 0;
  return bits;
}

// The flag works both ways. An incoming -2 asks for subnormal results to be flushed and is
// replaced by 1 or 0. Any other value stays, unless a finite non-zero input ended as zero or
// infinity, which sets 1. A null flag means no flush and no report.
template <bool kDoubleTarget>
uint64_t flush_form(sf_value* v, int32_t* flag) {
  const NarrowFormat& f = kDoubleTarget ? kDouble : kSingle;
  bool wide = wide_mode();
  bool finite_nz = finite_nonzero(v, wide);
  uint64_t bits = wide ? wide_narrow(v, kDoubleTarget, 0) : narrow_hist(v, kDoubleTarget ? 4 : 3);
  if (flag && *flag == -2) {
    if (finite_nz && is_subnormal_bits(bits, f)) {
      bits = sign_only(bits, f);
      *flag = 1;
    } else {
      *flag = 0;
    }
  }
  if (flag && finite_nz && is_zero_or_inf_bits(bits, f)) *flag = 1;
  return bits;
}

// The 80 bits are spread over three words: sign, exponent and 16 significand bits, then 32 bits,
// then the last 16 in the low half. 1.0 gives 0x3FFF8000, 0, 0.
uint32_t ext_word0(const sf_value* v) {
  return (uint32_t)v->ext.sign_exp << 16 | v->ext.mant_hi >> 16;
}
uint32_t ext_word1(const sf_value* v) { return v->ext.mant_hi << 16 | v->ext.mant_lo >> 16; }
uint32_t ext_word2(const sf_value* v) { return v->ext.mant_lo & 0xFFFF; }

// Outside layout mode 5 the copy is refused and the zeroed temporary makes the answer 0. The code
// 5 branch does not write to v, which the const_cast relies on.
uint32_t to_ext_word(const sf_value* v, int which) {
  sf_value t;
  std::memset(&t, 0, sizeof t);
  sf_convert_out(&t, const_cast<sf_value*>(v), 5);  // code 5 only copies
  return which == 0 ? ext_word0(&t) : (which == 1 ? ext_word1(&t) : ext_word2(&t));
}

}  // namespace

namespace sfi {

// Widens without rounding. Everything but zero gets the integer bit, infinities included, and a
// NaN keeps its fraction left-aligned below it.
void widen_bits(uint64_t bits, int code, int* se, uint64_t* sig) {
  const NarrowFormat& f = format_of(code);
  int sign = (int)((bits >> f.sign_bit) & 1);
  uint64_t frac = bits & mask(f.p);
  int e = exp_of(bits, f);
  if (e == 0 && frac == 0) {
    *se = sign << 15;
    *sig = 0;
    return;
  }
  int field;
  if (e == 0) {
    // Moves the leading one of a subnormal up to the integer position, lowering the exponent with
    // each step. The half 0x0001 takes 10 steps from 16369 to 16359, which is 2^-24. The loop ends
    // because a zero fraction has already returned.
    field = f.offset + 1;
    while (!(frac >> f.p)) {
      frac <<= 1;
      --field;
    }
  } else if (e == f.max) {
    field = kExpMax;
  } else {
    field = e + f.offset;
  }
  *se = sign << 15 | field;
  *sig = Ext::kTop | frac << (63 - f.p);
}

// Narrows a wide record with the simple selectors and no history. Exponents below the limit give a
// signed zero and exponents above the range an infinity, whatever the selector.
uint64_t wide_narrow(const sf_value* v, bool dbl, int selector) {
  const NarrowFormat& f = dbl ? kDouble : kSingle;
  int p = f.p;
  int se = Wide::se(v), E = se & 0x7FFF, sign = se >> 15;
  u128 m = Wide::sig(v);
  uint64_t bits = (uint64_t)sign << f.sign_bit;
  if (E == 0 && m == 0) return bits;
  int e = E - f.offset;
  if (e < f.under) return bits;
  if (E == kExpMax) {
    uint64_t frac = (uint64_t)(m >> (127 - p)) & mask(p);
    // A NaN whose set bits all lie below the target's fraction would turn into an infinity, so its
    // fraction becomes all ones.
    if (frac == 0 && (m & (((u128)1 << (127 - p)) - 1))) frac = mask(p);
    return bits | (uint64_t)f.max << p | frac;
  }
  if (e >= f.max) return bits | (uint64_t)f.max << p;
  // For a double, t takes bits 127 to 75, the guard is bit 74 and the sticky covers bits 73 to 0.
  uint64_t t = (uint64_t)(m >> (127 - p));  // p + 1 bits with the integer bit
  bool g = (m >> (126 - p)) & 1;
  bool st = (m & (((u128)1 << (126 - p)) - 1)) != 0;
  if (e > 0) {
    uint64_t frac = t & mask(p);
    if (round_up_simple(selector, g, st, frac & 1, sign)) {
      if (++frac >> p) {
        frac = 0;
        ++e;
      }
    }
    return bits | (uint64_t)e << p | frac;  // e reaching the maximum is infinity
  }
  shift_subnormal(t, g, st, 1 - e);
  // Subnormal singles round to nearest even whatever the selector; subnormal doubles follow it.
  bool up = dbl ? round_up_simple(selector, g, st, t & 1, sign) : (g && (st || (t & 1)));
  if (up) ++t;  // a carry into the integer position gives exponent field 1
  return bits | t;
}

}  // namespace sfi

extern "C" {

// Narrows an Ext record. On entry *history describes an earlier rounding and goes to
// round_decision. On return it is 1 if the magnitude was raised, 2 if it was lowered or cut, and
// unchanged for exact results, zeros, infinities and NaNs.
uint64_t sf_narrow_ext_core(const sf_value* v, int code, int selector, int* history) {
  const NarrowFormat& f = format_of(code);
  int p = f.p;
  int se = v->ext.sign_exp, E = se & 0x7FFF, sign = se >> 15;
  uint64_t m = Ext::sig(v);
  uint64_t bits = (uint64_t)sign << f.sign_bit;
  if (E == 0 && m == 0) return bits;
  int e = E - f.offset;
  // Comes before the overflow test, which the all-ones field would pass as well, turning a NaN
  // into an infinity.
  if (E == kExpMax) {
    uint64_t frac = (m >> (63 - p)) & mask(p);
    if (frac == 0 && (m & mask(63 - p))) frac = mask(p);
    return bits | (uint64_t)f.max << p | frac;
  }
  if (e < f.under) {
    // Nothing of the value reaches the target.  Directed rounding away from
    // zero, and rounding to odd (a lost non-zero part forces the last bit
    // to 1), give the smallest subnormal; everything else the signed zero.
    if ((selector == 4 && !sign) || (selector == 5 && sign) || selector == 8) {
      *history = 1;
      return bits | 1;
    }
    *history = 2;
    return bits;
  }
  if (e >= f.max) {
    *history = 1;
    return bits | (uint64_t)f.max << p;
  }
  uint64_t t = m >> (63 - p);  // p + 1 bits with the integer bit
  bool g = (m >> (62 - p)) & 1;
  bool st = (m & mask(62 - p)) != 0;
  int ef;
  uint64_t frac;
  // A normal result drops the integer bit, which the target implies; a subnormal one keeps it at
  // its shifted place under exponent field 0.
  if (e > 0) {
    ef = e;
    frac = t & mask(p);
  } else {
    shift_subnormal(t, g, st, 1 - e);
    ef = 0;
    frac = t;
  }
  int d = round_decision(selector, *history, g, st, frac & 1, sign);
  // Exponent and fraction as one number: a carry out of the fraction raises
  // the exponent (up to infinity), a borrow sets all fraction bits and
  // lowers it; a subnormal fraction of 0 stays 0.
  uint64_t mag = (uint64_t)ef << p | frac;
  // Remembered before d is cleared, so a downward decision on a zero magnitude still reports
  // history 2.
  bool down = d < 0;
  if (down && mag == 0) d = 0;
  // The cast through int64_t makes -1 wrap into a subtraction. In a half, 0x3C00 less one is
  // 0x3BFF, and 0x7BFF plus one is 0x7C00, infinity.
  mag += (uint64_t)(int64_t)d;
  if (d > 0)
    *history = 1;
  else if (down || g || st)
    *history = 2;
  return bits | mag;
}

// Returns 0, or 1 when the result left the range or was flushed, or -1 with out untouched for a
// code the layout does not support. Mode 5 reads v as Ext, mode 6 as Wide. The history argument
// matters for codes 3, 4 and 7 of mode 5; code 2 uses and clears the record's own.
int sf_convert_out_hist(void* out, sf_value* v, int code, int history) {
  int mode = sf_layout_mode;
  if (mode == 5) {
    switch (code) {
      case 0: sf_to_q15(v, out); return 0;
      case 1: sf_to_q31(v, out); return 0;
      case 2: {
        bool fnz = finite_nonzero(v, false);
        uint64_t bits = narrow_hist(v, 2);
        int flag = range_flag(bits, kHalf, fnz);
        store16(out, (uint16_t)bits);
        return flag;
      }
      case 3:
      case 4:
      case 7: {
        int c = code == 3 ? 3 : 4;
        bool fnz = finite_nonzero(v, false);
        int h = history;
        uint64_t bits = sf_narrow_ext_core(v, c, 6, &h);
        int flag = range_flag(bits, format_of(c), fnz);
        store_bits(out, bits, c);
        // The second double of the pair is zero here, so out needs room for 16 bytes.
        if (code == 7) std::memset(static_cast<unsigned char*>(out) + 8, 0, 8);
        return flag;
      }
      case 5:
        if (out != v) std::memmove(out, v, 12);
        return 0;
      default:
        return -1;
    }
  }
  if (mode == 6) {
    switch (code) {
      case 3:
      case 4: {
        bool fnz = finite_nonzero(v, true);
        uint64_t bits = wide_narrow(v, code == 4, 0);
        int flag = range_flag(bits, format_of(code), fnz);
        store_bits(out, bits, code);
        return flag;
      }
      case 7: {
        bool fnz = finite_nonzero(v, true);
        unsigned char* o = static_cast<unsigned char*>(out);
        sf_to_double_double(v, o, o + 8);
        if (!fnz) return 0;
        uint64_t hi = load64(o), lo = load64(o + 8);
        int flag = 0;
        if (sf_flush_to_zero && (is_subnormal_bits(hi, kDouble) || is_subnormal_bits(lo, kDouble))) {
          if (is_subnormal_bits(hi, kDouble)) store64(o, sign_only(hi, kDouble));
          if (is_subnormal_bits(lo, kDouble)) store64(o + 8, sign_only(lo, kDouble));
          flag = 1;
        }
        // A zero low half is normal for a value that fits one double, so only the high half can
        // report a lost range.
        if (is_zero_or_inf_bits(load64(o), kDouble)) flag = 1;
        return flag;
      }
      case 6: {
        sf_value t;
        Wide::copy(&t, v);
        std::memcpy(out, &t, 24);
        return 0;
      }
      default:
        return -1;
    }
  }
  return -1;
}

int sf_convert_out(void* out, sf_value* v, int code) {
  return sf_convert_out_hist(out, v, code, 0);
}

// Codes that widen leave the switch by break and share the final put; the others write out and
// return. Widening is exact, so the answer is 0, or -1 for an unsupported code with out untouched.
int sf_convert_in(sf_value* out, const void* in, int code) {
  int mode = sf_layout_mode;
  int se;
  uint64_t sig;
  if (mode == 5) {
    switch (code) {
      case 0: sf_from_q15(in, out); return 0;
      case 1: sf_from_q31(in, out); return 0;
      case 2: widen_bits(load16(in), 2, &se, &sig); break;
      case 3: widen_bits(load32(in), 3, &se, &sig); break;
      case 4:
      case 7: widen_bits(load64(in), 4, &se, &sig); break;
      case 5:
        if (out != in) std::memmove(out, in, 12);
        return 0;
      default: return -1;
    }
    Ext::put(out, se, sig);
    return 0;
  }
  if (mode == 6) {
    switch (code) {
      case 3: widen_bits(load32(in), 3, &se, &sig); break;
      case 4: widen_bits(load64(in), 4, &se, &sig); break;
      case 7: {
        const unsigned char* p = static_cast<const unsigned char*>(in);
        sf_from_double_double(p, p + 8, out);
        return 0;
      }
      case 6: {
        sf_value t;
        // 18 bytes are read here, while code 6 writes 24 on the way out.
        std::memcpy(&t, in, 18);
        Wide::copy(out, &t);
        return 0;
      }
      default: return -1;
    }
    Wide::put(out, se, (u128)sig << 64);
    return 0;
  }
  return -1;
}

// The temporaries start zeroed, so an unsupported code answers 0.
uint32_t sf_to_half_bits(sf_value* v) {
  // In mode 5, code 2 clears the record's history, so this call changes v, unlike the single and
  // double forms below.
  uint16_t t = 0;
  sf_convert_out(&t, v, 2);
  return t;
}

int32_t sf_to_single_bits(sf_value* v) {
  uint32_t t = 0;
  sf_convert_out(&t, v, 3);
  return (int32_t)t;
}

uint64_t sf_to_double_bits(sf_value* v) {
  uint64_t t = 0;
  sf_convert_out(&t, v, 4);
  return t;
}

// Each half runs the whole conversion again. They belong together because the code 4 path leaves
// the record unchanged.
int32_t sf_to_double_hi(sf_value* v) { return (int32_t)(sf_to_double_bits(v) >> 32); }
int32_t sf_to_double_lo(sf_value* v) { return (int32_t)(uint32_t)sf_to_double_bits(v); }

uint32_t sf_to_ext_word0(const sf_value* v) { return to_ext_word(v, 0); }
uint32_t sf_to_ext_word1(const sf_value* v) { return to_ext_word(v, 1); }
uint32_t sf_to_ext_word2(const sf_value* v) { return to_ext_word(v, 2); }

int sf_from_half_bits(sf_value* out, uint32_t bits) {
  uint16_t t = (uint16_t)bits;
  return sf_convert_in(out, &t, 2);
}

int sf_from_single_bits(sf_value* out, uint32_t bits) { return sf_convert_in(out, &bits, 3); }
int sf_from_double_bits(sf_value* out, uint64_t bits) { return sf_convert_in(out, &bits, 4); }

int sf_from_double_words(sf_value* out, uint32_t hi, uint32_t lo) {
  uint64_t bits = (uint64_t)hi << 32 | lo;
  return sf_convert_in(out, &bits, 4);
}

// The final copy as code 5 is refused with -1 outside layout mode 5; sf_ext_from_words itself
// makes no such check.
int sf_from_ext_words(sf_value* out, uint32_t w0, uint32_t w1, uint32_t w2) {
  sf_value t;
  std::memset(&t, 0, sizeof t);
  sf_ext_from_words(&t, w0, w1, w2);
  return sf_convert_in(out, &t, 5);
}

uint32_t sf_double_hi_word(const void* binary64) { return (uint32_t)(load64(binary64) >> 32); }
uint32_t sf_double_lo_word(const void* binary64) { return (uint32_t)load64(binary64); }
uint64_t sf_double_bits(const void* binary64) { return load64(binary64); }
uint32_t sf_ext_word0(const sf_value* v) { return ext_word0(v); }
uint32_t sf_ext_word1(const sf_value* v) { return ext_word1(v); }
uint32_t sf_ext_word2(const sf_value* v) { return ext_word2(v); }

// Inverse of the word readers. The upper half of w2 is ignored and the rounding history restarts
// at 0.
void sf_ext_from_words(sf_value* out, uint32_t w0, uint32_t w1, uint32_t w2) {
  out->ext.sign_exp = (uint16_t)(w0 >> 16);
  out->ext.mant_hi = w0 << 16 | w1 >> 16;
  out->ext.mant_lo = w1 << 16 | (w2 & 0xFFFF);
  out->ext.round_hist = 0;
}

// The forms with a selector leave the record alone; the _hist forms below use and clear its
// history.
void sf_to_half_round(const sf_value* v, void* out, int selector) {
  store16(out, (uint16_t)narrow_selected(v, 2, selector));
}
void sf_to_single_round(const sf_value* v, void* out, int selector) {
  store32(out, (uint32_t)narrow_selected(v, 3, selector));
}
void sf_to_double_round(const sf_value* v, void* out, int selector) {
  store64(out, narrow_selected(v, 4, selector));
}
void sf_to_half_hist(sf_value* v, void* out) { store16(out, (uint16_t)narrow_hist(v, 2)); }
void sf_to_single_hist(sf_value* v, void* out) { store32(out, (uint32_t)narrow_hist(v, 3)); }
void sf_to_double_hist(sf_value* v, void* out) { store64(out, narrow_hist(v, 4)); }

uint32_t sf_to_single_flush(sf_value* v, int32_t* flag) { return (uint32_t)flush_form<false>(v, flag); }
uint64_t sf_to_double_flush(sf_value* v, int32_t* flag) { return flush_form<true>(v, flag); }

uint32_t sf_double_to_single_flush(const void* binary64, int32_t* flag) {
  sf_value t;
  int se;
  uint64_t sig;
  widen_bits(load64(binary64), 4, &se, &sig);
  // The record must be in the current layout, because sf_to_single_flush asks wide_mode() again.
  put_widened(&t, se, sig, wide_mode());
  return sf_to_single_flush(&t, flag);
}

// Works on the bits without a record. Status 0 is a normal result or a zero input, 2 a value
// replaced by zero or overflowed to infinity, 8 a result from the subnormal path, 16 an infinity
// and 32 a NaN.
int sf_double_to_single(const void* binary64, void* binary32, int selector, int clamp, int flush) {
  uint64_t b = load64(binary64);
  uint32_t sign = (uint32_t)(b >> 63) << 31;
  int E = (int)((b >> 52) & 2047);
  uint64_t f52 = b & mask(52);
  // The exponent biases differ by 1023 - 127 = 896. A binary64 subnormal has E = 0, so e = -896
  // and it ends as a signed zero.
  int e = E - 896;
  uint32_t frac = (uint32_t)(f52 >> 29);
  bool g = (f52 >> 28) & 1;
  bool st = (f52 & mask(28)) != 0;
  if ((b << 1) == 0) {
    store32(binary32, sign);
    return 0;
  }
  if (e <= 0) {
    if (e < -24 || flush) {
      store32(binary32, sign);
      return 2;
    }
    uint64_t t = (uint64_t(1) << 23) | frac;
    shift_subnormal(t, g, st, 1 - e);
    if (g && (st || (t & 1))) ++t;
    // Rounding can carry up to 2^23, the smallest normal single. With clamp the result stays at
    // the largest subnormal with status 8; otherwise the normal number is stored with status 0.
    if (t >> 23) {
      if (clamp) {
        store32(binary32, sign | 0x7FFFFF);
        return 8;
      }
      store32(binary32, sign | 1u << 23);
      return 0;
    }
    store32(binary32, sign | (uint32_t)t);
    return 8;
  }
  // Has to precede the overflow test, since 2047 - 896 = 1151 would pass that too.
  if (E == 2047) {
    int status = 16;
    if (frac) {
      status = 32;
    } else if (g || st) {
      frac = 0x7FFFFF;
      status = 32;
    }
    store32(binary32, sign | 255u << 23 | frac);
    return status;
  }
  if (e >= 255) {
    store32(binary32, sign | 255u << 23);
    return 2;
  }
  if (round_up_simple(selector, g, st, frac & 1, sign != 0)) {
    if (++frac >> 23) {
      frac = 0;
      if (++e == 255) {
        store32(binary32, sign | 255u << 23);
        return 2;
      }
    }
  }
  store32(binary32, sign | (uint32_t)e << 23 | frac);
  return 0;
}

void sf_wide_to_double(const sf_value* v, void* out, int selector) {
  store64(out, wide_narrow(v, true, selector));
}

void sf_wide_to_single(const sf_value* v, void* out, int selector) {
  store32(out, (uint32_t)wide_narrow(v, false, selector));
}

// Packs sign, 8 exponent bits and 55 fraction bits, rounded to nearest even, into four 16-bit
// words, most significant first. 1.0 has field 16383, so E = 129 and the first word is 0x4080.
// With E of 0 or less all four words are zero and the sign is dropped.
void sf_to_vax_d(const sf_value* v, void* out) {
  int se = v->ext.sign_exp;
  int E = (se & 0x7FFF) - 16254;
  uint16_t w[4] = {0, 0, 0, 0};
  if (E > 0) {
    uint64_t m = Ext::sig(v);
    uint64_t f = (m & mask(63)) >> 8;  // 55 fraction bits
    bool g = (m >> 7) & 1, st = (m & 0x7F) != 0;
    if (g && (st || (f & 1))) {
      if (++f >> 55) {
        f = 0;
        ++E;
      }
    }
    // 255 is a valid exponent; only beyond it does the value saturate.
    if (E > 255) {
      E = 255;
      f = mask(55);
    }
    int sign = se >> 15;
    w[0] = (uint16_t)(sign << 15 | E << 7 | (int)(f >> 48));
    w[1] = (uint16_t)(f >> 32);
    w[2] = (uint16_t)(f >> 16);
    w[3] = (uint16_t)f;
    if ((w[0] & 0x7FFF) == 0 && !w[1] && !w[2] && !w[3]) w[0] = 0;
  }
  std::memcpy(out, w, 8);
}

void sf_to_q31(const sf_value* in, void* out) { store32(out, to_q31_bits(in)); }

// A Q15 sits in the upper 16 bits of a 4-byte slot, which is why sf_from_q15 reads at offset 2.
// Clearing the low half rounds toward minus infinity.
void sf_to_q15(const sf_value* in, void* out) {
  uint32_t q = to_q31_bits(in);
  store32(out, q & 0xFFFF0000u);
}

void sf_from_q31(const void* in, sf_value* out) { from_q31_bits(load32(in), out); }

void sf_from_q15(const void* in, sf_value* out) {
  const unsigned char* p = static_cast<const unsigned char*>(in);
  from_q31_bits((uint32_t)load16(p + 2) << 16, out);
}

// The high half is v rounded to nearest and the low half the rounded remainder: 1 + 2^-60 gives
// 1.0 and 2^-60. An infinite or NaN high half leaves no useful remainder, so the low half is 0.
void sf_to_double_double(const sf_value* v, void* hi, void* lo) {
  uint64_t h = wide_narrow(v, true, 0);
  uint64_t l = 0;
  if (((h >> 52) & 2047) != 2047) {
    int se;
    uint64_t sig;
    sf_value wh, diff;
    widen_bits(h, 4, &se, &sig);
    Wide::put(&wh, se, (u128)sig << 64);
    add_core<Wide>(&diff, v, &wh, true);
    l = wide_narrow(&diff, true, 0);
  }
  store64(hi, h);
  store64(lo, l);
}

void sf_from_double_double(const void* hi, const void* lo, sf_value* out) {
  int seh, sel;
  uint64_t sh, sl;
  uint64_t hb = load64(hi);
  widen_bits(hb, 4, &seh, &sh);
  widen_bits(load64(lo), 4, &sel, &sl);
  sf_value a, b;
  Wide::put(&a, seh, (u128)sh << 64);
  Wide::put(&b, sel, (u128)sl << 64);
  add_core<Wide>(out, &a, &b, false);
  // A sum of zeros can lose the minus sign, so it is taken from the high half. The shift by one
  // ignores the sign in the test for zero.
  if (is_zero<Wide>(out) && (hb << 1) == 0) Wide::set_se(out, seh & 0x8000);
}

const void* sf_dd_halves(void* hi, void* lo, const void* dd) {
  const unsigned char* p = static_cast<const unsigned char*>(dd);
  // Both halves are loaded before either is stored, so the outputs may overlap the input.
  uint64_t h = load64(p), l = load64(p + 8);
  store64(hi, h);
  store64(lo, l);
  return dd;
}

void sf_dd_join(void* out, const void* hi, const void* lo) {
  uint64_t h = load64(hi), l = load64(lo);
  unsigned char* o = static_cast<unsigned char*>(out);
  store64(o, h);
  store64(o + 8, l);
}

// Widths below 33 are tested as single, -1 and widths up to 64 as double, and larger ones on the
// record itself. The two narrowing branches clear the history in v.
int sf_is_inf_at_width(sf_value* v, int bits) {
  if (bits < 33 && bits != -1) {
    uint32_t r;
    sf_to_single_hist(v, &r);
    return (r & 0x7FFFFFFFu) == 0x7F800000u;
  }
  if (bits <= 64) {
    uint64_t r;
    sf_to_double_hist(v, &r);
    return (r & mask(63)) == (uint64_t)0x7FF << 52;
  }
  return is_inf<Ext>(v);
}

// Narrows to single, widens back exactly and compares with the original. The narrowing clears the
// history in v.
int sf_fits_single(sf_value* v) {
  uint32_t r;
  sf_to_single_hist(v, &r);
  sf_value back;
  int se;
  uint64_t sig;
  widen_bits(r, 3, &se, &sig);
  Ext::put(&back, se, sig);
  return compare_core<Ext>(&back, v) == 0;
}

}  // extern "C"
