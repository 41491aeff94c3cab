// A symbol table with an architecture record of the test's choosing and
// made-up variables on it, for the location, size and value tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "base/st_client.h"
#include "symtab/st_symtab.h"
#include "base/st_test_util.h"
#include "var/st_typequal.h"
#include "var/st_var.h"
#include "var/st_varprop.h"
#include "var/st_varvalue.h"

namespace sttest {

class VarFixture : public FreshFlags {
 protected:
  void SetUp() override {
    FreshFlags::SetUp();
    ST_InitDebugFlags();
    symTab_ = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(symTab_, nullptr);
    ST_InitDefault64ArchitectureInfo(&arch_);
    // A 64-bit target with 8-byte longs (the default record has 4-byte
    // ones); tests change fields and call UseArch().
    SetSize(ST_SIZE_LONG, 8);
    UseArch();
  }
  void TearDown() override {
    // A test's own client table lives on its stack: the symtab is freed
    // under the default client.
    ST_SetClient(symTab_, nullptr, nullptr);
    ST_FreeSymTab(symTab_);
    FreshFlags::TearDown();
  }

  // Sets a size in both size sets.
  void SetSize(int which, uint8_t size) {
    arch_.sizes[which] = size;
    arch_.ptrSizes[which] = size;
  }
  void UseArch() { ST_SetArchitectureInfo(symTab_, &arch_); }

  // A made-up variable of basic type bt in language lc with the given
  // qualifiers, outermost first.
  STVar Var(int bt, std::initializer_list<int> tqs = {}, int lc = 0) {
    STVar v;
    ST_InitVar(&v, symTab_);
    ST_SetVarBt(&v, bt);
    ST_SetVarLc(&v, lc);
    for (int tq : tqs) ST_AppendTypeQualifierToVar(&v, tq);
    return v;
  }
  // The same with a value stored (host order, n bytes) and marked known.
  STVar ValueVar(int bt, uint64_t value, int n = 8) {
    STVar v = Var(bt);
    std::memcpy(v.value, &value, size_t(n));
    ST_SetVarValueKnown(&v, 1);
    return v;
  }

  // The location as a raw 64-bit address.
  static uint64_t Loc(const STVar& v) {
    const GAdr a = ST_SymValueAdr(&v.asym);
    return gadr_to_u64(&a);
  }

  STSymTab* symTab_ = nullptr;
  STArchitectureInfo arch_{};
};

}  // namespace sttest
