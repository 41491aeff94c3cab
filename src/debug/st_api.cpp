// Basic-type tests of the symbol-table queries.

#include "st_api.h"

bool ST_IsComplexBt(uint32_t bt) { return bt == 20 || bt == 24 || bt == 38; }
