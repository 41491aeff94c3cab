// The engine against the C library's snprintf: a seeded run of random
// formats over the conversions where the two are meant to agree, and the
// rows where they are meant to differ, each checked on both sides.
//
// Rules of the random run:
//   - integers and strings: random flags, widths, precisions ('*' included)
//     and the modifiers h, hh, ll, j, z, t; the engine's "%l" is compared
//     with the library's plain conversion and an int argument (the engine's
//     "%ld" takes 32 bits);
//   - "%c" without the zero flag (the engine zero-fills single characters);
//   - floating point: %e, %f, %g (both cases) printing at most 12
//     significant digits, skipping values whose exact binary value lies
//     within a relative 1e-14 of a rounding boundary of the printed
//     precision (the engine rounds its digit string half up and works in
//     double precision; the library rounds the exact value half to even).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mt_vsprintf.h"

namespace {

template <class... A>
std::string engine(const char* fmt, A... a) {
  char buf[256];
  int n = gen_snprintf(buf, sizeof buf, fmt, a...);
  return std::to_string(n) + ":" + buf;
}

template <class... A>
std::string libc(const char* fmt, A... a) {
  char buf[256];
  int n = std::snprintf(buf, sizeof buf, fmt, a...);
  return std::to_string(n) + ":" + buf;
}

// --- Exact decimal value of a double ------------------------------------------

// Decimal digits of |x| (no leading zeros) and the exponent e with
// |x| = 0.digits * 10^e, exactly.
struct Exact {
  std::string digits;
  int e10 = 0;
};

Exact exact_decimal(double x) {
  Exact r;
  x = std::fabs(x);
  if (x == 0 || !std::isfinite(x)) return r;
  int q;
  double f = std::frexp(x, &q);  // x = f * 2^q, f in [0.5, 1)
  uint64_t m = static_cast<uint64_t>(std::ldexp(f, 53));
  q -= 53;
  while ((m & 1) == 0) {
    m >>= 1;
    ++q;
  }
  // Little-endian base-1e9 big number.
  std::vector<uint32_t> n;
  for (uint64_t v = m; v; v /= 1000000000) n.push_back(static_cast<uint32_t>(v % 1000000000));
  auto mul = [&](uint32_t k) {
    uint64_t carry = 0;
    for (uint32_t& limb : n) {
      uint64_t t = static_cast<uint64_t>(limb) * k + carry;
      limb = static_cast<uint32_t>(t % 1000000000);
      carry = t / 1000000000;
    }
    while (carry) {
      n.push_back(static_cast<uint32_t>(carry % 1000000000));
      carry /= 1000000000;
    }
  };
  int shift10 = 0;
  if (q >= 0) {
    for (int i = q; i > 0; i -= 29) mul(1u << (i < 29 ? i : 29));
  } else {
    // m / 2^k = m * 5^k / 10^k
    int k = -q;
    shift10 = k;
    for (; k >= 13; k -= 13) mul(1220703125u);
    uint32_t p5 = 1;
    while (k-- > 0) p5 *= 5;
    mul(p5);
  }
  char limb[16];
  std::snprintf(limb, sizeof limb, "%u", n.back());
  r.digits = limb;
  for (size_t i = n.size() - 1; i-- > 0;) {
    std::snprintf(limb, sizeof limb, "%09u", n[i]);
    r.digits += limb;
  }
  r.e10 = static_cast<int>(r.digits.size()) - shift10;
  while (!r.digits.empty() && r.digits.back() == '0') r.digits.pop_back();
  return r;
}

// Whether |x| lies within a relative 1e-14 of a rounding boundary when
// rounded to a multiple of 10^u.
bool near_boundary(double x, const Exact& ex, int u) {
  if (x == 0) return false;
  // Fraction of a unit: the digits from place 10^(u-1) downwards.
  int first = ex.e10 - u;  // index of the digit at place 10^(u-1)
  double r = 0, scale = 0.1;
  for (int i = first; i < first + 25; ++i, scale /= 10) {
    if (i < 0) continue;
    if (i >= static_cast<int>(ex.digits.size())) break;
    r += (ex.digits[static_cast<size_t>(i)] - '0') * scale;
  }
  double dist = std::fabs(r - 0.5) * std::pow(10.0, u);
  return dist / std::fabs(x) < 1e-14;
}

// --- Random formats ------------------------------------------------------------------

struct Rng {
  std::mt19937_64 g;
  explicit Rng(uint64_t seed) : g(seed) {}
  uint64_t bits() { return g(); }
  int below(int n) { return static_cast<int>(g() % static_cast<uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
};

std::string random_flags(Rng& r, bool allow_zero) {
  std::string f;
  const char* all = "-+ 0#";
  for (int i = 0; i < 4; ++i)
    if (r.chance(25)) {
      char c = all[r.below(5)];
      if (c == '0' && !allow_zero) continue;
      f += c;
    }
  return f;
}

// Width and precision text, with '*' values appended to `stars`.
std::string random_width_prec(Rng& r, std::vector<int>& stars, int max_prec) {
  std::string s;
  int w = r.below(4);
  if (w == 1) s += std::to_string(r.below(21));
  if (w == 2) {
    s += '*';
    stars.push_back(r.below(41) - 20);
  }
  int p = r.below(5);
  if (p == 1) s += '.';
  if (p == 2) s += "." + std::to_string(r.below(max_prec + 1));
  if (p == 3) {
    s += ".*";
    stars.push_back(r.below(max_prec + 6) - 5);
  }
  return s;
}

uint64_t random_int_bits(Rng& r) {
  switch (r.below(6)) {
    case 0:
      return 0;
    case 1:
      return ~0ULL;
    case 2:
      return 1ULL << 63;
    default: {
      int len = r.below(64) + 1;
      return r.bits() >> (64 - len);
    }
  }
}

// Calls both sides with 0-2 star values and one argument.
template <class V>
void compare(const std::string& efmt, const std::string& lfmt, const std::vector<int>& stars, V v,
             int& failures) {
  std::string a, b;
  if (stars.empty()) {
    a = engine(efmt.c_str(), v);
    b = libc(lfmt.c_str(), v);
  } else if (stars.size() == 1) {
    a = engine(efmt.c_str(), stars[0], v);
    b = libc(lfmt.c_str(), stars[0], v);
  } else {
    a = engine(efmt.c_str(), stars[0], stars[1], v);
    b = libc(lfmt.c_str(), stars[0], stars[1], v);
  }
  if (a != b && ++failures <= 20)
    ADD_FAILURE() << "engine \"" << efmt << "\" gave [" << a << "], library \"" << lfmt << "\" gave [" << b
                  << "]";
}

TEST(FormatDifferential, IntegersAndStrings) {
  Rng r(0x5eed0001);
  int failures = 0;
  const char* convs = "diuoxXcs";
  const char* mods[] = {"", "h", "hh", "ll", "j", "z", "t", "l"};
  char text[40];
  for (int iter = 0; iter < 60000; ++iter) {
    char conv = convs[r.below(8)];
    bool is_char = conv == 'c', is_str = conv == 's';
    std::vector<int> stars;
    std::string flags = random_flags(r, !is_char);
    std::string wp = random_width_prec(r, stars, 25);
    std::string mod = (is_char || is_str) ? "" : mods[r.below(8)];
    std::string pre = r.chance(30) ? "<" : "", post = r.chance(30) ? ">" : "";
    std::string efmt = pre + "%" + flags + wp + mod + conv + post;
    std::string lfmt = pre + "%" + flags + wp + (mod == "l" ? "" : mod) + conv + post;
    uint64_t bits = random_int_bits(r);
    if (is_str) {
      int len = r.below(30);
      for (int i = 0; i < len; ++i) text[i] = static_cast<char>(' ' + r.below(95));
      text[len] = '\0';
      compare(efmt, lfmt, stars, static_cast<const char*>(text), failures);
    } else if (mod == "ll" || mod == "j" || mod == "z" || mod == "t") {
      compare(efmt, lfmt, stars, static_cast<long long>(bits), failures);
    } else {
      compare(efmt, lfmt, stars, static_cast<int>(static_cast<uint32_t>(bits)), failures);
    }
  }
  EXPECT_EQ(failures, 0);
}

double random_double(Rng& r, int min_e10, int max_e10) {
  double mant;
  switch (r.below(4)) {
    case 0:  // few digits: exact halves and the like
      mant = static_cast<double>(r.below(2000)) / 8;
      break;
    case 1:
      mant = static_cast<double>(r.below(1000000));
      break;
    default:
      mant = std::ldexp(static_cast<double>(r.bits() >> 11), -53) * 10;
      break;
  }
  double v = mant * std::pow(10.0, min_e10 + r.below(max_e10 - min_e10 + 1));
  if (r.chance(40)) v = -v;
  if (r.chance(1)) v = r.chance(50) ? 0.0 : -0.0;
  if (r.chance(1)) v = r.chance(50) ? HUGE_VAL : -HUGE_VAL;
  return v;
}

// Decimal exponent of the first significant digit's place plus one.
int e10_of(double v) {
  Exact ex = exact_decimal(v);
  return ex.e10;
}

TEST(FormatDifferential, FloatingPoint) {
  Rng r(0x5eed0002);
  int failures = 0, compared = 0, skipped = 0;
  const char* convs = "eEfFgG";
  for (int iter = 0; iter < 60000; ++iter) {
    char conv = convs[r.below(6)];
    char folded = static_cast<char>(conv | 0x20);
    std::vector<int> stars;
    std::string flags = random_flags(r, true);
    std::string width;
    if (r.chance(50)) width = std::to_string(r.below(26));
    // Precision: given (0-12, fewer for %e) or the default 6.
    int prec = r.chance(80) ? r.below(folded == 'e' ? 12 : 13) : -1;
    int P = prec < 0 ? 6 : prec;
    double v;
    int u;  // the rounding unit is 10^u
    if (folded == 'f') {
      // Integer digits plus P fraction digits stay within 12.
      v = random_double(r, -14, 11 - P);
      Exact ex = exact_decimal(v);
      if (std::isfinite(v) && ex.e10 + P > 12) continue;
      u = -P;
    } else {
      v = random_double(r, -320, 300);
      int e = e10_of(v);
      u = folded == 'e' ? e - 1 - P : e - (P == 0 ? 1 : P);
    }
    std::string fmt = "%" + flags + width + (prec < 0 ? "" : "." + std::to_string(prec)) + conv;
    if (std::isfinite(v) && near_boundary(v, exact_decimal(v), u)) {
      ++skipped;
      continue;
    }
    ++compared;
    compare(fmt, fmt, stars, v, failures);
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(compared, 50000);
  RecordProperty("compared", compared);
  RecordProperty("skipped", skipped);
}

// --- Where the engine differs from the library, on purpose ------------------------

TEST(FormatDifferential, RowsMeantToDiffer) {
  // Pointers: bare digits, "0" for NULL.
  EXPECT_EQ(engine("%p", static_cast<void*>(nullptr)), "1:0");
  EXPECT_EQ(libc("%p", static_cast<void*>(nullptr)), "5:(nil)");
  EXPECT_EQ(engine("%p", reinterpret_cast<void*>(0x1234)), "4:1234");
  EXPECT_EQ(libc("%p", reinterpret_cast<void*>(0x1234)), "6:0x1234");
  // Single characters take the zero flag; "%" is a field; unknown letters
  // print themselves.
  EXPECT_EQ(engine("%05c", 'c'), "5:0000c");
  EXPECT_EQ(libc("%05c", 'c'), "5:    c");
  EXPECT_EQ(engine("%5%"), "5:    %");
  EXPECT_EQ(libc("%5%"), "1:%");
  EXPECT_EQ(engine("%q"), "1:q");
  EXPECT_NE(libc("%q"), "1:q");
  // A NULL string is "(null)" cut by the precision.
  EXPECT_EQ(engine("%.3s", static_cast<const char*>(nullptr)), "3:(nu");
  EXPECT_EQ(libc("%.3s", static_cast<const char*>(nullptr)), "0:");
  // "%ld" reads 32 bits (the low half of the 64-bit slot on LP64).
  EXPECT_EQ(engine("%ld", 0x100000005LL), "1:5");
  EXPECT_EQ(libc("%ld", 0x100000005L), "10:4294967301");
  EXPECT_EQ(engine("%lx", 0x1ffffffffLL), "8:ffffffff");
  // "I64" is a 64-bit modifier; for the library 'I' is a flag and 64 a width.
  EXPECT_EQ(engine("%I64d", 12345678901LL), "11:12345678901");
  EXPECT_EQ(libc("%I64d", 5), "64:" + std::string(63, ' ') + "5");
  EXPECT_EQ(engine("%I32d", 5), "3:32d");
  // NaN with its sign bit set prints no sign.
  EXPECT_EQ(engine("%f", -std::nan("")), "3:nan");
  EXPECT_EQ(libc("%f", -std::nan("")), "4:-nan");
  // The decimal digit string is rounded half up.
  EXPECT_EQ(engine("%.0f", 0.5), "1:1");
  EXPECT_EQ(libc("%.0f", 0.5), "1:0");
  EXPECT_EQ(engine("%.0f", 2.5), "1:3");
  EXPECT_EQ(libc("%.0f", 2.5), "1:2");
  EXPECT_EQ(engine("%.2f", 0.125), "4:0.13");
  EXPECT_EQ(libc("%.2f", 0.125), "4:0.12");
  EXPECT_EQ(engine("%.1f", 0.25), "3:0.3");
  EXPECT_EQ(libc("%.1f", 0.25), "3:0.2");
  EXPECT_EQ(engine("%.0e", 25.0), "5:3e+01");
  EXPECT_EQ(libc("%.0e", 25.0), "5:2e+01");
  // Scaling in double precision rounds 0.35 (just below) up to 3.5.
  EXPECT_EQ(engine("%.1f", 0.35), "3:0.4");
  EXPECT_EQ(libc("%.1f", 0.35), "3:0.3");
  // At most 17 significant digits, then zeros.
  EXPECT_EQ(engine("%.20f", 0.1), "22:0.10000000000000000000");
  EXPECT_EQ(libc("%.20f", 0.1), "22:0.10000000000000000555");
  EXPECT_EQ(engine("%.20g", 0.1), "3:0.1");
  EXPECT_EQ(libc("%.20g", 0.1), "22:0.10000000000000000555");
  EXPECT_EQ(engine("%f", 1e23), "31:100000000000000000000000.000000");
  EXPECT_EQ(libc("%f", 1e23), "30:99999999999999991611392.000000");
  // "%Lf" reads a plain double; "%lc"/"%ls" take 16-bit units.
  EXPECT_EQ(engine("%Lf", 2.5), "8:2.500000");
  EXPECT_EQ(engine("%ls|%lc", u"ab", u'c'), "4:ab|c");
}

// The exact-decimal helper itself, on values with known expansions.
TEST(FormatDifferential, ExactDecimalHelper) {
  Exact a = exact_decimal(0.1);
  EXPECT_EQ(a.digits, "1000000000000000055511151231257827021181583404541015625");
  EXPECT_EQ(a.e10, 0);
  Exact b = exact_decimal(1e23);
  EXPECT_EQ(b.digits, "99999999999999991611392");
  EXPECT_EQ(b.e10, 23);
  Exact c = exact_decimal(0.125);
  EXPECT_EQ(c.digits, "125");
  EXPECT_EQ(c.e10, 0);
  EXPECT_TRUE(near_boundary(0.125, c, -2));
  EXPECT_FALSE(near_boundary(0.126, exact_decimal(0.126), -2));
  EXPECT_TRUE(near_boundary(0.35, exact_decimal(0.35), -1));
}

}  // namespace
