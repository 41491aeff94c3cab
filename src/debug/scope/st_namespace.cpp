// Namespace search, namespace and using-symbol comparisons, and the
// string-pair map of a debug object.

#include "scope/st_namespace.h"

#include <cstring>

#include "gen_mem.h"
#include "gen_str.h"
#include "base/st_codes.h"
#include "base/st_message.h"
#include "base/st_strutil.h"
#include "scope/st_symwalk.h"
#include "var/st_varname.h"
#include "lookup/st_recname.h"
#include "dbgobj/st_dbgacc.h"

using namespace stwalk;

// ---------------------------------------------------------------------------
// Namespace search

int ST_StartNamespaceSearchFromSym(STNamespaceSearch* cursor, STSym* sym) {
  // Results: 1 means there is nothing to walk, -1 an error. The cursor is cleared before sym is
  // looked at, so after either one the step functions find a NULL current and return NULL.
  if (cursor == nullptr) return -1;
  *cursor = STNamespaceSearch{};
  if (sym == nullptr) return 1;
  STSym* s = in_table(sym);
  if (s == nullptr || s->st != ST_ST_NAMESPACE_BEGIN ||
      (s->stm != ST_STM_NAMESPACE && s->stm != ST_STM_PACKAGE)) {
    ST_ErrorMessage("[ST_StartNamespaceSearchFromSym]: bad sym");
    return -1;
  }
  // The end of the scope is looked up once here; the steps compare row pointers against it, so it
  // must lie in the same table as s.
  STSym* end = last_of(s);
  if (end == nullptr) {
    ST_ErrorMessage("[ST_StartNamespaceSearchFromSym]: Couldn't find end of namespace");
    return -1;
  }
  // current starts on the root itself, and the step function treats the root specially: it moves
  // to the row after it even in the flat walk, which would otherwise jump over the whole
  // namespace.
  cursor->current = cursor->root = s;
  cursor->end = end;
  return 0;
}

namespace {

// One walk step and the name test; which is 0 for no name, else receives
// 1 or 2 for the name that matched.
STSym* namespace_step(STNamespaceSearch* c, bool deep, const char* name1, const char* name2,
                      int* which) {
  // Cleared before the cursor checks, so a caller that reuses the variable does not read the
  // previous match after a NULL result.
  if (which != nullptr) *which = 0;
  if (c == nullptr || c->current == nullptr || c->end == nullptr) return nullptr;
  STSym* cur = c->current;
  const bool skipEnds = STConfig_GetOption(STFLAG_IgnoreStEndInSearch) != 0;
  for (;;) {
    if (cur >= c->end) break;
    // Moving by one row enters a scope, while after_scope passes it. With a nested namespace on
    // rows 12 to 20, the deep walk goes from 12 to 13 and the flat walk from 12 to 21.
    if (cur == c->root ||
        (deep && (cur->st == ST_ST_BLOCK_BEGIN || cur->st == ST_ST_NAMESPACE_BEGIN)))
      cur = next(cur);
    else
      cur = after_scope(cur);
    if (cur == nullptr || cur >= c->end) break;
    // A loop, because several blocks can close one after another. The range is tested again
    // afterwards, since skipping may reach the end of the namespace.
    while (skipEnds && cur != nullptr && cur < c->end && cur->st == ST_ST_BLOCK_END)
      cur = after_scope(cur);
    if (cur == nullptr || cur >= c->end) break;
    // Without names this returns before the member filter below, so data members are reported too.
    // Callers that filter by symbol type rely on that.
    if (name1 == nullptr && name2 == nullptr) {
      c->current = cur;
      return cur;
    }
    // The local position has already moved, so continue goes on from this member. The cursor
    // itself is updated just on a match or at the end.
    if (cur->st == ST_ST_MEMBER && cur->stm != ST_STM_ENUM_VAL) continue;
    const char* use = ST_UseNameFromSym(cur);
    int matched = 0;
    if (name1 != nullptr && std::strcmp(use, name1) == 0)
      matched = 1;
    else if (name2 != nullptr && std::strcmp(use, name2) == 0)
      matched = 2;
    if (matched != 0) {
      if (which != nullptr) *which = matched;
      // The match stays in the cursor and the next call steps on from it, so repeated calls with
      // one name give successive matches.
      c->current = cur;
      return cur;
    }
  }
  // A NULL current makes the finished state stick: further calls fail the check at the top until
  // the cursor is started again.
  c->current = nullptr;
  return nullptr;
}

// Steps with no name and tests the type here. Rejected symbols are consumed, so mixing this with
// name searches on one cursor skips whatever lies between.
STSym* next_of_type(STNamespaceSearch* c, uint8_t st) {
  for (STSym* s = namespace_step(c, true, nullptr, nullptr, nullptr); s != nullptr;
       s = namespace_step(c, true, nullptr, nullptr, nullptr))
    if (s->st == st) return s;
  return nullptr;
}

}  // namespace

STSym* ST_NextNamespaceSymByName(STNamespaceSearch* cursor, const char* name) {
  return namespace_step(cursor, true, name, nullptr, nullptr);
}

STSym* ST_NextNamespaceSymByNames(STNamespaceSearch* cursor, const char* name1,
                                  const char* name2, int* which) {
  return namespace_step(cursor, true, name1, name2, which);
}

STSym* ST_NextNamespaceUsingIdSym(STNamespaceSearch* cursor) {
  return next_of_type(cursor, ST_ST_NAMESPACE_USING_ID);
}

STSym* ST_NextNamespaceUsingSym(STNamespaceSearch* cursor) {
  return next_of_type(cursor, ST_ST_NAMESPACE_USING);
}

STSym* ST_NextNamespaceTopSymByName(STNamespaceSearch* cursor, const char* name) {
  return namespace_step(cursor, false, name, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Comparisons and used symbols

namespace {
// Shared by both comparisons; fn is the public caller's name for the message. A 0 can mean
// different or not comparable, and two NULL symbols also give 0.
int equivalent(const STSym* a, const STSym* b, uint8_t st, const char* fn) {
  if (a == nullptr || b == nullptr) return 0;
  if (a->st != st || b->st != st) {
    ST_ErrorMessage("[%s]: bad sym type", fn);
    return 0;
  }
  // An index word is a row number in one object's table, so equal numbers from two objects would
  // say nothing about identity.
  if (a->dbg != b->dbg) {
    ST_ErrorMessage("[%s]: sym .dbo mismatch", fn);
    return 0;
  }
  // The symbols' own rows do not matter: using symbols on rows 40 and 90 that both hold index 12
  // are equivalent.
  return a->index == b->index ? 1 : 0;
}

// The lookup runs in the object that owns sym, because the index refers to that table. Both name
// functions turn a NULL from here into an empty string, so their callers get a string in the error
// case as well.
const STSym* used_sym(const STSym* sym, const char* fn) {
  if (sym == nullptr) return nullptr;
  if (sym->st != ST_ST_NAMESPACE_USING_ID) {
    ST_ErrorMessage("[%s]: bad st", fn);
    return nullptr;
  }
  return STDbg_SymFromISym(sym->dbg, sym->index);
}
}  // namespace

int ST_AreEquivalentNamespaceSyms(const STSym* a, const STSym* b) {
  return equivalent(a, b, ST_ST_NAMESPACE_BEGIN, "ST_AreEquivalentNamespaceSyms");
}

int ST_AreEquivalentNamespaceUsingSyms(const STSym* a, const STSym* b) {
  return equivalent(a, b, ST_ST_NAMESPACE_USING, "ST_AreEquivalentNamespaceUsingSyms");
}

const char* ST_UseNameFromNamespaceUsingIdUsedSym(const STSym* sym) {
  const STSym* used = used_sym(sym, "ST_UseNameFromNamespaceUsingIdUsedSym");
  return used != nullptr ? ST_UseNameFromSym(used) : "";
}

const char* ST_MangledNameFromNamespaceUsingIdUsedSym(const STSym* sym) {
  const STSym* used = used_sym(sym, "ST_MangledNameFromNamespaceUsingIdUsedSym");
  return used != nullptr ? ST_MangledNameFromSym(used) : "";
}
