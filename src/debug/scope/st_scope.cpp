// Enclosing scopes, the scope search and the walk over one procedure's
// symbols.

#include "scope/st_scope.h"

#include <cstring>

#include "base/st_codes.h"
#include "scope/st_cppsym.h"
#include "namemap/st_dnmrec.h"
#include "lookup/st_fileproc.h"
#include "lines/st_linemap.h"
#include "base/st_message.h"
#include "lookup/st_proc.h"
#include "lookup/st_recacc.h"
#include "lookup/st_recname.h"
#include "lookup/st_stlookup.h"
#include "base/st_strutil.h"
#include "dbgobj/st_sympred.h"
#include "symtab/st_symtab.h"
#include "scope/st_symwalk.h"
#include "var/st_varname.h"
#include "dbgobj/st_dbgacc.h"

using namespace stwalk;

namespace {

bool ignores_case(int language) { return ST_IsCaseSensitiveFromLanguage(language) == 0; }

void report_bad_linkage(const STProc* proc) {
  ST_ErrorMessage("[ST_SymFromMostEnclosing]: bad sym linkage in \"%s\"",
                  ST_MangledNameFromProc(proc));
}

// The Begin an End symbol names, when it lies before the symbol the walk
// started from (an enclosing scope opens before what it encloses).
STSym* begin_of_end(const STSym* end, const STSym* from) {
  // The order test also guarantees progress: a walk that repeatedly moves to the returned Begin
  // goes to lower rows and cannot circle on a bad index.
  STSym* b = at(end->dbg, end->index);
  return b != nullptr && b < from ? b : nullptr;
}

bool is_code_scope_sc(uint8_t sc) { return sc == ST_SC_TEXT || sc == ST_SC_OPTIMIZED_AWAY; }

// The outward walk of the two enclosing-scope operations.  qualifies tells
// which End symbols close a scope that counts; withNamespaceEnd makes
// Namespace-End symbols count as End symbols.
template <typename Qualifies>
STSym* enclosing_walk(const STSym* sym, bool withNamespaceEnd, Qualifies qualifies) {
  // Works without a depth counter. Scopes that open after sym are jumped whole, so an End that is
  // met closes a scope around sym. With a procedure on rows 10 to 30, a block on 12 to 20 and a
  // local on 13, the walk from 13 meets End 20 and gives 12; from 12 it resumes at 21, meets End
  // 30 and gives 10.
  const STSym* s = in_table(sym);
  if (s == nullptr) return nullptr;
  // Starting after sym's own scope means that a Begin symbol yields the scope around it, not
  // itself.
  STSym* cur = after_scope(s);
  while (cur != nullptr) {
    if (cur->st == ST_ST_BLOCK_END || (withNamespaceEnd && cur->st == ST_ST_NAMESPACE_END)) {
      // The End of the file scope marks file level, where no enclosing scope is left to report.
      if (cur->stm == ST_STM_FILE) return nullptr;
      // The Begin is checked against the starting symbol s, not against cur, since it must open
      // before the symbol it encloses. A bad link ends the search with NULL and does not try a
      // wider scope.
      if (qualifies(cur)) return begin_of_end(cur, s);
      // This scope does not count, so step just past its End and continue in the scope around it.
      cur = next(cur);
    } else {
      cur = after_scope(cur);
    }
  }
  return nullptr;
}

// Whether the line stab at the address has kind 1.
bool line_of_kind_1_at(const STProc* proc, const GAdr* address) {
  const STLineStab* ls = ST_LineStabFromProcAndAdr(nullptr, nullptr, proc, address, 0, 0, 0, 0);
  return ls != nullptr && ST_LineKindFromProcAndLineStab(proc, ls) == 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Enclosing scopes

STSym* ST_SymFromMostEnclosing(STProc* proc, const GAdr* address, STSym* hint) {
  // Descends from the procedure into nested blocks. result is the innermost scope known to hold
  // the address, and limit bounds the rows still worth reading. The search takes sibling blocks in
  // ascending address order and stops at the first one that starts beyond the address.
  if (proc == nullptr || address == nullptr || proc->dbg == nullptr) return nullptr;
  STDbg* dbg = proc->dbg;
  STSym* result = STDbg_SymFromISym(dbg, proc->iSym);
  if (result == nullptr) return nullptr;
  STSym* limit = last_of(result);
  if (limit == nullptr) {
    report_bad_linkage(proc);
    return nullptr;
  }
  STSym* cur = next(result);
  while (cur != nullptr && cur < limit) {
    if (!is_code_block(cur)) {
      // After a descent this is the End of the block in result: none of its remaining children
      // held the address, so the block itself is the answer.
      if (cur->st == ST_ST_BLOCK_END) return result;
      bool broken = false;
      cur = after_scope(cur, &broken);
      if (broken) {
        report_bad_linkage(proc);
        return nullptr;
      }
      continue;
    }
    STSym* blockEnd = last_of(cur);
    if (blockEnd == nullptr) {
      report_bad_linkage(proc);
      return nullptr;
    }
    const GAdr begin = ST_SymValueAdr(cur);
    // Later siblings start no lower, so the address falls in a gap that belongs to result.
    if (gadr_less(address, &begin)) return result;
    const GAdr end = ST_SymValueAdr(blockEnd);
    const int c = gadr_compare(address, &end);
    STSym* after = next(blockEnd);
    if (c < 0) {
      // The address is inside this block, so it becomes the best answer and its children are read
      // next. The new limit is the row after its End, which lets the loop reach that End and
      // return there.
      result = cur;
      cur = next(cur);
      limit = after != nullptr ? after : table_end(dbg);
      continue;
    }
    // Block ends are exclusive by default. With blocks at 0x110-0x120 and 0x120-0x140, address
    // 0x120 is passed on to the second. The two exceptions below keep it in the first.
    if (c == 0) {
      // The next row closes the procedure, so no later sibling could claim the end address.
      if (after != nullptr && after->st == ST_ST_BLOCK_END && after->index == proc->iSym)
        return cur;
      if (cur == hint && line_of_kind_1_at(proc, address)) return cur;
    }
    cur = after;
  }
  return result;
}

STSym* ST_SymFromMostEnclosingAdr(STSymTab* symTab, const GAdr* address, STSym* sym,
                                  STProc** outProc) {
  // Cleared before the argument checks, so the caller's variable is defined on the early return
  // too.
  if (outProc != nullptr) *outProc = nullptr;
  if (symTab == nullptr || address == nullptr) return nullptr;
  STProc* proc = ST_ProcFromAdr(symTab, nullptr, address);
  if (outProc != nullptr) *outProc = proc;
  return ST_SymFromMostEnclosing(proc, address, sym);
}

STSym* ST_EnclosingScopeSymFromSym(const STSym* sym) {
  // The predicate looks at the End symbol, whose storage class and kind stand for the scope. Info
  // scopes of a kind not listed, such as a package, are passed over in favour of the next one
  // outward.
  return enclosing_walk(sym, true, [](const STSym* end) {
    if (is_code_scope_sc(end->sc)) return true;
    if (end->sc != ST_SC_INFO) return false;
    return end->stm == ST_STM_STRUCT || end->stm == ST_STM_CLASS || end->stm == ST_STM_ENUM ||
           end->stm == ST_STM_LAMBDA_CLASS || end->stm == ST_STM_NAMESPACE;
  });
}

STSym* ST_EnclosingLocalScopeSymFromSym(const STSym* sym) {
  if (sym == nullptr) return nullptr;
  bool lambda = false;
  // An ordinary procedure has no local scope around it, so the outward chain stops here. A lambda
  // body continues: the first step may give its closure class, and from that class, which is no
  // procedure symbol, the next step accepts code scopes alone and can reach the function that
  // contains the lambda.
  if (sym->st == ST_ST_PROCEDURE_BEGIN) {
    if (!ST_IsLambdaProcSym(sym)) return nullptr;
    lambda = true;
  }
  return enclosing_walk(sym, false, [lambda](const STSym* end) {
    if (is_code_scope_sc(end->sc)) return true;
    return lambda && end->sc == ST_SC_INFO &&
           (end->stm == ST_STM_CLASS || end->stm == ST_STM_LAMBDA_CLASS);
  });
}

STProc* ST_ProcFromEnclosedSym(const STSym* sym) {
  // Each step names a Begin before the one it started from, so this ends.
  for (const STSym* s = ST_EnclosingLocalScopeSymFromSym(sym); s != nullptr;
       s = ST_EnclosingLocalScopeSymFromSym(s)) {
    // sym itself is not tested, so an ordinary procedure symbol gives NULL, while a lambda's
    // procedure symbol can give the function around it.
    if (s->st == ST_ST_PROCEDURE_BEGIN) return ST_ProcFromSym(s);
  }
  return nullptr;
}

// Scans backward, sym included. Because End symbols are ignored, a symbol on row 55 after a
// procedure on rows 10 to 50 still gets that procedure.
STProc* ST_ContainingProcFromSym(const STSym* sym) {
  for (const STSym* s = in_table(sym); s != nullptr; s = prev(s))
    if (s->st == ST_ST_PROCEDURE_BEGIN) return STDbg_ProcFromProcISym(s->dbg, index_of(s));
  return nullptr;
}

STSym* ST_ScopeSymFromSym(const STSym* sym, int atStart) {
  STSym* s = in_table(sym);
  if (s == nullptr) return nullptr;
  if (ST_HasProducerPropertyFromSym(s, 9)) {
    STProc* proc = ST_ContainingProcFromSym(s);
    if (proc == nullptr) return nullptr;
    const GAdr adr = ST_SymValueAdr(s);
    STSym* found = ST_SymFromMostEnclosing(proc, &adr, nullptr);
    if (found == nullptr) return nullptr;
    // The procedure symbol is accepted without comparing addresses, as there is no wider code
    // scope to fall back to.
    if (found == STDbg_SymFromISym(proc->dbg, proc->iSym)) return found;
    const GAdr foundAdr = ST_SymValueAdr(found);
    const int c = gadr_compare(&foundAdr, &adr);
    if (c < 0) return found;
    // The block starts exactly at sym's address, so the address cannot tell whether sym is inside.
    // Table order decides, or atStart forces the block. For a block at 0x120 and a symbol at 0x120
    // listed before it, atStart 0 gives the enclosing scope and atStart 1 the block.
    if (c == 0 && (s > found || atStart)) return found;
    return ST_EnclosingLocalScopeSymFromSym(found);
  }
  if (atStart) {
    STSym* n = next(s);
    if (n != nullptr && is_code_block(n) && n->value == s->value) return n;
  }
  int depth = 0;
  for (STSym* p = s; p != nullptr; p = prev(p)) {
    if (p->st == ST_ST_BLOCK_END) {
      ++depth;
    } else if (p->st == ST_ST_BLOCK_BEGIN || p->st == ST_ST_PROCEDURE_BEGIN) {
      if (depth == 0 && p->sc == ST_SC_TEXT) return p;
      --depth;
    }
  }
  return nullptr;
}

STSym* ST_FirstBlockSymFromProc(const STProc* proc) {
  if (proc == nullptr) return nullptr;
  STSym* ps = STDbg_SymFromISym(proc->dbg, proc->iSym);
  if (ps == nullptr) return nullptr;
  STSym* last = last_of(ps);
  if (last == nullptr) return nullptr;
  // next moves row by row, not over scopes, so a code block nested in some other scope is found as
  // well.
  for (STSym* s = next(ps); s != nullptr && s < last; s = next(s))
    if (is_code_block(s)) return s;
  return nullptr;
}

int ST_IsSymInScopeAtAdr(STProc* proc, const STSym* sym, const GAdr* address, int atStart) {
  if (proc == nullptr || sym == nullptr || address == nullptr || proc->dbg == nullptr) return 0;
  STSym* scope = ST_ScopeSymFromSym(sym, atStart);
  if (scope == nullptr) return 0;
  // The scope goes in as the hint, so an address equal to its end may still resolve to it under
  // the line stab rule of the search.
  STSym* found = ST_SymFromMostEnclosingAdr(proc->dbg->symTab, address, scope, nullptr);
  // Rows of different objects lie in different tables, so the range test below has meaning just
  // within one object.
  if (found == nullptr || found->dbg != scope->dbg) return 0;
  STSym* last = last_of(scope);
  // Containment is tested by rows, not addresses. For a scope on rows 12 to 20, a found symbol on
  // row 15 is in scope and one on row 25 is not.
  return scope <= found && last != nullptr && found < last ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Scope search

namespace {

// Common tail of the three starts. A NULL begin and a scope whose end cannot be found are handled
// alike: the scan pointers are cleared and 1 is returned. The proc field is left to the caller.
int start_scope_search(STScopeSearch* cursor, STSym* begin, int language) {
  STSym* end = begin != nullptr ? last_of(begin) : nullptr;
  if (end == nullptr) {
    cursor->current = cursor->scopeBegin = cursor->scopeEnd = nullptr;
    return 1;
  }
  cursor->current = cursor->scopeBegin = begin;
  cursor->scopeEnd = end;
  cursor->ignoreCase = ignores_case(language) ? 1 : 0;
  cursor->includeBlocks = 0;
  return 0;
}

bool scope_name_matches(const STScopeSearch* cursor, const STSym* s, const char* name) {
  if (name == nullptr) return true;
  if (ST_SymNameMatches(s, name, 0)) return true;
  // A second way to match, for C++ alone: a typedef or tag definition whose type record carries
  // the flag tested below and which is local to the cursor's procedure. Without a procedure in the
  // cursor it cannot succeed, so a search started from a symbol needs proc set by its caller to
  // use it.
  if (ST_LanguageFromSym(s) != ST_LANG_CXX) return false;
  if (!ST_SymNameMatches(s, name, 1) || !ST_IsTypedefOrTagDefinitionSym(s)) return false;
  const STUserType* type = ST_TypeRecordFromSym(s);
  return type != nullptr && (type->flags[0] & 8) != 0 && cursor->proc != nullptr &&
         ST_IsLocalToProcFromSym(cursor->proc, s);
}

// The shared stop rule for moving outward, used by the scope search and by the outer-name lookup;
// a change here affects both.
bool stops_outward(const STSym* s) {
  return s == nullptr || ((s->stm == ST_STM_CLASS || s->stm == ST_STM_LAMBDA_CLASS) &&
                          STConfig_GetOption(STFLAG_FixCpp11) != 0);
}

}  // namespace

int ST_StartScopeSearchFromAdr(STScopeSearch* cursor, STSymTab* symTab, const GAdr* address) {
  if (cursor == nullptr) return 1;
  STProc* proc = nullptr;
  STSym* begin = ST_SymFromMostEnclosingAdr(symTab, address, nullptr, &proc);
  cursor->proc = proc;
  return start_scope_search(cursor, begin, ST_LanguageFromProc(proc));
}

int ST_StartScopeSearchFromProcAdr(STScopeSearch* cursor, STSymTab*, STProc* proc,
                                   const GAdr* address) {
  if (cursor == nullptr) return 1;
  cursor->proc = proc;
  return start_scope_search(cursor, ST_SymFromMostEnclosing(proc, address, nullptr),
                            ST_LanguageFromProc(proc));
}

int ST_StartScopeSearchFromSym(STScopeSearch* cursor, STSymTab*, STSym* sym, int atStart) {
  if (cursor == nullptr) return 1;
  STSym* begin = nullptr;
  if (sym != nullptr)
    begin = sym->st == ST_ST_BLOCK_BEGIN && sym->stm == ST_STM_SCOPE ? in_table(sym)
                                                         : ST_ScopeSymFromSym(sym, atStart);
  const int r = start_scope_search(cursor, begin, begin != nullptr ? ST_LanguageFromDbg(begin->dbg) : 0);
  // The common start leaves these two flags untouched when it fails, so they are cleared here.
  if (r != 0) cursor->ignoreCase = cursor->includeBlocks = 0;
  return r;
}

// Scans one scope from current to its End, then moves the cursor to the enclosing code scope and
// repeats. The caller's next call resumes from the symbol returned, so inner declarations come
// before outer ones of the same name.
STSym* ST_NextScopeSymByName(STScopeSearch* cursor, const char* name) {
  if (cursor == nullptr) return nullptr;
  STSym* cur = cursor->current;
  if (cur == nullptr || cursor->scopeBegin == nullptr || cursor->scopeEnd == nullptr) {
    cursor->current = nullptr;
    return nullptr;
  }
  const bool blocksMayMatch =
      STConfig_GetOption(STFLAG_FixTypeSearchInLocalScope) != 0 && cursor->includeBlocks != 0;
  for (;;) {
    STSym* candidate = nullptr;
    while (cur != nullptr && cur < cursor->scopeEnd) {
      // The scope's own Begin is stepped into; jumping over it would leave the scope at once.
      if (cur == cursor->scopeBegin)
        cur = next(cur);
      else if (cur->st == ST_ST_BLOCK_BEGIN && cur->stm == ST_STM_ENUM && !is_code_block(cur))
        cur = next(cur);  // enumerators are visible in the enclosing scope
      else
        cur = after_scope(cur);
      if (cur == nullptr || cur >= cursor->scopeEnd) break;
      // An enum is entered, so its End turns up in the scan; it is no declaration and is dropped
      // here.
      if (cur->st == ST_ST_BLOCK_END) continue;
      const bool isBlock = cur->st == ST_ST_BLOCK_BEGIN;
      if (isBlock && !blocksMayMatch) continue;
      if (!scope_name_matches(cursor, cur, name)) continue;
      if (!isBlock) {
        cursor->current = cur;
        return cur;
      }
      // Remember the first matching block but keep scanning, because a later non-block match in
      // the same scope takes precedence.
      if (candidate == nullptr) candidate = cur;
    }
    if (candidate != nullptr) {
      // current moves back to the block, so the next call rescans the rows after it and can find a
      // further matching block before going outward.
      cursor->current = candidate;
      return candidate;
    }
    STSym* outer = ST_EnclosingLocalScopeSymFromSym(cursor->scopeBegin);
    STSym* outerEnd = outer != nullptr ? last_of(outer) : nullptr;
    if (stops_outward(outer) || outerEnd == nullptr) {
      cursor->current = nullptr;
      return nullptr;
    }
    // The outer scope is scanned from its Begin, so declarations after the inner block are seen
    // too. After a block on row 12 inside a procedure on row 10, the scan restarts at 11 and jumps
    // over 12, so the inner symbols are not returned twice.
    cursor->scopeBegin = outer;
    cursor->scopeEnd = outerEnd;
    cur = outer;
  }
}

STSym* ST_NextScopeSym(STScopeSearch* cursor) { return ST_NextScopeSymByName(cursor, nullptr); }

namespace {
// Symbols of other types are consumed on the way, and the search runs through the outer scopes as
// well, so a result may come from any level.
STSym* next_scope_sym_of_type(STScopeSearch* cursor, uint8_t st) {
  for (STSym* s = ST_NextScopeSym(cursor); s != nullptr; s = ST_NextScopeSym(cursor))
    if (s->st == st) return s;
  return nullptr;
}
}  // namespace

STSym* ST_NextScopeUsingIdSym(STScopeSearch* c) {
  return next_scope_sym_of_type(c, ST_ST_NAMESPACE_USING_ID);
}
STSym* ST_NextScopeUsingSym(STScopeSearch* c) {
  return next_scope_sym_of_type(c, ST_ST_NAMESPACE_USING);
}
STSym* ST_NextScopeType30Sym(STScopeSearch* c) { return next_scope_sym_of_type(c, kType30); }
STSym* ST_NextScopeNamespaceSym(STScopeSearch* c) {
  return next_scope_sym_of_type(c, ST_ST_NAMESPACE_BEGIN);
}

// A symbol of another type with the same name does not hide the Common; the search continues past
// it and outward.
STSym* ST_NextCommonScopeSymByName(STScopeSearch* cursor, const char* name) {
  for (STSym* s = ST_NextScopeSymByName(cursor, name); s != nullptr;
       s = ST_NextScopeSymByName(cursor, name))
    if (s->st == ST_ST_COMMON_BEGIN) return s;
  return nullptr;
}

STSym* ST_OuterSymByNameFromSym(STProc* proc, STSym* sym, const char* name) {
  STSym* s = in_table(sym);
  if (s == nullptr) return nullptr;
  // Find the scope sym lives in, or take sym itself if it opens one. The loop then moves one scope
  // further out before its first search, so a local in block 12 of procedure 10 is looked up from
  // 10, and the declaration being shadowed is not found again.
  if (!opens_scope(s)) s = ST_EnclosingLocalScopeSymFromSym(s);
  const bool ignoreCase = ignores_case(ST_LanguageFromProc(proc));
  while (s != nullptr) {
    s = ST_EnclosingLocalScopeSymFromSym(s);
    // This also covers the outermost case: for a symbol directly in an ordinary procedure, the
    // step outward gives NULL and there is no outer symbol.
    if (stops_outward(s)) return nullptr;
    STScopeSearch cursor{};
    cursor.current = cursor.scopeBegin = s;
    cursor.scopeEnd = last_of(s);
    cursor.proc = proc;
    cursor.ignoreCase = ignoreCase ? 1 : 0;
    if (cursor.scopeEnd == nullptr) return nullptr;
    if (STSym* found = ST_NextScopeSymByName(&cursor, name)) return found;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The symbols of one procedure

int ST_StartProcSymSearch(STProcSymSearch* cursor, STProc* proc, int nested, int params,
                          int labels) {
  if (cursor == nullptr) return 1;
  *cursor = STProcSymSearch{};
  if (proc == nullptr) return 1;
  cursor->proc = proc;
  cursor->current = STDbg_SymFromISym(proc->dbg, proc->iSym);
  // Widened to 64 bits before the subtraction so that it cannot wrap. For an iSymMax of 31 the
  // limit is row 30. A NULL limit makes the first step end the walk.
  cursor->limit = at(proc->dbg, int64_t(proc->iSymMax) - 1);
  cursor->nested = nested != 0;
  cursor->params = params != 0;
  cursor->labels = labels != 0;
  // There is no parameter for this field; a caller that wants Uplevel-Display symbols sets it
  // after the start, since the start clears it.
  cursor->uplevel = 0;
  cursor->ignoreCase = ignores_case(ST_LanguageFromProc(proc)) ? 1 : 0;
  return 0;
}

// In the switch, continue drops the symbol and goes to the next row, while break leaves the switch
// and returns it. Rows that are passed whole set cur to their End, and the step at the loop head
// then moves beyond it.
STSym* ST_NextProcSym(STProcSymSearch* cursor) {
  if (cursor == nullptr || cursor->current == nullptr) return nullptr;
  STSym* cur = cursor->current;
  for (;;) {
    cur = cursor->limit != nullptr ? next(cur) : nullptr;
    if (cur == nullptr || cur >= cursor->limit) break;
    switch (cur->st) {
      case ST_ST_BLOCK_END:
        if (cur->stm == ST_STM_PROCEDURE) goto over;
        continue;
      case ST_ST_PROCEDURE_BEGIN:
        cur = last_of(cur);  // a nested procedure is passed whole
        if (cur == nullptr) goto over;
        continue;
      case ST_ST_BLOCK_BEGIN:
      case ST_ST_NAMESPACE_BEGIN:
        if (is_code_block(cur)) {
          // With nested set, the block is entered and its End is dropped above. With neither
          // nested nor uplevel, the first code block ends the walk, so symbols listed after it are
          // not returned. With uplevel alone, the block is jumped.
          if (cursor->nested) continue;
          if (!cursor->uplevel) goto over;
        }
        cur = last_of(cur);
        if (cur == nullptr) goto over;
        continue;
      case ST_ST_COMMON_BEGIN:
        continue;  // its members are returned
      case ST_ST_PARAM:
        if (cursor->params) break;
        continue;
      case ST_ST_UPLEVEL_DISPLAY:
        if (cursor->uplevel) break;
        continue;
      case ST_ST_LABEL:
        if (cursor->labels) break;
        continue;
      case ST_ST_NAMESPACE_USING:
      case ST_ST_NAMESPACE_USING_ID:
        continue;
      default:
        break;
    }
    cursor->current = cur;
    return cur;
  }
over:
  cursor->current = nullptr;
  return nullptr;
}

STSym* ST_ThisSymFromProc(STProc* proc) {
  if (proc == nullptr || ST_LanguageFromProc(proc) != ST_LANG_CXX) return nullptr;
  const bool lambda = ST_IsLambdaProc(proc) != 0;
  STProcSymSearch cursor;
  if (ST_StartProcSymSearch(&cursor, proc, 0, 1, 0) != 0) return nullptr;
  for (STSym* s = ST_NextProcSym(&cursor); s != nullptr; s = ST_NextProcSym(&cursor)) {
    // The params option adds Param symbols to the locals instead of selecting them, so a local
    // with the same name must be excluded here.
    if (s->st != ST_ST_PARAM) continue;
    const char* n = ST_UseNameFromSym(s);
    if (std::strcmp(n, "this") == 0 || (lambda && std::strcmp(n, "__vek_lambda_this") == 0))
      return s;
  }
  return nullptr;
}

STSym* ST_UplevelDisplaySymFromProc(STProc* proc) {
  if (proc == nullptr) return nullptr;
  const int lc = ST_LanguageFromProc(proc);
  if (lc == ST_LANG_ASSEMBLY || lc == ST_LANG_FORTRAN || lc == ST_LANG_C || lc == ST_LANG_CXX)
    return nullptr;
  STProcSymSearch cursor;
  if (ST_StartProcSymSearch(&cursor, proc, 0, 1, 0) != 0) return nullptr;
  // Must follow the start, which zeroes the field. Besides returning the display symbols, it makes
  // the walk jump over code blocks where it would otherwise stop at the first.
  cursor.uplevel = 1;
  for (STSym* s = ST_NextProcSym(&cursor); s != nullptr; s = ST_NextProcSym(&cursor))
    if (s->st == ST_ST_UPLEVEL_DISPLAY) return s;
  return nullptr;
}

int ST_ProcHasUplevelDisplay(STProc* proc) {
  return ST_UplevelDisplaySymFromProc(proc) != nullptr ? 1 : 0;
}

int ST_NumParamsFromProc(const STProc* proc) {
  if (proc == nullptr || proc->dbg == nullptr) return 0;
  const int32_t n = count(proc->dbg);
  const STSym* b = base(proc->dbg);
  int params = 0;
  // Reads the rows directly instead of using the procedure walk, so parameters of a nested
  // procedure count too: two outer and three nested ones give 5. The index is 64 bits wide and is
  // checked against the table size, so a bad range in the procedure record cannot run past the
  // table.
  for (int64_t i = int64_t(proc->iSym) + 1; i >= 1 && i < proc->iSymMax && i < n; ++i)
    if (b[i].st == ST_ST_PARAM) ++params;
  return params;
}

STSym* ST_LabelSymFromProcAdr(STProc* proc, const GAdr* address) {
  if (proc == nullptr || address == nullptr || !gadr_is_valid(address)) return nullptr;
  STProcSymSearch cursor;
  if (ST_StartProcSymSearch(&cursor, proc, 1, 0, 1) != 0) return nullptr;
  for (STSym* s = ST_NextProcSym(&cursor); s != nullptr; s = ST_NextProcSym(&cursor)) {
    if (s->st != ST_ST_LABEL) continue;
    // A label may lack a valid address; such a label is skipped and not compared.
    const GAdr a = ST_SymValueAdr(s);
    if (gadr_is_valid(&a) && gadr_equal(&a, address)) return s;
  }
  return nullptr;
}

STSym* ST_LabelSymFromProcName(STProc* proc, const char* name) {
  if (proc == nullptr || name == nullptr) return nullptr;
  STProcSymSearch cursor;
  if (ST_StartProcSymSearch(&cursor, proc, 1, 0, 1) != 0) return nullptr;
  for (STSym* s = ST_NextProcSym(&cursor); s != nullptr; s = ST_NextProcSym(&cursor)) {
    if (s->st != ST_ST_LABEL) continue;
    const char* n = ST_UseNameFromSym(s);
    // The flag was set from the procedure's language at the start: where case is ignored, "Loop"
    // finds a label "LOOP"; elsewhere the bytes must agree.
    if ((cursor.ignoreCase ? ST_StrCaseCmp(n, name) : std::strcmp(n, name)) == 0) return s;
  }
  return nullptr;
}
