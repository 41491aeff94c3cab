// Process-wide start-up state: the program name.
#include "gen_init.h"

#include "gen_mem.h"
#include "gen_str.h"

namespace {
// NULL until the program is named; owned here, released through the hook.
char *program_name = nullptr;

// Frees the name when the program ends or the library that holds it is
// unloaded; made at the first naming, so every static object built after
// that is destroyed before it, and later readers find NULL.
struct ProgramNameReaper {
  ~ProgramNameReaper() { gen_setprogname(nullptr); }
};
}  // namespace

const char *gen_getprogname(void) { return program_name; }

void gen_setprogname(const char *name) {
  if (name != nullptr) {
    static ProgramNameReaper reaper;
  }
  // Copy first: name may be the current value.
  char *copy = name != nullptr ? gen_strdup(name) : nullptr;
  char *old = program_name;
  program_name = copy;
  if (old != nullptr) gen_alloc_hooks.free_hook(old);
}
