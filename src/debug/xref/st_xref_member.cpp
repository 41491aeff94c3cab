// Cross references of struct members and namespaces: the corresponding
// member or namespace in every other object, found by names and
// signatures.

#include <cstring>

#include "gen_mem.h"
#include "gen_str.h"
#include "base/st_alloc.h"
#include "base/st_codes.h"
#include "lookup/st_context.h"
#include "scope/st_cppsym.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgsym.h"
#include "scope/st_member.h"
#include "base/st_message.h"
#include "lookup/st_proc.h"
#include "base/st_string.h"
#include "base/st_strutil.h"
#include "xref/st_xref.h"
#include "xref/st_xref_internal.h"

using namespace st_xref;

namespace {

// The index just past the scope a Begin symbol opens, when it lies after
// it inside the table; else -1 (a damaged index).
int32_t scope_end(const STSym* begin) {
  const Syms s = syms_of(begin->dbg);
  const int32_t i = index_of(begin);
  if (i < 0) return -1;
  const int32_t e = STDbg_ISymSkipFromSym(begin->dbg, begin);
  // An end equal to s.n is accepted, because a scope may close the table. A caller that reads the
  // symbol at the returned index must therefore compare it with s.n first, as typedef_after does.
  return e > i && e <= s.n ? e : -1;
}

// The members directly in a scope: nested scopes are passed whole.
template <typename Visit>
void direct_members(const STSym* begin, Visit visit) {
  const Syms s = syms_of(begin->dbg);
  const int32_t end = scope_end(begin);
  if (end < 0) return;
  // The returned end lies one past the End symbol, so the walk stops before end - 1. With Begin at
  // 10 and end 15, indexes 11 to 13 are looked at and 14 is the End.
  for (int32_t i = index_of(begin) + 1; i < end - 1 && i < s.n;) {
    const STSym& c = s.at[i];
    if (c.st == ST_ST_MEMBER) visit(c);
    const int32_t next = STDbg_ISymSkipFromSym(begin->dbg, &c);
    // A skip that does not move forward is replaced by a single step, so the loop terminates even
    // when the stored indexes are damaged.
    i = next > i ? next : i + 1;
  }
}

// The order of the arguments matters: the unnamed type has to come from C and the named one from
// C++. The reverse pairing is refused.
bool is_c_or_cpp_named_pair(const STSym* unnamed, const STSym* named) {
  return ST_LanguageFromSym(unnamed) == ST_LANG_C && ST_LanguageFromSym(named) == ST_LANG_CXX;
}

// The symbol just past a Begin symbol's scope when it is a Typedef.
const STSym* typedef_after(const STSym* begin) {
  const Syms s = syms_of(begin->dbg);
  const int32_t e = scope_end(begin);
  // The test against s.n comes before the read, since a scope that closes the table has no symbol
  // after it.
  if (e < 0 || e >= s.n || s.at[e].st != ST_ST_TYPEDEF) return nullptr;
  return &s.at[e];
}

// Both strings are handed straight to strcmp, so neither may be NULL.
bool names_equal(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Signatures

uint64_t ST_StructSignatureFromSym(STSym* structSym) {
  if (structSym == nullptr) return 0;
  const uint64_t v = uint64_t(structSym->value);
  uint64_t members = 0;
  direct_members(structSym, [&](const STSym&) { ++members; });
  // Mixes the struct's value with the number of its direct members; members of nested scopes do
  // not count. A value of 24 (0x18) becomes 0x180000, and three members XOR in 0x300, giving
  // 0x180300. Equal signatures only make a match plausible, so ST_ISymOfMemberInDbg compares names
  // and symbol kinds as well.
  return ((v >> 16) | (v << 16)) ^ (members * 256);
}

// Counts members from the end of the scope, starting at 1 for the last one. With Begin at 10,
// members at 11, 12 and 13 and the End at 14, the member at 12 has position 2. The answer is -1
// when the two symbols belong to different objects, the scope is damaged, or the member sits
// inside a nested scope, which the walk jumps over.
int ST_MemberPositionFromEnd(STSym* structSym, STSym* memberSym) {
  if (structSym == nullptr || memberSym == nullptr || structSym->dbg == nullptr ||
      memberSym->dbg != structSym->dbg)
    return -1;
  const Syms s = syms_of(structSym->dbg);
  const int32_t begin = index_of(structSym);
  const int32_t end = scope_end(structSym);
  const int32_t target = index_of(memberSym);
  if (begin < 0 || end < 0 || target < 0) return -1;
  int count = 0;
  // From the last symbol inside the scope (before its End) back to the
  // member; a nested scope is passed from its End to its Begin.
  for (int32_t i = end - 2; i > begin;) {
    const STSym& c = s.at[i];
    // The count is raised before the comparison with target, so the member itself is included in
    // its own position.
    if (c.st == ST_ST_MEMBER) ++count;
    if (i == target) return count;
    if (c.st == ST_ST_BLOCK_END) {
      const int32_t b = STDbg_ISymBeginFromEndSym(structSym->dbg, &c);
      // Backward progress only: anything else is a damaged index.
      i = b > begin && b < i ? b - 1 : i - 1;
    } else {
      --i;
    }
  }
  return -1;
}

// Combines the member's value with its position, so that members sharing a value, as in a union,
// still differ. Value 8 at position 2 gives 8 ^ 0x20000 = 0x20008. When no position can be found,
// the bare value is the signature.
uint64_t ST_MemberSignatureFromSym(STSym* structSym, STSym* memberSym) {
  if (memberSym == nullptr) return 0;
  const int position = ST_MemberPositionFromEnd(structSym, memberSym);
  uint64_t signature = uint64_t(memberSym->value);
  if (position != -1) signature ^= uint64_t(position) * 65536;
  return signature;
}

// Pairs an unnamed C type with a named C++ type. If each scope is directly followed by a typedef,
// both typedef names must equal the C++ tag. If either typedef is absent, only an enum is
// accepted. The order of a and b does not matter for the names, but the enum test reads a alone,
// so both should have the same stm; ST_ISymOfMemberInDbg makes sure of that before it calls.
int ST_AreCorrespondingCAndCppTagSyms(STSym* a, STSym* b) {
  if (a == nullptr || b == nullptr || a->st != ST_ST_BLOCK_BEGIN || b->st != ST_ST_BLOCK_BEGIN)
    return 0;
  const bool unnamedA = ST_IsUnnamedTypeSym(a) != 0;
  const bool unnamedB = ST_IsUnnamedTypeSym(b) != 0;
  // Two named types or two unnamed types are no C and C++ pair; the caller compares those cases
  // itself.
  if (unnamedA == unnamedB) return 0;
  const STSym* unnamed = unnamedA ? a : b;
  const STSym* named = unnamedA ? b : a;
  if (!is_c_or_cpp_named_pair(unnamed, named)) return 0;
  const STSym* ta = typedef_after(a);
  const STSym* tb = typedef_after(b);
  if (ta != nullptr && tb != nullptr) {
    const char* tag = mangled_of(named);
    return names_equal(mangled_of(ta), tag) && names_equal(mangled_of(tb), tag) ? 1 : 0;
  }
  return a->stm == ST_STM_ENUM ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Corresponding members

int32_t ST_ISymOfMemberInDbg(STDbg* dbg, STSym* structSym, STSym* memberSym) {
  // Not found is reported as the symbol count of dbg, not as -1, so callers compare the result
  // with that count before using it as an index.
  const Syms s = syms_of(dbg);
  if (structSym == nullptr || memberSym == nullptr) return s.n;
  // Inside the member's own object no matching is needed: its own index is the answer.
  if (memberSym->dbg == dbg) {
    const int32_t own = index_of(memberSym);
    return own >= 0 ? own : s.n;
  }
  const char* structName = mangled_of(structSym);
  const char* memberName = mangled_of(memberSym);
  // Names and signatures of the wanted pair do not depend on the candidate, so they are computed
  // once, before the loop over the table.
  const bool unnamed = ST_IsUnnamedTypeSym(structSym) != 0;
  const uint64_t structSignature = ST_StructSignatureFromSym(structSym);
  const uint64_t memberSignature = ST_MemberSignatureFromSym(structSym, memberSym);
  for (int32_t i = 0; i < s.n; ++i) {
    STSym* c = &s.at[i];
    if (c->sc != structSym->sc || c->st != structSym->st || c->stm != structSym->stm) continue;
    const bool named = names_equal(mangled_of(c), structName);
    // A candidate passes in one of three ways: equal names, both types unnamed, or a C and C++
    // pair of the same type.
    if (!named && !(unnamed && ST_IsUnnamedTypeSym(c)) && !ST_AreCorrespondingCAndCppTagSyms(c, structSym))
      continue;
    // Computing a signature walks the candidate's whole scope, so it comes after the cheaper tests
    // of kind and name.
    if (ST_StructSignatureFromSym(c) != structSignature) continue;
    const int32_t end = scope_end(c);
    // Symbols of nested scopes are visited too. They have no position in c, so their signature is
    // just their value.
    for (int32_t m = i + 1; end >= 0 && m < end; ++m) {
      STSym* x = &s.at[m];
      if (x->st == memberSym->st && x->stm == memberSym->stm && names_equal(mangled_of(x), memberName) &&
          ST_MemberSignatureFromSym(c, x) == memberSignature)
        return m;
    }
    // For a named struct, the first candidate with the right signature decides, even when it lacks
    // the member. Unnamed structs can agree by chance in kind and signature, so for those the
    // search goes on to the next candidate.
    if (!unnamed) return s.n;
  }
  return s.n;
}

// Looks up the member's counterpart in each object the walk visits and gathers the references
// there into one list. The caller owns the list and frees it with ST_SourcePositionListFree. NULL
// means a missing argument or a stopped walk, whereas a finished search without hits returns an
// empty list.
STList* ST_MemberCrossReferencesFromSym(STSym* structSym, STSym* memberSym,
                                        const STCrossReferenceFilter* filter) {
  if (structSym == nullptr || memberSym == nullptr || filter == nullptr) return nullptr;
  ST_Progress(-2, 0, "Searching Member Cross References");
  STList* list = ST_SourcePositionListCreate(symtab_of(memberSym), 100);
  const bool firstHit = (filter->options & ST_XREF_FIRST_HIT) != 0;
  const bool stopped = walk_program(symtab_of(memberSym), nullptr, 8, true, firstHit, [&](STDbg* dbg) {
    const int32_t i = ST_ISymOfMemberInDbg(dbg, structSym, memberSym);
    // An index equal to the symbol count means this object has no such member, so it adds nothing.
    if (i >= syms_of(dbg).n) return false;
    return ST_AddCrossReferencesInDbg(dbg, i, memberSym->st, memberSym->stm, mangled_of(memberSym), filter,
                                      list) != 0;
  });
  // A stopped walk leaves an incomplete list, which is freed rather than returned as if it were
  // the full answer.
  if (stopped) {
    ST_SourcePositionListFree(list);
    list = nullptr;
  } else {
    // Several objects can report the same source position, for instance from a shared header, so
    // the list is sorted and duplicates are dropped.
    ST_UniqueSourcePositionList(list);
  }
  ST_Progress(-3, 0, "Done");
  return list;
}

namespace {
// The filter lives on the stack, which is enough because the search is over when the call returns.
// Its options are 0, so the search does not end at the first hit.
STList* member_fixed(STSym* s, STSym* m, uint8_t kinds) {
  const STCrossReferenceFilter f = make_filter(kinds, 0);
  return ST_MemberCrossReferencesFromSym(s, m, &f);
}
}  // namespace

STList* ST_MemberUseCrossReferencesFromSym(STSym* s, STSym* m) { return member_fixed(s, m, ST_XREF_USES); }
STList* ST_MemberWriteCrossReferencesFromSym(STSym* s, STSym* m) {
  return member_fixed(s, m, ST_XREF_WRITES);
}
STList* ST_MemberAddressTakenCrossReferencesFromSym(STSym* s, STSym* m) {
  return member_fixed(s, m, ST_XREF_ADDRESS_TAKEN_ONLY);
}
STList* ST_MemberAllCrossReferencesFromSym(STSym* s, STSym* m) { return member_fixed(s, m, ST_XREF_EVERY); }

// Returns 0 with the position filled in, or 1 when no definition is found. A position that was
// passed in is cleared first, so after a failure it holds no stale data.
int ST_MemberDefinitionFromSym(STSourcePosition* position, STSym* structSym, STSym* memberSym) {
  if (position == nullptr) return 1;
  ST_ClearSourcePosition(position);
  if (structSym == nullptr || memberSym == nullptr) return 1;
  const STCrossReferenceFilter f = make_filter(ST_XREF_DEFINITIONS, ST_XREF_FIRST_HIT);
  if (STConfig_GetOption(STFLAG_onlySearchForMemberDefInCurDbg) && memberSym->dbg != nullptr) {
    STList* own = ST_SourcePositionListCreate(symtab_of(memberSym), 1);
    ST_AddCrossReferencesInDbg(memberSym->dbg, index_of(memberSym), memberSym->st, memberSym->stm,
                               mangled_of(memberSym), &f, own);
    // The member's own object settles the question only with exactly one hit. None or several lead
    // on to the search of the whole program below.
    const bool one = own != nullptr && own->count == 1;
    // The position is copied by value, because the list and its entries are freed on the next
    // line.
    if (one) *position = *static_cast<const STSourcePosition*>(own->items[0]);
    ST_SourcePositionListFree(own);
    if (one) return 0;
  }
  STList* list = ST_MemberCrossReferencesFromSym(structSym, memberSym, &f);
  int result = 1;
  if (list != nullptr && list->count > 0) {
    *position = *static_cast<const STSourcePosition*>(list->items[0]);
    result = 0;
  }
  ST_SourcePositionListFree(list);
  return result;
}

STSym* ST_MemberSymByNameFromSym(STSym* sym, const char* name) {
  // An empty name is refused here, so it cannot match an unnamed member.
  if (sym == nullptr || name == nullptr || *name == '\0') return nullptr;
  STStructSearch cursor;
  if (ST_StartStructOrEnumSearchFromSym(&cursor, sym) != 0) return nullptr;
  ST_SetStructSearchAllVariants(&cursor, 1);
  return ST_NextMemberSymByName(&cursor, name, 0);
}


STSym* ST_MemberSymFromClassAndMemberName(STDbg* dbg, const char* className, const char* memberName) {
  if (dbg == nullptr || className == nullptr || memberName == nullptr) return nullptr;
  const Syms s = syms_of(dbg);
  for (int32_t i = 0; i < s.n; ++i) {
    const STSym& c = s.at[i];
    if (c.st != ST_ST_BLOCK_BEGIN ||
        (c.stm != ST_STM_STRUCT && c.stm != ST_STM_CLASS && c.stm != ST_STM_LAMBDA_CLASS))
      continue;
    // A class of this name that lacks the member does not end the search: the outer loop goes on
    // to later symbols, which may hold another type with the same name.
    if (!names_equal(STDbg_StringFromIss(dbg, uint64_t(c.mangledName)), className)) continue;
    for (int32_t m = i + 1; m < s.n && s.at[m].st != ST_ST_BLOCK_END; ++m) {
      const STSym& x = s.at[m];
      if (x.st != ST_ST_VIRTUAL_FUNCTION_TABLE && x.st != ST_ST_MEMBER_FUNCTION &&
          x.st != ST_ST_VARIANT_TAG && x.st != ST_ST_MEMBER)
        continue;
      if (names_equal(STDbg_StringFromIss(dbg, uint64_t(x.mangledName)), memberName)) return &s.at[m];
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Namespaces

char* ST_QualifiedNamespaceNameFromSym(STSym* sym) {
  // The parts are collected from the innermost namespace outwards and joined in reverse. For c
  // inside b inside a they are c, b, a, and the result is "a::b::c". The caller frees the string
  // with gen_hook_free.
  if (sym == nullptr) return nullptr;
  // Each enclosing namespace adds one part until a part is qualified
  // already; a chain longer than the object's symbols is a damaged file
  // and ends there.
  STVector<STString> parts;
  const int32_t limit = syms_of(sym->dbg).n + 1;
  for (STSym* s = sym; s != nullptr && int32_t(parts.size()) < limit;) {
    const char* use = use_of(s);
    parts.emplace_back(*use != '\0' ? use : "<unnamed>");
    // A part that already contains "::" carries its outer names, so climbing further would repeat
    // them.
    if (parts.back().find("::") != STString::npos) break;
    s = ST_ContainingNamespaceSymFromNamespaceSym(s);
  }
  STString name;
  for (size_t i = parts.size(); i-- > 0;) {
    name += parts[i];
    if (i != 0) name += "::";
  }
  return gen_strdup(name.c_str());
}

// Rebuilds the qualified name of each namespace Begin symbol in turn and returns the index of the
// first match. Not found is -1 here, unlike the symbol count that ST_ISymOfMemberInDbg returns.
int32_t ST_ISymOfNamespaceFromQualifiedName(STDbg* dbg, const char* name) {
  if (dbg == nullptr || name == nullptr) return -1;
  const Syms s = syms_of(dbg);
  const int lc = ST_LanguageFromDbg(dbg);
  // The language of the object being searched decides whether case counts, not the language the
  // name came from.
  const bool fold = !ST_IsCaseSensitiveFromLanguage(lc);
  for (int32_t i = 0; i < s.n; ++i) {
    if (s.at[i].st != ST_ST_NAMESPACE_BEGIN) continue;
    char* q = ST_QualifiedNamespaceNameFromSym(&s.at[i]);
    const bool equal = q != nullptr && (fold ? ST_StrCaseCmp(q, name) : std::strcmp(q, name)) == 0;
    gen_hook_free(q);
    if (equal) return i;
  }
  return -1;
}

// Searches the symbol's own object by index first, then the program by qualified name, since
// indexes mean nothing outside their own object. As in the member search, NULL covers refused
// arguments and a stopped walk. The caller frees the list.
STList* ST_NamespaceCrossReferencesFromSym(STSym* sym, const STCrossReferenceFilter* filter) {
  if (sym == nullptr || filter == nullptr || (filter->options & ST_XREF_RAW) != 0 || sym->dbg == nullptr)
    return nullptr;
  const Syms s = syms_of(sym->dbg);
  // The symbol must lie inside its object's table, because index_of is used below to find its
  // references. A copy of a symbol held elsewhere is refused.
  if (s.at == nullptr || sym < s.at || sym >= s.at + s.n) return nullptr;
  STList* list = ST_SourcePositionListCreate(symtab_of(sym), 100);
  if (list == nullptr) return nullptr;
  const bool firstHit = (filter->options & ST_XREF_FIRST_HIT) != 0;
  bool found = false;
  if (xref_count(sym->dbg) > 0)
    found = ST_AddCrossReferencesInDbg(sym->dbg, index_of(sym), sym->st, sym->stm, mangled_of(sym), filter,
                                       list) != 0;
  char* name = ST_QualifiedNamespaceNameFromSym(sym);
  bool stopped = false;
  // When only the first hit is wanted and the symbol's own object gave one, the walk is left out.
  if (!(found && firstHit)) {
    stopped = walk_program(symtab_of(sym), sym->dbg, 9, true, firstHit, [&](STDbg* dbg) {
      const int32_t i = ST_ISymOfNamespaceFromQualifiedName(dbg, name);
      return i >= 0 && ST_AddCrossReferencesInDbg(dbg, i, sym->st, sym->stm, mangled_of(sym), filter, list) != 0;
    });
  }
  // The callback of the walk reads name, so it can be freed only once the walk has returned.
  gen_hook_free(name);
  if (stopped) {
    ST_SourcePositionListFree(list);
    return nullptr;
  }
  return list;
}
