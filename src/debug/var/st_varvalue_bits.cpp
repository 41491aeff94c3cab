// The parts of the value operations that need no variable: value-class
// names, bytes to an integer, bit-field extraction and insertion on a word,
// and hexadecimal text to words.

#include <cstring>

#include "base/st_message.h"
#include "var/st_varvalue.h"

// The bound comes from the table itself, so a name added at the end is accepted without another
// edit. With 13 names, 12 gives "Special" and 13 gives the fallback text.
const char* ST_SbFVvc(uint32_t vvc) {
  static const char* const names[] = {
      "Unknown", "Void",   "Address",   "Boolean", "Character", "Integer", "Fractional-Integer",
      "Complex-Integer", "Real", "Complex-Real", "Vector", "Aggregate", "Special"};
  return vvc < sizeof names / sizeof names[0] ? names[vvc] : "<<unknown vvc>>";
}

// Bytes are read least significant first: {0x34, 0x12} with n = 2 gives 0x1234. Null input or n
// below 1 returns 1 with *out zeroed; a truncated value still returns 0.
int ST_UInt64FromBytes(uint64_t* out, const void* bytes, int n) {
  if (out == nullptr) return 1;
  *out = 0;
  if (n < 1 || bytes == nullptr) return 1;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  const int take = n > 8 ? 8 : n;
  uint64_t v = 0;
  // Going down from the last byte leaves p[0] in the low bits.
  for (int i = take - 1; i >= 0; --i) v = (v << 8) | p[i];
  *out = v;
  if (n > 8)
    ST_WarningMessage("Value truncated when casting %d-byte integer to 8-byte integer.", n);
  return 0;
}

bool ST_BitFieldLowBit(int64_t bitOffset, int32_t bitWidth, int32_t byteSize, int fFromTop,
                       int64_t* lo, int* width) {
  if (bitWidth < 1) return false;
  *width = bitWidth > 64 ? 64 : bitWidth;
  if (fFromTop) {
    // In 64-bit arithmetic the sum cannot overflow for 32-bit sizes and a
    // sane offset; a hostile offset only makes lo negative or large.
    const int64_t top = int64_t(byteSize) * 8;
    // This range keeps the subtraction below from overflowing. On this exit *width is already set
    // but *lo is not.
    if (bitOffset < INT64_MIN / 2 || bitOffset > INT64_MAX / 2) return false;
    *lo = top - bitOffset - *width;
  } else {
    *lo = bitOffset;
  }
  // For byteSize 4, offset 3 and width 5 counted from the top, lo is 32 - 3 - 5 = 24.
  return *lo >= 0;
}

uint64_t ST_LowBitsMask(int width) {
  // Shifting a 64-bit value by 64 is undefined, hence the separate full mask. Width 3 gives 7.
  return width >= 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
}

uint64_t ST_ExtractBits(uint64_t word, int64_t bitOffset, int32_t bitWidth, int32_t byteSize,
                        int fFromTop) {
  int64_t lo;
  int width;
  if (!ST_BitFieldLowBit(bitOffset, bitWidth, byteSize, fFromTop, &lo, &width)) return 0;
  // An offset of 70 reads from bit 6, so the caller passes the word that holds the field.
  return (word >> (lo % 64)) & ST_LowBitsMask(width);
}

uint64_t ST_InsertBits(uint64_t word, uint64_t bits, int64_t bitOffset, int32_t bitWidth,
                       int32_t byteSize, int fFromTop) {
  int64_t lo;
  int width;
  if (!ST_BitFieldLowBit(bitOffset, bitWidth, byteSize, fFromTop, &lo, &width)) return word;
  const int shift = int(lo % 64);
  const uint64_t mask = ST_LowBitsMask(width) << shift;
  // Bits beyond the field width are dropped: inserting 0x25 at offset 4, width 4, into 0xFFFF
  // gives 0xFF5F.
  return (word & ~mask) | ((bits << shift) & mask);
}

// Words come out lowest first: "0x123456789" gives 0x23456789, then 1, and returns 2. A zero value
// returns 0, a bad digit -1, too many digits -2; words stored before a failure remain.
int ST_WordsFromHexString(const char* text, uint32_t* words, int nWords) {
  if (words == nullptr) return 0;
  for (int i = 0; i < nWords; ++i) words[i] = 0;
  if (text == nullptr) return 0;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  while (*text == '0') ++text;
  size_t end = std::strlen(text);
  int written = 0;
  while (end > 0) {
    if (written >= nWords) return -2;
    const size_t begin = end > 8 ? end - 8 : 0;
    uint32_t w = 0;
    for (size_t i = begin; i < end; ++i) {
      const char c = text[i];
      uint32_t d;
      if (c >= '0' && c <= '9') d = uint32_t(c - '0');
      else if (c >= 'a' && c <= 'f') d = uint32_t(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = uint32_t(c - 'A' + 10);
      else return -1;
      w = (w << 4) | d;
    }
    words[written++] = w;
    end = begin;
  }
  return written;
}
