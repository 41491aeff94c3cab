// Lock files between real processes.
#include "gen_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "child.h"
#include "fs_test_util.h"
#include "trace_capture.h"

namespace {

using vektest::run_in_child;

using TempDir = fstest::ScratchDir;

bool exists(const std::string &p) { return access(p.c_str(), F_OK) == 0; }

void make_old(const std::string &p, int seconds) {
  struct timeval tv[2];
  gettimeofday(&tv[0], nullptr);
  tv[0].tv_sec -= seconds;
  tv[1] = tv[0];
  ASSERT_EQ(utimes(p.c_str(), tv), 0);
}

void write_lock(const std::string &p, int32_t pid, const std::string &host) {
  FILE *f = fopen(p.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  int32_t len = static_cast<int32_t>(host.size() + 1);
  fwrite(&pid, 4, 1, f);
  fwrite(&len, 4, 1, f);
  fwrite(host.c_str(), 1, host.size() + 1, f);
  fclose(f);
}

// A process that takes the lock, reports on a pipe and waits to be killed.
pid_t spawn_holder(const std::string &path) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    char *h = nullptr;
    char ok = gen_lockfile_simple(path.c_str(), &h, 0, -1) ? 'y' : 'n';
    (void)!write(fds[1], &ok, 1);
    for (int i = 0; i < 100; ++i) usleep(100000);  // at most 10 s
    _exit(0);
  }
  close(fds[1]);
  char ok = 0;
  EXPECT_EQ(read(fds[0], &ok, 1), 1);
  close(fds[0]);
  EXPECT_EQ(ok, 'y');
  return pid;
}

void kill_holder(pid_t pid) {
  kill(pid, SIGKILL);
  int st = 0;
  waitpid(pid, &st, 0);
}

TEST(LockFile, NameContentAndSecondProcess) {
  TempDir d;
  mkdir((d / "data").c_str(), 0755);
  std::string path = d / "data/file.cfg";
  std::string lock = d / "data/file.lock";
  char *h = nullptr;
  unsigned char hard = 7;
  ASSERT_EQ(gen_lockfile(path.c_str(), &h, 0, -1, &hard), 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(hard, 0);
  ASSERT_TRUE(exists(lock));

  FILE *f = fopen(lock.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  int32_t pid = 0, len = 0;
  char host[64] = {0};
  ASSERT_EQ(fread(&pid, 4, 1, f), 1u);
  ASSERT_EQ(fread(&len, 4, 1, f), 1u);
  ASSERT_GT(len, 4);
  ASSERT_LT(len, 64);
  ASSERT_EQ(fread(host, 1, len, f), static_cast<size_t>(len));
  fclose(f);
  EXPECT_EQ(pid, getpid());
  char mine[64];
  EXPECT_STREQ(host, gen_lock_host_id(mine, sizeof mine));
  EXPECT_EQ(std::string(host).rfind("Disk", 0), 0u);

  // Another process: one try fails softly; timeout 2 retries every 100 ms.
  auto r = run_in_child([&] {
    char *h2 = nullptr;
    unsigned char hard2 = 1;
    int got = gen_lockfile(path.c_str(), &h2, 0, -1, &hard2);
    if (got != 0 || h2 != nullptr || hard2 != 0) _exit(3);
    vektest::capture_trace();
    auto t0 = std::chrono::steady_clock::now();
    got = gen_lockfile(path.c_str(), &h2, 2, -1, &hard2);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - t0)
                  .count();
    int sleeps = vektest::trace_count("gen_lockfile|sleep");
    if (got != 0 || hard2 != 0) _exit(4);
    if (ms < 900 || ms > 3200) _exit(5);
    if (sleeps < 9 || sleeps > 32) _exit(6);
    if (!vektest::traced("gen_lockfile|lock failed")) _exit(7);
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;

  EXPECT_EQ(gen_unlockfile(h), 1);
  EXPECT_FALSE(exists(lock));
  EXPECT_EQ(gen_unlockfile(nullptr), 0);
}

TEST(LockFile, KilledHolderIsTakenOverAtOnce) {
  TempDir d;
  std::string path = d / "x.dat";
  pid_t holder = spawn_holder(path);
  kill_holder(holder);
  ASSERT_TRUE(exists(d / "x.lock"));  // left behind by the killed holder
  char *h = nullptr;
  unsigned char hard = 0;
  EXPECT_EQ(gen_lockfile(path.c_str(), &h, 0, -1, &hard), 1);
  EXPECT_EQ(gen_unlockfile(h), 1);
  EXPECT_FALSE(exists(d / "x._rlock"));
  EXPECT_FALSE(exists(d / "x.lock.lock"));
}

TEST(LockFile, LiveHolderIsNeverBrokenByAge) {
  TempDir d;
  std::string path = d / "live.dat";
  pid_t holder = spawn_holder(path);
  make_old(d / "live.lock", 3600);
  char *h = nullptr;
  unsigned char hard = 1;
  EXPECT_EQ(gen_lockfile(path.c_str(), &h, 0, 10, &hard), 0);
  EXPECT_EQ(hard, 0);
  EXPECT_TRUE(exists(d / "live.lock"));
  kill_holder(holder);
  // Once the holder is gone the same call takes it.
  EXPECT_EQ(gen_lockfile(path.c_str(), &h, 0, 10, &hard), 1);
  EXPECT_EQ(gen_unlockfile(h), 1);
}

TEST(LockFile, StaleRulesForForeignAndCorruptFiles) {
  TempDir d;
  struct Case {
    const char *name;
    int kind;  // 0 foreign host, 1 two-byte file
    int age;
    int stale;
    int expect;
    const char *warning;
  } cases[] = {
      {"f1", 0, 3600, 10, 1, "Breaking lock from pid 4242, on "},
      {"f2", 0, 3600, -1, 0, nullptr},
      {"f3", 0, 0, 600, 0, nullptr},
      {"c1", 1, 3600, -1, 0, nullptr},
      {"c2", 1, 3600, 10, 1, "Breaking lock on "},
  };
  for (const Case &c : cases) {
    std::string path = d / (std::string(c.name) + ".cfg");
    std::string lock = d / (std::string(c.name) + ".lock");
    if (c.kind == 0) {
      write_lock(lock, 4242, "Diskforeign");
    } else {
      FILE *f = fopen(lock.c_str(), "wb");
      fwrite("ab", 1, 2, f);
      fclose(f);
    }
    if (c.age > 0) make_old(lock, c.age);
    auto r = run_in_child([&] {
      char *h = nullptr;
      unsigned char hard = 1;
      int got = gen_lockfile(path.c_str(), &h, 0, c.stale, &hard);
      if (got != c.expect || hard != 0) _exit(10 + got);
    });
    EXPECT_EQ(r.exit_code, 0) << c.name << " " << r.err;
    if (c.warning != nullptr)
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << c.name << " " << r.err;
    else
      EXPECT_EQ(r.err.find("Breaking lock"), std::string::npos) << c.name << " " << r.err;
    unlink(lock.c_str());
  }
}

TEST(LockFile, HardFailuresAndNames) {
  TempDir d;
  char *h = nullptr;
  unsigned char hard = 0;
  std::string missing = d / "nodir/file.cfg";
  EXPECT_EQ(gen_lockfile(missing.c_str(), &h, 5, -1, &hard), 0);
  EXPECT_EQ(hard, 1);
  EXPECT_EQ(h, nullptr);

  std::string dir = d / "sub/";
  mkdir((d / "sub").c_str(), 0755);
  char *name = gen_lock_file_name(dir.c_str());
  EXPECT_EQ(std::string(name), d / "sub_.lock");
  free(name);
  EXPECT_EQ(gen_lockfile(dir.c_str(), &h, 0, -1, &hard), 1);
  EXPECT_TRUE(exists(d / "sub_.lock"));
  EXPECT_EQ(gen_unlockfile(h), 1);

  uint64_t serial = 0;
  EXPECT_EQ(gen_volume_serial(&serial), 1);
  EXPECT_NE(serial, 0u);
}

// A lock taken through a directory descriptor belongs to that directory:
// renaming the directory, or putting another in its place, moves nothing,
// and unlocking removes the lock file where it was made.  The lock still
// keeps out a second taker in the same directory.
TEST(LockFile, ALockUnderADirectoryDescriptorStaysInThatDirectory) {
  TempDir d;
  mkdir((d / "a").c_str(), 0755);
  int dir = open((d / "a").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  char *h = nullptr;
  unsigned char hard = 0;
  ASSERT_EQ(gen_lockfile_at(dir, "file.cfg", &h, 0, -1, &hard), 1);
  close(dir);  // the handle keeps a descriptor of its own
  ASSERT_EQ(rename((d / "a").c_str(), (d / "b").c_str()), 0);
  mkdir((d / "a").c_str(), 0755);
  EXPECT_TRUE(exists(d / "b/file.lock"));
  EXPECT_FALSE(exists(d / "a/file.lock"));
  dir = open((d / "b").c_str(), O_RDONLY | O_DIRECTORY);
  char *second = nullptr;
  EXPECT_EQ(gen_lockfile_at(dir, "file.cfg", &second, 0, -1, &hard), 0);
  EXPECT_EQ(hard, 0);
  EXPECT_EQ(gen_unlockfile(h), 1);
  EXPECT_FALSE(exists(d / "b/file.lock"));
  EXPECT_EQ(gen_lockfile_at(dir, "file.cfg", &second, 0, -1, &hard), 1);
  EXPECT_EQ(gen_unlockfile(second), 1);
  // Only a plain name under an open directory.
  for (auto [fd, name] : {std::pair<int, const char *>{dir, "../a/file.cfg"},
                          {dir, nullptr}, {-1, "file.cfg"}}) {
    h = reinterpret_cast<char *>(1);
    EXPECT_EQ(gen_lockfile_at(fd, name, &h, 0, -1, &hard), 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(hard, 1);
  }
  close(dir);
  EXPECT_EQ(rmdir((d / "a").c_str()), 0);  // nothing left behind in either
  EXPECT_EQ(rmdir((d / "b").c_str()), 0);
}

TEST(LockFile, HeldLocksGoAtExit) {
  TempDir d;
  std::string path = d / "exit.cfg";
  pid_t pid = fork();
  if (pid == 0) {
    char *h = nullptr;
    if (!gen_lockfile_simple(path.c_str(), &h, 0, -1)) _exit(2);
    exit(0);  // runs the exit registration
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_FALSE(exists(d / "exit.lock"));
}

unsigned char *held_past_locks = nullptr;

// Once the held locks are gone at exit freeing does nothing: an exit handler
// that runs later and drops its pointer after the (no-op) free leaves the
// memory held, which the leak checker of a sanitized run must not report.
TEST(LockFile, MemoryHeldPastTheLocksAtExitIsNoLeak) {
  TempDir d;
  std::string path = d / "held.cfg";
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    held_past_locks = static_cast<unsigned char *>(gen_hook_calloc(1, 64));
    atexit([] { gen_free_and_null(&held_past_locks); });  // runs after the locks go
    char *h = nullptr;
    if (!gen_lockfile_simple(path.c_str(), &h, 0, -1)) _exit(2);
    exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_FALSE(exists(d / "held.lock"));
}

}  // namespace
