// Decimal text of the soft floating-point values.
//
// Writing walks powers of ten computed with the library's own arithmetic
// (anchored at 10^10, 10^100 and 10^1000 so that no long product chains
// arise), takes one digit per power and rounds on one extra digit.
//
// Reading accumulates the digits in a 168-bit integer, scales it by the
// prepared factors below (10^power = M * 2^exp2, M a 168-bit integer) and
// rounds once into the value.
#include <climits>
#include <cstring>
#include <type_traits>

#include "sf_internal.h"

using namespace sfi;

namespace {

// Scale factors.  Rows with exp2 = 0 hold 10^power exactly; the others
// hold 10^power * 2^-exp2 rounded to the nearest integer.  The wide
// layout's last negative row keeps one bit more of 10^-2048 (a 167-bit
// factor under exp2 -6970).
const sf_pow10_row kPosRows[12] = {
    {2, 0, 1, {0x64}},
    {4, 0, 2, {0x10, 0x27}},
    {8, 0, 4, {0x00, 0xE1, 0xF5, 0x05}},
    {16, 0, 7, {0x00, 0x00, 0xC1, 0x6F, 0xF2, 0x86, 0x23}},
    {32, 0, 14, {0x00, 0x00, 0x00, 0x00, 0x81, 0xEF, 0xAC, 0x85, 0x5B, 0x41, 0x6D, 0x2D, 0xEE, 0x04}},
    {64, 45, 21, {0x00, 0x00, 0x08, 0xF8, 0x50, 0xFB, 0x25, 0x6B, 0xC7, 0x71, 0x6B, 0xBF, 0x3C, 0xD5, 0xA6, 0xCF, 0xFF, 0x49, 0x1F, 0x78, 0xC2}},
    {128, 258, 21, {0x7B, 0xFD, 0xF3, 0x34, 0x02, 0x37, 0x01, 0xB1, 0x36, 0x6C, 0x33, 0x6F, 0xC6, 0xDF, 0x8C, 0xE9, 0x80, 0xC9, 0x47, 0xBA, 0x93}},
    {256, 683, 21, {0x3E, 0xBF, 0x4C, 0x1E, 0x85, 0xB7, 0xEA, 0xFE, 0x98, 0x1B, 0x90, 0xBB, 0xDD, 0x8D, 0xDE, 0xF9, 0x9D, 0xFB, 0xEB, 0x7E, 0xAA}},
    {512, 1533, 21, {0x1D, 0x98, 0x83, 0x65, 0x9C, 0xF8, 0x58, 0x50, 0xBC, 0x54, 0x5C, 0x65, 0xCC, 0xC6, 0x91, 0x0E, 0xA6, 0xAE, 0xA0, 0x19, 0xE3}},
    {1024, 3234, 21, {0x75, 0x82, 0x98, 0x6B, 0x52, 0xCE, 0x50, 0x8B, 0xF1, 0x28, 0x3D, 0x0D, 0x65, 0x17, 0x0C, 0x75, 0x81, 0x86, 0x75, 0x76, 0xC9}},
    {2048, 6636, 21, {0xEC, 0xBB, 0x97, 0x31, 0x6A, 0x52, 0xCE, 0x9A, 0x32, 0xCE, 0x28, 0x4D, 0xA7, 0xE4, 0x5D, 0x3D, 0xC5, 0x5D, 0x3B, 0x8B, 0x9E}},
    {4096, 13439, 21, {0x44, 0xB2, 0x1F, 0x76, 0x65, 0x92, 0x4A, 0x4A, 0x80, 0x3F, 0x15, 0x4C, 0xC9, 0x9A, 0x97, 0x20, 0x8A, 0x02, 0x52, 0x60, 0xC4}},
};
// Powers double from row to row and begin at -1, so any negative exponent can be met exactly. The
// positive table begins at 2 and leaves a last single factor of ten to scale().
const sf_pow10_row kNegRows[12] = {
    {-1, -171, 21, {0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}},
    {-2, -174, 21, {0xA4, 0x70, 0x3D, 0x0A, 0xD7, 0xA3, 0x70, 0x3D, 0x0A, 0xD7, 0xA3, 0x70, 0x3D, 0x0A, 0xD7, 0xA3, 0x70, 0x3D, 0x0A, 0xD7, 0xA3}},
    {-4, -181, 21, {0xF0, 0x85, 0xC9, 0x54, 0xC1, 0xA8, 0xA4, 0x4E, 0x40, 0x13, 0x61, 0xC3, 0xD3, 0x2B, 0x65, 0x19, 0xE2, 0x58, 0x17, 0xB7, 0xD1}},
    {-8, -194, 21, {0x81, 0x75, 0x3D, 0x4D, 0x3D, 0x3D, 0x7C, 0xBA, 0x36, 0x2B, 0x0D, 0xC2, 0xFD, 0xFC, 0xCE, 0x61, 0x84, 0x11, 0x77, 0xCC, 0xAB}},
    {-16, -221, 21, {0xDD, 0x1A, 0x6C, 0x71, 0xBF, 0xB3, 0xA9, 0x89, 0x79, 0x68, 0xBE, 0x2E, 0x4C, 0x5B, 0xE1, 0x4D, 0xC4, 0xBE, 0x94, 0x95, 0xE6}},
    {-32, -274, 21, {0x29, 0xA0, 0x1A, 0x5B, 0x0B, 0xF2, 0x4A, 0x81, 0xA5, 0xED, 0x18, 0xDE, 0x67, 0xBA, 0x94, 0x39, 0x45, 0xAD, 0x1E, 0xB1, 0xCF}},
    {-64, -380, 21, {0xD9, 0x40, 0xEE, 0x1F, 0x2A, 0x24, 0x62, 0xB3, 0x47, 0xD7, 0x98, 0x23, 0x3F, 0xA5, 0xE9, 0x39, 0xA5, 0x27, 0xEA, 0x7F, 0xA8}},
    {-128, -593, 21, {0x34, 0x06, 0xA6, 0x6C, 0xE2, 0xDE, 0xDB, 0x5D, 0xD0, 0xF6, 0xB3, 0x7C, 0xAC, 0xA0, 0xE4, 0xBC, 0x64, 0x7C, 0x46, 0xD0, 0xDD}},
    {-256, -1018, 21, {0x77, 0xD2, 0x2E, 0x3E, 0xA2, 0x08, 0x53, 0xFB, 0xFE, 0x55, 0x11, 0x91, 0xFA, 0x39, 0x19, 0x7A, 0x63, 0x25, 0x43, 0x31, 0xC0}},
    {-512, -1868, 21, {0x21, 0x62, 0x7D, 0x31, 0xE7, 0xD4, 0x04, 0xF2, 0xE3, 0x32, 0xD3, 0x32, 0x71, 0x1C, 0xD2, 0x23, 0xDB, 0x32, 0xEE, 0x49, 0x90}},
    {-1024, -3569, 21, {0xB2, 0xD1, 0x94, 0x3E, 0xF5, 0x98, 0xF6, 0xD3, 0x6B, 0x58, 0x01, 0xA6, 0x87, 0xBD, 0xC0, 0x57, 0xDA, 0xA5, 0x82, 0xA6, 0xA2}},
    {-2048, -6971, 21, {0xBC, 0x5C, 0xCA, 0x63, 0x82, 0xCB, 0xD2, 0xEA, 0xF2, 0xD4, 0x12, 0x25, 0x49, 0xE4, 0x2D, 0x36, 0x34, 0x4F, 0x53, 0xAE, 0xCE}},
};
const sf_pow10_row kNegRowsWide[12] = {
    {-1, -171, 21, {0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}},
    {-2, -174, 21, {0xA4, 0x70, 0x3D, 0x0A, 0xD7, 0xA3, 0x70, 0x3D, 0x0A, 0xD7, 0xA3, 0x70, 0x3D, 0x0A, 0xD7, 0xA3, 0x70, 0x3D, 0x0A, 0xD7, 0xA3}},
    {-4, -181, 21, {0xF0, 0x85, 0xC9, 0x54, 0xC1, 0xA8, 0xA4, 0x4E, 0x40, 0x13, 0x61, 0xC3, 0xD3, 0x2B, 0x65, 0x19, 0xE2, 0x58, 0x17, 0xB7, 0xD1}},
    {-8, -194, 21, {0x81, 0x75, 0x3D, 0x4D, 0x3D, 0x3D, 0x7C, 0xBA, 0x36, 0x2B, 0x0D, 0xC2, 0xFD, 0xFC, 0xCE, 0x61, 0x84, 0x11, 0x77, 0xCC, 0xAB}},
    {-16, -221, 21, {0xDD, 0x1A, 0x6C, 0x71, 0xBF, 0xB3, 0xA9, 0x89, 0x79, 0x68, 0xBE, 0x2E, 0x4C, 0x5B, 0xE1, 0x4D, 0xC4, 0xBE, 0x94, 0x95, 0xE6}},
    {-32, -274, 21, {0x29, 0xA0, 0x1A, 0x5B, 0x0B, 0xF2, 0x4A, 0x81, 0xA5, 0xED, 0x18, 0xDE, 0x67, 0xBA, 0x94, 0x39, 0x45, 0xAD, 0x1E, 0xB1, 0xCF}},
    {-64, -380, 21, {0xD9, 0x40, 0xEE, 0x1F, 0x2A, 0x24, 0x62, 0xB3, 0x47, 0xD7, 0x98, 0x23, 0x3F, 0xA5, 0xE9, 0x39, 0xA5, 0x27, 0xEA, 0x7F, 0xA8}},
    {-128, -593, 21, {0x34, 0x06, 0xA6, 0x6C, 0xE2, 0xDE, 0xDB, 0x5D, 0xD0, 0xF6, 0xB3, 0x7C, 0xAC, 0xA0, 0xE4, 0xBC, 0x64, 0x7C, 0x46, 0xD0, 0xDD}},
    {-256, -1018, 21, {0x77, 0xD2, 0x2E, 0x3E, 0xA2, 0x08, 0x53, 0xFB, 0xFE, 0x55, 0x11, 0x91, 0xFA, 0x39, 0x19, 0x7A, 0x63, 0x25, 0x43, 0x31, 0xC0}},
    {-512, -1868, 21, {0x21, 0x62, 0x7D, 0x31, 0xE7, 0xD4, 0x04, 0xF2, 0xE3, 0x32, 0xD3, 0x32, 0x71, 0x1C, 0xD2, 0x23, 0xDB, 0x32, 0xEE, 0x49, 0x90}},
    {-1024, -3569, 21, {0xB2, 0xD1, 0x94, 0x3E, 0xF5, 0x98, 0xF6, 0xD3, 0x6B, 0x58, 0x01, 0xA6, 0x87, 0xBD, 0xC0, 0x57, 0xDA, 0xA5, 0x82, 0xA6, 0xA2}},
    {-2048, -6970, 21, {0x5E, 0x2E, 0xE5, 0x31, 0xC1, 0x65, 0x69, 0x75, 0x79, 0x6A, 0x89, 0x92, 0x24, 0xF2, 0x16, 0x1B, 0x9A, 0xA7, 0x29, 0x57, 0x67}},
};

// A big integer is seven limbs of 24 bits, lowest first. The spare upper 8 bits of each limb are
// masked off after every step that could fill them.
constexpr uint32_t kLimbMask = 0xFFFFFF;
// Decimal exponents of absurd size give the same zero or infinity as
// smaller ones; the bound keeps the scaling loop and its exponent sum small.
constexpr int64_t kScaleBound = 100000;

}  // namespace

namespace {

// ---- Values of a layout ------------------------------------------------------

template <class L> struct Dec;

// Layout constants picked at compile time through Dec<L>. The powers of ten are bare significands
// with the leading one at the top; their exponent fields stand in ten() to p1e1000().
template <> struct Dec<Ext> {
  static constexpr int kLimit = 20;  // significant digits written at most
  // Distance in bits that the coarse steps of decimal_digits leave below the value. 68 bits are
  // about 20.5 decimal digits, enough for the 20 of kLimit.
  static constexpr int kGap = 68;
  static constexpr int kSigBits = 64;
  static constexpr int kZeroBelow = -64;
  static constexpr uint64_t k10 = 0xA000000000000000ull;
  static constexpr uint64_t k1e10 = 0x9502F90000000000ull;
  static constexpr uint64_t k1e100 = 0x924D692CA61BE758ull;
  static constexpr uint64_t k1e1000 = 0xF38DB1F9DD3DAC05ull;
  static const sf_pow10_row* neg_rows() { return kNegRows; }
  static constexpr int kCodeByte = 6;
};

template <> struct Dec<Wide> {
  static constexpr int kLimit = 39;
  static constexpr int kGap = 132;
  static constexpr int kSigBits = 128;
  static constexpr int kZeroBelow = -128;
  static constexpr u128 k10 = (u128)0xA000000000000000ull << 64;
  static constexpr u128 k1e10 = (u128)0x9502F90000000000ull << 64;
  // 10^100 one unit and 10^1000 ten units of the last place above the
  // truncated exact values, as the digit walk expects them.
  static constexpr u128 k1e100 = (u128)0x924D692CA61BE758ull << 64 | 0x593C2626705F9C57ull;
  static constexpr u128 k1e1000 = (u128)0xF38DB1F9DD3DAC05ull << 64 | 0x78D2969539BCB6DCull;
  static const sf_pow10_row* neg_rows() { return kNegRowsWide; }
  static constexpr int kCodeByte = 14;
};

template <class L> sf_value make(int se, typename L::U sig) {
  sf_value v;
  std::memset(&v, 0, sizeof v);
  L::put(&v, se, sig);
  return v;
}

template <class L> sf_value one() { return make<L>(kBias, L::kTop); }
// Exponent fields are 16383 plus the power of two just below the number: 10 is 1.25 * 2^3, hence
// 16386, and 10^10 lies between 2^33 and 2^34, hence 16416.
template <class L> sf_value ten() { return make<L>(16386, Dec<L>::k10); }
template <class L> sf_value p1e10() { return make<L>(16416, Dec<L>::k1e10); }
template <class L> sf_value p1e100() { return make<L>(16715, Dec<L>::k1e100); }
template <class L> sf_value p1e1000() { return make<L>(19704, Dec<L>::k1e1000); }

template <class L> int unbiased(const sf_value* v) { return field<L>(v) - kBias; }

// Callers pass one record as both operand and result, so the cores behind these wrappers must
// allow that.
template <class L> void mul(sf_value* out, const sf_value* a, const sf_value* b) {
  mul_core<L>(out, a, b);
}
template <class L> void add(sf_value* out, const sf_value* a, const sf_value* b) {
  add_core<L>(out, a, b, false);
}
template <class L> void sub(sf_value* out, const sf_value* a, const sf_value* b) {
  add_core<L>(out, a, b, true);
}
template <class L> void div(sf_value* out, const sf_value* a, const sf_value* b) {
  div_core<L>(out, a, b);
}

// The value of a non-zero integer below 2^64, exactly.
template <class L> sf_value from_count(uint64_t d) {
  if (d == 0) return make<L>(0, 0);
  int z = clz(d);
  // For d = 5 the leading one moves up 61 places and the field is kBias + 2, that is 1.25 * 2^2.
  return make<L>(kBias + 63 - z, (typename L::U)(d << z) << (L::W - 64));
}

// Integer part of a non-negative finite value below 2^64 (0 below 1).
template <class L> uint64_t int_part(const sf_value* v) {
  int k = unbiased<L>(v);
  if (field<L>(v) == 0 || k < 0) return 0;
  if (k > 63) k = 63;
  return (uint64_t)(L::sig(v) >> (L::W - 1 - k));
}

// x = 8x + 2x, the copies formed by raising the exponent field.  Zeros stay
// as they are; values the raise cannot handle are multiplied instead.
template <class L> void times10(sf_value* x) {
  int f = field<L>(x);
  if (is_zero<L>(x)) return;
  // With a zero field or a clear integer bit, raising the field is no plain multiplication, and
  // from kExpMax - 3 on a raise by 3 would reach the all-ones field.
  if (f == 0 || f >= kExpMax - 3 || !(L::sig(x) & L::kTop)) {
    sf_value t = ten<L>();
    mul<L>(x, x, &t);
    return;
  }
  sf_value a = *x, b = *x;
  L::set_se(&a, L::se(x) + 3);
  L::set_se(&b, L::se(x) + 1);
  add<L>(x, &a, &b);
}

// Returns the integer part of x and leaves ten times the rest: 3.25 answers 3 and leaves 2.5. As
// long as x starts below 10, each call yields one decimal digit. Values below 1 answer 0.
template <class L> uint64_t take_digit(sf_value* x) {
  uint64_t d = 0;
  sf_value o = one<L>();
  int c = compare_core<L>(x, &o);
  if (c == 0 || c == 1) {
    d = int_part<L>(x);
    int k = unbiased<L>(x);
    typename L::U sig = L::sig(x);
    if (k < L::W - 1) sig &= ~(((typename L::U)1 << (L::W - 1 - k)) - 1);
    // The integer part with its sign flipped, so that the addition removes it from x.
    sf_value t = make<L>(L::se(x) ^ 0x8000, sig);
    add<L>(x, x, &t);
  }
  times10<L>(x);
  return d;
}

// Computes 10x + d. Fields from 32764 on become positive infinity. A d outside 1 to 15 adds
// nothing, so decimal_digits passes 0 for a plain multiplication.
template <class L> void mul10_add(sf_value* x, int d) {
  if (field<L>(x) >= 32764) {
    put_inf<L>(x, 0);
    return;
  }
  times10<L>(x);
  if (d >= 1 && d <= 15) {
    sf_value t = from_count<L>((uint64_t)d);
    add<L>(x, x, &t);
  }
}

// ---- Digits --------------------------------------------------------------------

template <class L> void decimal_digits(sf_decimal* rec, const sf_value* v, int n_wanted) {
  constexpr int kL = Dec<L>::kLimit;
  constexpr int kG = Dec<L>::kGap;
  constexpr int kSlots = kL + 2;  // every power from 10^(e+1) down to 10^(e-n)
  int dg[kL + 1];
  std::memset(dg, 0, sizeof dg);
  std::memset(rec, 0, sizeof *rec);
  rec->negative = sign_of<L>(v);
  sf_value x = *v;
  L::set_se(&x, L::se(v) & 0x7FFF);
  int e = 0;
  const sf_value k10 = ten<L>(), k1e10 = p1e10<L>(), k1e100 = p1e100<L>(),
                 k1e1000 = p1e1000<L>(), k1 = one<L>();
  // A ring of the latest powers with the newest at cur. Older ones are overwritten, which keeps it
  // small even for exponents in the thousands.
  sf_value slot[kSlots];
  int cur = 0;
  bool finite = field<L>(&x) != kExpMax;
  if (!finite || is_zero<L>(&x)) {
    // Zero; an infinity or NaN has no digits and reads as zero here.
    x = make<L>(0, 0);
  } else if (compare_core<L>(&x, &k1) >= 0) {
    slot[0] = k1;
    sf_value P10 = k1, P100 = k1, P1000 = k1;
    if (field<L>(&x) > field<L>(&k1e10) + kG) {
      // Jumps over powers too small for the wanted digits. With Ext and x = 2^500, slot[0] goes to
      // 10^100, 10^110 and 10^120 and stops 102 bits below x; the walk below covers the rest and
      // fills the ring.
      auto approach = [&](const sf_value& c, int step, sf_value& remember) {
        while (unbiased<L>(&x) - unbiased<L>(&slot[0]) > unbiased<L>(&c) + kG + 1) {
          mul<L>(&slot[0], &slot[0], &c);
          e += step;
        }
        // Keeps the power reached at this step size as the anchor from which the walk continues.
        remember = slot[0];
      };
      approach(k1e1000, 1000, P1000);
      approach(k1e100, 100, P100);
      approach(k1e10, 10, P10);
    }
    // Steps up until slot[cur] exceeds x. Multiples of 1000, 100 and 10 come from their own
    // anchors, and a larger anchor resets the smaller ones, so rounding errors do not pile up over
    // the whole exponent.
    while (compare_core<L>(&x, &slot[cur]) >= 0) {
      ++e;
      int prev = cur;
      cur = (cur + 1) % kSlots;
      if (e % 1000 == 0) {
        if (e == 1000) P1000 = k1e1000; else mul<L>(&P1000, &P1000, &k1e1000);
        P100 = P10 = P1000;
        slot[cur] = P10;
      } else if (e % 100 == 0) {
        if (e == 100) P100 = k1e100; else mul<L>(&P100, &P100, &k1e100);
        P10 = P100;
        slot[cur] = P10;
      } else if (e % 10 == 0) {
        if (e == 10) P10 = k1e10; else mul<L>(&P10, &P10, &k1e10);
        slot[cur] = P10;
      } else if (e == 1) {
        slot[cur] = k10;
      } else {
        mul<L>(&slot[cur], &slot[prev], &k10);
      }
    }
    // The walk ends one power too high. Now x is at least 10^e and below 10^(e+1), which stays in
    // slot[cur].
    --e;
  } else {
    sf_value copy = x;
    auto approach = [&](const sf_value& c, int step) {
      // Fields add up less one bias, plus at most 1 for a carry, so the bound keeps the product's
      // field at 16383 or less and the product below 2. For 3e-25 two steps of 10^10 give 3e-5 and
      // e = -20; five single steps follow.
      while (field<L>(&x) <= 32765 - field<L>(&c)) {
        copy = x;
        e -= step;
        mul<L>(&x, &x, &c);
      }
      if (compare_core<L>(&x, &k10) == 1) {
        x = copy;
        e += step;
      }
    };
    approach(k1e1000, 1000);
    approach(k1e100, 100);
    approach(k1e10, 10);
    while (compare_core<L>(&x, &k1) == -1) {
      --e;
      mul10_add<L>(&x, 0);
    }
  }
  // Digits wanted: p + 1 digits, or for n <= 0 as many as the integer part
  // needs.  At least one digit before the rounding digit.
  int64_t n = n_wanted;
  // A request of -2 with e = 5 gives 7 digits. With e below 1 a negative request just loses its
  // sign.
  if (n <= 0 && e >= 1)
    n = (int64_t)e - n;
  else if (n < 0)
    n = -n;
  // The cap keeps the rounding digit dg[n] inside the array.
  if (n > kL) n = kL;
  if (n < 1) n = 1;
  int i = 0;
  if (e > 0) {
    for (int k = e; k >= 1 && i <= n; --k) {
      // 10^(e+1) sits at cur, so 10^k lies e + 1 - k places back, and the second modulo brings a
      // negative index into range. At most kLimit + 1 places are needed, one less than the ring
      // has slots.
      const sf_value& P = slot[((cur - (e + 1 - k)) % kSlots + kSlots) % kSlots];
      sf_value q;
      div<L>(&q, &x, &P);
      uint64_t d = int_part<L>(&q);
      dg[i] = d > 99 ? 99 : (int)d;
      if (d != 0) {
        sf_value t = from_count<L>(d);
        mul<L>(&t, &t, &P);
        sub<L>(&x, &x, &t);
      }
      ++i;
    }
  }
  // With the tens and higher powers taken out, x is below ten apart from rounding errors, so the
  // units and the fraction come from take_digit. For e <= 0 all digits do.
  for (; i <= n; ++i) {
    uint64_t d = take_digit<L>(&x);
    dg[i] = d > 99 ? 99 : (int)d;
  }
  // Repair digits that came out as 10 or more.
  for (int j = (int)n; j >= 1; --j) {
    // Going from right to left lets a carry made here be seen at the next position.
    if (dg[j] > 9) {
      dg[j] -= 10;
      dg[j - 1] += 1;
    }
  }
  // A leading 10 is split into two digits. The others move right by one, the old rounding digit
  // falls out and its left neighbour takes over its role.
  if (dg[0] >= 10) {
    ++e;
    std::memmove(dg + 1, dg, sizeof(int) * (size_t)n);
    dg[1] -= 10;
    dg[0] = 1;
  }
  // Round on digit n, half up.
  if (dg[n] >= 5) {
    int j = (int)n - 1;
    for (; j >= 0; --j) {
      if (++dg[j] < 10) break;
      dg[j] = 0;
    }
    // The carry ran through all nines: 9.996 with three digits becomes 1.00 and e goes up by one.
    if (j < 0) {
      dg[0] = 1;
      ++e;
    }
  }
  rec->exp10 = e;
  // One past the last non-zero digit, at least 1; to_decimal uses it to leave out trailing zeros.
  int sig = 1;
  for (int j = 1; j < n; ++j)
    if (dg[j] != 0) sig = j + 1;
  // The used-up rounding digit at index n is copied too, but count does not include it.
  for (int j = 0; j <= n; ++j) rec->digits[j] = (uint8_t)dg[j];
  rec->significant = sig;
  rec->count = (int)n;
}

// Bounded text output: characters go before end only; the NUL at the
// position reached.
struct Out {
  char* pos;
  char* end;
  void put(char c) {
    // Characters that do not fit are dropped without a report, so long text is cut short.
    if (pos < end) *pos++ = c;
  }
  void puts(const char* s) {
    while (*s) put(*s++);
  }
};

template <class L> void print_special(const sf_value* v, Out& o) {
  if (is_inf<L>(v)) {
    if (sign_of<L>(v)) o.put('-');
    o.puts("Infinity");
    return;
  }
  // A NaN is printed without its sign. Its code byte follows in decimal between the quotes, which
  // stay empty for 0. The digits arise lowest first and are written in reverse; a byte needs at
  // most three.
  o.puts("NaN'");
  unsigned code = v->bytes[Dec<L>::kCodeByte];
  char tmp[4];
  int k = 0;
  while (code != 0) {
    tmp[k++] = (char)('0' + code % 10);
    code /= 10;
  }
  while (k > 0) o.put(tmp[--k]);
  o.put('\'');
}

// Writes one digit, a point, up to p further digits and an exponent unless that is 0. INT_MIN asks
// for at most 7 digits without trailing zeros and is tested first, because p + 1 would make it a
// huge negative count.
template <class L> void to_decimal(char* buffer, const sf_value* v, int size, int p) {
  // One byte is held back for the NUL, so size must be at least 1; sf_to_decimal checks that.
  Out o{buffer, buffer + size - 1};
  if (field<L>(v) == kExpMax) {
    print_special<L>(v, o);
    *o.pos = 0;
    return;
  }
  int n;
  if (p == INT_MIN)
    n = 7;
  else if (p > Dec<L>::kLimit)
    n = Dec<L>::kLimit + 1;
  else
    n = p + 1;
  sf_decimal rec;
  decimal_digits<L>(&rec, v, n);
  int shown = p == INT_MIN ? rec.significant : rec.count;
  if (rec.negative) o.put('-');
  o.put((char)('0' + rec.digits[0]));
  o.put('.');
  for (int i = 1; i < shown; ++i) o.put((char)('0' + rec.digits[i]));
  if (rec.exp10 != 0) {
    o.put('e');
    int x = rec.exp10;
    if (x < 0) {
      o.put('-');
      x = -x;
    }
    bool written = false;
    // Takes the exponent from the thousands digit down, multiplying the rest by ten each round:
    // 120 skips its leading zero and then yields 1, 2 and 0.
    for (int round = 0; round < 4; ++round) {
      if (written || x >= 1000) {
        o.put((char)('0' + x / 1000));
        x %= 1000;
        written = true;
      }
      x *= 10;
    }
  }
  *o.pos = 0;
}

// ---- Reading -------------------------------------------------------------------

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// __builtin_clz is undefined for 0, hence the test.
int bitlen24(uint32_t x) { return x ? 32 - __builtin_clz(x) : 0; }

// Multiplies a by 10^x and returns b, so that the scaled number is a * 2^b. Large rows go first: x
// = -5 uses rows -4 and -1, and x = 7 uses 4 and 2 and then a plain factor of ten. The inner loops
// let the last row repeat for exponents beyond the table.
template <class L> int scale(sf_bignum* a, int x) {
  int b = 0;
  const sf_pow10_row* neg = Dec<L>::neg_rows();
  for (int r = 11; r >= 0; --r) {
    while (x <= neg[r].power) {
      b += neg[r].exp2 + sf_bignum_mul_row(a, neg[r].bytes, neg[r].nbytes);
      x -= neg[r].power;
    }
  }
  for (int r = 11; r >= 0; --r) {
    while (kPosRows[r].power <= x) {
      b += kPosRows[r].exp2 + sf_bignum_mul_row(a, kPosRows[r].bytes, kPosRows[r].nbytes);
      x -= kPosRows[r].power;
    }
  }
  while (x > 0) {
    uint32_t c = 0;
    for (int i = 0; i < 7; ++i) {
      uint64_t t = (uint64_t)a->limb[i] * 10 + c;
      a->limb[i] = (uint32_t)t & kLimbMask;
      c = (uint32_t)(t >> 24);
    }
    // The carry is at most 9, so it needs 1 to 4 bits of room. All limbs move right by s, the
    // carry fills the top, the lowest bits are lost and b makes up for the shift.
    if (c != 0) {
      int s = c < 2 ? 1 : (c < 4 ? 2 : (c < 8 ? 3 : 4));
      for (int i = 0; i < 6; ++i)
        a->limb[i] = (a->limb[i] >> s | a->limb[i + 1] << (24 - s)) & kLimbMask;
      a->limb[6] = (a->limb[6] >> s | c << (24 - s)) & kLimbMask;
      b += s;
    }
    --x;
  }
  return b;
}

// Rounds a * 2^b to nearest even at the layout's significand width. The flag becomes 0 for exact,
// 1 for a value rounded up and 2 for one rounded down, by value and not by magnitude. The Wide
// layout leaves it unwritten.
template <class L>
void round_into(const sf_bignum* a, int b, int negative, sf_value* out, int* flag) {
  using U = typename L::U;
  constexpr int S = Dec<L>::kSigBits;
  int top = 6;
  while (top >= 0 && a->limb[top] == 0) --top;
  int sign = negative ? 0x8000 : 0;
  if (top < 0) {
    L::put(out, sign, 0);
    if (flag && !std::is_same<L, Wide>::value) *flag = 0;
    return;
  }
  int len = 24 * top + bitlen24(a->limb[top]);
  auto bit = [&](int i) -> unsigned {
    return i < 0 ? 0u : (a->limb[i / 24] >> (i % 24)) & 1u;
  };
  U sig = 0;
  // Bits below the bottom of a read as 0, which left-aligns numbers shorter than the significand.
  for (int j = 0; j < S; ++j) sig = (U)(sig << 1) | bit(len - 1 - j);
  bool g = bit(len - 1 - S) != 0;
  bool st = false;
  for (int i = len - 2 - S; i >= 0 && !st; --i) st = bit(i) != 0;
  int E = b + len;
  int f = 0;
  if (g && (st || (sig & 1))) {
    f = negative ? 2 : 1;
    // All ones rounded up wrap to 0; the result is the next power of two.
    if (++sig == 0) {
      sig = L::kTop;
      ++E;
    }
  } else if (g || st) {
    f = negative ? 1 : 2;
  }
  if (flag && !std::is_same<L, Wide>::value) *flag = f;
  // The value is at least 2^(E-1) and below 2^E, so the field is E - 1 + 16383. With a = 1 and b =
  // 0, E is 1 and the field 16383, which is 1.0.
  int fld = E + 16382;
  if (sig == 0 || fld < Dec<L>::kZeroBelow) {
    L::put(out, sign, 0);
  } else if (fld < 1) {
    int sh = 1 - fld;
    L::put(out, sign, sh >= L::W ? (U)0 : (U)(sig >> sh));
  } else if (fld >= kExpMax) {
    L::put(out, sign | kExpMax, 0);
  } else {
    L::put(out, sign | fld, sig);
  }
}

template <class L> void parse(const char* s, sf_value* out, int* flag) {
  sf_bignum a;
  std::memset(&a, 0, sizeof a);
  int64_t fdigits = 0, deferred = 0;
  bool full = false;
  int negative = 0;
  if (s == nullptr) s = "";
  if (*s == '-') {
    negative = 1;
    ++s;
  } else if (*s == '+') {
    ++s;
  }
  int sign = negative << 15;
  if (*s == 'I' || *s == 'i') {
    L::put(out, sign | kExpMax, 0);
    return;
  }
  if (*s == 'N' || *s == 'n') {
    make_nan<L>(out, SF_NAN_FROM_TEXT);
    L::set_se(out, L::se(out) | sign);
    return;
  }
  while (*s == '0') ++s;
  // Zeros are merely counted in deferred and multiplied in once a non-zero digit follows, so
  // trailing zeros use no bits. When the integer is full, further digits are counted as well. For
  // 12.500 the end state is a = 125, deferred = 2 and fdigits = 3.
  auto digit = [&](int c) {
    if (c != 0 && !full) {
      if (deferred > 0) {
        if (deferred > INT_MAX || sf_bignum_mul_pow10(&a, (int)deferred))
          full = true;
        else
          deferred = 0;
      }
      if (!full) {
        if (sf_bignum_mul10_add(&a, c)) {
          full = true;
          // The refused digit is not part of a, so it is the first one to be counted.
          deferred = 1;
        }
      } else {
        ++deferred;
      }
    } else {
      ++deferred;
    }
  };
  bool int_seen = false;
  while (is_digit(*s)) {
    digit(*s++ - '0');
    int_seen = true;
  }
  if (*s == '.') {
    ++s;
    if (!int_seen) {
      // These zeros bypass digit(). Deferred, they would be multiplied into an integer that is
      // still 0, and sf_bignum_mul_pow10 refuses 60 of them, after which the real digits would be
      // lost.
      while (*s == '0') {
        ++fdigits;
        ++s;
      }
    }
    while (is_digit(*s)) {
      digit(*s++ - '0');
      ++fdigits;
    }
  }
  int64_t ex = 0;
  if (*s == 'e' || *s == 'E') {
    ++s;
    bool eneg = false;
    if (*s == '-') {
      eneg = true;
      ++s;
    } else if (*s == '+') {
      ++s;
    }
    while (is_digit(*s)) {
      ex = ex * 10 + (*s++ - '0');
      // Capping inside the loop keeps a long row of exponent digits from overflowing.
      if (ex > 20000) ex = 20000;
    }
    if (eneg) ex = -ex;
  }
  // Each fraction digit lowers the power of ten and each deferred digit raises it: 12.500 gives
  // -(3 - 2) = -1, so 125 * 10^-1.
  int64_t x = ex - (fdigits - deferred);
  if (x > kScaleBound) x = kScaleBound;
  if (x < -kScaleBound) x = -kScaleBound;
  int b = scale<L>(&a, (int)x);
  round_into<L>(&a, b, negative, out, flag);
}

// After one optional sign (and a point, accepted before the digits): does
// the text start with a digit?
bool starts_with_digit(const char* s) {
  if (*s == '-' || *s == '+') ++s;
  if (*s == '.') ++s;
  return is_digit(*s);
}

// After one optional sign: a non-zero digit before the first character that
// is neither a digit nor a point?
bool has_nonzero_digit(const char* s) {
  if (*s == '-' || *s == '+') ++s;
  for (; is_digit(*s) || *s == '.'; ++s)
    if (*s >= '1' && *s <= '9') return true;
  return false;
}

// Returns 1 when a number written in digits became an infinity, or a non-zero one became zero. The
// text is looked at again because a spelled-out infinity or a written 0 gives the same records
// without any loss.
template <class L> int from_decimal(sf_value* out, const char* text, int* flag) {
  std::memset(out, 0, sizeof *out);
  if (text == nullptr) text = "";
  parse<L>(text, out, flag);
  if (is_inf<L>(out) && starts_with_digit(text)) return 1;
  if (is_zero<L>(out) && has_nonzero_digit(text)) return 1;
  return 0;
}

// The reader reports its rounding by value; a narrowing history is by
// magnitude.
int history_of(const sf_value* v, int flag) {
  // 3 - flag exchanges 1 and 2: a negative value rounded up has lost magnitude, which a narrowing
  // history calls 2.
  if ((flag == 1 || flag == 2) && sign_of<Ext>(v)) return 3 - flag;
  return flag;
}

}  // namespace

extern "C" {

void sf_decimal_digits(sf_decimal* rec, const sf_value* v, int n) {
  if (wide_mode())
    decimal_digits<Wide>(rec, v, n);
  else
    decimal_digits<Ext>(rec, v, n);
}

// The NUL may land on end itself, so that byte must be writable. The returned pointer is the
// position of the NUL, where more text can be appended.
char* sf_print_special(const sf_value* v, char* buffer, char* end) {
  if (buffer == nullptr || end < buffer) return buffer;
  Out o{buffer, end};
  if (wide_mode())
    print_special<Wide>(v, o);
  else
    print_special<Ext>(v, o);
  *o.pos = 0;
  return o.pos;
}

void sf_to_decimal(char* buffer, const sf_value* v, int size, int p) {
  if (buffer == nullptr || size <= 0) return;
  if (wide_mode())
    to_decimal<Wide>(buffer, v, size, p);
  else
    to_decimal<Ext>(buffer, v, size, p);
}

void sf_to_decimal_for_format(char* buffer, const sf_value* v, int size, int code) {
  // The numbers are digits after the point. 23 is beyond the Ext limit, so decimal_digits cuts it
  // to 20 digits in all there.
  sf_to_decimal(buffer, v, size, code == 3 ? 10 : (code == 4 ? 19 : 23));
}

uint64_t sf_take_digit(sf_value* x) {
  return wide_mode() ? take_digit<Wide>(x) : take_digit<Ext>(x);
}

void sf_mul10_add(sf_value* x, int d) {
  if (wide_mode())
    mul10_add<Wide>(x, d);
  else
    mul10_add<Ext>(x, d);
}

// Returns 1 with a unchanged unless its top 4 bits are clear. Below 2^164, ten times a plus a
// decimal digit stays under 2^168, so no carry leaves the last limb.
int sf_bignum_mul10_add(sf_bignum* a, int c) {
  if (a->limb[6] > 0xFFFFF) return 1;
  uint32_t carry = (uint32_t)c;
  for (int i = 0; i < 7; ++i) {
    uint64_t t = (uint64_t)a->limb[i] * 10 + carry;
    a->limb[i] = (uint32_t)t & kLimbMask;
    carry = (uint32_t)(t >> 24);
  }
  return 0;
}

// Returns 1 with a unchanged when the product might not fit, since all tests come before the first
// multiplication. The bound is 3.322 bits per factor of ten, rounded up: n = 3 needs 10 free bits
// at the top. More than 168 bits are refused even if a is 0.
int sf_bignum_mul_pow10(sf_bignum* a, int n) {
  if (n < 0) return 1;
  int64_t bits = (3322 * (int64_t)n + 999) / 1000;  // at least n * log2(10)
  int64_t whole = bits / 24;
  int part = (int)(bits % 24);
  if (whole > 7 || (whole == 7 && part != 0)) return 1;
  for (int i = 7 - (int)whole; i < 7; ++i)
    if (a->limb[i] != 0) return 1;
  if (part != 0 && (a->limb[6 - whole] >> (24 - part)) != 0) return 1;
  auto times = [&](uint32_t m) {
    uint32_t carry = 0;
    for (int i = 0; i < 7; ++i) {
      uint64_t t = (uint64_t)a->limb[i] * m + carry;
      a->limb[i] = (uint32_t)t & kLimbMask;
      carry = (uint32_t)(t >> 24);
    }
  };
  for (int k = 0; k < n / 2; ++k) times(100);
  if (n & 1) times(10);
  return 0;
}

// Multiplies exactly, then keeps the top 168 bits. The result is the number of low bits dropped,
// which the caller adds to its binary exponent, or 0 if the product fits.
int sf_bignum_mul_row(sf_bignum* a, const uint8_t* factor, int nbytes) {
  if (nbytes < 0) nbytes = 0;
  if (nbytes > 24) nbytes = 24;
  uint64_t p[21];
  std::memset(p, 0, sizeof p);
  // Factor bytes are lowest first: byte j belongs to limb j / 3 at bit 8 * (j % 3). The sums stay
  // far below 2^64, so carries can wait for the next loop.
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < nbytes; ++j)
      p[i + j / 3] += ((uint64_t)a->limb[i] * factor[j]) << (8 * (j % 3));
  for (int k = 0; k < 20; ++k) {
    p[k + 1] += p[k] >> 24;
    p[k] &= kLimbMask;
  }
  int t = 20;
  while (t >= 0 && p[t] == 0) --t;
  if (t < 7) {
    for (int i = 0; i < 7; ++i) a->limb[i] = (uint32_t)p[i];
    return 0;
  }
  int w = bitlen24((uint32_t)p[t]);
  int sh = 24 - w;
  if (sh > 0) {
    // Runs from the top down because each limb takes bits from the still unshifted limb beneath
    // it.
    for (int k = 20; k >= 1; --k) p[k] = ((p[k] << sh) | (p[k - 1] >> (24 - sh))) & kLimbMask;
    p[0] = (p[0] << sh) & kLimbMask;
  }
  for (int i = 0; i < 7; ++i) a->limb[i] = (uint32_t)p[t - 6 + i];
  // With t = 7 and w = 1 the product has 169 bits, and the answer is 1.
  return 24 * (t - 7) + w;
}

int sf_bignum_scale(sf_bignum* a, int x) {
  if (x > kScaleBound) x = (int)kScaleBound;
  if (x < -kScaleBound) x = (int)-kScaleBound;
  return wide_mode() ? scale<Wide>(a, x) : scale<Ext>(a, x);
}

void sf_bignum_round(const sf_bignum* a, int b, int negative, sf_value* out, int* flag) {
  if (wide_mode())
    round_into<Wide>(a, b, negative, out, flag);
  else
    round_into<Ext>(a, b, negative, out, flag);
}

void sf_parse(const char* text, sf_value* out, int* flag) {
  if (wide_mode())
    parse<Wide>(text, out, flag);
  else
    parse<Ext>(text, out, flag);
}

int sf_from_decimal_flag(sf_value* out, const char* text, int* flag) {
  return wide_mode() ? from_decimal<Wide>(out, text, flag) : from_decimal<Ext>(out, text, flag);
}

int sf_from_decimal(sf_value* out, const char* text) {
  return sf_from_decimal_flag(out, text, nullptr);
}

// Uses the Ext layout whatever the current mode. Reading rounds once to 64 significant bits; the
// direction is stored as history and handed to the second rounding, to double, so that it knows
// the value was not exact.
double sf_text_to_double(const char* text) {
  sf_value v;
  std::memset(&v, 0, sizeof v);
  int flag = 0;
  parse<Ext>(text, &v, &flag);
  v.ext.round_hist = (uint16_t)history_of(&v, flag);
  double d;
  sf_to_double_hist(&v, &d);
  return d;
}

double sf_text_to_double_flush(const char* text, int32_t* flag) {
  sf_value v;
  std::memset(&v, 0, sizeof v);
  uint64_t bits;
  // The wide reader reports no rounding, so there is no history to set. In both branches the
  // caller's flag goes to the flush form, where -2 on entry asks for subnormal results to be
  // flushed.
  if (wide_mode()) {
    parse<Wide>(text, &v, nullptr);
    bits = sf_to_double_flush(&v, flag);
  } else {
    int f = 0;
    parse<Ext>(text, &v, &f);
    v.ext.round_hist = (uint16_t)history_of(&v, f);
    bits = sf_to_double_flush(&v, flag);
  }
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

}  // extern "C"
