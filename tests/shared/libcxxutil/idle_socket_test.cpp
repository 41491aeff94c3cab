// IdleNotifier waiting: the listener tables and their dispatch loop, the
// time-out rules, real sockets (socketpair, 127.0.0.1 TCP, a descriptor
// above 1024), descriptor listeners over eventfds, completions from
// another thread, and interrupted waits.

#include "ut_idle.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "gen_switch.h"

namespace {

using Clock = std::chrono::steady_clock;
long elapsed_ms(Clock::time_point t0) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

std::vector<std::string> g_log;

// A listener whose wants and answers are set by the test; inactive ones
// have no socket and are polled.
struct Fake : SocketListener {
  std::string name;
  bool active = false;
  int fd = -1;
  bool r = false, w = false, x = false, buffered = false, closed = false, restore = false;
  std::function<void()> onRead;
  explicit Fake(std::string n, bool read = true) : name(std::move(n)), r(read) {}
  bool isActive() override { return active; }
  int getSocket() override { return fd; }
  bool wantsRead() override { return r; }
  bool wantsWrite() override { return w; }
  bool wantsExcept() override { return x; }
  bool hasBufferedInput() override { return buffered; }
  bool isClosed() override { return closed; }
  bool restoreBlockingAfterWait() override { return restore; }
  void handleRead() override {
    g_log.push_back(name + ":read");
    if (onRead) onRead();
  }
  void handleWrite() override { g_log.push_back(name + ":write"); }
  void handleExcept() override { g_log.push_back(name + ":except"); }
  void deliverBufferedInput() override { g_log.push_back(name + ":deliver"); }
  void handleClosed() override { g_log.push_back(name + ":closed"); }
};

class Sockets : public ::testing::Test {
 protected:
  void SetUp() override { g_log.clear(); }
  IdleNotifier n;
  SocketListenerTable* t() { return n.socketTable(); }
  // Flags every want of the polled listeners without dispatching.
  void flagOnly() {
    n.setPollOnZeroTimeout(true);
    n.notifySocketActivity(0, false, false);
    n.setPollOnZeroTimeout(false);
  }
};

TEST_F(Sockets, ListenerRemovedInItsOwnReadHandlerGetsNothingMore) {
  Fake a("A"), victim("X"), b("B"), c("C");
  victim.w = victim.x = victim.buffered = victim.closed = true;
  victim.onRead = [&] { n.removeSocketListener(&victim); };
  for (Fake* f : {&a, &victim, &b, &c}) n.addSocketListener(f);
  flagOnly();
  EXPECT_EQ(t()->flags[SocketListenerTable::WRITE][1], 1);
  EXPECT_TRUE(n.dispatchReadyListeners());
  EXPECT_EQ(g_log, (std::vector<std::string>{"A:read", "X:read", "B:read", "C:read"}));
  EXPECT_EQ(t()->count, 3);
  EXPECT_EQ(t()->listeners[1], &c);  // the last listener moved into the hole
  EXPECT_EQ(t()->depth, 0);
  EXPECT_EQ(n.countRegistrations(), 3);
}

TEST_F(Sockets, ListenerAddedDuringDispatchAndTableGrowth) {
  Fake a("A"), late("N");
  late.buffered = late.closed = true;  // and wants read, but is not flagged
  a.onRead = [&] { n.addSocketListener(&late); };
  n.addSocketListener(&a);
  n.addSocketListener(&a);  // twice: one slot
  EXPECT_EQ(t()->count, 1);
  flagOnly();
  n.dispatchReadyListeners();
  EXPECT_EQ(g_log, (std::vector<std::string>{"A:read", "N:deliver", "N:closed"}));
  n.removeSocketListener(&a);
  n.removeSocketListener(&late);
  EXPECT_EQ(t()->count, 0);

  std::vector<Fake> many;
  many.reserve(17);
  for (int i = 0; i < 17; ++i) many.emplace_back("L" + std::to_string(i), i % 2 == 0);
  for (int i = 0; i < 16; ++i) n.addSocketListener(&many[i]);
  EXPECT_EQ(t()->capacity, 16);
  flagOnly();
  n.addSocketListener(&many[16]);
  EXPECT_EQ(t()->capacity, 32);
  EXPECT_EQ(t()->count, 17);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(t()->flags[SocketListenerTable::READ][i], i % 2 == 0 ? 1 : 0) << i;
  EXPECT_EQ(t()->flags[SocketListenerTable::READ][16], 0);
}

TEST_F(Sockets, PolledListenerIsServedWithoutWaiting) {
  Fake host("H");
  n.addSocketListener(&host);
  auto t0 = Clock::now();
  n.notifySocketActivity(1000, true, true);
  EXPECT_LT(elapsed_ms(t0), 50);
  EXPECT_EQ(g_log, std::vector<std::string>{"H:read"});
  n.removeSocketListener(&host);

  // Nothing to do, no zero-time polling: back at once, no wake descriptor.
  IdleNotifier fresh;
  t0 = Clock::now();
  fresh.notifySocketActivity(0, false, false);
  EXPECT_LT(elapsed_ms(t0), 50);
  EXPECT_EQ(fresh.getCreatedSocketWindow(), UT_NO_WINDOW);
  EXPECT_EQ(fresh.getSocketWindow(), UT_NO_WINDOW);
}

struct Tick : TimerListener {
  bool duringWait;
  int fired = 0;
  explicit Tick(bool dw) : duringWait(dw) {}
  void timerExpired(int) override { ++fired; }
  bool fireDuringWait() override { return duringWait; }
};

TEST_F(Sockets, WaitIsCutByTheNextTimerThatMayFire) {
  ut_clock_use_real();
  Tick periodic(true);
  n.addTimer(&periodic, 20);
  auto t0 = Clock::now();
  n.notifySocketActivity(500, true, true);
  long ms = elapsed_ms(t0);
  EXPECT_GE(ms, 15);
  EXPECT_LT(ms, 250);
  // A wait without limit is cut as well.
  n.restartTimer(&periodic, 20);
  t0 = Clock::now();
  n.notifySocketActivity(-1, true, true);
  EXPECT_LT(elapsed_ms(t0), 250);
  n.removeTimer(&periodic);

  Tick alarmLike(false);  // may not fire during waits: the full time
  n.addTimer(&alarmLike, 20);
  t0 = Clock::now();
  n.notifySocketActivity(200, true, true);
  EXPECT_GE(elapsed_ms(t0), 190);
  n.removeTimer(&alarmLike);
}

// A listener on a real socket that reads what arrives and treats the end
// of the stream as its close, removing itself and closing its descriptor.
struct Reader : SocketListener {
  IdleNotifier* n;
  int fd;
  bool restore = false;
  bool closed = false;
  std::string got;
  int reads = 0, closes = 0;
  Reader(IdleNotifier* nt, int s) : n(nt), fd(s) {}
  bool isActive() override { return fd >= 0; }
  int getSocket() override { return fd; }
  bool wantsRead() override { return !closed; }
  bool wantsWrite() override { return false; }
  bool hasBufferedInput() override { return false; }
  bool isClosed() override { return closed; }
  bool restoreBlockingAfterWait() override { return restore; }
  void handleRead() override {
    ++reads;
    char buf[256];
    ssize_t k = read(fd, buf, sizeof buf);
    if (k > 0)
      got.append(buf, static_cast<size_t>(k));
    else if (k == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
      closed = true;
  }
  void handleWrite() override {}
  void deliverBufferedInput() override {}
  void handleClosed() override {
    ++closes;
    n->removeSocketListener(this);
    close(fd);
    fd = -1;
  }
};

bool nonblocking(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

void exercise_pair(IdleNotifier& n, int mine, int peer, bool restore) {
  Reader r(&n, mine);
  r.restore = restore;
  n.addSocketListener(&r);
  ASSERT_EQ(write(peer, "ping", 4), 4);
  auto t0 = Clock::now();
  n.notifySocketActivity(1000, true, true);
  EXPECT_LT(elapsed_ms(t0), 500);
  EXPECT_EQ(r.got, "ping");
  EXPECT_EQ(nonblocking(mine), !restore);
  // Nothing more: the wait runs its time (short here) and serves nothing.
  n.notifySocketActivity(30, true, true);
  EXPECT_EQ(r.reads, 1);
  close(peer);
  t0 = Clock::now();
  for (int i = 0; i < 5 && r.closes == 0; ++i) n.notifySocketActivity(1000, true, true);
  EXPECT_LT(elapsed_ms(t0), 500);
  EXPECT_EQ(r.closes, 1);
  EXPECT_EQ(n.socketTable()->count, 0);
  // The closed descriptor is no longer polled: a wait is a plain wait.
  t0 = Clock::now();
  n.notifySocketActivity(30, true, true);
  EXPECT_GE(elapsed_ms(t0), 25);
  EXPECT_EQ(r.reads, 2);
}

TEST_F(Sockets, SocketPairReadAndPeerClose) {
  for (bool restore : {false, true}) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    SCOPED_TRACE(restore ? "restore blocking" : "stays non-blocking");
    exercise_pair(n, sv[0], sv[1], restore);
  }
}

TEST_F(Sockets, TcpLoopbackPair) {
  int ls = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(ls, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(ls, 1), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len), 0);
  int c = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  int s = accept(ls, nullptr, nullptr);
  ASSERT_GE(s, 0);
  close(ls);
  exercise_pair(n, s, c, false);
}

TEST_F(Sockets, DescriptorAbove1024) {
  rlimit lim{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
  if (lim.rlim_cur < 1200) {
    lim.rlim_cur = lim.rlim_max < 1200 ? lim.rlim_max : 1200;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int high = fcntl(sv[0], F_DUPFD_CLOEXEC, 1100);
  if (high < 0) GTEST_SKIP() << "cannot open a descriptor above 1024 here";
  close(sv[0]);
  ASSERT_GT(high, 1024);
  exercise_pair(n, high, sv[1], false);
}

// ---- Descriptor listeners -------------------------------------------------

struct Event : ObjectListener {
  int signals = 0;
  Event() : ObjectListener(static_cast<uint64_t>(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))) {}
  ~Event() override { close(static_cast<int>(handle)); }
  bool isActive() override { return true; }
  uint64_t getHandle() override { return handle; }
  void signaled() override {
    ++signals;
    uint64_t v;
    ssize_t k = read(static_cast<int>(handle), &v, sizeof v);
    (void)k;
  }
  void fire() {
    uint64_t one = 1;
    ASSERT_EQ(write(static_cast<int>(handle), &one, sizeof one), 8);
  }
};

TEST_F(Sockets, SignalledDescriptorServedNextCallOrSameCallWithSwitchOff) {
  Event e[3];
  for (Event& ev : e) n.addObjectListener(&ev);
  ObjectListenerTable* ot = n.objectTable();
  e[2].fire();
  n.notifySocketActivity(500, true, true);
  EXPECT_EQ(ot->flags[0][2], 1);
  EXPECT_EQ(e[2].signals, 0);  // not at the end of this call
  auto t0 = Clock::now();
  n.notifySocketActivity(500, true, true);  // no socket ready: served first
  EXPECT_EQ(e[2].signals, 1);
  EXPECT_LT(elapsed_ms(t0), 250);  // and then no waiting

  // Two signalled: only the lowest slot is reported per wait.
  e[1].fire();
  e[2].fire();
  n.notifySocketActivity(500, true, true);
  EXPECT_EQ(ot->flags[0][1], 1);
  EXPECT_EQ(ot->flags[0][2], 0);
  n.notifySocketActivity(500, true, true);  // serves e[1]; its zero wait flags e[2]
  EXPECT_EQ(e[1].signals, 1);
  EXPECT_EQ(ot->flags[0][2], 1);
  n.notifySocketActivity(500, true, true);
  EXPECT_EQ(e[2].signals, 2);

  // With the switch off a signalled descriptor is served in the same call.
  GEN_SWITCH_SET(FixSocketActivityStarvation, 0);
  e[0].fire();
  n.notifySocketActivity(500, true, true);
  EXPECT_EQ(e[0].signals, 1);
  EXPECT_EQ(ot->flags[0][0], 0);
  GEN_SWITCH_SET(FixSocketActivityStarvation, 1);

  EXPECT_TRUE(n.removeObjectListener(&e[0]));
  EXPECT_FALSE(n.removeObjectListener(&e[0]));
  EXPECT_EQ(ot->count, 2);
  for (Event& ev : e) n.removeObjectListener(&ev);
}

// ---- Wake descriptor, drain function, interrupted waits -------------------

std::atomic<int> g_drains{0};
void spy_drain(UTWindowHandle) { ++g_drains; }

TEST_F(Sockets, WakeDescriptorInputIsDrained) {
  n.setPollOnZeroTimeout(true);
  n.notifySocketActivity(0, false, false);  // creates the wake descriptor
  UTWindowHandle w = n.getSocketWindow();
  ASSERT_NE(w, UT_NO_WINDOW);
  EXPECT_EQ(n.getCreatedSocketWindow(), w);
  uint64_t one = 1;
  ASSERT_EQ(write(static_cast<int>(w), &one, 8), 8);
  auto t0 = Clock::now();
  n.notifySocketActivity(1000, true, true);  // default drain empties it
  EXPECT_LT(elapsed_ms(t0), 500);
  uint64_t v;
  EXPECT_LT(read(static_cast<int>(w), &v, 8), 0);
  g_drains = 0;
  n.setDrainFunction(spy_drain);
  ASSERT_EQ(write(static_cast<int>(w), &one, 8), 8);
  n.notifySocketActivity(1000, true, true);
  EXPECT_EQ(g_drains.load(), 1);
}

TEST(SocketWait, FailedWaitIsReportedAndTheCallGoesOn) {
  // Polling more descriptors than the process may have open fails.
  auto r = vektest::run_in_child([] {
    IdleNotifier n;
    n.setPollOnZeroTimeout(true);
    n.notifySocketActivity(0, false, false);  // makes the wake descriptor first
    std::vector<Fake> fakes;
    fakes.reserve(60);
    for (int i = 0; i < 60; ++i) {
      fakes.emplace_back("S" + std::to_string(i));
      fakes.back().active = true;
      fakes.back().fd = 0;
      n.addSocketListener(&fakes.back());
    }
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = 32;  // room for the descriptors already open, not for 62
    setrlimit(RLIMIT_NOFILE, &lim);
    n.notifySocketActivity(10, true, true);
    fputs("returned\n", stdout);
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "Wait failed: Invalid argument\n");
  EXPECT_EQ(r.out, "returned\n");
}

void on_usr1(int) {}

TEST_F(Sockets, InterruptedWaitDrainsNothing) {
  struct sigaction sa {};
  sa.sa_handler = on_usr1;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  g_drains = 0;
  n.setDrainFunction(spy_drain);
  std::atomic<bool> done{false};
  pthread_t self = pthread_self();
  std::thread poke([&] {
    for (int i = 0; i < 100 && !done; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!done) pthread_kill(self, SIGUSR1);
    }
  });
  auto t0 = Clock::now();
  n.notifySocketActivity(3000, true, true);
  long ms = elapsed_ms(t0);
  done = true;
  poke.join();
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_LT(ms, 2000);
  EXPECT_EQ(g_drains.load(), 0);
}

// ---- Completions ------------------------------------------------------------

struct Completer : ApcListener {
  uintptr_t signalKey, lookupKey;
  uintptr_t result = 0;
  int completions = 0;
  bool ready = true;
  Completer(uintptr_t s, uintptr_t l) : signalKey(s), lookupKey(l) {}
  uintptr_t getSignalKey() override { return signalKey; }
  void completed() override { ++completions; }
  void setResult(uintptr_t v) override { result = v; }
  bool isReady() override { return ready; }
  uintptr_t getLookupKey() override { return lookupKey; }
};

TEST_F(Sockets, CompletionsKeysSignalsAndWaits) {
  Completer a(0x10, 0x1), b(0x20, 0x2);
  // b before a: the wait's walk over the flagged slots stops at the
  // awaited listener's slot.
  n.addApcListener(&b);
  n.addApcListener(&a);
  EXPECT_EQ(n.lookupApcKey(0x2), 0x20u);
  EXPECT_EQ(n.lookupApcKey(0), 0u);
  EXPECT_EQ(n.lookupApcKey(0x3), 0u);

  b.ready = false;
  n.signalApc(0x20, 5);
  n.signalApc(0x10, 6);
  EXPECT_EQ(b.result, 5u);
  EXPECT_TRUE(n.dispatchObjectsAndApcs());
  EXPECT_EQ(a.completions, 1);
  EXPECT_EQ(b.completions, 0);  // not ready: keeps its flag
  EXPECT_EQ(n.apcTable()->flags[0][0], 1);
  b.ready = true;
  EXPECT_TRUE(n.dispatchObjectsAndApcs());
  EXPECT_EQ(b.completions, 1);

  // Completions pushed from another thread wake the waits.
  std::thread pusher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    n.queueApc(0x20, 7);  // another listener's completion: served by the wait
    n.queueApc(0x10, 8);  // the awaited one: not completed, the caller goes on
  });
  auto t0 = Clock::now();
  n.waitForApc(&a);
  pusher.join();
  EXPECT_LT(elapsed_ms(t0), 2000);
  EXPECT_EQ(a.result, 8u);
  EXPECT_EQ(a.completions, 1);
  EXPECT_EQ(b.result, 7u);
  EXPECT_EQ(b.completions, 2);

  std::thread again([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    n.queueApc(0x20, 9);
  });
  n.waitAndDispatchApc(&b);
  again.join();
  EXPECT_EQ(b.completions, 3);
  EXPECT_EQ(b.result, 9u);

  // A completion queued while nobody waits is run by the next socket wait.
  ASSERT_TRUE(n.queueApc(0x10, 11));
  n.notifySocketActivity(200, true, true);
  EXPECT_EQ(a.result, 11u);

  n.waitForApc(nullptr);
  Completer stranger(0x30, 0x3);
  n.waitForApc(&stranger);  // not listed: returns at once
  EXPECT_TRUE(n.removeApcListener(&a));
  EXPECT_FALSE(n.removeApcListener(&a));
  n.removeApcListener(&b);
}

TEST(SocketWindow, EventBitsAndWindowSets) {
  EXPECT_EQ(ut_socket_window_events(true, true), 0x0Bu);
  EXPECT_EQ(ut_socket_window_events(true, false), 9u);
  EXPECT_EQ(ut_socket_window_events(false, true), 2u);
  EXPECT_EQ(ut_socket_window_events(false, false), 0u);

  IdleNotifier n;
  n.addTimerWindow(42);
  n.addTimerWindow(42);
  EXPECT_TRUE(n.hasTimerWindow(42));
  n.removeTimerWindow(42);
  EXPECT_FALSE(n.hasTimerWindow(42));

  // A window handed in is used instead of one of the notifier's own, and
  // registering for it makes the active sockets non-blocking.
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Fake f("F");
  f.active = true;
  f.fd = sv[0];
  n.addSocketListener(&f);
  int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  n.setSocketWindow(wake);
  EXPECT_TRUE(nonblocking(sv[0]));
  EXPECT_EQ(n.socketTable()->flags[SocketListenerTable::ASYNC][0], 1);
  n.notifySocketActivity(10, true, true);
  EXPECT_EQ(n.getSocketWindow(), wake);
  EXPECT_EQ(n.getCreatedSocketWindow(), UT_NO_WINDOW);
  n.removeSocketListener(&f);
  close(sv[0]);
  close(sv[1]);
  close(wake);
}

}  // namespace
