// Record accessors of a loaded debug object.

#include "dbgobj/st_dbgacc.h"

#include <cstddef>

#include "dbgobj/st_dbgsym.h"
#include "symtab/st_dlaload.h"
#include "dbgobj/st_dbgtab.h"
#include "base/st_message.h"
#include "dbgobj/st_dbg.h"

namespace {

// The slot holds an untyped pointer, so nothing checks T against t: the caller must name the
// record type that belongs to the table. The result is NULL while the table has no array.
template <typename T>
T* array_of(const STDbg* dbg, int t) {
  return static_cast<T*>(dbg->tables[t].array);
}
inline int32_t count_of(const STDbg* dbg, int t) { return dbg->tables[t].count; }

// The record at index i of table t; past is the count of positions allowed
// beyond the last record (1 for tables whose end position is asked for);
// badMessage NULL answers a bad index silently.
template <typename T>
T* record_at(STDbg* dbg, int t, int i, int past, const char* name, const char* badMessage) {
  // -1 is the "no record" index and answers NULL silently, even without a debug object, so
  // optional links can be passed in unchecked.
  if (i == -1) return nullptr;
  if (dbg == nullptr) {
    ST_ErrorMessage("[%s]: null dbg!", name);
    return nullptr;
  }
  T* array = array_of<T>(dbg, t);
  // The unsigned comparison also refuses negative indexes, since -2 becomes 4294967294. With past
  // 1 and 10 records, index 10 is accepted; that pointer marks the end and is not a record to
  // read.
  if (uint32_t(i) >= uint32_t(count_of(dbg, t)) + uint32_t(past) || array == nullptr) {
    if (badMessage != nullptr) ST_ErrorMessage(badMessage, i);
    return nullptr;
  }
  return array + i;
}

// The position of a record inside table t's array, or -1 when it is not
// one of the table's records.
template <typename T>
int64_t position_in(const STDbg* dbg, int t, const T* record) {
  const T* array = array_of<const T>(dbg, t);
  if (array == nullptr) return -1;
  // Addresses are compared as integers because the record may lie outside this array, where
  // pointer subtraction would be undefined. The remainder test refuses a pointer into the middle
  // of a record.
  const uintptr_t a = reinterpret_cast<uintptr_t>(array), r = reinterpret_cast<uintptr_t>(record);
  if (r < a || (r - a) % sizeof(T) != 0) return -1;
  const uint64_t n = (r - a) / sizeof(T);
  return n < uint64_t(count_of(dbg, t)) ? int64_t(n) : -1;
}

// A symbol's index: its own iSym when FixSymFromVar is set and it is inside
// Syms, else its position in the array, else -1.
int64_t sym_position(const STDbg* dbg, const STSym* sym) {
  // With the option set, a symbol whose iSym is in range is believed without looking at its
  // address, so a copy held outside Syms still finds its index. Otherwise the address must lie in
  // the table.
  if (STConfig_GetOption(STFLAG_FixSymFromVar) && int32_t(sym->iSym) >= 0 &&
      int32_t(sym->iSym) < count_of(dbg, STDBG_SYMS))
    return int32_t(sym->iSym);
  return position_in(dbg, STDBG_SYMS, sym);
}

// The symbol kinds whose index field already holds the position to skip to; STDbg_ISymSkipFromSym
// returns it as stored.
inline bool opens_scope_by_index(uint8_t st) {
  return st == 7 || st == 11 || st == 14 || st == 16 || st == 25;
}

// Aux entries present in both AuxTypes and Auxs.
inline int32_t aux_count(const STDbg* dbg) {
  const int32_t a = count_of(dbg, STDBG_AUXS), k = count_of(dbg, STDBG_AUXTYPES);
  if (array_of<uint32_t>(dbg, STDBG_AUXS) == nullptr || array_of<uint8_t>(dbg, STDBG_AUXTYPES) == nullptr)
    return 0;
  // The two tables are parallel, so the smaller count bounds both: with 10 Auxs and 8 AuxTypes
  // only indexes 0 to 7 are usable.
  return a < k ? a : k;
}

// Either the directory's option bit or a table in memory counts. When the bit is set but the array
// is absent, STDbg_RealIAuxFromIAux therefore reports an error instead of taking an indirect index
// for a real one.
inline bool has_iaux_indirects(const STDbg* dbg) {
  return (dbg->head[STDBG_IAUXINDIRECTS].option1 & 1) != 0 ||
         array_of<int32_t>(dbg, STDBG_IAUXINDIRECTS) != nullptr;
}

// The real index after the entry auxWord points to (possibly the count);
// -1 when auxWord is not an entry of the table.
int64_t next_real(const STDbg* dbg, const uint32_t* auxWord) {
  const uint32_t* array = array_of<uint32_t>(dbg, STDBG_AUXS);
  if (array == nullptr) return -1;
  const uintptr_t a = reinterpret_cast<uintptr_t>(array), w = reinterpret_cast<uintptr_t>(auxWord);
  if (w < a || (w - a) % sizeof(uint32_t) != 0) return -1;
  const uint64_t n = (w - a) / sizeof(uint32_t);
  // For the last entry this gives the count itself, so callers must still compare the result with
  // aux_count before using it.
  return n < uint64_t(count_of(dbg, STDBG_AUXS)) ? int64_t(n) + 1 : -1;
}

inline int narrow_for_message(int64_t v) { return int(int32_t(v)); }

}  // namespace

STSym* STDbg_SymFromISym(STDbg* dbg, int i) {
  return record_at<STSym>(dbg, STDBG_SYMS, i, 0, "STDbg_SymFromISym", "bad iSym (%d)");
}

// A skip position may equal the symbol count, as it does after the last symbol. The pointer
// returned then serves for comparison or for stepping back, as STDbg_LastSymFromSym does, not for
// reading.
STSym* STDbg_SymSkipFromISymSkip(STDbg* dbg, int i) {
  return record_at<STSym>(dbg, STDBG_SYMS, i, 1, "STDbg_SymSkipFromISymSkip", "bad iSym (%d)");
}

STFile* STDbg_FileFromIFile(STDbg* dbg, int i) {
  return record_at<STFile>(dbg, STDBG_FILES, i, 0, "STDbg_FileFromIFile", "bad iFile (%d)");
}

STProc* STDbg_ProcFromIProc(STDbg* dbg, int i) {
  return record_at<STProc>(dbg, STDBG_PROCS, i, 0, "STDbg_ProcFromIProc", "bad iFile (%d)");
}

STCrossReference* STDbg_CrossReferenceFromICrossReference(STDbg* dbg, int i) {
  return record_at<STCrossReference>(dbg, STDBG_CROSSREFERENCES, i, 0,
                                     "STDbg_CrossReferenceFromICrossReference",
                                     "bad iCrossReference (%d)");
}

STCodeTree* STDbg_TreeFromITree(STDbg* dbg, int i) {
  return record_at<STCodeTree>(dbg, STDBG_CODETREES, i, 0, "STDbg_TreeFromITree", "bad iTree (%d)");
}

// Accepts the end position as well, and is the one index accessor here that answers a bad index
// with NULL and no error.
STLineStab* STDbg_LineStabFromILineStab(STDbg* dbg, int i) {
  return record_at<STLineStab>(dbg, STDBG_LINES, i, 1, "STDbg_LineStabFromILineStab", nullptr);
}

int STDbg_ISymFromSym(STDbg* dbg, const STSym* sym) {
  if (sym == nullptr) return -1;
  if (dbg == nullptr) {
    ST_ErrorMessage("[STDbg_ISymFromSym]: null dbg!");
    return -1;
  }
  const int64_t i = sym_position(dbg, sym);
  if (i < 0) {
    ST_ErrorMessage("bad sym");
    return -1;
  }
  return ST_Int64ToIndex(i);
}

int STDbg_ITreeFromTree(STDbg* dbg, const STCodeTree* tree) {
  if (tree == nullptr) return -1;
  if (dbg == nullptr) {
    ST_ErrorMessage("[STDbg_ITreeFromTree]: null dbg!");
    return -1;
  }
  const int64_t i = position_in(dbg, STDBG_CODETREES, tree);
  if (i < 0) {
    ST_ErrorMessage("bad tree");
    return -1;
  }
  return ST_Int64ToIndex(i);
}

// Gives the index just past the symbol and whatever it encloses. Some kinds store it in index,
// kind 6 reaches it through an aux entry, and for the rest it is the next position: a plain symbol
// at 12 gives 13. Stored values are not range-checked here; STDbg_SymSkipFromSym does that when it
// turns them into a pointer.
int STDbg_ISymSkipFromSym(STDbg* dbg, const STSym* sym) {
  if (sym == nullptr) return -1;
  if (dbg == nullptr) {
    ST_ErrorMessage("[STDbg_ISymSkipFromSym]: null dbg!");
    return -1;
  }
  if (opens_scope_by_index(sym->st)) return sym->index;
  if (sym->st == 6) {
    // For this kind index is an iAux, which may be indirect, and the aux word it leads to holds
    // the skip index. An aux entry of another kind only causes a warning and its word is still
    // used.
    const uint32_t* isym = STDbg_AuxFromIAux(dbg, sym->index, 4);
    if (isym == nullptr) {
      ST_ErrorMessage("proc sym has bad index");
      return -1;
    }
    return int32_t(*isym);
  }
  const int i = STDbg_ISymFromSym(dbg, sym);
  return i < 0 ? -1 : i + 1;
}

STSym* STDbg_SymSkipFromSym(STDbg* dbg, const STSym* sym) {
  if (sym == nullptr) return nullptr;
  if (dbg == nullptr) {
    ST_ErrorMessage("[STDbg_SymSkipFromSym]: null dbg!");
    return nullptr;
  }
  const int i = STDbg_ISymSkipFromSym(dbg, sym);
  return i < 0 ? nullptr : STDbg_SymSkipFromISymSkip(dbg, i);
}

// The last symbol of a scope is the one before its skip position: a scope at 4 that skips to 9
// ends at 8. A plain symbol skips to its successor, so it is its own last symbol.
STSym* STDbg_LastSymFromSym(STDbg* dbg, const STSym* sym) {
  STSym* skip = STDbg_SymSkipFromSym(dbg, sym);
  if (skip == nullptr) return nullptr;
  // A skip that does not lie beyond the symbol (a damaged index) has no
  // last symbol; the record before it could lie before the table.
  const int64_t self = sym_position(dbg, sym);
  const int64_t past = skip - array_of<STSym>(dbg, STDBG_SYMS);
  if (self < 0 || past <= self) return nullptr;
  return skip - 1;
}

// The two end kinds store the index of their begin symbol. It is returned without a range check,
// which STDbg_SymFromISym makes when the index is looked up.
int STDbg_ISymBeginFromEndSym(STDbg*, const STSym* sym) {
  if (sym == nullptr) return -1;
  if (sym->st == 8 || sym->st == 26) return sym->index;
  ST_ErrorMessage("bad sym type");
  return -1;
}

// Turns an iAux as stored in records into a position in Auxs and AuxTypes. With an indirect table,
// iAux 3 whose entry holds 40 gives 40; without one, 3 stays 3. A result other than -1 is valid in
// both arrays, so callers need only test for a negative value.
int STDbg_RealIAuxFromIAux(STDbg* dbg, int iAux) {
  if (iAux == -1) return -1;
  if (dbg == nullptr) {
    ST_ErrorMessage("[STDbg_RealIAuxFromIAux]: null dbg!");
    return -1;
  }
  int real = iAux;
  if (has_iaux_indirects(dbg)) {
    const int32_t* indirects = array_of<int32_t>(dbg, STDBG_IAUXINDIRECTS);
    if (uint32_t(iAux) >= uint32_t(count_of(dbg, STDBG_IAUXINDIRECTS)) || indirects == nullptr) {
      ST_ErrorMessage("bad iAux (%d)", iAux);
      return -1;
    }
    real = indirects[iAux];
  }
  // This also checks what the indirect table supplied. A negative entry, -1 included, becomes a
  // huge unsigned number and is reported as bad.
  if (uint32_t(real) >= uint32_t(aux_count(dbg))) {
    ST_ErrorMessage("bad iAux (%d)", real);
    return -1;
  }
  return real;
}

int STDbg_AuxTypeFromIAux(STDbg* dbg, int iAux) {
  const int real = STDbg_RealIAuxFromIAux(dbg, iAux);
  return real < 0 ? -1 : array_of<uint8_t>(dbg, STDBG_AUXTYPES)[real];
}

// Takes a position that is already real and applies no indirection; passing an iAux from a record
// here would pick the wrong entry when indirects exist.
uint32_t* STDbg_AuxFromActualIAux(STDbg* dbg, int real, int kind) {
  if (dbg == nullptr) {
    ST_ErrorMessage("[STDbg_AuxFromActualIAux]: null dbg!");
    return nullptr;
  }
  if (real == -1) return nullptr;
  if (uint32_t(real) >= uint32_t(aux_count(dbg))) {
    ST_ErrorMessage("bad iAux (%d)", real);
    return nullptr;
  }
  // A kind mismatch only warns and the word is still returned, so a non-NULL result does not prove
  // that the entry has the requested kind.
  if (array_of<uint8_t>(dbg, STDBG_AUXTYPES)[real] != uint8_t(kind))
    ST_WarningMessage("bad real aux type request (%d, %d)", real, kind);
  return array_of<uint32_t>(dbg, STDBG_AUXS) + real;
}

uint32_t* STDbg_AuxFromIAux(STDbg* dbg, int iAux, int kind) {
  const int real = STDbg_RealIAuxFromIAux(dbg, iAux);
  return real < 0 ? nullptr : STDbg_AuxFromActualIAux(dbg, real, kind);
}

// Steps to the physical neighbour in Auxs. The result is a real index, which is why the callers
// below go on with the real-index functions and not through the indirect table again.
int STDbg_iAuxFromNext(STDbg* dbg, const uint32_t* auxWord) {
  if (auxWord == nullptr) return -1;
  if (dbg == nullptr) {
    ST_ErrorMessage("[STDbg_iAuxFromNext]: null dbg!");
    return -1;
  }
  const int64_t i = next_real(dbg, auxWord);
  // Two failures meet here: -1 for a pointer that is not an entry of Auxs, and a next position
  // past the usable entries because auxWord was the last one.
  if (i < 0 || i >= aux_count(dbg)) {
    ST_ErrorMessage("bad iAux (%d)", narrow_for_message(i));
    return -1;
  }
  return int(i);
}

uint32_t* STDbg_AuxFromNext(STDbg* dbg, const uint32_t* auxWord, int kind) {
  const int i = STDbg_iAuxFromNext(dbg, auxWord);
  return i < 0 ? nullptr : STDbg_AuxFromActualIAux(dbg, i, kind);
}

// Returns the first of the two entries after auxWord, once both are known to exist; the second is
// the word after it. Kinds that do not match only warn.
uint32_t* STDbg_AuxFromNext2(STDbg* dbg, const uint32_t* auxWord, int kind1, int kind2) {
  if (auxWord == nullptr) return nullptr;
  if (dbg == nullptr) {
    ST_ErrorMessage("[STDbg_AuxFromNext2]: null dbg!");
    return nullptr;
  }
  const int64_t i = next_real(dbg, auxWord);
  // Both entries must fit. With 10 entries, auxWord at 7 gives the pair 8 and 9, while auxWord at
  // 8 would need entry 10 and fails.
  if (i < 0 || i + 1 >= aux_count(dbg)) {
    ST_ErrorMessage("bad iAux (%d)", narrow_for_message(i));
    return nullptr;
  }
  const uint8_t* kinds = array_of<uint8_t>(dbg, STDBG_AUXTYPES);
  if (kinds[i] != uint8_t(kind1) || kinds[i + 1] != uint8_t(kind2))
    ST_WarningMessage("bad aux pair type request (%d, %d, %d) ", int(i), kind1, kind2);
  return array_of<uint32_t>(dbg, STDBG_AUXS) + i;
}

// Reads a value of one or two aux words and returns the last word it used, so that passing the
// result to a FromNext function continues after the whole value. Failure is told by the NULL
// result, since -1 in *value can also be a real value.
uint32_t* STDbg_AuxDnValFromRealIAux(STDbg* dbg, int real, int64_t* value, int asSigned) {
  int64_t scratch;
  // A caller that wants only the position may pass NULL; the scratch variable spares the stores
  // below a test each.
  if (value == nullptr) value = &scratch;
  if (real == -1) {
    *value = -1;
    return nullptr;
  }
  // Unlike the other failures, this one leaves *value untouched.
  if (dbg == nullptr) {
    ST_ErrorMessage("[STDbg_AuxDnValFromRealIAux]: null dbg!");
    return nullptr;
  }
  const int32_t n = aux_count(dbg);
  const uint8_t* kinds = array_of<uint8_t>(dbg, STDBG_AUXTYPES);
  if (uint32_t(real) >= uint32_t(n) || kinds[real] != 7) {
    ST_ErrorMessage("bad iAux for atDn val (%d)", real);
    *value = -1;
    return nullptr;
  }
  uint32_t* words = array_of<uint32_t>(dbg, STDBG_AUXS);
  const uint32_t w = words[real];
  // From version 36 a following entry of kind 14 supplies the high 32 bits: words 5 and 1 give
  // 4294967301. A lone word is sign-extended there whatever asSigned says. Before 36 asSigned
  // decides, so 0xFFFFFFFF reads as -1 or as 4294967295.
  if (dbg->version >= 36) {
    if (real + 1 < n && kinds[real + 1] == 14) {
      *value = int64_t(uint64_t(w) | uint64_t(words[real + 1]) << 32);
      return words + real + 1;
    }
    *value = int64_t(int32_t(w));
  } else {
    *value = asSigned ? int64_t(int32_t(w)) : int64_t(w);
  }
  return words + real;
}

uint32_t* STDbg_AuxDnValFromIAux(STDbg* dbg, int iAux, int64_t* value, int asSigned) {
  // Without a debug object the index lookup gives -1, which would store -1 in *value. Passing NULL
  // instead leaves the caller's variable untouched, as in the direct call.
  return STDbg_AuxDnValFromRealIAux(dbg, STDbg_RealIAuxFromIAux(dbg, iAux), dbg != nullptr ? value : nullptr,
                                    asSigned);
}

// Reads the value that starts right after auxWord, with the same treatment of *value when there is
// no debug object.
uint32_t* STDbg_AuxDnValFromNext(STDbg* dbg, const uint32_t* auxWord, int64_t* value, int asSigned) {
  return STDbg_AuxDnValFromRealIAux(dbg, STDbg_iAuxFromNext(dbg, auxWord), dbg != nullptr ? value : nullptr,
                                    asSigned);
}

// Finds the first file whose relName equals the symbol's useName. The stored name values are
// compared, not the text they lead to, so the search reads no strings.
STFile* STDbg_FileFromFileISym(STDbg* dbg, int iSym) {
  const STSym* sym = STDbg_SymFromISym(dbg, iSym);
  if (sym == nullptr) return nullptr;
  STFile* files = array_of<STFile>(dbg, STDBG_FILES);
  const int32_t n = files != nullptr ? count_of(dbg, STDBG_FILES) : 0;
  for (int32_t i = 0; i < n; ++i)
    if (files[i].relName == sym->useName) return files + i;
  ST_ErrorMessage("bad file iSym (%d)", iSym);
  return nullptr;
}

// Looks up a procedure by its symbol index, trying the last hit and its neighbours first, then a
// binary search when the table is known to be sorted, else a scan. It writes procCacheIndex and
// procOrder, so even a lookup changes the debug object.
STProc* STDbg_ProcFromProcISym(STDbg* dbg, int iSym) {
  if (iSym == -1) return nullptr;
  if (dbg == nullptr) {
    ST_ErrorMessage("[STDbg_ProcFromProcISym]: null dbg!");
    return nullptr;
  }
  STProc* procs = array_of<STProc>(dbg, STDBG_PROCS);
  const int32_t n = procs != nullptr ? count_of(dbg, STDBG_PROCS) : 0;
  const int32_t c = dbg->procCacheIndex;
  // The range test comes first because the remembered index may be unset or may no longer fit the
  // table. Walking the procedures in either direction is then answered here without a search.
  if (c >= 0 && c < n) {
    if (procs[c].iSym == iSym) return procs + c;
    if (c + 1 < n && procs[c + 1].iSym == iSym) {
      dbg->procCacheIndex = c + 1;
      return procs + c + 1;
    }
    if (c >= 1 && procs[c - 1].iSym == iSym) {
      dbg->procCacheIndex = c - 1;
      return procs + c - 1;
    }
  }
  // The order is examined once and the verdict kept, so later changes to the order of Procs need
  // procOrder cleared again. An object with build set is not examined, and neither are tables of
  // fewer than 3 procedures; while the order is unknown they are scanned.
  if (dbg->procOrder == 0 && dbg->build == nullptr && n >= 3) {
    dbg->procOrder = 1;
    for (int32_t i = 1; i < n; ++i)
      if (procs[i].iSym < procs[i - 1].iSym) {
        dbg->procOrder = 2;
        break;
      }
  }
  int32_t found = -1;
  // With iSym values 2, 9, 15, 30 and 15 wanted, mid is first 1, whose 9 is too small, then 2,
  // which matches. On an unsorted table this halving could miss a procedure that exists.
  if (dbg->procOrder == 1) {
    int32_t low = 0, high = n - 1;
    while (low <= high) {
      const int32_t mid = (low + high) / 2;
      if (procs[mid].iSym == iSym) {
        found = mid;
        break;
      }
      if (iSym < procs[mid].iSym)
        high = mid - 1;
      else
        low = mid + 1;
    }
  } else {
    for (int32_t i = 0; i < n && found < 0; ++i)
      if (procs[i].iSym == iSym) found = i;
  }
  if (found < 0) {
    ST_ErrorMessage("bad proc iSym (%d)", iSym);
    return nullptr;
  }
  // Only a hit moves the cache; a failed lookup leaves the previous position in place.
  dbg->procCacheIndex = found;
  return procs + found;
}

// Searches only the procedure's own range of line stabs for the given iLineStabMagic. An empty
// range, a NULL procedure or magic -1 gives NULL silently; quiet suppresses the not-found error
// but not the one for a missing debug object.
STLineStab* STDbg_LineStabFromProcAndILineStabMagic(STDbg* dbg, const STProc* proc, int quiet,
                                                   int magic) {
  if (magic == -1 || proc == nullptr || proc->iLineStab == proc->iLineStabMax) return nullptr;
  if (dbg == nullptr) {
    ST_ErrorMessage("[STDbg_LineStabFromProcAndILineStabMagic]: null dbg!");
    return nullptr;
  }
  STLineStab* lines = array_of<STLineStab>(dbg, STDBG_LINES);
  const int32_t n = lines != nullptr ? count_of(dbg, STDBG_LINES) : 0;
  // iLineStab -1 is a procedure without line stabs, whatever its max says.
  if (proc->iLineStab >= 0) {
    // iLineStabMax is exclusive and is cut to the table size: a range of 10 to 14 tests 10 to 13,
    // or only 10 and 11 when the table holds 12 stabs.
    const int32_t end = proc->iLineStabMax < n ? proc->iLineStabMax : n;
    for (int32_t i = proc->iLineStab; i < end; ++i)
      if (uint32_t(lines[i].iLineStabMagic) == uint32_t(magic)) return lines + i;
  }
  if (!quiet)
    ST_ErrorMessage("bad iLineStabMagic (%d) for \"%s\"", magic,
                    dbg->fileName != nullptr ? dbg->fileName : "");
  return nullptr;
}

// Gives 1 when there is no debug object or it has no dloFile to reload through; otherwise the
// loader's result is passed on.
int STDbg_ReloadForLoadConfiguration(STDbg* dbg, int configuration) {
  if (dbg == nullptr || dbg->dloFile == nullptr) return 1;
  return ST_ReloadDloFileFromDloFileInfo(dbg->dloFile, configuration);
}

// The neighbouring update comes from a hook on the object; no hook means no neighbour. A NULL
// object is silent here but an error in STDbg_PrevUpdate.
STDbg* STDbg_NextUpdate(STDbg* dbg) {
  if (dbg == nullptr || dbg->nextUpdate == nullptr) return nullptr;
  return dbg->nextUpdate(dbg);
}

STDbg* STDbg_PrevUpdate(STDbg* dbg) {
  if (dbg == nullptr) {
    ST_ErrorMessage("[STDbg_PrevUpdate]: null dbg!");
    return nullptr;
  }
  return dbg->prevUpdate != nullptr ? dbg->prevUpdate(dbg) : nullptr;
}

// SymCopyForward runs parallel to Syms, so the symbol's own index selects its link. A version
// below 16, an absent table or one too short for the symbol gives -1 without an error.
int STDbg_ISymCopyForwardUpdateLinkFromSym(STDbg* dbg, const STSym* sym) {
  if (sym == nullptr) return -1;
  if (dbg == nullptr) {
    ST_ErrorMessage("[STDbg_ISymCopyForwardUpdateLinkFromSym]: null dbg!");
    return -1;
  }
  if (dbg->version < 16) return -1;
  int64_t i = sym_position(dbg, sym);
  if (i < 0) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(array_of<STSym>(dbg, STDBG_SYMS));
    // This index serves only the error message: it is the raw distance from the start of Syms and
    // may be negative or beyond the table.
    i = a != 0 ? int64_t(reinterpret_cast<uintptr_t>(sym) - a) / int64_t(sizeof(STSym)) : -1;
    ST_ErrorMessage("bad iSymCopyForwardUpdateLink (%d)", narrow_for_message(i));
    return -1;
  }
  const int32_t* links = array_of<int32_t>(dbg, STDBG_SYMCOPYFORWARD);
  if (links != nullptr && i < count_of(dbg, STDBG_SYMCOPYFORWARD)) return links[i];
  return -1;
}

// ---------------------------------------------------------------------------
// Names of symbols

const char* ST_UseNameFromSym(const STSym* sym) {
  return sym != nullptr ? STDbg_StringFromIss(sym->dbg, uint64_t(sym->useName)) : "";
}

const char* ST_MangledNameFromSym(const STSym* sym) {
  return sym != nullptr ? STDbg_StringFromIss(sym->dbg, uint64_t(sym->mangledName)) : "";
}

const char* ST_LinkNameFromSym(const STSym* sym) {
  return sym != nullptr ? STDbg_StringFromIss(sym->dbg, uint64_t(sym->linkName)) : "";
}

const char* ST_NameFromSym(const STSym* sym, int fMangled) {
  return fMangled != 0 ? ST_MangledNameFromSym(sym) : ST_UseNameFromSym(sym);
}
