// The formatting engine's conversions as one table, each row checked through
// every output form (bounded buffer, counting, cut buffer, unbounded buffer,
// per-character sink), plus the buffer-form results, error codes, overflow
// clamps, the narrow-character helpers and a zero-allocation run.

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "child.h"
#include "gen_mem.h"
#include "mt_vsprintf.h"

namespace {

// A fixed-size sink target, so that the table itself allocates nothing.
struct SinkBuf {
  char text[512];
  size_t n;
};

void sink_store(int c, void* ctx) {
  auto* b = static_cast<SinkBuf*>(ctx);
  if (b->n + 1 < sizeof b->text) b->text[b->n++] = static_cast<char>(c);
}

int cb_printf(SinkBuf* b, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = gen_vcbprintf(b, sink_store, fmt, ap);
  va_end(ap);
  b->text[b->n] = '\0';
  return n;
}

enum Form { kBounded, kCount, kCut, kUnbounded, kSink };

struct Row {
  const char* fmt;
  const char* expect;
  std::function<int(Form, char*, size_t)> call;
};

template <class... A>
Row row(const char* expect, const char* fmt, A... a) {
  return Row{fmt, expect, [=](Form f, char* buf, size_t size) -> int {
               switch (f) {
                 case kBounded:
                 case kCount:
                 case kCut:
                   return gen_snprintf(buf, size, fmt, a...);
                 case kUnbounded:
                   return gen_sprintf(buf, fmt, a...);
                 case kSink: {
                   // Reached through a SinkBuf passed as the buffer.
                   SinkBuf* b = reinterpret_cast<SinkBuf*>(buf);
                   b->n = 0;
                   return cb_printf(b, fmt, a...);
                 }
               }
               return -2;
             }};
}

const double kInf = HUGE_VAL;
const double kNan = std::nan("");

std::vector<Row> table() {
  const char16_t* wide = u"wide";
  return {
      // Strings, fields and flags.
      row("    a", "%5.1s", "abc"),
      row("42   |", "%-5d|", 42),
      row("-0042", "%05d", -42),
      row("+007", "%+.3d", 7),
      row(" 5", "% d", 5),
      row("+5", "%+ d", 5),
      row("+5", "% +d", 5),
      row(" 0005", "% 05d", 5),
      row("   ab", "%05s", "ab"),
      row("ab  |", "%-4s|", "ab"),
      row("", "%.0s", "abc"),
      row("abc", "%S", "abc"),
      row("(null)", "%s", static_cast<const char*>(nullptr)),
      row("(nu", "%.3s", static_cast<const char*>(nullptr)),
      row("  (null)", "%8ls", static_cast<const char16_t*>(nullptr)),
      row("wide", "%ls", wide),
      row("  wi", "%4.2ls", wide),
      row("A|", "%lc|", 'A'),
      // Hexadecimal, octal, the alternate form and zero values.
      row("0", "%#x", 0),
      row("0xff", "%#x", 255),
      row("0XFF", "%#X", 255),
      row("010", "%#o", 8),
      row("0", "%#.0o", 0),
      row("", "%.0d", 0),
      row("     ", "%5.0d", 0),
      row("", "%#.0x", 0),
      row("00010", "%#.5o", 8),
      row("0x00a", "%#5.3x", 10),
      row("0x000a", "%#06x", 10),
      row("1777777777777777777777", "%llo", ~0ULL),
      row("ffffffffffffffff", "%llx", ~0ULL),
      row("5", "%+u", 5u),
      // Unsigned octal and decimal for the upper-case letters.
      row("10|010|5", "%O|%#O|%U", 8, 8, 5u),
      // Pointers print bare digits.
      row("0", "%p", static_cast<void*>(nullptr)),
      row("1234", "%p", reinterpret_cast<void*>(0x1234)),
      row("0x1234", "%#p", reinterpret_cast<void*>(0x1234)),
      row("AB", "%P", reinterpret_cast<void*>(0xab)),
      // Length modifiers.  "%ld" takes 32 bits: the low half of a 64-bit
      // argument slot on LP64.
      row("5", "%ld", 0x100000005LL),
      row("-1 4294967295 ffffffff", "%ld %lu %lx", -1, -1, -1),
      row("-1234567890123", "%lld", -1234567890123LL),
      row("-1234567890123", "%I64d", -1234567890123LL),
      row("-1234567890123", "%Id", -1234567890123LL),
      row("-1234567890123", "%zd", -1234567890123LL),
      row("-1234567890123", "%jd", -1234567890123LL),
      row("-1234567890123", "%td", -1234567890123LL),
      row("-1234567890123", "%Ld", -1234567890123LL),
      row("32d|5", "%I32d|%d", 5),
      row("-9223372036854775808", "%lld", LLONG_MIN),
      row("18446744073709551615", "%llu", ULLONG_MAX),
      row("-2147483648", "%d", INT_MIN),
      row("44", "%hhd", 300),
      row("4464", "%hu", 70000),
      row("-25536", "%hd", 40000),
      row("1", "%hhu", 257),
      row("2345", "%hx", 0x12345),
      // Single characters and letters outside the table.
      row("    c", "%5c", 'c'),
      row("0000c", "%05c", 'c'),
      row("c    |", "%-5c|", 'c'),
      row("%", "%%"),
      row("    %", "%5%"),
      row("q", "%q"),
      row("q3", "%q%d", 3),
      // Formats that end inside a conversion.
      row("ab", "ab%"),
      row("ab", "ab%l"),
      row("ab", "ab%-5.3"),
      // '*' width and precision.
      row("42   |", "%*d|", -5, 42),
      row("   42", "%*d", 5, 42),
      row("42", "%.*d", -1, 42),
      row("00042", "%.*d", 5, 42),
      // Decimal floating point.
      row("0.000000e+00", "%e", 0.0),
      row("1.234568e+04", "%e", 12345.678),
      row("1.000000e+100", "%e", 1e100),
      row("1.500000E+00", "%E", 1.5),
      row("4.940656e-324", "%e", 4.9406564584124654e-324),
      row("1.797693e+308", "%e", DBL_MAX),
      row("100000", "%g", 100000.0),
      row("1e+06", "%g", 1e6),
      row("0.0001", "%g", 0.0001),
      row("1e-05", "%g", 0.00001),
      row("1E-05", "%G", 0.00001),
      row("0", "%g", 0.0),
      row("0.00000", "%#g", 0.0),
      row("1.50000", "%#g", 1.5),
      row("100.", "%#.3g", 100.0),
      row("3.14159", "%g", 3.14159265),
      row("100000000000000000000.000000", "%f", 1e20),
      row("-0.000000", "%f", -0.0),
      row("     3.142|", "%10.3f|", 3.14159),
      row("-000001.50", "%+010.2f", -1.5),
      row("+2.50     |", "%-+10.2f|", 2.5),
      row("2.e+00", "%#.0e", 2.0),
      row("2.", "%#.0f", 2.0),
      row("-1.500e+00", "%010.3e", -1.5),
      // Rounding of the decimal digit string is half up.
      row("1", "%.0f", 0.5),
      row("3", "%.0f", 2.5),
      row("0.13", "%.2f", 0.125),
      row("0.3", "%.1f", 0.25),
      row("3e+01", "%.0e", 25.0),
      row("0.4", "%.1f", 0.35),
      row("10.0", "%.1f", 9.99),
      row("0.01", "%.2f", 0.005),
      row("0.00", "%.2f", 0.0001),
      // At most 17 significant digits, then zeros.
      row("0.10000000000000000000", "%.20f", 0.1),
      row("0.1", "%.20g", 0.1),
      row("100000000000000000000000.000000", "%f", 1e23),
      // Infinities and NaNs: never zero-filled, a NaN never signed by its bit.
      row("inf", "%f", kInf),
      row("-inf", "%f", -kInf),
      row("INF", "%F", kInf),
      row("+nan", "%+f", kNan),
      row("nan", "%f", -kNan),
      row("  inf", "%05f", kInf),
      row(" -inf", "%5.1e", -kInf),
      row("NAN", "%G", kNan),
      // Hexadecimal floating point.
      row("0x1p+0", "%a", 1.0),
      row("0x1p-1", "%a", 0.5),
      row("0x0p+0", "%a", 0.0),
      row("0x1.0p+0", "%.1a", 1.0),
      row("0X1P+0", "%A", 1.0),
      row("0x2p+0", "%.0a", 1.5),
      row("0x1.000000000000000p+0", "%.15a", 1.0),
      row("0x0.0000000000001p-1022", "%a", 4.9406564584124654e-324),
      row("-0x1.4p+1", "%a", -2.5),
      row("0x00001p+0", "%010a", 1.0),
      row("0x1.p+0", "%#a", 1.0),
      row("0x1.fffffffffffffp+1023", "%a", DBL_MAX),
      row("0x2.00p+0", "%.2a", 1.999),
      row("0x1.00000000000000p+0|", "%.14a|", 1.0),
      row("0x1.999999999999a00p-4", "%.15a", 0.1),
      // Long double flag reads a plain double.
      row("1.500000", "%Lf", 1.5),
      row("(null)", nullptr),
  };
}

void check_row(const Row& r) {
  SCOPED_TRACE(std::string("format ") + (r.fmt ? r.fmt : "NULL"));
  const int want = static_cast<int>(std::strlen(r.expect));
  char buf[512];
  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(r.call(kBounded, buf, sizeof buf), want);
  EXPECT_STREQ(buf, r.expect);

  char keep[4] = {'K', 'K', 'K', 'K'};
  EXPECT_EQ(r.call(kCount, keep, 0), want);
  EXPECT_EQ(keep[0], 'K');

  // A buffer that holds only part of the text: the start is stored, the
  // result is still the whole length.
  size_t cut = static_cast<size_t>(want / 2 + 1);
  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(r.call(kCut, buf, cut), want);
  EXPECT_EQ(std::string(buf), std::string(r.expect, cut - 1));
  EXPECT_EQ(buf[cut], 'Z');

  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(r.call(kUnbounded, buf, 0), want);
  EXPECT_STREQ(buf, r.expect);

  SinkBuf sb;
  EXPECT_EQ(r.call(kSink, reinterpret_cast<char*>(&sb), 0), want);
  EXPECT_STREQ(sb.text, r.expect);
}

TEST(FormatEngine, TableThroughEveryForm) {
  for (const Row& r : table()) check_row(r);
}

// --- Allocation -----------------------------------------------------------

int g_allocs = 0;
void* counting_calloc(uint64_t n, uint64_t size) {
  ++g_allocs;
  return gen_calloc(n, size);
}
void* counting_realloc(void* p, int64_t size) {
  ++g_allocs;
  return gen_realloc(p, size);
}

TEST(FormatEngine, TableAllocatesNothing) {
  std::vector<Row> rows = table();  // built before counting starts
  gen_alloc_hooks_t saved = gen_alloc_hooks;
  gen_alloc_hooks.calloc_hook = counting_calloc;
  gen_alloc_hooks.realloc_hook = counting_realloc;
  g_allocs = 0;
  for (const Row& r : rows) {
    char buf[512];
    SinkBuf sb;
    r.call(kBounded, buf, sizeof buf);
    r.call(kCount, buf, 0);
    r.call(kCut, buf, 3);
    r.call(kUnbounded, buf, 0);
    r.call(kSink, reinterpret_cast<char*>(&sb), 0);
  }
  int during_table = g_allocs;
  // The hook does count: gen_mbs_reverse allocates through it.
  char* rev = gen_mbs_reverse("abc");
  int after_reverse = g_allocs;
  gen_alloc_hooks = saved;
  gen_free(rev);
  EXPECT_EQ(during_table, 0);
  EXPECT_GT(after_reverse, 0);
}

// --- Buffer-form results and errors ---------------------------------------------

int g_cb_code = 0;
int record_code(int code) {
  g_cb_code = code;
  return -100 - code;
}

int errcb_printf(char* buf, size_t size, gen_fmt_errcb cb, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = gen_vsnprintf_errcb(buf, size, fmt, &ap, cb);
  va_end(ap);
  return n;
}

int engine_printf(int* err, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = gen_format_engine(nullptr, nullptr, fmt, &ap, err);
  va_end(ap);
  return n;
}

TEST(FormatEngine, BoundedBufferResults) {
  char buf[8];
  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(gen_snprintf(buf, 4, "abcdef"), 6);
  EXPECT_STREQ(buf, "abc");
  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(gen_snprintf(buf, 0, "abcdef"), 6);
  EXPECT_EQ(buf[0], 'Z');
  EXPECT_EQ(gen_snprintf(nullptr, 0, "abcdef"), 6);
  EXPECT_EQ(gen_snprintf(buf, 1, "x"), 1);
  EXPECT_STREQ(buf, "");
  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(gen_snprintf(buf, 3, "ab"), 2);
  EXPECT_STREQ(buf, "ab");
}

TEST(FormatEngine, ErrorCodesAndCallbacks) {
  char buf[16];
  // "%n" with a callback: the text so far stays, the callback answers.
  g_cb_code = 0;
  std::memset(buf, 'Z', sizeof buf);
  int n = 0;
  EXPECT_EQ(errcb_printf(buf, sizeof buf, record_code, "ab%ncd", &n), -101);
  EXPECT_EQ(g_cb_code, GEN_FMT_ERR_PERCENT_N);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(n, 0);
  // Without a callback "%n" stores the count, in the size of its modifier.
  signed char c8 = 0;
  short c16 = 0;
  long long c64 = -1;
  EXPECT_EQ(gen_snprintf(buf, sizeof buf, "ab%n%hhn%hn%lln|", &n, &c8, &c16, &c64), 3);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(c8, 2);
  EXPECT_EQ(c16, 2);
  EXPECT_EQ(c64, 2);
  EXPECT_EQ(gen_snprintf(buf, sizeof buf, "ab%n", static_cast<int*>(nullptr)), 2);

  // NULL string: code 2 with a cell, "(null)" without.
  g_cb_code = 0;
  EXPECT_EQ(errcb_printf(buf, sizeof buf, record_code, "x%sy", static_cast<char*>(nullptr)), -102);
  EXPECT_EQ(g_cb_code, GEN_FMT_ERR_NULL_STRING);
  EXPECT_STREQ(buf, "x");
  int err = 0;
  EXPECT_EQ(engine_printf(&err, "%s", static_cast<char*>(nullptr)), -1);
  EXPECT_EQ(err, GEN_FMT_ERR_NULL_STRING);
  EXPECT_EQ(errcb_printf(buf, sizeof buf, nullptr, "%s", static_cast<char*>(nullptr)), 6);

  // A 16-bit character that cannot be converted: -1, code 3, buffer ended.
  err = 0;
  EXPECT_EQ(engine_printf(&err, "ab%lc", 0xD800), -1);
  EXPECT_EQ(err, GEN_FMT_ERR_WIDE_CHAR);
  const char16_t lone[] = {u'a', 0xDC00, 0};
  err = 0;
  EXPECT_EQ(engine_printf(&err, "%ls", lone), -1);
  EXPECT_EQ(err, GEN_FMT_ERR_WIDE_CHAR);
  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(gen_snprintf(buf, sizeof buf, "ab%lccd", 0xD800), -1);
  EXPECT_STREQ(buf, "ab");
  g_cb_code = 0;
  EXPECT_EQ(errcb_printf(buf, sizeof buf, record_code, "%ls", lone), -103);
  EXPECT_EQ(g_cb_code, GEN_FMT_ERR_WIDE_CHAR);
  // No code stored: the callback is not called.
  g_cb_code = 0;
  EXPECT_EQ(errcb_printf(buf, sizeof buf, record_code, "%d", 12), 2);
  EXPECT_EQ(g_cb_code, 0);
}

// Widths, precisions and counts past INT_MAX are clamped or refused, and a
// bounded buffer is never overrun.  Only bounded and counting forms here:
// these fields are gigabytes long.
TEST(FormatEngine, HugeWidthsAndCounts) {
  char buf[16];
  EXPECT_EQ(gen_snprintf(buf, sizeof buf, "%*d", INT_MIN, 42), INT_MAX);
  EXPECT_STREQ(buf, "42             ");
  EXPECT_EQ(gen_snprintf(buf, sizeof buf, "%99999999999d", 1), INT_MAX);
  EXPECT_STREQ(buf, "               ");
  EXPECT_EQ(gen_snprintf(buf, sizeof buf, "%2147483647d", 1), INT_MAX);
  EXPECT_EQ(gen_snprintf(buf, sizeof buf, "x%2147483647d", 1), -1);
  EXPECT_STREQ(buf, "x");
  EXPECT_EQ(gen_snprintf(buf, sizeof buf, "%2147483647d%d", 1, 2), -1);
  EXPECT_EQ(gen_snprintf(buf, sizeof buf, "%.2147483647d", 1), INT_MAX);
  EXPECT_EQ(gen_snprintf(buf, sizeof buf, "%+.2147483647d", 1), -1);
  EXPECT_EQ(gen_snprintf(buf, sizeof buf, "%.*f", INT_MAX, 1.0), -1);
  EXPECT_EQ(gen_snprintf(buf, sizeof buf, "%.2147483000e", 1.0), 2147483006);
  EXPECT_STREQ(buf, "1.0000000000000");
  EXPECT_EQ(gen_snprintf(buf, sizeof buf, "%#.2147483000g", 1.0), 2147483001);
  EXPECT_EQ(gen_snprintf(buf, sizeof buf, "%.2147483000a", 1.0), 2147483007);
  EXPECT_STREQ(buf, "0x1.00000000000");
  EXPECT_EQ(gen_snprintf(nullptr, 0, "%2147483647s%s", "a", "b"), -1);
  EXPECT_EQ(gen_snprintf(buf, sizeof buf, "%.2147483647s", "abc"), 3);
}

// --- Field writer and digit generator --------------------------------------------

TEST(FormatEngine, FieldWriterAndDigits) {
  SinkBuf sb{};
  gen_fmt_spec s{};
  s.precision = GEN_FMT_NO_PRECISION;
  s.width = 6;
  s.zero = '0';
  s.conversion = 'd';
  s.sink = sink_store;
  s.sink_ctx = &sb;
  EXPECT_EQ(gen_fmt_emit(&s, "-42"), 6);
  sb.text[sb.n] = '\0';
  EXPECT_STREQ(sb.text, "-00042");
  s.sink = nullptr;
  EXPECT_EQ(gen_fmt_emit(&s, "123456789"), 9);

  char d[24];
  EXPECT_EQ(gen_fmt_digits(d, 12345.678, 7, 0, 0), 5);
  EXPECT_STREQ(d, "1234568");
  EXPECT_EQ(gen_fmt_digits(d, 0.5, 0, 1, 0), 1);  // "%.0f": rounds up to 1
  EXPECT_STREQ(d, "1");
  EXPECT_EQ(gen_fmt_digits(d, 9.99, 1, 1, 0), 2);  // carries into a new digit
  EXPECT_STREQ(d, "100");
  EXPECT_EQ(gen_fmt_digits(d, 1.0 / 3, 30, 0, 0), 0);  // 17 digits at most
  EXPECT_EQ(std::strlen(d), 17u);
  EXPECT_EQ(std::string(d, 15), "333333333333333");
  EXPECT_EQ(gen_fmt_digits(d, 1e-300, 3, 0, 0), -299);
  EXPECT_STREQ(d, "100");
}

// --- Narrow characters ---------------------------------------------------------

TEST(NarrowChars, PositionsInTheCLocale) {
  EXPECT_EQ(gen_mb_off_floor("abcdef", 4), 4);
  EXPECT_EQ(gen_mb_off_within("abcdef", 4), 3);
  EXPECT_EQ(gen_mb_off_ceil("abcdef", 4), 5);
  EXPECT_EQ(gen_mb_off_within("abc", 4), 3);
  EXPECT_EQ(gen_mb_off_within("abc", 3), 2);
  EXPECT_EQ(gen_mb_len_floor("", 4), 0);
  EXPECT_EQ(gen_mb_count_floor("abcdef", 4), 4);
  EXPECT_EQ(gen_mb_count_within("abcdef", 4), 3);
  EXPECT_EQ(gen_mb_len_within("abcdef", 4), 1);
  EXPECT_EQ(gen_mb_off_ceil("abc", 10), 3);
  EXPECT_EQ(gen_mb_off_floor("abc", -5), 0);
  const char* t = "abcdefghijklmnopqrstuvwxyz";
  EXPECT_EQ(gen_mb_ptr_floor(t, 20), t + 20);  // shortened scan near the limit
  EXPECT_EQ(gen_mb_ptr_within(t, 20), t + 19);
  EXPECT_EQ(gen_mb_ptr_ceil(t, 20), t + 21);
  for (auto f : {gen_mb_off_within, gen_mb_count_within, gen_mb_len_within, gen_mb_off_floor,
                 gen_mb_count_floor, gen_mb_len_floor, gen_mb_off_ceil, gen_mb_count_ceil,
                 gen_mb_len_ceil})
    EXPECT_EQ(f(nullptr, 4), -268435456);
  EXPECT_EQ(gen_mb_ptr_within(nullptr, 4), nullptr);
  EXPECT_EQ(gen_mb_ptr_floor(nullptr, 4), nullptr);
  EXPECT_EQ(gen_mb_ptr_ceil(nullptr, 4), nullptr);
  int off = -7;
  EXPECT_EQ(gen_mb_locate(nullptr, 3, GEN_MB_FLOOR, 0, &off, nullptr, nullptr), nullptr);
  EXPECT_EQ(off, -7);

  EXPECT_EQ(gen_mblen(""), 0);
  EXPECT_EQ(gen_mblen("a"), 1);
  EXPECT_EQ(gen_mblen(nullptr), -1);
  EXPECT_EQ(gen_mblen("\xc3\xa9"), 1);  // the "C" locale has no such character
  EXPECT_EQ(gen_is_nonascii(0x80), 1);
  EXPECT_EQ(gen_is_nonascii('a'), 0);
}

TEST(NarrowChars, SixteenBitText) {
  EXPECT_EQ(gen_wcslen(u"abc"), 3);
  EXPECT_EQ(gen_wcslen(u""), 0);
  EXPECT_EQ(gen_wcslen(nullptr), 0);
  const char16_t* p = u"hi";
  char b[8];
  EXPECT_EQ(gen_wc_to_mb_next(b, &p), 1);
  EXPECT_EQ(b[0], 'h');
  EXPECT_EQ(gen_wc_to_mb_next(b, &p), 1);
  const char16_t* end = p;
  EXPECT_EQ(gen_wc_to_mb_next(b, &p), 0);
  EXPECT_EQ(p, end);
  char16_t units[3];
  char16_t* q = gen_wc_put(units, u'x');
  EXPECT_EQ(q, units + 1);
  EXPECT_EQ(units[0], u'x');
  EXPECT_EQ(gen_wc_put(nullptr, u'x'), nullptr);

  char* r = gen_mbs_reverse("abc");
  EXPECT_STREQ(r, "cba");
  gen_free(r);
  EXPECT_EQ(gen_mbs_reverse(""), nullptr);
  EXPECT_EQ(gen_mbs_reverse(nullptr), nullptr);
  EXPECT_EQ(gen_mbs_reverse("a\xc3\xa9"), nullptr);  // not convertible in "C"
}

// Runs a body under C.UTF-8 and restores the "C" locale and the engine's
// maximum afterwards.
class Utf8 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gen_setlocale(LC_ALL, "C.UTF-8")) GTEST_SKIP() << "C.UTF-8 is not available";
  }
  void TearDown() override { gen_setlocale(LC_ALL, "C"); }
};

TEST_F(Utf8, LocaleSetsTheMaximum) {
  EXPECT_EQ(gen_mb_cur_max(), static_cast<int>(MB_CUR_MAX));
  EXPECT_GT(gen_mb_cur_max(), 1);
  EXPECT_NE(gen_setlocale(LC_ALL, nullptr), nullptr);  // a query keeps it
  EXPECT_EQ(gen_mb_cur_max(), static_cast<int>(MB_CUR_MAX));
  EXPECT_EQ(gen_setlocale(LC_ALL, "no-such-locale.x"), nullptr);
  EXPECT_EQ(gen_mb_cur_max(), 8);
  gen_setlocale(LC_ALL, "C");
  EXPECT_EQ(gen_mb_cur_max(), 1);
}

TEST_F(Utf8, CharactersAndPositions) {
  const char* e8 = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";  // 8 x 'é'
  EXPECT_EQ(gen_mblen(e8), 2);
  EXPECT_EQ(gen_mblen("\xe2\x82\xac"), 3);
  EXPECT_EQ(gen_mblen("\xc3"), 1);  // cut short by the terminator
  EXPECT_EQ(gen_mblen("\x80"), 1);
  EXPECT_EQ(gen_mb_off_within(e8, 9), 6);
  EXPECT_EQ(gen_mb_off_floor(e8, 9), 8);
  EXPECT_EQ(gen_mb_off_ceil(e8, 9), 10);
  EXPECT_EQ(gen_mb_count_floor(e8, 9), 4);
  EXPECT_EQ(gen_mb_len_within(e8, 9), 2);
  EXPECT_EQ(gen_mb_off_within(e8, 1), 0);
  EXPECT_EQ(gen_mb_off_floor(e8, 1), 0);
  EXPECT_EQ(gen_mb_off_ceil(e8, 1), 2);
}

// A shortened scan that starts on a continuation byte backs up to the lead
// byte, so it never answers an offset inside a character.
TEST_F(Utf8, ShortenedScanBacksUpToALeadByte) {
  const char* faces = "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80";  // 3 x 4 bytes
  for (int n = 0; n <= 14; ++n) {
    // The terminator counts as a one-byte character at offset 12.
    int within = n >= 13 ? 12 : (n >= 4 ? 4 * (n / 4) - 4 : 0);
    int floor = n >= 12 ? 12 : 4 * (n / 4);
    EXPECT_EQ(gen_mb_off_within(faces, n), within) << "n=" << n;
    EXPECT_EQ(gen_mb_off_floor(faces, n), floor) << "n=" << n;
    EXPECT_EQ(gen_mb_off_ceil(faces, n) % 4, 0) << "n=" << n;
  }
}

// When the engine's maximum is smaller than the locale's characters, the
// shortened scan can find no whole character: an assertion stop.
TEST_F(Utf8, MaximumTooSmallIsAnAssertion) {
  vektest::ChildResult r = vektest::run_in_child([] {
    gen_setlocale(LC_ALL, "C");  // engine maximum 1
    std::setlocale(LC_ALL, "C.UTF-8");
    gen_mb_off_within("\xc3\xa9\xc3\xa9", 3);
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("assertion: MB_CUR_MAX=1 too small"), std::string::npos) << r.err;
}

TEST_F(Utf8, WideConversions) {
  char buf[64];
  const char16_t* w = u"h\u00e9llo \U0001F600";
  EXPECT_EQ(gen_snprintf(buf, sizeof buf, "%ls|", w), 12);
  EXPECT_STREQ(buf, "h\xc3\xa9llo \xf0\x9f\x98\x80|");
  // The precision keeps whole characters only.
  EXPECT_EQ(gen_snprintf(buf, sizeof buf, "[%.2ls][%5.2ls]", w, w), 10);
  EXPECT_STREQ(buf, "[h][    h]");
  EXPECT_EQ(gen_snprintf(buf, sizeof buf, "%.3ls", w), 3);
  EXPECT_STREQ(buf, "h\xc3\xa9");
  EXPECT_EQ(gen_snprintf(buf, sizeof buf, "%3lc", 0x20AC), 3);
  EXPECT_STREQ(buf, "\xe2\x82\xac");
  EXPECT_EQ(gen_snprintf(buf, sizeof buf, "%5lc|", 0xE9), 6);
  EXPECT_STREQ(buf, "   \xc3\xa9|");
  const char16_t* p = u"\U0001F600";
  EXPECT_EQ(gen_wc_to_mb_next(buf, &p), 4);
  EXPECT_EQ(*p, 0);

  char* r = gen_mbs_reverse("a\xc3\xb1" "b\xf0\x9f\x98\x80");
  EXPECT_STREQ(r, "\xf0\x9f\x98\x80" "b\xc3\xb1" "a");
  gen_free(r);
  EXPECT_EQ(gen_mbs_reverse("a\xc3"), nullptr);  // broken character
}

}  // namespace
