// Test library, unit B: the same switches from another unit.
#include "gen_switch.h"

extern "C" __attribute__((visibility("default"))) int testlib_unit_b(void) {
  return GEN_SWITCH_ON(FixHostBt) + 2 * GEN_SWITCH_ON(SampleGSwitch);
}
