// Cross-reference search: definitions, references of symbols, types and
// namespaces over the whole program, with progress and stop.

#include "xref/st_xref.h"

#include <cstring>

#include "gen_mem.h"
#include "gen_str.h"
#include "base/st_codes.h"
#include "scope/st_cppsym.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgsym.h"
#include "dbgobj/st_dbgtab.h"
#include "lookup/st_iter.h"
#include "lines/st_linemap.h"
#include "base/st_message.h"
#include "base/st_model.h"
#include "lookup/st_proc.h"
#include "lookup/st_recacc.h"
#include "lookup/st_recdbg.h"
#include "base/st_string.h"
#include "lookup/st_stlookup.h"
#include "dbgobj/st_sympred.h"
#include "lookup/st_context.h"
#include "xref/st_xref_internal.h"

using namespace st_xref;

namespace st_xref {

// Matches a record's reference type, a small number, against the filter's bit mask. Types 4 and 8
// both count as reads. A type outside 1 to 8 passes only through ST_XREF_ALL_KINDS, which is why
// that test comes first.
bool passes(uint8_t kinds, uint8_t kind) {
  if (kinds & ST_XREF_ALL_KINDS) return true;
  switch (kind) {
    case 1: return (kinds & ST_XREF_DECLARATION) != 0;
    case 2: return (kinds & ST_XREF_COMMON_DECLARATION) != 0;
    case 3: return (kinds & ST_XREF_DEFINITION) != 0;
    case 4:
    case 8: return (kinds & ST_XREF_READ) != 0;
    case 5: return (kinds & ST_XREF_READ_WRITE) != 0;
    case 6: return (kinds & ST_XREF_WRITE) != 0;
    case 7: return (kinds & ST_XREF_ADDRESS_TAKEN) != 0;
    default: return false;
  }
}

STCrossReferenceFilter make_filter(uint8_t kinds, uint8_t options) {
  STCrossReferenceFilter f{};
  f.kinds = kinds;
  f.options = options;
  return f;
}

STSymTab* symtab_of(const STSym* sym) {
  return sym != nullptr && sym->dbg != nullptr ? sym->dbg->symTab : nullptr;
}

// A missing or empty table gives a count of 0, so callers can loop over the result without a null
// test.
Syms syms_of(const STDbg* dbg) {
  if (dbg == nullptr) return {nullptr, 0};
  const STDbgSlot& s = dbg->tables[STDBG_SYMS];
  if (s.array == nullptr || s.count <= 0) return {nullptr, 0};
  return {static_cast<STSym*>(s.array), s.count};
}

// The result is the key by which cross-reference records are found. It is -1 when the symbol has
// no usable index, and callers must check for that, since ST_AddCrossReferencesInDbg takes -1 as a
// request to search by name.
int32_t index_of(const STSym* sym) {
  if (sym == nullptr) return -1;
  const Syms s = syms_of(sym->dbg);
  if (s.at == nullptr || sym < s.at || sym >= s.at + s.n) {
    // A copy held outside the table carries its own index.
    return sym->dbg != nullptr && sym->iSym < uint32_t(s.n) ? int32_t(sym->iSym) : -1;
  }
  return int32_t(sym - s.at);
}

// A symbol without an object gets an empty name, not null, so the result can go straight into a
// comparison.
const char* mangled_of(const STSym* sym) {
  return sym == nullptr || sym->dbg == nullptr ? "" : STDbg_StringFromIss(sym->dbg, uint64_t(sym->mangledName));
}
const char* use_of(const STSym* sym) {
  return sym == nullptr || sym->dbg == nullptr ? "" : STDbg_StringFromIss(sym->dbg, uint64_t(sym->useName));
}

// Two descriptors can stand for one object, so differing pointers are compared again by dnm and
// iDlo. Without a dnm, different pointers count as different objects.
bool same_object(const STDbg* a, const STDbg* b) {
  if (a == b) return true;
  return a != nullptr && b != nullptr && a->dnm != nullptr && a->dnm == b->dnm && a->iDlo == b->iDlo;
}

int32_t xref_count(const STDbg* dbg) {
  if (dbg == nullptr) return 0;
  const int32_t n = dbg->tables[STDBG_CROSSREFERENCES].count;
  const int32_t max = STDbg_TableMaxFromHead(dbg, STDBG_CROSSREFERENCES);
  // The count in memory can be lower than the one in the head, for instance before the table is
  // loaded. Taking the larger keeps such an object from being passed over as empty.
  return n > max ? n : max;
}

// The result says whether the progress function stopped the walk, not whether something was found;
// hits reach the caller through context. Passing own leaves out an object the caller has already
// searched.
bool walk_program_with(STSymTab* symTab, const STDbg* own, int configuration, bool progress, bool firstHit,
                       bool (*visit)(void* context, STDbg* dbg), void* context) {
  if (symTab == nullptr) return false;
  const int total = ST_NumDloFilesFromSymTab(symTab) + 1;
  STTableSearch c;
  ST_StartDbgSearch(&c, symTab, nullptr, configuration, 1);
  int done = 0;
  bool stopped = false;
  while (STDbg* dbg = ST_NextDbgInSearch(&c)) {
    if (own != nullptr && same_object(dbg, own)) continue;
    const bool found = visit(context, dbg);
    ++done;
    // Progress is asked before the first-hit test, so a stop request wins even when this same
    // object produced the hit.
    if (progress && ST_Progress(done, total, ST_BaseNameFromDbg(dbg)) != 0) {
      stopped = true;
      break;
    }
    if (firstHit && found) break;
  }
  // Both early exits use break so that the search opened above is closed here. A return inside the
  // loop would skip that.
  ST_EndDbgSearch(&c);
  return stopped;
}

// A label is defined on the line of the line stab at its address: the line
// before it once the procedure's body has begun.
int label_definition(STList* list, STSym* sym) {
  STSymTab* symTab = symtab_of(sym);
  if (symTab == nullptr) return 1;
  const GAdr adr = ST_SymValueAdr(sym);
  const STProc* proc = ST_ProcFromAdr(symTab, nullptr, &adr);
  if (proc == nullptr) return 1;
  const STLineStab* lineStab = ST_LineStabFromProcAndAdr(nullptr, nullptr, proc, &adr, 0, 0, 0, 0);
  if (lineStab == nullptr) return 1;
  int32_t line = lineStab->iLine;
  if (line > 1 && line > proc->iLineFirstLbrac) --line;
  STSourcePosition p;
  ST_SetSourcePositionFromFile(&p, ST_FileFromProc(proc), line, -1);
  // chosen_hit and has_definition_hit recognise a definition by this kind.
  p.kind = 3;
  ST_SourcePositionListAdd(list, &p);
  return 0;
}

}  // namespace st_xref

namespace {

constexpr uint8_t kSt59 = 59, kSt63 = 63;
constexpr uint8_t kBtStruct = 12;

// Decided by the object being searched, not by the object the symbol came from.
bool folds_case(const STDbg* dbg) {
  const int lc = ST_LanguageFromDbg(dbg);
  return lc == ST_LANG_FORTRAN || lc == ST_LANG_ADA;
}

// Works like strcmp on unsigned bytes, with optional folding of the letters A to Z only: "Foo" and
// "FOO" give 0 when fold is set. Neither pointer may be null.
int compare_names(const char* a, const char* b, bool fold) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    unsigned cx = *x, cy = *y;
    if (fold) {
      if (cx >= 'A' && cx <= 'Z') cx += 'a' - 'A';
      if (cy >= 'A' && cy <= 'Z') cy += 'a' - 'A';
    }
    // Equal bytes that are zero end both strings and give 0. A shorter string differs at its
    // terminator and compares lower.
    if (cx != cy || cx == 0) return int(cx) - int(cy);
  }
}

bool first_hit(const STCrossReferenceFilter* f) { return (f->options & ST_XREF_FIRST_HIT) != 0; }
bool raw(const STCrossReferenceFilter* f) { return (f->options & ST_XREF_RAW) != 0; }

const STCrossReferenceFilter kDefinition = make_filter(ST_XREF_DEFINITIONS, ST_XREF_FIRST_HIT);
const STCrossReferenceFilter kDeclaration = make_filter(ST_XREF_DECLARATIONS, ST_XREF_FIRST_HIT);

// Scans the table in order and returns the first match, as a pointer into the table. nameOf
// chooses which name field is compared, so the two public lookups share one set of matching rules.
template <typename Name>
STSym* sym_from_kind_and_name(STDbg* dbg, int st, int stm, const char* name, Name nameOf) {
  if (dbg == nullptr || name == nullptr) return nullptr;
  const Syms s = syms_of(dbg);
  // A procedure may be defined in one object and merely declared in another, so either kind finds
  // both, and stm is ignored for them.
  const bool anyProc = st == ST_ST_PROCEDURE_BEGIN || st == ST_ST_PROCEDURE_DECLARATION;
  const bool fold = folds_case(dbg);
  for (int32_t i = 0; i < s.n; ++i) {
    const STSym& c = s.at[i];
    if (anyProc) {
      if (c.st != ST_ST_PROCEDURE_BEGIN && c.st != ST_ST_PROCEDURE_DECLARATION) continue;
    } else if (c.st != st || c.stm != stm) {
      continue;
    }
    if (compare_names(name, STDbg_StringFromIss(dbg, uint64_t(nameOf(c))), fold) == 0) return &s.at[i];
  }
  return nullptr;
}

// The caller frees the list with ST_SourcePositionListFree.
STList* new_list(const STSym* sym, int n) { return ST_SourcePositionListCreate(symtab_of(sym), n); }

// The search of the symbol's own object by its index, then of the rest of
// the program by kind and name.  true when the progress function stopped
// the walk (the list is then cleared).
bool own_then_program(STSym* sym, const STCrossReferenceFilter* filter, STList* list, int configuration,
                      bool ownByName) {
  STDbg* own = sym->dbg;
  const char* name = mangled_of(sym);
  bool found = false;
  if (own != nullptr) {
    // By index, the own object's records are those of exactly this symbol. By name, the first
    // symbol of that kind and name is used, and the scan is skipped when the object has no
    // cross-references.
    if (!ownByName) {
      found = ST_AddCrossReferencesInDbg(own, index_of(sym), sym->st, sym->stm, name, filter, list) != 0;
    } else if (xref_count(own) > 0) {
      found = ST_AddCrossReferencesInDbg(own, -1, sym->st, sym->stm, name, filter, list) != 0;
    }
  }
  // In first-hit mode a result in the own object spares the walk over the program.
  if (found && first_hit(filter)) return false;
  // own is passed along so the walk skips it; its hits would otherwise be listed twice.
  const bool stopped = walk_program(symtab_of(sym), own, configuration, true, first_hit(filter), [&](STDbg* dbg) {
    return ST_AddCrossReferencesInDbg(dbg, -1, sym->st, sym->stm, name, filter, list) != 0;
  });
  if (stopped) ST_SourcePositionListClear(list);
  return stopped;
}

// The source position of a hit list chosen by the definition searches:
// the first Definition, else the first hit.
const STSourcePosition* chosen_hit(const STList* list) {
  for (int32_t i = 0; i < list->count; ++i) {
    const auto* p = static_cast<const STSourcePosition*>(list->items[i]);
    // The kind sits in the low byte, so higher bits are masked off before the comparison.
    if ((p->kind & 0xFF) == 3) return p;
  }
  return list->count > 0 ? static_cast<const STSourcePosition*>(list->items[0]) : nullptr;
}

bool has_definition_hit(const STList* list) {
  for (int32_t i = 0; i < list->count; ++i)
    if ((static_cast<const STSourcePosition*>(list->items[i])->kind & 0xFF) == 3) return true;
  return false;
}

// The definition dispatch shared by ST_DefinitionFromSym and
// ST_HasDefinitionFromSym; withLabel and the Namespace-Begin and
// Procedure-Declaration cases only in the first.
int definition_search(STList* list, STSym* sym, bool full) {
  // Each case returns 0 for success and 1 for failure, and a symbol kind without a definition
  // search also gives 1. Static, parameter and local symbols stay within their own object;
  // external ones are searched through the program.
  switch (sym->st) {
    case ST_ST_NAMESPACE_BEGIN:
    case ST_ST_PROCEDURE_DECLARATION:
      if (!full) return 1;
      return sym->st == ST_ST_NAMESPACE_BEGIN ? ST_GlobalDefinitionFromSym(list, sym)
                                          : ST_ProcDefinitionFromSym(list, sym);
    case ST_ST_EXTERN:
    case ST_ST_STATIC_FIELD:
    case ST_ST_CONSTANT:
    case ST_ST_DOUBLE_CONSTANT:
    case ST_ST_THREAD_LOCAL:
      return ST_GlobalDefinitionFromSym(list, sym);
    case ST_ST_STATIC:
    case ST_ST_PARAM:
    case ST_ST_LOCAL:
      return ST_LocalDefinitionFromSym(list, sym);
    case ST_ST_LABEL:
      return full ? st_xref::label_definition(list, sym) : 1;
    case ST_ST_PROCEDURE_BEGIN:
    case kSt59:
      return ST_ProcDefinitionFromSym(list, sym);
    case ST_ST_BLOCK_BEGIN:
    case ST_ST_TYPEDEF:
    case ST_ST_TEMPLATE_TYPE_PARAM:
    case kSt63:
      return ST_TypeDefinitionFromSym(list, sym);
    default:
      return 1;
  }
}

// Passes on the list from ST_CrossReferencesFromSym, which may be null; the caller then owns it.
STList* fixed(STSym* sym, uint8_t kinds, uint8_t options) {
  const STCrossReferenceFilter f = make_filter(kinds, options);
  return ST_CrossReferencesFromSym(sym, &f);
}

// First-hit mode ends the search early, since one position is enough for a yes. A null list, from
// a stopped search or an unsupported symbol kind, counts as no.
int has(STSym* sym, uint8_t kinds) {
  STList* list = fixed(sym, kinds, ST_XREF_FIRST_HIT);
  const int answer = list != nullptr && list->count > 0 ? 1 : 0;
  ST_SourcePositionListFree(list);
  return answer;
}

}  // namespace

// ---------------------------------------------------------------------------
// Filters and names

int ST_InitCrossReferenceFilter(STCrossReferenceFilter* filter) {
  // A zeroed filter has no kinds set and so lets no record through; the caller must set kinds
  // before searching with it.
  if (filter == nullptr) return -1;
  *filter = STCrossReferenceFilter{};
  return 0;
}

// A null name matches everything and gives 0, while a name with a null object or symbol gives 1. A
// nonzero answer therefore does not always express an order.
int ST_CompareMangledNameOfSym(const STDbg* dbg, const STSym* sym, const char* name) {
  if (dbg == nullptr || sym == nullptr || name == nullptr) return name == nullptr ? 0 : 1;
  return compare_names(name, STDbg_StringFromIss(dbg, uint64_t(sym->mangledName)), folds_case(dbg));
}

// Follows the same null and case rules as the mangled-name comparison.
int ST_CompareUseNameOfSym(const STDbg* dbg, const STSym* sym, const char* name) {
  if (dbg == nullptr || sym == nullptr || name == nullptr) return name == nullptr ? 0 : 1;
  return compare_names(name, STDbg_StringFromIss(dbg, uint64_t(sym->useName)), folds_case(dbg));
}

// ---------------------------------------------------------------------------
// Core searches

int ST_AddCrossReferencesOfISym(STList* list, STDbg* dbg, int32_t iSym,
                                const STCrossReferenceFilter* filter) {
  // Needs a cross-reference table sorted by iSym, already in memory; a table that is not loaded
  // looks like one without hits. The answer is 1 only when a record passed the filter, so the list
  // can have grown even though the answer is 0.
  if (list == nullptr || dbg == nullptr || filter == nullptr || iSym < 0) return 0;
  const STDbgSlot& s = dbg->tables[STDBG_CROSSREFERENCES];
  if (s.array == nullptr || s.count <= 0) return 0;
  const auto* recs = static_cast<const STCrossReference*>(s.array);
  int32_t low = 0, high = s.count - 1, at = -1;
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    if (recs[middle].iSym < iSym) {
      low = middle + 1;
    } else if (recs[middle].iSym > iSym) {
      high = middle - 1;
    } else {
      at = middle;
      break;
    }
  }
  // The binary search may land anywhere in a run of equal keys. For keys 5, 7, 7, 7, 9 and iSym 7
  // it lands on index 2, and the step back reaches index 1, where the run starts.
  if (at < 0) return 0;
  while (at > 0 && recs[at - 1].iSym == iSym) --at;
  // In this mode declarations are listed but do not count as success. The callers go on to other
  // objects for a real definition, and the declaration remains as a fallback for chosen_hit.
  const bool definitionFirst = (filter->kinds & ST_XREF_DEFINITION) != 0 && first_hit(filter);
  bool success = false;
  for (int32_t i = at; i < s.count && recs[i].iSym == iSym; ++i) {
    const STCrossReference& r = recs[i];
    const bool pass = passes(filter->kinds, r.refType);
    if (!pass && !(definitionFirst && r.refType == 1)) continue;
    STSourcePosition p;
    ST_SetSourcePositionFromCrossReference(&p, dbg, &r);
    // Raw mode reports the file index exactly as the record holds it.
    if (raw(filter)) p.iSourceFile = r.iFile;
    ST_SourcePositionListAdd(list, &p);
    if (!pass) continue;  // a declaration standing in for a definition
    success = true;
    // Later records of the same symbol are left unread, but declarations met earlier stay in the
    // list.
    if (first_hit(filter)) return 1;
  }
  return success ? 1 : 0;
}

// With iSym -1 the symbol is first looked up by kind and name, which is how a symbol from one
// object is found in another. With any other index, st, stm and mangledName play no part.
int ST_AddCrossReferencesInDbg(STDbg* dbg, int32_t iSym, int st, int stm, const char* mangledName,
                               const STCrossReferenceFilter* filter, STList* list) {
  if (dbg == nullptr || filter == nullptr || list == nullptr) return 0;
  if (iSym == -1) {
    STSym* sym = ST_SymFromKindAndMangledName(dbg, st, stm, mangledName);
    if (sym == nullptr) return 0;
    // Another object's static procedure is a different procedure.
    if (sym->st == ST_ST_PROCEDURE_BEGIN && ST_IsStaticLabelSym(sym)) return 0;
    iSym = index_of(sym);
  }
  // Loading waits until the symbol is known to exist here, so a search by name does not load
  // cross-references for objects that lack it. A failed load is answered as no hit.
  if (!STDbg_IsTableLoaded(dbg, STDBG_CROSSREFERENCES) &&
      STDbg_ReloadForLoadConfiguration(dbg, 8) != 0)
    return 0;
  return ST_AddCrossReferencesOfISym(list, dbg, iSym, filter);
}

// Searches for the type as given and then, in C and C++ objects, for its counterpart of the same
// mangled name: a struct or enum tag for a typedef, or the typedef for a tag. iSym belongs to the
// first search alone.
int ST_AddTypeCrossReferencesInDbg(STDbg* dbg, const STSym* sym, int32_t iSym,
                                   const STCrossReferenceFilter* filter, STList* list) {
  if (dbg == nullptr || sym == nullptr || filter == nullptr || list == nullptr) return 0;
  const char* name = mangled_of(sym);
  const bool found = ST_AddCrossReferencesInDbg(dbg, iSym, sym->st, sym->stm, name, filter, list) != 0;
  // The counterpart is not needed once a first-hit search has its answer.
  if (found && first_hit(filter)) return 1;
  const int lc = ST_LanguageFromDbg(dbg);
  if (lc != ST_LANG_C && lc != ST_LANG_CXX) return found ? 1 : 0;
  // The same type named the other way: a tag and its typedef.
  int st = -1, stm = -1;
  if (sym->st == ST_ST_BLOCK_BEGIN && (sym->stm == ST_STM_STRUCT || sym->stm == ST_STM_ENUM)) {
    st = ST_ST_TYPEDEF;
    stm = ST_STM_TYPEDEF;
  } else if (sym->st == ST_ST_TYPEDEF) {
    // The typedef's basic type decides which tag to look for. A typedef of anything but a struct
    // or an enum, such as a plain integer, leaves st at -1 and has no counterpart.
    const int bt = ST_BtFromSym(sym, 0);
    if (bt == kBtStruct) {
      st = ST_ST_BLOCK_BEGIN;
      stm = ST_STM_STRUCT;
    } else if (ST_IsEnumBt(uint32_t(bt))) {
      st = ST_ST_BLOCK_BEGIN;
      stm = ST_STM_ENUM;
    }
  }
  if (st < 0) return found ? 1 : 0;
  // The counterpart is a different symbol with its own index, so it has to be looked up by name.
  const bool other = ST_AddCrossReferencesInDbg(dbg, -1, st, stm, name, filter, list) != 0;
  return found || other ? 1 : 0;
}

// Returns null when nothing matches or an argument is null. Case is ignored for Fortran and Ada
// objects.
STSym* ST_SymFromKindAndMangledName(STDbg* dbg, int st, int stm, const char* name) {
  return sym_from_kind_and_name(dbg, st, stm, name, [](const STSym& s) { return s.mangledName; });
}

STSym* ST_SymFromKindAndUseName(STDbg* dbg, int st, int stm, const char* name) {
  return sym_from_kind_and_name(dbg, st, stm, name, [](const STSym& s) { return s.useName; });
}

// ---------------------------------------------------------------------------
// Definitions and declarations

int ST_GlobalDefinitionFromSym(STList* list, STSym* sym) {
  // Success is judged by list->count, so the list must be empty on entry. A declaration listed in
  // place of a missing definition also gives 0.
  if (list == nullptr || sym == nullptr) return 1;
  if (index_of(sym) < 0) return 1;
  // A stopped walk has cleared the list, so it reports failure rather than a partial result.
  if (own_then_program(sym, &kDefinition, list, 8, false)) return 1;
  return list->count > 0 ? 0 : 1;
}

int ST_LocalDefinitionFromSym(STList* list, STSym* sym) {
  if (list == nullptr || sym == nullptr) return 1;
  const int32_t iSym = index_of(sym);
  if (iSym < 0) return 1;
  // The return value is not used because it ignores declarations, which the count below accepts.
  ST_AddCrossReferencesInDbg(sym->dbg, iSym, sym->st, sym->stm, mangled_of(sym), &kDefinition, list);
  return list->count > 0 ? 0 : 1;
}

int ST_ProcDefinitionFromSym(STList* list, STSym* sym) {
  if (sym == nullptr) return 1;
  // A static procedure is sought in its own object alone, since another object may have an
  // unrelated one of the same name.
  return ST_IsStaticLabelSym(sym) ? ST_LocalDefinitionFromSym(list, sym)
                                  : ST_GlobalDefinitionFromSym(list, sym);
}

int ST_TypeDefinitionFromSym(STList* list, STSym* sym) {
  if (list == nullptr || sym == nullptr) return 1;
  STDbg* own = sym->dbg;
  const int32_t iSym = index_of(sym);
  bool found = false;
  if (own != nullptr && iSym >= 0) found = ST_AddTypeCrossReferencesInDbg(own, sym, iSym, &kDefinition, list) != 0;
  // The rest of the program is walked only when the own object has no match, without progress
  // reports, and ends at the first object that has one.
  if (!found) {
    walk_program(symtab_of(sym), own, 8, false, true, [&](STDbg* dbg) {
      return ST_AddTypeCrossReferencesInDbg(dbg, sym, -1, &kDefinition, list) != 0;
    });
  }
  if (list->count == 0) return 1;
  // A first position with this iDnm value is answered as not found, although it stays in the list.
  return static_cast<const STSourcePosition*>(list->items[0])->iDnm == 0xFFFFFFFFu ? 1 : 0;
}

// Returns 0 with the position filled in, 1 when nothing was found and -1 for a null argument. The
// position is cleared first, so a failed search does not leave an earlier result in it.
int ST_DefinitionFromSym(STSourcePosition* position, STSym* sym) {
  if (position == nullptr || sym == nullptr) return -1;
  ST_ClearSourcePosition(position);
  STList* list = new_list(sym, 1);
  if (list == nullptr) return 1;
  // Progress is opened with -2 and closed with -3, so a return added between the two calls must
  // still send the -3.
  ST_Progress(-2, 0, "Searching Cross References");
  int result = definition_search(list, sym, true);
  // The position is copied out before the list that owns it is freed. A declaration is accepted
  // here when no definition was listed.
  if (const STSourcePosition* hit = chosen_hit(list)) {
    *position = *hit;
    result = 0;
  }
  ST_SourcePositionListFree(list);
  ST_Progress(-3, 0, "Done");
  return result;
}

int ST_DefinitionFromLinkLabel(STSourcePosition* position, STLinkLabel* label) {
  if (position == nullptr || label == nullptr) return -1;
  STSym* sym = ST_SymFromLinkLabel(label);
  // A label without a symbol is an ordinary miss, so the position is cleared as in a failed search
  // and the answer is 1, not -1.
  if (sym == nullptr) {
    ST_ClearSourcePosition(position);
    return 1;
  }
  return ST_DefinitionFromSym(position, sym);
}

int ST_HasDefinitionFromSym(STSym* sym) {
  if (sym == nullptr) return 0;
  STList* list = new_list(sym, 1);
  if (list == nullptr) return 0;
  const int result = definition_search(list, sym, false);
  // Stricter than ST_DefinitionFromSym: a declaration alone is not enough, so this can answer 0
  // where that function still returns a position.
  const int answer = result == 0 && has_definition_hit(list) ? 1 : 0;
  ST_SourcePositionListFree(list);
  return answer;
}

int ST_HasDefinitionFromLinkLabel(STLinkLabel* label) {
  // A label that leads to no symbol passes null on, which the callee answers with 0.
  return label == nullptr ? 0 : ST_HasDefinitionFromSym(ST_SymFromLinkLabel(label));
}

int ST_DeclarationFromSym(STSourcePosition* position, STSym* sym) {
  if (position == nullptr || sym == nullptr) return 1;
  ST_ClearSourcePosition(position);
  // The first-hit filter keeps the search short, and the first entry of the list becomes the
  // answer. Null arguments return 1 here, not -1 as in the definition lookup.
  STList* list = ST_CrossReferencesFromSym(sym, &kDeclaration);
  int result = 1;
  if (list != nullptr && list->count > 0) {
    *position = *static_cast<const STSourcePosition*>(list->items[0]);
    result = 0;
  }
  ST_SourcePositionListFree(list);
  return result;
}

// ---------------------------------------------------------------------------
// References of a symbol

STList* ST_CrossReferencesFromSym(STSym* sym, const STCrossReferenceFilter* filter) {
  // Picks the search by symbol kind and hands the resulting list to the caller, who must free it.
  // Null means bad arguments, an unsupported kind or a search that failed or was stopped; a search
  // without hits gives an empty list.
  if (sym == nullptr || filter == nullptr) return nullptr;
  ST_Progress(-2, 0, "Searching Cross References");
  STList* list = nullptr;
  // Kinds that clear this flag have their list sorted but do not go through the duplicate-removing
  // function.
  bool unique = true;
  switch (sym->st) {
    case ST_ST_EXTERN:
    case ST_ST_STATIC_FIELD:
    case ST_ST_CONSTANT:
    case ST_ST_DOUBLE_CONSTANT:
    case ST_ST_THREAD_LOCAL:
      list = ST_GlobalCrossReferencesFromSym(sym, filter);
      break;
    case ST_ST_STATIC:
      list = ST_LocalCrossReferencesFromSym(sym, filter);
      break;
    case ST_ST_PARAM:
    case ST_ST_LOCAL:
      list = ST_LocalCrossReferencesFromSym(sym, filter);
      unique = false;
      break;
    case ST_ST_PROCEDURE_BEGIN:
      list = ST_SymCrossReferencesFromSym(sym, filter);
      break;
    case ST_ST_PROCEDURE_DECLARATION:
    case kSt59:
      list = ST_SymCrossReferencesFromSym(sym, filter);
      unique = false;
      break;
    case ST_ST_BLOCK_BEGIN:
    case ST_ST_TYPEDEF:
    case ST_ST_TEMPLATE_TYPE_PARAM:
    case kSt63:
      list = ST_TypeCrossReferencesFromSym(sym, filter);
      break;
    case ST_ST_NAMESPACE_BEGIN:
      list = ST_NamespaceCrossReferencesFromSym(sym, filter);
      unique = false;
      break;
    default:
      break;
  }
  // Raw results keep the order in which the records were read.
  if (list != nullptr && !raw(filter)) {
    if (unique)
      ST_UniqueSourcePositionList(list);
    else
      ST_SortSourcePositionList(list);
  }
  ST_Progress(-3, 0, "Done");
  return list;
}

STList* ST_CrossReferencesFromLinkLabel(STLinkLabel* label, const STCrossReferenceFilter* filter) {
  if (label == nullptr || filter == nullptr) return nullptr;
  // A label without a symbol ends as null, through the null test in the callee.
  return ST_CrossReferencesFromSym(ST_SymFromLinkLabel(label), filter);
}

// This and the next three searches differ only in the mask they pass. They set no options, so
// their lists are complete and have been sorted or made unique.
STList* ST_UseCrossReferencesFromSym(STSym* sym) { return fixed(sym, ST_XREF_USES, 0); }
STList* ST_WriteCrossReferencesFromSym(STSym* sym) { return fixed(sym, ST_XREF_WRITES, 0); }
STList* ST_AddressTakenCrossReferencesFromSym(STSym* sym) {
  return fixed(sym, ST_XREF_ADDRESS_TAKEN_ONLY, 0);
}
STList* ST_AllCrossReferencesFromSym(STSym* sym) { return fixed(sym, ST_XREF_EVERY, 0); }

STList* ST_UseCrossReferencesFromLinkLabel(STLinkLabel* label) {
  return label == nullptr ? nullptr : ST_UseCrossReferencesFromSym(ST_SymFromLinkLabel(label));
}
STList* ST_WriteCrossReferencesFromLinkLabel(STLinkLabel* label) {
  return label == nullptr ? nullptr : ST_WriteCrossReferencesFromSym(ST_SymFromLinkLabel(label));
}
STList* ST_AddressTakenCrossReferencesFromLinkLabel(STLinkLabel* label) {
  return label == nullptr ? nullptr : ST_AddressTakenCrossReferencesFromSym(ST_SymFromLinkLabel(label));
}
STList* ST_AllCrossReferencesFromLinkLabel(STLinkLabel* label) {
  return label == nullptr ? nullptr : ST_AllCrossReferencesFromSym(ST_SymFromLinkLabel(label));
}

// The yes-or-no questions use the same masks as the list searches above but stop at the first hit,
// and they free the list themselves.
int ST_HasUseCrossReferenceFromSym(STSym* sym) { return has(sym, ST_XREF_USES); }
int ST_HasWriteCrossReferenceFromSym(STSym* sym) { return has(sym, ST_XREF_WRITES); }
int ST_IsAddressTakenFromSym(STSym* sym) { return has(sym, ST_XREF_ADDRESS_TAKEN_ONLY); }
int ST_HasCrossReferenceFromSym(STSym* sym) { return has(sym, ST_XREF_EVERY); }

int ST_HasUseCrossReferenceFromLinkLabel(STLinkLabel* label) {
  return label == nullptr ? 0 : ST_HasUseCrossReferenceFromSym(ST_SymFromLinkLabel(label));
}
int ST_HasWriteCrossReferenceFromLinkLabel(STLinkLabel* label) {
  return label == nullptr ? 0 : ST_HasWriteCrossReferenceFromSym(ST_SymFromLinkLabel(label));
}
int ST_IsAddressTakenFromLinkLabel(STLinkLabel* label) {
  return label == nullptr ? 0 : ST_IsAddressTakenFromSym(ST_SymFromLinkLabel(label));
}
int ST_HasCrossReferenceFromLinkLabel(STLinkLabel* label) {
  return label == nullptr ? 0 : ST_HasCrossReferenceFromSym(ST_SymFromLinkLabel(label));
}

STList* ST_LocalCrossReferencesFromSym(STSym* sym, const STCrossReferenceFilter* filter) {
  if (sym == nullptr || filter == nullptr) return nullptr;
  const int32_t iSym = index_of(sym);
  // Without this test, -1 would turn the search by index into a search by name, which could pick
  // another symbol.
  if (iSym < 0) return nullptr;
  STList* list = new_list(sym, 100);
  // The result is not needed: a symbol without references gives an empty list, which differs from
  // the null returned for a symbol that has no index.
  ST_AddCrossReferencesInDbg(sym->dbg, iSym, sym->st, sym->stm, mangled_of(sym), filter, list);
  return list;
}

STList* ST_GlobalCrossReferencesFromSym(STSym* sym, const STCrossReferenceFilter* filter) {
  if (sym == nullptr || filter == nullptr) return nullptr;
  // Raw mode stays within the symbol's own object and does not walk the program.
  if (raw(filter)) return sym->dbg == nullptr ? nullptr : ST_LocalCrossReferencesFromSym(sym, filter);
  STList* list = new_list(sym, 100);
  if (list == nullptr) return nullptr;
  // The option changes only the load configuration used for the walk; the own object is searched
  // before it either way.
  const int configuration = STConfig_GetOption(STFLAG_lazyLoadXrefTableOnBrowseRef) ? 10 : 8;
  // A stopped search returns null rather than an empty list, so the caller can tell it from a
  // search that found nothing.
  if (own_then_program(sym, filter, list, configuration, true)) {
    ST_SourcePositionListFree(list);
    return nullptr;
  }
  return list;
}

STList* ST_SymCrossReferencesFromSym(STSym* sym, const STCrossReferenceFilter* filter) {
  if (sym == nullptr || filter == nullptr) return nullptr;
  // A static procedure's references are taken from its own object, because the same name elsewhere
  // means a different procedure.
  if (raw(filter) || ST_IsStaticLabelSym(sym)) return ST_LocalCrossReferencesFromSym(sym, filter);
  return ST_GlobalCrossReferencesFromSym(sym, filter);
}

STList* ST_TypeCrossReferencesFromSym(STSym* sym, const STCrossReferenceFilter* filter) {
  if (sym == nullptr || filter == nullptr) return nullptr;
  STList* list = new_list(sym, 100);
  if (list == nullptr) return nullptr;
  const int32_t iSym = index_of(sym);
  // No own object is passed, so the symbol's object is visited in its normal turn. There the index
  // is used; in other objects -1 asks for a search by name.
  const bool stopped = walk_program(symtab_of(sym), nullptr, 8, true, first_hit(filter), [&](STDbg* dbg) {
    ST_AddTypeCrossReferencesInDbg(dbg, sym, same_object(dbg, sym->dbg) ? iSym : -1, filter, list);
    // In first-hit mode the walk ends once the list holds a position, even a declaration standing
    // in for a definition.
    return list->count > 0;
  });
  if (stopped) {
    ST_SourcePositionListFree(list);
    return nullptr;
  }
  return list;
}
