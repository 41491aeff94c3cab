// The binary symbol-file container.
//
// Every symbol-table file is a GFile: a 20-byte header followed by the
// format's own data, written and read through typed items.  The header
// fixes big-endian integers, whether integers are compressed (LEB128), the
// address mode of addresses, and how raw word arrays are stored.  A GFile
// may start inside a larger file (a debug object inside an archive): every
// position is counted from where it starts.
//
// Header: 0x7F "VEK", u32 version (1), u32 kind, u32 compressed, u8
// address-mode encoding, u8 descriptors (0), u8 raw-array byte order (0 one
// u32 per word, 2 raw little-endian, other non-zero raw big-endian), u8 0.
//
// Readers take hostile files: a read that wants bytes past the end of the
// file gives 0 values and marks the GFile as too short, an error for
// gf_has_error (reported once, with where the file ended and what was
// being read); LEB128 groups past the value's width and strings longer than
// the bytes left set an error instead of being followed.  Only regular
// files are opened by name for reading.
#pragma once

#include <cstdint>
#include <cstdio>

#include "gadr.h"

enum : int32_t {
  GF_KIND_DEBUG_OBJECT = 1,
  GF_KIND_DLO = 2,
  GF_KIND_NAME_MAP = 3,
};

struct GFile {
  FILE* stream;
  char* fileName;  // owned copy, NULL when none
  int32_t version;
  int32_t kind;
  int32_t compressed;
  GAdrMode addressMode;
  uint8_t descriptors;
  uint8_t rawLittleEndian;
  uint64_t mapHandle;  // all ones: no mapping
  uint64_t mapSize;
  uint64_t startOffset;  // stream position where the GFile starts
  uint8_t errIO;
  uint8_t errMismatch;
  uint8_t errPadding;
  uint8_t errMap;
  uint8_t ownsStream;
  uint8_t mapped;
  uint8_t errorReported;
  uint8_t writing;
  uint8_t allocated;
  uint8_t rawArrays;
  // Reading: stream position of the end of the file (all ones when it could
  // not be found); bounds what a length read from the file may claim.
  uint64_t endOffset;
  // Reading: bytes taken from the stream ahead of the items (NULL until the
  // header is read), the next one and the end of those taken, the stream
  // position of the first, and whether a read wanted bytes past the end.
  uint8_t* readBuffer;
  const uint8_t* readNext;
  const uint8_t* readEnd;
  int64_t readBufferPos;
  uint8_t readEof;
  // Reading: a read wanted bytes past the end of the file; unlike readEof
  // it stays set after a seek.
  uint8_t errShort;
  // What is being read, for the report of the first error: a part of the
  // file ("the header"), or with readingTable set a table's name; NULL for
  // nothing named.
  uint8_t readingTable;
  const char* reading;
};

// Opening and closing.  With gfile NULL the record is allocated (and freed
// by gf_close); with a stream the GFile starts at its position and does not
// own it, else name is opened (for reading only when it is a regular file:
// a FIFO, a device or a directory is refused, reported, before anything
// waits on it).  NULL for an unopenable file, a bad header or refused
// descriptors (reported); a header cut short and an unknown address-mode
// encoding are reported too.
GFile* gf_open(GFile* gfile, FILE* stream, const char* name);
GFile* gf_create(GFile* gfile, FILE* stream, const char* name, int32_t kind,
                 int32_t compressed, GAdrMode addressMode, int descriptors, int rawArrays);
int gf_close(GFile* gfile);  // 1
uint64_t gf_no_map_handle();

// Positions from the start of the GFile; -1 on failure (reported once).
int32_t gf_tell(GFile* gfile, int32_t* position);
int64_t gf_tell64(GFile* gfile, int64_t* position);
int gf_seek(GFile* gfile, int32_t position);
int gf_seek64(GFile* gfile, int64_t position);
int gf_skip_bytes(GFile* gfile, int64_t n);
// Padding bytes that bring the position to a multiple of alignment.
int gf_alignment_padding(GFile* gfile, int alignment);
// Reading: bytes from the current position to the end of the file (0 when
// unknown or at the end).
uint64_t gf_bytes_left(GFile* gfile);

// Errors: each sets its flag; the first error of a GFile is reported once,
// "Error while processing \"%s\"" ("UNKNOWN" without a name) followed by
// its cause.
void gf_set_error(GFile* gfile);
// A read wanted bytes past the end of the file: "the file is too short",
// where it ends and what was being read.
void gf_set_short(GFile* gfile);
// What is read from here on, for the error reports: a part of the file
// ("the header"), or a table by its name.
inline void gf_set_reading(GFile* gfile, const char* part) {
  gfile->reading = part;
  gfile->readingTable = 0;
}
inline void gf_set_reading_table(GFile* gfile, const char* table) {
  gfile->reading = table;
  gfile->readingTable = 1;
}
void gf_set_mismatch(GFile* gfile);
void gf_set_padding_error(GFile* gfile);
void gf_set_map_error(GFile* gfile);
void gf_check_match(GFile* gfile, uint32_t written, uint32_t expected);
int gf_check_eof(GFile* gfile);

// Typed items.
void gf_write_u8(GFile* gfile, uint8_t v);
void gf_write_u16(GFile* gfile, uint16_t v);
void gf_write_u32(GFile* gfile, uint32_t v);
void gf_write_u64(GFile* gfile, uint64_t v);
// Fixed-size items (big-endian) are decoded here, in the caller, when all
// their bytes are among those taken from the stream; the general readers
// take the rest.
uint8_t gf_read_u8_any(GFile* gfile);
uint16_t gf_read_u16_any(GFile* gfile);
uint32_t gf_read_u32_any(GFile* gfile);
uint64_t gf_read_u64_any(GFile* gfile);
inline uint64_t gf_big_endian_at(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}
// The same for 4 and 8 bytes, in one load each.
inline uint32_t gf_be32_at(const uint8_t* p) {
  uint32_t v = 0;
  __builtin_memcpy(&v, p, 4);
  if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) v = __builtin_bswap32(v);
  return v;
}
inline uint64_t gf_be64_at(const uint8_t* p) {
  uint64_t v = 0;
  __builtin_memcpy(&v, p, 8);
  if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) v = __builtin_bswap64(v);
  return v;
}
inline uint8_t gf_read_u8(GFile* gfile) {
  if (gfile->readNext < gfile->readEnd) return *gfile->readNext++;
  return gf_read_u8_any(gfile);
}
inline uint16_t gf_read_u16(GFile* gfile) {
  if (gfile->readEnd - gfile->readNext < 2) return gf_read_u16_any(gfile);
  uint16_t v = uint16_t(gf_big_endian_at(gfile->readNext, 2));
  gfile->readNext += 2;
  return v;
}
inline uint32_t gf_read_u32(GFile* gfile) {
  if (gfile->readEnd - gfile->readNext < 4) return gf_read_u32_any(gfile);
  uint32_t v = gf_be32_at(gfile->readNext);
  gfile->readNext += 4;
  return v;
}
inline uint64_t gf_read_u64(GFile* gfile) {
  if (gfile->readEnd - gfile->readNext < 8) return gf_read_u64_any(gfile);
  uint64_t v = gf_be64_at(gfile->readNext);
  gfile->readNext += 8;
  return v;
}
void gf_write_cu32(GFile* gfile, uint32_t v);
uint32_t gf_read_cu32_any(GFile* gfile);
void gf_write_cu64(GFile* gfile, uint64_t v);
uint64_t gf_read_cu64(GFile* gfile);
void gf_write_ci32(GFile* gfile, int32_t v);
int32_t gf_read_ci32_any(GFile* gfile);
void gf_write_ci64(GFile* gfile, int64_t v);
int64_t gf_read_ci64(GFile* gfile);
void gf_write_cidx(GFile* gfile, int32_t v);
int32_t gf_read_cidx_any(GFile* gfile);

// A 32-bit LEB128, unsigned or signed, from *p where at least 8 bytes can
// be read: at most 5 groups, false when the value is longer.  A value of
// more than one byte is taken from one 8-byte load, without a branch per
// byte.
namespace gfile_detail {
// The 8 bytes at p, the first in the lowest byte.
inline uint64_t low_first_u64(const uint8_t* p) {
  uint64_t x = 0;
  __builtin_memcpy(&x, p, 8);
  if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) x = __builtin_bswap64(x);
  return x;
}

// The value bits of the groups of x up to and including the first without
// a continuation bit among its first five bytes; *groups their number (0 when
// none of the five ends the value).
inline uint64_t leb_groups(const uint8_t* p, int* groups) {
  uint64_t x = low_first_u64(p);
  const uint64_t stops = ~x & 0x8080808080ull;
  if (stops == 0) {
    *groups = 0;
    return 0;
  }
  const uint64_t last = stops & (~stops + 1);  // bit 7 of the last byte
  x &= (last << 1) - 1;
  *groups = __builtin_ctzll(last) / 8 + 1;
  return (x & 0x7Full) | ((x >> 1) & (0x7Full << 7)) | ((x >> 2) & (0x7Full << 14)) |
         ((x >> 3) & (0x7Full << 21)) | ((x >> 4) & (0x7Full << 28));
}

// The same by value, for 32 bits (sign-extended from the last group's sign
// bit when signed): taking no address keeps the callers' positions and
// values in registers.
struct Leb32 {
  uint32_t value;
  int groups;  // 0: none of the five ends the value
};
template <bool kSigned>
inline Leb32 leb32(const uint8_t* p) {
  int groups = 0;
  uint64_t v = leb_groups(p, &groups);
  if (groups == 0) return {0, 0};
  if constexpr (kSigned) {
    const int shift = 7 * groups;
    if ((v >> (shift - 1)) & 1u) v |= ~uint64_t(0) << shift;
  }
  return {uint32_t(v), groups};
}
template <typename T>
[[gnu::always_inline]] inline bool take_leb32(const uint8_t** p, T* out, Leb32 v) {
  if (v.groups == 0) return false;
  *p += v.groups;
  *out = T(v.value);
  return true;
}
}  // namespace gfile_detail

inline bool gf_decode_uleb32_fast(const uint8_t** p, uint32_t* out) {
  if (!(**p & 0x80u)) {
    *out = *(*p)++;
    return true;
  }
  return gfile_detail::take_leb32(p, out, gfile_detail::leb32<false>(*p));
}
inline bool gf_decode_sleb32_fast(const uint8_t** p, int32_t* out) {
  if (!(**p & 0x80u)) {
    uint32_t c = *(*p)++;
    *out = (c & 0x40u) ? int32_t(c) - 0x80 : int32_t(c);
    return true;
  }
  return gfile_detail::take_leb32(p, out, gfile_detail::leb32<true>(*p));
}

// The same for items that mostly hold short values: up to four groups
// are taken from one 4-byte load with a test per group, longer values as
// above.
namespace gfile_detail {
inline uint32_t low_first_u32(const uint8_t* p) {
  uint32_t w = 0;
  __builtin_memcpy(&w, p, 4);
  if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) w = __builtin_bswap32(w);
  return w;
}

// An item of up to four groups from one 4-byte load, sign-extended from
// its last group's sign bit when signed; false when it is longer.
template <bool kSigned>
[[gnu::always_inline]] inline bool short_item(const uint8_t** p, uint32_t* out) {
  const uint32_t w = low_first_u32(*p);
  auto take = [&](uint32_t v, int groups) {
    if constexpr (kSigned) v = uint32_t(int32_t(v << (32 - 7 * groups)) >> (32 - 7 * groups));
    *out = v;
    *p += groups;
    return true;
  };
  if (!(w & 0x80u)) return take(w & 0x7Fu, 1);
  if (!(w & 0x8000u)) return take((w & 0x7Fu) | ((w >> 1) & 0x3F80u), 2);
  if (!(w & 0x800000u)) return take((w & 0x7Fu) | ((w >> 1) & 0x3F80u) | ((w >> 2) & 0x1FC000u), 3);
  if (!(w & 0x80000000u))
    return take((w & 0x7Fu) | ((w >> 1) & 0x3F80u) | ((w >> 2) & 0x1FC000u) |
                    ((w >> 3) & 0xFE00000u),
                4);
  return false;
}
}  // namespace gfile_detail

[[gnu::always_inline]] inline bool gf_decode_uleb32_short(const uint8_t** p, uint32_t* out) {
  if (gfile_detail::short_item<false>(p, out)) return true;
  return gfile_detail::take_leb32(p, out, gfile_detail::leb32<false>(*p));
}
[[gnu::always_inline]] inline bool gf_decode_sleb32_short(const uint8_t** p, int32_t* out) {
  uint32_t v = 0;
  if (gfile_detail::short_item<true>(p, &v)) {
    *out = int32_t(v);
    return true;
  }
  return gfile_detail::take_leb32(p, out, gfile_detail::leb32<true>(*p));
}

// Compressed items of up to five groups are decoded here, in the caller,
// when 8 bytes are at hand (most are one byte); every other goes to the
// general reader, which also reports a value that runs too long.
inline bool gf_next_is_one_byte_item(const GFile* gfile) {
  return gfile->compressed && gfile->readNext < gfile->readEnd && (*gfile->readNext & 0x80u) == 0;
}
inline bool gf_fast_items(const GFile* gfile) {
  return gfile->compressed && gfile->readEnd - gfile->readNext >= 8;
}
inline uint32_t gf_read_cu32(GFile* gfile) {
  uint32_t v = 0;
  if (gf_fast_items(gfile) && gf_decode_uleb32_fast(&gfile->readNext, &v)) return v;
  if (gf_next_is_one_byte_item(gfile)) return *gfile->readNext++;
  return gf_read_cu32_any(gfile);
}
inline int32_t gf_read_ci32(GFile* gfile) {
  int32_t v = 0;
  if (gf_fast_items(gfile) && gf_decode_sleb32_fast(&gfile->readNext, &v)) return v;
  if (gf_next_is_one_byte_item(gfile)) {
    uint32_t c = *gfile->readNext++;
    return (c & 0x40u) ? int32_t(c) - 0x80 : int32_t(c);  // sign bit 6
  }
  return gf_read_ci32_any(gfile);
}
inline int32_t gf_read_cidx(GFile* gfile) {
  uint32_t v = 0;
  if (gf_fast_items(gfile) && gf_decode_uleb32_fast(&gfile->readNext, &v)) return int32_t(v - 1u);
  if (gf_next_is_one_byte_item(gfile)) return int32_t(*gfile->readNext++) - 1;
  return gf_read_cidx_any(gfile);
}

// Whether an error flag of the GFile or its stream is set.
inline int gf_has_error(GFile* gfile) {
  if (gfile->errIO || gfile->errMismatch || gfile->errPadding || gfile->errMap || gfile->errShort)
    return 1;
  return gfile->stream != nullptr && ferror_unlocked(gfile->stream) ? 1 : 0;
}

// Block decoding for the readers of large tables: the next n bytes taken
// from the stream, or NULL when fewer are at hand (the caller then reads
// item by item), and the position after the bytes decoded from it.
inline const uint8_t* gf_window(const GFile* gfile, int64_t n) {
  return gfile->readEnd - gfile->readNext >= n ? gfile->readNext : nullptr;
}
inline void gf_advance_to(GFile* gfile, const uint8_t* p) { gfile->readNext = p; }
// Reading: brings at least n bytes (n at most 4096) to hand from the read
// position where the file still holds them, by moving those not yet handed
// out to the front of the read buffer and filling the rest of it from the
// stream; answers the bytes at hand, fewer than n only near the end of the
// file.  Positions and the end-of-file state stay as they were.  The
// readers that decode from the read buffer (packed tables, cross
// references) make an item cut at the end of the bytes at hand whole
// through it.
int64_t gf_fill_window(GFile* gfile, int64_t n);

// A 32-bit LEB128 from [*p, end) (end NULL: at least 5 bytes are there):
// at most 5 groups; false when the bytes end first or the value is longer.
inline bool gf_decode_uleb32(const uint8_t** p, const uint8_t* end, uint32_t* out) {
  if ((end == nullptr || *p < end) && !(**p & 0x80u)) {
    *out = *(*p)++;
    return true;
  }
  uint32_t v = 0;
  for (int group = 0; group < 5; ++group) {
    if (end != nullptr && *p >= end) return false;
    uint8_t b = *(*p)++;
    v |= uint32_t(b & 0x7Fu) << (7 * group);
    if (!(b & 0x80u)) {
      *out = v;
      return true;
    }
  }
  return false;
}
inline bool gf_decode_sleb32(const uint8_t** p, const uint8_t* end, int32_t* out) {
  if ((end == nullptr || *p < end) && !(**p & 0x80u)) {
    uint32_t c = *(*p)++;
    *out = (c & 0x40u) ? int32_t(c) - 0x80 : int32_t(c);
    return true;
  }
  uint64_t v = 0;
  int shift = 0;
  for (int group = 0; group < 5; ++group) {
    if (end != nullptr && *p >= end) return false;
    uint8_t b = *(*p)++;
    v |= uint64_t(b & 0x7Fu) << shift;
    shift += 7;
    if (!(b & 0x80u)) {
      if (b & 0x40u) v |= ~uint64_t(0) << shift;
      *out = int32_t(uint32_t(v));
      return true;
    }
  }
  return false;
}
// A 64-bit signed LEB128 (at most 10 groups), on the same terms.
inline bool gf_decode_sleb64(const uint8_t** p, const uint8_t* end, int64_t* out) {
  uint64_t v = 0;
  int shift = 0;
  for (int group = 0; group < 10; ++group) {
    if (end != nullptr && *p >= end) return false;
    uint8_t b = *(*p)++;
    v |= uint64_t(b & 0x7Fu) << shift;
    shift += 7;
    if (!(b & 0x80u)) {
      if (shift < 64 && (b & 0x40u)) v |= ~uint64_t(0) << shift;
      *out = int64_t(v);
      return true;
    }
  }
  return false;
}

// A 64-bit signed LEB128 from *p where at least 10 bytes can be read: a
// value of up to five groups from one 8-byte load, a longer one group by
// group; false when it runs past ten groups.
[[gnu::always_inline]] inline bool gf_decode_sleb64_fast(const uint8_t** p, int64_t* out) {
  if (!(**p & 0x80u)) {
    uint32_t c = *(*p)++;
    *out = (c & 0x40u) ? int64_t(c) - 0x80 : int64_t(c);
    return true;
  }
  int groups = 0;
  uint64_t v = gfile_detail::leb_groups(*p, &groups);
  if (groups == 0) return gf_decode_sleb64(p, nullptr, out);
  const int shift = 7 * groups;
  if ((v >> (shift - 1)) & 1u) v |= ~uint64_t(0) << shift;
  *p += groups;
  *out = int64_t(v);
  return true;
}

// The same for items that mostly hold short values: a value that ends
// within three groups is the 32-bit one of gf_decode_sleb32_short, widened.
[[gnu::always_inline]] inline bool gf_decode_sleb64_short(const uint8_t** p, int64_t* out) {
  const uint8_t* q = *p;
  if (!(q[0] & q[1] & q[2] & 0x80u)) {
    int32_t v = 0;
    gf_decode_sleb32_short(p, &v);
    *out = v;
    return true;
  }
  return gf_decode_sleb64_fast(p, out);
}

// A big-endian u32 on the same terms as the LEB128 readers above.
inline bool gf_decode_u32be(const uint8_t** p, const uint8_t* end, uint32_t* out) {
  if (end != nullptr && end - *p < 4) return false;
  const uint8_t* b = *p;
  *out = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
  *p += 4;
  return true;
}
void gf_write_cidx_pair(GFile* gfile, int32_t a, int32_t b);
void gf_write_cidx_triple(GFile* gfile, int32_t a, int32_t b, int32_t c);
// Compressed: a cidx, then each next one as a ci32 difference from the one
// before; else u32 words.
inline void gf_read_cidx_pair(GFile* gfile, int32_t* a, int32_t* b) {
  if (!gfile->compressed) {
    *a = int32_t(gf_read_u32(gfile));
    *b = int32_t(gf_read_u32(gfile));
    return;
  }
  *a = gf_read_cidx(gfile);
  *b = int32_t(uint32_t(*a) + uint32_t(gf_read_ci32(gfile)));
}
inline void gf_read_cidx_triple(GFile* gfile, int32_t* a, int32_t* b, int32_t* c) {
  gf_read_cidx_pair(gfile, a, b);
  if (!gfile->compressed) {
    *c = int32_t(gf_read_u32(gfile));
    return;
  }
  *c = int32_t(uint32_t(*b) + uint32_t(gf_read_ci32(gfile)));
}
// NULL is written as the length 0 and read back as NULL; a read string is a
// new allocation of the calloc hook (freed by the caller).
void gf_write_string(GFile* gfile, const char* s);
char* gf_read_string(GFile* gfile);
void gf_write_gadr(GFile* gfile, const GAdr* adr);
void gf_read_gadr_any(GFile* gfile, GAdr* adr);
inline void gf_read_gadr(GFile* gfile, GAdr* adr) {
  if (gfile->readEnd - gfile->readNext >= 8) {
    if (gfile->addressMode == GADR_MODE_64BIT) {
      adr->high = gf_be32_at(gfile->readNext);
      adr->low = gf_be32_at(gfile->readNext + 4);
      gfile->readNext += 8;
      return;
    }
    if (gfile->addressMode == GADR_MODE_32BIT) {
      // In the narrow modes a reader sets only the bits the file holds; all
      // ones is the invalid address.
      uint32_t v = gf_be32_at(gfile->readNext);
      gfile->readNext += 4;
      if (v == 0xFFFFFFFFu) adr->low = adr->high = 0xFFFFFFFFu;
      else adr->low = v;
      return;
    }
  }
  gf_read_gadr_any(gfile, adr);
}
void gf_write_gadr_range(GFile* gfile, const GAdr* begin, const GAdr* end);
void gf_read_gadr_range(GFile* gfile, GAdr* begin, GAdr* end);
// Padding of p bytes holds 170 + p down to 171 (0xAB).
void gf_write_padding(GFile* gfile, int alignment);
void gf_read_padding(GFile* gfile, int alignment);
void gf_write_bytes(GFile* gfile, const void* buffer, int64_t n);
int64_t gf_read_bytes(GFile* gfile, void* buffer, int64_t n);  // bytes read
void gf_write_u32_array(GFile* gfile, const uint32_t* words, int64_t n);
void gf_read_u32_array(GFile* gfile, uint32_t* words, int64_t n);
void gf_skip_u32_array(GFile* gfile, int64_t n);
void gf_swap_u32_array(uint32_t* words, int64_t n);

// Memory mapping: never provided, so every request falls back to reading
// through the stream.
uint64_t gf_memory_map(GFile* gfile, int wanted, uint64_t* handle, uint64_t* size);
void gf_close_memory_map(GFile* gfile, uint64_t handle, uint64_t size);
int gf_can_map_hd_storage(GFile* gfile, int elementSize);
// Without a mapping: errMap, *address NULL, 0.
int gf_map_bytes(GFile* gfile, const void** address, int64_t n);
int gf_map_u32_array(GFile* gfile, const uint32_t** address, int64_t n);
