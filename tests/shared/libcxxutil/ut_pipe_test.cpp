// UTPipe: reads, writes, the ok flag, closing, and broken pipes.

#include "ut_pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace {

// Exercises the pipe wrapper on real descriptors, with writer and reader in the same process. Each
// test makes a raw pair, whose ends stay -1 if pipe2 fails, and hands ends to wrappers; true as
// their second argument means that the descriptor is left open. Ends that no wrapper closes are
// closed by the test itself.
struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      r = fds[0];
      w = fds[1];
    }
  }
};

bool fdOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(UTPipe, ReadsAndWritesWithNulAfterTheBytes) {
  Pipe p;
  UTPipe writer(p.w, false), reader(UTOSHandle(p.r), false);
  EXPECT_EQ(reader.getFd(), p.r);
  EXPECT_EQ(reader.getHandle(), UTOSHandle(p.r));
  unsigned n = 99;
  ASSERT_TRUE(writer.write(&n, "hello", 5));
  EXPECT_EQ(n, 5u);
  EXPECT_TRUE(reader.isReadable());
  char buf[4];
  memset(buf, 'x', sizeof buf);
  // Of the 4 bytes one is kept for the NUL, so hello arrives as hel and then lo.
  ASSERT_TRUE(reader.read(&n, buf, sizeof buf));  // at most size - 1 bytes
  EXPECT_EQ(n, 3u);
  EXPECT_STREQ(buf, "hel");
  ASSERT_TRUE(reader.read(&n, buf, sizeof buf));
  EXPECT_STREQ(buf, "lo");
  EXPECT_FALSE(reader.isReadable());  // empty, writer still open
}

TEST(UTPipe, MarkBadStopsWritesBeforeTheyReachThePipe) {
  Pipe p;
  UTPipe writer(p.w, false), reader(p.r, false);
  writer.markBad();
  unsigned n = 7;
  EXPECT_FALSE(writer.write(&n, "abc", 3));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(writer.isOk());
  // An empty pipe shows that no byte of abc got through.
  EXPECT_FALSE(reader.isReadable());
}

TEST(UTPipe, NoCloseLeavesTheDescriptorOpen) {
  Pipe p;
  {
    UTPipe a(p.r, true);
    UTPipe b(p.w, false);
  }
  EXPECT_TRUE(fdOpen(p.r));
  EXPECT_FALSE(fdOpen(p.w));
  {
    UTPipe c(p.r, false);
    c.setNoClose();
  }
  EXPECT_TRUE(fdOpen(p.r));
  close(p.r);
}

TEST(UTPipe, EndOfPipeIsReadableAndReadsZeroBytes) {
  Pipe p;
  close(p.w);
  UTPipe reader(p.r, false);
  EXPECT_TRUE(reader.isReadable());
  char buf[8];
  unsigned n = 5;
  // End of pipe is a success with 0 bytes, unlike the read of an empty non-blocking pipe further
  // down, which returns false.
  EXPECT_TRUE(reader.read(&n, buf, sizeof buf));
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(reader.isOk());
}

TEST(UTPipe, WritingToAGoneReaderFailsWithoutKillingTheProcess) {
  Pipe p;
  close(p.r);
  UTPipe writer(p.w, false);
  unsigned n = 1;
  EXPECT_FALSE(writer.write(&n, "x", 1));  // SIGPIPE would have ended the test
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(writer.isOk());
  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE that was merely blocked during the write would still be pending here.
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(UTPipe, NonBlockingWriteOfAFullPipeMakesNoProgressButStaysOk) {
  Pipe p;
  fcntl(p.w, F_SETFL, O_NONBLOCK);
  fcntl(p.r, F_SETFL, O_NONBLOCK);
  UTPipe writer(p.w, false), reader(p.r, false);
  static char block[65536];
  unsigned n = 0;
  uint64_t total = 0;
  do {
    // Nobody reads meanwhile, so the pipe fills up; success with 0 bytes then ends the loop.
    ASSERT_TRUE(writer.write(&n, block, sizeof block));
    total += n;
  } while (n > 0);
  EXPECT_GT(total, 0u);
  EXPECT_TRUE(writer.isOk());
  // A read with nothing there on a non-blocking pipe is no breakage either.
  Pipe q;
  fcntl(q.r, F_SETFL, O_NONBLOCK);
  UTPipe empty(q.r, false);
  char buf[8];
  EXPECT_FALSE(empty.read(&n, buf, sizeof buf));
  EXPECT_TRUE(empty.isOk());
  close(q.w);
}

}  // namespace
