// Variable descriptors: the STVar record, the working form of anything that
// has a type (a variable, parameter, member, constant, enumerator, label,
// procedure, a type itself, or a value a caller makes up), its
// initialisation, copying and freeing, and ST_VarFromSym, which fills one
// from a symbol of a loaded debug object.
//
// An STVar is a plain record owned by its caller (usually on the stack).
// It holds no heap memory of its own, except a macro variable (basic type
// 59) that owns its strings (ST_VAR_FLAG_OWNS_MACRO_STRINGS).  Type and
// typedef symbols are named through STSymHandles, which survive the
// unloading and reloading of debug objects; the symbol copy's debug-object
// pointer is valid only while that object stays loaded.
//
// One thread at a time.
#pragma once

#include <cstdint>
#include <cstring>

#include "gadr.h"
#include "dbgobj/st_dbgsym.h"
#include "lookup/st_iter.h"
#include "symtab/st_symtab.h"

struct STContext;

// ---------------------------------------------------------------------------
// The three type-information words.  Bits count from the least significant
// bit.  A qualifier position holds a 4-bit type qualifier (0 empty);
// position 0 is the outermost.  Positions 0-3 are in typeInfo (bits 16-31),
// 4-10 in moreTypeInfo (4-7 at bits 0-15, 8-10 at bits 20-31), 11-18 in
// moreTypeInfo2 (bits 0-31).  Position 19 is the end of every walk and
// always reads as 0.

enum : int {
  ST_NUM_TQ_POSITIONS = 19,  // positions 0 to 18
  ST_TQ_END_POSITION = 19,
  ST_MAX_DIM_RECORDS = 9,
};

enum : uint32_t {
  ST_TI_BITFIELD = 1u << 0,   // two Width aux entries follow the type's other entries
  ST_TI_CONTINUED = 1u << 1,  // moreTypeInfo in use (same bit as ST_AUX_TYPE_INFO_CONTINUED)
  ST_TI_AUX_FLAG = 1u << 2,   // copied from the aux word; read by the location code
  ST_TI_LC_SHIFT = 3,
  ST_TI_LC_MASK = 0x1Fu << 3,  // language, 31: that of the owning debug object
  ST_TI_BT_SHIFT = 8,
  ST_TI_BT_MASK = 0x7Fu << 8,  // basic type
  ST_TI_VALUE_KNOWN = 1u << 15,  // the value buffer holds the variable's value
  ST_TI_TQ_SHIFT = 16,  // position 0; positions 1-3 follow in 4-bit steps

  ST_MTI_FLAG_NIBBLE_SHIFT = 16,
  ST_MTI_CONTINUED = 1u << 17,  // moreTypeInfo2 in use (= ST_AUX_MORE_TYPE_INFO_CONTINUED)
};

// Type qualifiers.
enum : int {
  ST_TQ_NIL = 0,
  ST_TQ_POINTER = 1,
  ST_TQ_FUNCTION = 2,
  ST_TQ_ARRAY = 3,
  ST_TQ_REFERENCE = 4,
  ST_TQ_PROTOTYPE = 5,
  ST_TQ_FAKE_REFERENCE = 6,
  ST_TQ_PACKED_ARRAY = 7,  // an F-array in language 1, a packed array elsewhere
  ST_TQ_CONST = 8,
  ST_TQ_VOLATILE = 9,
  ST_TQ_BYTE_REVERSED = 10,
  ST_TQ_TEMPLATE = 11,
};

// Made-up variables carry a symbol type of their own in their symbol copy.
enum : uint8_t {
  ST_ST_VAR_FROM_NAME = 60,
  ST_ST_VAR_CONSTANT = 61,
  ST_ST_VAR_FROM_BT = 62,
};

enum : int { ST_BT_MACRO = 59 };

// ---------------------------------------------------------------------------
// Records of the STVar.

// The symbol handle of the invalid handle is {-1, -1, -1} (st_iter.h).

// One array dimension, innermost array first in STVar::dims.
struct STDimRecord {
  int32_t iAuxIndexType;  // aux index of the index type; -1 none
  int64_t low;
  int64_t high;  // all ones: unknown
};

// The packed-layout record that follows a packed array's dimension record
// in the next dims slot.
enum : uint8_t {
  ST_PACKED_HIGH_FIRST = 1u << 0,   // elements fill each 32-bit word from its top
  ST_PACKED_START_AT_TOP = 1u << 1,  // the first element starts at the top of a word
  ST_PACKED_CALLER_FLAG = 1u << 2,  // stored, never read
};
struct STPackedLayout {
  uint64_t elementBits;
  int64_t strideBits;
  uint16_t word;
  uint8_t elementsPerWord;  // elements per 32-bit word, 0 none
  uint8_t packedFlags;      // ST_PACKED_*
};

// One dims slot: a dimension record or, after a packed array's record, its
// packed layout.
union STDimSlot {
  STDimRecord dim;
  STPackedLayout packed;
};
static_assert(sizeof(STDimRecord) == sizeof(STPackedLayout));

// The walked packed-layout record's fields after its stride bits.
struct STWalkPacked {
  uint16_t word;
  uint8_t elementsPerWord;
  uint8_t packedFlags;
};

// dimFlags bits of a dimension (from its More-Range aux entry).
enum : uint32_t {
  ST_DIM_LOW_IS_ISYM = 1u << 0,
  ST_DIM_HIGH_IS_ISYM = 1u << 1,
  ST_DIM_LOW_UNKNOWN = 1u << 2,   // stored as all ones
  ST_DIM_HIGH_UNKNOWN = 1u << 3,  // stored as all ones
};

// typeExtra by basic type.
struct STTypeExtraRange {  // 18 Set of, 19 Range, 22 Subrange, 35 Scaled
  // The aux index of the base type while reading, then the base type's
  // basic type (18, 22 and 35).
  uint32_t base;
  int64_t low;
  int64_t high;
  float scale;  // 35 only
};
struct STTypeExtraFixed {  // 41 Fixed Point
  uint8_t word1[4];  // the first Dn aux word, byte by byte
  uint8_t word2[4];  // the second
  uint8_t untouched[4];
  float delta;  // 0.5 to the power of word1[3]
};
struct STTypeExtraVector {  // 45 Vector
  int64_t first;
  int64_t second;
  uint8_t elementBt;
};
union STTypeExtra {
  STTypeExtraRange range;
  STTypeExtraFixed fixed;
  STTypeExtraVector vector;
  uint8_t bytes[32];
};
static_assert(sizeof(STTypeExtra) == 32);

// Array-walk kinds.
enum : uint32_t {
  ST_WALK_NONE = 0,
  ST_WALK_NORMAL = 1,
  ST_WALK_PACKED = 2,
  ST_WALK_FARRAY = 3,
};

// varFlags bits: first byte, then second byte.
enum : uint16_t {
  ST_VAR_FLAG_LIFETIME_MASK = 0x000F,  // bits 0-3: lifetime flags
  ST_VAR_FLAG_OPTIMIZED_AWAY = 1u << 2,  // set by ST_VarFromSym for sc 20 (no pack)
  ST_VAR_FLAG_LOCATION = 1u << 4,        // a location flag of the location code
  ST_VAR_FLAG_5 = 1u << 5,  // starts set, carried over by re-typing, read by nothing
  ST_VAR_FLAG_REG_POINTER_4 = 1u << 6,  // pointers held in registers are 4 bytes wide
  ST_VAR_FLAG_7 = 1u << 7,  // starts clear
  ST_VAR_FLAG_PACK_ELEMENT = 1u << 11,  // a parameter-pack element; never set by the library
  ST_VAR_FLAG_12 = 1u << 12,            // read by the value code
  // Second byte bit 5: the value buffer's macro strings (STMacroValue) are
  // owned by this record and freed by ST_FreeVar.  Set only by the macro
  // constructor and ST_CopyVar's deep copy; cleared on every re-typing.
  ST_VAR_FLAG_OWNS_MACRO_STRINGS = 1u << 13,
  // Second byte bit 6: value or location holds a host string, set only by
  // the host-string setters and cleared when value or location are written
  // otherwise.
  ST_VAR_FLAG_HOST_STRING = 1u << 14,
};

// The value buffer of a macro variable (basic type 59): a count, an array
// of that many strings and two further strings, all owned by the record
// when ST_VAR_FLAG_OWNS_MACRO_STRINGS is set.
struct STMacroValue {
  uint32_t count;
  char** strings;
  char* more[2];
};
static_assert(sizeof(STMacroValue) <= ST_VALUE_BUFFER_SIZE);

struct STVar {
  STSymTab* symTab;  // first: st_client.h reads it through ST_SymTabFromVarHead
  STSym asym;        // the symbol copy (iSym all ones: not made from a symbol)
  uint32_t typeInfo;
  uint32_t moreTypeInfo;
  uint32_t moreTypeInfo2;
  STSymHandle typeHandle;
  STSymHandle typedefHandle;
  alignas(8) uint8_t value[ST_VALUE_BUFFER_SIZE];
  int32_t bitWidth;
  int64_t bitOffset;
  STTypeExtra typeExtra;
  uint32_t walkKind;  // ST_WALK_*
  STDimRecord walkDim;
  uint64_t elementBits;
  int64_t strideBits;  // negative for a descending dimension
  STWalkPacked walkPacked;
  uint64_t elementIndex;
  STDimSlot dims[ST_MAX_DIM_RECORDS];
  uint32_t dimFlags[ST_MAX_DIM_RECORDS];
  uint16_t varFlags;  // ST_VAR_FLAG_*
  uint32_t varWord;   // set to 0, never read
};

// ---------------------------------------------------------------------------
// Field helpers (no checks; var must not be NULL).

inline int ST_VarBt(const STVar* var) {
  return int((var->typeInfo & ST_TI_BT_MASK) >> ST_TI_BT_SHIFT);
}
inline void ST_SetVarBt(STVar* var, int bt) {
  var->typeInfo = (var->typeInfo & ~uint32_t(ST_TI_BT_MASK)) |
                  ((uint32_t(bt) << ST_TI_BT_SHIFT) & ST_TI_BT_MASK);
}
// The variable's own 5-bit language field (31 is not resolved here).
inline int ST_VarLc(const STVar* var) {
  return int((var->typeInfo & ST_TI_LC_MASK) >> ST_TI_LC_SHIFT);
}
inline void ST_SetVarLc(STVar* var, int lc) {
  var->typeInfo = (var->typeInfo & ~uint32_t(ST_TI_LC_MASK)) |
                  ((uint32_t(lc) << ST_TI_LC_SHIFT) & ST_TI_LC_MASK);
}
inline int ST_VarIsValueKnown(const STVar* var) {
  return (var->typeInfo & ST_TI_VALUE_KNOWN) != 0 ? 1 : 0;
}
inline void ST_SetVarValueKnown(STVar* var, int on) {
  if (on != 0) {
    var->typeInfo |= ST_TI_VALUE_KNOWN;
  } else {
    var->typeInfo &= ~uint32_t(ST_TI_VALUE_KNOWN);
  }
}
// The macro strings of a bt 59 variable's value buffer, by copy.
inline STMacroValue ST_MacroValueOfVar(const STVar* var) {
  STMacroValue m;
  std::memcpy(&m, var->value, sizeof m);
  return m;
}
inline void ST_SetMacroValueOfVar(STVar* var, const STMacroValue& m) {
  std::memcpy(var->value, &m, sizeof m);
}

// ---------------------------------------------------------------------------
// Initialisation, copying and freeing.

// Gives every field its initial value (answer 0): with debug flag
// FixPackedMembersInLambdaClass set the whole record is zeroed first; then
// symTab = symTab, the symbol copy reset (names 0, value the invalid GAdr,
// offset 0, index and index2 -1, sc/st/stm/accessFlags 0, dbg NULL, iSym
// all ones, paramOrdinal 0), the type words 0, typeHandle and typedefHandle
// invalid, value cleared, bitWidth and bitOffset 0, typeExtra and the walk
// state zeroed, each dims record {-1, 0, 0}, dimFlags 0, varFlags with only
// bit 5 set (the pack-element flag kept when the flag is clear), varWord 0.
// A NULL var answers -1.
int ST_InitVar(STVar* var, STSymTab* symTab);
// Sets symTab and resets the symbol copy as ST_InitVar does; nothing else.
int ST_InitVarSym(STVar* var, STSymTab* symTab);
// A record from the allocation hook, initialised with ST_InitVar(var, NULL).
STVar* ST_NewVar();
// Gives the record back through the free hook (NULL allowed); answers 0.
int ST_FreeVarRecord(STVar* var);
// Frees a macro variable's owned strings (bt 59 with
// ST_VAR_FLAG_OWNS_MACRO_STRINGS), then the record; answers 0.
int ST_FreeVar(STVar* var);
// Frees only the owned macro strings of a record owned elsewhere and clears
// the ownership flag; answers 0.
int ST_FreeVarMacroStrings(STVar* var);
// Copies the whole record; answers 0 (-1 for a NULL argument).
int ST_CopyVarRecord(STVar* to, const STVar* from);
// ST_CopyVarRecord, then: for storage class 7 (ZENTA-Local) the copy's
// location (symbol copy value and offset) is cleared and its address set to
// the copy's own host address; for a macro variable whose strings from owns
// the strings are duplicated so both records can be freed.  Answers 0.
int ST_CopyVar(STVar* to, const STVar* from);

// ---------------------------------------------------------------------------
// Variables from symbols.

// Fills var from sym (a symbol of a loaded debug object).  context may be
// NULL.  fExpandTypedefs: a Typedef-typed variable is expanded to its
// target's type.  fResolve: external declarations are replaced by their
// definitions, forward references and unknown outer bounds are resolved.
// Answers 0 on success, -1 on a bad argument or a symbol that cannot be a
// variable, 1 for soft refusals (a nonexistent weak procedure, a
// Namespace-Using-Id without target), otherwise with a symtab the client's
// CompleteVarFromLinkLabel answer.
int ST_VarFromSym(STVar* var, STContext* context, STSym* sym, int fExpandTypedefs,
                  int fResolve);
// Copies var into out (when different) and, when the basic type is 15
// (Typedef), expands the typedef into out: 0 on success or nothing to
// expand, 1 when out has no owning debug object, -1 for a NULL record.  With
// fSingleLevel the target's own typedefs stay unexpanded.
int ST_ResolveTypedefFromVar(const STVar* var, STVar* out, int fSingleLevel);
// Replaces the type handle of a C or C++ struct, union or enum variable
// whose type symbol is an incomplete declaration by a complete definition.
int ST_VarFromSym_ResolveForwardRefs(STVar* var, STContext* context);
// 1 when some enumerator of the enum block enumSym has a negative value.
int ST_IsEnumSignedFromValue(STSym* enumSym);

// The internal steps of ST_VarFromSym.
int ST_VarFromSym_Prepare(STVar* var, STContext* context, STSym* sym, int fResolve);
int ST_VarFromSym_ExpandTypedef(STVar* var, STContext* context, int fExpand, int fResolve,
                                int nDims);
int ST_VarFromSym_ResolveUnknownBound(STVar* var, STContext* context, STSym* sym);

