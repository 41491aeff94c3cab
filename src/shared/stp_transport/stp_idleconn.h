// The retry handler of the CPU service's host calls: a time-out handler
// over the server's transport whose wait step runs the idle notifier (idle
// callbacks, the timers that may fire during a wait, and a socket wait of up
// to 500 ms) instead of pumping the transport alone, and which gives up
// once the server's virtual connection is down.
#pragma once

#include "stp_transport.h"

class IdleConnRetryHandler : public TimeoutSTPRetryHandler {
 public:
  // Answers whether the server's virtual connection is still up.
  typedef bool (*ConnectionProbe)(void* context);

  enum { kDefaultLimitMs = 10000, kIdleWaitMs = 500 };

  // probe may be null: the connection then counts as up while the
  // transport is not down.
  IdleConnRetryHandler(STPTransport* transport, ConnectionProbe probe,
                       void* context, int ms = kDefaultLimitMs);
  ~IdleConnRetryHandler() override;

  bool retryOp() override;
  void finish() override;
  void waitStep() override;
  bool reservedQuery() override;

 private:
  ConnectionProbe probe;
  void* probeContext;
};
