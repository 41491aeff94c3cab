// The file layer: open, create and reopen through the view paths or
// directly, 64-bit positions, converted status records, sizes, whole-file
// copies and checked stream reads and writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "gen_file.h"
#include "gen_fileio.h"
#include "gen_out.h"
#include "gen_viewpath.h"

namespace {

// The size is stored twice, whole in size and as its low 32 bits in size_lo, and code that changes
// one must change the other. Times keep whole seconds; the nanoseconds are dropped.
void convert(const struct stat &s, gen_stat_t *st) {
  st->dev = static_cast<uint64_t>(s.st_dev);
  st->mode = static_cast<uint32_t>(s.st_mode);
  st->nlink = static_cast<int32_t>(s.st_nlink);
  st->uid = static_cast<int32_t>(s.st_uid);
  st->gid = static_cast<int32_t>(s.st_gid);
  st->rdev = static_cast<uint64_t>(s.st_rdev);
  // A file of 5368709120 bytes (5 GiB) gives 1073741824 here, while size holds the full value.
  st->size_lo = static_cast<uint32_t>(s.st_size);
  st->zero1 = 0;
  st->zero2 = 0;
  st->atime = static_cast<int64_t>(s.st_atim.tv_sec);
  st->mtime = static_cast<int64_t>(s.st_mtim.tv_sec);
  st->ctime = static_cast<int64_t>(s.st_ctim.tv_sec);
  st->ino = static_cast<uint64_t>(s.st_ino);
  st->size = static_cast<int64_t>(s.st_size);
  st->zero3 = 0;
}

}  // namespace

int gen_creat_direct(const char *path, int mode) { return gen_creat_raw(path, mode); }
int gen_creat(const char *path, int mode) { return gen_vp_creat(path, mode); }
int gen_open_direct(const char *path, int flags, int mode) {
  return gen_open_raw(path, flags, mode);
}
int gen_open(const char *path, int flags, int mode) {
  return gen_vp_open(path, flags, mode);
}
FILE *gen_fopen_direct(const char *path, const char *mode) {
  return gen_fopen_raw(path, mode);
}
FILE *gen_fopen(const char *path, const char *mode) { return gen_vp_fopen(path, mode); }
// Opens first and then tests the open descriptor, so the file that was tested is the file that is
// read. *mode stays 0 when the open or fstat fails, but is filled in for a rejected file, so a
// caller can name its kind with gen_file_kind_name.
FILE *gen_fopen_regular(const char *path, uint32_t *mode) {
  if (mode) *mode = 0;
  if (!path) {
    errno = EINVAL;
    return nullptr;
  }
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait here, before its kind could
  // be tested.
  int fd = gen_vp_open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  struct stat s;
  if (fstat(fd, &s) != 0) {
    // close may change errno, and the caller should see why fstat failed.
    int e = errno;
    close(fd);
    errno = e;
    return nullptr;
  }
  if (mode) *mode = static_cast<uint32_t>(s.st_mode);
  if (!S_ISREG(s.st_mode)) {
    close(fd);
    errno = S_ISDIR(s.st_mode) ? EISDIR : EINVAL;
    return nullptr;
  }
  // Reads of a regular file never wait; the stream is left blocking as
  // every other stream is.
  int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE *f = fdopen(fd, "rb");
  // A failed fdopen leaves the descriptor with us to close; after a success it belongs to the
  // stream, and fclose closes it.
  if (!f) {
    int e = errno;
    close(fd);
    errno = e;
  }
  return f;
}

const char *gen_file_kind_name(uint32_t mode) {
  // Only the type bits are compared, so a full st_mode can be passed: 0100644 gives "a regular
  // file".
  switch (mode & S_IFMT) {
    case S_IFREG: return "a regular file";
    case S_IFDIR: return "a directory";
    case S_IFIFO: return "a FIFO";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFSOCK: return "a socket";
    case S_IFLNK: return "a symbolic link";
    default: return "a file of an unknown kind";
  }
}

FILE *gen_freopen_direct(const char *path, const char *mode, FILE *stream) {
  return gen_freopen_raw(path, mode, stream);
}
FILE *gen_freopen(const char *path, const char *mode, FILE *stream) {
  return gen_vp_freopen(path, mode, stream);
}

int64_t gen_ftell64(FILE *stream) { return static_cast<int64_t>(ftello(stream)); }

// Returns 0 or -1, not the new position; gen_ftell64 gives that. gen_lseek64 does return the
// position.
int gen_fseek64(FILE *stream, int64_t offset, int origin) {
  return fseeko(stream, static_cast<off_t>(offset), origin);
}

int64_t gen_lseek64(int fd, int64_t offset, int origin) {
  return static_cast<int64_t>(lseek(fd, static_cast<off_t>(offset), origin));
}

int gen_stat(const char *path, gen_stat_t *st) {
  if (!path || !st) {
    errno = EINVAL;
    return -1;
  }
  struct stat s;
  int r = ::stat(path, &s);
  if (r != 0) return r;
  convert(s, st);
  // The size is confirmed by the end of the file, for regular files only:
  // opening a FIFO would block, and devices and directories have no end.
  if (S_ISREG(s.st_mode)) {
    // The size check is an extra: if it fails, the size from stat stands, the result is still 0
    // and errno is put back.
    int e = errno;
    if (FILE *f = gen_vp_fopen(path, "rb")) {
      if (fseeko(f, 0, SEEK_END) == 0) {
        off_t pos = ftello(f);
        if (pos >= 0 && static_cast<int64_t>(pos) != st->size) {
          st->size = static_cast<int64_t>(pos);
          st->size_lo = static_cast<uint32_t>(pos);
        }
      }
      fclose(f);
    }
    errno = e;
  }
  return 0;
}

int gen_fstat64(int fd, gen_stat_t *st) {
  if (!st) {
    errno = EINVAL;
    return -1;
  }
  struct stat s;
  int r = ::fstat(fd, &s);
  if (r == 0) convert(s, st);
  return r;
}

// An empty file gives 0, so -1 is left to mean that the status could not be read.
int64_t gen_file_size(const char *path) {
  gen_stat_t st;
  return gen_stat(path, &st) == 0 ? st.size : -1;
}

int gen_copy_file(const char *from, const char *to) {
  FILE *in = gen_fopen(from, "rb");
  if (!in) return -1;
  int out = gen_creat(to, 0666);
  if (out < 0) {
    fclose(in);
    return -1;
  }
  char buf[8192];
  bool ok = true;
  for (;;) {
    size_t n = fread(buf, 1, sizeof buf, in);
    // A short write counts as a failure, as does the -1 of a failed one.
    if (n > 0 && gen_write(out, buf, n) != static_cast<int64_t>(n)) {
      ok = false;
      break;
    }
    // fread returns less than a full buffer only at the end or on an error. A file of 20000 bytes
    // gives 8192, 8192 and 3616; one of exactly 8192 needs a second read, which gives 0.
    if (n < sizeof buf) {
      if (ferror(in)) ok = false;  // a read error is no end of file
      break;
    }
  }
  // Only a regular file is removed after a failure: a device or FIFO named
  // as the destination was never ours to delete.
  struct stat os;
  // Asked while out is still open, since the descriptor can't be queried after the close below.
  const bool regular = fstat(out, &os) == 0 && S_ISREG(os.st_mode);
  fclose(in);
  // Some write errors are reported only at close, so a copy isn't good until this succeeds.
  if (close(out) != 0) ok = false;
  if (!ok) {
    int e = errno;
    if (regular) gen_remove(to);
    errno = e;
    return -1;
  }
  gen_stat_t st;
  // Copies the permission bits without the file type. A failed chmod does not change the result,
  // as the data is already complete.
  if (gen_stat(from, &st) == 0) chmod(to, static_cast<mode_t>(st.mode & 07777));
  return 0;
}

int64_t gen_safe_fread64(const char *name, void *buf, uint64_t size,
                         uint64_t count, FILE *stream) {
  if (!buf) {
    gen_error("internal: null buffer passed to gen_safe_fread64");
    return -1;
  }
  return gen_safe_fread(name, buf, size, count, stream);
}

int64_t gen_safe_fwrite64(const char *name, const void *buf, uint64_t size,
                          uint64_t count, FILE *stream) {
  return gen_safe_fwrite(name, buf, size, count, stream);
}
