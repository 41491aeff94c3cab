// Variable locations, sizes and storage; value basic types.

#include "var/st_varprop.h"

#include <cstring>

#include "base/st_codes.h"
#include "base/st_client.h"
#include "dbgobj/st_dbg.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "base/st_message.h"
#include "base/st_model.h"
#include "var/st_typequal.h"
#include "var/st_var.h"
#include "var/st_vararray.h"
#include "var/st_varname.h"
#include "var/st_varvalue.h"

namespace {

// Works out where a variable lives, how large it is and which basic type its value has. An address
// and a companion word travel between the value buffer and the symbol copy's location, and a
// marker in that word tells a host string from a target address. Moving a location adjusts either
// an address, a register or a bit offset, depending on the storage class and the architecture
// record. Sizes come from the current element geometry when there is one, and otherwise from a
// walk over the type qualifiers and dimension records.
constexpr uint32_t kHostStringMark = 0xFFFFFFFFu;
constexpr uint32_t kNoISym = 0xFFFFFFFFu;

// The location: the symbol copy's value word as a GAdr, and its offset word.
GAdr location_of(const STVar* v) { return ST_SymValueAdr(&v->asym); }
void set_location(STVar* v, const GAdr& a) { ST_SymSetValueAdr(&v->asym, &a); }
uint32_t offset_low(const STVar* v) { return uint32_t(uint64_t(v->asym.offset)); }
void set_offset_low(STVar* v, uint32_t w) {
  // Replaces only the low 32 bits. An offset of 0x100000005 with w = 7 becomes 0x100000007.
  v->asym.offset = int64_t((uint64_t(v->asym.offset) & 0xFFFFFFFF00000000ull) | w);
}

uint32_t value_word(const STVar* v, int i) {
  // memcpy lets the byte buffer be read as words without any demand on its alignment or type; i
  // counts 4-byte words.
  uint32_t w;
  std::memcpy(&w, v->value + 4 * i, 4);
  return w;
}
void set_value_word(STVar* v, int i, uint32_t w) { std::memcpy(v->value + 4 * i, &w, 4); }
GAdr value_adr(const STVar* v) {
  GAdr a;
  std::memcpy(&a, v->value, sizeof a);
  return a;
}
void set_value_adr(STVar* v, const GAdr& a) { std::memcpy(v->value, &a, sizeof a); }

bool is_register_sc(int sc) { return sc == ST_SC_REGISTER || sc == ST_SC_REGISTER_BITS; }
bool is_register_like_sc(int sc) { return is_register_sc(sc) || sc == ST_SC_REG_PLUS_OFFSET; }

bool host_strings_on() { return STConfig_GetOption(STFLAG_HostString) != 0; }

// What a host string needs besides its mark: the var's flag, no symbol of
// a debug object behind it, and a storage class that can hold one.
bool may_be_host_string(const STVar* v) {
  if (v == nullptr || !host_strings_on()) return false;
  if ((v->varFlags & ST_VAR_FLAG_HOST_STRING) == 0) return false;
  if (v->asym.iSym != kNoISym) return false;
  return v->asym.sc == ST_SC_NIL || v->asym.sc == ST_SC_ZENTA_LOCAL;
}

bool is_lc_c_or_cpp(int lc) { return lc == ST_LANG_C || lc == ST_LANG_CXX; }

// Count of a dimension record: high - low + 1, in wrapping arithmetic.
uint64_t dim_count(const STDimRecord& d) {
  // Bounds 0 and 9 give 10, and 0 and -1 give 0. Unsigned arithmetic keeps extreme bounds from
  // overflowing; the full 64-bit range wraps to 0.
  return uint64_t(d.high) - uint64_t(d.low) + 1u;
}

}  // namespace

const STArchitectureInfo* ST_ArchitectureInfoOrDefaultFromVar(const STVar* var) {
  const STArchitectureInfo* a = var != nullptr ? ST_ArchitectureInfoFromVar(var) : nullptr;
  // The fallback matters to callers such as ST_ValueBtFromVar, which read the record without
  // testing the pointer.
  return a != nullptr ? a : ST_GAdrModeArchitectureInfo();
}

// ---------------------------------------------------------------------------
// Location and value buffer

int ST_SetVarLocationFromValue(STVar* var, int fClearValueKnown) {
  if (var == nullptr) return 0;
  // Word 3 of the buffer tells the two layouts apart, and it counts only while the location flag
  // is set. Otherwise an ordinary value with the same bits there would be taken for a register
  // word.
  if ((var->varFlags & ST_VAR_FLAG_LOCATION) != 0 && value_word(var, 3) == ST_SC_REGISTER_WORD) {
    // A register-word location: the register word, then the 64-bit offset
    // word, then the storage class.
    set_location(var, GAdr{value_word(var, 0), 0});
    uint64_t off;
    // The offset spans bytes 4 to 11, which is not an 8-byte boundary within the buffer, hence the
    // copy through a local.
    std::memcpy(&off, var->value + 4, 8);
    var->asym.offset = int64_t(off);
    var->asym.sc = ST_SC_REGISTER_WORD;
  } else {
    set_location(var, value_adr(var));
    // Word 2 lands in the low half of the offset, the place where ST_IsHostStringLocationFromVar
    // looks for its mark. A host string thus stays recognisable after the move.
    set_offset_low(var, value_word(var, 2));
  }
  if (fClearValueKnown) ST_SetVarValueKnown(var, 0);
  return 0;
}

int ST_SetVarValueFromLocation(STVar* var, int fClearValueKnown) {
  if (var == nullptr) return 0;
  // Here the storage class selects the layout, since the buffer is about to be written. The result
  // is what ST_SetVarLocationFromValue recognises by word 3.
  if ((var->varFlags & ST_VAR_FLAG_LOCATION) != 0 && var->asym.sc == ST_SC_REGISTER_WORD) {
    set_value_word(var, 0, location_of(var).low);
    uint64_t off = uint64_t(var->asym.offset);
    std::memcpy(var->value + 4, &off, 8);
    set_value_word(var, 3, ST_SC_REGISTER_WORD);
  } else {
    const int host = ST_IsHostStringLocationFromVar(var);
    set_value_adr(var, location_of(var));
    // Only the host-string mark is carried over; any other offset is written as 0.
    set_value_word(var, 2, host ? kHostStringMark : 0u);
  }
  if (fClearValueKnown) ST_SetVarValueKnown(var, 0);
  return 0;
}

int ST_SetAddressValueOfVar(STVar* var, int fSetValueKnown) {
  if (var == nullptr) return 0;
  const int tq0 = ST_TypeQualifierFromVar(var, 0);
  // For functions, arrays and labels the value is their own address, so it can be taken from the
  // location without reading memory. Other variables are left alone.
  const bool own_address = tq0 == ST_TQ_FUNCTION || tq0 == ST_TQ_PROTOTYPE ||
                           ST_IsArrayFromVar(var) || ST_IsFArrayFromVar(var) ||
                           var->asym.st == ST_ST_LABEL;
  if (!own_address) return 0;
  // A register number is no address, so the buffer keeps its content for register classes. The
  // value-known flag is still set below if asked for.
  if (!is_register_like_sc(var->asym.sc)) ST_SetVarValueFromLocation(var, 0);
  if (fSetValueKnown) ST_SetVarValueKnown(var, 1);
  return 0;
}

int ST_SetVarLocationFromAddressValue(STVar* var, int fSetValueKnown) {
  if (var == nullptr) return 0;
  // Qualifiers are taken into account, so pointers pass this test as well as a plain Adr.
  if (ST_ValueBtFromVar(var, 0) != ST_BT_ADR) return 0;
  ST_SetVarLocationFromValue(var, 0);
  if (fSetValueKnown) ST_SetVarValueKnown(var, 1);
  return 0;
}

int ST_IsValueSameAsLocationFromVar(STVar* var) {
  if (var == nullptr || !ST_VarIsValueKnown(var)) return 0;
  if (ST_IsNullPtrFromVar(var)) return 0;
  // The location word of a register variable is a register number. A pointer held in register 5
  // with the value 5 would otherwise seem to point at its own location.
  if (var->asym.sc == ST_SC_REGISTER && ST_IsPointerFromVar(var) &&
      (var->typeInfo & ST_TI_AUX_FLAG) == 0)
    return 0;
  const GAdr v = value_adr(var);
  const GAdr l = location_of(var);
  return gadr_equal(&v, &l) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Moving a location

namespace {

// Hands the location's register and the bit offset to the client, which
// may move both into a following register.  Answers the register number
// before the call.
uint32_t offset_register(STVar* var) {
  GAdr loc = location_of(var);
  const uint32_t before = loc.low;
  int reg = int(before);
  // The client works with a 32-bit bit offset, so the 64-bit one is narrowed for the call and
  // widened again when it is stored back.
  int32_t off = ST_Int64ToInt32(var->bitOffset);
  STClient_OffsetRegisterNumber(&reg, var, int(before), &off);
  loc.low = uint32_t(reg);
  set_location(var, loc);
  var->bitOffset = off;
  return before;
}

}  // namespace

int ST_IncrementVarLocationByNBytes(STVar* var, int64_t n) {
  if (var == nullptr) return 0;
  const STArchitectureInfo* a = ST_ArchitectureInfoOrDefaultFromVar(var);
  const int sc = var->asym.sc;
  if (is_register_sc(sc)) {
    // Registers are addressed in bits: moving by 2 bytes adds 16 to bitOffset. The sum is formed
    // unsigned so that it wraps instead of overflowing.
    var->bitOffset = int64_t(uint64_t(var->bitOffset) + 8u * uint64_t(n));
    const uint32_t before = offset_register(var);
    // A bit offset that remains after the client's adjustment means that the variable no longer
    // starts at the register's beginning, so the class changes to register bits.
    if (sc == ST_SC_REGISTER && var->bitOffset != 0) {
      if (location_of(var).low != before) {
        const char* name = ST_UseNameFromVar(var);
        ST_ErrorMessage("[ST_IncrementVarLocationByNBytes]: scRBits is not set for \"%s\"",
                        name != nullptr ? name : "");
      }
      // A width is taken over only if it lies in 1 to 64; otherwise the old bitWidth stays.
      if (var->elementBits >= 1 && var->elementBits <= 64)
        var->bitWidth = ST_Int64ToInt32(int64_t(var->elementBits));
      var->asym.sc = ST_SC_REGISTER_BITS;
    }
  } else if (sc == ST_SC_REG_PLUS_OFFSET) {
    var->asym.offset = int64_t(uint64_t(var->asym.offset) + uint64_t(n));
  } else {
    GAdr loc = location_of(var);
    // An invalid address stays invalid; adding to it could turn it into one that looks usable.
    if (!gadr_is_invalid(&loc)) {
      // A record without a unit size moves by bytes.
      const int unit = ST_ArchBytesPerAddressUnit(a) > 0 ? ST_ArchBytesPerAddressUnit(a) : 1;
      // The address counts units, not bytes: with 2-byte units, a move by 6 bytes adds 3. A
      // remainder smaller than a unit is dropped.
      gadr_add_u64_to(&loc, uint64_t(n / unit));
      set_location(var, loc);
    }
  }
  return 0;
}

int ST_IncrementVarLocationByNBits(STVar* var, uint64_t nBits, int fHighFirst) {
  if (var == nullptr) return 0;
  const STArchitectureInfo* a = ST_ArchitectureInfoOrDefaultFromVar(var);
  const bool reg = is_register_sc(var->asym.sc);
  if (!fHighFirst) {
    var->bitOffset = int64_t(uint64_t(var->bitOffset) + nBits);
    if (reg) {
      offset_register(var);
    } else {
      const int64_t unitBits = ST_ArchBitsPerAddressUnit(a) > 0 ? ST_ArchBitsPerAddressUnit(a) : 8;
      // Whole units go into the address and the rest stays in bitOffset. With 8-bit units, offset
      // 5 and nBits 20 make 25, which is 3 units and 1 bit.
      const int64_t units = var->bitOffset / unitBits;
      // The bit offset is reduced even when the address is invalid and does not move.
      var->bitOffset %= unitBits;
      GAdr loc = location_of(var);
      if (!gadr_is_invalid(&loc)) {
        gadr_add_u64_to(&loc, uint64_t(units));
        set_location(var, loc);
      }
    }
    return 0;
  }
  // In high-first order the next element lies at a lower bit offset, so the offset counts down.
  // While it is not negative, the element is still in the same word.
  var->bitOffset = int64_t(uint64_t(var->bitOffset) - nBits);
  if (var->bitOffset >= 0) return 0;
  if (reg) {
    // The client receives the negative offset and may choose another register for it.
    offset_register(var);
    return 0;
  }
  // Into the following words, all steps at once (a record without a word
  // size cannot move).
  const int64_t wordBits = ST_ArchWordBits(a);
  if (wordBits <= 0) return 0;
  // The fewest words that bring the offset back to 0 or more. With 32-bit words, -40 gives 39 / 32
  // + 1 = 2 words and a new offset of 24, and -32 gives 1 word and 0. Adding 1 before the negation
  // keeps the smallest 64-bit value from overflowing.
  const uint64_t words = (uint64_t(-(var->bitOffset + 1)) / uint64_t(wordBits)) + 1u;
  var->bitOffset = int64_t(uint64_t(var->bitOffset) + words * uint64_t(wordBits));
  GAdr loc = location_of(var);
  if (!gadr_is_invalid(&loc)) {
    gadr_add_u64_to(&loc, words * uint64_t(ST_ArchWordAddressUnits(a)));
    set_location(var, loc);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Sizes

int64_t ST_SkipTopLevelArrayByteSizeFromVar(STVar* var, int fTarget) {
  if (var == nullptr) return 0;
  const bool pointer =
      ST_IsPointerFromVar(var) ||
      (STConfig_GetOption(STFLAG_FixSizeofRef) == 0 && ST_IsAnyReferenceFromVar(var)) ||
      ST_IsProcFromVar(var);
  // s is the size of what remains once the arrays are stripped. References count as pointers here
  // only while the FixSizeofRef option is off.
  const uint64_t s = pointer ? uint64_t(ST_PointerSizeFromVar(var, fTarget))
                             : ST_ValueSizeFromVar(var, 1, fTarget);
  if (!ST_IsArrayFromVar(var)) return int64_t(s);
  int d = ST_NumDimRecordsFromVar(var);
  if (d >= ST_MAX_DIM_RECORDS) {
    ST_WarningMessage("[ST_SkipTopLevelArrayByteSizeFromVar]: too many array dimensions");
    return 0;
  }
  const int lc = ST_VarLc(var);
  uint64_t m = 1;
  int pos = 0;
  ST_StartTypeQualifierSearch(var, &pos);
  // Each array constructor takes its dimension record from the end of the list and multiplies m by
  // its count. Dimensions 3 and 4 over 4-byte elements give m = 12 and a result of 48. The step
  // limit ends the loop even on a qualifier list without a terminator.
  for (int step = 0; step < ST_TQ_END_POSITION; ++step) {
    const int tq = ST_NextTypeConstructorTq(var, &pos);
    if (tq == 0) return int64_t(m * s);
    // A pointer or function below the arrays ends the walk: the elements are then of pointer size,
    // whatever lies behind them.
    if (!ST_IsArrayTq(uint32_t(tq)))
      return int64_t(m * uint64_t(ST_PointerSizeFromVar(var, fTarget)));
    if (ST_IsPackedArrayTq(uint32_t(tq), uint32_t(lc))) {
      // The dimension record, then its packed layout.
      if (d < 2) return 0;
      const uint64_t c = dim_count(var->dims[d - 2].dim);
      const STPackedLayout& p = var->dims[d - 1].packed;
      const uint64_t n = p.elementsPerWord;
      // Elements do not straddle words here, so the word count is rounded up: 10 elements at 4 per
      // word take 3 words, or 12 bytes.
      if (n != 0) return int64_t(m * ((c + n - 1) / n) * 4u);
      const int64_t bits = fTarget ? (p.strideBits < 0 ? -p.strideBits : p.strideBits)
                                   : int64_t(p.elementBits);
      const int64_t b = int64_t(c * uint64_t(bits));
      // Without a count per word the bits are packed tightly and rounded up to 32-bit words: 10
      // elements of 5 bits are 50 bits, giving 2 words or 8 bytes.
      return int64_t(m * uint64_t((b + 31) / 32) * 4u);
    }
    --d;
    if (d < 0) return 0;
    const uint64_t c = dim_count(var->dims[d].dim);
    // A count of 0, as from bounds 0 and -1, gives the size of a pointer and discards the product
    // so far.
    if (c == 0) return ST_PointerSizeFromVar(var, fTarget);
    m *= c;
  }
  ST_ErrorMessage("[ST_SkipTopLevelArrayByteSizeFromVar]: end of function");
  return 0;
}

int64_t ST_ByteSizeFromVar(STVar* var, int fTarget) {
  if (var == nullptr) return 0;
  const int bt = ST_VarBt(var);
  if (bt == ST_BT_NIL) return 0;
  if (bt == 55 && !ST_IsPointerFromVar(var)) return 0;
  if (bt == ST_BT_TYPEDEF) {
    STVar resolved;
    // Recursion happens only if resolving got past the typedef, so a typedef that stays one cannot
    // loop here; its own record is measured instead.
    if (ST_ResolveTypedefFromVar(var, &resolved, 0) == 0 && ST_VarBt(&resolved) != ST_BT_TYPEDEF)
      return ST_ByteSizeFromVar(&resolved, fTarget);
  }
  uint64_t b = var->elementBits;
  // The target size of an element is its distance to the next one. The stride can be negative for
  // an array walked backwards, so its magnitude is used.
  if (fTarget && var->walkKind != ST_WALK_FARRAY)
    b = var->strideBits < 0 ? uint64_t(0) - uint64_t(var->strideBits) : uint64_t(var->strideBits);
  switch (var->walkKind) {
    case ST_WALK_NORMAL:
    case ST_WALK_FARRAY:
      return int64_t(b / 8);
    case ST_WALK_PACKED:
      // -1 means that the size is not a whole number of bytes. A 12-bit element gives -1 and a
      // 16-bit one gives 2.
      if (b % 8 != 0) return -1;
      if ((var->walkPacked.packedFlags & ST_PACKED_HIGH_FIRST) != 0 && var->bitOffset % 8 != 0)
        return -1;
      return int64_t(b / 8);
    case ST_WALK_NONE:
      // An unqualified Ada bit field reports its element size only in whole bytes; an element size
      // of 0 gives -1 too.
      if (ST_NumTypeQualifiersFromVar(var) == 0 && var->bitWidth != 0 &&
          ST_VarLc(var) == ST_LANG_ADA)
        return (b == 0 || b % 8 != 0) ? -1 : int64_t(b / 8);
      return ST_SkipTopLevelArrayByteSizeFromVar(var, fTarget);
    default:
      return ST_SkipTopLevelArrayByteSizeFromVar(var, fTarget);
  }
}

int64_t ST_CSizeOfFromVar(STVar* var) {
  const int64_t n = ST_ByteSizeFromVar(var, 1);
  // Must come before the division, since -1 / 2 is 0 and the failure would pass for an empty type.
  if (n == -1) return -1;
  const int c = ST_ArchByteSizeForChar(ST_ArchitectureInfoOrDefaultFromVar(var));
  if (c <= 0) return n;
  if (n % c != 0)
    ST_WarningMessage("[ST_CSizeOfFromVar]: byteSize is not multiple of byteSizeForChar");
  // Counts in chars of the target: 6 bytes with 2-byte chars give 3.
  return n / c;
}

// ---------------------------------------------------------------------------
// Storage predicates

int ST_IsRegisterFromVar(const STVar* var) {
  return var != nullptr && is_register_sc(var->asym.sc) ? 1 : 0;
}
int ST_IsRegisterLocationFromVar(const STVar* var) { return ST_IsRegisterFromVar(var); }
int ST_IsRegPlusOffsetFromVar(const STVar* var) {
  return var != nullptr && var->asym.sc == ST_SC_REG_PLUS_OFFSET ? 1 : 0;
}
int ST_IsRegisterOrRegPlusOffsetFromVar(const STVar* var) {
  return var != nullptr && is_register_like_sc(var->asym.sc) ? 1 : 0;
}
int ST_IsNonMemoryStorageFromVar(const STVar* var) {
  if (var == nullptr) return 0;
  const int sc = var->asym.sc;
  return is_register_sc(sc) || sc == ST_SC_ZENTA_LOCAL || sc == ST_SC_DEBUGGER_STORAGE ? 1 : 0;
}
int ST_IsMemoryStorageFromVar(const STVar* var) {
  // Null answers 0 here as well as in the opposite predicate. A register-plus-offset variable
  // counts as memory.
  return var != nullptr && !ST_IsNonMemoryStorageFromVar(var) ? 1 : 0;
}
int ST_IsRegisterCharArrayFromVar(STVar* var) {
  if (var == nullptr || !is_register_sc(var->asym.sc)) return 0;
  // Only the qualifier at position 0 is examined, so a pointer to a char array does not qualify.
  if (ST_TypeQualifierFromVar(var, 0) != ST_TQ_ARRAY) return 0;
  switch (ST_VarBt(var)) {
    case ST_BT_CHAR:
    case ST_BT_SCHAR:
    case ST_BT_UCHAR:
    case ST_BT_CHAR16:
    case ST_BT_CHAR32:
    case ST_BT_CHAR8:
    case ST_BT_WCHAR:
      return 1;
    default:
      return 0;
  }
}
int ST_HasMemoryStorageFromVar(STVar*) {
  ST_UnimplementedMessage("[ST_HasMemoryStorageFromVar]");
  return 0;
}

// ---------------------------------------------------------------------------
// Host strings

STVar* ST_SetHostStringValueOfVar(STVar* var, const char* string) {
  if (var == nullptr || !host_strings_on()) return var;
  // The pointer itself is stored, not the text, so the string must outlive its use through var.
  const GAdr a = gadr_make(uint64_t(reinterpret_cast<uintptr_t>(string)));
  set_value_adr(var, a);
  set_value_word(var, 2, kHostStringMark);
  var->varFlags |= ST_VAR_FLAG_HOST_STRING;
  return var;
}

STVar* ST_SetHostStringLocationOfVar(STVar* var, const char* string) {
  if (var == nullptr || !host_strings_on()) return var;
  set_location(var, gadr_make(uint64_t(reinterpret_cast<uintptr_t>(string))));
  set_offset_low(var, kHostStringMark);
  // Value and location share this one flag; the mark in their own companion word tells which of
  // them holds the string.
  var->varFlags |= ST_VAR_FLAG_HOST_STRING;
  return var;
}

int ST_IsHostStringValueFromVar(const STVar* var) {
  // The mark alone is not enough, because ordinary data can contain the same bits; the flag,
  // symbol index and storage class must agree.
  return may_be_host_string(var) && value_word(var, 2) == kHostStringMark ? 1 : 0;
}
int ST_IsHostStringLocationFromVar(const STVar* var) {
  return may_be_host_string(var) && offset_low(var) == kHostStringMark ? 1 : 0;
}
int ST_IsHostStringFromVar(const STVar* var) {
  return ST_IsHostStringValueFromVar(var) || ST_IsHostStringLocationFromVar(var) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Value basic types

int ST_ValueBtFromVar(STVar* var, int fIgnoreQualifiers) {
  if (var == nullptr) return 0;
  STVar resolved;
  STVar* v = var;
  if (ST_VarBt(var) == ST_BT_TYPEDEF && ST_ResolveTypedefFromVar(var, &resolved, 0) == 0)
    v = &resolved;
  int b = v->asym.st == ST_ST_DOUBLE_CONSTANT ? ST_BT_DOUBLE : ST_VarBt(v);
  // Any type constructor makes the value an address. This comes before the subrange test, so a
  // pointer to a subrange yields Adr unless qualifiers are ignored.
  if (!fIgnoreQualifiers && !ST_HasNoTypeConstructorFromVar(v)) b = ST_BT_ADR;
  if (b == ST_BT_SUBRANGE) return ST_IntegerBtFromSubrangeVar(v);
  if (b == ST_BT_COMPLEX32 && is_lc_c_or_cpp(ST_VarLc(v))) {
    const STArchitectureInfo* a = ST_ArchitectureInfoOrDefaultFromVar(v);
    // In C and C++, where long double is no larger than double, the wide complex type is the same
    // size as the narrower one and is reported as that.
    if (a->sizes[ST_SIZE_DOUBLE] == a->sizes[ST_SIZE_LONG_DOUBLE]) return ST_BT_COMPLEX16;
  }
  return b;
}

int ST_IntegerBtFromSubrangeVar(STVar* var) {
  if (var == nullptr) return 0;
  const STArchitectureInfo* a = ST_ArchitectureInfoOrDefaultFromVar(var);
  STTypeExtraRange& r = var->typeExtra.range;
  int b = int(r.base);
  const int lc = ST_VarLc(var);
  if (lc == ST_LANG_ADA) {
    // A base chosen earlier is reused. Otherwise the result is written back to r.base, so this
    // query can modify its variable.
    if (b != 0) return b;
    const int64_t lo = r.low;
    const int64_t hi = r.high;
    // The first range that fits wins, with unsigned tried before signed at each size. 0 to 200
    // gives UINT1, -5 to 100 gives INTEGER1, 0 to 70000 gives UINT and -1 to 40000 gives INT.
    if (hi <= 255 && lo >= 0) b = ST_BT_UINT1;
    else if (hi <= 127 && lo >= -128) b = ST_BT_INTEGER1;
    else if (hi <= 65535 && lo >= 0) b = ST_BT_USHORT;
    else if (hi <= 32767 && lo >= -32768) b = ST_BT_SHORT;
    else if (lo >= 0) b = ST_BT_UINT;
    else b = ST_BT_INT;
    r.base = uint32_t(b);
    return b;
  }
  const int intSize = a->sizes[ST_SIZE_INT];
  // An unsigned bit field narrower than int becomes int: with a 4-byte int, 5 bits qualify since
  // 32 > 5, but 32 bits stay unsigned.
  if (STConfig_GetOption(STFLAG_PromoteBitfieldIntoInt) && b == ST_BT_UINT && is_lc_c_or_cpp(lc) &&
      intSize * 8 > var->bitWidth)
    b = ST_BT_INT;
  if (b != ST_BT_CHAR && b != ST_BT_UCHAR && b != ST_BT_SCHAR) return b;
  bool isSigned;
  if (b == ST_BT_UCHAR) isSigned = false;
  else if (b == ST_BT_SCHAR) isSigned = true;
  else if (is_lc_c_or_cpp(lc)) isSigned = r.low != 0;
  else isSigned = !ST_ArchCharIsUnsigned(a);
  const int charSize = a->sizes[ST_SIZE_CHAR];
  if (charSize == 1) return isSigned ? ST_BT_INTEGER1 : ST_BT_UINT1;
  // Tested before the size of 2, so a target whose char and int are both 2 bytes wide yields the
  // int type and not the short one.
  if (charSize == intSize) return isSigned ? ST_BT_INT : ST_BT_UINT;
  if (charSize == 2) return isSigned ? ST_BT_SHORT : ST_BT_USHORT;
  return b;
}

int ST_VectorElementBtFromVar(const STVar* var) {
  return var != nullptr ? var->typeExtra.vector.elementBt : 0;
}

int ST_IsCharBt(STSymTab* symTab, uint32_t bt, int fSignedOnly) {
  switch (bt) {
    case ST_BT_CHAR:
    // Plain char counts as signed here, whatever the architecture says.
    case ST_BT_SCHAR:
      return 1;
    case ST_BT_UCHAR:
    case ST_BT_CHAR16:
    case ST_BT_CHAR32:
    case ST_BT_CHAR8:
      return fSignedOnly ? 0 : 1;
    case ST_BT_WCHAR:
      // The symtab is consulted only when signedness matters, so a query for any char type does
      // not trigger the missing wchar_t warning.
      return !fSignedOnly || ST_GetWchartSigned(symTab) ? 1 : 0;
    default:
      return 0;
  }
}
