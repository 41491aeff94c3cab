// UTPipe: one end of a pipe (or any open file) to a child process, read and
// written synchronously, remembering whether it still works.
//
// On this platform the system handle and the descriptor are one and the
// same: both constructors leave fd == handle, so the destructor closes the
// descriptor once.  Writes never raise SIGPIPE in the calling process (the
// signal is blocked for the calling thread around the write and a pending
// one consumed), so writing to a child that has gone away only fails.  On a
// non-blocking descriptor a write that would block succeeds with *n = 0 and
// a read that would block fails without marking the pipe bad.
#pragma once

#include <cstdint>

#include "gen_mem.h"

// A system handle as this library passes it around.
typedef intptr_t UTOSHandle;

class UTPipe : public gen_object {
 public:
  int32_t fd;          // descriptor; -1 when there is none
  uint8_t noClose;     // the destructor leaves the handle open
  uint8_t ok;          // cleared by the first failed read or write
  UTOSHandle handle;   // the system handle (the descriptor itself)

  UTPipe(int fd, bool noClose);
  UTPipe(UTOSHandle handle, bool noClose);
  virtual ~UTPipe();
  UTPipe(const UTPipe&) = delete;
  UTPipe& operator=(const UTPipe&) = delete;

  bool isOk() const { return ok != 0; }
  // True when a read will not block: bytes are waiting, the other end is
  // closed, or the descriptor cannot be examined.
  bool isReadable() const;
  // One read of at most size - 1 bytes, a NUL written after them.  A read of
  // 0 bytes (end of pipe) succeeds with *n = 0.
  bool read(unsigned* n, char* buf, unsigned size);
  // One write of len bytes; *n the bytes written.
  bool write(unsigned* n, const void* buf, unsigned len);
  int getFd() const { return fd; }
  UTOSHandle getHandle() const { return handle; }
  void markBad() { ok = 0; }
  void setNoClose() { noClose = 1; }
};

// write(2) on fd with SIGPIPE kept away from the process: the signal is
// blocked for the calling thread during the write and a SIGPIPE that the
// write raised is consumed.  Retries on EINTR; answers what write answered
// (errno kept).
long ut_write_no_sigpipe(int fd, const void* buf, unsigned long len);
