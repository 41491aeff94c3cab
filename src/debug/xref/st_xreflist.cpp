// Cross-reference and source-position lists, the location index, questions
// over all attached name maps and progress reporting.

#include "xref/st_xreflist.h"

#include <climits>
#include <cstring>

#include "gen_mem.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgobj.h"
#include "dbgobj/st_dbgtab.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "namemap/st_dnmsort.h"
#include "lookup/st_fileproc.h"
#include "lookup/st_iter.h"
#include "base/st_message.h"
#include "lookup/st_recdbg.h"
#include "lookup/st_stlookup.h"
#include "base/st_strutil.h"
#include "symtab/st_symtab.h"
#include "xref/st_xref.h"
#include "xref/st_xref_internal.h"

using st_xref::compare_signed;
using st_xref::swap_pointers;

// The size argument is part of the callback's signature and is ignored: the elements are always
// single pointers.
void st_xref::swap_pointers(void* a, void* b, size_t) {
  void** x = static_cast<void**>(a);
  void** y = static_cast<void**>(b);
  void* t = *x;
  *x = *y;
  *y = t;
}

namespace {

// Storage for n items and the NULL after them.
void reserve_items(STList* list, int n) {
  // A list for 100 items gets 101 slots, all NULL from calloc, and its capacity counts the extra
  // one. If the allocation fails, the list keeps the state it had before the call.
  if (n < 0) return;
  void** items = static_cast<void**>(gen_hook_calloc(uint64_t(n) + 1, sizeof(void*)));
  if (items == nullptr) return;
  list->items = items;
  list->capacity = n + 1;
}

// Drops the entries at and after count (the caller freed or moved them) and
// NULL-terminates the list there.
void truncate_list(STList* list, int32_t count) {
  // The final write needs count to be below the capacity. That holds when a list is shortened,
  // since reserve_items sets aside a slot for the NULL.
  for (int32_t i = count; i < list->count; ++i) list->items[i] = nullptr;
  list->count = count;
  if (list->items != nullptr) list->items[count] = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Cross-reference lists

STCrossReferenceList* STCrossReferenceList_CreateWithCopySize(STDbg* dbg, int n, int copySize) {
  // A NULL dbg is allowed and gives a list without an owning symbol table;
  // STCrossReferenceList_SymFromIndex then answers NULL for its entries.
  auto* list = static_cast<STCrossReferenceList*>(gen_hook_calloc(1, sizeof(STCrossReferenceList)));
  if (list == nullptr) return nullptr;
  STList_InitWithCopySize(dbg != nullptr ? dbg->symTab : nullptr, list, copySize);
  list->dbg = dbg;
  reserve_items(list, n);
  return list;
}

STCrossReferenceList* STCrossReferenceList_Create(STDbg* dbg, int n) {
  return STCrossReferenceList_CreateWithCopySize(dbg, n, 0);
}

int STCrossReferenceList_Clear(STCrossReferenceList* list) {
  if (list == nullptr) return -1;
  // File cross-reference records own a copy of their symbol's name.
  if (list->copySize == int(sizeof(STFileCrossReference)) && list->items != nullptr) {
    // The record type is recognised by its copy size alone, so a list of other records must not
    // use the size of STFileCrossReference. The names are freed first, while the records can still
    // be reached through the list.
    for (int32_t i = 0; i < list->count; ++i) {
      auto* r = static_cast<STFileCrossReference*>(list->items[i]);
      if (r != nullptr) gen_free_and_null(&r->name);
    }
  }
  return STList_Clear(list);
}

// Clears before freeing the list itself, so the names and entries are released while the list
// still leads to them. A NULL list counts as success here, while STCrossReferenceList_Clear
// answers -1 for it.
int STCrossReferenceList_Free(STCrossReferenceList* list) {
  if (list == nullptr) return 0;
  STCrossReferenceList_Clear(list);
  gen_hook_free(list);
  return 0;
}

int STCrossReferenceList_Add(STCrossReferenceList* list, void* record) {
  return STList_DataAdd(list, record);
}

int STCrossReferenceList_SortByISym(STCrossReferenceList*) {
  ST_UnimplementedMessage("[STCrossReferenceList_SortByISym]");
  return 1;
}

STSym* STCrossReferenceList_SymFromIndex(const STCrossReferenceList* list, int i) {
  const void* element = ST_ListElementGet(list, i);
  if (element == nullptr || list->dbg == nullptr) return nullptr;
  int32_t iSym;
  // Only the first four bytes of the element are read, as a symbol index. Any record type kept in
  // such a list must therefore begin with its iSym. The memcpy makes this work whatever the
  // element's real type is.
  std::memcpy(&iSym, element, sizeof iSym);
  return STDbg_SymFromISym(list->dbg, iSym);
}

// Reduces labels to those whose symbol occurs in xrefs: mark all of them, take the mark off the
// referenced ones, then remove whatever is still marked. Labels A, B and C with references to B
// alone leave just B.
int ST_KeepLinkLabelsOfCrossReferenceList(STList* labels, const STCrossReferenceList* xrefs,
                                          int keepIfEmpty) {
  if (labels == nullptr || xrefs == nullptr || labels->items == nullptr) return 0;
  int already = 0;
  ST_CountMarkedLinkLabels(labels, &already);
  // Marks already present belong to some other operation, and marking everything here would mix
  // with them. The list is left as it is and 6 is returned.
  if (already != 0) return 6;
  ST_MarkLinkLabels(labels);
  // The mark is bit 6 of a label's last flag byte (st_fileproc.h): a label
  // of a referenced symbol loses it.
  constexpr uint8_t kMark = 64;
  int referenced = 0;
  for (int32_t i = 0; i < xrefs->count; ++i) {
    STLinkLabel* label = ST_LinkLabelFromSym(STCrossReferenceList_SymFromIndex(xrefs, i));
    // A label without the mark is either outside the list or was handled by an earlier reference,
    // so referenced counts each label once.
    if (label == nullptr || (label->flags[3] & kMark) == 0) continue;
    label->flags[3] = uint8_t(label->flags[3] & ~kMark);
    ++referenced;
  }
  // With keepIfEmpty set and no label referenced, the marks are taken back and the list stays
  // whole. Without it, the same case would remove every marked label.
  if (keepIfEmpty && referenced == 0) {
    ST_ClearLinkLabelMarks(labels, 0);
    return 0;
  }
  // The labels still marked are those of no referenced symbol.
  ST_RemoveMarkedLinkLabels(labels);
  return 0;
}

// ---------------------------------------------------------------------------
// Source-position lists

STList* ST_SourcePositionListCreate(STSymTab* symTab, int n) {
  // The copy size makes the entries copies that belong to the list, which is why
  // ST_UniqueSourcePositionList frees the duplicates it drops. If storage for n items can't be
  // had, the list is still returned, only without reserved slots.
  STList* list = STList_CreateWithCopySize(symTab, int(sizeof(STSourcePosition)));
  if (list != nullptr) reserve_items(list, n);
  return list;
}

int ST_SourcePositionListFree(STList* list) { return STList_Free(list); }
int ST_SourcePositionListClear(STList* list) { return STList_Clear(list); }

int ST_SourcePositionListAdd(STList* list, const STSourcePosition* position) {
  return STList_DataAdd(list, const_cast<STSourcePosition*>(position));
}

namespace {

// Stricter than compare_positions, which ignores word and compares files by relative name. Two
// positions that differ only in word both get past ST_SourcePositionListAddUnique, but
// ST_UniqueSourcePositionList keeps one of them.
bool same_position(const STSourcePosition* a, const STSourcePosition* b) {
  return a->iDnm == b->iDnm && a->iSourceFile == b->iSourceFile && a->iLine == b->iLine &&
         a->iCol == b->iCol && a->kind == b->kind && a->word == b->word;
}

// The relative name of a position's source file; "" when its slot or index
// names none.
const char* rel_name_of(STSymTab* symTab, const STSourcePosition* p) {
  // The slot and the table are checked before the map is read, so a position with a stale or
  // damaged index sorts under the empty name instead of reading outside the arrays.
  if (symTab == nullptr || p->iDnm >= uint32_t(symTab->numDnms) || symTab->dnms == nullptr)
    return "";
  STDnm* dnm = symTab->dnms[p->iDnm];
  if (dnm == nullptr || p->iSourceFile < 0 ||
      p->iSourceFile >= *STDnm_TableCountField(dnm, STDNM_Files))
    return "";
  return ST_RelNameFromSourceFile(ST_SourceFileFromIDnmAndISourceFile(symTab, int(p->iDnm),
                                                                      p->iSourceFile));
}

// Orders by kind, relative file name, name map, line and column. The arguments point to list
// slots, hence the double indirection, and ctx is the symbol table needed to turn file indexes
// into names. A result of 0 is also what ST_UniqueSourcePositionList takes as a duplicate, so a
// change to these keys changes which entries are dropped.
int compare_positions(void* ctx, const void* a, const void* b) {
  auto* symTab = static_cast<STSymTab*>(ctx);
  const auto* x = *static_cast<const STSourcePosition* const*>(a);
  const auto* y = *static_cast<const STSourcePosition* const*>(b);
  if (int c = compare_signed(int32_t(x->kind), int32_t(y->kind))) return c;
  if (int c = ST_PathCaseCmp(rel_name_of(symTab, x), rel_name_of(symTab, y))) return c;
  if (int c = compare_signed(int32_t(x->iDnm), int32_t(y->iDnm))) return c;
  if (int c = compare_signed(x->iLine, y->iLine)) return c;
  return compare_signed(x->iCol, y->iCol);
}

}  // namespace

// Compares the new position with each entry, so filling a long list this way takes quadratic time;
// adding freely and calling ST_UniqueSourcePositionList once avoids that. Returns 1 when the
// position is already there and -1 for a NULL list.
int ST_SourcePositionListAddUnique(STList* list, const STSourcePosition* position) {
  if (list == nullptr) return -1;
  if (position != nullptr)
    for (int32_t i = 0; i < list->count; ++i)
      if (same_position(static_cast<const STSourcePosition*>(list->items[i]), position)) return 1;
  return ST_SourcePositionListAdd(list, position);
}

int ST_SortSourcePositionList(STList* list) {
  if (list == nullptr || list->count < 2 || list->items == nullptr) return 0;
  // The owner is passed as context because compare_positions needs the symbol table to look up
  // file names.
  ST_Sort(list->owner, list->items, list->count, int32_t(sizeof(void*)), compare_positions,
          swap_pointers);
  return 0;
}

int ST_UniqueSourcePositionList(STList* list) {
  if (list == nullptr || list->count < 2 || list->items == nullptr || list->copySize == -1) return 0;
  ST_SortSourcePositionList(list);
  // Entries before kept are distinct and in order. Since the list is sorted, comparing with the
  // last kept entry is enough. For A, A, B the second A is dropped, B moves to slot 1 and kept
  // ends at 2.
  int32_t kept = 1;
  for (int32_t i = 1; i < list->count; ++i) {
    void* here = list->items[i];
    // The slot is emptied as its pointer is taken out, so no pointer stands in two slots after an
    // entry has moved down.
    list->items[i] = nullptr;
    if (compare_positions(list->owner, &list->items[kept - 1], &here) == 0) {
      // Only lists with a positive copy size own their entries; in others the dropped pointer
      // still belongs to someone else.
      if (list->copySize > 0) gen_hook_free(here);
      continue;
    }
    list->items[kept++] = here;
  }
  truncate_list(list, kept);
  return 0;
}

// ---------------------------------------------------------------------------
// Location index

namespace {

// A view of the object's own table: nothing here is owned, and the pointer holds only as long as
// that table is not replaced.
struct XrefTable {
  const STCrossReference* at;
  int32_t n;
};

XrefTable xrefs_of(const STDbg* dbg) {
  const STDbgSlot& s = dbg->tables[STDBG_CROSSREFERENCES];
  // A missing or empty table gives n = 0, so callers need to test only the count.
  if (s.array == nullptr || s.count <= 0) return {nullptr, 0};
  return {static_cast<const STCrossReference*>(s.array), s.count};
}

// Compares two record indexes by the records they name, which reach it through ctx, so sorting
// moves the indexes and leaves the records in place. File and line must stay the leading keys,
// because the binary search in ST_CrossReferenceIndexesFromFileLines relies on them. Symbol and
// reference type settle ties at the same location.
int compare_locations(void* ctx, const void* a, const void* b) {
  const auto* records = static_cast<const STCrossReference*>(ctx);
  const STCrossReference& x = records[*static_cast<const int32_t*>(a)];
  const STCrossReference& y = records[*static_cast<const int32_t*>(b)];
  if (int c = compare_signed(x.iFile, y.iFile)) return c;
  if (int c = compare_signed(x.iLine, y.iLine)) return c;
  if (int c = compare_signed(x.iCol, y.iCol)) return c;
  if (int c = compare_signed(x.iSym, y.iSym)) return c;
  return compare_signed(x.refType, y.refType);
}

void swap_words(void* a, void* b, size_t) {
  int32_t* x = static_cast<int32_t*>(a);
  int32_t* y = static_cast<int32_t*>(b);
  const int32_t t = *x;
  *x = *y;
  *y = t;
}

}  // namespace

// The index lives in table 15, which no file stores: a read of more of the
// object keeps it (the whole-object check leaves that table out).

namespace {

// The index of dbg when it is current for its Cross References; else NULL.
const int32_t* current_index(const STDbg* dbg, int32_t records) {
  const STDbgSlot& s = dbg->tables[STDBG_REFERENCES];
  // An index counts as current when it has as many entries as there are records. Code that changes
  // records without changing their number has to call ST_BuildCrossReferenceLocationIndex itself.
  if (s.array == nullptr || records == 0 || s.count != records) return nullptr;
  return static_cast<const int32_t*>(s.array);
}

}  // namespace

// Returns 0 in every case. Whether an index exists afterwards is found out with current_index, as
// the lookup below does.
int ST_BuildCrossReferenceLocationIndex(STDbg* dbg) {
  if (dbg == nullptr) return 0;
  const XrefTable x = xrefs_of(dbg);
  if (x.n == 0) return 0;
  // This is a reference to the slot, not a copy, so s.array is read after the resize and gives the
  // new storage.
  STDbgSlot& s = dbg->tables[STDBG_REFERENCES];
  if (STDbg_TableSetSize(dbg, STDBG_REFERENCES, x.n) != 0 || s.array == nullptr) {
    // With a count of 0 the slot can't pass for a current index, so a failed resize is not
    // mistaken for a finished one.
    s.count = 0;
    return 0;
  }
  auto* index = static_cast<int32_t*>(s.array);
  // Starts with each record at its own place, then sorts. Records at (file, line) (2,5), (1,9) and
  // (1,3) turn the indexes 0, 1, 2 into 2, 1, 0.
  for (int32_t i = 0; i < x.n; ++i) index[i] = i;
  ST_Sort(const_cast<STCrossReference*>(x.at), index, x.n, int32_t(sizeof(int32_t)),
          compare_locations, swap_words);
  return 0;
}

// Finds the records of one file with firstLine <= line < endLine and returns a pointer to the
// first of their indexes, with their number in count. The pointer leads into the object's own
// index table: it is not to be freed, and a rebuild makes it stale. No match, or an empty line
// range, gives NULL and a count of 0.
const int32_t* ST_CrossReferenceIndexesFromFileLines(STDbg* dbg, int32_t iFile, int32_t firstLine,
                                                     int32_t endLine, int32_t* count) {
  if (count != nullptr) *count = 0;
  if (dbg == nullptr) return nullptr;
  const XrefTable x = xrefs_of(dbg);
  if (x.n == 0) return nullptr;
  // Built on first use, and again when the records were read anew.
  if (current_index(dbg, x.n) == nullptr) ST_BuildCrossReferenceLocationIndex(dbg);
  // Asked again after the build, which can fail without saying so in its return value.
  const int32_t* index = current_index(dbg, x.n);
  if (index == nullptr) return nullptr;
  auto rec = [&](int32_t p) -> const STCrossReference& { return x.at[index[p]]; };
  auto inside = [&](int32_t p) {
    const STCrossReference& r = rec(p);
    return r.iFile == iFile && r.iLine >= firstLine && r.iLine < endLine;
  };
  int32_t low = 0;
  int32_t high = x.n - 1;
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    const STCrossReference& r = rec(middle);
    if (r.iFile < iFile) {
      low = middle + 1;
    } else if (r.iFile > iFile || r.iLine >= endLine) {
      high = middle - 1;
    } else if (r.iLine < firstLine) {
      low = middle + 1;
    } else {
      // The search may land anywhere among the matches. They lie side by side in the sorted index,
      // so widening in both directions finds them all, in time proportional to their number.
      int32_t first = middle;
      int32_t last = middle;
      while (first > 0 && inside(first - 1)) --first;
      while (last + 1 < x.n && inside(last + 1)) ++last;
      if (count != nullptr) *count = last - first + 1;
      return index + first;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Questions over all attached name maps

namespace {

// Calls visit(dnm) for each name map of start's search order (slot 0 left
// out unless withSlot0) until it answers true.
template <typename Visit>
void for_each_dnm(STSymTab* symTab, const STContext* start, bool withSlot0, Visit visit) {
  if (symTab == nullptr) return;
  STDnmSearch c;
  ST_StartDnmSearch(&c, symTab, start, 0);
  while (STDnm* dnm = ST_NextDnmInSearch(&c)) {
    // The slot number comes from the search cursor, because the visit order need not begin with
    // slot 0.
    if (!withSlot0 && c.iDnm == 0) continue;
    // Leaves the loop with break rather than return, so that the search is ended below on an early
    // stop too.
    if (visit(dnm)) break;
  }
  ST_EndDnmSearch(&c);
}

// A header field of the first name map; 0 when there is none.
template <typename Field>
auto first_dnm_field(STSymTab* symTab, Field field) {
  // The value is zero-initialized, and that is the answer when no map is visited. The call inside
  // decltype is not evaluated; it only supplies the type.
  decltype(field(static_cast<STDnm*>(nullptr))) value{};
  for_each_dnm(symTab, nullptr, false, [&](STDnm* dnm) {
    value = field(dnm);
    return true;
  });
  return value;
}

int32_t table_sum(STSymTab* symTab, int t) {
  // Summed in 64 bits and capped at the end: two maps with 1,500,000,000 entries each give
  // 2147483647 instead of overflowing. Negative counts are left out. Slot 0 takes part here,
  // unlike in the other questions below.
  int64_t sum = 0;
  for_each_dnm(symTab, nullptr, true, [&](STDnm* dnm) {
    const int32_t n = *STDnm_TableCountField(dnm, t);
    if (n > 0) sum += n;
    return false;
  });
  return sum > INT32_MAX ? INT32_MAX : int32_t(sum);
}

GAdr first_valid_text_adr(STSymTab* symTab, const STContext* start, bool b) {
  // Stays invalid when no map has a valid address, so callers test the result with gadr_is_valid.
  GAdr found = gadr_invalid();
  for_each_dnm(symTab, start, false, [&](STDnm* dnm) {
    const GAdr& a = b ? dnm->textAdrB : dnm->textAdrA;
    if (!gadr_is_valid(&a)) return false;
    found = a;
    return true;
  });
  return found;
}

}  // namespace

// Answers 1 as well when there are no name maps or symTab is NULL. Slot 0 is left out, so this can
// be 1 while ST_NumSectionsFromSymTab, which includes that slot, is positive.
int ST_SymTabHasNoSections(STSymTab* symTab) {
  bool any = false;
  for_each_dnm(symTab, nullptr, false, [&](STDnm* dnm) {
    any = *STDnm_TableCountField(dnm, STDNM_Sections) > 0;
    return any;
  });
  return any ? 0 : 1;
}

// This and the next three read the first map outside slot 0 only; later maps with other values
// have no influence.
int ST_EndianFlagFromSymTab(STSymTab* symTab) {
  return first_dnm_field(symTab, [](STDnm* d) { return d != nullptr ? int(d->endianFlag) : 0; });
}
int ST_OptionByteDFromSymTab(STSymTab* symTab) {
  return first_dnm_field(symTab, [](STDnm* d) { return d != nullptr ? int(d->optionByteD) : 0; });
}
int ST_OptionByteEFromSymTab(STSymTab* symTab) {
  return first_dnm_field(symTab, [](STDnm* d) { return d != nullptr ? int(d->optionByteE) : 0; });
}
uint32_t ST_ExecMtimeFromSymTab(STSymTab* symTab) {
  return first_dnm_field(symTab, [](STDnm* d) { return d != nullptr ? d->execMtime : 0u; });
}

// Unlike the readers of a single header above, this one goes on through the maps until one has the
// byte set.
int ST_SymTabHasOptionByteA(STSymTab* symTab) {
  bool any = false;
  for_each_dnm(symTab, nullptr, false, [&](STDnm* dnm) {
    any = dnm->optionByteA != 0;
    return any;
  });
  return any ? 1 : 0;
}

GAdr ST_TextAdrAFromSymTab(STSymTab* symTab, const STContext* start) {
  return first_valid_text_adr(symTab, start, false);
}
GAdr ST_TextAdrBFromSymTab(STSymTab* symTab, const STContext* start) {
  return first_valid_text_adr(symTab, start, true);
}

int32_t ST_NumSectionsFromSymTab(STSymTab* symTab) { return table_sum(symTab, STDNM_Sections); }
int32_t ST_NumSourceFilesFromSymTab(STSymTab* symTab) { return table_sum(symTab, STDNM_Files); }
int32_t ST_NumDloFilesFromSymTab(STSymTab* symTab) { return table_sum(symTab, STDNM_DloFiles); }

int32_t ST_NumProcLinkLabelsFromSymTab(STSymTab* symTab) {
  if (symTab == nullptr) return 0;
  STTableSearch c;
  ST_StartLinkLabelSearch(&c, symTab, nullptr, 0);
  int32_t n = 0;
  while (ST_NextProcLinkLabelInSearch(&c) != nullptr) ++n;
  if (STConfig_GetOption(STFLAG_FixSymTabScan)) ST_EndLinkLabelSearch(&c);
  return n;
}

// Without anyA a label should have flag bit 2 set, and without anyB it should have bit 0 clear. If
// both are waived, the first label wins. If neither is, the first label meeting both ends the
// search. With flags 1, 5, 0, 4 that is the fourth; without it the second would be taken, as the
// first with bit 2.
STProc* ST_ProcFromPreferredLabel(STSymTab* symTab, const STContext* start, int anyA, int anyB) {
  if (symTab == nullptr) return nullptr;
  STTableSearch c;
  ST_StartLinkLabelSearch(&c, symTab, start, 0);
  STLinkLabel* taken = nullptr;
  STLinkLabel* preferred = nullptr;  // the first with flag bit 2 set
  STLinkLabel* plain = nullptr;      // the first with flag bit 0 clear
  while (STLinkLabel* label = ST_NextProcLinkLabelInSearch(&c)) {
    if (anyA && anyB) {
      taken = label;
      break;
    }
    const bool bit2 = (label->flags[0] & 4) != 0;
    const bool bit0 = (label->flags[0] & 1) != 0;
    // These two are fallbacks, noted once at their first occurrence. When just one wish is waived,
    // only the other's fallback can be filled, and the loop runs through all labels.
    if (!anyA && preferred == nullptr && bit2) preferred = label;
    if (!anyB && plain == nullptr && !bit0) plain = label;
    if (!anyA && !anyB && bit2 && !bit0) {
      taken = label;
      break;
    }
  }
  ST_EndLinkLabelSearch(&c);
  // Bit 2 outweighs bit 0: a label with bit 2 set is taken even if its bit 0 is set too.
  if (taken == nullptr) taken = preferred != nullptr ? preferred : plain;
  return taken != nullptr ? ST_ProcFromLinkLabel(taken) : nullptr;
}

// ---------------------------------------------------------------------------
// Progress

namespace {

// The word belongs to the callback, which gets its address on each call and may keep its own state
// there. A non-zero stop is the callback's request to end the work.
struct ProgressState {
  STProgressFcn fcn = nullptr;
  uint64_t word = 0;
  int stop = 0;
};

ProgressState& progress() {
  // One state serves the whole process, and access to its fields is not locked, so two searches
  // that report at once would share the callback, word and stop.
  static ProgressState state;
  return state;
}

}  // namespace

// Installs a callback with a fresh state. The old word is overwritten without a disposer, so
// ST_EndProgress has to run first if that word holds something to be released.
void ST_SetProgressFcn(STProgressFcn fcn) {
  ProgressState& p = progress();
  p.fcn = fcn;
  p.word = 0;
  p.stop = 0;
}

int ST_Progress(int done, int total, const char* text) {
  ProgressState& p = progress();
  // A stop request sticks: once the callback has answered non-zero it is not called again, and
  // later calls repeat that answer until the state is reset. Without a callback the work simply
  // goes on.
  if (p.stop != 0 || p.fcn == nullptr) return p.stop;
  p.stop = p.fcn(done, total, text, &p.word);
  return p.stop;
}

// Reports the stop value the run ended with and resets the state for the next one. The disposer
// runs only if a callback was installed and left a non-zero word.
int ST_EndProgress(STProgressDisposer disposer) {
  ProgressState& p = progress();
  const int stop = p.stop;
  if (p.fcn != nullptr && p.word != 0 && disposer != nullptr) disposer(&p.word);
  p.fcn = nullptr;
  p.word = 0;
  p.stop = 0;
  return stop;
}

int ST_DefaultProgressFcn(int done, int total, const char* text, uint64_t*) {
  if (total < 0) ST_WarningMessage("[ST_DefaultProgressFcn] bad workTotal (%d, %d)", done, total);
  // The values -2 and -3 are the start and end marks sent by ST_MemberCrossReferencesFromSym, so
  // they are exempt from the range check. A call with (5, 3) warns, one with (-2, 0) does not.
  // Warnings do not stop the work, as the result is 0 either way.
  if (done != -2 && done != -3 && (done < 0 || done > total))
    ST_WarningMessage("[ST_DefaultProgressFcn] bad progress level (%d, %d)", done, total);
  if (STConfig_GetOption(STFLAG_reportProgress))
    ST_InfoMessage("progress: (%d/%d)\t%s", done, total, text != nullptr ? text : "");
  return 0;
}
