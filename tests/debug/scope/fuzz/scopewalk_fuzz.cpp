// Fuzz target: the walks a caller makes over the symbols of damaged debug
// objects, each to its end.
//
// The program of program_fuzz.h is loaded with ST_LoadDnmFile; the input
// picks debug objects (loaded from the damaged .dla), symbols, procedures
// and addresses, and walks from them: the scope searches (from a symbol,
// from an address in a procedure, from an address over the symbol table)
// with every kind of step, the symbols of a procedure, the members of a
// struct, class, union, enum, common block or variant part (from the
// symbol or from a variable of it, with the walk's options) with every kind
// of step and the variant ranges, an alternative of a variant part, a
// namespace deep and flat, an enum's scope, and the name searches of an
// object with their options.  Every walk runs until it answers NULL, as a
// caller's loop does; one that answers more symbols than the object's Syms
// table holds does not end and fails, and one that never returns is the
// fuzzer's time-out.  Nothing may read out of bounds or leak.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgsym.h"
#include "dbgobj/st_namesearch.h"
#include "fuzz/program_fuzz.h"
#include "lookup/st_context.h"
#include "scope/st_member.h"
#include "scope/st_namespace.h"
#include "scope/st_scope.h"
#include "var/st_var.h"

namespace {

using stfuzz::Input;
using stfuzz::WalkToEnd;

// The symbols of a walk's object: the most it can answer.
int64_t syms_of(const STSym* s) {
  return s != nullptr && s->dbg != nullptr ? s->dbg->tables[STDBG_SYMS].count : 0;
}

GAdr near(Input& in, const STProc* proc) {
  if (proc == nullptr || in.bit()) return stfuzz::Address(in);
  return gadr_make(gadr_to_u64(&proc->begin) + uint64_t(int64_t(int16_t(in.u16())) >> 4));
}

// A scope search walked to its end by one kind of step.
void scope_steps(STScopeSearch* c, int64_t table, Input& in) {
  const char* name = stfuzz::Name(in);
  switch (in.below(8)) {
    case 0: WalkToEnd("ST_NextScopeSym", table, [&] { return ST_NextScopeSym(c); }); break;
    case 1: WalkToEnd("ST_NextScopeSymByName", table, [&] { return ST_NextScopeSymByName(c, name); }); break;
    case 2: WalkToEnd("ST_NextScopeUsingIdSym", table, [&] { return ST_NextScopeUsingIdSym(c); }); break;
    case 3: WalkToEnd("ST_NextScopeUsingSym", table, [&] { return ST_NextScopeUsingSym(c); }); break;
    case 4: WalkToEnd("ST_NextScopeType30Sym", table, [&] { return ST_NextScopeType30Sym(c); }); break;
    case 5: WalkToEnd("ST_NextScopeNamespaceSym", table, [&] { return ST_NextScopeNamespaceSym(c); }); break;
    case 6:
      WalkToEnd("ST_NextCommonScopeSymByName", table, [&] { return ST_NextCommonScopeSymByName(c, name); });
      break;
    default:
      WalkToEnd("ST_NextScopeSymByName", table, [&] { return ST_NextScopeSymByName(c, nullptr); });
      break;
  }
}

void scopes(stfuzz::Session& s, STSym* sym, STProc* proc, Input& in) {
  STScopeSearch c{};
  switch (in.below(3)) {
    case 0:
      if (sym == nullptr || ST_StartScopeSearchFromSym(&c, s.symTab(), sym, in.bit()) != 0) return;
      c.proc = proc;
      break;
    case 1: {
      const GAdr a = near(in, proc);
      if (proc == nullptr || ST_StartScopeSearchFromProcAdr(&c, s.symTab(), proc, &a) != 0) return;
      break;
    }
    default: {
      const GAdr a = near(in, proc);
      if (ST_StartScopeSearchFromAdr(&c, s.symTab(), &a) != 0) return;
      break;
    }
  }
  c.includeBlocks = in.bit();
  scope_steps(&c, syms_of(c.current != nullptr ? c.current : c.scopeBegin), in);
}

void proc_syms(STProc* proc, Input& in) {
  STProcSymSearch c;
  const int nested = in.bit(), params = in.bit(), labels = in.bit();
  if (proc == nullptr || ST_StartProcSymSearch(&c, proc, nested, params, labels) != 0) return;
  const int64_t table = proc->dbg != nullptr ? proc->dbg->tables[STDBG_SYMS].count : 0;
  WalkToEnd("ST_NextProcSym", table, [&] { return ST_NextProcSym(&c); });
}

void members(stfuzz::Session& s, STSym* sym, Input& in) {
  if (sym == nullptr) return;
  STStructSearch c;
  STVar v;
  const int how = in.below(4);
  int started = 1;
  if (how < 2) {
    started = how == 0 ? ST_StartStructSearchFromSym(&c, sym) : ST_StartStructOrEnumSearchFromSym(&c, sym);
  } else {
    ST_InitVar(&v, s.symTab());
    ST_VarFromSym(&v, nullptr, sym, in.bit(), in.bit());
    started = how == 2 ? ST_StartStructSearchFromVar(&c, &v) : ST_StartStructOrEnumSearchFromVar(&c, &v);
  }
  if (started != 0) return;
  const uint8_t options = in.u8();
  if (options & 1) ST_SetStructSearchAllVariants(&c, (options >> 1) & 1);
  if (options & 4) ST_SetStructSearchNested(&c, (options >> 3) & 1, 1);
  if (options & 16) ST_SetStructSearchStaticFields(&c, (options >> 5) & 1);
  const int64_t table = syms_of(c.root);
  const char* name = stfuzz::Name(in);
  switch (in.below(8)) {
    case 0: WalkToEnd("ST_NextMemberSym", table, [&] { return ST_NextMemberSym(&c); }); break;
    case 1: WalkToEnd("ST_NextVariantMemberSym", table, [&] { return ST_NextVariantMemberSym(&c); }); break;
    case 2: {
      const int allowPrefix = in.bit();
      WalkToEnd("ST_NextMemberSymByName", table,
                [&] { return ST_NextMemberSymByName(&c, name, allowPrefix); });
      break;
    }
    case 3: WalkToEnd("ST_NextUnnamedMemberSym", table, [&] { return ST_NextUnnamedMemberSym(&c); }); break;
    case 4: {
      const int skipIndirect = in.bit(), includeHidden = in.bit();
      WalkToEnd("ST_NextParentClassSym", table,
                [&] { return ST_NextParentClassSym(&c, skipIndirect, includeHidden); });
      break;
    }
    case 5: WalkToEnd("ST_NextStaticFieldSym", table, [&] { return ST_NextStaticFieldSym(&c); }); break;
    case 6:
      WalkToEnd("ST_NextStaticFieldOrProcSym", table, [&] { return ST_NextStaticFieldOrProcSym(&c); });
      break;
    default: {
      // The member walk with the variant ranges of each alternative it
      // passes: a range step answers until -1.
      STVariantRange r;
      WalkToEnd("ST_NextVariantRange", table,
                [&] { return ST_NextVariantRange(&c, &r) != -1 ? &r : nullptr; });
      WalkToEnd("ST_NextMemberSym", table, [&] { return ST_NextMemberSym(&c); });
      break;
    }
  }
}

void variant(STSym* sym) {
  STStructSearch c;
  STSym* alternative = sym;
  if (sym == nullptr || ST_StartVariantSearchFromSym(&c, &alternative) != 0) return;
  WalkToEnd("ST_NextMemberSym (variant)", syms_of(sym), [&] { return ST_NextMemberSym(&c); });
}

void namespaces(STSym* sym, Input& in) {
  STNamespaceSearch c;
  if (sym == nullptr || ST_StartNamespaceSearchFromSym(&c, sym) != 0) return;
  const int64_t table = syms_of(c.root);
  const char* name = in.bit() ? stfuzz::Name(in) : nullptr;
  const char* other = stfuzz::Name(in);
  switch (in.below(5)) {
    case 0:
      WalkToEnd("ST_NextNamespaceSymByName", table, [&] { return ST_NextNamespaceSymByName(&c, name); });
      break;
    case 1: {
      int which = 0;
      WalkToEnd("ST_NextNamespaceSymByNames", table,
                [&] { return ST_NextNamespaceSymByNames(&c, name, other, &which); });
      break;
    }
    case 2:
      WalkToEnd("ST_NextNamespaceUsingIdSym", table, [&] { return ST_NextNamespaceUsingIdSym(&c); });
      break;
    case 3: WalkToEnd("ST_NextNamespaceUsingSym", table, [&] { return ST_NextNamespaceUsingSym(&c); }); break;
    default:
      WalkToEnd("ST_NextNamespaceTopSymByName", table,
                [&] { return ST_NextNamespaceTopSymByName(&c, name); });
      break;
  }
}

void enum_scope(STSym* sym) {
  STEnumSearch c;
  if (sym == nullptr || ST_StartEnumSearchFromSym(&c, sym) != 0) return;
  WalkToEnd("ST_NextSymInEnumSearch", syms_of(sym), [&] { return ST_NextSymInEnumSearch(&c); });
}

void name_search(STDbg* dbg, Input& in) {
  STNameSearch c;
  if (ST_StartNameSearch(&c, dbg) != 0) return;
  const uint8_t options = in.u8();
  c.deep = options & 1;
  c.cppQualified = (options >> 1) & 1;
  c.enterEnums = (options >> 2) & 1;
  c.enterCommons = (options >> 3) & 1;
  c.procDecls = (options >> 4) & 1;
  c.skipUnplacedExterns = (options >> 5) & 1;
  const int64_t table = dbg->tables[STDBG_SYMS].count;
  const char* name = in.bit() ? stfuzz::Name(in) : nullptr;
  switch (in.below(8)) {
    case 0: WalkToEnd("ST_NextSymByUseName", table, [&] { return ST_NextSymByUseName(&c, name); }); break;
    case 1:
      WalkToEnd("ST_NextSymByMangledName", table, [&] { return ST_NextSymByMangledName(&c, name); });
      break;
    case 2: {
      const int st = in.below(40);
      WalkToEnd("ST_NextNameSearchSymOfSt", table, [&] { return ST_NextNameSearchSymOfSt(&c, st); });
      break;
    }
    case 3:
      WalkToEnd("ST_NextNameSearchNamespaceSym", table, [&] { return ST_NextNameSearchNamespaceSym(&c); });
      break;
    case 4:
      WalkToEnd("ST_NextNameSearchUsingIdSym", table, [&] { return ST_NextNameSearchUsingIdSym(&c); });
      break;
    case 5:
      WalkToEnd("ST_NextNameSearchUsingSym", table, [&] { return ST_NextNameSearchUsingSym(&c); });
      break;
    case 6:
      WalkToEnd("ST_NextNameSearchType30Sym", table, [&] { return ST_NextNameSearchType30Sym(&c); });
      break;
    default:
      WalkToEnd("ST_NextNameSearchCommonSym", table, [&] { return ST_NextNameSearchCommonSym(&c); });
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  stfuzz::Session s(in);
  for (int step = 0; step < 48 && s.dnm() != nullptr && !in.done(); ++step) {
    // object, symbol (2), procedure choice, procedure (2), walk, then the
    // walk's arguments.
    Input q = in.take(16);
    STDbg* dbg = s.object(q.u8() % (s.numDlo() + 1));
    STSym* sym = s.sym(q, dbg);
    const bool ofSym = q.bit();
    STProc* proc = s.proc(q, dbg);
    if (ofSym) proc = ST_ContainingProcFromSym(sym);
    switch (q.below(7)) {
      case 0: scopes(s, sym, proc, q); break;
      case 1: proc_syms(proc, q); break;
      case 2: members(s, sym, q); break;
      case 3: variant(sym); break;
      case 4: namespaces(sym, q); break;
      case 5: enum_scope(sym); break;
      default:
        if (dbg != nullptr) name_search(dbg, q);
        break;
    }
  }
  return 0;
}

extern "C" void vek_fuzz_seeds(void (*add)(const uint8_t*, size_t)) {
  // Every symbol of the objects with each walk in turn.
  std::vector<std::vector<uint8_t>> queries;
  for (uint8_t object = 0; object < 5; ++object) {
    std::vector<uint8_t> q;
    for (uint8_t i = 0; i < 120; ++i) {
      std::vector<uint8_t> step = {object,
                                   0,
                                   i,
                                   uint8_t(i & 1),
                                   0,
                                   uint8_t(i / 7),
                                   uint8_t(i % 7),
                                   uint8_t(i / 3),
                                   uint8_t(i * 5),
                                   uint8_t(i & 3),
                                   uint8_t(i % 8),
                                   uint8_t(i)};
      step.resize(16, uint8_t(i * 37));
      q.insert(q.end(), step.begin(), step.end());
    }
    queries.push_back(q);
  }
  stfuzz::AddSeeds(add, queries);
}
