// C++ name rules applied to symbols.

#include "scope/st_cppsym.h"

#include <cstring>

#include "gen_mem.h"
#include "gen_str.h"
#include "base/st_cppname.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgsym.h"
#include "lookup/st_fileproc.h"
#include "lookup/st_proc.h"
#include "lookup/st_recname.h"
#include "var/st_varname.h"
#include "dbgobj/st_dbgacc.h"

namespace {

const char* use_name(const STSym* sym) { return ST_UseNameFromSym(sym); }
const char* mangled_name(const STSym* sym) { return ST_MangledNameFromSym(sym); }

}  // namespace

// The whole names are compared first. Only a C++ symbol gets a second try, with the instance
// suffix cut from its use name but the mangled name left as it is. A symbol whose mangled name has
// string index 0 is compared with NULL in that place.
int ST_SymNameMatches(const STSym* sym, const char* wanted, int fQualified) {
  if (sym == nullptr) return 0;
  if (wanted == nullptr) return 1;
  const int language = ST_LanguageFromSym(sym);
  const char* use = use_name(sym);
  const char* mangled = sym->mangledName != 0 ? mangled_name(sym) : nullptr;
  if (ST_NamesMatch(use, mangled, wanted, language, fQualified)) return 1;
  if (language != ST_LANG_CXX) return 0;
  long number = -1;
  char* stripped = ST_StripInstanceSuffix(use, &number);
  if (stripped == nullptr) return 0;
  const int match = ST_NamesMatch(stripped, mangled, wanted, language, fQualified);
  gen_hook_free(stripped);
  return match;
}

int ST_SymNameMatchesInProc(const STProc* proc, const STSym* sym, const char* wanted) {
  if (ST_SymNameMatches(sym, wanted, 1)) return 1;
  // With sym not NULL, a NULL wanted has already matched above, so the concatenation below gets a
  // real string.
  if (proc == nullptr || sym == nullptr || ST_LanguageFromProc(proc) != ST_LANG_CXX) return 0;
  // For a procedure A::f and wanted x this builds A::f::x, which finds a symbol that belongs to
  // the procedure.
  char* qualified = gen_strcat3(ST_NameFromProc(proc), "::", wanted);
  const int match = qualified != nullptr && ST_SymNameMatches(sym, qualified, 1);
  gen_hook_free(qualified);
  return match;
}

int ST_IsUnnamedTypeSym(const STSym* sym) {
  if (sym == nullptr) return 0;
  switch (ST_LanguageFromSym(sym)) {
    case ST_LANG_CXX:
      return ST_IsUnnamedCppTypeName(use_name(sym));
    case ST_LANG_C:
      return ST_IsUnnamedCName(mangled_name(sym));
    default:
      return 0;
  }
}

int ST_IsSubObjectTypeSym(const STSym* sym) {
  if (sym == nullptr) return 0;
  const uint8_t style = ST_CppMangleStyleFromSym(sym);
  if (style >= 2 && style <= 6) return 0;
  return std::strncmp(mangled_name(sym), "__SO__", 6) == 0 ? 1 : 0;
}

char* ST_SubObjectTypeNameFromSym(const STSym* sym) {
  if (sym == nullptr) return nullptr;
  const char* use = use_name(sym);
  int64_t n = int64_t(std::strlen(use));
  // The marker is looked for in the mangled name, but the cut is made at the end of the use name.
  // A name of 10 characters keeps 4, and one of 6 or fewer becomes empty, so the length cannot go
  // below zero.
  if (n > 0 && ST_IsSubObjectTypeSym(sym)) n = n > 6 ? n - 6 : 0;
  return gen_strndup(use, n);
}

char* ST_SubObjectTypeNameFromVar(const STVar* var) {
  return var == nullptr ? nullptr : ST_SubObjectTypeNameFromSym(ST_TypeSymFromVar(var));
}

int ST_IsVirtualParentClassSym(const STSym* sym) {
  // The flag word is read as parent flags only after st has shown a Parent-Class symbol.
  return sym != nullptr && sym->st == 20 && ST_IsVirtualFromParentFlags(sym->accessFlags) ? 1 : 0;
}
