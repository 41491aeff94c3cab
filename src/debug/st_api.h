// The symbol-table library's query interface, as far as the CPU service
// uses it: the basic-type tests.
#pragma once

#include <cstdint>

// Whether a basic-type code names a complex type (codes 20, 24 and 38).
bool ST_IsComplexBt(uint32_t bt);
