// File-system operations: temporary names and directories, directory
// iteration, file tests and attributes, permission changes, creating,
// removing, moving and copying, and checked stream and descriptor wrappers.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "gen_file.h"
#include "gen_fileio.h"
#include "gen_host.h"
#include "gen_mem.h"
#include "gen_out.h"
#include "gen_path.h"
#include "gen_str.h"
#include "gen_viewpath.h"

namespace {

inline bool is_sep(char c) { return c == '/' || c == '\\'; }

// One digit for each 5-bit value, 0 to 31: 10 is 'a' and 31 is 'v'.
const char kBase32[] = "0123456789abcdefghijklmnopqrstuv";
// The first three characters stay, the seven after them take the process id, and the counter, a
// dot and a terminator are written over what follows. tmpnam_core_sized relies on these offsets, 3
// and 7.
const char kTemplate[] = "vk_XXXXXXXxxxx.yyy";

// Shared by all names made in this process. It goes on from call to call, runs up to 0xfffff and
// then starts again at 1.
int tmp_counter = 0;
// A one-time argument, borrowed and not freed: gen_tmpnam_alt sets it just before
// tmpnam_core_sized, which takes it and sets it back to NULL.
const char *alt_dir = nullptr;
// Owned here. gen_tmpdir_default hands out this very pointer, so it is good only until the
// directory is picked again or reset.
char *tmpdir_cached = nullptr;

// A copy of the path prepared for a directory test: a root such as "C:"
// gets a separator, any other path (longer than one character) loses one
// trailing separator.
char *dir_test_path(const char *path) {
  // Two spare bytes hold an added separator and the terminator. "/tmp/a/" becomes "/tmp/a", while
  // "/" is one character long and stays as it is.
  size_t len = strlen(path);
  char *p = static_cast<char *>(gen_hook_calloc(len + 2, 1));
  memcpy(p, path, len + 1);
  if (len > 1 && gen_is_unc_root(path, static_cast<int>(len))) {
    if (!is_sep(p[len - 1])) {
      p[len] = gen_path_separator();
      p[len + 1] = 0;
    }
  } else if (len > 1 && is_sep(p[len - 1])) {
    p[len - 1] = 0;
  }
  return p;
}

// Reads with a bounded repeat of reads that fail with EINVAL.
int64_t read_retry(int fd, void *buf, uint64_t n) {
  int64_t r = -1;
  // Any error other than EINVAL ends the loop at once; after ten EINVAL failures the last -1 is
  // returned.
  for (int i = 0; i < 10; i++) {
    r = gen_read(fd, buf, n);
    if (r >= 0 || errno != EINVAL) break;
  }
  return r;
}

// Copies the rest of in to out; 0, or -1 on a read error or short write.
int copy_fd(int in, int out) {
  char buf[8192];
  for (;;) {
    int64_t n = read_retry(in, buf, sizeof buf);
    if (n < 0) return -1;
    if (n == 0) return 0;
    if (gen_write(out, buf, static_cast<uint64_t>(n)) != n) return -1;
  }
}

const char *skip_dot(const char *e) { return (e && *e == '.') ? e + 1 : e; }

// Only a regular file is removed after a failed copy: a device or FIFO
// named as the destination was never ours to delete.
bool is_regular_fd(int fd) {
  struct stat s;
  return fstat(fd, &s) == 0 && S_ISREG(s.st_mode);
}

// Copies the rest of in to out and closes both; 0, or -1 with errno kept
// when the copy or the closing of out failed, the destination then removed
// if it is a regular file.
int copy_and_close(int in, int out, const char *to) {
  int r = copy_fd(in, out);
  // The kind must be read before out is closed; afterwards the descriptor says nothing about the
  // file.
  const bool regular = is_regular_fd(out);
  close(in);
  // A write error may show up only at close, so a failure here makes the whole copy fail.
  if (close(out) != 0) r = -1;
  if (r != 0) {
    int e = errno;
    if (regular) gen_remove(to);
    errno = e;
    return -1;
  }
  return 0;
}

// Reports a failed checked read of the stream named name (NULL: unnamed).
void read_failed(const char *name) {
  if (name)
    gen_perror("Error reading from '%s'", name);
  else
    gen_perror("Error reading from file");
}

bool env_dir_usable(const char *v) {
  return v && *v && gen_vp_access_nowrite(v, 3) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Directory iteration

int gen_dir_open(gen_dir_iter *it, const char *dir) {
  // Returns 1 when the iterator is ready and 0 otherwise. After a 0 for a refused directory it
  // holds no strings, so callers don't close it. The directory itself is opened by the first
  // gen_dir_next.
  if (!it) return 0;
  // Clears without freeing, so an iterator still in use must go through gen_dir_close before it is
  // opened again.
  memset(it, 0, sizeof *it);
  it->handle = -1;
  if (!dir || gen_isdir(dir) != 1) return 0;
  it->dir = gen_strdup(dir);
  // "." and ".." are left out unless gen_dir_set_options says otherwise; recursive walks such as
  // gen_find_file depend on this.
  it->skip_dots = 1;
  return 1;
}

// The extension is tested on non-directories only. Directories still come through, so a caller
// that wants just files must set skip_dirs as well.
void gen_dir_set_filter(gen_dir_iter *it, int dirs_only, const char *ext) {
  it->dirs_only = dirs_only ? 1 : 0;
  gen_strassign(&it->ext, ext);
}

// Call this after gen_dir_open, which clears all options. It replaces all three at once, including
// the default for dots.
void gen_dir_set_options(gen_dir_iter *it, int skip_dirs, int skip_dots,
                         int skip_vcs) {
  it->skip_dirs = skip_dirs ? 1 : 0;
  it->skip_dots = skip_dots ? 1 : 0;
  it->skip_vcs = skip_vcs ? 1 : 0;
}

void gen_dir_set_option1(gen_dir_iter *it, int v) { it->opt1 = v ? 1 : 0; }
void gen_dir_set_option2(gen_dir_iter *it, int v) { it->opt2 = v ? 1 : 0; }

// The returned name lies in the directory stream's own entry and it->path is replaced on each
// step, so both must be copied if they are needed after the next call or the close.
const char *gen_dir_next(gen_dir_iter *it) {
  if (!it || !it->dir) return nullptr;
  if (!it->find) {
    DIR *d = opendir(it->dir);
    // A directory that can't be opened looks to the caller like one with no entries.
    if (!d) return nullptr;
    it->find = d;
    it->handle = 1;
  }
  DIR *d = static_cast<DIR *>(it->find);
  for (;;) {
    struct dirent *e = readdir(d);
    if (!e) return nullptr;
    it->name = e->d_name;
    gen_free_and_null(&it->path);
    it->path = gen_pathjoin_rel(it->dir, e->d_name);
    bool isdir;
    // Some file systems don't report the type of an entry. lstat then decides without following
    // links, so a link to a directory is not a directory in either branch.
    if (e->d_type == DT_UNKNOWN) {
      struct stat s;
      isdir = lstat(it->path, &s) == 0 && S_ISDIR(s.st_mode);
    } else {
      isdir = e->d_type == DT_DIR;
    }
    it->is_dir = isdir ? 1 : 0;
    it->spare = 0;
    const char *n = e->d_name;
    if (!isdir) {
      if (it->dirs_only) continue;
      // Without an extension filter each non-directory is returned.
      if (!it->ext || gen_has_ext(n, it->ext)) return n;
      continue;
    }
    if (it->skip_dirs) continue;
    if (it->skip_dots && (strcmp(n, ".") == 0 || strcmp(n, "..") == 0)) continue;
    if (it->skip_vcs && (strcmp(n, "CVS") == 0 || strcmp(n, ".svn") == 0)) continue;
    return n;
  }
}

void gen_dir_close(gen_dir_iter *it) {
  if (!it) return;
  gen_free_and_null(&it->dir);
  gen_free_and_null(&it->path);
  gen_free_and_null(&it->ext);
  if (it->find) closedir(static_cast<DIR *>(it->find));
  // Leaves the iterator without a directory, so a later gen_dir_next returns NULL.
  memset(it, 0, sizeof *it);
  it->handle = -1;
}

// Returns the number of entries, "." and ".." included when the system lists them. The list holds
// joined paths and ends with NULL; the caller owns the strings and the array. With list NULL the
// entries are just counted.
int gen_dir_list(const char *dir, char ***list) {
  if (list) *list = nullptr;
  gen_dir_iter it;
  if (!gen_dir_open(&it, dir)) return 0;
  gen_dir_set_options(&it, 0, 0, 0);
  int n = 0, cap = 0;
  char **v = nullptr;
  while (gen_dir_next(&it)) {
    if (list) {
      // Keeps one slot for the closing NULL: 32 slots hold 31 paths, and at n = 31 the array grows
      // to 64.
      if (n + 1 >= cap) {
        cap = cap ? cap * 2 : 32;
        v = static_cast<char **>(gen_hook_realloc(v, static_cast<int64_t>(cap) * 8));
      }
      v[n] = gen_strdup(it.path);
      v[n + 1] = nullptr;
    }
    n++;
  }
  gen_dir_close(&it);
  if (list) {
    // When nothing was listed the caller still gets an array with one NULL, so its loop needs no
    // special case.
    if (!v) v = static_cast<char **>(gen_hook_calloc(1, sizeof(char *)));
    *list = v;
  }
  return n;
}

// Looks in dir itself first and then goes depth first through its subdirectories, stopping at the
// first match. The caller owns the returned path.
char *gen_find_file(const char *dir, const char *name, int mode, int recurse) {
  // The pointers are equal only when name has no directory part, so "a/b.c" is refused while "b.c"
  // is accepted.
  if (!name || !dir || gen_basename(name) != name || gen_isdir(dir) == 0) return nullptr;
  char *cand = gen_pathjoin(dir, name);
  // A directory with the wanted name is no match, and the search goes on.
  if (cand && gen_vp_access(cand, mode) == 0 && gen_isdir(cand) != 1) return cand;
  gen_free_and_null(&cand);
  if (!recurse) return nullptr;
  gen_dir_iter it;
  if (!gen_dir_open(&it, dir)) return nullptr;
  // Only real subdirectories are entered. Links to directories don't count as directories and dots
  // are skipped, so the recursion can't run in a circle through them.
  gen_dir_set_filter(&it, 1, nullptr);
  char *r = nullptr;
  while (!r && gen_dir_next(&it)) r = gen_find_file(it.path, name, mode, 1);
  gen_dir_close(&it);
  return r;
}

// A 0 also stands for a missing or unreadable directory, so it does not prove that there are
// entries.
int gen_dir_is_empty(const char *dir) {
  if (!dir) return 0;
  DIR *d = opendir(dir);
  if (!d) return 0;
  int empty = 1;
  while (struct dirent *e = readdir(d)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
      empty = 0;
      break;
    }
  }
  closedir(d);
  return empty;
}
int gen_dir_is_empty2(const char *dir) { return gen_dir_is_empty(dir); }

int gen_is_scratch_name(const char *name) {
  if (!name) return 0;
  return strcmp(name, ".") == 0 || strcmp(name, "kzt.log") == 0 ||
         strcmp(name, ".svn") == 0;
}

// ---------------------------------------------------------------------------
// Temporary names

gen_tmpdir_fn gen_tmpdir_hook = gen_tmpdir_default;

// A call with NULL reuses the cached pick. A call with a directory picks again, and that pick then
// serves later NULL calls. TMP and TEMP come before dir: with a usable TMP, passing "/work" still
// gives TMP.
const char *gen_tmpdir_default(const char *dir) {
  if (tmpdir_cached && !dir) return tmpdir_cached;
  // Frees the text that earlier calls returned, so callers must not hold on to it across a call
  // that picks again.
  gen_free_and_null(&tmpdir_cached);
  const char *pick = nullptr;
  const char *tmp = getenv("TMP");
  const char *temp = getenv("TEMP");
  const char *tmpdir = getenv("TMPDIR");
  if (env_dir_usable(tmp)) {
    pick = tmp;
  } else if (env_dir_usable(temp)) {
    pick = temp;
  } else if (dir && env_dir_usable(dir)) {
    pick = dir;
  } else if (env_dir_usable(tmpdir)) {
    // TMPDIR is tried after the caller's directory, unlike TMP and TEMP.
    pick = tmpdir;
  } else if (gen_access_direct(P_tmpdir, W_OK | X_OK) == 0) {
    pick = P_tmpdir;
  } else {
    pick = ".";
  }
  tmpdir_cached = gen_strdup(pick);
  return tmpdir_cached;
}

void gen_tmpdir_reset(void) { gen_free_and_null(&tmpdir_cached); }

int gen_tmpnam_counter(void) { return tmp_counter; }
// The counter is raised before use: after setting 41 the next number tried is 42, written "1a".
void gen_tmpnam_set_counter(int value) { tmp_counter = value; }

namespace {

// A path buffer with room for the numbering written over its base name.
char *path_with_room(const char *dir, const char *name, bool add_dot) {
  char *j = gen_pathjoin(dir, name);
  if (!j) return nullptr;
  size_t l = strlen(j);
  // The numbering takes at most four digits, a dot and a terminator, so 16 spare bytes are enough
  // even over a very short base name.
  char *p = static_cast<char *>(gen_hook_calloc(l + 16, 1));
  memcpy(p, j, l + 1);
  gen_hook_free(j);
  // The extension is joined without its own dot, so the base has to end in one: "foo" becomes
  // "foo." and with "c" gives "foo.c".
  if (add_dot && (l == 0 || p[l - 1] != '.')) {
    p[l] = '.';
    p[l + 1] = 0;
  }
  return p;
}

// Writes path + ext into out (size < 0: unchecked); false when it does
// not fit.
bool put_name(char *out, long size, const char *path, const char *ext) {
  size_t pl = strlen(path), el = ext ? strlen(ext) : 0;
  // The 1 is for the terminator: a path of 10 and an extension of 3 need a size of at least 14.
  if (size >= 0 && pl + el + 1 > static_cast<size_t>(size)) return false;
  memcpy(out, path, pl);
  if (el) memcpy(out + pl, ext, el);
  out[pl + el] = 0;
  return true;
}

// Finds up to three names that don't exist at the time of the check, and returns the first or
// NULL. No file is created, so a name can still be taken before the caller uses it. The second
// name goes into the alternative directory if one is set; the third shares the first one's
// directory.
char *tmpnam_core_sized(const char *dir, char *out1, long size1, const char *ext1,
                        char *out2, long size2, const char *ext2, char *out3,
                        long size3, const char *ext3) {
  // Both "c" and ".c" are accepted, since the path built below already ends in a dot.
  ext1 = skip_dot(ext1);
  ext2 = skip_dot(ext2);
  ext3 = skip_dot(ext3);
  // Taken and cleared before anything can fail, so the alternative directory can't leak into a
  // later, unrelated call.
  const char *alt = alt_dir;
  alt_dir = nullptr;
  char *path1 = nullptr, *path2 = nullptr;
  size_t at1 = 0, at2 = 0;
  bool first_as_is = false;
  // A base name from the environment is tried unchanged first. If it is taken, the numbering
  // replaces the whole base name, so "build." becomes "1." when the counter is 1.
  const char *builder = getenv("BUILDER_TEMPORARY_NAME");
  if (builder && *builder) {
    path1 = path_with_room(dir, builder, true);
    // The second name gets its '.' as well, or its extension would run
    // into the base name.
    path2 = alt ? path_with_room(alt, builder, true) : path1;
    if (!path1 || !path2) goto done;
    at1 = static_cast<size_t>(gen_basename(path1) - path1);
    at2 = static_cast<size_t>(gen_basename(path2) - path2);
    first_as_is = true;
  } else {
    path1 = path_with_room(dir, kTemplate, false);
    // Without an alternative directory both pointers share one buffer. The tests of path2 against
    // path1 below keep it from being numbered or freed twice.
    path2 = alt ? path_with_room(alt, kTemplate, false) : path1;
    if (!path1 || !path2) goto done;
    at1 = static_cast<size_t>(gen_basename(path1) - path1) + 3;
    at2 = static_cast<size_t>(gen_basename(path2) - path2) + 3;
    unsigned pid = static_cast<unsigned>(gen_getpid());
    // Seven digits of 5 bits, highest first, cover the whole 32-bit id: 1234 is written as
    // "000016i".
    for (int shift = 30, k = 0; shift >= 0; shift -= 5, k++) {
      char c = kBase32[(pid >> shift) & 31];
      path1[at1 + k] = c;
      path2[at2 + k] = c;
    }
    at1 += 7;
    at2 += 7;
  }
  {
    // Names that weren't asked for count as done. A missing out1 is different: it is allocated in
    // the loop and returned.
    bool ok1 = false, ok2 = out2 == nullptr, ok3 = out3 == nullptr;
    bool own1 = false;
    long tries = 0;
    bool numbered = !first_as_is;
    for (;;) {
      if (numbered) {
        // Gives up after 1048575 numbered tries, as many as the counter has values.
        if (++tries > 0xfffff) break;
        if (++tmp_counter > 0xfffff) tmp_counter = 1;
        char digits[8];
        int nd = 0;
        bool lead = true;
        for (int shift = 15; shift >= 0; shift -= 5) {
          int d = (tmp_counter >> shift) & 31;
          // Drops leading zeros but keeps the last digit: 1 gives "1" and 32 gives "10".
          if (lead && d == 0 && shift > 0) continue;
          lead = false;
          digits[nd++] = kBase32[d];
        }
        digits[nd++] = '.';
        digits[nd] = 0;
        // Copies the terminator too, which cuts off what is left of the template: process 1234 and
        // counter 1 give "vk_000016i1.".
        memcpy(path1 + at1, digits, static_cast<size_t>(nd) + 1);
        if (path2 != path1) memcpy(path2 + at2, digits, static_cast<size_t>(nd) + 1);
      }
      numbered = true;
      // A name once accepted isn't built again when a later one turns out to be taken, so the
      // names of one call may carry different numbers.
      if (!ok1) {
        if (!out1) {
          // Allocated once and reused on later rounds, whose numbers may have more digits; the 16
          // spare bytes cover that growth.
          size_t need = strlen(path1) + (ext1 ? strlen(ext1) : 0) + 16;
          // A name handed back is freed by its caller through the free hook.
          out1 = static_cast<char *>(gen_hook_calloc(need, 1));
          if (!out1) break;
          size1 = static_cast<long>(need);
          own1 = true;
        }
        if (!put_name(out1, size1, path1, ext1)) break;
        if (gen_exists(out1)) continue;
        ok1 = true;
      }
      if (!ok2) {
        if (!put_name(out2, size2, path2, ext2)) break;
        if (gen_exists(out2)) continue;
        ok2 = true;
      }
      if (!ok3) {
        if (!put_name(out3, size3, path1, ext3)) break;
        if (gen_exists(out3)) continue;
        ok3 = true;
      }
      break;
    }
    if (!(ok1 && ok2 && ok3)) {
      // Frees just the buffer made here. One passed in stays with the caller, though its contents
      // may have been overwritten.
      if (own1) gen_hook_free(out1);
      out1 = nullptr;
    }
  }
done:
  if (path2 && path2 != path1) gen_hook_free(path2);
  if (path1) gen_hook_free(path1);
  if (!path1 || !path2) return nullptr;
  return out1;
}

}  // namespace

// Uses dir as given, without asking gen_tmpdir_hook. The -1 sizes turn the length checks off, so
// the caller's buffers must have room for the full names.
char *gen_tmpnam_core(const char *dir, char *out1, const char *ext1,
                      char *out2, const char *ext2, char *out3,
                      const char *ext3) {
  return tmpnam_core_sized(dir, out1, -1, ext1, out2, -1, ext2, out3, -1, ext3);
}

// The hook has the last word on the directory. With the default one, dir is just a candidate.
char *gen_tmpnam3(const char *dir, char *out1, const char *ext1, char *out2,
                  const char *ext2, char *out3, const char *ext3) {
  return gen_tmpnam_core(gen_tmpdir_hook(dir), out1, ext1, out2, ext2, out3, ext3);
}

char *gen_tmpnam(const char *dir, char *buf, const char *ext) {
  return gen_tmpnam3(dir, buf, ext, nullptr, nullptr, nullptr, nullptr);
}

char *gen_tmpnam_sized(const char *dir, char *buf, int size, const char *ext) {
  // Not even the terminator would fit. With buf NULL the size is ignored and the name is
  // allocated.
  if (buf && size < 1) return nullptr;
  return tmpnam_core_sized(gen_tmpdir_hook(dir), buf, buf ? size : -1, ext, nullptr, -1,
                           nullptr, nullptr, -1, nullptr);
}

char *gen_tmpnam_alt(const char *dir, char *buf, const char *ext,
                     const char *alt, const char *ext2) {
  const char *builder = getenv("BUILDER_TEMPORARY_NAME");
  // Adds up both possible base names, although one is used, plus 32 bytes for the separator,
  // digits, dot and terminator.
  size_t need = (alt ? strlen(alt) : 0) + sizeof kTemplate + (ext2 ? strlen(ext2) : 0) +
                (builder ? strlen(builder) : 0) + 32;
  char *second = static_cast<char *>(gen_hook_calloc(need, 1));
  // The hook runs before alt_dir is set, so a name made inside a replacement hook can't use up the
  // alternative directory.
  const char *tdir = gen_tmpdir_hook(dir);
  alt_dir = alt;
  char *r = tmpnam_core_sized(tdir, buf, -1, ext, second, static_cast<long>(need), ext2,
                              nullptr, -1, nullptr);
  // The second name just takes part in the search for free names; the caller gets the first.
  gen_hook_free(second);
  return r;
}

// Goes straight to the file's own directory; the temporary-directory hook is asked only when file
// is NULL.
char *gen_tmpnam_beside(const char *file, const char *ext) {
  if (!file) return gen_tmpnam3(nullptr, nullptr, ext, nullptr, nullptr, nullptr, nullptr);
  char *d = gen_dirname(file);
  char *r = gen_tmpnam_core(d, nullptr, ext, nullptr, nullptr, nullptr, nullptr);
  if (d) gen_hook_free(d);
  return r;
}

char *gen_tempdir_name(const char *dir) {
  char base[16];
  // Uses the low 16 bits of the process id: 70000 is 0x11170 and gives "vk1170aa".
  snprintf(base, sizeof base, "vk%04Xaa", static_cast<unsigned>(gen_getpid()) & 0xffffu);
  char *p = gen_pathjoin(gen_tmpdir_hook(dir), base);
  if (!p) return nullptr;
  size_t l = strlen(p);
  gen_stat_t st;
  // Steps through a to z and then 0 to 9; a result of 0 means the character has run out. Two such
  // characters give 36 * 36 = 1296 names.
  auto step = [](char c) -> char {
    if (c == 'z') return '0';
    if (c == '9') return 0;
    return static_cast<char>(c + 1);
  };
  // Any failure of gen_stat is taken to mean that the name is free.
  while (gen_stat(p, &st) == 0) {
    char n = step(p[l - 1]);
    if (n) {
      p[l - 1] = n;
      continue;
    }
    char m = step(p[l - 2]);
    if (!m) {
      gen_hook_free(p);
      return nullptr;
    }
    // Carries into the character before it: after "a9" comes "ba".
    p[l - 2] = m;
    p[l - 1] = 'a';
  }
  return p;
}

char *gen_mktempdir(const char *dir, int mode) {
  char *n = gen_tempdir_name(dir);
  if (!n) return nullptr;
  // mkdir refuses an existing name, so a returned directory was made by this call. If another
  // process took the name first, the result is NULL and no other name is tried.
  if (gen_mkdir_raw(n, mode) == 0) return n;
  gen_hook_free(n);
  return nullptr;
}

int gen_mkstemp(char *tmpl) { return gen_mkstemps(tmpl, 0); }

// Writes the name into tmpl, which must be writable. For "/tmp/aXXXXXX.c" with a suffix length of
// 2, l is 12 and positions 6 to 11 are replaced.
int gen_mkstemps(char *tmpl, int suffixlen) {
  if (!tmpl || suffixlen < 0 || strlen(tmpl) < static_cast<size_t>(suffixlen)) {
    errno = EINVAL;
    return -1;
  }
  // The run of X's ends where the kept suffix begins.
  size_t l = strlen(tmpl) - static_cast<size_t>(suffixlen);
  size_t nx = 0;
  while (nx < l && tmpl[l - 1 - nx] == 'X') nx++;
  // Six is the least; a longer run of X's is replaced in full.
  if (nx < 6) {
    errno = EINVAL;
    return -1;
  }
  // Filled once from the clock and process id, then carried on from call to call, so calls in the
  // same instant still get different sequences.
  static unsigned long long seed = 0;
  if (!seed) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    seed = (static_cast<unsigned long long>(ts.tv_nsec) << 20) ^
           static_cast<unsigned long long>(ts.tv_sec) ^
           (static_cast<unsigned long long>(getpid()) << 40);
  }
  static const char chars[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  int fd = -1;
  for (int tries = 0; tries < 3 && fd < 0; tries++) {
    for (size_t i = l - nx; i < l; i++) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      // Uses the upper bits because the low bits of this kind of generator repeat quickly. The 1
      // leaves out the terminator, so 62 characters are in play.
      tmpl[i] = chars[(seed >> 33) % (sizeof chars - 1)];
    }
    // A name that is taken, by a file or by a link planted there, is
    // never opened.
    fd = open(tmpl, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Puts the X's back for the next try, and after the last failure the caller has its template
    // unchanged.
    if (fd < 0) memset(tmpl + (l - nx), 'X', nx);
  }
  return fd;
}

FILE *gen_mkstemp_stream(char *tmpl, const char *mode) {
  return gen_mkstemps_stream(tmpl, 0, mode);
}

// On success the stream owns the descriptor and tmpl holds the chosen name, which the caller needs
// to remove the file later.
FILE *gen_mkstemps_stream(char *tmpl, int suffixlen, const char *mode) {
  int fd = gen_mkstemps(tmpl, suffixlen);
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, mode ? mode : "w+");
  if (!f) close(fd);
  return f;
}

// ---------------------------------------------------------------------------
// File tests and attributes

int gen_exists(const char *path) {
  // Callers can probe for a file in the middle of handling an error without losing errno.
  int e = errno;
  int r = gen_vp_access(path, 0) == 0 ? 1 : 0;
  errno = e;
  return r;
}

// Three results: 1 for a directory, 0 for anything else or a missing path, -1 for NULL or empty
// text. Since -1 is true in a plain condition, callers compare with 1 or 0.
int gen_isdir(const char *path) {
  if (!path || !*path) return -1;
  char *p = dir_test_path(path);
  gen_stat_t st;
  int r = 0;
  // The top four mode bits hold the type: a directory with mode 040755 is 0x41ED, which leaves
  // 0x4000.
  if (gen_stat(p, &st) == 0) r = (st.mode & 0xF000) == 0x4000 ? 1 : 0;
  gen_hook_free(p);
  return r;
}

int gen_isdir_in(const char *dir, const char *name) {
  char *p = gen_pathjoin_rel(dir, name);
  int r = gen_isdir(p);
  if (p) gen_hook_free(p);
  return r;
}

// Returns 1 for a non-directory, 0 for a directory and -1 when nothing is found. Permission to
// execute is not tested.
int gen_exec_exists(const char *path) {
  if (!path || !*path) return -1;
  struct stat s;
  // The name as given first; then, without an extension, the ".exe" form.
  if (::stat(path, &s) != 0) {
    // A name that already has an extension isn't tried with a second one.
    if (gen_get_ext(path)) return -1;
    char *exe = gen_strcat2(path, ".exe");
    int r = ::stat(exe, &s);
    gen_hook_free(exe);
    if (r != 0) return -1;
  }
  return S_ISDIR(s.st_mode) ? 0 : 1;
}

int gen_islink(const char *path) {
  if (!path) return 0;
  struct stat s;
  // The link itself is examined, so one whose target is missing still counts.
  return lstat(path, &s) == 0 && S_ISLNK(s.st_mode) ? 1 : 0;
}

int gen_readlink(const char *path, char *buf, int size) {
  if (!path || !buf || size < 1) return -1;
  // readlink adds no terminator, so one byte is held back for it. A longer target is cut: with
  // size 5, "abcdef" gives "abcd" and 4.
  ssize_t n = readlink(path, buf, static_cast<size_t>(size) - 1);
  if (n < 0) return -1;
  buf[n] = 0;
  return static_cast<int>(n);
}

int gen_readlink_stub(const char *, char *, int) { return -1; }

// A missing a gives -1, whatever b is; a missing b makes a the newer one. Times are whole seconds,
// and equal ones give 0.
int gen_newer_file(const char *a, const char *b) {
  gen_stat_t sa, sb;
  if (gen_stat(a, &sa) != 0) return -1;
  if (gen_stat(b, &sb) != 0) return 1;
  return sa.mtime > sb.mtime ? 1 : 0;
}

int gen_newer_than(const char *path, time_t t) {
  gen_stat_t st;
  if (gen_stat(path, &st) != 0) return -1;
  return st.mtime > static_cast<int64_t>(t) ? 1 : 0;
}

int gen_set_times(const char *path, time_t atime, time_t mtime, int now) {
  if (!path) return -1;
  // A NULL record sets both times to the present; atime and mtime are then ignored.
  if (now) return utime(path, nullptr);
  struct utimbuf u;
  u.actime = atime;
  u.modtime = mtime;
  return utime(path, &u);
}

// errno is put back even after a failure, so the return value is the one sign of it.
int gen_copy_times(const char *from, const char *to) {
  int e = errno;
  gen_stat_t st;
  int r = -1;
  if (gen_stat(from, &st) == 0)
    r = gen_set_times(to, static_cast<time_t>(st.atime), static_cast<time_t>(st.mtime), 0);
  errno = e;
  return r;
}

int64_t gen_file_size32(const char *path) {
  gen_stat_t st;
  if (gen_vp_stat(path, &st) != 0) return -1;
  // A file of 4294967297 bytes gives 1. Masking also keeps a real size from looking like the -1
  // for failure.
  return static_cast<int64_t>(st.size & 0xFFFFFFFFll);
}

// Different base names settle the matter without touching the disk, so two hard links with
// different names count as different here; gen_samefile_full finds them equal.
int gen_samefile(const char *a, const char *b) {
  const char *ba = gen_basename(a), *bb = gen_basename(b);
  if (ba && bb && *ba && *bb && !gen_strequal(ba, bb)) return 0;
  return gen_samefile_full(a, b);
}

int gen_samefile_full(const char *a, const char *b) {
  if (!a || !b) return (!a && !b) ? 1 : 0;
  // Existing files are the same exactly when device and inode agree.
  struct stat sa, sb;
  if (::stat(a, &sa) == 0 && ::stat(b, &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino ? 1 : 0;
  // Reached when at least one file can't be examined, so from here the names are compared: first
  // as given, then as full paths without one trailing separator, so that "/a/b/" equals "/a/b".
  if (gen_strequal(a, b)) return 1;
  char *fa = gen_fullpath(a), *fb = gen_fullpath(b);
  int r = 0;
  if (fa && fb) {
    size_t la = strlen(fa), lb = strlen(fb);
    if (la > 0 && is_sep(fa[la - 1])) fa[--la] = 0;
    if (lb > 0 && is_sep(fb[lb - 1])) fb[--lb] = 0;
    r = la == lb && gen_strequal(fa, fb) ? 1 : 0;
  }
  if (fa) gen_hook_free(fa);
  if (fb) gen_hook_free(fb);
  return r;
}

// Returns 0 for equal contents, 1 for different ones and -1 when a file can't be opened or read to
// its end.
int gen_compare_files(const char *a, const char *b) {
  const char *names[2] = {a, b};
  int fds[2] = {-1, -1};
  gen_stat_t st[2];
  for (int i = 0; i < 2; i++) {
    // The open is part of the condition, so fds[1] is never open when this branch is taken, and
    // closing fds[0] is enough.
    if (gen_stat(names[i], &st[i]) != 0 || (fds[i] = gen_open(names[i], O_RDONLY, 0)) < 0) {
      gen_error("Could not open file: %s", names[i] ? names[i] : "(null)");
      if (fds[0] >= 0) close(fds[0]);
      return -1;
    }
  }
  int result = 0;
  if (st[0].size != st[1].size) {
    result = 1;
  } else {
    // Static, so all calls share the buffers and must not overlap.
    static char ba[8192], bb[8192];
    for (;;) {
      int64_t na = read_retry(fds[0], ba, sizeof ba);
      if (na < 0) {
        result = -1;
        break;
      }
      if (na == 0) break;
      int64_t got = 0;
      // A read may return less than was asked. If the second file gives 4096 and then 4096 against
      // 8192 from the first, the pieces are gathered before comparing.
      while (got < na) {
        int64_t nb = read_retry(fds[1], bb + got, static_cast<uint64_t>(na - got));
        if (nb <= 0) break;
        got += nb;
      }
      // The sizes were equal at the start, so a second file that ends early is treated as an
      // error, not a difference.
      if (got < na) {
        result = -1;
        break;
      }
      if (memcmp(ba, bb, static_cast<size_t>(na)) != 0) {
        result = 1;
        break;
      }
    }
  }
  close(fds[0]);
  close(fds[1]);
  return result;
}

// Returns the permission bits, or 0 when the file can't be examined. A cell that is already
// non-zero is left alone; an empty one gets the mode, or 0664 if there is none.
int gen_getmode(const char *path, int *cell) {
  gen_stat_t st;
  int mode = 0;
  bool ok = gen_stat(path, &st) == 0;
  if (ok) mode = static_cast<int>(st.mode & 07777);
  if (cell && *cell == 0) *cell = ok ? mode : 0664;
  return mode;
}

namespace {
// Returns the mode from before the change, so a caller can put it back as gen_remove and gen_touch
// do. A mode of 0 means that the file's present one is read first. Bits are cleared before others
// are set.
int chmod_change(const char *path, int mode, int clear, int set) {
  if (!path) return 0;
  if (mode == 0) mode = gen_getmode(path, nullptr);
  chmod(path, static_cast<mode_t>((mode & ~clear) | set));
  return mode;
}
}  // namespace

int gen_chmod_noread(const char *path, int mode) { return chmod_change(path, mode, 0444, 0); }
int gen_chmod_nowrite(const char *path, int mode) { return chmod_change(path, mode, 0222, 0); }
int gen_chmod_addread(const char *path, int mode) { return chmod_change(path, mode, 0, 0440); }
int gen_chmod_addwrite(const char *path, int mode) { return chmod_change(path, mode, 0, 0220); }
int gen_chmod_exec(const char *path) { return chmod_change(path, 0, 0, 0110); }
int gen_chmod_rw(const char *path, int mode) { return chmod_change(path, mode, 0, 0660); }
// Takes writing from group and others and gives it to the owner: 0464 becomes 0444 and then 0644.
int gen_chmod_owner_write(const char *path, int mode) {
  return chmod_change(path, mode, 0022, 0200);
}

int gen_chmod_as_created(const char *path) {
  if (!path) return -1;
  // The umask can only be read by setting it; it is put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  // With a umask of 022 this is 0644, what a file created with 0666 would get.
  const mode_t mode = 0666 & ~mask;
  return chmod(path, mode) == 0 ? static_cast<int>(mode) : -1;
}

// The destination comes first, unlike in the copy functions. A source that can't be examined gives
// 0 and leaves the destination as it is.
int gen_copy_mode(const char *to, const char *from) {
  int mode = gen_getmode(from, nullptr);
  if (mode && to) chmod(to, static_cast<mode_t>(mode));
  return mode;
}

// ---------------------------------------------------------------------------
// Creating, removing, moving and copying

int gen_mkdir_raw(const char *path, int) {
  if (!path) return -1;
  return mkdir(path, 0777);
}

int gen_mkdir(const char *path, int mode) {
  if (!path || !*path) return -1;
  char *p = dir_test_path(path);
  int r = gen_mkdir_raw(p, mode);
  // A directory that is already there counts as success; a file of that name does not.
  if (r != 0 && errno == EEXIST) r = gen_isdir(p) == 1 ? 0 : -1;
  gen_hook_free(p);
  return r;
}

int gen_mkdir_p(const char *path, int mode) {
  if (!path) return -1;
  char *parent = gen_dirname(path);
  // The result for the parents is not looked at, because the final gen_mkdir fails if one is
  // missing. The recursion ends at an existing directory or where a path is its own parent.
  if (parent && strcmp(parent, path) != 0 && gen_isdir(parent) < 1) gen_mkdir_p(parent, mode);
  if (parent) gen_hook_free(parent);
  return gen_mkdir(path, mode);
}

// Returns 1 for success and 0 for failure, the reverse of gen_mkdir_p, and makes nothing below a
// parent that failed. An empty path counts as present.
int gen_mkdir_all(const char *path, int mode) {
  if (!path || !*path || gen_isdir(path) == 1) return 1;
  char *parent = gen_dirname(path);
  int up = 1;
  if (parent && strcmp(parent, path) != 0) up = gen_mkdir_all(parent, mode);
  if (parent) gen_hook_free(parent);
  return up == 1 && gen_mkdir(path, mode) == 0 ? 1 : 0;
}

int gen_remove(const char *path) {
  // Refuses directories, and also NULL and empty paths, for which gen_isdir gives -1.
  if (gen_isdir(path) != 0) return -1;
  if (gen_vp_remove(path) == 0) return 0;
  // The file may be refusing removal because of its mode, so reading and writing are added for a
  // second try. If that fails too, the old mode is put back.
  int prev = gen_chmod_rw(path, 0);
  int r = gen_vp_remove(path);
  if (r != 0) {
    int e = errno;
    if (prev) chmod(path, static_cast<mode_t>(prev));
    errno = e;
  }
  return r;
}

int gen_remove_tree(const char *dir, int remove_dir) {
  if (!dir || !*dir) return -1;
  // A link named as the tree is removed itself; what it points to is
  // outside the tree.
  if (gen_islink(dir)) return remove_dir ? gen_vp_remove(dir) : 0;
  gen_dir_iter it;
  if (gen_dir_open(&it, dir)) {
    while (const char *n = gen_dir_next(&it)) {
      // Links are tested before directories, so the link goes and its target stays.
      if (gen_islink(it.path)) {
        gen_vp_remove(it.path);
      } else if (it.is_dir) {
        if (strcmp(n, ".") != 0 && strcmp(n, "..") != 0) gen_remove_tree(it.path, 1);
      } else {
        gen_remove(it.path);
      }
    }
    gen_dir_close(&it);
  }
  // Failures inside the tree aren't passed up, but whatever is left makes rmdir fail. With
  // remove_dir 0 the result is 0 in any case.
  return remove_dir ? rmdir(dir) : 0;
}

int gen_remove_tree_contents(const char *dir) { return gen_remove_tree(dir, 0); }

namespace {
int remove_matching(const char *dir, const char *ext, const char *k1, const char *k2,
                    const char *k3) {
  gen_dir_iter it;
  if (!gen_dir_open(&it, dir)) return 0;
  // Subdirectories, dots and version-control directories are skipped; nothing below dir is
  // entered.
  gen_dir_set_options(&it, 1, 1, 1);
  if (ext) gen_dir_set_filter(&it, 0, ext);
  while (gen_dir_next(&it)) {
    const char *p = it.path;
    // The names to keep are compared with the joined path, not with the bare file name. NULL ones
    // are ignored.
    if ((k1 && gen_path_equal(p, k1)) || (k2 && gen_path_equal(p, k2)) ||
        (k3 && gen_path_equal(p, k3)))
      continue;
    gen_remove(p);
  }
  gen_dir_close(&it);
  return 0;
}
}  // namespace

int gen_remove_files_except(const char *dir, const char *keep1,
                            const char *keep2, const char *keep3) {
  return remove_matching(dir, nullptr, keep1, keep2, keep3);
}

int gen_remove_files_ext(const char *dir, const char *ext) {
  // A NULL extension would switch the filter off in remove_matching and so remove all the files.
  if (!ext) return 0;
  return remove_matching(dir, ext, nullptr, nullptr, nullptr);
}

int gen_remove_files(const char *dir) {
  return remove_matching(dir, nullptr, nullptr, nullptr, nullptr);
}

int gen_rename(const char *from, const char *to) {
  // The destination may be missing or a file, but not a directory. A missing source passes this
  // test and fails in rename, which sets errno.
  if (!to || gen_isdir(to) == 1 || gen_isdir(from) != 0) return -1;
  if (::rename(from, to) == 0) return 0;
  int e = errno;
  // Replacing is rename's own job; only a destination that refuses to be
  // replaced is removed first, and only when the source is really there.
  struct stat s;
  if ((e == EEXIST || e == EACCES || e == EPERM) && lstat(from, &s) == 0 &&
      lstat(to, &s) == 0) {
    gen_remove(to);
    return ::rename(from, to);
  }
  // Other errors, such as a destination on another file system, leave both files alone, and
  // gen_move_file can then copy.
  errno = e;
  return -1;
}

int gen_move_file(const char *from, const char *to) {
  if (gen_rename(from, to) == 0) return 0;
  int r = gen_copy_file(from, to);
  // The source goes only after a complete copy, and the result is that of the copy.
  if (r == 0) gen_remove(from);
  return r;
}

int gen_move_files(const char *dir, const char *dest, const char *ext) {
  gen_dir_iter it;
  if (!gen_dir_open(&it, dir)) return 0;
  gen_dir_set_options(&it, 1, 1, 1);
  // NULL and "*" both mean all files. Subdirectories stay where they are.
  if (ext && strcmp(ext, "*") != 0) gen_dir_set_filter(&it, 0, ext);
  while (const char *n = gen_dir_next(&it)) {
    char *to = gen_pathjoin(dest, n);
    // One failed move doesn't stop the others, and the function still returns 0.
    gen_move_file(it.path, to);
    if (to) gen_hook_free(to);
  }
  gen_dir_close(&it);
  return 0;
}

int gen_copy_file_raw(const char *from, const char *to) {
  int in = gen_open(from, O_RDONLY, 0);
  if (in < 0) return -1;
  int out = gen_creat(to, 0666);
  if (out < 0) {
    close(in);
    return -1;
  }
  return copy_and_close(in, out, to);
}

int gen_copy_file_mode(const char *from, const char *to) {
  int r = gen_copy_file_raw(from, to);
  if (r == 0) gen_copy_mode(to, from);
  return r;
}

int gen_copy_file_replace(const char *from, const char *to) {
  int in = gen_open(from, O_RDONLY, 0);
  if (in < 0) {
    if (errno == 0) errno = ENOENT;
    return -1;
  }
  int out = gen_creat(to, 0666);
  if (out < 0) {
    // A destination that can't be opened for writing, such as a read-only file, is removed and
    // made anew.
    gen_remove(to);
    out = gen_creat(to, 0666);
    if (out < 0) {
      int e = errno;
      close(in);
      // Makes sure that a failure never leaves errno at 0, which would read as success.
      errno = e ? e : EPERM;
      return -1;
    }
  }
  if (copy_and_close(in, out, to) != 0) return -1;
  gen_copy_mode(to, from);
  return 0;
}

int gen_touch(const char *path) {
  if (!path) return -1;
  // O_EXCL makes this open succeed only for a new file. An existing one gives EEXIST, and then
  // just its times change, not its contents.
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    close(fd);
    return 0;
  }
  if (errno != EEXIST) return -1;
  errno = 0;
  int r = utime(path, nullptr);
  if (r != 0 && errno == EACCES) {
    // Adds reading and writing for one more try and then puts the old mode back; errno is that of
    // the second utime.
    int prev = gen_chmod_rw(path, 0);
    r = utime(path, nullptr);
    int e = errno;
    if (prev) chmod(path, static_cast<mode_t>(prev));
    errno = e;
  }
  return r;
}

// ---------------------------------------------------------------------------
// Stream and descriptor wrappers

FILE *gen_safe_fopen(const char *path, const char *desc, const char *mode) {
  const char *purpose = "input";
  bool append = false;
  // The first 'r', 'w' or 'a' decides the word used in the message, so "r+" is reported as input.
  for (const char *m = mode ? mode : ""; *m; m++) {
    if (*m == 'r') break;
    if (*m == 'w' || *m == 'a') {
      purpose = "output";
      append = *m == 'a';
      break;
    }
  }
  FILE *f = nullptr;
  // Opening a directory for reading can succeed on Linux and fail only at the first read, so it is
  // turned away here with a clear error.
  if (path && gen_isdir(path) == 1) {
    errno = EISDIR;
  } else {
    f = gen_fopen(path, mode);
    // Places the stream at the end at once, so that its position is the file's length before the
    // first write.
    if (f && append) gen_fseek64(f, 0, SEEK_END);
  }
  if (!f) {
    if (desc)
      gen_perror_exit(1, "Unable to open %s '%s' for %s", desc, path ? path : "(null)",
                      purpose);
    else
      gen_perror_exit(1, "Unable to open %s for %s", path ? path : "(null)", purpose);
  }
  return f;
}

int64_t gen_safe_fread(const char *name, void *buf, uint64_t size,
                       uint64_t count, FILE *stream) {
  if (!buf) {
    gen_error("internal: null buffer passed to gen_safe_fread");
    return -1;
  }
  size_t n = fread(buf, size, count, stream);
  // Reports only when not one element was read, which includes the end of the file. If 10 are
  // asked for and 4 arrive, 4 is returned without a message.
  if (n < 1) read_failed(name);
  return static_cast<int64_t>(n);
}

void *gen_safe_fread_block(const char *name, FILE *stream, void *buf,
                           uint64_t size) {
  // A buffer made here passes to the caller, and it is returned even after a failed read.
  if (!buf) buf = gen_hook_calloc(1, size ? size : 1);
  // The block is read as one element, so anything less than the whole of it is reported.
  if (fread(buf, size, 1, stream) < 1) read_failed(name);
  return buf;
}

int64_t gen_safe_fwrite(const char *name, const void *buf, uint64_t size,
                        uint64_t count, FILE *stream) {
  size_t n = fwrite(buf, size, count, stream);
  // Unlike a short read, a short write is always reported; the count returned tells how much got
  // through.
  if (n < count) {
    if (name)
      gen_perror("Error writing to '%s'", name);
    else
      gen_perror("Error writing to file");
  }
  return static_cast<int64_t>(n);
}

int gen_safe_fclose(const char *name, const char *desc, FILE *stream) {
  // Built before the close for use in either message: "log" and "a.txt" give "log 'a.txt'".
  char *text = desc ? gen_strcat4(desc, " '", name, "'") : gen_strdup(name ? name : "");
  int r;
  if (!stream) {
    gen_error("Attempt to close NULL file %s", text);
    r = -1;
  } else {
    // Closing writes out what is still buffered, so a full disk may show up here first.
    r = fclose(stream);
    if (r != 0) gen_perror("Error closing %s", text);
  }
  gen_hook_free(text);
  return r;
}

int gen_safe_fseek(const char *name, FILE *stream, int offset, int origin) {
  int r = fseek(stream, offset, origin);
  if (r < 0) {
    if (name)
      gen_perror_exit(1, "seek failed to %d in '%s'", offset, name);
    else
      gen_perror_exit(1, "seek failed to %d in file", offset);
  }
  return r;
}

int gen_safe_fseek64(const char *name, FILE *stream, int64_t offset,
                     int origin) {
  // Takes the full 64-bit offset, where gen_safe_fseek is limited to an int.
  int r = gen_fseek64(stream, offset, origin);
  if (r < 0) {
    if (name)
      gen_perror_exit(1, "seek failed to 0x%I64x in '%s'", offset, name);
    else
      gen_perror_exit(1, "seek failed to 0x%I64x in file", offset);
  }
  return r;
}

// Like gen_write, keeps the low 32 bits of count: 0x100001000 asks for 4096 bytes. Fewer may
// arrive, so callers go by the result, as gen_compare_files does.
int64_t gen_read(int fd, void *buf, uint64_t count) {
  if (count > 0xFFFFFFFFu) {
    gen_error("gen_read(): count exceeds unsigned 32-bit range");
    count &= 0xFFFFFFFFu;
  }
  return static_cast<int64_t>(::read(fd, buf, static_cast<size_t>(count)));
}
