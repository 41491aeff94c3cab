// IdleNotifier: idle passes, the timer queue on the manual clock, alarms,
// deferred deletion, the fatal paths and the notifier-driven retry handler.

#include "ut_idle.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../trace_capture.h"
#include "child.h"
#include "ut_veklog.h"
#include "vorne.h"

namespace {

// Drives IdleNotifier through spy idlers, timers, alarms and a polled socket listener, then
// through the retry handler that runs its passes. The spies append to the shared g_log and the
// trace writer to g_trace, so the tests compare the order of calls as well as their number. Both
// lists outlive a test, so a test that compares one must clear it first. Timers see a manual clock
// that moves when a test advances it, and cases that end the process run in a child.
struct Rec {
  std::string tag;
  uint32_t kind;
  std::string text;
};
std::vector<Rec> g_trace;
// The payload is read as text just for the two string kinds, and other kinds keep an empty text. A
// null tag becomes "" because a std::string may not be built from null.
void trace_writer(const char* tag, const void* payload, uint32_t kind, uint32_t) {
  std::string text;
  if ((kind == VORNE_KIND_STRING || kind == VORNE_KIND_SCOPE_ENTER) && payload)
    text = static_cast<const char*>(payload);
  g_trace.push_back({tag ? tag : "", kind, text});
}
// The writer stays registered after the test that called this, so clearing the list here also
// drops what later code has traced since.
void capture_trace() {
  vektest::register_trace_writer(trace_writer);
  g_trace.clear();
}

std::vector<std::string> g_log;  // calls in order

// ---- Idlers -----------------------------------------------------------------

struct SpyIdler : Idler {
  int id = 0;
  // The answer of idleDuringWait(); false keeps the idler out of restricted passes.
  bool duringWait = true;
  int calls = 0;
  std::function<void(IdleNotifier*)> action;
  // Counts and logs before running the action, so an action that changes the notifier finds this
  // call already recorded.
  void idle(IdleNotifier* n) override {
    ++calls;
    g_log.push_back("idle" + std::to_string(id));
    if (action) action(n);
  }
  bool idleDuringWait() override { return duringWait; }
};

TEST(Idle, SnapshotPassRemovalsAndAdditions) {
  IdleNotifier n;
  SpyIdler idlers[20];  // ascending addresses: the pass order
  for (int i = 0; i < 20; ++i) {
    idlers[i].id = i;
    n.addIdler(&idlers[i]);
  }
  n.addIdler(&idlers[3]);  // a second add changes nothing
  EXPECT_EQ(n.countRegistrations(), 20);
  SpyIdler late;
  late.id = 99;
  idlers[2].action = [&](IdleNotifier* nt) {
    nt->removeIdler(&idlers[7]);  // later in the snapshot: not called
    nt->removeIdler(&idlers[1]);  // already called
    nt->addIdler(&late);          // added during the pass: not called in it
  };
  n.notifyIdle(false);  // 20 idlers: the snapshot lives on the heap
  // Idler 1 was removed too, but after its turn, so its count is 1; idler 7 was removed before its
  // turn and stays at 0.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(idlers[i].calls, i == 7 ? 0 : 1) << i;
  EXPECT_EQ(late.calls, 0);
  // Without this the second pass would repeat the removals and the addition.
  idlers[2].action = nullptr;
  n.notifyIdle(false);
  EXPECT_EQ(late.calls, 1);
  EXPECT_EQ(idlers[1].calls, 1);
  EXPECT_EQ(idlers[7].calls, 0);
}

TEST(Idle, RestrictedPassCallsOnlyWaitIdlers) {
  IdleNotifier n;
  SpyIdler a, b, c;
  b.duringWait = false;
  for (SpyIdler* s : {&a, &b, &c}) n.addIdler(s);
  // With b at 0, the sum of 2 means a and c ran once each.
  n.notifyIdle(true);
  EXPECT_EQ(a.calls + b.calls + c.calls, 2);
  EXPECT_EQ(b.calls, 0);
  n.notifyIdle(false);
  EXPECT_EQ(b.calls, 1);
  n.removeIdler(&b);
  n.removeIdler(&b);  // absent: nothing
  EXPECT_EQ(n.countRegistrations(), 2);
}

// ---- Timers -----------------------------------------------------------------

struct SpyTimer : TimerListener {
  std::string name;
  bool duringWait = true;
  int fired = 0;
  int lastNow = 0;
  std::function<void()> action;
  explicit SpyTimer(std::string nm = "", bool dw = true) : name(std::move(nm)), duringWait(dw) {}
  // Keeps the time handed in by the pass, so a test can compare it with the manual clock.
  void timerExpired(int now) override {
    ++fired;
    lastNow = now;
    g_log.push_back(name);
    if (action) action();
  }
  bool fireDuringWait() override { return duringWait; }
};

// The notifier is a member, so it is built before SetUp switches to the manual clock and destroyed
// after TearDown has switched back. The tests add their timers in between, which puts the
// deadlines on manual time starting at 5000.
class Timers : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    ut_clock_set_manual(5000, 0);
  }
  void TearDown() override { ut_clock_use_real(); }
  IdleNotifier n;
};

TEST_F(Timers, EqualPeriodsKeepInsertionOrderAndPeriodZeroFiresEveryPass) {
  SpyTimer a("A"), b("B"), z("Z");
  n.addTimer(&a, 100);
  n.addTimer(&b, 100);
  // Z is added last but is due at 5000, ahead of A and B at 5100, so it leads the first pass.
  n.addTimer(&z, 0);
  EXPECT_EQ(a.getNotifier(), &n);
  for (int pass = 0; pass < 3; ++pass) {
    ut_clock_advance(100);
    n.notifyTimers(false);
  }
  n.notifyTimers(false);  // no time passed: only the period-0 timer
  EXPECT_EQ(g_log, (std::vector<std::string>{"Z", "A", "B", "Z", "A", "B", "Z", "A", "B", "Z"}));
  EXPECT_EQ(n.getTimerPeriod(&a), 100);
  EXPECT_EQ(n.countRegistrations(), 3);
}

TEST_F(Timers, OverdueFiresOnceAndRearmsFromNow) {
  SpyTimer a("A");
  n.addTimer(&a, 100);
  // The clock is now 5350, past 5100, 5200 and 5300, yet the timer fires once and its next
  // deadline is 5450, not 5200.
  ut_clock_advance(350);
  n.notifyTimers(false);
  EXPECT_EQ(a.fired, 1);
  EXPECT_EQ(a.lastNow, 5350);
  n.notifyTimers(false);
  EXPECT_EQ(a.fired, 1);  // no catch-up
  EXPECT_EQ(n.timeToNextTimer(false), 100);
  // 5449 is one short of the deadline; the next step reaches it.
  ut_clock_advance(99);
  n.notifyTimers(false);
  EXPECT_EQ(a.fired, 1);
  ut_clock_advance(1);
  n.notifyTimers(false);
  EXPECT_EQ(a.fired, 2);
  // The clock is 5950 and the deadline 5550; the answer is clamped to 0 and does not go negative.
  ut_clock_advance(500);
  EXPECT_EQ(n.timeToNextTimer(false), 0);  // overdue
}

// Allocation hooks that hand a freed block straight out again for the next
// request of the same size, so that address reuse is certain.
struct ReusingHooks {
  // Byte size of each block that alloc() got from gen_calloc. The state is static because the
  // hooks are plain functions without an object.
  static std::map<void*, uint64_t>& sizes() {
    static std::map<void*, uint64_t> m;
    return m;
  }
  // Blocks that were released but are held back from the allocator, the newest at the end.
  static std::vector<std::pair<void*, uint64_t>>& freed() {
    static std::vector<std::pair<void*, uint64_t>> v;
    return v;
  }
  static void* alloc(uint64_t count, uint64_t size) {
    uint64_t n = count * size;
    auto& f = freed();
    // Searches from the newest block back, so the one freed last is reused first.
    for (auto it = f.rbegin(); it != f.rend(); ++it) {
      if (it->second == n) {
        void* p = it->first;
        // A reverse iterator's base() lies one past its element, so the iterator is stepped once
        // to erase the very element it names.
        f.erase(std::next(it).base());
        // A calloc hook has to return zeroed memory, and a reused block still holds its old
        // contents.
        memset(p, 0, n);
        return p;
      }
    }
    void* p = gen_calloc(count, size);
    sizes()[p] = n;
    return p;
  }
  static void release(void* p) {
    auto it = sizes().find(p);
    // Blocks allocated before the hooks were installed have no recorded size and go straight to
    // gen_free.
    if (it == sizes().end()) return gen_free(p);
    freed().push_back({p, it->second});
  }
  // This initializer runs before the constructor body, so it copies the hooks as they were before
  // the replacement.
  gen_alloc_hooks_t saved = gen_alloc_hooks;
  ReusingHooks() {
    gen_alloc_hooks.calloc_hook = alloc;
    gen_alloc_hooks.free_hook = release;
  }
  // The old hooks return first, then the held blocks are really freed. Blocks still in use are
  // left to their owners, who release them through the restored hooks.
  ~ReusingHooks() {
    gen_alloc_hooks = saved;
    for (auto& b : freed()) gen_free(b.first);
    freed().clear();
    sizes().clear();
  }
};

TEST_F(Timers, RemovalDuringPassAndNoConfusionWithNewEntries) {
  SpyTimer a("A"), b("B"), c("C"), d("D");
  n.addTimer(&a, 10);
  n.addTimer(&b, 10);
  n.addTimer(&d, 10);
  // A removes B (collected after it) and registers a new, already due
  // timer; the new entry may not stand in for the removed one.
  a.action = [&] {
    EXPECT_TRUE(n.removeTimer(&b));
    n.addTimer(&c, 0);
  };
  ut_clock_advance(10);
  {
    // The inner scope limits the replaced hooks to this one pass.
    ReusingHooks reuse;
    n.notifyTimers(false);
  }
  // C has period 0 and is due at once, but it was registered after the pass had collected its
  // timers, so it waits for the next one.
  EXPECT_EQ(g_log, (std::vector<std::string>{"A", "D"}));
  EXPECT_EQ(n.getTimerPeriod(&b), -1);
  a.action = nullptr;
  g_log.clear();
  // No time has passed: A and D are re-armed for 5020, so C alone is due.
  n.notifyTimers(false);
  EXPECT_EQ(g_log, std::vector<std::string>{"C"});
  // A callback restarting its own timer acts on the re-armed entry.
  d.action = [&] { EXPECT_TRUE(n.restartTimer(&d, 50)); };
  ut_clock_advance(10);
  g_log.clear();
  n.notifyTimers(false);
  EXPECT_EQ(n.getTimerPeriod(&d), 50);
  EXPECT_EQ(n.countRegistrations(), 3);
}

TEST_F(Timers, DeadlinesAcrossTheWrap) {
  // Both starts lie 16 before a boundary, the first before the unsigned wrap and the second before
  // the sign bit changes. Ordering by raw value would put a deadline past the boundary on the
  // wrong side of one before it.
  for (uint32_t start : {0xFFFFFFF0u, 0x7FFFFFF0u}) {
    ut_clock_set_manual(start, 0);
    g_log.clear();
    IdleNotifier w;
    SpyTimer late("late"), early("early"), mid("mid");
    w.addTimer(&late, 40);   // deadline past the wrap
    w.addTimer(&early, 10);  // before it
    w.addTimer(&mid, 20);    // past it
    EXPECT_EQ(w.timeToNextTimer(false), 10);
    ut_clock_advance(15);
    // At +15 early fires and is re-armed for +25, so mid at +20 is next, 5 away.
    w.notifyTimers(false);
    EXPECT_EQ(w.timeToNextTimer(false), 5);
    ut_clock_advance(5);
    w.notifyTimers(false);
    ut_clock_advance(20);
    w.notifyTimers(false);
    // At +40 the re-armed early entry (+25) leads; late (+40, queued first)
    // comes before the re-armed mid entry of the same deadline.
    EXPECT_EQ(g_log, (std::vector<std::string>{"early", "mid", "early", "late", "mid"}))
        << std::hex << start;
  }
}

TEST_F(Timers, WaitPassesSkipTimersThatMayNotFireDuringWaits) {
  SpyTimer quiet("quiet", false), loud("loud");
  n.addTimer(&quiet, 10);
  // A wait asks just about timers that may fire in it; -1 means there is none.
  EXPECT_EQ(n.timeToNextTimer(true), -1);
  EXPECT_EQ(n.timeToNextTimer(false), 10);
  n.addTimer(&loud, 30);
  EXPECT_EQ(n.timeToNextTimer(true), 30);
  ut_clock_advance(40);
  // Both timers are overdue at +40. Loud fires and is re-armed 30 ahead, while quiet stays queued
  // and overdue, hence the 0 below.
  n.notifyTimers(true);
  EXPECT_EQ(g_log, std::vector<std::string>{"loud"});
  EXPECT_EQ(n.timeToNextTimer(true), 30);
  EXPECT_EQ(n.timeToNextTimer(false), 0);
  n.notifyTimers(false);
  EXPECT_EQ(g_log, (std::vector<std::string>{"loud", "quiet"}));

  // A timer that was never added is refused by each call, and restartTimer must not register it by
  // the way.
  SpyTimer stranger;
  int before = n.countRegistrations();
  EXPECT_FALSE(n.restartTimer(&stranger, 10));
  EXPECT_EQ(n.getTimerPeriod(&stranger), -1);
  EXPECT_FALSE(n.removeTimer(&stranger));
  EXPECT_EQ(n.countRegistrations(), before);
}

// ---- Alarms -----------------------------------------------------------------

struct SpyAlarm : AlarmHandler {
  // Points to a flag of the test, because the alarm destroys itself and its own members can't be
  // read afterwards.
  bool* gone;
  int* rang;
  SpyAlarm(int ms, bool* g, int* r) : AlarmHandler(ms), gone(g), rang(r) {}
  ~SpyAlarm() override { *gone = true; }
  void alarm() override { ++*rang; }
};

TEST_F(Timers, AlarmsFireOnceOutsideWaitsAndDestroyThemselves) {
  IdleNotifier* g = IdleNotifier::getGlobal();
  ASSERT_NE(g, nullptr);
  // Leave only alarms on the global notifier.
  g->removeTimer(&VEKLogStatsTimerListener::global());
  bool gone = false;
  int rang = 0;
  // The constructor registers the alarm with the global notifier. The pointer must not be used
  // once the alarm has fired.
  SpyAlarm* al = new SpyAlarm(100, &gone, &rang);
  EXPECT_EQ(al->getNotifier(), g);
  EXPECT_EQ(g->timeToNextTimer(true), -1);
  EXPECT_EQ(g->timeToNextTimer(false), 100);
  ut_clock_advance(60);
  // At 5060 the deadline moves from 5100 to 5160, so the pass at 5120 does not ring.
  al->reschedule();  // countdown again from now
  ut_clock_advance(60);
  g->notifyTimers(false);
  EXPECT_EQ(rang, 0);
  ut_clock_advance(40);
  // The alarm is due at 5160, but this is a wait pass and leaves it queued.
  g->notifyTimers(true);
  EXPECT_EQ(rang, 0);
  EXPECT_FALSE(gone);
  g->notifyTimers(false);
  EXPECT_EQ(rang, 1);
  EXPECT_TRUE(gone);
  EXPECT_EQ(g->timeToNextTimer(false), -1);
  g->notifyTimers(false);
  EXPECT_EQ(rang, 1);

  // An alarm deleted before it fires takes its timer with it.
  gone = false;
  delete new SpyAlarm(10, &gone, &rang);
  EXPECT_TRUE(gone);
  EXPECT_EQ(g->timeToNextTimer(false), -1);
  // Puts back the listener taken off above, since the global notifier is shared with the rest of
  // the process.
  g->addTimer(&VEKLogStatsTimerListener::global(), 1000);
}

TEST(IdleFatal, SecondGlobalNotifierAndAlarmWithoutNotifier) {
  auto second = vektest::run_in_child([] {
    IdleNotifier::getGlobal();
    new IdleNotifier(true);
  }, true);
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_NE(second.both.find("Assertion (!global || globalNotifier == 0) failed"), std::string::npos)
      << second.both;

  auto orphan = vektest::run_in_child([] {
    delete IdleNotifier::getGlobal();
    // Exit code 7 tells a notifier that came back after the deletion from the expected fatal exit
    // with 1.
    if (IdleNotifier::getGlobal() != nullptr) _exit(7);
    bool gone;
    int rang;
    new SpyAlarm(10, &gone, &rang);
  }, true);
  EXPECT_EQ(orphan.exit_code, 1);
  EXPECT_NE(orphan.both.find("Unable to get IdleNotifier in AlarmHandler.\n"), std::string::npos)
      << orphan.both;
}

// ---- Deferred deletion ------------------------------------------------------

struct Deferred : DeleteAble {
  std::string name;
  explicit Deferred(std::string n) : name(std::move(n)) {}
  ~Deferred() override { g_log.push_back(name); }
};

// The smallest key goes first, so "half" leads although it was deferred last; the two entries with
// key 1.0 keep their order.
TEST(DeferredDeletion, ZapThemInKeyThenDeferralOrder) {
  capture_trace();
  g_log.clear();
  (new Deferred("two"))->deleteAtExit(2.0f);
  (new Deferred("one-a"))->deleteAtExit(1.0f);
  (new Deferred("one-b"))->deleteAtExit(1.0f);
  (new Deferred("half"))->deleteAtExit(0.5f);
  zap_them();
  EXPECT_EQ(g_log, (std::vector<std::string>{"half", "one-a", "one-b", "two"}));
  zap_them();  // nothing left
  std::vector<std::string> texts;
  for (auto& r : g_trace)
    if (r.tag == "deleteable") texts.push_back(r.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"zap_them: called", "zap_them: returning",
                                             "zap_them: called", "zap_them: returning early"}));

  // The registry is emptied when the run time ends.
  auto atExit = vektest::run_in_child([] {
    struct Noisy : DeleteAble {
      // Writes to stdout because a child's g_log can't be seen by the parent.
      ~Noisy() override { fputs("destroyed at exit\n", stdout); fflush(stdout); }
    };
    (new Noisy)->deleteAtExit(1.0f);
    // Unlike _exit, exit() runs the static destructors and exit handlers.
    exit(0);  // the ordinary end of the run time
  });
  EXPECT_EQ(atExit.exit_code, 0);
  EXPECT_EQ(atExit.out, "destroyed at exit\n");
}

// ---- Notifier-driven retry handler ------------------------------------------

struct PolledReader : SocketListener {
  // Inactive and without a socket, yet wanting to read, so a read can't stem from a ready
  // descriptor.
  int reads = 0;
  bool isActive() override { return false; }
  int getSocket() override { return -1; }
  bool wantsRead() override { return true; }
  bool wantsWrite() override { return false; }
  bool hasBufferedInput() override { return false; }
  bool isClosed() override { return false; }
  void handleRead() override { ++reads; }
  void handleWrite() override {}
  void deliverBufferedInput() override {}
  void handleClosed() override {}
};

TEST(IdleRetry, WaitStepRunsThePassOrSleeps) {
  using Clock = std::chrono::steady_clock;
  IdleNotifierRetryHandler lonely(30u, nullptr);
  auto t0 = Clock::now();
  lonely.waitStep();
  // One millisecond of slack below the step of 30.
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(29));
  EXPECT_FALSE(lonely.reservedQuery());

  capture_trace();
  g_log.clear();
  ut_clock_set_manual(100, 0);
  IdleNotifier n;
  IdleNotifierRetryHandler h(1000000 + 200, 40u, &n);
  // The constructor got 1000200, and 200 is what remains as the timeout.
  EXPECT_EQ(h.getTimeout(), 200);
  SpyIdler idler;
  idler.duringWait = false;  // runs only in an unrestricted pass
  SpyTimer loud("loud"), quiet("quiet", false);
  n.addIdler(&idler);
  n.addTimer(&loud, 0);
  n.addTimer(&quiet, 0);
  PolledReader reader;
  n.addSocketListener(&reader);
  h.waitStep();
  EXPECT_EQ(idler.calls, 1);
  EXPECT_EQ(g_log, (std::vector<std::string>{"idle0", "loud"}));  // a wait pass of the timers
  EXPECT_EQ(reader.reads, 1);                                     // dispatching
  std::vector<std::string> scopes;
  for (auto& r : g_trace)
    if (r.kind == VORNE_KIND_SCOPE_ENTER) scopes.push_back(r.text);
  EXPECT_EQ(scopes, (std::vector<std::string>{
                        "void IdleNotifier::notifyIdle(bool)",
                        "void IdleNotifier::notifyTimers(bool)",
                        "void IdleNotifier::notifySocketActivity(signed int, bool, bool)"}));

  // Nothing pending: the socket wait takes the step.
  n.removeSocketListener(&reader);
  n.removeTimer(&loud);
  n.removeTimer(&quiet);
  t0 = Clock::now();
  // The idler is still registered, but it does not keep the step from waiting.
  h.waitStep();
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(35));
  EXPECT_TRUE(h.removeNotifier(&n));
  EXPECT_FALSE(h.removeNotifier(&n));
  // This test does not use the Timers fixture, so it restores the real clock itself.
  ut_clock_use_real();
}

}  // namespace
