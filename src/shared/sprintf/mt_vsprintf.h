// The system's own printf engine and the narrow-character helpers that the
// engine and the string functions share.
//
// One formatting core walks the format and hands each output character to a
// per-character sink; the buffer forms and the callback form are thin layers
// over it.  The engine allocates nothing.
//
// Conversion rules that differ from the C library, on purpose:
//   - "%ld", "%lu", "%lx" take a 32-bit int; 64-bit values need "%lld",
//     "%llx", "%zd", "%jd", "%td", "%Ld" or "%I64d".
//   - "%p" prints bare hexadecimal digits ("0" for NULL); "%#p" adds "0x".
//   - "%lc" and "%ls" take 16-bit units (char16_t), not wchar_t.
//   - "%Lf" reads a plain double.
//   - An unknown conversion letter prints itself ("%q" -> "q", "%5%" pads).
//   - Floating point prints at most 17 significant digits, rounding the
//     decimal digit string half up.
//   - "%O" and "%U" are unsigned octal and unsigned decimal.
// Do not mark these functions with the printf format attribute: the compiler
// would accept a long for "%ld" and reject "%I64d".
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <uchar.h>

#ifdef __cplusplus
extern "C" {
#endif

// Per-character output.  The result is ignored.  A NULL sink counts only.
typedef void (*gen_fmt_sink)(int c, void* ctx);

// Error codes stored in the engine's error cell.
enum {
  GEN_FMT_ERR_PERCENT_N = 1,   // "%n" met while an error cell is given
  GEN_FMT_ERR_NULL_STRING = 2, // NULL string argument while a cell is given
  GEN_FMT_ERR_WIDE_CHAR = 3    // a 16-bit character could not be converted
};

// Precision value meaning "none given".
#define GEN_FMT_NO_PRECISION (-32000)

// One conversion, as handed from the format scanner to the field writers.
// Each flag byte is 0 or the character that set it.
typedef struct gen_fmt_spec {
  int width;            // 0 when none given
  int precision;        // GEN_FMT_NO_PRECISION when none given
  void* sink_ctx;
  gen_fmt_sink sink;    // NULL: count only
  int extra_zeros;      // zeros put before the exponent letter ("%.20a")
  char zero;            // '0'
  char left;            // '-'
  char sign;            // '+' or ' '
  char alternate;       // '#'
  char string;          // 's' or 'S' for a string field
  char single;          // 1 for a single-character field
  char is_long;         // 'l'
  char is_64;           // any of ll, L, j, z, t, I, I64
  char long_double;     // 'L'
  char is_short;        // 'h'
  char char_size;       // 'h' (from "hh")
  char conversion;      // the conversion letter
} gen_fmt_spec;

// The formatting core.  A NULL format is taken as "(null)".  `ap` points to
// a va_list that is consumed in place (pass the address of a local va_copy).
// `err` may be NULL; when given, "%n" and NULL strings are refused with a
// code (see above) instead of being handled.  Returns the number of
// characters produced, or -1 on error or when the count would pass INT_MAX.
int gen_format_engine(void* ctx, gen_fmt_sink sink, const char* format,
                      va_list* ap, int* err);

// gen_format_engine over a copy of `ap`, without an error cell.
int gen_vcbprintf(void* ctx, gen_fmt_sink sink, const char* format, va_list ap);

// Unbounded buffer forms (like sprintf): a NUL is appended.  Project code uses
// the bounded forms.
int gen_vsprintf(char* buf, const char* format, va_list ap);
int gen_sprintf(char* buf, const char* format, ...);

// Error callback of gen_vsnprintf_errcb: gets the stored error code, and its
// result becomes the call's result.
typedef int (*gen_fmt_errcb)(int code);

// Bounded buffer forms: at most size - 1 characters are stored and the buffer
// is always NUL-terminated (size 0: not touched).  The result is the length
// that the whole output has, or -1 on error (the callback's result when one
// is given and an error code was stored).  `ap` of gen_vsnprintf_errcb is
// consumed in place.
int gen_vsnprintf_errcb(char* buf, size_t size, const char* format, va_list* ap,
                        gen_fmt_errcb cb);
int gen_vsnprintf(char* buf, size_t size, const char* format, va_list ap);
int gen_snprintf(char* buf, size_t size, const char* format, ...);

// Field layout of one prepared text (a number, a string, or for a string
// field with the long flag a char16_t text) through spec->sink.  Returns the
// field width, or -1 when a wide character cannot be converted.
int gen_fmt_emit(gen_fmt_spec* spec, const void* text);

// Decimal digits of |value|: writes at most 18 digits and a NUL to `buf`
// (room for 20 bytes), rounded half up to `n` significant digits (with
// `fixed`, n digits after the point), at most 17 significant.  Returns the
// decimal exponent E with |value| = 0.D * 10^E.
int gen_fmt_digits(char* buf, double value, int n, int fixed, int long_double);

// --- Locale and narrow characters ---------------------------------------

// setlocale, also setting the engine's character-size maximum to MB_CUR_MAX
// (8 when setlocale fails) when `locale` is not NULL.
char* gen_setlocale(int category, const char* locale);
int gen_mb_cur_max(void);
int gen_is_nonascii(int byte);
// -1 for NULL, 0 at the terminator, 1 for ASCII, else the locale's character
// length (1 when the bytes do not form a character).
int gen_mblen(const char* s);

// Modes of gen_mb_locate.
enum { GEN_MB_WITHIN = 0, GEN_MB_FLOOR = 1, GEN_MB_CEIL = 2 };

// Finds a character position near byte n of `text`:
//   within: the last character (the terminator counts as one byte) that ends
//           within the first n bytes;
//   floor:  the end of the longest run of whole characters in the first n bytes;
//   ceil:   the end of the character that holds byte n.
// `stop` ends the scan at an invalid byte.  Each out value may be NULL.
// Returns a pointer into the text, NULL for a NULL text.
const char* gen_mb_locate(const char* text, int n, int mode, int stop,
                          int* out_offset, int* out_count, int* out_length);

// Value of the offset, count and length wrappers for a NULL text.
#define GEN_MB_NULL_TEXT (-0x10000000)

const char* gen_mb_ptr_within(const char* text, int n);
int gen_mb_off_within(const char* text, int n);
int gen_mb_count_within(const char* text, int n);
int gen_mb_len_within(const char* text, int n);
const char* gen_mb_ptr_floor(const char* text, int n);
int gen_mb_off_floor(const char* text, int n);
int gen_mb_count_floor(const char* text, int n);
int gen_mb_len_floor(const char* text, int n);
const char* gen_mb_ptr_ceil(const char* text, int n);
int gen_mb_off_ceil(const char* text, int n);
int gen_mb_count_ceil(const char* text, int n);
int gen_mb_len_ceil(const char* text, int n);

// --- 16-bit text ----------------------------------------------------------

// Units before the terminator; 0 for NULL.
int gen_wcslen(const char16_t* s);
// Converts the unit at *pp into `buf` (room for MB_LEN_MAX bytes) and
// advances *pp.  0 at the terminator (not moved), -1 when the unit cannot be
// converted, else the converted length.
int gen_wc_to_mb_next(char* buf, const char16_t** pp);
// Stores `unit` at p and returns p + 1; NULL for NULL.
char16_t* gen_wc_put(char16_t* p, char16_t unit);
// New text (allocation hooks) with the characters of `text` in reverse
// order; NULL for NULL or empty text or when a conversion fails.
char* gen_mbs_reverse(const char* text);

#ifdef __cplusplus
}
#endif
