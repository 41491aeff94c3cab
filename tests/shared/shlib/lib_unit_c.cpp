// Test library, unit C.
#include "gen_switch.h"

extern "C" __attribute__((visibility("default"))) int testlib_unit_c(void) {
  return GEN_SWITCH_ON(FixHostBt) + 2 * GEN_SWITCH_ON(SampleGSwitch);
}
