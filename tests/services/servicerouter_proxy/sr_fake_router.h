// The test router (peers/servicerouter/fake_router.py) run as a child
// process: its port, its commands, and the packets it recorded.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child.h"
#include "gen_lock.h"
#include "gen_out.h"
#include "servicerouter_proxy.h"
#include "stp_transport.h"

extern char** environ;

namespace srtest {

using nlohmann::json;

class FakeRouter {
 public:
  explicit FakeRouter(const std::vector<std::string>& extra = {}, const json& config = json()) {
    char dir[] = "/tmp/srtestXXXXXX";
    tmpDir = mkdtemp(dir) ? dir : "/tmp";
    recordPath = tmpDir + "/records.jsonl";
    std::vector<std::string> args = {"python3",
                                      vektest::source_path("peers/servicerouter/fake_router.py"),
                                      "--record", recordPath, "--lifetime", "30"};
    if (!config.is_null()) {
      args.push_back("--config");
      args.push_back(config.dump());
    }
    // "{dir}" in an argument stands for the router's private directory.
    for (std::string a : extra) {
      size_t at = a.find("{dir}");
      if (at != std::string::npos) a.replace(at, 5, tmpDir);
      args.push_back(a);
    }
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawnp(&pid, "python3", &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    toRouter = in[1];
    fromRouter = out[0];
    fcntl(toRouter, F_SETFD, FD_CLOEXEC);
    fcntl(fromRouter, F_SETFD, FD_CLOEXEC);
    std::string line = waitLine("PORT ", 10000);
    if (!line.empty()) routerPort = std::atoi(line.c_str() + 5);
  }

  ~FakeRouter() {
    if (toRouter >= 0) {
      command(json{{"quit", 1}});
      close(toRouter);
    }
    if (pid > 0) {
      for (int i = 0; i < 100; i++) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
          pid = -1;
          break;
        }
        usleep(20000);
      }
      if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
    if (fromRouter >= 0) close(fromRouter);
    std::string cmd = "rm -rf '" + tmpDir + "'";
    if (tmpDir.rfind("/tmp/srtest", 0) == 0 && std::system(cmd.c_str()) != 0) perror("rm");
  }

  int port() const { return routerPort; }
  const std::string& dir() const { return tmpDir; }

  void command(const json& j) {
    std::string s = j.dump() + "\n";
    ssize_t n = write(toRouter, s.data(), s.size());
    (void)n;
  }

  // The next output line that starts with prefix, or "" after ms.
  std::string waitLine(const std::string& prefix, int ms) {
    int waited = 0;
    for (;;) {
      size_t nl;
      while ((nl = buffer.find('\n')) != std::string::npos) {
        std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        if (line.rfind(prefix, 0) == 0) return line;
      }
      if (waited >= ms) return "";
      pollfd p{fromRouter, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char chunk[4096];
        ssize_t n = read(fromRouter, chunk, sizeof chunk);
        if (n <= 0) return "";
        buffer.append(chunk, size_t(n));
      } else {
        waited += 50;
      }
    }
  }

  // Lets the plug-in side write what it queued, then has the router handle
  // everything received; the records that came since the last call.
  std::vector<json> sync(STPTransport* t = nullptr) {
    for (int i = 0; t && i < 100 && t->hasPendingOutput(); i++) t->serviceOnce(10, nullptr);
    int token = ++pings;
    command(json{{"ping", token}});
    waitLine("PONG " + std::to_string(token), 5000);
    std::vector<json> got;
    std::ifstream f(recordPath);
    std::string line;
    size_t index = 0;
    while (std::getline(f, line)) {
      if (index++ < seen) continue;
      got.push_back(json::parse(line));
    }
    seen = index;
    return got;
  }

  // The fields of the records named name.
  static std::vector<json> named(const std::vector<json>& recs, const std::string& name) {
    std::vector<json> out;
    for (auto& r : recs)
      if (r.value("name", json()).is_string() && r["name"] == name) out.push_back(r);
    return out;
  }

 private:
  pid_t pid = -1;
  int toRouter = -1;
  int fromRouter = -1;
  int routerPort = 0;
  int pings = 0;
  size_t seen = 0;
  std::string buffer;
  std::string tmpDir;
  std::string recordPath;
};

// An STP log that keeps its finished lines.
class LineLog : public STPLog {
 public:
  std::vector<std::string> lines;
  void writeLine(const char* text) override { lines.push_back(text); }
  bool has(const std::string& l) const {
    for (auto& x : lines)
      if (x == l) return true;
    return false;
  }
};

// Collects the messages of the general library while it lives.
class MessageCapture {
 public:
  MessageCapture() : saved(gen_message_hook) {
    got().clear();
    gen_message_hook = capture;
  }
  ~MessageCapture() { gen_message_hook = saved; }
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;
  static std::vector<std::string>& got() {
    static std::vector<std::string> m;
    return m;
  }

 private:
  static void capture(gen_msg_level, const char* format, va_list ap) {
    char buf[1024];
    vsnprintf(buf, sizeof buf, format, ap);
    got().push_back(buf);
  }
  gen_message_fn saved;
};

// A child process that holds the lock of path's lock file until it is
// released, after becoming the user and group uid when uid >= 0.  Its
// process id once the lock is held, else -1.
inline pid_t holdLockInChild(const std::string& path, int uid = -1) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    char* handle = nullptr;
    bool ok = uid < 0 || (setgid(gid_t(uid)) == 0 && setuid(uid_t(uid)) == 0);
    // Never outlives the test; set after the change of user, which clears it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    ok = ok && gen_lockfile_simple(path.c_str(), &handle, 0, 60);
    char c = ok ? '1' : '0';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    sleep(60);
    _exit(0);
  }
  close(ready[1]);
  char c = 0;
  bool held = child > 0 && read(ready[0], &c, 1) == 1 && c == '1';
  close(ready[0]);
  if (child > 0 && !held) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  return held ? child : -1;
}

// Ends a holder of holdLockInChild (its lock goes with it).
inline void release(pid_t holder) {
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
}

// Creates the global proxy for a plug-in launched by router (its port
// option), connecting at once; the createGlobal result.
inline int createGlobalFor(const FakeRouter& router) {
  std::string port = std::to_string(router.port());
  std::vector<std::string> words = {"prog", "-sr_connect_servicerouter_port", port};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int argc = 3;
  return ServiceRouter_Proxy::createGlobal(1, &argc, argv.data(), "app", 0, nullptr, 0, 1);
}

// A time-limited retry handler whose wait steps are short, so that a wait
// with nothing to receive ends close to its limit.
class ShortStepRetryHandler : public TimeoutSTPRetryHandler {
 public:
  ShortStepRetryHandler(STPTransport* t, int ms) : TimeoutSTPRetryHandler(t, ms) {}
  void waitStep() override {
    if (transport) transport->serviceOnce(20, nullptr);
  }
};

// Pumps the transport for about ms milliseconds.
inline void pump(STPTransport* t, int ms) {
  for (int i = 0; t && i < ms / 10; i++) t->serviceOnce(10, nullptr);
}

// Pumps until cond holds or ms have passed.
template <typename Cond>
bool pumpUntil(STPTransport* t, int ms, Cond cond) {
  // Bounded by the clock, not by a count of rounds: a round returns early
  // whenever any socket is active, so under load a count of rounds can run
  // out long before the other side had its turn.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    if (t) t->serviceOnce(10, nullptr);
  }
  return cond();
}

// The decoded fields of the records named name.
inline std::vector<json> fieldsOf(const std::vector<json>& recs, const char* name) {
  std::vector<json> out;
  for (auto& r : FakeRouter::named(recs, name)) out.push_back(r["fields"]);
  return out;
}

// A proxy connected to the router as an ordinary (non-global) plug-in,
// with a time-limited retry handler.
struct Connected {
  FakeRouter& router;
  ServiceRouter_Proxy* proxy = new ServiceRouter_Proxy();
  ShortStepRetryHandler* rt = nullptr;
  explicit Connected(FakeRouter& r, uint8_t persistent = 1) : router(r) {
    EXPECT_TRUE(proxy->connectToSpecifiedRouter(persistent, "127.0.0.1", r.port(), nullptr));
    rt = new ShortStepRetryHandler(proxy->getTransport(), 5000);
    proxy->setRetryHandler(rt);
  }
  ~Connected() {
    proxy->disconnectFromRouter(nullptr);
    proxy->removeRef();
  }
  Connected(const Connected&) = delete;
  Connected& operator=(const Connected&) = delete;
  STPTransport* t() { return proxy->getTransport(); }
  std::vector<json> recs() { return router.sync(t()); }
};

}  // namespace srtest
