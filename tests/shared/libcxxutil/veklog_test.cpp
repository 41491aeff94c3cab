// Call-site statistics: the spam limiter on the manual clock, re-enabling
// after a quiet window, the once-a-second report and the scope guard.

#include "ut_veklog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gen_switch.h"
#include "../trace_capture.h"
#include "vorne.h"

namespace {

struct Rec {
  std::string tag;
  uint32_t kind;
  std::string text;
  int64_t value;
};
std::vector<Rec> g_trace;
void trace_writer(const char* tag, const void* payload, uint32_t kind, uint32_t) {
  Rec r{tag ? tag : "", kind, "", 0};
  if (kind == VORNE_KIND_INT64) memcpy(&r.value, payload, sizeof r.value);
  else if (payload) r.text = static_cast<const char*>(payload);
  g_trace.push_back(r);
}

class LogStats : public ::testing::Test {
 protected:
  void SetUp() override {
    vektest::register_trace_writer(trace_writer);
    g_trace.clear();
    UTLogStats::resetProcessCountersForTesting();
    ut_clock_set_manual(1000, 13000000000000ULL);
  }
  void TearDown() override { ut_clock_use_real(); }
  std::vector<std::string> spam() {
    std::vector<std::string> v;
    for (auto& r : g_trace)
      if (r.tag == "LogSpam") v.push_back(r.text);
    return v;
  }
  // n calls; answers how many were enabled.
  static int calls(UTLogStats& s, int n) {
    int on = 0;
    for (int i = 0; i < n; ++i) on += s.checkSpam() ? 1 : 0;
    return on;
  }
};

TEST_F(LogStats, HundredCallsWithinTheWindowDisableTheSite) {
  UTLogStats s("site", "Stats__site", 25, 100);
  uint64_t reads = ut_clock_time_reads();
  EXPECT_EQ(calls(s, 99), 99);
  EXPECT_EQ(ut_clock_time_reads(), reads);  // no clock read of their own
  EXPECT_TRUE(s.checkSpam());               // the 100th starts the first window
  EXPECT_EQ(ut_clock_time_reads(), reads + 1);
  EXPECT_EQ(s.windowStart, 13000000000000ULL);
  EXPECT_EQ(s.count, 0u);

  ut_clock_advance(10);
  EXPECT_EQ(calls(s, 99), 99);
  ut_clock_advance(15);            // 25 ms after the window started: still inside
  EXPECT_FALSE(s.checkSpam());     // the 200th call
  EXPECT_EQ(spam(), std::vector<std::string>{"1: site, logging disabled"});
  EXPECT_EQ(s.sequence, 1u);
  EXPECT_EQ(s.blocked, 1u);
  EXPECT_EQ(s.total, 200u);
  EXPECT_EQ(UTLogStats::disableEvents(), 1u);
}

TEST_F(LogStats, QuietWindowReEnables) {
  UTLogStats s("hot", "Stats__hot", 25, 100);
  calls(s, 200);  // all at one instant: disabled on the 200th
  ASSERT_FALSE(s.enabled);
  ut_clock_advance(10);
  EXPECT_FALSE(s.checkSpam());  // inside the window: it starts again
  EXPECT_EQ(s.blocked, 2u);
  ut_clock_advance(26);
  EXPECT_TRUE(s.checkSpam());
  EXPECT_EQ(spam(), (std::vector<std::string>{"1: hot, logging disabled",
                                              "1: hot, logging enabled, 2 calls blocked"}));
  EXPECT_EQ(s.blocked, 2u);

  // A second disable event of the process gets the next number.
  UTLogStats other("other", "Stats__other", 25, 100);
  calls(other, 200);
  EXPECT_EQ(other.sequence, 2u);
}

TEST_F(LogStats, NoSiteStaysDisabledWhenAnotherSiteMovesTheCachedClock) {
  UTLogStats a("a", "Stats__a", 25, 100), b("b", "Stats__b", 25, 100);
  calls(a, 200);
  ASSERT_FALSE(a.enabled);
  ut_clock_advance(100);
  calls(b, 150);  // refreshes the shared cached clock past a's window
  EXPECT_TRUE(a.checkSpam());
  EXPECT_TRUE(a.enabled);
}

TEST_F(LogStats, SteadyCallsAreNeverDisabled) {
  UTLogStats s("steady", "Stats__steady", 25, 100);
  for (int i = 0; i < 450; ++i) {
    ut_clock_advance(50);
    ASSERT_TRUE(s.checkSpam()) << i;
  }
  EXPECT_TRUE(spam().empty());
}

TEST_F(LogStats, ReportWritesCountsAndResetsThem) {
  VEKLogStatsTimerListener& L = VEKLogStatsTimerListener::global();
  IdleNotifier* g = IdleNotifier::getGlobal();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->getTimerPeriod(&L), 1000);  // registered at load
  EXPECT_TRUE(L.fireDuringWait());

  UTLogStats s1("one", "Stats__one", 25, 100), s2("two", "Stats__two", 25, 100);
  UTLogStats* gone = new UTLogStats("gone", "Stats__gone", 25, 100);
  calls(s1, 3);
  calls(s2, 5);
  gone->checkSpam();
  delete gone;  // taken off the report list

  ASSERT_TRUE(g->restartTimer(&L, 1000));  // due on the manual clock
  ut_clock_advance(1000);
  g->notifyTimers(true);
  std::vector<std::pair<std::string, int64_t>> mine;
  for (auto& r : g_trace)
    if (r.kind == VORNE_KIND_INT64 && (r.tag == "Stats__one" || r.tag == "Stats__two" ||
                                       r.tag == "Stats__gone"))
      mine.emplace_back(r.tag, r.value);
  EXPECT_EQ(mine, (std::vector<std::pair<std::string, int64_t>>{{"Stats__one", 3},
                                                                {"Stats__two", 5}}));
  EXPECT_EQ(s1.count, 0u);
  EXPECT_EQ(s2.count, 0u);
  EXPECT_EQ(s1.total, 3u);

  // A listener made while reports are switched off registers no timer.
  GEN_SWITCH_SET(ReportVEKLogStats, 0);
  {
    VEKLogStatsTimerListener quiet;
    EXPECT_EQ(g->getTimerPeriod(&quiet), -1);
    EXPECT_EQ(quiet.getNotifier(), nullptr);
  }
  GEN_SWITCH_SET(ReportVEKLogStats, 1);
  {
    VEKLogStatsTimerListener loud;
    EXPECT_EQ(g->getTimerPeriod(&loud), 1000);
  }
  EXPECT_EQ(g->getTimerPeriod(&L), 1000);
}

TEST_F(LogStats, ScopeGuard) {
  { VorneStackScope off("quiet", false); }
  EXPECT_TRUE(g_trace.empty());
  uint32_t depth = VORNE_Stack.depth;
  {
    VorneStackScope on("loud");
    EXPECT_EQ(VORNE_Stack.depth, depth + 1);
    VorneStackScope on2("louder", true);
  }
  EXPECT_EQ(VORNE_Stack.depth, depth);
  ASSERT_EQ(g_trace.size(), 4u);
  EXPECT_EQ(g_trace[0].kind, static_cast<uint32_t>(VORNE_KIND_SCOPE_ENTER));
  EXPECT_EQ(g_trace[0].tag, "Stack");
  EXPECT_EQ(g_trace[0].text, "loud");
  EXPECT_EQ(g_trace[1].text, "louder");
  EXPECT_EQ(g_trace[2].kind, static_cast<uint32_t>(VORNE_KIND_SCOPE_EXIT));
  EXPECT_EQ(g_trace[3].kind, static_cast<uint32_t>(VORNE_KIND_SCOPE_EXIT));
}

TEST_F(LogStats, HotNotifyOperationsLoseTheirScopesButKeepWorking) {
  IdleNotifier n;
  for (int i = 0; i < 300; ++i) n.notifyIdle(false);
  int enters = 0;
  for (auto& r : g_trace)
    if (r.kind == VORNE_KIND_SCOPE_ENTER && r.text == "void IdleNotifier::notifyIdle(bool)")
      ++enters;
  EXPECT_EQ(enters, 199);  // the 200th call within the window switched it off
  EXPECT_EQ(spam(), std::vector<std::string>{
                        "1: void IdleNotifier::notifyIdle(bool), logging disabled"});
  EXPECT_EQ(VORNE_Stack.depth, 0u);
}

}  // namespace
