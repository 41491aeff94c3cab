// Predicates and look-ups over the records of a loaded debug object.

#include "dbgobj/st_sympred.h"

#include <cstring>

#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgsym.h"
#include "dbgobj/st_dbgtab.h"
#include "namemap/st_dnmsort.h"
#include "base/st_message.h"
#include "base/st_model.h"
#include "base/st_string.h"

namespace {

// The language of a debug object: its first file's, else its header's.
int language_of(const STDbg* dbg) {
  if (dbg == nullptr) return 0;
  const STDbgSlot& files = dbg->tables[STDBG_FILES];
  // The first file's language is taken as it stands, even when it is 0. The header's language
  // counts only when there is no file record at all.
  if (files.count > 0 && files.array != nullptr) return static_cast<const STFile*>(files.array)[0].language;
  return dbg->language;
}

inline bool has_producer_property(const STDbg* dbg, int n) {
  return dbg != nullptr && ((dbg->producerProperties >> n) & 1) != 0;
}



const char* use_name(const STSym* sym) {
  // A symbol without a debug object has no string table of its own, so its useName is looked up
  // among the in-memory strings instead.
  return sym->dbg != nullptr ? STDbg_StringFromIss(sym->dbg, uint64_t(sym->useName))
                             : ST_StringFromMemoryIss(uint64_t(sym->useName));
}

// The type qualifier at position 0 to 3 of a Type-Info word.
inline uint32_t qualifier_at(uint32_t word, int position) { return (word >> (16 + 4 * position)) & 0xF; }
// The basic type sits in bits 8 to 14, below the qualifiers. The word 0x00011700 holds basic type
// 0x17, which is 23, and qualifier 1 at position 0.
inline uint32_t bt_of(uint32_t word) { return (word >> 8) & 0x7F; }

// A procedure's line stabs lie in [iLineStab, iLineStabMax); iLineStab -1
// (or a range that runs backwards) has none.
inline bool has_line_stabs(const STProc* proc) {
  return proc != nullptr && proc->iLineStab >= 0 && proc->iLineStab < proc->iLineStabMax;
}

// The line stab at i: a record of the table, or with end set also the
// position just past the last one.
STLineStab* line_at(const STProc* proc, int i, bool end) {
  // The procedure's range comes from its own record and may reach past the table, so each index is
  // checked against the table's count. With end set the check is left out, because the end
  // position of the last procedure may equal that count.
  if (!end && proc->dbg != nullptr && i >= proc->dbg->tables[STDBG_LINES].count) return nullptr;
  return STDbg_LineStabFromILineStab(proc->dbg, i);
}

int compare_frame_sym(void*, const void* key, const void* element) {
  // The search key is a bare iSym while the element is a whole frame record, so the two arguments
  // can't be swapped. Comparing instead of subtracting keeps large indexes from overflowing.
  const int32_t k = *static_cast<const int32_t*>(key);
  const int32_t e = static_cast<const STStackFrame*>(element)->iSym;
  return k < e ? -1 : k > e ? 1 : 0;
}

// The Stack Frames table of a procedure's object, empty when absent.
struct FrameTable {
  STStackFrame* records;
  int32_t count;
};
FrameTable frames_of(const STProc* proc) {
  // proc and proc->dbg must not be NULL here. The callers make sure of it by going through
  // ST_StackFrameFromProc first, which gives NULL in both cases.
  const STDbgSlot& slot = proc->dbg->tables[STDBG_STACKFRAMES];
  if (slot.array == nullptr || slot.count <= 0) return {nullptr, 0};
  return {static_cast<STStackFrame*>(slot.array), slot.count};
}

}  // namespace

int ST_IsConstantSym(const STSym* sym) {
  return sym != nullptr && (sym->st == 36 || sym->st == 38 || sym->st == 31);
}

int ST_IsUnnamedBitFieldSym(const STSym* sym) {
  return sym != nullptr && sym->st == 9 && ST_IsUnnamedBitFieldStorage(sym);
}

int ST_IsUnnamedBitFieldStorage(const STSym* sym) {
  return sym != nullptr && (sym->sc == 8 || sym->sc == 31) && sym->useName == 0 ? 1 : 0;
}

int ST_HasTypeFromSym(const STSym* sym) {
  if (sym == nullptr || sym->index == 0) return 0;
  switch (sym->st) {
    case 7: case 8: case 11: case 14: case 16: case 17:
    case 25: case 26: case 27: case 28: case 29: case 33:
      return 0;
    default:
      return 1;
  }
}

int ST_IsTypeSym(const STSym* sym) {
  if (sym == nullptr) return 0;
  if (sym->st == 10 || sym->st == 32) return 1;
  return sym->st == 7 && sym->sc == 11 && ST_IsTagStm(sym->stm);
}

int ST_IsTypedefOrTagDefinitionSym(const STSym* sym) {
  if (sym == nullptr) return 0;
  return ST_IsTypedefOrTagDefinitionInLanguage(sym, language_of(sym->dbg),
                                               has_producer_property(sym->dbg, 5));
}

int ST_IsTypedefOrTagDefinitionInLanguage(const STSym* s, int lc, int property5) {
  if (s == nullptr) return 0;
  // Typedefs are accepted before the language and property tests, so those two matter for tag
  // blocks only.
  if (s->st == 10) return 1;
  if (s->st != 7 || s->sc != 11) return 0;
  if ((lc != 0 && lc != 3) || !property5) return 0;
  if (s->stm == 5 || s->stm == 7 || s->stm == 8) return 1;
  // Kinds 6 and 20 need language 3: a block with stm 6 gives 1 for lc 3 and 0 for lc 0, while stm
  // 5 gives 1 for both.
  return (s->stm == 6 || s->stm == 20) && lc == 3 ? 1 : 0;
}

int ST_HasCompleteTypeDefinitionFromSym(const STSym* sym) {
  if (sym == nullptr) return 0;
  if (sym->stm != 8) return sym->value != 0;
  // An enum is complete when something stands between it and its End.
  if (sym->dbg == nullptr) return 0;
  const int i = STDbg_ISymFromSym(sym->dbg, sym);
  if (i < 0) return 0;
  const STDbgSlot& syms = sym->dbg->tables[STDBG_SYMS];
  // An enum that is the last record has no next symbol to look at, and it counts as complete.
  if (i + 1 >= syms.count) return 1;
  // st 8 directly after the enum is its End, so the enum has no members and is only a declaration.
  return static_cast<const STSym*>(syms.array)[i + 1].st != 8;
}

int ST_IsLocalToProcFromSym(const STProc* proc, const STSym* sym) {
  if (sym == nullptr) return 0;
  // Decided before proc is looked at, so params and locals give 1 even with a NULL procedure.
  if (sym->st == 3 || sym->st == 4) return 1;
  if (proc == nullptr || !ST_IsTypedefOrTagDefinitionSym(sym)) return 0;
  const char* procName = STDbg_StringFromIss(proc->dbg, uint64_t(proc->useName));
  const size_t n = std::strlen(procName);
  const char* name = use_name(sym);
  // Without the length test, an empty procedure name would claim each name that begins with "::".
  // The comparison before name[n] proves that name has n characters, and the two ':' tests stop at
  // the terminator. For procedure "f", "f::S" is local, but "fg::S" and "f(int)::S" are not.
  return n >= 1 && std::strncmp(name, procName, n) == 0 && name[n] == ':' && name[n + 1] == ':';
}

int ST_HasReturnValueFromProc(const STProc* proc) {
  if (proc == nullptr) return 0;
  // With underlying 0 a constructed return type gives 1, so a procedure returning a pointer to
  // void has a return value while one returning plain void gives 23. A type that can't be read
  // gives 0 and counts as no value.
  const int bt = ST_BtFromSym(STDbg_SymFromISym(proc->dbg, proc->iSym), 0);
  return bt != 0 && bt != 23;
}

int ST_TypeQualifierFromTypeInfoAux(uint32_t auxWord, int n) {
  if (n < 0) return 0;
  // The word's four positions up to the first empty one (the positions
  // after them are in the More-Type-Info words).
  for (int p = 0; p < 4; ++p) {
    const uint32_t q = qualifier_at(auxWord, p);
    if (q == 0) break;
    // n goes down only for constructors, because the right side of && is not evaluated for other
    // qualifiers. With a constructor, a plain qualifier and another constructor in positions 0 to
    // 2, n = 1 answers the one at position 2.
    if (ST_IsTypeConstructorTq(q) && n-- == 0) return int(q);
  }
  return 0;
}

int ST_BtFromSym(const STSym* sym, int underlying) {
  if (sym == nullptr || sym->index == -1) return 0;
  STDbg* dbg = sym->dbg;
  const uint32_t* aux = nullptr;
  // Which type constructor makes the symbol's type one: the variable's
  // own (0), or what a procedure returns (1).
  int constructor = 0;
  switch (sym->st) {
    case 1: case 2: case 3: case 4: case 10: case 15: case 20: case 21:
    case 22: case 23: case 31: case 32: case 34: case 36: case 38:
      aux = STDbg_AuxFromIAux(dbg, sym->index, 0);
      break;
    case 6: {
      // A procedure's index leads to its Isym entry, and the Type-Info word is the entry after it.
      // Constructor 0 of that word is the procedure itself, so the return type is judged by
      // constructor 1: a procedure returning int has none there and gives int's basic type, while
      // one returning a pointer gives 1.
      const uint32_t* isym = STDbg_AuxFromIAux(dbg, sym->index, 4);
      aux = isym != nullptr ? STDbg_AuxFromNext(dbg, isym, 0) : nullptr;
      constructor = 1;
      break;
    }
    case 35:
      // Here index leads straight to the Type-Info word, with no Isym entry to step over, but the
      // first constructor is still passed over as for st 6.
      aux = STDbg_AuxFromIAux(dbg, sym->index, 0);
      constructor = 1;
      break;
    case 9:
      // With index 0 there is no aux entry to read, so the answer is 14, the same as for an enum
      // block (stm 8).
      if (sym->stm == 9 && sym->index == 0) return 14;
      aux = STDbg_AuxFromIAux(dbg, sym->index, 0);
      break;
    case 7:
      // Blocks answer from their kind alone and never reach the aux table, so underlying has no
      // effect on them.
      switch (sym->stm) {
        case 5: case 6: case 20: return 12;
        case 7: return 13;
        case 8: return 14;
        default: return 0;
      }
    default:
      return 0;
  }
  if (aux == nullptr) return 0;
  // A const or volatile qualifier alone leaves the basic type; only a
  // pointer, array, function or reference makes an address of it.
  if (underlying || ST_TypeQualifierFromTypeInfoAux(*aux, constructor) == 0)
    return int(bt_of(*aux));
  return 1;
}

STLineStab* ST_FirstLineStabFromProc(const STProc* proc) {
  return has_line_stabs(proc) ? line_at(proc, proc->iLineStab, false) : nullptr;
}

STLineStab* ST_FirstLineStabByILineFromProc(const STProc* proc) {
  if (!has_line_stabs(proc)) return nullptr;
  // -1 means that no separate first-by-line record is stored, and the first in table order serves
  // instead.
  const int i = proc->iLineStabFirstByILine == -1 ? proc->iLineStab : proc->iLineStabFirstByILine;
  return line_at(proc, i, false);
}

STLineStab* ST_LastLineStabFromProc(const STProc* proc) {
  // iLineStabMax is exclusive, and has_line_stabs has shown the range to hold at least one stab,
  // so Max - 1 is never below iLineStab.
  return has_line_stabs(proc) ? line_at(proc, proc->iLineStabMax - 1, false) : nullptr;
}

STLineStab* ST_EndLineStabFromProc(const STProc* proc) {
  return has_line_stabs(proc) ? line_at(proc, proc->iLineStabMax, true) : nullptr;
}

STLineStab* ST_FirstPlainLineStabFromProc(const STProc* proc) {
  if (!has_line_stabs(proc)) return nullptr;
  for (int i = proc->iLineStab; i < proc->iLineStabMax; ++i) {
    STLineStab* ls = line_at(proc, i, false);
    // A missing record means the index has left the table. Later indexes are higher still, so the
    // search ends here.
    if (ls == nullptr) return nullptr;
    if ((ls->flags & ST_LINESTAB_FLAG_SKIPPED) == 0) return ls;
  }
  return nullptr;
}

const char* ST_SbFLineStabFlags(const STLineStab* ls) {
  // NULL gives the picture of all-zero flags rather than a NULL string, so the result can be
  // printed directly.
  if (ls == nullptr) return ST_SbFLineStabFlagFields(0, 0, 0, 0);
  return ST_SbFLineStabFlagFields(ls->isNotText, ls->onlyEntryIsFromPreviousLine, ls->lck, ls->flags);
}

const char* ST_SbFTreeNode(const STCodeTree* node, STDbg* dbg) {
  if (node == nullptr || dbg == nullptr) return "NO_TREE";
  if (node->isType != 0) return "TREE_IS_TYPE";
  if (node->iSym == -1) return "TREE_HAS_NO_SYM";
  const STSym* sym = STDbg_SymFromISym(dbg, node->iSym);
  return sym != nullptr ? use_name(sym) : "";
}

STStackFrame* ST_StackFrameFromProc(const STProc* proc) {
  if (proc == nullptr) return nullptr;
  if (proc->dbg == nullptr) {
    ST_ErrorMessage("[ST_StackFrameFromProc]: null dbg!");
    return nullptr;
  }
  const FrameTable t = frames_of(proc);
  if (t.count == 0) return nullptr;
  // Several records may share one iSym, and the binary search may land on any of them. Callers
  // that need a particular record walk from there to its neighbours.
  const int32_t key = proc->iSym;
  return static_cast<STStackFrame*>(
      ST_BSearch(nullptr, nullptr, &key, t.records, t.count, sizeof(STStackFrame), compare_frame_sym));
}

STStackFrame* ST_FirstStackFrameFromProc(const STProc* proc) {
  STStackFrame* f = ST_StackFrameFromProc(proc);
  if (f == nullptr) return nullptr;
  // The table start bounds the walk back. Without it the first procedure's walk would read the
  // record before the table.
  const STStackFrame* start = frames_of(proc).records;
  while (f > start && (f - 1)->iSym == f->iSym) --f;
  return f;
}

int ST_NumStackFramesFromProc(const STProc* proc) {
  const STStackFrame* f = ST_FirstStackFrameFromProc(proc);
  if (f == nullptr) return 0;
  const FrameTable t = frames_of(proc);
  const STStackFrame* end = t.records + t.count;
  int n = 0;
  // Counting neighbours is enough because the sort by iSym keeps a procedure's records together.
  for (const STStackFrame* p = f; p < end && p->iSym == f->iSym; ++p) ++n;
  return n;
}

STStackFrame* ST_StackFrameFromProcAndAdr(const STProc* proc, const GAdr* address) {
  STStackFrame* f = ST_StackFrameFromProc(proc);
  if (f == nullptr || address == nullptr) return f;
  const FrameTable t = frames_of(proc);
  const STStackFrame* end = t.records + t.count;
  GAdr offset;
  // Record addresses count from the procedure's begin, so the address is made relative first. With
  // records at 0, 4 and 16 and offset 10, a search that landed on 16 steps back to 4, and one that
  // landed on 0 steps forward to 4. Both loops stop at the table's ends and at another procedure's
  // records.
  gadr_sub(&offset, address, &proc->begin);
  while (f > t.records && (f - 1)->iSym == f->iSym && gadr_less(&offset, &f->adr)) --f;
  while (f + 1 < end && (f + 1)->iSym == f->iSym && gadr_less_equal(&(f + 1)->adr, &offset)) ++f;
  return f;
}
