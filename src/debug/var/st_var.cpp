// Initialisation, copying and freeing of variable descriptors.
#include "var/st_var.h"

#include <cstring>

#include "gen_mem.h"
#include "gen_str.h"
#include "base/st_message.h"

namespace {

// Shared by ST_InitVar and ST_InitVarSym, so both leave the symbol copy in the same state: no
// debug object, no names, and an iSym of all ones.
void reset_sym_copy(STSym* s) {
  s->useName = 0;
  s->mangledName = 0;
  s->linkName = 0;
  GAdr invalid = gadr_invalid();
  ST_SymSetValueAdr(s, &invalid);
  s->offset = 0;
  s->index = -1;
  s->index2 = -1;
  s->sc = 0;
  s->st = 0;
  s->stm = 0;
  s->accessFlags = 0;
  s->dbg = nullptr;
  s->iSym = 0xFFFFFFFFu;
  s->paramOrdinal = 0;
  s->spare = 0;
}

void invalidate(STSymHandle* h) {
  h->iDnm = -1;
  h->iDbg = -1;
  h->iSym = -1;
}

}  // namespace

// Nothing is freed here, yet the ownership bit is dropped. A record that still owns macro strings
// must go through ST_FreeVarMacroStrings first, or the strings are lost.
int ST_InitVar(STVar* var, STSymTab* symTab) {
  if (var == nullptr) return -1;
  ST_InitDebugFlags();
  const bool zeroAll = st_debug_flags[STFLAG_FixPackedMembersInLambdaClass] != 0;
  if (zeroAll) std::memset(static_cast<void*>(var), 0, sizeof *var);
  var->symTab = symTab;
  reset_sym_copy(&var->asym);
  var->typeInfo = 0;
  var->moreTypeInfo = 0;
  var->moreTypeInfo2 = 0;
  invalidate(&var->typeHandle);
  invalidate(&var->typedefHandle);
  ST_ClearValueBuffer(var->value);
  var->bitWidth = 0;
  var->bitOffset = 0;
  std::memset(&var->typeExtra, 0, sizeof var->typeExtra);
  var->walkKind = ST_WALK_NONE;
  std::memset(&var->walkDim, 0, sizeof var->walkDim);
  var->elementBits = 0;
  var->strideBits = 0;
  std::memset(&var->walkPacked, 0, sizeof var->walkPacked);
  var->elementIndex = 0;
  for (int i = 0; i < ST_MAX_DIM_RECORDS; ++i) {
    std::memset(&var->dims[i], 0, sizeof var->dims[i]);
    // With both bounds 0 the slot counts as unused for ST_NumUsedDimRecordsFromVar; -1 says that
    // there is no index type.
    var->dims[i].dim.iAuxIndexType = -1;
    var->dimFlags[i] = 0;
  }
  // Only the pack-element flag may survive, and only without the zeroing.
  uint16_t keep = zeroAll ? 0 : uint16_t(var->varFlags & ST_VAR_FLAG_PACK_ELEMENT);
  // Incoming flags 0x2824 become 0x0820 without the zeroing (bit 11 kept, bit 5 set) and 0x0020
  // with it.
  var->varFlags = uint16_t(keep | ST_VAR_FLAG_5);
  var->varWord = 0;
  return 0;
}

int ST_InitVarSym(STVar* var, STSymTab* symTab) {
  if (var == nullptr) return -1;
  var->symTab = symTab;
  reset_sym_copy(&var->asym);
  return 0;
}

STVar* ST_NewVar() {
  // Zeroed memory matters because ST_InitVar may read the old varFlags; here the pack-element bit
  // is sure to start clear.
  STVar* var = static_cast<STVar*>(gen_hook_calloc(1, sizeof(STVar)));
  if (var == nullptr) return nullptr;
  ST_InitVar(var, nullptr);
  return var;
}

int ST_FreeVarRecord(STVar* var) {
  if (var != nullptr) gen_hook_free(var);
  return 0;
}

int ST_FreeVarMacroStrings(STVar* var) {
  if (var == nullptr) return 0;
  // Both tests are needed: only basic type 59 keeps an STMacroValue in the buffer, and without the
  // flag the strings belong to someone else.
  if (ST_VarBt(var) == ST_BT_MACRO && (var->varFlags & ST_VAR_FLAG_OWNS_MACRO_STRINGS) != 0) {
    STMacroValue m = ST_MacroValueOfVar(var);
    if (m.strings != nullptr) {
      for (uint32_t i = 0; i < m.count; ++i) gen_hook_free(m.strings[i]);
      gen_hook_free(m.strings);
    }
    gen_hook_free(m.more[0]);
    gen_hook_free(m.more[1]);
    // Storing an empty value and clearing the flag below makes a second call free nothing.
    ST_SetMacroValueOfVar(var, STMacroValue{});
  }
  var->varFlags = uint16_t(var->varFlags & ~ST_VAR_FLAG_OWNS_MACRO_STRINGS);
  return 0;
}

int ST_FreeVar(STVar* var) {
  if (var == nullptr) return 0;
  // The strings go first because their pointers are read out of the record itself.
  ST_FreeVarMacroStrings(var);
  return ST_FreeVarRecord(var);
}

int ST_CopyVarRecord(STVar* to, const STVar* from) {
  if (to == nullptr || from == nullptr) return -1;
  // The ownership flag and the string pointers are copied as they are, so afterwards two records
  // may claim the same strings. Use ST_CopyVar when both will be freed.
  if (to != from) std::memcpy(static_cast<void*>(to), from, sizeof *to);
  return 0;
}

int ST_CopyVar(STVar* to, const STVar* from) {
  if (to == nullptr || from == nullptr) return -1;
  // Going on with a single record would replace its strings by duplicates and lose the originals.
  if (to == from) return 0;
  ST_CopyVarRecord(to, from);
  if (to->asym.sc == 7) {
    // A debugger-local variable lives in the host: its copy points at itself.
    to->asym.value = 0;
    to->asym.offset = 0;
    // The address is that of this very record, so a later ST_CopyVarRecord to another place would
    // still point here.
    GAdr self = gadr_make(uint64_t(reinterpret_cast<uintptr_t>(to)));
    ST_SymSetValueAdr(&to->asym, &self);
  }
  // The ownership flag already came over with the record copy; what remains is to give the copy
  // strings of its own.
  if (ST_VarBt(to) == ST_BT_MACRO && (from->varFlags & ST_VAR_FLAG_OWNS_MACRO_STRINGS) != 0) {
    STMacroValue m = ST_MacroValueOfVar(from);
    STMacroValue c{};
    c.count = m.count;
    if (m.strings != nullptr && m.count != 0) {
      c.strings = static_cast<char**>(gen_hook_calloc(m.count, sizeof(char*)));
      for (uint32_t i = 0; i < m.count; ++i) c.strings[i] = gen_strdup(m.strings[i]);
    } else {
      // A count without an array is not carried over: count 3 with NULL strings becomes count 0
      // with NULL strings.
      c.count = 0;
    }
    c.more[0] = gen_strdup(m.more[0]);
    c.more[1] = gen_strdup(m.more[1]);
    ST_SetMacroValueOfVar(to, c);
  }
  return 0;
}
