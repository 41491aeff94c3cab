// Steps over the Syms table of a debug object shared by the scope, member
// and namespace walks: the symbol codes they test, and moves that never
// leave the table and never go backward (a damaged scope link ends a walk
// instead of looping).
#pragma once

#include <cstdint>

#include "base/st_codes.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgsym.h"

namespace stwalk {

// The symbol type 30, which has no name (the named codes are those of
// base/st_codes.h).
enum : uint8_t { kType30 = 30 };

inline STSym* base(const STDbg* d) {
  return d != nullptr ? static_cast<STSym*>(d->tables[STDBG_SYMS].array) : nullptr;
}
inline int32_t count(const STDbg* d) { return d != nullptr ? d->tables[STDBG_SYMS].count : 0; }
// One past the last record (compared, never read).
inline STSym* table_end(const STDbg* d) { return base(d) + count(d); }

// The table record of s: s itself when it lies in its object's Syms, the
// record at its own index for a copy held elsewhere, else NULL.
inline STSym* in_table(const STSym* s) {
  if (s == nullptr || s->dbg == nullptr) return nullptr;
  STSym* b = base(s->dbg);
  if (b == nullptr) return nullptr;
  const int32_t n = count(s->dbg);
  if (s >= b && s < b + n) return const_cast<STSym*>(s);
  return s->iSym < uint32_t(n) ? b + s->iSym : nullptr;
}
inline int32_t index_of(const STSym* s) { return int32_t(s - base(s->dbg)); }
// The next record, NULL past the table's end.
inline STSym* next(const STSym* s) {
  return s + 1 < table_end(s->dbg) ? const_cast<STSym*>(s + 1) : nullptr;
}
// The record before, NULL at the table's start.
inline STSym* prev(const STSym* s) {
  return s > base(s->dbg) ? const_cast<STSym*>(s - 1) : nullptr;
}
// The symbol after s's scope; NULL at the table's end, and (with *broken
// set) for a scope link that does not lead forward.
inline STSym* after_scope(const STSym* s, bool* broken = nullptr) {
  STSym* r = STDbg_SymSkipFromSym(s->dbg, s);
  if (r == nullptr || r <= s) {
    if (broken != nullptr) *broken = true;
    return nullptr;
  }
  return r < table_end(s->dbg) ? r : nullptr;
}
// The last symbol of s's scope (at or after s), NULL for a broken link.
inline STSym* last_of(const STSym* s) { return STDbg_LastSymFromSym(s->dbg, s); }
// The record at index i, NULL (quietly) outside the table.
inline STSym* at(const STDbg* d, int64_t i) {
  return i >= 0 && i < count(d) ? base(d) + i : nullptr;
}

inline bool is_code_block(const STSym* s) {
  return s->st == ST_ST_BLOCK_BEGIN && s->sc == ST_SC_TEXT;
}
inline bool is_tag_kind(uint8_t stm) {
  return stm == ST_STM_STRUCT || stm == ST_STM_CLASS || stm == ST_STM_UNION || stm == ST_STM_ENUM ||
         stm == ST_STM_LAMBDA_CLASS;
}
inline bool opens_scope(const STSym* s) {
  return s->st == ST_ST_BLOCK_BEGIN || s->st == ST_ST_FILE_BEGIN ||
         s->st == ST_ST_NAMESPACE_BEGIN || s->st == ST_ST_COMMON_BEGIN ||
         s->st == ST_ST_VARIANT_BEGIN;
}

}  // namespace stwalk
