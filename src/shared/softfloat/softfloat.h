// Soft floating point: arithmetic and format conversions computed entirely
// in integers on one value record whose layout is chosen at run time.
//
// Layout 5 (extended): 64-bit significand with an explicit integer bit and a
// 15-bit exponent biased by 16383.  Layout 6 (wide): the same exponent with a
// 128-bit significand.  Every entry point reads `sf_layout_mode` on each call
// and takes the wide path when it is 6, the extended path otherwise (only the
// format converters refuse values other than 5 and 6).
//
// Values enter and leave in target formats: little-endian byte images of
// binary16/32/64, double-double, Q15, Q31, D_floating and the three-word form
// of an extended value.  Results are written through an out address; an
// output may be the same record as an input.
#pragma once

#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the value records are little-endian byte images");

extern "C" {

// Extended layout: the first 12 bytes of the record.
struct sf_ext_fields {
  uint32_t mant_lo;     // low 32 bits of the significand
  uint32_t mant_hi;     // high 32 bits; bit 31 is the integer bit
  uint16_t sign_exp;    // bit 15 sign, bits 14..0 biased exponent
  uint16_t round_hist;  // sf_round_hist of the value
};

// Wide layout: 24 bytes, the last 6 not defined.
struct sf_wide_fields {
  uint64_t mant_lo;   // low 64 bits of the significand
  uint64_t mant_hi;   // high 64 bits; bit 63 is the integer bit
  uint16_t sign_exp;  // bit 15 sign, bits 14..0 biased exponent
  uint8_t pad[6];
};

// A value's storage is 24 bytes in either layout.
union sf_value {
  sf_ext_fields ext;
  sf_wide_fields wide;
  uint8_t bytes[24];
};

// Global settings, read at every call and never written by the library.
extern int sf_layout_mode;     // initially 5; 6 selects the wide layout
extern int sf_flush_to_zero;   // initially 0

// How a stored value relates to the exact result, by magnitude.
enum sf_round_hist { SF_EXACT = 0, SF_ROUNDED_UP = 1, SF_ROUNDED_DOWN = 2 };

// Rounding selectors of the narrowing conversions.
enum sf_round_mode {
  SF_RND_NEAREST_EXACT = 0,    // nearest-even, history 0
  SF_RND_NEAREST_WAS_UP = 1,   // nearest-even, history 1
  SF_RND_NEAREST_WAS_DOWN = 2, // nearest-even, history 2
  SF_RND_ZERO = 3,
  SF_RND_UP = 4,               // toward +infinity
  SF_RND_DOWN = 5,             // toward -infinity
  SF_RND_NEAREST_HIST = 6,     // nearest-even with a separate history
  SF_RND_NEAREST_AWAY = 7,     // nearest, ties away, with a history
  SF_RND_ODD = 8               // any other value truncates
};

// Format codes of the converters.
enum sf_format {
  SF_FMT_Q15 = 0,
  SF_FMT_Q31 = 1,
  SF_FMT_BINARY16 = 2,
  SF_FMT_BINARY32 = 3,
  SF_FMT_BINARY64 = 4,
  SF_FMT_EXTENDED = 5,
  SF_FMT_WIDE = 6,
  SF_FMT_DOUBLE_DOUBLE = 7
};

// NaN codes of the NaNs the library makes (top 16 significand bits).
enum {
  SF_NAN_INF_MINUS_INF = 2,
  SF_NAN_DIV = 4,
  SF_NAN_ZERO_TIMES_INF = 8,
  SF_NAN_FROM_TEXT = 17,
  SF_NAN_DEFAULT = 21
};

// ---- Classification, packing and rounding decisions ----------------------

int sf_is_inf(const sf_value* v);
int sf_is_nan(const sf_value* v);
int sf_is_zero(const sf_value* v);
int sf_is_pos_zero(const sf_value* v);
int sf_sign(const sf_value* v);
void sf_abs(sf_value* v);
// 2 NaN, 0 +0, -1 negative (also -0 and -inf), 1 positive.
int sf_classify(const sf_value* v);
int sf_classify_double(const void* binary64);
int sf_is_small_pow2(const sf_value* v);
int sf_to_int32_exact(const sf_value* v, int32_t* out);
// Both consume the value's round_hist (extended layout).
int sf_is_inf_at_width(sf_value* v, int bits);
int sf_fits_single(sf_value* v);
void sf_format_params(int* min_exp, int* max_exp, int* digits, int code);
void sf_pow2(sf_value* out, int e);

// Packing: sign (bit 0), unbiased exponent, u32 words most significant
// first.  No rounding; exponent fields are taken modulo their width.
void sf_pack_single(void* out, int sign, int e, const uint32_t* words);
void sf_pack_double(void* out, int sign, int e, const uint32_t* words);
void sf_pack_ext(sf_value* out, int sign, int e, const uint32_t* words);
void sf_pack_wide(sf_value* out, int sign, int e, const uint32_t* words);
void sf_pack_double_double(void* out, int sign, int e, const uint32_t* words);
void sf_pack(void* out, int code, int sign, int e, const uint32_t* words);

// +1 add one unit to the magnitude, 0 keep, -1 subtract one unit.
int sf_round_decision(int selector, int history, int guard, int sticky,
                      int last_bit, int negative);

// ---- Arithmetic ------------------------------------------------------------

int sf_add(sf_value* out, const sf_value* a, const sf_value* b);
int sf_sub(sf_value* out, const sf_value* a, const sf_value* b);
int sf_mul(sf_value* out, const sf_value* a, const sf_value* b);
int sf_div(sf_value* out, const sf_value* a, const sf_value* b);
int sf_add_flag(sf_value* out, const sf_value* a, const sf_value* b, int* flag);
int sf_sub_flag(sf_value* out, const sf_value* a, const sf_value* b, int* flag);
int sf_mul_flag(sf_value* out, const sf_value* a, const sf_value* b, int* flag);
int sf_div_flag(sf_value* out, const sf_value* a, const sf_value* b, int* flag);
// Extended layout: the flag is returned and stored in out's round_hist.
int sf_add_hist(const sf_value* a, const sf_value* b, sf_value* out);
int sf_sub_hist(const sf_value* a, const sf_value* b, sf_value* out);
int sf_mul_hist(const sf_value* a, const sf_value* b, sf_value* out);
int sf_div_hist(const sf_value* a, const sf_value* b, sf_value* out);
int sf_fma(const sf_value* a, const sf_value* b, const sf_value* c, sf_value* out);
void sf_negate(sf_value* out, const sf_value* in);
// -1 a < b, 0 equal, 1 a > b, 2 unordered.
int sf_compare(const sf_value* a, const sf_value* b);
// Codes 0..5: <, <=, =, b<=a, >, != (true when unordered).
int sf_compare_op(const sf_value* a, const sf_value* b, int predicate);
// Codes 6..12: *, +, -, /, trunc, round, negate.
int sf_arith_op(const sf_value* a, const sf_value* b, sf_value* out, int op);
void sf_min(const sf_value* a, const sf_value* b, sf_value* out);
void sf_max(const sf_value* a, const sf_value* b, sf_value* out);
void sf_floor(const sf_value* in, sf_value* out);
void sf_ceil(const sf_value* in, sf_value* out);
void sf_trunc(sf_value* out, const sf_value* in);
int sf_sqrt_estimate(sf_value* out, const sf_value* in);
void sf_make_nan(sf_value* out, int code);

// ---- Conversions between floating formats -------------------------------

// -1 when the layout does not support the code, else the range flag.
int sf_convert_out_hist(void* out, sf_value* v, int code, int history);
int sf_convert_out(void* out, sf_value* v, int code);
int sf_convert_in(sf_value* out, const void* in, int code);

uint32_t sf_to_half_bits(sf_value* v);
int32_t sf_to_single_bits(sf_value* v);
int32_t sf_to_double_hi(sf_value* v);
int32_t sf_to_double_lo(sf_value* v);
uint64_t sf_to_double_bits(sf_value* v);
uint32_t sf_to_ext_word0(const sf_value* v);
uint32_t sf_to_ext_word1(const sf_value* v);
uint32_t sf_to_ext_word2(const sf_value* v);
int sf_from_half_bits(sf_value* out, uint32_t bits);
int sf_from_single_bits(sf_value* out, uint32_t bits);
int sf_from_double_bits(sf_value* out, uint64_t bits);
int sf_from_double_words(sf_value* out, uint32_t hi, uint32_t lo);
int sf_from_ext_words(sf_value* out, uint32_t w0, uint32_t w1, uint32_t w2);

uint32_t sf_double_hi_word(const void* binary64);
uint32_t sf_double_lo_word(const void* binary64);
uint64_t sf_double_bits(const void* binary64);
uint32_t sf_ext_word0(const sf_value* v);
uint32_t sf_ext_word1(const sf_value* v);
uint32_t sf_ext_word2(const sf_value* v);
void sf_ext_from_words(sf_value* out, uint32_t w0, uint32_t w1, uint32_t w2);

// Extended layout narrowing with a selector, or with the value's history.
void sf_to_half_round(const sf_value* v, void* out, int selector);
void sf_to_single_round(const sf_value* v, void* out, int selector);
void sf_to_double_round(const sf_value* v, void* out, int selector);
void sf_to_half_hist(sf_value* v, void* out);
void sf_to_single_hist(sf_value* v, void* out);
void sf_to_double_hist(sf_value* v, void* out);

// Range-reporting narrowing; a flag holding -2 on entry requests a flush.
uint32_t sf_to_single_flush(sf_value* v, int32_t* flag);
uint64_t sf_to_double_flush(sf_value* v, int32_t* flag);
uint32_t sf_double_to_single_flush(const void* binary64, int32_t* flag);
// Status 0 normal or zero, 2 out of range, 8 subnormal, 16 infinity, 32 NaN.
int sf_double_to_single(const void* binary64, void* binary32, int selector,
                        int clamp, int flush);

// Wide layout narrowing, selectors 0..5.
void sf_wide_to_double(const sf_value* v, void* out, int selector);
void sf_wide_to_single(const sf_value* v, void* out, int selector);

void sf_to_vax_d(const sf_value* v, void* out);
void sf_to_q31(const sf_value* in, void* out);
void sf_to_q15(const sf_value* in, void* out);
void sf_from_q31(const void* in, sf_value* out);
void sf_from_q15(const void* in, sf_value* out);

void sf_to_double_double(const sf_value* v, void* hi, void* lo);
void sf_from_double_double(const void* hi, const void* lo, sf_value* out);
// Stores the high double at *hi and the low one at *lo; answers dd.
const void* sf_dd_halves(void* hi, void* lo, const void* dd);
void sf_dd_join(void* out, const void* hi, const void* lo);

}  // extern "C"
