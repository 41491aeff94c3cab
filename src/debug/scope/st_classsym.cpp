// C++ classes of names, procedures and symbols, virtual-table pointers and
// the parts of lambda classes.

#include "scope/st_classsym.h"

#include <cstring>

#include "gen_mem.h"
#include "base/st_codes.h"
#include "lookup/st_context.h"
#include "base/st_cppname.h"
#include "scope/st_member.h"
#include "dbgobj/st_namesearch.h"
#include "lookup/st_proc.h"
#include "lookup/st_recacc.h"
#include "lookup/st_recdbg.h"
#include "lookup/st_recname.h"
#include "scope/st_scope.h"
#include "lookup/st_stlookup.h"
#include "base/st_strutil.h"
#include "dbgobj/st_sympred.h"
#include "scope/st_symwalk.h"
#include "var/st_varname.h"
#include "dbgobj/st_dbgacc.h"

using namespace stwalk;

// Finds the class a C++ name, procedure or symbol belongs to, and picks particular members out of
// a class symbol. The procedure and symbol lookups only work out a name and its mangling style,
// then hand both to ST_ClassSymFromCppName, which searches from the nearest scope outwards. The
// member lookups start a STStructSearch on the class and step it with ST_NextMemberSym, returning
// the first member that fits. NULL stands for both unusable input and no match.
STSym* ST_VirtualTablePointerMemberFromSym(STSym* classSym) {
  if (classSym == nullptr || classSym->st != ST_ST_BLOCK_BEGIN ||
      ST_LanguageFromSym(classSym) != ST_LANG_CXX)
    return nullptr;
  const int style = ST_CppMangleStyleFromSym(classSym);
  STStructSearch c;
  if (ST_StartStructSearchFromSym(&c, classSym) != 0) return nullptr;
  for (STSym* m = ST_NextMemberSym(&c); m != nullptr; m = ST_NextMemberSym(&c)) {
    if (m->st == ST_ST_VIRTUAL_FUNCTION_TABLE) return m;
    if (m->st == ST_ST_MEMBER && ST_IsVirtualTablePointerName(style, ST_MangledNameFromSym(m)))
      return m;
  }
  return nullptr;
}

namespace {
// Namespaces count because the scope part of a qualified name may be one, as ns is in ns::f.
bool is_class_candidate(const STSym* s) {
  return ST_IsTypeSym(s) || s->st == ST_ST_NAMESPACE_BEGIN;
}
}  // namespace

STSym* ST_ClassSymFromCppName(STDbg* dbg, STSym* scopeSym, int style, const char* name) {
  if (name == nullptr) return nullptr;
  char* q = ST_ScopeNameFromQualifiedName(style, name, 0);
  if (q == nullptr) return nullptr;
  STSym* found = nullptr;
  if (scopeSym != nullptr) {
    // The language of the starting symbol decides how names compare for the whole walk, whatever
    // scope is reached.
    const bool exact = ST_IsCaseSensitiveFromLanguage(ST_LanguageFromSym(scopeSym)) != 0;
    // Each enclosing scope opens before the one it encloses, so this ends.
    for (STSym* s = ST_EnclosingScopeSymFromSym(scopeSym); s != nullptr && found == nullptr;
         s = ST_EnclosingScopeSymFromSym(s)) {
      // The walk begins outside scopeSym itself, and the innermost scope with the wanted name wins
      // over outer ones.
      const char* use = ST_UseNameFromSym(s);
      if (is_class_candidate(s) &&
          (exact ? std::strcmp(use, q) : ST_StrCaseCmp(use, q)) == 0)
        found = s;
    }
  }
  if (found == nullptr && dbg != nullptr) {
    STNameSearch cursor;
    if (ST_StartNameSearch(&cursor, dbg) == 0) {
      // Other kinds of symbol can share the name, so the search steps past them instead of
      // settling for the first hit.
      for (STSym* s = ST_NextSymByUseName(&cursor, q); s != nullptr;
           s = ST_NextSymByUseName(&cursor, q))
        if (is_class_candidate(s)) {
          found = s;
          break;
        }
    }
  }
  // Last resort, a type lookup through the symbol table with a context made from dbg; it needs
  // dbg->symTab, and is_class_candidate is not applied to its result.
  if (found == nullptr && dbg != nullptr && dbg->symTab != nullptr) {
    STContext ctx;
    ST_InitContextFromDbg(&ctx, dbg->symTab, dbg);
    if (STUserType* type = ST_TypeFromUseName(dbg->symTab, &ctx, q, 0)) found = ST_SymFromType(type);
  }
  // q is used by all three searches, so it is freed only here; a hit must leave its loop rather
  // than return.
  gen_hook_free(q);
  return found;
}

STSym* ST_ClassSymFromProc(STProc* proc) {
  if (proc == nullptr) return nullptr;
  return ST_ClassSymFromCppName(proc->dbg, ST_SymFromProc(proc), ST_CppMangleStyleFromProc(proc),
                                ST_NameFromProc(proc));
}

STSym* ST_ClassSymFromSym(STSym* sym) {
  if (sym == nullptr) return nullptr;
  uint8_t style = 0;
  // Supplies the name and its mangling style together, and the style is needed to split that name
  // into its scope part.
  const char* name = ST_CppNameFromSym(sym, 1, &style);
  if (name == nullptr) return nullptr;
  return ST_ClassSymFromCppName(sym->dbg, sym, style, name);
}

STSym* ST_CapturedThisFromLambdaClassSym(STSym* sym) {
  if (sym == nullptr || !ST_IsLambdaClassSym(sym)) return nullptr;
  STStructSearch c;
  if (ST_StartStructSearchFromSym(&c, sym) != 0) return nullptr;
  for (STSym* m = ST_NextMemberSym(&c); m != nullptr; m = ST_NextMemberSym(&c)) {
    const char* use = ST_UseNameFromSym(m);
    // An unnamed member is accepted too, so the name alone proves little; the type code test below
    // must also hold.
    const bool named = use[0] == '\0' || ST_StrCaseCmp(use, "__vek_captured_this") == 0 ||
                       ST_StrCaseCmp(use, "this") == 0;
    if (named && ST_BtFromSym(m, 0) == 1) return m;
  }
  return nullptr;
}

STProc* ST_LambdaOperatorProcFromLambdaClassSym(STSym* sym) {
  if (sym == nullptr) return nullptr;
  const char* cls = ST_UseNameFromSym(sym);
  const size_t n = std::strlen(cls);
  static const char kOperator[] = "::operator ()";
  STStructSearch c;
  if (ST_StartStructSearchFromSym(&c, sym) != 0) return nullptr;
  // Applies to a search already started, so it stands between the start call and the first step.
  ST_SetStructSearchNested(&c, 1, 1);
  for (STSym* m = ST_NextMemberSym(&c); m != nullptr; m = ST_NextMemberSym(&c)) {
    if (!ST_IsLambdaProcSym(m)) continue;
    const char* use = ST_UseNameFromSym(m);
    // The first comparison guarantees that use has at least n characters, which keeps use + n
    // inside the string. For a class named L, n is 1 and "L::operator ()(int)" matches, since text
    // after the operator name is not compared.
    if (std::strncmp(use, cls, n) == 0 &&
        std::strncmp(use + n, kOperator, sizeof kOperator - 1) == 0)
      return ST_ProcFromSym(m);
  }
  return nullptr;
}
