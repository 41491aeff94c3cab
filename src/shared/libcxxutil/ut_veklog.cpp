// Call-site log statistics, the log-spam limiter and the trace scope guard.

#include "ut_veklog.h"

#include <cinttypes>

#include "gen_str.h"
#include "gen_switch.h"
#include "ut_retryhandler.h"
#include "vorne.h"

namespace {

// Process-wide: calls of all sites since the cached clock was last read,
// the cached wall clock, disable events of all sites so far.
uint64_t g_calls_since_clock = 0;
uint64_t g_cached_now = 0;
uint64_t g_disable_count = 0;

// Set when the process-wide listener has been destroyed (end of the run
// time); records destroyed after it no longer reach it.
bool g_listener_gone = false;
const VEKLogStatsTimerListener* g_global_listener = nullptr;

}  // namespace

// ---------------------------------------------------------------------------

UTLogStats::UTLogStats(const char* name_, const char* statsName_, unsigned windowMs_,
                       unsigned maxCalls_)
    : windowMs(windowMs_),
      maxCalls(maxCalls_),
      count(0),
      name(gen_strdup(name_)),
      statsName(gen_strdup(statsName_)),
      windowStart(0),
      blocked(0),
      enabled(1),
      total(0),
      sequence(0) {
  VEKLogStatsTimerListener::global().registerStats(this);
}

UTLogStats::~UTLogStats() {
  // The report would otherwise read a destroyed record.
  if (!g_listener_gone) VEKLogStatsTimerListener::global().unregisterStats(this);
  gen_hook_free(name);
  gen_hook_free(statsName);
}

bool UTLogStats::checkSpam() {
  ++g_calls_since_clock;
  ++total;
  ++count;
  if (g_calls_since_clock > 100) {
    g_cached_now = ut_get_time_ms();
    g_calls_since_clock = 0;
  }
  if (enabled) {
    if (maxCalls != 0 && count % maxCalls == 0) {
      if (windowStart != 0) {
        uint64_t now = ut_get_time_ms();
        if (now - windowStart <= windowMs) {
          enabled = 0;
          ++g_disable_count;
          sequence = g_disable_count;
          VORNE_LogPrintf("LogSpam", "%" PRIu64 ": %s, logging disabled", sequence, name);
        }
      }
      windowStart = ut_get_time_ms();
      count = 0;
    }
  } else {
    // A disabled site is looked at on every call: a test of the shared
    // cached clock against this site's window could leave the site disabled
    // for good once another site had moved the cache past the window.
    g_cached_now = ut_get_time_ms();
    g_calls_since_clock = 0;
    if (windowStart + windowMs < g_cached_now && count < maxCalls) {
      enabled = 1;
      VORNE_LogPrintf("LogSpam", "%" PRIu64 ": %s, logging enabled, %" PRIu64 " calls blocked",
                      sequence, name, blocked);
    } else {
      windowStart = ut_get_time_ms();
    }
  }
  if (!enabled) ++blocked;
  return enabled != 0;
}

void UTLogStats::resetProcessCountersForTesting() {
  g_calls_since_clock = 0;
  g_cached_now = 0;
  g_disable_count = 0;
}

uint64_t UTLogStats::disableEvents() { return g_disable_count; }

// ---------------------------------------------------------------------------

VEKLogStatsTimerListener::VEKLogStatsTimerListener() {
  if (GEN_SWITCH_ON(ReportVEKLogStats)) {
    if (IdleNotifier* n = IdleNotifier::getGlobal()) n->addTimer(this, 1000);
  }
}

VEKLogStatsTimerListener::~VEKLogStatsTimerListener() {
  if (this == g_global_listener) g_listener_gone = true;
  if (getNotifier()) {
    if (IdleNotifier* n = IdleNotifier::getGlobal()) n->removeTimer(this);
  }
  stats.clear();
}

void VEKLogStatsTimerListener::timerExpired(int) {
  for (UTListNode* n = stats.head; n; n = n->next) {
    UTLogStats* s = UTTypedList<UTLogStats*>::valueOf(n);
    VORNE_LogInt64(s->statsName, static_cast<int64_t>(s->count));
    s->count = 0;
  }
}

bool VEKLogStatsTimerListener::fireDuringWait() { return true; }

void VEKLogStatsTimerListener::registerStats(UTLogStats* s) { stats.append(s); }

void VEKLogStatsTimerListener::unregisterStats(UTLogStats* s) {
  stats.remove(reinterpret_cast<uint64_t>(s));
}

VEKLogStatsTimerListener& VEKLogStatsTimerListener::global() {
  static VEKLogStatsTimerListener listener;
  g_global_listener = &listener;
  return listener;
}

namespace {
// Builds the listener (and with it, while reports are on, the global
// notifier) when the library is loaded.
struct LogStatsAtLoad {
  LogStatsAtLoad() { VEKLogStatsTimerListener::global(); }
} g_log_stats_at_load;
}  // namespace

// ---------------------------------------------------------------------------

VorneStackScope::VorneStackScope(const char* name) : active(1) {
  VORNE_ScopeEnter(&VORNE_Stack, name);
}

VorneStackScope::VorneStackScope(const char* name, bool enabled) : active(enabled ? 1 : 0) {
  if (active) VORNE_ScopeEnter(&VORNE_Stack, name);
}

VorneStackScope::~VorneStackScope() {
  if (active) VORNE_ScopeExit(&VORNE_Stack);
}
