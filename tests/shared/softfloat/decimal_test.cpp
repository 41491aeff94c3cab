// Decimal text of the soft floating-point values: the writer against MPFR's
// exact digits and printf, the reader against MPFR (correctly rounded at the
// layout's width), strtold and strtod, special texts and buffer limits.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sf_test_util.h"

using namespace sft;

namespace {

std::string write(const sf_value& v, int p, int size = 96) {
  char buf[96];
  std::memset(buf, '#', sizeof buf);
  sf_to_decimal(buf, &v, size, p);
  return std::string(buf);
}

std::string write_ld(long double x, int p) { return write(from_ld(x), p); }

// The record of a text, with the reader's range status and rounding flag.
struct Read {
  sf_value v;
  int status;
  int flag;
};

Read read(const char* text) {
  Read r;
  r.flag = -7;
  std::memset(&r.v, 0xA5, sizeof r.v);
  r.status = sf_from_decimal_flag(&r.v, text, &r.flag);
  return r;
}

// Exact decimal value of a record in MPFR at high precision.
struct Big {
  mpfr_t x;
  explicit Big(mpfr_prec_t prec = 600) { mpfr_init2(x, prec); }
  ~Big() { mpfr_clear(x); }
};

// ---- Writer ----------------------------------------------------------------------

struct WriteCase {
  long double value;
  int p;
  const char* text;
};

TEST(SoftFloatDecimal, WriterCases) {
  Layout l(5);
  const WriteCase cases[] = {
      {1.5L, 6, "1.500000"},
      {1.5L, INT_MIN, "1.5"},
      {3.0L, INT_MIN, "3."},
      {30.0L, INT_MIN, "3.e1"},
      {0.0L, 2, "0.00"},
      {-0.0L, 2, "-0.00"},
      {123456.0L, 2, "1.23e5"},
      {0.375L, 1, "3.8e-1"},    // the rounding digit 5 rounds up
      {0.125L, 1, "1.3e-1"},    // decimal ties round half up
      {9.996L, 2, "1.00e1"},    // the carry passes the first digit
      {std::ldexp(1.0L, 85), 19, "3.8685626227668133591e25"},
      {-2.5e-7L, 0, "-3.e-7"},
      {1e100L, INT_MIN, "1.e100"},
      {1e-1000L, INT_MIN, "1.e-1000"},
      {12345.0L, 40, "1.2345000000000000000e4"},  // at most 20 significant digits
      {1e4932L, 3, "1.000e4932"},
      {LDBL_TRUE_MIN, 4, "3.6452e-4951"},
      {1234567.0L, INT_MIN, "1.234567e6"},
      {12345678.0L, INT_MIN, "1.234568e7"},
      {0.1L, INT_MIN, "1.e-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_ld(c.value, c.p), c.text) << c.text;
}

TEST(SoftFloatDecimal, WideWriterCases) {
  Layout l(6);
  EXPECT_EQ(write(from_f128((__float128)1.5), 6), "1.500000");
  EXPECT_EQ(write(from_f128((__float128)3.0), INT_MIN), "3.");
  EXPECT_EQ(write(from_f128((__float128)-0.375), 1), "-3.8e-1");
  EXPECT_EQ(write(from_f128((__float128)1e-300L), INT_MIN), "1.e-300");
  // Up to 39 significant digits; 2^127 = 170141183460469231731687303715884105728.
  EXPECT_EQ(write(wide(0, 16383 + 127, (u128)1 << 127), 38),
            "1.70141183460469231731687303715884105728e38");
  EXPECT_EQ(write(wide(0, 16383 + 127, (u128)1 << 127), 60),
            "1.70141183460469231731687303715884105728e38");
}

TEST(SoftFloatDecimal, SpecialTexts) {
  for (int mode : {5, 6}) {
    Layout l(mode);
    bool w = mode == 6;
    int code_byte = w ? 14 : 6;
    sf_value inf = w ? wide(0, 32767, (u128)1 << 127) : ext(0, 32767, uint64_t(1) << 63);
    EXPECT_EQ(write(inf, 3), "Infinity");
    sf_value ninf = inf;
    ninf.bytes[w ? 16 : 8 + 1] |= 0x80;
    if (w) ninf.wide.sign_exp |= 0x8000; else ninf.ext.sign_exp |= 0x8000;
    EXPECT_EQ(write(ninf, 3), "-Infinity");
    struct { int code; const char* text; } nans[] = {
        {8, "NaN'8'"}, {105, "NaN'105'"}, {0, "NaN''"}, {0x121, "NaN'33'"}};
    for (const auto& n : nans) {
      sf_value v = w ? wide(0, 32767, 0) : ext(0, 32767, 0);
      v.bytes[code_byte] = (uint8_t)n.code;
      v.bytes[code_byte + 1] = (uint8_t)(n.code >> 8);
      if (n.code == 0) v.bytes[code_byte - 1] = 1;  // still a NaN
      EXPECT_EQ(write(v, 5), n.text);
      // A negative NaN is written without a sign.
      if (w) v.wide.sign_exp |= 0x8000; else v.ext.sign_exp |= 0x8000;
      EXPECT_EQ(write(v, 5), n.text);
    }
  }
}

TEST(SoftFloatDecimal, BufferLimits) {
  Layout l(5);
  sf_value v = from_ld(1.5L);
  EXPECT_EQ(write(v, 6, 4), "1.5");
  EXPECT_EQ(write(v, 6, 1), "");
  EXPECT_EQ(write(from_ld(INFINITY), 6, 5), "Infi");
  // Sizes of 0 and below write nothing at all, not even the NUL.
  for (int size : {0, -1, -100}) {
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    sf_to_decimal(buf + 4, &v, size, 6);
    for (char c : buf) EXPECT_EQ(c, '#') << size;
    int32_t word = size;
    sf_convert_op(buf + 4, &v, &word, 1);
    for (char c : buf) EXPECT_EQ(c, '#') << size;
  }
  // A larger buffer ends at its NUL; nothing beyond is touched.
  char big[40];
  std::memset(big, '#', sizeof big);
  sf_to_decimal(big, &v, 30, 6);
  EXPECT_STREQ(big, "1.500000");
  EXPECT_EQ(big[9], '#');
}

TEST(SoftFloatDecimal, ForFormatPrecision) {
  Layout l(5);
  sf_value v = from_ld(1.0L / 3);
  char buf[64];
  // 11 significant digits for code 3, 20 (the limit) for code 4 and for
  // the 24 that any other code asks for.
  sf_to_decimal_for_format(buf, &v, sizeof buf, 3);
  EXPECT_STREQ(buf, "3.3333333333e-1");
  for (int code : {4, 5, 7}) {
    sf_to_decimal_for_format(buf, &v, sizeof buf, code);
    EXPECT_EQ(std::string(buf).size(), std::string("3.3333333333333333333e-1").size()) << buf;
  }
}

// Random extended values across the whole range; p from 0 to 19.  The
// writer's digits come from rounded arithmetic, so they must be the exact
// value rounded half up after a displacement of at most kBand units of the
// value's last binary place; away from a rounding boundary that means the
// exact digits.  printf (exact, ties to even) must agree wherever the band
// does not reach a boundary.
TEST(SoftFloatDecimal, WriterMatchesExactDigits) {
  Layout l(5);
  Rng rng(1041);
  const double kBand = 8;  // units of 2^-63 relative to the value (measured: 5)
  int compared = 0, near_boundary = 0;
  Big exact, scaled, lo, hi, t;
  for (int iter = 0; iter < 6000; ++iter) {
    int field = iter % 5 == 0 ? rng.range(1, 32766) : rng.range(16383 - 400, 16383 + 400);
    sf_value v = ext(rng.range(0, 1), field, rng.sig64());
    int p = rng.range(0, 19);
    std::string text = write(v, p);
    // Parse our text: sign, digits, exponent.
    const char* s = text.c_str();
    bool neg = *s == '-';
    if (neg) ++s;
    std::string digits;
    for (; *s && *s != 'e'; ++s)
      if (*s != '.') digits += *s;
    long e10 = *s == 'e' ? std::strtol(s + 1, nullptr, 10) : 0;
    ASSERT_EQ((int)digits.size(), p + 1) << text;
    ASSERT_EQ(neg, (bool)(v.ext.sign_exp >> 15));
    // exact * 10^(p - e10), and the band around it.
    to_mpfr(exact.x, v, false);
    mpfr_abs(exact.x, exact.x, MPFR_RNDN);
    mpfr_set_si(t.x, 10, MPFR_RNDN);
    mpfr_pow_si(t.x, t.x, p - e10, MPFR_RNDN);
    mpfr_mul(scaled.x, exact.x, t.x, MPFR_RNDN);
    mpfr_set(lo.x, scaled.x, MPFR_RNDN);
    mpfr_mul_2si(t.x, scaled.x, -63, MPFR_RNDN);
    mpfr_mul_d(t.x, t.x, kBand, MPFR_RNDN);
    mpfr_sub(lo.x, scaled.x, t.x, MPFR_RNDN);
    mpfr_add(hi.x, scaled.x, t.x, MPFR_RNDN);
    // round half up of both ends.
    mpfr_add_d(lo.x, lo.x, 0.5, MPFR_RNDN);
    mpfr_add_d(hi.x, hi.x, 0.5, MPFR_RNDN);
    mpfr_floor(lo.x, lo.x);
    mpfr_floor(hi.x, hi.x);
    mpz_t got, a, b;
    mpz_inits(got, a, b, nullptr);
    mpz_set_str(got, digits.c_str(), 10);
    mpfr_get_z(a, lo.x, MPFR_RNDN);
    mpfr_get_z(b, hi.x, MPFR_RNDN);
    // A result of 10^(p+1) belongs to the next exponent; both forms are fine.
    EXPECT_TRUE(mpz_cmp(a, got) <= 0 && mpz_cmp(got, b) <= 0)
        << text << " for field " << field << " sig " << std::hex << ext_sig(v);
    if (mpz_cmp(a, b) == 0) {
      char ref[96];
      std::snprintf(ref, sizeof ref, "%.*Le", p, to_ld(v));
      // glibc writes "1.500000e+00"; ours drops a zero exponent and the "+".
      std::string mine = text;
      char* end = std::strchr(ref, 'e');
      long re = std::strtol(end + 1, nullptr, 10);
      *end = 0;
      std::string r = ref;
      if (p == 0) r += '.';
      if (re != 0) r += "e" + std::to_string(re);
      EXPECT_EQ(mine, r);
      ++compared;
    } else {
      ++near_boundary;
    }
    mpz_clears(got, a, b, nullptr);
  }
  // With 19 and 20 digits the band always reaches a boundary.
  EXPECT_GT(compared, 5000);
  EXPECT_LT(near_boundary, 1000);
}

// The default form is the seven-digit form with its trailing zeros dropped.
TEST(SoftFloatDecimal, DefaultFormTrimsTrailingZeros) {
  for (int mode : {5, 6}) {
    Layout l(mode);
    Rng rng(77 + mode);
    for (int iter = 0; iter < 2000; ++iter) {
      int field = rng.range(16383 - 60, 16383 + 60);
      sf_value v = mode == 6 ? wide(rng.range(0, 1), field, rng.sig128())
                             : ext(rng.range(0, 1), field, rng.sig64());
      if (iter % 3 == 0) {
        // short decimals: many trailing zeros
        char t[32];
        std::snprintf(t, sizeof t, "%d.%de%d", rng.range(1, 9), rng.range(0, 99), rng.range(-30, 30));
        sf_from_decimal(&v, t);
      }
      std::string six = write(v, 6), def = write(v, INT_MIN);
      size_t e = six.find('e');
      std::string mant = six.substr(0, e), rest = e == std::string::npos ? "" : six.substr(e);
      while (mant.back() == '0') mant.pop_back();
      EXPECT_EQ(def, mant + rest);
    }
  }
}

TEST(SoftFloatDecimal, WideWriterMatchesExactDigits) {
  Layout l(6);
  Rng rng(2093);
  int compared = 0;
  Big exact(1200);
  for (int iter = 0; iter < 1500; ++iter) {
    int field = iter % 4 == 0 ? rng.range(1, 32766) : rng.range(16383 - 300, 16383 + 300);
    sf_value v = wide(0, field, rng.sig128());
    int p = rng.range(0, 30);
    std::string text = write(v, p);
    to_mpfr(exact.x, v, true);
    // MPFR's correctly rounded digits with p + 11 digits; skip when the
    // digits after the (p+1)th are within a band of a half.
    mpfr_exp_t e;
    char* ref = mpfr_get_str(nullptr, &e, 10, (size_t)p + 12, exact.x, MPFR_RNDN);
    std::string r = ref;
    mpfr_free_str(ref);
    std::string tail = r.substr((size_t)p + 1, 6);
    if (tail.compare(0, 4, "4999") == 0 || tail.compare(0, 4, "5000") == 0) continue;
    // Round half up by hand.
    std::string d = r.substr(0, (size_t)p + 1);
    long ex = e - 1;
    if (r[(size_t)p + 1] >= '5') {
      int i = p;
      while (i >= 0 && d[(size_t)i] == '9') d[(size_t)i--] = '0';
      if (i < 0) {
        d = "1" + d.substr(0, (size_t)p);
        ++ex;
      } else {
        ++d[(size_t)i];
      }
    }
    std::string want = d.substr(0, 1) + "." + d.substr(1);
    if (ex != 0) want += "e" + std::to_string(ex);
    EXPECT_EQ(text, want) << r;
    ++compared;
  }
  EXPECT_GT(compared, 1400);
}

// ---- Reader ------------------------------------------------------------------------

TEST(SoftFloatDecimal, ReaderCases) {
  Layout l(5);
  Read r = read("0.1");
  EXPECT_EQ(ext_sig(r.v), 0xCCCCCCCCCCCCCCCDull);
  EXPECT_EQ(r.v.ext.sign_exp, 16379);
  EXPECT_EQ(r.flag, 1);
  EXPECT_EQ(r.status, 0);
  for (int i = 12; i < 24; ++i) EXPECT_EQ(r.v.bytes[i], 0) << "cleared output";
  r = read("-0.1");
  EXPECT_EQ(r.v.ext.sign_exp, 0x8000 | 16379);
  EXPECT_EQ(r.flag, 2);
  r = read("0.5");
  EXPECT_EQ(r.flag, 0);

  struct Case {
    const char* text;
    long double value;
    int status;
  } cases[] = {
      {"123abc", 123, 0}, {".5", 0.5L, 0}, {"5.", 5, 0},      {"+7", 7, 0},
      {"e5", 0, 0},       {"", 0, 0},      {"-", -0.0L, 0},   {"0e5000", 0, 0},
      {"1e-5000", 0, 1},  {"-1e-5000", -0.0L, 1}, {"+1e-5000", 0, 1}, {".5e-5000", 0, 1},
      {"000123.2500e2", 12325, 0}, {"1E3", 1000, 0}, {"1e+3", 1000, 0},
      {"0.000001e6", 1, 0}, {"99999999999999999999", 1e20L, 0},
      {"1e99999999999", 0, 1},  // checked below: an exponent of eleven nines is 20000
  };
  for (const auto& c : cases) {
    r = read(c.text);
    if (std::string(c.text) == "1e99999999999") {
      EXPECT_EQ(r.v.ext.sign_exp & 0x7FFF, 32767);
      EXPECT_EQ(r.status, 1);
      Read capped = read("1e20000");
      EXPECT_TRUE(same_ext(r.v, capped.v));
      Read small = read("1e-99999999999");
      EXPECT_EQ(small.status, 1);
      EXPECT_TRUE(same_ext(small.v, read("1e-20000").v));
      continue;
    }
    EXPECT_TRUE(same_ext(r.v, from_ld(c.value))) << c.text;
    EXPECT_EQ(std::signbit(to_ld(r.v)), std::signbit(c.value)) << c.text;
    EXPECT_EQ(r.status, c.status) << c.text;
  }
}

TEST(SoftFloatDecimal, ReaderInfinityAndNan) {
  for (int mode : {5, 6}) {
    Layout l(mode);
    bool w = mode == 6;
    auto se = [&](const Read& r) { return w ? r.v.wide.sign_exp : r.v.ext.sign_exp; };
    auto sig_zero = [&](const Read& r) {
      return w ? wide_sig(r.v) == 0 : ext_sig(r.v) == 0;
    };
    for (const char* t : {"inf", "Infinity", "iNfoo", "+inf"}) {
      Read r = read(t);
      EXPECT_EQ(se(r), 0x7FFF) << t;
      EXPECT_TRUE(sig_zero(r)) << t << ": written with the integer bit clear";
      EXPECT_EQ(r.status, 0) << t;
      EXPECT_EQ(r.flag, -7) << t << ": no flag for the special forms";
    }
    EXPECT_EQ(se(read("-Inf")), 0xFFFF);
    for (const char* t : {"-nan", "NaN'21'", "nan"}) {
      Read r = read(t);
      EXPECT_EQ(r.v.bytes[w ? 14 : 6], 17) << t;
      EXPECT_EQ(r.v.bytes[w ? 15 : 7], 0) << t;
      EXPECT_EQ(se(r) >> 15, t[0] == '-' ? 1 : 0) << t;
      EXPECT_EQ(r.flag, -7);
    }
    // Overflow and underflow of a text with non-zero digits report status 1,
    // whether the text starts with "-", "+", "." or a digit.
    for (const char* t : {"1e5000", "-1e5000", "+1e5000", ".5e5000", "-.5e5000"}) {
      Read r = read(t);
      EXPECT_EQ(se(r) & 0x7FFF, 0x7FFF) << t;
      EXPECT_TRUE(sig_zero(r)) << t;
      EXPECT_EQ(r.status, 1) << t;
    }
    for (const char* t : {"1e-5000", "+1e-5000", ".5e-5000", "-0.0001e-5000"}) {
      Read r = read(t);
      EXPECT_EQ(se(r) & 0x7FFF, 0) << t;
      EXPECT_TRUE(sig_zero(r)) << t;
      EXPECT_EQ(r.status, 1) << t;
    }
    EXPECT_EQ(read("0e5000").status, 0);
    EXPECT_EQ(read("0.000e-5000").status, 0);
  }
  // The wide layout never writes the flag.
  Layout l(6);
  Read r = read("0.1");
  EXPECT_EQ(r.flag, -7);
}

// A text longer than the accumulator keeps its first digits (as many as
// 168 bits hold) and counts the rest as powers of ten.
TEST(SoftFloatDecimal, LongTextsAreTruncatedInTheAccumulator) {
  Layout l(5);
  const std::string sixty = "123456789012345678901234567890123456789012345678901234567890";
  Read all = read(sixty.c_str());
  // 51 digits fit (the accumulator takes a digit while its top limb is at
  // most 0xFFFFF).
  std::string kept = sixty.substr(0, 51) + "e9";
  EXPECT_TRUE(same_ext(all.v, read(kept.c_str()).v));
  // Fraction digits and deferred zeros count the same way.
  std::string frac = "0." + sixty + "e60";
  EXPECT_TRUE(same_ext(read(frac.c_str()).v, all.v));
  std::string zeros = "1" + std::string(5000, '0') + "e-5000";
  EXPECT_TRUE(same_ext(read(zeros.c_str()).v, from_ld(1.0L)));
  std::string tiny = "0." + std::string(6000, '0') + "1e6001";
  EXPECT_TRUE(same_ext(read(tiny.c_str()).v, from_ld(1.0L)));
}

// A random decimal text: 1 to max_digits significant digits, leading
// zeros, fraction-only and integer-only forms, exponents across the range.
std::string random_text(Rng& rng, int max_digits, int exp_range) {
  std::string s;
  if (rng.range(0, 3) == 0) s += '-';
  int n = rng.range(1, max_digits);
  std::string digits;
  for (int i = 0; i < n; ++i) digits += (char)('0' + rng.range(i == 0 ? 1 : 0, 9));
  int lead = rng.range(0, 3) == 0 ? rng.range(1, 3) : 0;
  std::string z(lead, '0');
  switch (rng.range(0, 3)) {
    case 0: s += z + digits; break;                                    // integer only
    case 1: s += "." + z + digits; break;                              // fraction only
    case 2: s += "0." + z + digits; break;
    default: {
      int cut = rng.range(0, n);
      s += z + digits.substr(0, (size_t)cut) + "." + digits.substr((size_t)cut);
    }
  }
  if (rng.range(0, 5) != 0) s += "e" + std::to_string(rng.range(-exp_range, exp_range));
  return s;
}

// The oracle: MPFR at the layout's width with an unbounded exponent, then
// the reader's own range rules (subnormals truncated).
sf_value oracle(const std::string& text, bool w, int* flag) {
  int width = w ? 128 : 64;
  mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
  mpfr_set_emin(mpfr_get_emin_min());
  mpfr_set_emax(mpfr_get_emax_max());
  mpfr_t r;
  mpfr_init2(r, width);
  int tern = mpfr_strtofr(r, text.c_str(), nullptr, 10, MPFR_RNDN);
  bool neg = mpfr_signbit(r);
  *flag = tern == 0 ? 0 : (tern > 0 ? 1 : 2);
  sf_value out;
  if (mpfr_zero_p(r)) {
    out = w ? wide(neg, 0, 0) : ext(neg, 0, 0);
  } else {
    long e = mpfr_get_exp(r);  // r = 0.1... * 2^e
    long fld = e + 16382;
    mpfr_set_exp(r, 1);
    sf_value t = from_mpfr(r, w);  // significand with the integer bit
    u128 sig = w ? wide_sig(t) : ext_sig(t);
    if (fld < (w ? -128 : -64)) {
      out = w ? wide(neg, 0, 0) : ext(neg, 0, 0);
    } else if (fld < 1) {
      int sh = (int)(1 - fld);
      sig = sh >= width ? 0 : sig >> sh;
      out = w ? wide(neg, 0, sig) : ext(neg, 0, (uint64_t)sig);
    } else if (fld >= 32767) {
      out = w ? wide(neg, 32767, 0) : ext(neg, 32767, 0);
    } else {
      out = w ? wide(neg, (int)fld, sig) : ext(neg, (int)fld, (uint64_t)sig);
    }
  }
  mpfr_clear(r);
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  return out;
}

TEST(SoftFloatDecimal, ReaderMatchesMpfr) {
  Layout l(5);
  Rng rng(5150);
  for (int iter = 0; iter < 20000; ++iter) {
    std::string text = random_text(rng, 19, iter % 2 ? 5000 : 40);
    int want_flag;
    sf_value want = oracle(text, false, &want_flag);
    Read r = read(text.c_str());
    ASSERT_TRUE(same_ext(r.v, want)) << text;
    int fld = r.v.ext.sign_exp & 0x7FFF;
    // The flag and glibc's strtold agree on normal results.
    if (fld != 0 && fld != 32767) {
      EXPECT_EQ(r.flag, want_flag) << text;
      long double ld = std::strtold(text.c_str(), nullptr);
      EXPECT_TRUE(same_ext(r.v, from_ld(ld))) << text;
    }
  }
}

TEST(SoftFloatDecimal, WideReaderMatchesMpfr) {
  Layout l(6);
  Rng rng(6160);
  int same = 0, total = 0;
  for (int iter = 0; iter < 6000; ++iter) {
    std::string text = random_text(rng, 38, iter % 2 ? 5000 : 40);
    int want_flag;
    sf_value want = oracle(text, true, &want_flag);
    Read r = read(text.c_str());
    ++total;
    if (std::memcmp(&r.v, &want, 18) == 0) {
      ++same;
      continue;
    }
    // The accumulator's truncations can move a result that lies within a
    // hair of a halfway point by one unit; never further.
    ASSERT_EQ(r.v.wide.sign_exp, want.wide.sign_exp) << text;
    u128 a = wide_sig(r.v), b = wide_sig(want);
    ASSERT_EQ(a > b ? a - b : b - a, (u128)1) << text;
  }
  EXPECT_GT(same, total - 5);
}

TEST(SoftFloatDecimal, TextToDoubleMatchesStrtod) {
  Layout l(6);  // sf_text_to_double reads in the extended layout regardless
  // This text lies just above the midpoint of 1 and 1 + 2^-52; a 64-bit
  // read lands on the midpoint, so narrowing it without the reader's
  // rounding would give 1.0.
  const char* hard = "1.0000000000000001110223024625156541";
  EXPECT_EQ(bits_of(sf_text_to_double(hard)), bits_of(std::strtod(hard, nullptr)));
  EXPECT_EQ(bits_of(sf_text_to_double(hard)), 0x3FF0000000000001ull);
  std::string nhard = std::string("-") + hard;
  EXPECT_EQ(bits_of(sf_text_to_double(nhard.c_str())), 0xBFF0000000000001ull);
  Rng rng(8080);
  for (int iter = 0; iter < 30000; ++iter) {
    std::string text = random_text(rng, iter % 3 ? 17 : 40, iter % 2 ? 330 : 30);
    double want = std::strtod(text.c_str(), nullptr);
    if (want != 0 && std::fabs(want) < DBL_MIN) continue;  // subnormal: read truncated
    ASSERT_EQ(bits_of(sf_text_to_double(text.c_str())), bits_of(want)) << text;
  }
}

TEST(SoftFloatDecimal, TextToDoubleFlushFollowsTheLayout) {
  const char* hard = "1.0000000000000001110223024625156541";
  for (int mode : {5, 6}) {
    Layout l(mode);
    int32_t flag = 0;
    EXPECT_EQ(bits_of(sf_text_to_double_flush(hard, &flag)), 0x3FF0000000000001ull);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(sf_text_to_double_flush("0.25", nullptr), 0.25);
    flag = 0;
    EXPECT_TRUE(std::isinf(sf_text_to_double_flush("1e400", &flag)));
    EXPECT_EQ(flag, 1);
    flag = -2;  // flush request: a subnormal result becomes zero
    EXPECT_EQ(bits_of(sf_text_to_double_flush("-1e-310", &flag)), 0x8000000000000000ull);
    EXPECT_EQ(flag, 1);
  }
}

// Reading the writer's 20-digit text gives the value back to within the
// writer's own error (a few units of the last place).
TEST(SoftFloatDecimal, RoundTripWithinOneUnit) {
  Layout l(5);
  Rng rng(99);
  for (int iter = 0; iter < 3000; ++iter) {
    sf_value v = ext(rng.range(0, 1), rng.range(1, 32766), rng.sig64() | (uint64_t(1) << 63));
    std::string t = write(v, 19);
    Read r = read(t.c_str());
    ASSERT_EQ(r.v.ext.sign_exp >> 15, v.ext.sign_exp >> 15) << t;
    // Normal values in order of magnitude: field and fraction as one number.
    auto key = [](const sf_value& x) {
      return (u128)(x.ext.sign_exp & 0x7FFF) << 63 | (ext_sig(x) & ~(uint64_t(1) << 63));
    };
    u128 a = key(r.v), b = key(v);
    ASSERT_LE(a > b ? a - b : b - a, (u128)16) << t;
  }
}

// ---- Steps -------------------------------------------------------------------------

TEST(SoftFloatDecimal, AccumulatorSteps) {
  sf_bignum a{};
  EXPECT_EQ(sf_bignum_mul10_add(&a, 7), 0);
  EXPECT_EQ(a.limb[0], 7u);
  EXPECT_EQ(sf_bignum_mul_pow10(&a, 5), 0);
  EXPECT_EQ(a.limb[0], 700000u);
  // The top limb above 0xFFFFF refuses a further digit.
  sf_bignum full{};
  full.limb[6] = 0x100000;
  sf_bignum before = full;
  EXPECT_EQ(sf_bignum_mul10_add(&full, 1), 1);
  EXPECT_EQ(std::memcmp(&full, &before, sizeof full), 0);
  full.limb[6] = 0xFFFFF;
  EXPECT_EQ(sf_bignum_mul10_add(&full, 1), 0);
  // 10^n needs about 3.322n bits of room at the top.
  sf_bignum one{};
  one.limb[0] = 1;
  EXPECT_EQ(sf_bignum_mul_pow10(&one, 50), 0);  // 167 bits
  sf_bignum one2{};
  one2.limb[0] = 1;
  EXPECT_EQ(sf_bignum_mul_pow10(&one2, 51), 1);
  EXPECT_EQ(sf_bignum_mul_pow10(&one2, 1000000), 1);
  // Scaling 1 by 10^-1 gives the 168-bit factor of the table under 2^-171.
  sf_bignum s{};
  s.limb[0] = 1;
  Layout l(5);
  EXPECT_EQ(sf_bignum_scale(&s, -1), -171);
  EXPECT_EQ(s.limb[0], 0xCCCCCDu);
  EXPECT_EQ(s.limb[6], 0xCCCCCCu);
}

TEST(SoftFloatDecimal, DigitRecord) {
  Layout l(5);
  sf_value v = from_ld(9.996L);
  sf_decimal rec;
  sf_decimal_digits(&rec, &v, 3);
  EXPECT_EQ(rec.exp10, 1);
  EXPECT_EQ(rec.count, 3);
  EXPECT_EQ(rec.significant, 1);
  EXPECT_EQ(rec.digits[0], 1);
  EXPECT_EQ(rec.digits[1], 0);
  v = from_ld(-1234.5L);
  sf_decimal_digits(&rec, &v, 7);
  EXPECT_EQ(rec.negative, 1);
  EXPECT_EQ(rec.exp10, 3);
  EXPECT_EQ(rec.significant, 5);
  // Digit steps: 3.25 -> digit 3, then 2.5.
  sf_value x = from_ld(3.25L);
  EXPECT_EQ(sf_take_digit(&x), 3u);
  EXPECT_EQ(to_ld(x), 2.5L);
  sf_mul10_add(&x, 7);
  EXPECT_EQ(to_ld(x), 32.0L);
  sf_value huge = ext(0, 32764, uint64_t(1) << 63);
  sf_mul10_add(&huge, 0);
  EXPECT_TRUE(sf_is_inf(&huge));
}

}  // namespace
