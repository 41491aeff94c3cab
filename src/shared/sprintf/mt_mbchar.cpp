// Narrow-character helpers of the formatting engine: the engine's
// character-size maximum, character lengths, a position finder over narrow
// text, and conversions between narrow text and 16-bit units.

#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <langinfo.h>

#include "gen_mem.h"
#include "mt_vsprintf.h"

namespace {

// The engine's character-size maximum: 8 until gen_setlocale sets a locale.
signed char g_mb_max = 8;

// Whether the current character encoding is UTF-8 (where a continuation
// byte can be told from a lead byte).
bool locale_is_utf8() {
  const char* cs = nl_langinfo(CODESET);
  return cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

// One 16-bit unit (or a surrogate pair) to narrow bytes; -1 when it cannot
// be converted.
int c16_to_mb(const char16_t* s, char* buf, int* units) {
  char32_t c = s[0];
  *units = 1;
  if (s[0] >= 0xD800 && s[0] <= 0xDBFF) {
    if (!(s[1] >= 0xDC00 && s[1] <= 0xDFFF)) return -1;
    c = 0x10000 + ((static_cast<char32_t>(s[0]) - 0xD800) << 10) + (s[1] - 0xDC00);
    *units = 2;
  } else if (s[0] >= 0xDC00 && s[0] <= 0xDFFF) {
    return -1;
  }
  mbstate_t st{};
  size_t n = c32rtomb(buf, c, &st);
  if (n == static_cast<size_t>(-1) || n == 0) return -1;
  return static_cast<int>(n);
}

}  // namespace

extern "C" char* gen_setlocale(int category, const char* locale) {
  char* r = std::setlocale(category, locale);
  if (locale) {
    long m = r ? static_cast<long>(MB_CUR_MAX) : 8;
    g_mb_max = static_cast<signed char>(m > 127 ? 127 : m);
  }
  return r;
}

extern "C" int gen_mb_cur_max(void) { return g_mb_max; }

extern "C" int gen_is_nonascii(int byte) { return (byte & 0x80) ? 1 : 0; }

extern "C" int gen_mblen(const char* s) {
  if (!s) return -1;
  unsigned char c = static_cast<unsigned char>(*s);
  if (c == 0) return 0;
  if (c < 0x80) return 1;
  // Never look past the terminator, whatever the limit.
  size_t limit = strnlen(s, static_cast<size_t>(2 * (g_mb_max > 0 ? g_mb_max : 1)));
  mbstate_t st{};
  size_t n = mbrlen(s, limit, &st);
  if (n == 0 || n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) return 1;
  return static_cast<int>(n);
}

extern "C" const char* gen_mb_locate(const char* text, int n, int mode, int stop, int* out_offset,
                                     int* out_count, int* out_length) {
  if (!text) return nullptr;
  if (n < 0) n = 0;
  int64_t pos = 0;
  int max = g_mb_max;
  if (!out_count && max < n && strnlen(text, static_cast<size_t>(n) + 1) > static_cast<size_t>(n)) {
    // Start close to the limit: a character is at most `max` bytes long.
    pos = n - max;
    // In UTF-8 a continuation byte is no character start: back up to the
    // lead byte, so that the answer is never inside a character.
    if (locale_is_utf8())
      while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
  }
  const int64_t start = pos;
  int64_t count = 0;
  int len = 0;  // length of the last character measured
  bool stepped = false;
  int64_t rem_pos = 0, rem_count = 0;
  int rem_len = 0;
  while (text[pos]) {
    int l = gen_mblen(text + pos);
    if (l < 1) {
      l = 1;
      if (stop) break;
    }
    len = l;
    bool beyond = pos + l > n;
    if (mode == GEN_MB_WITHIN) {
      if (beyond) break;
      rem_pos = pos;
      rem_count = count;
      rem_len = l;
      stepped = true;
    } else if (mode == GEN_MB_FLOOR) {
      if (beyond) break;
    } else if (mode == GEN_MB_CEIL) {
      if (pos > n) break;
    }
    pos += l;
    ++count;
  }
  if (mode == GEN_MB_WITHIN) {
    int l = text[pos] ? gen_mblen(text + pos) : 1;
    if (l < 1) l = 1;
    if (pos + l > n) {
      if (stepped) {
        pos = rem_pos;
        count = rem_count;
        len = rem_len;
      } else {
        gen_assert_fmt(start == 0, "MB_CUR_MAX=%d too small", max);
        pos = start;
        count = 0;
      }
    } else {
      len = l;
    }
  }
  if (out_offset) *out_offset = pos > INT_MAX ? INT_MAX : static_cast<int>(pos);
  if (out_count) *out_count = count > INT_MAX ? INT_MAX : static_cast<int>(count);
  if (out_length) *out_length = len;
  return text + pos;
}

#define GEN_MB_WRAPPERS(mode_name, mode)                                  \
  extern "C" const char* gen_mb_ptr_##mode_name(const char* text, int n) { \
    return gen_mb_locate(text, n, mode, 0, nullptr, nullptr, nullptr);    \
  }                                                                        \
  extern "C" int gen_mb_off_##mode_name(const char* text, int n) {         \
    int v = GEN_MB_NULL_TEXT;                                              \
    gen_mb_locate(text, n, mode, 0, &v, nullptr, nullptr);                 \
    return v;                                                              \
  }                                                                        \
  extern "C" int gen_mb_count_##mode_name(const char* text, int n) {       \
    int v = GEN_MB_NULL_TEXT;                                              \
    gen_mb_locate(text, n, mode, 0, nullptr, &v, nullptr);                 \
    return v;                                                              \
  }                                                                        \
  extern "C" int gen_mb_len_##mode_name(const char* text, int n) {         \
    int v = GEN_MB_NULL_TEXT;                                              \
    gen_mb_locate(text, n, mode, 0, nullptr, nullptr, &v);                 \
    return v;                                                              \
  }

GEN_MB_WRAPPERS(within, GEN_MB_WITHIN)
GEN_MB_WRAPPERS(floor, GEN_MB_FLOOR)
GEN_MB_WRAPPERS(ceil, GEN_MB_CEIL)

extern "C" int gen_wcslen(const char16_t* s) {
  if (!s) return 0;
  int64_t n = 0;
  while (s[n]) ++n;
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

extern "C" int gen_wc_to_mb_next(char* buf, const char16_t** pp) {
  if (!pp || !*pp || !**pp) return 0;
  int units;
  int n = c16_to_mb(*pp, buf, &units);
  if (n < 0) {
    *pp += 1;
    return -1;
  }
  *pp += units;
  return n;
}

extern "C" char16_t* gen_wc_put(char16_t* p, char16_t unit) {
  if (!p) return nullptr;
  *p = unit;
  return p + 1;
}

extern "C" char* gen_mbs_reverse(const char* text) {
  if (!text || !*text) return nullptr;
  size_t bytes = std::strlen(text);
  // A character takes at least one byte and at most two units.
  auto* units = static_cast<char16_t*>(gen_hook_calloc(2 * bytes + 2, sizeof(char16_t)));
  if (!units) return nullptr;
  size_t nu = 0;
  mbstate_t st{};
  const char* p = text;
  const char* end = text + bytes;
  while (p < end) {
    // By code point, so that characters beyond 16 bits become surrogate
    // pairs whatever the C library's 16-bit conversion supports.
    char32_t c;
    size_t r = mbrtoc32(&c, p, static_cast<size_t>(end - p), &st);
    if (r == 0 || r == static_cast<size_t>(-1) || r == static_cast<size_t>(-2) ||
        r == static_cast<size_t>(-3) || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      gen_hook_free(units);
      return nullptr;
    }
    if (c >= 0x10000) {
      units[nu++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      units[nu++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      units[nu++] = static_cast<char16_t>(c);
    }
    p += r;
  }
  // Reverse the units, then put each surrogate pair back in order.
  for (size_t i = 0, j = nu; i + 1 < j; ++i, --j) {
    char16_t t = units[i];
    units[i] = units[j - 1];
    units[j - 1] = t;
  }
  for (size_t i = 0; i + 1 < nu; ++i) {
    if (units[i] >= 0xDC00 && units[i] <= 0xDFFF && units[i + 1] >= 0xD800 && units[i + 1] <= 0xDBFF) {
      char16_t t = units[i];
      units[i] = units[i + 1];
      units[i + 1] = t;
      ++i;
    }
  }
  units[nu] = 0;
  char* out = static_cast<char*>(gen_hook_calloc(bytes + 1, 1));
  if (!out) {
    gen_hook_free(units);
    return nullptr;
  }
  size_t o = 0;
  for (size_t i = 0; i < nu;) {
    char buf[MB_LEN_MAX + 4];
    int used;
    int n = c16_to_mb(units + i, buf, &used);
    if (n < 0 || o + static_cast<size_t>(n) > bytes) {
      gen_hook_free(out);
      gen_hook_free(units);
      return nullptr;
    }
    std::memcpy(out + o, buf, static_cast<size_t>(n));
    o += static_cast<size_t>(n);
    i += static_cast<size_t>(used);
  }
  out[o] = '\0';
  gen_hook_free(units);
  return out;
}
