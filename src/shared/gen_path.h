// Path texts: joining with normalisation, in-place normalisation, absolute
// and relative tests, directory and base names, relative paths between
// directories and file-name extensions.
//
// On input '/' and '\\' are both separators and a letter followed by ':'
// is a drive prefix.  Joins insert the native separator ('/' by default,
// see gen_set_path_separator) and normalisation with conversion turns
// every separator into it.  Results that are strings are new allocations
// (free hook); gen_basename, gen_basename_colon and gen_get_ext answer
// pointers into their argument (gen_get_ext may answer a constant text);
// the _free forms free their first argument.  Nothing here touches the
// file system except gen_relpath with its canonical flag.
#pragma once

// The native separator; gen_set_path_separator accepts '/' or '\\' and
// ignores any other character.
char gen_path_separator(void);
void gen_set_path_separator(int c);

// Joining (results normalised unless the table below says otherwise).
char *gen_pathjoin(const char *dir, const char *name);
char *gen_pathjoin_free(char *dir, const char *name);
char *gen_pathjoin_rel(const char *dir, const char *name);
char *gen_pathjoin_rel_free(char *dir, const char *name);
char *gen_pathjoin3(const char *a, const char *b, const char *c);
char *gen_pathjoin3_rel(const char *a, const char *b, const char *c);
char *gen_pathjoin4(const char *a, const char *b, const char *c,
                    const char *d);
char *gen_make_path(const char *dir, const char *file, const char *suffix,
                    const char *ext);

// In-place normalisation; the path only ever shrinks.
void gen_normpath_ex(char *path, int convert);
void gen_normpath(char *path);
void gen_normpath_plain(char *path);

// Tests and parts.
int gen_isabspath(const char *p);
int gen_isabspath_loose(const char *p);
char *gen_dirname(const char *p);
char *gen_basename(const char *p);
char *gen_basename_colon(const char *p);
int gen_has_no_dir(const char *p);
int gen_is_bare_name(const char *p);
int gen_basename_is(const char *p, const char *name);
int gen_path_equal(const char *a, const char *b);
int gen_same_dir(const char *a, const char *b);
int gen_is_direct_child(const char *dir, const char *p);
int gen_is_under(const char *dir, const char *p);
int gen_path_has_tail(const char *p, const char *tail, int exact);
int gen_path_depth(const char *p);
char *gen_path_first_sep(const char *p);
char *gen_path_first_component(const char *p);
char *gen_relpath(const char *from, const char *to, int canonical,
                  int max_up);

// Extensions.
char *gen_replace_ext(const char *p, const char *ext);
char *gen_add_ext(const char *p, const char *ext);
char *gen_basename_replace_ext(const char *p, const char *ext);
char *gen_get_ext(const char *p);
int gen_has_ext(const char *p, const char *ext);
int gen_stem_len(const char *name);
int gen_same_stem(const char *a, const char *b);
char *gen_symfile_ext(const char *p);

// Entries with exactly the behaviour of another.
char *gen_pathjoin2(const char *dir, const char *name);
void gen_normpath_native(char *path);
int gen_isabspath2(const char *p);
int gen_isabspath3(const char *p);
char *gen_dirname2(const char *p);
char *gen_basename_colon2(const char *p);
int gen_is_bare_name2(const char *p);
int gen_has_ext2(const char *p, const char *ext);
