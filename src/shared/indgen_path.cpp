// Path texts: joins, normalisation, tests, relative paths and extensions.
#include "gen_path.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "gen_host.h"
#include "gen_mem.h"
#include "gen_str.h"

namespace {

// Shared by the joins and the normalisation for the separators they write. Reading is not
// affected: both slashes are accepted whatever is set here.
char native_sep = '/';

inline bool is_sep(char c) { return c == '/' || c == '\\'; }
// The colon counts as well, so that the "c:" of "c:name" is seen as a directory part.
inline bool is_sep_colon(char c) { return c == '/' || c == '\\' || c == ':'; }
inline bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Folds ASCII letters only, so the result does not depend on the locale.
inline char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
// Case-insensitive comparison that also takes '\\' as '/'.
inline bool same_path_char(char a, char b) {
  if (a == '\\') a = '/';
  if (b == '\\') b = '/';
  return fold(a) == fold(b);
}

// len leaves out the closing zero, which is added here. The block is cleared, so the text is
// terminated from the start.
char *alloc_text(size_t len) {
  return static_cast<char *>(gen_hook_calloc(len + 1, 1));
}

// Removes n characters at p, shifting the rest of the string left.
void cut(char *p, size_t n) { memmove(p, p + n, strlen(p + n) + 1); }

// Case-insensitive prefix length test: dir is a prefix of p.
bool has_prefix_nocase(const char *p, const char *dir, size_t n) {
  // The test on p[i] stops at the end of p, so p may be shorter than n. What follows the prefix is
  // left for the caller to check.
  for (size_t i = 0; i < n; i++) {
    if (p[i] == 0 || fold(p[i]) != fold(dir[i])) return false;
  }
  return true;
}

// Lets callers give an extension as "c" or ".c". Null passes through and keeps its meaning of no
// extension.
const char *skip_dot(const char *ext) {
  return (ext && *ext == '.') ? ext + 1 : ext;
}

// Last '.' of the base name of p, or NULL.
const char *last_dot_of_base(const char *p) {
  // Searching the base name keeps a dot in a directory from counting, as in "a.b/c".
  const char *base = gen_basename(p);
  return base ? strrchr(base, '.') : nullptr;
}

}  // namespace

char gen_path_separator(void) { return native_sep; }

void gen_set_path_separator(int c) {
  // Other values are ignored and the current separator stays.
  if (c == '/' || c == '\\') native_sep = static_cast<char>(c);
}

// ---------------------------------------------------------------------------
// Normalisation

void gen_normpath_ex(char *path, int convert) {
  // Works in place, which is possible because no step makes the text longer.
  if (!path) return;
  size_t root = 0;
  if (convert) {
    for (char *q = path; *q; q++)
      if (*q == '\\') *q = '/';
    if (path[0] == '/' && path[1] == '/') {
      // UNC: the root is // and the host name up to the next slash.
      root = 2;
      while (path[root] && path[root] != '/') root++;
    } else if (is_letter(path[0]) && path[1] == ':') {
      // Drive letters are written in upper case, so "c:/x" and "C:/x" end up the same.
      if (path[0] >= 'a' && path[0] <= 'z') path[0] = static_cast<char>(path[0] - 32);
      root = 2;
    }
  }
  // All collapsing happens from rel on, so no ".." can remove the host, the drive or the root
  // slash.
  const bool absolute = path[root] == '/';
  char *rel = path + root + (absolute ? 1 : 0);

  // Quick test: nothing to collapse without two neighbouring characters
  // that are both slashes or dots.
  bool needs = false;
  {
    const char *q = rel;
    // A leading "./" alone does not ask for work, so "./a" stays as it is.
    if (q[0] == '.' && q[1] == '/') q++;
    for (; q[0] && q[1]; q++) {
      if ((q[0] == '/' || q[0] == '.') && (q[1] == '/' || q[1] == '.')) {
        needs = true;
        break;
      }
    }
  }
  if (needs) {
    size_t rlen = strlen(rel);
    // Must be noted before the loop, which can leave a slash at the end: "a/b/.." first becomes
    // "a/". Only a slash that was there at the start may stay.
    const bool trailing = rlen > 1 && rel[rlen - 1] == '/';
    char *p = rel;
    while (*p) {
      char *s = strchr(p, '/');
      if (!s) break;
      if (s == p) {  // empty component
        cut(s, 1);
        // Each removal may bring a new pair together further left, so the scan starts over.
        p = rel;
      } else if (s[1] == '.' && (s[2] == '/' || s[2] == 0)) {  // "/."
        cut(s, 2);
      } else if (p[0] == '.' && p[1] == '.' && p[2] == '/') {  // leading ..
        // A leading ".." has nothing before it to cancel. Stepping over it keeps it from being
        // taken as the x of a later "x/..".
        p += 3;
      } else if (p[0] == '.' && p[1] == '/' && p[2] == '.' && p[3] == '.' &&
                 (p[4] == '/' || p[4] == 0)) {  // "./.."
        cut(p, 2);
        p = rel;
      } else if (s[1] == '.' && s[2] == '.' && (s[3] == '/' || s[3] == 0)) {
        // The slash after ".." is left behind and goes as an empty component in the next round:
        // "a/../b" becomes "/b" and then "b".
        cut(p, static_cast<size_t>(s + 3 - p));  // "x/.."
        p = rel;
      } else {
        p = s + 1;
      }
    }
    if (absolute) {
      // ".." right after the root slash goes nowhere.
      while (rel[0] == '.' && rel[1] == '.' && (rel[2] == '/' || rel[2] == 0))
        cut(rel, rel[2] ? 3 : 2);
    }
    rlen = strlen(rel);
    if (!trailing && rlen > 1 && rel[rlen - 1] == '/') rel[rlen - 1] = 0;
  }
  // The work above was done on '/' alone, so the native separator is put in only at the end.
  if (convert && native_sep != '/') {
    for (char *q = path; *q; q++)
      if (*q == '/') *q = native_sep;
  }
}

void gen_normpath(char *path) { gen_normpath_ex(path, 1); }
// Handles '/' only: backslashes and the case of a drive letter are left as they are.
void gen_normpath_plain(char *path) { gen_normpath_ex(path, 0); }
void gen_normpath_native(char *path) { gen_normpath_ex(path, 1); }

// ---------------------------------------------------------------------------
// Joining

char *gen_pathjoin(const char *dir, const char *name) {
  // An absolute name replaces dir. A name that starts with '~' is excepted and is joined below dir
  // like any other. This result and the next are plain copies and are not normalised.
  if (name && name[0] != '~' && gen_isabspath(name)) return gen_strdup(name);
  if (!dir || !*dir) return gen_strdup(name);
  size_t dl = strlen(dir), nl = name ? strlen(name) : 0;
  const bool plain = nl == 0 || is_sep(dir[dl - 1]);
  // The extra byte is for the separator; alloc_text adds the closing zero.
  char *r = alloc_text(dl + nl + 1);
  if (!r) return nullptr;
  memcpy(r, dir, dl);
  size_t at = dl;
  if (!plain) r[at++] = native_sep;
  if (nl) memcpy(r + at, name, nl);
  r[at + nl] = 0;
  gen_normpath(r);
  // Joining "a" and ".." collapses to nothing, which stands for the current directory. dir has at
  // least one character here, so there is room for ".".
  if (!*r) {
    r[0] = '.';
    r[1] = 0;
  }
  return r;
}

char *gen_pathjoin2(const char *dir, const char *name) {
  return gen_pathjoin(dir, name);
}

// Takes over dir and frees it even when the join fails, so that calls can be nested without losing
// the inner result.
char *gen_pathjoin_free(char *dir, const char *name) {
  char *r = gen_pathjoin(dir, name);
  if (dir) gen_hook_free(dir);
  return r;
}

char *gen_pathjoin_rel(const char *dir, const char *name) {
  // An empty name returns dir unchanged, without the normalisation gen_pathjoin would apply.
  if (!name || !*name) return gen_strdup(dir);
  if (!dir || !*dir) return gen_strdup(name);
  // Here "~" and "~/x" count as absolute and replace dir, while gen_pathjoin would join them below
  // it.
  if (gen_isabspath(name)) return gen_strdup(name);
  return gen_pathjoin(dir, name);
}

char *gen_pathjoin_rel_free(char *dir, const char *name) {
  char *r = gen_pathjoin_rel(dir, name);
  if (dir) gen_hook_free(dir);
  return r;
}

char *gen_pathjoin3(const char *a, const char *b, const char *c) {
  // The two steps differ: b may replace a when it is "~/x", but c in that form is joined below the
  // result.
  return gen_pathjoin_free(gen_pathjoin_rel(a, b), c);
}

char *gen_pathjoin3_rel(const char *a, const char *b, const char *c) {
  // Unlike gen_pathjoin3, a last part such as "~/x" replaces what came before.
  return gen_pathjoin_rel_free(gen_pathjoin_rel(a, b), c);
}

char *gen_pathjoin4(const char *a, const char *b, const char *c,
                    const char *d) {
  return gen_pathjoin_free(gen_pathjoin3_rel(a, b, c), d);
}

char *gen_make_path(const char *dir, const char *file, const char *suffix,
                    const char *ext) {
  // Without a file the extension argument serves as the whole name below dir.
  if (!file) return gen_pathjoin(dir, ext);
  const char *base = gen_basename(file);
  const char *dot = strrchr(base, '.');
  // The directory and last extension of file are dropped. With dir "out", file "src/a.c", suffix
  // "_t" and ext ".o" the result is "out/a_t.o".
  size_t bl = dot ? static_cast<size_t>(dot - base) : strlen(base);
  ext = skip_dot(ext);
  size_t dl = dir ? strlen(dir) : 0;
  size_t sl = suffix ? strlen(suffix) : 0;
  // The 1 is for the dot. A null ext writes no dot, while an empty one leaves a dot at the end.
  size_t el = ext ? strlen(ext) + 1 : 0;
  char *r = alloc_text(dl + 1 + bl + sl + el);
  if (!r) return nullptr;
  size_t at = 0;
  if (dl) {
    memcpy(r, dir, dl);
    at = dl;
    r[at++] = native_sep;
  }
  memcpy(r + at, base, bl);
  at += bl;
  if (sl) memcpy(r + at, suffix, sl);
  at += sl;
  if (ext) {
    r[at++] = '.';
    memcpy(r + at, ext, el - 1);
    at += el - 1;
  }
  r[at] = 0;
  if (dir) gen_normpath(r);
  return r;
}

// ---------------------------------------------------------------------------
// Tests and parts

int gen_isabspath(const char *p) {
  if (!p || !*p) return 0;
  if (is_sep(p[0])) return 1;
  // Any single character before the colon is accepted here, not just a letter.
  if (p[1] == ':') return 1;
  // "~" and "~/x" are absolute, "~user" is not; gen_isabspath_loose accepts that form too.
  if (p[0] == '~' && (p[1] == 0 || is_sep(p[1]))) return 1;
  return 0;
}
int gen_isabspath2(const char *p) { return gen_isabspath(p); }
int gen_isabspath3(const char *p) { return gen_isabspath(p); }

int gen_isabspath_loose(const char *p) {
  if (!p || !*p) return 0;
  if (is_sep(p[0]) || p[0] == '~') return 1;
  return p[1] == ':';
}

char *gen_dirname(const char *p) {
  if (!p) return nullptr;
  const char *last = nullptr;
  for (const char *q = p; *q; q++)
    if (is_sep_colon(*q)) last = q;
  // Null tells the caller that there is no directory part at all.
  if (!last) return nullptr;
  // The separator stays where dropping it would change the meaning: "/a" gives "/", "c:a" gives
  // "c:" and "c:/a" gives "c:/", but "a/b" gives "a". Testing last == p first keeps last[-1]
  // inside the string.
  bool keep = last == p || *last == ':' || last[-1] == ':';
  return gen_strndup(p, (last - p) + (keep ? 1 : 0));
}
char *gen_dirname2(const char *p) { return gen_dirname(p); }

// The result points into p and must not be freed. It is empty when p ends in a separator.
char *gen_basename(const char *p) {
  if (!p) return nullptr;
  const char *last = nullptr;
  for (const char *q = p; *q; q++)
    if (is_sep(*q)) last = q;
  if (last) return const_cast<char *>(last + 1);
  // Only a single letter before the colon is taken as a drive: "c:x" gives "x", while "lib:x"
  // stays whole. gen_basename_colon would cut both.
  if (is_letter(p[0]) && p[1] == ':') return const_cast<char *>(p + 2);
  return const_cast<char *>(p);
}

char *gen_basename_colon(const char *p) {
  if (!p) return nullptr;
  const char *last = nullptr;
  for (const char *q = p; *q; q++)
    if (is_sep_colon(*q)) last = q;
  return const_cast<char *>(last ? last + 1 : p);
}
char *gen_basename_colon2(const char *p) { return gen_basename_colon(p); }

int gen_has_no_dir(const char *p) {
  // The base name starts at p itself exactly when no directory or drive was skipped.
  return p && *p && gen_basename(p) == p;
}

int gen_is_bare_name(const char *p) {
  return p && *p && gen_basename_colon(p) == p;
}
int gen_is_bare_name2(const char *p) { return gen_is_bare_name(p); }

int gen_basename_is(const char *p, const char *name) {
  const char *base = gen_basename(p);
  return base && *base && name && strcmp(base, name) == 0;
}

int gen_path_equal(const char *a, const char *b) { return gen_strequal(a, b); }

int gen_same_dir(const char *a, const char *b) {
  if (!a || !b) return 0;
  // Skips the common start, ignoring case. The directories agree if neither rest holds a
  // separator: "a/b.c" and "a/d.h" leave "b.c" and "d.h".
  while (*a && *b && fold(*a) == fold(*b)) {
    a++;
    b++;
  }
  for (; *a; a++)
    if (is_sep_colon(*a)) return 0;
  for (; *b; b++)
    if (is_sep_colon(*b)) return 0;
  return 1;
}

int gen_is_direct_child(const char *dir, const char *p) {
  if (!dir || !p) return 0;
  size_t n = strlen(dir);
  if (!has_prefix_nocase(p, dir, n)) return 0;
  const char *rest = p + n;
  // Without this "lib" would pass as the parent of "libs/a". A dir that ends in a separator has
  // already matched it.
  if (!(n && is_sep(dir[n - 1]))) {
    if (!is_sep(*rest)) return 0;
  }
  while (is_sep(*rest)) rest++;
  // The directory itself is not its own child.
  if (!*rest) return 0;
  for (; *rest; rest++)
    if (is_sep_colon(*rest)) return 0;
  return 1;
}

int gen_is_under(const char *dir, const char *p) {
  if (!dir || !p) return 0;
  size_t n = strlen(dir);
  if (!has_prefix_nocase(p, dir, n)) return 0;
  // The same component test as in gen_is_direct_child, but any depth is accepted. It compares text
  // only, so ".." in p is not resolved.
  return is_sep(p[n]) || (n && is_sep(dir[n - 1]));
}

namespace {
// A normalised copy with a native separator in front when it has none.
char *rooted_copy(const char *s) {
  size_t n = strlen(s);
  char *r = alloc_text(n + 1);
  if (!r) return nullptr;
  size_t at = 0;
  // The separator in front makes a tail match whole components only: "/b.c" is not the end of
  // "/ab.c".
  if (!is_sep(s[0])) r[at++] = native_sep;
  memcpy(r + at, s, n + 1);
  gen_normpath(r);
  return r;
}
}  // namespace

int gen_path_has_tail(const char *p, const char *tail, int exact) {
  if (!p || !tail) return 0;
  char *pp = rooted_copy(p);
  char *tt = rooted_copy(tail);
  int result = 0;
  if (pp && tt) {
    // Leading "." and ".." components followed by a separator say nothing
    // about the tail: drop them.
    for (;;) {
      // Looks behind the leading separator, which must stay for the component match. Normalising
      // keeps the dot of "/./x", and this loop turns it into "/x".
      char *c = tt + (is_sep(tt[0]) ? 1 : 0);
      if (c[0] == '.' && is_sep(c[1])) {
        cut(c, 2);
      } else if (c[0] == '.' && c[1] == '.' && is_sep(c[2])) {
        cut(c, 3);
      } else {
        break;
      }
    }
    size_t pl = strlen(pp), tl = strlen(tt);
    if (tl <= pl) {
      // Both texts end together, so comparing the last tl characters settles it. Both copies use
      // the native separator, so mixed slashes do not matter.
      const char *end = pp + pl - tl;
      if (exact) {
        result = strcmp(end, tt) == 0;
      } else {
        result = has_prefix_nocase(end, tt, tl) ? 1 : 0;
      }
    }
  }
  if (pp) gen_hook_free(pp);
  if (tt) gen_hook_free(tt);
  return result;
}

int gen_path_depth(const char *p) {
  if (!p || !*p) return 0;
  int n = 0;
  for (const char *q = p; *q; q++)
    if (is_sep(*q)) n++;
  // A relative path has one component more than separators: "a/b" and "/a/b" both give 2.
  if (!is_sep(p[0])) n++;
  // A separator at the end adds no component, so "a/b/" is 2 as well. The lone "/" keeps its 1.
  if (n >= 2 && is_sep(p[strlen(p) - 1])) n--;
  return n;
}

char *gen_path_first_sep(const char *p) {
  if (!p) return nullptr;
  const char *q = p;
  while (is_sep(*q)) q++;
  // If nothing better follows, the last leading separator is the answer: "/usr" gives its first
  // character, "/usr/lib" gives "/lib" and "usr" gives null.
  const char *lead = q > p ? q - 1 : nullptr;
  for (; *q; q++) {
    if (is_sep(*q)) return const_cast<char *>(q);
    // A drive ends behind its colon, so "c:x" gives "x".
    if (*q == ':') return const_cast<char *>(q + 1);
  }
  return const_cast<char *>(lead);
}

char *gen_path_first_component(const char *p) {
  if (!p) return nullptr;
  while (is_sep(*p)) p++;
  const char *q = p;
  while (*q && !is_sep(*q) && *q != ':') q++;
  // The colon belongs to the component: "c:/x" gives "c:".
  if (*q == ':') q++;
  return gen_strndup(p, q - p);
}

char *gen_relpath(const char *from, const char *to, int canonical,
                  int max_up) {
  if (!from || !to) return nullptr;
  // The paths are first tried as given, and full paths are made only when that fails. The inner
  // calls pass 0, so this goes one level deep.
  if (canonical) {
    char *r = gen_relpath(from, to, 0, max_up);
    if (r) return r;
    char *ff = gen_fullpath(from);
    char *ft = gen_fullpath(to);
    r = gen_relpath(ff, ft, 0, max_up);
    if (ff) gen_hook_free(ff);
    if (ft) gen_hook_free(ft);
    return r;
  }
  if (!gen_isabspath(from) || !gen_isabspath(to)) return nullptr;
  size_t fs = 0, ts = 0, i = 0;
  // fs and ts mark where the first differing component starts. From "/a/b" to "/a/c/d.c" both
  // become 3, leaving "b" and "c/d.c", which gives "../c/d.c".
  while (from[i] && to[i] && same_path_char(from[i], to[i])) {
    if (is_sep(from[i]) && i != fs) fs = ts = i + 1;
    i++;
  }
  // The loop moves the marks only at separators, so a path that ends inside the match is settled
  // here. From "/a" to "/a/b" leaves nothing and "b".
  if (!from[i] && !to[i]) {
    fs = ts = i;
  } else if (!from[i] && is_sep(to[i])) {
    fs = i;
    ts = i + 1;
  } else if (!to[i] && is_sep(from[i])) {
    ts = i;
    fs = i + 1;
  }
  // Nothing is shared but perhaps the first slash, as with "/a" and "/b"; no relative path is made
  // then.
  if (fs == 0 && ts == 0) return nullptr;
  const char *frest = from + fs, *trest = to + ts;
  // Nothing to climb: the rest of to is the answer, or "." when the two are equal.
  if (!*frest) return gen_strdup(*trest ? trest : ".");
  int n = gen_path_depth(frest);
  // Each component left in from costs one "..". A max_up of 0 allows only targets at or below
  // from.
  if (max_up == 0 || n > max_up || gen_isabspath(frest)) return nullptr;
  char *ups;
  if (n == 2) {
    ups = gen_strdup("../..");
  } else {
    // Three bytes for each level hold ".." and a slash. The cleared block lets strcat start on an
    // empty string.
    ups = alloc_text(static_cast<size_t>(n) * 3);
    if (!ups) return nullptr;
    for (int k = 0; k < n; k++) {
      if (k) strcat(ups, "/");
      strcat(ups, "..");
    }
  }
  char *r = gen_pathjoin(ups, trest);
  gen_hook_free(ups);
  return r;
}

// ---------------------------------------------------------------------------
// Extensions

char *gen_replace_ext(const char *p, const char *ext) {
  // A null ext removes the extension: "a/b.c" gives "a/b.o" with ".o" and "a/b" with null. An
  // empty ext leaves the dot.
  ext = skip_dot(ext);
  if (!p) return gen_strdup(ext);
  const char *dot = last_dot_of_base(p);
  size_t keep = dot ? static_cast<size_t>(dot - p) : strlen(p);
  size_t el = ext ? strlen(ext) : 0;
  char *r = alloc_text(keep + (ext ? el + 1 : 0));
  if (!r) return nullptr;
  memcpy(r, p, keep);
  if (ext) {
    r[keep] = '.';
    memcpy(r + keep + 1, ext, el);
  }
  return r;
}

char *gen_add_ext(const char *p, const char *ext) {
  ext = skip_dot(ext);
  if (!p) return gen_strdup(ext);
  if (!ext) return gen_strdup(p);
  // The old extension stays, so "a.c" with "o" gives "a.c.o".
  return gen_strjoin_char(p, '.', ext);
}

char *gen_basename_replace_ext(const char *p, const char *ext) {
  return gen_replace_ext(gen_basename(p), ext);
}

// The result points into p or at a constant text, so it must be neither freed nor written to.
char *gen_get_ext(const char *p) {
  const char *dot = last_dot_of_base(p);
  if (!dot) return nullptr;
  const char *e = dot + 1;
  size_t len = strlen(p);
  // A digit at the end may be a library version. The bound of 5 asks for at least one character
  // before ".so.1".
  if (isdigit(static_cast<unsigned char>(e[0])) && len > 0 &&
      isdigit(static_cast<unsigned char>(p[len - 1])) && e - p >= 5) {
    // Look past up to two numeric version components (".1", ".2").
    size_t pos = len;
    for (int k = 0; k < 2; k++) {
      // Stopping at 3 keeps the three characters compared below inside the string. For "libm.so.6"
      // pos moves from 9 to 7, just behind ".so", and the result is "so".
      size_t j = pos;
      while (j > 3 && isdigit(static_cast<unsigned char>(p[j - 1]))) j--;
      if (j < pos && j - 1 >= 3 && p[j - 1] == '.') {
        pos = j - 1;
      } else {
        break;
      }
    }
    if (pos >= 3 && pos < len) {
      if (memcmp(p + pos - 3, ".so", 3) == 0) return const_cast<char *>("so");
      if (memcmp(p + pos - 3, ".sa", 3) == 0) return const_cast<char *>("sa");
    }
  }
  return const_cast<char *>(e);
}

int gen_has_ext(const char *p, const char *ext) {
  const char *e = gen_get_ext(p);
  if (!e) return 0;
  // A null ext asks only whether there is an extension at all; "a." counts, with an empty one.
  if (!ext) return 1;
  return gen_strequal(e, skip_dot(ext));
}
int gen_has_ext2(const char *p, const char *ext) { return gen_has_ext(p, ext); }

int gen_stem_len(const char *name) {
  if (!name) return 0;
  // The whole text is searched, so name should be a base name: "a.b/c" gives 1.
  const char *dot = strrchr(name, '.');
  return static_cast<int>(dot ? dot - name : static_cast<long>(strlen(name)));
}

int gen_same_stem(const char *a, const char *b) {
  const char *ba = gen_basename(a), *bb = gen_basename(b);
  if (!ba || !bb) return 0;
  int la = gen_stem_len(ba), lb = gen_stem_len(bb);
  // The lengths are compared first, since strncmp alone would accept "ab" against "abc". "a/x.c"
  // and "b/x.o" share a stem, and case matters.
  return la == lb && strncmp(ba, bb, static_cast<size_t>(la)) == 0;
}

char *gen_symfile_ext(const char *p) {
  // The value may come with or without its dot, because gen_replace_ext drops a leading one.
  return gen_replace_ext(p, gen_getenv_default("ZENTASYM", ".sym"));
}
