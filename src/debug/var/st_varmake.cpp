// Made-up variables that hold a value or an address, and the type copy
// (declared in st_varname.h).
#include "base/st_codes.h"
#include "var/st_varname.h"

#include <cstring>

#include "gadr.h"
#include "base/st_message.h"
#include "symtab/st_symtab.h"
#include "var/st_var.h"
#include "var/st_varprop.h"
#include "var/st_varvalue.h"

namespace {

// Builds variables that have no symbol behind them but carry a number or an address, and gives one
// variable the type of another. The makers first initialise the record from a basic type and only
// then store the value. The address makers also derive the location from the value buffer, so the
// value must be in place by then. The type copy saves what belongs to the target, overwrites the
// record and puts the saved parts back.
enum : int { kBtAdr = 1, kBtInt = 6, kBtTypedef = 15 };

void SetAddressValue(STVar* var, const GAdr& adr) { std::memcpy(var->value, &adr, sizeof adr); }

}  // namespace

// ---------------------------------------------------------------------------
// Made-up variables holding a value

int ST_InitVarFromBtAndInt32(STVar* var, STSymTab* symTab, int bt, int fValueKnown, int32_t i32) {
  if (var == nullptr) return 0;
  ST_InitVarFromBt(var, symTab, bt, fValueKnown);
  ST_SetVarFromInt32Value(var, i32);
  return 0;
}

int ST_InitVarFromBtAndInt64(STVar* var, STSymTab* symTab, int bt, int fValueKnown, int64_t i64) {
  if (var == nullptr) return 0;
  ST_InitVarFromBt(var, symTab, bt, fValueKnown);
  ST_SetVarFromInt64Value(var, i64);
  return 0;
}

int ST_InitVarFromConstant(STVar* var, STSymTab* symTab, int64_t i64) {
  if (var == nullptr) return 0;
  ST_InitVarFromBt(var, symTab, kBtInt, 1);
  // Replaces the symbol type that ST_InitVarFromBt has just written, so it must stay after that
  // call.
  var->asym.st = ST_ST_VAR_CONSTANT;
  ST_SetVarFromInt64Value(var, i64);
  return 0;
}

int ST_InitVarFromAdr(STVar* var, STSymTab* symTab, const GAdr* adr) {
  if (var == nullptr) return 0;
  ST_InitVarFromBt(var, symTab, kBtAdr, 1);
  // A null adr is accepted: the variable then holds the invalid address, as its value and as its
  // location.
  GAdr a = gadr_invalid();
  if (adr != nullptr) gadr_copy(&a, adr);
  SetAddressValue(var, a);
  ST_SetVarLocationFromValue(var, 0);
  return 0;
}

int ST_InitVarFromU32Adr(STVar* var, STSymTab* symTab, uint32_t u32) {
  GAdr a;
  gadr_from_u32(&a, u32);
  return ST_InitVarFromAdr(var, symTab, &a);
}

int ST_InitPointerVarFromAdr(STVar* var, STSymTab* symTab, const GAdr* adr, int bt,
                             int fValueKnown) {
  if (var == nullptr) return 0;
  // This call leaves the variable not value-known whatever fValueKnown says, and storing the
  // address below does not change that.
  ST_InitPointerVarFromBt(var, symTab, bt, fValueKnown);
  GAdr a = gadr_invalid();
  if (adr != nullptr) gadr_copy(&a, adr);
  SetAddressValue(var, a);
  ST_SetVarLocationFromValue(var, 0);
  return 0;
}

int ST_InitPointerVarFromU32Adr(STVar* var, STSymTab* symTab, uint32_t u32, int bt,
                                int fValueKnown) {
  GAdr a;
  gadr_from_u32(&a, u32);
  return ST_InitPointerVarFromAdr(var, symTab, &a, bt, fValueKnown);
}

// ---------------------------------------------------------------------------
// Type copy

int ST_SetVarTypeFromVarType(STSymTab* defSymTab, STVar* var, STVar* from) {
  if (var == nullptr || from == nullptr) return 0;
  if (from->symTab != nullptr && defSymTab != nullptr && from->symTab != defSymTab) {
    if (ST_IsBoundFromVar(from))
      ST_ErrorMessage("[ST_SetVarTypeFromVarType]: defSymTab, from->symTab mismatch");
    else
      from->symTab = nullptr;
  }
  if (var->symTab != nullptr && from->symTab != nullptr && var->symTab != from->symTab) {
    // On a mismatch a target of class ZENTA_LOCAL gives up its own symtab, which makes defSymTab
    // the fallback after the copy.
    if (!ST_IsBoundFromVar(from))
      from->symTab = nullptr;
    else if (var->asym.sc == ST_SC_ZENTA_LOCAL)
      var->symTab = nullptr;
    else
      ST_ErrorMessage("[ST_SetVarTypeFromVarType]: var->symTab mismatch");
  }
  STSymTab* const keptSymTab = var->symTab;
  const STSym keptSym = var->asym;
  uint8_t keptValue[ST_VALUE_BUFFER_SIZE];
  std::memcpy(keptValue, var->value, sizeof keptValue);
  const int keptLc = ST_VarLc(var);
  const int keptValueKnown = ST_VarIsValueKnown(var);
  // varFlags bits 5 and 6, and the host-string mark of var's own value and
  // location.
  constexpr uint16_t kKeptFlags =
      uint16_t(ST_VAR_FLAG_5 | ST_VAR_FLAG_REG_POINTER_4 | ST_VAR_FLAG_HOST_STRING);
  const uint16_t keptFlags = var->varFlags & kKeptFlags;
  const int32_t keptBitWidth = var->bitWidth;
  const int64_t keptBitOffset = var->bitOffset;

  const STVar* source = from;
  STVar resolved;
  // Without a debug object of its own, var gets the type behind a typedef. If resolving fails,
  // from is copied as it is.
  if (var->asym.dbg == nullptr && ST_VarBt(from) == kBtTypedef &&
      ST_ResolveTypedefFromVar(from, &resolved, 0) == 0)
    source = &resolved;
  ST_CopyVarRecord(var, source);
  // The kept symtab comes before defSymTab, and neither replaces a symtab that is set after the
  // copy.
  if (var->symTab == nullptr) var->symTab = keptSymTab != nullptr ? keptSymTab : defSymTab;

  var->asym = keptSym;
  std::memcpy(var->value, keptValue, sizeof keptValue);
  ST_SetVarLc(var, keptLc);
  ST_SetVarValueKnown(var, keptValueKnown);
  // The value buffer is var's own: the macro strings the copied record may
  // own are not var's to free.
  var->varFlags = uint16_t(
      (var->varFlags & ~uint16_t(kKeptFlags | ST_VAR_FLAG_OWNS_MACRO_STRINGS)) | keptFlags);
  // For register bits the width and offset say where var itself sits in its register, so they must
  // not come from the source.
  if (var->asym.sc == ST_SC_REGISTER_BITS) {
    var->bitWidth = keptBitWidth;
    var->bitOffset = keptBitOffset;
  }
  return 0;
}
