// Type records of symbols, source-file records of a debug object's files,
// the procedures of a file, Parent-Class flags, paired sections, and the
// type-record and link-label lists with their orders and mark filters.

#include "lookup/st_fileproc.h"

#include <cstring>

#include "gen_mem.h"
#include "base/st_alloc.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgsym.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmacc.h"
#include "namemap/st_dnmlookup.h"
#include "namemap/st_dnmrec.h"
#include "namemap/st_dnmsort.h"
#include "base/st_list.h"
#include "base/st_message.h"
#include "base/st_string.h"
#include "base/st_strutil.h"
#include "lookup/st_recname.h"

namespace {

// ---------------------------------------------------------------------------
// Records

template <typename T>
T* table(const STDbg* dbg, int t, int32_t* count) {
  *count = dbg->tables[t].count;
  // The table array is untyped, so T must be the record type that table t really holds; nothing
  // here checks that. The count is handed out even when the array is null, so callers test the
  // pointer before using either.
  return static_cast<T*>(dbg->tables[t].array);
}

// The file's own index in its object's Files table, -1 when it is not in it.
int32_t file_index(const STFile* file) {
  if (file == nullptr || file->dbg == nullptr) return -1;
  int32_t n = 0;
  const STFile* files = table<STFile>(file->dbg, STDBG_FILES, &n);
  // Subtracting pointers has meaning only inside one array, so the bounds are tested first. A copy
  // of a file record kept outside the table gives -1, and walk then finds no procedure for it.
  if (files == nullptr || file < files || file >= files + n) return -1;
  return int32_t(file - files);
}

// The procedure's index in its object's Procs table, -1 when not in it.
int32_t proc_index(const STDbg* dbg, const STProc* proc) {
  if (proc == nullptr || dbg == nullptr) return -1;
  int32_t n = 0;
  const STProc* procs = table<STProc>(dbg, STDBG_PROCS, &n);
  if (procs == nullptr || proc < procs || proc >= procs + n) return -1;
  return int32_t(proc - procs);
}

// The candidate range [first, last] of a file's procedures; false when it
// is empty or an end of it cannot be read.
bool proc_range(const STFile* file, int32_t* first, int32_t* last) {
  if (file == nullptr || file->dbg == nullptr) return false;
  // iProcMax is one past the end: iProc 10 with iProcMax 14 gives first 10 and last 13, and equal
  // values mean an empty range.
  if (file->iProc < 0 || file->iProcMax <= file->iProc) return false;
  STDbg* dbg = file->dbg;
  // Only the two ends are probed. A record between them that cannot be read does not void the
  // range; candidate passes over it.
  if (STDbg_ProcFromIProc(dbg, file->iProc) == nullptr) return false;
  if (STDbg_ProcFromIProc(dbg, file->iProcMax - 1) == nullptr) return false;
  *first = file->iProc;
  *last = file->iProcMax - 1;
  return true;
}

// Lying in the range is not enough to belong to the file: a record there may carry another iFile
// and is then skipped. With qvd3 set, equal iLineStab and iLineStabMax mean that the procedure has
// no line stabs, which rules it out too.
STProc* candidate(const STFile* file, int32_t self, int32_t i) {
  STProc* p = STDbg_ProcFromIProc(file->dbg, i);
  if (p == nullptr || p->iFile != self) return nullptr;
  if (STConfig_GetOption(STFLAG_qvd3) != 0 && p->iLineStab == p->iLineStabMax) return nullptr;
  return p;
}

// Walks from i by step within [first, last], answering the first candidate.
STProc* walk(const STFile* file, int32_t i, int step) {
  int32_t first = 0, last = 0;
  if (!proc_range(file, &first, &last)) return nullptr;
  const int32_t self = file_index(file);
  if (self < 0) return nullptr;
  // A start outside the range is moved to the near end only when step leads into the range. For 10
  // to 13, i = 6 with step 1 starts at 10, i = 6 with step -1 gives NULL, and i = 20 with step -1
  // starts at 13.
  if (i < first) {
    if (step < 0) return nullptr;
    i = first;
  }
  if (i > last) {
    if (step > 0) return nullptr;
    i = last;
  }
  for (; i >= first && i <= last; i += step)
    if (STProc* p = candidate(file, self, i)) return p;
  return nullptr;
}

}  // namespace

STUserType* ST_TypeRecordFromSym(const STSym* sym) {
  if (sym == nullptr || sym->dbg == nullptr || sym->dbg->dnm == nullptr) return nullptr;
  STDbg* dbg = sym->dbg;
  STDnm* dnm = dbg->dnm;
  const char* mangled = ST_MangledNameFromSym(sym);
  // The lookup by name is limited to the symbol's own kind, sm->stm style records of other kinds
  // being left out. A miss is not final, as the record may still be found by position below.
  if (STUserType* t = STDnm_TypeFromMangledName(dnm, mangled, 0, sym->stm)) return t;
  const int iSym = STDbg_ISymFromSym(dbg, sym);
  if (iSym < 0) return nullptr;
  STUserType* types = static_cast<STUserType*>(*STDnm_TableArrayField(dnm, STDNM_Types));
  const int32_t n = *STDnm_TableCountField(dnm, STDNM_Types);
  // An iSym counts within one debug object only, so iDbg has to match as well; the same iSym can
  // occur in another object. This pass is linear in the size of the Types table.
  for (int32_t i = 0; types != nullptr && i < n; ++i)
    if (types[i].iDbg == dbg->iDlo && types[i].iSym == iSym) return &types[i];
  return nullptr;
}

// ---------------------------------------------------------------------------
// Source-file records

STSourceFile* ST_SourceFileFromFile(const STFile* file) {
  if (file == nullptr || file->dbg == nullptr || file->dbg->dnm == nullptr) return nullptr;
  return STDnm_SourceFileFromISourceFile(file->dbg->dnm, file->iSourceFile);
}

const char* ST_BaseNameFromFile(const STFile* file) {
  return file == nullptr ? "" : STDbg_StringFromIss(file->dbg, uint64_t(file->baseName));
}
const char* ST_RelNameFromFile(const STFile* file) {
  return file == nullptr ? "" : STDbg_StringFromIss(file->dbg, uint64_t(file->relName));
}
const char* ST_FullNameFromFile(const STFile* file) {
  return file == nullptr ? "" : STDbg_StringFromIss(file->dbg, uint64_t(file->fullName));
}
const char* ST_BestNameFromFile(const STFile* file) {
  // The first character is read without a null test, so this relies on the string lookup giving a
  // real string, empty when there is no full name. For a NULL file both accessors give "".
  const char* full = ST_FullNameFromFile(file);
  return *full != 0 ? full : ST_RelNameFromFile(file);
}

namespace {
constexpr uint8_t kSourceStateShift = 2;
constexpr uint8_t kSourceStateMask = 7u << kSourceStateShift;
}  // namespace

// The state sits in bits 2 to 4 of memoryFlags: 0x14 masked with 0x1C and shifted right by 2 gives
// 5. A stored state can be 2 as well, so that result does not tell whether a record exists.
int ST_SourceStateFromFile(const STFile* file) {
  const STSourceFile* sf = ST_SourceFileFromFile(file);
  return sf == nullptr ? 2 : (sf->memoryFlags & kSourceStateMask) >> kSourceStateShift;
}

int ST_SetSourceStateOfFile(const STFile* file, int value) {
  STSourceFile* sf = ST_SourceFileFromFile(file);
  if (sf == nullptr) return 1;
  // The old state is cleared before the new one is put in, and the other five bits survive. With
  // memoryFlags 0xFF and value 9, the value is cut to 1 and the byte becomes 0xE7.
  sf->memoryFlags = uint8_t((sf->memoryFlags & ~kSourceStateMask) |
                            ((uint32_t(value) & 7u) << kSourceStateShift));
  return 0;
}

uint64_t ST_SourceFileWordFromFile(const STFile* file) {
  const STSourceFile* sf = ST_SourceFileFromFile(file);
  return sf == nullptr ? 0 : uint64_t(reinterpret_cast<uintptr_t>(sf->ownedValue));
}

STDbg* ST_DbgFromFile(const STFile* file) { return file == nullptr ? nullptr : file->dbg; }

int ST_IDbgFromFile(const STFile* file) {
  return file == nullptr || file->dbg == nullptr ? -1 : file->dbg->iDlo;
}

int ST_HasTable4FromFile(const STFile* file) {
  return file != nullptr && file->dbg != nullptr && file->dbg->head[4].offset != 0 ? 1 : 0;
}
int ST_HasNoTable4FromFile(const STFile* file) { return ST_HasTable4FromFile(file) ? 0 : 1; }
// The table test also covers a NULL file, so it must stay ahead of the range test. No procedure is
// read here: the answer can be 1 while ST_FirstProcFromFile still gives NULL because no candidate
// passes.
int ST_HasProcsWithTable4FromFile(const STFile* file) {
  return ST_HasTable4FromFile(file) && file->iProc >= 0 && file->iProcMax > file->iProc ? 1 : 0;
}

int ST_DloFlag4FromFile(const STFile* file) {
  if (file == nullptr || file->dbg == nullptr || file->dbg->dloFile == nullptr) return 0;
  return ST_FlagBytesTestFileBit(STDloFileFlagMap, file->dbg->dloFile->flags, 4) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Procedures of a file

STProc* ST_FirstProcFromFile(const STFile* file) {
  return file == nullptr ? nullptr : walk(file, file->iProc, 1);
}
// The walk goes down from the last index of the half-open range, so the result is the highest
// candidate by table index, not by line or address.
STProc* ST_LastProcFromFile(const STFile* file) {
  return file == nullptr ? nullptr : walk(file, file->iProcMax - 1, -1);
}
// The position is worked out from the address of proc, which must therefore point into the Procs
// table of the file's own object; a copy ends the iteration with NULL. The procedure itself need
// not belong to the file.
STProc* ST_NextProcFromFile(const STFile* file, const STProc* proc) {
  if (file == nullptr) return nullptr;
  const int32_t i = proc_index(file->dbg, proc);
  return i < 0 ? nullptr : walk(file, i + 1, 1);
}
STProc* ST_PrevProcFromFile(const STFile* file, const STProc* proc) {
  if (file == nullptr) return nullptr;
  const int32_t i = proc_index(file->dbg, proc);
  return i < 0 ? nullptr : walk(file, i - 1, -1);
}

// ---------------------------------------------------------------------------
// Parent-Class flags

uint8_t ST_FlagsBitsFromByte(uint8_t byte, uint8_t mask) { return uint8_t(byte & mask); }
// This and the three accessors below give the bits in place, not shifted to 0 or 1. The byte 0x16
// yields access 2, virtual 4, indirect 0 and hidden 16, so test them for non-zero rather than
// comparing with 1.
uint8_t ST_AccessFromParentFlags(uint8_t byte) {
  return ST_FlagsBitsFromByte(byte, ST_PARENT_ACCESS_MASK);
}
uint8_t ST_IsVirtualFromParentFlags(uint8_t byte) {
  return ST_FlagsBitsFromByte(byte, ST_PARENT_VIRTUAL);
}
uint8_t ST_IsIndirectFromParentFlags(uint8_t byte) {
  return ST_FlagsBitsFromByte(byte, ST_PARENT_INDIRECT);
}
uint8_t ST_IsHiddenFromParentFlags(uint8_t byte) {
  return ST_FlagsBitsFromByte(byte, ST_PARENT_HIDDEN);
}

// ---------------------------------------------------------------------------
// Paired sections.  The first pairing is section file bit 8 with the
// section id in extraIndexA, the second file bit 9 with extraIndexB.

namespace {
STSection* paired(const STSection* section, int fileBit, int32_t id) {
  if (section == nullptr || section->dnm == nullptr) return nullptr;
  // The id field counts only while its flag is set, so the flag is tested before the id is looked
  // up.
  if (!ST_FlagBytesTestFileBit(STSectionFlagMap, section->flags, fileBit)) return nullptr;
  return STDnm_SectionFromSectionId(section->dnm, id);
}
}  // namespace

STSection* ST_PairedSectionFromSection(const STSection* section) {
  // The NULL test is needed here although paired has one, because extraIndexA is read to form the
  // argument before the call.
  return section == nullptr ? nullptr : paired(section, 8, section->extraIndexA);
}
STSection* ST_PairedSectionFromSection2(const STSection* section) {
  return section == nullptr ? nullptr : paired(section, 9, section->extraIndexB);
}

// ---------------------------------------------------------------------------
// Lists

namespace {

STList* create_with_room(void* owner, int n) {
  STList* list = STList_Create(owner);
  // A negative n asks for no storage, while n = 0 still gets one slot for the closing NULL. If the
  // allocation fails, the caller receives the list as it was created, without the room it asked
  // for.
  if (list == nullptr || n < 0) return list;
  void** items = static_cast<void**>(gen_hook_calloc(uint64_t(n) + 1, sizeof(void*)));
  if (items != nullptr) {
    list->items = items;
    list->capacity = n + 1;
  }
  return list;
}

// Room for n items and the NULL after them, keeping the items.
bool reserve(STList* list, int32_t n) {
  if (list->capacity >= n + 1 && list->items != nullptr) return true;
  void** items = static_cast<void**>(gen_hook_calloc(uint64_t(n) + 1, sizeof(void*)));
  if (items == nullptr) return false;
  // Items are moved over before the old array is freed. The new array comes zeroed, so the slots
  // after the copied items are already NULL. On failure above, the list keeps its old array
  // untouched.
  for (int32_t i = 0; i < list->count && i < n; ++i) items[i] = list->items[i];
  gen_hook_free(list->items);
  list->items = items;
  list->capacity = n + 1;
  return true;
}

void terminate(STList* list, int32_t count) {
  // This runs before count is lowered, since it needs the old count to find the tail. When the
  // list owns its items, the tail may still hold pointers that were freed or moved forward, and
  // they must not stay behind as second references.
  if (list->copySize > 0)
    for (int32_t i = count; i < list->count; ++i) list->items[i] = nullptr;
  list->count = count;
  if (list->items != nullptr) list->items[count] = nullptr;
}

}  // namespace

STList* ST_TypeListCreate(void* owner, int n) { return create_with_room(owner, n); }
STList* ST_LinkLabelListCreate(void* owner, int n) { return create_with_room(owner, n); }
STList* ST_TypeListCreateEmpty(void* owner) { return STList_Create(owner); }
STList* ST_TypeListFromArray(void* owner, STUserType** array) {
  return STList_CreateConst(owner, reinterpret_cast<void**>(array));
}
STList* ST_LinkLabelListFromArray(void* owner, STLinkLabel** array) {
  return STList_CreateConst(owner, reinterpret_cast<void**>(array));
}
int ST_TypeListFree(STList* list) { return STList_Free(list); }
int ST_LinkLabelListFree(STList* list) { return STList_Free(list); }
int ST_TypeListClear(STList* list) { return STList_Clear(list); }
int ST_LinkLabelListClear(STList* list) { return STList_Clear(list); }
int ST_TypeListAdd(STList* list, STUserType* type) { return STList_DataAdd(list, type); }
int ST_LinkLabelListAdd(STList* list, STLinkLabel* label) { return STList_DataAdd(list, label); }

STList* ST_LinkLabelListCopy(const STList* list) {
  if (list == nullptr) return nullptr;
  // A copy owns its storage: a read-only source gives an ordinary pointer
  // list, and owned items are copied so that each list frees its own.
  STList* copy = STList_CreateWithCopySize(list->owner, list->copySize == -1 ? 0 : list->copySize);
  // When room cannot be had, the caller gets an empty list, not NULL, so compare the counts where
  // a full copy matters.
  if (copy == nullptr || !reserve(copy, list->count)) return copy;
  for (int32_t i = 0; i < list->count; ++i)
    copy->items[i] = copy->copySize > 0
                         ? gen_memdup(list->items[i], uint64_t(copy->copySize))
                         : list->items[i];
  copy->count = list->count;
  copy->items[copy->count] = nullptr;
  return copy;
}

int ST_LinkLabelListAssign(STList* dst, const STList* src) {
  if (dst == nullptr || src == nullptr) return 1;
  if (dst == src) return 0;
  // copySize tells how items are held: -1 is a read-only list, 0 holds plain pointers, and a value
  // above 0 means that the list owns blocks of that many bytes. The setting of dst decides how the
  // items are taken over, not that of src.
  if (dst->copySize == -1) {
    ST_ErrorMessage("[ST_LinkLabelListAssign]: attempt to modify a const list");
    return 1;
  }
  if (dst->copySize > 0)
    for (int32_t i = 0; i < dst->count; ++i) gen_hook_free(dst->items[i]);
  // With the count at 0, reserve has no old items to carry over, which matters because owned ones
  // were just freed. If reserve then fails, dst is left as a consistent empty list.
  dst->count = 0;
  if (dst->capacity < src->count + 1 || dst->items == nullptr) {
    gen_hook_free(dst->items);
    dst->items = nullptr;
    dst->capacity = 0;
    if (!reserve(dst, src->count)) return 1;
  }
  for (int32_t i = 0; i < src->count; ++i)
    dst->items[i] = dst->copySize > 0 ? gen_memdup(src->items[i], uint64_t(dst->copySize))
                                      : src->items[i];
  dst->count = src->count;
  dst->items[dst->count] = nullptr;
  return 0;
}

// ---------------------------------------------------------------------------
// Orders

namespace {

// Comparing as unsigned places -1 after every other index, as it becomes 0xFFFFFFFF: cmp_u32(-1,
// 5) gives 1. It also avoids the overflow that a subtraction could run into.
int cmp_u32(int32_t a, int32_t b) {
  const uint32_t ua = uint32_t(a), ub = uint32_t(b);
  return ua < ub ? -1 : ua > ub ? 1 : 0;
}

// A record without a name map gets -1 and so sorts behind those whose map has an ordinary index.
int32_t dnm_index(const STDnm* dnm) { return dnm == nullptr ? -1 : dnm->dnmIndex; }

template <typename R>
int cmp_position(const R* a, const R* b) {
  if (int c = cmp_u32(dnm_index(a->dnm), dnm_index(b->dnm))) return c;
  if (int c = cmp_u32(a->iDbg, b->iDbg)) return c;
  return cmp_u32(a->iSym, b->iSym);
}

// The sort passes addresses of list slots, and each slot holds a pointer, hence the extra
// dereference before the records are compared.
template <typename R>
int cmp_position_fn(void*, const void* a, const void* b) {
  return cmp_position(*static_cast<R* const*>(a), *static_cast<R* const*>(b));
}

const char* use_name(const STUserType* t) {
  return STDnm_StringFromIss(t->dnm, uint64_t(t->useName));
}
const char* use_name(const STLinkLabel* l) {
  return STDnm_StringFromIss(l->dnm, uint64_t(l->useName));
}

int cmp_type_name(void*, const void* pa, const void* pb) {
  const STUserType* a = *static_cast<STUserType* const*>(pa);
  const STUserType* b = *static_cast<STUserType* const*>(pb);
  // Name and kind come first so that possible duplicates end up side by side, which the unique
  // pass of ST_SortTypeListByName depends on. Position only settles ties, making the order
  // repeatable.
  if (int c = ST_StrCmp(use_name(a), use_name(b))) return c;
  if (a->stm != b->stm) return a->stm < b->stm ? -1 : 1;
  return cmp_position(a, b);
}

// Labels with equal names compare as 0; there is no tie-break by position here, so callers should
// not rely on the order among them.
int cmp_label_name(void*, const void* pa, const void* pb) {
  return ST_StrCmp(use_name(*static_cast<STLinkLabel* const*>(pa)),
                   use_name(*static_cast<STLinkLabel* const*>(pb)));
}

void sort(STList* list, STCompareFn cmp) {
  if (list == nullptr || list->count < 2) return;
  // Only the pointers in the list are swapped. The records stay where they are, so pointers to
  // them held elsewhere remain good.
  ST_Sort(nullptr, list->items, list->count, int32_t(sizeof(void*)), cmp, ST_SwapU64);
}

}  // namespace

void ST_SortTypeListByPosition(STList* list) { sort(list, cmp_position_fn<STUserType>); }
void ST_SortLinkLabelListByPosition(STList* list) { sort(list, cmp_position_fn<STLinkLabel>); }
void ST_SortLinkLabelListByName(STList* list) { sort(list, cmp_label_name); }

void ST_SortTypeListByName(STList* list, int unique) {
  sort(list, cmp_type_name);
  if (!unique || list == nullptr || list->count < 2) return;
  constexpr uint8_t kFlagBit3 = 8;
  // The first item is kept unconditionally, and each later one is compared with the last kept item
  // rather than its direct neighbour. Three records equal in name and kind with sizes 8, 8 and 16
  // leave two: the first 8 and the 16.
  int32_t kept = 1;
  for (int32_t i = 1; i < list->count; ++i) {
    STUserType* t = static_cast<STUserType*>(list->items[i]);
    const STUserType* last = static_cast<STUserType*>(list->items[kept - 1]);
    // The flag bytes are joined with OR, so the bit in either record is enough to keep both. The
    // cheap field tests run before the string comparison.
    const bool same = t->size == last->size && t->stm == last->stm &&
                      ((t->flags[0] | last->flags[0]) & kFlagBit3) == 0 &&
                      std::strcmp(use_name(t), use_name(last)) == 0;
    if (same) {
      if (list->copySize > 0) gen_hook_free(t);
      continue;
    }
    list->items[kept++] = t;
  }
  terminate(list, kept);
}

// ---------------------------------------------------------------------------
// Mark filters.  The mark is value 64 of the fourth flag byte, which holds
// file bit 24 at value 1 only: values 64 and 128 carry no file bit.

namespace {

constexpr int kMarkByte = 3;
constexpr uint8_t kMark = 64;
constexpr uint8_t kMarkClear = 64 | 128;
// Second flag byte: the update bit (file bit 3) and the deprecated bit
// (file bit 7).
constexpr uint8_t kUpdateBit = 32;
constexpr uint8_t kDeprecatedBit = 128;

// A const list protects its slots, not the labels they point to, so the helpers below can set and
// clear marks through a list that is itself left unchanged.
STLinkLabel* at(const STList* list, int32_t i) { return static_cast<STLinkLabel*>(list->items[i]); }
bool marked(const STLinkLabel* l) { return (l->flags[kMarkByte] & kMark) != 0; }
void mark(STLinkLabel* l) { l->flags[kMarkByte] = uint8_t(l->flags[kMarkByte] | kMark); }
// Both spare bits are cleared, not just the mark, and the file bit stays: 0xC1 becomes 0x01.
void unmark(STLinkLabel* l) { l->flags[kMarkByte] = uint8_t(l->flags[kMarkByte] & ~kMarkClear); }

bool any_marked(const STList* list) {
  if (list == nullptr) return false;
  for (int32_t i = 0; i < list->count; ++i)
    if (marked(at(list, i))) return true;
  return false;
}

void unmark_all(const STList* list) {
  if (list == nullptr) return;
  for (int32_t i = 0; i < list->count; ++i) unmark(at(list, i));
}

// A NULL list is refused silently, whereas a read-only one is reported under the name of the
// calling function.
bool modifiable(const STList* list, const char* who) {
  if (list == nullptr) return false;
  if (list->copySize != -1) return true;
  ST_ErrorMessage("[%s]: attempt to modify a const list", who);
  return false;
}

// Keeps the labels for which keep(label) holds, in order; the others are
// unmarked (and freed when the list owns them).
template <typename Keep>
void filter(STList* list, Keep keep) {
  // The list is packed in place. kept never runs ahead of i, so no slot is overwritten before it
  // has been read. keep is called exactly once per item in list order, which callers with a
  // running counter depend on.
  int32_t kept = 0;
  for (int32_t i = 0; i < list->count; ++i) {
    STLinkLabel* l = at(list, i);
    if (keep(l)) {
      list->items[kept++] = l;
    } else if (list->copySize > 0) {
      gen_hook_free(l);
    }
  }
  terminate(list, kept);
}

}  // namespace

int ST_ClearLinkLabelMarks(STList* list, int check) {
  if (list == nullptr) return 0;
  for (int32_t i = 0; i < list->count; ++i) {
    STLinkLabel* l = at(list, i);
    // With check set, the walk stops at the first marked label and leaves it and those after it as
    // they are.
    if (check && marked(l)) return 6;
    unmark(l);
  }
  return 0;
}

// The mark lives in the label record, so it shows through each list that holds the same label
// until someone clears it.
void ST_MarkLinkLabels(STList* list) {
  if (list == nullptr) return;
  for (int32_t i = 0; i < list->count; ++i) mark(at(list, i));
}

void ST_CountMarkedLinkLabels(const STList* list, int* n) {
  int count = 0;
  if (list != nullptr)
    for (int32_t i = 0; i < list->count; ++i) count += marked(at(list, i)) ? 1 : 0;
  if (n != nullptr) *n = count;
}

// The marks decide as they stand before the walk, so that a label listed
// twice goes or stays with all its places; the marks are cleared after.
void ST_RemoveMarkedLinkLabels(STList* list) {
  if (!modifiable(list, "ST_RemoveMarkedLinkLabels")) return;
  STVector<bool> keep(size_t(list->count));
  // The decisions are copied out first, because clearing the mark at a label's first place would
  // change the answer at its second. For A, B, A with A marked, keep is false, true, false and B
  // remains.
  for (int32_t i = 0; i < list->count; ++i) keep[size_t(i)] = !marked(at(list, i));
  // Marks are cleared before filtering, as filter may free dropped labels and they can no longer
  // be reached through the list afterwards.
  unmark_all(list);
  int32_t i = 0;
  filter(list, [&](STLinkLabel*) { return keep[size_t(i++)]; });
}

void ST_KeepMarkedLinkLabels(STList* list) {
  if (!modifiable(list, "ST_KeepMarkedLinkLabels")) return;
  STVector<bool> keep(size_t(list->count));
  // The same two steps as in ST_RemoveMarkedLinkLabels with the opposite decision, so an unmarked
  // list ends up empty.
  for (int32_t i = 0; i < list->count; ++i) keep[size_t(i)] = marked(at(list, i));
  unmark_all(list);
  int32_t i = 0;
  filter(list, [&](STLinkLabel*) { return keep[size_t(i++)]; });
}

int ST_UniqueLinkLabels(STList* list, int dropDeprecated, int dropSecond) {
  if (list == nullptr || list->count < 2) return 0;
  // The marks are about to mean "already seen", so one left by another operation would make a
  // label look like a repeat. The call backs out before touching anything.
  if (any_marked(list)) return 6;
  if (!modifiable(list, "ST_UniqueLinkLabels")) return 0;
  filter(list, [&](STLinkLabel* l) {
    // For A, B, A, C with C deprecated and dropDeprecated set, A and B are marked and kept, the
    // second A is dropped as seen, and C is dropped by its flag.
    if (marked(l)) return false;
    if (dropDeprecated && (l->flags[1] & kDeprecatedBit) != 0) return false;
    if (dropSecond && (l->flags[1] & kUpdateBit) != 0) return false;
    mark(l);
    return true;
  });
  // Only kept labels were marked, and they are still in the list, so this pass reaches every mark
  // set above.
  unmark_all(list);
  return 0;
}

int ST_IntersectLinkLabels(STList* list, const STList* other, int keepIfEmpty) {
  if (list == nullptr) return 0;
  // Both lists are checked before any mark is set, since a stray mark in list would pass for
  // membership in other.
  if (any_marked(list) || any_marked(other)) return 6;
  if (other != nullptr)
    for (int32_t i = 0; i < other->count; ++i) mark(at(other, i));
  // The emptiness test comes first, so a read-only list that would be left alone anyway raises no
  // message. Both ways out must clear the marks already put on the labels of other.
  if ((keepIfEmpty && !any_marked(list)) || !modifiable(list, "ST_IntersectLinkLabels")) {
    unmark_all(other);
    return 0;
  }
  // Labels match by address, not by name. Repeats survive: A, B, A against a list holding A leaves
  // A, A. With other NULL and keepIfEmpty 0, nothing is marked and the list is emptied.
  filter(list, [](STLinkLabel* l) { return marked(l); });
  // Every kept label is also in other, so clearing that list clears the marks in both.
  unmark_all(other);
  return 0;
}
