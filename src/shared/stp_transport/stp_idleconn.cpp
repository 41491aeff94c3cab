// The CPU service's idle-connection retry handler.

#include "stp_idleconn.h"

#include <poll.h>

#include "ut_idle.h"
#include "vorne.h"

// The context pointer is stored as is and passed to the probe on each retryOp, so its target must
// outlive the retries.
IdleConnRetryHandler::IdleConnRetryHandler(STPTransport* t, ConnectionProbe p,
                                           void* context, int ms)
    : TimeoutSTPRetryHandler(t, ms), probe(p), probeContext(context) {}

IdleConnRetryHandler::~IdleConnRetryHandler() = default;

bool IdleConnRetryHandler::retryOp() {
  // A probe's answer alone decides, without consulting the transport; with neither probe nor
  // transport the connection counts as down.
  bool up = probe ? probe(probeContext) : (transport && !transport->isDown());
  if (!up) {
    VORNE_LogString("retryOp", "bool IdleConnRetryHandler::retryOp(): Connection down");
    return false;
  }
  return STPRetryHandler::retryOp();
}

void IdleConnRetryHandler::finish() { STPRetryHandler::finish(); }

void IdleConnRetryHandler::waitStep() {
  // Looked up anew on each step, so no notifier pointer is held between waits.
  IdleNotifier* n = IdleNotifier::getGlobal();
  if (!n) {
    // Without a notifier there is nothing to run: wait as a step would.
    ::poll(nullptr, 0, kIdleWaitMs);
    return;
  }
  n->notifyIdle(false);
  n->notifyTimers(true);
  n->notifySocketActivity(kIdleWaitMs, true, true);
}

bool IdleConnRetryHandler::reservedQuery() { return false; }
