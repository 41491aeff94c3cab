// Test support: a small debug object built symbol by symbol through the
// builder, with hand-written Type-Info aux entries, for tests of variable
// descriptors.  The type words come from the qualifier positions
// (st_typewords.h, independently of the library's qualifier code).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dbgobj/st_dbg.h"
#include "builder/st_dbgbuild.h"
#include "builder/st_dbgbuild_api.h"
#include "dbgobj/st_dbgsym.h"
#include "builder/st_typewords.h"

namespace sttest {

class TypedObj {
 public:
  explicit TypedObj(int32_t version = 41, uint32_t language = 0) {
    d = STDbg_BuildInit(nullptr, version, 0, 0, 1, GADR_MODE_64BIT, nullptr, -1);
    STDbgBuild_SetLanguage(d, language);
    STDbgBuild_SetProducerType(d, 1);
    STDbgBuild_FilePush(d, "t.c", "t.c", "/t.c");
  }
  ~TypedObj() {
    if (d != nullptr) STDbg_Free(d);
  }
  TypedObj(const TypedObj&) = delete;
  TypedObj& operator=(const TypedObj&) = delete;

  // Aux entries; each answers its index.
  int32_t Aux(uint8_t kind, uint32_t word) { return AddAux(d, kind, word); }
  int32_t Dn(int64_t v) { return AddDn(d, v); }
  // The Type-Info entry and its More-Type-Info entries.
  int32_t Type(uint32_t lc, uint32_t bt, const std::vector<int>& tqs = {}, bool bitfield = false) {
    return AddType(d, lc, bt, tqs, bitfield);
  }
  // One array dimension: index type aux, low, high.
  void Dim(int64_t low, int64_t high, uint32_t indexType = 0) {
    Aux(6, indexType);
    Dn(low);
    Dn(high);
  }

  // A symbol with names and type aux index; answers its index.
  int32_t Sym(uint8_t sc, uint8_t st, uint8_t stm, const char* name, int32_t iAux,
              int64_t value = 0) {
    STSym* s = STDbgBuild_SymAdd(d, sc, st, stm);
    const int32_t i = STDbgBuild_LastISym(d);
    if (name != nullptr) STDbgBuild_SetNames(d, s, name, name);
    s = At(i);
    s->index = iAux;
    s->value = value;
    return i;
  }
  int32_t Last() { return STDbgBuild_LastISym(d); }

  // Ends the build; every symbol then knows its object and its index.
  void Finish() {
    STDbgBuild_FilePop(d, 1);
    STDbg_BuildFinish(d);
    auto* syms = static_cast<STSym*>(d->tables[STDBG_SYMS].array);
    for (int32_t i = 0; i < d->tables[STDBG_SYMS].count; ++i) {
      syms[i].dbg = d;
      syms[i].iSym = uint32_t(i);
    }
  }
  STSym* At(int32_t i) { return static_cast<STSym*>(d->tables[STDBG_SYMS].array) + i; }

  STDbg* d;
};

}  // namespace sttest
