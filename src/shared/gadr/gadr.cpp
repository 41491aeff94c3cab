// Generic target addresses: the mode-dependent reading of a GAdr.

#include "gadr.h"

#include <cstring>

#include "gen_conv.h"
#include "gen_mem.h"
#include "gen_out.h"
#include "gen_str.h"
#include "mt_vsprintf.h"

namespace {

// Computes with, compares, range-tests, prints and parses target addresses held as two 32-bit
// words, low and high. One mode variable, shared by the whole process, decides which bits count:
// the low 16 bits, a segment in the upper half of low plus a 16-bit offset, the low word, or both
// words. Most functions branch on it at each call, so changing the mode changes how existing
// addresses are read; set it before working with addresses. The raw helpers, gadr_sprint and the
// text parsers other than gadr_scan do not consult it. Operators at the end mostly wrap the named
// functions.
GAdrMode g_mode = GADR_MODE_32BIT;

constexpr uint32_t kOnes = 0xFFFFFFFFu;

inline uint32_t off(const GAdr* a) { return a->low & 0xFFFFu; }
inline uint32_t seg(const GAdr* a) { return a->low >> 16; }
inline uint64_t raw(const GAdr* a) { return (uint64_t(a->high) << 32) | a->low; }
inline void set_raw(GAdr* a, uint64_t v) {
  a->low = uint32_t(v);
  a->high = uint32_t(v >> 32);
}
// Replaces the offset and keeps the segment. A carry out of 16 bits is dropped, so offset 0xFFFF
// plus 1 becomes 0 in the same segment.
inline void set_off(GAdr* a, uint32_t o) { a->low = (a->low & 0xFFFF0000u) | (o & 0xFFFFu); }
// True for both 16-bit modes, unlike the public gadr_mode_is_16bit, which is true for the
// unsegmented one only.
inline bool is16() { return g_mode == GADR_MODE_16BIT || g_mode == GADR_MODE_16BIT_16SEG; }
template <typename T> inline int cmp(T a, T b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Compares by the mode: offsets, low words, or 64-bit values.
int mode_compare(const GAdr* a, const GAdr* b) {
  switch (g_mode) {
    case GADR_MODE_16BIT: return cmp(off(a), off(b));
    case GADR_MODE_64BIT: return cmp(raw(a), raw(b));
    // The segmented mode lands here too: comparing the whole low word ranks the segment above the
    // offset.
    default: return cmp(a->low, b->low);
  }
}

// Bit length of f minus one: the shift that scaling by a power of two means.
int scale_shift(uint32_t f) {
  // A factor of 8 passes through 4, 2 and 1 and gives 3; a factor of 1 gives 0.
  int n = 0;
  while (f > 1) {
    f >>= 1;
    n++;
  }
  return n;
}

uint32_t checked_factor(uint32_t f, const char* who) {
  if (f == 0) {
    // Zero is reported and replaced by 1, so that callers can divide by the result.
    gen_error("[%s]: illegal scale factor", who);
    return 1;
  }
  return f;
}

// Range test of x against [lo, hi) on unsigned values at one width; wrap is
// whether a reversed range counts as a short range past the top.
template <typename T> int range_rule(T x, T lo, T hi, bool wrap) {
  // The range is half open: x equal to hi is already above it, and with lo == hi no x is inside.
  if (lo <= hi) return x < lo ? -1 : (x < hi ? 0 : 1);
  // From here on lo is above hi. Values from hi up to lo lie outside in either reading. With
  // 16-bit lo 0xFFF0 and hi 0x0010, x 0x8000 gives -1, while 0xFFF8 and 0x0005 go on and count as
  // inside when wrap is set.
  if (x < lo && x >= hi) return -1;
  if (wrap) return 0;
  gen_warning("gadr: invalid range");
  return x < lo ? -1 : 1;
}

char* ring_text(const char* fmt, ...) {
  // The longest text made here, two groups of eight digits with prefix and underscore, takes 19
  // characters and the terminator.
  char* buf = static_cast<char*>(gen_tmpbuf(8, 32));
  va_list ap;
  va_start(ap, fmt);
  gen_vsnprintf(buf, 32, fmt, ap);
  va_end(ap);
  return buf;
}

inline bool is_hex(int c) { return gen_hexdigit_value(c) >= 0; }
// Codes 8 to 13 run from backspace through tab and the line breaks to carriage return.
inline bool is_parse_space(int c) { return c == ' ' || (c >= 8 && c <= 13); }

}  // namespace

// ---- Mode -------------------------------------------------------------------

GAdrMode gadr_set_mode(GAdrMode mode) {
  // The previous mode is returned so that a caller can switch for a while and put it back.
  GAdrMode old = g_mode;
  g_mode = mode;
  return old;
}
GAdrMode gadr_get_mode() { return g_mode; }
bool gadr_mode_is_16bit() { return g_mode == GADR_MODE_16BIT; }
bool gadr_mode_is_16bit_16seg() { return g_mode == GADR_MODE_16BIT_16SEG; }
bool gadr_mode_is_32bit() { return g_mode == GADR_MODE_32BIT; }
bool gadr_mode_is_64bit() { return g_mode == GADR_MODE_64BIT; }

const char* adr_name_from_mode(GAdrMode mode) {
  switch (mode) {
    case GADR_MODE_16BIT: return "16bit";
    case GADR_MODE_16BIT_16SEG: return "16bit-16seg";
    case GADR_MODE_32BIT: return "32bit";
    case GADR_MODE_64BIT: return "64bit";
  }
  gen_error("[adr_name_from_mode]: unknown mode!");
  return "unknown";
}

GAdrMode gadr_get_mode_for_adr_byte_size(uint32_t size, uint64_t segmented) {
  uint32_t segsize = uint32_t(segmented);
  if (segsize == 0) {
    if (size == 8) return GADR_MODE_64BIT;
    if (size == 4) return GADR_MODE_32BIT;
    if (size == 2) return GADR_MODE_16BIT;
  } else if (segsize == 2 && size == 2) {
    return GADR_MODE_16BIT_16SEG;
  }
  // Any other pair ends here, for example size 4 with segment size 2, and is answered with the
  // 32-bit mode after the report.
  gen_error("[gadr_get_mode_for_adr_byte_size]: bad adr parameters");
  return GADR_MODE_32BIT;
}

uint32_t gadr_encoding_from_mode(GAdrMode mode) {
  switch (mode) {
    case GADR_MODE_16BIT: return GADR_ENCODING_16BIT;
    case GADR_MODE_16BIT_16SEG: return GADR_ENCODING_16BIT_16SEG;
    case GADR_MODE_32BIT: return GADR_ENCODING_32BIT;
    case GADR_MODE_64BIT: return GADR_ENCODING_64BIT;
  }
  gen_error("[gadr_encoding_from_mode]: unknown mode!");
  return GADR_ENCODING_32BIT;
}

GAdrMode gadr_mode_from_encoding(uint32_t encoding) {
  switch (encoding) {
    case GADR_ENCODING_16BIT: return GADR_MODE_16BIT;
    case GADR_ENCODING_16BIT_16SEG: return GADR_MODE_16BIT_16SEG;
    case GADR_ENCODING_32BIT: return GADR_MODE_32BIT;
    case GADR_ENCODING_64BIT: return GADR_MODE_64BIT;
  }
  gen_error("[gadr_mode_from_encoding]: unknown mode!");
  return GADR_MODE_32BIT;
}

// ---- Construction -------------------------------------------------------------

GAdr* gadr_copy(GAdr* dst, const GAdr* src) {
  // memmove allows dst and src to be the same object, which happens when gadr_min or gadr_max
  // writes into one of its own inputs.
  std::memmove(dst, src, sizeof(GAdr));
  return dst;
}
GAdr* gadr_from_u32(GAdr* a, uint32_t v) {
  a->low = v;
  // The value is not sign-extended: 0xFFFFFFFF made this way is invalid in the 32-bit mode but an
  // ordinary address in the 64-bit mode.
  a->high = 0;
  return a;
}
GAdr* gadr_from_u64(GAdr* a, uint64_t v) {
  set_raw(a, v);
  return a;
}
GAdr* gadr_zero(GAdr* a) {
  a->low = a->high = 0;
  return a;
}
GAdr* gadr_set_invalid(GAdr* a) {
  // All ones in both words reads as invalid in each mode, since every mode tests a subset of these
  // bits.
  a->low = a->high = kOnes;
  return a;
}
uint64_t gadr_to_u64(const GAdr* a) { return raw(a); }

// ---- Validity -------------------------------------------------------------------

bool gadr_is_invalid(const GAdr* a) {
  // Only the offset decides, so a segmented address such as 0x0003FFFF is invalid whatever its
  // segment.
  if (is16()) return off(a) == 0xFFFF;
  if (g_mode == GADR_MODE_32BIT) return a->low == kOnes;
  return a->low == kOnes && a->high == kOnes;
}
bool gadr_is_valid(const GAdr* a) { return !gadr_is_invalid(a); }

bool gadr_is_zero(const GAdr* a) {
  // The segment is ignored: 0x00030000 counts as zero in this mode.
  if (g_mode == GADR_MODE_16BIT_16SEG) return off(a) == 0 && a->high == 0;
  return a->low == 0 && a->high == 0;
}
bool gadr_is_nonzero(const GAdr* a) { return !gadr_is_zero(a); }

bool gadr_is_zero_or_invalid(const GAdr* a) {
  if (is16()) return a->low == 0 || off(a) == 0xFFFF;
  if (g_mode == GADR_MODE_32BIT) return a->low == 0 || a->low == kOnes;
  return (a->low == 0 && a->high == 0) || (a->low == kOnes && a->high == kOnes);
}

bool gadr_is_nonzero_valid(const GAdr* a) {
  if (is16()) return off(a) != 0 && off(a) != 0xFFFF;
  if (g_mode == GADR_MODE_32BIT) return a->low != 0 && a->low != kOnes;
  return !(a->low == 0 && a->high == 0) && !(a->low == kOnes && a->high == kOnes);
}

bool gadr_check_format(GAdr* a, bool report) {
  // The invalid marker passes in every mode, although its high word is set.
  if (a->low == kOnes && a->high == kOnes) return true;
  const char* what = nullptr;
  switch (g_mode) {
    case GADR_MODE_16BIT:
      // The upper half of low must be empty here, except when low is all ones, the 32-bit form of
      // the invalid marker.
      if (a->high == 0 && (seg(a) == 0 || a->low == kOnes)) return true;
      what = "gadr: invalid 16bit address format";
      break;
    case GADR_MODE_16BIT_16SEG:
      if (a->high == 0) return true;
      what = "gadr: invalid 16bit_16seg address format";
      break;
    case GADR_MODE_32BIT:
      if (a->high == 0) return true;
      what = "gadr: invalid 32bit address format";
      break;
    default:
      return true;
  }
  if (report) gen_warning("%s", what);
  // The high word is cleared even when report is false, so this check can change the address it is
  // given.
  a->high = 0;
  return false;
}

// ---- Comparison ------------------------------------------------------------------

int gadr_compare(const GAdr* a, const GAdr* b) { return mode_compare(a, b); }
bool gadr_equal(const GAdr* a, const GAdr* b) { return mode_compare(a, b) == 0; }
bool gadr_not_equal(const GAdr* a, const GAdr* b) { return mode_compare(a, b) != 0; }
bool gadr_less(const GAdr* a, const GAdr* b) { return mode_compare(a, b) < 0; }
bool gadr_less_equal(const GAdr* a, const GAdr* b) { return mode_compare(a, b) <= 0; }

int gadr_compare_u64(const GAdr* a, uint64_t v) {
  switch (g_mode) {
    // The address is widened instead of v being cut, so a v beyond the mode's width compares as
    // greater: 0x1234 against 0x10000 gives -1.
    case GADR_MODE_16BIT: return cmp(uint64_t(off(a)), v);
    case GADR_MODE_64BIT: return cmp(raw(a), v);
    default: return cmp(uint64_t(a->low), v);
  }
}

int gadr_compare_u32(const GAdr* a, uint32_t v) {
  switch (g_mode) {
    case GADR_MODE_16BIT: return cmp(off(a), v);
    // With any bit set in high the address exceeds every 32-bit value, so the low word matters
    // only when high is 0.
    case GADR_MODE_64BIT: return a->high != 0 ? 1 : cmp(a->low, v);
    default: return cmp(a->low, v);
  }
}

bool gadr_less_u32(const GAdr* a, uint32_t v) {
  switch (g_mode) {
    case GADR_MODE_16BIT: return off(a) < v;
    case GADR_MODE_64BIT: return a->high == 0 && a->low < v;
    default: return a->low < v;
  }
}

bool gadr_less_equal_u32(const GAdr* a, uint32_t v) {
  switch (g_mode) {
    case GADR_MODE_16BIT: return off(a) <= v;
    case GADR_MODE_64BIT: return a->high == 0 && a->low <= v;
    default: return a->low <= v;
  }
}

bool gadr_less_equal_wrap(const GAdr* a, const GAdr* b) {
  // Accepts plain order, or b lying a short way past the top of the address space from a. In the
  // 16-bit mode a 0xFFF0 and b 0x0010 differ by 0x20, which is not negative as int16_t, so the
  // result is true. With a 0x5000 and b 0x4000 the difference 0xF000 is negative and the result is
  // false. This is not a strict ordering: 0x0010 and 0xFFF0 are less-or-equal in both directions,
  // so do not sort with it.
  switch (g_mode) {
    case GADR_MODE_16BIT:
      return off(b) >= off(a) || int16_t(uint16_t(off(b) - off(a))) >= 0;
    case GADR_MODE_64BIT:
      // In 64 bits the wrap is recognised only when a is in the topmost 4 GiB and b in the lowest
      // 4 GiB.
      return raw(b) >= raw(a) || (a->high == kOnes && b->high == 0);
    default:
      return b->low >= a->low || int32_t(b->low - a->low) >= 0;
  }
}

GAdr* gadr_min(GAdr* out, const GAdr* a, const GAdr* b) {
  // Copying keeps both words. The 32-bit path below rebuilds the result from the low words and
  // clears high.
  if (g_mode == GADR_MODE_64BIT) return gadr_copy(out, gadr_compare(a, b) >= 0 ? b : a);
  if (g_mode == GADR_MODE_16BIT) gen_error("gadr: unimplemented 16bit case");
  out->low = a->low < b->low ? a->low : b->low;
  out->high = 0;
  return out;
}

GAdr* gadr_max(GAdr* out, const GAdr* a, const GAdr* b) {
  if (g_mode == GADR_MODE_64BIT) return gadr_copy(out, gadr_compare(a, b) >= 0 ? a : b);
  if (g_mode == GADR_MODE_16BIT) gen_error("gadr: unimplemented 16bit case");
  out->low = a->low > b->low ? a->low : b->low;
  out->high = 0;
  return out;
}

const GAdr* gadr_min_ptr(const GAdr* a, const GAdr* b) {
  // Returns one of the two arguments, so the result lives only as long as they do. Equal addresses
  // give b.
  if (g_mode == GADR_MODE_64BIT) return gadr_compare(a, b) >= 0 ? b : a;
  if (g_mode == GADR_MODE_16BIT) gen_error("gadr: unimplemented 16bit case");
  return a->low < b->low ? a : b;
}

const GAdr* gadr_max_ptr(const GAdr* a, const GAdr* b) {
  // On a tie the 64-bit mode returns a, while the 32-bit comparison below returns b. This matters
  // to a caller that compares the pointers.
  if (g_mode == GADR_MODE_64BIT) return gadr_compare(a, b) >= 0 ? a : b;
  if (g_mode == GADR_MODE_16BIT) gen_error("gadr: unimplemented 16bit case");
  return a->low > b->low ? a : b;
}

// ---- Arithmetic ------------------------------------------------------------------

GAdr* gadr_add(GAdr* r, const GAdr* a, const GAdr* b) {
  switch (g_mode) {
    case GADR_MODE_16BIT:
      r->low = (off(a) + off(b)) & 0xFFFFu;
      r->high = 0;
      break;
    case GADR_MODE_16BIT_16SEG:
      // Segment and offset are added separately and no carry passes between them: 0x0001FFFF plus
      // 0x00010001 gives 0x00020000. The new word is computed in full before it is stored, so r
      // may be a or b.
      r->low = (((seg(a) + seg(b)) & 0xFFFFu) << 16) | ((off(a) + off(b)) & 0xFFFFu);
      r->high = 0;
      break;
    case GADR_MODE_32BIT:
      r->low = a->low + b->low;
      r->high = 0;
      break;
    default:
      set_raw(r, raw(a) + raw(b));
  }
  return r;
}

GAdr* gadr_add_to(GAdr* a, const GAdr* b) {
  // Unlike gadr_add, this adds offsets only: the segment of b is ignored and a keeps its own
  // segment and high word.
  if (is16()) set_off(a, off(a) + off(b));
  else if (g_mode == GADR_MODE_32BIT) a->low += b->low;
  else set_raw(a, raw(a) + raw(b));
  return a;
}

GAdr* gadr_add_int(GAdr* r, const GAdr* a, int32_t v) {
  // Widening through int64_t keeps the sign: -1 becomes all ones, and adding that to 0x1_00000000
  // in the 64-bit mode borrows from high and gives 0xFFFFFFFF.
  return gadr_add_u64(r, a, uint64_t(int64_t(v)));
}

GAdr* gadr_add_int_to(GAdr* a, int32_t v) { return gadr_add_u64_to(a, uint64_t(int64_t(v))); }

GAdr* gadr_add_u64(GAdr* r, const GAdr* a, uint64_t v) {
  switch (g_mode) {
    case GADR_MODE_16BIT:
      r->low = (off(a) + uint32_t(v)) & 0xFFFFu;
      r->high = 0;
      break;
    case GADR_MODE_16BIT_16SEG:
      // A plain count moves only the offset; the segment stays and the offset wraps within it.
      r->low = (a->low & 0xFFFF0000u) | ((off(a) + uint32_t(v)) & 0xFFFFu);
      r->high = 0;
      break;
    case GADR_MODE_32BIT:
      r->low = a->low + uint32_t(v);
      r->high = 0;
      break;
    default:
      set_raw(r, raw(a) + v);
  }
  return r;
}

GAdr* gadr_add_u64_to(GAdr* a, uint64_t v) {
  // The in-place form leaves high as it is in the 16-bit and 32-bit modes, where gadr_add_u64
  // clears it in its result.
  if (is16()) set_off(a, off(a) + uint32_t(v));
  else if (g_mode == GADR_MODE_32BIT) a->low += uint32_t(v);
  else set_raw(a, raw(a) + v);
  return a;
}

GAdr* gadr_sub(GAdr* r, const GAdr* a, const GAdr* b) {
  switch (g_mode) {
    case GADR_MODE_16BIT:
      r->low = (off(a) - off(b)) & 0xFFFFu;
      r->high = 0;
      break;
    case GADR_MODE_16BIT_16SEG:
      // No borrow passes from offset to segment: 0x00020000 minus 0x00010001 gives 0x0001FFFF.
      r->low = (((seg(a) - seg(b)) & 0xFFFFu) << 16) | ((off(a) - off(b)) & 0xFFFFu);
      r->high = 0;
      break;
    case GADR_MODE_32BIT:
      r->low = a->low - b->low;
      r->high = 0;
      break;
    default:
      set_raw(r, raw(a) - raw(b));
  }
  return r;
}

GAdr* gadr_sub_from(GAdr* a, const GAdr* b) {
  switch (g_mode) {
    case GADR_MODE_16BIT:
      a->low = (off(a) - off(b)) & 0xFFFFu;
      a->high = 0;
      break;
    case GADR_MODE_16BIT_16SEG:
      // The segments are subtracted too, so two addresses in one segment leave just their
      // distance: 0x00030010 minus 0x00030004 gives 0x0000000C.
      a->low = (((seg(a) - seg(b)) & 0xFFFFu) << 16) | ((off(a) - off(b)) & 0xFFFFu);
      a->high = 0;
      break;
    case GADR_MODE_32BIT:
      a->low -= b->low;
      a->high = 0;
      break;
    default:
      set_raw(a, raw(a) - raw(b));
  }
  return a;
}

GAdr* gadr_sub_int(GAdr* r, const GAdr* a, int32_t v) {
  // A negative v is sign-extended, so subtracting -4 adds 4 in the 64-bit mode as well.
  return gadr_sub_u64(r, a, uint64_t(int64_t(v)));
}

GAdr* gadr_sub_int_from(GAdr* a, int32_t v) { return gadr_sub_u64_from(a, uint64_t(int64_t(v))); }

GAdr* gadr_sub_u64(GAdr* r, const GAdr* a, uint64_t v) {
  switch (g_mode) {
    case GADR_MODE_16BIT:
      r->low = (off(a) - uint32_t(v)) & 0xFFFFu;
      r->high = 0;
      break;
    case GADR_MODE_16BIT_16SEG:
      // As with adding a count, the segment is kept and only the offset moves.
      r->low = (a->low & 0xFFFF0000u) | ((off(a) - uint32_t(v)) & 0xFFFFu);
      r->high = 0;
      break;
    case GADR_MODE_32BIT:
      r->low = a->low - uint32_t(v);
      r->high = 0;
      break;
    default:
      set_raw(r, raw(a) - v);
  }
  return r;
}

GAdr* gadr_sub_u64_from(GAdr* a, uint64_t v) {
  if (is16()) set_off(a, off(a) - uint32_t(v));
  else if (g_mode == GADR_MODE_32BIT) a->low -= uint32_t(v);
  else set_raw(a, raw(a) - v);
  return a;
}

GAdr* gadr_add_to_if_valid(GAdr* a, const GAdr* b) {
  // An invalid a is left untouched and NULL is returned, so the result must be checked before it
  // is used as an address. b is not tested.
  if (!gadr_is_valid(a)) return nullptr;
  return gadr_add_to(a, b);
}

GAdr* gadr_add_int_to_if_valid(GAdr* a, int32_t v) {
  if (!gadr_is_valid(a)) return nullptr;
  return gadr_add_int_to(a, v);
}

int32_t gadr_diff_int(const GAdr* a, const GAdr* b) {
  GAdr r;
  gadr_sub(&r, a, b);
  // The 16-bit difference is read as signed, which gives the shorter way round: 0x0010 minus
  // 0xFFF0 is 32, and the reverse is -32. A segment difference is dropped.
  if (is16()) return int16_t(uint16_t(r.low));
  // In the 64-bit mode this keeps only the low 32 bits of the distance; gadr_diff returns all of
  // it.
  return int32_t(r.low);
}

int64_t gadr_diff(const GAdr* a, const GAdr* b) {
  GAdr r;
  gadr_sub(&r, a, b);
  if (is16()) return int16_t(uint16_t(r.low));
  // The 32-bit distance is returned as an unsigned value: 1 minus 2 gives 4294967295 here, where
  // gadr_diff_int gives -1.
  if (g_mode == GADR_MODE_32BIT) return int64_t(uint64_t(r.low));
  return int64_t(raw(&r));
}

GAdr* gadr_sign_extend_high(GAdr* a) {
  // Only an empty high word is filled, so 0x80001000 becomes 0xFFFFFFFF_80001000 and an address
  // that already has high bits stays as it is.
  if (g_mode == GADR_MODE_64BIT && a->high == 0 && (a->low & 0x80000000u)) a->high = kOnes;
  return a;
}

int32_t gadr_sign_extend_bits(uint32_t v, int n) {
  // Widths outside 1 to 31 return v unchanged, which also keeps both shifts below within the range
  // the language defines.
  if (n < 1 || n >= 32) return int32_t(v);
  uint32_t sign = 1u << (n - 1);
  uint32_t masked = v & ((1u << n) - 1u);
  // Flipping the sign bit and subtracting its weight extends the sign. For n = 8 and v = 0xF0,
  // 0xF0 ^ 0x80 is 0x70, and 0x70 - 0x80 is -16.
  return int32_t(masked ^ sign) - int32_t(sign);
}

// ---- Scaling, shifts, alignment -----------------------------------------------------

GAdr* gadr_scale_up(GAdr* a, uint32_t f) {
  f = checked_factor(f, "gadr_scale_up");
  if (f == 1) return a;
  if (is16()) {
    // An invalid address is skipped so that it stays invalid instead of turning into an ordinary
    // offset. The product is cut to 16 bits.
    if (gadr_is_valid(a)) set_off(a, off(a) * f);
  } else if (g_mode == GADR_MODE_32BIT) {
    if (a->low != kOnes) a->low *= f;
    a->high = 0;
  } else {
    // The 64-bit mode shifts instead of multiplying, so it expects a power of two: a factor of 8
    // shifts by 3.
    set_raw(a, raw(a) << scale_shift(f));
  }
  return a;
}

GAdr* gadr_scale_down(GAdr* a, uint32_t f) {
  f = checked_factor(f, "gadr_scale_down");
  if (f == 1) return a;
  if (is16()) {
    if (gadr_is_valid(a)) set_off(a, off(a) / f);
  } else if (g_mode == GADR_MODE_32BIT) {
    if (a->low != kOnes) a->low /= f;
    a->high = 0;
  } else {
    // The shift works on an unsigned value, so zeros enter at the top and bits of high move down
    // into low.
    set_raw(a, raw(a) >> scale_shift(f));
  }
  return a;
}

GAdr* gadr_align_down(GAdr* a, uint32_t f) {
  // Factors 0 and 1 mean no alignment, and an invalid address must not be rounded into a
  // valid-looking one.
  if (f == 0 || f == 1 || gadr_is_invalid(a)) return a;
  // Dividing and multiplying back works for any factor: 27 with 10 gives 20. In the 64-bit mode
  // only low is rounded, which is enough for a power of two because 4 GiB is a multiple of it.
  if (is16()) set_off(a, off(a) / f * f);
  else a->low = a->low / f * f;
  return a;
}

GAdr* gadr_align_up(GAdr* a, uint32_t f) {
  if (f == 0) return a;
  if ((f & (f - 1)) != 0) gen_warning("gadr_align_up: expected alignment to be power of 2");
  // Without the invalid test, rounding up would carry all ones past the top and produce 0.
  if (f == 1 || gadr_is_invalid(a)) return a;
  if (is16()) {
    // The mask works for powers of two: 0x1231 with f 16 becomes 0x1240, and 0x1230 stays. Near
    // the top the offset wraps, so 0xFFF8 becomes 0.
    set_off(a, (off(a) + f - 1) & ~(f - 1));
  } else if (g_mode == GADR_MODE_32BIT) {
    a->low = (a->low + f - 1) & ~(f - 1);
  } else {
    // The addition goes through the full 64 bits so that a carry reaches high: 0xFFFFFFF1 with f
    // 16 becomes 0x1_00000000. Only then are the low bits cleared.
    gadr_add_int_to(a, int32_t(f - 1));
    a->low &= ~(f - 1);
  }
  return a;
}

GAdr* gadr_shift_right(GAdr* a, uint32_t n) {
  // The factor has to fit in 32 bits, and a shift of 1u by 32 or more is undefined, so large
  // counts go in steps of 30: n = 40 scales by 2^30 and then by 2^10. A count of 0 gives factor 1,
  // which changes nothing.
  for (; n >= 31; n -= 30) gadr_scale_down(a, 1u << 30);
  return gadr_scale_down(a, 1u << n);
}

GAdr* gadr_shift_left(GAdr* a, uint32_t n) {
  // The same stepping as in gadr_shift_right. Going through gadr_scale_up also means that an
  // invalid address stays invalid in the 16-bit and 32-bit modes.
  for (; n >= 31; n -= 30) gadr_scale_up(a, 1u << 30);
  return gadr_scale_up(a, 1u << n);
}

// ---- Range tests ---------------------------------------------------------------------

int gadr_range_test16(uint16_t x, uint16_t lo, uint16_t hi) {
  // A reversed range counts as wrapped when its length modulo 2^16 is below 0x8000: lo 0xFFF0 and
  // hi 0x0010 give length 0x20.
  return range_rule<uint16_t>(x, lo, hi, int16_t(uint16_t(hi - lo)) >= 0);
}

int gadr_range_test32(uint32_t x, uint32_t lo, uint32_t hi) {
  return range_rule<uint32_t>(x, lo, hi, int32_t(hi - lo) >= 0);
}

int gadr_range_test64(const GAdr* x, const GAdr* lo, const GAdr* hi) {
  // The 64-bit wrap rule looks at the high words only: lo in the topmost 4 GiB and hi in the
  // lowest, as in gadr_less_equal_wrap.
  return range_rule<uint64_t>(raw(x), raw(lo), raw(hi), lo->high == kOnes && hi->high == 0);
}

int gadr_range_test(const GAdr* x, const GAdr* lo, const GAdr* hi) {
  switch (g_mode) {
    case GADR_MODE_16BIT: return gadr_range_test16(uint16_t(off(x)), uint16_t(off(lo)), uint16_t(off(hi)));
    case GADR_MODE_64BIT: return gadr_range_test64(x, lo, hi);
    // In the segmented mode the segment takes part in the test as the upper half of the word.
    default: return gadr_range_test32(x->low, lo->low, hi->low);
  }
}

int gadr_range_test_u32(const GAdr* x, uint32_t lo, uint32_t hi) {
  switch (g_mode) {
    // The bounds are cut to 16 bits. A hi of 0x10000 becomes 0, and with lo 0xF000 the wrap rule
    // still treats that as a range up to the top.
    case GADR_MODE_16BIT: return gadr_range_test16(uint16_t(x->low), uint16_t(lo), uint16_t(hi));
    // An address with high bits lies above every range that has 32-bit bounds.
    case GADR_MODE_64BIT: return x->high != 0 ? 1 : gadr_range_test32(x->low, lo, hi);
    default: return gadr_range_test32(x->low, lo, hi);
  }
}

int gadr_range_test_count(const GAdr* x, const GAdr* base, int32_t count) {
  switch (g_mode) {
    case GADR_MODE_16BIT:
      // The end, base plus count, is cut to 16 bits. A range that runs over the top therefore
      // arrives reversed and is left to the wrap rule.
      return gadr_range_test16(uint16_t(off(x)), uint16_t(off(base)), uint16_t(off(base) + uint32_t(count)));
    case GADR_MODE_64BIT: {
      GAdr hi;
      gadr_add_int(&hi, base, count);
      return gadr_range_test64(x, base, &hi);
    }
    default:
      return gadr_range_test32(x->low, base->low, base->low + uint32_t(count));
  }
}

int gadr_range_test_count_u64(const GAdr* x, const GAdr* base, uint64_t count) {
  switch (g_mode) {
    case GADR_MODE_16BIT:
      return gadr_range_test16(uint16_t(off(x)), uint16_t(off(base)), uint16_t(off(base) + uint32_t(count)));
    case GADR_MODE_64BIT: {
      GAdr hi;
      // Here the count is unsigned and may exceed 32 bits; the 16-bit and 32-bit modes use just
      // its low bits.
      gadr_add_u64(&hi, base, count);
      return gadr_range_test64(x, base, &hi);
    }
    default:
      return gadr_range_test32(x->low, base->low, base->low + uint32_t(count));
  }
}

int gadr_range_test_u32_count(const GAdr* x, uint32_t base, int32_t count) {
  switch (g_mode) {
    case GADR_MODE_16BIT:
      return gadr_range_test16(uint16_t(x->low), uint16_t(base), uint16_t(base + uint32_t(count)));
    case GADR_MODE_64BIT:
      // An address above 4 GiB can still be inside when the range crosses that line: base
      // 0xFFFFFFF0 with count 0x20 ends at 0x1_00000010 and contains 0x1_00000004. The bounds are
      // therefore built in 64 bits.
      if (x->high != 0) {
        GAdr lo{base, 0}, hi;
        gadr_add_int(&hi, &lo, count);
        return gadr_range_test64(x, &lo, &hi);
      }
      [[fallthrough]];
    default:
      return gadr_range_test32(x->low, base, base + uint32_t(count));
  }
}

bool gadr_in_range(const GAdr* x, const GAdr* lo, const GAdr* hi) { return gadr_range_test(x, lo, hi) == 0; }
bool gadr_below_range(const GAdr* x, const GAdr* lo, const GAdr* hi) { return gadr_range_test(x, lo, hi) < 0; }
bool gadr_above_range(const GAdr* x, const GAdr* lo, const GAdr* hi) { return gadr_range_test(x, lo, hi) > 0; }

// ---- Text forms -------------------------------------------------------------------------

const char* gadr_format(const GAdr* a) {
  switch (g_mode) {
    case GADR_MODE_16BIT: return ring_text("0x%x", off(a));
    case GADR_MODE_16BIT_16SEG:
      // The offset is padded to four digits after a segment so that its place stays clear: segment
      // 3 with offset 0x10 prints as 0x30010.
      return seg(a) ? ring_text("0x%x%04x", seg(a), off(a)) : ring_text("0x%x", off(a));
    case GADR_MODE_32BIT: return ring_text("0x%x", a->low);
    default:
      // With high bits set, low needs all eight digits. gadr_from_text with its default separator
      // reads this form back.
      return a->high ? ring_text("0x%x_%08x", a->high, a->low) : ring_text("0x%x", a->low);
  }
}

const char* gadr_format_padded(const GAdr* a) {
  switch (g_mode) {
    case GADR_MODE_16BIT: return ring_text("0x%04x", off(a));
    case GADR_MODE_16BIT_16SEG:
      return seg(a) ? ring_text("0x%04x%04x", seg(a), off(a)) : ring_text("0x%04x", off(a));
    case GADR_MODE_32BIT: return ring_text("0x%08x", a->low);
    default: return ring_text("0x%08x_%08x", a->high, a->low);
  }
}

char* gadr_sprint(const GAdr* a, char* buf, int width, int separator) {
  // The width is in bytes. Up to four bytes cannot show a set high word, so the shortest full form
  // is used instead of dropping digits. The caller's buffer must hold 24 bytes.
  if (width >= 1 && width <= 4 && a->high != 0) width = 0;
  char sep = char(separator);
  if (width == 0) {
    if (a->high == 0) gen_snprintf(buf, 24, "%#x", a->low);
    else if (sep) gen_snprintf(buf, 24, "0x%x%c%08x", a->high, sep, a->low);
    else gen_snprintf(buf, 24, "0x%x%08x", a->high, a->low);
  } else if (width <= 4 && width > 0) {
    // A width of 2 gives the mask 0xFFFF and four digits. Width 4 has its own case because a shift
    // by 32 is undefined.
    uint32_t mask = width == 4 ? kOnes : ((1u << (8 * width)) - 1u);
    gen_snprintf(buf, 24, "0x%0*x", 2 * width, a->low & mask);
  } else if (width >= 5 && width <= 8) {
    // Widths 5 to 8 print width - 4 bytes of high and then all of low: width 6 with high 0x12 and
    // low 0x34 gives 0x1200000034 without a separator.
    int hw = width - 4;
    uint32_t mask = hw == 4 ? kOnes : ((1u << (8 * hw)) - 1u);
    if (sep) gen_snprintf(buf, 24, "0x%0*x%c%08x", 2 * hw, a->high & mask, sep, a->low);
    else gen_snprintf(buf, 24, "0x%0*x%08x", 2 * hw, a->high & mask, a->low);
  } else {
    // Widths above 8 and negative ones end here and print all sixteen digits.
    if (sep) gen_snprintf(buf, 24, "0x%08x%c%08x", a->high, sep, a->low);
    else gen_snprintf(buf, 24, "0x%08x%08x", a->high, a->low);
  }
  return buf;
}

char* gadr_sprint_new(const GAdr* a, int width) {
  // The buffer comes from the allocation hook and passes to the caller.
  char* buf = static_cast<char*>(gen_hook_calloc(56, 1));
  return gadr_sprint(a, buf, width, 0);
}

char* gadr_sprint_tmp(const GAdr* a, int width, int separator) {
  char* buf = static_cast<char*>(gen_tmpbuf_zeroed(8, 56));
  return gadr_sprint(a, buf, width, separator);
}

const char* gadr_sprint_tmp_zero(const GAdr* a, int width, int separator) {
  // The # flag of printf formats adds no prefix to zero, so this case is answered with a constant.
  // The result may thus be a literal, which must not be written to.
  if (width == 0 && a->low == 0 && a->high == 0) return "0x0";
  return gadr_sprint_tmp(a, width, separator);
}

// ---- Parsing --------------------------------------------------------------------------------

const char* gadr_parse_hex(const char* text, uint32_t* low, uint32_t* high) {
  const char* p = text;
  while (is_parse_space(*p)) p++;
  // The prefix is optional, and digits are read as hexadecimal with or without it.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  uint32_t v1 = 0;
  int k1 = 0;
  for (; k1 < 8 && is_hex(*p); k1++, p++) v1 = (v1 << 4) | uint32_t(gen_hexdigit_value(*p));
  *low = v1;
  *high = 0;
  // Fewer than eight digits are a complete value, so a separator and a second group are considered
  // only after exactly eight.
  if (k1 != 8) return p;
  if (*p == '_') p++;
  if (!gen_isalnum(static_cast<unsigned char>(*p))) return p;
  uint32_t v2 = 0;
  int k2 = 0;
  for (; k2 < 8 && is_hex(*p); k2++, p++) v2 = (v2 << 4) | uint32_t(gen_hexdigit_value(*p));
  // A short second group means the digits were one unbroken number, so the first group moves up by
  // k2 digits. For 123456789, v1 is 0x12345678 and k2 is 1, which gives low 0x23456789 and high 1.
  // Eight digits are handled apart because a shift by 32 is undefined.
  if (k2 == 8) {
    *high = v1;
    *low = v2;
  } else if (k2 > 0) {
    *low = v2 | (v1 << (4 * k2));
    *high = v1 >> (32 - 4 * k2);
  }
  return p;
}

const char* gadr_scan(const char* text, uint32_t scale, GAdr* out) {
  scale = checked_factor(scale, "gadr_scan");
  uint32_t low, high;
  const char* end = gadr_parse_hex(text, &low, &high);
  switch (g_mode) {
    case GADR_MODE_64BIT:
      // Scaling applies to the narrower modes only; here any other factor is reported and the
      // value is stored unscaled.
      if (scale != 1) gen_error("[gadr_scan]: illegal scale factor");
      out->low = low;
      out->high = high;
      break;
    case GADR_MODE_32BIT:
      // The text is divided by the factor: 0x2000 with scale 2 gives 0x1000.
      out->low = low / scale;
      out->high = 0;
      break;
    default:
      out->low = (low / scale) & 0xFFFFu;
      out->high = 0;
  }
  return end;
}

bool gadr_scan_advance(const char** cursor, uint32_t scale, GAdr* out) {
  const char* start = *cursor;
  *cursor = gadr_scan(start, scale, out);
  // False means that not a single character was consumed. Skipped white space or a lone 0x prefix
  // counts as progress, and *out is written in either case.
  return *cursor != start;
}

const char* gadr_from_text(GAdr* out, const char* text, int separator) {
  if (!text) {
    // Missing text gives an invalid address, and the NULL result tells the caller that there is no
    // position to continue from.
    gadr_set_invalid(out);
    return nullptr;
  }
  char sep = separator ? char(separator) : '_';
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    const char* run = text + 2;
    int n = 0, s = 0, len = 0;
    // Counts digits and separators apart, because the digit count alone decides whether the high
    // word is needed.
    for (; is_hex(run[len]) || run[len] == sep; len++) {
      if (run[len] == sep) s++;
      else n++;
    }
    // The last eight digits form low and those before them high, which expects any separators just
    // before the last eight. For 0x12_00000034, n is 10 and s is 1, so cut is 2 and lowAt is 3:
    // high is 0x12 and low 0x34.
    if (n >= 9) {
      // Work on a bounded copy; every index below stays inside it, so an
      // overlong digit run is cut instead of read past.
      constexpr int kCopy = 31;
      char copy[kCopy + 1];
      int c = len < kCopy ? len : kCopy;
      std::memcpy(copy, run, size_t(c));
      copy[c] = 0;
      int cut = n - 8 < c ? n - 8 : c;
      int lowAt = n - 8 + s < c ? n - 8 + s : c;
      char head[kCopy + 1];
      std::memcpy(head, copy, size_t(cut));
      head[cut] = 0;
      out->high = gen_strtoul(head, nullptr, 16);
      char* end = nullptr;
      out->low = gen_strtoul(copy + lowAt, &end, 16);
      // The end pointer refers to the copy, so its offset is carried over to the caller's text.
      return run + (end ? end - copy : lowAt);
    }
  }
  char* end = nullptr;
  // Base 0 lets the prefix choose the base, as in strtoul, so decimal text is accepted on this
  // path.
  out->low = gen_strtoul(text, &end, 0);
  out->high = 0;
  return end;
}

// ---- Operators ------------------------------------------------------------------------------

bool operator<=(const GAdr& a, const GAdr& b) { return gadr_less_equal_wrap(&a, &b); }
// The exact negation of operator<=, wrap rule included: in the 16-bit mode 0xFFF0 > 0x0010 is
// false. Use gadr_compare for plain numeric order.
bool operator>(const GAdr& a, const GAdr& b) { return !gadr_less_equal_wrap(&a, &b); }
GAdr& operator&=(GAdr& a, const GAdr& b) {
  a.low &= b.low;
  a.high &= b.high;
  return a;
}
GAdr& operator|=(GAdr& a, const GAdr& b) {
  a.low |= b.low;
  a.high |= b.high;
  return a;
}
GAdr& operator&=(GAdr& a, uint32_t v) {
  // A 32-bit mask touches low only; high is kept, not cleared.
  a.low &= v;
  return a;
}
GAdr& operator|=(GAdr& a, uint32_t v) {
  a.low |= v;
  return a;
}
GAdr operator&(const GAdr& a, uint32_t v) { return GAdr{a.low & v, a.high}; }
// A negative mask keeps its bit pattern: -16 becomes 0xFFFFFFF0 and clears the low four bits.
GAdr operator&(const GAdr& a, int32_t v) { return GAdr{a.low & uint32_t(v), a.high}; }
GAdr& operator>>=(GAdr& a, uint32_t n) { return *gadr_shift_right(&a, n); }
GAdr& operator<<=(GAdr& a, uint32_t n) { return *gadr_shift_left(&a, n); }
GAdr operator>>(const GAdr& a, uint32_t n) {
  GAdr r = a;
  return r >>= n;
}
GAdr operator<<(const GAdr& a, uint32_t n) {
  GAdr r = a;
  return r <<= n;
}
GAdr operator++(GAdr& a, int) {
  GAdr old = a;
  // Steps by the mode's rule, so in the segmented mode the offset wraps and the segment stays.
  gadr_add_u64_to(&a, 1);
  return old;
}
GAdr operator--(GAdr& a, int) {
  GAdr old = a;
  gadr_sub_u64_from(&a, 1);
  return old;
}
GAdr operator+(const GAdr& a, const GAdr& b) {
  GAdr r = a;
  // Follows gadr_add_to, so the result has the segment of a; operator- below subtracts the
  // segments as well.
  return *gadr_add_to(&r, &b);
}
GAdr operator-(const GAdr& a, const GAdr& b) {
  GAdr r = a;
  return *gadr_sub_from(&r, &b);
}
GAdr operator+(const GAdr& a, int32_t i) {
  GAdr r = a;
  return *gadr_add_u64_to(&r, uint64_t(int64_t(i)));
}
GAdr operator-(const GAdr& a, int32_t i) {
  GAdr r = a;
  return *gadr_sub_u64_from(&r, uint64_t(int64_t(i)));
}
GAdr operator+(const GAdr& a, uint32_t u) {
  GAdr r = a;
  // The unsigned value is zero-extended. In the 64-bit mode 0xFFFFFFFF moves up by almost 4 GiB,
  // where the int32_t overload with -1 moves down by one.
  return *gadr_add_u64_to(&r, u);
}
GAdr operator-(const GAdr& a, uint32_t u) {
  GAdr r = a;
  return *gadr_sub_u64_from(&r, u);
}
// Unlike the 32-bit overloads, this adds to the full 64-bit value in every mode, so a carry passes
// from offset to segment and from low to high.
GAdr operator+(const GAdr& a, uint64_t w) { return gadr_make(raw(&a) + w); }
GAdr operator-(const GAdr& a, uint64_t w) { return gadr_make(raw(&a) - w); }
