// Integer conversions of the soft floating-point values against the x87
// hardware on seeded inputs, the bounds constants and every conversion
// operation code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <climits>
#include <cmath>
#include <string>

#include "sf_test_util.h"

using namespace sft;

namespace {

// Copies the ten x87 bytes, so the operand is bit for bit the host's long double, in the extended
// layout.
sf_value ld(long double x) { return from_ld(x); }

// The same value in the wide layout (exact widening).
sf_value widen(const sf_value& v) {
  // Both layouts use the same sign and exponent word, and the integer bit is the top significand
  // bit in each, so moving the 64 bits to the upper half keeps the value, NaNs and infinities
  // included.
  return wide(v.ext.sign_exp >> 15, v.ext.sign_exp & 0x7FFF, (u128)ext_sig(v) << 64);
}

// These six wrappers work under whichever layout is active, so the caller must hold a Layout that
// matches the record. The result starts uninitialised: the conversion has to store something for
// every input, saturated ones included.
int32_t i32r(const sf_value& v) { int32_t r; sf_to_i32_round(&v, &r); return r; }
int32_t i32t(const sf_value& v) { int32_t r; sf_to_i32_trunc(&v, &r); return r; }
uint32_t u32r(const sf_value& v) { uint32_t r; sf_to_u32_round(&v, &r); return r; }
uint32_t u32t(const sf_value& v) { uint32_t r; sf_to_u32_trunc(&v, &r); return r; }
int64_t i64r(const sf_value& v) { int64_t r; sf_to_i64_round(&v, &r); return r; }
int64_t i64t(const sf_value& v) { int64_t r; sf_to_i64_trunc(&v, &r); return r; }

TEST(SoftFloatInteger, RoundingCases) {
  Layout l(5);
  // Ties go to the even neighbour: 2.5 falls to 2, while 3.5 rises to 4.
  EXPECT_EQ(i32r(ld(2.5L)), 2);
  EXPECT_EQ(i32r(ld(3.5L)), 4);
  EXPECT_EQ(i32r(ld(-2.5L)), -2);
  EXPECT_EQ(i32r(ld(0.5L)), 0);
  EXPECT_EQ(i32r(ld(-0.75L)), -1);
  // The tie would go to 2^31, which does not fit, so the result stays at the maximum.
  EXPECT_EQ(i32r(ld(2147483647.5L)), 0x7FFFFFFF);
  EXPECT_EQ(i32r(ld(-2147483648.5L)), INT32_MIN);
  EXPECT_EQ(i32r(ld(1073741824.75L)), 1073741825);  // the 0.25 bit is sticky
  EXPECT_EQ(u32r(ld(4294967295.5L)), 0xFFFFFFFFu);
  EXPECT_EQ(u32r(ld(-1.4L)), 0xFFFFFFFFu);  // -1 as two's complement
  // The same input that saturates as signed can round up to 2^31 here, since the unsigned range
  // holds it.
  EXPECT_EQ(u32r(ld(2147483647.5L)), 0x80000000u);
  EXPECT_EQ(u32r(ld(4294967294.5L)), 0xFFFFFFFEu);  // ties to even
  uint32_t u;
  // The cast to a const reference lets the address of a temporary be taken; it lives until the end
  // of the full expression, which covers the call. The last argument 1 clamps negatives to 0,
  // while 0 keeps their two's complement.
  EXPECT_EQ(sf_to_uint_limited(&u, &(const sf_value&)ld(-1.4L), 32, 1), 0);
  EXPECT_EQ(u, 0u);
  EXPECT_EQ(sf_to_uint_limited(&u, &(const sf_value&)ld(-1.4L), 32, 0), 0);
  EXPECT_EQ(u, 0xFFFFFFFFu);
  sf_value v = ld(4294967294.5L);
  // The high word is 0xFFFFFFFE and the low word 0x80000000, so adding the top low bit gives
  // 0xFFFFFFFF, where ties to even gave 0xFFFFFFFE above. For 7.9 this entry yields 0.
  sf_to_u32_round_high(&v, &u);
  EXPECT_EQ(u, 0xFFFFFFFFu);  // adds the top bit of the low word
  v = ld(7.9L);
  sf_to_u32_round_high(&v, &u);
  EXPECT_EQ(u, 0u);
  v = ld(-3.0L);
  // Truncation with clamping at both ends: negatives become 0 and values beyond 32 bits become all
  // ones.
  sf_to_u32_trunc_clamp(&v, &u);
  EXPECT_EQ(u, 0u);
  v = ld(1e12L);
  sf_to_u32_trunc_clamp(&v, &u);
  EXPECT_EQ(u, 0xFFFFFFFFu);
}

TEST(SoftFloatInteger, WideUnsignedRoundingTiesAway) {
  Layout l(6);
  // The extended layout rounds this same tie to 0xFFFFFFFE.
  EXPECT_EQ(u32r(widen(ld(4294967294.5L))), 0xFFFFFFFFu);
  EXPECT_EQ(u32r(widen(ld(2147483648.5L))), 2147483649u);
  EXPECT_EQ(u32r(widen(ld(4294967295.5L))), 0xFFFFFFFFu);
  // Just below 2^31 the signed rounding would saturate; the unsigned one
  // reaches 2^31.
  EXPECT_EQ(u32r(widen(ld(2147483647.5L))), 0x80000000u);
  EXPECT_EQ(u32r(widen(ld(2147483647.25L))), 0x7FFFFFFFu);
  // Below 2^31 the tie still goes to even, so 2.5 gives 2 in this layout as well.
  EXPECT_EQ(u32r(widen(ld(2.5L))), 2u);
}

TEST(SoftFloatInteger, LimitedConversions) {
  for (int mode : {5, 6}) {
    Layout l(mode);
    // Builds each operand in the layout of the current pass, so the expectations below hold for
    // both.
    auto V = [&](long double x) { return mode == 6 ? widen(ld(x)) : ld(x); };
    int32_t i = 7;
    sf_value v = V(-2147483648.0L);
    EXPECT_EQ(sf_to_int_limited(&i, &v, 32), 0);
    EXPECT_EQ((uint32_t)i, 0x80000000u);
    v = V(2147483648.0L);
    // An out-of-range value returns 1 and stores 0 instead of saturating, unlike the plain
    // conversions.
    EXPECT_EQ(sf_to_int_limited(&i, &v, 32), 1);
    EXPECT_EQ(i, 0);
    v = V(-2147483648.5L);
    // Truncation would give -2^31, which fits, yet the call refuses: the limit applies to the
    // value before its fraction is dropped.
    EXPECT_EQ(sf_to_int_limited(&i, &v, 32), 1);
    v = V(NAN);
    // Reset to non-zero so that the 0 expected for a NaN must come from the call.
    i = 7;
    EXPECT_EQ(sf_to_int_limited(&i, &v, 32), 1);
    EXPECT_EQ(i, 0);
    v = V(-5.5L);
    EXPECT_EQ(sf_to_int_limited(&i, &v, 32), 0);
    EXPECT_EQ(i, -5);
    int64_t j = 7;
    v = V(-9223372036854775808.0L);
    EXPECT_EQ(sf_to_int_limited(&j, &v, 64), 0);
    EXPECT_EQ(j, INT64_MIN);
    v = V(9223372036854775808.0L);
    EXPECT_EQ(sf_to_int_limited(&j, &v, 64), 1);
    EXPECT_EQ(j, 0);
    v = V(INFINITY);
    EXPECT_EQ(sf_to_int_limited(&j, &v, 64), 1);
    uint64_t k;
    // 2^64 - 1 fills all 64 significand bits, so the largest accepted value is exact, and the next
    // case, 2^64, is the first one refused.
    v = V(18446744073709551615.0L);
    EXPECT_EQ(sf_to_uint_limited(&k, &v, 64, 0), 0);
    EXPECT_EQ(k, UINT64_MAX);
    v = V(18446744073709551616.0L);
    EXPECT_EQ(sf_to_uint_limited(&k, &v, 64, 0), 1);
    EXPECT_EQ(k, 0u);
    v = V(-3.0L);
    EXPECT_EQ(sf_to_uint_limited(&k, &v, 64, 0), 0);
    EXPECT_EQ(k, (uint64_t)-3);
    uint32_t u;
    v = V(4294967296.0L);
    EXPECT_EQ(sf_to_uint_limited(&u, &v, 32, 0), 1);
    // The rounding entries support 32 bits only.
    int32_t r = 99;
    uint32_t ur = 99;
    v = V(2.5L);
    // An unsupported width returns -1 and must leave the output at its preset 99.
    EXPECT_EQ(sf_to_int_round(&r, &v, 64), -1);
    EXPECT_EQ(sf_to_uint_round(&ur, &v, 64), -1);
    EXPECT_EQ(r, 99);
    EXPECT_EQ(sf_to_int_round(&r, &v, 32), 0);
    EXPECT_EQ(r, 2);
    v = V(3.5L);
    EXPECT_EQ(sf_to_uint_round(&ur, &v, 32), 0);
    EXPECT_EQ(ur, 4u);
  }
}

TEST(SoftFloatInteger, FromIntegers) {
  for (int mode : {5, 6}) {
    Layout l(mode);
    bool w = mode == 6;
    sf_value v;
    sf_from_i32(INT32_MIN, &v);
    // The magnitude of INT32_MIN is 2^31, which has no positive int32_t: the field is 16383 + 31 =
    // 16414 and only the integer bit is set.
    EXPECT_EQ(w ? v.wide.sign_exp : v.ext.sign_exp, 0x8000 | 16414);
    EXPECT_TRUE(w ? wide_sig(v) == (u128)1 << 127 : ext_sig(v) == uint64_t(1) << 63);
    sf_from_u64(UINT64_MAX, &v);
    // The top bit of a 64-bit integer has weight 2^63, so the field is 16383 + 63 = 16446.
    EXPECT_EQ(w ? v.wide.sign_exp : v.ext.sign_exp, 16446);
    EXPECT_TRUE(w ? wide_sig(v) == (u128)UINT64_MAX << 64 : ext_sig(v) == UINT64_MAX);
    sf_from_i64(0, &v);
    EXPECT_TRUE(sf_is_pos_zero(&v));
    int64_t m = INT64_MIN;
    sf_from_int(&v, &m, 64);
    EXPECT_EQ(w ? v.wide.sign_exp : v.ext.sign_exp, 0x8000 | 16446);
    int32_t small = -5;
    sf_from_int(&v, &small, 32);
    int32_t back;
    sf_to_i32_trunc(&v, &back);
    EXPECT_EQ(back, -5);
    uint32_t big = 0xFFFFFFFFu;
    sf_from_uint(&v, &big, 16);  // any width but 64 reads 32 bits
    EXPECT_EQ(u32t(v), 0xFFFFFFFFu);
  }
}

// The saturation rules: NaNs and infinities by their sign.
TEST(SoftFloatInteger, Saturation) {
  Layout l(5);
  EXPECT_EQ(i32t(ld(NAN)), INT32_MAX);
  EXPECT_EQ(i32t(ld(-NAN)), INT32_MIN);
  EXPECT_EQ(i32t(ld(-INFINITY)), INT32_MIN);
  EXPECT_EQ(u32t(ld(INFINITY)), 0xFFFFFFFFu);
  // Negative inputs take the signed result, so minus infinity gives the bits of INT32_MIN rather
  // than 0.
  EXPECT_EQ(u32t(ld(-INFINITY)), 0x80000000u);
  EXPECT_EQ(i64t(ld(1e30L)), INT64_MAX);
  EXPECT_EQ(i64r(ld(-1e30L)), INT64_MIN);
  uint32_t hi;
  sf_value v = ld(-1e30L);
  // The low word is returned and the high word goes through the pointer; together they hold the
  // bits of INT64_MIN.
  EXPECT_EQ(sf_to_u64_trunc(&v, &hi), 0u);
  EXPECT_EQ(hi, 0x80000000u);
  v = ld(-5.0L);
  EXPECT_EQ(sf_to_u64_trunc64(&v), (uint64_t)-5);
  v = ld(1e30L);
  EXPECT_EQ(sf_to_u64_trunc64(&v), UINT64_MAX);
  int64_t s;
  sf_to_i64_trunc_sat(&v, &s);
  EXPECT_EQ(s, INT64_MAX);
  // Above INT64_MAX but below 2^64, so it has to come through exactly and not be clamped at the
  // signed limit.
  v = ld(12345678901234567890.0L);
  EXPECT_EQ(sf_to_u64_trunc64(&v), 12345678901234567890ull);
}

// Random values against the x87: lrintl/llrintl under round-to-nearest for
// the rounding forms, truncl for the truncating ones, (long double) casts
// for the exact conversions in; the wide layout must agree on the same
// values widened.
TEST(SoftFloatInteger, MatchesHardware) {
  // nearbyintl, lrintl and llrintl follow the current rounding mode, so the expected values depend
  // on this setting.
  ASSERT_EQ(std::fesetround(FE_TONEAREST), 0);
  Rng rng(3141);
  for (int iter = 0; iter < 40000; ++iter) {
    // Exponents from -3 to 66 run from small fractions to past the 64-bit limits, where the
    // rounding and saturation branches lie. Every tenth pass draws from the whole field range to
    // reach zeros, tiny values, infinities and NaNs.
    int field = rng.range(16383 - 3, 16383 + 66);
    if (iter % 10 == 0) field = rng.range(0, 32767);
    sf_value v = ext(rng.range(0, 1), field, rng.sig64());
    long double x = to_ld(v);
    if (std::isnan(x) && field != 32767) continue;  // unnormal encodings
    bool neg = std::signbit(x);
    long double t = std::truncl(x), r = std::nearbyintl(x);
    // The range tests come before the cast because converting an out-of-range or NaN long double
    // to an integer is undefined in C++. NaNs are picked out first, as they fail every comparison.
    int32_t want_i32t = std::isnan(x) ? (neg ? INT32_MIN : INT32_MAX)
                        : t >= 2147483648.0L ? INT32_MAX
                        : t <= -2147483648.0L ? INT32_MIN : (int32_t)t;
    int32_t want_i32r = std::isnan(x) ? (neg ? INT32_MIN : INT32_MAX)
                        : r >= 2147483647.0L ? INT32_MAX
                        : r <= -2147483648.0L ? INT32_MIN : (int32_t)std::lrintl(x);
    int64_t want_i64t = std::isnan(x) ? (neg ? INT64_MIN : INT64_MAX)
                        : t >= 9223372036854775808.0L ? INT64_MAX
                        : t <= -9223372036854775808.0L ? INT64_MIN : (int64_t)t;
    int64_t want_i64r = std::isnan(x) ? (neg ? INT64_MIN : INT64_MAX)
                        : r >= 9223372036854775808.0L ? INT64_MAX
                        : r <= -9223372036854775808.0L ? INT64_MIN : (int64_t)std::llrintl(x);
    // Unsigned: positive values clamp at all ones; negatives give the
    // signed result's two's complement.
    uint32_t want_u32t = !neg ? (t >= 4294967296.0L || std::isnan(x) ? 0xFFFFFFFFu : (uint32_t)t)
                              : (uint32_t)want_i32t;
    // A negative input reuses the signed expectation: -1.4 rounds to -1 and becomes 0xFFFFFFFF.
    uint32_t want_u32r = !neg ? (r >= 4294967296.0L || std::isnan(x) ? 0xFFFFFFFFu : (uint32_t)r)
                              : (uint32_t)want_i32r;
    {
      // Each block holds its own Layout, so the mode is restored before the other layout is tried.
      Layout l(5);
      ASSERT_EQ(i32t(v), want_i32t) << x;
      ASSERT_EQ(i32r(v), want_i32r) << x;
      ASSERT_EQ(i64t(v), want_i64t) << x;
      ASSERT_EQ(i64r(v), want_i64r) << x;
      ASSERT_EQ(u32t(v), want_u32t) << x;
      ASSERT_EQ(u32r(v), want_u32r) << x;
    }
    {
      Layout l(6);
      sf_value w = widen(v);
      ASSERT_EQ(i32t(w), want_i32t) << x;
      ASSERT_EQ(i32r(w), want_i32r) << x;
      ASSERT_EQ(i64t(w), want_i64t) << x;
      ASSERT_EQ(i64r(w), want_i64r) << x;
      ASSERT_EQ(u32t(w), want_u32t) << x;
      // The wide unsigned rounding ties away from zero at 2^31 and above.
      long double frac = x - t;
      // For an infinity the difference is a NaN, the tie test is false and the comparison still
      // runs.
      if (!(x >= 2147483648.0L && frac == 0.5L)) {
        ASSERT_EQ(u32r(w), want_u32r) << x;
      }
    }
    // Integers in: exact.
    uint64_t bits = rng.next() >> rng.range(0, 63);
    int32_t i32 = (int32_t)bits;
    int64_t i64 = (int64_t)bits;
    if (rng.range(0, 1)) i64 = -i64;
    sf_value a;
    Layout l(5);
    sf_from_i32(i32, &a);
    // A 64-bit significand holds every 32-bit and 64-bit integer, so exact equality is the right
    // test.
    ASSERT_EQ(to_ld(a), (long double)i32);
    sf_from_u32((uint32_t)bits, &a);
    ASSERT_EQ(to_ld(a), (long double)(uint32_t)bits);
    sf_from_i64(i64, &a);
    ASSERT_EQ(to_ld(a), (long double)i64);
    sf_from_u64(bits, &a);
    ASSERT_EQ(to_ld(a), (long double)bits);
    ASSERT_EQ(a.ext.round_hist, 0);
  }
}

TEST(SoftFloatInteger, Bounds) {
  for (int mode : {5, 6}) {
    Layout l(mode);
    sf_value r, v[5];
    // The pattern makes stale bytes visible; the extended branch requires bytes 12 to 23 to have
    // been cleared.
    std::memset(&r, 0x5A, sizeof r);
    EXPECT_EQ(sf_int_bounds(&r, &v[0], &v[1], &v[2], &v[3], &v[4]), 0);
    if (mode == 6) {
      EXPECT_EQ(r.wide.sign_exp, 16381);
      EXPECT_EQ(r.wide.mant_hi, 0xFFFFFFFFFFFFF800ull);
      EXPECT_EQ(r.wide.mant_lo, 0u);
    } else {
      EXPECT_EQ(r.ext.sign_exp, 16381);
      // 53 ones with exponent 16381 - 16383 = -2 give (2 - 2^-52) / 4 = 0.5 - 2^-54, the largest
      // binary64 below one half.
      EXPECT_EQ(ext_sig(r), 0xFFFFFFFFFFFFF800ull);
      EXPECT_EQ(r.ext.round_hist, 0);
      for (int i = 12; i < 24; ++i) EXPECT_EQ(r.bytes[i], 0);
      EXPECT_EQ(to_ld(r), 0.5L - std::ldexp(1.0L, -54));
    }
    // The order matches the output arguments. Each bound lies half a unit outside an integer
    // range: int32_t for the first three, uint32_t for the last two.
    const char* texts[] = {"2147483647.5", "-2147483648.5", "2147483647.5", "-0.5",
                           "4294967295.5"};
    for (int i = 0; i < 5; ++i) {
      sf_value t;
      sf_from_decimal(&t, texts[i]);
      // Only the meaningful bytes are compared, 16 + 2 in the wide layout and 10 + 2 with the
      // history in the extended one, because t is not cleared beforehand.
      EXPECT_EQ(std::memcmp(&t, &v[i], mode == 6 ? 18 : 12), 0) << texts[i];
    }
    if (mode == 5) {
      EXPECT_EQ(to_ld(v[4]), 4294967295.5L);
    }
  }
}

// Every conversion reachable by its code.
TEST(SoftFloatInteger, OperationCodes) {
  Layout l(5);
  char text[64] = "1.5";
  sf_value v;
  int32_t w = 0;
  sf_convert_op(text, &v, &w, 0);
  EXPECT_EQ(to_ld(v), 1.5L);
  w = 3;
  // Adding 3 to the exponent multiplies by 8: 1.5 becomes 12.
  sf_convert_op(nullptr, &v, &w, 15);  // exponent + 3
  EXPECT_EQ(to_ld(v), 12.0L);
  // Results that are unsigned or raw bits are listed as the int32_t with the same pattern, so
  // 0xFFFFFFFE appears as -2. The inputs 1 + 2^-52 set just the lowest bit of the low binary64
  // word.
  struct { long double x; int code; int32_t want; } outs[] = {
      {-7.9L, 2, -7},   {-7.5L, 16, -8},  {7.5L, 16, 8},          {-1.0L, 17, -1},
      {3e9L, 17, (int32_t)3000000000u},   {4294967294.5L, 18, -2},
      {1.5L, 4, 0x3FC00000}, {1.5L, 5, 0x3FF80000}, {1.5L, 7, 0x3FF80000},
      {1.0L + 0x1p-52L, 6, 1}, {1.0L + 0x1p-52L, 8, 1},
      {1.5L, 9, 0x40C00000}, {1.5L, 10, 0},
      {1.5L, 11, 0x3FFFC000}, {1.5L, 12, 0}, {-1.5L, 11, (int32_t)0xBFFFC000u},
  };
  for (const auto& o : outs) {
    v = ld(o.x);
    // Preset to a value no row expects, so a code that stores nothing is caught.
    w = 12345;
    sf_convert_op(nullptr, &v, &w, o.code);
    EXPECT_EQ(w, o.want) << "code " << o.code << " on " << (double)o.x;
  }
  // 2^-63 is the lowest bit of the extended significand, which codes 11 and 12 would not show.
  v = ld(1.0L + 0x1p-63L);
  w = 0;
  sf_convert_op(nullptr, &v, &w, 13);
  EXPECT_EQ(w, 1);
  w = -42;
  sf_convert_op(nullptr, &v, &w, 3);
  EXPECT_EQ(to_ld(v), -42.0L);
  // Code 14 reads the word as unsigned, where code 3 above took it as signed.
  w = -1;
  sf_convert_op(nullptr, &v, &w, 14);
  EXPECT_EQ(to_ld(v), 4294967295.0L);
  int64_t big = -(int64_t(1) << 62);
  sf_from_int64_op(nullptr, &v, &big, 19);
  EXPECT_EQ(to_ld(v), -0x1p62L);
  int64_t ubig = -1;
  sf_from_int64_op(nullptr, &v, &ubig, 20);
  EXPECT_EQ(to_ld(v), 18446744073709551615.0L);
  // Unknown codes change nothing.
  for (int code : {-1, 21, 99}) {
    v = ld(2.0L);
    w = 5;
    sf_convert_op(text, &v, &w, code);
    EXPECT_EQ(to_ld(v), 2.0L);
    EXPECT_EQ(w, 5);
    sf_from_int64_op(nullptr, &v, &big, code);
    EXPECT_EQ(to_ld(v), 2.0L);
  }
  // Code 15 wraps the exponent field without any range check.
  v = ext(1, 32766, uint64_t(1) << 63);
  w = 3;
  sf_convert_op(nullptr, &v, &w, 15);
  EXPECT_EQ(v.ext.sign_exp, 0x8000 | 1);
}

TEST(SoftFloatInteger, TextCodeBufferSizes) {
  for (int mode : {5, 6}) {
    Layout l(mode);
    int limit = mode == 6 ? 43 : 24, wide_p = mode == 6 ? 37 : 18;
    sf_value v;
    sf_from_decimal(&v, "0.333333333333333333333333333333333333333333");
    // The sizes lie on both sides of the limit, where the precision stops following the buffer
    // size and becomes fixed.
    for (int size : {6, 10, limit - 1, limit, 60}) {
      char buf[80];
      std::memset(buf, '#', sizeof buf);
      int32_t w = size;
      sf_convert_op(buf, &v, &w, 1);
      // Size 10 gives p = 5: the full text needs 10 characters, but only 9 fit before the NUL.
      int p = size < limit ? size - 5 : wide_p;
      char want[80];
      std::memset(want, '#', sizeof want);
      sf_to_decimal(want, &v, size, p);
      // Comparing all 80 bytes also checks that nothing past the given size was written.
      EXPECT_EQ(std::memcmp(buf, want, sizeof buf), 0) << size;
      // p + 1 digits, the point and "e-1" need p + 6 bytes with the NUL:
      // the small sizes cut the exponent short, within the buffer.
      size_t full = (size_t)p + 5;
      EXPECT_EQ(std::strlen(buf), std::min(full, (size_t)size - 1)) << buf;
    }
  }
}

TEST(SoftFloatInteger, WideLayoutSkipsExtendedOnlyCodes) {
  Layout l(6);
  sf_value v = widen(ld(1.5L));
  sf_value before = v;
  // These codes must leave both the word and the record as they were in the wide layout.
  for (int code : {9, 10, 11, 12, 13}) {
    int32_t w = 77;
    sf_convert_op(nullptr, &v, &w, code);
    EXPECT_EQ(w, 77) << code;
    EXPECT_EQ(std::memcmp(&v, &before, 18), 0);
  }
  int32_t w = 0;
  sf_convert_op(nullptr, &v, &w, 4);
  EXPECT_EQ(w, 0x3FC00000);
  sf_convert_op(nullptr, &v, &w, 5);
  EXPECT_EQ(w, 0x3FF80000);
  w = 3;
  sf_convert_op(nullptr, &v, &w, 15);
  EXPECT_EQ(v.wide.sign_exp, 16383 + 3);
  w = -9;
  sf_convert_op(nullptr, &v, &w, 3);
  EXPECT_EQ(v.wide.sign_exp, 0x8000 | (16383 + 3));
  // 9 is 1.125 * 2^3, so the significand starts with the bits 1001.
  EXPECT_EQ(v.wide.mant_hi, 0x9000000000000000ull);
}

}  // namespace
