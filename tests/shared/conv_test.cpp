// Number parsing, escapes and quoting, checksums, hexadecimal bytes and
// byte order: tables of cases, plus the 64-bit parsers run against the C
// library's strtoll/strtoull on random texts.

#include "gen_conv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "child.h"
#include "gen_mem.h"

namespace {

// A string answered by the library, taken over (and freed through the hook).
std::string take(char* s) {
  // A null answer becomes a visible text, because building a std::string from a null pointer is
  // undefined; an unexpected null then shows up as an ordinary mismatch.
  if (!s) return "<NULL>";
  // The copy has to be made before the release below, since the caller keeps the result after the
  // library's block is gone.
  std::string r(s);
  gen_hook_free(s);
  return r;
}

// ---- Numbers ----------------------------------------------------------------

TEST(GenStrtoll, Table) {
  // An end of 0 means that no digit was converted, and then skipped blanks and signs are given
  // back too, as for "+" and "- 1". In the first row two blanks, the sign and two digits put end
  // at 5. On overflow the value sticks at the limit but end still passes the whole run of digits:
  // 23 for the row of nines.
  const struct {
    const char* s;
    int base;
    int64_t value;
    int end;  // offset of *end
    int err;
  } cases[] = {
      {"  -12abc", 10, -12, 5, 0},
      {"0x1F", 0, 31, 4, 0},
      {"017", 0, 15, 3, 0},
      {"0xz", 0, 0, 0, 0},
      {"08", 0, 0, 1, 0},
      {"-0x10", 0, -16, 5, 0},
      {"0X1f", 16, 31, 4, 0},
      {"1f", 16, 31, 2, 0},
      {"0x", 16, 0, 0, 0},
      {"zz", 36, 1295, 2, 0},
      {"\b42", 10, 42, 3, 0},  // a backspace counts as white space
      {" \t\n\v\f\r+7", 10, 7, 8, 0},
      {"", 10, 0, 0, 0},
      {"+", 10, 0, 0, 0},
      {"- 1", 10, 0, 0, 0},
      {"9223372036854775807", 10, INT64_MAX, 19, 0},
      {"9223372036854775808", 10, INT64_MAX, 19, ERANGE},
      {"-9223372036854775808", 10, INT64_MIN, 20, 0},
      {"-9223372036854775809", 10, INT64_MIN, 20, ERANGE},
      {"99999999999999999999999x", 10, INT64_MAX, 23, ERANGE},
      {"-0x8000000000000000", 0, INT64_MIN, 19, 0},
      {"0xFFFFFFFFFFFFFFFF", 0, INT64_MAX, 18, ERANGE},
      {"12", 1, 0, 0, EINVAL},
      {"12", 37, 0, 0, EINVAL},
      {"  -12", -1, 0, 0, EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.s + "' base " + std::to_string(c.base));
    char* end = nullptr;
    // A successful call is expected to leave errno as it was, so an ERANGE from the row before
    // would be mistaken for this row's answer without the reset.
    errno = 0;
    EXPECT_EQ(gen_strtoll(c.s, &end, c.base), c.value);
    // For a bad base the offset is 0, which means end is set to the start of the text, even before
    // the blanks of "  -12".
    EXPECT_EQ(end - c.s, c.end);
    EXPECT_EQ(errno, c.err);
    errno = 0;
    EXPECT_EQ(gen_strtoll(c.s, nullptr, c.base), c.value);  // end may be NULL
  }
}

TEST(GenStrtoull, Table) {
  // A minus sign negates modulo 2^64 and is no error: "-1" gives UINT64_MAX, and
  // "-18446744073709551615" gives 1. A magnitude that does not fit is not negated:
  // "-18446744073709551616" gives UINT64_MAX with ERANGE.
  const struct {
    const char* s;
    int base;
    uint64_t value;
    int end;
    int err;
  } cases[] = {
      {"18446744073709551615", 10, UINT64_MAX, 20, 0},
      {"18446744073709551616", 10, UINT64_MAX, 20, ERANGE},
      {"-18446744073709551616", 10, UINT64_MAX, 21, ERANGE},
      {"-1", 10, UINT64_MAX, 2, 0},
      {"-18446744073709551615", 10, 1, 21, 0},
      {"0xFFFFFFFFFFFFFFFF", 16, UINT64_MAX, 18, 0},
      {"0x10000000000000000", 0, UINT64_MAX, 19, ERANGE},
      {"0777", 0, 0777, 4, 0},
      {"\b\b1", 0, 1, 3, 0},
      {"0xg", 0, 0, 0, 0},
      {"5", 37, 0, 0, EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.s + "' base " + std::to_string(c.base));
    char* end = nullptr;
    // The rows that expect 0 rely on this reset, since success does not clear errno.
    errno = 0;
    EXPECT_EQ(gen_strtoull(c.s, &end, c.base), c.value);
    EXPECT_EQ(end - c.s, c.end);
    EXPECT_EQ(errno, c.err);
  }
}

TEST(GenStrtoul, ThirtyTwoBitTable) {
  // The limit is 32 bits whatever the width of the platform's unsigned long: "4294967296" already
  // overflows. The minus sign works modulo 2^32, so "-4294967295" gives 1. A bare "0x" in base 16
  // ends at 1 here, but at 0 in the gen_strtoll table.
  const struct {
    const char* s;
    int base;
    uint32_t value;
    int end;
    int err;
  } cases[] = {
      {"-1", 10, 0xFFFFFFFFu, 2, 0},
      {"4294967295", 10, 0xFFFFFFFFu, 10, 0},
      {"4294967296", 10, 0xFFFFFFFFu, 10, ERANGE},
      {"-4294967296", 10, 0xFFFFFFFFu, 11, ERANGE},
      {"99999999999999999999999999", 10, 0xFFFFFFFFu, 26, ERANGE},
      {"-4294967295", 10, 1, 11, 0},
      {"  +0x10", 0, 16, 7, 0},
      {"0x", 16, 0, 1, 0},  // the 0 alone, as in the C library
      {"0x", 0, 0, 1, 0},
      {"010", 0, 8, 3, 0},
      {"z", 36, 35, 1, 0},
      {"", 10, 0, 0, 0},
      {"12", 1, 0, 0, EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.s + "' base " + std::to_string(c.base));
    char* end = nullptr;
    errno = 0;
    EXPECT_EQ(gen_strtoul(c.s, &end, c.base), c.value);
    EXPECT_EQ(end - c.s, c.end);
    EXPECT_EQ(errno, c.err);
  }
  // The pointer starts as a non-null value that is never dereferenced, so the null expected below
  // can only have been stored by the call.
  char* end = reinterpret_cast<char*>(1);
  EXPECT_EQ(gen_strtoul(nullptr, &end, 10), 0u);
  EXPECT_EQ(end, nullptr);
  // Null text gives 0 in the 32-bit parsers, while the 64-bit ones treat it as fatal.
  EXPECT_EQ(gen_strtoi(nullptr, nullptr, 10), 0);

  // The signed form keeps the low 32 bits of the unsigned result and does not stop at INT32_MAX:
  // 4294967295 is 0xFFFFFFFF and reads as -1, and 2147483648 is 0x80000000 and reads as INT32_MIN.
  EXPECT_EQ(gen_strtoi("4294967295", nullptr, 10), -1);
  EXPECT_EQ(gen_strtoi("-1", nullptr, 10), -1);
  EXPECT_EQ(gen_strtoi("2147483648", nullptr, 10), INT32_MIN);
  EXPECT_EQ(gen_strtoi("-7", nullptr, 0), -7);
}

TEST(GenStrtoll, NullTextIsFatal) {
  // The call ends its process with status 1, so it runs in a child; the parent then checks the
  // status and the captured error text.
  auto r = vektest::run_in_child([] { gen_strtoll(nullptr, nullptr, 10); });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, ::testing::HasSubstr("gen_strtoll(): str is NULL"));
  r = vektest::run_in_child([] { gen_strtoull(nullptr, nullptr, 10); });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, ::testing::HasSubstr("gen_strtoull(): str is NULL"));
}

TEST(GenLlabs, Values) {
  EXPECT_EQ(gen_llabs(-5), 5);
  EXPECT_EQ(gen_llabs(7), 7);
  EXPECT_EQ(gen_llabs(0), 0);
  EXPECT_EQ(gen_llabs(INT64_MIN + 1), INT64_MAX);
  // INT64_MIN has no positive counterpart in 64 bits and comes back unchanged, so a caller cannot
  // rely on a result of at least 0.
  EXPECT_EQ(gen_llabs(INT64_MIN), INT64_MIN);
}

// Random texts that look like numbers often enough to matter: white space,
// a sign, a prefix, a run of digits (long enough to overflow), junk.
std::string random_number_text(std::mt19937_64& rng) {
  static const char ws[] = " \t\n\v\f\r";
  // The ten decimal digits must stay in front, because the decimal case below draws from the first
  // ten characters of this set.
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFXZ";
  static const char junk[] = " +-0xX9azZ.\t";
  // Callers pass sizeof minus 1 to keep the terminating NUL out of the draw; a NUL inside the text
  // would cut it short for the C parsers.
  auto pick = [&](const char* set, size_t n) { return set[rng() % n]; };
  std::string s;
  for (int i = rng() % 3; i > 0; --i) s += pick(ws, sizeof ws - 1);
  switch (rng() % 4) {
    case 0: s += '-'; break;
    case 1: s += '+'; break;
    default: break;
  }
  switch (rng() % 5) {
    case 0: s += "0x"; break;
    case 1: s += "0X"; break;
    case 2: s += '0'; break;
    default: break;
  }
  // Up to 25 digits are drawn. Since 2^64 has 20 decimal and 17 hexadecimal digits, longer runs
  // overflow both parsers and reach the ERANGE paths.
  const int len = static_cast<int>(rng() % 26);
  const bool decimal = rng() % 2;
  for (int i = 0; i < len; ++i) s += decimal ? pick(digits, 10) : pick(digits, sizeof digits - 1);
  for (int i = rng() % 3; i > 0; --i) s += pick(junk, sizeof junk - 1);
  return s;
}

// The texts where the system's parsers are meant to differ from the C
// library: "0x" without a hexadecimal digit after it (the C library takes
// the 0, here no digit is taken).  Backspaces, the other difference, are
// not generated.
bool documented_difference(const std::string& s, int base) {
  // In the other bases "0x" is no prefix: the x is either a digit, as in base 36, or the character
  // where parsing stops, and both libraries agree on that.
  if (base != 0 && base != 16) return false;
  // The scan follows the order of a parser: white space, at most one sign, then the prefix. For "
  // -0xg" it stops at offset 3, finds "0x", sees that g is no hexadecimal digit and answers true.
  size_t i = 0;
  while (i < s.size() && std::strchr(" \t\n\v\f\r", s[i])) ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    // A text that ends right after the prefix counts as well; testing the length first keeps the
    // index inside the string.
    return i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 2]));
  }
  return false;
}

int random_base(std::mt19937_64& rng) {
  // Repeated entries make the bases 0, 10 and 16 more frequent, and 1 and 37 bring in the two
  // nearest invalid bases.
  static const int bases[] = {0, 0, 10, 10, 16, 16, 8, 2, 36, 1, 37};
  // One draw in four covers the whole valid range: 2 plus 0 to 34 gives 2 to 36.
  if (rng() % 4 == 0) return 2 + static_cast<int>(rng() % 35);
  return bases[rng() % std::size(bases)];
}

TEST(GenStrtoll, AgreesWithTheCLibraryOnRandomTexts) {
  std::mt19937_64 rng(20240611);
  // The seed is fixed, so a failing text turns up again at the same step of every run.
  int compared = 0;
  for (int i = 0; i < 100000; ++i) {
    const std::string s = random_number_text(rng);
    const int base = random_base(rng);
    if (documented_difference(s, base)) continue;
    const bool valid_base = base == 0 || (base >= 2 && base <= 36);
    char *end_gen = nullptr, *end_c = nullptr;
    errno = 0;
    const int64_t v_gen = gen_strtoll(s.c_str(), &end_gen, base);
    // errno is saved at once, before the other library's call or an assertion can change it.
    const int err_gen = errno;
    errno = 0;
    const long long v_c = std::strtoll(s.c_str(), &end_c, base);
    const int err_c = errno;
    ASSERT_EQ(v_gen, v_c) << "'" << s << "' base " << base;
    ASSERT_EQ(err_gen, err_c) << "'" << s << "' base " << base;
    // The C library leaves end alone for a bad base; here it is the text.
    if (valid_base) {
      ASSERT_EQ(end_gen, end_c) << "'" << s << "' base " << base;
    }

    // The same text and base go through the unsigned pair, which differs for minus signs and for
    // values above INT64_MAX.
    errno = 0;
    const uint64_t u_gen = gen_strtoull(s.c_str(), &end_gen, base);
    const int uerr_gen = errno;
    errno = 0;
    const unsigned long long u_c = std::strtoull(s.c_str(), &end_c, base);
    const int uerr_c = errno;
    ASSERT_EQ(u_gen, u_c) << "'" << s << "' base " << base;
    ASSERT_EQ(uerr_gen, uerr_c) << "'" << s << "' base " << base;
    if (valid_base) {
      ASSERT_EQ(end_gen, end_c) << "'" << s << "' base " << base;
    }
    ++compared;
  }
  // This guards the filter above: were it to skip 10000 or more of the 100000 texts, the loop
  // would still pass while testing much less.
  EXPECT_GT(compared, 90000);
}

// ---- Checksums and hexadecimal ----------------------------------------------

TEST(GenCrc, KnownVectors) {
  EXPECT_EQ(gen_crc32("abc", 3), 0x352441C2u);
  EXPECT_EQ(gen_crc32("123456789", 9), 0xCBF43926u);
  // The empty text gives 0 because the all-ones start value is inverted at the end with nothing
  // mixed in.
  EXPECT_EQ(gen_crc32("", 0), 0u);
  uint32_t crc = 0;
  // The most-significant-bit-first functions read their start value from crc and store the result
  // there; the default form also returns that pointer. This is why crc is set to 0 again before
  // the next call.
  EXPECT_EQ(gen_crc32_msb_default("123456789", 9, &crc), &crc);
  EXPECT_EQ(crc, 0xB1C13D60u);
  crc = 0;
  gen_crc32_msb("123456789", 9, &crc, 0x04C11DB7u);
  EXPECT_EQ(crc, 0x89A1897Fu);  // CRC-32/MPEG-2 without its all-ones start
  // The update form chains without inversions.
  const uint32_t part = gen_crc32_update("1234", 4, 0xFFFFFFFFu);
  // One inversion after the last part gives the value of the single call over "123456789";
  // inverting after the first part as well would break the chain.
  EXPECT_EQ(~gen_crc32_update("56789", 5, part), 0xCBF43926u);
  EXPECT_EQ(gen_crc_lsb("123456789", 9, 0, 0xA001), 0xBB3Du);  // CRC-16/ARC
}

TEST(GenHex, EncodeDecode) {
  // The low half of each byte is written first, so 0x12 becomes "21" and 0xAB becomes "ba", the
  // reverse of the usual notation.
  const unsigned char bytes[] = {0x12, 0xAB, 0x00, 0xF0};
  EXPECT_EQ(take(gen_hex_encode(bytes, 2)), "21ba");
  EXPECT_EQ(take(gen_hex_encode(bytes, 4)), "21ba000f");
  EXPECT_EQ(take(gen_hex_encode(bytes, 0)), "");

  // The count starts at a wrong value, so the 4 expected below must have been stored by the call.
  size_t n = 99;
  unsigned char* b = gen_hex_decode("21bA000f", &n);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::memcmp(b, bytes, 4), 0);
  gen_hook_free(b);

  b = gen_hex_decode("21b", &n);  // an odd last digit is ignored
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(b[0], 0x12);
  gen_hook_free(b);

  // Empty text is valid and gives a block that must still be freed, with a count of 0; a null
  // result is kept for bad digits and null text.
  b = gen_hex_decode("", &n);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(n, 0u);
  gen_hook_free(b);

  EXPECT_EQ(gen_hex_decode("2g", &n), nullptr);
  EXPECT_EQ(gen_hex_decode("21 a", &n), nullptr);
  EXPECT_EQ(gen_hex_decode(nullptr, &n), nullptr);

  // The refused characters include the neighbours of the accepted ranges: '/' comes just before
  // '0', and 'g' and 'G' just after 'f' and 'F'.
  const struct {
    int c, v;
  } digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
                {'g', -1}, {'G', -1}, {' ', -1}, {0, -1},  {0xE9, -1}, {'/', -1}};
  for (const auto& d : digits) EXPECT_EQ(gen_hexdigit_value(d.c), d.v) << d.c;
}

TEST(GenHex, RandomRoundTrip) {
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    std::vector<unsigned char> v(rng() % 40);
    for (auto& c : v) c = static_cast<unsigned char>(rng());
    char* text = gen_hex_encode(v.data(), v.size());
    size_t n = 0;
    unsigned char* back = gen_hex_decode(text, &n);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(n, v.size());
    // An empty vector may have a null data pointer, which memcmp must not be given even for a
    // length of 0.
    EXPECT_TRUE(v.empty() || std::memcmp(back, v.data(), n) == 0);
    gen_hook_free(text);
    gen_hook_free(back);
  }
}

// ---- Escapes and quoting ----------------------------------------------------

TEST(GenParseEscape, Table) {
  // Octal escapes take at most three digits and hexadecimal ones at most two. "\1234" reads 123
  // octal, which is 83 or 'S', and leaves the 4. "\777" is 511 and is cut to its low byte, 0xFF. A
  // lone backspace-style prefix is not special: a single backslash advances by 1 and the empty
  // text by 0, so the cursor stops at the terminator.
  const struct {
    const char* s;
    int value;
    int advance;
  } cases[] = {
      {"\\101", 'A', 4}, {"\\x4g", 4, 3},    {"\\q", 'q', 2},   {"\\", 0, 1},
      {"\\x", 0, 2},     {"\\xfff", 0xFF, 4}, {"\\x41", 'A', 4}, {"\\777", 0xFF, 4},
      {"\\1234", 'S', 4}, {"\\0", 0, 2},     {"\\8", '8', 2},   {"\\a", 7, 2},
      {"\\b", 8, 2},     {"\\f", 12, 2},     {"\\n", 10, 2},    {"\\r", 13, 2},
      {"\\t", 9, 2},     {"\\v", 11, 2},     {"\\\\", '\\', 2}, {"\\?", '?', 2},
      {"\\'", '\'', 2},  {"\\\"", '"', 2},   {"a", 'a', 1},     {"\xE9", 0xE9, 1},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s);
    const char* p = c.s;
    EXPECT_EQ(gen_parse_escape(&p), c.value);
    EXPECT_EQ(p - c.s, c.advance);
  }
}

TEST(GenQuoting, Table) {
  // Quoting leaves the newline as it is and escapes just the inner quote, while gen_escape_string
  // on the next line writes the newline as \n and adds no outer quotes.
  EXPECT_EQ(take(gen_quote_string("a\n\"b")), "\"a\n\\\"b\"");
  EXPECT_EQ(take(gen_escape_string("a\n\"b")), "a\\n\\\"b");
  EXPECT_EQ(take(gen_escape_string("\x01\x02\x03\t\r\a\b\v\f\x04")),
            "\\1\\2\\3\\t\\r\\a\\b\\v\\f\x04");
  EXPECT_EQ(take(gen_quote_string_single("it's \\ \"x\"")), "'it\\'s \\\\ \\\"x\\\"'");
  // With a last argument of 0 the tab stays raw. The second argument is the quote character, and
  // passing 0 for it, as two lines below, adds no quotes.
  EXPECT_EQ(take(gen_escape_quoted("x\ty", '|', 0)), "|x\ty|");
  EXPECT_EQ(take(gen_escape_quoted("", '"', 1)), "\"\"");
  EXPECT_EQ(take(gen_escape_quoted("caf\xC3\xA9", 0, 1)), "caf\xC3\xA9");
  EXPECT_EQ(gen_quote_string(nullptr), nullptr);
  EXPECT_EQ(gen_escape_string(nullptr), nullptr);

  EXPECT_EQ(take(gen_unquote_string("\"a\\\"b\"")), "a\"b");
  EXPECT_EQ(take(gen_unquote_string("'a b'")), "a b");
  // Without quotes around it the text still has its escapes decoded, and the inner quote stays.
  EXPECT_EQ(take(gen_unquote_string("a\\tb\"c")), "a\tb\"c");
  EXPECT_EQ(take(gen_unquote_string("")), "");
  // A missing closing quote is accepted, and a backslash with nothing after it is dropped.
  EXPECT_EQ(take(gen_unquote_string("\"ends\\")), "ends");
  // Double quotes are removed wherever they stand, not just at the ends; single quotes are
  // ordinary characters to this function.
  EXPECT_EQ(take(gen_unquote_double("ab\"cd")), "abcd");
  EXPECT_EQ(take(gen_unquote_double("'a\"b'")), "'ab'");
  EXPECT_EQ(take(gen_unquote_single("'x\\'y'")), "x'y");
  EXPECT_EQ(take(gen_unescape_string("\\x41\\102\\q\"")), "ABq\"");
  // With a last argument of 0 the backslash is an ordinary character: it stays, and the quote
  // after it is removed like the others.
  EXPECT_EQ(take(gen_unquote_core("a\"b\\\"", '"', 0)), "ab\\");
  EXPECT_EQ(gen_unquote_string(nullptr), nullptr);
  EXPECT_EQ(gen_unquote_core(nullptr, '"', 1), nullptr);
  EXPECT_EQ(gen_unescape_string(nullptr), nullptr);

  EXPECT_EQ(gen_needs_quotes("a b"), 1);
  EXPECT_EQ(gen_needs_quotes("a\"b"), 1);
  EXPECT_EQ(gen_needs_quotes("a\tb"), 0);
  EXPECT_EQ(gen_needs_quotes(nullptr), 0);
  // The last argument picks the style: 1 gives double quotes with inner ones escaped, 0 gives
  // single quotes with inner double quotes left alone.
  EXPECT_EQ(take(gen_quote_if_needed("a b", 1)), "\"a b\"");
  EXPECT_EQ(take(gen_quote_if_needed("a \"b\"", 1)), "\"a \\\"b\\\"\"");
  EXPECT_EQ(take(gen_quote_if_needed("a \"b\"", 0)), "'a \"b\"'");
  // Text that needs no quotes also comes back as a block to be freed, since take() releases it.
  EXPECT_EQ(take(gen_quote_if_needed("ab", 1)), "ab");
  EXPECT_EQ(gen_quote_if_needed(nullptr, 1), nullptr);

  // Stripping depends on the first character: "abc'" keeps its last quote, while "'abc" loses its
  // first. Of the escapes, \n stays as two characters, but an escaped quote loses its backslash.
  EXPECT_EQ(take(gen_strip_quotes("'abc'")), "abc");
  EXPECT_EQ(take(gen_strip_quotes("'abc")), "abc");
  EXPECT_EQ(take(gen_strip_quotes("'")), "");
  EXPECT_EQ(take(gen_strip_quotes("''")), "");
  EXPECT_EQ(take(gen_strip_quotes("'a\\n'")), "a\\n");
  EXPECT_EQ(take(gen_strip_quotes("\"a\\\"b\"")), "a\"b");
  EXPECT_EQ(take(gen_strip_quotes("abc'")), "abc'");
  EXPECT_EQ(gen_strip_quotes(nullptr), nullptr);
}

TEST(GenQuoting, RandomRoundTrips) {
  std::mt19937 rng(99);
  for (int i = 0; i < 2000; ++i) {
    std::string s(rng() % 20, ' ');
    // The characters run from 1 to 127; a 0 would end the C text early.
    for (auto& c : s) c = static_cast<char>(1 + rng() % 127);
    // The inner take() result is a temporary that lives until the end of the full expression, so
    // its c_str() stays valid during the outer call.
    EXPECT_EQ(take(gen_unquote_string(take(gen_quote_string(s.c_str())).c_str())), s);
    // The short forms \1 to \3 read back only when no octal digit follows,
    // so the escaped round trip leaves those three characters out.
    for (auto& c : s)
      if (c >= 1 && c <= 3) c = 'k';
    // With byte 1 followed by the digit 2, the escaped text would be \12, which reads back as the
    // single byte 10.
    EXPECT_EQ(take(gen_unescape_string(take(gen_escape_string(s.c_str())).c_str())), s);
  }
}

// ---- Byte order -------------------------------------------------------------

TEST(GenByteOrder, Values) {
  unsigned char b[4] = {};
  // The last argument selects the order: 1 stores the highest byte first, 0 the lowest.
  EXPECT_EQ(gen_put_u32(0x11223344, b, 1), 1);
  EXPECT_EQ(b[0], 0x11);
  EXPECT_EQ(b[3], 0x44);
  uint32_t v = 0;
  EXPECT_EQ(gen_get_u32(b, &v, 1), 1);
  EXPECT_EQ(v, 0x11223344u);
  EXPECT_EQ(gen_get_u32(b, &v, 0), 1);
  EXPECT_EQ(v, 0x44332211u);
  EXPECT_EQ(gen_put_u32(0x11223344, b, 0), 1);
  EXPECT_EQ(b[0], 0x44);
  EXPECT_EQ(b[3], 0x11);
  EXPECT_EQ(gen_put_u32(1, nullptr, 0), 0);
  EXPECT_EQ(gen_get_u32(nullptr, &v, 0), 0);
  EXPECT_EQ(gen_get_u32(b, nullptr, 0), 0);

  // The upper half of the argument is ignored: just 0x5678 is swapped, giving 0x7856.
  EXPECT_EQ(gen_bswap16(0x12345678u), 0x7856u);
  EXPECT_EQ(gen_bswap32(0x12345678u), 0x78563412u);
  EXPECT_EQ(gen_bswap64(0x0102030405060708ull), 0x0807060504030201ull);
}

TEST(GenByteOrder, SwitchEndian) {
  unsigned char b[6] = {1, 2, 3, 4, 5, 6};
  // The buffer is changed in place, so each step starts from the one before: in units of 3, {2,1,4
  // | 3,6,5} becomes {4,1,2 | 5,6,3}. Units of 1 change nothing and still succeed.
  EXPECT_EQ(gen_switch_endian(b, 6, 2), 1);
  EXPECT_EQ(std::vector<unsigned char>(b, b + 6), (std::vector<unsigned char>{2, 1, 4, 3, 6, 5}));
  EXPECT_EQ(gen_switch_endian(b, 6, 1), 1);
  EXPECT_EQ(std::vector<unsigned char>(b, b + 6), (std::vector<unsigned char>{2, 1, 4, 3, 6, 5}));
  EXPECT_EQ(gen_switch_endian(b, 6, 3), 1);
  EXPECT_EQ(std::vector<unsigned char>(b, b + 6), (std::vector<unsigned char>{4, 1, 2, 5, 6, 3}));
  unsigned char c[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(gen_switch_endian(c, 8, 8), 1);
  EXPECT_EQ(c[0], 8);
  EXPECT_EQ(c[7], 1);

  // Refusals print the error and leave the buffer alone.
  const char* msg = "[gen_switch_endian] null buf or unit_size does not divide buf_size evenly";
  for (int which = 0; which < 3; ++which) {
    // A refusal returns 0 and does not end the process; the child is there so that its error
    // output can be captured.
    auto r = vektest::run_in_child([which] {
      unsigned char d[6] = {1, 2, 3, 4, 5, 6};
      int rc = which == 0 ? gen_switch_endian(d, 6, 4)
               : which == 1 ? gen_switch_endian(d, 6, 0)
                            : gen_switch_endian(nullptr, 6, 2);
      const unsigned char same[6] = {1, 2, 3, 4, 5, 6};
      // Status 0 stands for both a refused call and an untouched buffer, so the parent's single
      // check covers the two.
      std::exit(rc == 0 && std::memcmp(d, same, 6) == 0 ? 0 : 9);
    });
    EXPECT_EQ(r.exit_code, 0) << which;
    EXPECT_THAT(r.err, ::testing::HasSubstr(msg)) << which;
    EXPECT_THAT(r.err, ::testing::HasSubstr("error")) << which;
  }
}

}  // namespace
