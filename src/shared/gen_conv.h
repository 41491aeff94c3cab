// Number parsing, escapes and quoting, checksums, a hexadecimal byte
// encoding and byte-order conversion.  Every text argument may be NULL
// (the number parsers of 64 bits excepted, where NULL is fatal).  Strings
// and buffers returned are new allocations from the allocation hooks,
// owned by the caller.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Numbers ----------------------------------------------------------

// 32-bit unsigned parse in the manner of strtoul: leading white space, an
// optional sign (a minus negates modulo 2^32), base 0 or 2 to 36 with the
// usual prefixes.  A magnitude above 0xFFFFFFFF gives 0xFFFFFFFF with
// errno ERANGE.  s NULL: *end (when given) is set to NULL, result 0.
uint32_t gen_strtoul(const char* s, char** end, int base);
// gen_strtoul taken as a signed 32-bit value.
int32_t gen_strtoi(const char* s, char** end, int base);
// Signed 64-bit parse: skips spaces and the characters 8 to 13; out of
// range gives INT64_MAX / INT64_MIN with ERANGE; a bad base gives EINVAL
// and 0 with *end at s.  s NULL is fatal.
int64_t gen_strtoll(const char* s, char** end, int base);
// Unsigned 64-bit parse with the same rules; a minus negates modulo 2^64;
// out of range gives UINT64_MAX with ERANGE whatever the sign.
uint64_t gen_strtoull(const char* s, char** end, int base);
// Absolute value; the most negative value is returned unchanged.
int64_t gen_llabs(int64_t v);

// ---- Checksums and hexadecimal ----------------------------------------

// Most-significant-bit-first CRC over n bytes, updating *crc in place (no
// reflection, no final XOR).  Returns crc.
uint32_t* gen_crc32_msb(const void* buf, size_t n, uint32_t* crc, uint32_t poly);
// gen_crc32_msb with the polynomial 0x10211021.
uint32_t* gen_crc32_msb_default(const void* buf, size_t n, uint32_t* crc);
// Least-significant-bit-first CRC from init over n bytes (poly reflected).
uint32_t gen_crc_lsb(const void* buf, size_t n, uint32_t init, uint32_t poly);
// The standard CRC-32 (reflected 0xEDB88320, start all ones, inverted).
uint32_t gen_crc32(const void* buf, size_t n);
// gen_crc_lsb with 0xEDB88320 from crc, without inversions.
uint32_t gen_crc32_update(const void* buf, size_t n, uint32_t crc);

// 2n lower-case hexadecimal digits, each byte's low four bits first.
char* gen_hex_encode(const void* bytes, size_t n);
// 0-15 for a hexadecimal digit, -1 otherwise.
int gen_hexdigit_value(int c);
// The inverse of gen_hex_encode: *n is set to half the text length (an odd
// last digit is ignored); NULL at the first invalid digit.
unsigned char* gen_hex_decode(const char* text, size_t* n);

// ---- Escapes and quoting ----------------------------------------------

// The character at *p as an unsigned byte, decoding one C escape when *p is
// a backslash; *p moves past what was used.  A backslash at the very end
// gives 0 with *p left at the terminating NUL.
int gen_parse_escape(const char** p);
// quote (when not 0), s with backslash, double and single quotes escaped
// (and control characters when controls is set), quote again.
char* gen_escape_quoted(const char* s, int quote, int controls);
char* gen_quote_string(const char* s);         // double quotes, no controls
char* gen_quote_string_single(const char* s);  // single quotes, no controls
char* gen_escape_string(const char* s);        // no quotes, controls escaped
// s without its occurrences of quote; with decode set each backslash
// escape is decoded as one unit (so an escaped quote stays).
char* gen_unquote_core(const char* s, int quote, int decode);
char* gen_unquote_string(const char* s);
char* gen_unquote_single(const char* s);
char* gen_unquote_double(const char* s);
char* gen_unescape_string(const char* s);
// 1 when s holds a space or a double quote.
int gen_needs_quotes(const char* s);
char* gen_quote_if_needed(const char* s, int escaped);
char* gen_strip_quotes(const char* s);

// ---- Byte order -------------------------------------------------------

// Store / load a 32-bit value in the given byte order; 0 for a NULL
// pointer, else 1.
int gen_put_u32(uint32_t value, void* buf, int big_endian);
int gen_get_u32(const void* buf, uint32_t* out, int big_endian);
uint16_t gen_bswap16(uint32_t v);
uint32_t gen_bswap32(uint32_t v);
uint64_t gen_bswap64(uint64_t v);
// Reverses each unit-sized group of buf in place; 1 on success, 0 (with an
// error message) when buf is NULL or unit does not divide size.
int gen_switch_endian(void* buf, size_t size, size_t unit);
