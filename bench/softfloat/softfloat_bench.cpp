// Add, multiply, divide, fused multiply-add and conversions of the soft
// floating-point library in both layouts, beside __float128 (libgcc and
// libquadmath software) and x87 long double hardware, on the same seeded
// operands.
#include <benchmark/benchmark.h>
#include <quadmath.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "softfloat.h"

namespace {

// A power of two, so (i + 1) & (kN - 1) wraps the index without a division: 1023 + 1 gives 0.
constexpr size_t kN = 1024;

// Element i of q and wide holds one value in two encodings. Element i of ld and ext likewise
// shares a second value, and d holds that one rounded to double.
struct Operands {
  std::vector<__float128> q;
  std::vector<long double> ld;
  std::vector<double> d;
  std::vector<sf_value> ext, wide;
};

// Re-encodes a binary128 value with an explicit integer bit. The 112 fraction bits move up 15
// places to sit just below bit 127, and the sign and exponent are kept as they are. For 1.5, se is
// 0x3FFF, mant_hi becomes 0xC000000000000000 and mant_lo 0.
sf_value wide_of(__float128 q) {
  unsigned __int128 bits;
  std::memcpy(&bits, &q, 16);
  sf_value v;
  std::memset(&v, 0, sizeof v);
  int se = (int)(bits >> 112);
  unsigned __int128 sig = (bits & (((unsigned __int128)1 << 112) - 1)) << 15;
  // Binary128 leaves the leading 1 implicit, so it is added here. A zero exponent field means zero
  // or subnormal, which has no leading 1.
  if (se & 0x7FFF) sig |= (unsigned __int128)1 << 127;
  v.wide.mant_lo = (uint64_t)sig;
  v.wide.mant_hi = (uint64_t)(sig >> 64);
  v.wide.sign_exp = (uint16_t)se;
  return v;
}

// An x87 value fills only 10 of the bytes of a long double. The rest is padding, so it is left out
// and those bytes of v stay zero.
sf_value ext_of(long double x) {
  sf_value v;
  std::memset(&v, 0, sizeof v);
  std::memcpy(&v, &x, 10);
  return v;
}

// Built once, on the first call. The benchmarks call it ahead of their timed loops, so generation
// is not measured.
const Operands& operands() {
  static const Operands ops = [] {
    Operands o;
    std::mt19937_64 g(0x5eedbe1c);
    std::uniform_real_distribution<double> mant(1.0, 2.0);
    // Two extra elements let the loops read v[i + 1] and v[i + 2] at i = 1023 without wrapping.
    for (size_t i = 0; i < kN + 2; ++i) {
      // Exponents run from -32 to 31, which keeps sums, products and quotients far from overflow
      // and underflow.
      int e = (int)(g() % 64) - 32;
      // A double supplies fraction bits only down to 2^-52. The 53-bit integer scaled by 2^-110
      // adds a tail below 2^-57, so the operands also use the low part of the wider significand.
      __float128 q = ldexpq((__float128)mant(g) + ldexpq((__float128)(g() >> 11), -110), e);
      if (g() & 1) q = -q;
      long double ld = ldexpl((long double)mant(g) + ldexpl((long double)(g() >> 11), -60), e);
      if (g() & 1) ld = -ld;
      o.q.push_back(q);
      o.ld.push_back(ld);
      o.d.push_back((double)ld);
      o.ext.push_back(ext_of(ld));
      o.wide.push_back(wide_of(q));
    }
    return o;
  }();
  return ops;
}

enum Op { kAdd, kMul, kDiv };

// Selects a layout of the soft library for the length of one benchmark.
struct LayoutScope {
  // Initialized before the constructor body runs, so it captures the mode that was in force before
  // the change.
  int saved = sf_layout_mode;
  explicit LayoutScope(int layout) { sf_layout_mode = layout; }
  ~LayoutScope() { sf_layout_mode = saved; }
  LayoutScope(const LayoutScope&) = delete;
  LayoutScope& operator=(const LayoutScope&) = delete;
};

template <Op op>
void BM_sf(benchmark::State& st, int layout) {
  const Operands& o = operands();
  // The operand encoding must match the mode set on the next line: 6 goes with wide, 5 with ext.
  const std::vector<sf_value>& v = layout == 6 ? o.wide : o.ext;
  LayoutScope mode(layout);
  sf_value r;
  size_t i = 0;
  for (auto _ : st) {
    if (op == kAdd) sf_add(&r, &v[i], &v[i + 1]);
    if (op == kMul) sf_mul(&r, &v[i], &v[i + 1]);
    if (op == kDiv) sf_div(&r, &v[i], &v[i + 1]);
    benchmark::DoNotOptimize(r);
    i = (i + 1) & (kN - 1);
  }
}

// Host arithmetic in F (__float128 or x87 long double) on the operands v.
template <typename F, Op op>
void BM_host(benchmark::State& st, const std::vector<F>& v) {
  size_t i = 0;
  for (auto _ : st) {
    F a = v[i], b = v[i + 1], r;
    // Hiding the values of a and b from the optimizer keeps the arithmetic inside the loop from
    // being precomputed.
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    if (op == kAdd) r = a + b;
    if (op == kMul) r = a * b;
    if (op == kDiv) r = a / b;
    benchmark::DoNotOptimize(r);
    i = (i + 1) & (kN - 1);
  }
}

// Leaves op as the single template argument, so the name can be passed to HOST_ARITH; a comma
// between template arguments would split the macro argument.
template <Op op>
void BM_f128(benchmark::State& st) {
  BM_host<__float128, op>(st, operands().q);
}

template <Op op>
void BM_x87(benchmark::State& st) {
  BM_host<long double, op>(st, operands().ld);
}

void BM_sf_ext_fma(benchmark::State& st) {
  const Operands& o = operands();
  LayoutScope mode(5);
  sf_value r;
  size_t i = 0;
  for (auto _ : st) {
    // The result pointer comes last here, whereas sf_add, sf_mul and sf_div take it first.
    sf_fma(&o.ext[i], &o.ext[i + 1], &o.ext[i + 2], &r);
    benchmark::DoNotOptimize(r);
    i = (i + 1) & (kN - 1);
  }
}

void BM_f128_fma(benchmark::State& st) {
  const Operands& o = operands();
  size_t i = 0;
  for (auto _ : st) {
    __float128 r = fmaq(o.q[i], o.q[i + 1], o.q[i + 2]);
    benchmark::DoNotOptimize(r);
    i = (i + 1) & (kN - 1);
  }
}

void BM_x87_fma(benchmark::State& st) {
  const Operands& o = operands();
  size_t i = 0;
  for (auto _ : st) {
    long double r = fmal(o.ld[i], o.ld[i + 1], o.ld[i + 2]);
    benchmark::DoNotOptimize(r);
    i = (i + 1) & (kN - 1);
  }
}

void BM_sf_to_double(benchmark::State& st, int layout) {
  const Operands& o = operands();
  // Copies the chosen vector, but before the timed loop.
  std::vector<sf_value> v = layout == 6 ? o.wide : o.ext;
  LayoutScope mode(layout);
  double r;
  size_t i = 0;
  for (auto _ : st) {
    sf_convert_out(&r, &v[i], 4);
    benchmark::DoNotOptimize(r);
    i = (i + 1) & (kN - 1);
  }
}

void BM_sf_from_double(benchmark::State& st, int layout) {
  const Operands& o = operands();
  LayoutScope mode(layout);
  sf_value r;
  size_t i = 0;
  for (auto _ : st) {
    sf_convert_in(&r, &o.d[i], 4);
    benchmark::DoNotOptimize(r);
    i = (i + 1) & (kN - 1);
  }
}

// Host conversion of each operand of v from From to To.
template <typename From, typename To>
void BM_host_convert(benchmark::State& st, const std::vector<From>& v) {
  size_t i = 0;
  for (auto _ : st) {
    From a = v[i];
    benchmark::DoNotOptimize(a);
    To r = (To)a;
    benchmark::DoNotOptimize(r);
    i = (i + 1) & (kN - 1);
  }
}

void BM_f128_to_double(benchmark::State& st) {
  BM_host_convert<__float128, double>(st, operands().q);
}
void BM_x87_to_double(benchmark::State& st) {
  BM_host_convert<long double, double>(st, operands().ld);
}
void BM_f128_from_double(benchmark::State& st) {
  BM_host_convert<double, __float128>(st, operands().d);
}
void BM_x87_from_double(benchmark::State& st) {
  BM_host_convert<double, long double>(st, operands().d);
}

}  // namespace

// Generates a plain function with operation and layout fixed, because BENCHMARK registers a
// function that takes only the state.
#define SF_ARITH(name, op, layout) \
  void name(benchmark::State& st) { BM_sf<op>(st, layout); } \
  BENCHMARK(name);
#define HOST_ARITH(name, fn) \
  void name(benchmark::State& st) { fn(st); } \
  BENCHMARK(name);

SF_ARITH(BM_sf_ext_add, kAdd, 5)
SF_ARITH(BM_sf_wide_add, kAdd, 6)
HOST_ARITH(BM_f128_add, BM_f128<kAdd>)
HOST_ARITH(BM_x87_add, BM_x87<kAdd>)
SF_ARITH(BM_sf_ext_mul, kMul, 5)
SF_ARITH(BM_sf_wide_mul, kMul, 6)
HOST_ARITH(BM_f128_mul, BM_f128<kMul>)
HOST_ARITH(BM_x87_mul, BM_x87<kMul>)
SF_ARITH(BM_sf_ext_div, kDiv, 5)
SF_ARITH(BM_sf_wide_div, kDiv, 6)
HOST_ARITH(BM_f128_div, BM_f128<kDiv>)
HOST_ARITH(BM_x87_div, BM_x87<kDiv>)
BENCHMARK(BM_sf_ext_fma);
BENCHMARK(BM_f128_fma);
BENCHMARK(BM_x87_fma);
// The captured layout is passed as the second parameter, and the label becomes part of the
// reported name.
BENCHMARK_CAPTURE(BM_sf_to_double, ext, 5);
BENCHMARK_CAPTURE(BM_sf_to_double, wide, 6);
BENCHMARK(BM_f128_to_double);
BENCHMARK(BM_x87_to_double);
BENCHMARK_CAPTURE(BM_sf_from_double, ext, 5);
BENCHMARK_CAPTURE(BM_sf_from_double, wide, 6);
BENCHMARK(BM_f128_from_double);
BENCHMARK(BM_x87_from_double);
