// Generic target addresses.
//
// A GAdr is the target-address value of the whole system: two unsigned
// 32-bit words, the low word first in memory, so that the 8 bytes read as a
// little-endian 64-bit value give the raw address.  One process-wide address
// mode decides how the bits are read: a 16-bit offset, a 16-bit segment with
// a 16-bit offset (segment in the high half of the low word), a 32-bit
// address (the low word) or a 64-bit address.  Every operation below looks
// at the mode at the moment of the call.
//
// The invalid address ("no address") has both words all ones.  Tests for it
// follow the mode; comparisons, range tests, arithmetic and text forms treat
// it like any other value.
//
// Text results of gadr_format, gadr_format_padded and gadr_sprint_tmp live in
// the scratch ring (gen_mem.h) and must not be freed by the caller.
#pragma once

#include <cstdint>

struct GAdr {
  uint32_t low;
  uint32_t high;
};

// Address modes and their encodings (the byte stored in symbol files).
typedef uint32_t GAdrMode;
enum : uint32_t {
  GADR_MODE_16BIT = 0,
  GADR_MODE_16BIT_16SEG = 1,
  GADR_MODE_32BIT = 2,
  GADR_MODE_64BIT = 3,
};
enum : uint32_t {
  GADR_ENCODING_16BIT = 2,
  GADR_ENCODING_16BIT_16SEG = 66,
  GADR_ENCODING_32BIT = 4,
  GADR_ENCODING_64BIT = 8,
};

// ---- Mode -----------------------------------------------------------------
// Sets the process-wide mode (starts as GADR_MODE_32BIT); returns the old one.
GAdrMode gadr_set_mode(GAdrMode mode);
GAdrMode gadr_get_mode();
bool gadr_mode_is_16bit();
bool gadr_mode_is_16bit_16seg();
bool gadr_mode_is_32bit();
bool gadr_mode_is_64bit();
// "16bit", "16bit-16seg", "32bit", "64bit"; another value is reported and
// gives "unknown".
const char* adr_name_from_mode(GAdrMode mode);
// (8, 0) 64bit, (4, 0) 32bit, (2, 0) 16bit, (2, 2) 16bit-16seg; anything
// else is reported and gives 32bit.
GAdrMode gadr_get_mode_for_adr_byte_size(uint32_t size, uint64_t segmented);
uint32_t gadr_encoding_from_mode(GAdrMode mode);     // unknown: reported, 4
GAdrMode gadr_mode_from_encoding(uint32_t encoding);  // unknown: reported, 32bit

// ---- Construction and conversion (each returns its first argument) --------
GAdr* gadr_copy(GAdr* dst, const GAdr* src);
GAdr* gadr_from_u32(GAdr* a, uint32_t v);
GAdr* gadr_from_u64(GAdr* a, uint64_t v);
GAdr* gadr_zero(GAdr* a);
GAdr* gadr_set_invalid(GAdr* a);
uint64_t gadr_to_u64(const GAdr* a);  // raw high:low in every mode

// Value helpers for initialisers.
inline GAdr gadr_make(uint64_t v) { return GAdr{uint32_t(v), uint32_t(v >> 32)}; }
inline GAdr gadr_invalid() { return GAdr{0xFFFFFFFFu, 0xFFFFFFFFu}; }

// ---- Validity and zero tests ------------------------------------------------
bool gadr_is_invalid(const GAdr* a);
bool gadr_is_valid(const GAdr* a);
bool gadr_is_zero(const GAdr* a);
bool gadr_is_nonzero(const GAdr* a);
bool gadr_is_zero_or_invalid(const GAdr* a);
bool gadr_is_nonzero_valid(const GAdr* a);
// Whether the bits the mode does not use are clear (all ones always
// passes).  On failure: a warning when report is set, the high word set to 0,
// result false.
bool gadr_check_format(GAdr* a, bool report);

// ---- Comparison -----------------------------------------------------------
int gadr_compare(const GAdr* a, const GAdr* b);  // -1, 0, 1
bool gadr_equal(const GAdr* a, const GAdr* b);
bool gadr_not_equal(const GAdr* a, const GAdr* b);
bool gadr_less(const GAdr* a, const GAdr* b);
bool gadr_less_equal(const GAdr* a, const GAdr* b);
int gadr_compare_u64(const GAdr* a, uint64_t v);
int gadr_compare_u32(const GAdr* a, uint32_t v);
bool gadr_less_u32(const GAdr* a, uint32_t v);
bool gadr_less_equal_u32(const GAdr* a, uint32_t v);
bool gadr_less_equal_wrap(const GAdr* a, const GAdr* b);
GAdr* gadr_min(GAdr* out, const GAdr* a, const GAdr* b);
GAdr* gadr_max(GAdr* out, const GAdr* a, const GAdr* b);
const GAdr* gadr_min_ptr(const GAdr* a, const GAdr* b);
const GAdr* gadr_max_ptr(const GAdr* a, const GAdr* b);

// ---- Arithmetic (result forms write all 8 bytes of r; in-place forms change
// only the part the mode uses) ------------------------------------------------
GAdr* gadr_add(GAdr* r, const GAdr* a, const GAdr* b);
GAdr* gadr_add_to(GAdr* a, const GAdr* b);
GAdr* gadr_add_int(GAdr* r, const GAdr* a, int32_t v);
GAdr* gadr_add_int_to(GAdr* a, int32_t v);
GAdr* gadr_add_u64(GAdr* r, const GAdr* a, uint64_t v);
GAdr* gadr_add_u64_to(GAdr* a, uint64_t v);
GAdr* gadr_sub(GAdr* r, const GAdr* a, const GAdr* b);
GAdr* gadr_sub_from(GAdr* a, const GAdr* b);
GAdr* gadr_sub_int(GAdr* r, const GAdr* a, int32_t v);
GAdr* gadr_sub_int_from(GAdr* a, int32_t v);
GAdr* gadr_sub_u64(GAdr* r, const GAdr* a, uint64_t v);
GAdr* gadr_sub_u64_from(GAdr* a, uint64_t v);
// Nothing and NULL when a is not valid; else the in-place sum and a.
GAdr* gadr_add_to_if_valid(GAdr* a, const GAdr* b);
GAdr* gadr_add_int_to_if_valid(GAdr* a, int32_t v);
int32_t gadr_diff_int(const GAdr* a, const GAdr* b);
int64_t gadr_diff(const GAdr* a, const GAdr* b);
GAdr* gadr_sign_extend_high(GAdr* a);
// n = 32: v as signed 32-bit; 1..31: the low n bits sign-extended.  Other n
// are taken as 32.
int32_t gadr_sign_extend_bits(uint32_t v, int n);

// ---- Scaling, shifting, alignment (in place) ----------------------------
// A factor of 0 is reported as an illegal scale factor and taken as 1.
GAdr* gadr_scale_up(GAdr* a, uint32_t f);
GAdr* gadr_scale_down(GAdr* a, uint32_t f);
// Alignment 0 does nothing; the invalid address is left unchanged.
GAdr* gadr_align_down(GAdr* a, uint32_t f);
GAdr* gadr_align_up(GAdr* a, uint32_t f);
GAdr* gadr_shift_right(GAdr* a, uint32_t n);
GAdr* gadr_shift_left(GAdr* a, uint32_t n);

// ---- Range tests: -1 below, 0 inside, 1 at or above the end of [lo, hi) ----
int gadr_range_test16(uint16_t x, uint16_t lo, uint16_t hi);
int gadr_range_test32(uint32_t x, uint32_t lo, uint32_t hi);
int gadr_range_test64(const GAdr* x, const GAdr* lo, const GAdr* hi);
int gadr_range_test(const GAdr* x, const GAdr* lo, const GAdr* hi);
int gadr_range_test_u32(const GAdr* x, uint32_t lo, uint32_t hi);
int gadr_range_test_count(const GAdr* x, const GAdr* base, int32_t count);
int gadr_range_test_count_u64(const GAdr* x, const GAdr* base, uint64_t count);
int gadr_range_test_u32_count(const GAdr* x, uint32_t base, int32_t count);
bool gadr_in_range(const GAdr* x, const GAdr* lo, const GAdr* hi);
bool gadr_below_range(const GAdr* x, const GAdr* lo, const GAdr* hi);
bool gadr_above_range(const GAdr* x, const GAdr* lo, const GAdr* hi);

// ---- Text forms -------------------------------------------------------------
const char* gadr_format(const GAdr* a);         // scratch ring
const char* gadr_format_padded(const GAdr* a);  // scratch ring
// Mode-independent text of the raw address into buf (at least 24 bytes);
// width in bytes, separator 0 for none.  Returns buf.
char* gadr_sprint(const GAdr* a, char* buf, int width, int separator);
char* gadr_sprint_new(const GAdr* a, int width);  // 56 bytes, caller frees
char* gadr_sprint_tmp(const GAdr* a, int width, int separator);  // ring
const char* gadr_sprint_tmp_zero(const GAdr* a, int width, int separator);

// ---- Parsing ----------------------------------------------------------------
const char* gadr_parse_hex(const char* text, uint32_t* low, uint32_t* high);
const char* gadr_scan(const char* text, uint32_t scale, GAdr* out);
bool gadr_scan_advance(const char** cursor, uint32_t scale, GAdr* out);
const char* gadr_from_text(GAdr* out, const char* text, int separator);

// ---- Value operators --------------------------------------------------------
bool operator<=(const GAdr& a, const GAdr& b);  // gadr_less_equal_wrap
bool operator>(const GAdr& a, const GAdr& b);
GAdr& operator&=(GAdr& a, const GAdr& b);
GAdr& operator|=(GAdr& a, const GAdr& b);
GAdr& operator&=(GAdr& a, uint32_t v);
GAdr& operator|=(GAdr& a, uint32_t v);
GAdr operator&(const GAdr& a, uint32_t v);
GAdr operator&(const GAdr& a, int32_t v);
GAdr& operator>>=(GAdr& a, uint32_t n);
GAdr& operator<<=(GAdr& a, uint32_t n);
GAdr operator>>(const GAdr& a, uint32_t n);
GAdr operator<<(const GAdr& a, uint32_t n);
GAdr operator++(GAdr& a, int);  // returns the old value
GAdr operator--(GAdr& a, int);
GAdr operator+(const GAdr& a, const GAdr& b);
GAdr operator-(const GAdr& a, const GAdr& b);
GAdr operator+(const GAdr& a, int32_t i);
GAdr operator-(const GAdr& a, int32_t i);
GAdr operator+(const GAdr& a, uint32_t u);
GAdr operator-(const GAdr& a, uint32_t u);
GAdr operator+(const GAdr& a, uint64_t w);  // raw 64-bit, whatever the mode
GAdr operator-(const GAdr& a, uint64_t w);
