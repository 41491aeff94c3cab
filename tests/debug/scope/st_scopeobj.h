// Test support: a debug object built through the builder with procedures,
// code blocks and aggregates, whose symbols are found by use name after
// the build.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "builder/st_dbgbuild.h"
#include "builder/st_dbgbuild_api.h"
#include "builder/st_typedobj.h"
#include "var/st_varname.h"
#include "lookup/st_recname.h"
#include "dbgobj/st_dbgacc.h"

namespace sttest {

class ScopeObj : public TypedObj {
 public:
  explicit ScopeObj(int32_t version = 41, uint32_t language = 0) : TypedObj(version, language) {}

  void Proc(uint64_t begin, const char* name) {
    const GAdr a = gadr_make(begin);
    STDbgBuild_ProcPush(d, &a, 0, 0, 10, 10, name, name, name);
  }
  void ProcEnd(uint64_t end) {
    const GAdr a = gadr_make(end);
    STDbgBuild_ProcPop(d, &a, 99);
  }
  void Block(uint64_t begin) {
    const GAdr a = gadr_make(begin);
    STDbgBuild_ScopePush(d, &a, ST_STM_SCOPE, 0);
  }
  void BlockEnd(uint64_t end) {
    const GAdr a = gadr_make(end);
    STDbgBuild_ScopePop(d, &a, 0);
  }
  int32_t Local(const char* name) { return Sym(2, ST_ST_LOCAL, 0, name, -1); }
  int32_t Param(const char* name) { return Sym(2, ST_ST_PARAM, 0, name, -1); }

  // Ends the build and gives every procedure its object.
  void Done() {
    Finish();
    auto* procs = static_cast<STProc*>(d->tables[STDBG_PROCS].array);
    for (int32_t i = 0; i < d->tables[STDBG_PROCS].count; ++i) procs[i].dbg = d;
  }
  // The n-th symbol (0 first) whose use name is name.
  STSym* S(const char* name, int n = 0) {
    for (int32_t i = 0; i < d->tables[STDBG_SYMS].count; ++i)
      if (std::strcmp(ST_UseNameFromSym(At(i)), name) == 0 && n-- == 0) return At(i);
    ADD_FAILURE() << "no symbol " << name;
    return nullptr;
  }
  // The n-th symbol of type st.
  STSym* OfSt(uint8_t st, int n = 0) {
    for (int32_t i = 0; i < d->tables[STDBG_SYMS].count; ++i)
      if (At(i)->st == st && n-- == 0) return At(i);
    ADD_FAILURE() << "no symbol of st " << int(st);
    return nullptr;
  }
  STProc* P(const char* name) {
    auto* procs = static_cast<STProc*>(d->tables[STDBG_PROCS].array);
    for (int32_t i = 0; i < d->tables[STDBG_PROCS].count; ++i)
      if (At(procs[i].iSym) == S(name)) return procs + i;
    ADD_FAILURE() << "no procedure " << name;
    return nullptr;
  }
};

// A small deterministic generator for damage tests: a value below n.
struct Lcg {
  uint32_t seed;
  uint32_t operator()(uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  }
};

// Sets the index words of k symbols, chosen at random, to random values from
// -3 to the symbol count + 2.
inline void DamageIndexes(ScopeObj& o, Lcg& rnd, int k = 3) {
  const int32_t n = o.d->tables[STDBG_SYMS].count;
  for (int i = 0; i < k; ++i)
    o.At(int32_t(rnd(uint32_t(n))))->index = int32_t(rnd(uint32_t(n + 6))) - 3;
}

// Use names of a walk's results, blank-separated; "-" for an empty name.
template <typename Next>
std::string Names(Next next) {
  std::string out;
  int left = 1000;  // a walk that does not end fails instead of hanging
  for (STSym* s = next(); s != nullptr && left-- > 0; s = next()) {
    if (!out.empty()) out += ' ';
    const char* n = ST_UseNameFromSym(s);
    out += *n != '\0' ? n : "-";
  }
  if (left < 0) ADD_FAILURE() << "the walk did not end";
  return out;
}

}  // namespace sttest
