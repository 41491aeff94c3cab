// Conflict library: a second definition of FixHostBt in another file.
#include "gen_switch.h"

static GSwitch conflicting GEN_SWITCH_SECTION = {
    "FixHostBt", 1, {}, nullptr, 0, 0, 0, 0, 0, __FILE__, __LINE__, {}};

extern "C" __attribute__((visibility("default"))) int testlib_conflict(void) {
  return gen_switch_is_on(&conflicting);
}
