// Test library, unit A: reads FixHostBt and reports on the library's own
// switch table.
#include "gen_switch.h"

extern "C" {
// The linker defines these bounds when the library has a gswitch section. Weak lets the link
// succeed without one; both addresses are then null and the count is 0. Hidden keeps them bound to
// this library's own table.
extern GSwitch __start_gswitch[] __attribute__((weak, visibility("hidden")));
extern GSwitch __stop_gswitch[] __attribute__((weak, visibility("hidden")));
}

extern "C" __attribute__((visibility("default"))) int testlib_fixhostbt(void) {
  return GEN_SWITCH_ON(FixHostBt);
}

extern "C" __attribute__((visibility("default"))) const char *testlib_source(void) {
  return gen_switch_source_name(GSW_FixHostBt());
}

extern "C" __attribute__((visibility("default"))) long testlib_record_count(void) {
  return __stop_gswitch - __start_gswitch;
}

extern "C" __attribute__((visibility("default"))) const char *testlib_first_arg(void) {
  gen_switch_arg *a = gen_switch_arg_list();
  return a != nullptr ? a->text : nullptr;
}
