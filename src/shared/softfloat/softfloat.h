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

// ---- Decimal text -----------------------------------------------------------
//
// Writing gives exponent-style text ("-1.25e-3"): at most 20 significant
// digits in the extended layout, 39 in the wide one.  Reading accumulates
// the digits in a 168-bit integer, scales it by prepared powers of ten and
// rounds once.  Digits beyond the accumulator count only as powers of ten,
// subnormal results are truncated and decimal exponents are capped at
// +-20000.

// The precision that asks for the default form: at most 7 significant
// digits with trailing zeros dropped.
#define SF_DECIMAL_DEFAULT ((int)0x80000000)

// Digit record of the writer.  The extended layout uses the first 21 digit
// slots, the wide one 40; the last digit in use is the rounding digit.
struct sf_decimal {
  int32_t exp10;       // decimal exponent of the first digit
  int32_t negative;    // 1 when the value's sign is set
  uint8_t digits[40];  // digits 0..9, first digit first
  int32_t significant; // digits up to the last non-zero one (at least 1)
  int32_t count;       // digits produced, without the rounding digit
};

// 168-bit unsigned accumulator: 7 limbs of 24 bits, least significant first.
struct sf_bignum {
  uint32_t limb[7];
};

// One scale factor: 10^power = M * 2^exp2, M the little-endian integer in
// the first nbytes bytes.
struct sf_pow10_row {
  int32_t power;
  int32_t exp2;
  int32_t nbytes;
  uint8_t bytes[24];
};

// Writes the text of v with p digits after the point (SF_DECIMAL_DEFAULT:
// the default form) into buffer; the text and its NUL stay within size
// bytes.  A size of 0 or less writes nothing.
void sf_to_decimal(char* buffer, const sf_value* v, int size, int p);
// Precision 10 for format code 3, 19 for code 4, 23 for any other.
void sf_to_decimal_for_format(char* buffer, const sf_value* v, int size, int code);
// Reads text into out (all 24 bytes cleared first).  Answers 1 when the
// text holds a non-zero number that overflowed to infinity or underflowed
// to zero, else 0.  The extended layout reports its rounding through flag
// BY VALUE (1 the result lies above the read value, 2 below, 0 exact): a
// caller who feeds it to a conversion as a history (which is by magnitude)
// must swap 1 and 2 for negative values.  The wide layout leaves the flag
// untouched, as it does for the infinity and NaN forms.
int sf_from_decimal(sf_value* out, const char* text);
int sf_from_decimal_flag(sf_value* out, const char* text, int* flag);
// Reads text in the extended layout (whatever the layout setting) and
// rounds it once more to binary64, taking the reader's rounding as the
// history so that the two roundings act as one.
double sf_text_to_double(const char* text);
// Reads text in the current layout and narrows it as sf_to_double_flush
// does (flag: in/out as there, or NULL).
double sf_text_to_double_flush(const char* text, int32_t* flag);

// Steps of the decimal conversions, for tests and tools.
void sf_decimal_digits(sf_decimal* rec, const sf_value* v, int n);
// Writes the text of an infinity or NaN from buffer up to, not including,
// end, then the NUL at the position reached (at most end).  Answers it.
char* sf_print_special(const sf_value* v, char* buffer, char* end);
// Reads text into out in the current layout (out is not cleared first);
// flag may be NULL.
void sf_parse(const char* text, sf_value* out, int* flag);
// d = integer part of x (x >= 1, else 0); x = 10 * (x - d).  Answers d.
uint64_t sf_take_digit(sf_value* x);
// x = 10 * x + d (d 1..15 added; +infinity when x is too large).
void sf_mul10_add(sf_value* x, int d);
// A = 10 * A + c; answers 1 (A unchanged) when A might not hold the result.
int sf_bignum_mul10_add(sf_bignum* a, int c);
// A = A * 10^n; answers 1 (A unchanged) when A might not hold the result.
int sf_bignum_mul_pow10(sf_bignum* a, int n);
// A = the top 168 bits of A * factor; answers the binary exponent dropped.
int sf_bignum_mul_row(sf_bignum* a, const uint8_t* factor, int nbytes);
// A = A * 10^x as A * 2^B with the 168-bit A; answers B.
int sf_bignum_scale(sf_bignum* a, int x);
// out = A * 2^B rounded to the current layout; flag as sf_from_decimal_flag
// (extended layout only; may be NULL).
void sf_bignum_round(const sf_bignum* a, int b, int negative, sf_value* out, int* flag);

// ---- Integers and conversion codes -------------------------------------------

// Exact conversions from integers.  sf_from_int / sf_from_uint read a
// 64-bit integer when bits is 64 and a 32-bit one otherwise.
void sf_from_int(sf_value* out, const void* integer, int bits);
void sf_from_uint(sf_value* out, const void* integer, int bits);
void sf_from_i32(int32_t i, sf_value* out);
void sf_from_u32(uint32_t i, sf_value* out);
void sf_from_i64(int64_t i, sf_value* out);
void sf_from_u64(uint64_t i, sf_value* out);

// Fixed-width conversions to integers.  NaNs and infinities saturate by
// sign; unsigned truncation gives the two's complement of negative values.
void sf_to_i32_trunc(const sf_value* v, int32_t* out);
void sf_to_i32_round(const sf_value* v, int32_t* out);      // ties to even
void sf_to_u32_trunc(const sf_value* v, uint32_t* out);
void sf_to_u32_trunc_clamp(const sf_value* v, uint32_t* out);  // extended
// Extended: ties to even; wide: ties away from zero at the top bit.
void sf_to_u32_round(const sf_value* v, uint32_t* out);
void sf_to_u32_round_high(const sf_value* v, uint32_t* out);   // extended
void sf_to_i64_trunc(const sf_value* v, int64_t* out);
void sf_to_i64_round(const sf_value* v, int64_t* out);
// Answers the low word and stores the high word at *high (when given).
uint32_t sf_to_u64_trunc(const sf_value* v, uint32_t* high);
uint64_t sf_to_u64_trunc64(const sf_value* v);
void sf_to_i64_trunc_sat(const sf_value* v, int64_t* out);

// Range-limited conversions: out is an int32 (bits other than 64) or an
// int64 (bits 64); out of range answers 1 and stores 0, else 0.
int sf_to_int_limited(void* out, const sf_value* v, int bits);
// With negatives_to_zero set a negative value gives 0.
int sf_to_uint_limited(void* out, const sf_value* v, int bits, int negatives_to_zero);
// Rounding to int32 / uint32; 64 bits is not supported and answers -1.
int sf_to_int_round(int32_t* out, const sf_value* v, int bits);
int sf_to_uint_round(uint32_t* out, const sf_value* v, int bits);

// r = 0.5 - 2^-54; a..f = 2147483647.5, -2147483648.5, 2147483647.5, -0.5,
// 4294967295.5.  Answers the range status of the last text read.
int sf_int_bounds(sf_value* r, sf_value* a, sf_value* b, sf_value* c, sf_value* d,
                  sf_value* f);

// Conversion by operation code 0..18 (see sf_integer.cpp); *word is the
// 32-bit integer in or out, and for code 1 the size of the text buffer.
void sf_convert_op(char* text, sf_value* v, int32_t* word, int code);
// Codes 19 (from int64) and 20 (from uint64); the first argument is unused.
void sf_from_int64_op(void* unused, sf_value* v, const int64_t* integer, int code);

}  // extern "C"
