// Value classes, packing, format parameters and the rounding decision.
#include <cstddef>
#include <cstring>

#include "sf_internal.h"

using namespace sfi;

// The two records overlap in one 24-byte value: 16 significand bytes and the exponent for the wide
// form, the first 12 bytes for the extended one.
static_assert(sizeof(sf_value) == 24, "a value's storage is 24 bytes");
static_assert(sizeof(sf_ext_fields) == 12, "the extended record is 12 bytes");
static_assert(offsetof(sf_wide_fields, sign_exp) == 16, "wide exponent at byte 16");

extern "C" {

int sf_layout_mode = 5;
int sf_flush_to_zero = 0;

// Like the other accessors here, this picks the record by the current mode, not by a tag in the
// value, so a value has to be read in the mode it was written in.
int sf_is_inf(const sf_value* v) {
  return wide_mode() ? is_inf<Wide>(v) : is_inf<Ext>(v);
}

int sf_is_nan(const sf_value* v) {
  return wide_mode() ? is_nan<Wide>(v) : is_nan<Ext>(v);
}

int sf_is_zero(const sf_value* v) {
  return wide_mode() ? is_zero<Wide>(v) : is_zero<Ext>(v);
}

int sf_is_pos_zero(const sf_value* v) { return sf_is_zero(v) && !sf_sign(v); }

int sf_sign(const sf_value* v) {
  return (wide_mode() ? v->wide.sign_exp : v->ext.sign_exp) >> 15;
}

// Clearing the sign alone leaves the exponent and significand as they were, so NaNs and infinities
// keep their class.
void sf_abs(sf_value* v) {
  if (wide_mode())
    v->wide.sign_exp &= 0x7FFF;
  else
    v->ext.sign_exp &= 0x7FFF;
}

// The NaN test comes first because a NaN also carries a sign bit. Only positive zero gives 0;
// negative zero falls through to the sign test and gives -1.
int sf_classify(const sf_value* v) {
  if (sf_is_nan(v)) return 2;
  if (sf_is_pos_zero(v)) return 0;
  return sf_sign(v) ? -1 : 1;
}

// Uses the codes of sf_classify on raw binary64 bits, so here too negative zero gives -1.
int sf_classify_double(const void* binary64) {
  uint64_t b = load64(binary64);
  if (((b >> 52) & 2047) == 2047 && (b & ((uint64_t(1) << 52) - 1))) return 2;
  if (b == 0) return 0;
  return (b >> 63) ? -1 : 1;
}

// True for plus or minus 2^k with k from -99 to 99: the significand must be the leading bit alone,
// and the sign is ignored.
int sf_is_small_pow2(const sf_value* v) {
  int e;
  if (wide_mode()) {
    if (v->wide.mant_lo != 0 || v->wide.mant_hi != (uint64_t(1) << 63)) return 0;
    e = v->wide.sign_exp & 0x7FFF;
  } else {
    if (v->ext.mant_lo != 0 || v->ext.mant_hi != 0x80000000u) return 0;
    e = v->ext.sign_exp & 0x7FFF;
  }
  return e > 16283 && e < 16483;
}

// Succeeds only if no fraction would be lost; on failure *out is untouched. For 5.0, k is 2 and
// top is 0xA0000000, so sh is 29 and mag is 5. For 5.5, top is 0xB0000000 and a bit below sh is
// set, so the answer is 0.
int sf_to_int32_exact(const sf_value* v, int32_t* out) {
  uint32_t top;
  int se;
  if (wide_mode()) {
    if (v->wide.mant_lo != 0 || (uint32_t)v->wide.mant_hi != 0) return 0;
    top = (uint32_t)(v->wide.mant_hi >> 32);
    se = v->wide.sign_exp;
  } else {
    if (v->ext.mant_lo != 0) return 0;
    top = v->ext.mant_hi;
    se = v->ext.sign_exp;
  }
  if ((se & 0x7FFF) == 0 && top == 0) {
    *out = 0;
    return 1;
  }
  int k = (se & 0x7FFF) - kBias;
  // This keeps sh within 1 to 31. It also refuses -2^31, whose k is 31, although int32 could hold
  // it.
  if (k < 0 || k > 30) return 0;
  int sh = 31 - k;
  if (top & ((uint32_t(1) << sh) - 1)) return 0;
  uint32_t mag = top >> sh;
  *out = (se >> 15) ? (int32_t)(0u - mag) : (int32_t)mag;
  return 1;
}

// Exponent limits follow the <cfloat> convention, with the significand in [0.5, 1). An unlisted
// code leaves the outputs unchanged, so callers must set them beforehand.
void sf_format_params(int* min_exp, int* max_exp, int* digits, int code) {
  if (code == 7) code = 6;
  switch (code) {
    case 3: *min_exp = -125; *max_exp = 128; *digits = 24; break;
    case 4: *min_exp = -1021; *max_exp = 1024; *digits = 53; break;
    case 5: *min_exp = -16381; *max_exp = 16384; *digits = 64; break;
    case 6: *min_exp = -16381; *max_exp = 16384; *digits = 128; break;
    default: break;
  }
}

// The exponent field wraps modulo 2^15 without a range check, so the caller must keep e in range.
void sf_pow2(sf_value* out, int e) {
  int f = (int)(((unsigned)e + kBias) & 0x7FFF);
  if (wide_mode())
    Wide::put(out, f, Wide::kTop);
  else
    Ext::put(out, f, Ext::kTop);
}

// The words hold the fraction from its first bit, without the leading one, and excess bits are
// cut, so rounding has to be done beforehand. With e = 0 and words[0] = 0x80000000 the result is
// 0x3FC00000, which is 1.5.
void sf_pack_single(void* out, int sign, int e, const uint32_t* words) {
  uint32_t f = ((unsigned)e + 127) & 255;
  store32(out, (uint32_t)(sign & 1) << 31 | f << 23 | words[0] >> 9);
}

void sf_pack_double(void* out, int sign, int e, const uint32_t* words) {
  uint32_t f = ((unsigned)e + 1023) & 2047;
  uint32_t hi = (uint32_t)(sign & 1) << 31 | f << 20 | words[0] >> 12;
  // The high word took 20 fraction bits; the remaining 12 of words[0] lead here, followed by 20
  // from words[1], 52 in total.
  uint32_t lo = words[1] >> 12 | words[0] << 20;
  store64(out, (uint64_t)hi << 32 | lo);
}

// Unlike the other packers, this one expects words[0] to start at the integer bit, which is forced
// on whenever the exponent field is nonzero.
void sf_pack_ext(sf_value* out, int sign, int e, const uint32_t* words) {
  int f = (int)(((unsigned)e + kBias) & 0x7FFF);
  out->ext.mant_hi = words[0] | (f ? 0x80000000u : 0u);
  out->ext.mant_lo = words[1];
  out->ext.sign_exp = (uint16_t)((sign & 1) << 15 | f);
  out->ext.round_hist = 0;
}

void sf_pack_wide(sf_value* out, int sign, int e, const uint32_t* words) {
  int f = (int)(((unsigned)e + kBias) & 0x7FFF);
  u128 m = (u128)words[0] << 96 | (u128)words[1] << 64 | (u128)words[2] << 32 | words[3];
  // The fraction moves down one place to make room for the explicit leading bit, which drops the
  // lowest bit of words[3].
  if (f) m = m >> 1 | Wide::kTop;
  Wide::put(out, (sign & 1) << 15 | f, m);
}

// In wide mode the value is packed whole and then split into two binary64 halves. Otherwise the
// first half takes the truncated double and the second is zero.
void sf_pack_double_double(void* out, int sign, int e, const uint32_t* words) {
  if (wide_mode()) {
    sf_value t;
    std::memset(&t, 0, sizeof t);
    sf_pack_wide(&t, sign, e, words);
    unsigned char* o = static_cast<unsigned char*>(out);
    sf_to_double_double(&t, o, o + 8);
  } else {
    sf_pack_double(out, sign, e, words);
    std::memset(static_cast<unsigned char*>(out) + 8, 0, 8);
  }
}

// Codes 5 and 6 write their record whatever the mode is, so the code has to match both the mode
// and the type behind out.
void sf_pack(void* out, int code, int sign, int e, const uint32_t* words) {
  switch (code) {
    case 3: sf_pack_single(out, sign, e, words); break;
    case 4: sf_pack_double(out, sign, e, words); break;
    case 5: sf_pack_ext(static_cast<sf_value*>(out), sign, e, words); break;
    case 6: sf_pack_wide(static_cast<sf_value*>(out), sign, e, words); break;
    case 7: sf_pack_double_double(out, sign, e, words); break;
    default: break;
  }
}

int sf_round_decision(int selector, int history, int guard, int sticky,
                      int last_bit, int negative) {
  return round_decision(selector, history, guard != 0, sticky != 0, last_bit != 0, negative != 0);
}

}  // extern "C"
