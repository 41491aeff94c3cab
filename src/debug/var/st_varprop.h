// Variable locations, sizes and storage; value basic types.
//
// Operations on a variable descriptor (STVar, st_var.h) that concern where
// its value lives and how large it is:
//  - exchanging location and value buffer;
//  - moving a location forward by bytes or bits (the array walk moves
//    elements with these, in memory and in registers);
//  - the byte size with the top-level array dimensions, the size of one
//    element and the C sizeof in chars;
//  - storage-class predicates;
//  - link-time and run-time address ranges of link labels, sections and
//    procedures;
//  - the marks of a location or value that is a string in the debugger's own
//    memory (host strings).
// And the basic types values are read in: the value basic type of a
// variable, the integer type of a bit field or subrange, basic types chosen
// by size, and the integer, unsigned, arithmetic and character sets.
//
// The location of a variable is its symbol copy's value word (a GAdr; for
// the register classes its low word is the register number) and the 64-bit
// offset word after it (the offset of a Reg-Plus-Offset location; its low
// half is the host-string mark of a location).
//
// Every operation accepts NULL: predicates answer 0, sizes 0, address
// getters the invalid GAdr, ST_AddressBtFromSymTab 7.  Nothing here
// allocates.
//
// Fields of the architecture record (st_symtab.h) as these operations read
// them (the accessors below):
//  - bytes per address unit: unitSize[0]; bits per address unit bitSize[0];
//  - the word: unitSize[2] bytes, ratio[0] address units, bitSize[2] bits;
//  - the target size set: sizes[]; the value size set: ptrSizes[] (both
//    {data pointer, code pointer, char, short, int, long, long long, float,
//    double, long double});
//  - char size in address units (byteSizeForChar): the target char size;
//  - plain char is unsigned: tailBytes[0]; signed data pointers:
//    tailBytes[1]; signed code pointers: tailBytes[2];
//  - narrow pointers (target code pointer below the address size):
//    signExtendsAddresses; register pointer size: unitSize[3].
#pragma once

#include <cstdint>

#include "gadr.h"
#include "symtab/st_symtab.h"

struct STVar;
struct STLinkLabel;
struct STSection;
struct STProc;

// ---------------------------------------------------------------------------
// Basic types the value operations name.
enum : int {
  ST_BT_NIL = 0,
  ST_BT_ADR = 1,
  ST_BT_CHAR = 2,
  ST_BT_UCHAR = 3,
  ST_BT_SHORT = 4,
  ST_BT_USHORT = 5,
  ST_BT_INT = 6,
  ST_BT_UINT = 7,
  ST_BT_LONG = 8,
  ST_BT_ULONG = 9,
  ST_BT_FLOAT = 10,
  ST_BT_DOUBLE = 11,
  ST_BT_STRUCT = 12,
  ST_BT_UNION = 13,
  ST_BT_ENUM = 14,
  ST_BT_TYPEDEF = 15,
  ST_BT_LONGLONG = 16,
  ST_BT_ULONGLONG = 17,
  ST_BT_SET = 18,
  ST_BT_RANGE = 19,
  ST_BT_COMPLEX = 20,
  ST_BT_LOGICAL = 21,
  ST_BT_SUBRANGE = 22,
  ST_BT_VOID = 23,
  ST_BT_COMPLEX16 = 24,
  ST_BT_LOGICAL1 = 25,
  ST_BT_LOGICAL2 = 26,
  ST_BT_LOGICAL4 = 27,
  ST_BT_INTEGER1 = 28,
  ST_BT_CODE = 29,
  ST_BT_LDOUBLE = 30,
  ST_BT_SCHAR = 31,
  ST_BT_ENUM1 = 33,
  ST_BT_ENUM2 = 34,
  ST_BT_SCALED = 35,
  ST_BT_ENUM8 = 36,
  ST_BT_LOGICAL8 = 37,
  ST_BT_COMPLEX32 = 38,
  ST_BT_ONE_BIT = 39,
  ST_BT_FIXED_POINT = 41,
  ST_BT_SENUM1 = 42,
  ST_BT_SENUM2 = 43,
  ST_BT_SENUM = 44,
  ST_BT_VECTOR = 45,
  ST_BT_INT8_HEX = 47,
  ST_BT_INT16_HEX = 48,
  ST_BT_INT32_HEX = 49,
  ST_BT_INT64_HEX = 50,
  ST_BT_INT128_HEX = 51,
  ST_BT_INT256_HEX = 52,
  ST_BT_UINT1 = 57,
  ST_BT_INT_HEX = 58,
  ST_BT_QUAD128 = 60,
  ST_BT_DOT_PROC = 61,
  ST_BT_REAL96 = 63,
  ST_BT_SENUM8 = 67,
  ST_BT_CHAR16 = 68,
  ST_BT_CHAR32 = 69,
  ST_BT_CHAR8 = 70,
  ST_BT_WCHAR = 71,
};

// Storage classes of the library's own that the location operations name
// (the file's are base/st_codes.h's).
enum : int {
  ST_SC_DEBUGGER_STORAGE = 9,
  ST_SC_REGISTER_WORD = 28,
};

// ---------------------------------------------------------------------------
// Architecture record fields by role (0 for a NULL record).

enum : int {
  ST_SIZE_DATA_POINTER = 0,
  ST_SIZE_CODE_POINTER = 1,
  ST_SIZE_CHAR = 2,
  ST_SIZE_SHORT = 3,
  ST_SIZE_INT = 4,
  ST_SIZE_LONG = 5,
  ST_SIZE_LONG_LONG = 6,
  ST_SIZE_FLOAT = 7,
  ST_SIZE_DOUBLE = 8,
  ST_SIZE_LONG_DOUBLE = 9,
};

// The var's architecture record (ST_ArchitectureInfoFromVar), or the
// address mode's default record when there is none.
const STArchitectureInfo* ST_ArchitectureInfoOrDefaultFromVar(const STVar* var);

// The size set chosen by fTarget: the target set when set, the value set
// otherwise.  NULL for a NULL record.
inline const uint8_t* ST_ArchSizeSet(const STArchitectureInfo* a, int fTarget) {
  return a == nullptr ? nullptr : (fTarget ? a->sizes : a->ptrSizes);
}
inline int ST_ArchBytesPerAddressUnit(const STArchitectureInfo* a) {
  return a != nullptr ? a->unitSize[0] : 0;
}
inline int ST_ArchBitsPerAddressUnit(const STArchitectureInfo* a) {
  return a != nullptr ? a->bitSize[0] : 0;
}
inline int ST_ArchWordAddressUnits(const STArchitectureInfo* a) {
  return a != nullptr ? a->ratio[0] : 0;
}
inline int ST_ArchWordBits(const STArchitectureInfo* a) {
  return a != nullptr ? a->bitSize[2] : 0;
}
inline int ST_ArchByteSizeForChar(const STArchitectureInfo* a) {
  return a != nullptr ? a->sizes[ST_SIZE_CHAR] : 0;
}
inline int ST_ArchCharIsUnsigned(const STArchitectureInfo* a) {
  return a != nullptr ? a->tailBytes[0] : 0;
}
inline int ST_ArchSignedDataPointers(const STArchitectureInfo* a) {
  return a != nullptr ? a->tailBytes[1] : 0;
}
inline int ST_ArchSignedCodePointers(const STArchitectureInfo* a) {
  return a != nullptr ? a->tailBytes[2] : 0;
}
inline int ST_ArchNarrowPointers(const STArchitectureInfo* a) {
  return a != nullptr ? a->signExtendsAddresses : 0;
}
inline int ST_ArchRegisterPointerSize(const STArchitectureInfo* a) {
  return a != nullptr ? a->unitSize[3] : 0;
}

// ---------------------------------------------------------------------------
// Location and value buffer (each answers 0).

// Copies the GAdr in the first 8 bytes of value into the location and
// value's next 32-bit word into the low half of the location's offset word.
// With varFlags bit 4 set and value's third word 28: the address word takes
// value's first 32-bit word, the offset word the 64-bit word after it, and
// sc becomes 28.  With fClearValueKnown the value-known flag is cleared.
int ST_SetVarLocationFromValue(STVar* var, int fClearValueKnown);
// The reverse copy: the location's GAdr into value's first 8 bytes and
// 0xFFFFFFFF (a host-string location) or 0 into the word after them; with
// varFlags bit 4 set and sc 28, value's first word takes the address word,
// the 64-bit word after it the offset word, and the third word 28.
int ST_SetVarValueFromLocation(STVar* var, int fClearValueKnown);
// A function, array, F-array or label var gets its own address as its value
// (not for the register-like classes 4, 31, 19); with fSetValueKnown the
// value-known flag is set (register-like vars included).  Other vars are
// left alone.
int ST_SetAddressValueOfVar(STVar* var, int fSetValueKnown);
// An address-valued var (every pointer counts) takes its value as its
// location; with fSetValueKnown the value-known flag is set.
int ST_SetVarLocationFromAddressValue(STVar* var, int fSetValueKnown);
// 1 when the value is known, the var is not the C++ null pointer constant,
// not a pointer held in a Register whose typeInfo bit 2 is clear, and the
// GAdr in value equals the location.
int ST_IsValueSameAsLocationFromVar(STVar* var);

// ---------------------------------------------------------------------------
// Moving a location (each answers 0).

// By n bytes (signed).  Register classes move through the client
// (STClient_OffsetRegisterNumber) and become Register-Bits; Reg-Plus-Offset
// moves its offset; memory moves n / bytes-per-address-unit units (an
// invalid address stays invalid).
int ST_IncrementVarLocationByNBytes(STVar* var, int64_t n);
// By nBits: upward, or, with fHighFirst (packed elements filling each
// 32-bit word from its most significant end), downward within a word and on
// into the next word.  nBits 0 normalises an advanced bit offset.
int ST_IncrementVarLocationByNBits(STVar* var, uint64_t nBits, int fHighFirst);

// ---------------------------------------------------------------------------
// Sizes.

// Byte size with every top-level array dimension applied (0 on failure:
// nine or more dimension records, or a walk that finds no end).
int64_t ST_SkipTopLevelArrayByteSizeFromVar(STVar* var, int fTarget);
// Byte size of the var as one element; -1 when the element is not a whole
// number of bytes.
int64_t ST_ByteSizeFromVar(STVar* var, int fTarget);
// C sizeof in chars; -1 when not a whole number of bytes.
int64_t ST_CSizeOfFromVar(STVar* var);
// The smallest unsigned integer basic type that holds an address: 7 (UInt),
// 9 (ULong) or 17 (ULongLong); 7 for NULL.
int ST_AddressBtFromSymTab(STSymTab* symTab);

// ---------------------------------------------------------------------------
// Storage predicates (0/1; 0 for NULL).

int ST_IsRegisterSc(int sc);                        // 4, 31
int ST_IsRegisterFromVar(const STVar* var);         // sc 4, 31
int ST_IsRegisterLocationFromVar(const STVar* var); // the same answer
int ST_IsRegPlusOffsetFromVar(const STVar* var);    // sc 19
int ST_IsRegisterOrRegPlusOffsetFromVar(const STVar* var);  // 4, 31, 19
int ST_IsNonMemoryStorageFromVar(const STVar* var);          // 4, 7, 9, 31
int ST_IsMemoryStorageFromVar(const STVar* var);
// A character array (first qualifier Array) held in a register.
int ST_IsRegisterCharArrayFromVar(STVar* var);
// Not implemented: reports so and answers 0.
int ST_HasMemoryStorageFromVar(STVar* var);

// ---------------------------------------------------------------------------
// Address ranges.  out is written in every case (the invalid GAdr for a NULL
// record) and returned.  The run-time forms relocate through the client when
// the record's owner is attached to a symtab; run-time ends of sections and
// procedures keep the link-time length.

GAdr* ST_LinkTimeGAdrFromLinkLabel(GAdr* out, const STLinkLabel* label);
GAdr* ST_GAdrFromLinkLabel(GAdr* out, const STLinkLabel* label);
GAdr* ST_LinkTimeEndGAdrFromLinkLabel(GAdr* out, const STLinkLabel* label);
GAdr* ST_EndGAdrFromLinkLabel(GAdr* out, const STLinkLabel* label);
GAdr* ST_LinkTimeGAdrFromSection(GAdr* out, const STSection* section);
GAdr* ST_GAdrFromSection(GAdr* out, const STSection* section);
GAdr* ST_LinkTimeEndGAdrFromSection(GAdr* out, const STSection* section);
GAdr* ST_EndGAdrFromSection(GAdr* out, const STSection* section);
GAdr* ST_LinkTimeGAdrFromProc(GAdr* out, const STProc* proc);
GAdr* ST_GAdrFromProc(GAdr* out, const STProc* proc);
GAdr* ST_LinkTimeEndGAdrFromProc(GAdr* out, const STProc* proc);
GAdr* ST_EndGAdrFromProc(GAdr* out, const STProc* proc);

// ---------------------------------------------------------------------------
// Host strings.  While debug flag HostString is on, the setters store the
// string's address with the 0xFFFFFFFF mark and the var's host-string flag
// (varFlags) in the value buffer or the location; while it is off they
// change nothing.  The predicates need the flag, the mark, an iSym of all
// ones and sc 0 or 7: a value that merely happens to hold 0xFFFFFFFF there
// is not a host string.  Other writers of value or location clear the flag.

STVar* ST_SetHostStringValueOfVar(STVar* var, const char* string);
STVar* ST_SetHostStringLocationOfVar(STVar* var, const char* string);
int ST_IsHostStringValueFromVar(const STVar* var);
int ST_IsHostStringLocationFromVar(const STVar* var);
int ST_IsHostStringFromVar(const STVar* var);  // either

// ---------------------------------------------------------------------------
// Value basic types.

// The basic type values of the var have: a typedef is expanded; a
// Double-Constant reads as 11 (Double); with fIgnoreQualifiers clear a var
// with a type constructor reads as 1 (Adr); a Subrange gives its integer
// type; Complex*32 in C or C++ reads as 24 when double and long double have
// one size.  0 for NULL.
int ST_ValueBtFromVar(STVar* var, int fIgnoreQualifiers);
// The integer basic type of a bit field or subrange (typeExtra's base).  An
// Ada subrange without a base gets one chosen by its bounds, which is stored
// in the var and answered unchanged from then on.
int ST_IntegerBtFromSubrangeVar(STVar* var);
// The element basic type of a Vector var; 0 for NULL.
int ST_VectorElementBtFromVar(const STVar* var);
// Enumeration type by size: 1: 42/33, 2: 43/34, 3-4: 44/14, 5+: 67/36
// (signed/unsigned).
int ST_EnumBtFromSize(int64_t size, int fSigned);
// Integer basic type by size on the symtab's architecture; 0 without a
// symtab.
int ST_IntegerBtFromSize(STSymTab* symTab, int64_t size, int fSigned, int fEnum, int fHex);

// Sets of basic types (0/1).  As the library has always had them, the
// unsigned set holds 67 (SEnum8) and lacks 14 (Enum).
int ST_IsIntegerBt(uint32_t bt);
int ST_IsUnsignedBt(uint32_t bt);
int ST_IsArithmeticBt(uint32_t bt);
// 2 and 31 always; 3, 68, 69, 70 unless fSignedOnly; 71 (wchar_t) unless
// fSignedOnly or when the symtab's wchar_t is signed.
int ST_IsCharBt(STSymTab* symTab, uint32_t bt, int fSignedOnly);
