// The formatting core: one scanner over the format, field writers for
// integers, characters, strings and floating point, and the buffer and
// callback layers over it.
//
// The core is a template over its output so that the buffer forms store
// straight into the buffer (and stop storing, but keep counting, once a
// bounded buffer is full) while the callback form hands each character to
// the caller's sink.  Every form produces the same characters and counts.
// Nothing here allocates: digits are built in small stack buffers.

#include "mt_vsprintf.h"

#include <climits>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <langinfo.h>

namespace {

constexpr int kNoPrec = GEN_FMT_NO_PRECISION;

// --- Outputs ---------------------------------------------------------------

// Counting only (NULL sink, or a bounded buffer of size 0).
struct CountOut {
  static constexpr bool counting = true;
  void put(char) {}
  void fill(char, int64_t) {}
  void write(const char*, int64_t) {}
};

// The caller's per-character sink.
struct SinkOut {
  static constexpr bool counting = false;
  gen_fmt_sink sink;
  void* ctx;
  void put(char c) { sink(static_cast<unsigned char>(c), ctx); }
  void fill(char c, int64_t n) {
    for (int64_t i = 0; i < n; ++i) sink(static_cast<unsigned char>(c), ctx);
  }
  void write(const char* s, int64_t n) {
    for (int64_t i = 0; i < n; ++i) sink(static_cast<unsigned char>(s[i]), ctx);
  }
};

// Unbounded buffer (gen_vsprintf).
struct BufOut {
  static constexpr bool counting = false;
  char* p;
  void put(char c) { *p++ = c; }
  void fill(char c, int64_t n) {
    if (n > 0) {
      std::memset(p, c, static_cast<size_t>(n));
      p += n;
    }
  }
  void write(const char* s, int64_t n) {
    if (n > 0) {
      std::memcpy(p, s, static_cast<size_t>(n));
      p += n;
    }
  }
};

// Bounded buffer: stores while room is left, drops the rest.
struct BoundedOut {
  static constexpr bool counting = false;
  char* p;
  size_t room;
  void put(char c) {
    if (room) {
      *p++ = c;
      --room;
    }
  }
  void fill(char c, int64_t n) {
    if (n <= 0) return;
    size_t k = static_cast<uint64_t>(n) < room ? static_cast<size_t>(n) : room;
    std::memset(p, c, k);
    p += k;
    room -= k;
  }
  void write(const char* s, int64_t n) {
    if (n <= 0) return;
    size_t k = static_cast<uint64_t>(n) < room ? static_cast<size_t>(n) : room;
    std::memcpy(p, s, k);
    p += k;
    room -= k;
  }
};

// The state of one engine call: the output, the count so far and the error
// cell.  A field checks its width against the room left below INT_MAX before
// it writes anything, so an overflowing call stops without a flood.
template <class Out>
struct Run {
  Out out;
  int64_t count;
  int* err;
};

enum FieldStatus { kOk = 0, kFail = -1 };

// Room below INT_MAX; a field wider than this makes the call answer -1.
template <class Out>
inline bool fits(const Run<Out>& r, int64_t w) {
  return w <= static_cast<int64_t>(INT_MAX) - r.count;
}

// --- 16-bit characters -------------------------------------------------------

inline bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Converts the character starting at s (one unit, or a surrogate pair) into
// buf.  Returns the byte length and sets *units to the units used; -1 when
// it cannot be converted (a lone surrogate or a character the locale lacks).
int wide_to_mb(const char16_t* s, char* buf, int* units) {
  char32_t c = s[0];
  *units = 1;
  if (is_high_surrogate(s[0])) {
    if (!is_low_surrogate(s[1])) return -1;
    c = 0x10000 + ((static_cast<char32_t>(s[0]) - 0xD800) << 10) + (s[1] - 0xDC00);
    *units = 2;
  } else if (is_low_surrogate(s[0])) {
    return -1;
  }
  if (c < 0x80) {
    buf[0] = static_cast<char>(c);
    return 1;
  }
  mbstate_t st{};
  size_t n = c32rtomb(buf, c, &st);
  if (n == static_cast<size_t>(-1) || n == 0) return -1;
  return static_cast<int>(n);
}

// --- Field layout -------------------------------------------------------------

// Lays out a field of body length L (sign, prefix and planned zeros
// included) and the conversion record's width: fill in front as spaces, or as zeros
// with the zero flag, or behind with the left flag.  `body` writes the body.
template <class Out, class Body>
int layout(Run<Out>& r, const gen_fmt_spec& s, int64_t L, char sign, const char* prefix,
           int prefix_len, int64_t zeros, bool zero_flag, Body&& body) {
  int64_t w = s.width > L ? s.width : L;
  if (!fits(r, w)) return kFail;
  r.count += w;
  if constexpr (Out::counting) return kOk;
  int64_t fill = w - L;
  int64_t lead = 0, trail = 0;
  if (s.left)
    trail = fill;
  else if (zero_flag)
    zeros += fill;
  else
    lead = fill;
  r.out.fill(' ', lead);
  if (sign) r.out.put(sign);
  if (prefix_len) r.out.write(prefix, prefix_len);
  r.out.fill('0', zeros);
  body();
  r.out.fill(' ', trail);
  return kOk;
}

// A number field from the prepared text t (length n): sign, "0x"-style
// prefix, precision zeros, extra zeros before the exponent letter.
template <class Out>
int emit_number(Run<Out>& r, const gen_fmt_spec& s, const char* t, int64_t n) {
  char sign = 0;
  if (n > 0 && (t[0] == '-' || t[0] == '+' || t[0] == ' ')) {
    sign = t[0];
    ++t;
    --n;
  }
  char prefix[2];
  int prefix_len = 0;
  bool octal_zero = false;
  int64_t L = n;
  if (s.alternate) {
    if (s.conversion == 'o') {
      octal_zero = true;
      L += 1;
    } else {
      prefix[0] = '0';
      prefix[1] = s.conversion;
      prefix_len = 2;
    }
  }
  bool zero_flag = s.zero != 0;
  int64_t prec = 1;
  if (s.precision != kNoPrec) {
    zero_flag = false;
    prec = s.precision;
  }
  L += s.extra_zeros;
  int64_t zeros = 0;
  if (L < prec) {
    zeros = prec - L;
    L = prec;
  }
  L += prefix_len + (sign ? 1 : 0);
  return layout(r, s, L, sign, prefix, prefix_len, zeros, zero_flag, [&] {
    if (octal_zero) r.out.put('0');
    if (s.extra_zeros > 0) {
      const char* e = static_cast<const char*>(std::memchr(t, s.conversion - 8, static_cast<size_t>(n)));
      if (e) {
        r.out.write(t, e - t);
        r.out.fill('0', s.extra_zeros);
        r.out.write(e, n - (e - t));
        return;
      }
    }
    r.out.write(t, n);
  });
}

// A single-character field of one narrow byte.
template <class Out>
int emit_char(Run<Out>& r, const gen_fmt_spec& s, char c) {
  return layout(r, s, 1, 0, nullptr, 0, 0, s.zero != 0, [&] { r.out.put(c); });
}

// A single-character field of one 16-bit unit, converted to the narrow
// encoding.
template <class Out>
int emit_wchar(Run<Out>& r, const gen_fmt_spec& s, char16_t u) {
  char buf[MB_LEN_MAX + 4];
  char16_t units[2] = {u, 0};
  int used;
  int len = wide_to_mb(units, buf, &used);
  if (len < 0) {
    if (r.err) *r.err = GEN_FMT_ERR_WIDE_CHAR;
    return kFail;
  }
  return layout(r, s, len, 0, nullptr, 0, 0, s.zero != 0, [&] { r.out.write(buf, len); });
}

// A narrow string field, cut by the precision.  The zero flag does not apply.
template <class Out>
int emit_string(Run<Out>& r, const gen_fmt_spec& s, const char* t) {
  int64_t n = s.precision != kNoPrec ? static_cast<int64_t>(strnlen(t, static_cast<size_t>(s.precision)))
                                     : static_cast<int64_t>(std::strlen(t));
  return layout(r, s, n, 0, nullptr, 0, 0, false, [&] { r.out.write(t, n); });
}

// A 16-bit string field: the whole characters whose narrow bytes fit within
// the precision.
template <class Out>
int emit_wstring(Run<Out>& r, const gen_fmt_spec& s, const char16_t* t) {
  int64_t limit = s.precision != kNoPrec ? s.precision : INT64_MAX;
  int64_t L = 0;
  char buf[MB_LEN_MAX + 4];
  for (const char16_t* q = t; *q;) {
    int used;
    int len = wide_to_mb(q, buf, &used);
    if (len < 0) {
      if (r.err) *r.err = GEN_FMT_ERR_WIDE_CHAR;
      return kFail;
    }
    if (L + len > limit) break;
    L += len;
    q += used;
  }
  return layout(r, s, L, 0, nullptr, 0, 0, false, [&] {
    int64_t done = 0;
    for (const char16_t* q = t; *q;) {
      int used;
      int len = wide_to_mb(q, buf, &used);
      if (len < 0 || done + len > L) break;
      r.out.write(buf, len);
      done += len;
      q += used;
    }
  });
}

// --- Integers -----------------------------------------------------------------

// Decimal digits of v, ending at `end`; the value 0 gives no digits.
inline char* dec_digits(char* end, uint64_t v) {
  if (v <= UINT32_MAX) {
    uint32_t w = static_cast<uint32_t>(v);
    while (w) {
      *--end = static_cast<char>('0' + w % 10);
      w /= 10;
    }
    return end;
  }
  while (v) {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return end;
}

template <class Out>
int fmt_signed(Run<Out>& r, gen_fmt_spec& s, int64_t v) {
  char buf[32];
  char* end = buf + sizeof buf;
  uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  char* p = dec_digits(end, mag);
  if (v < 0)
    *--p = '-';
  else if (s.sign)
    *--p = s.sign;
  s.alternate = 0;
  return emit_number(r, s, p, end - p);
}

template <class Out>
int fmt_unsigned(Run<Out>& r, gen_fmt_spec& s, uint64_t v) {
  char buf[32];
  char* end = buf + sizeof buf;
  char* p = end;
  if (s.conversion == 'u') {
    p = dec_digits(end, v);
    s.alternate = 0;
  } else if (s.conversion == 'o') {
    for (uint64_t w = v; w; w >>= 3) *--p = static_cast<char>('0' + (w & 7));
    if (v == 0 && s.precision != 0) s.alternate = 0;
  } else {
    // 'x' or 'X': a digit above 9 is digit + '0' + (letter - 'Q').
    int adj = s.conversion - 'Q';
    for (uint64_t w = v; w; w >>= 4) {
      int d = static_cast<int>(w & 15);
      *--p = static_cast<char>(d + '0' + (d > 9 ? adj : 0));
    }
    if (v == 0) s.alternate = 0;
  }
  return emit_number(r, s, p, end - p);
}

// --- Floating point -------------------------------------------------------------

inline uint64_t double_bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The locale's decimal point (never empty, at most 8 bytes).  The same
// LC_NUMERIC text as localeconv()'s, without filling a whole lconv record
// per conversion.
inline const char* decimal_point(int* len) {
  const char* dp = nl_langinfo(RADIXCHAR);
  if (!dp || !*dp) dp = ".";
  size_t n = strnlen(dp, 8);
  *len = static_cast<int>(n);
  return dp;
}

// Decimal e and f styles (and the general form's two styles, with trim).
template <class Out>
int fmt_decimal(Run<Out>& r, const gen_fmt_spec& s, double value, char sign, bool estyle, bool trim,
                bool upper) {
  int64_t P = s.precision == kNoPrec ? 6 : s.precision;
  if (P < 0) P = 0;
  // Beyond a million requested digits only zeros follow; the digit
  // generator sees the same result for any count that large.
  int64_t want = estyle ? P + 1 : P;
  if (want > 1000000) want = 1000000;
  char D[24];
  int E = gen_fmt_digits(D, value, static_cast<int>(want), estyle ? 0 : 1, 0);
  int64_t Dlen = static_cast<int64_t>(std::strlen(D));
  int64_t N, Z, F;
  char suffix[8];
  int suffix_len = 0;
  if (estyle) {
    N = 1;
    if (value != 0) E -= 1;
    suffix[suffix_len++] = upper ? 'E' : 'e';
    suffix[suffix_len++] = E < 0 ? '-' : '+';
    int m = E < 0 ? -E : E;
    if (m >= 100) {
      if (m >= 1000) suffix[suffix_len++] = static_cast<char>('0' + m / 1000 % 10);
      suffix[suffix_len++] = static_cast<char>('0' + m / 100 % 10);
    }
    suffix[suffix_len++] = static_cast<char>('0' + m / 10 % 10);
    suffix[suffix_len++] = static_cast<char>('0' + m % 10);
    Z = 0;
    F = P;
  } else if (E < 1) {
    N = 0;
    Z = -static_cast<int64_t>(E) < P ? -static_cast<int64_t>(E) : P;
    F = P - Z;
  } else {
    N = E;
    if (E > 17) {
      Z = P;
      F = 0;
    } else {
      Z = 0;
      F = P;
    }
  }
  auto digit = [&](int64_t i) { return i < Dlen ? D[i] : '0'; };
  if (trim && !s.alternate) {
    if (N < 17) {
      if (F > 17 - N) F = 17 - N;
      while (F > 0 && digit(N + F - 1) == '0') --F;
    } else {
      Z = F = 0;
    }
  }
  bool point = F > 0 || Z > 0 || s.alternate;
  int point_len = 0;
  const char* dp = point ? decimal_point(&point_len) : nullptr;
  int64_t length = N + point_len + Z + F + suffix_len + (sign ? 1 : 0) + (N == 0 ? 1 : 0);
  int64_t w = s.width > length ? s.width : length;
  if (!fits(r, w)) return kFail;
  r.count += w;
  if constexpr (Out::counting) return kOk;
  int64_t fill = w - length;
  if (!s.left && !s.zero) r.out.fill(' ', fill);
  if (sign) r.out.put(sign);
  if (!s.left && s.zero) r.out.fill('0', fill);
  if (N == 0) r.out.put('0');
  // Integer digits from D, zeros past its end.
  int64_t from_d = N < Dlen ? N : Dlen;
  r.out.write(D, from_d);
  r.out.fill('0', N - from_d);
  if (point) r.out.write(dp, point_len);
  r.out.fill('0', Z);
  int64_t avail = Dlen > N ? Dlen - N : 0;
  int64_t fd = F < avail ? F : avail;
  if (fd > 0) r.out.write(D + N, fd);
  r.out.fill('0', F - fd);
  r.out.write(suffix, suffix_len);
  if (s.left) r.out.fill(' ', fill);
  return kOk;
}

template <class Out>
int fmt_general(Run<Out>& r, gen_fmt_spec& s, double value, char sign) {
  int64_t P = s.precision == kNoPrec ? 6 : s.precision;
  if (P < 1) P = 1;
  char D[24];
  int E = gen_fmt_digits(D, value, static_cast<int>(P), 0, 0);
  bool upper = s.conversion == 'G';
  if (-4 < E && E <= P) {
    if (s.alternate && value == 0) E += 1;
    s.precision = static_cast<int>(P - E);
    return fmt_decimal(r, s, value, sign, false, true, upper);
  }
  s.precision = static_cast<int>(P - 1);
  return fmt_decimal(r, s, value, sign, true, true, upper);
}

template <class Out>
int fmt_hex_float(Run<Out>& r, gen_fmt_spec& s, double value, char sign) {
  const char* digits = s.conversion == 'A' ? "0123456789ABCDEF" : "0123456789abcdef";
  uint64_t bits = double_bits(value);
  int X = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  int exp;
  if (X != 0) {
    exp = X - 1023;
    m |= uint64_t{1} << 52;
  } else if (m != 0) {
    exp = -1022;
  } else {
    exp = 0;
  }
  bool given = s.precision != kNoPrec;
  int64_t P = given ? s.precision : 13;
  if (P < 0) P = 0;
  if (4 * P < 52) {
    // Round the fraction to its top 4P bits, half to even.
    int shift = static_cast<int>(52 - 4 * P);
    uint64_t mask = (uint64_t{1} << shift) - 1;
    uint64_t rem = m & mask;
    uint64_t half = uint64_t{1} << (shift - 1);
    m >>= shift;
    if (rem > half || (rem == half && (m & 1))) ++m;
    m <<= shift;
  }
  char buf[64];
  int n = 0;
  if (sign) buf[n++] = sign;
  buf[n++] = digits[(m >> 52) & 0xF];
  int point_start = n;
  if (P > 0 || s.alternate) {
    int point_len;
    const char* dp = decimal_point(&point_len);
    std::memcpy(buf + n, dp, static_cast<size_t>(point_len));
    n += point_len;
  }
  int point_end = n;
  int64_t left = P;
  for (int i = 0; i < 13 && left > 0; ++i, --left) buf[n++] = digits[(m >> (48 - 4 * i)) & 0xF];
  if (!given) {
    // Without a precision trailing zeros go, and then a bare point.
    while (n > point_end && buf[n - 1] == '0') --n;
    if (n == point_end && !s.alternate) n = point_start;
  }
  s.extra_zeros = P > 13 ? static_cast<int>(P - 13 > INT_MAX ? INT_MAX : P - 13) : 0;
  buf[n++] = static_cast<char>(s.conversion + 15);
  buf[n++] = exp < 0 ? '-' : '+';
  {
    char eb[8];
    char* ee = eb + sizeof eb;
    char* ep = dec_digits(ee, static_cast<uint64_t>(exp < 0 ? -exp : exp));
    if (ep == ee) *--ep = '0';
    std::memcpy(buf + n, ep, static_cast<size_t>(ee - ep));
    n += static_cast<int>(ee - ep);
  }
  s.alternate = '#';
  s.precision = kNoPrec;
  s.conversion = static_cast<char>(s.conversion + 23);
  return emit_number(r, s, buf, n);
}

template <class Out>
int fmt_float(Run<Out>& r, gen_fmt_spec& s, double value) {
  uint64_t bits = double_bits(value);
  bool special = ((bits >> 52) & 0x7FF) == 0x7FF;
  bool nan = special && (bits & ((uint64_t{1} << 52) - 1)) != 0;
  char sign = s.sign;
  if (!nan && (bits >> 63)) sign = '-';
  if (special) {
    bool upper = (s.conversion & 0x20) == 0;
    char buf[4];
    int n = 0;
    if (sign) buf[n++] = sign;
    const char* word = nan ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    std::memcpy(buf + n, word, 3);
    n += 3;
    s.precision = 0;
    s.alternate = 0;
    return emit_number(r, s, buf, n);
  }
  switch (s.conversion | 0x20) {
    case 'a':
      return fmt_hex_float(r, s, value, sign);
    case 'g':
      return fmt_general(r, s, value, sign);
    default:
      return fmt_decimal(r, s, value, sign, (s.conversion & 1) != 0, false,
                         (s.conversion & 0x20) == 0);
  }
}

// --- The scanner ------------------------------------------------------------------

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads decimal digits, clamping at INT_MAX.
inline int read_number(const char*& p) {
  int64_t v = 0;
  while (is_digit(*p)) {
    v = v * 10 + (*p - '0');
    if (v > INT_MAX) v = INT_MAX;
    ++p;
  }
  return static_cast<int>(v);
}

template <class Out>
int engine(Run<Out>& r, const char* fmt, va_list* ap, void* ctx, gen_fmt_sink sink) {
  const char* p = fmt ? fmt : "(null)";
  for (;;) {
    const char* q = std::strchr(p, '%');
    int64_t run = q ? q - p : static_cast<int64_t>(std::strlen(p));
    if (run > 0) {
      if (!fits(r, run)) return -1;
      r.out.write(p, run);
      r.count += run;
    }
    if (!q) break;
    p = q + 1;

    gen_fmt_spec s;
    s.width = 0;
    s.precision = kNoPrec;
    s.sink_ctx = ctx;
    s.sink = sink;
    s.extra_zeros = 0;
    s.zero = s.left = s.sign = s.alternate = s.string = s.single = 0;
    s.is_long = s.is_64 = s.long_double = s.is_short = s.char_size = 0;
    s.conversion = 0;

    for (;; ++p) {
      char c = *p;
      if (c == '-')
        s.left = '-';
      else if (c == '+')
        s.sign = '+';
      else if (c == '0')
        s.zero = '0';
      else if (c == '#')
        s.alternate = '#';
      else if (c == ' ') {
        if (!s.sign) s.sign = ' ';
      } else
        break;
    }
    if (*p == '*') {
      ++p;
      int w = va_arg(*ap, int);
      if (w < 0) {
        s.left = '-';
        w = w == INT_MIN ? INT_MAX : -w;
      }
      s.width = w;
    } else {
      s.width = read_number(p);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        int pr = va_arg(*ap, int);
        s.precision = pr < 0 ? kNoPrec : pr;
      } else {
        s.precision = read_number(p);
      }
    }
    while (*p == ' ') ++p;
    switch (*p) {
      case 'l':
        s.is_long = 'l';
        ++p;
        if (*p == 'l') {
          s.is_64 = 'l';
          ++p;
        }
        break;
      case 'L':
        s.long_double = 'L';
        s.is_64 = 'L';
        ++p;
        break;
      case 'j':
      case 'z':
      case 't':
        s.is_64 = *p++;
        break;
      case 'I':
        ++p;
        if (p[0] == '6' && p[1] == '4') p += 2;
        s.is_64 = 'I';
        break;
      case 'h':
        s.is_short = 'h';
        ++p;
        if (*p == 'h') {
          s.char_size = 'h';
          ++p;
        }
        break;
      default:
        break;
    }
    char conv = *p;
    if (!conv) break;  // unfinished conversion: prints nothing
    ++p;
    // "%O" and "%U" are unsigned octal and unsigned decimal.
    if (conv == 'O') conv = 'o';
    if (conv == 'U') conv = 'u';
    s.conversion = conv;

    int st;
    switch (conv | 0x20) {
      case 'd':
      case 'i': {
        int64_t v = s.is_64 ? va_arg(*ap, long long) : va_arg(*ap, int);
        if (s.is_short) v = static_cast<int16_t>(v);
        if (s.char_size) v = static_cast<int8_t>(v);
        st = fmt_signed(r, s, v);
        break;
      }
      case 'u':
      case 'o':
      case 'x': {
        uint64_t v = s.is_64 ? va_arg(*ap, unsigned long long) : va_arg(*ap, unsigned);
        if (s.is_short) v = static_cast<uint16_t>(v);
        if (s.char_size) v = static_cast<uint8_t>(v);
        st = fmt_unsigned(r, s, v);
        break;
      }
      case 'p': {
        uint64_t v = reinterpret_cast<uintptr_t>(va_arg(*ap, void*));
        s.conversion = conv == 'p' ? 'x' : 'X';
        st = fmt_unsigned(r, s, v);
        break;
      }
      case 'c': {
        int v = va_arg(*ap, int);
        s.single = 1;
        if (s.is_long)
          st = emit_wchar(r, s, static_cast<char16_t>(v & 0xFFFF));
        else
          st = emit_char(r, s, static_cast<char>(v & 0xFF));
        break;
      }
      case 's': {
        const void* t = va_arg(*ap, const void*);
        s.string = conv;
        s.zero = 0;
        if (!t) {
          if (r.err) {
            *r.err = GEN_FMT_ERR_NULL_STRING;
            return -1;
          }
          st = emit_string(r, s, "(null)");
        } else if (s.is_long) {
          st = emit_wstring(r, s, static_cast<const char16_t*>(t));
        } else {
          st = emit_string(r, s, static_cast<const char*>(t));
        }
        break;
      }
      case 'n': {
        void* t = va_arg(*ap, void*);
        if (r.err) {
          *r.err = GEN_FMT_ERR_PERCENT_N;
          return -1;
        }
        // A NULL target is skipped rather than written through.
        if (t) {
          int c = static_cast<int>(r.count);
          if (s.char_size)
            *static_cast<signed char*>(t) = static_cast<signed char>(c);
          else if (s.is_short)
            *static_cast<short*>(t) = static_cast<short>(c);
          else if (s.is_64)
            *static_cast<long long*>(t) = c;
          else
            *static_cast<int*>(t) = c;
        }
        st = kOk;
        break;
      }
      case 'a':
      case 'e':
      case 'f':
      case 'g':
        st = fmt_float(r, s, va_arg(*ap, double));
        break;
      default:
        s.is_long = 0;
        s.single = 1;
        st = emit_char(r, s, conv);
        break;
    }
    if (st < 0) return -1;
  }
  return static_cast<int>(r.count);
}

}  // namespace

// --- Public layers ---------------------------------------------------------------

extern "C" int gen_format_engine(void* ctx, gen_fmt_sink sink, const char* format, va_list* ap, int* err) {
  if (!sink) {
    Run<CountOut> r{{}, 0, err};
    return engine(r, format, ap, ctx, sink);
  }
  Run<SinkOut> r{{sink, ctx}, 0, err};
  return engine(r, format, ap, ctx, sink);
}

extern "C" int gen_vcbprintf(void* ctx, gen_fmt_sink sink, const char* format, va_list ap) {
  va_list cp;
  va_copy(cp, ap);
  int n = gen_format_engine(ctx, sink, format, &cp, nullptr);
  va_end(cp);
  return n;
}

extern "C" int gen_vsprintf(char* buf, const char* format, va_list ap) {
  va_list cp;
  va_copy(cp, ap);
  Run<BufOut> r{{buf}, 0, nullptr};
  int n = engine(r, format, &cp, nullptr, nullptr);
  va_end(cp);
  *r.out.p = '\0';
  return n;
}

extern "C" int gen_sprintf(char* buf, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = gen_vsprintf(buf, format, ap);
  va_end(ap);
  return n;
}

extern "C" int gen_vsnprintf_errcb(char* buf, size_t size, const char* format, va_list* ap,
                                   gen_fmt_errcb cb) {
  int code = 0;
  int* err = cb ? &code : nullptr;
  int n;
  if (size == 0 || !buf) {
    Run<CountOut> r{{}, 0, err};
    n = engine(r, format, ap, nullptr, nullptr);
  } else {
    Run<BoundedOut> r{{buf, size}, 0, err};
    n = engine(r, format, ap, nullptr, nullptr);
    if (r.out.room)
      *r.out.p = '\0';
    else
      buf[size - 1] = '\0';
  }
  if (cb && code) return cb(code);
  return n;
}

extern "C" int gen_vsnprintf(char* buf, size_t size, const char* format, va_list ap) {
  va_list cp;
  va_copy(cp, ap);
  int n = gen_vsnprintf_errcb(buf, size, format, &cp, nullptr);
  va_end(cp);
  return n;
}

extern "C" int gen_snprintf(char* buf, size_t size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = gen_vsnprintf_errcb(buf, size, format, &ap, nullptr);
  va_end(ap);
  return n;
}

extern "C" int gen_fmt_emit(gen_fmt_spec* spec, const void* text) {
  bool null_text = !text;
  if (null_text) text = "(null)";
  auto go = [&](auto& r) -> int {
    int st;
    if (spec->single) {
      if (spec->is_long)
        st = emit_wchar(r, *spec, *static_cast<const char16_t*>(text));
      else
        st = emit_char(r, *spec, *static_cast<const char*>(text));
    } else if (spec->string) {
      if (spec->is_long && !null_text)
        st = emit_wstring(r, *spec, static_cast<const char16_t*>(text));
      else
        st = emit_string(r, *spec, static_cast<const char*>(text));
    } else {
      const char* t = static_cast<const char*>(text);
      st = emit_number(r, *spec, t, static_cast<int64_t>(std::strlen(t)));
    }
    return st < 0 ? -1 : static_cast<int>(r.count);
  };
  if (!spec->sink) {
    Run<CountOut> r{{}, 0, nullptr};
    return go(r);
  }
  Run<SinkOut> r{{spec->sink, spec->sink_ctx}, 0, nullptr};
  return go(r);
}

// --- Decimal digits of a double -------------------------------------------------

// Scales |value| into [1, 1e8) by steps of 100, 10 and 1 decades, then takes
// the integer part and eight fraction digits at a time.  At most 18 digits
// are produced and at most 17 are kept; the digit string is rounded half up.
extern "C" int gen_fmt_digits(char* buf, double value, int n, int fixed, int /*long_double*/) {
  double v = value < 0 ? -value : value;
  int E = 0;
  if (!(v <= 1.7976931348623157e308)) {  // infinity or NaN: no digits
    buf[0] = '\0';
    return 0;
  }
  if (v != 0) {
    struct Step {
      int step;
      double threshold, factor;
    };
    if (v >= 1e8) {
      static const Step up[3] = {{100, 1e108, 1e-100}, {10, 1e18, 1e-10}, {1, 1e8, 0.1}};
      for (const Step& st : up)
        while (v >= st.threshold) {
          v *= st.factor;
          E += st.step;
        }
    } else if (v < 1) {
      static const Step down[3] = {{100, 1e-92, 1e100}, {10, 0.01, 1e10}, {1, 1, 10}};
      for (const Step& st : down)
        while (v < st.threshold) {
          v *= st.factor;
          E -= st.step;
        }
    }
  }
  int I = static_cast<int>(v);
  v = (v - I) * 1e8;
  int M = (fixed || n >= 18) ? 17 : n;
  int cnt = 0;
  for (int d = 10000000; d >= 1; d /= 10) {
    if (I >= d) {
      E += 1;
      if (cnt <= M) buf[cnt++] = static_cast<char>('0' + (I / d) % 10);
    }
  }
  if (fixed) {
    n = n + E;
    M = n < 17 ? n : 17;
  }
  while (cnt <= M) {
    int J = static_cast<int>(v);
    v = (v - J) * 1e8;
    for (int d = 10000000; d >= 1 && cnt <= M; d /= 10) buf[cnt++] = static_cast<char>('0' + (J / d) % 10);
  }
  int N = n;
  if (N < 0) {
    N = 0;
  } else if (N > M) {
    N = M;
  } else if (N < cnt && buf[N] >= '5') {
    if (N == 0) {
      buf[0] = '1';
      N = 1;
      E += 1;
    } else {
      buf[N - 1]++;
      for (int i = N - 1; i >= 1; --i)
        if (buf[i] > '9') {
          buf[i] = '0';
          buf[i - 1]++;
        }
      if (buf[0] > '9') {
        buf[0] = '1';
        E += 1;
        if (fixed) buf[N++] = '0';
      }
    }
  }
  buf[N] = '\0';
  return E;
}
