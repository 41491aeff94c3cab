// The file layer (opening, creating, seeking, status and copying through
// the view-path layer, with direct forms) and the file-system operations
// built on it: unique temporary names and directories, a filtered directory
// iterator, file tests, permission changes, creating, removing, moving and
// copying files and directories, and stream and descriptor wrappers that
// report failures in fixed words.
//
// Linux notes: there is no text mode (a "t" mode character is ignored);
// streams opened here are close-on-exec; symbolic links are
// reported as links and never followed when trees are removed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

// ---------------------------------------------------------------------------
// File status record, converted from the C library's status.

struct gen_stat_t {
  uint64_t dev;
  uint32_t mode;
  int32_t nlink;
  int32_t uid;
  int32_t gid;
  uint64_t rdev;
  uint32_t size_lo;  // low 32 bits of the size
  uint32_t zero1;
  uint32_t zero2;
  int64_t atime;  // seconds since 1970
  int64_t mtime;
  int64_t ctime;
  uint64_t ino;  // the full file serial number
  int64_t size;
  uint64_t zero3;
};

// ---------------------------------------------------------------------------
// File layer: direct forms, and forms that go through the view paths.

int gen_creat_direct(const char *path, int mode);
int gen_creat(const char *path, int mode);
int gen_open_direct(const char *path, int flags, int mode);
int gen_open(const char *path, int flags, int mode);
FILE *gen_fopen_direct(const char *path, const char *mode);
FILE *gen_fopen(const char *path, const char *mode);
// Opens path (through the view paths) for reading in binary mode only when
// it is a regular file; a symbolic link is followed.  The open itself never
// waits: the file is opened without blocking and its kind taken from the
// open descriptor, so a FIFO without a writer, a device or a directory is
// refused before anything is read from it.  NULL when the file cannot be
// opened (errno set) or is not a regular file (errno EISDIR for a
// directory, else EINVAL).  *mode, when given, receives the mode bits of
// the file opened (0 when nothing could be opened).
FILE *gen_fopen_regular(const char *path, uint32_t *mode);
// What a file of the given mode bits is, for messages: "a regular file",
// "a directory", "a FIFO", "a character device", "a block device", "a
// socket", "a symbolic link", or "a file of an unknown kind".
const char *gen_file_kind_name(uint32_t mode);
FILE *gen_freopen_direct(const char *path, const char *mode, FILE *stream);
FILE *gen_freopen(const char *path, const char *mode, FILE *stream);
int64_t gen_ftell64(FILE *stream);
int gen_fseek64(FILE *stream, int64_t offset, int origin);
int64_t gen_lseek64(int fd, int64_t offset, int origin);
// Status of the path itself (not through the view).  For a regular file the
// size is confirmed by seeking to its end.
int gen_stat(const char *path, gen_stat_t *st);
int gen_fstat64(int fd, gen_stat_t *st);
int64_t gen_file_size(const char *path);
// Copies in 8192-byte chunks and gives the destination the source's mode;
// 0, or -1 (a destination that could not be completed is removed).
int gen_copy_file(const char *from, const char *to);
int64_t gen_safe_fread64(const char *name, void *buf, uint64_t size,
                         uint64_t count, FILE *stream);
int64_t gen_safe_fwrite64(const char *name, const void *buf, uint64_t size,
                          uint64_t count, FILE *stream);

// ---------------------------------------------------------------------------
// Directory iteration

struct gen_dir_iter {
  char *dir;         // directory path (owned)
  const char *name;  // current entry name (valid until the next read)
  char *path;        // current entry path (owned)
  unsigned char is_dir;
  unsigned char spare;
  void *find;        // the open directory stream, when reading began
  unsigned char dirs_only;
  unsigned char skip_dirs;
  unsigned char skip_dots;
  unsigned char skip_vcs;
  char *ext;         // extension filter (owned) or NULL
  unsigned char opt1;
  unsigned char opt2;
  long handle;       // -1 when none
};

int gen_dir_open(gen_dir_iter *it, const char *dir);
void gen_dir_set_filter(gen_dir_iter *it, int dirs_only, const char *ext);
void gen_dir_set_options(gen_dir_iter *it, int skip_dirs, int skip_dots,
                         int skip_vcs);
void gen_dir_set_option1(gen_dir_iter *it, int v);
void gen_dir_set_option2(gen_dir_iter *it, int v);
const char *gen_dir_next(gen_dir_iter *it);
void gen_dir_close(gen_dir_iter *it);
int gen_dir_list(const char *dir, char ***list);
char *gen_find_file(const char *dir, const char *name, int mode, int recurse);
int gen_dir_is_empty(const char *dir);
int gen_dir_is_empty2(const char *dir);
int gen_is_scratch_name(const char *name);

// ---------------------------------------------------------------------------
// Temporary names

typedef const char *(*gen_tmpdir_fn)(const char *dir);
extern gen_tmpdir_fn gen_tmpdir_hook;  // default gen_tmpdir_default
const char *gen_tmpdir_default(const char *dir);
char *gen_tmpnam_core(const char *dir, char *out1, const char *ext1,
                      char *out2, const char *ext2, char *out3,
                      const char *ext3);
char *gen_tmpnam3(const char *dir, char *out1, const char *ext1, char *out2,
                  const char *ext2, char *out3, const char *ext3);
// Buffer forms: a given buffer must hold the directory, a 15-character base
// name, the extension and 5 more bytes; gen_tmpnam_sized takes the buffer's
// size and answers NULL when the name would not fit.
char *gen_tmpnam(const char *dir, char *buf, const char *ext);
char *gen_tmpnam_sized(const char *dir, char *buf, int size, const char *ext);
char *gen_tmpnam_alt(const char *dir, char *buf, const char *ext,
                     const char *alt_dir, const char *ext2);
char *gen_tmpnam_beside(const char *file, const char *ext);
char *gen_tempdir_name(const char *dir);
char *gen_mktempdir(const char *dir, int mode);
int gen_mkstemp(char *tmpl);
FILE *gen_mkstemp_stream(char *tmpl, const char *mode);
// The same with the last suffixlen characters of the template kept after
// its X's (a name that keeps its extension).
int gen_mkstemps(char *tmpl, int suffixlen);
FILE *gen_mkstemps_stream(char *tmpl, int suffixlen, const char *mode);
// Test hooks: the process-wide temporary-name counter.
int gen_tmpnam_counter(void);
void gen_tmpnam_set_counter(int value);
// Forgets the cached default temporary directory (tests change TMP).
void gen_tmpdir_reset(void);

// ---------------------------------------------------------------------------
// File tests and attributes

int gen_exists(const char *path);
int gen_isdir(const char *path);
int gen_isdir_in(const char *dir, const char *name);
int gen_exec_exists(const char *path);
int gen_islink(const char *path);
int gen_readlink(const char *path, char *buf, int size);
int gen_readlink_stub(const char *path, char *buf, int size);
int gen_newer_file(const char *a, const char *b);
int gen_newer_than(const char *path, time_t t);
int gen_copy_times(const char *from, const char *to);
int gen_set_times(const char *path, time_t atime, time_t mtime, int now);
int64_t gen_file_size32(const char *path);
int gen_samefile(const char *a, const char *b);
int gen_samefile_full(const char *a, const char *b);
int gen_compare_files(const char *a, const char *b);
int gen_getmode(const char *path, int *cell);

int gen_chmod_noread(const char *path, int mode);
int gen_chmod_nowrite(const char *path, int mode);
int gen_chmod_addread(const char *path, int mode);
int gen_chmod_addwrite(const char *path, int mode);
int gen_chmod_exec(const char *path);
int gen_chmod_rw(const char *path, int mode);
int gen_chmod_owner_write(const char *path, int mode);
// Gives path the mode a file newly created by the process would have
// (0666 less the umask); answers that mode, or -1 when it cannot be set.
int gen_chmod_as_created(const char *path);
int gen_copy_mode(const char *to, const char *from);

// ---------------------------------------------------------------------------
// Creating, removing, moving and copying

int gen_mkdir_raw(const char *path, int mode);
int gen_mkdir(const char *path, int mode);
int gen_mkdir_p(const char *path, int mode);
int gen_mkdir_all(const char *path, int mode);
int gen_remove(const char *path);
int gen_remove_tree(const char *dir, int remove_dir);
int gen_remove_tree_contents(const char *dir);
int gen_remove_files_except(const char *dir, const char *keep1,
                            const char *keep2, const char *keep3);
int gen_remove_files_ext(const char *dir, const char *ext);
int gen_remove_files(const char *dir);
int gen_rename(const char *from, const char *to);
int gen_move_file(const char *from, const char *to);
int gen_move_files(const char *dir, const char *dest, const char *ext);
int gen_copy_file_raw(const char *from, const char *to);
int gen_copy_file_mode(const char *from, const char *to);
int gen_copy_file_replace(const char *from, const char *to);
int gen_touch(const char *path);

// ---------------------------------------------------------------------------
// Stream and descriptor wrappers

FILE *gen_safe_fopen(const char *path, const char *desc, const char *mode);
int64_t gen_safe_fread(const char *name, void *buf, uint64_t size,
                       uint64_t count, FILE *stream);
void *gen_safe_fread_block(const char *name, FILE *stream, void *buf,
                           uint64_t size);
int64_t gen_safe_fwrite(const char *name, const void *buf, uint64_t size,
                        uint64_t count, FILE *stream);
int gen_safe_fclose(const char *name, const char *desc, FILE *stream);
int gen_safe_fseek(const char *name, FILE *stream, int offset, int origin);
int gen_safe_fseek64(const char *name, FILE *stream, int64_t offset,
                     int origin);
// gen_write is declared in gen_file.h.
int64_t gen_read(int fd, void *buf, uint64_t count);
