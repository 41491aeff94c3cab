// Arithmetic: differential checks against x87 long double, MPFR, glibc fmal
// and __float128, then the special values, flags and integer functions.
#include <cfenv>
#include <cmath>

#include <gtest/gtest.h>
#include <quadmath.h>

#include "sf_test_util.h"

using namespace sft;

namespace {

enum Op { kAdd, kSub, kMul, kDiv };
const char* const kOpName[] = {"add", "sub", "mul", "div"};

// The flag starts at -1, a value no reference yields, so an operation that leaves it unwritten
// shows up as a mismatch.
int sf_op(Op op, sf_value* out, const sf_value* a, const sf_value* b) {
  int flag = -1;
  switch (op) {
    case kAdd: sf_add_flag(out, a, b, &flag); break;
    case kSub: sf_sub_flag(out, a, b, &flag); break;
    case kMul: sf_mul_flag(out, a, b, &flag); break;
    case kDiv: sf_div_flag(out, a, b, &flag); break;
  }
  return flag;
}

long double ld_op(Op op, long double a, long double b) {
  // The volatile operands force the operation to run at this point, under the rounding mode the
  // caller has just set; a folded or moved operation would ignore fesetround and leave no inexact
  // flag to read.
  volatile long double va = a, vb = b, r = 0;
  switch (op) {
    case kAdd: r = va + vb; break;
    case kSub: r = va - vb; break;
    case kMul: r = va * vb; break;
    case kDiv: r = va / vb; break;
  }
  return r;
}

// The x87 result to nearest, with the direction of its rounding found from
// the inexact flag and the result toward zero.
long double x87(Op op, long double a, long double b, int* flag) {
  std::fesetround(FE_TONEAREST);
  // The exception flags are sticky, so inexactness left by earlier arithmetic would otherwise be
  // taken for this operation's.
  std::feclearexcept(FE_ALL_EXCEPT);
  long double r = ld_op(op, a, b);
  bool inexact = std::fetestexcept(FE_INEXACT) != 0;
  // The rerun toward zero gives the direction: if it equals the nearest result the magnitude was
  // rounded down, flag 2; if not it was rounded up, flag 1. For 1/3 the significands end in AB
  // (nearest) and AA (toward zero), so the flag is 1. Only ten bytes are compared because the rest
  // of a long double is padding.
  std::fesetround(FE_TOWARDZERO);
  long double rz = ld_op(op, a, b);
  std::fesetround(FE_TONEAREST);
  *flag = !inexact ? 0 : (std::memcmp(&r, &rz, 10) == 0 ? 2 : 1);
  return r;
}

sf_value random_ext(Rng& rng, int field_lo, int field_hi) {
  return ext((int)(rng.next() & 1), rng.range(field_lo, field_hi), rng.sig64());
}

// Second operand near the first in exponent so that sums round, cancel and
// hit the alignment limits.
sf_value partner_ext(Rng& rng, const sf_value& a) {
  // A gap of up to 70 passes the 64-bit significand, so some second operands only affect rounding.
  // With the first field in 16183..16583 the second stays within 16113..16653, well inside the
  // normal range.
  int gap = rng.range(-70, 70);
  return ext((int)(rng.next() & 1), ext_field(a) + gap, rng.sig64());
}

// Accepts fields 1 to 32766 and anything with a zero significand, which lets zeros through.
// Subnormals, and the x87 infinities and NaNs with their integer bit set, are turned away.
bool normal_ext(const sf_value& v) {
  int f = ext_field(v);
  return (f > 0 && f < 32767) || ext_sig(v) == 0;
}

TEST(SoftFloatArith, ExtendedMatchesX87BitForBit) {
  Layout lay(5);
  Rng rng(0x5eed0001);
  for (Op op : {kAdd, kSub, kMul, kDiv}) {
    int mismatches = 0, compared = 0;
    for (int i = 0; i < 20000 && mismatches < 5; ++i) {
      sf_value a = random_ext(rng, 16383 - 200, 16383 + 200);
      // Products and quotients of fields within 200 of the bias stay within about 400 of it, so
      // neither overflow nor underflow takes part here.
      sf_value b = (op == kAdd || op == kSub) ? partner_ext(rng, a) : random_ext(rng, 16383 - 200, 16383 + 200);
      int ref_flag;
      sf_value ref = from_ld(x87(op, to_ld(a), to_ld(b), &ref_flag));
      if (!normal_ext(ref)) continue;
      sf_value r;
      int flag = sf_op(op, &r, &a, &b);
      ++compared;
      if (!same_ext(r, ref) || flag != ref_flag) {
        ++mismatches;
        ADD_FAILURE() << kOpName[op] << " " << std::hex << ext_sig(a) << "e" << ext_field(a) << " , "
                      << ext_sig(b) << "e" << ext_field(b) << ": got " << ext_sig(r) << "e" << ext_field(r)
                      << " flag " << flag << ", x87 " << ext_sig(ref) << "e" << ext_field(ref) << " flag "
                      << ref_flag;
      }
    }
    // Guards against a run that passes because nearly every case was skipped.
    EXPECT_GT(compared, 19000) << kOpName[op];
  }
}

// The returned ternary value is the sign of rounded minus exact: zero when exact, positive when
// the result lies above the exact value.
int mpfr_op(Op op, mpfr_t r, const mpfr_t a, const mpfr_t b) {
  switch (op) {
    case kAdd: return mpfr_add(r, a, b, MPFR_RNDN);
    case kSub: return mpfr_sub(r, a, b, MPFR_RNDN);
    case kMul: return mpfr_mul(r, a, b, MPFR_RNDN);
    default: return mpfr_div(r, a, b, MPFR_RNDN);
  }
}

sf_value random_wide(Rng& rng, int field_lo, int field_hi) {
  return wide((int)(rng.next() & 1), rng.range(field_lo, field_hi), rng.sig128());
}

// Both layouts against MPFR at the layout's precision.
TEST(SoftFloatArith, BothLayoutsMatchMpfr) {
  mpfr_t ma, mb, mr;
  // 128 bits hold the significand of either layout exactly, so loading the operands adds no
  // rounding of its own.
  mpfr_inits2(128, ma, mb, nullptr);
  for (int mode : {5, 6}) {
    Layout lay(mode);
    bool w = mode == 6;
    // The result alone takes the layout's precision, so MPFR rounds once, to the same width as the
    // code under test. It is initialised and cleared once per mode.
    mpfr_init2(mr, w ? 128 : 64);
    Rng rng(w ? 0x5eed0002 : 0x5eed0003);
    for (Op op : {kAdd, kSub, kMul, kDiv}) {
      int mismatches = 0, inexact = 0;
      for (int i = 0; i < 10000 && mismatches < 5; ++i) {
        sf_value a, b;
        if (w) {
          a = random_wide(rng, 16383 - 300, 16383 + 300);
          int gap = (op == kAdd || op == kSub) ? rng.range(-134, 134) : rng.range(-300, 300);
          b = wide((int)(rng.next() & 1), wide_field(a) + gap, rng.sig128());
        } else {
          a = random_ext(rng, 16383 - 300, 16383 + 300);
          b = (op == kAdd || op == kSub) ? partner_ext(rng, a) : random_ext(rng, 16383 - 300, 16383 + 300);
        }
        to_mpfr(ma, a, w);
        to_mpfr(mb, b, w);
        int t = mpfr_op(op, mr, ma, mb);
        sf_value r;
        int flag = sf_op(op, &r, &a, &b);
        // Full cancellation leaves no leading bit to build a reference from, so only zeroness is
        // checked and the sign is left to the tests further down.
        if (mpfr_zero_p(mr)) {
          EXPECT_TRUE(sf_is_zero(&r));
          continue;
        }
        sf_value ref = from_mpfr(mr, w);
        // The ternary value compares signed numbers while the flag speaks of magnitude, hence the
        // sign argument: a negative result lying above the exact value has lost magnitude, which
        // is flag 2.
        int ref_flag = flag_of(t, mpfr_signbit(mr));
        inexact += ref_flag != 0;
        // 18 bytes cover the 128-bit significand and the 16-bit sign and exponent; the remaining
        // bytes of the record are no part of the value.
        bool same = w ? std::memcmp(&r, &ref, 18) == 0 : same_ext(r, ref);
        if (!same || flag != ref_flag) {
          ++mismatches;
          ADD_FAILURE() << (w ? "wide " : "extended ") << kOpName[op] << " case " << i << " flag " << flag
                        << " mpfr flag " << ref_flag;
        }
      }
      EXPECT_GT(inexact, 1000) << kOpName[op];
    }
    mpfr_clear(mr);
  }
  mpfr_clears(ma, mb, nullptr);
}

// Rounds a wide result to binary128's 113 bits with its flag as history:
// must give libquadmath's result for operands that are binary128 values.
__float128 f128_of_wide(const sf_value& r, int flag) {
  // The top 113 bits are kept, bit 14 is the guard bit and the 14 bits below it collapse into the
  // sticky bit: 113 + 1 + 14 = 128.
  u128 sig = wide_sig(r);
  int sign = r.wide.sign_exp >> 15, field = wide_field(r);
  u128 keep = sig >> 15;
  int g = (int)((sig >> 14) & 1), s = (sig & 0x3FFF) != 0;
  // Passing the flag as history prevents double rounding. Guard 1 with sticky 0 looks like a tie,
  // but if the wide result had itself been rounded up, the exact value lies below the midpoint.
  int d = sf_round_decision(6, flag, g, s, (int)(keep & 1), sign);
  // The increment happens whenever d is positive; the shift then tests for a carry. 113 one bits
  // become 2^113, so the significand moves back one place and the exponent goes up.
  if (d > 0 && ++keep >> 113) {
    keep >>= 1;
    ++field;
  }
  // Binary128 has the same 15-bit exponent field and bias, so the field is copied unchanged. The
  // mask drops the leading bit, which binary128 leaves implicit.
  u128 bits = (u128)(sign << 15 | field) << 112 | (keep & (((u128)1 << 112) - 1));
  __float128 q;
  std::memcpy(&q, &bits, 16);
  return q;
}

TEST(SoftFloatArith, WideRoundedTo113BitsMatchesLibquadmath) {
  Layout lay(6);
  Rng rng(0x5eed0004);
  for (Op op : {kAdd, kSub, kMul, kDiv}) {
    int mismatches = 0;
    for (int i = 0; i < 10000 && mismatches < 5; ++i) {
      __float128 qa = (__float128)(int64_t)(rng.next() >> 1) + ldexpq((__float128)(rng.next() >> 11), -100);
      // The added 3 keeps this operand above zero, so the division below has no zero divisor. The
      // varying shift gives integer parts of many widths.
      __float128 qb = (__float128)(int64_t)(rng.next() >> rng.range(1, 62)) * (1 + ldexpq(1, -40)) + 3;
      qa = ldexpq(qa, rng.range(-200, 200)) * ((rng.next() & 1) ? -1 : 1);
      qb = ldexpq(qb, rng.range(-200, 200));
      volatile __float128 va = qa, vb = qb;
      __float128 qr = op == kAdd ? va + vb : op == kSub ? va - vb : op == kMul ? va * vb : va / vb;
      sf_value a = from_f128(qa), b = from_f128(qb), r;
      int flag = sf_op(op, &r, &a, &b);
      __float128 mine = f128_of_wide(r, flag);
      // Zeros of either sign are taken as equal here; other results must agree in all 16 bytes.
      if (std::memcmp(&mine, &qr, 16) != 0 && !(qr == 0 && mine == 0)) {
        ++mismatches;
        char s1[64], s2[64];
        quadmath_snprintf(s1, sizeof s1, "%.36Qa", mine);
        quadmath_snprintf(s2, sizeof s2, "%.36Qa", qr);
        ADD_FAILURE() << kOpName[op] << " " << s1 << " vs " << s2;
      }
    }
  }
}

TEST(SoftFloatArith, FmaRoundsOnce) {
  Layout lay(5);
  Rng rng(0x5eed0005);
  mpfr_t ma, mb, mc, mr;
  mpfr_inits2(64, ma, mb, mc, mr, nullptr);
  int mismatches = 0;
  for (int i = 0; i < 20000 && mismatches < 5; ++i) {
    sf_value a = random_ext(rng, 16383 - 100, 16383 + 100);
    sf_value b = random_ext(rng, 16383 - 100, 16383 + 100);
    sf_value c;
    if (i % 2) {
      // Cancellation: c near -(a*b), with its low bits disturbed.
      sf_value p;
      sf_mul(&p, &a, &b);
      c = p;
      // With the sign flipped, the top of the 128-bit product cancels and the answer comes from
      // low bits that a separately rounded product would have lost. The exponent step of 0 or -1
      // below makes some cases cancel only in part.
      c.ext.sign_exp ^= 0x8000;
      c.ext.mant_lo ^= (uint32_t)(rng.next() & 0xFF);
      c.ext.sign_exp = (uint16_t)(c.ext.sign_exp + rng.range(-1, 0));
    } else {
      // The sum of the fields less one bias is the product's field: 16433 and 16363 give 16413,
      // that is 50 - 20 = 30 above the bias. The addend then lies up to 70 places to either side.
      c = ext((int)(rng.next() & 1), ext_field(a) + ext_field(b) - 16383 + rng.range(-70, 70), rng.sig64());
    }
    if (!normal_ext(c)) continue;
    to_mpfr(ma, a, false);
    to_mpfr(mb, b, false);
    to_mpfr(mc, c, false);
    int t = mpfr_fma(mr, ma, mb, mc, MPFR_RNDN);
    sf_value r;
    int flag = sf_fma(&a, &b, &c, &r);
    EXPECT_EQ(r.ext.round_hist, flag);
    long double lr = fmal(to_ld(a), to_ld(b), to_ld(c));
    if (mpfr_zero_p(mr)) {
      EXPECT_TRUE(sf_is_zero(&r));
      continue;
    }
    sf_value ref = from_mpfr(mr, false);
    if (!normal_ext(ref)) continue;
    // This also requires fmal to agree with MPFR, so a reported case may come from the C library;
    // the message prints only the result of sf_fma.
    bool ok = same_ext(r, ref) && flag == flag_of(t, mpfr_signbit(mr)) && same_ext(from_ld(lr), ref);
    if (!ok) {
      ++mismatches;
      ADD_FAILURE() << "fma case " << i << std::hex << " got " << ext_sig(r) << "e" << ext_field(r)
                    << " want " << ext_sig(ref) << "e" << ext_field(ref) << " flag " << flag;
    }
  }
  mpfr_clears(ma, mb, mc, mr, nullptr);
}

TEST(SoftFloatArith, ExtendedRoundingTable) {
  Layout lay(5);
  sf_value one = ext_pow2(0), three = from_ld(3.0L), r;
  int flag;
  sf_div_flag(&r, &one, &three, &flag);
  EXPECT_EQ(ext_sig(r), 0xAAAAAAAAAAAAAAABull);
  EXPECT_EQ(ext_field(r), 16381);
  EXPECT_EQ(flag, 1);

  // The last place of 1 is worth 2^-63. Adding 2^-64 is an exact tie and goes to the even 1, flag
  // 2; adding 3 * 2^-65 is three quarters of a place and rounds up, flag 1.
  sf_value tie = ext_pow2(-64), above = ext(0, 16383 - 64, uint64_t(3) << 62);  // 3 * 2^-65
  sf_add_flag(&r, &one, &tie, &flag);
  EXPECT_TRUE(same_ext(r, one));
  EXPECT_EQ(flag, 2);
  sf_add_flag(&r, &one, &above, &flag);
  EXPECT_EQ(ext_sig(r), (uint64_t(1) << 63) | 1);
  EXPECT_EQ(flag, 1);

  // With 200 binary places between them the sum is the large operand itself, copied with its
  // history of 1, while the returned flag 2 says the exact sum lies above. Subtracting puts the
  // exact value below, flag 1. The _hist form replaces the copied history with its own flag.
  sf_value big = ext_pow2(100), tiny = ext_pow2(-100);
  big.ext.round_hist = 1;  // the copied operand carries its history
  sf_add_flag(&r, &big, &tiny, &flag);
  EXPECT_TRUE(same_ext(r, big));
  EXPECT_EQ(r.ext.round_hist, 1);
  EXPECT_EQ(flag, 2);
  sf_sub_flag(&r, &big, &tiny, &flag);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(sf_add_hist(&big, &tiny, &r), 2);
  EXPECT_EQ(r.ext.round_hist, 2);
  // Subtraction of the dominant b: b's record with its sign flipped.
  sf_sub_flag(&r, &tiny, &big, &flag);
  EXPECT_EQ(r.ext.sign_exp, 0x8000 | (16383 + 100));
  EXPECT_EQ(flag, 1);
}

sf_value nan_code(int code, int sign = 0) {
  sf_value v = zeroed();
  sf_make_nan(&v, code);
  if (sign) sf_negate(&v, &v);
  return v;
}

// The code sits in the top 16 bits of the significand in both layouts. The current layout mode
// decides which member is read, so the value must have been made under that same mode.
int code_of(const sf_value& v) { return sf_layout_mode == 6 ? (int)(v.wide.mant_hi >> 48) : (int)(v.ext.mant_hi >> 16); }

TEST(SoftFloatArith, SpecialValues) {
  for (int mode : {5, 6}) {
    Layout lay(mode);
    SCOPED_TRACE(mode);
    sf_value inf, ninf, zero, nzero, one, r, payload;
    sf_value two;
    sf_make_nan(&payload, 0x1234);
    sf_pow2(&one, 0);
    sf_pow2(&two, 1);
    // Zero and infinity are produced by 1 - 1 and 1 / 0, since ext and wide each build a value for
    // one layout and this loop runs in both.
    sf_sub(&zero, &one, &one);
    sf_div(&inf, &one, &zero);
    sf_negate(&ninf, &inf);
    sf_negate(&nzero, &zero);
    EXPECT_TRUE(sf_is_inf(&inf) && !sf_sign(&inf));

    sf_sub(&r, &inf, &inf);
    EXPECT_TRUE(sf_is_nan(&r));
    EXPECT_EQ(code_of(r), 2);
    EXPECT_EQ(sf_sign(&r), 0);
    sf_add(&r, &ninf, &inf);
    EXPECT_EQ(code_of(r), 2);
    sf_mul(&r, &zero, &ninf);
    EXPECT_EQ(code_of(r), 8);
    EXPECT_EQ(sf_sign(&r), 1);
    sf_mul(&r, &inf, &nzero);
    EXPECT_EQ(code_of(r), 8);
    EXPECT_EQ(sf_sign(&r), 0);
    // Zero over zero is expected positive although the operand signs differ, whereas infinity over
    // infinity takes a XOR b: 0 for two negatives, 1 for mixed signs.
    sf_div(&r, &nzero, &zero);
    EXPECT_EQ(code_of(r), 4);
    EXPECT_EQ(sf_sign(&r), 0);
    sf_div(&r, &ninf, &ninf);
    EXPECT_EQ(code_of(r), 4);
    EXPECT_EQ(sf_sign(&r), 0);
    sf_div(&r, &ninf, &inf);
    EXPECT_EQ(code_of(r), 4);
    EXPECT_EQ(sf_sign(&r), 1);
    sf_div(&r, &one, &nzero);
    EXPECT_TRUE(sf_is_inf(&r) && sf_sign(&r));
    sf_div(&r, &two, &ninf);
    EXPECT_TRUE(sf_is_zero(&r) && sf_sign(&r));
    sf_add(&r, &two, &ninf);
    EXPECT_TRUE(sf_is_inf(&r) && sf_sign(&r));
    sf_sub(&r, &two, &ninf);
    EXPECT_TRUE(sf_is_inf(&r) && !sf_sign(&r));

    // NaN payloads: product and quotient take the sign a XOR b, the sum
    // keeps the NaN's own sign; b is negated by subtraction.
    sf_value npay;
    sf_negate(&npay, &payload);
    sf_mul(&r, &npay, &two);
    EXPECT_EQ(code_of(r), 0x1234);
    EXPECT_EQ(sf_sign(&r), 1);
    sf_div(&r, &ninf, &npay);
    EXPECT_EQ(code_of(r), 0x1234);
    EXPECT_EQ(sf_sign(&r), 0);
    sf_add(&r, &two, &npay);
    EXPECT_EQ(sf_sign(&r), 1);
    sf_sub(&r, &two, &npay);
    EXPECT_EQ(sf_sign(&r), 0);
    // A NaN operand wins over an infinity, keeping both its sign and its code.
    sf_add(&r, &npay, &inf);
    EXPECT_EQ(sf_sign(&r), 1);
    EXPECT_EQ(code_of(r), 0x1234);

    // Code 0 is replaced by 21; an all-zero significand under the top exponent would read as an
    // infinity.
    sf_make_nan(&r, 0);
    EXPECT_EQ(code_of(r), 21);
  }
  // The extended copies carry the operand's history; the _hist forms then
  // overwrite it.
  Layout lay(5);
  sf_value n = nan_code(9), two = ext_pow2(1), r;
  n.ext.round_hist = 2;
  sf_mul(&r, &two, &n);
  EXPECT_EQ(r.ext.round_hist, 2);
  EXPECT_EQ(sf_mul_hist(&two, &n, &r), 0);
  EXPECT_EQ(r.ext.round_hist, 0);
}

TEST(SoftFloatArith, ZeroSignsUnderflowAndOverflow) {
  for (int mode : {5, 6}) {
    Layout lay(mode);
    SCOPED_TRACE(mode);
    sf_value x, nx, z, nz, r;
    sf_pow2(&x, 3);
    sf_negate(&nx, &x);
    sf_sub(&z, &x, &x);
    EXPECT_TRUE(sf_is_pos_zero(&z));
    sf_add(&z, &x, &nx);
    EXPECT_TRUE(sf_is_pos_zero(&z));
    sf_negate(&nz, &z);
    // Two negative zeros keep their sign; mixed zeros, like the exact cancellations above, give
    // +0.
    sf_add(&r, &nz, &nz);
    EXPECT_TRUE(sf_is_zero(&r) && sf_sign(&r));
    sf_add(&r, &nz, &z);
    EXPECT_TRUE(sf_is_pos_zero(&r));

    sf_value lo, hi;
    sf_pow2(&hi, -9000);
    int flag;
    // 2^-9000 squared is 2^-18000, below the smallest subnormal of either layout (2^-16445 and
    // 2^-16509), so the result is zero and flag 2 says the exact value was larger.
    sf_mul_flag(&r, &hi, &hi, &flag);
    EXPECT_TRUE(sf_is_pos_zero(&r));
    EXPECT_EQ(flag, 2);
    // Largest finite squared overflows to infinity (flag: stored above).
    if (mode == 6)
      lo = wide(0, 32766, ~(u128)0);
    else
      lo = ext(0, 32766, ~uint64_t(0));
    sf_mul_flag(&r, &lo, &lo, &flag);
    EXPECT_TRUE(sf_is_inf(&r));
    EXPECT_EQ(flag, 1);
    sf_add_flag(&r, &lo, &lo, &flag);
    EXPECT_TRUE(sf_is_inf(&r));
    EXPECT_EQ(flag, 1);
  }
  // A subnormal divisor: 2^-16382 / 2^-16400 = 2^18 exactly.
  Layout lay(5);
  // Field 0 shares the scale of field 1, 2^-16382 at bit 63. Bit 45 is 18 places lower, which
  // gives 2^-16400.
  sf_value a = ext(0, 1, uint64_t(1) << 63), b = ext(0, 0, uint64_t(1) << 45), r;
  int flag;
  sf_div_flag(&r, &a, &b, &flag);
  EXPECT_TRUE(same_ext(r, ext_pow2(18)));
  EXPECT_EQ(flag, 0);
}

TEST(SoftFloatArith, ProductWithDeeplySubnormalOperandKeepsPrecision) {
  Layout lay(5);
  sf_value tiny = ext(0, 0, 1), a = ext(0, 20000, 0xAAAAAAAAAAAAAAAAull), r;
  int flag;
  sf_mul_flag(&r, &tiny, &a, &flag);
  EXPECT_EQ(ext_sig(r), 0xAAAAAAAAAAAAAAAAull);
  // The smallest subnormal is 2^-16445 and the other factor has exponent 20000 - 16383 = 3617. The
  // sum is -12828, and adding the bias gives 3555. No significand bit may be lost on the way.
  EXPECT_EQ(ext_field(r), 3555);
  EXPECT_EQ(flag, 0);
  Layout w(6);
  sf_value wt = wide(0, 0, 1), wa = wide(0, 20000, ~(u128)0 / 3 * 2), wr;
  sf_mul_flag(&wr, &wa, &wt, &flag);
  EXPECT_TRUE(wide_sig(wr) == ~(u128)0 / 3 * 2);
  EXPECT_EQ(wide_field(wr), 20000 + 1 - 16382 - 127 - 1);
}

TEST(SoftFloatArith, SubnormalProductsTruncateInExtendedRoundInWide) {
  // An all-ones significand times a power of two whose product exponent
  // lands 8 places below the normal range: the bits shifted out are ones.
  {
    Layout lay(5);
    // 8383 + 7993 - 16383 = -7, and the lowest normal field is 1, hence the shift of 8. In the
    // extended layout the flag is expected to stay 0 even though one bits drop out.
    sf_value a = ext(0, 8383, ~uint64_t(0)), b = ext(0, 7993, uint64_t(1) << 63), r;
    int flag;
    sf_mul_flag(&r, &a, &b, &flag);
    EXPECT_EQ(ext_field(r), 0);
    EXPECT_EQ(ext_sig(r), ~uint64_t(0) >> 8);  // truncated
    EXPECT_EQ(flag, 0);
  }
  {
    Layout lay(6);
    sf_value a = wide(0, 8383, ~(u128)0), b = wide(0, 7993, (u128)1 << 127), r;
    int flag;
    sf_mul_flag(&r, &a, &b, &flag);
    EXPECT_EQ(wide_field(r), 0);
    EXPECT_TRUE(wide_sig(r) == (~(u128)0 >> 8) + 1);  // rounded to nearest
  }
}

TEST(SoftFloatArith, ComparisonAndOperationCodes) {
  for (int mode : {5, 6}) {
    Layout lay(mode);
    sf_value z, nz, one, two, n, r;
    sf_pow2(&one, 0);
    sf_pow2(&two, 1);
    sf_sub(&z, &one, &one);
    sf_negate(&nz, &z);
    sf_make_nan(&n, 3);
    EXPECT_EQ(sf_compare(&nz, &z), 0);
    EXPECT_EQ(sf_compare(&one, &two), -1);
    EXPECT_EQ(sf_compare(&two, &one), 1);
    EXPECT_EQ(sf_compare(&n, &n), 2);
    // Predicate 5 holds for unordered operands; 0 to 4 are all false once a NaN is involved.
    EXPECT_EQ(sf_compare_op(&n, &n, 5), 1);
    for (int p = 0; p <= 4; ++p) EXPECT_EQ(sf_compare_op(&n, &one, p), 0) << p;
    const int one_vs_two[] = {1, 1, 0, 0, 0, 1};
    for (int p = 0; p <= 5; ++p) EXPECT_EQ(sf_compare_op(&one, &two, p), one_vs_two[p]) << p;
    EXPECT_EQ(sf_compare_op(&one, &one, 3), 1);
    EXPECT_EQ(sf_compare_op(&one, &one, 6), 0);

    // The fill pattern shows whether the result was touched: an operation code that is not handled
    // is returned as it came and must leave the destination alone.
    std::memset(&r, 0x44, sizeof r);
    sf_value before = r;
    EXPECT_EQ(sf_arith_op(&one, &two, &r, 13), 13);
    EXPECT_EQ(sf_arith_op(&one, &two, &r, -1), -1);
    EXPECT_EQ(sf_arith_op(&one, &two, &r, 3), 3);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
    sf_value three;
    sf_arith_op(&one, &two, &three, 7);
    sf_arith_op(&three, &two, &r, 9);  // 1.5
    // From here on the result is also the first operand, so the operations must cope with that
    // overlap. Operation 12 takes one operand and accepts a null second one.
    sf_arith_op(&r, &two, &r, 6);      // 3
    EXPECT_EQ(sf_compare(&r, &three), 0);
    sf_arith_op(&r, &one, &r, 8);  // 2
    EXPECT_EQ(sf_compare(&r, &two), 0);
    sf_arith_op(&r, nullptr, &r, 12);
    EXPECT_EQ(sf_sign(&r), 1);
  }
  // Extended operations 6 to 9 are the flag-storing forms.
  Layout lay(5);
  sf_value one = ext_pow2(0), three = from_ld(3.0L), r;
  EXPECT_EQ(sf_arith_op(&one, &three, &r, 9), 1);
  EXPECT_EQ(r.ext.round_hist, 1);
}

TEST(SoftFloatArith, InfinitiesCompareBySignOnly) {
  Layout lay(5);
  // An infinity may have significand 0 or just the integer bit. Comparing significands would order
  // the two, so the exponent and sign alone must decide.
  sf_value text_inf = ext(0, 32767, 0), computed = ext(0, 32767, uint64_t(1) << 63);
  sf_value ntext = ext(1, 32767, 0), r;
  EXPECT_EQ(sf_compare(&text_inf, &computed), 0);
  EXPECT_EQ(sf_compare(&ntext, &computed), -1);
  sf_min(&computed, &text_inf, &r);
  EXPECT_TRUE(same_ext(r, text_inf));
}

TEST(SoftFloatArith, MinMaxPreferSignOfZero) {
  Layout lay(5);
  sf_value z = ext(0, 0, 0), nz = ext(1, 0, 0), one = ext_pow2(0), n = nan_code(5), r;
  // The two zeros compare equal, so a bare comparison would pick by position. Both operand orders
  // are tried to show that the sign decides instead.
  sf_min(&z, &nz, &r);
  EXPECT_TRUE(same_ext(r, nz));
  sf_min(&nz, &z, &r);
  EXPECT_TRUE(same_ext(r, nz));
  sf_max(&z, &nz, &r);
  EXPECT_TRUE(same_ext(r, z));
  sf_max(&nz, &z, &r);
  EXPECT_TRUE(same_ext(r, z));
  sf_min(&one, &n, &r);
  EXPECT_TRUE(sf_is_nan(&r));
  sf_max(&n, &one, &r);
  EXPECT_TRUE(sf_is_nan(&r));
  sf_max(&z, &one, &r);
  EXPECT_TRUE(same_ext(r, one));
}

TEST(SoftFloatArith, IntegerValuedFunctions) {
  // The expected zeros are signed on purpose: -0.3 gives -0 from ceil and trunc, but operation 11
  // computes floor(-0.3 + 0.5) and gives +0.
  struct {
    long double in;
    long double floor_, ceil_, trunc_, round_;
  } cases[] = {
      {2.5L, 2, 3, 2, 3},       {-2.5L, -3, -2, -2, -2},     {-0.3L, -1, -0.0L, -0.0L, 0},
      {-0.5L, -1, -0.0L, -0.0L, 0}, {0.25L, 0, 1, 0, 0},     {2.7L, 2, 3, 2, 3},
      {-2.7L, -3, -2, -2, -3},  {0x1p70L, 0x1p70L, 0x1p70L, 0x1p70L, 0x1p70L},
      {0x1p62L + 0.5L, 0x1p62L, 0x1p62L + 1, 0x1p62L, 0x1p62L + 1},
      // Just below a power of two: x + 1 would round up past the ceiling.
      {2.0L - 0x1p-63L, 1, 2, 1, 2},
      {-(2.0L - 0x1p-63L), -2, -1, -1, -2},
  };
  Layout lay(5);
  for (auto& c : cases) {
    SCOPED_TRACE((double)c.in);
    sf_value v = from_ld(c.in), r;
    sf_floor(&v, &r);
    EXPECT_TRUE(same_ext(r, from_ld(c.floor_))) << (double)to_ld(r);
    sf_ceil(&v, &r);
    EXPECT_TRUE(same_ext(r, from_ld(c.ceil_))) << (double)to_ld(r);
    // sf_trunc takes the destination first, while sf_floor and sf_ceil take the source first.
    sf_trunc(&r, &v);
    EXPECT_TRUE(same_ext(r, from_ld(c.trunc_))) << (double)to_ld(r);
    sf_arith_op(&v, nullptr, &r, 11);
    EXPECT_TRUE(same_ext(r, from_ld(c.round_))) << (double)to_ld(r);
    sf_arith_op(&v, nullptr, &r, 10);
    EXPECT_TRUE(same_ext(r, from_ld(c.trunc_)));
  }
  // Operation 11 is floor(x + 0.5): 0.5 - 2^-65 gives 1, -0.5 - 2^-64 gives +0.
  sf_value below_half = ext(0, 16381, ~uint64_t(0)), r;
  // The sum 1 - 2^-65 lies halfway between 1 - 2^-64 and 1 and rounds to the even 1 before the
  // floor is taken.
  sf_arith_op(&below_half, nullptr, &r, 11);
  EXPECT_TRUE(same_ext(r, ext_pow2(0)));
  sf_value neg = ext(1, 16382, (uint64_t(1) << 63) | 1);
  sf_arith_op(&neg, nullptr, &r, 11);
  EXPECT_TRUE(sf_is_pos_zero(&r));

  // The wide layout keeps its 128-bit fraction.
  Layout w(6);
  sf_value x = wide(1, 16383 + 100, ~(u128)0);  // -(2^101 - 2^-26)
  sf_floor(&x, &r);
  EXPECT_EQ(wide_field(r), 16383 + 101);
  EXPECT_TRUE(wide_sig(r) == (u128)1 << 127);
  sf_trunc(&r, &x);
  // Exponent 100 leaves 101 integer bits, so truncation clears the low 128 - 101 = 27 bits.
  EXPECT_TRUE(wide_sig(r) == (~(u128)0 << 27));
  EXPECT_EQ(sf_sign(&r), 1);
}

TEST(SoftFloatArith, SqrtEstimateHalvesTheExponent) {
  for (int mode : {5, 6}) {
    Layout lay(mode);
    sf_value v, r;
    sf_pow2(&v, 4);
    EXPECT_EQ(sf_sqrt_estimate(&r, &v), 0);
    int f = mode == 6 ? wide_field(r) : ext_field(r);
    EXPECT_EQ(f, 16385);
    sf_pow2(&v, -2);
    sf_sqrt_estimate(&r, &v);
    f = mode == 6 ? wide_field(r) : ext_field(r);
    // This is an estimate, not a root: the exact 2^-1 would have field 16382, so a correctly
    // rounded square root would fail here.
    EXPECT_EQ(f, 16383);
  }
}

}  // namespace
