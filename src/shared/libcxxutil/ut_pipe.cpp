// UTPipe: synchronous reads and writes on one end of a pipe.

#include "ut_pipe.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

long ut_write_no_sigpipe(int fd, const void* buf, unsigned long len) {
  sigset_t pipeSet, oldMask, pendingBefore;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigemptyset(&pendingBefore);
  sigpending(&pendingBefore);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &oldMask);
  ssize_t r;
  do {
    r = ::write(fd, buf, len);
  } while (r < 0 && errno == EINTR);
  int err = errno;
  // A broken pipe raises SIGPIPE for this thread; take it back unless one
  // was already waiting before the write (that one is not ours to consume).
  if (r < 0 && err == EPIPE && !sigismember(&pendingBefore, SIGPIPE)) {
    struct timespec zero = {0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  errno = err;
  return long(r);
}

UTPipe::UTPipe(int fd_, bool noClose_)
    : fd(fd_), noClose(noClose_ ? 1 : 0), ok(1), handle(fd_) {}

UTPipe::UTPipe(UTOSHandle handle_, bool noClose_)
    : fd(int32_t(handle_)), noClose(noClose_ ? 1 : 0), ok(1), handle(handle_) {}

UTPipe::~UTPipe() {
  if (!noClose && fd >= 0) ::close(fd);
}

bool UTPipe::isReadable() const {
  struct pollfd p = {fd, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return true;  // cannot be examined: a read will fail at once
  return (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool UTPipe::read(unsigned* n, char* buf, unsigned size) {
  *n = 0;
  if (!ok) return false;
  if (!buf || size < 1) return false;
  ssize_t r;
  do {
    r = ::read(fd, buf, size - 1);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    // Nothing there yet on a non-blocking pipe is not a broken pipe.
    if (errno != EAGAIN && errno != EWOULDBLOCK) ok = 0;
    buf[0] = 0;
    return false;
  }
  buf[r] = 0;
  *n = unsigned(r);
  return true;
}

bool UTPipe::write(unsigned* n, const void* buf, unsigned len) {
  *n = 0;
  if (!ok) return false;
  long r = ut_write_no_sigpipe(fd, buf, len);
  if (r < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;  // no progress yet
    ok = 0;
    return false;
  }
  *n = unsigned(r);
  return true;
}
