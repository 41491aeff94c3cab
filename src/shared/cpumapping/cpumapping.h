// Processor and core mapping tables for eight architecture families.
//
// A processor has a number unique within its architecture.  A core is a
// processor that also has a core number; the core map leads from a core
// number to the core's processor number.  Every processor names a next
// core: for an ordinary processor the core it is built on, for a core the
// core it falls back to; 0 means none (BASE).
//
// The knowledge comes from a compiled-in table and, lazily, from the
// description files cpus_*.txt in <target directory>/<architecture
// name>/cpumapping, read at most once per architecture and process (on the
// first lookup that the compiled-in table cannot answer, or when an
// iteration reaches a gap or the end).  Each of their lines is one of
//   CPUENUM(proc_num, shortname, "long name", next_core)
//   CPUCORE(proc_num, shortname, "long name", core_num, next_core)
// with next_core a number or BASE; other lines are skipped silently.
//
// Inconsistent data is fatal (exit status 1); misuse of the lookup keys is
// an assertion failure.  Returned entries and names belong to the tables,
// which live for the rest of the process.  One thread only.
#pragma once

#include <cstdint>

// Architecture identifiers.
enum cpu_arch_id {
  CPU_ARCH_PPC = 0,
  CPU_ARCH_ARM = 1,
  CPU_ARCH_ARM64 = 2,
  CPU_ARCH_COLDFIRE = 3,
  CPU_ARCH_MIPS = 4,
  CPU_ARCH_86 = 5,
  CPU_ARCH_V800 = 6,
  CPU_ARCH_RISCV = 7
};

// Processor and core numbers above this are refused ("Processor ID too
// large", "Core ID too large"), so that a description file cannot make the
// tables grow without bound.
constexpr int32_t CPUMAPPING_MAX_ID = 65535;

// One processor slot.  Only proc_num of a free slot (-1) is meaningful.
struct cpu_proc_info {
  int32_t proc_num;
  const char *shortname;  // letters, digits and '_'
  const char *longname;
  int32_t core_num;       // 0 for a processor that is not a core
  int32_t next_core;      // core number; 0 = none
  uint8_t is_core;
  uint8_t is_builtin;     // 1: compiled-in table, 0: description file
};

// One architecture and its loaded data.
struct cpu_arch_entry {
  int32_t arch;
  const char *name;       // also the directory name
  cpu_proc_info *procs;   // indexed by processor number
  int32_t *core_map;      // indexed by core number: processor number or -1
  int32_t proc_cap;
  int32_t core_cap;
  uint8_t did_init_from_precompiled;
  uint8_t did_init_dynamic;
};

// One row of the compiled-in table.
struct cpu_proc_entry {
  int32_t arch;
  int32_t proc_num;
  const char *shortname;
  const char *longname;
  int32_t core_num;
  int32_t next_core;
  uint8_t is_core;
};

extern const cpu_proc_entry cpumapping_builtin_table[];
extern const int cpumapping_builtin_count;

// The entry found by exactly one key (proc_num other than -1, core_num
// other than 0, or a short name compared case-insensitively), or NULL.
const cpu_proc_info *cpumapping_lookup(int arch, int proc_num, int core_num,
                                       const char *shortname);
const cpu_proc_info *cpumapping_proc_by_number(int arch, int proc_num);
const cpu_proc_info *cpumapping_proc_by_core(int arch, int core_num);
const cpu_proc_info *cpumapping_proc_by_name(int arch, const char *shortname);
// The entry with the lowest number above proc_num (-1: the first), or NULL.
const cpu_proc_info *cpumapping_next_proc(int arch, int proc_num);
bool cpumapping_proc_exists(int arch, int proc_num);
const char *cpumapping_short_name(int arch, int proc_num);
const char *cpumapping_long_name(int arch, int proc_num);
// Processor number of the processor's next core, or -1.
int cpumapping_fallback_core_proc(int arch, int proc_num);
// The first built-in entry on the chain from the processor (itself
// included) along next cores: its processor number, or -1.
int cpumapping_builtin_proc_of(int arch, int proc_num);
// The core number of the first built-in core on the chain that starts at
// the processor when it is a core, else at its next core; 0 when none.
int cpumapping_core_of_proc(int arch, int proc_num);
// The same chain for a processor given by short name: the core's short
// name, or NULL.
const char *cpumapping_builtin_core_name(int arch, const char *shortname);
// The first acceptable entry for a comma-separated list of short names:
// for each item in turn, the first entry on its chain that is built-in
// (when require_builtin) and not is_invalid_cpu_builtin.
const cpu_proc_info *cpumapping_find_by_names(int arch, const char *names, bool require_builtin);
int cpumapping_builtin_proc_for_names(int arch, const char *names);
int cpumapping_proc_for_names(int arch, const char *names);
const char *cpumapping_name_for_names(int arch, const char *names, bool require_builtin);
// The processor number of the first item that names a core (no chain
// walk); -1 when none or names is NULL.
int cpumapping_first_core_in_names(int arch, const char *names);
// Iteration over the entries from description files in number order: the
// first such entry after the given one (after none for -1 / NULL).  A short
// name that is not in the tables ends the iteration (NULL).
int cpumapping_next_file_proc(int arch, int proc_num);
const char *cpumapping_next_file_proc_name(int arch, const char *shortname);
// A new NULL-terminated array (free hook) of the short names of the core
// chain for names (the strings belong to the tables), or NULL.
// *proc_is_final tells whether the named processor itself is final.
char **cpumapping_resolve_proc(int arch, const char *names, bool *proc_is_final);
bool is_invalid_cpu_builtin(int arch, int proc_num);
bool core_is_legacy_builtin_proc(int arch, int core_num);

// Steps of loading, for tests and tools.
cpu_arch_entry *cpumapping_find_arch(int arch);
void cpumapping_init_precompiled(cpu_arch_entry *data);
void cpumapping_init_dynamic(cpu_arch_entry *data);
// Parses one description line; true with the fields (the names new,
// through the allocation hooks) when it is a definition.
bool cpumapping_parse_line(const char *line, int *proc_num, char **shortname,
                           char **longname, int *core_num, int *next_core, bool *is_core);
// Adds an entry; false when the same definition is already present.
bool cpumapping_add_proc(cpu_arch_entry *data, const cpu_proc_info *entry);
void cpumapping_link_cores(cpu_arch_entry *data);
