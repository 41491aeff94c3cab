// Feature switches: registration of the "gswitch" records, the .gsw file,
// switch arguments, and the hand-over of switch arguments between a host
// and the libraries it loads.
#include "gen_switch.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gen_fileio.h"
#include "gen_host.h"
#include "gen_mem.h"
#include "gen_out.h"
#include "gen_path.h"
#include "gen_str.h"
#include "vorne.h"

// The linker's bounds of this module's own "gswitch" section (hidden, so
// each shared object walks its own records).  Weak: a module without
// records has no section.
extern "C" {
extern GSwitch __start_gswitch[] __attribute__((weak, visibility("hidden")));
extern GSwitch __stop_gswitch[] __attribute__((weak, visibility("hidden")));
}

namespace {

// The table has a fixed number of chains and never grows; records whose keys share a remainder
// hang on one chain.
constexpr unsigned kBuckets = 8419;
constexpr int kMaxModules = 512;
constexpr size_t kGswLineMax = 4096;

// The full 64-bit key is kept beside the record, so a chain walk compares names only when the
// hashes agree. The record is borrowed from the "gswitch" section or the caller; just the entry is
// heap memory.
struct HashEntry {
  uint64_t key;
  GSwitch *record;
  HashEntry *next;
};

// A valid .gsw line still waiting for its switch to register. The name is an owned copy.
struct PendingEntry {
  char *name;
  int value;
  PendingEntry *next;
};

// These tables and flags are zero-initialised before any constructor runs, so a switch may be
// read, and so registered, from another unit's static initialiser.
HashEntry *buckets[kBuckets];
PendingEntry *pending_head;
PendingEntry *pending_tail;
gen_switch_arg *args_head;
gen_switch_arg *args_tail;

bool section_registered;
bool gsw_read;
// Started and complete are separate: registration stays legal while gen_switch_init is running,
// and becomes fatal only once init_complete is set at its end.
bool init_started;
bool init_complete;
bool so_callback_used;
bool module_name_found;
char module_name[4096];
char *gsw_override;

// Indexed by GSwitchSource, so the order must follow that enum.
const char *const kSourceText[] = {"Compiled In",  "Environment Variable",
                                   "GSW File",     "Command Line",
                                   "Command Line Arg", "Runtime"};

// Folds case before mixing, so that spellings which same_name treats as equal land in the same
// bucket. "Ab" and "AB" both give 97 * 37 + 98 = 3687. Overflow simply wraps modulo 2^64.
uint64_t name_hash(const char *name) {
  uint64_t h = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name);
       *p != 0; ++p)
    h = h * 37 + static_cast<uint64_t>(tolower(*p));
  return h;
}

bool same_name(const char *a, const char *b) {
  return gen_strcasecmp_null(a, b) == 0;
}

// A record without a canonical pointer, because it is unregistered or its table entry could not be
// allocated, stands for itself.
GSwitch *canonical(GSwitch *sw) {
  return sw->real_switch_ptr != nullptr ? sw->real_switch_ptr : sw;
}

// Stores value and source on the canonical record and writes the trace
// record; nothing happens when the value does not change.
void apply(GSwitch *canon, int value, uint32_t source) {
  unsigned char v = value != 0 ? 1 : 0;
  // The source stays as it was too: a switch compiled in as on and then set to "1" by the
  // environment still reports "Compiled In".
  if (canon->value == v) return;
  canon->value = v;
  canon->source = source;
  // Gives a trace line such as "FixHostBt off: Environment Variable".
  char *text = gen_strcat3(canon->name, v ? " on: " : " off: ",
                           gen_switch_source_text(source));
  VORNE_LogString("GSWITCH", text);
  gen_hook_free(text);
}

// File names compare letter-case-blind with '/' equal to '\\'.
bool same_file(const char *a, const char *b) {
  // Two missing names count as the same file; one missing name matches nothing.
  if (a == nullptr || b == nullptr) return a == b;
  for (;; ++a, ++b) {
    int ca = tolower(static_cast<unsigned char>(*a));
    int cb = tolower(static_cast<unsigned char>(*b));
    if (ca == '/') ca = '\\';
    if (cb == '/') cb = '\\';
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

// Frees the switch table, the pending .gsw lines, the recorded switch
// arguments and the .gsw file override when the program ends or the library
// that holds them is unloaded, so that an unloaded library leaves no memory
// behind.  It is made at the first allocation, so every static object built
// after that is destroyed before it; the records themselves stay usable.
struct SwitchTablesReaper {
  ~SwitchTablesReaper() {
    // The loop variable is a reference to the bucket itself, so each chain head ends up null and a
    // later lookup finds an empty table instead of freed entries.
    for (HashEntry *&head : buckets)
      while (HashEntry *e = head) {
        head = e->next;
        gen_hook_free(e);
      }
    while (PendingEntry *e = pending_head) {
      pending_head = e->next;
      gen_hook_free(e->name);
      gen_hook_free(e);
    }
    pending_tail = nullptr;
    while (gen_switch_arg *a = args_head) {
      args_head = a->next;
      gen_hook_free(a->text);
      gen_hook_free(a);
    }
    args_tail = nullptr;
    gen_free_and_null(&gsw_override);
  }
};

// The function-local static is built on the first call only, which fixes its place in the
// destruction order; later calls do nothing. Functions that allocate for these tables call it
// before they store anything.
void reap_at_exit() { static SwitchTablesReaper reaper; }

// Appends at the tail to keep file order, which decides the winner when a name occurs twice. The
// name is copied because the parser frees its own.
void pending_append(const char *name, int value) {
  reap_at_exit();
  auto *e = static_cast<PendingEntry *>(gen_hook_calloc(1, sizeof(PendingEntry)));
  if (e == nullptr) return;
  e->name = gen_strdup(name);
  e->value = value;
  if (pending_tail != nullptr)
    pending_tail->next = e;
  else
    pending_head = e;
  pending_tail = e;
}

// Applies and removes every pending .gsw line of this name, in file order.
void apply_pending(GSwitch *canon) {
  PendingEntry *prev = nullptr;
  PendingEntry *e = pending_head;
  while (e != nullptr) {
    // Fetched first, because e may be freed below.
    PendingEntry *next = e->next;
    if (same_name(e->name, canon->name)) {
      // Each matching line is applied in turn, so "FixHostBt 0" followed by "FixHostBt 1" leaves
      // the switch on.
      apply(canon, e->value, GSW_SOURCE_GSW_FILE);
      if (prev != nullptr)
        prev->next = next;
      else
        pending_head = next;
      // When the last entry goes, the tail steps back to its predecessor, or to null if the list
      // is now empty. Otherwise the next append would write through a freed entry.
      if (pending_tail == e) pending_tail = prev;
      gen_hook_free(e->name);
      gen_hook_free(e);
    } else {
      prev = e;
    }
    e = next;
  }
}

// One line of a .gsw file (without its line end).
void parse_gsw_line(const char *line, int number) {
  const char *p = line;
  while (*p != 0 && isspace(static_cast<unsigned char>(*p))) ++p;
  // '#' starts a comment only as the first non-blank character of a line.
  if (*p == 0 || *p == '#') return;
  const char *name = p;
  while (*p != 0 && isgraph(static_cast<unsigned char>(*p))) ++p;
  // White space must follow the name. A line holding just a name, or a name broken by a
  // non-printing byte, is refused here.
  if (*p == 0 || !isspace(static_cast<unsigned char>(*p))) {
    gen_warning("Invalid switch format on line %d: %s\n", number, line);
    return;
  }
  char *sw_name = gen_strndup(name, p - name);
  while (*p != 0 && isspace(static_cast<unsigned char>(*p))) ++p;
  char *end = nullptr;
  errno = 0;
  long value = strtol(p, &end, 10);
  // strtol leaves end at p when it finds no number, which tells "FixHostBt on" apart from a real
  // 0.
  if (end == p) {
    gen_warning("Invalid switch value format on line %d for switch %s\n",
                number, sw_name);
  } else if (value != 0 && value != 1) {
    // The long is clamped to fit the %d of the message: with a 64-bit long, 5000000000 is shown as
    // 2147483647.
    int shown = value > 0x7fffffffL ? 0x7fffffff
                : value < -0x7fffffffL ? -0x7fffffff
                                       : static_cast<int>(value);
    gen_warning("Invalid switch value %d on line %d for switch %s\n", shown,
                number, sw_name);
  } else {
    p = end;
    while (*p != 0 && isspace(static_cast<unsigned char>(*p))) ++p;
    // White space may follow the value but nothing else may: "FixHostBt 1 # note" is dropped with
    // a warning and the switch keeps its value.
    if (*p != 0)
      gen_warning("Trailing garbage after switch on line %d for switch %s\n",
                  number, sw_name);
    else
      pending_append(sw_name, static_cast<int>(value));
  }
  gen_hook_free(sw_name);
}

// Reads the module's .gsw file once.  Lines longer than the buffer are cut
// (the rest of such a line is skipped); CR before LF is dropped.
void read_gsw_file() {
  if (gsw_read) return;
  // Set before the file is opened, so a missing file is not tried again at every registration.
  gsw_read = true;
  char *path = gsw_override != nullptr
                   ? gen_strdup(gsw_override)
                   : gen_replace_ext(gen_module_filename(), ".gsw");
  if (path == nullptr) return;
  FILE *f = gen_fopen(path, "r");
  gen_hook_free(path);
  if (f == nullptr) return;
  char buf[kGswLineMax];
  int number = 0;
  for (;;) {
    size_t len = 0;
    int c = 0;
    // Tells an empty line from the end of the file. A file ending in a line feed therefore yields
    // no extra line, while an empty line in the middle still counts in the numbering.
    bool any = false;
    while ((c = getc(f)) != EOF) {
      any = true;
      if (c == '\n') break;
      // Keeps one byte for the NUL, so at most 4095 characters are stored. Excess characters are
      // still consumed, which keeps the following line and its number right.
      if (len + 1 < sizeof buf) buf[len++] = static_cast<char>(c);
    }
    if (!any) break;
    if (len > 0 && buf[len - 1] == '\r') --len;
    buf[len] = 0;
    parse_gsw_line(buf, ++number);
    // The last line had no line feed; it has been parsed and nothing follows.
    if (c == EOF) break;
  }
  fclose(f);
}

// Closes the gap and puts NULL in the freed slot: {a, b, c} with i = 1 becomes {a, c, NULL} and
// *argc 2. The removed string is not freed, so whoever owns it needs another pointer to it.
void remove_arg(int *argc, char **argv, int i) {
  for (int j = i; j + 1 < *argc; ++j) argv[j] = argv[j + 1];
  --*argc;
  argv[*argc] = nullptr;
}

char *copy_or_empty(const char *s) { return gen_strdup(s != nullptr ? s : ""); }

// Finds the module whose loaded segments hold this code.
struct ModuleSearch {
  uintptr_t address;
  int count;
  bool found;
  bool is_main;
  char name[4096];
};

// Called by dl_iterate_phdr for one module at a time; a non-zero answer ends the iteration, here
// on a match or at the module limit.
int module_callback(struct dl_phdr_info *info, size_t, void *data) {
  auto *s = static_cast<ModuleSearch *>(data);
  if (s->count >= kMaxModules) return 1;
  ++s->count;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    // Segment addresses in the headers are relative to the load base of the module, so the base is
    // added before comparing.
    uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
    uintptr_t hi = lo + ph.p_memsz;
    if (s->address >= lo && s->address <= hi) {
      s->found = true;
      const char *n = info->dlpi_name != nullptr ? info->dlpi_name : "";
      // The main program is reported with an empty name; gen_module_filename then has to find its
      // path another way.
      s->is_main = *n == 0;
      snprintf(s->name, sizeof s->name, "%s", n);
      return 1;
    }
  }
  return 0;
}

}  // namespace

const char *gen_switch_source_text(uint32_t source) {
  return source < 6 ? kSourceText[source] : "Unknown";
}

const char *gen_switch_source_name(const GSwitch *sw) {
  if (sw == nullptr) return "Unknown";
  // A duplicate record's own source is never updated, so the canonical record is asked.
  const GSwitch *c = sw->real_switch_ptr != nullptr ? sw->real_switch_ptr : sw;
  return gen_switch_source_text(c->source);
}

// Works at any time; before registration the chain is empty and the answer is NULL. The table
// holds canonical records only, so the result needs no further resolving.
GSwitch *gen_switch_lookup(const char *name) {
  if (name == nullptr) return nullptr;
  uint64_t key = name_hash(name);
  for (HashEntry *e = buckets[key % kBuckets]; e != nullptr; e = e->next)
    if (e->key == key && same_name(e->record->name, name)) return e->record;
  return nullptr;
}

GSwitch *gen_switch_find(const char *name) { return gen_switch_lookup(name); }

void gen_switch_register(GSwitch *sw) {
  if (sw == nullptr || sw->registered) return;
  if (init_complete)
    gen_fatal(1, "Switch %s being registered after initialization is complete.\n",
              sw->name);
  // Marked before the table is searched, so passing the same record again returns at once.
  sw->registered = 1;
  GSwitch *canon = gen_switch_lookup(sw->name);
  if (canon != nullptr) {
    if (same_file(sw->file, canon->file)) {
      if (sw->line != canon->line)
        gen_fatal(1,
                  "Error: GSwitch %s is defined on multiple lines of the same "
                  "file: %s#(%d,%d)\n",
                  sw->name, canon->file, sw->line, canon->line);
    } else {
      gen_fatal(1, "Error: GSwitch %s is defined in multiple files (%s, %s)\n",
                sw->name, sw->file, canon->file);
    }
    // A duplicate adds only this link. Its own compiled-in value is ignored; readers go through
    // the canonical record.
    sw->real_switch_ptr = canon;
    return;
  }
  uint64_t key = name_hash(sw->name);
  // Walks to the null link at the chain's end, where the new entry is hooked in. The assertion
  // holds the table to one entry per name and per key.
  HashEntry **link = &buckets[key % kBuckets];
  while (*link != nullptr) {
    GEN_ASSERT((*link)->key != key && !same_name((*link)->record->name, sw->name));
    link = &(*link)->next;
  }
  reap_at_exit();
  auto *e = static_cast<HashEntry *>(gen_hook_calloc(1, sizeof(HashEntry)));
  if (e == nullptr) return;
  e->key = key;
  e->record = sw;
  *link = e;
  // The canonical record points to itself, so the inline reader in the header can follow the
  // pointer without a special case.
  sw->real_switch_ptr = sw;
  if (sw->source != 0)
    gen_fatal(1, "Error: GSwitch %s is not defined with the correct source.\n",
              sw->name);
  // Invert and set back, so that the compiled-in value is traced.
  int def = sw->value != 0 ? 1 : 0;
  sw->value = static_cast<unsigned char>(!def);
  apply(sw, def, GSW_SOURCE_COMPILED_IN);

  // The sources are applied from weakest to strongest, each overwriting the last: default,
  // environment, then .gsw file. The command line follows in gen_switch_init.
  char *env_name = gen_strcat2("VEK_GSW_", sw->name);
  const char *env = env_name != nullptr ? getenv(env_name) : nullptr;
  gen_hook_free(env_name);
  // Just the one-character texts "0" and "1" count; "true" or "10" is ignored without a warning.
  if (env != nullptr && (env[0] == '0' || env[0] == '1') && env[1] == 0)
    apply(sw, env[0] - '0', GSW_SOURCE_ENVIRONMENT);

  // The first registration loads the file; later ones only pick their lines from the pending list.
  read_gsw_file();
  apply_pending(sw);
}

void gen_switch_register_section(void) {
  if (section_registered) return;
  // Set before the walk, since reading or setting a switch calls this function too.
  section_registered = true;
  // Both bounds are null when the module has no records.
  if (__start_gswitch == nullptr || __stop_gswitch == nullptr) return;
  for (GSwitch *sw = __start_gswitch; sw < __stop_gswitch; ++sw)
    gen_switch_register(sw);
}

int gen_switch_init_done(void) { return init_complete ? 1 : 0; }

void gen_switch_init(int *argc, char **argv) {
  if (init_started) return;
  init_started = true;
  gen_switch_register_section();
  read_gsw_file();
  // The section is registered by now and each registration took its own lines, so whatever is left
  // names no known switch.
  while (pending_head != nullptr) {
    PendingEntry *e = pending_head;
    pending_head = e->next;
    gen_warning("Unknown switch specified in .gsw file: %s\n", e->name);
    gen_hook_free(e->name);
    gen_hook_free(e);
  }
  pending_tail = nullptr;

  if (argc != nullptr && argv != nullptr) {
    int i = 0;
    while (i < *argc && argv[i] != nullptr) {
      const char *a = argv[i];
      // Arguments from "--" on belong to the program; they and the "--" itself stay in argv.
      if (strcmp(a, "--") == 0) break;
      const char *name = nullptr;
      int value = 0;
      uint32_t source = 0;
      // The letter after the prefix is the value, X for on and Z for off: "-VEKArgXFixHostBt"
      // gives the name "FixHostBt" and the value 1.
      if (strncmp(a, "-VEKArgX", 8) == 0 || strncmp(a, "-VEKArgZ", 8) == 0) {
        name = a + 8;
        value = a[7] == 'X';
        source = GSW_SOURCE_COMMAND_LINE_ARG;
      } else if (strncmp(a, "-VEKX", 5) == 0 || strncmp(a, "-VEKZ", 5) == 0) {
        name = a + 5;
        value = a[4] == 'X';
        source = GSW_SOURCE_COMMAND_LINE;
      }
      if (name == nullptr) {
        // The index moves only past arguments that are kept; after a removal the next argument
        // already sits at i.
        ++i;
        continue;
      }
      if (*name == 0) {
        gen_warning("No VEK XSwitch name specified, ignoring argument.\n");
      } else {
        GSwitch *sw = gen_switch_lookup(name);
        if (sw != nullptr) apply(sw, value, source);
        // Recorded even when this module has no such switch, because a child or a loaded library
        // may have it. For the same reason only the plain -VEKX/-VEKZ form warns about an unknown
        // name.
        gen_switch_record_arg(name, value);
        if (sw == nullptr && source == GSW_SOURCE_COMMAND_LINE)
          gen_warning("No VEK switch found for %s, ignoring\n", name);
      }
      remove_arg(argc, argv, i);
    }
  }
  init_complete = true;
}

int gen_switch_is_on(GSwitch *sw) {
  gen_switch_register_section();
  if (sw == nullptr) return 1;
  if (!init_complete) {
    // Early readers may arrive before gen_switch_init; registering here gives them the default,
    // environment and .gsw values, but not yet the command line.
    gen_switch_register(sw);
    canonical(sw)->used_before_init = 1;
  } else if (!sw->registered) {
    gen_error("Unregistered switch %s is being used after switch "
              "initialization is complete.\n",
              sw->name);
    return 1;
  }
  GSwitch *c = canonical(sw);
  // Once this is set, gen_switch_on_inline answers from the canonical record without calling this
  // function again.
  c->used = 1;
  return c->value;
}

void gen_switch_set(GSwitch *sw, int value) {
  gen_switch_register_section();
  if (sw == nullptr) return;
  if (!init_complete) {
    gen_switch_register(sw);
  } else if (!sw->registered) {
    gen_error("Unregistered switch %s is being modified after switch "
              "initialization is complete.\n",
              sw->name);
    return;
  }
  GSwitch *c = canonical(sw);
  // The warnings do not stop the change. A switch read before initialisation has both marks and
  // draws both messages.
  if (c->used_before_init)
    gen_warning("Attempting to modify switch %s that was used before being "
                "initialized.\n",
                c->name);
  if (c->used)
    gen_warning("Changing switch %s which has been used in the past.\n", c->name);
  // Unlike gen_switch_set_by_name, this records no argument, so the change is not handed on to
  // children or libraries.
  apply(c, value, GSW_SOURCE_RUNTIME);
}

int gen_switch_set_by_name(const char *name, int value, int pass_unknown) {
  if (!init_complete) {
    gen_error("Attempted to modify switch by name before initialization is "
              "done.\n");
    return 0;
  }
  if (name == nullptr || *name == 0) return 0;
  int v = value != 0 ? 1 : 0;
  GSwitch *sw = gen_switch_lookup(name);
  if (sw != nullptr) {
    // Compared first, so that setting a used switch to the value it already has gives no warning.
    if (sw->value != v) {
      if (sw->used)
        gen_warning("Changing switch %s which has been used in the past.\n",
                    sw->name);
      apply(sw, v, GSW_SOURCE_RUNTIME);
    }
  } else if (!pass_unknown) {
    gen_warning("Unknown switch name %s, ignoring.\n", name);
    return 0;
  }
  // Recorded even when the value did not change here, since the receiver may start from another
  // default.
  gen_switch_record_arg(name, v);
  return 1;
}

void gen_switch_list(unsigned *count, GSwitch ***list) {
  // Both outputs are filled only at the end; with no records or no memory, *count stays 0 and
  // *list is NULL. The caller owns the array but not the records in it.
  GEN_ASSERT(count != nullptr && *count == 0);
  if (list == nullptr) return;
  *list = nullptr;
  unsigned n = 0;
  for (unsigned b = 0; b < kBuckets; ++b)
    for (HashEntry *e = buckets[b]; e != nullptr; e = e->next) ++n;
  if (n == 0) return;
  auto **arr = static_cast<GSwitch **>(gen_hook_calloc(n, sizeof(GSwitch *)));
  if (arr == nullptr) return;
  unsigned i = 0;
  for (unsigned b = 0; b < kBuckets; ++b)
    for (HashEntry *e = buckets[b]; e != nullptr; e = e->next) arr[i++] = e->record;
  *list = arr;
  *count = n;
}

// Stores every argument in the Arg form, whatever form it came in. A name recorded twice stays
// twice, in order, so the later value wins when the list is replayed.
void gen_switch_record_arg(const char *name, int value) {
  if (name == nullptr) return;
  reap_at_exit();
  auto *a = static_cast<gen_switch_arg *>(gen_hook_calloc(1, sizeof(gen_switch_arg)));
  if (a == nullptr) return;
  a->text = gen_strcat2(value ? "-VEKArgX" : "-VEKArgZ", name);
  if (args_tail != nullptr)
    args_tail->next = a;
  else
    args_head = a;
  args_tail = a;
  // The value also goes into this process's environment, where child processes inherit it and
  // gen_switch_register reads it.
  char *env_name = gen_strcat2("VEK_GSW_", name);
  gen_setenv(env_name, value ? "1" : "0");
  gen_hook_free(env_name);
}

gen_switch_arg *gen_switch_arg_list(void) { return args_head; }

// Puts the recorded arguments right after the program name: {prog, x} with two recorded becomes
// {prog, s1, s2, x, NULL} and *argc 4. The inserted strings are new copies, while the old ones are
// shared with the former array.
int gen_switch_insert_args(int *argc, char ***argv, int free_old) {
  GEN_ASSERT(argc != nullptr && argv != nullptr && *argc >= 1);
  GEN_ASSERT(*argv != nullptr && (*argv)[0] != nullptr);
  int n = 0;
  for (gen_switch_arg *a = args_head; a != nullptr; a = a->next) ++n;
  char **old = *argv;
  int old_count = *argc;
  auto **arr = static_cast<char **>(
      gen_hook_calloc(static_cast<uint64_t>(old_count) + n + 1, sizeof(char *)));
  // On failure *argc and *argv are untouched, so the caller can go on with the old array.
  if (arr == nullptr) return 0;
  int k = 0;
  arr[k++] = old[0];
  for (gen_switch_arg *a = args_head; a != nullptr; a = a->next)
    arr[k++] = gen_strdup(a->text);
  for (int i = 1; i < old_count; ++i) arr[k++] = old[i];
  arr[k] = nullptr;
  *argc = old_count + n;
  *argv = arr;
  // Frees the pointer array alone, as its strings live on in the new one. The array must have come
  // from the allocation hook.
  if (free_old) gen_hook_free(old);
  return n;
}

typedef void (*gsw_callback_fn)(const char *, int, char **);

void GSwitch_RegisterSharedLibrary(const char *path, void *handle) {
  if (handle == nullptr) {
    gen_error("GSwitch_RegisterSharedLibrary:No shared object handle passed in.\n");
    return;
  }
  void *sym = dlsym(handle, "GSwitch_SORegistrationCallback");
  // A library that does not export the callback has no switches to set up and is passed over
  // silently.
  if (sym == nullptr) return;
  auto cb = reinterpret_cast<gsw_callback_fn>(sym);
  int argc = 1;
  auto **argv = static_cast<char **>(gen_hook_calloc(2, sizeof(char *)));
  if (argv == nullptr) return;
  argv[0] = gen_strdup(gen_module_filename());
  gen_switch_insert_args(&argc, &argv, 1);
  cb(path, argc, argv);
  // Every entry is a copy of ours; the callee copies what it keeps.
  for (int i = 0; i < argc; ++i) gen_hook_free(argv[i]);
  gen_hook_free(argv);
}

void GSwitch_SORegistrationCallback(const char *name, int argc, char **argv) {
  if (so_callback_used) return;
  // Set before any work, so a second host, or a repeated call, changes nothing.
  so_callback_used = true;
  if (argc < 1) argc = 1;
  // With no array only the name is passed on. argv[0] is never used, because arr[0] is taken from
  // name.
  if (argv == nullptr) argc = 1;
  auto **arr = static_cast<char **>(
      gen_hook_calloc(static_cast<uint64_t>(argc) + 1, sizeof(char *)));
  auto **copies = static_cast<char **>(
      gen_hook_calloc(static_cast<uint64_t>(argc) + 1, sizeof(char *)));
  if (arr == nullptr || copies == nullptr) {
    gen_hook_free(arr);
    gen_hook_free(copies);
    return;
  }
  int n = 0;
  arr[0] = copy_or_empty(name);
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) break;
    arr[i] = gen_strdup(argv[i]);
    n = i;
  }
  int count = n + 1;
  // The walk removes switch arguments from arr; keep every copy to free it.
  for (int i = 0; i < count; ++i) copies[i] = arr[i];
  // Shortens arr and lowers count, which is why the clean-up below runs over copies with the
  // original n. If initialisation has already started it returns at once and the host's arguments
  // have no effect.
  gen_switch_init(&count, arr);
  for (int i = 0; i <= n; ++i) gen_hook_free(copies[i]);
  gen_hook_free(copies);
  gen_hook_free(arr);
}

const char *gen_module_filename(void) {
  if (module_name_found) return module_name;
  // Set before the search, so a failed search is cached as well and its error is reported once.
  module_name_found = true;
  ModuleSearch s{};
  // The address of this very function identifies the module, so a shared library finds its own
  // path and not that of the host.
  s.address = reinterpret_cast<uintptr_t>(&gen_module_filename);
  dl_iterate_phdr(module_callback, &s);
  if (s.count == 0) {
    gen_error("Unable to enumerate modules.\n");
  }
  if (s.found) {
    if (s.is_main) {
      // readlink writes no terminator; one byte is held back for the NUL added below.
      ssize_t n = readlink("/proc/self/exe", module_name, sizeof module_name - 1);
      if (n < 0) {
        gen_error("Unable to determine module filename.\n");
        snprintf(module_name, sizeof module_name, "%s",
                 "UNABLE_TO_LOAD_MODULE_FILENAME");
      } else {
        module_name[n] = 0;
      }
    } else {
      snprintf(module_name, sizeof module_name, "%s", s.name);
    }
    return module_name;
  }
  if (s.count >= kMaxModules) gen_error("Number of modules larger than expected.\n");
  snprintf(module_name, sizeof module_name, "%s", "UNABLE_TO_LOAD_MODULE_FILENAME");
  return module_name;
}

uintptr_t gen_find_image_section(const char *name, int end) {
  // The limit also bounds the read below: at most 9 bytes with the NUL, into a 16-byte buffer.
  if (name == nullptr || strlen(name) > 8) return 0;
  Dl_info info;
  struct link_map *lm = nullptr;
  // Fetches the link map for its load offset, needed to turn a section's address in the file into
  // one in memory.
  if (dladdr1(reinterpret_cast<void *>(&gen_find_image_section), &info,
              reinterpret_cast<void **>(&lm), RTLD_DL_LINKMAP) == 0 ||
      lm == nullptr)
    return 0;
  const char *path = gen_module_filename();
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  uintptr_t result = 0;
  ElfW(Ehdr) eh;
  off_t file_size = lseek(fd, 0, SEEK_END);
  // The header fields are checked before use: ELF magic, entry size, section count, the index of
  // the name table, and a section table that ends within the file.
  if (pread(fd, &eh, sizeof eh, 0) == static_cast<ssize_t>(sizeof eh) &&
      memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
      eh.e_shentsize == sizeof(ElfW(Shdr)) && eh.e_shnum > 0 &&
      eh.e_shnum < 65280 && eh.e_shstrndx < eh.e_shnum &&
      eh.e_shoff > 0 &&
      static_cast<uint64_t>(eh.e_shoff) + uint64_t(eh.e_shnum) * sizeof(ElfW(Shdr)) <=
          static_cast<uint64_t>(file_size)) {
    size_t bytes = static_cast<size_t>(eh.e_shnum) * sizeof(ElfW(Shdr));
    auto *sh = static_cast<ElfW(Shdr) *>(gen_hook_calloc(1, bytes));
    if (sh != nullptr &&
        pread(fd, sh, bytes, static_cast<off_t>(eh.e_shoff)) ==
            static_cast<ssize_t>(bytes)) {
      const ElfW(Shdr) &strs = sh[eh.e_shstrndx];
      // The terminating NUL is compared too, so "gswitch" does not match a longer name that begins
      // with it.
      size_t want = strlen(name) + 1;
      char buf[16];
      for (unsigned i = 0; i < eh.e_shnum && result == 0; ++i) {
        if (sh[i].sh_name >= strs.sh_size) continue;
        uint64_t at = strs.sh_offset + sh[i].sh_name;
        if (at + want > static_cast<uint64_t>(file_size)) continue;
        if (pread(fd, buf, want, static_cast<off_t>(at)) != static_cast<ssize_t>(want))
          continue;
        // An address of 0 marks a section that is not loaded, which has no place in the image.
        if (memcmp(buf, name, want) != 0 || sh[i].sh_addr == 0) continue;
        // With a load offset of 0x7000, an address of 0x200 and a size of 0x40, the start is
        // 0x7200 and the end 0x7240. A non-zero result also ends the loop.
        result = lm->l_addr + sh[i].sh_addr + (end ? sh[i].sh_size : 0);
      }
    }
    gen_hook_free(sh);
  }
  close(fd);
  return result;
}

// Must run before the first registration, since that reads the file. The path is copied, and NULL
// goes back to the module's own file.
void gen_switch_set_gsw_file(const char *path) {
  reap_at_exit();
  gen_hook_free(gsw_override);
  gsw_override = path != nullptr ? gen_strdup(path) : nullptr;
}
