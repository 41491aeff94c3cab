// Retry policies for waiting, and the clocks of the utility library.
//
// Nothing in the system blocks on one system call while it waits for a
// reply, a handshake, a socket or a child: every wait is a loop of short
// wait steps under a RetryHandler, which decides after each step whether the
// loop may go on.  It asks its installed RetryCondition objects (most
// recently installed first), then the process-wide time-to-die, then its own
// time limit.  The wait step itself is supplied by each kind of handler.
//
// Time is the signed 32-bit millisecond tick; elapsed times are signed
// 32-bit differences of two ticks, so they stay right across the wrap of
// the counter for spans below about 24.8 days.
#pragma once

#include <cstdint>

#include "gen_mem.h"
#include "ut_list.h"

// ---------------------------------------------------------------------------
// Clocks

// Monotonic milliseconds truncated to 32 bits, read as a signed value.
int32_t ut_get_tick_ms(void);
// Wall-clock milliseconds counted from 1601-01-01 UTC.
uint64_t ut_get_time_ms(void);
// Wall-clock microseconds counted from 1601-01-01 UTC.
uint64_t ut_get_time_us(void);

// Signed difference a - b of two ticks, computed without signed overflow.
inline int32_t ut_tick_diff(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Clock seam for tests.  In manual mode both clocks stand still at the
// values given and move only through ut_clock_advance; with a tick start
// the real clocks run on, the tick shifted so that it reads `tick` now.
void ut_clock_set_manual(uint32_t tick, uint64_t time_ms);
void ut_clock_advance(uint32_t ms);
void ut_clock_start_tick_at(uint32_t tick);
void ut_clock_use_real(void);
// Number of reads of the wall clock (both variants) so far.
uint64_t ut_clock_time_reads(void);

// ---------------------------------------------------------------------------
// Conditions and handlers

class RetryCondition : public gen_object {
 public:
  virtual ~RetryCondition();
  // False forbids any further attempt of the wait.
  virtual bool allowsRetry() = 0;
};

class RetryHandler : public gen_object {
 public:
  // Without limit.
  RetryHandler();
  // With the encoded limit n: -1 is one retry unit (15000 ms), 1 to 1000000
  // that many units (saturated at INT32_MAX ms), above 1000000 n - 1000000
  // ms.  Values outside the encoding (0, below -1) give one unit.
  explicit RetryHandler(int n);
  virtual ~RetryHandler();
  RetryHandler(const RetryHandler&) = delete;
  RetryHandler& operator=(const RetryHandler&) = delete;

  // Stamps the start of a wait (only when the handler has a limit).
  virtual void start();
  // Whether the waiting caller may try once more.
  virtual bool retryOp();
  virtual void finish();
  virtual void restart();
  // One step of waiting before the next attempt.
  virtual void waitStep() = 0;
  // Kept for the handlers' common shape; every handler answers false and
  // nothing consults it.
  virtual bool reservedQuery();

  // The timeout for an encoded limit (see the constructor).
  static int32_t decodeLimit(int n);

  bool installCondition(RetryCondition* c);
  bool installOwnedCondition(RetryCondition* c);
  bool uninstallCondition(RetryCondition* c);
  int getTimeout() const { return timeout; }
  void setTimeout(int ms) { timeout = ms; }

  // Process-wide: every limited retry fails once `seconds` have passed
  // since this call (-1 switches it off).
  static void setTimeToDie(int seconds);
  static bool isTimeToDie();

 protected:
  int32_t timeout;    // ms; -1 no limit
  int32_t startTick;  // -1 until start()
  UTTypedList<RetryCondition*> installed;  // most recently installed first
  UTTypedList<RetryCondition*> owned;      // in installation order

  // Whether the time-to-die has passed at tick now.
  static bool timeToDiePassed(int32_t now);
};
