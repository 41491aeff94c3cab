// Call-site log statistics, the log-spam limiter and the trace scope guard.
//
// Hot call sites that bracket themselves with trace scopes (the notifier's
// notify operations run on every wait step) own a UTLogStats record.  It
// counts the site's calls, switches the site's trace output off when it is
// called maxCalls times within windowMs ("LogSpam"), switches it on again
// after a quiet window, and, while the switch ReportVEKLogStats is on, has
// its call count reported to the trace log once a second.
#pragma once

#include <cstdint>

#include "gen_mem.h"
#include "ut_idle.h"
#include "ut_list.h"

class UTLogStats : public gen_object {
 public:
  UTLogStats(const char* name, const char* statsName, unsigned windowMs, unsigned maxCalls);
  // Frees the names and takes the record off the report list.
  ~UTLogStats();
  UTLogStats(const UTLogStats&) = delete;
  UTLogStats& operator=(const UTLogStats&) = delete;

  // Counts one call; answers whether the site may write trace output now.
  bool checkSpam();

  uint32_t windowMs;
  uint32_t maxCalls;
  uint64_t count;
  char* name;
  char* statsName;
  uint64_t windowStart;
  uint64_t blocked;
  uint8_t enabled;
  uint64_t total;
  uint64_t sequence;

  // Test hook: the process-wide counters (calls since the cached clock was
  // read, the cached clock, disable events) back to 0.
  static void resetProcessCountersForTesting();
  static uint64_t disableEvents();
};

// Reports every registered record's count once a second (tag statsName,
// a 64-bit integer record) and resets the counts.
class VEKLogStatsTimerListener : public TimerListener {
 public:
  // Registers a 1000 ms timer with the global notifier when the switch
  // ReportVEKLogStats is on.
  VEKLogStatsTimerListener();
  ~VEKLogStatsTimerListener() override;
  void timerExpired(int now) override;
  bool fireDuringWait() override;
  void registerStats(UTLogStats* s);
  void unregisterStats(UTLogStats* s);

  // The one process-wide listener, built on first use (and at load).
  static VEKLogStatsTimerListener& global();

 private:
  UTTypedList<UTLogStats*> stats;
};

// Enters a trace scope under the process-wide scope "Stack" for its
// lifetime (only when enabled).
class VorneStackScope {
 public:
  explicit VorneStackScope(const char* name);
  VorneStackScope(const char* name, bool enabled);
  ~VorneStackScope();
  VorneStackScope(const VorneStackScope&) = delete;
  VorneStackScope& operator=(const VorneStackScope&) = delete;

 private:
  uint8_t active;
};
