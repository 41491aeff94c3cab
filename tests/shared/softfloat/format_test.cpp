// Value classes, packing, format parameters, layout dispatch and the
// rounding decision.
#include <gtest/gtest.h>

#include "sf_test_util.h"

using namespace sft;

namespace {

// One row of input and the answers the classifiers must give. The answers are compared for
// equality, so a flag has to be exactly 1, not just non-zero. The class is 0 for +0 alone, -1 for
// a negative value including -0, 1 for a positive one and 2 for a NaN of either sign.
struct ClassCase {
  const char* name;
  int sign, field;
  uint64_t top;  // top 64 significand bits
  int inf, nan, zero, pos_zero, cls;
};

// With the top exponent field 32767, the integer bit does not count: infinity is accepted with it
// set or clear, and one set bit below it makes a NaN.
const ClassCase kClasses[] = {
    {"+0", 0, 0, 0, 0, 0, 1, 1, 0},
    {"-0", 1, 0, 0, 0, 0, 1, 0, -1},
    {"subnormal", 0, 0, 1, 0, 0, 0, 0, 1},
    {"-subnormal", 1, 0, uint64_t(1) << 62, 0, 0, 0, 0, -1},
    {"normal", 0, 16383, uint64_t(1) << 63, 0, 0, 0, 0, 1},
    {"inf, integer bit set", 0, 32767, uint64_t(1) << 63, 1, 0, 0, 0, 1},
    {"-inf, integer bit clear", 1, 32767, 0, 1, 0, 0, 0, -1},
    {"nan, bit below the integer bit", 0, 32767, uint64_t(1) << 62, 0, 1, 0, 0, 2},
    {"-nan, low bit only", 1, 32767, (uint64_t(1) << 63) | 1, 0, 1, 0, 0, 2},
};

TEST(SoftFloatFormat, ClassifiesBothLayouts) {
  for (int mode : {5, 6}) {
    Layout lay(mode);
    for (const ClassCase& c : kClasses) {
      SCOPED_TRACE(std::string(c.name) + (mode == 6 ? " wide" : " extended"));
      // The same 64 bits go to the top of the wide significand, with zeros below, so one table
      // serves both layouts.
      sf_value v = mode == 6 ? wide(c.sign, c.field, (u128)c.top << 64) : ext(c.sign, c.field, c.top);
      EXPECT_EQ(sf_is_inf(&v), c.inf);
      EXPECT_EQ(sf_is_nan(&v), c.nan);
      EXPECT_EQ(sf_is_zero(&v), c.zero);
      EXPECT_EQ(sf_is_pos_zero(&v), c.pos_zero);
      EXPECT_EQ(sf_classify(&v), c.cls);
      EXPECT_EQ(sf_sign(&v), c.sign);
      // Changes the value in place, so it has to come after the checks that depend on the sign.
      sf_abs(&v);
      EXPECT_EQ(sf_sign(&v), 0);
    }
  }
  // A wide NaN whose only set bit is in the low word.
  Layout lay(6);
  // Fails if the NaN test looks at the high 64 bits alone, because those are zero here.
  sf_value n = wide(0, 32767, 1);
  EXPECT_EQ(sf_is_nan(&n), 1);
  EXPECT_EQ(sf_is_inf(&n), 0);
}

TEST(SoftFloatFormat, ClassifiesBinary64) {
  // Raw binary64 patterns follow the same rule as the table above: -0 is -1, not 0, and the sign
  // of a NaN is ignored.
  struct {
    uint64_t bits;
    int cls;
  } cases[] = {{0, 0},
               {uint64_t(1) << 63, -1},
               {0x3FF0000000000000ull, 1},
               {0xFFF0000000000000ull, -1},
               {0x7FF0000000000001ull, 2},
               {0xFFF8000000000000ull, 2},
               {1, 1}};
  for (auto& c : cases) EXPECT_EQ(sf_classify_double(&c.bits), c.cls) << std::hex << c.bits;
}

// The decision against an exact model: the magnitude is kept + g/2 + s/4,
// moved by a tiny amount toward zero (history 1) or away from it (2).
int model_decision(int sel, int h, int g, int s, int l, int n) {
  // Fraction above the kept value, in quarters, with the nudge as +-0.1.
  double fr = g * 0.5 + s * 0.25 + (h == 1 ? -0.1 : h == 2 ? 0.1 : 0.0);
  // Selector 3 goes toward zero, 4 toward plus infinity and 5 toward minus infinity; n, the
  // negative flag, turns the last two into toward or away from zero.
  bool toward = sel == 3 || (sel == 4 && n) || (sel == 5 && !n);
  bool away = (sel == 4 && !n) || (sel == 5 && n);
  // Negative only for h = 1 with g = s = 0: the exact value then lies just under the kept one, so
  // truncation has to step down a unit.
  if (toward) return fr < 0 ? -1 : 0;
  if (away) return fr > 0 ? 1 : 0;
  // On a tie the last kept bit l decides: an odd value is raised to even, an even one stays.
  if (sel == 6) return fr > 0.5 ? 1 : (fr == 0.5 ? l : 0);
  if (sel == 7) return fr >= 0.5 ? 1 : 0;
  // Round to odd raises an inexact value only when its last bit is even; an odd one already
  // records the inexactness.
  if (sel == 8) return (h == 0 && fr > 0 && !l) ? 1 : 0;
  return 0;
}

TEST(SoftFloatFormat, RoundDecisionMatchesExactModel) {
  int checked = 0;
  // Selector 9 is included although the model has no rule for it and falls through to 0.
  for (int sel = 3; sel <= 9; ++sel)
    for (int h = 0; h <= 2; ++h)
      for (int g = 0; g <= 1; ++g)
        for (int s = 0; s <= 1; ++s)
          for (int l = 0; l <= 1; ++l)
            for (int n = 0; n <= 1; ++n, ++checked)
              EXPECT_EQ(sf_round_decision(sel, h, g, s, l, n), model_decision(sel, h, g, s, l, n))
                  << "sel " << sel << " h " << h << " g " << g << " s " << s << " l " << l << " n " << n;
  // 7 selectors times 3 histories times 2^4 bit patterns is 336, which proves that no loop was cut
  // short.
  EXPECT_EQ(checked, 336);
  EXPECT_EQ(sf_round_decision(100, 0, 1, 1, 1, 0), 0);
  EXPECT_EQ(sf_round_decision(-1, 0, 1, 1, 1, 0), 0);
  // Round to odd with a history keeps the value, as the decision is written.
  EXPECT_EQ(sf_round_decision(8, 1, 1, 0, 0, 0), 0);
  EXPECT_EQ(sf_round_decision(8, 2, 0, 1, 0, 0), 0);
}

TEST(SoftFloatFormat, SelectorsZeroToTwoAreNearestWithThatHistory) {
  // 1 + 2^-53 is exactly halfway between two binary64 numbers.
  sf_value mid = ext(0, 16383, (uint64_t(1) << 63) | (uint64_t(1) << 10));
  // Binary64 drops the low 11 of the 64 bits, so bit 11 is the last one kept and bit 10 is the
  // half. This is 1 + 2^-52 + 2^-53, a tie above an odd value.
  sf_value odd_mid = ext(0, 16383, (uint64_t(1) << 63) | (uint64_t(3) << 10));
  uint64_t r;
  sf_to_double_round(&mid, &r, 0);
  EXPECT_EQ(r, 0x3FF0000000000000ull);  // to even
  sf_to_double_round(&odd_mid, &r, 0);
  EXPECT_EQ(r, 0x3FF0000000000002ull);
  sf_to_double_round(&mid, &r, 2);  // exact value above the midpoint
  EXPECT_EQ(r, 0x3FF0000000000001ull);
  sf_to_double_round(&odd_mid, &r, 1);  // exact value below the midpoint
  EXPECT_EQ(r, 0x3FF0000000000001ull);
}

TEST(SoftFloatFormat, PacksWordsWithoutRounding) {
  // Most significant word first. The single, double and wide packers read these as fraction bits
  // without an integer bit; the extended one reads word 0 with the integer bit in it.
  const uint32_t w[4] = {0xABCDEF12u, 0x3456789Au, 0x11111111u, 0x80000001u};
  uint32_t s = 0;
  sf_pack_single(&s, 1, 1, w);
  // Exponents are passed unbiased: 1 + 127 = 128. The fraction is the top 23 bits of word 0, cut
  // off without rounding.
  EXPECT_EQ(s, 0x80000000u | 128u << 23 | (0xABCDEF12u >> 9));
  // 129 + 127 = 256 wraps to field 0, and the sign 2 has bit 0 clear, so all nine top bits come
  // out zero.
  sf_pack_single(&s, 2, 129, w);  // sign bit 0 only; field taken modulo 256
  EXPECT_EQ(s >> 23, 0u);

  uint64_t d = 0;
  sf_pack_double(&d, 0, -1023, w);
  EXPECT_EQ(sf_double_hi_word(&d), 0xABCDEF12u >> 12);
  EXPECT_EQ(sf_double_lo_word(&d), (0x3456789Au >> 12) | (0xABCDEF12u << 20));
  sf_pack_double(&d, 1, 1026, w);  // field (1026 + 1023) & 2047 = 1
  EXPECT_EQ(d >> 52, 0x801u);

  sf_value v = zeroed();
  // Seeded so that the check below shows packing clears the history.
  v.ext.round_hist = 2;
  sf_pack_ext(&v, 1, -16383, w);
  EXPECT_EQ(v.ext.sign_exp, 0x8000);
  EXPECT_EQ(v.ext.mant_hi, 0xABCDEF12u);  // integer bit as word 0 has it
  EXPECT_EQ(v.ext.mant_lo, 0x3456789Au);
  EXPECT_EQ(v.ext.round_hist, 0);
  const uint32_t low[2] = {0x12345678u, 0};
  sf_pack_ext(&v, 0, 0, low);
  EXPECT_EQ(v.ext.mant_hi, 0x92345678u);  // forced on for a non-zero field
  sf_pack_ext(&v, 0, 16386, low);  // field (16386 + 16383) & 32767 = 1
  EXPECT_EQ(v.ext.sign_exp, 1);

  sf_pack_wide(&v, 0, 0, w);
  u128 words = (u128)0xABCDEF12u << 96 | (u128)0x3456789Au << 64 | (u128)0x11111111u << 32 | 0x80000001u;
  EXPECT_EQ(v.wide.sign_exp, 16383);
  // A non-zero field moves the fraction down one bit to make room for the integer bit. With field
  // 0, as in the next case, the words are stored unshifted.
  EXPECT_TRUE(wide_sig(v) == (words >> 1 | (u128)1 << 127));
  sf_pack_wide(&v, 1, -16383, w);
  EXPECT_EQ(v.wide.sign_exp, 0x8000);
  EXPECT_TRUE(wide_sig(v) == words);

  // sf_pack by code; other codes do nothing.
  uint64_t by_code = 0;
  sf_pack(&by_code, 4, 0, 0, w);
  sf_pack_double(&d, 0, 0, w);
  EXPECT_EQ(by_code, d);
  uint8_t untouched[24];
  // The fill pattern reveals a write by any of the unsupported codes.
  std::memset(untouched, 0x5A, sizeof untouched);
  for (int code : {0, 1, 2, 8, -1}) sf_pack(untouched, code, 1, 3, w);
  for (uint8_t b : untouched) EXPECT_EQ(b, 0x5A);

  // Double-double in the extended layout: a binary64 and eight zero bytes.
  uint8_t dd[16];
  std::memset(dd, 0x77, sizeof dd);
  sf_pack_double_double(dd, 0, 0, w);
  EXPECT_EQ(sf_double_bits(dd), d);
  for (int i = 8; i < 16; ++i) EXPECT_EQ(dd[i], 0);
}

TEST(SoftFloatFormat, PacksDoubleDoubleInWideLayout) {
  Layout lay(6);
  // 1 + 2^-100: fraction words with bit 100 below the integer bit set.
  const uint32_t w[4] = {0, 0, 0, 1u << 28};
  uint8_t dd[16];
  sf_pack_double_double(dd, 0, 0, w);
  EXPECT_EQ(sf_double_bits(dd), bits_of(1.0));
  // 2^-100 is far below the last bit of a binary64 near 1, so it must land whole in the second
  // half of the pair.
  EXPECT_EQ(sf_double_bits(dd + 8), bits_of(0x1p-100));
}

TEST(SoftFloatFormat, Pow2AndSmallPowers) {
  for (int mode : {5, 6}) {
    Layout lay(mode);
    sf_value v;
    // The range is inclusive at 99 on both sides, and 100 is already outside; the negated copy
    // shows that the sign does not matter.
    for (int k : {99, -99}) {
      sf_pow2(&v, k);
      EXPECT_EQ(sf_is_small_pow2(&v), 1) << k;
      sf_abs(&v);
      sf_value n;
      sf_negate(&n, &v);
      EXPECT_EQ(sf_is_small_pow2(&n), 1) << k;
    }
    for (int k : {100, -100}) {
      sf_pow2(&v, k);
      EXPECT_EQ(sf_is_small_pow2(&v), 0) << k;
    }
    // This is 1.5 * 2^4 = 24: the exponent is in range, but two significand bits are set, so it is
    // no power of two.
    sf_value three16 = mode == 6 ? wide(0, 16387, (u128)3 << 126) : ext(0, 16387, uint64_t(3) << 62);
    EXPECT_EQ(sf_is_small_pow2(&three16), 0);
  }
  sf_value v = zeroed();
  v.ext.round_hist = 1;
  // -16384 + 16383 = -1, which wraps to 32767 in the 15-bit field.
  sf_pow2(&v, -16384);  // field taken modulo its width
  EXPECT_EQ(v.ext.sign_exp, 32767);
  EXPECT_EQ(v.ext.round_hist, 0);
}

TEST(SoftFloatFormat, ToInt32Exact) {
  // The first row is the largest magnitude accepted. From 2^31 up both signs are refused, so
  // -2147483648 is too, although an int32_t can hold it. Negative zero converts to plain 0.
  struct {
    sf_value v;
    int ok;
    int32_t value;
  } cases[] = {
      {ext(1, 16383 + 30, 0xFFFFFFFEull << 32), 1, -2147483647},
      {ext(0, 16383 + 31, uint64_t(1) << 63), 0, 0},
      {ext(1, 16383 + 31, uint64_t(1) << 63), 0, 0},
      {ext(0, 16384, uint64_t(5) << 61), 0, 0},  // 2.5
      {ext(1, 0, 0), 1, 0},
      {ext(0, 16384, uint64_t(3) << 62), 1, 3},
      {ext(0, 16383, (uint64_t(1) << 63) | 1), 0, 0},  // a bit in mant_lo
      {ext(0, 32767, uint64_t(1) << 63), 0, 0},
  };
  for (auto& c : cases) {
    int32_t out = 12345;
    EXPECT_EQ(sf_to_int32_exact(&c.v, &out), c.ok);
    if (c.ok) {
      EXPECT_EQ(out, c.value);
    }
  }
  Layout lay(6);
  sf_value three = wide(1, 16384, (u128)3 << 126);
  int32_t out = 0;
  EXPECT_EQ(sf_to_int32_exact(&three, &out), 1);
  EXPECT_EQ(out, -3);
  // The extra bit is the lowest of the high word, worth 2^-62 here, and still makes the value
  // inexact.
  sf_value low_bit = wide(0, 16384, (u128)3 << 126 | (u128)1 << 64);
  EXPECT_EQ(sf_to_int32_exact(&low_bit, &out), 0);
}

TEST(SoftFloatFormat, FormatParameters) {
  // The rows follow the FLT_MIN_EXP, FLT_MAX_EXP and FLT_MANT_DIG convention of <cfloat>, as codes
  // 3 and 4 show for float and double.
  struct {
    int code, mn, mx, dig;
  } cases[] = {{3, -125, 128, 24}, {4, -1021, 1024, 53}, {5, -16381, 16384, 64},
               {6, -16381, 16384, 128}, {7, -16381, 16384, 128}};
  for (auto& c : cases) {
    int mn = 0, mx = 0, dig = 0;
    sf_format_params(&mn, &mx, &dig, c.code);
    EXPECT_EQ(mn, c.mn);
    EXPECT_EQ(mx, c.mx);
    EXPECT_EQ(dig, c.dig);
  }
  for (int code : {0, 1, 2, 8}) {
    int mn = 7, mx = 7, dig = 7;
    sf_format_params(&mn, &mx, &dig, code);
    // The sum stays at 7 + 7 + 7 as long as an unknown code leaves the outputs alone.
    EXPECT_EQ(mn + mx + dig, 21);
  }
}

TEST(SoftFloatFormat, UnknownLayoutWorksAsExtendedExceptConverters) {
  Layout lay(7);
  sf_value a = from_ld(1.5L), b = from_ld(0.25L), r;
  sf_add(&r, &a, &b);
  EXPECT_EQ(to_ld(r), 1.75L);
  EXPECT_EQ(sf_is_small_pow2(&b), 1);
  uint8_t out[24];
  std::memset(out, 0x33, sizeof out);
  for (int code = 0; code <= 7; ++code) {
    // Both converters must report -1 and leave the destination untouched for each code, which the
    // fill pattern confirms after the loop.
    EXPECT_EQ(sf_convert_out(out, &a, code), -1);
    EXPECT_EQ(sf_convert_in(reinterpret_cast<sf_value*>(out), &a, code), -1);
  }
  for (uint8_t byte : out) EXPECT_EQ(byte, 0x33);
  // The shorthands answer zero rather than an unwritten temporary.
  EXPECT_EQ(sf_to_half_bits(&a), 0u);
  EXPECT_EQ(sf_to_single_bits(&a), 0);
  EXPECT_EQ(sf_to_double_bits(&a), 0u);
  EXPECT_EQ(sf_to_ext_word0(&a), 0u);
}

}  // namespace
