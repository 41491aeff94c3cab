// The outermost array of a variable and the walk over its elements:
// normal, descending, packed, F-array and register arrays (declared in
// st_vararray.h).
#include "base/st_codes.h"
#include "var/st_vararray.h"

#include "gadr.h"
#include "base/st_client.h"
#include "base/st_message.h"
#include "base/st_model.h"
#include "var/st_typequal.h"
#include "var/st_var.h"
#include "var/st_vardims.h"
#include "var/st_varprop.h"
#include "var/st_varsym.h"

namespace {

using st_dims::ElementCount;
using st_dims::kCallerRecord;
using st_dims::kDescendingRecord;
using st_dims::WrapAdd;
using st_dims::WrapMul;
using st_dims::WrapSub;

enum : int { kBtTypedef = 15 };
// The unnamed debug-flag entry that lets a Register-Bits element keep its
// bit geometry.
enum : int { kFlagRegisterBitsElements = 138 };
// A typedef chain longer than this is taken for a cycle of a damaged object.
enum : int { kMaxTypedefLevels = 64 };

// The one record answered for a parameter pack, rewritten at each answer.
STDimRecord packRecord;

// Resolves one typedef level in place while the variable is a Typedef
// without type constructors.  0, or the failed resolution's answer (1 for a
// chain that does not end).
int ResolveTopTypedefs(STVar* var) {
  // The loop stops as soon as a type constructor shows, because that constructor is what the
  // callers want to inspect. The variable itself is changed, not a copy.
  for (int level = 0; ST_VarBt(var) == kBtTypedef && ST_HasNoTypeConstructorFromVar(var);
       ++level) {
    if (level == kMaxTypedefLevels) return 1;
    int rc = ST_ResolveTypedefFromVar(var, var, 1);
    if (rc != 0) return rc;
  }
  return 0;
}

// The index of the outermost array's dimension record: the records the
// array qualifiers after type constructor 0 take.
int OutermostRecordIndex(STVar* var) {
  // An array hidden behind a typedef shows its constructor only after this step, so the position
  // must be taken afterwards.
  ResolveTopTypedefs(var);
  int pos = ST_TQ_END_POSITION;
  ST_NthTypeConstructorAndPosFromVar(var, 0, &pos);
  return ST_NumDimRecordsAfterPosFromVar(var, pos);
}

GAdr Location(const STVar* var) { return ST_SymValueAdr(&var->asym); }
void SetLocation(STVar* var, const GAdr& a) { ST_SymSetValueAdr(&var->asym, &a); }

// The walk's steps for packed elements that do not fill each word from its
// top: the bits added to bitOffset, then the location normalised.
void StepPackedBits(STVar* var, int64_t bits) {
  var->bitOffset = WrapAdd(var->bitOffset, bits);
  ST_IncrementVarLocationByNBits(var, 0, 0);
}

// Elements that still carry a type constructor, such as inner arrays, answer false here even when
// the flag is set, and are stepped through StepPackedBits instead.
bool IsHighFirstElement(const STVar* var) {
  return ST_HasNoTypeConstructorFromVar(var) &&
         (var->walkPacked.packedFlags & ST_PACKED_HIGH_FIRST) != 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The outermost array

STDimRecord* ST_ArrayDimensionFromVar(STVar* var) {
  if (var == nullptr) return nullptr;
  int32_t count = 0;
  // A pack of two or more is presented as an array indexed from 0: a count of 3 gives low 0 and
  // high 2. The result points to shared storage, so a caller that needs two answers at once must
  // copy the first.
  if (ST_ParamPackFromVar(var, &count) != nullptr && count >= 2) {
    packRecord = STDimRecord{0, 0, int64_t(count) - 1};
    return &packRecord;
  }
  const int n = OutermostRecordIndex(var);
  if (n >= ST_MAX_DIM_RECORDS) {
    ST_WarningMessage("[ST_ArrayDimensionFromVar]: too many array dimensions");
    return nullptr;
  }
  // The pointer leads into var itself: it lives as long as var does, and writing through it
  // changes the variable's dimension.
  return &var->dims[n].dim;
}

int64_t ST_NumElementsFromVar(STVar* var) {
  const STDimRecord* r = ST_ArrayDimensionFromVar(var);
  return r != nullptr ? ElementCount(*r) : 0;
}

// The layout sits in the record just after the dimension, hence the + 1. The kind of array is not
// checked here, so the caller must already know that the outermost one is packed.
STPackedLayout* ST_PackedArrayInfoFromVar(STVar* var) {
  if (var == nullptr) return nullptr;
  const int n = OutermostRecordIndex(var) + 1;
  if (n >= ST_MAX_DIM_RECORDS) {
    ST_WarningMessage("[ST_PackedArrayInfoFromVar]: too many array dimensions");
    return nullptr;
  }
  return &var->dims[n].packed;
}

// Makes var a packed array of its present type by adding a qualifier and two records.
// ST_IndexArrayDimensionAwayFromVar later reads the pair back as dims[n - 2] and dims[n - 1], so
// their order must stay dimension first, layout second.
int ST_InsertPackedArrayDimensionFromVar(STVar* var, int64_t low, int64_t high, int fFlag,
                                         int fVector) {
  if (var == nullptr) return 1;
  // Counted before the qualifier is prepended, so n is the first free record.
  const int n = ST_NumDimRecordsFromVar(var);
  // A packed array takes two records: its dimension and its layout.
  if (n + 2 > ST_MAX_DIM_RECORDS) {
    ST_WarningMessage("[ST_InsertArrayDimensionFromVar]: too many array dimensions");
    return 1;
  }
  // Zeroing leaves elementsPerWord at 0, which tells the walk that there is no padding at the end
  // of a word.
  STPackedLayout layout{};
  layout.elementBits = uint64_t(WrapMul(8, ST_SkipTopLevelArrayByteSizeFromVar(var, 0)));
  layout.strideBits = WrapMul(8, ST_SkipTopLevelArrayByteSizeFromVar(var, 1));
  layout.packedFlags = uint8_t(ST_PACKED_HIGH_FIRST | ST_PACKED_START_AT_TOP |
                               (fFlag != 0 ? ST_PACKED_CALLER_FLAG : 0));
  STVar scratch = *var;
  if (STConfig_GetOption(STFLAG_FixVectorValue) != 0 && fVector != 0 &&
      ST_IsRegisterLocationFromVar(&scratch)) {
    // The elements fill the register from its top.
    int32_t offset = 0;
    STClient_OffsetFromRegisterNumber(&scratch, int(uint32_t(scratch.asym.value)), &offset);
    scratch.bitWidth = ST_Int64ToInt32(int64_t(layout.elementBits));
    // Take four 32-bit elements and a register offset of 128: bitOffset starts at 32, limit is
    // 128, and bitOffset becomes 128. Indexing then subtracts the width, so the first element
    // begins at bit 96.
    scratch.bitOffset =
        scratch.bitWidth > 32 && scratch.bitWidth % 32 == 0 ? scratch.bitWidth : 32;
    const int64_t totalBits = WrapMul(ElementCount(STDimRecord{0, low, high}),
                                      int64_t(layout.elementBits));
    int64_t limit = offset;
    if (totalBits < limit) limit = totalBits;
    if (scratch.bitOffset < limit) scratch.bitOffset = limit;
    // bitOffset already stands at the top. With the flag left on, indexing would add a further 32
    // bits or element width before subtracting.
    layout.packedFlags &= uint8_t(~ST_PACKED_START_AT_TOP);
  }
  // The records are filled in only after this succeeds, so a failed insertion leaves no
  // half-written pair in dims.
  if (!st_dims::PrependOnCopy(var, &scratch, ST_TQ_PACKED_ARRAY)) return 1;
  var->dims[n].dim = STDimRecord{kCallerRecord, low, high};
  var->dims[n + 1].packed = layout;
  var->dimFlags[n] = var->dimFlags[n + 1] = 0;
  return 0;
}

// ---------------------------------------------------------------------------
// The walk

int ST_IndexArrayDimensionAwayFromVar(STVar* var) {
  // Turns var from an array into its first element and sets up the walk state that
  // ST_NextArrayElementFromVar and ST_NthArrayElementFromVar depend on, so it has to run before
  // either. A failure can leave var with some typedefs already resolved.
  if (var == nullptr) return 1;
  // The string's value becomes a location, which the stepping functions can then advance one byte
  // at a time.
  if (ST_IsHostStringValueFromVar(var)) {
    ST_SetVarLocationFromValue(var, 0);
    var->asym.sc = 0;
  }
  // This and the language are read before typedef resolution alters var.
  const bool wasTypedef = ST_VarBt(var) == kBtTypedef;
  const int lc = ST_VarLc(var);
  int c = ST_NthTypeConstructorFromVar(var, 0);
  for (int level = 0; c == 0 && ST_VarBt(var) == kBtTypedef; ++level) {
    if (level == kMaxTypedefLevels || ST_ResolveTypedefFromVar(var, var, 1) != 0) return 1;
    c = ST_NthTypeConstructorFromVar(var, 0);
  }
  // Taken while the array's constructor is still in place: the outermost array owns the last
  // records, one for a normal array and two for a packed one.
  const int n = ST_NumDimRecordsFromVar(var);
  if (n > ST_MAX_DIM_RECORDS) {
    ST_WarningMessage("[ST_IndexArrayDimensionAwayFromVar]: too many array dimensions");
    return 1;
  }
  const bool isArray = ST_IsArrayTq(uint32_t(c)) != 0;
  bool keepVolatile = false;
  bool keepConst = false;
  // The qualifiers must be read before the constructor is removed. They are then put back on the
  // element, volatile last and therefore outermost.
  if (isArray) {
    keepVolatile = STConfig_GetOption(STFLAG_keepVolatile) != 0 && ST_IsVolatileFromVar(var);
    keepConst = STConfig_GetOption(STFLAG_keepConst) != 0 && ST_IsConstFromVar(var);
  }
  ST_RemoveTopTypeConstructorFromVar(var);
  if (keepConst) ST_PrependTypeQualifierToVar(var, ST_TQ_CONST);
  if (keepVolatile) ST_PrependTypeQualifierToVar(var, ST_TQ_VOLATILE);
  // Something other than an array, such as a pointer, also succeeds, but has no walk: stepping
  // afterwards reports that array info is not set up, unless the location is a host string.
  if (!isArray) {
    var->walkKind = ST_WALK_NONE;
    return 0;
  }
  if (c == ST_TQ_PACKED_ARRAY && lc != ST_LANG_FORTRAN && n >= 2) {
    var->walkDim = var->dims[n - 2].dim;
    const STPackedLayout& layout = var->dims[n - 1].packed;
    var->elementBits = layout.elementBits;
    var->strideBits = layout.strideBits;
    var->walkPacked = STWalkPacked{layout.word, layout.elementsPerWord, layout.packedFlags};
    if (ST_HasNoTypeConstructorFromVar(var)) {
      var->bitWidth = ST_Int64ToInt32(int64_t(var->elementBits));
      // The first element lies at the high end. With bitOffset 0 and 8-bit elements, 0 + 32 - 8
      // gives 24, the top byte of a 32-bit word; with 64-bit elements, 0 + 64 - 64 gives 0.
      if ((layout.packedFlags & ST_PACKED_HIGH_FIRST) != 0) {
        if ((layout.packedFlags & ST_PACKED_START_AT_TOP) != 0)
          var->bitOffset = WrapAdd(
              var->bitOffset, var->bitWidth >= 33 && var->bitWidth % 32 == 0 ? var->bitWidth : 32);
        var->bitOffset = WrapSub(var->bitOffset, var->bitWidth);
      }
    }
    var->walkKind = ST_WALK_PACKED;
  } else if (c == ST_TQ_PACKED_ARRAY && lc == ST_LANG_FORTRAN) {
    var->walkDim = var->dims[n - 1].dim;
    // The stride depends on how many subscripts are already gone, so this call must follow the
    // removal of the constructor above.
    var->strideBits = WrapMul(8, ST_FArrayStrideFromVar(var));
    var->elementBits = uint64_t(WrapMul(8, ST_ByteSizeFromVar(var, 0)));
    var->walkKind = ST_WALK_FARRAY;
  } else {
    var->walkDim = var->dims[n - 1].dim;
    var->elementBits = uint64_t(WrapMul(8, ST_SkipTopLevelArrayByteSizeFromVar(var, 0)));
    var->strideBits = WrapMul(8, ST_SkipTopLevelArrayByteSizeFromVar(var, 1));
    // For bounds 0 to 4 and a 32-bit stride the location moves forward 16 bytes and the stride
    // becomes -32. The record type is reset in walkDim, which is a copy; the record in dims stays
    // descending.
    if (var->walkDim.iAuxIndexType == kDescendingRecord) {
      // The walk starts at the last element and steps backward.
      ST_IncrementVarLocationByNBytes(
          var, WrapMul(WrapSub(var->walkDim.high, var->walkDim.low), var->strideBits / 8));
      var->walkDim.iAuxIndexType = kCallerRecord;
      var->strideBits = WrapSub(0, var->strideBits);
    }
    var->walkKind = ST_WALK_NORMAL;
  }
  var->elementIndex = 0;
  const int sc = var->asym.sc;
  if (sc == ST_SC_REGISTER ||
      (sc == ST_SC_REGISTER_BITS && STConfig_GetOption(kFlagRegisterBitsElements) != 0)) {
    // An element of up to 64 bits is described as a bit range of the register. A wider one keeps
    // its storage class.
    if (var->elementBits <= 64) {
      var->asym.sc = ST_SC_REGISTER_BITS;
      var->bitWidth = int32_t(var->elementBits);
    }
  } else if (sc == ST_SC_REGISTER_IMAGE) {
    var->asym.sc = ST_SC_DATA;
  }
  // A value known for the array does not describe one element. The mark is left alone while the
  // result is still an array or a procedure.
  if (!ST_IsProcOrArrayFromVar(var)) ST_SetVarValueKnown(var, 0);
  // The typedef handle survives only if var was a typedef on entry.
  if (!wasTypedef) ST_InvalidateSymHandle(&var->typedefHandle);
  return 0;
}

int ST_NextArrayElementFromVar(STVar* var) {
  if (var == nullptr) return 1;
  const uint64_t old = var->elementIndex;
  var->elementIndex = old + 1;
  // Unsigned addition wraps to 0 after the largest index, which shows up as a smaller number; the
  // old index is then restored.
  if (var->elementIndex < old) {
    var->elementIndex = old;
    ST_ErrorMessage("[ST_NextArrayElementFromVar]: overflowed array index.\n");
    return 1;
  }
  // Tested before walkKind, since host strings advance by one byte whatever stride was recorded.
  if (ST_IsHostStringLocationFromVar(var)) {
    GAdr a = Location(var);
    gadr_add_u64_to(&a, 1);
    SetLocation(var, a);
    return 0;
  }
  switch (var->walkKind) {
    case ST_WALK_NORMAL:
    case ST_WALK_FARRAY:
      ST_IncrementVarLocationByNBytes(var, var->strideBits / 8);
      return 0;
    case ST_WALK_PACKED: {
      if (IsHighFirstElement(var)) {
        ST_IncrementVarLocationByNBits(var, uint64_t(var->strideBits), 1);
        return 0;
      }
      // With 3 elements of 10 bits per word, 2 bits are left over. The index has already been
      // advanced, so going from element 2 to 3 sees 3 % 3 == 0 and moves 12 bits instead of 10.
      int64_t bits = var->strideBits;
      const uint64_t w = var->walkPacked.elementsPerWord;
      // The unused bits at the end of a word.
      if (w != 0 && var->elementIndex % w == 0)
        bits = WrapAdd(bits, WrapSub(32, WrapMul(int64_t(w), var->strideBits)));
      StepPackedBits(var, bits);
      return 0;
    }
    default:
      // The index is put back because the location did not move; the two must stay in step.
      var->elementIndex = old;
      ST_ErrorMessage("[ST_NextArrayElementFromVar]: array info is not set up");
      return 1;
  }
}

int ST_NthArrayElementFromVar(STVar* var, uint64_t n) {
  if (var == nullptr) return 1;
  const uint64_t old = var->elementIndex;
  // The move is relative to the current element and may go backward: from index 5 to 2, d is -3.
  const int64_t d = int64_t(n - old);
  if (ST_IsHostStringLocationFromVar(var)) {
    GAdr a = Location(var);
    gadr_add_u64_to(&a, uint64_t(d));
    SetLocation(var, a);
  } else if (var->walkKind == ST_WALK_NORMAL || var->walkKind == ST_WALK_FARRAY) {
    ST_IncrementVarLocationByNBytes(var, WrapMul(var->strideBits / 8, d));
  } else if (var->walkKind == ST_WALK_PACKED && IsHighFirstElement(var)) {
    ST_IncrementVarLocationByNBits(var, uint64_t(WrapMul(var->strideBits, d)), 1);
  } else if (var->walkKind == ST_WALK_PACKED) {
    int64_t bits = WrapMul(var->strideBits, d);
    const uint64_t w = var->walkPacked.elementsPerWord;
    if (w != 0) {
      // Counts the word boundaries crossed. With 3 elements of 10 bits per word, going from 1 to 7
      // adds 60 bits plus 2 boundaries of 2 bits, 64 in all, the same as six single steps.
      const int64_t words = WrapSub(int64_t(n / w), int64_t(old / w));
      bits = WrapAdd(bits,
                     WrapMul(WrapSub(32, WrapMul(int64_t(w), var->strideBits)), words));
    }
    StepPackedBits(var, bits);
  } else {
    ST_ErrorMessage("[ST_NthArrayElementFromVar]: array info is not set up");
    return 1;
  }
  // Stored only after a successful move, so a failed call leaves index and location as they were.
  var->elementIndex = n;
  return 0;
}

// n counts from 0 whatever the array's lower bound is, and is not checked against the dimension.
// For a descending array, 0 is the element at the highest address.
int ST_IndexArrayVar(STVar* var, uint64_t n) {
  const int rc = ST_IndexArrayDimensionAwayFromVar(var);
  if (rc != 0) return rc;
  return n != 0 ? ST_NthArrayElementFromVar(var, n) : 0;
}

int64_t ST_FArrayStrideFromVar(STVar* var) {
  if (var == nullptr) return 0;
  // Column-major: the records of the subscripts already indexed away stay
  // filled at the end of dims, and the stride is the product of their
  // element counts times the element size.
  const int used = ST_NumUsedDimRecordsFromVar(var);
  // Take three F-array records with counts 2, 3 and 4 in dims order. With two qualifiers left k is
  // 0 and the stride is one element; with one left, k is 1 and it is 4 elements; with none left,
  // 12.
  const int k = used - ST_NumTypeQualifiersFromVar(var) - 1;
  int64_t m = 1;
  for (int i = 1; i <= k && used - i >= 0; ++i) m = WrapMul(m, ElementCount(var->dims[used - i].dim));
  // The qualifiers are stripped from a copy, so var keeps its remaining dimensions while the plain
  // element size is measured.
  STVar element = *var;
  for (int i = 0; i < ST_NUM_TQ_POSITIONS && ST_IsFArrayFromVar(&element); ++i)
    ST_RemoveFirstTypeQualifierFromVar(&element);
  return WrapMul(m, ST_SkipTopLevelArrayByteSizeFromVar(&element, 1));
}
