// Lock files between processes.
#include "gen_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "gen_host.h"
#include "gen_mem.h"
#include "gen_out.h"
#include "gen_path.h"
#include "gen_str.h"
#include "gen_viewpath.h"
#include "vorne.h"

namespace {

constexpr int kMaxHostId = 256;

struct HeldLock {
  char *handle;
  HeldLock *next;
};

HeldLock *held = nullptr;
bool atexit_registered = false;
uint64_t machine_serial = 0;

// The handle: the lock file's descriptor in the first 8 bytes, the
// descriptor of the directory its name is relative to (AT_FDCWD for a
// path) in the next 8, then the lock file name.
int64_t handle_fd(const char *h) {
  int64_t fd;
  memcpy(&fd, h, sizeof fd);
  return fd;
}
int handle_dir(const char *h) {
  int64_t fd;
  memcpy(&fd, h + 8, sizeof fd);
  return static_cast<int>(fd);
}
const char *handle_name(const char *h) { return h + 16; }

// Removes the handle's lock file and closes its descriptors.
int release_handle(const char *h) {
  int64_t fd = handle_fd(h);
  int dir = handle_dir(h);
  int ok = 0;
  if (fd >= 0) {
    unlinkat(dir, handle_name(h), 0);
    ok = close(static_cast<int>(fd)) == 0 ? 1 : 0;
  }
  if (dir != AT_FDCWD) close(dir);
  return ok;
}

// A path goes through the view path; a name under a directory descriptor
// is that directory's alone.
int exists_at(int dir, const char *name) {
  return dir == AT_FDCWD ? gen_vp_access(name, F_OK) == 0 : faccessat(dir, name, F_OK, 0) == 0;
}
int remove_at(int dir, const char *name) {
  return dir == AT_FDCWD ? gen_vp_remove(name) : unlinkat(dir, name, 0);
}

void trace(const char *text) { VORNE_LogString("gen_lockfile", text); }

void pause_100ms() {
  struct timespec ts = {0, 100 * 1000 * 1000};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

bool write_all(int fd, const void *buf, size_t n) {
  const char *p = static_cast<const char *>(buf);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool read_all(int fd, void *buf, size_t n) {
  char *p = static_cast<char *>(buf);
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Content of a lock file: pid, host-id length (with NUL), host id.
struct LockContent {
  bool have_pid = false;
  bool corrupt = true;
  int32_t pid = 0;
  char host[kMaxHostId + 1] = {0};
};

LockContent read_content(int fd) {
  LockContent c;
  if (lseek(fd, 0, SEEK_SET) != 0) return c;
  if (!read_all(fd, &c.pid, 4)) return c;
  c.have_pid = true;
  int32_t len = 0;
  if (!read_all(fd, &len, 4) || len <= 0 || len > kMaxHostId) return c;
  if (!read_all(fd, c.host, static_cast<size_t>(len))) return c;
  c.host[len] = 0;
  c.corrupt = false;
  return c;
}

// True when fd still is the file that name points to.
bool same_inode(int fd, int dir, const char *name) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && fstatat(dir, name, &b, 0) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// Creates the lock file with its content, already flocked, in one visible
// step: the content goes to a private file that is then linked to the lock
// name (link fails when the name exists).  Answers the descriptor, or -1
// with errno.
int create_lock_file(int dir, const char *lockname, const char *host_id) {
  char *tmp = gen_mprintf("%s.%d.tmp", lockname, static_cast<int>(getpid()));
  if (tmp == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  unlinkat(dir, tmp, 0);
  int fd = openat(dir, tmp, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) {
    int e = errno;
    free(tmp);
    errno = e;
    return -1;
  }
  int32_t pid = static_cast<int32_t>(getpid());
  int32_t len = static_cast<int32_t>(strlen(host_id) + 1);
  bool ok = flock(fd, LOCK_EX | LOCK_NB) == 0 && write_all(fd, &pid, 4) &&
            write_all(fd, &len, 4) && write_all(fd, host_id, static_cast<size_t>(len));
  int e = ok ? 0 : (errno != 0 ? errno : EIO);
  if (ok && linkat(dir, tmp, dir, lockname, 0) != 0) {
    e = errno;
    ok = false;
    if (e == EPERM || e == ENOTSUP || e == EOPNOTSUPP) {
      // No hard links on this file system: fall back to an exclusive create.
      unlinkat(dir, tmp, 0);
      close(fd);
      free(tmp);
      fd = openat(dir, lockname, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
      if (fd < 0) return -1;
      if (flock(fd, LOCK_EX) != 0 || !write_all(fd, &pid, 4) || !write_all(fd, &len, 4) ||
          !write_all(fd, host_id, static_cast<size_t>(len))) {
        e = errno;
        unlinkat(dir, lockname, 0);
        close(fd);
        errno = e;
        return -1;
      }
      return fd;
    }
  }
  unlinkat(dir, tmp, 0);
  free(tmp);
  if (!ok) {
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

void held_remove(char *handle) {
  for (HeldLock **l = &held; *l != nullptr; l = &(*l)->next) {
    if ((*l)->handle == handle) {
      HeldLock *dead = *l;
      *l = dead->next;
      gen_hook_free(dead);
      return;
    }
  }
}

}  // namespace

int gen_volume_serial(uint64_t *serial) {
  if (machine_serial == 0) {
    uint32_t h = 2166136261u;
    bool any = false;
    FILE *f = fopen("/etc/machine-id", "re");
    if (f != nullptr) {
      int c;
      while ((c = getc(f)) != EOF && c != '\n') {
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        any = true;
      }
      fclose(f);
    }
    if (!any) {
      long id = gethostid();
      h = static_cast<uint32_t>(id);
      any = h != 0;
    }
    machine_serial = any ? h : 0;
  }
  if (serial != nullptr) *serial = machine_serial;
  return machine_serial != 0 ? 1 : 0;
}

char *gen_lock_host_id(char *buf, int size) {
  uint64_t serial = 0;
  gen_volume_serial(&serial);
  snprintf(buf, static_cast<size_t>(size), "Disk%llx",
           static_cast<unsigned long long>(serial));
  return buf;
}

char *gen_lock_file_name(const char *path) {
  if (path == nullptr || *path == 0) return nullptr;
  char *name = gen_replace_ext(path, ".lock");
  if (name == nullptr) return nullptr;
  size_t n = strlen(path);
  char last = path[n - 1];
  if ((last == '/' || last == '\\' || last == ':') && strlen(name) > n - 1)
    name[n - 1] = '_';
  return name;
}

namespace {

int lock_at(int dir, const char *path, char **handle, int timeout, int stale,
            unsigned char *hard);

int remove_stale_lock_at(int dir, const char *lockname, int stale, const char *host_id,
                         char **rlock) {
  int fd = openat(dir, lockname, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  // A holder keeps its flock: a lock that is held is never stale.  Holding
  // the flock ourselves while we check and remove also keeps two breakers
  // from removing each other's new lock.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !same_inode(fd, dir, lockname)) {
    close(fd);
    return 1;
  }
  LockContent c = read_content(fd);
  if (c.corrupt) gen_fatal_breakpoint("CORRUPT_LOCKFILE");
  if (!c.corrupt && gen_strcasecmp_null(c.host, host_id) == 0 &&
      !gen_process_alive(c.pid)) {
    char *rname = gen_strcat2(lockname, "._rlock");
    char *rl = nullptr;
    unsigned char rhard = 0;
    if (lock_at(dir, rname, &rl, 0, -1, &rhard)) {
      LockContent again = read_content(fd);
      if (same_inode(fd, dir, lockname) && again.have_pid && again.pid == c.pid &&
          !again.corrupt) {
        if (remove_at(dir, lockname) != 0 && errno != ENOENT) {
          int e = errno;
          close(fd);
          gen_hook_free(rname);
          if (rlock != nullptr) *rlock = rl; else gen_unlockfile(rl);
          errno = e;
          return 0;
        }
      }
      if (rlock != nullptr)
        *rlock = rl;
      else
        gen_unlockfile(rl);
    }
    gen_hook_free(rname);
    close(fd);
    return 1;
  }
  if (stale != -1) {
    struct stat st;
    if (fstat(fd, &st) == 0) {
      int64_t age = static_cast<int64_t>(time(nullptr)) - static_cast<int64_t>(st.st_mtime);
      if (age > stale) {
        if (c.have_pid)
          gen_warning("Breaking lock from pid %d%s, on %s. It is %I64d seconds old.\n",
                      c.pid, "", lockname, age);
        else
          gen_warning("Breaking lock on %s. It is more than %d seconds old.\n", lockname,
                      stale);
        int r = remove_at(dir, lockname);
        int e = errno;
        close(fd);
        errno = e;
        return (r == 0 || e == ENOENT) ? 1 : 0;
      }
    }
  }
  close(fd);
  return 1;
}

// The lock of path, a name under dir (AT_FDCWD: a path as it stands).
int lock_at(int dir, const char *path, char **handle, int timeout, int stale,
            unsigned char *hard) {
  unsigned char dummy = 0;
  if (hard == nullptr) hard = &dummy;
  if (handle != nullptr) *handle = nullptr;
  char host_id[64];
  gen_lock_host_id(host_id, sizeof host_id);
  char *lockname = gen_lock_file_name(path);
  VORNE_LogString("gen_lockfile", path != nullptr ? path : "(null)");
  *hard = 0;
  // The handle keeps a directory descriptor of its own, so that the lock
  // file is removed where it was made whatever becomes of the caller's.
  int own_dir = dir == AT_FDCWD ? AT_FDCWD : fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (lockname == nullptr || own_dir == -1) {
    *hard = 1;
    trace("lock failed");
    gen_hook_free(lockname);
    return 0;
  }
  auto give_up = [&] {
    if (own_dir >= 0) close(own_dir);
    gen_hook_free(lockname);
    return 0;
  };
  time_t start = timeout > 0 ? gen_time(nullptr) : 0;
  int fd = -1;
  for (;;) {
    char *rlock = nullptr;
    if (!remove_stale_lock_at(dir, lockname, stale, host_id, &rlock)) {
      int e = errno;
      *hard = 1;
      gen_warning("Unable to remove stale lock file: %s (errno=%d)", lockname, e);
      VORNE_LogPrintf("gen_lockfile", "remove_stale_lock failed (errno=%d)", e);
      if (rlock != nullptr) gen_unlockfile(rlock);
      return give_up();
    }
    if (!exists_at(dir, lockname)) {
      fd = create_lock_file(dir, lockname, host_id);
      if (fd < 0 && (errno == ENOENT || errno == ENOTDIR || errno == ENOSPC ||
                     errno == EDQUOT || errno == EACCES || errno == EROFS)) {
        *hard = 1;
        trace("CreateFile failed");
        if (rlock != nullptr) gen_unlockfile(rlock);
        return give_up();
      }
    }
    if (rlock != nullptr && !gen_unlockfile(rlock))
      gen_warning("gen_lockfile: Not able to remove lock's lock");
    bool locked = fd >= 0;
    if (!locked && timeout != 0) {
      trace("sleep");
      pause_100ms();
    }
    if (locked || timeout == 0) break;
    if (timeout == -1) continue;
    time_t elapsed = timeout > 0 ? gen_time(nullptr) - start : 0;
    if (elapsed >= timeout) break;
  }
  if (fd < 0) {
    trace("lock failed");
    return give_up();
  }
  size_t n = strlen(lockname);
  auto *h = static_cast<char *>(gen_hook_calloc(n + 17, 1));
  auto *entry = static_cast<HeldLock *>(gen_hook_calloc(1, sizeof(HeldLock)));
  int64_t fd64 = fd;
  int64_t dir64 = own_dir;
  memcpy(h, &fd64, sizeof fd64);
  memcpy(h + 8, &dir64, sizeof dir64);
  memcpy(h + 16, lockname, n + 1);
  gen_hook_free(lockname);
  entry->handle = h;
  entry->next = held;
  held = entry;
  if (!atexit_registered) {
    atexit_registered = true;
    atexit(gen_unlock_all_file_locks);
  }
  trace("locked");
  if (handle != nullptr) *handle = h;
  return 1;
}

}  // namespace

int remove_stale_lock(const char *lockname, int stale, const char *host_id,
                      char **rlock) {
  return remove_stale_lock_at(AT_FDCWD, lockname, stale, host_id, rlock);
}

int gen_lockfile(const char *path, char **handle, int timeout, int stale,
                 unsigned char *hard) {
  return lock_at(AT_FDCWD, path, handle, timeout, stale, hard);
}

int gen_lockfile_at(int dir, const char *name, char **handle, int timeout, int stale,
                    unsigned char *hard) {
  if (dir < 0 || name == nullptr || strchr(name, '/') != nullptr) {
    if (handle != nullptr) *handle = nullptr;
    if (hard != nullptr) *hard = 1;
    return 0;
  }
  return lock_at(dir, name, handle, timeout, stale, hard);
}

int gen_lockfile_simple(const char *path, char **handle, int timeout, int stale) {
  unsigned char hard = 0;
  return gen_lockfile(path, handle, timeout, stale, &hard);
}

int gen_unlockfile(char *handle) {
  if (handle == nullptr) return 0;
  // The file goes while the flock is still held, so no one else can take
  // the name for a stale lock in between.
  int ok = release_handle(handle);
  held_remove(handle);
  gen_hook_free(handle);
  trace(ok ? "unlocked" : "failed to unlock");
  return ok;
}

void gen_unlock_all_file_locks(void) {
  trace("gen_unlock_all_file_locks: called");
  HeldLock *list = held;
  held = nullptr;
  // Our own records go back through the real free; after that, freeing
  // does nothing for the rest of the process.
  gen_free_fn real_free = gen_alloc_hooks.free_hook;
  while (list != nullptr) {
    HeldLock *next = list->next;
    char *h = list->handle;
    real_free(list);
    list = next;
    release_handle(h);
    real_free(h);
    trace("unlocked");
  }
  gen_stop_freeing();
  trace("gen_unlock_all_file_locks: returning");
}
