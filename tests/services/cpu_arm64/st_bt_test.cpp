// The symbol-table basic-type test the service's register conversions use.
#include <gtest/gtest.h>

#include "st_api.h"

TEST(SymbolTable, OnlyTheThreeComplexCodesAreComplex) {
  for (uint32_t bt = 0; bt < 64; bt++)
    EXPECT_EQ(ST_IsComplexBt(bt), bt == 20 || bt == 24 || bt == 38) << bt;
  EXPECT_FALSE(ST_IsComplexBt(0xFFFFFFFFu));
}
