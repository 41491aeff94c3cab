// Name-map walks, typed iterators, debug-object iterators and index
// handles.

#include "lookup/st_iter.h"

#include <cstdint>
#include <initializer_list>

#include "base/st_codes.h"
#include "lookup/st_context.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgsym.h"
#include "symtab/st_dlaload.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmacc.h"
#include "namemap/st_dnmrec.h"
#include "namemap/st_dnmtab.h"
#include "lookup/st_lookup.h"
#include "base/st_message.h"
#include "lookup/st_recname.h"
#include "base/st_handle.h"

namespace {

using st_dnmtab::Table;
using st_dnmtab::table;

// The slot whose search-order row the walk follows.
int32_t row_slot(const STDnmSearch* c) {
  // Both cases fall back to row 0, which need not exist; ST_NextDnmInSearch checks the answer
  // against numSearchOrders before it reads a row.
  if (c->context == nullptr || c->context->iDnm == ST_CONTEXT_NO_INDEX) return 0;
  return int32_t(c->context->iDnm);
}

// Position -1 stands before the first record, because the step functions increment before they
// read.
void clear_table_position(STTableSearch* c) {
  c->position = -1;
  c->count = 0;
  c->record = nullptr;
}

void clear_inner(STTableSearch* c) {
  c->innerPosition = -1;
  c->innerCount = 0;
  c->innerRecord = nullptr;
}

// Gives every field of the cursor a value, so the caller may pass uninitialised storage. Only a
// NULL cursor fails; a NULL symTab makes a valid walk that yields nothing.
int start_table_search(STTableSearch* c, STSymTab* symTab, const STContext* context,
                       uint32_t argument) {
  if (c == nullptr) return -1;
  ST_StartDnmSearch(&c->dnmSearch, symTab, context, argument);
  clear_table_position(c);
  c->iDlo = -1;
  c->started = 0;
  c->loadConfiguration = 0;
  c->loadType = 1;
  clear_inner(c);
  return 0;
}

int end_table_search(STTableSearch* c) {
  if (c == nullptr) return -1;
  clear_table_position(c);
  return ST_EndDnmSearch(&c->dnmSearch);
}

// The next record of table t across the name maps of the walk.  The table
// is read again at every step, so a table that shrank since the name map
// was taken ends early rather than being read past its end.
template <class R>
R* next_record(STTableSearch* c, int t) {
  if (c == nullptr) return nullptr;
  // Each pass either hands out the next record of the current name map or moves on to the next
  // name map and tries again. With tables of 2, 0 and 1 records it answers positions 0 and 1 of
  // the first, fails at once at position 0 of the second, then answers position 0 of the third.
  for (;;) {
    STDnm* dnm = c->dnmSearch.dnm;
    if (dnm != nullptr) {
      Table<R> tb = table<R>(dnm, t);
      ++c->position;
      // count was taken when the walk entered this name map, so records appended since then are
      // not visited; tb.n is the size now.
      if (c->position < c->count && c->position < tb.n) {
        R* r = &tb.at[c->position];
        c->record = r;
        return r;
      }
    }
    // A started walk without a name map has ended. Without this test, a call after the end would
    // step the name-map walk again.
    if (c->started && dnm == nullptr) break;
    c->started = 1;
    dnm = ST_NextDnmInSearch(&c->dnmSearch);
    if (dnm == nullptr) break;
    c->position = -1;
    c->count = table<R>(dnm, t).n;
    c->record = nullptr;
  }
  clear_table_position(c);
  return nullptr;
}

// Rejected records are consumed: the cursor stops on the accepted record and the next call resumes
// after it.
template <class R, class Pass>
R* next_record_that(STTableSearch* c, int t, Pass pass) {
  for (R* r = next_record<R>(c, t); r != nullptr; r = next_record<R>(c, t))
    if (pass(r)) return r;
  return nullptr;
}

// The lambda copies the initializer_list but not the array behind it. That array lives until the
// caller's full expression ends, which is enough here because the lambda is used only during this
// call; it must not be stored.
STLinkLabel* next_label_of(STTableSearch* c, std::initializer_list<int> kinds) {
  return next_record_that<STLinkLabel>(c, STDNM_Labels, [kinds](const STLinkLabel* l) {
    for (int k : kinds)
      if (l->llc == k) return true;
    return false;
  });
}

// The bit numbers used below are looked up through STDloFileFlagMap, so they must not be read as
// plain shifts of d->flags.
bool dlo_bit(const STDloFile* d, int bit) {
  return ST_FlagBytesTestFileBit(STDloFileFlagMap, d->flags, bit);
}

// Whether a dlo-file record's flags show that its object lacks what the
// load configuration asks for (version v of its name map).
bool lacks_configuration(const STDloFile* d, int configuration, uint32_t v) {
  // True means the record is passed over without a load. Configurations 7, 14, 8 and 13 reject a
  // record with bit 0 set at every version, and then ask for more only from certain versions on.
  switch (configuration) {
    case 7:
    case 14:
      if (dlo_bit(d, 0)) return true;
      if (v >= 31) return !dlo_bit(d, 6);
      // Versions 17 to 30 accept bit 5, and version 30 alone also accepts the newer bit 6. A
      // record with only bit 6 set is kept at version 30 but passed over at version 29. Below 17
      // no further bit is consulted.
      if (v >= 17) return !(dlo_bit(d, 5) || (v == 30 && dlo_bit(d, 6)));
      return false;
    case 8:
      if (dlo_bit(d, 0)) return true;
      if (v >= 31) return !(dlo_bit(d, 7) || dlo_bit(d, 8));
      // Same scheme as above, except that either of bits 7 and 8 satisfies the newer test.
      if (v >= 17) return !(dlo_bit(d, 5) || (v == 30 && (dlo_bit(d, 7) || dlo_bit(d, 8))));
      return false;
    case 13:
      if (dlo_bit(d, 0)) return true;
      // Before version 31 only bit 0 can rule a record out; from 31 on bit 9 must be set too.
      return v >= 31 && !dlo_bit(d, 9);
    case 16:
      // Configurations 16 and 17 are refused for every name map below version 31, whatever the
      // flags say. From 31 on they need their own bit set and bit 0 clear.
      return v < 31 || !(dlo_bit(d, 10) && !dlo_bit(d, 0));
    case 17:
      return v < 31 || !(dlo_bit(d, 11) && !dlo_bit(d, 0));
    default:
      // Any other configuration makes no demand on the flags, so the load itself decides.
      return false;
  }
}

int start_object_search(STTableSearch* c, STSymTab* symTab, const STContext* context,
                        int loadConfiguration, int temporary) {
  if (start_table_search(c, symTab, context, 0) != 0) return -1;
  // These must follow start_table_search, which resets both fields to their defaults.
  c->loadConfiguration = loadConfiguration;
  c->loadType = temporary != 0 ? 2 : 1;
  // Empties the temporary slot before the walk's first load. A normal walk, load type 1, unloads
  // nothing at either end.
  if (symTab != nullptr && c->loadType != 1) ST_UnloadTempDloFilesFromLoadType(symTab, int(c->loadType));
  return 0;
}

int end_object_search(STTableSearch* c) {
  if (c == nullptr) return -1;
  clear_inner(c);
  c->iDlo = -1;
  c->started = 0;
  // The unload comes before end_table_search, so it still runs under this cursor's reference on
  // the .dla stream. After a temporary walk ends, objects and records it handed out must no longer
  // be used.
  STSymTab* symTab = c->dnmSearch.symTab;
  if (symTab != nullptr && c->loadType != 1) ST_UnloadTempDloFilesFromLoadType(symTab, int(c->loadType));
  return end_table_search(c);
}

// The next record of table t of the objects the debug-object iterator
// hands out.
template <class R>
R* next_inner(STTableSearch* c, int t) {
  if (c == nullptr) return nullptr;
  for (;;) {
    // ST_NextDbgInSearch leaves the current object in record. Both pointers are NULL before the
    // first object, so the first call goes straight on to fetch one.
    auto* dbg = static_cast<STDbg*>(c->record);
    if (dbg != nullptr && c->innerRecord != nullptr) {
      ++c->innerPosition;
      const STDbgSlot& slot = dbg->tables[t];
      // The slot is read anew at each step and checked along with the count taken on entry, so an
      // array that has shrunk or gone ends this object's walk early.
      if (c->innerPosition < c->innerCount && c->innerPosition < slot.count && slot.array != nullptr) {
        R* r = static_cast<R*>(slot.array) + c->innerPosition;
        c->innerRecord = r;
        return r;
      }
    }
    // In a temporary walk this load replaces the previous object, so a procedure or file record is
    // usable only until the walk moves on to the next object.
    dbg = ST_NextDbgInSearch(c);
    if (dbg == nullptr) break;
    const STDbgSlot& slot = dbg->tables[t];
    c->innerPosition = -1;
    // A missing array or a count that is not positive becomes 0, so the next pass fails at
    // position 0 and goes on to the following object.
    c->innerCount = slot.array != nullptr && slot.count > 0 ? slot.count : 0;
    // Marks that a walk of this object has begun.
    c->innerRecord = dbg;
  }
  clear_inner(c);
  return nullptr;
}

// Slot -1 answers NULL silently, while any other slot outside the array is reported by
// ST_DnmFromIDnm.
STDnm* dnm_of_slot(STSymTab* symTab, int iDnm) { return ST_DnmFromIDnm(symTab, iDnm); }

// The name map in slot 0, silently NULL when the symbol table has none.
STDnm* first_slot_dnm(STSymTab* symTab) {
  // Going through dnm_of_slot would report slot 0 as bad when there are no name maps. The slot
  // itself may still hold NULL.
  if (symTab == nullptr || symTab->numDnms <= 0 || symTab->dnms == nullptr) return nullptr;
  return symTab->dnms[0];
}

}  // namespace

// ---------------------------------------------------------------------------
// Name-map walk

int ST_StartDnmSearch(STDnmSearch* c, STSymTab* symTab, const STContext* context, uint32_t argument) {
  // Does not release what the cursor held before, so a live cursor must be ended before it is
  // started again.
  if (c == nullptr) return -1;
  c->symTab = symTab;
  c->context = context;
  c->iDnm = -1;
  c->position = -1;
  c->dnm = nullptr;
  c->argument = argument;
  if (symTab != nullptr) ST_RefDlaFilePointer(symTab);
  return 0;
}

STDnm* ST_NextDnmInSearch(STDnmSearch* c) {
  if (c == nullptr) return nullptr;
  STSymTab* s = c->symTab;
  // Cleared before any exit, so every failure leaves dnm NULL, which next_record and
  // ST_NextDbgInSearch take as the end of the walk.
  c->iDnm = -1;
  c->dnm = nullptr;
  if (s == nullptr) return nullptr;
  // With three slots and the row 1, 0, -1, the walk hands out slots 1 and 0, then meets -1 and
  // ends without a message. If a fourth name map is attached while rows still cover three,
  // position 3 may still be read, as it is the closing entry; hence the comparison with
  // numSearchOrders is strict.
  ++c->position;
  // A row holds one entry per slot and the closing -1, as many as there
  // were slots when the rows were made.
  if (c->position >= s->numDnms || c->position > s->numSearchOrders) {
    // Parked at numDnms, the cursor fails the same bound again when the next call increments it.
    c->position = s->numDnms;
    return nullptr;
  }
  const int32_t slot = row_slot(c);
  if (s->searchOrders == nullptr || slot < 0 || slot >= s->numSearchOrders ||
      s->searchOrders[slot] == nullptr) {
    // A symbol table with no rows at all counts as empty when row 0 is asked for, and stays
    // silent; any other unusable row is reported.
    if (slot != 0 || s->numSearchOrders != 0) ST_ErrorMessage("bad iDnm (%d)", slot);
    c->position = s->numDnms;
    return nullptr;
  }
  const int32_t iDnm = s->searchOrders[slot][c->position];
  STDnm* dnm = dnm_of_slot(s, iDnm);
  if (dnm == nullptr) {
    // The row's listed slots are used up (or the row is damaged): the walk
    // stays ended.
    c->position = s->numDnms;
    return nullptr;
  }
  c->iDnm = iDnm;
  c->dnm = dnm;
  return dnm;
}

// Gives back the reference taken by ST_StartDnmSearch through the symTab kept in the cursor, so
// the symbol table must still exist, and each start must be matched by exactly one end.
int ST_EndDnmSearch(STDnmSearch* c) {
  if (c == nullptr) return -1;
  c->iDnm = -1;
  c->position = -1;
  c->dnm = nullptr;
  if (c->symTab != nullptr) ST_UnrefDlaFilePointer(c->symTab);
  return 0;
}

// ---------------------------------------------------------------------------
// Typed iterators

int ST_StartDloFileSearch(STTableSearch* c, STSymTab* s, const STContext* x, uint32_t a) {
  return start_table_search(c, s, x, a);
}
// The answer points into the name map's own table and is not a copy, so it is good only as long as
// that table stays in place.
STDloFile* ST_NextDloFileInSearch(STTableSearch* c) { return next_record<STDloFile>(c, STDNM_DloFiles); }
int ST_EndDloFileSearch(STTableSearch* c) { return end_table_search(c); }

int ST_StartSectionSearch(STTableSearch* c, STSymTab* s, const STContext* x, uint32_t a) {
  return start_table_search(c, s, x, a);
}
STSection* ST_NextSectionInSearch(STTableSearch* c) { return next_record<STSection>(c, STDNM_Sections); }
STSection* ST_NextNonInfoSectionInSearch(STTableSearch* c) {
  return next_record_that<STSection>(c, STDNM_Sections,
                                     [](const STSection* r) { return r->sc != ST_SC_INFO; });
}
int ST_EndSectionSearch(STTableSearch* c) { return end_table_search(c); }

int ST_StartLinkedAgainstSearch(STTableSearch* c, STSymTab* s, const STContext* x, uint32_t a) {
  return start_table_search(c, s, x, a);
}
STLinkAgainst* ST_NextLinkedAgainstInSearch(STTableSearch* c) {
  return next_record<STLinkAgainst>(c, STDNM_LinkedAgainsts);
}
int ST_EndLinkedAgainstSearch(STTableSearch* c) { return end_table_search(c); }

int ST_StartSourceFileSearch(STTableSearch* c, STSymTab* s, const STContext* x, uint32_t a) {
  return start_table_search(c, s, x, a);
}
STSourceFile* ST_NextSourceFileInSearch(STTableSearch* c) { return next_record<STSourceFile>(c, STDNM_Files); }
int ST_EndSourceFileSearch(STTableSearch* c) { return end_table_search(c); }

int ST_StartLinkLabelSearch(STTableSearch* c, STSymTab* s, const STContext* x, uint32_t a) {
  return start_table_search(c, s, x, a);
}
STLinkLabel* ST_NextLinkLabelInSearch(STTableSearch* c) { return next_record<STLinkLabel>(c, STDNM_Labels); }
// The label steps share one position. Calls of different kinds may be mixed on one cursor, but a
// label skipped by one step will not be seen by a later step of another kind.
STLinkLabel* ST_NextProcLinkLabelInSearch(STTableSearch* c) {
  return next_label_of(c, {ST_LLC_PROCEDURE});
}
STLinkLabel* ST_NextDataLinkLabelInSearch(STTableSearch* c) {
  return next_label_of(c, {ST_LLC_DATA});
}
STLinkLabel* ST_NextUndefinedLinkLabelInSearch(STTableSearch* c) {
  return next_label_of(c, {ST_LLC_UNDEFINED});
}
// Labels come in table order, not in the order of the listed kinds: for kinds 1, 11, 2 in the
// table this answers the first and the third.
STLinkLabel* ST_NextProcOrDataLinkLabelInSearch(STTableSearch* c) {
  return next_label_of(c, {ST_LLC_PROCEDURE, ST_LLC_DATA});
}
STLinkLabel* ST_NextProcOrUndefinedLinkLabelInSearch(STTableSearch* c) {
  return next_label_of(c, {ST_LLC_PROCEDURE, ST_LLC_UNDEFINED});
}
STLinkLabel* ST_NextProcDataOrUndefinedLinkLabelInSearch(STTableSearch* c) {
  return next_label_of(c, {ST_LLC_PROCEDURE, ST_LLC_UNDEFINED, ST_LLC_DATA});
}
int ST_EndLinkLabelSearch(STTableSearch* c) { return end_table_search(c); }

int ST_StartTypeSearch(STTableSearch* c, STSymTab* s, const STContext* x, uint32_t a) {
  return start_table_search(c, s, x, a);
}
STUserType* ST_NextTypeInSearch(STTableSearch* c) { return next_record<STUserType>(c, STDNM_Types); }
STUserType* ST_NextTypedefInSearch(STTableSearch* c) {
  return next_record_that<STUserType>(c, STDNM_Types,
                                      [](const STUserType* r) { return r->stm == ST_STM_TYPEDEF; });
}
int ST_EndTypeSearch(STTableSearch* c) { return end_table_search(c); }

// ---------------------------------------------------------------------------
// Debug-object iterators

int ST_StartDbgSearch(STTableSearch* c, STSymTab* s, const STContext* x, int loadConfiguration,
                      int temporary) {
  return start_object_search(c, s, x, loadConfiguration, temporary);
}

STDbg* ST_NextDbgInSearch(STTableSearch* c) {
  if (c == nullptr) return nullptr;
  // The first name map is taken here rather than at the start, so a start does no walking. A NULL
  // answer is caught by the loop condition.
  if (!c->started) {
    c->started = 1;
    c->position = -1;
    ST_NextDnmInSearch(&c->dnmSearch);
  }
  // Nothing in the loop header advances: each continue goes back to the increment of position, or
  // to the next name map once its Dlo Files are used up.
  for (STDnm* dnm = c->dnmSearch.dnm; dnm != nullptr;) {
    Table<STDloFile> dlo = table<STDloFile>(dnm, STDNM_DloFiles);
    Table<int32_t> byOffset = table<int32_t>(dnm, STDNM_DloFilesByOffset);
    ++c->position;
    if (c->position >= dlo.n) {
      dnm = ST_NextDnmInSearch(&c->dnmSearch);
      c->position = -1;
      continue;
    }
    // Visited in the order of the members of the .dla.
    int32_t iDlo = c->position;
    if (byOffset.n != 0) {
      // An offset table shorter than Dlo Files leaves the remaining positions without an entry.
      // They are stepped over until position reaches dlo.n, and the records they would have named
      // are not visited.
      if (c->position >= byOffset.n) continue;
      iDlo = byOffset.at[c->position];
      // With three dlo files and offset entries 2, 0, 1 the records are visited in that order; an
      // entry outside the table is dropped without ending the walk.
      if (iDlo < 0 || iDlo >= dlo.n) continue;
    }
    STDloFile* record = &dlo.at[iDlo];
    if ((record->status & ST_DLO_SEARCH_EXCLUDED) != 0) continue;
    // Tested before the load, so an unsuitable object costs no reading.
    if (lacks_configuration(record, c->loadConfiguration, dnm->version)) continue;
    STDbg* dbg = ST_LoadDloFileFromDloFileInfo(record, c->loadConfiguration, int(c->loadType));
    if (dbg == nullptr) continue;
    // iDlo is the index in Dlo Files, while position counts along the visiting order; the two
    // differ whenever the offset table reorders the records.
    c->iDlo = iDlo;
    c->record = dbg;
    return dbg;
  }
  c->iDlo = -1;
  c->record = nullptr;
  return nullptr;
}

int ST_EndDbgSearch(STTableSearch* c) { return end_object_search(c); }

int ST_StartProcSearch(STTableSearch* c, STSymTab* s, const STContext* x, int loadConfiguration,
                       int temporary) {
  return start_object_search(c, s, x, loadConfiguration, temporary);
}
// Works on a cursor from start_object_search, because next_inner pulls its objects through
// ST_NextDbgInSearch and needs the load settings stored there.
STProc* ST_NextProcInSearch(STTableSearch* c) { return next_inner<STProc>(c, STDBG_PROCS); }
int ST_EndProcSearch(STTableSearch* c) { return end_object_search(c); }

int ST_StartFileSearch(STTableSearch* c, STSymTab* s, const STContext* x, int loadConfiguration,
                       int temporary) {
  return start_object_search(c, s, x, loadConfiguration, temporary);
}
STFile* ST_NextFileInSearch(STTableSearch* c) { return next_inner<STFile>(c, STDBG_FILES); }
int ST_EndFileSearch(STTableSearch* c) { return end_object_search(c); }

// ---------------------------------------------------------------------------
// Dlo-file records

STDloFile* ST_DloFileFromSym(const STSym* sym) {
  // Finds the record by index through the name map, whereas ST_DloFileFromDbg takes the pointer
  // stored in the object.
  if (sym == nullptr || sym->dbg == nullptr) return nullptr;
  return STDnm_DloFileFromIDloFile(sym->dbg->dnm, sym->dbg->iDlo);
}

STDloFile* ST_DloFileFromDbg(const STDbg* dbg) { return dbg != nullptr ? dbg->dloFile : nullptr; }

const char* ST_BaseNameFromDbg(const STDbg* dbg) {
  const STDloFile* d = ST_DloFileFromDbg(dbg);
  return d != nullptr ? ST_BaseNameFromDloFile(d) : "";
}

const char* ST_NameFromDbg(const STDbg* dbg) {
  const STDloFile* d = ST_DloFileFromDbg(dbg);
  return d != nullptr ? ST_NameFromDloFile(d) : "";
}

// ---------------------------------------------------------------------------
// Handles

STSymHandle* ST_CopySymHandle(STSymHandle* dst, const STSymHandle* src) {
  // With either side NULL nothing is copied, so a dst returned for a NULL src still holds its old
  // contents.
  if (dst != nullptr && src != nullptr) *dst = *src;
  return dst;
}

int ST_SymHandlesEqual(const STSymHandle* a, const STSymHandle* b) {
  // Two NULL pointers are equal, and NULL never equals a handle, not even an invalid one.
  if (a == nullptr || b == nullptr) return a == b;
  // All three fields count, so 0, 3, -1 and -1, -1, -1 are both invalid yet not equal.
  return a->iDnm == b->iDnm && a->iDbg == b->iDbg && a->iSym == b->iSym;
}

STSymHandle* ST_InvalidateSymHandle(STSymHandle* h) {
  if (h != nullptr) *h = {-1, -1, -1};
  return h;
}

int ST_IsInvalidSymHandle(const STSymHandle* h) { return h == nullptr || h->iSym == -1; }

// iSym is stored without a range check, and the same call can build a file handle from an iFile.
STSymHandle* ST_SymHandleFromDbgAndISym(STSymHandle* h, const STDbg* dbg, int iSym) {
  if (h == nullptr) return nullptr;
  h->iDbg = dbg != nullptr ? dbg->iDlo : -1;
  h->iDnm = dbg != nullptr && dbg->dnm != nullptr ? dbg->dnm->dnmIndex : -1;
  h->iSym = iSym;
  return h;
}

STDnm* ST_SymHandleFromSym(STSymHandle* h, const STSym* sym) {
  if (h == nullptr) return nullptr;
  // Invalidated first, so the early return below leaves all -1 and a symbol not found in the table
  // keeps iSym at -1.
  ST_InvalidateSymHandle(h);
  if (sym == nullptr || sym->dbg == nullptr) return nullptr;
  const STDbg* dbg = sym->dbg;
  STDnm* dnm = dbg->dnm;
  h->iDnm = dnm != nullptr ? dnm->dnmIndex : -1;
  h->iDbg = dbg->iDlo;
  const STDbgSlot& syms = dbg->tables[STDBG_SYMS];
  if (syms.array != nullptr) {
    // The index comes from the symbol's address. Integers are used because comparing or
    // subtracting pointers that may lie in different arrays is undefined in C++.
    const uintptr_t at = reinterpret_cast<uintptr_t>(sym);
    const uintptr_t first = reinterpret_cast<uintptr_t>(syms.array);
    const uintptr_t n = uintptr_t(syms.count > 0 ? syms.count : 0);
    // The remainder test refuses an address inside a record. If a record took 32 bytes, an address
    // 96 bytes past the first would give index 3, and one 100 bytes past it would be refused.
    if (at >= first && at < first + n * sizeof(STSym) && (at - first) % sizeof(STSym) == 0)
      h->iSym = ST_Int64ToIndex(int64_t((at - first) / sizeof(STSym)));
  }
  // A name map can be answered although iSym stayed -1, so callers must check the handle and not
  // only the return value.
  return dnm;
}

STDbg* ST_DbgFromSymHandle(STSymTab* symTab, const STSymHandle* h) {
  if (symTab == nullptr || h == nullptr) return nullptr;
  return STDnm_DbgFromIDbg(dnm_of_slot(symTab, h->iDnm), h->iDbg);
}

STSym* ST_SymFromSymHandle(STSymTab* symTab, const STSymHandle* h) {
  STDbg* dbg = ST_DbgFromSymHandle(symTab, h);
  return dbg != nullptr ? STDbg_SymFromISym(dbg, h->iSym) : nullptr;
}

// Reads iSym as an iFile. The handle does not record which of the two it holds, so the caller must
// know.
STFile* ST_FileFromFileHandle(STSymTab* symTab, const STSymHandle* h) {
  STDbg* dbg = ST_DbgFromSymHandle(symTab, h);
  return dbg != nullptr ? STDbg_FileFromIFile(dbg, h->iSym) : nullptr;
}

STDbg* ST_DbgFromIDbg(STSymTab* symTab, int iDbg) {
  STDnm* dnm = first_slot_dnm(symTab);
  // The range is tested here first, so STDnm_DbgFromIDbg is reached only with an index inside Dlo
  // Files.
  if (dnm == nullptr || iDbg < 0 || iDbg >= table<STDloFile>(dnm, STDNM_DloFiles).n) return nullptr;
  return STDnm_DbgFromIDbg(dnm, iDbg);
}

STDbg* ST_SecondDbg(STSymTab* symTab) { return ST_DbgFromIDbg(symTab, 1); }

// A linear scan of slot 0 alone; objects of other name maps are not found even if their key
// matches. Records whose dbg is NULL are skipped.
STDbg* ST_DbgFromKey(STSymTab* symTab, uint64_t key) {
  STDnm* dnm = first_slot_dnm(symTab);
  if (dnm == nullptr) return nullptr;
  Table<STDloFile> dlo = table<STDloFile>(dnm, STDNM_DloFiles);
  for (int32_t i = 0; i < dlo.n; ++i)
    if (dlo.at[i].dbg != nullptr && dlo.at[i].dbg->key == key) return dlo.at[i].dbg;
  return nullptr;
}

STLinkLabelHandle* ST_CopyLinkLabelHandle(STLinkLabelHandle* dst, const STLinkLabelHandle* src) {
  if (dst != nullptr && src != nullptr) *dst = *src;
  return dst;
}

int ST_LinkLabelHandlesEqual(const STLinkLabelHandle* a, const STLinkLabelHandle* b) {
  // NULL is treated as in ST_SymHandlesEqual.
  if (a == nullptr || b == nullptr) return a == b;
  return a->iDnm == b->iDnm && a->iLinkLabel == b->iLinkLabel;
}

STLinkLabelHandle* ST_InvalidateLinkLabelHandle(STLinkLabelHandle* h) {
  if (h != nullptr) *h = {-1, -1};
  return h;
}

// Only the label index decides; iDnm may still name a slot.
int ST_IsInvalidLinkLabelHandle(const STLinkLabelHandle* h) { return h == nullptr || h->iLinkLabel == -1; }

STLinkLabel* ST_LinkLabelFromIDnmAndILinkLabel(STSymTab* symTab, int iDnm, int iLinkLabel) {
  if (symTab == nullptr) return nullptr;
  // A bad iDnm is dealt with by dnm_of_slot before the label index is looked at.
  return STDnm_LinkLabelFromILinkLabel(dnm_of_slot(symTab, iDnm), iLinkLabel);
}

STLinkLabel* ST_LinkLabelFromLinkLabelHandle(STSymTab* symTab, const STLinkLabelHandle* h) {
  if (h == nullptr) return nullptr;
  return ST_LinkLabelFromIDnmAndILinkLabel(symTab, h->iDnm, h->iLinkLabel);
}

STUserType* ST_TypeFromIDnmAndIType(STSymTab* symTab, int iDnm, int iType) {
  if (symTab == nullptr) return nullptr;
  return STDnm_UserTypeFromIUserType(dnm_of_slot(symTab, iDnm), iType);
}

STSourceFile* ST_SourceFileFromIDnmAndISourceFile(STSymTab* symTab, int iDnm, int iSourceFile) {
  if (symTab == nullptr) return nullptr;
  return STDnm_SourceFileFromISourceFile(dnm_of_slot(symTab, iDnm), iSourceFile);
}
