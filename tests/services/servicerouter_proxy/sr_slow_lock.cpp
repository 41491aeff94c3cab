// The info file's lock under contention: a plug-in waits 20 s for a lock
// that another process holds, then gives up.  Slow by nature, so it stands
// apart from the other router tests.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "gen_fileio.h"
#include "sr_fake_router.h"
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
  pid_t holder = srtest::holdLockInChild(std::string(dir) + "/svc_z");
  ASSERT_GT(holder, 0);
  SRInfoFileLock pair;
  int32_t start = ut_get_tick_ms();
  EXPECT_FALSE(ServiceRouterInfoFile::lock(&pair, "z", "app", nullptr));
  int32_t waited = ut_tick_diff(ut_get_tick_ms(), start);
  EXPECT_GE(waited, 19000);
  EXPECT_LT(waited, 30000);
  EXPECT_EQ(pair.firstHeld, 0);
  srtest::release(holder);
  // Once the holder is gone the lock is free again (its flock went with it).
  EXPECT_TRUE(ServiceRouterInfoFile::lock(&pair, "z", "app", nullptr));
  EXPECT_TRUE(ServiceRouterInfoFile::unlock(&pair));
  gen_tmpdir_hook = saved;
  std::string cmd = "rm -rf '" + std::string(dir) + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
