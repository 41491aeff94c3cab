// Retry handlers and conditions; the clocks of the utility library.

#include "ut_retryhandler.h"

#include <time.h>

#include <climits>

#include "gen_out.h"
#include "vorne.h"

namespace {

// Milliseconds from 1601-01-01 to 1970-01-01 (the wall clock counts from 1601).
constexpr uint64_t kEpochOffsetMs = 11644473600000ULL;
// The unit in which decodeLimit counts waits of up to 1000000 units; it is also the result for
// values outside the encoding.
constexpr int32_t kRetryUnitMs = 15000;

// Manual replaces both clocks by stored values. Offset shifts only the tick, so the wall clock
// keeps reading the system time in that mode.
enum class ClockMode { Real, Manual, Offset };
ClockMode g_clock_mode = ClockMode::Real;
uint32_t g_manual_tick = 0;
uint64_t g_manual_time_us = 0;
uint32_t g_tick_offset = 0;
uint64_t g_time_reads = 0;

uint64_t monotonic_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint64_t realtime_us() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// Process-wide time-to-die.
int32_t g_time_to_die = -1;  // seconds; -1 off
int32_t g_time_to_die_start = 0;

}  // namespace

int32_t ut_get_tick_ms(void) {
  uint32_t t;
  switch (g_clock_mode) {
    case ClockMode::Manual:
      t = g_manual_tick;
      break;
    case ClockMode::Offset:
      // Unsigned addition wraps modulo 2^32, so the shifted tick keeps counting correctly when
      // either operand or the sum passes the 32-bit limit.
      t = static_cast<uint32_t>(monotonic_ms()) + g_tick_offset;
      break;
    default:
      t = static_cast<uint32_t>(monotonic_ms());
      break;
  }
  return static_cast<int32_t>(t);
}

uint64_t ut_get_time_us(void) {
  // Counted before the mode is looked at, so manual reads count too. ut_get_time_ms comes through
  // here and therefore adds one per call.
  ++g_time_reads;
  if (g_clock_mode == ClockMode::Manual) return g_manual_time_us;
  return realtime_us() + kEpochOffsetMs * 1000u;
}

uint64_t ut_get_time_ms(void) { return ut_get_time_us() / 1000u; }

void ut_clock_set_manual(uint32_t tick, uint64_t time_ms) {
  g_clock_mode = ClockMode::Manual;
  g_manual_tick = tick;
  g_manual_time_us = time_ms * 1000u;
}

// Moves only the stored manual values, so in the other modes no clock changes. The tick wraps as
// the real one does: 0xFFFFFFFF advanced by 1 reads 0, while the 64-bit time goes on.
void ut_clock_advance(uint32_t ms) {
  g_manual_tick += ms;
  g_manual_time_us += static_cast<uint64_t>(ms) * 1000u;
}

void ut_clock_start_tick_at(uint32_t tick) {
  g_clock_mode = ClockMode::Offset;
  // Example: tick 0xFFFFFF00 asked for at 1000 ms monotonic. At 1256 ms the sum has grown by 256
  // and reads 0, so a wrap can be reached within a quarter of a second.
  g_tick_offset = tick - static_cast<uint32_t>(monotonic_ms());
}

void ut_clock_use_real(void) { g_clock_mode = ClockMode::Real; }

uint64_t ut_clock_time_reads(void) { return g_time_reads; }

// ---------------------------------------------------------------------------

RetryCondition::~RetryCondition() {}

// Examples: 2 gives 30000 ms, 1000250 gives 250 ms, and -1 falls through to 15000 ms. The result
// is at least 1, so it can't be mistaken for the -1 that means no limit.
int32_t RetryHandler::decodeLimit(int n) {
  if (n >= 1 && n <= 1000000) {
    // Computed in 64 bits: unit counts from 143166 up do not fit 32 bits.
    int64_t ms = static_cast<int64_t>(n) * kRetryUnitMs;
    // 143165 units make 2147475000 ms and still fit; 143166 would make 2147490000 ms and are cut
    // to INT32_MAX.
    return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
  }
  if (n > 1000000) return n - 1000000;
  // -1 is one unit by definition; 0 and values below -1 lie outside the
  // encoding and get the same defined limit.
  return kRetryUnitMs;
}

RetryHandler::RetryHandler() : timeout(-1), startTick(-1) {}

RetryHandler::RetryHandler(int n) : timeout(decodeLimit(n)), startTick(-1) {}

RetryHandler::~RetryHandler() {
  // Each owned condition leaves the installed list before it is deleted, so that list never holds
  // a pointer to a deleted object.
  for (UTListNode* n = owned.head; n; n = n->next) {
    RetryCondition* c = UTTypedList<RetryCondition*>::valueOf(n);
    uninstallCondition(c);
    delete c;
  }
  owned.clear();
  // What is still installed now belongs to others: it is reported and forgotten, not deleted.
  if (installed.count > 0)
    gen_warning("Deleting RetryHandler, but it still has %d RetryConditions installed on it.\n",
                static_cast<int>(installed.count));
  installed.clear();
}

void RetryHandler::start() {
  // retryOp measures from this tick, so a limit must be set before start(). Without one startTick
  // keeps its old value.
  if (timeout != -1) startTick = ut_get_tick_ms();
}

// The qualified call runs this class's start() even when a derived handler overrides start().
void RetryHandler::restart() { RetryHandler::start(); }

void RetryHandler::finish() {}

bool RetryHandler::reservedQuery() { return false; }

// The comparison is strict: with a limit of 2 s, 2000 ms elapsed has not passed yet and 2001 ms
// has.
bool RetryHandler::timeToDiePassed(int32_t now) {
  if (g_time_to_die == -1) return false;
  // The age limit in 64 bits: seconds * 1000 overflows 32 bits above
  // 2147483 s.
  return static_cast<int64_t>(ut_tick_diff(now, g_time_to_die_start)) >
         static_cast<int64_t>(g_time_to_die) * 1000;
}

bool RetryHandler::retryOp() {
  // Conditions are asked before the limit is looked at, so they can stop an unlimited handler too.
  // The first refusal ends the round and later conditions are not asked.
  for (UTListNode* n = installed.head; n; n = n->next) {
    if (!UTTypedList<RetryCondition*>::valueOf(n)->allowsRetry()) {
      VORNE_LogString("retryOp",
                      "bool RetryHandler::retryOp(): Retry condition blocked further attempts");
      return false;
    }
  }
  // An unlimited handler leaves here, so the time-to-die does not stop it.
  if (timeout == -1) return true;
  int32_t now = ut_get_tick_ms();
  if (timeToDiePassed(now)) {
    VORNE_LogString("retryOp", "bool RetryHandler::retryOp(): Time to die limit exceeded");
    return false;
  }
  // With a timeout of 15000 ms, 14999 ms elapsed allows another try and 15000 ms does not.
  if (ut_tick_diff(now, startTick) < timeout) return true;
  VORNE_LogString("retryOp", "bool RetryHandler::retryOp(): Time limit exceeded");
  return false;
}

bool RetryHandler::installCondition(RetryCondition* c) {
  if (installed.find(reinterpret_cast<uint64_t>(c))) {
    gen_warning("Attempting to install a RetryCondition that is already installed.\n");
    return false;
  }
  installed.prepend(c);
  return true;
}

// A true return hands c to the handler, whose destructor deletes it. Refusing duplicates keeps c
// from being deleted twice.
bool RetryHandler::installOwnedCondition(RetryCondition* c) {
  if (!installCondition(c)) return false;
  if (owned.find(reinterpret_cast<uint64_t>(c))) {
    gen_warning(
        "Attempting to install a RetryCondition that is already installed into the owned "
        "list.\n");
    return false;
  }
  owned.append(c);
  return true;
}

// Touches only the installed list: an owned condition taken out here is no longer asked but is
// still deleted with the handler.
bool RetryHandler::uninstallCondition(RetryCondition* c) {
  int removed = 0;
  for (;;) {
    UTListNode* n = installed.find(reinterpret_cast<uint64_t>(c));
    if (!n) break;
    installed.erase(n);
    if (++removed > 1)
      gen_warning("The same RetryCondition is installed multiple times in a RetryHandler.\n");
  }
  return removed > 0;
}

void RetryHandler::setTimeToDie(int seconds) {
  g_time_to_die = seconds;
  g_time_to_die_start = ut_get_tick_ms();
}

bool RetryHandler::isTimeToDie() {
  if (g_time_to_die == -1) return false;
  if (!timeToDiePassed(ut_get_tick_ms())) return false;
  VORNE_LogString("retryOp", "static bool RetryHandler::isTimeToDie(): Time limit expired");
  return true;
}
