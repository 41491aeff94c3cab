// The info file's lock under contention: a plug-in waits 20 s for a lock
// that another process holds, then gives up.  Slow by nature, so it stands
// apart from the other router tests.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "gen_fileio.h"
#include "gen_lock.h"
#include "sr_infofile.h"
#include "ut_retryhandler.h"

namespace {

std::string& dirSlot() {
  static std::string d;
  return d;
}
const char* privateTmp(const char*) { return dirSlot().c_str(); }

TEST(SRInfoFileSlow, AHeldLockIsWaitedForTwentySeconds) {
  char dir[] = "/tmp/srlockXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  dirSlot() = dir;
  gen_tmpdir_fn saved = gen_tmpdir_hook;
  gen_tmpdir_hook = privateTmp;
  std::string file = std::string(dir) + "/svc_z";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    char* handle = nullptr;
    char ok = gen_lockfile_simple(file.c_str(), &handle, 0, 60) ? '1' : '0';
    if (write(ready[1], &ok, 1) != 1) _exit(2);
    sleep(40);
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');
  SRInfoFileLock pair;
  int32_t start = ut_get_tick_ms();
  EXPECT_FALSE(ServiceRouterInfoFile::lock(&pair, "z", "app", nullptr));
  int32_t waited = ut_tick_diff(ut_get_tick_ms(), start);
  EXPECT_GE(waited, 19000);
  EXPECT_LT(waited, 30000);
  EXPECT_EQ(pair.firstHeld, 0);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  // Once the holder is gone the lock is free again (its flock went with it).
  EXPECT_TRUE(ServiceRouterInfoFile::lock(&pair, "z", "app", nullptr));
  EXPECT_TRUE(ServiceRouterInfoFile::unlock(&pair));
  gen_tmpdir_hook = saved;
  std::string cmd = "rm -rf '" + std::string(dir) + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
