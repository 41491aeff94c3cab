// Cross references by source line: the references on lines of a file in
// its own object and in the objects that include it, the order and
// duplicate removal of file cross-reference records, and whether the
// program has browse information at all.

#include <climits>
#include <cstring>

#include "gen_mem.h"
#include "gen_str.h"
#include "base/st_alloc.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgsym.h"
#include "dbgobj/st_dbgtab.h"
#include "symtab/st_dlaload.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "namemap/st_dnmsort.h"
#include "lookup/st_fileproc.h"
#include "lookup/st_iter.h"
#include "base/st_message.h"
#include "dbgobj/st_objlookup.h"
#include "lookup/st_proc.h"
#include "base/st_string.h"
#include "symtab/st_symtab.h"
#include "xref/st_xref.h"
#include "xref/st_xref_internal.h"

using namespace st_xref;

namespace {

// A list's copySize equals this only when it owns file records; a list of borrowed records is
// created with 0. The sort and duplicate removal test it before they cast items or free names.
constexpr int kFileRecordSize = int(sizeof(STFileCrossReference));
// The loads of including objects and the unload after the walk pass the same value, so the unload
// addresses what this search brought in.
constexpr int kIncludingLoadType = 3;

// The index comes from the pointer's distance to the start of the object's file table. A file
// without an object, or one lying outside that table, gives -1, which callers treat as nothing to
// search.
int32_t file_index(const STFile* file) {
  const STDbg* dbg = file->dbg;
  if (dbg == nullptr) return -1;
  const STDbgSlot& s = dbg->tables[STDBG_FILES];
  const auto* at = static_cast<const STFile*>(s.array);
  if (at == nullptr || file < at || file >= at + s.count) return -1;
  return int32_t(file - at);
}

// The fallback is the largest unsigned value. compare_file_records widens slots to 64 bits, so
// records without a name map slot sort after those with one.
uint32_t slot_of(const STDbg* dbg) {
  return dbg != nullptr && dbg->dnm != nullptr && dbg->dnm->dnmIndex >= 0 ? uint32_t(dbg->dnm->dnmIndex)
                                                                           : 0xFFFFFFFFu;
}

// The use name of symbol iSym of dbg; "" for an index outside the table.
const char* use_name_at(const STDbg* dbg, int32_t iSym) {
  const Syms s = syms_of(dbg);
  if (iSym < 0 || iSym >= s.n) return "";
  return STDbg_StringFromIss(dbg, uint64_t(s.at[iSym].useName));
}

// Items are pointers to records, hence the double indirection. Between two objects only the place
// and the name count, so a header line seen through both collapses to one entry even though its
// iSym differs. Within one object iSym decides, so two symbols at one place stay apart. refType
// takes no part in the order.
int compare_file_records(void*, const void* a, const void* b) {
  const auto* x = *static_cast<const STFileCrossReference* const*>(a);
  const auto* y = *static_cast<const STFileCrossReference* const*>(b);
  if (int c = compare_signed(x->iDnm, y->iDnm)) return c;
  if (int c = compare_signed(x->iSourceFile, y->iSourceFile)) return c;
  if (int c = compare_signed(x->iLine, y->iLine)) return c;
  if (int c = compare_signed(x->iCol, y->iCol)) return c;
  if (x->iDbg != y->iDbg)
    return std::strcmp(x->name != nullptr ? x->name : "", y->name != nullptr ? y->name : "");
  return compare_signed(x->iSym, y->iSym);
}

STFileCrossReference* file_record(const STCrossReferenceList* list, int32_t i) {
  return static_cast<STFileCrossReference*>(list->items[i]);
}

// The Header Symbols of the name map whose source file is iSourceFile (the
// table is ordered by iSourceFile).
template <typename Visit>
void including_objects(STDnm* dnm, int32_t iSourceFile, Visit visit) {
  const int32_t n = *STDnm_TableCountField(dnm, STDNM_HeaderSymbols);
  const auto* at = static_cast<const STHeaderSymbol*>(*STDnm_TableArrayField(dnm, STDNM_HeaderSymbols));
  if (at == nullptr || n <= 0) return;
  // Finds the first entry of the source file. With source files 2, 5, 5, 9 and a search for 5,
  // high drops to 2 and then 1, low rises to 1, and the loop ends on the first 5.
  int32_t low = 0, high = n;
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    if (at[middle].iSourceFile < iSourceFile)
      low = middle + 1;
    else
      high = middle;
  }
  // When the source file is absent, low rests on a larger one or on n, and nothing is visited. A
  // visit that answers false ends the walk.
  for (int32_t i = low; i < n && at[i].iSourceFile == iSourceFile; ++i)
    if (!visit(at[i].iDbg)) return;
}

}  // namespace

int ST_AddFileLineRangeCrossReferences(STDbg* dbg, int32_t iFile, int32_t firstLine, int32_t endLine,
                                       STCrossReferenceList* list, int raw) {
  if (dbg == nullptr || list == nullptr) return 0;
  // Records need a list that owns 40-byte copies (it then frees the names).
  if (!raw && list->copySize != kFileRecordSize) return 0;
  int32_t count = 0;
  // The result holds positions in the Cross References table, not records, so each is resolved
  // through recs below. NULL leaves the list as it was.
  const int32_t* index = ST_CrossReferenceIndexesFromFileLines(dbg, iFile, firstLine, endLine, &count);
  if (index == nullptr) return 0;
  auto* recs = static_cast<STCrossReference*>(dbg->tables[STDBG_CROSSREFERENCES].array);
  const STFile* file = STDbg_FileFromIFile(dbg, iFile);
  for (int32_t i = 0; i < count; ++i) {
    STCrossReference* r = &recs[index[i]];
    if (raw) {
      // The list gets the table's own record, so the entry depends on that table staying loaded.
      STCrossReferenceList_Add(list, r);
      continue;
    }
    STFileCrossReference f{};
    f.iSym = r->iSym;
    f.iFile = r->iFile;
    f.iLine = r->iLine;
    f.iCol = r->iCol;
    f.refType = r->refType;
    f.iDnm = slot_of(dbg);
    f.iDbg = uint32_t(dbg->iDlo);
    f.iSourceFile = file != nullptr ? file->iSourceFile : -1;
    // The name is duplicated because the object may be unloaded before the records are sorted, and
    // the comparison between objects needs it.
    f.name = gen_strdup(use_name_at(dbg, r->iSym));
    // The list's copy takes over the name.
    if (STCrossReferenceList_Add(list, &f) != 0) gen_hook_free(f.name);
  }
  return 0;
}

STCrossReferenceList* ST_CrossReferencesFromFileLineRange(STFile* file, int32_t firstLine, int32_t endLine,
                                                          int raw) {
  if (file == nullptr || firstLine < 0 || firstLine >= endLine) return nullptr;
  // A negative iLineMax sets no limit. With iLineMax 120, a range starting at 120 is refused,
  // while 119 to 200 is accepted.
  if (file->iLineMax >= 0 && file->iLineMax <= firstLine) return nullptr;
  STDbg* dbg = file->dbg;
  const int32_t iFile = file_index(file);
  if (dbg == nullptr || iFile < 0) return nullptr;
  STCrossReferenceList* list = STCrossReferenceList_CreateWithCopySize(dbg, 100, raw ? 0 : kFileRecordSize);
  // With the option off the caller gets an empty list, not NULL.
  if (list == nullptr || !STConfig_GetOption(STFLAG_runtimeDbgSortGeneration)) return list;
  ST_AddFileLineRangeCrossReferences(dbg, iFile, firstLine, endLine, list, raw);
  if (raw) return list;
  STDnm* dnm = dbg->dnm;
  STSymTab* symTab = dbg->symTab != nullptr ? dbg->symTab : (dnm != nullptr ? dnm->symTab : nullptr);
  if (dnm != nullptr && file->iSourceFile >= 0) {
    // The objects that include this source file, each searched once.
    STVector<int32_t> seen;
    seen.reserve(50);
    // Starting with the file's own object keeps it from being searched a second time, since its
    // records were added above.
    seen.push_back(dbg->iDlo);
    const char* fullName = ST_FullNameFromFile(file);
    including_objects(dnm, file->iSourceFile, [&](int32_t iDbg) {
      for (int32_t s : seen)
        if (s == iDbg) return true;
      seen.push_back(iDbg);
      const int32_t nDlo = *STDnm_TableCountField(dnm, STDNM_DloFiles);
      // Answering false here, or after a failed load, ends the whole walk; the records collected
      // so far are still returned.
      if (iDbg < 0 || iDbg >= nDlo) return false;
      STDloFile* record = static_cast<STDloFile*>(*STDnm_TableArrayField(dnm, STDNM_DloFiles)) + iDbg;
      STDbg* other = record->dbg;
      if (other == nullptr) other = ST_LoadDloFile(symTab, dnm, iDbg, 8, kIncludingLoadType);
      if (other == nullptr) return false;
      // File indexes belong to one object, so the same file is found again by its full name in the
      // other object.
      STFile* same = STDbg_FileFromFullName(other, fullName);
      const int32_t iOther = same != nullptr ? file_index(same) : -1;
      if (iOther >= 0) ST_AddFileLineRangeCrossReferences(other, iOther, firstLine, endLine, list, 0);
      return true;
    });
    // The records hold copied fields and their own names, so the sort below does not need these
    // objects.
    if (symTab != nullptr) ST_UnloadTempDloFilesFromLoadType(symTab, kIncludingLoadType);
  }
  // This also frees the names, so the returned records carry NULL there and are identified by iDbg
  // and iSym.
  ST_UniqueFileCrossReferences(list);
  return list;
}

STCrossReferenceList* ST_CrossReferencesFromFileLine(STFile* file, int32_t line, int raw) {
  // Refused because line + 1 would overflow.
  if (line == INT32_MAX) return nullptr;
  return ST_CrossReferencesFromFileLineRange(file, line, line + 1, raw);
}

STCrossReferenceList* ST_CrossReferencesFromProc(STProc* proc) {
  if (proc == nullptr) return nullptr;
  // A missing file or an empty line range gives NULL through the checks of the range search.
  return ST_CrossReferencesFromFileLineRange(ST_FileFromProc(proc), proc->iLine, proc->iLineMax, 1);
}

int ST_SortFileCrossReferences(STCrossReferenceList* list) {
  if (list == nullptr || list->count < 2 || list->items == nullptr || list->copySize != kFileRecordSize)
    return 0;
  // Only the pointers are exchanged; the records stay where they are.
  ST_Sort(nullptr, list->items, list->count, int32_t(sizeof(void*)), compare_file_records, swap_pointers);
  return 0;
}

int ST_UniqueFileCrossReferences(STCrossReferenceList* list) {
  if (list == nullptr || list->count < 1 || list->items == nullptr || list->copySize != kFileRecordSize)
    return 0;
  // A single record needs no comparison, but its name must still be freed.
  if (list->count == 1) {
    gen_free_and_null(&file_record(list, 0)->name);
    return 0;
  }
  ST_SortFileCrossReferences(list);
  // Each name is freed once, when the entry kept after it is found (or at
  // the end), and cleared: later sorts and the clear read them as "".
  int32_t kept = 1;
  // For A, A, B the second A equals the last kept entry and is freed with its name. B differs, so
  // A's name is released, B moves to slot 1 and kept becomes 2.
  for (int32_t i = 1; i < list->count; ++i) {
    void* here = list->items[i];
    list->items[i] = nullptr;
    if (compare_file_records(nullptr, &list->items[kept - 1], &here) == 0) {
      gen_hook_free(static_cast<STFileCrossReference*>(here)->name);
      gen_hook_free(here);
      continue;
    }
    gen_free_and_null(&file_record(list, kept - 1)->name);
    list->items[kept++] = here;
  }
  gen_free_and_null(&file_record(list, kept - 1)->name);
  list->count = kept;
  list->items[kept] = nullptr;
  return 0;
}

int ST_IsCrossReferenceAtFileLineColumn(STSym* sym, STFile* file, int32_t line, int32_t column) {
  if (sym == nullptr || file == nullptr || file->dbg == nullptr) return 1;
  STDbg* dbg = file->dbg;
  const char* name = mangled_of(sym);
  // The symbol may belong to another object, so its counterpart in the file's object is looked up
  // by kind and mangled name.
  const STSym* found = ST_SymFromKindAndMangledName(dbg, sym->st, sym->stm, name);
  if (found == nullptr || found->st != sym->st || found->stm != sym->stm) return 1;
  STList* list = ST_SourcePositionListCreate(dbg->symTab, 100);
  const STCrossReferenceFilter every = make_filter(ST_XREF_EVERY, 0);
  ST_AddCrossReferencesInDbg(dbg, index_of(found), found->st, found->stm, name, &every, list);
  const int64_t length = int64_t(std::strlen(name));
  int answer = 1;
  for (int32_t i = 0; list != nullptr && i < list->count; ++i) {
    const auto* p = static_cast<const STSourcePosition*>(list->items[i]);
    // A five-character name at column 10 covers columns 10 to 14; an empty name covers none. The
    // sum is 64-bit so that it cannot overflow.
    if (p->iLine == line && p->iCol <= column && int64_t(column) < int64_t(p->iCol) + length) {
      answer = 0;
      break;
    }
  }
  ST_SourcePositionListFree(list);
  return answer;
}

int ST_SymTabHasCrossReferences(STSymTab* symTab) {
  if (symTab == nullptr) return 0;
  // 0 means not yet determined, 1 yes and 2 no. The result stays until the field is 0 again.
  if (symTab->crossReferenceCache == 0) {
    bool yes = false, ask = false;
    STDnmSearch c;
    ST_StartDnmSearch(&c, symTab, nullptr, 0);
    while (STDnm* dnm = ST_NextDnmInSearch(&c)) {
      if (c.iDnm == 0) continue;
      // A map below version 29 does not settle the question by its option byte, so it only
      // requests the pass over the debug objects.
      if (dnm->version < 29) {
        ask = true;
      } else if (dnm->optionByteH != 0) {
        yes = true;
        break;
      }
    }
    ST_EndDnmSearch(&c);
    // The objects are walked only when no map answered yes and at least one could not tell; the
    // first with a non-empty Cross References table ends the walk.
    if (!yes && ask) {
      STTableSearch d;
      ST_StartDbgSearch(&d, symTab, nullptr, 2, 1);
      while (STDbg* dbg = ST_NextDbgInSearch(&d)) {
        if (STDbg_TableMaxFromHead(dbg, STDBG_CROSSREFERENCES) > 0) {
          yes = true;
          break;
        }
      }
      ST_EndDbgSearch(&d);
    }
    symTab->crossReferenceCache = yes ? 1 : 2;
  }
  return symTab->crossReferenceCache == 1 ? 1 : 0;
}

int ST_CrossReferenceStub(void*, void*, void*) { return 0; }
