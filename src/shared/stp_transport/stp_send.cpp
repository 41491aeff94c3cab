// STP sending and awaiting replies, the sync barrier, and the retry
// handlers that pump a transport.

#include <poll.h>

#include "stp_transport.h"
#include "vorne.h"

// ---------------------------------------------------------------------------
// Messages

STPMessage* STPTransport::newMessage(uint32_t senderRN, uint32_t receiverRN,
                                     uint32_t type, uint32_t mid, uint32_t flags) {
  // The halves are packed with a on top: a = 2 and b = 5 give 0x00020005. A new message goes one
  // level deeper than the current frame.
  ContextFrame* f = currentContext();
  uint32_t context = uint32_t(f->a) << 16 | f->b;
  return new (std::nothrow) STPMessage(senderRN, receiverRN, type, mid, 0, flags,
                                       context, uint32_t(f->depth) + 1);
}

STPMessage* STPTransport::newReply(uint32_t senderRN, uint32_t receiverRN,
                                   uint32_t replySerial, uint32_t flags) {
  // A reply keeps the depth of its frame, where newMessage adds one.
  ContextFrame* f = contextForReply();
  uint32_t context = uint32_t(f->a) << 16 | f->b;
  return new (std::nothrow) STPMessage(senderRN, receiverRN, STP_TYPE_REPLY,
                                       0xFFFFFFFFu, replySerial, flags, context,
                                       f->depth);
}

// ---------------------------------------------------------------------------
// Sending

// One wait step of a loop: the handler's, or a poll step of this transport.
bool STPTransport::waitStepOk(RetryHandler* retryHandler, STPStatus*) {
  if (retryHandler) retryHandler->waitStep();
  else serviceOnce(10000, nullptr);
  // True means only that no error is recorded; callers test for themselves whether what they wait
  // for has happened.
  return status->ok();
}

uint32_t STPTransport::sendMessage(STPMessage* message, RetryHandler* retryHandler,
                                   STPStatus* out) {
  uint32_t result = enqueueMessage(message);
  // Nothing has been pushed or counted yet, so this exit has nothing to undo.
  if (result == 0) {
    copyStatus(out);
    return 0;
  }
  // Code run below may drop the last outside reference; this one keeps the members valid until
  // removeRef.
  addRef();
  incrementMessageDepth();
  pushContext(message->header.context, message->header.depth, message->header.flags);
  if (sharedObject && peerDeliver) {
    peerDeliver(peerId);
  } else {
    sendDepth++;
    // The first attempt runs without the handler, so output that drains at once never starts it.
    handleWrite(nullptr);
    if (!status->ok()) {
      result = 0;
    } else if (needsWrite()) {
      if (retryHandler) retryHandler->start();
      for (;;) {
        if (!waitStepOk(retryHandler, nullptr)) break;
        // Tested before retryOp, so a write finished in the last permitted step counts as sent,
        // not as timed out.
        if (!needsWrite()) break;
        if (retryHandler && !retryHandler->retryOp()) break;
      }
      if (retryHandler) retryHandler->finish();
      if (needsWrite() && status->ok())
        status->set(7, "[sendMessage]: reached timeout while waiting to send message");
      if (!status->ok()) result = 0;
    }
    sendDepth--;
  }
  // A failed or one-way message gets no awaitResponse call, so its frame and depth come off here.
  // After a successful two-way send they stay until awaitResponse removes them.
  if (result == 0 || (message->header.flags & STP_FLAG_ONE_WAY)) {
    decrementMessageDepth();
    popContext();
  }
  // Copied before removeRef, which may destroy the transport together with its status.
  copyStatus(out);
  removeRef();
  return result;
}

uint32_t STPTransport::postMessage(STPMessage* message, int maxRounds,
                                   STPStatus* out) {
  status->clear();
  uint32_t result = enqueueMessage(message);
  addRef();
  if (sharedObject && peerDeliver) {
    peerDeliver(peerId);
  } else {
    sendDepth++;
    // At most maxRounds write attempts and no waiting between them: with 3, output that drains on
    // the second ends the loop there. What is left stays queued without a timeout error. No frame
    // is pushed, so awaitResponse must not be paired with this call.
    for (int i = 0; i < maxRounds; i++) {
      if (!status->ok()) break;
      handleWrite(nullptr);
      if (!needsWrite()) break;
    }
    sendDepth--;
  }
  copyStatus(out);
  removeRef();
  return result;
}

// ---------------------------------------------------------------------------
// Awaiting

STPMessage* STPTransport::awaitResponse(uint32_t s, RetryHandler* retryHandler,
                                        RetryCondition* condition, STPStatus* out) {
  addRef();
  status->clear();
  // The reply may already have come in while the request was being sent; the wait is then skipped
  // entirely.
  STPMessage* reply = takeReply(s);
  if (!reply) {
    ContextFrame* f = contextForReply();
    bool exclusive = (f->flags & STP_FLAG_EXCLUSIVE) != 0;
    if (exclusive) exclusiveWaits++;
    awaitedSerials.push_back(s);
    bool installed = false;
    if (retryHandler && condition) installed = retryHandler->installCondition(condition);
    if (retryHandler) retryHandler->start();
    for (;;) {
      waitStepOk(retryHandler, nullptr);
      // The reply is looked for before isDown and retryOp, so one that arrives in the same step as
      // a close, or in the last permitted step, is still returned.
      if (status->ok()) reply = takeReply(s);
      if (!status->ok() || reply) break;
      if (isDown()) break;
      if (retryHandler && !retryHandler->retryOp()) break;
    }
    if (retryHandler) retryHandler->finish();
    // Searched by value because nested waits may have added or removed other serials meanwhile.
    auto at = std::find(awaitedSerials.begin(), awaitedSerials.end(), s);
    if (at != awaitedSerials.end()) awaitedSerials.erase(at);
    if (installed) retryHandler->uninstallCondition(condition);
    if (exclusive) exclusiveWaits--;
  }
  if (!reply && status->ok()) {
    if (isDown())
      status->set(5, "[awaitResponse]: connection closed while waiting to receive response");
    else
      status->set(7, "[awaitResponse]: reached timeout while waiting to receive response");
  }
  // Undoes what sendMessage left in place, on success and failure alike, so this method must run
  // exactly once per successful two-way send.
  decrementMessageDepth();
  popContext();
  copyStatus(out);
  removeRef();
  return reply;
}

void STPTransport::sendSync(uint32_t localRN, uint32_t remoteRN) {
  STPMessage* m = newMessage(localRN, remoteRN, STP_TYPE_SYNC, 0, 0);
  if (!m) return;
  enqueueMessage(m);
  // The queue must not keep the pointer: the message is deleted as soon as it is enqueued. Writing
  // is left to the caller's loop.
  delete m;
}

bool STPTransport::takeSync(uint32_t senderRN, uint32_t receiverRN) {
  for (auto it = syncs.begin(); it != syncs.end(); ++it) {
    if (it->first == senderRN && it->second == receiverRN) {
      // One entry is used up per call, so two syncs from the same pair satisfy two calls.
      syncs.erase(it);
      return true;
    }
  }
  return false;
}

void STPTransport::awaitSync(uint32_t localRN, uint32_t remoteRN,
                             RetryHandler* retryHandler, STPStatus* out) {
  addRef();
  status->clear();
  sendSync(localRN, remoteRN);
  if (retryHandler) retryHandler->start();
  bool done = false;
  for (;;) {
    if (!status->ok()) break;
    // Both halves are needed: leaving with output still queued could strand the peer waiting for
    // this side's sync.
    if (done && !needsWrite()) break;
    if (retryHandler) {
      if (!retryHandler->retryOp()) {
        status->set(7, "[awaitSync]: reached timeout while waiting to receive sync packet");
        break;
      }
      retryHandler->waitStep();
    } else {
      serviceOnce(10000, nullptr);
    }
    // The numbers are swapped because the peer's sync names the remote side as sender. Once done
    // is true, a later round that finds no sync does not reset it.
    done = takeSync(remoteRN, localRN) || done;
  }
  if (retryHandler) retryHandler->finish();
  copyStatus(out);
  removeRef();
}

// ---------------------------------------------------------------------------
// Retry handlers

STPRetryHandler::STPRetryHandler() : RetryHandler() {}
STPRetryHandler::STPRetryHandler(int limit) : RetryHandler(limit) {}
STPRetryHandler::STPRetryHandler(STPTransport* t) : RetryHandler(), transport(t) {}
STPRetryHandler::STPRetryHandler(STPTransport* t, int limit)
    : RetryHandler(limit), transport(t) {}
STPRetryHandler::~STPRetryHandler() = default;

bool STPRetryHandler::retryOp() {
  // The base limit is asked first; a missing, down or failed transport then ends the wait even
  // when retries remain.
  if (!RetryHandler::retryOp()) return false;
  if (transport && !transport->isDown()) {
    if (transport->getStatus()->code == 0) return true;
    VORNE_LogPrintf("retryOp", "bool STPRetryHandler::retryOp(): Transport error: %s",
                    transport->getStatus()->text);
    return false;
  }
  VORNE_LogString("retryOp", "bool STPRetryHandler::retryOp(): Transport dead");
  return false;
}

void STPRetryHandler::waitStep() {
  // Without a transport this is a plain 50 ms sleep, as poll is given no descriptors.
  if (transport) transport->serviceOnce(10000, nullptr);
  else ::poll(nullptr, 0, 50);
}

bool STPRetryHandler::reservedQuery() { return false; }

// The limit passed down is offset by 1000000: 10000 ms arrives as 1010000.
TimeoutSTPRetryHandler::TimeoutSTPRetryHandler(STPTransport* t, int ms)
    : STPRetryHandler(t, ms + 1000000) {}
TimeoutSTPRetryHandler::~TimeoutSTPRetryHandler() = default;
