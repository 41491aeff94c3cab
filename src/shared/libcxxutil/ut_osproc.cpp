// The process layer: posix_spawn starts, pidfd handles, waits and exit
// statuses.

#include "ut_osproc.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gen_mem.h"
#include "gen_str.h"

extern char** environ;

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace {

struct ProcEntry {
  int32_t handle;
  int32_t pid;
  int fd;            // pidfd until the process is reaped, else -1
  bool reaped;       // the process has ended and was collected
  bool statusKnown;  // status holds its exit status
  bool closed;       // the handle was given up; reap and drop
  int32_t status;
};

// Never destroyed: children may still be reaped while the process ends.
std::vector<ProcEntry>& table() {
  static std::vector<ProcEntry>* t = new std::vector<ProcEntry>();
  return *t;
}

bool forcePidHandles = false;

ProcEntry* findEntry(int32_t handle) {
  if (handle <= 0) return nullptr;
  for (ProcEntry& e : table())
    if (!e.closed && e.handle == handle) return &e;
  return nullptr;
}

// Handles of pidfd entries are counted from above every process id the
// kernel hands out (PID_MAX_LIMIT, 2^22), so that they never meet a
// process-id handle, and a pidfd closed at the reap leaves its handle
// unique while its number goes to the next descriptor opened.
constexpr int32_t kFirstCountedHandle = int32_t(1) << 22;
int32_t nextCountedHandle = kFirstCountedHandle;

int32_t takeCountedHandle() {
  for (;;) {
    int32_t h = nextCountedHandle;
    nextCountedHandle = h == INT32_MAX ? kFirstCountedHandle : h + 1;
    if (!findEntry(h)) return h;
  }
}

// A reaped process needs its pidfd no more: what the handle still answers
// (the process id, the exit status) is in the entry.
void dropPidfd(ProcEntry& e) {
  if (e.fd >= 0) ::close(e.fd);
  e.fd = -1;
}

int32_t statusFromWait(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

// Collects the process without blocking; true once it has ended.
bool reapEntry(ProcEntry& e) {
  if (e.reaped) return true;
  if (e.fd >= 0) {
    siginfo_t si;
    std::memset(&si, 0, sizeof si);
    int r;
    do {
      r = waitid(idtype_t(P_PIDFD), id_t(e.fd), &si, WEXITED | WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
      // Collected elsewhere (or SIGCHLD ignored by the host): ended, with
      // the status lost.
      if (errno != ECHILD) return false;
      e.reaped = true;
      dropPidfd(e);
      return true;
    }
    if (si.si_pid == 0) return false;
    e.reaped = true;
    e.statusKnown = true;
    e.status = si.si_code == CLD_EXITED ? si.si_status : 128 + si.si_status;
    dropPidfd(e);
    return true;
  }
  int st = 0;
  pid_t r;
  do {
    r = waitpid(e.pid, &st, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  e.reaped = true;
  if (r > 0) {
    e.statusKnown = true;
    e.status = statusFromWait(st);
  }
  return true;
}

void reapAll() {
  std::vector<ProcEntry>& t = table();
  for (size_t i = 0; i < t.size();) {
    ProcEntry& e = t[i];
    reapEntry(e);
    if (e.closed && e.reaped) {
      t.erase(t.begin() + long(i));
    } else {
      i++;
    }
  }
}

int64_t monotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool isExecutableFile(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

void closeAll(int* fds, int n) {
  for (int i = 0; i < n; i++)
    if (fds[i] >= 0) ::close(fds[i]);
}

}  // namespace

char* ut_find_program(const char* name) {
  if (!name || !*name) return nullptr;
  if (std::strchr(name, '/')) return gen_strdup(name);
  const char* path = getenv("PATH");
  if (!path) return nullptr;
  for (const char* q = path;;) {
    const char* e = std::strchr(q, ':');
    size_t len = e ? size_t(e - q) : std::strlen(q);
    if (len > 0) {  // an empty entry would mean the current directory
      char* dir = gen_strndup(q, int64_t(len));
      char* cand = gen_strjoin_char_free(dir, '/', name);
      if (isExecutableFile(cand)) return cand;
      gen_hook_free(cand);
    }
    if (!e) break;
    q = e + 1;
  }
  return nullptr;
}

int32_t ut_os_spawn(const char* path, char* const* argv, char* const* envp,
                    const char* dir, int fd0, int fd1, int fd2, uint32_t flags) {
  reapAll();
  if (!path || !*path || !argv || !argv[0]) {
    errno = EINVAL;
    return -1;
  }
  char* program = ut_find_program(path);
  if (!program) {
    errno = ENOENT;
    return -1;
  }
  // The child's streams are first copied above 2, so that moving them into
  // place cannot overwrite a source that itself sits on 0, 1 or 2.
  int src[3] = {fd0, fd1, fd2};
  int high[3] = {-1, -1, -1};
  for (int i = 0; i < 3; i++) {
    if (src[i] < 0) continue;
    high[i] = fcntl(src[i], F_DUPFD_CLOEXEC, 3);
    if (high[i] < 0) {
      int err = errno;
      closeAll(high, 3);
      gen_hook_free(program);
      errno = err;
      return -1;
    }
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (int i = 0; i < 3; i++)
    if (high[i] >= 0) posix_spawn_file_actions_adddup2(&fa, high[i], i);
  if (dir && *dir) posix_spawn_file_actions_addchdir_np(&fa, dir);
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  // The child starts with no signal blocked and SIGPIPE at its default, as
  // a freshly started program expects, whatever the host does with them.
  sigset_t none, pipeSet;
  sigemptyset(&none);
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  posix_spawnattr_setsigmask(&at, &none);
  posix_spawnattr_setsigdefault(&at, &pipeSet);
  short attrFlags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (flags & (UT_DETACHED_PROCESS | UT_CREATE_NEW_CONSOLE)) attrFlags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&at, attrFlags);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program, &fa, &at, argv, envp ? envp : environ);
  posix_spawnattr_destroy(&at);
  posix_spawn_file_actions_destroy(&fa);
  closeAll(high, 3);
  gen_hook_free(program);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  ProcEntry e = {};
  e.pid = pid;
  e.fd = -1;
  e.status = -1;
  int pfd = forcePidHandles ? -1 : int(syscall(SYS_pidfd_open, pid, 0));
  if (pfd >= 0 && pfd < 3) {
    int moved = fcntl(pfd, F_DUPFD_CLOEXEC, 3);
    ::close(pfd);
    pfd = moved;
  }
  if (pfd >= 0) {
    e.fd = pfd;
    e.handle = takeCountedHandle();
  } else {
    e.handle = pid;
    // A process id seen before belongs to a process that is gone.
    for (ProcEntry& old : table())
      if (!old.closed && old.handle == e.handle) old.closed = true;
  }
  table().push_back(e);
  return e.handle;
}

int32_t ut_proc_pid(int32_t handle) {
  ProcEntry* e = findEntry(handle);
  return e ? e->pid : -1;
}

int ut_proc_poll_fd(int32_t handle) {
  ProcEntry* e = findEntry(handle);
  return e ? e->fd : -1;
}

bool ut_proc_ended(int32_t handle) {
  ProcEntry* e = findEntry(handle);
  return e && reapEntry(*e);
}

int32_t ut_proc_wait_many(const int32_t* handles, int count, bool waitAll,
                          int32_t timeoutMs) {
  if (!handles || count <= 0) return UT_WAIT_FAILED;
  const int64_t start = monotonicMs();
  std::vector<struct pollfd> fds;
  for (;;) {
    int ended = 0, first = -1;
    bool slice = false;
    fds.clear();
    for (int i = 0; i < count; i++) {
      ProcEntry* e = findEntry(handles[i]);
      if (!e) return UT_WAIT_FAILED;
      if (reapEntry(*e)) {
        ended++;
        if (first < 0) first = i;
      } else if (e->fd >= 0) {
        fds.push_back({e->fd, POLLIN, 0});
      } else {
        slice = true;
      }
    }
    if (waitAll ? ended == count : first >= 0) return UT_WAIT_OBJECT_0 + (waitAll ? 0 : first);
    int64_t left = -1;
    if (timeoutMs >= 0) {
      left = timeoutMs - (monotonicMs() - start);
      if (left <= 0) return UT_WAIT_TIMEOUT;
    }
    int step = int(left);
    if (slice && (step < 0 || step > 10)) step = 10;
    int r = ::poll(fds.data(), nfds_t(fds.size()), step);
    if (r < 0 && errno != EINTR) return UT_WAIT_FAILED;
  }
}

int32_t ut_proc_wait(int32_t handle, int32_t timeoutMs) {
  return ut_proc_wait_many(&handle, 1, false, timeoutMs);
}

bool ut_proc_exit_code(int32_t handle, int32_t* code) {
  ProcEntry* e = findEntry(handle);
  if (!e || !reapEntry(*e) || !e->statusKnown) return false;
  if (code) *code = e->status;
  return true;
}

bool ut_proc_terminate(int32_t handle) {
  ProcEntry* e = findEntry(handle);
  if (!e || reapEntry(*e)) return false;
  int r;
  if (e->fd >= 0) r = int(syscall(SYS_pidfd_send_signal, e->fd, SIGKILL, nullptr, 0));
  else r = ::kill(e->pid, SIGKILL);  // not yet reaped: the pid is still ours
  return r == 0;
}

void ut_proc_close(int32_t handle) {
  ProcEntry* e = findEntry(handle);
  if (!e) return;
  e->closed = true;
  reapAll();
}

void ut_proc_reap_ended(void) { reapAll(); }

int32_t ut_proc_unreaped_fds(int* fds, int32_t max) {
  int32_t n = 0;
  for (const ProcEntry& e : table())
    if (!e.reaped && e.fd >= 0 && n < max) fds[n++] = e.fd;
  return n;
}

void ut_proc_force_pid_handles(bool on) { forcePidHandles = on; }
