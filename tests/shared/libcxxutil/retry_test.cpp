// Retry handlers: encoded limits, time limits on the manual clock, the
// condition walk, warnings, the process-wide time-to-die and the tick wrap.

#include "ut_retryhandler.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "gen_out.h"
#include "../trace_capture.h"
#include "vorne.h"

namespace {

// Trace records written through a registered host writer.
std::vector<std::pair<std::string, std::string>> g_trace;  // (tag, text)
void trace_writer(const char* tag, const void* payload, uint32_t kind, uint32_t) {
  if (kind == VORNE_KIND_STRING)
    g_trace.emplace_back(tag ? tag : "", payload ? static_cast<const char*>(payload) : "");
}

std::vector<std::string> g_warnings;
void capture_message(gen_msg_level level, const char* format, va_list ap) {
  char buf[512];
  vsnprintf(buf, sizeof buf, format, ap);
  g_warnings.push_back(std::to_string(level) + ":" + buf);
}

class TestHandler : public RetryHandler {
 public:
  TestHandler() = default;
  explicit TestHandler(int n) : RetryHandler(n) {}
  void waitStep() override { ut_clock_advance(10); }
  size_t installedCount() const { return installed.count; }
};

struct Cond : RetryCondition {
  explicit Cond(bool a, std::vector<std::string>* log = nullptr, const char* n = "", bool* gone = nullptr)
      : allow(a), asked(log), name(n), destroyed(gone) {}
  ~Cond() override {
    if (destroyed) *destroyed = true;
  }
  bool allowsRetry() override {
    if (asked) asked->push_back(name);
    return allow;
  }
  bool allow;
  std::vector<std::string>* asked;
  const char* name;
  bool* destroyed;
};

class Retry : public ::testing::Test {
 protected:
  void SetUp() override {
    vektest::register_trace_writer(trace_writer);
    g_trace.clear();
    g_warnings.clear();
    saved_hook = gen_message_hook;
    gen_message_hook = capture_message;
    ut_clock_set_manual(1000, 0);
  }
  void TearDown() override {
    gen_message_hook = saved_hook;
    RetryHandler::setTimeToDie(-1);
    ut_clock_use_real();
  }
  bool traced(const std::string& text) {
    for (auto& r : g_trace)
      if (r.first == "retryOp" && r.second == text) return true;
    return false;
  }
  gen_message_fn saved_hook;
};

TEST_F(Retry, EncodedLimits) {
  struct Case {
    int n;
    int ms;
  } cases[] = {
      {-1, 15000},      {1, 15000},          {4, 60000},         {1000500, 500},
      {1000001, 1},     {1000000, INT32_MAX}, {143166, INT32_MAX}, {143165, 2147475000},
      {0, 15000},       {-7, 15000},         {INT_MAX, INT_MAX - 1000000},
  };
  for (const Case& c : cases) {
    TestHandler h(c.n);
    EXPECT_EQ(h.getTimeout(), c.ms) << "n = " << c.n;
  }
  TestHandler none;
  EXPECT_EQ(none.getTimeout(), -1);
  none.setTimeout(4);  // stored as given, not encoded
  EXPECT_EQ(none.getTimeout(), 4);
}

TEST_F(Retry, TimeLimitOnTheClock) {
  TestHandler h(1000000 + 300);
  h.start();
  ut_clock_advance(299);
  EXPECT_TRUE(h.retryOp());
  EXPECT_TRUE(g_trace.empty());
  ut_clock_advance(1);
  EXPECT_FALSE(h.retryOp());
  EXPECT_TRUE(traced("bool RetryHandler::retryOp(): Time limit exceeded"));

  // A reused handler measures from its new start; wait steps count.
  h.restart();
  for (int i = 0; i < 29; ++i) h.waitStep();
  EXPECT_TRUE(h.retryOp());
  h.waitStep();
  EXPECT_FALSE(h.retryOp());

  // Without a limit: true for ever, the time-to-die not looked at.
  TestHandler forever;
  forever.start();
  RetryHandler::setTimeToDie(1);
  ut_clock_advance(0x7FFFFFF0u);
  EXPECT_TRUE(forever.retryOp());
  EXPECT_TRUE(RetryHandler::isTimeToDie());
}

TEST_F(Retry, ConditionsAskedNewestFirstAndVeto) {
  std::vector<std::string> asked;
  Cond first(true, &asked, "first"), second(false, &asked, "second");
  TestHandler h;
  ASSERT_TRUE(h.installCondition(&first));
  ASSERT_TRUE(h.installCondition(&second));
  h.start();
  EXPECT_FALSE(h.retryOp());
  EXPECT_EQ(asked, std::vector<std::string>{"second"});
  EXPECT_TRUE(traced("bool RetryHandler::retryOp(): Retry condition blocked further attempts"));

  second.allow = true;
  asked.clear();
  EXPECT_TRUE(h.retryOp());
  EXPECT_EQ(asked, (std::vector<std::string>{"second", "first"}));
  EXPECT_TRUE(h.uninstallCondition(&first));
  EXPECT_TRUE(h.uninstallCondition(&second));
  EXPECT_FALSE(h.uninstallCondition(&second));  // never installed now: no message
  EXPECT_TRUE(g_warnings.empty());
}

TEST_F(Retry, InstallWarningsAndDestruction) {
  const std::string again = "4:Attempting to install a RetryCondition that is already installed.\n";
  Cond outside(true);
  bool ownedGone = false;
  {
    TestHandler h;
    ASSERT_TRUE(h.installCondition(&outside));
    EXPECT_FALSE(h.installCondition(&outside));
    EXPECT_EQ(h.installedCount(), 1u);
    // Already installed, not owned: refused, so the handler never deletes it.
    EXPECT_FALSE(h.installOwnedCondition(&outside));
    EXPECT_EQ(g_warnings, (std::vector<std::string>{again, again}));
    g_warnings.clear();

    Cond* mine = new Cond(true, nullptr, "", &ownedGone);
    ASSERT_TRUE(h.installOwnedCondition(mine));
    // Taken out of the installed list by hand, then owned again.
    ASSERT_TRUE(h.uninstallCondition(mine));
    EXPECT_FALSE(h.installOwnedCondition(mine));
    EXPECT_EQ(g_warnings,
              std::vector<std::string>{"4:Attempting to install a RetryCondition that is already "
                                       "installed into the owned list.\n"});
    g_warnings.clear();
  }
  EXPECT_TRUE(ownedGone);
  EXPECT_EQ(g_warnings,
            std::vector<std::string>{
                "4:Deleting RetryHandler, but it still has 1 RetryConditions installed on it.\n"});
  EXPECT_TRUE(outside.allowsRetry());  // still alive
}

TEST_F(Retry, DuplicateEntriesWarnOnUninstall) {
  // A derived handler that links the same condition twice, as a list
  // manipulated behind the handler's back would.
  struct Dup : TestHandler {
    void twice(RetryCondition* c) {
      installed.prepend(c);
      installed.prepend(c);
      installed.prepend(c);
    }
  } h;
  Cond c(true);
  h.twice(&c);
  EXPECT_TRUE(h.uninstallCondition(&c));
  EXPECT_EQ(h.installedCount(), 0u);
  const std::string dup = "4:The same RetryCondition is installed multiple times in a RetryHandler.\n";
  EXPECT_EQ(g_warnings, (std::vector<std::string>{dup, dup}));
}

TEST_F(Retry, TimeToDie) {
  EXPECT_FALSE(RetryHandler::isTimeToDie());  // off
  RetryHandler::setTimeToDie(2);
  TestHandler h(10);  // 150 s of its own
  ut_clock_advance(1500);
  h.start();
  ut_clock_advance(500);
  EXPECT_FALSE(RetryHandler::isTimeToDie());
  EXPECT_TRUE(h.retryOp());
  ut_clock_advance(1);
  EXPECT_TRUE(RetryHandler::isTimeToDie());
  EXPECT_TRUE(traced("static bool RetryHandler::isTimeToDie(): Time limit expired"));
  EXPECT_FALSE(h.retryOp());
  EXPECT_TRUE(traced("bool RetryHandler::retryOp(): Time to die limit exceeded"));
  EXPECT_FALSE(traced("bool RetryHandler::retryOp(): Time limit exceeded"));

  // An age whose millisecond count does not fit 32 bits does not wrap into
  // a small or negative limit.
  RetryHandler::setTimeToDie(3000000);
  ut_clock_advance(100000);
  EXPECT_FALSE(RetryHandler::isTimeToDie());
  h.start();
  EXPECT_TRUE(h.retryOp());
}

TEST_F(Retry, WaitAcrossTheTickWrap) {
  for (uint32_t startTick : {0x7FFFFF00u, 0xFFFFFF00u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    ut_clock_set_manual(startTick, 0);
    TestHandler h(1000000 + 500);
    h.start();
    ut_clock_advance(499);
    EXPECT_TRUE(h.retryOp()) << std::hex << startTick;
    ut_clock_advance(1);
    EXPECT_FALSE(h.retryOp()) << std::hex << startTick;
  }
}

TEST(RetryClock, RealClocks) {
  ut_clock_use_real();
  // Wall clock on the 1601 epoch: later than 2020-01-01 in those units.
  uint64_t ms = ut_get_time_ms();
  EXPECT_GT(ms, 11644473600000ULL + 1577836800000ULL);
  uint64_t us = ut_get_time_us();
  EXPECT_GE(us / 1000, ms);
  EXPECT_LT(us / 1000 - ms, 5000u);
  // A tick started just below the wrap runs on across it.
  ut_clock_start_tick_at(0xFFFFFFFEu);
  int32_t a = ut_get_tick_ms();
  EXPECT_LT(ut_tick_diff(a, static_cast<int32_t>(0xFFFFFFFEu)), 1000);
  EXPECT_GE(ut_tick_diff(a, static_cast<int32_t>(0xFFFFFFFEu)), 0);
  ut_clock_use_real();
}

}  // namespace
