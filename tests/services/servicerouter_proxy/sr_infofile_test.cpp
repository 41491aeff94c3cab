// The router info file: its name, locks, the reader's rules for live and
// dead routers and for files it may not trust, and the router-side writer.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "gen_fileio.h"
#include "gen_mem.h"
#include "gen_out.h"
#include "sr_fake_router.h"
#include "scoped_env.h"
#include "sr_infofile.h"

namespace {

using vektest::ScopedEnv;

std::string& privateDir() {
  static std::string d;
  return d;
}
const char* privateTmp(const char*) { return privateDir().c_str(); }

std::vector<std::string>& messages() { return srtest::MessageCapture::got(); }

class SRInfoFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/srinfoXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    privateDir() = rootDir = dir;
    savedTmp = gen_tmpdir_hook;
    gen_tmpdir_hook = privateTmp;
    capture = new srtest::MessageCapture();
  }
  void TearDown() override {
    gen_tmpdir_hook = savedTmp;
    delete capture;
    // The whole scratch directory, also when a test failed while it
    // pointed the temporary directory elsewhere.
    privateDir() = rootDir;
    std::string cmd = "rm -rf '" + rootDir + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string path(const char* name) { return privateDir() + "/" + name; }
  void writeText(const char* name, const std::string& text, mode_t mode = 0600) {
    std::ofstream(path(name)) << text;
    chmod(path(name).c_str(), mode);
  }

  gen_tmpdir_fn savedTmp = nullptr;
  srtest::MessageCapture* capture = nullptr;
  std::string rootDir;
};

std::string take(char* s) {
  std::string r = s ? s : "(null)";
  gen_hook_free(s);
  return r;
}

TEST_F(SRInfoFile, Names) {
  EXPECT_EQ(take(infoFilePath("z")), path("svc_z"));
  EXPECT_EQ(take(infoFilePath("")), path("svc"));
  EXPECT_EQ(take(infoFilePath(nullptr)), path("svc"));
  EXPECT_EQ(take(zoneNameToFileName("z", "app", nullptr, 1)), "z");
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(take(zoneNameToFileName(nullptr, "app", nullptr, 1)), "(null)");
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "Non-IDE app attemp to call zoneNameToFileName");
  EXPECT_EQ(take(tempDirCopy()), privateDir());
}

TEST_F(SRInfoFile, LocksPlugInSideAndRouterSide) {
  SRInfoFileLock none;
  EXPECT_TRUE(ServiceRouterInfoFile::unlock(&none));  // nothing held
  SRInfoFileLock pair;
  ASSERT_TRUE(ServiceRouterInfoFile::lock(&pair, "z", "app", nullptr));
  EXPECT_EQ(access(path("svc_z.lock").c_str(), F_OK), 0);
  EXPECT_TRUE(ServiceRouterInfoFile::unlock(&pair));
  EXPECT_NE(access(path("svc_z.lock").c_str(), F_OK), 0);

  ServiceRouterInfoFile writer(4711, "z", "app", nullptr);
  bool hard = true;
  ASSERT_TRUE(writer.lockForUpdate(&hard));
  EXPECT_FALSE(hard);
  ASSERT_TRUE(writer.lockForUpdate(&hard));  // nested: locked once
  EXPECT_EQ(writer.getLockDepth(), 2);
  EXPECT_TRUE(writer.unlockAfterUpdate());
  EXPECT_EQ(access(path("svc_z.lock").c_str(), F_OK), 0);  // still held
  EXPECT_TRUE(writer.unlockAfterUpdate());
  EXPECT_NE(access(path("svc_z.lock").c_str(), F_OK), 0);
}

TEST_F(SRInfoFile, OnlyTheUsersOwnFileIsTrusted) {
  writeText("svc", "Port = 1\n", 0600);
  writeText("shared", "Port = 1\n", 0622);  // others may write it
  symlink(path("svc").c_str(), path("link").c_str());
  ASSERT_EQ(mkdir(path("sub").c_str(), 0700), 0);
  int dir = sr_open_private_dir(privateDir().c_str(), false);
  ASSERT_GE(dir, 0);
  const std::pair<const char*, bool> cases[] = {
      {"svc", true}, {"shared", false}, {"link", false}, {"missing", false}, {"sub", false}};
  for (const auto& [name, trusted] : cases) {
    SCOPED_TRACE(name);
    int fd = sr_open_info_file(dir, name);
    EXPECT_EQ(fd >= 0, trusted);
    EXPECT_EQ(sr_info_file_trusted(fd), trusted);
    if (fd >= 0) close(fd);
  }
  close(dir);
}

// The file and its lock stay out of a directory others may write: the
// temporary directory when it is the user's own, else $XDG_RUNTIME_DIR
// when that is, else a 0700 directory of the user's in it, checked before
// each use.
TEST_F(SRInfoFile, TheDirectoryIsTheUsersOwn) {
  const std::string root = privateDir();
  EXPECT_EQ(take(infoDirCopy(false)), root);  // private: used as it is

  const std::string shared = root + "/shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  chmod(shared.c_str(), 01777);  // as /tmp is
  const std::string own = shared + "/servicerouter-" + std::to_string(geteuid());
  const std::string runtime = root + "/runtime";
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  privateDir() = shared;
  {
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(take(infoDirCopy(false)), own);
    struct stat st;
    ASSERT_EQ(lstat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(take(infoFilePath("z")), own + "/svc_z");
    // Writer and reader meet there, the lock too; nothing lands in the
    // shared directory itself.
    ServiceRouterInfoFile writer(4711, "z", "app", nullptr);
    ASSERT_TRUE(writer.wasWritten());
    EXPECT_EQ(ServiceRouterInfoFile::readPort("z", "app", nullptr), 4711);
    SRInfoFileLock pair;
    ASSERT_TRUE(ServiceRouterInfoFile::lock(&pair, "z", "app", nullptr));
    EXPECT_EQ(access((own + "/svc_z.lock").c_str(), F_OK), 0);
    EXPECT_TRUE(ServiceRouterInfoFile::unlock(&pair));
    EXPECT_NE(access((shared + "/svc_z").c_str(), F_OK), 0);
  }
  {
    ScopedEnv privateRuntime("XDG_RUNTIME_DIR", runtime.c_str());
    EXPECT_EQ(take(infoDirCopy(false)), runtime);
    chmod(runtime.c_str(), 0777);  // others may write it: not taken
    EXPECT_EQ(take(infoDirCopy(false)), own);
  }
  ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
  // A directory of that name that others may write, a symbolic link in its
  // place (even to a private directory), or (as root) one of another user
  // is refused: nothing is locked, read or written, and locking says why.
  std::vector<std::function<void()>> planted = {
      [&] { chmod(own.c_str(), 0777); },
      [&] {
        unlink((own + "/svc_z").c_str());
        ASSERT_EQ(rmdir(own.c_str()), 0);
        ASSERT_EQ(symlink(root.c_str(), own.c_str()), 0);
      },
  };
  if (geteuid() == 0)
    planted.push_back([&] {
      ASSERT_EQ(unlink(own.c_str()), 0);
      ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
      ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
    });
  for (size_t i = 0; i < planted.size(); i++) {
    SCOPED_TRACE(i);
    planted[i]();
    messages().clear();
    EXPECT_EQ(infoDirCopy(false), nullptr);
    EXPECT_TRUE(messages().empty());
    SRInfoFileLock pair;
    EXPECT_FALSE(ServiceRouterInfoFile::lock(&pair, "z", "app", nullptr));
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "Directory " + own +
                              " for the service router file is not a private directory of "
                              "this user.\n"}));
    EXPECT_EQ(ServiceRouterInfoFile::readPort("z", "app", nullptr), 0);
    ServiceRouterInfoFile writer(4712, "z", "app", nullptr);
    EXPECT_FALSE(writer.wasWritten());
  }
  privateDir() = root;
}

// Another user who holds the lock of an info file in a shared temporary
// directory holds nobody up: this user's lock is in its own directory.
TEST_F(SRInfoFile, AnotherUsersLockInASharedDirectoryHoldsNothingUp) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a second user";
  // The other user may pass through the scratch directory (not write it)
  // and use the shared one inside.
  chmod(rootDir.c_str(), 0711);
  const std::string shared = rootDir + "/shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  chmod(shared.c_str(), 01777);
  ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
  pid_t other = srtest::holdLockInChild(shared + "/svc_z", 65534);
  ASSERT_GT(other, 0);
  const std::string root = privateDir();
  privateDir() = shared;
  auto start = std::chrono::steady_clock::now();
  SRInfoFileLock pair;
  EXPECT_TRUE(ServiceRouterInfoFile::lock(&pair, "z", "app", nullptr));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(ServiceRouterInfoFile::unlock(&pair));
  privateDir() = root;
  srtest::release(other);
}

// The names in dir, sorted.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Another user who may rename the entries of a directory above the info
// directory (writable by others, not sticky) exchanges a directory of
// theirs with it again and again while this user locks, reads the port and
// unlocks: no read answers the other user's port, and nothing of this
// user's lands in their directory.
TEST_F(SRInfoFile, ADirectorySwappedInByAnotherUserIsNeverUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a second user";
  const int otherUser = 65534;
  chmod(rootDir.c_str(), 0711);
  const std::string shared = rootDir + "/shared";
  const std::string mine = shared + "/mine";
  const std::string theirs = shared + "/theirs";
  const std::string ownName = "servicerouter-" + std::to_string(geteuid());
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  chmod(shared.c_str(), 0777);
  ASSERT_EQ(mkdir(mine.c_str(), 0700), 0);
  ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
  const std::string root = privateDir();
  privateDir() = mine;
  ServiceRouterInfoFile writer(4711, "z", "app", nullptr);
  ASSERT_TRUE(writer.wasWritten());

  int ready[2], stop[2], result[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(stop), 0);
  ASSERT_EQ(pipe(result), 0);
  pid_t other = fork();
  if (other == 0) {
    if (setgid(gid_t(otherUser)) != 0 || setuid(uid_t(otherUser)) != 0) _exit(2);
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test (set after setuid clears it)
    // Their directory names their own live process as the router, and
    // holds a directory of the name this user falls back to.
    if (mkdir(theirs.c_str(), 0755) != 0 || mkdir((theirs + "/" + ownName).c_str(), 0700) != 0)
      _exit(3);
    const std::string text = "Port = 6666\nPid = " + std::to_string(getpid()) + "\n";
    int fd = open((theirs + "/svc_z").c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) _exit(4);
    close(fd);
    long swaps = 0;
    for (;;) {
      if (renameat2(AT_FDCWD, mine.c_str(), AT_FDCWD, theirs.c_str(), RENAME_EXCHANGE) != 0)
        _exit(5);
      if (++swaps == 1 && write(ready[1], "1", 1) != 1) _exit(6);
      pollfd p{stop[0], POLLIN, 0};
      if (swaps % 16 == 0 && poll(&p, 1, 0) > 0) break;
    }
    _exit(write(result[1], &swaps, sizeof swaps) == ssize_t(sizeof swaps) ? 0 : 7);
  }
  ASSERT_GT(other, 0);
  close(ready[1]);
  close(result[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1) << "the other user's swaps did not start";

  // A lock that went astray may hold a later one up for its 20 s: the
  // rounds end at a deadline too.
  int own = 0, refused = 0, stolen = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0; i < 2000 && std::chrono::steady_clock::now() < deadline; i++) {
    SRInfoFileLock pair;
    bool locked = ServiceRouterInfoFile::lock(&pair, "z", "app", nullptr);
    int32_t port = ServiceRouterInfoFile::readPort("z", "app", nullptr);
    if (locked) {
      EXPECT_TRUE(ServiceRouterInfoFile::unlock(&pair));
    }
    (port == 4711 ? own : port == 0 ? refused : stolen)++;
  }
  ASSERT_EQ(write(stop[1], "1", 1), 1);
  long swaps = 0;
  EXPECT_EQ(read(result[0], &swaps, sizeof swaps), ssize_t(sizeof swaps));
  int status = -1;
  waitpid(other, &status, 0);
  EXPECT_EQ(status, 0);
  for (int fd : {ready[0], stop[0], stop[1], result[0]}) close(fd);
  std::printf("%ld swaps; of %d reads %d gave this user's port, %d none, %d the other's\n",
              swaps, own + refused + stolen, own, refused, stolen);
  EXPECT_EQ(own + refused + stolen, 2000);
  EXPECT_GT(swaps, 0);
  EXPECT_EQ(stolen, 0);

  // Whichever name each directory has now: this user's holds its file
  // alone (every lock went where it was made), theirs what they put there.
  struct stat st;
  ASSERT_EQ(lstat(mine.c_str(), &st), 0);
  const bool swapped = st.st_uid != geteuid();
  EXPECT_EQ(entries(swapped ? theirs : mine), (std::vector<std::string>{"svc_z"}));
  EXPECT_EQ(entries(swapped ? mine : theirs), (std::vector<std::string>{ownName, "svc_z"}));
  privateDir() = root;
}

TEST_F(SRInfoFile, ReadPortTakesOnlyALiveRoutersFile) {
  pid_t router = fork();
  if (router == 0) {
    execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(router, 0);
  std::string live = "Port = 4711\nPid = " + std::to_string(router) + "\n";
  writeText("svc_z", live);
  EXPECT_EQ(ServiceRouterInfoFile::readPort("z", "app", nullptr), 4711);
  EXPECT_EQ(ServiceRouterInfoFile::readPort("", "app", nullptr), 0);  // no "svc"
  writeText("svc", "Port = 4712\n");
  EXPECT_EQ(ServiceRouterInfoFile::readPort("", "app", nullptr), 0);  // no Pid
  writeText("svc", "Pid = " + std::to_string(router) + "\n");
  EXPECT_EQ(ServiceRouterInfoFile::readPort("", "app", nullptr), 0);  // no Port
  // A file someone else may write is not trusted, whatever it says.
  writeText("svc", live, 0666);
  chmod(path("svc").c_str(), 0666);
  EXPECT_EQ(ServiceRouterInfoFile::readPort("", "app", nullptr), 0);
  // Once the router is gone its file is ignored, and left in place.
  kill(router, SIGKILL);
  waitpid(router, nullptr, 0);
  EXPECT_EQ(ServiceRouterInfoFile::readPort("z", "app", nullptr), 0);
  EXPECT_EQ(access(path("svc_z").c_str(), F_OK), 0);
}

TEST_F(SRInfoFile, TheWritersFileReadsBack) {
  ServiceRouterInfoFile writer(5151, "", "app", nullptr);
  ASSERT_TRUE(writer.wasWritten());
  EXPECT_EQ(ServiceRouterInfoFile::readPort("", "app", nullptr), 5151);
  std::ifstream in(path("svc"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "Port = 5151\nPid = " + std::to_string(getpid()) + "\n");
  writer.remove();
  EXPECT_NE(access(path("svc").c_str(), F_OK), 0);
  EXPECT_EQ(ServiceRouterInfoFile::readPort("", "app", nullptr), 0);
  ServiceRouterInfoFile::removeStale("", "app", nullptr);  // nothing left: no harm
}

}  // namespace
