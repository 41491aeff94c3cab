// Process-wide start-up state: the program name.
#include "gen_init.h"

#include "gen_mem.h"
#include "gen_str.h"

namespace {
// NULL until the program is named; owned here, released through the hook.
char *program_name = nullptr;
}  // namespace

const char *gen_getprogname(void) { return program_name; }

void gen_setprogname(const char *name) {
  // Copy first: name may be the current value.
  char *copy = name != nullptr ? gen_strdup(name) : nullptr;
  char *old = program_name;
  program_name = copy;
  if (old != nullptr) gen_alloc_hooks.free_hook(old);
}
