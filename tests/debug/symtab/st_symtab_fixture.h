// Test fixture: fresh debug flags and a symbol table made without a name
// map (default client and architecture record), freed after each test.
#pragma once

#include <gtest/gtest.h>

#include "symtab/st_symtab.h"
#include "base/st_test_util.h"

namespace sttest {

class WithSymTab : public FreshFlags {
 protected:
  void SetUp() override {
    FreshFlags::SetUp();
    symTab_ = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(symTab_, nullptr);
  }
  void TearDown() override {
    ST_FreeSymTab(symTab_);
    FreshFlags::TearDown();
  }
  STSymTab* symTab_ = nullptr;
};

}  // namespace sttest
