// From name-map records to debug objects and their records.

#include "lookup/st_recdbg.h"

#include <cstdint>

#include "base/st_codes.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgsym.h"
#include "symtab/st_dlaload.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "lookup/st_iter.h"
#include "base/st_message.h"
#include "dbgobj/st_namesearch.h"
#include "dbgobj/st_objlookup.h"
#include "lookup/st_recname.h"

namespace {

enum : int { kAllTables = 0, kNormalLoad = 1 };
// The configuration under which a procedure label is matched by its
// mangled name rather than by its symbol index.
enum : int { kConfigurationByMangledName = 14 };
// The configuration of the temporary scan for a declaration.
enum : int { kConfigurationDeclarationScan = 11 };

bool label_flag(const STLinkLabel* l, int bit) {
  return ST_FlagBytesTestFileBit(STLinkLabelFlagMap, l->flags, bit);
}

// The debug object of dlo file iDbg of a record's name map.
STDbg* load(STDnm* dnm, int32_t iDbg, int loadConfiguration, int loadType) {
  if (dnm == nullptr || dnm->symTab == nullptr) return nullptr;
  return ST_LoadDloFile(dnm->symTab, dnm, iDbg, loadConfiguration, loadType);
}

// The first Procedure-Declaration symbol named name in any debug object of
// the symbol table, scanned with temporary loads: its dlo-file record and
// symbol index.
bool find_declaration(STSymTab* symTab, const char* name, STDloFile** outDlo, int* outISym) {
  STTableSearch walk;
  ST_StartDbgSearch(&walk, symTab, nullptr, kConfigurationDeclarationScan, 1);
  bool found = false;
  while (!found) {
    STDbg* dbg = ST_NextDbgInSearch(&walk);
    if (dbg == nullptr) break;
    STNameSearch search;
    if (ST_StartNameSearch(&search, dbg) != 0) continue;
    // Declarations are candidates of this search only when asked for.
    search.procDecls = 1;
    for (STSym* s = ST_NextSymByUseName(&search, name); s != nullptr; s = ST_NextSymByUseName(&search, name)) {
      if (s->st != ST_ST_PROCEDURE_DECLARATION) continue;
      *outISym = STDbg_ISymFromSym(dbg, s);
      *outDlo = ST_DloFileFromDbg(dbg);
      found = *outDlo != nullptr && *outISym >= 0;
      break;
    }
  }
  ST_EndDbgSearch(&walk);
  return found;
}

}  // namespace

STDbg* ST_DbgFromDloFile(STDloFile* dloFile) {
  if (dloFile == nullptr || dloFile->dnm == nullptr) return nullptr;
  // The record's position in its name map's Dlo Files; a record that is
  // not one of them is reported by the load as a bad index.
  const auto* first = static_cast<const STDloFile*>(*STDnm_TableArrayField(dloFile->dnm, STDNM_DloFiles));
  if (first == nullptr) return nullptr;
  const int64_t position = (int64_t(reinterpret_cast<uintptr_t>(dloFile)) - int64_t(reinterpret_cast<uintptr_t>(first))) /
                           int64_t(sizeof(STDloFile));
  return load(dloFile->dnm, ST_Int64ToIndex(position), kAllTables, kNormalLoad);
}

STDbg* ST_DbgFromLinkLabel(STLinkLabel* label, int loadConfiguration, int loadType) {
  if (label == nullptr) return nullptr;
  return load(label->dnm, label->iDbg, loadConfiguration, loadType);
}

STSym* ST_SymFromLinkLabelLoad(STLinkLabel* label, int loadConfiguration, int loadType) {
  if (label == nullptr) return nullptr;
  if (label->iDbg != -1) {
    if (STDbg* dbg = load(label->dnm, label->iDbg, loadConfiguration, loadType))
      return STDbg_SymFromISym(dbg, label->iSym);
  }
  if (label->llc != ST_LLC_UNDEFINED || label->dnm == nullptr || label->dnm->symTab == nullptr)
    return nullptr;
  STDloFile* dlo = nullptr;
  int iSym = -1;
  if (!find_declaration(label->dnm->symTab, ST_UseNameFromLinkLabel(label), &dlo, &iSym)) return nullptr;
  STDbg* dbg = ST_LoadDloFileFromDloFileInfo(dlo, loadConfiguration, loadType);
  return dbg != nullptr ? STDbg_SymFromISym(dbg, iSym) : nullptr;
}

STSym* ST_SymFromLinkLabel(STLinkLabel* label) {
  return ST_SymFromLinkLabelLoad(label, kAllTables, kNormalLoad);
}

STProc* ST_ProcFromLinkLabelLoad(STLinkLabel* label, int loadConfiguration, int loadType) {
  if (label == nullptr) return nullptr;
  const bool backedByProc = label_flag(label, 18);
  const bool inlined = label_flag(label, 5);
  if (label->llc != ST_LLC_PROCEDURE &&
      !(label->llc == ST_LLC_UNDEFINED && (inlined || backedByProc)))
    return nullptr;
  STDbg* dbg = load(label->dnm, label->iDbg, loadConfiguration, loadType);
  if (dbg == nullptr) return nullptr;
  if (backedByProc) {
    if (loadConfiguration != kConfigurationByMangledName) {
      const STSym* s = STDbg_SymFromISym(dbg, label->iSym);
      if (s == nullptr || s->st != ST_ST_PROCEDURE_BEGIN) return nullptr;
    } else if (STDbg_ProcFromMangledName(dbg, ST_MangledNameFromLinkLabel(label), 0) == nullptr) {
      return nullptr;
    }
  }
  return STDbg_ProcFromProcISym(dbg, label->iSym);
}

STProc* ST_ProcFromLinkLabel(STLinkLabel* label) {
  return ST_ProcFromLinkLabelLoad(label, kAllTables, kNormalLoad);
}

STFile* ST_FileFromSourceFile(STSourceFile* sourceFile, int loadConfiguration, int loadType) {
  if (sourceFile == nullptr) return nullptr;
  STDbg* dbg = load(sourceFile->dnm, sourceFile->iDbg, loadConfiguration, loadType);
  if (dbg == nullptr) return nullptr;
  // Name maps below version 12 name the file's File symbol.
  if (sourceFile->dnm->version < 12) {
    STFile* f = STDbg_FileFromFileISym(dbg, sourceFile->iFile);
    if (f == nullptr) ST_ErrorMessage("[ST_FileFromSourceFile]: OOPS!");
    return f;
  }
  return STDbg_FileFromIFile(dbg, sourceFile->iFile);
}

STFile* ST_FileFromSourceFileDefault(STSourceFile* sourceFile) {
  return ST_FileFromSourceFile(sourceFile, kAllTables, kNormalLoad);
}

STSym* ST_SymFromTypeLoad(STUserType* type, int loadConfiguration, int loadType) {
  if (type == nullptr) return nullptr;
  STDbg* dbg = load(type->dnm, type->iDbg, loadConfiguration, loadType);
  return dbg != nullptr ? STDbg_SymFromISym(dbg, type->iSym) : nullptr;
}

STSym* ST_SymFromType(STUserType* type) { return ST_SymFromTypeLoad(type, kAllTables, kNormalLoad); }

STSym* ST_SymFromCrossReference(const STCrossReferenceHit* hit, STDbg* dbg, int inDbg) {
  if (hit == nullptr || dbg == nullptr) return nullptr;
  if (inDbg) return STDbg_SymFromISym(dbg, hit->iSym);
  STDnm* dnm = dbg->dnm;
  if (dnm == nullptr || hit->iDbg < 0 || hit->iDbg >= *STDnm_TableCountField(dnm, STDNM_DloFiles)) return nullptr;
  STDbg* other = ST_LoadDloFile(dbg->symTab, dnm, hit->iDbg, kAllTables, kNormalLoad);
  return other != nullptr ? STDbg_SymFromISym(other, hit->iSym) : nullptr;
}
