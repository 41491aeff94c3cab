// Host system services: where the program lives and how other programs are
// found, user and host identity, the per-user data directory, the working
// directory, system version facts, child processes and argument quoting, a
// CPU-time limit, "@@" response files, socket waits, processor, memory and
// disk facts, and small identity functions.
//
// Cached results (program directory, user data directory, host name,
// working directory, system name) are owned by the library and live for the
// process; other strings are new allocations owned by the caller (free
// hook).  Linux notes: PATH lists are split at ':'; environment names are
// case-sensitive; child commands run without a shell.
#pragma once

#include <cstdint>
#include <ctime>

// ---------------------------------------------------------------------------
// Program and paths

const char *gen_getprogdir(void);
void gen_setprogdir(const char *path);
char *gen_findprogram(const char *name, int try_progdir, int make_absolute);
char *gen_findprogram_dir(const char *name, int try_progdir,
                          int make_absolute);
char *gen_read_redirect(const char *dir, const char *file);
int gen_in_source_tree(void);
int gen_in_source_tree2(void);
int gen_is_dev_layout(const char *dir);
char *gen_resolve_in_dir(const char *dir, const char *text);
char *gen_expand_tilde(const char *text);
// The absolute form of path: relative paths are joined to the current
// working directory and the result is normalised lexically (symbolic links
// are not resolved).  A copy of the argument when no working directory can
// be had; NULL for NULL.
char *gen_fullpath(const char *path);
int gen_is_unc_root(const char *path, int len);
int gen_path_within(const char *a, const char *b);
// Copies the next element of a ':' list into buf (size is the size of buf;
// longer elements are cut and skipped to their end).  Answers the position
// after the element, or NULL when no element is left.
const char *gen_path_list_next(const char *list, char *buf, int size);
void gen_path_prepend_progdir(void);
const char *gen_getcwd(void);
void gen_cwd_reset(void);

// ---------------------------------------------------------------------------
// Identity and environment

const char *gen_getenv_default(const char *name, const char *def);
const char *gen_getenv(const char *name);
int gen_setenv(const char *name, const char *value);
const char *gen_home_env(void);
char *gen_username(void);
const char *gen_user_data_dir(void);
char *gen_rawhostname(void);
const char *gen_gethostname(int use_cache);

// System name ("<system> <release>" from uname) in slots 0 and 1; NULL for
// other slots.  The Windows version tests answer 0 on this platform.
const char *gen_windows_name(int slot);
int gen_is_win98(void);
int gen_is_winxp_or_later(void);
int gen_is_vista_or_later(void);
int gen_is_win8_or_later(void);

int gen_num_host_processors(void);
uint64_t gen_phys_memory(void);
uint64_t gen_disk_free(const char *path);
int gen_is_mvfs(const char *path);

struct gen_file_id_t {
  uint32_t h47;  // x47 over the first 15 bytes of the full path
  uint32_t h53;  // x53 over all bytes
  uint32_t h97;  // x97 over all bytes
};
gen_file_id_t *gen_file_id(const char *path);
gen_file_id_t *gen_file_id_copy(const gen_file_id_t *id);
int gen_file_id_equal(const gen_file_id_t *a, const gen_file_id_t *b);
char *gen_short_name(const char *text, int n, int hash_tail);
char *gen_short_name64(const char *text);
uint32_t gen_strhash_rol7(const char *text);

// ---------------------------------------------------------------------------
// Processes and time

// Runs the command line (split into arguments by the rules gen_quote_arg
// targets; no shell is involved) and waits for it.  Options holding 'q'
// send all three standard streams to /dev/null.  The exit status, 128 plus
// the signal number when the child was killed, or -1 when it cannot be
// started or waited for.
int gen_system(const char *cmdline, const char *options);
int gen_system_default(const char *cmdline);
char *gen_quote_arg(const char *arg);
// Splits a command line the way gen_system does (a NULL-terminated vector of
// new strings, freed with gen_free_strv).
char **gen_split_cmdline(const char *cmdline, int *count);
int gen_execv_quoted(const char *path, char *const argv[]);
int gen_getpid(void);
int gen_process_alive(int pid);
int gen_set_background_priority(int flag);
void gen_cpu_time_limit(int seconds);
int gen_sleep(int seconds);
int gen_sleep_ms(int ms);
int gen_yield(void);
int gen_wait_sockets(int ms, int count, const int *sockets);
int gen_truncate(const char *path, int64_t size);
int gen_ftruncate(int fd, int64_t size);
time_t gen_time(time_t *t);
time_t gen_time2(time_t *t);

// Response files.
char **gen_atat_expand(char **argv, int argc, int *out_count);
char **gen_atat_insert(const char *file, char **argv, int *index, int *count);
void gen_atat_write(char **argv, int limit);

int gen_rename_transacted(const char *from, const char *to);

// Stubs kept for callers of the notification entries.
void gen_crash_notify2(void *context, const char *text);
void gen_crash_notify3(void *context, const char *text);
int gen_ident_int(int v);
intptr_t gen_ident_ptr(intptr_t v);
int gen_return_zero(void);
struct VorneThreadBuffer;
VorneThreadBuffer *gen_get_thread_buffer(void);

