// Values from variables: classification, readers, bit fields, writers,
// re-typing and architecture mapping.

#include "var/st_varvalue.h"

#include <cmath>
#include <cstring>

#include "gen_conv.h"
#include "gen_switch.h"
#include "base/st_list.h"
#include "base/st_message.h"
#include "var/st_typequal.h"
#include "var/st_var.h"
#include "var/st_varname.h"
#include "var/st_varprop.h"

namespace {

// Decides whether classify may switch to the default 64-bit architecture's sizes. Complex types
// and ST_BT_QUAD128 are not included.
bool is_real_bt(int b) {
  return b == ST_BT_FLOAT || b == ST_BT_DOUBLE || b == ST_BT_LDOUBLE || b == ST_BT_REAL96;
}

uint32_t word_at(const uint8_t* p, int i) {
  // The copy allows p to have any alignment. i counts 32-bit words, so i = 1 reads bytes 4 to 7,
  // in the byte order of the host.
  uint32_t w;
  std::memcpy(&w, p + 4 * i, 4);
  return w;
}

// A pointer to code (its next constructor a procedure, or a Code value):
// sized by the code-pointer entries of the size sets.
bool points_to_code(const STVar* v) { return ST_IsProcTargetFromVar(v) != 0; }

bool held_in_register_for_pointer(const STVar* v, int fTarget) {
  const int sc = v->asym.sc;
  if (sc != ST_SC_REGISTER && sc != ST_SC_REGISTER_BITS) return false;
  // Register bits stop counting as a register only when option 141 is on and target sizes are
  // asked for. A plain register counts in both modes.
  return !(STConfig_GetOption(141) != 0 && fTarget && sc == ST_SC_REGISTER_BITS);
}

int narrow_register_pointer_size(const STVar* v, const STArchitectureInfo* a) {
  // The variable's own flag overrides what the architecture says.
  return (v->varFlags & ST_VAR_FLAG_REG_POINTER_4) != 0 ? 4 : ST_ArchRegisterPointerSize(a);
}

// Fixed size and sign of a Range or Scaled base type (0 reads as Int).
void range_base_size(STVar* v, int base, uint64_t* size, bool* isSigned) {
  // Unlike classify, this takes no size from the architecture: a Range over ST_BT_LONG has 4 bytes
  // even where long has 8. v is needed only for the wide character case, whose width belongs to
  // the symbol table.
  switch (base) {
    case 0:
    case ST_BT_INT:
    case ST_BT_LONG: *size = 4; *isSigned = true; return;
    case ST_BT_CHAR: *size = 1; *isSigned = true; return;
    case ST_BT_UCHAR: *size = 1; *isSigned = false; return;
    case ST_BT_SHORT: *size = 2; *isSigned = true; return;
    case ST_BT_USHORT: *size = 2; *isSigned = false; return;
    case ST_BT_UINT:
    case ST_BT_ULONG: *size = 4; *isSigned = false; return;
    case ST_BT_LONGLONG: *size = 8; *isSigned = true; return;
    case ST_BT_ULONGLONG: *size = 8; *isSigned = false; return;
    case ST_BT_INTEGER1: *size = 1; *isSigned = true; return;
    case ST_BT_UINT1: *size = 1; *isSigned = false; return;
    case ST_BT_CHAR16: *size = 2; *isSigned = false; return;
    case ST_BT_CHAR32: *size = 4; *isSigned = false; return;
    case ST_BT_CHAR8: *size = 1; *isSigned = false; return;
    case ST_BT_WCHAR: {
      const int w = ST_GetWchartSize(v->symTab, 1);
      *size = w < 4 ? 2 : (w >= 8 ? 8 : 4);
      *isSigned = ST_GetWchartSigned(v->symTab) != 0;
      return;
    }
    default: *size = 4; *isSigned = true; return;
  }
}

uint32_t integer_format(uint64_t size, bool isSigned) {
  // Adding s relies on each unsigned format directly following its signed one in the enumeration:
  // size 4 unsigned gives ST_VF_INT32 + 1, which is ST_VF_UINT32. Sizes 16 and 32 have a single
  // format for both signs. Any other size gives ST_VF_NONE, which the caller reports.
  const uint32_t s = isSigned ? 0u : 1u;
  switch (size) {
    case 1: return ST_VF_INT8 + s;
    case 2: return ST_VF_INT16 + s;
    case 3: return ST_VF_INT24 + s;
    case 4: return ST_VF_INT32 + s;
    case 5: return ST_VF_INT40 + s;
    case 6: return ST_VF_INT48 + s;
    case 8: return ST_VF_INT64 + s;
    case 16: return ST_VF_INT128;
    case 32: return ST_VF_INT256;
    default: return ST_VF_NONE;
  }
}

void unexpected_bt(STVarValueInfo* info, int b, bool asError) {
  // With asError the same text goes out both as an error and as a warning. Callers clear info
  // first, so size stays 0 and data stays NULL beside the special class.
  if (asError) ST_ErrorMessage("[ST_VarValueInfoFromVar]: unexpected basic type (0x%x)", b);
  ST_WarningMessage("[ST_VarValueInfoFromVar]: unexpected basic type (0x%x)", b);
  info->vvc = ST_VVC_SPECIAL;
}

void classify(STVarValueInfo* info, STVar* var, int fIgnoreQualifiers, int fTarget, int depth);

// Classification of the type a typedef stands for, reported against var.
bool classify_typedef(STVarValueInfo* info, STVar* var, int fTarget, int depth) {
  // The depth limit ends a chain of typedefs that keeps leading to further typedefs, which would
  // otherwise recurse without end.
  if (depth >= 8) return false;
  STVar target;
  // A target that is still a typedef after resolving counts as a failure, and the caller then
  // reports the typedef as unexpected.
  if (ST_ResolveTypedefFromVar(var, &target, 0) != 0 || ST_VarBt(&target) == ST_BT_TYPEDEF)
    return false;
  classify(info, &target, 0, fTarget, depth + 1);
  // target lives on this stack frame, so var and data must be pointed back at the caller's
  // variable before returning. data is changed only when set, because NULL tells readers that the
  // type keeps no value in the buffer.
  info->var = var;
  if (info->data != nullptr) info->data = var->value;
  return true;
}

void classify(STVarValueInfo* info, STVar* var, int fIgnoreQualifiers, int fTarget, int depth) {
  // Later steps depend on this clearing. An early return leaves data NULL unless its case sets it,
  // and the shared tail takes a class still at ST_VVC_UNKNOWN as a plain integer. Integer-like
  // cases break out to that tail, while reals, complex values, vectors and aggregates fill info
  // themselves and return.
  std::memset(info, 0, sizeof *info);
  info->var = var;
  if (var == nullptr) {
    unexpected_bt(info, 0, true);
    return;
  }
  const int b = ST_ValueBtFromVar(var, fIgnoreQualifiers);
  const STArchitectureInfo* a = ST_ArchitectureInfoOrDefaultFromVar(var);
  // A real value in a variable with this flag is measured with the default 64-bit sizes instead of
  // its own architecture's. The test looks at the type with its qualifiers, even when the caller
  // asked to ignore them.
  if (GEN_SWITCH_ON(FixHostBt) && (var->varFlags & ST_VAR_FLAG_12) != 0 &&
      is_real_bt(ST_ValueBtFromVar(var, 0)))
    a = ST_Default64ArchitectureInfo();
  const uint8_t* S = ST_ArchSizeSet(a, fTarget);
  uint64_t size = 0;
  bool isSigned = false;
  switch (b) {
    case ST_BT_DOT_PROC:
      if (STConfig_GetOption(STFLAG_FixDotProc) == 0) {
        unexpected_bt(info, b, false);
        return;
      }
      [[fallthrough]];
    case ST_BT_ADR:
      info->vvc = ST_VVC_ADDRESS;
      // Without the option and without fTarget, a pointer takes the architecture's address size
      // and stays unsigned. Otherwise code and data pointers have separate sizes and signs.
      if (STConfig_GetOption(STFLAG_qvd4) == 0 && !fTarget) {
        size = a->addSize;
      } else if (points_to_code(var)) {
        size = S[ST_SIZE_CODE_POINTER];
        isSigned = ST_ArchSignedCodePointers(a) != 0;
      } else {
        size = S[ST_SIZE_DATA_POINTER];
        isSigned = ST_ArchSignedDataPointers(a) != 0;
      }
      // This comes last because it overrides the size chosen above for pointers held in registers.
      // The sign chosen there is kept.
      if (ST_ArchNarrowPointers(a) && held_in_register_for_pointer(var, fTarget))
        size = uint64_t(narrow_register_pointer_size(var, a));
      break;
    case ST_BT_CHAR:
      info->vvc = ST_VVC_CHARACTER;
      size = S[ST_SIZE_CHAR];
      // Only plain char takes its sign from the architecture. The signed and unsigned character
      // types have theirs fixed.
      isSigned = !ST_ArchCharIsUnsigned(a);
      break;
    case ST_BT_SCHAR:
      info->vvc = ST_VVC_CHARACTER;
      size = S[ST_SIZE_CHAR];
      isSigned = true;
      break;
    case ST_BT_UCHAR:
    case ST_BT_CHAR8:
      info->vvc = ST_VVC_CHARACTER;
      size = S[ST_SIZE_CHAR];
      break;
    case ST_BT_SHORT: size = S[ST_SIZE_SHORT]; isSigned = true; break;
    case ST_BT_USHORT:
    case ST_BT_CHAR16: size = S[ST_SIZE_SHORT]; break;
    case ST_BT_INT: size = S[ST_SIZE_INT]; isSigned = true; break;
    case ST_BT_UINT:
    case ST_BT_LOGICAL:
    case ST_BT_INT_HEX:
    case ST_BT_CHAR32: size = S[ST_SIZE_INT]; break;
    case ST_BT_LONG: size = S[ST_SIZE_LONG]; isSigned = true; break;
    case ST_BT_ULONG: size = S[ST_SIZE_LONG]; break;
    case ST_BT_LONGLONG: size = S[ST_SIZE_LONG_LONG]; isSigned = true; break;
    case ST_BT_ULONGLONG: size = S[ST_SIZE_LONG_LONG]; break;
    case ST_BT_INTEGER1: size = 1; isSigned = true; break;
    case ST_BT_INT8_HEX:
    case ST_BT_UINT1: size = 1; break;
    case ST_BT_INT16_HEX: size = 2; break;
    case ST_BT_INT32_HEX: size = 4; break;
    case ST_BT_INT64_HEX: size = 8; break;
    case ST_BT_INT128_HEX: size = 16; break;
    case ST_BT_INT256_HEX: size = 32; break;
    case ST_BT_ENUM: {
      const STSym* t = ST_TypeSymFromVar(var);
      // The tag symbol's value is the byte size of the enumeration. Without a tag, or with a value
      // of 0, the size is 4 and fEnumSize is set to show that it did not come from a tag.
      if (t != nullptr && t->value != 0) {
        size = uint64_t(t->value);
      } else {
        size = 4;
        info->fEnumSize = 1;
      }
      break;
    }
    case ST_BT_ENUM1: size = 1; info->fEnumSize = 1; break;
    case ST_BT_ENUM2: size = 2; info->fEnumSize = 1; break;
    case ST_BT_ENUM8: size = 8; info->fEnumSize = 1; break;
    case ST_BT_SENUM1: size = 1; isSigned = true; info->fEnumSize = 1; break;
    case ST_BT_SENUM2: size = 2; isSigned = true; info->fEnumSize = 1; break;
    case ST_BT_SENUM: size = 4; isSigned = true; info->fEnumSize = 1; break;
    case ST_BT_SENUM8: size = 8; isSigned = true; info->fEnumSize = 1; break;
    case ST_BT_LOGICAL1: info->vvc = ST_VVC_BOOLEAN; size = 1; break;
    case ST_BT_LOGICAL2: info->vvc = ST_VVC_BOOLEAN; size = 2; break;
    case ST_BT_LOGICAL4: info->vvc = ST_VVC_BOOLEAN; size = 4; break;
    case ST_BT_LOGICAL8: info->vvc = ST_VVC_BOOLEAN; size = 8; break;
    case ST_BT_RANGE:
    case ST_BT_SCALED:
      // Range and Scaled share the size table and differ in class: a Scaled value is fractional,
      // so readers that accept only up to ST_VVC_INTEGER refuse it.
      info->vvc = b == ST_BT_RANGE ? ST_VVC_INTEGER : ST_VVC_FRACTIONAL_INTEGER;
      range_base_size(var, int(var->typeExtra.range.base), &size, &isSigned);
      break;
    case ST_BT_FIXED_POINT: {
      const uint8_t* w = var->typeExtra.fixed.word1;
      // The bit count is the sum of three fields plus one bit for a sign, rounded up to bytes. A
      // sign with 7 and 8 bits and a last field of 0 gives 16 bits or 2 bytes; one bit more gives
      // 17 and so 3 bytes.
      const uint64_t n = uint64_t(w[1]) + w[2] + w[3] + (w[0] != 0 ? 1u : 0u);
      info->vvc = ST_VVC_FRACTIONAL_INTEGER;
      size = (n + 7) / 8;
      isSigned = w[0] != 0;
      break;
    }
    case ST_BT_WCHAR: {
      const int w = ST_GetWchartSize(var->symTab, 1);
      // The width is mapped to one of the architecture's own types: below 4 to short, 8 or more to
      // long long, anything else to int.
      size = w < 4 ? S[ST_SIZE_SHORT] : (w >= 8 ? S[ST_SIZE_LONG_LONG] : S[ST_SIZE_INT]);
      isSigned = ST_GetWchartSigned(var->symTab) != 0;
      break;
    }
    case ST_BT_FLOAT:
    case ST_BT_DOUBLE:
    case ST_BT_LDOUBLE:
    case ST_BT_REAL96:
    case ST_BT_QUAD128: {
      info->vvc = ST_VVC_REAL;
      // The size goes straight into info and this case returns, because the tail would give a real
      // an integer format of the same size.
      info->size = b == ST_BT_FLOAT    ? S[ST_SIZE_FLOAT]
                   : b == ST_BT_DOUBLE ? S[ST_SIZE_DOUBLE]
                   : b == ST_BT_LDOUBLE ? S[ST_SIZE_LONG_DOUBLE]
                   : b == ST_BT_REAL96  ? 12u
                                     : 16u;
      switch (info->size) {
        case 4: info->format = ST_VF_REAL32; break;
        case 8: info->format = ST_VF_REAL64; break;
        case 12: info->format = ST_VF_REAL96; break;
        case 16: info->format = ST_VF_REAL128; break;
        // data is still NULL on this path, so the readers fail on it instead of reading bytes of
        // an unknown layout.
        default: ST_ErrorMessage("[ST_VarValueInfoFromVar]: unexpected real type size"); return;
      }
      info->data = var->value;
      return;
    }
    case ST_BT_COMPLEX:
    case ST_BT_COMPLEX16:
    case ST_BT_COMPLEX32: {
      info->vvc = ST_VVC_COMPLEX_REAL;
      // The size covers both parts, while the format is named for one part: a 4-byte float gives 8
      // bytes and ST_VF_COMPLEX32.
      info->size = 2u * (b == ST_BT_COMPLEX     ? S[ST_SIZE_FLOAT]
                         : b == ST_BT_COMPLEX16 ? S[ST_SIZE_DOUBLE]
                                             : S[ST_SIZE_LONG_DOUBLE]);
      switch (info->size) {
        case 8: info->format = ST_VF_COMPLEX32; break;
        case 16: info->format = ST_VF_COMPLEX64; break;
        case 24: info->format = ST_VF_COMPLEX96; break;
        case 32: info->format = ST_VF_COMPLEX128; break;
        default:
          ST_ErrorMessage("[ST_VarValueInfoFromVar]: unexpected complex real type size");
          return;
      }
      info->data = var->value;
      return;
    }
    case ST_BT_VECTOR:
      info->vvc = ST_VVC_VECTOR;
      // The vector's first extra field is its length in char units. Only a total of 8 bytes gets
      // the ST_VF_VECTOR64 format.
      info->size = uint64_t(S[ST_SIZE_CHAR]) * uint64_t(var->typeExtra.vector.first);
      info->format = info->size == 8 ? ST_VF_VECTOR64 : ST_VF_VECTOR;
      info->data = var->value;
      return;
    case ST_BT_STRUCT:
    case ST_BT_UNION: {
      info->vvc = ST_VVC_AGGREGATE;
      info->format = ST_VF_BLOCK;
      const STSym* t = ST_TypeSymFromVar(var);
      if (t == nullptr) {
        ST_ErrorMessage("[ST_VarValueInfoFromVar]: no type sym for struct/union!");
        return;
      }
      // The tag's value counts address units, so it is scaled to bytes. data stays NULL, which
      // makes ST_ValueBytesFromVar answer NULL for structs and unions.
      info->size = uint64_t(ST_ArchBytesPerAddressUnit(a)) * uint64_t(t->value);
      return;
    }
    case ST_BT_VOID:
    case ST_BT_CODE:
      info->vvc = ST_VVC_VOID;
      info->format = ST_VF_BLOCK;
      return;
    case ST_BT_SET: {
      // One bit for each possible member, at most 128, rounded up to 32-bit words. A set from 0 to
      // 40 has 41 members and takes 2 words, which is 8 bytes.
      uint64_t m = uint64_t(var->typeExtra.range.high) - uint64_t(var->typeExtra.range.low) + 1u;
      if (m > 128) m = 128;
      info->vvc = ST_VVC_UNKNOWN;
      info->size = 4u * ((m + 31) / 32);
      info->data = var->value;
      return;
    }
    case ST_BT_ONE_BIT:
      info->vvc = ST_VVC_BOOLEAN;
      // All ones is a marker, not a byte count, and must not be used as a copy length. The value
      // itself is read as one unsigned byte.
      info->size = ~uint64_t(0);
      info->format = ST_VF_UINT8;
      info->data = var->value;
      return;
    case ST_BT_TYPEDEF:
      if (!classify_typedef(info, var, fTarget, depth)) unexpected_bt(info, ST_BT_TYPEDEF, false);
      return;
    case ST_BT_SUBRANGE:
    case 32:
    case 54:
    case 55:
    case ST_BT_MACRO:
    case 62:
      // These codes are known but have no value to classify, so they give only a warning. Codes
      // not known here give an error as well.
      unexpected_bt(info, b, false);
      return;
    default:
      unexpected_bt(info, b, true);
      return;
  }
  if (info->vvc == ST_VVC_UNKNOWN) info->vvc = ST_VVC_INTEGER;
  info->size = size;
  info->fSigned = isSigned ? 1 : 0;
  info->format = integer_format(size, isSigned);
  // Not every size has a format: a fixed-point type of 56 bits takes 7 bytes and ends here. The
  // size remains set, but data stays NULL.
  if (info->format == ST_VF_NONE) {
    ST_ErrorMessage("[ST_VarValueInfoFromVar]: unexpected integer type size");
    return;
  }
  info->data = var->value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Classification

int ST_VarValueInfoFromVar(STVarValueInfo* info, STVar* var, int fIgnoreQualifiers, int fTarget) {
  // The answer is 0 even when classification fails. Callers have to look at the class, the format
  // or data to see whether the type was usable.
  if (info == nullptr) return 0;
  classify(info, var, fIgnoreQualifiers, fTarget, 0);
  return 0;
}

uint64_t ST_ValueSizeFromVar(STVar* var, int fIgnoreQualifiers, int fTarget) {
  // The whole classification runs, so asking for the size of an unexpected type also reports it.
  // Such types and void answer 0.
  STVarValueInfo info;
  ST_VarValueInfoFromVar(&info, var, fIgnoreQualifiers, fTarget);
  return info.size;
}

int ST_IsSignedValueVar(STVar* var, int fIgnoreQualifiers) {
  STVarValueInfo info;
  ST_VarValueInfoFromVar(&info, var, fIgnoreQualifiers, 0);
  return info.fSigned;
}

int ST_PointerSizeFromVar(STVar* var, int fTarget) {
  if (var == nullptr) return 0;
  const STArchitectureInfo* a = ST_ArchitectureInfoOrDefaultFromVar(var);
  int size;
  // The choice between address size and pointer size follows the ST_BT_ADR case of classify, but
  // here it does not depend on the variable's type being a pointer.
  if (STConfig_GetOption(STFLAG_qvd4) != 0 || fTarget)
    size = a->sizes[points_to_code(var) ? ST_SIZE_CODE_POINTER : ST_SIZE_DATA_POINTER];
  else
    size = a->addSize;
  const int sc = var->asym.sc;
  // Besides registers, two further storage classes hold narrow pointers here, which classify does
  // not narrow.
  if (ST_ArchNarrowPointers(a) &&
      (held_in_register_for_pointer(var, fTarget) || sc == ST_SC_ZENTA_LOCAL ||
       sc == ST_SC_DEBUGGER_STORAGE))
    size = narrow_register_pointer_size(var, a);
  return size;
}

void* ST_ValueBytesFromVar(STVar* var) {
  if (var == nullptr) return nullptr;
  STVarValueInfo info;
  ST_VarValueInfoFromVar(&info, var, 0, 0);
  // The pointer leads into the variable's own value buffer. It is valid only as long as the
  // variable, and writing through it changes the value.
  return info.data;
}

// ---------------------------------------------------------------------------
// Readers

namespace {

// The class check shared by the integer readers: 0 when the info's class
// is one of the accepted ones, else the reader's can't-convert error.
bool class_accepted(const STVarValueInfo& info, uint32_t lo, uint32_t hi, const char* who,
                    const char* what) {
  // The accepted classes are a range, so this depends on the order of the ST_VVC enumerators. A
  // class added between lo and hi would be accepted by the readers without further notice.
  if (info.vvc >= lo && info.vvc <= hi) return true;
  ST_ErrorMessage("[%s]: can't convert to %s from %s", who, what, ST_SbFVvc(info.vvc));
  return false;
}

void size_error(const char* who, const char* what) {
  ST_ErrorMessage("[%s]: unexpected %s type size", who, what);
}

// The low 32-bit word by format (maxWordFormat: the last format read as the
// first 32-bit word); false for another format.
bool low_word(const STVarValueInfo& info, uint32_t maxWordFormat, uint32_t* out) {
  const uint8_t* p = static_cast<const uint8_t*>(info.data);
  // NULL data is treated like an unknown format, so callers report a size error and nothing is
  // read.
  if (p == nullptr) return false;
  switch (info.format) {
    // Values of 1 and 2 bytes are widened by their own sign: the byte 0xFF becomes 0xFFFFFFFF when
    // signed and 255 when unsigned.
    case ST_VF_INT8: *out = uint32_t(int32_t(int8_t(p[0]))); return true;
    case ST_VF_UINT8: *out = p[0]; return true;
    case ST_VF_INT16: {
      int16_t v;
      std::memcpy(&v, p, 2);
      *out = uint32_t(int32_t(v));
      return true;
    }
    case ST_VF_UINT16: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      *out = v;
      return true;
    }
    default:
      // The formats from ST_VF_INT24 up are taken as one run, ended by the caller's limit. The
      // 64-bit unsigned reader passes ST_VF_REAL64 to get the raw bits of reals. For 3-byte values
      // the top byte is not cleaned here; fix_24 or high_word does that.
      if (info.format >= ST_VF_INT24 && info.format <= maxWordFormat) {
        *out = word_at(p, 0);
        return true;
      }
      return false;
  }
}

// A 3-byte value keeps its low 24 bits, sign-extended when signed.
uint32_t fix_24(uint32_t l, bool sign) {
  // Bit 23 is the sign. A signed 0xFFFFFF becomes 0xFFFFFFFF, and an unsigned value loses whatever
  // was in the fourth byte.
  if (sign && (l & 0x800000u) != 0) return l | 0xFF000000u;
  return l & 0xFFFFFFu;
}

// The high word by format for the 64-bit readers; false for another
// format.  l may be adjusted (3-byte values).
bool high_word(const STVarValueInfo& info, bool unsignedForm, uint32_t* l, uint32_t* h) {
  // Must run after low_word has succeeded: that call has tested data for NULL and filled l, from
  // which the sign is taken here.
  const uint8_t* p = static_cast<const uint8_t*>(info.data);
  switch (info.format) {
    // The unsigned form gives these narrow signed values no sign in the high word. A signed byte
    // of -1 reads as 0xFFFFFFFF through the unsigned 64-bit reader and as -1 through the signed
    // one.
    case ST_VF_INT8:
    case ST_VF_INT16:
    case ST_VF_INT32:
      *h = unsignedForm ? 0u : (int32_t(*l) < 0 ? 0xFFFFFFFFu : 0u);
      return true;
    case ST_VF_UINT8:
    case ST_VF_UINT16:
    case ST_VF_UINT32:
      *h = 0;
      return true;
    case ST_VF_INT24:
      if ((*l & 0x800000u) != 0) {
        *l |= 0xFF000000u;
        *h = unsignedForm ? 0u : 0xFFFFFFFFu;
      } else {
        *l &= 0xFFFFFFu;
        *h = 0;
      }
      return true;
    case ST_VF_UINT24:
      *l &= 0xFFFFFFu;
      *h = 0;
      return true;
    // For 5 and 6 bytes the high word comes from the remaining bytes and takes their sign in both
    // forms: a fifth byte of 0xFF gives a high word of 0xFFFFFFFF.
    case ST_VF_INT40: *h = uint32_t(int32_t(int8_t(p[4]))); return true;
    case ST_VF_UINT40: *h = p[4]; return true;
    case ST_VF_INT48: {
      int16_t v;
      std::memcpy(&v, p + 4, 2);
      *h = uint32_t(int32_t(v));
      return true;
    }
    case ST_VF_UINT48: {
      uint16_t v;
      std::memcpy(&v, p + 4, 2);
      *h = v;
      return true;
    }
    // Reals pass only in the unsigned form, which hands back their bits unconverted. A 4-byte real
    // has no second word, so the high word is 0.
    case ST_VF_REAL32:
      if (!unsignedForm) return false;
      *h = 0;
      return true;
    case ST_VF_REAL64:
      if (!unsignedForm) return false;
      *h = word_at(p, 1);
      return true;
    default:
      // Only the second word is taken. Anything above 64 bits in the wider formats is dropped
      // without an error.
      if (info.format >= ST_VF_INT64 && info.format <= ST_VF_INT256) {
        *h = word_at(p, 1);
        return true;
      }
      return false;
  }
}

// Real to integer conversions with every result defined: NaN and values
// outside the target range give the stated out-of-range answers.
int32_t real_to_int32(double d) {
  // The condition is negated so that NaN, which fails both comparisons, takes this exit too. The
  // lower bound is one below the smallest int because conversion truncates: -2147483648.5 becomes
  // -2147483648, which fits.
  if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
  return int32_t(d);
}

uint64_t real_to_uint64(double d) {
  constexpr double two63 = 9223372036854775808.0;
  constexpr uint64_t kOut = 0x8000000000000000ull;
  // Values from 2^63 up don't fit a signed conversion, so 2^63 is taken off first and added back
  // as an integer: 2^63 + 2048 converts 2048 and adds kOut. From 2^64 on, infinity included, the
  // remainder is too large and the answer is kOut.
  if (d >= two63) {
    const double r = d - two63;
    if (!(r < two63)) return kOut;
    return uint64_t(int64_t(r)) + kOut;
  }
  if (!(d >= -two63)) return kOut;  // NaN included
  // Negative values keep their two's complement bits, so -1.0 gives 0xFFFFFFFFFFFFFFFF.
  return uint64_t(int64_t(d));
}

int real_read(double* out, STVar* var, bool wide, const char* who) {
  *out = 0.0;
  if (var == nullptr) return 1;
  STVarValueInfo info;
  ST_VarValueInfoFromVar(&info, var, 0, 0);
  if (info.vvc != ST_VVC_REAL) {
    ST_ErrorMessage("[%s]: can't convert to real from %s", who, ST_SbFVvc(info.vvc));
    return 1;
  }
  const uint8_t* p = static_cast<const uint8_t*>(info.data);
  if (p != nullptr && info.format == ST_VF_REAL32) {
    float f;
    std::memcpy(&f, p, 4);
    *out = double(f);
    return 0;
  }
  // The wide form accepts the 12- and 16-byte formats while the switch is on, but still copies
  // only 8 bytes: the buffer is taken to hold a host double at its start, whatever the size of the
  // type.
  if (p != nullptr &&
      (info.format == ST_VF_REAL64 ||
       (wide && GEN_SWITCH_ON(FixFloatingValue) &&
        (info.format == ST_VF_REAL96 || info.format == ST_VF_REAL128)))) {
    std::memcpy(out, p, 8);
    return 0;
  }
  size_error(who, "real");
  return 1;
}

}  // namespace

int ST_Real64ValueFromVar(double* out, STVar* var) {
  if (out == nullptr) return 1;
  // Passing false makes 12- and 16-byte reals end in a size error.
  return real_read(out, var, false, "ST_Real64ValueFromVar");
}

int ST_Real128ValueFromVar(double* out, STVar* var) {
  if (out == nullptr) return 1;
  // The result is still a double. The difference from the 64-bit reader is which formats are
  // accepted.
  return real_read(out, var, true, "ST_Real128ValueFromVar");
}

int ST_Int32ValueFromVar(int32_t* out, STVar* var) {
  if (out == nullptr) return 1;
  *out = 0;
  if (var == nullptr) return 1;
  STVarValueInfo info;
  ST_VarValueInfoFromVar(&info, var, 0, 0);
  // Reals are converted by value and must be handled before the class check, which would refuse
  // them. The real is read by the 64-bit reader, so one of 12 or 16 bytes fails here.
  if (info.vvc == ST_VVC_REAL) {
    double d;
    if (ST_Real64ValueFromVar(&d, var) != 0) return 1;
    *out = real_to_int32(d);
    return 0;
  }
  if (!class_accepted(info, ST_VVC_ADDRESS, ST_VVC_INTEGER, "ST_Int32ValueFromVar", "integral"))
    return 1;
  uint32_t l;
  if (!low_word(info, ST_VF_INT256, &l)) {
    size_error("ST_Int32ValueFromVar", "integral");
    return 1;
  }
  // low_word took four bytes of a 3-byte value, so the fourth must be replaced by sign or zero
  // bits before the word is used.
  if (info.size == 3) l = fix_24(l, info.fSigned != 0);
  *out = int32_t(l);
  return 0;
}

int ST_UInt32ValueFromVar(uint32_t* out, STVar* var) {
  if (out == nullptr) return 1;
  *out = 0;
  if (var == nullptr) return 1;
  STVarValueInfo info;
  ST_VarValueInfoFromVar(&info, var, 0, 0);
  // Unlike the signed 32-bit reader, this one has no conversion for reals, so they end here with
  // an error.
  if (!class_accepted(info, ST_VVC_ADDRESS, ST_VVC_INTEGER, "ST_UInt32ValueFromVar", "integral"))
    return 1;
  uint32_t l;
  if (!low_word(info, ST_VF_INT256, &l)) {
    size_error("ST_UInt32ValueFromVar", "integral");
    return 1;
  }
  if (info.size == 3) l = fix_24(l, info.fSigned != 0);
  *out = l;
  return 0;
}

int ST_Int64ValueFromVar(int64_t* out, STVar* var) {
  if (out == nullptr) return 1;
  *out = 0;
  if (var == nullptr) return 1;
  STVarValueInfo info;
  ST_VarValueInfoFromVar(&info, var, 0, 0);
  // Stopping at ST_VVC_INTEGER keeps out reals and fractional integers, whose stored number is not
  // their value.
  if (!class_accepted(info, ST_VVC_ADDRESS, ST_VVC_INTEGER, "ST_Int64ValueFromVar", "integral"))
    return 1;
  uint32_t l;
  uint32_t h;
  // The order matters: low_word fills l, then high_word reads it and also corrects it for 3-byte
  // values, so fix_24 is not needed here.
  if (!low_word(info, ST_VF_INT256, &l) || !high_word(info, false, &l, &h)) {
    size_error("ST_Int64ValueFromVar", "integral");
    return 1;
  }
  *out = int64_t((uint64_t(h) << 32) | l);
  return 0;
}

int ST_UInt64ValueFromVarEx(uint64_t* out, STVar* var, int fConvertReal) {
  if (out == nullptr) return 1;
  *out = 0;
  if (var == nullptr) return 1;
  STVarValueInfo info;
  ST_VarValueInfoFromVar(&info, var, 0, 0);
  // The flag decides what a real means. A double of 1.0 gives 1 with it and the raw bits
  // 0x3FF0000000000000 without it.
  if (fConvertReal && info.vvc == ST_VVC_REAL) {
    double d;
    if (ST_Real64ValueFromVar(&d, var) != 0) return 1;
    *out = real_to_uint64(d);
    return 0;
  }
  // A real that gets here skips the class check because its raw bits are wanted. Fractional
  // integers are accepted as well and give their stored number, unscaled.
  if (info.vvc != ST_VVC_REAL &&
      !class_accepted(info, ST_VVC_ADDRESS, ST_VVC_FRACTIONAL_INTEGER, "ST_UInt64ValueFromVar",
                      "integral"))
    return 1;
  uint32_t l;
  uint32_t h;
  if (!low_word(info, ST_VF_REAL64, &l) || !high_word(info, true, &l, &h)) {
    size_error("ST_UInt64ValueFromVar", "integral");
    return 1;
  }
  *out = (uint64_t(h) << 32) | l;
  return 0;
}

int ST_UInt64ValueFromVar(uint64_t* out, STVar* var) {
  // Reals come back as raw bits. A caller that wants the number needs the converting form below.
  return ST_UInt64ValueFromVarEx(out, var, 0);
}

int ST_UInt64ValueFromVarConvertingReal(uint64_t* out, STVar* var) {
  return ST_UInt64ValueFromVarEx(out, var, 1);
}

int ST_GAdrValueFromVar(GAdr* out, STVar* var) {
  if (out == nullptr) return 1;
  uint64_t v;
  if (var == nullptr || ST_UInt64ValueFromVar(&v, var) != 0) {
    // On failure the result is the invalid address and not 0, since 0 could be taken for a real
    // address.
    gadr_set_invalid(out);
    return 1;
  }
  gadr_from_u64(out, v);
  const STArchitectureInfo* a = ST_ArchitectureInfoOrDefaultFromVar(var);
  const int ptrSize =
      a->ptrSizes[points_to_code(var) ? ST_SIZE_CODE_POINTER : ST_SIZE_DATA_POINTER];
  // Where the architecture sign-extends addresses, a 32-bit one must get its upper half filled:
  // 0x80001000 becomes 0xFFFFFFFF80001000. A high word that is not 0 shows a full 64-bit address,
  // which is left alone.
  if (ST_SignExtendsAddressesFromArchitectureInfo(a, ptrSize) && (out->low & 0x80000000u) != 0 &&
      out->high == 0)
    out->high = 0xFFFFFFFFu;
  return 0;
}

// ---------------------------------------------------------------------------
// Bit fields

namespace {

bool integer_class(uint32_t vvc) {
  // A range test that depends on the order of the classes, used both for bit fields and for the
  // integer writer.
  return vvc >= ST_VVC_ADDRESS && vvc <= ST_VVC_FRACTIONAL_INTEGER;
}

// Size in bytes of the wide integer formats walked byte by byte.
int wide_format_bytes(uint32_t format) {
  switch (format) {
    case ST_VF_INT96: return 12;
    case ST_VF_INT128: return 16;
    case ST_VF_INT256: return 32;
    default: return 0;
  }
}

}  // namespace

namespace {

// The geometry of a bit-field operation on a var: class and format checked
// (false: answer 1), then either a value of at most 8 bytes (wideBytes 0)
// or a 12-, 16- or 32-byte one walked byte by byte.
struct BitFieldTarget {
  STVarValueInfo info;
  int wideBytes;
};

bool bit_field_target(STVar* var, BitFieldTarget* t) {
  if (var == nullptr) return false;
  ST_VarValueInfoFromVar(&t->info, var, 0, 0);
  if (!integer_class(t->info.vvc) || t->info.data == nullptr) return false;
  // Depends on the formats from 1 to 8 bytes being consecutive. These go through the 64-bit reader
  // and writer, and wideBytes 0 tells the callers so.
  if (t->info.format >= ST_VF_INT8 && t->info.format <= ST_VF_UINT64) {
    t->wideBytes = 0;
    return true;
  }
  t->wideBytes = wide_format_bytes(t->info.format);
  return t->wideBytes != 0;
}

// Calls visit(k, shift, count) for each byte k of an n-byte value that
// overlaps the field, lowest first: count bits of the field start at bit
// shift of byte k.  Bytes past the value are never visited.
template <typename Visit>
void for_field_bytes(int n, int64_t bitOffset, int32_t bitWidth, int32_t byteSize, int fFromTop,
                     Visit visit) {
  int64_t lo;
  int width;
  // An invalid field visits no byte, so a read gives 0 and a write leaves the value as it was.
  if (!ST_BitFieldLowBit(bitOffset, bitWidth, byteSize, fFromTop, &lo, &width)) return;
  const int64_t hi = lo + width - 1;
  // A field of 5 bits from bit 6 has hi = 10. Byte 0 is visited with shift 6 and count 2, then
  // byte 1 with shift 0 and count 3.
  for (int64_t k = lo / 8; k < n && k * 8 <= hi; ++k) {
    const int64_t first = k * 8 > lo ? k * 8 : lo;
    const int64_t last = k * 8 + 7 < hi ? k * 8 + 7 : hi;
    visit(int(k), int(first - k * 8), int(last - first + 1));
  }
}

}  // namespace

int ST_BitFieldValueFromVar(uint64_t* out, STVar* var, int64_t bitOffset, int32_t bitWidth,
                            int32_t byteSize, int fFromTop) {
  if (out == nullptr) return 1;
  *out = 0;
  BitFieldTarget t;
  if (!bit_field_target(var, &t)) return 1;
  if (t.wideBytes == 0) {
    uint64_t v;
    // The answer needs no test: bit_field_target has already checked the class, the format and
    // data, and the reader accepts everything it lets through.
    ST_UInt64ValueFromVar(&v, var);
    *out = ST_ExtractBits(v, bitOffset, bitWidth, byteSize, fFromTop);
    return 0;
  }
  const uint8_t* p = static_cast<const uint8_t*>(t.info.data);
  uint64_t gathered = 0;
  int count = 0;
  for_field_bytes(t.wideBytes, bitOffset, bitWidth, byteSize, fFromTop,
                  [&](int k, int shift, int nb) {
                    // count is the number of bits gathered so far and places each piece above the
                    // earlier ones. This works only because the bytes are visited from the lowest
                    // up.
                    gathered |= ((uint64_t(p[k]) >> shift) & ST_LowBitsMask(nb)) << count;
                    count += nb;
                  });
  *out = gathered;
  return 0;
}

int ST_SetVarBitFieldValue(uint64_t bits, STVar* var, int64_t bitOffset, int32_t bitWidth,
                           int32_t byteSize, int fFromTop) {
  BitFieldTarget t;
  if (!bit_field_target(var, &t)) return 1;
  if (t.wideBytes == 0) {
    uint64_t v;
    ST_UInt64ValueFromVar(&v, var);
    // The whole value is read, changed and written back. The writer cuts the 64 bits to the
    // variable's size and also drops the host string flag.
    ST_SetVarFromUInt64Value(var, ST_InsertBits(v, bits, bitOffset, bitWidth, byteSize, fFromTop));
    return 0;
  }
  // 32 bytes is the largest answer of wide_format_bytes, so a wider format added there needs a
  // larger copy here.
  uint8_t copy[32];
  std::memcpy(copy, t.info.data, size_t(t.wideBytes));
  for_field_bytes(t.wideBytes, bitOffset, bitWidth, byteSize, fFromTop,
                  [&](int k, int shift, int nb) {
                    // The mask covers only the field's bits in this byte, so its neighbours
                    // survive: shift 6 with count 2 gives 0xC0, and the low six bits of the byte
                    // are kept.
                    const uint8_t mask = uint8_t(ST_LowBitsMask(nb) << shift);
                    const uint8_t part = uint8_t(bits & ST_LowBitsMask(nb));
                    copy[k] = uint8_t((copy[k] & ~mask) | ((part << shift) & mask));
                    // The bits just stored are shifted out so that the next byte finds its own at
                    // the bottom. Shifting a 64-bit value by 64 is undefined, hence the test.
                    bits = nb >= 64 ? 0 : bits >> nb;
                  });
  std::memcpy(t.info.data, copy, size_t(t.wideBytes));
  return 0;
}

// ---------------------------------------------------------------------------
// Writers

int ST_SetVarFromIntValue(STVar* var, const uint32_t words[8]) {
  if (var == nullptr || words == nullptr) return 1;
  // The buffer is cleared before the class is known, so a refused conversion still leaves the
  // variable with a zero value. Clearing also makes the bytes beyond a short value 0.
  ST_ClearValueBuffer(var->value);
  // The buffer no longer holds a host string.
  var->varFlags &= uint16_t(~ST_VAR_FLAG_HOST_STRING);
  STVarValueInfo info;
  ST_VarValueInfoFromVar(&info, var, 0, 0);
  if (!integer_class(info.vvc)) {
    ST_ErrorMessage("[ST_SetVarFromIntValue]: can't convert from integral to %s",
                    ST_SbFVvc(info.vvc));
    return 1;
  }
  uint8_t* p = var->value;
  const uint32_t w0 = words[0];
  const uint32_t w1 = words[1];
  switch (info.format) {
    case ST_VF_INT8:
    // Larger values are cut without an error: 0x1234 stored in one byte leaves 0x34.
    case ST_VF_UINT8: p[0] = uint8_t(w0); break;
    case ST_VF_INT16:
    case ST_VF_UINT16: {
      const uint16_t v = uint16_t(w0);
      std::memcpy(p, &v, 2);
      break;
    }
    case ST_VF_INT24:
    case ST_VF_UINT24: {
      // Four bytes are written for a 3-byte value, with the fourth forced to 0. The 5- and 6-byte
      // cases do the same with their second word.
      const uint32_t v = w0 & 0xFFFFFFu;
      std::memcpy(p, &v, 4);
      break;
    }
    case ST_VF_INT32:
    case ST_VF_UINT32: std::memcpy(p, &w0, 4); break;
    case ST_VF_INT40:
    case ST_VF_UINT40: {
      const uint32_t v = w1 & 0xFFu;
      std::memcpy(p, &w0, 4);
      std::memcpy(p + 4, &v, 4);
      break;
    }
    case ST_VF_INT48:
    case ST_VF_UINT48: {
      const uint32_t v = w1 & 0xFFFFu;
      std::memcpy(p, &w0, 4);
      std::memcpy(p + 4, &v, 4);
      break;
    }
    case ST_VF_INT64:
    case ST_VF_UINT64: std::memcpy(p, words, 8); break;
    case ST_VF_INT96: std::memcpy(p, words, 12); break;
    case ST_VF_INT128: std::memcpy(p, words, 16); break;
    case ST_VF_INT256: std::memcpy(p, words, 32); break;
    default:
      ST_ErrorMessage("[ST_SetVarFromIntValue]: unexpected integral type size");
      // A class can be integral while its size has no format, as with a 7-byte fixed-point type.
      // The buffer has been cleared by then.
      return 1;
  }
  return 0;
}

namespace {

int set_from_64(STVar* var, uint64_t v, bool signFill) {
  uint32_t words[8];
  // The upper six words repeat the sign, so -1 fills a 32-byte variable with ones. Unsigned values
  // leave those words 0.
  const uint32_t fill = signFill && int64_t(v) < 0 ? 0xFFFFFFFFu : 0u;
  for (uint32_t& w : words) w = fill;
  words[0] = uint32_t(v);
  words[1] = uint32_t(v >> 32);
  return ST_SetVarFromIntValue(var, words);
}

}  // namespace

int ST_SetVarFromInt32Value(STVar* var, int32_t v) {
  // The value is widened to 64 bits with its sign first. Otherwise the second word would be 0 for
  // negative values while the words after it also depend on that sign.
  return set_from_64(var, uint64_t(int64_t(v)), true);
}
int ST_SetVarFromUInt32Value(STVar* var, uint32_t v) { return set_from_64(var, v, false); }
int ST_SetVarFromInt64Value(STVar* var, int64_t v) { return set_from_64(var, uint64_t(v), true); }
int ST_SetVarFromUInt64Value(STVar* var, uint64_t v) { return set_from_64(var, v, false); }

// ---------------------------------------------------------------------------
// Predicates

int ST_IsAddressValueVar(STVar* var, int fIgnoreQualifiers) {
  return var != nullptr && ST_ValueBtFromVar(var, fIgnoreQualifiers) == ST_BT_ADR ? 1 : 0;
}

int ST_IsIntOrAddressValueVar(STVar* var, int fIgnoreQualifiers) {
  if (var == nullptr) return 0;
  // The list goes by basic type and not by value class, so characters, shorts, long longs and
  // enumerations answer 0.
  switch (ST_ValueBtFromVar(var, fIgnoreQualifiers)) {
    case ST_BT_ADR:
    case ST_BT_INT:
    case ST_BT_UINT:
    case ST_BT_LONG:
    case ST_BT_ULONG:
    case ST_BT_CODE:
    case ST_BT_INT32_HEX:
    case ST_BT_INT_HEX:
      return 1;
    default:
      return 0;
  }
}

int ST_IsNaNValueVar(STVar* var, int fIgnoreQualifiers) {
  if (var == nullptr) return 0;
  float f[2];
  double d[2];
  // Both views are copied before the type is known, which needs 16 bytes in the value buffer. Each
  // case then looks only at the elements its type uses.
  std::memcpy(f, var->value, sizeof f);
  std::memcpy(d, var->value, sizeof d);
  switch (ST_ValueBtFromVar(var, fIgnoreQualifiers)) {
    case ST_BT_FLOAT: return ST_IsNanFloat(f[0]) ? 1 : 0;
    case ST_BT_DOUBLE: return ST_IsNanDouble(d[0]) ? 1 : 0;
    case ST_BT_COMPLEX: return ST_IsNanFloat(f[0]) || ST_IsNanFloat(f[1]) ? 1 : 0;
    case ST_BT_COMPLEX16: return ST_IsNanDouble(d[0]) || ST_IsNanDouble(d[1]) ? 1 : 0;
    case ST_BT_LDOUBLE:
      // A 12-byte long double answers 0 without being looked at. For other sizes the first 8 bytes
      // are taken as a host double.
      if (ST_ByteSizeFromVar(var, 1) == 12) return 0;
      return ST_IsNanLongDouble(static_cast<long double>(d[0])) ? 1 : 0;
    default: return 0;
  }
}

// ---------------------------------------------------------------------------
// Re-typing and architectures

int ST_ArchitectureEquivalentBasicTypeFromArchitectureAndBasicType(
    STSymTab* symTab, const STArchitectureInfo* toArch, const STArchitectureInfo* fromArch, int bt,
    int fTarget) {
  // With the same architecture on both sides, or one of them missing, there is nothing to map and
  // the type comes back unchanged.
  if (toArch == fromArch || toArch == nullptr || fromArch == nullptr) return bt;
  const uint8_t* from = ST_ArchSizeSet(fromArch, fTarget);
  const uint8_t* to = ST_ArchSizeSet(toArch, fTarget);
  enum { kSigned, kUnsigned, kReal } kind;
  int s;
  switch (bt) {
    // Plain char is treated as signed, so it comes back as ST_BT_SCHAR and not as ST_BT_CHAR.
    case ST_BT_CHAR:
    case ST_BT_SCHAR: s = from[ST_SIZE_CHAR]; kind = kSigned; break;
    case ST_BT_UCHAR:
    case ST_BT_CHAR8: s = from[ST_SIZE_CHAR]; kind = kUnsigned; break;
    case ST_BT_SHORT: s = from[ST_SIZE_SHORT]; kind = kSigned; break;
    case ST_BT_USHORT:
    case ST_BT_CHAR16: s = from[ST_SIZE_SHORT]; kind = kUnsigned; break;
    case ST_BT_INT: s = from[ST_SIZE_INT]; kind = kSigned; break;
    case ST_BT_UINT:
    case ST_BT_INT_HEX:
    case ST_BT_CHAR32: s = from[ST_SIZE_INT]; kind = kUnsigned; break;
    case ST_BT_LONG: s = from[ST_SIZE_LONG]; kind = kSigned; break;
    case ST_BT_ULONG: s = from[ST_SIZE_LONG]; kind = kUnsigned; break;
    case ST_BT_LONGLONG: s = from[ST_SIZE_LONG_LONG]; kind = kSigned; break;
    case ST_BT_ULONGLONG: s = from[ST_SIZE_LONG_LONG]; kind = kUnsigned; break;
    // The width belongs to the symbol table and not to the source architecture, and the result is
    // a signed type whatever sign the wide character has.
    case ST_BT_WCHAR: s = ST_GetWchartSize(symTab, 1); kind = kSigned; break;
    case ST_BT_FLOAT: s = from[ST_SIZE_FLOAT]; kind = kReal; break;
    case ST_BT_DOUBLE: s = from[ST_SIZE_DOUBLE]; kind = kReal; break;
    case ST_BT_LDOUBLE: s = from[ST_SIZE_LONG_DOUBLE]; kind = kReal; break;
    // Types without an architecture-dependent size in this list, such as the fixed-width ones,
    // pass through unchanged.
    default: return bt;
  }
  static const char kTruncated[] =
      "[ST_ArchitectureEquivalentBasicTypeFromArchitectureAndBasicType]: value may be truncated";
  if (kind == kReal) {
    // The first type of the target that is large enough wins, so a long double of 8 bytes becomes
    // a double when the target's double has 8. If even the largest is too small it is still
    // returned, after a warning.
    if (to[ST_SIZE_FLOAT] >= s) return ST_BT_FLOAT;
    if (to[ST_SIZE_DOUBLE] >= s) return ST_BT_DOUBLE;
    if (to[ST_SIZE_LONG_DOUBLE] < s) ST_WarningMessage(kTruncated);
    return ST_BT_LDOUBLE;
  }
  const bool u = kind == kUnsigned;
  // Testing from small to large gives the smallest type that fits, so the name may change even
  // when the size does not: a 4-byte long becomes int where int has 4 bytes. An 8-byte long
  // becomes long long where the target's long has 4.
  if (to[ST_SIZE_CHAR] >= s) return u ? ST_BT_UCHAR : ST_BT_SCHAR;
  if (to[ST_SIZE_SHORT] >= s) return u ? ST_BT_USHORT : ST_BT_SHORT;
  if (to[ST_SIZE_INT] >= s) return u ? ST_BT_UINT : ST_BT_INT;
  if (to[ST_SIZE_LONG] >= s) return u ? ST_BT_ULONG : ST_BT_LONG;
  if (to[ST_SIZE_LONG_LONG] < s) ST_WarningMessage(kTruncated);
  return u ? ST_BT_ULONGLONG : ST_BT_LONGLONG;
}

int ST_VarArchitectureBtFromVar(STVar* var, int fIgnoreQualifiers, int fTarget) {
  if (var == nullptr) return 0;
  // Maps from the default 64-bit architecture to the variable's own.
  // ST_DefaultArchitectureBtFromVar is the same call with the two swapped.
  return ST_ArchitectureEquivalentBasicTypeFromArchitectureAndBasicType(
      var->symTab, ST_ArchitectureInfoOrDefaultFromVar(var), ST_Default64ArchitectureInfo(),
      ST_ValueBtFromVar(var, fIgnoreQualifiers), fTarget);
}

int ST_DefaultArchitectureBtFromVar(STVar* var, int fIgnoreQualifiers, int fTarget) {
  if (var == nullptr) return 0;
  return ST_ArchitectureEquivalentBasicTypeFromArchitectureAndBasicType(
      var->symTab, ST_Default64ArchitectureInfo(), ST_ArchitectureInfoOrDefaultFromVar(var),
      ST_ValueBtFromVar(var, fIgnoreQualifiers), fTarget);
}

int ST_ChangeIntegerBtOfVar(STVar* var, int bt) {
  if (var == nullptr) return 1;
  const int cur = ST_ValueBtFromVar(var, 0);
  if (cur == bt) return 0;
  // Both the present type and the new one must be integers. Nothing has been changed at this
  // point, so a refusal leaves the variable intact.
  if (!ST_IsIntegerBt(uint32_t(cur)) || !ST_IsIntegerBt(uint32_t(bt))) return 1;
  // Size and value have to be read while the old type is still set, since both depend on it. Only
  // then is the type switched and the value written in its new form: a signed byte of -1 reads as
  // 0xFFFFFFFF and, stored as a 4-byte int, is -1 again.
  const uint64_t s = ST_ValueSizeFromVar(var, 0, 0);
  if (s < 5) {
    uint32_t v;
    if (ST_UInt32ValueFromVar(&v, var) != 0) return 1;
    ST_SetVarBt(var, bt);
    return ST_SetVarFromUInt32Value(var, v);
  }
  if (s <= 8) {
    uint64_t v;
    if (ST_UInt64ValueFromVar(&v, var) != 0) return 1;
    ST_SetVarBt(var, bt);
    return ST_SetVarFromUInt64Value(var, v);
  }
  // Wider integers don't fit the 64-bit path and are refused before the type is touched.
  return 1;
}

int ST_ChangeRealBtOfVar(STVar* var, int bt) {
  if (var == nullptr) return 1;
  const uint64_t s = ST_ValueSizeFromVar(var, 0, 0);
  const int cur = ST_ValueBtFromVar(var, 0);
  if (cur == bt) return 0;
  if (ST_IsIntegerBt(uint32_t(cur)) || ST_IsIntegerBt(uint32_t(bt))) return 1;
  double d;
  // A long double is read like a double, from the first 8 bytes of the buffer.
  if (cur == ST_BT_LDOUBLE || cur == ST_BT_DOUBLE) {
    std::memcpy(&d, var->value, 8);
  } else if (cur == ST_BT_FLOAT) {
    float f;
    std::memcpy(&f, var->value, 4);
    d = double(f);
  } else {
    return 1;
  }
  // This is the last exit that leaves the variable unchanged. After it the type, the buffer and
  // the flags are all rewritten.
  if (s > 8) return 1;
  ST_SetVarBt(var, bt);
  ST_ClearValueBuffer(var->value);
  var->varFlags &= uint16_t(~ST_VAR_FLAG_HOST_STRING);
  if (s <= 4) {
    // Out-of-range doubles become infinities (IEEE conversion), never
    // undefined.
    const float f = std::isfinite(d) && std::fabs(d) > 3.4028234663852886e38
                        ? (d > 0 ? HUGE_VALF : -HUGE_VALF)
                        : float(d);
    std::memcpy(var->value, &f, 4);
  } else {
    std::memcpy(var->value, &d, 8);
  }
  return 0;
}

int ST_SwapValueBytesOfVar(STVar* var, void* buffer) {
  if (var == nullptr || buffer == nullptr) return 0;
  // The bytes swapped are those of the caller's buffer, not the variable's value. The variable
  // only says whether and how wide to swap, so the buffer must hold at least that many bytes.
  const bool reversedPointer = ST_IsByteReversedPointerFromVar(var) != 0;
  // A byte-reversed base type counts only for a plain integer. With a type constructor such as a
  // pointer or array in front, the base's order says nothing about the bytes at hand, and pointers
  // have their own test.
  const bool reversedInteger = !reversedPointer &&
                               ST_IsIntegerBt(uint32_t(ST_ValueBtFromVar(var, 0))) &&
                               ST_HasNoTypeConstructorFromVar(var) &&
                               ST_IsByteReversedBaseFromVar(var);
  if (!reversedPointer && !reversedInteger) return 0;
  // The size depends on whether the value is stored in memory or elsewhere, so it is asked for
  // with the variable's storage.
  const int64_t size = ST_ByteSizeFromVar(var, ST_IsMemoryStorageFromVar(var));
  if (size == 8) {
    gen_switch_endian(buffer, 8, 8);
  } else if (size == 4) {
    // The word goes through a local copy because the buffer may have any alignment.
    uint32_t w;
    std::memcpy(&w, buffer, 4);
    w = gen_bswap32(w);
    std::memcpy(buffer, &w, 4);
  } else if (size == 2) {
    uint16_t h;
    std::memcpy(&h, buffer, 2);
    h = gen_bswap16(h);
    std::memcpy(buffer, &h, 2);
  } else {
    // Other sizes, a single byte included, are left as they are and answer 0, so the answer 1
    // means that the buffer was really changed.
    return 0;
  }
  return 1;
}

