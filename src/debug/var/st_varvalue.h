// Values from variables.
//
// A known value sits in the 64-byte value buffer of its STVar (st_var.h) in
// the host's byte order, in the width its type has on the architecture's
// value size set.  This module classifies that value (class, format, size,
// sign), reads it as a signed or unsigned 32- or 64-bit integer, a double
// or a GAdr, extracts and inserts bit fields, stores integers into it,
// re-types a var keeping its value, maps basic types between architectures,
// swaps the bytes of byte-reversed values and parses hexadecimal text.
//
// Every reader goes through ST_VarValueInfoFromVar.  Readers take the
// out-parameter first, answer 0 on success and 1 on failure, and write 0
// (0.0 for reals) on failure; a NULL var fails without a message.  Real to
// integer conversions are explicit: out-of-range and NaN values give the
// documented results, never an undefined conversion.
#pragma once

#include <cstdint>

#include "gadr.h"
#include "symtab/st_symtab.h"

struct STVar;

// Value classes.
enum : uint32_t {
  ST_VVC_UNKNOWN = 0,
  ST_VVC_VOID = 1,
  ST_VVC_ADDRESS = 2,
  ST_VVC_BOOLEAN = 3,
  ST_VVC_CHARACTER = 4,
  ST_VVC_INTEGER = 5,
  ST_VVC_FRACTIONAL_INTEGER = 6,
  ST_VVC_COMPLEX_INTEGER = 7,
  ST_VVC_REAL = 8,
  ST_VVC_COMPLEX_REAL = 9,
  ST_VVC_VECTOR = 10,
  ST_VVC_AGGREGATE = 11,
  ST_VVC_SPECIAL = 12,
};

// Value formats: how the bytes at the data pointer are laid out, least
// significant byte first.
enum : uint32_t {
  ST_VF_NONE = 0,      // classification failed
  ST_VF_BLOCK = 1,     // void, struct, union
  ST_VF_INT8 = 2,      // 2/3 signed/unsigned 1 byte
  ST_VF_UINT8 = 3,
  ST_VF_INT16 = 4,
  ST_VF_UINT16 = 5,
  ST_VF_INT24 = 6,     // 3 bytes in a 32-bit word
  ST_VF_UINT24 = 7,
  ST_VF_INT32 = 8,
  ST_VF_UINT32 = 9,
  ST_VF_INT40 = 10,    // a 32-bit word, then a byte
  ST_VF_UINT40 = 11,
  ST_VF_INT48 = 12,    // a 32-bit word, then 16 bits
  ST_VF_UINT48 = 13,
  ST_VF_INT64 = 14,
  ST_VF_UINT64 = 15,
  ST_VF_INT96 = 16,    // three 32-bit words (bit-field operations only)
  ST_VF_INT128 = 17,
  ST_VF_INT256 = 18,
  ST_VF_REAL32 = 19,
  ST_VF_REAL64 = 20,
  ST_VF_REAL96 = 21,
  ST_VF_REAL128 = 22,
  ST_VF_COMPLEX32 = 23,  // two 4-, 8-, 12- or 16-byte reals
  ST_VF_COMPLEX64 = 24,
  ST_VF_COMPLEX96 = 25,
  ST_VF_COMPLEX128 = 26,
  ST_VF_VECTOR64 = 27,
  ST_VF_VECTOR = 28,
};

// The value info, filled by ST_VarValueInfoFromVar (which clears it first).
struct STVarValueInfo {
  uint32_t vvc;
  uint32_t format;
  uint64_t size;      // bytes; all ones for the one-bit type
  uint8_t fSigned;
  uint8_t fEnumSize;  // an enumeration type that carries its own size
  STVar* var;
  void* data;         // the var's value buffer; NULL unless the format is known
};

// ---------------------------------------------------------------------------
// Classification.

// Name of a value class; "<<unknown vvc>>" for another code.
const char* ST_SbFVvc(uint32_t vvc);
// Fills info; answers 0 also after reporting a problem, which shows as vvc
// 12 (Special) or format 0.  fTarget chooses the target size set instead of
// the value set.
int ST_VarValueInfoFromVar(STVarValueInfo* info, STVar* var, int fIgnoreQualifiers, int fTarget);
uint64_t ST_ValueSizeFromVar(STVar* var, int fIgnoreQualifiers, int fTarget);
int ST_IsSignedValueVar(STVar* var, int fIgnoreQualifiers);
// Size of a pointer value of the var.
int ST_PointerSizeFromVar(STVar* var, int fTarget);
// The info's data pointer; NULL for aggregates, void, special values, a
// refused size and a NULL var.
void* ST_ValueBytesFromVar(STVar* var);

// ---------------------------------------------------------------------------
// Readers.

int ST_Int32ValueFromVar(int32_t* out, STVar* var);
int ST_UInt32ValueFromVar(uint32_t* out, STVar* var);
int ST_Int64ValueFromVar(int64_t* out, STVar* var);
// Signed values of 1 to 4 bytes widen to 32 bits only (-1 reads as
// 0x00000000FFFFFFFF); a Real read without conversion gives its raw bits.
int ST_UInt64ValueFromVar(uint64_t* out, STVar* var);
// The same with a Real converted: values of 2^63 and above keep their top
// bit; out of range and NaN give 0x8000000000000000.
int ST_UInt64ValueFromVarConvertingReal(uint64_t* out, STVar* var);
int ST_UInt64ValueFromVarEx(uint64_t* out, STVar* var, int fConvertReal);
int ST_Real64ValueFromVar(double* out, STVar* var);
// 12- and 16-byte reals read as the double in the first 8 bytes while the
// switch FixFloatingValue is on.
int ST_Real128ValueFromVar(double* out, STVar* var);
int ST_GAdrValueFromVar(GAdr* out, STVar* var);
// The first n bytes (at most 8, least significant first); above 8 a
// truncation warning.  n below 1: out 0 and 1.
int ST_UInt64FromBytes(uint64_t* out, const void* bytes, int n);

// ---------------------------------------------------------------------------
// Bit fields.  The field's lowest bit is bitOffset, or, with fFromTop,
// byteSize * 8 - bitOffset - bitWidth (bits counted from the least
// significant bit of the value).  bitWidth is taken as 1 to 64.  A field
// that does not lie inside the 64-bit word (or, with fFromTop, inside the
// value) extracts as 0 and inserts nothing.

// The field's lowest bit and its width (1 to 64) for the operations below;
// false for an empty field or one starting below the value.
bool ST_BitFieldLowBit(int64_t bitOffset, int32_t bitWidth, int32_t byteSize, int fFromTop,
                       int64_t* lo, int* width);
// The low width bits set (all 64 for a width of 64 or more).
uint64_t ST_LowBitsMask(int width);

uint64_t ST_ExtractBits(uint64_t word, int64_t bitOffset, int32_t bitWidth, int32_t byteSize,
                        int fFromTop);
uint64_t ST_InsertBits(uint64_t word, uint64_t bits, int64_t bitOffset, int32_t bitWidth,
                       int32_t byteSize, int fFromTop);
// Integer classes only (2 to 6); 12-, 16- and 32-byte values byte by byte,
// never past the value.  0, or 1 (out 0) for another class or format.
int ST_BitFieldValueFromVar(uint64_t* out, STVar* var, int64_t bitOffset, int32_t bitWidth,
                            int32_t byteSize, int fFromTop);
int ST_SetVarBitFieldValue(uint64_t bits, STVar* var, int64_t bitOffset, int32_t bitWidth,
                           int32_t byteSize, int fFromTop);

// ---------------------------------------------------------------------------
// Writers.  Each clears the whole value buffer first (a failed store leaves
// zeros) and keeps the value-known flag as it was.

// words: a 256-bit two's-complement integer, least significant 32-bit word
// first.
int ST_SetVarFromIntValue(STVar* var, const uint32_t words[8]);
int ST_SetVarFromInt32Value(STVar* var, int32_t v);
int ST_SetVarFromUInt32Value(STVar* var, uint32_t v);
int ST_SetVarFromInt64Value(STVar* var, int64_t v);
int ST_SetVarFromUInt64Value(STVar* var, uint64_t v);

// ---------------------------------------------------------------------------
// Predicates (0 for NULL).

int ST_IsAddressValueVar(STVar* var, int fIgnoreQualifiers);
// Value basic type 1, 6, 7, 8, 9, 29, 49 or 58.
int ST_IsIntOrAddressValueVar(STVar* var, int fIgnoreQualifiers);
int ST_IsNaNValueVar(STVar* var, int fIgnoreQualifiers);

// ---------------------------------------------------------------------------
// Re-typing and architectures.

// The basic type of toArch with the size and kind bt has on fromArch.
int ST_ArchitectureEquivalentBasicTypeFromArchitectureAndBasicType(
    STSymTab* symTab, const STArchitectureInfo* toArch, const STArchitectureInfo* fromArch, int bt,
    int fTarget);
// The value basic type taken on the default 64-bit record and mapped into
// the var's own architecture; 0 for NULL.
int ST_VarArchitectureBtFromVar(STVar* var, int fIgnoreQualifiers, int fTarget);
// The value basic type mapped from the var's architecture into the default
// 64-bit one; 0 for NULL.
int ST_DefaultArchitectureBtFromVar(STVar* var, int fIgnoreQualifiers, int fTarget);
// New basic type, same value: 0, or 1 when a type is not an integer (real)
// type or the value cannot be carried.
int ST_ChangeIntegerBtOfVar(STVar* var, int bt);
int ST_ChangeRealBtOfVar(STVar* var, int bt);
// Reverses 8, 4 or 2 bytes at buffer in place when the var's value is
// byte-reversed; 1 after a swap, else 0.
int ST_SwapValueBytesOfVar(STVar* var, void* buffer);
// Hexadecimal text into nWords 32-bit words, least significant first: the
// number written, -2 when they do not suffice, -1 for a non-digit.
int ST_WordsFromHexString(const char* text, uint32_t* words, int nWords);
