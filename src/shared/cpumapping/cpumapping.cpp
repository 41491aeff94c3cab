// Processor and core mapping tables: loading the compiled-in rows and the
// description files, lookups and the walks along next cores.
//
// Every walk along next cores is bounded by the number of entries of the
// architecture and stops at a revisit, so that a cycle among the next cores
// of description-file entries ends the chain instead of looping.
#include "cpumapping.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gen_config.h"
#include "gen_conv.h"
#include "gen_fcontent.h"
#include "gen_fileio.h"
#include "gen_mem.h"
#include "gen_path.h"
#include "gen_str.h"
#include "gen_tokenizer.h"
#include "gen_viewpath.h"

namespace {

// Each row starts without tables. The processor array is indexed by processor number and the core
// map leads from a core number to a processor number; both grow on demand. The name is also the
// directory part under which cpumapping_init_dynamic looks for description files.
cpu_arch_entry arch_table[8] = {
    {0, "ppc", nullptr, nullptr, 0, 0, 0, 0},      {1, "arm", nullptr, nullptr, 0, 0, 0, 0},
    {2, "arm64", nullptr, nullptr, 0, 0, 0, 0},    {3, "coldfire", nullptr, nullptr, 0, 0, 0, 0},
    {4, "mips", nullptr, nullptr, 0, 0, 0, 0},     {5, "86", nullptr, nullptr, 0, 0, 0, 0},
    {6, "v800", nullptr, nullptr, 0, 0, 0, 0},     {7, "riscv", nullptr, nullptr, 0, 0, 0, 0},
};

// Grows an array by doubling (0 to 1) until index fits; new slots get fill.
// A capacity that cannot hold index within the bound is fatal.
template <class T, class F>
void grow(T **arr, int32_t *cap, int32_t index, const char *too_large, F fill) {
  // A negative index also returns here, which leaves it to cpumapping_add_proc to report it with
  // its own message.
  if (index < *cap) return;
  if (index > CPUMAPPING_MAX_ID) gen_fatal(1, "%s", too_large);
  // With capacity 4 and index 9 the size goes 4, 8, 16, and slots 4 to 15 are then filled. The
  // 64-bit counter keeps the doubling from overflowing an int.
  int64_t n = *cap;
  while (index >= n) n = n == 0 ? 1 : n * 2;
  // The array may move, so pointers to entries obtained earlier must not be used after a growth.
  // The first load of the description files can cause one.
  T *p = static_cast<T *>(gen_reallocarray(*arr, (uint64_t)n, sizeof(T)));
  for (int64_t i = *cap; i < n; ++i) fill(p[i]);
  *arr = p;
  *cap = (int32_t)n;
}

// Looking up in the loaded data.
const cpu_proc_info *find_number(const cpu_arch_entry *d, int proc_num) {
  // Numbers may have gaps: a slot inside the capacity with processor number -1 is free and counts
  // as not found.
  if (proc_num < 0 || proc_num >= d->proc_cap) return nullptr;
  const cpu_proc_info *e = &d->procs[proc_num];
  return e->proc_num == -1 ? nullptr : e;
}

// Core 0 never has an entry, because cpumapping_add_proc refuses a core with that number.
const cpu_proc_info *find_core(const cpu_arch_entry *d, int core_num) {
  if (core_num < 0 || core_num >= d->core_cap || d->core_map[core_num] == -1) return nullptr;
  return find_number(d, d->core_map[core_num]);
}

// Names have no index, so this scans all slots in ascending order and the lowest processor number
// wins if a name occurs twice.
const cpu_proc_info *find_name(const cpu_arch_entry *d, const char *name) {
  for (int i = 0; i < d->proc_cap; ++i) {
    const cpu_proc_info *e = &d->procs[i];
    if (e->proc_num != -1 && gen_strcasecmp_null(e->shortname, name) == 0) return e;
  }
  return nullptr;
}

// Loads the compiled-in rows on first use. The description files stay unread until a lookup misses
// or an enumeration needs them.
cpu_arch_entry *loaded(int arch) {
  cpu_arch_entry *d = cpumapping_find_arch(arch);
  if (!d->did_init_from_precompiled) cpumapping_init_precompiled(d);
  return d;
}

// For walks over file entries, which cannot rely on a failed lookup to trigger the reading of the
// files.
cpu_arch_entry *fully_loaded(int arch) {
  cpu_arch_entry *d = loaded(arch);
  if (!d->did_init_dynamic) cpumapping_init_dynamic(d);
  return d;
}

// Processor numbers met on one walk along next cores.  A revisit ends the
// walk, so that a cycle among the next cores of description-file entries
// cannot make it loop.
class Visited {
 public:
  // A negative number counts as already visited and thus ends the walk. The vector grows to the
  // highest number met: a first visit of 5 makes it 6 long.
  bool first_visit(int proc_num) {
    if (proc_num < 0) return false;
    if ((size_t)proc_num >= seen_.size()) seen_.resize((size_t)proc_num + 1, 0);
    if (seen_[(size_t)proc_num]) return false;
    seen_[(size_t)proc_num] = 1;
    return true;
  }

 private:
  std::vector<char> seen_;
};

// Walks the chain from e along next cores (lookups by core, which may read
// the description files) and answers the first entry that accept() takes.
template <class Accept>
const cpu_proc_info *walk(int arch, const cpu_proc_info *e, Accept accept) {
  Visited visited;
  // The starting entry is offered to accept() too, so a processor that already qualifies is its
  // own answer. For next cores A to B to A, the second A ends the walk with null.
  while (e != nullptr && visited.first_visit(e->proc_num)) {
    if (accept(e)) return e;
    if (e->next_core == 0) return nullptr;
    e = cpumapping_proc_by_core(arch, e->next_core);
  }
  return nullptr;
}

// The items of a comma-separated list.
std::vector<std::string> split_names(const char *names) {
  // A null list has no items, but empty pieces are kept: "a,,b" gives three items, the middle one
  // empty.
  std::vector<std::string> items;
  if (names == nullptr) return items;
  const char *s = names;
  for (;;) {
    const char *c = std::strchr(s, ',');
    if (c == nullptr) {
      items.emplace_back(s);
      break;
    }
    items.emplace_back(s, (size_t)(c - s));
    s = c + 1;
  }
  return items;
}

bool parse_number(const char *tok, int *out) {
  if (tok == nullptr || *tok == 0) return false;
  // The first character is checked before converting, so that nothing but a digit or a sign can
  // start a number.
  if (!((*tok >= '0' && *tok <= '9') || *tok == '+' || *tok == '-')) return false;
  char *end = nullptr;
  int64_t v = gen_strtoll(tok, &end, 0);
  if (end == nullptr || *end != 0 || end == tok) return false;
  // The range is checked on the 64-bit value before narrowing: 2147483648 is refused instead of
  // turning negative.
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *out = (int)v;
  return true;
}

// Spelled out as ASCII ranges, so the result does not depend on the locale. It also refuses
// punctuation tokens such as "(" where a name is expected.
bool is_name(const char *tok) {
  if (tok == nullptr || *tok == 0) return false;
  for (const char *p = tok; *p; ++p) {
    char c = *p;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  }
  return true;
}

// Names of regular files "cpus_*.txt" in dir, in byte order (one valid
// directory order, and it makes conflict messages deterministic).
std::vector<std::string> description_files(const char *dir) {
  std::vector<std::string> files;
  gen_dir_iter it;
  if (!gen_dir_open(&it, dir)) return files;
  gen_dir_set_options(&it, 1, 1, 1);
  while (const char *name = gen_dir_next(&it)) {
    size_t n = std::strlen(name);
    // Nine is the length of "cpus_" plus ".txt", so "cpus_.txt" is the shortest name that passes.
    if (it.is_dir || n < 9 || std::strncmp(name, "cpus_", 5) != 0 ||
        std::strcmp(name + n - 4, ".txt") != 0)
      continue;
    struct stat st;
    // Only regular files: opening a pipe or device could block.
    if (it.path == nullptr || stat(it.path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    files.emplace_back(it.path);
  }
  gen_dir_close(&it);
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// An unknown architecture is fatal, so callers use the result without a null check.
cpu_arch_entry *cpumapping_find_arch(int arch) {
  for (auto &a : arch_table)
    if (a.arch == arch) return &a;
  gen_fatal(1, "Could not find CPUs for the requested architecture.");
  return nullptr;
}

void cpumapping_init_precompiled(cpu_arch_entry *data) {
  // The compiled-in rows must go in before any file entry: file lines are then checked against
  // them, and a repeated definition keeps its built-in mark.
  GEN_ASSERT(!data->did_init_from_precompiled);
  GEN_ASSERT(!data->did_init_dynamic);
  data->did_init_from_precompiled = 1;
  for (int i = 0; i < cpumapping_builtin_count; ++i) {
    const cpu_proc_entry &r = cpumapping_builtin_table[i];
    // The compiled-in table holds the rows of all architectures together.
    if (r.arch != data->arch) continue;
    cpu_proc_info e = {r.proc_num, r.shortname, r.longname, r.core_num,
                       r.next_core, r.is_core, 1};
    cpumapping_add_proc(data, &e);
  }
}

// Accepts CPUENUM(70, foo, "Foo chip", 12), a processor that falls back to core 12, and
// CPUCORE(71, bar, "Bar core", 13, 12), which is core 13 itself and falls back to core 12. The
// outputs are written only on success; both strings then belong to the caller.
bool cpumapping_parse_line(const char *line, int *proc_num, char **shortname, char **longname,
                           int *core_num, int *next_core, bool *is_core) {
  GEN_ASSERT(proc_num && shortname && longname && core_num && next_core && is_core);
  static const char kSeps[] = " \t(),";
  const char *rest = line;
  std::vector<char *> toks;
  // Every token is remembered so that one loop can free them all, whichever check fails. At the
  // end of the line this yields null, which each of the checks below refuses.
  auto next = [&]() -> const char * {
    if (rest == nullptr) return nullptr;
    char *t = gen_next_word(rest, kSeps, 5, &rest, 0);
    if (t != nullptr) toks.push_back(t);
    return t;
  };
  auto is = [](const char *t, const char *want) { return t != nullptr && std::strcmp(t, want) == 0; };
  bool ok = false;
  int pn = 0, cn = 0, nc = 0;
  char *sn = nullptr, *ln = nullptr;
  bool core = false;
  // The loop runs once; a break means that the line is not a definition.
  do {
    const char *kw = next();
    if (is(kw, "CPUCORE"))
      core = true;
    else if (!is(kw, "CPUENUM"))
      break;
    if (!is(next(), "(")) break;
    // A negative number makes the line a non-match here, so it is skipped and never reaches the
    // fatal check in cpumapping_add_proc.
    if (!parse_number(next(), &pn) || pn < 0) break;
    if (!is(next(), ",")) break;
    const char *name = next();
    if (!is_name(name)) break;
    if (!is(next(), ",")) break;
    const char *quoted = next();
    if (quoted == nullptr || quoted[0] != '"') break;
    if (!is(next(), ",")) break;
    if (core) {
      // Zero passes here but is fatal later, since cpumapping_add_proc demands a nonzero number
      // for a core.
      if (!parse_number(next(), &cn) || cn < 0) break;
      if (!is(next(), ",")) break;
    }
    const char *nct = next();
    // BASE and a literal 0 both mean no next core. The syntax is accepted, yet
    // cpumapping_link_cores refuses such an entry when it comes from a file.
    if (is(nct, "BASE"))
      nc = 0;
    else if (!parse_number(nct, &nc) || nc < 0)
      break;
    // Whatever follows the closing parenthesis is not looked at.
    if (!is(next(), ")")) break;
    // Copied only after the whole line matched, so a refused line leaves no strings behind.
    sn = gen_strdup(name);
    ln = gen_unquote_string(quoted);
    ok = true;
  } while (false);
  for (char *t : toks) gen_hook_free(t);
  if (!ok) return false;
  *proc_num = pn;
  *shortname = sn;
  *longname = ln;
  *core_num = core ? cn : 0;
  *next_core = nc;
  *is_core = core;
  return true;
}

// True means the entry was stored and the table now holds its string pointers. False means an
// identical entry was already there and the caller keeps its strings. A different definition under
// the same number is fatal. The built-in mark is not compared, so a file may repeat a compiled-in
// row without changing it.
bool cpumapping_add_proc(cpu_arch_entry *data, const cpu_proc_info *entry) {
  auto free_slot = [](cpu_proc_info &p) {
    std::memset(&p, 0, sizeof p);
    // This mark, not the zeroed rest, is what tells the lookups that the slot is free.
    p.proc_num = -1;
  };
  grow(&data->procs, &data->proc_cap, entry->proc_num, "Processor ID too large", free_slot);
  // Only cores enter the core map; for a plain processor the core number is not used as an index.
  if (entry->is_core)
    grow(&data->core_map, &data->core_cap, entry->core_num, "Core ID too large",
         [](int32_t &c) { c = -1; });
  if (entry->proc_num < 0) gen_fatal(1, "Negative processor ID number is not allowed");
  if (entry->core_num < 0) gen_fatal(1, "Negative core ID number is not allowed");
  if (entry->is_core && entry->core_num == 0) gen_fatal(1, "Core must have a valid core ID");
  if (entry->next_core < 0) gen_fatal(1, "Negative core fallback ID is not allowed");
  cpu_proc_info &slot = data->procs[entry->proc_num];
  if (slot.proc_num == -1) {
    slot = *entry;
    if (entry->is_core) data->core_map[entry->core_num] = entry->proc_num;
    return true;
  }
  // Missing long names compare like empty ones.
  if (std::strcmp(slot.shortname, entry->shortname) == 0 &&
      std::strcmp(slot.longname ? slot.longname : "", entry->longname ? entry->longname : "") == 0 &&
      slot.core_num == entry->core_num && slot.next_core == entry->next_core &&
      slot.is_core == entry->is_core)
    return false;
  gen_fatal(1, "CPU definition conflict for CPU %s", slot.shortname);
  return false;
}

// Runs after all files are read, because a line may name a core that a later line or file defines.
// Checking while reading would make the result depend on the order of the files.
void cpumapping_link_cores(cpu_arch_entry *data) {
  for (int i = 0; i < data->proc_cap; ++i) {
    const cpu_proc_info &e = data->procs[i];
    if (e.proc_num == -1) continue;
    // Built-in or from a file: a next core must be a mapped core.  Only
    // built-in entries may be the base of a line (no next core).
    if (e.next_core != 0 && (e.next_core >= data->core_cap || data->core_map[e.next_core] == -1))
      gen_fatal(1, "Processor \"%s\" maps to core %d, but no such core exists", e.shortname,
                e.next_core);
    if (e.next_core == 0 && !e.is_builtin)
      gen_fatal(1, "Processor \"%s\" must map to a core", e.shortname);
  }
}

void cpumapping_init_dynamic(cpu_arch_entry *data) {
  GEN_ASSERT(!data->did_init_dynamic);
  GEN_ASSERT(data->did_init_from_precompiled);
  // Set before anything can return early, so a missing target or directory is looked for only once
  // per architecture.
  data->did_init_dynamic = 1;
  const char *target = gen_gettargetdir();
  if (target == nullptr) return;
  char *dir = gen_pathjoin3(target, data->name, "cpumapping");
  // Having no description directory is a normal case and leaves just the compiled-in rows.
  if (dir == nullptr || gen_isdir(dir) != 1) {
    gen_hook_free(dir);
    return;
  }
  std::vector<std::string> files = description_files(dir);
  gen_hook_free(dir);
  // One line buffer serves all files; gen_readline gets it by address, and it is freed once after
  // the last file.
  char *buf = nullptr;
  int size = 0;
  for (const std::string &path : files) {
    FILE *f = gen_vp_fopen(path.c_str(), "r");
    if (f == nullptr) continue;
    while (const char *line = gen_readline(f, &buf, &size)) {
      cpu_proc_info e;
      char *sn = nullptr, *ln = nullptr;
      bool core = false;
      // Lines that are not definitions are passed over without a message.
      if (!cpumapping_parse_line(line, &e.proc_num, &sn, &ln, &e.core_num, &e.next_core, &core))
        continue;
      e.shortname = sn;
      e.longname = ln;
      e.is_core = core ? 1 : 0;
      e.is_builtin = 0;
      // A repeated definition did not take the strings, so they are freed here; otherwise the
      // table keeps using them.
      if (!cpumapping_add_proc(data, &e)) {
        gen_hook_free(sn);
        gen_hook_free(ln);
      }
    }
    gen_fclose(f);
  }
  gen_hook_free(buf);
  cpumapping_link_cores(data);
}

// Takes exactly one key; the unused ones are -1 for the number, 0 for the core and null for the
// name. Two keys trip an assertion, none gives null. Core 0 therefore reads as no key, and asking
// for it yields null.
const cpu_proc_info *cpumapping_lookup(int arch, int proc_num, int core_num, const char *shortname) {
  bool got_key = proc_num != -1;
  if (core_num != 0) {
    GEN_ASSERT(!got_key);
    got_key = true;
  }
  if (shortname != nullptr) {
    GEN_ASSERT(!got_key);
    got_key = true;
  }
  if (!got_key || proc_num < -1 || core_num < 0) return nullptr;
  cpu_arch_entry *d = loaded(arch);
  // The first attempt sees the data loaded so far. If it misses and the files are still unread,
  // they are loaded and the second attempt decides, so a hit among the compiled-in rows never
  // touches the disk.
  for (int attempt = 0;; ++attempt) {
    const cpu_proc_info *e = shortname != nullptr ? find_name(d, shortname)
                             : core_num != 0      ? find_core(d, core_num)
                                                  : find_number(d, proc_num);
    if (e != nullptr || d->did_init_dynamic || attempt > 0) return e;
    cpumapping_init_dynamic(d);
  }
}

const cpu_proc_info *cpumapping_proc_by_number(int arch, int proc_num) {
  return cpumapping_lookup(arch, proc_num, 0, nullptr);
}
const cpu_proc_info *cpumapping_proc_by_core(int arch, int core_num) {
  return cpumapping_lookup(arch, -1, core_num, nullptr);
}
const cpu_proc_info *cpumapping_proc_by_name(int arch, const char *shortname) {
  return cpumapping_lookup(arch, -1, 0, shortname);
}

// Pass -1 to start and then the number of the last result; null marks the end. Numbers come in
// ascending order.
const cpu_proc_info *cpumapping_next_proc(int arch, int proc_num) {
  if (proc_num < -1) return nullptr;
  // Widened first, so that the largest int does not overflow when 1 is added.
  int64_t start = (int64_t)proc_num + 1;
  cpu_arch_entry *d = loaded(arch);
  // A free next slot might be filled by a file entry, so the files are read before it is skipped.
  // With built-in 3 and 7 and a file entry 5, the step from 3 finds slot 4 free, loads the files
  // and answers 5 instead of 7.
  if ((start >= d->proc_cap || d->procs[start].proc_num == -1) && !d->did_init_dynamic)
    cpumapping_init_dynamic(d);
  for (int64_t i = start;; ++i) {
    if (i < d->proc_cap && d->procs[i].proc_num != -1) return &d->procs[i];
    if (!d->did_init_dynamic) {
      cpumapping_init_dynamic(d);
      --i;  // look at this slot again
      continue;
    }
    if (i >= d->proc_cap) return nullptr;
  }
}

// A number missing from the compiled-in rows can trigger the reading of the files, so even this
// query may change the tables.
bool cpumapping_proc_exists(int arch, int proc_num) {
  return cpumapping_proc_by_number(arch, proc_num) != nullptr;
}

const char *cpumapping_short_name(int arch, int proc_num) {
  const cpu_proc_info *e = cpumapping_proc_by_number(arch, proc_num);
  return e ? e->shortname : nullptr;
}

const char *cpumapping_long_name(int arch, int proc_num) {
  const cpu_proc_info *e = cpumapping_proc_by_number(arch, proc_num);
  return e ? e->longname : nullptr;
}

// Goes one step only and does not ask whether the core found is built in. An unknown processor and
// one without a next core both give -1.
int cpumapping_fallback_core_proc(int arch, int proc_num) {
  const cpu_proc_info *e = cpumapping_proc_by_number(arch, proc_num);
  if (e == nullptr || e->next_core == 0) return -1;
  const cpu_proc_info *c = cpumapping_proc_by_core(arch, e->next_core);
  return c ? c->proc_num : -1;
}

// A built-in processor answers with its own number; a file entry is followed along its next cores
// to the first built-in one.
int cpumapping_builtin_proc_of(int arch, int proc_num) {
  const cpu_proc_info *r = walk(arch, cpumapping_proc_by_number(arch, proc_num),
                                [](const cpu_proc_info *e) { return e->is_builtin != 0; });
  return r ? r->proc_num : -1;
}

namespace {

// A processor that is not a core begins at its next core. From there file-defined cores are passed
// over until a built-in core turns up.
const cpu_proc_info *builtin_core_from(int arch, const cpu_proc_info *e) {
  if (e == nullptr) return nullptr;
  if (!e->is_core) {
    if (e->next_core == 0) return nullptr;
    e = cpumapping_proc_by_core(arch, e->next_core);
  }
  return walk(arch, e, [](const cpu_proc_info *x) { return x->is_builtin && x->is_core; });
}

}  // namespace

// Zero can stand for "none" because no stored core has that number.
int cpumapping_core_of_proc(int arch, int proc_num) {
  const cpu_proc_info *c = builtin_core_from(arch, cpumapping_proc_by_number(arch, proc_num));
  return c ? c->core_num : 0;
}

const char *cpumapping_builtin_core_name(int arch, const char *shortname) {
  const cpu_proc_info *c = builtin_core_from(arch, cpumapping_proc_by_name(arch, shortname));
  return c ? c->shortname : nullptr;
}

// The whole chain of one name is tried before the next name. For "x,y", a fallback core of x that
// qualifies is preferred to y itself.
const cpu_proc_info *cpumapping_find_by_names(int arch, const char *names, bool require_builtin) {
  for (const std::string &item : split_names(names)) {
    const cpu_proc_info *r =
        walk(arch, cpumapping_proc_by_name(arch, item.c_str()), [&](const cpu_proc_info *e) {
          // An entry refused here does not end the chain; the walk goes on to its next core.
          return (!require_builtin || e->is_builtin) && !is_invalid_cpu_builtin(arch, e->proc_num);
        });
    if (r != nullptr) return r;
  }
  return nullptr;
}

int cpumapping_builtin_proc_for_names(int arch, const char *names) {
  const cpu_proc_info *e = cpumapping_find_by_names(arch, names, true);
  return e ? e->proc_num : -1;
}

// Unlike cpumapping_builtin_proc_for_names, this may answer with an entry that came from a file.
int cpumapping_proc_for_names(int arch, const char *names) {
  const cpu_proc_info *e = cpumapping_find_by_names(arch, names, false);
  return e ? e->proc_num : -1;
}

const char *cpumapping_name_for_names(int arch, const char *names, bool require_builtin) {
  const cpu_proc_info *e = cpumapping_find_by_names(arch, names, require_builtin);
  return e ? e->shortname : nullptr;
}

// Looks at the named entries themselves without following next cores, and returns the processor
// number of the core, not its core number.
int cpumapping_first_core_in_names(int arch, const char *names) {
  if (names == nullptr) return -1;
  for (const std::string &item : split_names(names)) {
    const cpu_proc_info *e = cpumapping_proc_by_name(arch, item.c_str());
    if (e != nullptr && e->is_core) return e->proc_num;
  }
  return -1;
}

int cpumapping_next_file_proc(int arch, int proc_num) {
  if (proc_num < -1) proc_num = -1;
  // The files must be loaded before the capacity is read, since loading can enlarge the table.
  cpu_arch_entry *d = fully_loaded(arch);
  for (int i = proc_num + 1; i < d->proc_cap; ++i)
    if (d->procs[i].proc_num != -1 && !d->procs[i].is_builtin) return i;
  return -1;
}

const char *cpumapping_next_file_proc_name(int arch, const char *shortname) {
  int after = -1;
  if (shortname != nullptr) {
    const cpu_proc_info *e = cpumapping_proc_by_name(arch, shortname);
    // An unknown name ends the enumeration instead of restarting it; only a null name starts from
    // the beginning.
    if (e == nullptr) return nullptr;
    after = e->proc_num;
  }
  int n = cpumapping_next_file_proc(arch, after);
  return n < 0 ? nullptr : cpumapping_find_arch(arch)->procs[n].shortname;
}

// Answers a null-terminated array of short names, the resolved core first and its fallbacks after
// it. The array is newly allocated for the caller, but the names belong to the tables and must not
// be freed.
char **cpumapping_resolve_proc(int arch, const char *names, bool *proc_is_final) {
  GEN_ASSERT(proc_is_final != nullptr);
  *proc_is_final = true;
  const cpu_proc_info *p = cpumapping_find_by_names(arch, names, true);
  if (p == nullptr) return nullptr;
  // A plain processor is final and is not listed itself; the list starts at its next core. Without
  // one the result is null, with the flag still true.
  if (!p->is_core) {
    *proc_is_final = true;
    if (p->next_core == 0) return nullptr;
    p = cpumapping_proc_by_core(arch, p->next_core);
    if (p == nullptr) return nullptr;
  } else if (core_is_legacy_builtin_proc(arch, p->core_num)) {
    // A legacy core is final only if the list begins with exactly its name. For the core "foo",
    // "foo,bar" has a comma at index 3 and counts, while "foobar" has a letter there and does not.
    size_t n = std::strlen(p->shortname);
    *proc_is_final = gen_strncasecmp_null(names, p->shortname, (int)n) == 0 &&
                     (names[n] == 0 || names[n] == ',');
  } else {
    *proc_is_final = false;
  }
  int ret_len = 4, ret_idx = 0;
  char **ret = static_cast<char **>(gen_hook_calloc((uint64_t)ret_len, sizeof(char *)));
  Visited visited;
  while (p != nullptr && visited.first_visit(p->proc_num)) {
    // Keeps one slot free for the terminating null: with 4 slots, the fourth name already doubles
    // the array to 8.
    if (ret_idx + 1 >= ret_len) {
      ret_len *= 2;
      ret = static_cast<char **>(gen_reallocarray(ret, (uint64_t)ret_len, sizeof(char *)));
    }
    GEN_ASSERT(ret_len > ret_idx);
    ret[ret_idx++] = const_cast<char *>(p->shortname);
    if (p->next_core == 0) break;
    p = cpumapping_proc_by_core(arch, p->next_core);
  }
  ret[ret_idx] = nullptr;
  return ret;
}

// Numbers that cpumapping_find_by_names never returns, although they may be in the tables. The
// test goes by number alone, so it applies to file entries as well.
bool is_invalid_cpu_builtin(int arch, int proc_num) {
  switch (arch) {
    case CPU_ARCH_PPC:
      return proc_num == 6 || proc_num == 23 || proc_num == 45;
    case CPU_ARCH_ARM:
      return proc_num == 0 || proc_num == 1 || proc_num == 5 || proc_num == 8 ||
             (proc_num >= 12 && proc_num <= 30) || (proc_num >= 32 && proc_num <= 36) ||
             (proc_num >= 38 && proc_num <= 40) || proc_num == 42 || proc_num == 43 ||
             proc_num == 46 || proc_num == 47 || proc_num == 53;
    case CPU_ARCH_MIPS:
      return proc_num == 2 || proc_num == 4 || proc_num == 50 || proc_num == 51 ||
             proc_num == 61 || proc_num == 62 || proc_num == 71 || proc_num == 79;
    case CPU_ARCH_ARM64:
    case CPU_ARCH_COLDFIRE:
    case CPU_ARCH_86:
    case CPU_ARCH_V800:
    case CPU_ARCH_RISCV:  // like arm64: no invalid numbers
      return false;
    // A new architecture needs a case here and in core_is_legacy_builtin_proc, even if it has no
    // special numbers, because an unlisted one is fatal.
    default:
      gen_fatal(1, "Invalid argument to is_invalid_cpu_builtin.");
      return false;
  }
}

// Takes a core number, not a processor number. The answer decides in cpumapping_resolve_proc
// whether a core can count as final.
bool core_is_legacy_builtin_proc(int arch, int core_num) {
  switch (arch) {
    case CPU_ARCH_ARM:
      return core_num >= 1 && core_num <= 21;
    case CPU_ARCH_MIPS:
      return core_num >= 1 && core_num <= 29;
    case CPU_ARCH_V800:
      // Core 3 is left out of the range on purpose of the test: 2 and 4 give true, 3 gives false.
      return core_num == 1 || core_num == 2 || (core_num >= 4 && core_num <= 7);
    case CPU_ARCH_PPC:
    case CPU_ARCH_ARM64:
    case CPU_ARCH_COLDFIRE:
    case CPU_ARCH_86:
    case CPU_ARCH_RISCV:  // like arm64: no legacy cores
      return false;
    default:
      gen_fatal(1, "Invalid argument to core_is_legacy_builtin_proc.");
      return false;
  }
}
