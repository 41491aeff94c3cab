// The plug-in's main loop: the exit decision, the wait time, the loop
// actions, and running against the test router until it closes.

#include "svc_eventloop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "sr_fake_router.h"
#include "ut_retryhandler.h"

using srtest::FakeRouter;
using srtest::fieldsOf;
using srtest::json;

namespace {

struct Cond : ExitCondition {
  bool ready, must;
  Cond(bool r, bool m, bool global = false) : ExitCondition(global), ready(r), must(m) {}
  bool readyToExit() override { return ready; }
  bool mustExit() override { return must; }
};

bool yes() { return true; }
bool no() { return false; }

TEST(SvcEventLoop, ShouldExitDecision) {
  struct Case {
    std::vector<std::pair<bool, bool>> conds;  // ready, must
    std::vector<Svc_EventLoop::ExitFunction> fns;
    bool exit;
  };
  const Case cases[] = {
      {{}, {}, true},                          // nothing registered
      {{{false, false}, {false, true}}, {}, true},  // a later mustExit wins
      {{{true, false}}, {no}, false},          // ready, but a function says no
      {{{true, false}}, {yes, yes}, true},
      {{{true, false}, {false, false}}, {yes}, false},
      {{}, {yes, no}, false},
  };
  for (const Case& c : cases) {
    Svc_EventLoop loop;
    std::vector<std::unique_ptr<Cond>> held;
    for (auto [r, m] : c.conds) {
      held.push_back(std::make_unique<Cond>(r, m));
      loop.addExitCondition(held.back().get());
    }
    for (auto f : c.fns) loop.addExitFunction(f);
    EXPECT_EQ(loop.shouldExit(), c.exit);
  }
}

TEST(SvcEventLoop, RegistrationAndRemoval) {
  Cond before(false, false, true);
  Svc_EventLoop loop;
  Cond after(false, true, true);  // registered too late for this loop
  EXPECT_FALSE(loop.shouldExit());
  EXPECT_TRUE(loop.removeExitCondition(&before));
  EXPECT_FALSE(loop.removeExitCondition(&before));
  EXPECT_TRUE(loop.shouldExit());
  EXPECT_TRUE(loop.addExitFunction(no));
  EXPECT_TRUE(loop.removeExitFunction(no));
  EXPECT_FALSE(loop.removeExitFunction(no));
  // A loop built now picks both up.
  Svc_EventLoop later;
  EXPECT_TRUE(later.shouldExit());
}

struct FixedSleep : SleepTime {
  int ms;
  explicit FixedSleep(int m, bool global = false) : SleepTime(global), ms(m) {}
  int getSleepTime() override { return ms; }
};

int fortyTwo() { return 42; }

TEST(SvcEventLoop, WaitTimePrecedence) {
  Svc_EventLoop loop;
  EXPECT_EQ(loop.waitTime(), 1000);
  {
    FixedSleep global(7, true);
    EXPECT_EQ(loop.waitTime(), 7);
    loop.setSleepTimeFunction(fortyTwo);
    EXPECT_EQ(loop.waitTime(), 42);
    FixedSleep own(3);
    loop.setSleepTimeProvider(&own);
    EXPECT_EQ(loop.waitTime(), 3);
    loop.setSleepTimeProvider(nullptr);
    loop.setSleepTimeFunction(nullptr);
  }
  EXPECT_EQ(loop.waitTime(), 1000);  // the global one left with its destructor
}

struct Act : LoopAction {
  std::function<void()> f;
  explicit Act(std::function<void()> fn, bool global = false) : LoopAction(global), f(fn) {}
  void act() override { f(); }
};

TEST(SvcEventLoop, ActionsRunOnCopiesOfTheirLists) {
  Svc_EventLoop loop;
  FixedSleep none(0);
  loop.setSleepTimeProvider(&none);
  std::vector<char> ran;
  Act b([&] { ran.push_back('b'); });
  Act a([&] {
    ran.push_back('a');
    loop.removeLoopAction(&b);
  });
  Act g([&] { ran.push_back('g'); }, true);
  loop.addLoopAction(&a);
  loop.addLoopAction(&b);
  loop.runPass();
  loop.runPass();
  EXPECT_EQ(ran, (std::vector<char>{'a', 'b', 'g', 'a', 'g'}));
}

int g_shutdownCalls = 0;
void onShutdown(int code) { g_shutdownCalls += 1 + code; }

TEST(SvcEventLoop, DestructorCallsShutdownHooks) {
  struct Obj : SvcShutdownObject {
    int n = 0;
    void shutdown() override { n++; }
  } obj;
  {
    Svc_EventLoop loop;
    loop.addShutdownObject(&obj);
    loop.addShutdownFunction(onShutdown);
  }
  EXPECT_EQ(obj.n, 1);
  EXPECT_EQ(g_shutdownCalls, 1);
}

TEST(SvcEventLoop, NoGlobalProxyRunsNoPass) {
  Svc_EventLoop loop;
  int passes = 0;
  Act count([&] { passes++; });
  loop.addLoopAction(&count);
  EXPECT_TRUE(loop.run());
  EXPECT_EQ(passes, 0);
}

// Without exit conditions the first pass asks the router to disconnect;
// the loop ends when the router closes.
TEST(SvcEventLoop, RunEndsWhenTheRouterCloses) {
  FakeRouter router;
  ASSERT_EQ(srtest::createGlobalFor(router), 1);
  ServiceRouter_Proxy* g = ServiceRouter_Proxy::getGlobal();
  ASSERT_TRUE(g->ensureConnected(nullptr));
  Svc_EventLoop loop;
  FixedSleep shortWait(20);
  loop.setSleepTimeProvider(&shortWait);
  EXPECT_TRUE(loop.run());
  EXPECT_FALSE(g->isAlive());
  EXPECT_EQ(fieldsOf(router.sync(), "RequestServiceRouterDisconnect").size(), 1u);
  ServiceRouter_Proxy::destroyGlobal(0);
}

// The request is repeated only once 30000 ms have passed, also across the
// wrap of the signed tick, and a fresh exit asks again at once.
TEST(SvcEventLoop, DisconnectRequestRepeatsAfterThirtySeconds) {
  FakeRouter router({}, json{{"silent", true}});
  ASSERT_EQ(srtest::createGlobalFor(router), 1);
  ServiceRouter_Proxy* g = ServiceRouter_Proxy::getGlobal();
  ASSERT_TRUE(g->ensureConnected(nullptr));
  ut_clock_set_manual(0x7FFFF000u, 0);
  Svc_EventLoop loop;
  FixedSleep shortWait(5);
  loop.setSleepTimeProvider(&shortWait);
  int pass = 0;
  Cond cond(true, false);
  loop.addExitCondition(&cond);
  // Passes 1-3: one request.  Pass 4: 29999 ms later, none.  Pass 5: past
  // the deadline, a second.  Pass 6: not ready.  Pass 7: ready again, a third.
  Act step([&] {
    pass++;
    if (pass == 4) ut_clock_advance(29999);
    if (pass == 5) ut_clock_advance(2);
    cond.ready = (pass != 6);
    if (pass == 8) router.command(json{{"close", g->getPluginId()}});
  });
  loop.addLoopAction(&step);
  EXPECT_TRUE(loop.run());
  ut_clock_use_real();
  EXPECT_GE(pass, 8);
  EXPECT_EQ(fieldsOf(router.sync(), "RequestServiceRouterDisconnect").size(), 3u);
  ServiceRouter_Proxy::destroyGlobal(0);
}

}  // namespace
