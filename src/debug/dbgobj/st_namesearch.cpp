// Name search in one debug object.
#include "dbgobj/st_namesearch.h"

#include <cstring>

#include "gadr.h"
#include "gen_mem.h"
#include "base/st_codes.h"
#include "base/st_cppname.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgsym.h"
#include "namemap/st_dnm.h"
#include "base/st_message.h"
#include "base/st_model.h"
#include "base/st_string.h"

namespace {

// Walks one object's symbol array forward with a resumable cursor and returns matching symbols one
// call at a time. ST_StartNameSearch must come first: it resets the cursor, sets defaults and the
// bounds, and callers adjust flags after it. Each next call steps off the current symbol before
// testing, so a repeated call yields the next match, and the table's first record is only a
// starting point. Name searches choose which scopes to enter through advance, then filter by
// symbol kind and by name. When a walk ends, current becomes null and later calls return null
// until the cursor is restarted.
inline unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// n bytes of a and b equal, ASCII letters folded when ignoreCase.
bool bytes_equal(const char* a, const char* b, size_t n, bool ignoreCase) {
  if (!ignoreCase) return std::memcmp(a, b, n) == 0;
  for (size_t i = 0; i < n; ++i)
    if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

struct Wanted {
  const char* name;  // NULL matches everything
  size_t length;
  bool qualified;    // also match names ending with "::" + name
  bool ignoreCase;
};

// The symbol's name is the wanted name, the wanted name followed by a
// parameter list, or (qualified) ends with "::" and the wanted name.
bool name_matches(const char* s, const Wanted& w) {
  // A null name accepts even a symbol whose own string is null, so this test has to precede the
  // check on s.
  if (w.name == nullptr) return true;
  if (s == nullptr) return false;
  const size_t m = std::strlen(s);
  // The length test comes first so that the comparison cannot run past the end of s. Wanted "foo"
  // accepts "foo" and "foo(int)" but not "foobar", whose next character is 'b'.
  if (m >= w.length && bytes_equal(s, w.name, w.length, w.ignoreCase) &&
      (m == w.length || s[w.length] == '('))
    return true;
  // The extra 2 leaves room for the "::" read at tail[-2] and tail[-1]. For "ns::foo" and "foo", m
  // is 7 and tail starts at index 4.
  if (w.qualified && m >= w.length + 2) {
    const char* tail = s + (m - w.length);
    if (tail[-2] == ':' && tail[-1] == ':' && bytes_equal(tail, w.name, w.length, w.ignoreCase))
      return true;
  }
  return false;
}

// The symbol after sym's scope, or NULL when the scope's end is unknown or
// does not lie after sym (a damaged object): the walk then ends.
STSym* past_scope(STNameSearch* c, STSym* sym) {
  STSym* skip = STDbg_SymSkipFromSym(c->dbg, sym);
  // Requiring a later symbol guarantees that the walk moves forward, so bad scope data cannot make
  // it loop.
  return skip != nullptr && skip > sym ? skip : nullptr;
}

// The symbol after sym and its scope: the next record for a symbol that
// opens none.
STSym* after_scope(STNameSearch* c, STSym* sym) {
  switch (sym->st) {
    case ST_ST_PROCEDURE_BEGIN:
    case ST_ST_BLOCK_BEGIN:
    case ST_ST_FILE_BEGIN:
    case ST_ST_COMMON_BEGIN:
    case ST_ST_VARIANT_BEGIN:
    case ST_ST_NAMESPACE_BEGIN:
      return past_scope(c, sym);
    default:
      return sym + 1;
  }
}

// Scope choices fixed for one call; they decide where the walk goes, while is_candidate decides
// separately what may match.
struct StepFlags {
  bool enterEnums;
  bool enterCommons;
  bool enterBodies;
  bool deep;
};

// Where the walk goes from sym: into its scope or past it.  NULL ends the
// walk.
STSym* advance(STNameSearch* c, STSym* sym, const StepFlags& f) {
  switch (sym->st) {
    case ST_ST_FILE_BEGIN:
      return sym + 1;
    case ST_ST_BLOCK_BEGIN:
    case ST_ST_NAMESPACE_BEGIN:
      // Without deep, a text block or text namespace ends the whole walk instead of being skipped.
      if (sym->sc == ST_SC_TEXT) return f.deep ? sym + 1 : nullptr;
      if (sym->st == ST_ST_BLOCK_BEGIN && sym->stm == ST_STM_ENUM)
        return f.enterEnums ? sym + 1 : past_scope(c, sym);
      return f.enterBodies ? sym + 1 : past_scope(c, sym);
    case ST_ST_PROCEDURE_BEGIN:
      return f.deep ? sym + 1 : past_scope(c, sym);
    case ST_ST_COMMON_BEGIN:
      return f.enterCommons ? sym + 1 : past_scope(c, sym);
    default:
      return after_scope(c, sym);
  }
}

bool is_candidate(const STNameSearch* c, const STSym* sym, bool decls) {
  switch (sym->st) {
    case ST_ST_EXTERN:
    case ST_ST_THREAD_LOCAL: {
      // This still rejects globals when iSymGlobal was out of range and the walk therefore covers
      // the full table.
      if (c->stopAtGlobals) return false;
      if (c->skipUnplacedExterns) {
        const GAdr adr = ST_SymValueAdr(sym);
        if (gadr_is_invalid(&adr)) return false;
      }
      return true;
    }
    case ST_ST_TYPEDEF:
    case ST_ST_NAMESPACE_BEGIN:
    case ST_ST_STATIC:
    case ST_ST_PROCEDURE_BEGIN:
    case ST_ST_MEMBER:
    case ST_ST_DOUBLE_CONSTANT:
      return true;
    case ST_ST_BLOCK_BEGIN:
      return ST_IsTagStm(sym->stm) != 0 && ((c->dbg->producerProperties >> 5) & 1) != 0;
    case ST_ST_PROCEDURE_DECLARATION:
      return decls;
    case ST_ST_CONSTANT:
      return STConfig_GetOption(STFLAG_FixIntTemplate) != 0;
    default:
      return false;
  }
}

STSym* next_by_name(STNameSearch* c, const char* name, bool mangled) {
  if (c == nullptr || c->dbg == nullptr || c->current == nullptr) return nullptr;
  StepFlags f{};
  f.deep = c->deep != 0;
  // A deep search implies entering enums, commons and bodies, whatever the individual cursor flags
  // say.
  f.enterEnums = c->enterEnums != 0 || f.deep;
  f.enterCommons = c->enterCommons != 0 || f.deep;
  f.enterBodies = f.deep;
  const bool decls = c->procDecls != 0 || f.deep;
  Wanted w{name, name != nullptr ? std::strlen(name) : 0, false, c->ignoreCase != 0};
  // A plain C++ name may also match a qualified one, so "size" finds "Vec::size". Bodies must then
  // be entered, since members lie inside them. A name that already contains "::" is compared only
  // as given.
  if (!mangled && c->cppQualified && c->dbg->language == ST_LANG_CXX && name != nullptr &&
      std::strstr(name, "::") == nullptr) {
    w.qualified = true;
    f.enterBodies = true;
  }
  const bool tryStripped = !mangled && f.deep && name != nullptr;
  STSym* sym = c->current;
  for (;;) {
    sym = advance(c, sym, f);
    // The bounds are checked before the symbol is read, because stepping past the last record
    // gives end itself.
    if (sym == nullptr || sym < c->start || sym >= c->end) break;
    // A rejected symbol still steers the walk: the next pass advances from it and may enter its
    // scope.
    if (!is_candidate(c, sym, decls)) continue;
    // Every symbol of the walk lies in c->dbg's own table.
    const char* s = STDbg_StringFromIss(c->dbg, uint64_t(mangled ? sym->mangledName : sym->useName));
    bool match = name_matches(s, w);
    // The name without its instance suffix is tried only after the full name fails. The stripped
    // string is owned here and is freed once compared.
    if (!match && tryStripped && s != nullptr) {
      long number = -1;
      char* stripped = ST_StripInstanceSuffix(s, &number);
      if (stripped != nullptr) {
        match = name_matches(stripped, w);
        gen_hook_free(stripped);
      }
    }
    if (match) {
      c->current = sym;
      return sym;
    }
  }
  c->current = nullptr;
  return nullptr;
}

}  // namespace

int ST_StartNameSearch(STNameSearch* cursor, STDbg* dbg) {
  if (cursor == nullptr) return 1;
  *cursor = STNameSearch{};
  cursor->skipUnplacedExterns = 1;
  // A null dbg leaves the cursor with a null current, so a later search returns null even if this
  // result is ignored.
  if (dbg == nullptr) return 1;
  cursor->dbg = dbg;
  cursor->ignoreCase = dbg->language == 1 || dbg->language == 4;
  cursor->enterEnums = 1;
  cursor->stopAtGlobals = dbg->dnm != nullptr && dbg->dnm->nextUpdateDnm != nullptr;
  const STDbgSlot& syms = dbg->tables[STDBG_SYMS];
  // An empty table counts as a successful start; current stays null, so the first search finds
  // nothing.
  if (syms.array == nullptr || syms.count <= 0) return 0;  // nothing to walk
  STSym* first = static_cast<STSym*>(syms.array);
  cursor->current = first;
  cursor->start = first;
  // With stopAtGlobals and a valid iSymGlobal the walk ends before that index: 40 of 100 symbols
  // leaves 0 to 39. Otherwise the full count is the bound.
  const bool bounded = cursor->stopAtGlobals && dbg->iSymGlobal >= 0 && dbg->iSymGlobal <= syms.count;
  cursor->end = first + (bounded ? dbg->iSymGlobal : syms.count);
  return 0;
}

STSym* ST_NextSymByUseName(STNameSearch* cursor, const char* name) {
  return next_by_name(cursor, name, false);
}

STSym* ST_NextSymByMangledName(STNameSearch* cursor, const char* name) {
  return next_by_name(cursor, name, true);
}

STSym* ST_NextNameSearchSymOfSt(STNameSearch* cursor, int st) {
  if (cursor == nullptr || cursor->dbg == nullptr || cursor->current == nullptr) return nullptr;
  STSym* sym = cursor->current;
  for (;;) {
    // Files are entered, since after_scope would jump over their contents; other scopes are passed
    // over whole. The cursor's enter flags and deep have no effect here.
    sym = sym->st == ST_ST_FILE_BEGIN ? sym + 1 : after_scope(cursor, sym);
    if (sym == nullptr || sym < cursor->start || sym >= cursor->end) break;
    if (sym->st == st) {
      cursor->current = sym;
      return sym;
    }
  }
  cursor->current = nullptr;
  return nullptr;
}

// These wrappers share current with the name searches, so mixing them continues from the last hit,
// and a miss in one ends the cursor for the rest.
STSym* ST_NextNameSearchNamespaceSym(STNameSearch* cursor) { return ST_NextNameSearchSymOfSt(cursor, 25); }
STSym* ST_NextNameSearchUsingIdSym(STNameSearch* cursor) { return ST_NextNameSearchSymOfSt(cursor, 28); }
STSym* ST_NextNameSearchUsingSym(STNameSearch* cursor) { return ST_NextNameSearchSymOfSt(cursor, 27); }
STSym* ST_NextNameSearchType30Sym(STNameSearch* cursor) { return ST_NextNameSearchSymOfSt(cursor, 30); }
STSym* ST_NextNameSearchCommonSym(STNameSearch* cursor) { return ST_NextNameSearchSymOfSt(cursor, 14); }

STSym* ST_SymFromNameInDbg(STDbg* dbg, const char* name) {
  STNameSearch cursor;
  if (ST_StartNameSearch(&cursor, dbg) != 0) return nullptr;
  // Set after the start call, which would otherwise clear it. The cursor is local, so each call
  // returns the first match from the table's beginning.
  cursor.deep = 1;
  return ST_NextSymByUseName(&cursor, name);
}
