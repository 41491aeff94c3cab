// Steps over the Syms table of a debug object shared by the scope, member
// and namespace walks: the symbol codes they test, and moves that never
// leave the table and never go backward (a damaged scope link ends a walk
// instead of looping).
#pragma once

#include <cstdint>

#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgsym.h"

namespace stwalk {

// Symbol types.
enum : uint8_t {
  kExtern = 1,
  kStatic = 2,
  kParam = 3,
  kLocal = 4,
  kLabel = 5,
  kProc = 6,
  kBlock = 7,
  kEnd = 8,
  kMember = 9,
  kTypedef = 10,
  kFile = 11,
  kCommon = 14,
  kVariantTag = 15,
  kVariantBegin = 16,
  kVariantEnd = 17,
  kVariantNumber = 18,
  kVariantRange = 19,
  kParentClass = 20,
  kStaticField = 21,
  kVirtualFunctionTable = 22,
  kUplevelDisplay = 24,
  kNamespaceBegin = 25,
  kNamespaceEnd = 26,
  kNamespaceUsing = 27,
  kNamespaceUsingId = 28,
  kType30 = 30,
  kTemplateValueParam = 31,
  kTemplateTypeParam = 32,
  kFieldOffset = 34,
  kProcDecl = 35,
  kConstant = 36,
  kTemplateTemplateParam = 37,
  kDoubleConstant = 38,
};
// Storage classes.
enum : uint8_t { kScText = 1, kScInfo = 11, kScOptimizedAway = 20 };
// Symbol kinds.
enum : uint8_t {
  kStmFile = 1,
  kStmNamespace = 2,
  kStmProcedure = 3,
  kStmScope = 4,
  kStmStruct = 5,
  kStmClass = 6,
  kStmUnion = 7,
  kStmEnum = 8,
  kStmEnumVal = 9,
  kStmTypedef = 10,
  kStmPackage = 14,
  kStmLambdaClass = 20,
};
// Languages.
enum : int { kLangC = 0, kLangFortran = 1, kLangCpp = 3, kLangAda = 4, kLangAssembly = 7 };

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

inline bool is_code_block(const STSym* s) { return s->st == kBlock && s->sc == kScText; }
inline bool is_tag_kind(uint8_t stm) {
  return stm == kStmStruct || stm == kStmClass || stm == kStmUnion || stm == kStmEnum ||
         stm == kStmLambdaClass;
}
inline bool opens_scope(const STSym* s) {
  return s->st == kBlock || s->st == kFile || s->st == kNamespaceBegin || s->st == kCommon ||
         s->st == kVariantBegin;
}

}  // namespace stwalk
