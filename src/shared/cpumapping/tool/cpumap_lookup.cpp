// cpumap_lookup: prints what processor names or numbers resolve to.
//
//   cpumap_lookup [-list] [-files] <architecture> [<name-or-number> ...]
//
// The architecture is its name (ppc, arm, arm64, coldfire, mips, 86, v800,
// riscv) or identifier.  A number is looked up as a processor number, a
// text as a comma-separated list of short names.  -list prints every
// processor, -files those from description files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpumapping.h"
#include "gen_mem.h"
#include "gen_startup.h"

namespace {

// Turns the command line into queries on the mapping tables and prints each answer. main reads the
// options first, then one architecture, and sends each remaining argument to lookup_number or
// lookup_names. Both print the entry found and its chain, and the name path adds the resolved core
// names. Entries are borrowed from the tables, while the array of resolved names is freed here.
// The order of this list must match the architecture identifiers, because arch_of returns the
// index as the identifier.
const char *const kArchNames[] = {"ppc", "arm", "arm64", "coldfire", "mips", "86", "v800", "riscv"};

int arch_of(const char *s) {
  // Names are tried before numbers because "86" could be either: it gives identifier 5, not 86.
  for (int i = 0; i < 8; ++i)
    if (std::strcmp(s, kArchNames[i]) == 0) return i;
  char *end = nullptr;
  long v = std::strtol(s, &end, 10);
  // The whole argument must be a number within int32_t; "5x" leaves *end at 'x' and falls through
  // to -1.
  if (end != s && *end == 0 && v >= INT32_MIN && v <= INT32_MAX) return (int)v;
  return -1;
}

bool is_number(const char *s) {
  if (*s == 0) return false;
  for (const char *p = s; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  // At most nine digits pass, so the atoi in main cannot overflow an int. A longer digit string is
  // looked up as a name.
  return std::strlen(s) < 10;
}

const char *text(const char *s) { return s ? s : "(none)"; }

void print_entry(const cpu_proc_info *e) {
  std::printf("processor %d: %s \"%s\"", e->proc_num, e->shortname, text(e->longname));
  if (e->is_core) std::printf(", core %d", e->core_num);
  if (e->next_core)
    std::printf(", next core %d", e->next_core);
  else
    std::printf(", next core BASE");
  std::printf(", %s\n", e->is_builtin ? "built-in" : "from file");
}

void print_chain(int arch, const cpu_proc_info *e) {
  int builtin = cpumapping_builtin_proc_of(arch, e->proc_num);
  std::printf("  fallback core processor: %d\n", cpumapping_fallback_core_proc(arch, e->proc_num));
  std::printf("  built-in processor: %d\n", builtin);
  std::printf("  built-in core: %d\n", cpumapping_core_of_proc(arch, e->proc_num));
}

void lookup_number(int arch, int n) {
  const cpu_proc_info *e = cpumapping_proc_by_number(arch, n);
  if (e == nullptr) {
    std::printf("%d: no such processor\n", n);
    return;
  }
  print_entry(e);
  print_chain(arch, e);
}

void lookup_names(int arch, const char *names) {
  // Passing false admits entries from description files as well as built-in ones.
  const cpu_proc_info *e = cpumapping_find_by_names(arch, names, false);
  if (e == nullptr) {
    std::printf("%s: no such processor\n", names);
    return;
  }
  print_entry(e);
  print_chain(arch, e);
  bool final_proc = false;
  char **chain = cpumapping_resolve_proc(arch, names, &final_proc);
  std::printf("  resolves to:");
  if (chain == nullptr) {
    std::printf(" (nothing)\n");
  } else {
    for (char **p = chain; *p; ++p) std::printf(" %s", *p);
    std::printf("%s\n", final_proc ? " (final)" : "");
    gen_hook_free(chain);
  }
}

}  // namespace

int main(int argc, char **argv) {
  gen_init(&argc, argv, 0, 2);
  int i = 1;
  bool list = false, files = false;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (std::strcmp(argv[i], "-list") == 0)
      list = true;
    else if (std::strcmp(argv[i], "-files") == 0)
      files = true;
    else
      break;
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: cpumap_lookup [-list] [-files] <architecture> [<name-or-number> ...]\n");
    return 2;
  }
  int arch = arch_of(argv[i++]);
  if (list) {
    // The walk starts below the first number with -1, then uses each entry's own number as the key
    // for the next.
    for (const cpu_proc_info *e = cpumapping_next_proc(arch, -1); e != nullptr;
         e = cpumapping_next_proc(arch, e->proc_num))
      print_entry(e);
  }
  if (files) {
    for (int n = cpumapping_next_file_proc(arch, -1); n >= 0; n = cpumapping_next_file_proc(arch, n))
      print_entry(cpumapping_proc_by_number(arch, n));
  }
  for (; i < argc; ++i) {
    if (is_number(argv[i]))
      lookup_number(arch, std::atoi(argv[i]));
    else
      lookup_names(arch, argv[i]);
  }
  return 0;
}
