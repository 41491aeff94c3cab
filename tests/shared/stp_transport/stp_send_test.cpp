// Sending and awaiting: depth and frame bookkeeping, time-outs and closed
// connections with their texts, blocked sends, the sync barrier, the retry
// handlers and the idle-connection handler's wait step.

#include <gtest/gtest.h>

#include <chrono>

#include "stp_idleconn.h"
#include "stp_testutil.h"
#include "ut_idle.h"

using stptest::rawPacket;
using stptest::Recorder;
using stptest::SocketPair;

namespace {

using Fixture = stptest::DepthFixture;

// A time-out handler whose steps are short polls, so that tests never sit
// in a 10 s poll.
struct ShortSteps : TimeoutSTPRetryHandler {
  // Lets a test tell a wait that polled from one that found its answer at once.
  int steps = 0;
  ShortSteps(STPTransport* t, int ms) : TimeoutSTPRetryHandler(t, ms) {}
  // Only the length of a step changes; the limit passed to the base class still decides when the
  // wait ends.
  void waitStep() override {
    steps++;
    transport->serviceOnce(10, nullptr);
  }
};

// Fills the peer's receive side until the transport cannot write.
void fillUntilBlocked(SocketPair& sp) {
  int small = 4096;
  ::setsockopt(sp.peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::vector<uint8_t> chunk(60000, 3);
  // Stops at the first write that leaves bytes behind. The bound of 60 rounds, about 3.6 MB, keeps
  // the loop finite if the socket goes on accepting.
  for (int i = 0; i < 60 && sp.t->pendingOutput() == 0; i++) {
    STPMessage m(2, 1, STP_TYPE_BINARY, 0, 0, 0, 0, 1);
    m.putArray(1, chunk.data(), int32_t(chunk.size()), 1);
    sp.t->enqueueMessage(&m);
    sp.t->handleWrite(nullptr);
  }
  // A fatal assertion in a helper returns from the helper only; the calling test carries on.
  ASSERT_GT(sp.t->pendingOutput(), 0);
}

using STPSending = Fixture;

TEST_F(STPSending, DepthAndFramesOfRequestsOneWayAndFailures) {
  SocketPair sp;
  STPMessage* oneWay = sp.t->newMessage(2, 1, 12, CTL_MID_SYNC, STP_FLAG_ONE_WAY);
  // A new transport hands out serials from 2. With a one-way message there is no wait to follow,
  // so sendMessage itself takes back the depth and the frame.
  EXPECT_EQ(sp.t->sendMessage(oneWay, nullptr, nullptr), 2u);
  delete oneWay;
  EXPECT_EQ(STPTransport::messageDepth, 0);
  EXPECT_TRUE(STPTransport::contextStackEmpty());

  // Message type 0 makes the header invalid. The send returns 0, and it must leave depth and stack
  // as they were, because no await follows a failed send.
  STPMessage bad(2, 1, 0, 0, 0, 0, 0, 1);
  STPStatus st;
  EXPECT_EQ(sp.t->sendMessage(&bad, nullptr, &st), 0u);
  EXPECT_EQ(st.code, 3u);
  EXPECT_EQ(STPTransport::messageDepth, 0);
  EXPECT_TRUE(STPTransport::contextStackEmpty());

  STPMessage* req = sp.t->newMessage(2, 1, 15, 4, STP_FLAG_REPLY_WANTED | STP_FLAG_EXCLUSIVE);
  uint32_t s = sp.t->sendMessage(req, nullptr, nullptr);
  uint32_t ctx = req->header.context;
  delete req;
  // The one-way message had serial 2 and the refused one used up none, so the request gets 3.
  EXPECT_EQ(s, 3u);
  // A successful request keeps its depth and frame after sendMessage returns. They are released by
  // awaitResponse, so each such send needs its await.
  EXPECT_EQ(STPTransport::messageDepth, 1);
  ASSERT_FALSE(STPTransport::contextStackEmpty());
  EXPECT_EQ(STPTransport::contextForReply()->b, ctx & 0xFFFF);

  // The reply is already there: no wait step, no exclusive wait.
  sp.send(rawPacket(44, stptest::zeroBody(), STP_TYPE_REPLY, 1, 2, s, 0, ctx, 1));
  sp.t->handleRead(nullptr);
  ShortSteps h(sp.t, 1000);
  int32_t maxExclusive = 0;
  STPMessage* r = sp.t->awaitResponse(s, &h, nullptr, &st);
  // Read after awaitResponse has returned, so it shows that no exclusive count is left behind.
  maxExclusive = STPTransport::exclusiveWaits;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(h.steps, 0);
  EXPECT_EQ(maxExclusive, 0);
  delete r;
  EXPECT_EQ(STPTransport::messageDepth, 0);
  EXPECT_TRUE(STPTransport::contextStackEmpty());
}

// Each outcome gets its own SocketPair, as two of them leave the connection unusable. The single
// check of messageDepth at the end covers all three: a failed wait must release the depth just as
// a successful one does.
TEST_F(STPSending, AwaitOutcomes) {
  // Time-out.
  {
    SocketPair sp;
    STPMessage* req = sp.t->newMessage(2, 1, 15, 4, STP_FLAG_REPLY_WANTED);
    uint32_t s = sp.t->sendMessage(req, nullptr, nullptr);
    delete req;
    ShortSteps h(sp.t, 60);
    STPStatus st;
    EXPECT_EQ(sp.t->awaitResponse(s, &h, nullptr, &st), nullptr);
    EXPECT_EQ(st.code, 7u);
    EXPECT_STREQ(st.text, "[awaitResponse]: reached timeout while waiting to receive response");
    EXPECT_GT(h.steps, 0);
    // After giving up, the transport must forget the serial, or a late reply would still count as
    // awaited.
    EXPECT_FALSE(sp.t->isAwaited(s));
  }
  // The peer closes: the transport's own error wins over the await texts.
  {
    SocketPair sp;
    STPMessage* req = sp.t->newMessage(2, 1, 15, 4, STP_FLAG_REPLY_WANTED);
    uint32_t s = sp.t->sendMessage(req, nullptr, nullptr);
    delete req;
    stptest::readSome(sp.peer);  // read first: unread data would reset
    ::close(sp.peer);
    // Keeps the destructor from closing the number a second time, when it might already belong to
    // another descriptor.
    sp.peer = -1;
    // The limit is far longer than the close takes to be noticed, so a time-out cannot be mistaken
    // for the expected result.
    ShortSteps h(sp.t, 2000);
    STPStatus st;
    EXPECT_EQ(sp.t->awaitResponse(s, &h, nullptr, &st), nullptr);
    EXPECT_EQ(st.code, 5u);
    EXPECT_STREQ(st.text, "[handleRead]: peer has closed connection");
  }
  // Closed under the wait by a handler: the connection-closed text.
  {
    SocketPair sp;
    Recorder closer;
    closer.decide = [&](STPMessage*) {
      sp.t->close(nullptr);
      return true;
    };
    sp.t->addListener(1, 2, &closer, 15);
    STPMessage* req = sp.t->newMessage(2, 1, 15, 4, STP_FLAG_REPLY_WANTED);
    uint32_t s = sp.t->sendMessage(req, nullptr, nullptr);
    delete req;
    // The default packet, type 15 from 1 to 2, matches the closer's registration, so the
    // connection is closed from inside the wait.
    sp.send(rawPacket(44, stptest::zeroBody()));
    STPStatus st;
    EXPECT_EQ(sp.t->awaitResponse(s, nullptr, nullptr, &st), nullptr);
    EXPECT_EQ(st.code, 5u);
    // The code is 5 as in the block above, but an orderly close leaves no transport error to
    // report, so awaitResponse supplies its own text.
    EXPECT_STREQ(st.text, "[awaitResponse]: connection closed while waiting to receive response");
    sp.t->removeListener(&closer);
  }
  EXPECT_EQ(STPTransport::messageDepth, 0);
}

TEST_F(STPSending, ConditionIsInstalledForTheWait) {
  SocketPair sp;
  // A condition that always refuses, and counts how often it was asked.
  struct Refuse : RetryCondition {
    int asked = 0;
    bool allowsRetry() override {
      asked++;
      return false;
    }
  } cond;
  STPMessage* req = sp.t->newMessage(2, 1, 15, 4, STP_FLAG_REPLY_WANTED);
  uint32_t s = sp.t->sendMessage(req, nullptr, nullptr);
  delete req;
  ShortSteps h(sp.t, 5000);
  STPStatus st;
  EXPECT_EQ(sp.t->awaitResponse(s, &h, &cond, &st), nullptr);
  // The order is one wait step, then one question. The refusal ends the wait long before the 5000
  // ms limit, yet the outcome is reported with code 7, the same as a time-out.
  EXPECT_EQ(cond.asked, 1);
  EXPECT_EQ(h.steps, 1);
  EXPECT_EQ(st.code, 7u);
  // The condition lives on the caller's stack, so awaitResponse must have removed it from the
  // handler before returning; false means there was nothing left to remove.
  EXPECT_FALSE(h.uninstallCondition(&cond));  // already uninstalled
}

TEST_F(STPSending, BlockedSendsAndPosts) {
  SocketPair sp;
  fillUntilBlocked(sp);
  int32_t pending = sp.t->pendingOutput();
  STPMessage* reply = sp.t->newReply(2, 1, 5, 0);
  STPStatus st;
  // postMessage does not wait for the socket: it returns a serial and code 0 although the bytes
  // cannot leave yet.
  uint32_t s = sp.t->postMessage(reply, 2, &st);
  delete reply;
  EXPECT_NE(s, 0u);
  EXPECT_EQ(st.code, 0u);
  EXPECT_GT(sp.t->pendingOutput(), pending);  // left queued

  STPMessage* req = sp.t->newMessage(2, 1, 15, 4, STP_FLAG_REPLY_WANTED);
  ShortSteps h(sp.t, 60);
  // sendMessage, in contrast, waits for the output to drain. Nobody reads at the peer, so it runs
  // into the 60 ms limit and returns 0.
  EXPECT_EQ(sp.t->sendMessage(req, &h, &st), 0u);
  delete req;
  EXPECT_EQ(st.code, 7u);
  EXPECT_STREQ(st.text, "[sendMessage]: reached timeout while waiting to send message");
  // The failed send has already taken back both counters, and no await may follow it.
  EXPECT_EQ(STPTransport::messageDepth, 0);
  EXPECT_EQ(STPTransport::sendDepth, 0);
}

TEST_F(STPSending, SyncBarrier) {
  SocketPair sp;
  // The peer's sync arrived early: it is still taken, after one wait step.
  sp.send(rawPacket(44, stptest::zeroBody(), STP_TYPE_SYNC, 1, 2));
  sp.t->handleRead(nullptr);
  ShortSteps h(sp.t, 1000);
  STPStatus st;
  // The own address comes first and the peer's second, so the packet that counts as the peer's
  // sync is the one from 1 to 2 sent above.
  sp.t->awaitSync(2, 1, &h, &st);
  EXPECT_EQ(st.code, 0u);
  EXPECT_EQ(h.steps, 1);
  std::vector<uint8_t> out = stptest::readSome(sp.peer);
  // A 44-byte header and a 4-byte body. Byte 24 is the low byte of word 6, the type, and byte 4
  // the low byte of the body length.
  ASSERT_EQ(out.size(), 48u);
  EXPECT_EQ(out[24], STP_TYPE_SYNC);
  EXPECT_EQ(out[4], 4);  // the zero word alone
  // Without the peer's sync the barrier times out.
  ShortSteps h2(sp.t, 50);
  // The first barrier consumed the early sync, so this one finds none; a sync packet serves one
  // barrier only.
  sp.t->awaitSync(2, 1, &h2, &st);
  EXPECT_EQ(st.code, 7u);
  EXPECT_STREQ(st.text, "[awaitSync]: reached timeout while waiting to receive sync packet");
}

// ---------------------------------------------------------------------------
// Retry handlers

using STPHandlers = Fixture;

TEST_F(STPHandlers, RetryOpAnswersAndTraceRecords) {
  stptest::TraceCapture trace;
  SocketPair sp;
  STPRetryHandler h(sp.t);
  EXPECT_TRUE(h.retryOp());
  // Sets the error directly, so the socket stays open and only the status can be the reason for
  // the refusal.
  sp.t->getStatus()->set(5, "[handleRead]: peer has closed connection");
  EXPECT_FALSE(h.retryOp());
  EXPECT_TRUE(trace.has("retryOp",
                        "bool STPRetryHandler::retryOp(): Transport error: "
                        "[handleRead]: peer has closed connection"));
  // A handler without a transport has nothing to wait for and refuses, with a trace text of its
  // own.
  STPRetryHandler none;
  EXPECT_FALSE(none.retryOp());
  EXPECT_TRUE(trace.has("retryOp", "bool STPRetryHandler::retryOp(): Transport dead"));
  EXPECT_FALSE(none.reservedQuery());
  TimeoutSTPRetryHandler t(sp.t, 250);
  EXPECT_EQ(t.getTimeout(), 250);
  // TraceCapture registers its writer in the constructor and has no destructor, so the call that
  // ends the capture stands here.
  VORNE_SharedLibraryRegistrationCallbackV2(nullptr);
}

TEST_F(STPHandlers, WaitStepWithoutTransportSleepsBriefly) {
  STPRetryHandler h;
  auto t0 = std::chrono::steady_clock::now();
  h.waitStep();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - t0).count();
  // The lower bound proves that the step sleeps, so a retry loop without a transport does not
  // spin; the upper one is generous for a loaded machine.
  EXPECT_GE(ms, 40);
  EXPECT_LT(ms, 1000);
}

// Spies for the idle-connection handler's wait step.
struct SpyIdler : Idler {
  int calls = 0;
  void idle(IdleNotifier*) override { calls++; }
  bool idleDuringWait() override { return false; }
};

struct SpyTimer : TimerListener {
  int fired = 0;
  void timerExpired(int) override { fired++; }
  bool fireDuringWait() override { return true; }
};

struct SpyAlarm : AlarmHandler {
  // The count is kept outside the object, so it can be read independently of the alarm's lifetime.
  int* rang;
  SpyAlarm(int ms, int* r) : AlarmHandler(ms), rang(r) {}
  void alarm() override { (*rang)++; }
};

// Of its queries only wantsRead answers true, and there is no descriptor behind it, so a count in
// reads comes from that answer.
struct ReadyListener : SocketListener {
  int reads = 0;
  bool isActive() override { return false; }
  int getSocket() override { return -1; }
  bool wantsRead() override { return true; }
  bool wantsWrite() override { return false; }
  bool hasBufferedInput() override { return false; }
  bool isClosed() override { return false; }
  void handleRead() override { reads++; }
  void handleWrite() override {}
  void deliverBufferedInput() override {}
  void handleClosed() override {}
};

long stepMs(IdleConnRetryHandler& h) {
  auto t0 = std::chrono::steady_clock::now();
  h.waitStep();
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - t0).count());
}

TEST_F(STPHandlers, IdleConnectionWaitStep) {
  // The notifier is shared by the whole process, so each spy added below must be removed again
  // before it goes out of scope.
  IdleNotifier* n = IdleNotifier::getGlobal();
  ASSERT_NE(n, nullptr);
  SocketPair sp;
  // No connection check is given here; the test further down passes one.
  IdleConnRetryHandler h(sp.t, nullptr, nullptr);
  EXPECT_EQ(h.getTimeout(), 10000);
  EXPECT_FALSE(h.reservedQuery());

  SpyIdler idler;
  n->addIdler(&idler);
  SpyTimer timer;
  n->addTimer(&timer, 0);
  int rang = 0;
  SpyAlarm* alarm = new SpyAlarm(0, &rang);
  ReadyListener ready;
  n->addSocketListener(&ready);
  // A single step is made, which is why the idler's count can be checked for exactly 1.
  long ms = stepMs(h);
  EXPECT_EQ(idler.calls, 1);   // called although not a during-wait idler
  EXPECT_GE(timer.fired, 1);   // a due periodic timer fires
  EXPECT_EQ(rang, 0);          // a due alarm does not
  EXPECT_GE(ready.reads, 1);
  EXPECT_LT(ms, 400);          // the ready listener cut the sleep
  n->removeSocketListener(&ready);
  n->removeTimer(&timer);
  // The notifier must let go of the alarm before it is deleted.
  n->removeTimer(alarm);
  delete alarm;
  n->removeIdler(&idler);

  // Nothing to do: the step sleeps, but not past 500 ms.
  ms = stepMs(h);
  // The bounds lie well to either side of 500 ms to allow for coarse timers and a busy machine.
  EXPECT_GE(ms, 300);
  EXPECT_LT(ms, 1500);
}

TEST_F(STPHandlers, IdleConnectionGivesUpWhenConnectionIsDown) {
  stptest::TraceCapture trace;
  SocketPair sp;
  bool up = true;
  // The check is a plain function with a context pointer. It reads the flag through that pointer
  // at each retryOp, so changing up takes effect at the next call.
  IdleConnRetryHandler h(sp.t, [](void* c) { return *static_cast<bool*>(c); }, &up);
  h.start();
  EXPECT_TRUE(h.retryOp());
  up = false;
  EXPECT_FALSE(h.retryOp());
  EXPECT_TRUE(trace.has("retryOp", "bool IdleConnRetryHandler::retryOp(): Connection down"));
  h.finish();
  VORNE_SharedLibraryRegistrationCallbackV2(nullptr);
}

}  // namespace
