// Number parsing, escapes and quoting, checksums, hexadecimal bytes and
// byte order.

#include "gen_conv.h"

#include <cerrno>
#include <cstring>

#include "gen_mem.h"
#include "gen_out.h"
#include "gen_str.h"
#include "mt_vsprintf.h"

namespace {

// Value of a digit in bases up to 36, or 99 for a character that is none.
int digit_value(unsigned char c) {
  // The value 99 is above every permitted base, so the digit loops stop at the terminator and at
  // any other character with the single test d >= base.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

bool is_hex_digit(unsigned char c) { return digit_value(c) < 16; }

char* alloc_text(size_t len) {
  // The extra byte is for the terminator, and calloc has already set it to zero.
  return static_cast<char*>(gen_hook_calloc(static_cast<uint64_t>(len) + 1, 1));
}

// What the 64-bit parsers share: white space, sign, base and prefix, then
// the digits.  `exact` selects the unsigned overflow test.
struct Parsed {
  uint64_t value = 0;
  bool negative = false;
  bool overflow = false;
  bool bad_base = false;
};

// Gives the magnitude and flags only; the callers apply sign and range. end receives the position
// after the last digit, or s itself when there were no digits.
Parsed parse64(const char* s, char** end, int base, bool exact) {
  Parsed r;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  while (*p == ' ' || (*p >= 8 && *p <= 13)) ++p;
  if (*p == '-') {
    r.negative = true;
    ++p;
  } else if (*p == '+') {
    ++p;
  }
  if (base != 0 && (base < 2 || base > 36)) {
    errno = EINVAL;
    if (end) *end = const_cast<char*>(s);
    r.bad_base = true;
    return r;
  }
  // The prefix is skipped without looking at what follows. For "0xg" no digits remain, so end goes
  // back to the start of the text, whereas gen_strtoul takes the 0 and stops at the x.
  const bool hex_prefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  if (base == 16) {
    if (hex_prefix) p += 2;
  } else if (base == 0) {
    if (hex_prefix) {
      base = 16;
      p += 2;
    } else if (p[0] == '0') {
      base = 8;
    } else {
      base = 10;
    }
  }
  const uint64_t ubase = static_cast<uint64_t>(base);
  const unsigned char* digits = p;
  for (;; ++p) {
    const int d = digit_value(*p);
    if (d >= base) break;
    if (exact) {
      // Tests exactly whether value * base + d would exceed UINT64_MAX, without computing the
      // product. In base 10 a value of 1844674407370955161 may still take the digit 5 but not 6.
      if (r.value > (UINT64_MAX - static_cast<uint64_t>(d)) / ubase) r.overflow = true;
    } else {
      // A slightly early test is enough for signed results: a value this large, once multiplied by
      // the base, is already far beyond 2^63.
      if (r.value >= UINT64_MAX / ubase) r.overflow = true;
    }
    // Goes on after an overflow, so that end lands behind the whole number; the value is then
    // meaningless and callers must look at the flag first.
    r.value = r.value * ubase + static_cast<uint64_t>(d);
  }
  if (end) *end = const_cast<char*>(p == digits ? s : reinterpret_cast<const char*>(p));
  return r;
}

// Appends one byte of an escaped text (or only counts when out is NULL).
struct Writer {
  char* out = nullptr;
  size_t n = 0;
  void put(char c) {
    // With out null only n grows. escape_into can thus run once to measure and again to write, and
    // both passes must get the same arguments.
    if (out) out[n] = c;
    ++n;
  }
};

// The escape letter written for a control character, or 0.
char control_escape(unsigned char c) {
  switch (c) {
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    case '\a': return 'a';
    case '\b': return 'b';
    case '\v': return 'v';
    case '\f': return 'f';
    case 1: return '1';
    case 2: return '2';
    case 3: return '3';
    default: return 0;
  }
}

void escape_into(Writer& w, const char* s, int quote, int controls) {
  if (quote) w.put(static_cast<char>(quote));
  const char* p = s;
  while (*p) {
    // Multibyte characters are handled first because in some encodings a later byte can equal a
    // backslash or quote, and escaping it would split the character.
    const int m = gen_mblen(p);
    if (m > 1) {
      // A character of several bytes is copied unchanged (stopping at a
      // terminator should the locale's length overstate what is there).
      for (int i = 0; i < m && *p; ++i) w.put(*p++);
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(*p++);
    // Both kinds of quote are escaped whichever one encloses the text, and also when there is
    // none.
    if (c == '\\' || c == '"' || c == '\'') {
      w.put('\\');
      w.put(static_cast<char>(c));
      continue;
    }
    const char e = controls ? control_escape(c) : 0;
    if (e) {
      w.put('\\');
      w.put(e);
    } else {
      w.put(static_cast<char>(c));
    }
  }
  if (quote) w.put(static_cast<char>(quote));
}

}  // namespace

// ---- Numbers ----------------------------------------------------------

uint32_t gen_strtoul(const char* s, char** end, int base) {
  // A null text is taken as 0 here, with end set to null; the 64-bit parsers call gen_fatal
  // instead.
  if (!s) {
    if (end) *end = nullptr;
    return 0;
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  while (*p == ' ' || (*p >= 9 && *p <= 13)) ++p;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  } else if (*p == '+') {
    ++p;
  }
  if (base != 0 && (base < 2 || base > 36)) {
    errno = EINVAL;
    if (end) *end = const_cast<char*>(s);
    return 0;
  }
  // As in the C library, a 0x prefix counts only before a hexadecimal digit;
  // otherwise the 0 alone is the number.
  const bool hex_prefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && is_hex_digit(p[2]);
  if (base == 0) {
    if (hex_prefix) {
      base = 16;
      p += 2;
    } else {
      base = p[0] == '0' ? 8 : 10;
    }
  } else if (base == 16 && hex_prefix) {
    p += 2;
  }
  const unsigned char* digits = p;
  uint64_t value = 0;
  bool overflow = false;
  for (;; ++p) {
    const int d = digit_value(*p);
    if (d >= base) break;
    // At most 0xFFFFFFFF is multiplied by at most 36, so the 64-bit value cannot wrap before the
    // test sees it. After an overflow the digits are still consumed, but no longer added.
    if (!overflow) {
      value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
      if (value > 0xFFFFFFFFu) overflow = true;
    }
  }
  if (end) *end = const_cast<char*>(p == digits ? s : reinterpret_cast<const char*>(p));
  if (overflow) {
    errno = ERANGE;
    return 0xFFFFFFFFu;
  }
  const uint32_t v = static_cast<uint32_t>(value);
  // A minus sign wraps modulo 2^32, so "-1" gives 0xFFFFFFFF without an error. On overflow the
  // sign plays no part.
  return negative ? static_cast<uint32_t>(0u - v) : v;
}

// Reinterprets the unsigned result: "-5" gives -5, "2147483648" gives INT32_MIN, and a number that
// overflows 32 bits gives -1 with errno set to ERANGE.
int32_t gen_strtoi(const char* s, char** end, int base) {
  return static_cast<int32_t>(gen_strtoul(s, end, base));
}

int64_t gen_strtoll(const char* s, char** end, int base) {
  if (!s) {
    gen_fatal(1, "gen_strtoll(): str is NULL");
    return 0;
  }
  const Parsed r = parse64(s, end, base, false);
  if (r.bad_base) return 0;
  // The negative range reaches one further, so "-9223372036854775808" is accepted while the same
  // digits without the sign give INT64_MAX and ERANGE.
  const uint64_t limit = r.negative ? (1ull << 63) : (1ull << 63) - 1;
  if (!r.overflow && r.value <= limit) {
    // Negated as unsigned, since a magnitude of 2^63 has no positive int64_t to negate.
    return r.negative ? static_cast<int64_t>(0 - r.value) : static_cast<int64_t>(r.value);
  }
  errno = ERANGE;
  return r.negative ? INT64_MIN : INT64_MAX;
}

uint64_t gen_strtoull(const char* s, char** end, int base) {
  if (!s) {
    gen_fatal(1, "gen_strtoull(): str is NULL");
    return 0;
  }
  const Parsed r = parse64(s, end, base, true);
  if (r.bad_base) return 0;
  if (r.overflow) {
    errno = ERANGE;
    return UINT64_MAX;
  }
  // As with C's strtoull, a minus sign wraps: "-1" gives UINT64_MAX and errno is left alone.
  return r.negative ? 0 - r.value : r.value;
}

int64_t gen_llabs(int64_t v) {
  // Going through unsigned avoids signed overflow. INT64_MIN has no positive counterpart and comes
  // back unchanged.
  return v < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : v;
}

// ---- Checksums and hexadecimal ----------------------------------------

uint32_t* gen_crc32_msb(const void* buf, size_t n, uint32_t* crc, uint32_t poly) {
  if (!crc) return crc;
  const unsigned char* p = static_cast<const unsigned char*>(buf);
  uint32_t c = *crc;
  for (size_t i = 0; p && i < n; ++i) {
    uint32_t b = static_cast<uint32_t>(p[i]) << 24;
    for (int k = 0; k < 8; ++k) {
      // Compares the top bits of checksum and data, then shifts both. Starting from 0, the single
      // byte 0x01 meets seven zero bits and then a one, which leaves exactly poly.
      c = ((c ^ b) & 0x80000000u) ? (c << 1) ^ poly : c << 1;
      b <<= 1;
    }
  }
  *crc = c;
  return crc;
}

uint32_t* gen_crc32_msb_default(const void* buf, size_t n, uint32_t* crc) {
  return gen_crc32_msb(buf, n, crc, 0x10211021u);
}

// The mirrored form: lowest bit first, shifting right, with poly given in reversed bit order. A
// null buffer returns init unchanged.
uint32_t gen_crc_lsb(const void* buf, size_t n, uint32_t init, uint32_t poly) {
  const unsigned char* p = static_cast<const unsigned char*>(buf);
  uint32_t c = init;
  for (size_t i = 0; p && i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ poly : c >> 1;
  }
  return c;
}

// The common CRC-32, with all ones at the start and an inversion at the end; "123456789" gives
// 0xCBF43926.
uint32_t gen_crc32(const void* buf, size_t n) {
  return ~gen_crc_lsb(buf, n, 0xFFFFFFFFu, 0xEDB88320u);
}

// Works on the raw register. To match gen_crc32 over several pieces, start with 0xFFFFFFFF, pass
// each result on, and invert the last one.
uint32_t gen_crc32_update(const void* buf, size_t n, uint32_t crc) {
  return gen_crc_lsb(buf, n, crc, 0xEDB88320u);
}

char* gen_hex_encode(const void* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  if (!bytes && n) return nullptr;
  // Keeps 2 * n plus the terminator from wrapping around size_t.
  if (n > (SIZE_MAX - 1) / 2) return nullptr;
  char* out = alloc_text(2 * n);
  if (!out) return nullptr;
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < n; ++i) {
    // The low half of each byte comes first, so 0x1F is written as "f1". gen_hex_decode expects
    // this order; the two must change together.
    out[2 * i] = digits[p[i] & 15];
    out[2 * i + 1] = digits[p[i] >> 4];
  }
  out[2 * n] = '\0';
  return out;
}

int gen_hexdigit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads pairs as gen_hex_encode writes them: "f1" gives 0x1F. An odd last character is ignored. A
// character that is no hexadecimal digit makes the result null although *n already holds the
// count, so callers must test the pointer.
unsigned char* gen_hex_decode(const char* text, size_t* n) {
  if (!text) {
    if (n) *n = 0;
    return nullptr;
  }
  const size_t len = std::strlen(text);
  const size_t count = len / 2;
  if (n) *n = count;
  // One byte more than the text so that an empty text still answers a buffer.
  auto* out = static_cast<unsigned char*>(gen_hook_calloc(static_cast<uint64_t>(len) + 1, 1));
  if (!out) return nullptr;
  for (size_t i = 0; i < count; ++i) {
    const int lo = gen_hexdigit_value(static_cast<unsigned char>(text[2 * i]));
    const int hi = gen_hexdigit_value(static_cast<unsigned char>(text[2 * i + 1]));
    if (lo < 0 || hi < 0) {
      gen_hook_free(out);
      return nullptr;
    }
    out[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return out;
}

// ---- Escapes and quoting ----------------------------------------------

int gen_parse_escape(const char** pp) {
  if (!pp || !*pp) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(*pp);
  if (*p == '\0') return 0;  // nothing to take: stay at the terminator
  if (*p != '\\') {
    *pp += 1;
    return *p;
  }
  ++p;
  int c = *p;
  switch (c) {
    case '\0':
      *pp = reinterpret_cast<const char*>(p);
      return 0;
    case 'a': c = 7; ++p; break;
    case 'b': c = 8; ++p; break;
    case 'f': c = 12; ++p; break;
    case 'n': c = 10; ++p; break;
    case 'r': c = 13; ++p; break;
    case 't': c = 9; ++p; break;
    case 'v': c = 11; ++p; break;
    case 'x': {
      ++p;
      int v = 0;
      // Takes at most two digits, so "\x414" gives 65 and leaves the 4. With no digit after the x
      // the value is 0.
      for (int i = 0; i < 2 && is_hex_digit(*p); ++i, ++p) v = v * 16 + digit_value(*p);
      c = v & 0xFF;
      break;
    }
    default:
      if (c >= '0' && c <= '7') {
        int v = 0;
        // Up to three octal digits: \101 gives 65. \777 makes 511, which the mask reduces to 255.
        for (int i = 0; i < 3 && *p >= '0' && *p <= '7'; ++i, ++p) v = v * 8 + (*p - '0');
        c = v & 0xFF;
      } else {
        ++p;  // any other character stands for itself
      }
      break;
  }
  *pp = reinterpret_cast<const char*>(p);
  return c;
}

char* gen_escape_quoted(const char* s, int quote, int controls) {
  if (!s) return nullptr;
  // The first pass only counts, so the buffer fits exactly. With a double quote as delimiter, a"b
  // becomes "a\"b" and needs 6 bytes plus the terminator.
  Writer count;
  escape_into(count, s, quote, controls);
  Writer w;
  w.out = alloc_text(count.n);
  if (!w.out) return nullptr;
  escape_into(w, s, quote, controls);
  w.out[w.n] = '\0';
  return w.out;
}

char* gen_quote_string(const char* s) { return gen_escape_quoted(s, '"', 0); }
char* gen_quote_string_single(const char* s) { return gen_escape_quoted(s, '\'', 0); }
char* gen_escape_string(const char* s) { return gen_escape_quoted(s, 0, 1); }

char* gen_unquote_core(const char* s, int quote, int decode) {
  if (!s) return nullptr;
  // The input length is enough, because each escape takes at least as many bytes as the one it
  // yields.
  char* out = alloc_text(std::strlen(s));
  if (!out) return nullptr;
  size_t n = 0;
  const char* p = s;
  while (*p) {
    if (decode && *p == '\\') {
      const int c = gen_parse_escape(&p);
      if (c == 0 && *p == '\0') break;  // a backslash at the very end
      out[n++] = static_cast<char>(c);
      continue;
    }
    // Drops the quote character wherever it stands, not just at the ends: "a"b gives ab. A quote
    // written as an escape was handled above and is kept.
    if (quote && static_cast<unsigned char>(*p) == static_cast<unsigned char>(quote)) {
      ++p;
      continue;
    }
    out[n++] = *p++;
  }
  out[n] = '\0';
  return out;
}

char* gen_unquote_string(const char* s) {
  if (!s) return nullptr;
  // Only the kind of quote that opens the text is removed, so 'a"b' gives a"b.
  if (s[0] == '"' || s[0] == '\'') return gen_unquote_core(s, s[0], 1);
  return gen_unquote_core(s, 0, 1);
}

char* gen_unquote_single(const char* s) { return gen_unquote_core(s, '\'', 1); }
char* gen_unquote_double(const char* s) { return gen_unquote_core(s, '"', 1); }
char* gen_unescape_string(const char* s) { return gen_unquote_core(s, 0, 1); }

int gen_needs_quotes(const char* s) {
  if (!s) return 0;
  // Only a space or a double quote counts; tabs and single quotes do not.
  return std::strchr(s, ' ') || std::strchr(s, '"') ? 1 : 0;
}

char* gen_quote_if_needed(const char* s, int escaped) {
  if (!gen_needs_quotes(s)) return gen_strdup(s);
  if (escaped) return gen_quote_string(s);
  // Without escaping, the text is copied unchanged between single quotes, the form that
  // gen_strip_quotes undoes without decoding.
  const size_t len = std::strlen(s);
  char* out = alloc_text(len + 2);
  if (!out) return nullptr;
  out[0] = '\'';
  std::memcpy(out + 1, s, len);
  out[len + 1] = '\'';
  out[len + 2] = '\0';
  return out;
}

char* gen_strip_quotes(const char* s) {
  if (!s) return nullptr;
  if (s[0] == '\'') {
    size_t len = std::strlen(s + 1);
    // For 'ab' the length after the opening quote is 3 and s[3] is the closing quote, so 2
    // characters are copied. A missing closing quote is tolerated.
    if (len > 0 && s[len] == '\'') --len;  // s[len] is the last character
    char* out = alloc_text(len);
    if (!out) return nullptr;
    std::memcpy(out, s + 1, len);
    out[len] = '\0';
    return out;
  }
  // Text in double quotes is also decoded, unlike text in single quotes, where backslashes stay as
  // they are.
  if (s[0] == '"') return gen_unquote_string(s);
  return gen_strdup(s);
}

// ---- Byte order -------------------------------------------------------

int gen_put_u32(uint32_t value, void* buf, int big_endian) {
  if (!buf) return 0;
  unsigned char* b = static_cast<unsigned char*>(buf);
  for (int i = 0; i < 4; ++i) {
    // Working with shifts makes the result independent of the host's byte order and of the
    // buffer's alignment. 0x11223344 is stored as 11 22 33 44 when big_endian is set, otherwise as
    // 44 33 22 11.
    const int shift = big_endian ? 24 - 8 * i : 8 * i;
    b[i] = static_cast<unsigned char>(value >> shift);
  }
  return 1;
}

int gen_get_u32(const void* buf, uint32_t* out, int big_endian) {
  if (!buf || !out) return 0;
  const unsigned char* b = static_cast<const unsigned char*>(buf);
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const int shift = big_endian ? 24 - 8 * i : 8 * i;
    v |= static_cast<uint32_t>(b[i]) << shift;
  }
  *out = v;
  return 1;
}

uint16_t gen_bswap16(uint32_t v) {
  // Uses only the low 16 bits of the argument: 0x1234 gives 0x3412.
  return static_cast<uint16_t>(((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu));
}

uint32_t gen_bswap32(uint32_t v) {
  return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}

uint64_t gen_bswap64(uint64_t v) {
  // Swaps the bytes within each 32-bit half and exchanges the halves.
  return (static_cast<uint64_t>(gen_bswap32(static_cast<uint32_t>(v))) << 32) |
         gen_bswap32(static_cast<uint32_t>(v >> 32));
}

int gen_switch_endian(void* buf, size_t size, size_t unit) {
  // The zero test must precede the remainder, which would otherwise divide by zero. A size of 0
  // passes and changes nothing.
  if (!buf || unit == 0 || size % unit != 0) {
    gen_error("[gen_switch_endian] null buf or unit_size does not divide buf_size evenly");
    return 0;
  }
  unsigned char* b = static_cast<unsigned char*>(buf);
  for (size_t g = 0; g < size; g += unit) {
    // Reverses each unit in place from both ends: with unit 4, bytes 0 and 3 change places, then 1
    // and 2. The middle byte of an odd unit stays, and a unit of 1 changes nothing.
    for (size_t i = 0, j = unit - 1; i < j; ++i, --j) {
      const unsigned char t = b[g + i];
      b[g + i] = b[g + j];
      b[g + j] = t;
    }
  }
  return 1;
}
