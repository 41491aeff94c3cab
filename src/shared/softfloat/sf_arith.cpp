// Arithmetic on value records: sum, product, quotient, fused product-sum,
// comparison and the integer-valued functions.
//
// Sums, products and quotients are formed exactly (with a sticky bit for
// what lies far below the rounding position) and rounded once to nearest
// with ties to even, which is what both layouts promise.  The only second
// rounding is the one the formats specify for results below the normal
// range: the extended layout truncates the rounded significand into the
// subnormal position, the wide layout rounds it again to nearest-even.
#include <cstring>

#include "sf_internal.h"

namespace sfi {
namespace {

// Shifts (hi, lo) right by d places; every bit shifted out of lo is OR-ed
// into its lowest bit, a sticky bit far below any rounding position.
template <class U>
inline void shr_jam(U& hi, uint64_t& lo, int d) {
  constexpr int W = sizeof(U) * 8;
  if (d <= 0) return;
  uint64_t lost;
  if (d < 64) {
    lost = lo << (64 - d);
    lo = (uint64_t)(hi << (64 - d)) | lo >> d;
    hi >>= d;
  } else if (d < W + 64) {
    int k = d - 64;
    U below = k ? (U)(hi & ((U(1) << k) - 1)) : U(0);
    lost = lo | (below != 0);
    lo = (uint64_t)(hi >> k);
    hi = d < W ? (U)(hi >> d) : U(0);
  } else {
    lost = lo | (hi != 0);
    lo = 0;
    hi = 0;
  }
  lo |= (lost != 0);
}

// Shifts (hi, lo) left by k places (zeros in).
template <class U>
inline void shl(U& hi, uint64_t& lo, int k) {
  constexpr int W = sizeof(U) * 8;
  if (k <= 0) return;
  if (k < 64) {
    hi = (U)(hi << k) | (U)(lo >> (64 - k));
    lo <<= k;
  } else {
    int j = k - 64;
    U h = k < W ? (U)(hi << k) : U(0);
    U l = j < W ? (U)((U)lo << j) : U(0);
    hi = h | l;
    lo = 0;
  }
}

inline void mulx(uint64_t a, uint64_t b, uint64_t& hi, uint64_t& lo) {
  u128 p = (u128)a * b;
  hi = (uint64_t)(p >> 64);
  lo = (uint64_t)p;
}

inline void mulx(u128 a, u128 b, u128& hi, u128& lo) {
  uint64_t a0 = (uint64_t)a, a1 = (uint64_t)(a >> 64);
  uint64_t b0 = (uint64_t)b, b1 = (uint64_t)(b >> 64);
  u128 p00 = (u128)a0 * b0, p01 = (u128)a0 * b1;
  u128 p10 = (u128)a1 * b0, p11 = (u128)a1 * b1;
  u128 mid = (p00 >> 64) + (uint64_t)p01 + (uint64_t)p10;
  lo = mid << 64 | (uint64_t)p00;
  hi = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
}

// (hi:lo) / d for hi < d.
inline uint64_t div128by64(uint64_t hi, uint64_t lo, uint64_t d, uint64_t* rem) {
#if defined(__x86_64__)
  uint64_t q, r;
  __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
  *rem = r;
  return q;
#else
  u128 n = (u128)hi << 64 | lo;
  *rem = (uint64_t)(n % d);
  return (uint64_t)(n / d);
#endif
}

// One digit of a long division in base 2^64 by a normalised two-digit
// divisor v: q = floor((r * 2^64 + u0) / v) for r < v; r becomes the
// remainder.  The trial digit, checked against both divisor digits, is exact.
inline uint64_t div_digit(u128& r, uint64_t u0, u128 v) {
  uint64_t v1 = (uint64_t)(v >> 64), v0 = (uint64_t)v;
  uint64_t u2 = (uint64_t)(r >> 64), u1 = (uint64_t)r;
  uint64_t qhat, rhat;
  bool rbig = false;
  if (u2 >= v1) {
    qhat = ~uint64_t(0);
    u128 t = (u128)u1 + v1;
    rhat = (uint64_t)t;
    rbig = (t >> 64) != 0;
  } else {
    qhat = div128by64(u2, u1, v1, &rhat);
  }
  while (!rbig && (u128)qhat * v0 > ((u128)rhat << 64 | u0)) {
    --qhat;
    u128 t = (u128)rhat + v1;
    rhat = (uint64_t)t;
    rbig = (t >> 64) != 0;
  }
  r = ((u128)u1 << 64 | u0) - (u128)qhat * v;
  return qhat;
}

// Quotient of normalised significands: q with its top bit set, the guard
// bit below it and a sticky of the rest; e is lowered by one when ma < mb.
inline void divide(uint64_t ma, uint64_t mb, uint64_t& q, bool& g, bool& st, int& e) {
  uint64_t hi, lo, r;
  if (ma >= mb) {
    hi = ma >> 1;
    lo = ma << 63;
  } else {
    hi = ma;
    lo = 0;
    --e;
  }
  q = div128by64(hi, lo, mb, &r);
  g = r >= mb - r;
  st = g ? r != mb - r : r != 0;
}

inline void divide(u128 ma, u128 mb, u128& q, bool& g, bool& st, int& e) {
  u128 r;
  uint64_t n1, n0;
  if (ma >= mb) {
    r = ma >> 1;
    n1 = (uint64_t)(ma & 1) << 63;
    n0 = 0;
  } else {
    r = ma;
    n1 = n0 = 0;
    --e;
  }
  uint64_t q1 = div_digit(r, n1, mb);
  uint64_t q0 = div_digit(r, n0, mb);
  q = (u128)q1 << 64 | q0;
  g = r >= mb - r;
  st = g ? r != mb - r : r != 0;
}

template <class L>
inline void normalise(typename L::U& m, int& e) {
  if (!(m & L::kTop)) {
    int z = clz(m);
    m <<= z;
    e -= z;
  }
}

// Rounds (hi, lo) to nearest even on lo and stores the result; the exponent
// is at least 1 here (subnormals carry exponent 1 with the integer bit clear).
// Rounds hi to nearest even by its guard and sticky bits; a carry out of
// the top renormalises into e.  Answers the history: 0 exact, 1 rounded up,
// 2 rounded down.
template <class L>
int round_nearest_even(typename L::U& hi, int& e, bool g, bool st) {
  if (!g && !st) return 0;
  if (g && (st || (hi & 1))) {
    if (++hi == 0) {
      hi = L::kTop;
      ++e;
    }
    return 1;
  }
  return 2;
}

template <class L>
int round_store(sf_value* out, int sign, int e, typename L::U hi, uint64_t lo) {
  int flag = round_nearest_even<L>(hi, e, lo >> 63, (lo << 1) != 0);
  if (e >= kExpMax) {
    put_inf<L>(out, sign);
    return 1;
  }
  if (hi == 0 || (e <= 1 && !(hi & L::kTop))) e = 0;
  L::put(out, sign << 15 | e, hi);
  return flag;
}

// Rounding and range of products and quotients: hi with its top bit set,
// a guard and a sticky bit.
template <class L>
int finish(sf_value* out, int sign, int e, typename L::U hi, bool g, bool st) {
  using U = typename L::U;
  constexpr int W = L::W;
  int flag = round_nearest_even<L>(hi, e, g, st);
  if (e >= kExpMax) {
    put_inf<L>(out, sign);
    return 1;
  }
  if (e < 1) {
    if (e < -L::kGap) {
      put_zero<L>(out, sign);
      return 2;
    }
    int k = 1 - e;
    if constexpr (W == 64) {
      hi = k >= W ? U(0) : (U)(hi >> k);
    } else {
      bool g2, s2;
      if (k < W) {
        g2 = (hi >> (k - 1)) & 1;
        s2 = (hi & ((U(1) << (k - 1)) - 1)) != 0;
        hi >>= k;
      } else if (k == W) {
        g2 = (hi >> (W - 1)) != 0;
        s2 = (U)(hi << 1) != 0;
        hi = 0;
      } else {
        g2 = false;
        s2 = hi != 0;
        hi = 0;
      }
      if (g2 && (s2 || (hi & 1))) ++hi;
    }
    e = (hi & L::kTop) ? 1 : 0;
  }
  if (hi == 0) e = 0;
  L::put(out, sign << 15 | e, hi);
  return flag;
}

}  // namespace

template <class L>
int add_core(sf_value* out, const sf_value* a, const sf_value* b, bool negate_b) {
  using U = typename L::U;
  int sea = L::se(a), seb = L::se(b) ^ (negate_b ? 0x8000 : 0);
  int Ea = sea & 0x7FFF, Eb = seb & 0x7FFF;
  int sa = sea >> 15, sb = seb >> 15;
  if (Ea == kExpMax || Eb == kExpMax) {
    if (is_nan<L>(a)) {
      L::copy(out, a);
    } else if (is_nan<L>(b)) {
      L::copy(out, b);
      L::set_se(out, seb);
    } else if (Ea == kExpMax && Eb == kExpMax && sa != sb) {
      make_nan<L>(out, SF_NAN_INF_MINUS_INF);
    } else if (Ea != kExpMax) {
      L::copy(out, b);
      L::set_se(out, seb);
    } else {
      L::copy(out, a);
    }
    return 0;
  }
  U ma = L::sig(a), mb = L::sig(b);
  if (Ea > Eb + L::kGap) {
    int f = (Eb == 0 && mb == 0) ? 0 : (sa != sb ? 1 : 2);
    L::copy(out, a);
    return f;
  }
  if (Eb > Ea + L::kGap) {
    int f = (Ea == 0 && ma == 0) ? 0 : (sa != sb ? 1 : 2);
    L::copy(out, b);
    L::set_se(out, seb);
    return f;
  }
  int ea = Ea ? Ea : 1, eb = Eb ? Eb : 1;
  U bh, sh;
  int bs, ss, e, d;
  if (eb >= ea) {
    bh = mb, bs = sb, sh = ma, ss = sa, e = eb, d = eb - ea;
  } else {
    bh = ma, bs = sa, sh = mb, ss = sb, e = ea, d = ea - eb;
  }
  uint64_t sl = 0;
  shr_jam(sh, sl, d);
  U rh;
  uint64_t rl;
  int sign;
  if (bs == ss) {
    sign = bs;
    rh = bh + sh;
    rl = sl;
    if (rh < bh) {
      rl = rl >> 1 | (rl & 1) | (uint64_t)(rh & 1) << 63;
      rh = rh >> 1 | L::kTop;
      ++e;
    }
  } else {
    if (bh > sh) {
      sign = bs;
      rh = bh - sh - (sl != 0);
      rl = 0 - sl;
    } else {
      sign = ss;
      rh = sh - bh;
      rl = sl;
    }
    if (rh == 0 && rl == 0) {
      put_zero<L>(out, 0);
      return 0;
    }
    int lz = rh ? clz(rh) : L::W + clz(rl);
    int k = lz < e - 1 ? lz : e - 1;
    shl(rh, rl, k);
    e -= k;
  }
  return round_store<L>(out, sign, e, rh, rl);
}

// A NaN operand of a product or quotient is the result, with the result's
// sign; true when there was one.
template <class L>
bool product_nan(sf_value* out, const sf_value* a, const sf_value* b, int sign) {
  const sf_value* nan = is_nan<L>(a) ? a : is_nan<L>(b) ? b : nullptr;
  if (!nan) return false;
  L::copy(out, nan);
  L::set_se(out, sign << 15 | kExpMax);
  return true;
}

template <class L>
int mul_core(sf_value* out, const sf_value* a, const sf_value* b) {
  using U = typename L::U;
  int sea = L::se(a), seb = L::se(b);
  int Ea = sea & 0x7FFF, Eb = seb & 0x7FFF;
  int sign = (sea ^ seb) >> 15;
  if (Ea == kExpMax || Eb == kExpMax) {
    if (product_nan<L>(out, a, b, sign)) return 0;
    if (Ea == kExpMax && is_zero<L>(b)) {
      make_nan<L>(out, SF_NAN_ZERO_TIMES_INF);
      L::set_se(out, (sea & 0x8000) | kExpMax);
    } else if (Eb == kExpMax && is_zero<L>(a)) {
      make_nan<L>(out, SF_NAN_ZERO_TIMES_INF);
      L::set_se(out, (seb & 0x8000) | kExpMax);
    } else {
      put_inf<L>(out, sign);
    }
    return 0;
  }
  U ma = L::sig(a), mb = L::sig(b);
  if (ma == 0 || mb == 0) {
    put_zero<L>(out, sign);
    return 0;
  }
  // Subnormal operands are normalised first so that the product keeps its
  // full precision whatever the operands' leading zeros.
  int ea = Ea ? Ea : 1, eb = Eb ? Eb : 1;
  normalise<L>(ma, ea);
  normalise<L>(mb, eb);
  int e = ea + eb - (kBias - 1);
  U hi, lo;
  mulx(ma, mb, hi, lo);
  if (!(hi & L::kTop)) {
    hi = (U)(hi << 1) | (U)(lo >> (L::W - 1));
    lo <<= 1;
    --e;
  }
  return finish<L>(out, sign, e, hi, (lo >> (L::W - 1)) != 0, (U)(lo << 1) != 0);
}

template <class L>
int div_core(sf_value* out, const sf_value* a, const sf_value* b) {
  using U = typename L::U;
  int sea = L::se(a), seb = L::se(b);
  int Ea = sea & 0x7FFF, Eb = seb & 0x7FFF;
  int sign = (sea ^ seb) >> 15;
  if (Ea == kExpMax || Eb == kExpMax) {
    if (product_nan<L>(out, a, b, sign)) return 0;
    if (Ea == kExpMax && Eb == kExpMax) {
      make_nan<L>(out, SF_NAN_DIV);
      L::set_se(out, sign << 15 | kExpMax);
    } else if (Ea == kExpMax) {
      put_inf<L>(out, sign);
    } else {
      put_zero<L>(out, sign);
    }
    return 0;
  }
  U ma = L::sig(a), mb = L::sig(b);
  if (mb == 0) {
    if (ma == 0)
      make_nan<L>(out, SF_NAN_DIV);
    else
      put_inf<L>(out, sign);
    return 0;
  }
  if (ma == 0) {
    put_zero<L>(out, sign);
    return 0;
  }
  int ea = Ea ? Ea : 1, eb = Eb ? Eb : 1;
  normalise<L>(ma, ea);
  normalise<L>(mb, eb);
  int e = ea - eb + kBias;
  U q;
  bool g, st;
  divide(ma, mb, q, g, st, e);
  return finish<L>(out, sign, e, q, g, st);
}

template <class L>
int compare_core(const sf_value* a, const sf_value* b) {
  using U = typename L::U;
  if (is_nan<L>(a) || is_nan<L>(b)) return 2;
  int sa = sign_of<L>(a), sb = sign_of<L>(b);
  if (sa != sb) {
    if (is_zero<L>(a) && is_zero<L>(b)) return 0;
    return sa ? -1 : 1;
  }
  int Ea = field<L>(a), Eb = field<L>(b);
  int c;
  if (Ea == kExpMax && Eb == kExpMax) {
    c = 0;  // infinities of one sign are equal whatever their integer bit
  } else if (Ea != Eb) {
    c = Ea < Eb ? -1 : 1;
  } else {
    U ma = L::sig(a), mb = L::sig(b);
    c = ma < mb ? -1 : (ma > mb ? 1 : 0);
  }
  return sa ? -c : c;
}

template int add_core<Ext>(sf_value*, const sf_value*, const sf_value*, bool);
template int add_core<Wide>(sf_value*, const sf_value*, const sf_value*, bool);
template int mul_core<Ext>(sf_value*, const sf_value*, const sf_value*);
template int mul_core<Wide>(sf_value*, const sf_value*, const sf_value*);
template int div_core<Ext>(sf_value*, const sf_value*, const sf_value*);
template int div_core<Wide>(sf_value*, const sf_value*, const sf_value*);
template int compare_core<Ext>(const sf_value*, const sf_value*);
template int compare_core<Wide>(const sf_value*, const sf_value*);

}  // namespace sfi

using namespace sfi;

namespace {

template <class L>
void floor_pos(const sf_value* in, sf_value* out) {
  using U = typename L::U;
  int k = field<L>(in) - kBias;
  if (k < 0) {
    put_zero<L>(out, 0);
    return;
  }
  if (k < L::W) {
    U m = L::sig(in);
    U low = (U(1) << (L::W - 1 - k)) - 1;
    if (m & low) {
      L::put(out, L::se(in), m & ~low);
      return;
    }
  }
  L::copy(out, in);
}

template <class L>
void ceil_pos(const sf_value* in, sf_value* out) {
  using U = typename L::U;
  int k = field<L>(in) - kBias;
  if (k < 0) {
    if (is_zero<L>(in))
      put_zero<L>(out, 0);
    else
      L::put(out, kBias, L::kTop);
    return;
  }
  if (k < L::W) {
    U low = (U(1) << (L::W - 1 - k)) - 1;
    if (L::sig(in) & low) {
      // floor(x) + 1, which is exact.  Rounding x + 1 first would carry a
      // value just below a power of two (2 - 2^-63) past its ceiling when
      // the sum crosses into the next binade and the tie goes up.
      sf_value one, t;
      L::put(&one, kBias, L::kTop);
      floor_pos<L>(in, &t);
      add_core<L>(out, &t, &one, false);
      return;
    }
  }
  L::copy(out, in);
}

// Applies f to the magnitude of in and sets the sign again on the result.
template <class L>
void on_magnitude(const sf_value* in, sf_value* out, void (*f)(const sf_value*, sf_value*)) {
  sf_value t;
  L::copy(&t, in);
  L::set_se(&t, L::se(in) & 0x7FFF);
  f(&t, out);
  L::set_se(out, L::se(out) | 0x8000);
}

// Rounds in to an integer through pos when it is positive, through neg on
// its magnitude when it is negative.
template <class L>
void by_sign(const sf_value* in, sf_value* out, void (*neg)(const sf_value*, sf_value*),
             void (*pos)(const sf_value*, sf_value*)) {
  if (sign_of<L>(in))
    on_magnitude<L>(in, out, neg);
  else
    pos(in, out);
}

template <class L>
void floor_t(const sf_value* in, sf_value* out) {
  by_sign<L>(in, out, ceil_pos<L>, floor_pos<L>);
}

template <class L>
void ceil_t(const sf_value* in, sf_value* out) {
  by_sign<L>(in, out, floor_pos<L>, ceil_pos<L>);
}

template <class L>
void trunc_t(const sf_value* in, sf_value* out) {
  by_sign<L>(in, out, floor_pos<L>, floor_pos<L>);
}

// Operation 11: floor(x + 0.5), with 0.5 plus one unit in the last place
// for negative x.
template <class L>
void round_t(const sf_value* in, sf_value* out) {
  sf_value half, t;
  L::put(&half, kBias - 1, sign_of<L>(in) ? (L::kTop | 1) : L::kTop);
  add_core<L>(&t, in, &half, false);
  floor_t<L>(&t, out);
}

template <class L>
void negate_t(sf_value* out, const sf_value* in) {
  int se = L::se(in) ^ 0x8000;
  L::copy(out, in);
  L::set_se(out, se);
}

// Widens an extended record exactly to a wide one.
void ext_to_wide(const sf_value* in, sf_value* out) {
  Wide::put(out, Ext::se(in), (u128)Ext::sig(in) << 64);
}

// Operation op (0 add, 1 subtract, 2 multiply, else divide) in layout L;
// answers the rounding flag.
template <class L>
int arith_op(int op, sf_value* out, const sf_value* a, const sf_value* b) {
  switch (op) {
    case 0: return add_core<L>(out, a, b, false);
    case 1: return add_core<L>(out, a, b, true);
    case 2: return mul_core<L>(out, a, b);
    default: return div_core<L>(out, a, b);
  }
}

int arith_dispatch(int op, sf_value* out, const sf_value* a, const sf_value* b, int* flag) {
  int f = wide_mode() ? arith_op<Wide>(op, out, a, b) : arith_op<Ext>(op, out, a, b);
  if (flag) *flag = f;
  return 0;
}

int hist_form(int op, const sf_value* a, const sf_value* b, sf_value* out) {
  int f = arith_op<Ext>(op, out, a, b);
  out->ext.round_hist = (uint16_t)f;
  return f;
}

}  // namespace

extern "C" {

int sf_add(sf_value* out, const sf_value* a, const sf_value* b) { return arith_dispatch(0, out, a, b, nullptr); }
int sf_sub(sf_value* out, const sf_value* a, const sf_value* b) { return arith_dispatch(1, out, a, b, nullptr); }
int sf_mul(sf_value* out, const sf_value* a, const sf_value* b) { return arith_dispatch(2, out, a, b, nullptr); }
int sf_div(sf_value* out, const sf_value* a, const sf_value* b) { return arith_dispatch(3, out, a, b, nullptr); }

int sf_add_flag(sf_value* out, const sf_value* a, const sf_value* b, int* flag) { return arith_dispatch(0, out, a, b, flag); }
int sf_sub_flag(sf_value* out, const sf_value* a, const sf_value* b, int* flag) { return arith_dispatch(1, out, a, b, flag); }
int sf_mul_flag(sf_value* out, const sf_value* a, const sf_value* b, int* flag) { return arith_dispatch(2, out, a, b, flag); }
int sf_div_flag(sf_value* out, const sf_value* a, const sf_value* b, int* flag) { return arith_dispatch(3, out, a, b, flag); }

int sf_add_hist(const sf_value* a, const sf_value* b, sf_value* out) { return hist_form(0, a, b, out); }
int sf_sub_hist(const sf_value* a, const sf_value* b, sf_value* out) { return hist_form(1, a, b, out); }
int sf_mul_hist(const sf_value* a, const sf_value* b, sf_value* out) { return hist_form(2, a, b, out); }
int sf_div_hist(const sf_value* a, const sf_value* b, sf_value* out) { return hist_form(3, a, b, out); }

int sf_fma(const sf_value* a, const sf_value* b, const sf_value* c, sf_value* out) {
  sf_value wa, wb, wc, p, s;
  ext_to_wide(a, &wa);
  ext_to_wide(b, &wb);
  ext_to_wide(c, &wc);
  mul_core<Wide>(&p, &wa, &wb);
  int hist = add_core<Wide>(&s, &p, &wc, false);
  u128 m = Wide::sig(&s);
  int se = Wide::se(&s);
  int e = se & 0x7FFF, sign = se >> 15;
  uint64_t hi = (uint64_t)(m >> 64), lo = (uint64_t)m;
  int flag = hist;
  if (e == kExpMax) {
    // A NaN whose payload lies only in the low half stays a NaN.
    if ((hi << 1) == 0 && lo != 0) hi |= 1;
  } else {
    bool g = lo >> 63, st = (lo << 1) != 0;
    int d = round_decision(6, hist, g, st, hi & 1, sign);
    if (d > 0) {
      if (++hi == 0) {
        hi = Ext::kTop;
        ++e;
      } else if (e == 0 && (hi & Ext::kTop)) {
        e = 1;
      }
    } else if (d < 0 && hi != 0) {
      --hi;
      if (!(hi & Ext::kTop) && e > 0) {
        hi = ~uint64_t(0);
        if (--e == 0) hi >>= 1;
      }
    }
    if (g || st) flag = d > 0 ? 1 : 2;
    if (e >= kExpMax) hi = Ext::kTop;
  }
  Ext::put(out, sign << 15 | e, hi);
  out->ext.round_hist = (uint16_t)flag;
  return flag;
}

void sf_negate(sf_value* out, const sf_value* in) {
  if (wide_mode())
    negate_t<Wide>(out, in);
  else
    negate_t<Ext>(out, in);
}

int sf_compare(const sf_value* a, const sf_value* b) {
  return wide_mode() ? compare_core<Wide>(a, b) : compare_core<Ext>(a, b);
}

int sf_compare_op(const sf_value* a, const sf_value* b, int predicate) {
  int c = sf_compare(a, b);
  switch (predicate) {
    case 0: return c == -1;
    case 1: return c == -1 || c == 0;
    case 2: return c == 0;
    case 3: return c == 1 || c == 0;
    case 4: return c == 1;
    case 5: return c != 0;
    default: return 0;
  }
}

int sf_arith_op(const sf_value* a, const sf_value* b, sf_value* out, int op) {
  if (op < 6 || op > 12) return op;
  if (op <= 9) {
    static const int kOp[4] = {2, 0, 1, 3};  // codes 6..9: *, +, -, /
    if (wide_mode()) return arith_dispatch(kOp[op - 6], out, a, b, nullptr);
    return hist_form(kOp[op - 6], a, b, out);
  }
  bool w = wide_mode();
  switch (op) {
    case 10: sf_trunc(out, a); break;
    case 11: w ? round_t<Wide>(a, out) : round_t<Ext>(a, out); break;
    default: sf_negate(out, a); break;
  }
  return 0;
}

void sf_min(const sf_value* a, const sf_value* b, sf_value* out) {
  const sf_value* r;
  if (is_nan<Ext>(a))
    r = a;
  else if (is_nan<Ext>(b))
    r = b;
  else
    r = (compare_core<Ext>(a, b) == -1 || (sign_of<Ext>(a) && !sign_of<Ext>(b))) ? a : b;
  Ext::copy(out, r);
}

void sf_max(const sf_value* a, const sf_value* b, sf_value* out) {
  const sf_value* r;
  if (is_nan<Ext>(a))
    r = a;
  else if (is_nan<Ext>(b))
    r = b;
  else
    r = (compare_core<Ext>(a, b) == 1 || (sign_of<Ext>(b) && !sign_of<Ext>(a))) ? a : b;
  Ext::copy(out, r);
}

void sf_floor(const sf_value* in, sf_value* out) {
  if (wide_mode())
    floor_t<Wide>(in, out);
  else
    floor_t<Ext>(in, out);
}

void sf_ceil(const sf_value* in, sf_value* out) {
  if (wide_mode())
    ceil_t<Wide>(in, out);
  else
    ceil_t<Ext>(in, out);
}

void sf_trunc(sf_value* out, const sf_value* in) {
  if (wide_mode())
    trunc_t<Wide>(in, out);
  else
    trunc_t<Ext>(in, out);
}

int sf_sqrt_estimate(sf_value* out, const sf_value* in) {
  bool w = wide_mode();
  int se = w ? Wide::se(in) : Ext::se(in);
  int f = ((se & 0x7FFF) - (kBias - 1)) / 2 + kBias;
  int nse = (se & 0x8000) | (f & 0x7FFF);
  if (w) {
    Wide::copy(out, in);
    Wide::set_se(out, nse);
  } else {
    Ext::copy(out, in);
    Ext::set_se(out, nse);
  }
  return 0;
}

void sf_make_nan(sf_value* out, int code) {
  if (wide_mode())
    make_nan<Wide>(out, code);
  else
    make_nan<Ext>(out, code);
}

}  // extern "C"
