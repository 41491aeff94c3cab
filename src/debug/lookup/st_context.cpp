// Lookup contexts, enumerator searches and containing scopes.

#include "lookup/st_context.h"

#include <cstring>

#include "gen_mem.h"
#include "base/st_codes.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgsym.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmacc.h"
#include "namemap/st_dnmrec.h"
#include "base/st_message.h"
#include "lookup/st_proc.h"
#include "lookup/st_stlookup.h"
#include "base/st_strutil.h"
#include "base/st_string.h"

namespace {

// The stm kind is tested along with st because the Block-begin code alone does not identify an
// enum. The enum searches below check this before they walk, since they take the symbols that
// follow as the enum's body.
bool is_enum(const STSym* s) { return s->st == ST_ST_BLOCK_BEGIN && s->stm == ST_STM_ENUM; }
bool is_enumerator(const STSym* s) { return s->st == ST_ST_MEMBER && s->stm == ST_STM_ENUM_VAL; }

// The Syms table of sym's object and sym's position in it (-1 when it is
// not one of the table's records or has no object).
struct SymTable {
  STSym* syms = nullptr;
  int32_t count = 0;
  // Staying at -1 is the sign callers test before they walk the table.
  int32_t at = -1;
};

SymTable table_of(const STSym* sym) {
  SymTable t;
  if (sym == nullptr || sym->dbg == nullptr) return t;
  t.syms = static_cast<STSym*>(sym->dbg->tables[STDBG_SYMS].array);
  // A missing array forces the count to 0, so no position can pass the range test below and at
  // stays -1.
  t.count = t.syms == nullptr ? 0 : sym->dbg->tables[STDBG_SYMS].count;
  const int i = STDbg_ISymFromSym(sym->dbg, sym);
  if (i >= 0 && i < t.count) t.at = i;
  return t;
}

const char* use_name(const STSym* s) { return STDbg_StringFromIss(s->dbg, uint64_t(s->useName)); }

// Walks forward from the scope after sym, whole nested scopes at a time,
// to the first End symbol of kind endSt; the answer is the Begin symbol it
// names, which opens before sym.  A skip that does not move forward, or an
// End that names sym or a symbol after it (a damaged index), ends the walk
// without one, so that a walk outward from answer to answer ends too.
STSym* containing_scope(STSym* sym, uint8_t endSt) {
  const SymTable t = table_of(sym);
  if (t.at < 0) return nullptr;
  STDbg* dbg = sym->dbg;
  int32_t from = t.at;
  int32_t i = STDbg_ISymSkipFromSym(dbg, sym);
  // i must pass from on each round, which bounds the walk by the table size even when a skip leads
  // backwards or stays in place.
  while (i > from && i < t.count) {
    const STSym* s = &t.syms[i];
    // An End of another kind does not stop the walk. For example, with sym at 7 and a matching End
    // at 12 whose index is 4, 4 < 7 holds and symbol 4 is the answer; an index of 7 or more gives
    // NULL.
    if (s->st == endSt) return s->index < t.at ? STDbg_SymFromISym(dbg, s->index) : nullptr;
    from = i;
    i = STDbg_ISymSkipFromSym(dbg, s);
  }
  return nullptr;
}

// Both case flags start equal. Callers may later change fIgnoreCase, while fLanguageIgnoresCase
// keeps the rule of the language itself.
void set_language(STContext* ctx, int language) {
  ctx->language = uint8_t(language);
  ctx->fLanguageIgnoresCase = ST_IsCaseSensitiveFromLanguage(language) ? 0 : 1;
  ctx->fIgnoreCase = ctx->fLanguageIgnoresCase;
}

uint32_t slot_of(const STDnm* dnm) { return dnm == nullptr ? ST_CONTEXT_NO_INDEX : uint32_t(dnm->dnmIndex); }

}  // namespace

// ---------------------------------------------------------------------------
// Enumerators

int ST_StartEnumSearchFromSym(STEnumSearch* search, STSym* enumSym) {
  if (search == nullptr) return -1;
  // Cleared before the checks, so after a failed start ST_NextSymInEnumSearch answers NULL at
  // once.
  search->current = nullptr;
  search->end = nullptr;
  if (enumSym == nullptr) return 1;
  if (!is_enum(enumSym)) {
    ST_ErrorMessage("[ST_StartEnumSearchFromSym]: bad sym");
    return -1;
  }
  STSym* last = STDbg_LastSymFromSym(enumSym->dbg, enumSym);
  if (last == nullptr) return -1;
  search->end = last;
  // The search starts on the enum itself, so the first step gives the symbol after it. With the
  // enum at 20 and its last symbol at 23, the steps give 21, 22 and then NULL.
  search->current = enumSym;
  return 0;
}

STSym* ST_NextSymInEnumSearch(STEnumSearch* search) {
  if (search == nullptr || search->current == nullptr || search->end == nullptr) return nullptr;
  // Stepping by pointer relies on the symbols of a scope lying side by side in one Syms array.
  STSym* next = search->current + 1;
  // current is left on the last symbol handed out, so a further call answers NULL again.
  if (next >= search->end) return nullptr;
  search->current = next;
  return next;
}

STSym* ST_EnumSymFromEnumValSym(STSym* sym) {
  if (sym == nullptr) return nullptr;
  if (!is_enumerator(sym)) {
    ST_ErrorMessage("[ST_EnumSymFromEnumValSym]: bad sym");
    return nullptr;
  }
  const SymTable t = table_of(sym);
  // When the symbol has no position, at is -1 and i starts at -2, so the loop does not run.
  for (int32_t i = t.at - 1; i >= 0; --i) {
    STSym* s = &t.syms[i];
    if (is_enum(s)) return s;
    // Stopping here keeps the walk from taking an enum of the preceding file.
    if (s->st == ST_ST_FILE_BEGIN) return nullptr;
  }
  return nullptr;
}

STSym* ST_EnumValSymFromEnumSymAndIntVal(STSym* enumSym, int64_t value, int32_t* outCount) {
  if (outCount != nullptr) *outCount = 0;
  if (enumSym == nullptr) return nullptr;
  if (!is_enum(enumSym)) {
    ST_ErrorMessage("[ST_EnumValSymFromEnumSymAndIntVal]: bad sym");
    return nullptr;
  }
  const SymTable t = table_of(enumSym);
  if (t.at < 0) return nullptr;
  int32_t n = 0;
  for (int32_t i = t.at + 1; i < t.count; ++i) {
    STSym* s = &t.syms[i];
    // No nesting depth is counted: the first Block-end met is taken as the enum's own.
    if (s->st == ST_ST_BLOCK_END) break;
    if (!is_enumerator(s)) continue;
    ++n;
    // Written before the comparison, so the count includes the match. For values 0, 5 and 9,
    // asking for 5 leaves 2 and asking for 7 leaves 3.
    if (outCount != nullptr) *outCount = n;
    if (s->value == value) return s;
  }
  return nullptr;
}

STSym* ST_EnumValSymFromEnumSymAndName(STSym* enumSym, const char* name) {
  if (enumSym == nullptr || name == nullptr) return nullptr;
  if (!is_enum(enumSym)) {
    ST_ErrorMessage("[ST_EnumValSymFromEnumSymAndName]: bad sym");
    return nullptr;
  }
  const SymTable t = table_of(enumSym);
  if (t.at < 0) return nullptr;
  // Two full passes let an exact match win over an earlier one that differs in case. With Red
  // before RED, the name RED finds the second and red finds the first.
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t i = t.at + 1; i < t.count; ++i) {
      STSym* s = &t.syms[i];
      if (s->st == ST_ST_BLOCK_END) break;
      if (!is_enumerator(s)) continue;
      const char* n = use_name(s);
      if ((pass == 0 ? ST_StrCmp(n, name) : ST_StrCaseCmp(n, name)) == 0) return s;
    }
  }
  return nullptr;
}

int ST_IntValFromEnumSymAndName(STSym* enumSym, const char* name, int64_t* outValue) {
  if (enumSym == nullptr) return -1;
  const STSym* s = ST_EnumValSymFromEnumSymAndName(enumSym, name);
  // A NULL name or a symbol that is not an enum also ends here, and *outValue is left unchanged.
  if (s == nullptr) return 1;
  if (outValue != nullptr) *outValue = s->value;
  return 0;
}

// The enums they belong to are not compared, so enumerators of two different enums can be equal.
int ST_IsSameEnumValue(const STSym* a, const STSym* b) {
  return a != nullptr && b != nullptr && is_enumerator(a) && is_enumerator(b) &&
         a->value == b->value;
}

int32_t ST_EnumValIndexFromEnumValSym(STSym* sym) {
  const STSym* e = ST_EnumSymFromEnumValSym(sym);
  if (e == nullptr) return -1;
  const SymTable t = table_of(sym);
  const SymTable te = table_of(e);
  // The 1 removed is the enum's Begin symbol: an enum at 40 and an enumerator at 43 give 2.
  return ST_Int64ToIndex(int64_t(t.at) - int64_t(te.at) - 1);
}

// ---------------------------------------------------------------------------
// Containing scopes

STSym* ST_ContainingBlockSymFromSym(STSym* sym) { return containing_scope(sym, ST_ST_BLOCK_END); }

STSym* ST_ContainingNamespaceSymFromNamespaceSym(STSym* sym) {
  if (sym == nullptr || sym->st != ST_ST_NAMESPACE_BEGIN) return nullptr;
  return containing_scope(sym, ST_ST_NAMESPACE_END);
}

// ---------------------------------------------------------------------------
// Contexts

int ST_InitContext(STContext* ctx, STSymTab* symTab) {
  if (ctx == nullptr) return -1;
  std::memset(ctx, 0, sizeof *ctx);
  // Zero is a valid index, so the cleared bytes cannot stand for "none".
  ctx->iDnm = ctx->iDbg = ctx->iProc = ST_CONTEXT_NO_INDEX;
  ctx->symTab = symTab;
  ctx->fNarrowLanguageSearches = STConfig_GetOption(STFLAG_narrowLanguageSearches) != 0;
  return 0;
}

STContext* ST_NewContext() { return ST_NewContextForSymTab(nullptr); }

STContext* ST_NewContextForSymTab(STSymTab* symTab) {
  auto* ctx = static_cast<STContext*>(gen_hook_calloc(1, sizeof(STContext)));
  if (ctx != nullptr) ST_InitContext(ctx, symTab);
  return ctx;
}

int ST_FreeContext(STContext* ctx) {
  // Only the record itself is released; the symtab, name map, debug object and procedure it points
  // to are left alone.
  gen_hook_free(ctx);
  return 0;
}

// The copy is shallow: both contexts then point to the same name map, debug object and procedure.
int ST_CopyContext(STContext* dst, const STContext* src) {
  if (dst == nullptr) return -1;
  if (src == nullptr) {
    ST_InitContext(dst, nullptr);
    return 1;
  }
  *dst = *src;
  return 0;
}

int ST_InitContextFromDnm(STContext* ctx, STSymTab* symTab, STDnm* dnm) {
  if (ST_InitContext(ctx, symTab) != 0) return -1;
  if (dnm == nullptr) return 0;
  // No language is set on this path, so language and both case flags stay 0.
  ctx->dnm = dnm;
  ctx->iDnm = slot_of(dnm);
  return 0;
}

int ST_InitContextFromDbg(STContext* ctx, STSymTab* symTab, STDbg* dbg) {
  if (ST_InitContext(ctx, symTab) != 0) return -1;
  if (dbg == nullptr || dbg->dnm == nullptr) return 0;
  ctx->dbg = dbg;
  ctx->dnm = dbg->dnm;
  ctx->iDbg = uint32_t(dbg->iDlo);
  ctx->iDnm = slot_of(dbg->dnm);
  set_language(ctx, ST_LanguageFromDbg(dbg));
  return 0;
}

int ST_InitContextFromLinkLabel(STContext* ctx, STSymTab* symTab, STLinkLabel* label) {
  if (ST_InitContext(ctx, symTab) != 0) return -1;
  if (label == nullptr || label->dnm == nullptr) return 0;
  ctx->dnm = label->dnm;
  ctx->iDnm = slot_of(label->dnm);
  ctx->iDbg = uint32_t(label->iDbg);
  // A negative iDbg is not looked up. The language is then taken from a NULL debug object.
  ctx->dbg = label->iDbg < 0 ? nullptr : STDnm_DbgFromIDbg(label->dnm, label->iDbg);
  set_language(ctx, ST_LanguageFromDbg(ctx->dbg));
  return 0;
}

int ST_InitContextFromProc(STContext* ctx, STSymTab* symTab, STProc* proc) {
  if (ST_InitContext(ctx, symTab) != 0) return -1;
  if (proc == nullptr || proc->dbg == nullptr) return 0;
  STDbg* dbg = proc->dbg;
  ctx->proc = proc;
  ctx->dbg = dbg;
  ctx->dnm = dbg->dnm;
  const auto* procs = static_cast<const STProc*>(dbg->tables[STDBG_PROCS].array);
  const int32_t n = procs == nullptr ? 0 : dbg->tables[STDBG_PROCS].count;
  // The range test comes before the subtraction because only a record inside Procs has an index;
  // any other keeps iProc all ones. The third record gives 2.
  if (procs != nullptr && proc >= procs && proc < procs + n)
    ctx->iProc = uint32_t(ST_Int64ToIndex(proc - procs));
  ctx->iDbg = uint32_t(dbg->iDlo);
  ctx->iDnm = slot_of(dbg->dnm);
  set_language(ctx, ST_LanguageFromProc(proc));
  return 0;
}

int ST_InitContextFromAdr(STContext* ctx, STSymTab* symTab, const GAdr* address) {
  if (ST_InitContext(ctx, symTab) != 0) return -1;
  if (address == nullptr) return 0;
  STProc* proc = ST_ProcFromAdr(symTab, ctx, address);
  // Finding no procedure also answers 0, so callers must look at ctx->proc to tell the cases
  // apart.
  return proc == nullptr ? 0 : ST_InitContextFromProc(ctx, symTab, proc);
}

int ST_InitContextFromAdr32(STContext* ctx, STSymTab* symTab, uint32_t address) {
  GAdr a;
  gadr_from_u32(&a, address);
  return ST_InitContextFromAdr(ctx, symTab, &a);
}

int ST_InitContextForSymTabOnly(STContext* ctx, STSymTab* symTab) {
  // The result is not consulted, so a NULL ctx also gives 1.
  ST_InitContext(ctx, symTab);
  return 1;
}

uint8_t ST_SetContextIgnoreCase(STContext* ctx, uint8_t value) {
  if (ctx == nullptr) return 0;
  // Returning the old value lets a caller switch the rule for one lookup and then put it back.
  const uint8_t old = ctx->fIgnoreCase;
  ctx->fIgnoreCase = value;
  return old;
}
