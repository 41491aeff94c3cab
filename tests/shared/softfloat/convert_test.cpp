// Conversions between formats: half precision exhaustively against
// _Float16 and F16C, narrowing under every selector and history against
// MPFR, binary64 to binary32 against the host under fesetround, and the
// fixed formats, flush and dispatch rules.
#include <cfenv>

#include <gtest/gtest.h>
#include <immintrin.h>

#include "sf_internal.h"
#include "sf_test_util.h"

using namespace sft;

namespace {

// M is the all-ones exponent field, and c is the difference of the biases, so an extended field
// minus c is the target's own field: 16383 - 1023 = 15360 for binary64. The tests start drawing
// fields near c + U to reach the underflow end.
struct Target {
  int code, p, emin, emax, M, c, U;
};
// MPFR exponent range of each target (significand in [0.5, 1)), with the
// smallest subnormal at 2^(emin - 1).
const Target kHalfT = {2, 11, -23, 16, 31, 16368, -11};
const Target kSingleT = {3, 24, -148, 128, 255, 16256, -24};
const Target kDoubleT = {4, 53, -1073, 1024, 2047, 15360, -52};

uint64_t target_bits_of(const mpfr_t r, const Target& t) {
  // The value has already been rounded to the target, so these reads are exact and their rounding
  // argument has no effect.
  if (t.code == 4) return bits_of(mpfr_get_d(r, MPFR_RNDN));
  float f = mpfr_get_flt(r, MPFR_RNDN);
  if (t.code == 3) return bits_of(f);
  _Float16 h = (_Float16)f;  // exact: r is a binary16 value
  uint16_t b;
  std::memcpy(&b, &h, 2);
  return b;
}

void mpfr_from_target(mpfr_t r, uint64_t bits, const Target& t) {
  if (t.code == 4) {
    mpfr_set_d(r, to_double(bits), MPFR_RNDN);
  } else if (t.code == 3) {
    mpfr_set_flt(r, to_float((uint32_t)bits), MPFR_RNDN);
  } else {
    _Float16 h;
    uint16_t b = (uint16_t)bits;
    std::memcpy(&h, &b, 2);
    mpfr_set_flt(r, (float)h, MPFR_RNDN);
  }
}

// x rounded to the target with subnormals, by MPFR.
uint64_t round_target(const mpfr_t x, const Target& t, mpfr_rnd_t rnd, int* ternary) {
  mpfr_t r;
  mpfr_init2(r, t.p);
  // Rounding first happens with an unlimited-looking exponent range. The narrow range is set
  // afterwards, so that mpfr_check_range can apply overflow and underflow, and mpfr_subnormalize
  // then uses the ternary value to cut to subnormal precision without rounding twice. The calls
  // must stay in this order.
  int tern = mpfr_set(r, x, rnd);
  mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
  mpfr_set_emin(t.emin);
  mpfr_set_emax(t.emax);
  tern = mpfr_check_range(r, tern, rnd);
  tern = mpfr_subnormalize(r, tern, rnd);
  // The exponent range is MPFR state shared with later calls; left narrow, it would spoil the tiny
  // values that other helpers build.
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  uint64_t bits = target_bits_of(r, t);
  // A result that underflowed to zero still carries the sign of x, at bit 15, 31 or 63.
  if (mpfr_zero_p(r) && mpfr_signbit(x)) bits |= uint64_t(1) << (t.code == 2 ? 15 : t.code == 3 ? 31 : 63);
  mpfr_clear(r);
  if (ternary) *ternary = tern;
  return bits;
}

// The reference of a selector 3..8: directed and nearest modes directly,
// ties away by locating the midpoint, odd as toward zero with the last bit
// forced on when inexact.
uint64_t reference(const mpfr_t x, const Target& t, int sel) {
  switch (sel) {
    case 3: return round_target(x, t, MPFR_RNDZ, nullptr);
    case 4: return round_target(x, t, MPFR_RNDU, nullptr);
    case 5: return round_target(x, t, MPFR_RNDD, nullptr);
    case 6: return round_target(x, t, MPFR_RNDN, nullptr);
    case 8: {
      int tern;
      uint64_t z = round_target(x, t, MPFR_RNDZ, &tern);
      // Setting the last bit leaves an odd pattern alone and moves an even one up a step: 1 +
      // 2^-60 becomes the binary64 just above 1, while 1 + 2^-52 + 2^-60 stays at 1 + 2^-52.
      return tern ? (z | 1) : z;
    }
    default: {
      int tern;
      // Bit patterns of one sign are ordered by magnitude, so z + 1 is the next value away from
      // zero, also across the step from subnormal to normal. An exact value needs no midpoint and
      // returns at once.
      uint64_t z = round_target(x, t, MPFR_RNDZ, &tern);
      if (!tern) return z;
      mpfr_t lo, hi, mid;
      mpfr_inits2(200, lo, hi, mid, nullptr);
      mpfr_from_target(lo, z, t);
      mpfr_from_target(hi, z + 1, t);
      if (mpfr_inf_p(hi)) {
        // Above the largest finite value the step is the one below it.
        mpfr_from_target(hi, z - 1, t);
        // Infinity cannot be averaged, so the next value is extrapolated as 2 * lo minus the value
        // below lo. For binary16 that is 2 * 65504 - 65472 = 65536, which puts the midpoint at
        // 65520.
        mpfr_mul_2ui(mid, lo, 1, MPFR_RNDN);
        mpfr_sub(hi, mid, hi, MPFR_RNDN);
      }
      mpfr_add(mid, lo, hi, MPFR_RNDN);
      mpfr_div_2ui(mid, mid, 1, MPFR_RNDN);
      // Magnitudes are compared, so negative values follow the same path, and the >= sends a tie
      // away from zero.
      int away = mpfr_cmpabs(x, mid) >= 0;
      mpfr_clears(lo, hi, mid, nullptr);
      return away ? z + 1 : z;
    }
  }
}

// The exact value behind a stored value with a history: a hair below it in
// magnitude (history 1, it was rounded up) or above it (history 2).
void nudged(mpfr_t out, const sf_value& v, int hist) {
  to_mpfr(out, v, false);
  // Zero has no exponent to scale the nudge from, so it is returned as it is, whatever the
  // history.
  if (hist == 0 || mpfr_zero_p(out)) return;
  mpfr_t eps;
  mpfr_init2(eps, 8);
  // The nudge lies 200 places below the leading bit, far under the 64-bit significand: it breaks
  // ties and exact matches but changes no other rounding. The caller's variable needs more than
  // 200 bits to hold the sum.
  mpfr_set_ui_2exp(eps, 1, mpfr_get_exp(out) - 200, MPFR_RNDN);
  bool toward_zero = hist == 1;
  // Toward zero means subtracting for a positive value and adding for a negative one; history 2
  // reverses both.
  if (toward_zero != (mpfr_signbit(out) != 0))
    mpfr_sub(out, out, eps, MPFR_RNDN);
  else
    mpfr_add(out, out, eps, MPFR_RNDN);
  mpfr_clear(eps);
}

const Target& target_of(int code) { return code == 2 ? kHalfT : code == 3 ? kSingleT : kDoubleT; }

TEST(SoftFloatConvert, HalfWideningIsExactForAllPatterns) {
  Layout lay(5);
  for (uint32_t b = 0; b < 65536; ++b) {
    sf_value v;
    ASSERT_EQ(sf_from_half_bits(&v, b), 0);
    int e = (b >> 10) & 31;
    uint32_t f = b & 0x3FF;
    if (e == 31 && f) {
      // NaN: the payload lands at the top of the fraction, as it stands.
      EXPECT_EQ(v.ext.sign_exp, (b >> 15) << 15 | 32767);
      // The ten fraction bits move to bits 53 to 62, right below the integer bit at 63.
      EXPECT_EQ(ext_sig(v), (uint64_t(1) << 63) | (uint64_t)f << 53);
    } else {
      uint16_t hb = (uint16_t)b;
      _Float16 h;
      std::memcpy(&h, &hb, 2);
      ASSERT_TRUE(same_ext(v, from_ld((long double)h))) << std::hex << b;
      // The step on to binary32 is checked against the processor's own F16C conversion, a
      // reference independent of the _Float16 cast above.
      ASSERT_EQ((uint32_t)sf_to_single_bits(&v), bits_of(_cvtsh_ss((unsigned short)b))) << std::hex << b;
    }
    // Narrowing the widened value gives the pattern back, payloads included.
    ASSERT_EQ(sf_to_half_bits(&v), b) << std::hex << b;
  }
}

// This is a libgcc support routine that no standard header declares, so the test declares it
// itself.
extern "C" _Float16 __truncxfhf2(long double);

TEST(SoftFloatConvert, HalfNarrowingMatchesFloat16UnderRoundingModes) {
  Layout lay(5);
  Rng rng(0x5eed0101);
  const int modes[][2] = {{6, FE_TONEAREST}, {3, FE_TOWARDZERO}, {4, FE_UPWARD}, {5, FE_DOWNWARD}};
  mpfr_t x;
  mpfr_init2(x, 64);
  for (int i = 0; i < 20000; ++i) {
    // The rebased exponent runs from -13, below the smallest binary16 subnormal, to 32, past the
    // infinity field 31.
    sf_value v = ext((int)(rng.next() & 1), rng.range(16368 - 13, 16368 + 32), rng.sig64());
    long double ld = to_ld(v);
    bool overflows = ext_field(v) - 16368 >= 31;
    for (auto& m : modes) {
      std::fesetround(m[1]);
      // libgcc's conversion, called by name: a cast may be compiled into a
      // two-step conversion through float, which rounds twice.
      _Float16 h = __truncxfhf2(ld);
      // The host mode is put back before the library is called, so its result can depend on the
      // selector alone.
      std::fesetround(FE_TONEAREST);
      uint16_t want;
      std::memcpy(&want, &h, 2);
      // Toward zero the host would stop at 0x7BFF. A value that only rounds up into overflow has a
      // rebased field below 31 and is still compared with the host unchanged.
      if (overflows) want = (uint16_t)((want & 0x8000) | 0x7C00);  // infinity whatever the selector
      uint16_t got;
      sf_to_half_round(&v, &got, m[0]);
      ASSERT_EQ(got, want) << "selector " << m[0] << " value " << (double)ld;
    }
    if (overflows) continue;
    to_mpfr(x, v, false);
    // Ties away and round to odd have no fesetround mode, so they are checked against the MPFR
    // reference.
    for (int sel : {7, 8}) {
      uint16_t got;
      sf_to_half_round(&v, &got, sel);
      ASSERT_EQ(got, reference(x, kHalfT, sel)) << "selector " << sel << " value " << (double)ld;
    }
  }
  mpfr_clear(x);
}

// Every selector and history against the MPFR reference on the nudged
// exact value, for binary16, binary32 and binary64.
TEST(SoftFloatConvert, NarrowingWithHistoryMatchesMpfr) {
  Rng rng(0x5eed0102);
  mpfr_t x;
  mpfr_init2(x, 300);
  for (int code : {2, 3, 4}) {
    const Target& t = target_of(code);
    int mismatches = 0;
    for (int i = 0; i < 6000 && mismatches < 5; ++i) {
      int field = rng.range(t.c + t.U - 3, t.c + t.M - 1);
      sf_value v = ext((int)(rng.next() & 1), field, rng.sig64());
      int hist = (int)(rng.next() % 3);
      nudged(x, v, hist);
      for (int sel = 3; sel <= 8; ++sel) {
        if (sel == 8 && hist) continue;  // round to odd keeps the value then
        // The history goes in and comes out through the same variable, so each selector needs a
        // fresh copy.
        int h = hist;
        uint64_t got = sf_narrow_ext_core(&v, code, sel, &h);
        uint64_t want = reference(x, t, sel);
        if (got != want) {
          ++mismatches;
          ADD_FAILURE() << "code " << code << " selector " << sel << " history " << hist << std::hex
                        << " value " << ext_sig(v) << "e" << std::dec << field << ": got " << std::hex << got
                        << " want " << want;
        }
        // The final history tells where the exact value lies.
        mpfr_t r;
        mpfr_init2(r, 64);
        mpfr_from_target(r, got, t);
        int cmp = mpfr_cmpabs(r, x);
        // The outgoing history compares magnitudes: 1 if the result lies above the exact value, 2
        // if below, 0 if equal. Infinite results are left out of the check.
        int want_hist = cmp == 0 ? 0 : (cmp > 0 ? 1 : 2);
        if (!mpfr_inf_p(r)) {
          EXPECT_EQ(h, want_hist) << "code " << code << " selector " << sel;
        }
        mpfr_clear(r);
      }
    }
  }
  mpfr_clear(x);
}

// Bit 63 stands for 1, so 2^k sits at bit 63 + k. For k = -53 that is bit 10, half of binary64's
// last place at bit 11.
uint64_t one_plus(std::initializer_list<int> powers) {
  uint64_t s = uint64_t(1) << 63;
  for (int k : powers) s |= uint64_t(1) << (63 + k);
  return s;
}

TEST(SoftFloatConvert, NarrowingHistoryTable) {
  // The midpoint rows share the stored value 1 + 2^-53: history 2 puts the exact value above it
  // and rounds up, history 1 puts it below and rounds down, and history 0 is a true tie that goes
  // to even. In the row for 2 with history 1, the exact value lies just under 2, so toward zero
  // gives the binary64 below 2 and reports 2, since the result is now too small.
  struct {
    const char* name;
    sf_value v;
    int sel, hist_in;
    uint64_t want;
    int hist_out;
  } cases[] = {
      {"1+2^-60 nearest", ext(0, 16383, one_plus({-60})), 6, 0, 0x3FF0000000000000ull, 2},
      {"1+2^-60 was rounded up", ext(0, 16383, one_plus({-60})), 6, 1, 0x3FF0000000000000ull, 2},
      {"midpoint, exact above", ext(0, 16383, one_plus({-53})), 6, 2, 0x3FF0000000000001ull, 1},
      {"midpoint, exact below", ext(0, 16383, one_plus({-53})), 6, 1, 0x3FF0000000000000ull, 2},
      {"midpoint, exact", ext(0, 16383, one_plus({-53})), 6, 0, 0x3FF0000000000000ull, 2},
      {"odd of 1+2^-60", ext(0, 16383, one_plus({-60})), 8, 0, 0x3FF0000000000001ull, 1},
      {"odd of 1+2^-52+2^-60", ext(0, 16383, one_plus({-52, -60})), 8, 0, 0x3FF0000000000001ull, 2},
      {"toward zero", ext(0, 16383, one_plus({-52, -60})), 3, 0, 0x3FF0000000000001ull, 2},
      {"up, negative", ext(1, 16383, one_plus({-52, -60})), 4, 0, 0xBFF0000000000001ull, 2},
      {"down, negative", ext(1, 16383, one_plus({-52, -60})), 5, 0, 0xBFF0000000000002ull, 1},
      {"overflow toward zero", ext(0, 15360 + 2047, one_plus({})), 3, 0, 0x7FF0000000000000ull, 1},
      {"2^-1080 nearest", ext_pow2(-1080), 6, 0, 0, 2},
      {"2^-1080 up", ext_pow2(-1080), 4, 0, 1, 1},
      {"2^-1080 odd", ext_pow2(-1080), 8, 0, 1, 1},
      {"2^-1080 down, negative", ext_pow2(-1080, 1), 5, 0, 0x8000000000000001ull, 1},
      {"exact 2 rounded up, toward zero", ext_pow2(1), 3, 1, 0x3FFFFFFFFFFFFFFFull, 2},
      {"exact 2^-1022 rounded up, toward zero", ext_pow2(-1022), 3, 1, 0x000FFFFFFFFFFFFFull, 2},
      {"zero keeps the history", ext(1, 0, 0), 6, 1, 0x8000000000000000ull, 1},
  };
  for (auto& c : cases) {
    int h = c.hist_in;
    EXPECT_EQ(sf_narrow_ext_core(&c.v, 4, c.sel, &h), c.want) << c.name;
    EXPECT_EQ(h, c.hist_out) << c.name;
  }
  // The entry points: selectors below 3 name the history; _hist consumes
  // the value's own.
  sf_value mid = ext(0, 16383, one_plus({-53}), 2);
  uint64_t d;
  // The first call uses history 2 to round the tie up and then clears it. The second call finds
  // history 0, a plain tie, and goes to even.
  sf_to_double_hist(&mid, &d);
  EXPECT_EQ(d, 0x3FF0000000000001ull);
  EXPECT_EQ(mid.ext.round_hist, 0);
  sf_to_double_hist(&mid, &d);
  EXPECT_EQ(d, 0x3FF0000000000000ull);
  uint32_t f;
  sf_value sm = ext(0, 16383, one_plus({-24}));
  sf_to_single_round(&sm, &f, 2);
  EXPECT_EQ(f, 0x3F800001u);
  sf_to_single_round(&sm, &f, 1);
  EXPECT_EQ(f, 0x3F800000u);
}

TEST(SoftFloatConvert, NanCodesAndFlushing) {
  Layout lay(5);
  sf_value n;
  // The code starts at bit 48. Binary32 keeps bits from 40 up, giving 21 << 8 = 0x1500, and
  // binary64 keeps bits from 11 up, giving 21 << 37. Binary16 starts at bit 53, where nothing of
  // 21 remains; a zero fraction would mean infinity, so all ones are expected.
  sf_make_nan(&n, 21);
  EXPECT_EQ(sf_to_half_bits(&n), 0x7C00u | 0x3FF);
  EXPECT_EQ((uint32_t)sf_to_single_bits(&n), 0x7F800000u | 0x1500);
  EXPECT_EQ(sf_to_double_bits(&n), 0x7FF0000000000000ull | (uint64_t)21 << 37);

  // 2^-1030 is a binary64 subnormal, bit 44 of the pattern because 44 - 1074 = -1030. 2^-1100 is
  // below even the smallest subnormal, so it becomes zero and returns 1 with or without flushing.
  sf_value sub = ext_pow2(-1030), tiny = ext_pow2(-1100), nsub = ext_pow2(-1030, 1);
  uint64_t d;
  {
    Flush fl(1);
    EXPECT_EQ(sf_convert_out(&d, &sub, 4), 1);
    EXPECT_EQ(d, 0u);
    EXPECT_EQ(sf_convert_out(&d, &nsub, 4), 1);
    EXPECT_EQ(d, uint64_t(1) << 63);
    EXPECT_EQ(sf_convert_out(&d, &tiny, 4), 1);
    EXPECT_EQ(d, 0u);
    uint16_t h;
    sf_value hsub = ext_pow2(-20);
    EXPECT_EQ(sf_convert_out(&h, &hsub, 2), 1);
    EXPECT_EQ(h, 0);
  }
  EXPECT_EQ(sf_convert_out(&d, &sub, 4), 0);
  EXPECT_EQ(d, uint64_t(1) << 44);
  EXPECT_EQ(sf_convert_out(&d, &tiny, 4), 1);
  EXPECT_EQ(d, 0u);
  sf_value big = ext_pow2(1024), zero = ext(0, 0, 0);
  EXPECT_EQ(sf_convert_out(&d, &big, 4), 1);
  EXPECT_EQ(sf_convert_out(&d, &zero, 4), 0);
  EXPECT_EQ(sf_convert_out(&d, &n, 4), 0);
  uint8_t dd[16];
  // The fill shows that on overflow the second binary64 is really written as zero and not just
  // left alone.
  std::memset(dd, 0x55, sizeof dd);
  EXPECT_EQ(sf_convert_out(dd, &big, 7), 1);
  for (int i = 8; i < 16; ++i) EXPECT_EQ(dd[i], 0);
}

TEST(SoftFloatConvert, FlushRequestProtocol) {
  for (int mode : {5, 6}) {
    Layout lay(mode);
    sf_value sub, one, big;
    sf_pow2(&sub, -1030);
    sf_pow2(&one, 0);
    sf_pow2(&big, 1100);
    // A flag of -2 on entry asks for flushing and is overwritten with 1 if the result was flushed,
    // else 0. With other entry values the subnormal is kept, and the flag is written when there is
    // something to report, such as the overflow below.
    int32_t flag = -2;
    EXPECT_EQ(sf_to_double_flush(&sub, &flag), 0u);
    EXPECT_EQ(flag, 1);
    flag = -2;
    EXPECT_EQ(sf_to_double_flush(&one, &flag), 0x3FF0000000000000ull);
    EXPECT_EQ(flag, 0);
    flag = 7;  // nothing to report: not written
    EXPECT_EQ(sf_to_double_flush(&sub, &flag), uint64_t(1) << 44);
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(sf_to_double_flush(&big, &flag), 0x7FF0000000000000ull);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(sf_to_double_flush(&one, nullptr), 0x3FF0000000000000ull);
    flag = -2;
    sf_pow2(&sub, -140);
    EXPECT_EQ(sf_to_single_flush(&sub, &flag), 0u);
    EXPECT_EQ(flag, 1);
    // 0x381 is 897, and 897 - 1023 = -126, the lowest normal binary32 exponent, so a flush request
    // must leave this value alone.
    uint64_t dsub = uint64_t(0x381) << 52;  // 2^-126 is normal in binary32
    flag = -2;
    EXPECT_EQ(sf_double_to_single_flush(&dsub, &flag), 0x00800000u);
    EXPECT_EQ(flag, 0);
  }
}

TEST(SoftFloatConvert, DoubleToSingleTable) {
  // The status describes the rounded result: 8 for a subnormal, 2 for an overflow or a result lost
  // to zero, 0 otherwise. 2^-126 * (1 - 2^-30) rounds up to the smallest normal with status 0;
  // with clamp set it is held at the largest subnormal, 0x007FFFFF, with status 8.
  struct {
    double in;
    int sel, clamp, flush;
    uint32_t want;
    int status;
  } cases[] = {
      {1 + 0x1p-24, 1, 0, 0, 0x3F800000u, 0},
      {1 + 0x1p-24 + 0x1p-40, 1, 0, 0, 0x3F800001u, 0},
      {1 + 0x1p-24, 2, 0, 0, 0x3F800001u, 0},
      {0x1p-130, 0, 0, 0, 0x00080000u, 8},
      {0x1p-130, 0, 0, 1, 0, 2},
      {-0x1p-130, 0, 0, 1, 0x80000000u, 2},
      {0x1p-126 * (1 - 0x1p-30), 0, 1, 0, 0x007FFFFFu, 8},
      {0x1p-126 * (1 - 0x1p-30), 0, 0, 0, 0x00800000u, 0},
      {0x1p-160, 0, 0, 0, 0, 2},
      {0x1p200, 3, 0, 0, 0x7F800000u, 2},
      {0x1p128 * (1 - 0x1p-30), 0, 0, 0, 0x7F800000u, 2},
      {0x1p128 * (1 - 0x1p-30), 3, 0, 0, 0x7F7FFFFFu, 0},
      {-0.0, 0, 0, 0, 0x80000000u, 0},
  };
  for (auto& c : cases) {
    uint32_t out = 0xDEADBEEF;
    EXPECT_EQ(sf_double_to_single(&c.in, &out, c.sel, c.clamp, c.flush), c.status) << c.in;
    EXPECT_EQ(out, c.want) << c.in;
  }
  uint64_t inf = 0xFFF0000000000000ull, nan = 0x7FF8000000000001ull, low_nan = 0x7FF0000000000001ull;
  uint32_t out;
  EXPECT_EQ(sf_double_to_single(&inf, &out, 0, 0, 0), 16);
  EXPECT_EQ(out, 0xFF800000u);
  EXPECT_EQ(sf_double_to_single(&nan, &out, 0, 0, 0), 32);
  EXPECT_EQ(out, 0x7FC00000u);
  // This NaN has only its lowest fraction bit set. Keeping the top 23 bits would leave zero, the
  // pattern of an infinity, so an all-ones fraction is expected instead.
  EXPECT_EQ(sf_double_to_single(&low_nan, &out, 0, 0, 0), 32);
  EXPECT_EQ(out, 0x7FFFFFFFu);
}

TEST(SoftFloatConvert, DoubleToSingleMatchesHostRounding) {
  Rng rng(0x5eed0103);
  const int modes[][2] = {{0, FE_TONEAREST}, {3, FE_TOWARDZERO}, {4, FE_UPWARD}, {5, FE_DOWNWARD}};
  for (int i = 0; i < 20000; ++i) {
    // 896 is the bias difference 1023 - 127, so rebased exponents run from -30, deep in the
    // subnormals, up to 256, past overflow.
    uint64_t bits = (rng.next() & 0x800FFFFFFFFFFFFFull) | (uint64_t)rng.range(896 - 30, 896 + 256) << 52;
    // Narrowing drops 52 - 23 = 29 bits. Clearing 28 can leave exactly the top dropped bit, a tie;
    // clearing 29 or more makes the conversion exact for normal results.
    if (i % 3 == 0) bits &= ~((uint64_t(1) << rng.range(0, 40)) - 1);  // ties and exact cases
    double d = to_double(bits);
    int e = (int)((bits >> 52) & 2047) - 896;
    for (auto& m : modes) {
      if (e <= 0 && m[0] != 0) continue;  // subnormal results round to nearest
      if (e >= 255 && m[0] != 0) continue;  // overflow is infinity whatever the selector
      std::fesetround(m[1]);
      volatile double vd = d;
      float want = (float)vd;
      std::fesetround(FE_TONEAREST);
      uint32_t got;
      sf_double_to_single(&d, &got, m[0], 0, 0);
      ASSERT_EQ(got, bits_of(want)) << "selector " << m[0] << " " << d;
    }
  }
}

TEST(SoftFloatConvert, WideNarrowingMatchesMpfr) {
  Layout lay(6);
  Rng rng(0x5eed0104);
  mpfr_t x;
  mpfr_init2(x, 128);
  // Indexed by selector. The entries for 1 and 2 are not reached by the loop; those two are
  // checked by hand below, as they differ from nearest-even on ties.
  const mpfr_rnd_t rnd[] = {MPFR_RNDN, MPFR_RNDN, MPFR_RNDN, MPFR_RNDZ, MPFR_RNDU, MPFR_RNDD};
  for (bool dbl : {true, false}) {
    const Target& t = dbl ? kDoubleT : kSingleT;
    for (int i = 0; i < 5000; ++i) {
      sf_value v = wide((int)(rng.next() & 1), rng.range(t.c + t.U, t.c + t.M - 1), rng.sig128());
      to_mpfr(x, v, true);
      bool subnormal = wide_field(v) - t.c <= 0;
      for (int sel : {0, 3, 4, 5}) {
        uint64_t got;
        if (dbl) {
          sf_wide_to_double(&v, &got, sel);
        } else {
          uint32_t g32;
          sf_wide_to_single(&v, &g32, sel);
          got = g32;
        }
        // Binary32 subnormals made from the wide layout round to nearest whatever the selector,
        // while binary64 ones follow it.
        mpfr_rnd_t r = (!dbl && subnormal) ? MPFR_RNDN : rnd[sel];
        ASSERT_EQ(got, round_target(x, t, r, nullptr)) << "selector " << sel << (dbl ? " double" : " single");
      }
    }
  }
  mpfr_clear(x);
  // Below the underflow limit: the signed zero whatever the selector.
  sf_value tiny = wide(1, 15360 - 53, (u128)1 << 127);
  uint64_t got;
  sf_wide_to_double(&tiny, &got, 5);
  EXPECT_EQ(got, uint64_t(1) << 63);
  // Selectors 1 and 2: a tie goes down or up.
  sf_value tie = wide(0, 16383, (u128)1 << 127 | (u128)1 << 74);
  sf_wide_to_double(&tie, &got, 1);
  EXPECT_EQ(got, 0x3FF0000000000000ull);
  sf_wide_to_double(&tie, &got, 2);
  EXPECT_EQ(got, 0x3FF0000000000001ull);
}

TEST(SoftFloatConvert, FixedPointFormats) {
  Layout lay(5);
  // The word is the value times 2^31, held to the signed range: 1.0 would need 0x80000000 and
  // stops at 0x7FFFFFFF, while -1.0 fits exactly and -3.0 is held at the same word.
  struct {
    long double in;
    uint32_t q31;
  } cases[] = {{0.5L, 0x40000000u}, {-0.5L, 0xC0000000u}, {1.0L, 0x7FFFFFFFu}, {-1.0L, 0x80000000u},
               {-3.0L, 0x80000000u}, {0x1p-40L, 0}, {-0x1p-40L, 0xFFFFFFFFu}, {0.0L, 0},
               {-(0.5L + 0x1p-40L), 0xC0000000u}, {0x1p-31L, 1}, {-0x1p-31L, 0xFFFFFFFFu}};
  for (auto& c : cases) {
    sf_value v = from_ld(c.in);
    uint32_t q;
    sf_to_q31(&v, &q);
    EXPECT_EQ(q, c.q31) << (double)c.in;
  }
  uint32_t min = 0x80000000u;
  sf_value v;
  sf_from_q31(&min, &v);
  EXPECT_TRUE(same_ext(v, from_ld(-1.0L)));
  // Q15: every pattern reads back exactly.
  for (uint32_t b = 0; b < 65536; ++b) {
    // The 16-bit value occupies the upper half of the word. Presetting the output to all ones
    // shows that the lower half is cleared.
    uint32_t in = b << 16, out = 0xFFFFFFFF;
    ASSERT_EQ(sf_convert_in(&v, &in, 0), 0);
    ASSERT_EQ(to_ld(v), (long double)(int16_t)b / 32768) << b;
    ASSERT_EQ(sf_convert_out(&out, &v, 0), 0);
    ASSERT_EQ(out, in) << b;
  }
}

TEST(SoftFloatConvert, DFloating) {
  Layout lay(5);
  // The first word holds the sign, eight exponent bits and seven fraction bits; 1.0 has exponent
  // 129, so 129 << 7 = 0x4080. Eight significand bits are dropped: 0x80 is a tie that stays even,
  // and 0x180 is a tie that rounds up to 2. Overflow and infinity give the largest magnitude, and
  // underflow and -0 give all zeros.
  struct {
    sf_value v;
    uint16_t w[4];
  } cases[] = {
      {ext_pow2(0), {0x4080, 0, 0, 0}},
      {ext_pow2(200), {0x7FFF, 0xFFFF, 0xFFFF, 0xFFFF}},
      {ext_pow2(200, 1), {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
      {ext_pow2(126), {0x7F80, 0, 0, 0}},  // exponent 255 is a valid one
      {ext_pow2(-130), {0, 0, 0, 0}},
      {ext(1, 0, 0), {0, 0, 0, 0}},
      {from_ld(-1.5L), {0xC0C0, 0, 0, 0}},
      {ext(0, 16383, ~uint64_t(0)), {0x4100, 0, 0, 0}},  // rounds up into the next exponent
      {ext(0, 16383, (uint64_t(1) << 63) | 0x80), {0x4080, 0, 0, 0}},  // tie to even
      {ext(0, 16383, (uint64_t(1) << 63) | 0x180), {0x4080, 0, 0, 2}},
      {ext(0, 16383 + 126, ~uint64_t(0)), {0x7FFF, 0xFFFF, 0xFFFF, 0xFFFF}},
      {ext(0, 32767, uint64_t(1) << 63), {0x7FFF, 0xFFFF, 0xFFFF, 0xFFFF}},
  };
  for (auto& c : cases) {
    uint16_t w[4];
    sf_to_vax_d(&c.v, w);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w[i], c.w[i]) << std::hex << ext_sig(c.v) << " e" << ext_field(c.v);
  }
}

TEST(SoftFloatConvert, DoubleDouble) {
  Layout lay(6);
  sf_value v = wide(0, 16383, (u128)1 << 127 | (u128)1 << 27), back;  // 1 + 2^-100
  double hi, lo;
  sf_to_double_double(&v, &hi, &lo);
  EXPECT_EQ(hi, 1.0);
  EXPECT_EQ(lo, 0x1p-100);
  sf_from_double_double(&hi, &lo, &back);
  EXPECT_EQ(std::memcmp(&back, &v, 18), 0);
  // Just below a binary64 tie: the low part is negative.
  sf_value w = wide(1, 16383, ~(u128)0);  // -(2 - 2^-127)
  // The high part rounds to -2, beyond the value, so the low part must have the opposite sign: -2
  // + 2^-127.
  sf_to_double_double(&w, &hi, &lo);
  EXPECT_EQ(hi, -2.0);
  EXPECT_EQ(lo, 0x1p-127);
  // Ordinary addition of -0 and +0 would give +0; here the sign of the high part has to survive.
  double nz = -0.0, z = 0.0;
  sf_from_double_double(&nz, &z, &back);
  EXPECT_TRUE(sf_is_zero(&back) && sf_sign(&back));
  sf_value inf = wide(0, 32767, (u128)1 << 127);
  sf_to_double_double(&inf, &hi, &lo);
  EXPECT_EQ(bits_of(lo), 0u);
  // The halves and the join are plain copies.
  double pair[2] = {3.0, 0x1p-60}, h2, l2;
  EXPECT_EQ(sf_dd_halves(&h2, &l2, pair), (const void*)pair);
  EXPECT_EQ(h2, 3.0);
  EXPECT_EQ(l2, 0x1p-60);
  double joined[2];
  // The join stores its arguments in the order given and does not sort them by size, so passing
  // the low part first yields a swapped pair.
  sf_dd_join(joined, &l2, &h2);
  EXPECT_EQ(joined[0], 0x1p-60);
  EXPECT_EQ(joined[1], 3.0);
  // Code 7 through the converters, with the flush of each part.
  uint8_t img[16];
  EXPECT_EQ(sf_convert_out(img, &v, 7), 0);
  EXPECT_EQ(sf_convert_in(&back, img, 7), 0);
  EXPECT_EQ(std::memcmp(&back, &v, 18), 0);
  // The parts are 2^-1000 and 2^-1067, and only the second is subnormal. Flushing must zero that
  // one and return 1 while the conversion otherwise goes on.
  sf_value tail = wide(0, 16383 - 1000, (u128)1 << 127 | (u128)1 << 60);  // low part subnormal
  {
    Flush fl(1);
    EXPECT_EQ(sf_convert_out(img, &tail, 7), 1);
    EXPECT_EQ(sf_double_bits(img + 8), 0u);
  }
  EXPECT_EQ(sf_convert_out(img, &tail, 7), 0);
  EXPECT_NE(sf_double_bits(img + 8), 0u);
}

TEST(SoftFloatConvert, DispatchByLayout) {
  uint8_t buf[24];
  sf_value v, out;
  {
    Layout lay(6);
    sf_pow2(&v, 0);
    // The fill shows that a refused input conversion returns -1 without writing a single byte of
    // the destination.
    std::memset(&out, 0x66, sizeof out);
    uint16_t h = 0x3C00;
    EXPECT_EQ(sf_convert_in(&out, &h, 2), -1);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(out.bytes[i], 0x66);
    for (int code : {0, 1, 2, 5, 8}) EXPECT_EQ(sf_convert_out(buf, &v, code), -1) << code;
    EXPECT_EQ(sf_convert_out(buf, &v, 6), 0);
    EXPECT_EQ(std::memcmp(buf, &v, 18), 0);
    EXPECT_EQ(sf_convert_in(&out, buf, 6), 0);
    EXPECT_EQ(std::memcmp(&out, &v, 18), 0);
    EXPECT_EQ(sf_to_half_bits(&v), 0u);  // unsupported: zero, not an unwritten temporary
    EXPECT_EQ(sf_to_ext_word0(&v), 0u);
    EXPECT_EQ(sf_to_double_bits(&v), 0x3FF0000000000000ull);
    EXPECT_EQ(sf_from_single_bits(&out, 0x40000000u), 0);
    EXPECT_TRUE(wide_sig(out) == (u128)1 << 127 && wide_field(out) == 16384);
  }
  Layout lay(5);
  v = from_ld(-1.25L);
  v.ext.round_hist = 2;
  // The extended record is 12 bytes long; the fill at byte 12 must survive, so a caller's buffer
  // needs no more room than that.
  std::memset(buf, 0x11, sizeof buf);
  EXPECT_EQ(sf_convert_out(buf, &v, 5), 0);
  EXPECT_EQ(std::memcmp(buf, &v, 12), 0);
  EXPECT_EQ(buf[12], 0x11);
  EXPECT_EQ(sf_convert_out(buf, &v, 6), -1);
  // Code 7 reads only the first binary64.
  double pair[2] = {2.5, 1e300};
  EXPECT_EQ(sf_convert_in(&out, pair, 7), 0);
  EXPECT_EQ(to_ld(out), 2.5L);
  // Word forms.
  EXPECT_EQ(sf_to_ext_word0(&v), 0xBFFFA000u);
  EXPECT_EQ(sf_ext_word0(&v), 0xBFFFA000u);
  EXPECT_EQ(sf_from_ext_words(&out, 0xBFFFA000u, 0, 0), 0);
  EXPECT_TRUE(same_ext(out, v));
  // The first word takes the sign, exponent and top 16 significand bits, the second the next 32
  // and the third the last 16, here 0x4567.
  sf_value w3 = ext(1, 0x1234, 0x89ABCDEF01234567ull);
  sf_ext_from_words(&out, sf_ext_word0(&w3), sf_ext_word1(&w3), sf_ext_word2(&w3));
  EXPECT_TRUE(same_ext(out, w3));
  EXPECT_EQ(sf_ext_word2(&w3), 0x4567u);
  EXPECT_EQ(sf_from_double_words(&out, 0x3FF80000u, 1), 0);
  // The lowest binary64 fraction bit lands at bit 11 of the 64-bit significand, as 63 - 52 = 11.
  EXPECT_EQ(ext_sig(out), (uint64_t(3) << 62) | (uint64_t(1) << 11));
  EXPECT_EQ(sf_to_double_hi(&out), 0x3FF80000);
  EXPECT_EQ(sf_to_double_lo(&out), 1);
  double d = -2.0;
  EXPECT_EQ(sf_double_hi_word(&d), 0xC0000000u);
  EXPECT_EQ(sf_double_bits(&d), bits_of(-2.0));
  // Conversion predicates consume the history.
  sf_value edge = ext(0, 16383 + 127, ~uint64_t(0));  // rounds to 2^128 in binary32
  EXPECT_EQ(sf_is_inf_at_width(&edge, 32), 1);
  EXPECT_EQ(sf_is_inf_at_width(&edge, -1), 0);
  EXPECT_EQ(sf_is_inf_at_width(&edge, 80), 0);
  sf_value third = from_ld(1.0L / 3), half = from_ld(0.5L);
  EXPECT_EQ(sf_fits_single(&third), 0);
  // A history of 1 does not stop 0.5 from fitting, but the test call resets it, so asking the
  // question changes the operand.
  half.ext.round_hist = 1;
  EXPECT_EQ(sf_fits_single(&half), 1);
  EXPECT_EQ(half.ext.round_hist, 0);
}

}  // namespace
