// View paths: the node list from NVPATH/NVSRPATH, the wrappers that look
// through it, copy-up on change, "^/" roots, and the roots table.
#include "gen_viewpath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "gen_file.h"
#include "gen_fileio.h"
#include "gen_host.h"
#include "gen_mem.h"
#include "gen_out.h"
#include "gen_path.h"
#include "gen_str.h"

namespace {

// Lays a stack of directory trees over each other: node 0 is the writable root, and files missing
// there are looked up in the later nodes. gen_viewpathing switches this on and has V_get_vpath
// read the node list; the gen_vp_ calls then expand "^", try the root, and fall back through
// V_relpath and node_path. Changes go to the root, where V_copy_up and V_mkdir_like first bring
// over what is needed. A separate roots table maps paths to names relative to listed roots. The
// state is in plain file-level variables without locking, so calls from several threads must be
// serialised by the caller.
enum { kMaxNodes = 128, kNodeBuf = 1024 };

int vp_active = 0;
// Matters for write-only opens: slow mode copies an existing file up first, fast mode creates it
// straight in the root.
int vp_slow = 1;
int vp_debug = 0;
// Bit 0 makes V_get_vpath ignore the alternate root.
int vp_xsw = 0;
// Set when the list came from NVSRPATH; nodes are then read two by two in V_locate_pairs.
int vp_pairs = 0;
// Set at the first build and not cleared by V_drop, so the environment list is read at most once.
int vp_built = 0;
char **vp_nodes = nullptr;
int vp_count = 0;
char *vp_root = nullptr;
// The root as the user wrote it, kept when that differs from its resolved form, so V_relpath
// recognises both spellings.
char *vp_alt_root = nullptr;
// The working directory as the view sees it; relative paths are joined to it. V_set_cwd keeps it
// in step with successful gen_vp_chdir calls.
char *vp_cwd = nullptr;
// Node index of the last gen_vp_stat hit below the root. It is 0 both for a hit in the root and
// for no hit, so read it only after a success.
int vp_found = 0;

// The roots table.
char **roots_res = nullptr;
// Runs parallel to roots_res; an entry is NULL unless the element was absolute and changed when
// resolved.
char **roots_wr = nullptr;
int roots_count = 0;
int roots_cap = 0;
int roots_use_view_flag = 0;
// Set once an element is kept unresolved. Relative paths are then compared as they stand instead
// of being made absolute.
int roots_relative = 0;

inline bool is_sep(char c) { return c == '/' || c == '\\'; }
inline bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
// Errors that mean "not in this node, try the next". Others, such as a permission error, show that
// something is there and end the search.
inline bool missing(int e) { return e == ENOENT || e == ENOTDIR; }

bool active() { return vp_active && vp_count > 0; }

void debug(const char *fmt, const char *arg) {
  if (vp_debug) gen_info(fmt, arg);
}

// The working directory as a new hook string, whatever its length.
char *current_dir() {
  char *c = getcwd(nullptr, 0);
  if (!c) return nullptr;
  char *r = gen_strdup(c);
  free(c);
  return r;
}

// "^" and "^/x" name the root and places below it: a new string, or NULL
// when the path is not of that form (or the view is off).
char *caret_join(const char *path) {
  if (!active() || !path || path[0] != '^') return nullptr;
  if (path[1] == 0) return gen_strdup(vp_root);
  // Skips the caret and its separator, so "^/src/a.c" becomes src/a.c below the root. "^abc" is
  // left alone as an ordinary name.
  if (is_sep(path[1])) return gen_pathjoin(vp_root, path + 2);
  return nullptr;
}

// Holds either the caller's text or a replacement owned here.
struct PathArg {
  const char *p;
  char *own;
  explicit PathArg(const char *path) : p(path), own(caret_join(path)) {
    if (own) p = own;
  }
  ~PathArg() {
    if (own) gen_hook_free(own);
  }
  // A copy would free the same replacement twice, so copying is ruled out.
  PathArg(const PathArg &) = delete;
  PathArg &operator=(const PathArg &) = delete;
};

// The path made absolute against the view working directory.
char *view_absolute(const char *path) {
  // An absolute path is copied without compacting; just joined paths have their "." and ".." parts
  // folded.
  if (path[0] == '/' || !vp_cwd) return gen_strdup(path);
  char *r = gen_strcat3(vp_cwd, "/", path);
  V_compath(r);
  return r;
}

char *node_path(int i, const char *rel) {
  return gen_pathjoin(vp_nodes[i], rel);
}

// open, fopen and freopen are retried while they fail with EINTR (10 tries
// at most), errno being cleared before each try.
int open_eintr(const char *path, int flags, int mode) {
  int r = -1;
  for (int i = 0; i < 10; i++) {
    errno = 0;
    r = ::open(path, flags, mode);
    if (r >= 0 || errno != EINTR) break;
  }
  return r;
}

FILE *fopen_eintr(const char *path, const char *mode) {
  FILE *f = nullptr;
  for (int i = 0; i < 10; i++) {
    errno = 0;
    f = ::fopen(path, mode);
    if (f || errno != EINTR) break;
  }
  return f;
}

FILE *freopen_eintr(const char *path, const char *mode, FILE *stream) {
  FILE *f = nullptr;
  for (int i = 0; i < 10; i++) {
    errno = 0;
    f = ::freopen(path, mode, stream);
    if (f || errno != EINTR) break;
  }
  return f;
}

// Mode of a stream open: 0 read, 1 modify, 2 create in the root.
int stream_locate_mode(const char *mode) {
  bool writing = false, modifying = false;
  for (const char *m = mode; *m; m++) {
    switch (*m) {
      case 'r': case 't': case 'n': case 'b': case 'c':
        break;
      case 'w':
        writing = true;
        break;
      // '+' and 'a' land here: "r+" keeps existing content, so the file must be brought into the
      // root before it is opened.
      default:
        modifying = true;
        break;
    }
  }
  if (modifying) return 1;
  // A plain "w" discards the old content, so fast mode can skip the copy; slow mode treats it like
  // a change.
  if (writing) return vp_slow ? 1 : 2;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Switching and inspecting

void gen_viewpathing(int mode) {
  if (const char *x = getenv("VEK_VP_XSW")) vp_xsw = atoi(x);
  if (getenv("VEK_VP_DEBUG")) vp_debug = 1;
  // The environment can weaken the requested mode: VEK_VP_OFF turns any mode off, and VEK_VP_SLOW
  // turns fast into slow.
  if (mode != 0 && getenv("VEK_VP_OFF")) {
    debug("Disabling viewpathing mode \n\tbecause environment variable (%s) is set.",
          "VEK_VP_OFF");
    mode = 0;
  }
  if (mode == 2 && getenv("VEK_VP_SLOW")) {
    debug("Disabling FAST viewpathing mode \n\tbecause environment variable (%s) is set.",
          "VEK_VP_SLOW");
    mode = 1;
  }
  if (mode == 1 || mode == 2) {
    vp_slow = mode == 1;
    if (vp_debug)
      gen_info(mode == 1 ? "Viewpathing support is ON (SLOW)."
                         : "Viewpathing support is ON (FAST).");
    // When the view is already on, just the speed changes; nodes and working directory stay.
    if (vp_active) return;
    int saved = errno;
    V_get_vpath();
    errno = saved;
    // The view turns on after its nodes exist. V_resolve_node depends on this order: while the
    // view is off it computes full paths, once on it copies the text unchanged.
    if (vp_count > 0) {
      if (vp_cwd) gen_hook_free(vp_cwd);
      vp_cwd = current_dir();
      vp_active = 1;
    }
    return;
  }
  if (mode != 0) gen_error("Illegal viewpath option passed to gen_viewpathing");
  if (vp_debug) gen_info("Viewpathing support is OFF.");
  V_drop();
}

void V_get_vpath(void) {
  if (vp_built) return;
  vp_built = 1;
  vp_count = 0;
  gen_free_and_null(&vp_root);
  gen_free_and_null(&vp_alt_root);
  const char *list = getenv("NVPATH");
  if (!list || !*list) {
    const char *pairs = getenv("NVSRPATH");
    if (pairs && *pairs) {
      list = pairs;
      vp_pairs = 1;
    } else {
      list = nullptr;
    }
  }
  if (!list) return;
  char *work = gen_strdup(list);
  vp_nodes = static_cast<char **>(gen_hook_calloc(kMaxNodes + 1, sizeof(char *)));
  char buf[kNodeBuf];
  char *p = work;
  while (*p && vp_count < kMaxNodes) {
    char *start = p;
    if (is_letter(p[0]) && p[1] == ':' && is_sep(p[2])) p += 3;
    while (*p && *p != ':' && *p != ';') p++;
    const bool more = *p != 0;
    *p = 0;
    // Taken before p moves on, as the separator has just been overwritten with a terminator; at
    // the end of the list it stays on that terminator and stops the loop.
    char *next = more ? p + 1 : p;
    if (*start) {
      if (!V_resolve_node(start, buf)) {
        gen_warning("V_get_vpath:  Cannot resolve vpath node '%s', error near '%s'",
                    start, next);
      } else {
        vp_nodes[vp_count++] = gen_strdup(buf);
        if (vp_debug) gen_info("Adding viewpath node %d: %s", vp_count, buf);
        if (vp_count == 1) {
          vp_root = gen_strdup(vp_nodes[0]);
          // The root was written in another absolute form than the one it resolved to. Paths given
          // with that spelling would otherwise not be seen as inside the view.
          if (gen_isabspath(start) && strcmp(start, vp_nodes[0]) != 0) {
            if (vp_xsw & 1) {
              debug("Ignoring alternate root: %s", start);
            } else {
              vp_alt_root = gen_strdup(start);
              debug("Using alternate root: %s", start);
            }
          }
        }
      }
    }
    p = next;
  }
  gen_hook_free(work);
}

// Frees the nodes, both root spellings and the working directory, so pointers from gen_vp_nodes
// and gen_vp_cwd are invalid afterwards.
void V_drop(void) {
  if (!vp_active) return;
  for (int i = 0; i < vp_count; i++) gen_free_and_null(&vp_nodes[i]);
  gen_free_and_null(&vp_nodes);
  gen_free_and_null(&vp_cwd);
  gen_free_and_null(&vp_root);
  gen_free_and_null(&vp_alt_root);
  vp_count = 0;
  vp_active = 0;
}

int gen_vp_active(void) { return active() ? 1 : 0; }

const char *gen_nvpath(void) {
  const char *v = getenv("NVPATH");
  return (v && *v) ? v : nullptr;
}

char **gen_getviewpathnodes(int *count, ...) {
  gen_error("[gen_getviewpathnodes]: not implemented");
  if (count) *count = 0;
  return nullptr;
}

// Hands out the array held here, not a copy; the caller must not free it.
char **gen_vp_nodes(int *count) {
  if (count) *count = vp_active ? vp_count : 0;
  return vp_active ? vp_nodes : nullptr;
}
int gen_vp_slow(void) { return vp_slow; }
int gen_vp_found_layer(void) { return vp_found; }
const char *gen_vp_cwd(void) { return vp_cwd; }

// ---------------------------------------------------------------------------
// Positions in the view

char *V_relpath(const char *path) {
  if (!path || !vp_root) return nullptr;
  char *abs = gen_isabspath(path) ? gen_strdup(path) : view_absolute(path);
  char *result = nullptr;
  const char *roots[2] = {vp_root, vp_alt_root};
  for (const char *root : roots) {
    if (!root) continue;
    size_t i = 0;
    // Compares without regard to ASCII case and treats both slashes as equal, a looser match than
    // the exact one in V2_stat.
    while (root[i] && abs[i] &&
           (fold(root[i]) == fold(abs[i]) || (is_sep(root[i]) && is_sep(abs[i]))))
      i++;
    if (root[i]) continue;  // the whole root must match
    const char *rest = abs + i;
    if (!*rest) {
      // The match must end at a component border: root /a/b does not cover /a/bc. A root that
      // itself ends in a separator needs no further one.
      result = gen_strdup(".");
    } else if (is_sep(*rest) || (i > 0 && is_sep(root[i - 1]))) {
      while (is_sep(*rest)) rest++;
      result = gen_strdup(*rest ? rest : ".");
    }
    if (result) break;
  }
  gen_hook_free(abs);
  return result;
}

char *V_locate_pairs(const char *path) {
  char *abs = view_absolute(path);
  // Node i is where a path is looked for and node i+1 is where it maps to; an odd node at the end
  // has no partner and is not used.
  for (int i = 0; i + 1 < vp_count; i += 2) {
    char *rel = gen_relpath(vp_nodes[i], abs, 0, 3);
    if (!rel) continue;
    char *cand = gen_pathjoin(vp_nodes[i + 1], rel);
    gen_hook_free(rel);
    if (access(cand, F_OK) == 0 || !missing(errno)) {
      debug("Located file: %s", cand);
      gen_hook_free(abs);
      return cand;
    }
    gen_hook_free(cand);
  }
  // With no pair matching, the absolute path itself is the answer, and ownership passes to the
  // caller.
  return abs;
}

// Picks the real path to open. Mode 0 searches the nodes, mode 1 copies a file missing from the
// root up into it, and mode 2 names the root place without looking. The result is a new string.
char *V_locate(const char *path, int mode) {
  if (!path) return nullptr;
  if (!active()) return gen_strdup(path);
  if (vp_pairs) return V_locate_pairs(path);
  PathArg a(path);
  if (mode == 2) return gen_strdup(a.p);
  if (access(a.p, F_OK) == 0) return gen_strdup(a.p);
  if (mode == 1) {
    // The outcome is not needed: if no node has the file, the caller's open decides, creating it
    // or failing according to its own flags.
    V_copy_up(a.p);
    return gen_strdup(a.p);
  }
  char *rel = V_relpath(a.p);
  if (!rel) return gen_strdup(a.p);
  char *cand = nullptr;
  for (int i = 1; i < vp_count; i++) {
    if (cand) gen_hook_free(cand);
    cand = node_path(i, rel);
    // An error other than "missing" also ends the search, so a file that cannot be reached in a
    // nearer node is not replaced by one further down.
    if (access(cand, F_OK) == 0 || !missing(errno)) {
      debug("Located file: %s", cand);
      break;
    }
  }
  gen_hook_free(rel);
  // After a search without a hit this is the path in the last node, so a failed open reports on
  // that one. With a single node the loop does not run and the given path is used.
  return cand ? cand : gen_strdup(a.p);
}

int V_mkdir_like(const char *dir) {
  gen_stat_t st;
  int mode = 0777;
  // Take the mode of the directory where the view has it.
  if (gen_vp_stat(dir, &st) == 0) mode = static_cast<int>(st.mode & 07777);
  int r = gen_mkdir(dir, mode);
  if (r != 0 && errno == ENOENT) {
    // The parent is missing from the root as well: make it like the view's.
    char *parent = gen_dirname(dir);
    // Recurses upwards while parents are absent on disk but present in the view. For /w/x/y with
    // x/y just in a lower node, /w/x is made first and then y is tried again. Comparing the parent
    // with dir stops the climb at the top.
    if (parent && strcmp(parent, dir) != 0 && access(parent, F_OK) != 0 &&
        gen_vp_access(parent, 0) == 0 && V_mkdir_like(parent) == 0)
      r = gen_mkdir(dir, mode);
    if (parent) gen_hook_free(parent);
  }
  return r;
}

// Copies the file the view shows for path to path itself, making its parent directories first.
// Returns 0, or -1 with no partial copy left behind.
int V_copy_up(const char *path) {
  char *parent = gen_dirname(path);
  if (parent && access(parent, F_OK) != 0) {
    if (gen_vp_access(parent, 0) != 0) {
      gen_hook_free(parent);
      return -1;
    }
    V_mkdir_like(parent);
  }
  if (parent) gen_hook_free(parent);
  // The source is opened before the target is created; the other way round, the view would find
  // the new, empty file in the root. A read-only open does not lead back into copying.
  int in = gen_vp_open(path, O_RDONLY, 0);
  if (in < 0) return -1;
  gen_stat_t st;
  int mode = 0644;
  if (gen_fstat(in, &st) == 0) mode = static_cast<int>(st.mode & 07777);
  // Owner write only: the copy must be writable by its owner, and nobody
  // else gains write access through copying.
  int out = open_eintr(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode | 0200);
  if (out < 0) {
    close(in);
    return -1;
  }
  char buf[8192];
  bool ok = true;
  for (;;) {
    int64_t n = -1;
    for (int t = 0; t < 10; t++) {
      n = gen_read(in, buf, sizeof buf);
      if (n >= 0 || errno != EINVAL) break;
    }
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    int64_t w = -1;
    for (int t = 0; t < 10; t++) {
      w = gen_write(out, buf, static_cast<uint64_t>(n));
      if (w >= 0 || errno != EINVAL) break;
    }
    // A short write counts as failure, since the missing bytes are not written again.
    if (w != n) {
      ok = false;
      break;
    }
  }
  close(in);
  // Some write errors show up first at close, so its result counts as well.
  if (close(out) != 0) ok = false;
  if (!ok) {
    if (vp_debug) gen_perror("Unable to copy file to %s", path);
    // A partial copy in the root would hide the whole file in the lower node, so it has to go.
    unlink(path);
    return -1;
  }
  debug("Copied file to %s", path);
  return 0;
}

void V_set_cwd(const char *dir) {
  if (!dir) return;
  char *n;
  if (dir[0] == '/') {
    n = gen_strdup(dir);
  } else {
    n = gen_strcat3(vp_cwd ? vp_cwd : "", "/", dir);
    V_compath(n);
  }
  // The old value is released after the new one is built, because a relative dir is joined to it.
  if (vp_cwd) gen_hook_free(vp_cwd);
  vp_cwd = n;
}

// Like gen_vp_stat, but folds the path with V2_compath, matches vp_root exactly and sets no layer;
// gen_vp_chdir uses it to find a directory.
int V2_stat(const char *path, gen_stat_t *st) {
  if (!path || !st) return -1;
  PathArg a(path);
  int r = gen_stat(a.p, st);
  if (r == 0 || !active()) return r;
  char *full = a.p[0] == '/' ? gen_strdup(a.p)
                             : gen_strcat3(vp_cwd ? vp_cwd : "/", "/", a.p);
  // V2_compath treats a path that is not absolute as a fatal error, hence the test.
  if (full[0] == '/') V2_compath(full);
  r = -1;
  size_t rl = strlen(vp_root);
  // The character after the prefix must end a component, so root /w does not match /work.
  if (strncmp(full, vp_root, rl) == 0 && (full[rl] == 0 || full[rl] == '/')) {
    const char *rest = full + rl;
    while (*rest == '/') rest++;
    if (!*rest) rest = ".";
    for (int i = 1; i < vp_count; i++) {
      char *cand = node_path(i, rest);
      r = gen_stat(cand, st);
      gen_hook_free(cand);
      if (r == 0) break;
    }
  }
  gen_hook_free(full);
  return r;
}

// Maps a path in any node to the same place in the root: with nodes /w and /b, /b/src/a.c gives
// /w/src/a.c. A path below no node gives NULL; with the view off, a copy of the path comes back.
char *V_to_root(const char *path) {
  if (!path) return nullptr;
  char buf[kNodeBuf];
  if (!V_resolve_node(path, buf) || !active()) return gen_strdup(path);
  for (int i = 0; i < vp_count; i++) {
    const char *node = vp_nodes[i];
    size_t nl = strlen(node);
    if (strncmp(buf, node, nl) != 0) continue;
    if (!(buf[nl] == '/' || buf[nl] == 0 || (nl && node[nl - 1] == '/'))) continue;
    if (i == 0) return gen_strdup(buf);
    const char *rest = buf + nl;
    while (*rest == '/') rest++;
    return gen_pathjoin(vp_root, *rest ? rest : ".");
  }
  return nullptr;
}

// Finds the node that holds path and looks in the one right after it. If the file is not there the
// answer is NULL; nodes further on are not tried.
char *V_next_layer(const char *path) {
  if (!path || !active()) return nullptr;
  char buf[kNodeBuf];
  if (!V_resolve_node(path, buf)) return nullptr;
  for (int i = 0; i + 1 < vp_count; i++) {
    const char *node = vp_nodes[i];
    size_t nl = strlen(node);
    if (strncmp(buf, node, nl) != 0) continue;
    if (!(buf[nl] == '/' || buf[nl] == 0 || (nl && node[nl - 1] == '/'))) continue;
    const char *rest = buf + nl;
    while (*rest == '/') rest++;
    char *cand = gen_pathjoin(vp_nodes[i + 1], *rest ? rest : ".");
    if (access(cand, F_OK) == 0) return cand;
    gen_hook_free(cand);
    return nullptr;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Operations through the view

int gen_vp_access(const char *path, int mode) {
  if (!path) return -1;
  if (!active()) return access(path, mode);
  // A request for execute permission is tested as a request for read permission.
  if (mode & 1) mode = (mode & ~1) | 4;
  PathArg a(path);
  int r = access(a.p, mode);
  if (r == 0 || !missing(errno)) return r;
  // A file present in a lower node passes the write test, since opening it for change copies it
  // into the root. Asking with mode 0 keeps this from recursing again.
  if (mode & 2) return gen_vp_access(a.p, 0) == 0 ? 0 : -1;
  char *rel = V_relpath(a.p);
  if (!rel) return r;
  for (int i = 1; i < vp_count; i++) {
    char *cand = node_path(i, rel);
    r = access(cand, mode);
    // Freeing may change errno, which callers read to learn why the test failed.
    int e = errno;
    gen_hook_free(cand);
    errno = e;
    if (r == 0 || !missing(e)) break;
  }
  gen_hook_free(rel);
  return r;
}

int gen_vp_access_nowrite(const char *path, int mode) {
  return gen_vp_access(path, mode & ~2);
}

int gen_vp_open(const char *path, int flags, int mode) {
  if (!path) return -1;
  if (!active()) return gen_open_raw(path, flags, mode);
  int acc = flags & O_ACCMODE;
  // Read-write and append need the old content in the root, so they ask for copy-up; read-only
  // searches; write-only depends on the speed mode.
  int lm = (acc == O_RDWR || (flags & O_APPEND)) ? 1
           : acc == O_RDONLY                     ? 0
           : (vp_slow ? 1 : 2);
  char *loc = V_locate(path, lm);
  int r = open_eintr(loc, flags, mode);
  int e = errno;
  gen_hook_free(loc);
  errno = e;
  return r;
}

int gen_vp_creat(const char *path, int mode) {
  if (!path) return -1;
  if (!active()) return gen_creat_raw(path, mode);
  PathArg a(path);
  int r = creat(a.p, static_cast<mode_t>(mode));
  if (r >= 0) return r;
  int e = errno;
  char *parent = gen_dirname(a.p);
  // Retries when the directory is absent from the root but present in the view, after making it
  // there. Existing lower content is not copied, as creat would discard it.
  if (parent && access(parent, F_OK) != 0 && gen_vp_access(parent, 0) == 0 &&
      V_mkdir_like(parent) == 0) {
    r = creat(a.p, static_cast<mode_t>(mode));
    e = errno;
  }
  if (parent) gen_hook_free(parent);
  errno = e;
  return r;
}

FILE *gen_vp_fopen(const char *path, const char *mode) {
  if (!path || !mode) return nullptr;
  if (!active()) return gen_fopen_raw(path, mode);
  char *loc = V_locate(path, stream_locate_mode(mode));
  FILE *f = fopen_eintr(loc, mode);
  int e = errno;
  gen_hook_free(loc);
  // The descriptor is closed on exec, so child programs do not inherit it; errno was saved first
  // because this step may alter it.
  if (f) gen_set_stream_inherit(f, 0);
  errno = e;
  return f;
}

FILE *gen_vp_freopen(const char *path, const char *mode, FILE *stream) {
  if (!path || !mode || !stream) return nullptr;
  if (!active()) return freopen_eintr(path, mode, stream);
  char *loc = V_locate(path, stream_locate_mode(mode));
  FILE *f = freopen_eintr(loc, mode, stream);
  int e = errno;
  gen_hook_free(loc);
  errno = e;
  return f;
}

int gen_vp_stat(const char *path, gen_stat_t *st) {
  if (!path || !st) return -1;
  if (!active()) return gen_stat_range(path, st);
  PathArg a(path);
  vp_found = 0;
  int r = gen_stat_range(a.p, st);
  if (r == 0) return r;
  // Any failure in the root leads on to the lower nodes, not just a missing file, unlike
  // gen_vp_access.
  char *rel = V_relpath(a.p);
  if (!rel) return r;
  for (int i = 1; i < vp_count; i++) {
    char *cand = node_path(i, rel);
    r = gen_stat_range(cand, st);
    gen_hook_free(cand);
    if (r == 0) {
      vp_found = i;
      break;
    }
  }
  gen_hook_free(rel);
  return r;
}

int gen_vp_remove(const char *path) {
  if (!path) return -1;
  if (!active()) return unlink(path);
  PathArg a(path);
  int r = unlink(a.p);
  if (r != 0) {
    int e = errno;
    gen_stat_t st;
    // The file is visible in the view but absent from the root, so it lives in a lower node that
    // must not be changed. EPERM tells the caller this, where "no such file" would contradict what
    // the view shows.
    if (gen_vp_stat(a.p, &st) == 0 && gen_stat_range(a.p, &st) != 0) e = EPERM;
    errno = e;
  }
  return r;
}

int gen_vp_chdir(const char *path) {
  if (!path) return -1;
  // Any cached working directory is dropped before the change, whether or not the change succeeds.
  gen_cwd_reset();
  if (!active()) return chdir(path);
  if (!*path) return -1;
  PathArg a(path);
  if (chdir(a.p) == 0) {
    V_set_cwd(a.p);
    return 0;
  }
  gen_stat_t st;
  // The directory is not enterable directly, so it is looked for in the lower nodes. If found, it
  // is created in the root and entered there, so later relative writes land in the root.
  if (V2_stat(a.p, &st) != 0) {
    errno = ENOENT;
    return -1;
  }
  if ((st.mode & S_IFMT) != S_IFDIR) {
    errno = ENOTDIR;
    return -1;
  }
  if (V_mkdir_like(a.p) != 0) {
    errno = EPERM;
    return -1;
  }
  if (chdir(a.p) != 0) return -1;
  // Updated after chdir has succeeded, so vp_cwd does not run ahead of the process.
  V_set_cwd(a.p);
  return 0;
}

int gen_fclose(FILE *stream) {
  // During exit the stream is left open and success is reported.
  if (!stream || gen_exiting) return 0;
  return fclose(stream);
}

// ---------------------------------------------------------------------------
// Direct operations

int gen_access_direct(const char *path, int mode) {
  return path ? access(path, mode) : -1;
}
int gen_chdir_direct(const char *path) { return path ? chdir(path) : -1; }
int gen_creat_raw(const char *path, int mode) {
  return path ? creat(path, static_cast<mode_t>(mode)) : -1;
}
int gen_unlink_direct(const char *path) { return path ? unlink(path) : -1; }

int gen_open_raw(const char *path, int flags, int mode) {
  return path ? open_eintr(path, flags, mode) : -1;
}

FILE *gen_fopen_raw(const char *path, const char *mode) {
  if (!path || !mode) return nullptr;
  FILE *f = fopen_eintr(path, mode);
  if (f) {
    int e = errno;
    gen_set_stream_inherit(f, 0);
    errno = e;
  }
  return f;
}

FILE *gen_freopen_raw(const char *path, const char *mode, FILE *stream) {
  if (!path || !mode || !stream) return nullptr;
  return freopen_eintr(path, mode, stream);
}

int gen_stat_range(const char *path, gen_stat_t *st) {
  if (!path || !st) return -1;
  int r = gen_stat(path, st);
  // Sizes must fit in 32 bits: 4294967295 bytes passes, one more fails with ERANGE. The structure
  // has been filled by then even though -1 is returned.
  if (r == 0 && (st->size < 0 || st->size > 0xFFFFFFFFll)) {
    errno = ERANGE;
    return -1;
  }
  return r;
}

int gen_fstat(int fd, gen_stat_t *st) {
  if (fd < 0 || !st) return -1;
  int r = gen_fstat64(fd, st);
  if (r == 0 && (st->size < 0 || st->size > 0xFFFFFFFFll)) {
    errno = ERANGE;
    return -1;
  }
  return r;
}

void gen_set_stream_inherit(FILE *stream, int flag) {
  if (!stream) return;
  int fd = fileno(stream);
  if (fd < 0) return;
  int fl = fcntl(fd, F_GETFD);
  if (fl < 0) return;
  // Changes the close-on-exec bit alone and writes the other descriptor flags back as read.
  fcntl(fd, F_SETFD, flag ? (fl & ~FD_CLOEXEC) : (fl | FD_CLOEXEC));
}

int gen_link_stub(void) { return -1; }

// ---------------------------------------------------------------------------
// Compacting

namespace {

// The components of a path being compacted, kept as pieces of a work copy
// of it: split off one by one, kept or dropped by the caller, then written
// back over the path.
class PathParts {
 public:
  // Works on a copy because write puts the result over the original while the kept pieces are
  // still being read.
  explicit PathParts(const char *path) {
    size_t len = strlen(path);
    work_ = static_cast<char *>(gen_hook_calloc(len + 1, 1));
    memcpy(work_, path, len + 1);
    rest_ = work_;
  }
  ~PathParts() { gen_hook_free(work_); }
  PathParts(const PathParts &) = delete;
  PathParts &operator=(const PathParts &) = delete;

  // The next component (s, l), past any run of separators; false at the end.
  bool next(const char *&s, size_t &l) {
    while (*rest_ == '/') rest_++;
    if (!*rest_) return false;
    // The piece is not terminated, so l is needed to read it; it stays valid as long as this
    // object lives.
    s = rest_;
    while (*rest_ && *rest_ != '/') rest_++;
    l = static_cast<size_t>(rest_ - s);
    return true;
  }
  int count() const { return n_; }
  bool last_is_dotdot() const {
    return n_ > 0 && len_[n_ - 1] == 2 && comp_[n_ - 1][0] == '.' && comp_[n_ - 1][1] == '.';
  }
  // Must not be called with nothing kept; both callers check count first.
  void drop_last() { n_--; }
  // Keeps a component; false, with the error reported for caller and the
  // path, when the path has more components than are kept.
  bool keep(const char *s, size_t l, const char *caller, const char *path) {
    if (n_ == kMaxNodes) {
      gen_error("[%s]: too many directory components for \"%s\"", caller, path);
      return false;
    }
    comp_[n_] = s;
    len_[n_] = l;
    n_++;
    return true;
  }
  // Writes the kept components joined by '/' (after a leading '/' when
  // absolute) and a terminator over path; answers the length written.
  size_t write(char *path, bool absolute) const {
    size_t at = 0;
    if (absolute) path[at++] = '/';
    for (int i = 0; i < n_; i++) {
      if (i) path[at++] = '/';
      memcpy(path + at, comp_[i], len_[i]);
      at += len_[i];
    }
    path[at] = 0;
    return at;
  }

 private:
  char *work_;
  char *rest_;
  const char *comp_[kMaxNodes];
  size_t len_[kMaxNodes];
  int n_ = 0;
};

}  // namespace

// Folds a path in place: "a//./b/" becomes "a/b". On too many components it is left unchanged.
void V_compath(char *path) {
  if (!path) return;
  if (!*path) {
    // Writes two bytes over an empty string, so the buffer must hold at least two.
    strcpy(path, ".");
    return;
  }
  const bool abs = path[0] == '/';
  PathParts parts(path);
  const char *s;
  size_t l;
  while (parts.next(s, l)) {
    if (l == 1 && s[0] == '.') continue;
    // A ".." removes the component before it, unless there is none or that is itself a kept "..":
    // "a/../../b" becomes "../b". In an absolute path a leading ".." is kept too, unlike in
    // V2_compath.
    if (l == 2 && s[0] == '.' && s[1] == '.' && parts.count() > 0 && !parts.last_is_dotdot()) {
      parts.drop_last();
      continue;
    }
    if (!parts.keep(s, l, "V_compath", path)) return;
  }
  if (parts.write(path, abs) == 0) strcpy(path, ".");
}

void V2_compath(char *path) {
  if (!path || path[0] != '/') {
    gen_perror_exit(1, "INTERNAL ERROR: libvp: chdir: compath2: (1) [%s] not absolute path",
                    path ? path : "(null)");
    return;
  }
  PathParts parts(path);
  bool dropped = false, literal = false;
  const char *s;
  size_t l;
  while (parts.next(s, l)) {
    if (!literal) {
      if (l == 1 && s[0] == '.') {
        dropped = true;
        continue;
      }
      if (l == 2 && s[0] == '.' && s[1] == '.') {
        if (parts.count() > 0) parts.drop_last();  // ".." directly below "/" stays at "/"
        dropped = true;
        continue;
      }
      // The first ordinary component after a dropped one switches folding off for the rest:
      // "/a/../b/../c" becomes "/b/../c".
      if (dropped) literal = true;
    }
    if (!parts.keep(s, l, "V2_compath", path)) return;
  }
  parts.write(path, true);
}

// Fills buf, which must hold kNodeBuf bytes, and returns it, or NULL on failure. The longest
// usable result is 1023 characters plus the terminator.
char *V_resolve_node(const char *text, char *buf) {
  if (!text || !buf) return nullptr;
  char *r = active() ? gen_strdup(text) : gen_fullpath(text);
  if (!r) return nullptr;
  size_t l = strlen(r);
  if (l >= kNodeBuf) {  // an overlong node cannot be used
    gen_hook_free(r);
    return nullptr;
  }
  memcpy(buf, r, l + 1);
  gen_hook_free(r);
  return buf;
}

// Joins strings into buf until a null pointer argument. That final null must be passed as a
// pointer, and the caller must make buf large enough, as no size is checked.
char *gen_strcpy_list(char *buf, ...) {
  if (!buf) return nullptr;
  va_list ap;
  va_start(ap, buf);
  size_t at = 0;
  while (const char *s = va_arg(ap, const char *)) {
    size_t l = strlen(s);
    memcpy(buf + at, s, l);
    at += l;
  }
  va_end(ap);
  buf[at] = 0;
  return buf;
}

// ---------------------------------------------------------------------------
// The roots table

namespace {
bool is_list_sep(char c) { return c == ';' || c == ','; }

int count_elements(const char *list) {
  int n = 1;
  for (const char *p = list; *p; p++)
    if (is_list_sep(*p)) n++;
  // Elements past the limit are ignored, which keeps the space reserved in gen_roots_parse
  // sufficient.
  return n > kMaxNodes ? kMaxNodes : n;
}

void grow_to(char ***arr, int old_cap, int new_cap) {
  char **n = static_cast<char **>(
      gen_hook_realloc(*arr, static_cast<int64_t>(new_cap) * static_cast<int64_t>(sizeof(char *))));
  // Reallocation leaves the added slots undefined, so they are nulled here.
  for (int i = old_cap; i < new_cap; i++) n[i] = nullptr;
  *arr = n;
}
}  // namespace

// Appends the elements of list to the two parallel arrays from position first and returns the new
// total. Without a capacity pointer it makes fresh arrays and starts at 0; with one it grows the
// given arrays. If index is given, it tells for each element which table entry it became.
int gen_roots_parse(const char *list, int normalise, char ***resolved,
                    char ***written, int *relative, int resolve, int first,
                    int *capacity, int **index, int *index_len) {
  if (!resolved || !written) return 0;
  if (!list || !*list) {
    if (first > 0) return first;  // an empty list adds nothing
    *resolved = nullptr;
    *written = nullptr;
    if (relative) *relative = 0;
    return 0;
  }
  if (!capacity) {
    *resolved = static_cast<char **>(gen_hook_calloc(kMaxNodes + 1, sizeof(char *)));
    *written = static_cast<char **>(gen_hook_calloc(kMaxNodes + 1, sizeof(char *)));
    first = 0;
  } else if (!*resolved || *capacity - first < kMaxNodes + 1) {
    int nc = first + kMaxNodes + 10;
    grow_to(resolved, *resolved ? *capacity : 0, nc);
    grow_to(written, *written ? *capacity : 0, nc);
    *capacity = nc;
  }
  int nelem = count_elements(list);
  int *idx = nullptr;
  if (index) {
    idx = static_cast<int *>(gen_hook_calloc(static_cast<uint64_t>(nelem), sizeof(int)));
    for (int i = 0; i < nelem; i++) idx[i] = -1;
    *index = idx;
    if (index_len) *index_len = nelem;
  }
  char *work = gen_strdup(list);
  int count = first;
  char *p = work;
  char buf[kNodeBuf];
  for (int k = 0; k < nelem; k++) {
    char *s = p;
    while (*p && !is_list_sep(*p)) p++;
    bool more = *p != 0;
    *p = 0;
    size_t l = strlen(s);
    while (l > 0 && is_sep(s[l - 1])) s[--l] = 0;
    if (l == 0) {
      // -2 marks an element with no text, as between two adjacent separators; it gets no table
      // entry.
      if (idx) idx[k] = -2;
    } else {
      char *res = nullptr;
      if (resolve && V_resolve_node(s, buf)) {
        res = gen_strdup(buf);
      } else {
        res = gen_strdup(s);
        if (relative) *relative = 1;
        if (idx) {
          // An unresolved element already in the table reuses that entry's index. This check runs
          // just when the caller asked for indexes; otherwise duplicates are added again.
          int found = gen_strlist_find(*resolved, static_cast<unsigned>(count), s, 0);
          if (found >= 0) {
            idx[k] = found;
            gen_hook_free(res);
            res = nullptr;
          }
        }
      }
      if (res) {
        if (normalise) gen_normpath(res);
        char *wr = (gen_isabspath(s) && strcmp(s, res) != 0) ? gen_strdup(s) : nullptr;
        (*resolved)[count] = res;
        (*written)[count] = wr;
        if (idx) idx[k] = count;
        count++;
      }
    }
    if (!more) break;
    p++;
  }
  (*resolved)[count] = nullptr;
  (*written)[count] = nullptr;
  gen_hook_free(work);
  return count;
}

void gen_roots_clear(void) {
  for (int i = 0; i < roots_count; i++) {
    if (roots_res) gen_free_and_null(&roots_res[i]);
    if (roots_wr) gen_free_and_null(&roots_wr[i]);
  }
  gen_free_and_null(&roots_res);
  gen_free_and_null(&roots_wr);
  roots_count = 0;
  roots_cap = 0;
}

int gen_roots_set(const char *list, int normalise) {
  gen_roots_clear();
  // Reset before parsing, since parsing sets the flag to 1 for unresolved elements and does not
  // clear it for a list with text.
  roots_relative = 0;
  roots_count = gen_roots_parse(list, normalise, &roots_res, &roots_wr, &roots_relative, 1,
                                0, &roots_cap, nullptr, nullptr);
  return roots_count;
}

int gen_roots_add(const char *list, int normalise, int keep, int **index,
                  int *index_len) {
  if (!keep) gen_roots_clear();
  // Read after the optional clear, so the result is the number of entries added by this call.
  int before = roots_count;
  // Elements are added as written, without resolving, which also marks the table as relative.
  roots_count = gen_roots_parse(list, normalise, &roots_res, &roots_wr, &roots_relative, 0,
                                roots_count, &roots_cap, index, index_len);
  return roots_count - before;
}

int gen_roots_get(char ***resolved, char ***written) {
  // These are the table's own arrays; adding roots can move them and clearing frees them, so they
  // should not be held across such calls.
  if (resolved) *resolved = roots_res;
  if (written) *written = roots_wr;
  return roots_count;
}

void gen_roots_use_view(void) { roots_use_view_flag = 1; }

// Accepts "C:" alone, or text beginning with a letter whose first ":\" comes before any other
// backslash. "C:/x" does not qualify.
int gen_is_drive_path(const char *text) {
  if (!text || !is_letter(text[0])) return 0;
  if (text[1] == ':' && text[2] == 0) return 1;
  const char *m = strstr(text, ":\\");
  if (!m) return 0;
  for (const char *q = text; q < m; q++)
    if (*q == '\\') return 0;
  return 1;
}

char *gen_root_relpath(const char *root, const char *path) {
  if (!root || !path) return nullptr;
  // Case is ignored for drive-style roots and matters for all others.
  const bool nocase = gen_is_drive_path(root) != 0;
  size_t rl = strlen(root);
  while (rl > 1 && is_sep(root[rl - 1])) rl--;
  for (size_t i = 0; i < rl; i++) {
    char a = root[i], b = path[i];
    if (!b) return nullptr;
    if (nocase ? fold(a) != fold(b) : a != b) return nullptr;
  }
  const char *rest = path + rl;
  if (!*rest) return gen_strdup(".");
  // Needs a component border: root /a does not cover /ab. For root "/" the border is the root's
  // own last character.
  if (!is_sep(*rest) && !is_sep(root[rl - 1])) return nullptr;
  while (is_sep(*rest)) rest++;
  return gen_strdup(*rest ? rest : ".");
}

char *gen_roots_relpath(char **resolved, char **written, int count,
                        const char *path, int *index) {
  if (index) *index = -1;
  if (!path) return nullptr;
  char *abs = nullptr;
  // A table with unresolved roots can hold relative ones, so the path must then stay relative to
  // match them.
  if (!gen_isabspath(path) && !roots_relative) {
    abs = gen_pathjoin(gen_getcwd(), path);
    gen_normpath(abs);
    path = abs;
  }
  char *r = nullptr;
  for (int i = 0; i < count && !r; i++) {
    // The resolved spelling is tried first and the written one second; the first root that covers
    // the path wins, even if a later one is longer.
    if (resolved && resolved[i]) r = gen_root_relpath(resolved[i], path);
    if (!r && written && written[i]) r = gen_root_relpath(written[i], path);
    if (r && index) *index = i;
  }
  if (abs) gen_hook_free(abs);
  return r;
}

char *gen_roots_find(const char *path, int *index, char **resolved,
                     char **written, int count, int override) {
  if (index) *index = -1;
  if (!path) return nullptr;
  int saved = roots_relative;
  // A value of 0 or more stands in for the table's relative flag during this lookup and is put
  // back before returning; -1 leaves it alone.
  if (override >= 0) roots_relative = override;
  char *r = nullptr;
  if (roots_use_view_flag && active()) {
    // In the view there is a single root, so the index is 0 even when the lookup then returns
    // NULL; test the result and not the index.
    if (index) *index = 0;
    r = V_relpath(path);
  } else if (count > 0) {
    r = gen_roots_relpath(resolved, written, count, path, index);
  }
  roots_relative = saved;
  return r;
}

char *gen_roots_find_default(const char *path, int *index) {
  return gen_roots_find(path, index, roots_res, roots_wr, roots_count, -1);
}
