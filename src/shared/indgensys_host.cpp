// Host system services on Linux: program lookup, identity, environment,
// working directory, machine facts, child processes, the CPU-time limit,
// response files and socket waits.
#include "gen_host.h"
#include "gen_switch.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "gen_fcontent.h"
#include "gen_fileio.h"
#include "gen_init.h"
#include "gen_mem.h"
#include "gen_out.h"
#include "gen_path.h"
#include "gen_startup.h"
#include "gen_str.h"
#include "gen_viewpath.h"
#include "vorne.h"

// Wraps Linux calls for finding programs and paths, reading identity and machine facts, running
// child processes and turning response files into arguments. Several answers are worked out once
// and kept in the file-level variables below, so later calls return the first result until a
// setter or reset replaces it. The program directory is the hub: it steers program lookup and the
// source-tree test, and is the last fallback for the user data directory, which in turn backs the
// working directory. Functions that build a new string leave it to the caller to release with
// gen_hook_free, while the caching ones return pointers into shared state that must not be freed.
extern char **environ;

namespace {

// Backslash counts as a separator too, so paths written in Windows style are split the same way on
// Linux.
inline bool is_sep(char c) { return c == '/' || c == '\\'; }
inline bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Folds ASCII letters only, independent of locale: 'A' (65) becomes 'a' (97), and bytes outside
// A-Z pass through unchanged.
inline char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

char *progdir = nullptr;
// The lookup is tried again on each call while progdir is null; this flag keeps the warning to
// one.
bool progdir_warned = false;
// -1 means not yet determined; afterwards each holds the 0 or 1 from gen_is_dev_layout.
int dev_tree1 = -1, dev_tree2 = -1;
char *user_data_dir = nullptr;
// A separate flag is needed because a null home_value is a valid cached answer: HOME was not set.
bool home_done = false;
char *home_value = nullptr;
char raw_hostname[256];
char full_hostname[1024];
char *cwd_cache = nullptr;
// Both slots point at the same string, so it must never be freed once per slot.
char *windows_name[2] = {nullptr, nullptr};
// One record shared by all gen_file_id calls; each successful call overwrites the previous answer.
gen_file_id_t file_id_record;
// Response-file contents: their lines become arguments, so they are kept
// for the life of the process.
char **atat_texts = nullptr;
int atat_count = 0;

// The program path recorded by start-up; before start-up, the running
// executable (what start-up itself falls back to).
char *program_path() {
  // Both branches yield a fresh copy, so the caller can free the result whichever one was taken.
  if (const char *p = gen_getprogpath()) return gen_strdup(p);
  char buf[PATH_MAX + 1];
  // readlink writes no terminator; the buffer is one byte larger than the limit passed, so buf[n]
  // stays in range even when n equals PATH_MAX.
  ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return nullptr;
  buf[n] = 0;
  return gen_strdup(buf);
}

bool is_directory(const char *p) { return p && *p && gen_isdir(p) == 1; }

// Frees the program directory when the program ends or the library that
// holds it is unloaded (made at its first fill).
struct ProgdirReaper {
  ~ProgdirReaper() { gen_free_and_null(&progdir); }
};

}  // namespace

// ---------------------------------------------------------------------------
// Program and paths

const char *gen_getprogdir(void) {
  if (progdir) return progdir;
  // Constructed the first time control gets here, which registers the clean-up for exit or unload.
  // gen_setprogdir has its own, since either function may be the first to fill progdir.
  static ProgdirReaper reaper;
  char *path = program_path();
  // The 0 stops gen_findprogram from calling back into this function; the 1 asks for an absolute
  // path, so the cached value survives a later change of directory.
  if (path) progdir = gen_findprogram_dir(path, 0, 1);
  if (!progdir && !progdir_warned) {
    progdir_warned = true;
    gen_warning("gen_getprogdir(): for %s returns NULL\n\tmost likely gen_init() was not "
                "called with the correct argv[0] value",
                path ? path : "(null)");
  }
  if (path) gen_hook_free(path);
  return progdir;
}

// Stores the full form of the path. A null path clears the entry, and the next gen_getprogdir
// looks it up afresh. Call it before the gen_in_source_tree functions, whose cached answers are
// not reset here.
void gen_setprogdir(const char *path) {
  static ProgdirReaper reaper;
  // Computed before the old value is freed, so the current progdir pointer itself may be passed
  // in.
  char *n = gen_fullpath(path);
  if (progdir) gen_hook_free(progdir);
  progdir = n;
}

// A name with a directory part is checked only at that place. A bare name is tried in the program
// directory, if asked, and then in each PATH entry in order. The result is a new string, or null
// when nothing executable is found.
char *gen_findprogram(const char *name, int try_progdir, int make_absolute) {
  if (!name || !*name) return nullptr;
  char *cand = nullptr;
  if (!gen_has_no_dir(name)) {
    cand = gen_expand_tilde(name);
    if (gen_exec_exists(cand) < 1) {
      gen_free_and_null(&cand);
      return nullptr;
    }
  } else {
    if (try_progdir) {
      if (const char *pd = gen_getprogdir()) {
        char *p = gen_pathjoin(pd, name);
        if (gen_exec_exists(p) >= 1) return p;
        gen_free_and_null(&p);
      }
    }
    const char *path = getenv("PATH");
    if (path) {
      const char *q = path;
      for (;;) {
        const char *e = strchr(q, ':');
        size_t l = e ? static_cast<size_t>(e - q) : strlen(q);
        char *dir = gen_strndup(q, static_cast<int64_t>(l));
        // An empty PATH entry stands for the current directory: in "/a::/b" the middle piece has
        // length 0, so the bare name is tested as it is.
        char *p = l ? gen_pathjoin(dir, name) : gen_strdup(name);
        gen_hook_free(dir);
        if (gen_exec_exists(p) >= 1) {
          cand = p;
          break;
        }
        gen_free_and_null(&p);
        // No colon after this piece means it was the last one, so the test comes after the piece
        // has been tried.
        if (!e) break;
        q = e + 1;
      }
    }
  }
  if (!cand) return nullptr;
  if (!make_absolute) return cand;
  // Only the directory part is made absolute and the base name is joined back on; a missing
  // directory part is taken as the current directory.
  char *d = gen_dirname(cand);
  char *fd = gen_fullpath(d ? d : ".");
  char *r = gen_pathjoin(fd, gen_basename(cand));
  if (d) gen_hook_free(d);
  if (fd) gen_hook_free(fd);
  gen_hook_free(cand);
  return r;
}

char *gen_findprogram_dir(const char *name, int try_progdir, int make_absolute) {
  char *p = gen_findprogram(name, try_progdir, make_absolute);
  if (!p) return nullptr;
  char *d = gen_dirname(p);
  gen_hook_free(p);
  return d;
}

// The first line of the file names another path, which is resolved relative to dir. Null means
// there was no line to read.
char *gen_read_redirect(const char *dir, const char *file) {
  char *line = gen_file_first_line_in(dir, file, nullptr, nullptr);
  if (!line) return nullptr;
  char *r = gen_resolve_in_dir(dir, line);
  gen_hook_free(line);
  return r;
}

int gen_is_dev_layout(const char *dir) {
  char *d = gen_read_redirect(dir, ".redirect_host32");
  if (!d) d = gen_strdup(dir);
  if (!d) return 0;
  auto isdir_rel = [&](const char *sub) {
    char *p = gen_pathjoin_rel(d, sub);
    int r = gen_isdir(p) == 1;
    if (p) gen_hook_free(p);
    return r;
  };
  int result = 0;
  // A "target" or "defaults" directory beside the program marks an installed layout and wins over
  // the source check. A development tree needs both ../src/target and ../src/configuration.
  if (isdir_rel("target") || isdir_rel("defaults")) {
    result = 0;
  } else if (isdir_rel("../src/target")) {
    result = isdir_rel("../src/configuration") ? 1 : 0;
  }
  gen_hook_free(d);
  return result;
}

int gen_in_source_tree(void) {
  if (dev_tree1 < 0) dev_tree1 = gen_is_dev_layout(gen_getprogdir());
  return dev_tree1;
}

int gen_in_source_tree2(void) {
  if (dev_tree2 < 0) dev_tree2 = gen_is_dev_layout(gen_getprogdir());
  return dev_tree2;
}

// Resolves text against dir instead of the working directory; without a dir it falls back to
// gen_expand_tilde, which uses the working directory.
char *gen_resolve_in_dir(const char *dir, const char *text) {
  if (!text) return nullptr;
  if (!*text) return gen_strdup("");
  if (!dir) return gen_expand_tilde(text);
  // Only "~" alone or "~/..." means the home directory; "~bob/x" goes on as an ordinary name.
  if (text[0] == '~' && (text[1] == 0 || is_sep(text[1]))) return gen_expand_tilde(text);
  if (gen_isabspath(text)) {
    char *r = gen_strdup(text);
    gen_normpath(r);
    return r;
  }
  return gen_pathjoin(dir, text);
}

char *gen_expand_tilde(const char *text) {
  if (!text) return nullptr;
  if (!*text) return gen_strdup("");
  // URLs are copied untouched, so they are neither joined to a directory nor normalised.
  if (gen_is_url(text)) return gen_strdup(text);
  const char *home = gen_home_env();
  if (text[0] == '~' && (text[1] == 0 || is_sep(text[1])) && home) {
    const char *rest = text + 1;
    while (is_sep(*rest)) rest++;
    if (!*rest) {
      char *r = gen_strdup(home);
      gen_normpath(r);
      return r;
    }
    char *r = gen_pathjoin(home, rest);
    if (r) gen_normpath(r);
    return r;
  }
  // Uses the cached directory, unlike gen_fullpath, which asks the system each time. After a
  // change of directory the two agree again only once gen_cwd_reset has run.
  if (!gen_isabspath(text)) return gen_pathjoin(gen_getcwd(), text);
  char *r = gen_strdup(text);
  gen_normpath(r);
  return r;
}

char *gen_fullpath(const char *path) {
  if (!path) return nullptr;
  if (is_sep(path[0])) {
    char *r = gen_strdup(path);
    gen_normpath(r);
    return r;
  }
  // With a null buffer getcwd allocates through malloc, hence free below and not gen_hook_free. If
  // it fails, the path comes back as a relative copy.
  char *c = getcwd(nullptr, 0);
  if (!c) return gen_strdup(path);
  char *r = gen_strcat3(c, "/", path);
  free(c);
  gen_normpath(r);
  return r;
}

// Tells whether the first len characters name a root that must keep its form: a drive such as
// "C:/", or a server plus share. "//srv/share" and "//srv/share/" give 1; "//srv/" has no share
// and "//srv/share/x" goes deeper, so both give 0.
int gen_is_unc_root(const char *path, int len) {
  if (!path) return 0;
  if ((len == 2 || len == 3) && is_letter(path[0]) && path[1] == ':') return 1;
  if (len < 3 || !is_sep(path[0]) || !is_sep(path[1])) return 0;
  int third = -1;
  for (int i = 3; i < len; i++) {
    if (is_sep(path[i])) {
      third = i;
      break;
    }
  }
  if (third < 0 || third == len - 1) return 0;
  for (int i = third + 1; i < len; i++)
    if (is_sep(path[i])) return i == len - 1 ? 1 : 0;
  return 1;
}

// Tells whether a is b or lies below it, ignoring ASCII case. It compares normalised text only;
// links are not followed.
int gen_path_within(const char *a, const char *b) {
  if (!a || !b) return 0;
  if (strcmp(a, b) == 0) return 1;
  char *ca = gen_strdup(a), *cb = gen_strdup(b);
  gen_normpath(ca);
  gen_normpath(cb);
  // Trailing separators would spoil the boundary test below, but a root such as "/" or "C:/" must
  // keep its own.
  for (char *c : {ca, cb}) {
    size_t l = strlen(c);
    while (l > 1 && is_sep(c[l - 1]) && !gen_is_unc_root(c, static_cast<int>(l))) c[--l] = 0;
  }
  size_t lb = strlen(cb);
  int r = 0;
  bool prefix = true;
  for (size_t i = 0; i < lb; i++) {
    if (!ca[i] || fold(ca[i]) != fold(cb[i])) {
      prefix = false;
      break;
    }
  }
  // The match has to end at a component boundary: against "/a/b", "/a/b/c" has a separator at
  // index 4 and passes, while "/a/bc" has 'c' there and fails. A one-character b such as "/"
  // already ends in its separator, so it needs no boundary.
  if (prefix && (lb == 1 || ca[lb] == 0 || is_sep(ca[lb]))) r = 1;
  gen_hook_free(ca);
  gen_hook_free(cb);
  return r;
}

// Copies the next entry into buf and returns where to go on, or null when the list is used up. For
// "a::b" the calls give "a", then "b", then null; empty entries are skipped, unlike in
// gen_findprogram.
const char *gen_path_list_next(const char *list, char *buf, int size) {
  if (!list || !buf || size < 1) return nullptr;
  while (*list == ':') list++;
  if (!*list) {
    buf[0] = 0;
    return nullptr;
  }
  int n = 0;
  while (*list && *list != ':') {
    // An entry longer than size - 1 is cut, but its remaining characters are still consumed, so
    // the next call starts at the next entry.
    if (n < size - 1) buf[n++] = *list;
    list++;
  }
  buf[n] = 0;
  return list;
}

void gen_path_prepend_progdir(void) {
  const char *pd = gen_getprogdir();
  if (!pd) return;
  const char *old = getenv("PATH");
  // With no old PATH the colon is left out, because a trailing colon would add an empty entry,
  // meaning the current directory.
  char *v = old ? gen_strcat3(pd, ":", old) : gen_strdup(pd);
  gen_setenv("PATH", v);
  gen_hook_free(v);
}

namespace {
// Frees the cached working directory when the program ends or the library
// that holds it is unloaded.  It is made at the first fill, so every static
// object built after that is destroyed before it.
struct CwdCacheReaper {
  ~CwdCacheReaper() { gen_cwd_reset(); }
};
}  // namespace

const char *gen_getcwd(void) {
  if (cwd_cache && *cwd_cache) return cwd_cache;
  static CwdCacheReaper reaper;
  gen_free_and_null(&cwd_cache);
  if (char *c = getcwd(nullptr, 0)) {
    cwd_cache = gen_strdup(c);
    free(c);
    return cwd_cache;
  }
  // Reached when the working directory cannot be read, for instance because it was deleted. The
  // text is copied so that each cache owns its own string.
  if (const char *u = gen_user_data_dir()) {
    cwd_cache = gen_strdup(u);
    return cwd_cache;
  }
  gen_fatal(1, "Could not get current working directory.");
  return nullptr;
}

// Needed after the process changes directory, or gen_getcwd keeps returning the old one. Pointers
// it handed out earlier become invalid here.
void gen_cwd_reset(void) { gen_free_and_null(&cwd_cache); }

// ---------------------------------------------------------------------------
// Identity and environment

const char *gen_getenv_default(const char *name, const char *def) {
  // A variable that is set but empty counts as unset and yields the default.
  const char *v = name ? getenv(name) : nullptr;
  return (v && *v) ? v : def;
}

const char *gen_getenv(const char *name) {
  if (!name || !*name) return nullptr;
  return gen_getenv_default(name, nullptr);
}

int gen_setenv(const char *name, const char *value) {
  // An '=' would end the name early in the environment, so such names are refused. Success is 1
  // and failure 0, the reverse of setenv.
  if (!name || !*name || strchr(name, '=')) return 0;
  // setenv keeps its own copy, so no text given to the environment is lost.
  return setenv(name, value ? value : "", 1) == 0 ? 1 : 0;
}

const char *gen_home_env(void) {
  // HOME is read once; changing it later does not alter this answer, though gen_user_data_dir
  // reads the variable itself.
  if (!home_done) {
    home_done = true;
    const char *h = getenv("HOME");
    home_value = h ? gen_strdup(h) : nullptr;
  }
  return home_value;
}

// Looks up the effective user, which can differ from the one who logged in. Returns a new string,
// or null when there is no usable entry.
char *gen_username(void) {
  struct passwd pw, *res = nullptr;
  char buf[4096];
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &res) != 0 || !res || !res->pw_name ||
      !*res->pw_name)
    return nullptr;
  char name[257];
  snprintf(name, sizeof name, "%s", res->pw_name);
  return gen_strdup(name);
}

// Takes the first existing directory in a fixed order and caches it. Failure is not cached, so a
// later call tries again.
const char *gen_user_data_dir(void) {
  if (user_data_dir) return user_data_dir;
  const char *v = getenv("APPDATA");
  if (is_directory(v)) return user_data_dir = gen_strdup(v);
  v = getenv("XDG_CONFIG_HOME");
  if (is_directory(v)) return user_data_dir = gen_strdup(v);
  if (const char *home = getenv("HOME")) {
    char *c = gen_pathjoin(home, ".config");
    // Ownership of c passes to the cache, so it is freed only when the directory is missing.
    if (is_directory(c)) return user_data_dir = c;
    gen_free_and_null(&c);
  }
  v = getenv("USERPROFILE");
  if (is_directory(v)) return user_data_dir = gen_strdup(v);
  if (const char *pd = gen_getprogdir()) {
    char *users = gen_pathjoin(pd, "../Users");
    // As a last resort the directory is created next to the program directory, with "default" as
    // its name when the user name is unknown.
    if (users && gen_mkdir(users, 0755) == 0) {
      char *name = gen_username();
      char *mine = gen_pathjoin(users, name ? name : "default");
      if (name) gen_hook_free(name);
      if (mine && gen_mkdir(mine, 0755) == 0) {
        gen_hook_free(users);
        return user_data_dir = mine;
      }
      gen_free_and_null(&mine);
    }
    gen_free_and_null(&users);
  }
  return nullptr;
}

char *gen_rawhostname(void) {
  if (!raw_hostname[0]) {
    if (gethostname(raw_hostname, sizeof raw_hostname - 1) != 0) raw_hostname[0] = 0;
    // gethostname need not terminate a name it had to cut, so the last byte is set here.
    raw_hostname[sizeof raw_hostname - 1] = 0;
  }
  return raw_hostname;
}

// A name containing a dot is taken as complete; otherwise the resolver is asked for the canonical
// name, and the short one stays if that fails. A zero use_cache repeats the resolver step, but the
// raw name stays cached.
const char *gen_gethostname(int use_cache) {
  if (use_cache && full_hostname[0]) return full_hostname;
  snprintf(full_hostname, sizeof full_hostname, "%s", gen_rawhostname());
  if (full_hostname[0] && !strchr(full_hostname, '.')) {
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_flags = AI_CANONNAME;
    hints.ai_family = AF_UNSPEC;
    struct addrinfo *res = nullptr;
    if (getaddrinfo(full_hostname, nullptr, &hints, &res) == 0 && res) {
      if (res->ai_canonname && *res->ai_canonname)
        snprintf(full_hostname, sizeof full_hostname, "%s", res->ai_canonname);
      freeaddrinfo(res);
    }
  }
  return full_hostname;
}

const char *gen_windows_name(int slot) {
  if (slot != 0 && slot != 1) return nullptr;
  if (!windows_name[0]) {
    struct utsname u;
    char *text = uname(&u) == 0 ? gen_strjoin_char(u.sysname, ' ', u.release)
                                : gen_strdup("Linux");
    windows_name[0] = text;
    windows_name[1] = text;
  }
  return windows_name[slot];
}

int gen_is_win98(void) { return 0; }
int gen_is_winxp_or_later(void) { return 0; }
int gen_is_vista_or_later(void) { return 0; }
int gen_is_win8_or_later(void) { return 0; }

int gen_num_host_processors(void) {
  const char *v = GEN_SWITCH_ON(HostProcessorsEnvVariable) ? getenv("VEK_NUM_HOST_PROCESSORS") : nullptr;
  if (v) {
    // Text without a leading number gives 0, and like any value outside 1 to INT_MAX it falls
    // through to the system's count of online processors.
    long n = strtol(v, nullptr, 10);
    if (n > 0 && n <= INT_MAX) return static_cast<int>(n);
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

uint64_t gen_phys_memory(void) {
  long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  // Widened before multiplying, so the product is formed in 64 bits whatever the size of long. 0
  // means unknown.
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

uint64_t gen_disk_free(const char *path) {
  struct statvfs v;
  if (!path || statvfs(path, &v) != 0) return 0;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize.
  return static_cast<uint64_t>(v.f_bavail) * static_cast<uint64_t>(v.f_frsize);
}

// Finds the mount that holds the path by the longest matching mount point and compares that
// mount's file system type.
int gen_is_mvfs(const char *path) {
  if (!path) return 0;
  char *full = gen_fullpath(path);
  FILE *f = fopen("/proc/self/mountinfo", "re");
  int result = 0;
  size_t best = 0;
  if (f && full) {
    char *line = nullptr;
    size_t cap = 0;
    while (getline(&line, &cap, f) > 0) {
      // Fields: id parent major:minor root mount-point options ... - type ...
      char *save = nullptr;
      char *tok = strtok_r(line, " ", &save);
      const char *mount = nullptr;
      // Four steps from the first field reach the fifth, the mount point. The number of optional
      // fields after it varies, so the type is found through the "-" marker.
      for (int i = 0; tok && i < 4; i++) tok = strtok_r(nullptr, " ", &save);
      mount = tok;
      while (tok && strcmp(tok, "-") != 0) tok = strtok_r(nullptr, " ", &save);
      const char *type = tok ? strtok_r(nullptr, " ", &save) : nullptr;
      if (!mount || !type) continue;
      size_t ml = strlen(mount);
      bool under = strncmp(full, mount, ml) == 0 &&
                   (full[ml] == 0 || full[ml] == '/' || (ml == 1 && mount[0] == '/'));
      // The equals sign lets a later line win over an earlier one for the same mount point, since
      // the later mount covers the earlier.
      if (under && ml >= best) {
        best = ml;
        result = gen_strequal(type, "MVFS") ? 1 : 0;
      }
    }
    free(line);
  }
  if (f) fclose(f);
  if (full) gen_hook_free(full);
  return result;
}

// The identity comes from the full path text, not from the file, so the file need not exist and
// two links to it differ. For "/a" the bytes 47 and 97 give h47 = 47*47+97 = 2306. Use
// gen_file_id_copy to keep a result past the next call.
gen_file_id_t *gen_file_id(const char *path) {
  char *full = gen_fullpath(path);
  if (!full) return nullptr;
  uint32_t a = 0, b = 0, c = 0;
  int i = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(full); *p; p++, i++) {
    // This hash takes in only the first 15 bytes, the other two the whole path; all wrap modulo
    // 2^32.
    if (i < 15) a = a * 47u + *p;
    b = b * 53u + *p;
    c = c * 97u + *p;
  }
  gen_hook_free(full);
  file_id_record.h47 = a;
  file_id_record.h53 = b;
  file_id_record.h97 = c;
  return &file_id_record;
}

gen_file_id_t *gen_file_id_copy(const gen_file_id_t *id) {
  if (!id) return nullptr;
  return static_cast<gen_file_id_t *>(gen_memdup(id, sizeof *id));
}

// A null on either side gives 0, even when both are null.
int gen_file_id_equal(const gen_file_id_t *a, const gen_file_id_t *b) {
  return a && b && a->h47 == b->h47 && a->h53 == b->h53 && a->h97 == b->h97;
}

// Rotates left by 7 and mixes in each byte: "ab" gives 0x61, then 0x3080 ^ 0x62 = 0x30e2.
uint32_t gen_strhash_rol7(const char *text) {
  if (!text) return 0;
  uint32_t h = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++)
    h = ((h << 7) | (h >> 25)) ^ *p;
  return h;
}

// n is the full buffer size: 8 hex digits, up to n - 9 characters from the end of the text, and
// the terminator. With n = 64 that keeps 55 characters. hash_tail selects whether the hash covers
// the kept tail or the whole text.
char *gen_short_name(const char *text, int n, int hash_tail) {
  if (!text || n <= 9) return nullptr;
  size_t len = strlen(text);
  size_t keep = static_cast<size_t>(n - 9);
  const char *tail = len > keep ? text + (len - keep) : text;
  char *buf = static_cast<char *>(gen_hook_calloc(static_cast<uint64_t>(n), 1));
  snprintf(buf, static_cast<size_t>(n), "%08x%s",
           gen_strhash_rol7(hash_tail ? tail : text), tail);
  // Runs after hashing, so "a/b" and "a:b" both show "a@b" but still differ in their digits.
  for (char *q = buf; *q; q++)
    if (*q == '/' || *q == '\\' || *q == ':') *q = '@';
  return buf;
}

char *gen_short_name64(const char *text) { return gen_short_name(text, 64, 1); }

// ---------------------------------------------------------------------------
// Processes

char *gen_quote_arg(const char *arg) {
  if (!arg) return nullptr;
  size_t len = strlen(arg);
  if (len == 0) return gen_strdup("");
  // Worst case: every character is doubled, plus two quotes and the terminator.
  char *r = static_cast<char *>(gen_hook_calloc(2 * len + 3, 1));
  size_t at = 0;
  r[at++] = '"';
  const char *p = arg;
  while (*p) {
    if (*p == '\\') {
      size_t n = 0;
      while (p[n] == '\\') n++;
      // Backslashes are special only before a quote, and the closing quote follows the end of the
      // text. So a\"b gets three backslashes before its quote, while those in a\b stay single.
      // gen_split_cmdline undoes exactly this.
      size_t copies = (p[n] == '"' || p[n] == 0) ? 2 * n : n;
      for (size_t k = 0; k < copies; k++) r[at++] = '\\';
      p += n;
      if (*p == '"') {
        r[at++] = '\\';
        r[at++] = '"';
        p++;
      }
    } else if (*p == '"') {
      r[at++] = '\\';
      r[at++] = '"';
      p++;
    } else {
      r[at++] = *p++;
    }
  }
  r[at++] = '"';
  r[at] = 0;
  return r;
}

char **gen_split_cmdline(const char *cmdline, int *count) {
  if (count) *count = 0;
  if (!cmdline) return nullptr;
  size_t len = strlen(cmdline);
  // Words need a blank between them, so len characters hold at most (len + 1) / 2 words; the rest
  // leaves room for the closing null.
  char **v = static_cast<char **>(gen_hook_calloc(len / 2 + 2, sizeof(char *)));
  char *word = static_cast<char *>(gen_hook_calloc(len + 1, 1));
  int n = 0;
  const char *p = cmdline;
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') p++;
    if (!*p) break;
    size_t w = 0;
    bool quoted = false;
    while (*p) {
      if (!quoted && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) break;
      if (*p == '\\') {
        size_t k = 0;
        while (p[k] == '\\') k++;
        if (p[k] == '"') {
          // Each pair of backslashes before a quote yields one. An odd one left over makes the
          // quote literal; otherwise the quote is left for the next turn to open or close quoting.
          for (size_t i = 0; i < k / 2; i++) word[w++] = '\\';
          p += k;
          if (k % 2) {
            word[w++] = '"';
            p++;
          }
        } else {
          for (size_t i = 0; i < k; i++) word[w++] = '\\';
          p += k;
        }
      } else if (*p == '"') {
        if (quoted && p[1] == '"') {  // "" inside quotes: a literal quote
          word[w++] = '"';
          p += 2;
        } else {
          quoted = !quoted;
          p++;
        }
      } else {
        word[w++] = *p++;
      }
    }
    // Reached for "" as well, so an empty quoted word becomes an empty argument.
    v[n++] = gen_strndup(word, static_cast<int64_t>(w));
  }
  v[n] = nullptr;
  gen_hook_free(word);
  if (count) *count = n;
  return v;
}

// Runs the command without a shell, so pipes and redirections reach the child as plain arguments.
// Returns its exit status, 128 plus the signal number if a signal ended it (signal 9 gives 137),
// or -1 when it could not be started or waited for.
int gen_system(const char *cmdline, const char *options) {
  if (!cmdline) return -1;
  const bool quiet = options && strchr(options, 'q');
  int argc = 0;
  char **argv = gen_split_cmdline(cmdline, &argc);
  if (!argv || argc == 0) {
    if (argv) gen_free_strv(argv, argc);
    return -1;
  }
  // Writes out buffered text first, so the parent's earlier output appears before the child's.
  fflush(stdout);
  fflush(stderr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (quiet) {
    for (int fd = 0; fd < 3; fd++)
      posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  gen_free_strv(argv, argc);
  if (rc != 0) {
    // posix_spawnp returns its error code, so it is put into errno for the caller.
    errno = rc;
    return -1;
  }
  int status = 0;
  pid_t w;
  do {
    w = waitpid(pid, &status, 0);
  } while (w < 0 && errno == EINTR);
  if (w < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int gen_system_default(const char *cmdline) { return gen_system(cmdline, ""); }

int gen_execv_quoted(const char *path, char *const argv[]) {
  // Linux hands each argument to the child as it is; quoting would reach
  // the child as literal quote characters.
  if (!path || !argv) {
    errno = EINVAL;
    return -1;
  }
  return execv(path, argv);
}

int gen_getpid(void) { return static_cast<int>(getpid()); }

int gen_process_alive(int pid) {
  if (pid <= 0) return 0;
  // Signal 0 only checks for existence. EPERM means the process exists but belongs to someone
  // else, so it counts as alive.
  if (kill(pid, 0) != 0 && errno != EPERM) return 0;
  char name[64];
  snprintf(name, sizeof name, "/proc/%d/stat", pid);
  FILE *f = fopen(name, "re");
  if (!f) return 1;
  char buf[512];
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  // The state follows the parenthesised command name.
  const char *close_paren = strrchr(buf, ')');
  // The command name may itself contain parentheses, which is why the last one was searched for. A
  // zombie has ended and only waits to be collected, so it counts as gone.
  if (close_paren && close_paren[1] == ' ' && (close_paren[2] == 'Z' || close_paren[2] == 'X'))
    return 0;
  return 1;
}

int gen_set_background_priority(int flag) {
  return setpriority(PRIO_PROCESS, 0, flag < 1 ? 0 : 19) == 0 ? 1 : 0;
}

void gen_cpu_time_limit(int seconds) {
  struct rlimit rl;
  if (getrlimit(RLIMIT_CPU, &rl) != 0) {
    gen_fatal(1, "could not query information of job object: %d", errno);
    return;
  }
  rlim_t want = seconds > 0 ? static_cast<rlim_t>(seconds) : 0;
  // The soft limit may not exceed the hard one. Only the soft limit is changed, so it can be
  // raised again later.
  if (rl.rlim_max != RLIM_INFINITY && want > rl.rlim_max) want = rl.rlim_max;
  rl.rlim_cur = want;
  if (setrlimit(RLIMIT_CPU, &rl) != 0)
    gen_fatal(1, "could not set information of job object: %d", errno);
}

int gen_sleep(int seconds) {
  // Above 2147483 seconds the product would overflow int, so the longest possible wait is used.
  return gen_sleep_ms(seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000);
}

int gen_sleep_ms(int ms) {
  if (ms < 0) ms = 0;
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // nanosleep stores the remaining time back in ts, so an interrupting signal does not lengthen
  // the total wait.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
  return 0;
}

int gen_yield(void) {
  sched_yield();
  return 0;
}

// Waits until a socket is readable or ms have passed, and returns the milliseconds used, not which
// socket is ready. Entries of -1 are skipped, and at most 64 sockets are watched.
int gen_wait_sockets(int ms, int count, const int *sockets) {
  struct pollfd fds[64];
  int n = 0;
  for (int i = 0; sockets && i < count && n < 64; i++) {
    if (sockets[i] == -1) continue;
    fds[n].fd = sockets[i];
    fds[n].events = POLLIN;
    fds[n].revents = 0;
    n++;
  }
  if (n == 0) {
    gen_sleep_ms(ms);
    return ms;
  }
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  int r = poll(fds, static_cast<nfds_t>(n), ms < 0 ? 0 : ms);
  if (r != 0) {
    clock_gettime(CLOCK_MONOTONIC, &t1);
    long long el = (t1.tv_sec - t0.tv_sec) * 1000LL + (t1.tv_nsec - t0.tv_nsec) / 1000000LL;
    // A socket that is ready at once reports 1, not 0, so with a positive ms the caller always
    // sees time pass.
    if (el < 1) el = 1;
    if (el <= ms) return static_cast<int>(el);
  }
  return ms;
}

int gen_truncate(const char *path, int64_t size) {
  if (!path) return -1;
  // Opened without O_CREAT, so a missing file is an error and not created.
  int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  int r = ftruncate(fd, static_cast<off_t>(size));
  close(fd);
  return r;
}

int gen_ftruncate(int fd, int64_t size) { return ftruncate(fd, static_cast<off_t>(size)); }

time_t gen_time(time_t *t) { return time(t); }
time_t gen_time2(time_t *t) { return time(t); }

// ---------------------------------------------------------------------------
// Response files

char **gen_atat_insert(const char *file, char **argv, int *index, int *count) {
  // Builds a new vector with the file's lines in place of argument *index. The strings are not
  // copied: they point into argv's strings or the kept file text, so only the vector itself may be
  // freed. On null, argv, index and count are unchanged.
  if (!file || !argv || !index || !count) return nullptr;
  char *text = nullptr;
  int64_t len = 0;
  if (gen_load_file(file, &text, &len) != 0 || !text) return nullptr;
  atat_texts = static_cast<char **>(
      gen_hook_realloc(atat_texts, static_cast<int64_t>(atat_count + 1) * 8));
  atat_texts[atat_count++] = text;
  int lines = 0;
  bool in_run = false;
  for (int64_t i = 0; i < len; i++) {
    if (text[i] == '\n' || text[i] == '\r') {
      text[i] = 0;
      // A run of line ends counts once, so "\r\n" is one line.
      if (!in_run) lines++;
      in_run = true;
    } else {
      in_run = false;
    }
  }
  // The vector holds at most: the arguments around the "@@" one and one
  // argument per line (a last line without a line end included).
  int64_t room = static_cast<int64_t>(*count) + lines + 2;
  char **v = static_cast<char **>(gen_hook_calloc(static_cast<uint64_t>(room), sizeof(char *)));
  int n = 0;
  bool remove_file = false;
  auto add = [&](char *a) {
    // The marker is dropped wherever it stands after argv[0], and the file is deleted once its
    // text is in memory.
    if (strcmp(a, "-remove_atatfile") == 0) {
      remove_file = true;
      return;
    }
    v[n++] = a;
  };
  for (int i = 0; i < *index; i++) {
    if (i == 0)
      v[n++] = argv[0];
    else
      add(argv[i]);
  }
  int first_inserted = n;
  // Each line is now a separate string, and a whole line forms one argument with its inner blanks
  // kept. The last line relies on a zero byte at text[len].
  for (int64_t i = 0; i < len;) {
    char *line = text + i;
    size_t l = strlen(line);
    i += static_cast<int64_t>(l) + 1;
    while (*line == ' ' || *line == '\t') line++;
    if (*line) add(line);
  }
  int inserted = n - first_inserted;
  for (int i = *index + 1; i < *count; i++) add(argv[i]);
  v[n] = nullptr;
  if (remove_file) remove(file);
  // The count follows the vector actually built; the index points at the
  // last inserted argument, so the caller's step moves past them all.
  *count = n;
  *index = first_inserted + inserted - 1;
  return v;
}

// Replaces each "@@file" argument after the program name. With {p, @@f, x} and lines a and b in f,
// the vector becomes {p, a, b, x} and idx 2, so the loop goes on at x and inserted lines are not
// expanded themselves. An unreadable file leaves its argument in place.
char **gen_atat_expand(char **argv, int argc, int *out_count) {
  int count = argc;
  char **cur = argv;
  for (int i = 1; cur && i < count; i++) {
    if (cur[i] && strncmp(cur[i], "@@", 2) == 0) {
      int idx = i;
      char **n = gen_atat_insert(cur[i] + 2, cur, &idx, &count);
      if (n) {
        // Frees intermediate vectors but never the caller's own, which is also what is returned
        // when nothing was expanded.
        if (cur != argv) gen_hook_free(cur);
        cur = n;
        i = idx;
      }
    }
  }
  if (out_count) *out_count = count;
  return cur;
}

void gen_atat_write(char **argv, int limit) {
  if (!argv) return;
  int64_t total = 0;
  for (char **a = argv; *a; a++) total += static_cast<int64_t>(strlen(*a)) + 1;
  // total counts each argument plus one separator; a list shorter than limit stays on the command
  // line.
  if (limit > total) return;
  char *name = gen_tmpnam(nullptr, nullptr, "tmp");
  if (!name) {
    gen_fatal(1, "Can't even make a name for @@file\n");
    return;
  }
  FILE *f = gen_vp_fopen(name, "wt");
  if (!f) {
    gen_fatal(1, "Can't open %s for writing\n", name);
    gen_hook_free(name);
    return;
  }
  // Tells gen_atat_insert to delete the temporary file after loading it.
  fprintf(f, "%s\n", "-remove_atatfile");
  for (char **a = argv; *a; a++) fprintf(f, "%s\n", *a);
  fclose(f);
  // The vector starts with a real argument, not the program name, since writing began at argv[0].
  // Its first two slots become the "@@" argument and the end marker.
  argv[0] = gen_strcat2("@@", name);
  argv[1] = nullptr;
  gen_hook_free(name);
}

int gen_rename_transacted(const char *from, const char *to) { return gen_rename(from, to); }

// ---------------------------------------------------------------------------
// Stubs

void gen_crash_notify2(void *context, const char *) {
  // context is taken as the address of a pointer, which is set to null; the second argument is
  // ignored.
  if (context) *static_cast<void **>(context) = nullptr;
}
void gen_crash_notify3(void *context, const char *) {
  if (context) *static_cast<void **>(context) = nullptr;
}
int gen_ident_int(int v) { return v; }
intptr_t gen_ident_ptr(intptr_t v) { return v; }
int gen_return_zero(void) { return 0; }
VorneThreadBuffer *gen_get_thread_buffer(void) { return VORNE_GetThreadBuffer(); }
