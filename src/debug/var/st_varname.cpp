// Made-up variables from names and basic types, names, type and typedef
// handles, variable facts, wchar_t and #define records.  The made-up
// variables that hold a value and the type copy are in st_varmake.cpp.
#include "var/st_varname.h"

#include <cstring>

#include "gen_mem.h"
#include "gen_str.h"
#include "base/st_codes.h"
#include "lookup/st_context.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgsym.h"
#include "symtab/st_dlaload.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmacc.h"
#include "namemap/st_dnmsrc.h"
#include "lookup/st_iter.h"
#include "lookup/st_lookup.h"
#include "lookup/st_proc.h"
#include "namemap/st_macrorec.h"
#include "base/st_message.h"
#include "base/st_string.h"
#include "symtab/st_symtab.h"
#include "var/st_typequal.h"
#include "var/st_var.h"
#include "var/st_varprop.h"
#include "lookup/st_recname.h"

namespace {

// Makes up variables from names and basic types, and reads and writes the names, type handles and
// small properties of a variable. Names are kept as string indices that are resolved through the
// variable's debug object, while type and typedef handles are resolved through its symtab, so a
// handle and the symtab have to change together. The architecture, wchar_t and #define queries
// build on the same links from a variable or context to its symtab, name map and debug object, and
// fall back in a fixed order when a link is absent.
enum : int { kBtAdr = 1, kBtVoid = 23 };
// Unnamed debug-flag entries read here.
enum : int { kFlagGAdrModeArchitecture = 57, kFlagQuietSymTabNotSet = 35 };

const char* StringOfIss(const STDbg* dbg, int64_t iss) {
  return STDbg_StringFromIss(dbg, uint64_t(iss));
}

int64_t MemoryIss(const char* s) { return int64_t(ST_MemoryIssFromString(s)); }

}  // namespace

// ---------------------------------------------------------------------------
// Made-up variables

int ST_InitVarWithNamesFromVar(STVar* var, const STVar* from) {
  // Initialise first, names second: the names go into the symbol copy that belongs to the fresh
  // record. A null from gives a null symtab and null names.
  ST_InitVar(var, from != nullptr ? from->symTab : nullptr);
  ST_SetNamesOfVarFromVar(var, from);
  return 0;
}

int ST_InitVarFromName(STVar* var, STSymTab* symTab, const char* name) {
  return ST_InitVarFromNames(var, symTab, name, name);
}

int ST_InitVarFromNames(STVar* var, STSymTab* symTab, const char* useName,
                        const char* mangledName) {
  if (var == nullptr) return 0;
  ST_InitVar(var, symTab);
  var->asym.st = ST_ST_VAR_FROM_NAME;
  ST_SetUseAndMangledNamesOfVar(var, useName, mangledName);
  return 0;
}

int ST_InitVarFromSymNames(STVar* var, const STSym* sym) {
  // The names are fetched as text here because the new variable does not take over sym's debug
  // object.
  return ST_InitVarFromNames(var, nullptr, ST_UseNameFromSym(sym), ST_MangledNameFromSym(sym));
}

int ST_InitVarFromBt(STVar* var, STSymTab* symTab, int bt, int fValueKnown) {
  if (var == nullptr) return 0;
  ST_InitVar(var, symTab);
  // Only the low seven bits count, so a bt of 0x86 is stored as 6.
  ST_SetVarBt(var, bt & 0x7F);
  ST_SetVarValueKnown(var, fValueKnown);
  var->asym.st = ST_ST_VAR_FROM_BT;
  return 0;
}

int ST_InitPointerVarFromBt(STVar* var, STSymTab* symTab, int bt, int fValueKnown) {
  if (var == nullptr) return 0;
  ST_InitVarFromBt(var, symTab, bt, fValueKnown);
  ST_SetTypeQualifierOfVar(var, ST_TQ_POINTER, 0);
  // Overrides the flag that ST_InitVarFromBt has just set from fValueKnown.
  // ST_InitPointerVarFromAdr relies on this call for the state of its flag as well.
  ST_SetVarValueKnown(var, 0);
  return 0;
}

int ST_ResetVarTypeToBt(STVar* var, int bt, int fValueKnown) {
  if (var == nullptr) return 0;
  // The re-initialisation below writes over the symbol copy and the language, so whatever must
  // survive is copied out first and put back afterwards. The host-string mark is kept too, because
  // it belongs to the preserved value and location and not to the type.
  const STSym keptSym = var->asym;
  uint8_t keptValue[ST_VALUE_BUFFER_SIZE];
  std::memcpy(keptValue, var->value, sizeof keptValue);
  const int keptLc = ST_VarLc(var);
  const int keptValueKnown = ST_VarIsValueKnown(var);
  const uint16_t keptHostString = var->varFlags & uint16_t(ST_VAR_FLAG_HOST_STRING);
  ST_InitVarFromBt(var, var->symTab, bt, fValueKnown);
  var->varFlags |= keptHostString;
  var->asym = keptSym;
  std::memcpy(var->value, keptValue, sizeof keptValue);
  ST_SetVarLc(var, keptLc);
  ST_SetVarValueKnown(var, keptValueKnown);
  return 0;
}

// ---------------------------------------------------------------------------
// Names

int ST_SetNamesOfVarFromVar(STVar* var, const STVar* from) {
  if (var == nullptr) return 1;
  if (from == nullptr) return ST_SetNamesOfVar(var, nullptr, nullptr, nullptr);
  // A string index of from has meaning only with from's debug object. Each name is therefore
  // turned into text here and stored in var under a new memory index.
  return ST_SetNamesOfVar(var, ST_UseNameFromVar(from), ST_MangledNameFromVar(from),
                          StringOfIss(from->asym.dbg, from->asym.linkName));
}

STVar* ST_ClearNamesOfVar(STVar* var) {
  if (var == nullptr) return nullptr;
  // Index 0 stands for no name; ST_HasUseNameFromVar tests for the same value.
  var->asym.useName = var->asym.mangledName = var->asym.linkName = 0;
  return var;
}

int ST_SetNameOfVar(STVar* var, const char* name) {
  return ST_SetUseAndMangledNamesOfVar(var, name, name);
}

int ST_SetUseAndMangledNamesOfVar(STVar* var, const char* useName, const char* mangledName) {
  if (var == nullptr) return 1;
  var->asym.useName = MemoryIss(useName);
  var->asym.mangledName = MemoryIss(mangledName);
  return 0;
}

int ST_SetNamesOfVar(STVar* var, const char* useName, const char* mangledName,
                     const char* linkName) {
  if (var == nullptr) return 1;
  ST_SetUseAndMangledNamesOfVar(var, useName, mangledName);
  // The link name is handled only here: ST_SetUseAndMangledNamesOfVar leaves an earlier link name
  // in place.
  var->asym.linkName = MemoryIss(linkName);
  return 0;
}

const char* ST_UseNameFromVar(const STVar* var) {
  return var != nullptr ? StringOfIss(var->asym.dbg, var->asym.useName) : "";
}

const char* ST_NameFromVar(const STVar* var) { return ST_UseNameFromVar(var); }

const char* ST_MangledNameFromVar(const STVar* var) {
  return var != nullptr ? StringOfIss(var->asym.dbg, var->asym.mangledName) : "";
}

const char* ST_NameOrMangledNameFromVar(const STVar* var, int fMangled) {
  return fMangled != 0 ? ST_MangledNameFromVar(var) : ST_UseNameFromVar(var);
}

int ST_HasUseNameFromVar(const STVar* var) {
  return var != nullptr && var->asym.useName != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Type and typedef handles

STSym* ST_TypeSymFromVar(const STVar* var) {
  // A procedure has no type symbol here, so ST_TypeNameFromVar answers the empty string for it.
  if (var == nullptr || ST_IsProcFromVar(var)) return nullptr;
  // Without a symtab the handle cannot be looked up in full, but its symbol index still works
  // inside the variable's own debug object.
  if (var->symTab == nullptr && var->asym.dbg != nullptr)
    return STDbg_SymFromISym(var->asym.dbg, var->typeHandle.iSym);
  return ST_SymFromSymHandle(var->symTab, &var->typeHandle);
}

STSym* ST_TypedefSymFromVar(const STVar* var) {
  return var != nullptr ? ST_SymFromSymHandle(var->symTab, &var->typedefHandle) : nullptr;
}

const char* ST_TypeNameFromVar(const STVar* var) { return ST_UseNameFromSym(ST_TypeSymFromVar(var)); }

const char* ST_TypedefNameFromVar(const STVar* var) {
  return ST_UseNameFromSym(ST_TypedefSymFromVar(var));
}

STDbg* ST_TypeDbgFromVar(const STVar* var) {
  return var != nullptr ? ST_DbgFromSymHandle(var->symTab, &var->typeHandle) : nullptr;
}

namespace {

int SetHandleFromSym(STVar* var, STSymHandle* h, const STSym* sym) {
  if (var == nullptr) return 1;
  // The type and typedef handles share this one symtab. Setting either handle can therefore change
  // the symtab through which the other is read. A null symbol leaves the symtab alone.
  if (sym != nullptr && sym->dbg != nullptr) var->symTab = sym->dbg->symTab;
  ST_SymHandleFromSym(h, sym);
  return 0;
}

int SetHandleFromDbg(STVar* var, STSymHandle* h, STDbg* dbg, int iSym) {
  if (var == nullptr) return 1;
  // As with a symbol, a null debug object leaves the symtab as it was; only the handle is
  // rewritten.
  if (dbg != nullptr) var->symTab = dbg->symTab;
  ST_SymHandleFromDbgAndISym(h, dbg, iSym);
  return 0;
}

}  // namespace

int ST_SetTypeOfVarFromSym(STVar* var, const STSym* sym) {
  // The member address is formed only for a non-null var. The helper tests var before it touches
  // the handle and answers 1 for null.
  return SetHandleFromSym(var, var != nullptr ? &var->typeHandle : nullptr, sym);
}

int ST_SetTypedefOfVarFromSym(STVar* var, const STSym* sym) {
  return SetHandleFromSym(var, var != nullptr ? &var->typedefHandle : nullptr, sym);
}

int ST_SetTypeOfVarFromDbg(STVar* var, STDbg* dbg, int iSym) {
  return SetHandleFromDbg(var, var != nullptr ? &var->typeHandle : nullptr, dbg, iSym);
}

int ST_SetTypedefOfVarFromDbg(STVar* var, STDbg* dbg, int iSym) {
  return SetHandleFromDbg(var, var != nullptr ? &var->typedefHandle : nullptr, dbg, iSym);
}

int ST_CopyTypeOfVar(STVar* to, const STVar* from) {
  if (to == nullptr || from == nullptr) return 1;
  // The handle is resolved through the symtab, so the two are copied as a pair. The other handle
  // of to is not touched, though it is read through the new symtab from now on.
  to->symTab = from->symTab;
  ST_CopySymHandle(&to->typeHandle, &from->typeHandle);
  return 0;
}

int ST_CopyTypedefOfVar(STVar* to, const STVar* from) {
  if (to == nullptr || from == nullptr) return 1;
  to->symTab = from->symTab;
  ST_CopySymHandle(&to->typedefHandle, &from->typedefHandle);
  return 0;
}

int ST_ClearTypeOfVar(STVar* var) {
  if (var == nullptr) return 1;
  // Only the handle is invalidated; the symtab stays, and the typedef handle remains usable.
  ST_InvalidateSymHandle(&var->typeHandle);
  return 0;
}

int ST_ClearTypedefOfVar(STVar* var) {
  if (var == nullptr) return 1;
  ST_InvalidateSymHandle(&var->typedefHandle);
  return 0;
}

// ---------------------------------------------------------------------------
// Variable facts

int ST_LanguageFromVar(const STVar* var) {
  if (var == nullptr) return 0;
  const int language = ST_VarLc(var);
  if (language != ST_LANG_FROM_DBG) return language;
  // The object decides only when the variable defers to it. Without an object the deferring code
  // itself is returned, so callers must be ready for it.
  return var->asym.dbg != nullptr ? ST_LanguageFromDbg(var->asym.dbg) : ST_LANG_FROM_DBG;
}

int ST_HasProducerPropertyFromVar(const STVar* var, int n) {
  return var == nullptr ? 0 : ST_HasProducerPropertyFromDbg(var->asym.dbg, n);
}

STSymTab* ST_SymTabFromVar(const STVar* var) { return var != nullptr ? var->symTab : nullptr; }

STDbg* ST_DbgFromVar(const STVar* var) { return var != nullptr ? var->asym.dbg : nullptr; }

STDnm* ST_DnmFromVar(const STVar* var) {
  STDbg* dbg = ST_DbgFromVar(var);
  return dbg != nullptr ? dbg->dnm : nullptr;
}

int ST_EndianFlagFromVar(const STVar* var) {
  STDnm* dnm = ST_DnmFromVar(var);
  // A missing name map gives 0, which a caller cannot tell from a map whose endian flag is 0.
  return dnm != nullptr ? dnm->endianFlag : 0;
}

STArchitectureInfo* ST_ArchitectureInfoFromVar(const STVar* var) {
  if (var == nullptr) return nullptr;
  const int sc = var->asym.sc;
  const bool debuggerLocal = sc == ST_SC_DEBUGGER_STORAGE || sc == ST_SC_ZENTA_LOCAL;
  // This test comes before the flag and the symtab, so a plain integer held by the debugger has
  // the same size whatever program is loaded. A pointer or an Adr goes on to the tests below,
  // because its size depends on the address mode or the target.
  if (debuggerLocal && ST_HasNoTypeConstructorFromVar(var) && ST_VarBt(var) != kBtAdr)
    return ST_Default64ArchitectureInfo();
  // The flag outranks the symtab: while it is set, the variable's own symtab is not consulted.
  if (STConfig_GetOption(kFlagGAdrModeArchitecture) != 0) return ST_GAdrModeArchitectureInfo();
  if (var->symTab != nullptr) return ST_ArchitectureInfoFromSymTab(var->symTab);
  if (var->asym.dbg != nullptr && var->asym.dbg->symTab != nullptr) {
    ST_WarningMessage("[ST_ArchitectureInfoFromVar] symTab not set, but asym.dbg is set");
    return ST_ArchitectureInfoFromSymTab(var->asym.dbg->symTab);
  }
  // A debugger-local variable that gets this far is a pointer, an Adr or the like, and may well
  // lack a symtab, so nothing is reported for it. Storage class 0 is silent only with the option
  // on. Either way the current address mode decides.
  const bool quiet =
      debuggerLocal || (sc == 0 && STConfig_GetOption(kFlagQuietSymTabNotSet) != 0);
  if (!quiet) ST_ErrorMessage("[ST_ArchitectureInfoFromVar]: symTab not set");
  return ST_GAdrModeArchitectureInfo();
}

int ST_IsDebuggerLocalFromVar(const STVar* var) {
  return var != nullptr && (var->asym.sc == ST_SC_ZENTA_LOCAL || var->asym.sc == ST_SC_DEBUGGER_STORAGE)
             ? 1
             : 0;
}

int ST_IsThisFromVar(const STVar* var) {
  // This compares the language stored in the variable itself, not the answer of
  // ST_LanguageFromVar, which would also ask the debug object.
  return var != nullptr && ST_VarLc(var) == ST_LANG_CXX && var->asym.st == ST_ST_PARAM &&
                 std::strcmp(ST_UseNameFromVar(var), "this") == 0
             ? 1
             : 0;
}

int ST_IsNullPtrFromVar(const STVar* var) {
  if (var == nullptr) return 0;
  const int bt = ST_VarBt(var);
  if (bt != 0 && bt != kBtVoid) return 0;
  // The type tests come before the name, so an ordinary variable that happens to be called nullptr
  // does not match unless it is also a value-known pointer to Void or to basic type 0.
  if (!ST_VarIsValueKnown(var) || ST_TypeQualifierFromVar(var, 0) != ST_TQ_POINTER) return 0;
  if (var->symTab == nullptr || var->symTab->languageHint != ST_LANG_CXX) return 0;
  const char* name = ST_UseNameFromVar(var);
  return std::strcmp(name, "nullptr") == 0 || std::strcmp(name, "__null") == 0 ? 1 : 0;
}

int ST_IsInFirstDnmFromVar(const STVar* var) {
  STDnm* dnm = ST_DnmFromVar(var);
  if (dnm == nullptr || dnm->symTab == nullptr) return 0;
  const STSymTab* symTab = dnm->symTab;
  // Being first is a matter of identity: the map must be the very object in slot 0 of its symtab's
  // array.
  return symTab->numDnms > 0 && symTab->dnms != nullptr && symTab->dnms[0] == dnm ? 1 : 0;
}

int ST_IsTypeInFirstDnmFromVar(const STVar* var) {
  if (var == nullptr) return 0;
  // Name-map index 0 is the first map, so the handle alone settles this case.
  if (var->typeHandle.iDnm == 0) return 1;
  // The two debug-object words this test would read are never written by
  // the library and are not kept in this build's record: they read as 0.
  if (var->asym.dbg != nullptr) return 0;
  return var->asym.sc == ST_SC_REGISTER ? 1 : 0;
}

int ST_IsBoundFromVar(const STVar* var) {
  if (var == nullptr) return 0;
  if (var->asym.dbg != nullptr) return 1;
  return var->symTab != nullptr ? 1 : 0;
}

// ---------------------------------------------------------------------------
// wchar_t

namespace {

void WarnNoWcharInformation(STSymTab* symTab) {
  // The mark lives in the symtab and is shared by the size and sign queries. Asking for both
  // therefore warns once, and another symtab still gets its own warning.
  if ((symTab->wcharSigned & ST_WCHAR_WARNED) != 0) return;
  symTab->wcharSigned |= ST_WCHAR_WARNED;
  ST_WarningMessage(
      "The compiler is not new enough to generate symbol information for wchar_t.\n"
      "The size and sign of wchar_t could be inaccurate.\n");
}

}  // namespace

int ST_GetWchartSize(STSymTab* symTab, int fBytes) {
  int bits = 32;
  if (symTab == nullptr) {
    ST_WarningMessage("[ST_GetWchartSize]: Got NULL symTab\n");
  } else if (symTab->wcharBits != 0) {
    bits = symTab->wcharBits;
  } else {
    WarnNoWcharInformation(symTab);
  }
  // With 16 recorded bits the answer is 2 in bytes and 16 otherwise; the default of 32 bits gives
  // 4 bytes.
  return fBytes != 0 ? bits / 8 : bits;
}

int ST_GetWchartSigned(STSymTab* symTab) {
  if (symTab == nullptr) {
    ST_WarningMessage("[ST_GetWchartSigned]: Got NULL symTab\n");
    return 1;
  }
  // The sign bit counts only when a size is recorded. With wcharBits at 0 a clear sign bit means
  // unknown, not unsigned, and the default of signed applies.
  if (symTab->wcharBits != 0) return (symTab->wcharSigned & ST_WCHAR_SIGNED) != 0 ? 1 : 0;
  WarnNoWcharInformation(symTab);
  return 1;
}

// ---------------------------------------------------------------------------
// #define records

namespace {

const char* HashDefineString(const STHashDefine* def, int64_t iss) {
  if (def == nullptr) return "";
  if (iss == -1) return nullptr;
  // An index belongs to one string table only. The flag says whether that is the name map's or the
  // debug object's, and the wrong choice would give unrelated text.
  if ((def->flags & ST_HASHDEFINE_FROM_FILE) != 0) return STDnm_StringFromIss(def->dnm, uint64_t(iss));
  return STDbg_StringFromIss(def->dbg, uint64_t(iss));
}

// The name as lookups compare it: lower-cased (owned, *owned set) when the
// context's language ignores case.
const char* LookupName(const STContext* context, const char* name, char** owned) {
  *owned = nullptr;
  // The caller must pass *owned to gen_hook_free when the key is no longer needed. The returned
  // key points into that buffer, so it must not be used after the free.
  if (context != nullptr && context->fLanguageIgnoresCase != 0) {
    *owned = gen_strdup_lower(name);
    return *owned;
  }
  return name;
}

}  // namespace

const char* ST_NameFromHashDefine(const STHashDefine* def) {
  // The 0 for a null record is a mere filler: HashDefineString answers before it looks at the
  // index.
  return HashDefineString(def, def != nullptr ? def->name : 0);
}

const char* ST_ValueFromHashDefine(const STHashDefine* def) {
  return HashDefineString(def, def != nullptr ? def->value : 0);
}

STHashDefine* ST_HashDefineFromName(STSymTab* symTab, STContext* context, const char* name) {
  if (symTab == nullptr || name == nullptr) return nullptr;
  char* owned = nullptr;
  const char* key = LookupName(context, name, &owned);
  STHashDefine* found = nullptr;
  STDnmSearch dnms;
  // Name maps are searched first, and the first match ends the walk. The debug objects are visited
  // only if no map has the name.
  ST_StartDnmSearch(&dnms, symTab, context, 0);
  for (STDnm* dnm = ST_NextDnmInSearch(&dnms); dnm != nullptr && found == nullptr;
       dnm = ST_NextDnmInSearch(&dnms))
    found = STDnm_HashDefineFromName(dnm, key);
  ST_EndDnmSearch(&dnms);
  if (found == nullptr) {
    // The walk loads each object for the time being and unloads it when it
    // moves on and when it ends: the record is noted by its position and
    // taken from its object loaded for good.
    STDloFile* owner = nullptr;
    int64_t position = -1;
    STTableSearch dbgs;
    ST_StartDbgSearch(&dbgs, symTab, context, 0, 1);
    while (STDbg* dbg = ST_NextDbgInSearch(&dbgs)) {
      if (STHashDefine* h = STDbg_HashDefineFromName(dbg, key)) {
        owner = ST_DloFileFromDbg(dbg);
        // The position is an index into the object's record array, so it outlives the unloading. A
        // match on the fourth record is noted as 3 and added to the array's new start below.
        position = h - static_cast<STHashDefine*>(dbg->tables[STDBG_HASHDEFINES].array);
        break;
      }
    }
    ST_EndDbgSearch(&dbgs);
    // Must follow ST_EndDbgSearch, which unloads the object the walk was on. Without a match owner
    // is null and nothing is loaded.
    STDbg* dbg = owner != nullptr ? ST_LoadDloFileFromDloFileInfo(owner, 0, 1) : nullptr;
    // The index is checked against the table of the freshly loaded object. If the load fails or
    // the table is too short, the answer stays null.
    if (dbg != nullptr && position >= 0 && position < dbg->tables[STDBG_HASHDEFINES].count)
      found = static_cast<STHashDefine*>(dbg->tables[STDBG_HASHDEFINES].array) + position;
  }
  // owned is still null when the name was not lower-cased. The found record does not depend on the
  // key, so the key can go before the return.
  gen_hook_free(owned);
  return found;
}

STHashDefine* ST_HashDefineFromContext(STContext* context, const char* name) {
  if (context == nullptr || name == nullptr) return nullptr;
  STDnm* dnm = ST_DnmFromIDnm(context->symTab, int(context->iDnm));
  STDbg* dbg = dnm != nullptr ? STDnm_DbgFromIDbg(dnm, int(context->iDbg)) : nullptr;
  // Leaves before the key is made, so there is nothing to free on this path.
  if (dnm == nullptr || dbg == nullptr) return nullptr;
  char* owned = nullptr;
  const char* key = LookupName(context, name, &owned);
  // The context's own debug object is asked first, so its definition wins over one with the same
  // name in the name map. ST_HashDefineFromName searches in the opposite order.
  STHashDefine* found = STDbg_HashDefineFromName(dbg, key);
  if (found == nullptr) found = STDnm_HashDefineFromName(dnm, key);
  gen_hook_free(owned);
  return found;
}
