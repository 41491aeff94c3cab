// What a Local's name means at a source line: its declaration line from the
// cross references, else its lifetime at the line's address.

#include "base/st_codes.h"
#include "lines/st_lifetime.h"
#include "lines/st_linemap.h"
#include "lookup/st_recacc.h"
#include "scope/st_scope.h"
#include "symtab/st_symtab.h"
#include "scope/st_symwalk.h"
#include "var/st_var.h"
#include "var/st_varname.h"
#include "xref/st_xref.h"
#include "lookup/st_recname.h"
#include "dbgobj/st_dbgacc.h"

using namespace stwalk;

namespace {
// Whether the variable of sym is outside its lifetime at the address; false
// when that cannot be told.
bool not_live_at(STProc* proc, STSym* sym, const GAdr* address) {
  STVar var;
  ST_InitVar(&var, proc->dbg != nullptr ? proc->dbg->symTab : nullptr);
  bool notLive = false;
  if (ST_VarFromSym(&var, nullptr, sym, 0, 0) == 0 &&
      ST_SetLifetimeFlagsOfVar(&var, proc, address) == 0)
    notLive = (var.varFlags & ST_VAR_FLAG_NOT_LIVE) != 0;
  ST_FreeVarMacroStrings(&var);
  return notLive;
}
}  // namespace

STSym* ST_VisibleSymFromLocalSymAtLine(STProc* proc, STSym* sym, int line) {
  if (sym == nullptr || sym->st != ST_ST_LOCAL || line < 1 || proc == nullptr) return sym;
  STSourcePosition position{};
  if (ST_DefinitionFromSym(&position, sym) == 0 && position.iLine >= 1) {
    if (position.iLine <= line) return sym;
  } else {
    // No declaration line: ask whether the variable is alive at the line.
    GAdr address = gadr_invalid();
    ST_AdrFromProcAndILine(&address, nullptr, nullptr, nullptr, proc, line, 0, 0, 0);
    if (!gadr_is_valid(&address) || !not_live_at(proc, sym, &address)) return sym;
  }
  return ST_OuterSymByNameFromSym(proc, sym, ST_UseNameFromSym(sym));
}
