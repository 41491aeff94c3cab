// Routing, the delivery rule and conversation contexts, including the
// nested request/host-call exchange over two in-process transports.

#include <gtest/gtest.h>

#include "child.h"
#include "stp_testutil.h"

using stptest::rawPacket;
using stptest::Recorder;
using stptest::SocketPair;

namespace {

using Fixture = stptest::DepthFixture;

// A received message with the given header words.
STPMessage* received(uint32_t type, uint32_t sender, uint32_t receiver,
                     uint32_t replySerial, uint32_t flags, uint32_t context,
                     uint32_t depth) {
  // The serial word is fixed at 7 by rawPacket. Tests that hand the result to routeMessage give it
  // up and do not delete it; the rule table only asks mayDeliverNow about it and so deletes it
  // itself.
  std::vector<uint8_t> p = rawPacket(44, stptest::zeroBody(), type, sender, receiver,
                                     replySerial, flags, context, depth);
  return new STPMessage(p.data(), 44, 4);
}

using STPDelivery = Fixture;

// Each row sets up the process-wide counters, the context stack and the stored replies, then asks
// mayDeliverNow about one message from 1 to 2. All rows share one transport, so a row has to undo
// what it planted before the next begins.
TEST_F(STPDelivery, RuleTable) {
  SocketPair sp;
  struct Case {
    const char* what;
    int32_t sendDepth, messageDepth, exclusive;
    bool frame;  // top frame (a=1, b=2, depth=3)
    uint32_t replySerial, flags, context, depth;
    bool earlierReply;  // a reply from sender 1 at depth (low 16) in replies
    bool want;
  } cases[] = {
      {"a send is writing", 1, 0, 0, false, 0, 0x10, 0, 1, false, false},
      {"nothing handled", 0, 0, 1, true, 0, 0x4, 0, 1, false, true},
      {"reply", 0, 1, 1, true, 5, 0x4, 0, 1, true, true},
      {"earlier reply same depth", 0, 1, 0, true, 0, 0x10, 0, 1, true, false},
      {"earlier reply depth 65537 ~ 1", 0, 1, 0, true, 0, 0x10, 0, 65537, true, false},
      {"deliver now", 0, 1, 1, true, 0, 0x10, 0, 1, false, true},
      {"plain, no exclusive wait", 0, 1, 0, true, 0, 0, 0, 1, false, true},
      {"may delay, empty stack", 0, 1, 0, false, 0, 0x4, 0x10002, 4, false, false},
      {"plain during exclusive wait, empty stack", 0, 1, 1, false, 0, 0, 0x10002, 4, false, false},
      {"deeper call-back of the top frame", 0, 1, 1, true, 0, 0x4, 0x10002, 4, false, true},
      {"same depth as the top frame", 0, 1, 1, true, 0, 0x4, 0x10002, 3, false, false},
      {"other conversation", 0, 1, 1, true, 0, 0, 0x10003, 4, false, false},
      {"other a", 0, 1, 1, true, 0, 0, 0x20002, 4, false, false},
      {"depth 65540 ~ 4", 0, 1, 1, true, 0, 0x4, 0x10002, 65540, false, true},
  };
  for (const Case& c : cases) {
    // The counters and the context stack are static, so a frame pushed by the previous row would
    // otherwise decide this one.
    stptest::DepthReset::reset();
    STPTransport::sendDepth = c.sendDepth;
    STPTransport::messageDepth = c.messageDepth;
    STPTransport::exclusiveWaits = c.exclusive;
    if (c.frame) STPTransport::pushContext(0x10002, 3, 0x41);
    if (c.earlierReply) {
      // Plants a reply with reply serial 77 and depth 1. No listener is registered, so it stays
      // among the stored replies, where the rule looks for an earlier reply from the same sender.
      // The row with depth 65537 meets it because 65537 is 0x10001, whose low 16 bits are 1.
      std::vector<uint8_t> r = rawPacket(44, stptest::zeroBody(), STP_TYPE_REPLY, 1, 2, 77, 0, 0, 1);
      sp.send(r);
      // The row's sendDepth is meant for the mayDeliverNow call alone, so it is put aside while
      // the planted reply is read and restored afterwards.
      STPTransport::sendDepth = 0;
      sp.t->handleRead(nullptr);
      STPTransport::sendDepth = c.sendDepth;
    }
    STPMessage* m = received(15, 1, 2, c.replySerial, c.flags, c.context, c.depth);
    EXPECT_EQ(sp.t->mayDeliverNow(m), c.want) << c.what;
    delete m;
    // Removes the planted reply; left in place it would turn the later "deliver now" row, also
    // depth 1, into a refusal. Rows without one get null here, which delete ignores.
    delete sp.t->takeReply(77);
  }
}

using STPRouting = Fixture;

TEST_F(STPRouting, OwnTypesListenersAndLeftovers) {
  SocketPair sp;
  testing::internal::CaptureStderr();
  // None of these types has a listener. The transport deals with them itself, and takeSync below
  // consumes the mark it finds: the first call is true, the second for the same pair is false.
  for (uint32_t type : {4u, 5u, 6u}) sp.t->routeMessage(received(type, 1, 2, 0, 0, 0, 1));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Channels are not supported."), std::string::npos);
  EXPECT_TRUE(sp.t->takeSync(1, 2));
  EXPECT_FALSE(sp.t->takeSync(1, 2));

  // Two listeners: a false answer does not delay; one removed by the first
  // handler is not called.
  Recorder first, second, third;
  first.accept = false;
  // The handler changes the listener list while routeMessage is working through it, so routing
  // must check that a listener is still registered before calling it.
  first.decide = [&](STPMessage*) {
    sp.t->removeListener(&second);
    return false;
  };
  sp.t->addListener(1, 2, &first, 15);
  sp.t->addListener(1, 2, &second, 15);
  sp.t->addListener(1, 2, &third, 15);
  sp.t->routeMessage(received(15, 1, 2, 0, 0, 0, 1));
  EXPECT_EQ(first.seen.size(), 1u);
  // Three listeners match the same sender, receiver and type, so none is told that it is the sole
  // one. That is also why the false answer leaves nothing in the delayed queue: the delayed-order
  // test below shows that a refusal by a single listener does queue the message.
  EXPECT_FALSE(first.seen[0].sole);
  EXPECT_TRUE(second.seen.empty());
  EXPECT_EQ(third.seen.size(), 1u);
  EXPECT_EQ(sp.t->countDelayed(), 0u);
  // The recorders are declared after sp and are destroyed before it, so they are unregistered
  // while the transport could still reach them.
  sp.t->removeListener(&first);
  sp.t->removeListener(&third);

  // No listener: a non-reply is unclaimed until taken, then routed again.
  sp.t->routeMessage(received(14, 1, 2, 0, 0, 0, 1));
  EXPECT_EQ(sp.t->countUnclaimed(), 1u);
  Recorder late;
  sp.t->addListener(1, 2, &late, 14);
  // Adding the listener did not replay the stored message; it has to be taken, and the type must
  // match. The stored one has type 14, so asking for 15 finds nothing.
  EXPECT_FALSE(sp.t->takeUnclaimed(1, 2, 15));
  EXPECT_TRUE(sp.t->takeUnclaimed(1, 2, 14));
  EXPECT_EQ(late.seen.size(), 1u);
  EXPECT_TRUE(late.seen[0].sole);
  EXPECT_EQ(sp.t->countUnclaimed(), 0u);
  sp.t->removeListener(&late);

  // A reply nobody awaits stays in replies.
  sp.t->routeMessage(received(STP_TYPE_REPLY, 1, 2, 44, 0, 0, 1));
  EXPECT_EQ(sp.t->countReplies(), 1u);
  // takeReply removes the reply from the store and passes ownership to the caller.
  STPMessage* r = sp.t->takeReply(44);
  ASSERT_NE(r, nullptr);
  delete r;
}

TEST_F(STPRouting, DelayedMessagesRunInArrivalOrder) {
  SocketPair sp;
  Recorder rec;
  bool open = false;
  std::vector<uint32_t> ran;
  // Refuses everything until open is set, then notes the depth of what it runs. The three messages
  // differ only in depth, which serves here as their arrival number.
  rec.decide = [&](STPMessage* m) {
    if (!open) return false;
    ran.push_back(m->header.depth);
    return true;
  };
  sp.t->addListener(1, 2, &rec, 15);
  // The recorder is the sole listener, so each refusal puts the message at the end of the delayed
  // queue.
  for (uint32_t d = 1; d <= 3; d++) sp.t->routeMessage(received(15, 1, 2, 0, 0, 0, d));
  EXPECT_EQ(sp.t->countDelayed(), 3u);
  EXPECT_TRUE(sp.t->hasDelayed());
  open = true;
  // No new bytes have arrived; the call is made just for the retry.
  sp.t->splitPackets(nullptr);  // offers the delayed ones again
  EXPECT_EQ(ran, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(sp.t->countDelayed(), 0u);
  sp.t->removeListener(&rec);
}

using STPContexts = Fixture;

TEST_F(STPContexts, CounterWrapsAndTopFrameResets) {
  SocketPair sp;
  // Advance the process-wide counter to 65535.
  for (int i = 0; i < 70000 && STPTransport::topLevelFrame().b != 65535; i++)
    STPTransport::currentContext();
  ASSERT_EQ(STPTransport::topLevelFrame().b, 65535);
  // The step after 65535 gives 1, so 0 is skipped on wrapping. newMessage below draws from the
  // same counter and therefore gets 2.
  EXPECT_EQ(STPTransport::currentContext()->b, 1);
  STPMessage* m = sp.t->newMessage(2, 1, 15, 0, 0);
  EXPECT_EQ(m->header.context & 0xFFFF, 2u);
  EXPECT_EQ(m->header.depth, 1u);
  delete m;
  STPTransport::pushContext(0x00030004, 0x10005, 0x41);
  // 0x10005 is 65541; less 65536 that leaves 5.
  EXPECT_EQ(STPTransport::contextForReply()->depth, 5);  // low 16 bits
  STPTransport::popContext();
  // Popping the last frame sets the top-level b back to 0, so the next conversation starts
  // counting afresh.
  EXPECT_EQ(STPTransport::topLevelFrame().b, 0);
  STPTransport::setTopLevelContextId(7);
  m = sp.t->newMessage(2, 1, 15, 0, 0);
  // The top-level id fills the upper half of the context word and b the lower half.
  EXPECT_EQ(m->header.context >> 16, 7u);
  delete m;
  // DepthReset does not cover this id, so the test restores it for those that follow.
  STPTransport::setTopLevelContextId(0);
}

TEST_F(STPContexts, NegativeDepthIsFatal) {
  // A bad depth ends the process with exit code 1, so each case runs in a child, which also keeps
  // the altered counter out of this process.
  vektest::ChildResult r = vektest::run_in_child([] {
    STPTransport::messageDepth = 0;
    STPTransport::decrementMessageDepth();
  });
  EXPECT_EQ(r.exit_code, 1);
  // The decrement reports the value after its step, 0 to -1, while the increment below reports the
  // value it found, -2.
  EXPECT_NE(r.err.find("Decrement with negative message depth! -1"), std::string::npos) << r.err;
  r = vektest::run_in_child([] {
    STPTransport::messageDepth = -2;
    STPTransport::incrementMessageDepth();
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Incrementing with negative message depth! -2"), std::string::npos);
}

TEST_F(STPContexts, DepthGuardNeedsATransport) {
  {
    // This scope has to come before the SocketPair, and it also relies on earlier tests having
    // released their transports.
    MessageDepthGuard g(true);
    EXPECT_EQ(STPTransport::messageDepth, 0);  // no transport exists
  }
  SocketPair sp;
  {
    // The active guard raises the depth to 1, the inactive one adds nothing, and leaving the scope
    // brings it back to 0.
    MessageDepthGuard g(true);
    EXPECT_EQ(STPTransport::messageDepth, 1);
    MessageDepthGuard off(false);
    EXPECT_EQ(STPTransport::messageDepth, 1);
  }
  EXPECT_EQ(STPTransport::messageDepth, 0);
}

// ---------------------------------------------------------------------------
// The nested exchange over two in-process transports

// Delivers a message as the service base does: under the delivery rule,
// with the message depth raised and its frame pushed while it runs.
struct Service : ResponseListener {
  STPTransport* t;
  std::function<void(STPMessage*)> body;
  std::vector<STPHeader> ran;
  // Counts refused offers, not messages: one delayed message that is offered several times adds
  // one each time.
  int refused = 0;
  explicit Service(STPTransport* tr) : t(tr) {}
  bool handle(STPMessage* m, bool) override {
    if (m->header.type == STP_TYPE_REPLY) return true;
    // Must be asked before the depth is raised and the frame pushed, since both are inputs of the
    // rule; asked later, the message would be compared with its own frame.
    if (!t->mayDeliverNow(m)) {
      refused++;
      return false;
    }
    ran.push_back(m->header);
    STPTransport::incrementMessageDepth();
    STPTransport::pushContext(m->header.context, m->header.depth, m->header.flags);
    // The body may send and wait, which can enter handle again for a deeper message. The frame
    // pushed above stays in place meanwhile and supplies the context and depth of what the body
    // creates.
    if (body) body(m);
    STPTransport::popContext();
    STPTransport::decrementMessageDepth();
    return true;
  }
};

using STPInProcess = Fixture;

// The host sends request 1; the service, while handling it, makes host call 3 and waits
// exclusively; the host's answer also carries message 9 of another conversation and call-back 8.
// Everything runs on one thread, so the order of the output areas fixes the order of events.
TEST_F(STPInProcess, NestedHostCallWithExclusiveWait) {
  STPTransport* host = new STPTransport(32768);
  STPTransport* svc = new STPTransport(32768);
  stptest::linkPeer(host, svc);
  stptest::linkPeer(svc, host);
  EXPECT_TRUE(host->isSharedObject());
  EXPECT_EQ(STPTransport::findTransportById(svc->getId()), svc);

  Service hostSide(host), service(svc);
  host->addListener(2, 1, &hostSide, 15);
  svc->addListener(1, 2, &service, 15);

  STPHeader hostCall{}, callbackSeen{};
  // Stays -1 if the call-back never runs, which tells that case apart from a wait that was not
  // exclusive.
  int32_t exclusiveDuringCall = -1;
  // The host answers the host call by appending to its output area without
  // calling the service: the service's wait pulls the packets while it waits
  // exclusively.  Besides the reply the host appends a message of another
  // conversation (delayed) and a deeper call-back of the same conversation
  // (runs at once).
  hostSide.body = [&](STPMessage* m) {
    hostCall = m->header;
    // Built by the constructor with its own context, a = 0 and b = 0x999, so it does not join the
    // running conversation as a message from newMessage would.
    STPMessage other(1, 2, 15, 9, 0, 0, 0x00000999, 1);
    host->enqueueMessage(&other);
    // Created under the frame of the host call, it takes over that frame's context and gets a
    // depth one greater: 2 becomes 3.
    STPMessage* cb = host->newMessage(1, 2, 15, 8, STP_FLAG_ONE_WAY);
    host->enqueueMessage(cb);
    delete cb;
    // Appended last, behind the other two, so the service meets both before the reply that ends
    // its wait.
    STPMessage* reply = host->newReply(1, 2, m->header.serial, 0);
    reply->putU32(1, 0xBEEF);
    host->enqueueMessage(reply);
    delete reply;
  };
  service.body = [&](STPMessage* m) {
    if (m->header.id == 8) {
      callbackSeen = m->header;
      exclusiveDuringCall = STPTransport::exclusiveWaits;
      return;
    }
    if (m->header.id != 1) return;
    STPMessage* h = svc->newMessage(2, 1, 15, 3, STP_FLAG_REPLY_WANTED | STP_FLAG_EXCLUSIVE);
    // The wait below needs only the serial, so the message can be deleted as soon as it is sent.
    uint32_t s = svc->sendMessage(h, nullptr, nullptr);
    delete h;
    STPStatus st;
    STPMessage* r = svc->awaitResponse(s, nullptr, nullptr, &st);
    ASSERT_NE(r, nullptr) << st.text;
    EXPECT_EQ(r->getU32(1), 0xBEEFu);
    delete r;
    // The host call's frame is gone again at this point, so the reply belongs to the request's
    // frame and carries its context and depth 1.
    STPMessage* reply = svc->newReply(2, 1, m->header.serial, 0);
    svc->postMessage(reply, 2, nullptr);
    delete reply;
  };

  STPMessage* req = host->newMessage(1, 2, 15, 1, STP_FLAG_REPLY_WANTED);
  uint32_t ctx = req->header.context;
  uint32_t s = host->sendMessage(req, nullptr, nullptr);
  delete req;
  STPStatus st;
  STPMessage* answer = host->awaitResponse(s, nullptr, nullptr, &st);
  ASSERT_NE(answer, nullptr) << st.text;
  EXPECT_EQ(answer->header.context, ctx);
  EXPECT_EQ(answer->header.depth, 1u);
  delete answer;

  // One context runs through the whole exchange while the depth grows by one for each nested call:
  // request 1, host call 2, call-back 3. The flags value 0x41 is reply-wanted together with
  // exclusive.
  EXPECT_EQ(hostCall.context, ctx);
  EXPECT_EQ(hostCall.depth, 2u);
  EXPECT_EQ(hostCall.flags, 0x41u);
  EXPECT_EQ(exclusiveDuringCall, 1);
  EXPECT_EQ(callbackSeen.context, ctx);
  EXPECT_EQ(callbackSeen.depth, 3u);
  // The other conversation's message waited; the next split runs it.
  EXPECT_GE(service.refused, 1);
  EXPECT_EQ(svc->countDelayed(), 1u);
  // No message is being handled any more, so the rule now lets the delayed message through
  // although its context differs.
  svc->serviceOnce(0, nullptr);
  EXPECT_EQ(svc->countDelayed(), 0u);
  ASSERT_FALSE(service.ran.empty());
  EXPECT_EQ(service.ran.back().id, 9u);
  // Every send, wait and handler has to undo its own step; a leftover in any of these would
  // disturb the delivery of later messages in the process.
  EXPECT_EQ(STPTransport::messageDepth, 0);
  EXPECT_TRUE(STPTransport::contextStackEmpty());
  EXPECT_EQ(STPTransport::topLevelFrame().b, 0);
  EXPECT_EQ(STPTransport::exclusiveWaits, 0);

  host->removeListener(&hostSide);
  svc->removeListener(&service);
  // The two transports read each other's output areas through raw pointers, so there must be no
  // more traffic once the first of them is released.
  host->removeRef();
  svc->removeRef();
}

}  // namespace
