// The service base class: names, the send bracket, delivery with replies,
// receipt flags and put-off messages, and references.

#include <gtest/gtest.h>

#include <string>

#include "../trace_capture.h"
#include "stp_service_testutil.h"

namespace {

using namespace stpsvc;

TEST(STPSpecClass, NamesBeforeAndAfterAttaching) {
  LinkedPair pair;
  TestSpec* s = new TestSpec(true);
  // rfind with position 0 can match only at the start of the string, so this is a starts-with test
  // and whatever follows 0x is not compared.
  EXPECT_EQ(std::string(s->getName()).rfind("Uninitialized STPSpecClass: 0x", 0), 0u);
  // Scope names take a row index: 1 is Echo in kServiceIn, 0 is HostAdd in kServiceOut. Both RNs
  // print as ? until a transport is attached.
  EXPECT_STREQ(s->getReceiveScopeName(1), "TestService[?,?]::msg_Echo");
  EXPECT_STREQ(s->getSendScopeName(0), "TestService[?,?]::send_HostAdd");
  // Zero for an RN selects the class default, so the service side becomes [2,1] through
  // getDefaultLocalRN and getDefaultRemoteRN.
  s->setTransport(pair.b, 0, 0, 5);
  EXPECT_STREQ(s->getName(), "STP__TestService [2,1]");
  EXPECT_EQ(s->getLocalRN(), 2u);
  EXPECT_EQ(s->getRemoteRN(), 1u);
  EXPECT_STREQ(s->getReceiveScopeName(1), "TestService[2,1]::msg_Echo");
  EXPECT_STREQ(s->getSendScopeName(0), "TestService[2,1]::send_HostAdd");
  // The service and the transport's table hold the transport.
  EXPECT_EQ(pair.b->getRefCount(), 2);
  // Attaching again to the same transport replaces the address but must not add a reference, so
  // the count stays at 2.
  s->setTransport(pair.b, 7, 9, 5);
  EXPECT_STREQ(s->getName(), "STP__TestService [7,9]");
  EXPECT_EQ(pair.b->getRefCount(), 2);
  // This drops the sole reference to the service, which in turn gives up its hold on the
  // transport. The count of 1 that is left belongs to LinkedPair, whose destructor releases it.
  s->removeRef();
  EXPECT_EQ(pair.b->getRefCount(), 1);
}

TEST(STPSpecClass, LookupsAndReferences) {
  TestSpec* s = new TestSpec(false);
  EXPECT_EQ(s->findIncomingId("Other"), 1);
  EXPECT_EQ(s->findIncomingId(""), -1);
  // The length bounds the comparison: the first 7 characters of HostAddXYZ are exactly HostAdd, so
  // row 0 matches.
  EXPECT_EQ(s->findIncomingIdN("HostAddXYZ", 7), 0);
  EXPECT_EQ(s->findIncomingIdN("Host", 4), -1);  // a prefix is no match
  EXPECT_EQ(s->findIncomingIdN("HostAdd", 0), -1);
  EXPECT_STREQ(s->incomingMessageName(1), "Other");
  // kHostIn has two rows, so index 2 is past the end and yields an empty string, not null.
  EXPECT_STREQ(s->incomingMessageName(2), "");
  EXPECT_STREQ(s->findOutgoing("Missing")->name, "Missing");
  EXPECT_EQ(s->findOutgoing("Nope"), nullptr);
  EXPECT_EQ(s->addRef(), s);
  EXPECT_EQ(s->getNumRefs(), 2);
  s->removeRef();
  // Marking twice checks that connectionDown runs on the first change of state and is not
  // repeated.
  s->markDisconnected();
  s->markDisconnected();
  EXPECT_EQ(s->downCalls, 1);
  EXPECT_TRUE(s->isDisconnected());
  {
    // The condition holds a reference for as long as it is in scope, so the count is 2 here and
    // back to 1 after the block.
    STP_RetryCondition c(s);
    EXPECT_EQ(s->getNumRefs(), 2);
    EXPECT_FALSE(c.allowsRetry());
  }
  EXPECT_EQ(s->getNumRefs(), 1);
  s->removeRef();
}

TEST(STPSpecClass, BeginSendChecksInOrder) {
  NegotiatedPair np;
  TestSpec* h = np.host;
  CaptureLog log;
  h->setLogs(&log);
  const STPMessageDesc* echo = h->findOutgoing("Echo");
  const STPMessageDesc* later = h->findOutgoing("Later");
  const STPMessageDesc* missing = h->findOutgoing("Missing");
  // The service's incoming table has no Missing, so negotiation replaced the id 3 of the host's
  // row with the unsupported mark.
  ASSERT_EQ(missing->id, STP_ID_UNSUPPORTED);

  struct Case {
    const char* what;
    std::function<void(TestSpec*)> setup;
    const STPMessageDesc* row;
    uint32_t code;
    const char* text;
  };
  TestSpec* fresh = new TestSpec(false);
  fresh->setLogs(&log);
  // The cases run in order on the one object and build on each other: the second attaches the
  // transport the first lacked, and the third sets negotiated by hand before marking sending down.
  // Reordering them would change which check refuses first.
  Case cases[] = {
      {"no transport", [](TestSpec*) {}, echo, 3, "Attempted send on NULL transport."},
      {"not negotiated", [&](TestSpec* s) { s->setTransport(np.pair.a, 0, 0, 0); }, echo, 3,
       "Attempted send before negotiation is complete."},
      {"sending down", [](TestSpec* s) { s->negotiated = 1, s->markSendingDown(); }, later, 1,
       "[send]: virtual connection is down"},
  };
  for (Case& c : cases) {
    c.setup(fresh);
    STPStatus st;
    // A refused beginSend must leave the busy count as it was, because the caller then skips
    // endSend and nothing would lower it again.
    uint32_t busy = fresh->getBusyCount();
    EXPECT_FALSE(fresh->beginSend(c.row, true, nullptr, nullptr, &st)) << c.what;
    EXPECT_EQ(st.code, c.code) << c.what;
    EXPECT_STREQ(st.text, c.text) << c.what;
    EXPECT_EQ(fresh->getBusyCount(), busy) << c.what;
    EXPECT_EQ(log.lines.back(),
              std::string("SEND FAILED: ") + c.row->name + " (" + c.text + ")\n");
  }
  fresh->removeRef();

  // A request while receiving is down; a one-way row still goes.
  h->markReceivingDown();
  STPStatus st;
  // Echo expects an answer, which could not be received now, so the request is refused before
  // anything is sent.
  EXPECT_FALSE(h->beginSend(echo, true, nullptr, nullptr, &st));
  EXPECT_EQ(st.code, 1u);
  RetryHandler* rt = nullptr;
  EXPECT_TRUE(h->beginSend(later, true, &rt, nullptr, &st));
  // A null handler passed by address is filled in with the object's own, which the stub then hands
  // to sendMessage and endSend.
  EXPECT_EQ(rt, h->getRetryHandler());
  EXPECT_EQ(h->getBusyCount(), 1u);
  EXPECT_STREQ(log.getText(), "SEND: Later: ");  // left open for the stub
  // Closes the open SEND line as a stub does after logging its arguments; the failure reported by
  // endSend then becomes a line of its own.
  log.logEnd(h);
  h->endSend(later, true, rt, nullptr, false);
  EXPECT_EQ(h->getBusyCount(), 0u);
  EXPECT_EQ(log.lines.back(), "\tFAILED TO SEND: Later, transport indicates error\n");

  // The peer lacks the message: refused, unless its flags allow it.
  h->setLogs(nullptr);
  // This second host shares the transport but runs no negotiation, so its state is set by hand:
  // negotiated, the tables, and the unsupported id on the Missing row.
  TestSpec* h2 = new TestSpec(false);
  h2->setTransport(np.pair.a, 0, 0, 0);
  h2->negotiated = 1;
  h2->installTables("TestHost", "", "", 0, 3, kHostTags, 2, kHostIn, 5, kHostOut);
  const STPMessageDesc* m2 = h2->findOutgoing("Missing");
  const_cast<STPMessageDesc*>(m2)->id = STP_ID_UNSUPPORTED;
  EXPECT_FALSE(h2->beginSend(m2, false, nullptr, nullptr, &st));
  EXPECT_EQ(st.code, 8u);
  EXPECT_STREQ(st.text, "[send]: sending a message the other side does not support");
  h2->peerFlags = 1;
  EXPECT_TRUE(h2->beginSend(m2, false, nullptr, nullptr, &st));
  EXPECT_EQ(h2->getBusyCount(), 0u);  // not counted

  // Transport down.
  STPStatus closed;
  // h2 uses this same transport, so closing it here is what makes the next beginSend fail, even
  // for a row the peer supports.
  np.pair.a->close(&closed);
  EXPECT_FALSE(h2->beginSend(h2->findOutgoing("Echo"), true, nullptr, nullptr, &st));
  EXPECT_EQ(st.code, 5u);
  EXPECT_STREQ(st.text, "[send]: physical connection is down");
  h2->removeRef();
}

TEST(STPSpecClass, RowFlag100KeepsTheSendLogQuiet) {
  NegotiatedPair np;
  CaptureLog log;
  np.host->setLogs(&log);
  // The flag goes on a copy, which works because beginSend and endSend take the row by pointer;
  // the host's own Echo row stays as it was.
  STPMessageDesc quiet = *np.host->findOutgoing("Echo");
  quiet.flags |= STP_ROW_NO_SEND_LOG;
  STPStatus st;
  EXPECT_TRUE(np.host->beginSend(&quiet, false, nullptr, nullptr, &st));
  np.host->endSend(&quiet, false, nullptr, nullptr, false);
  EXPECT_STREQ(log.getText(), "");
  EXPECT_TRUE(log.lines.empty());
  np.service->markSendingDown();
  np.service->negotiated = 0;
  EXPECT_FALSE(np.service->beginSend(&quiet, false, nullptr, nullptr, &st));
  EXPECT_TRUE(log.lines.empty());
}

TEST(STPSpecClass, RequestIsServedInsideTheSendWithMappedTags) {
  NegotiatedPair np;
  STPStatus st;
  // The host writes 41 under its own field 1. The service finds it through mapTag(2) and answers
  // 42 under its field 2, which the host reads back through mapTag(1).
  EXPECT_EQ(request(np.host, "Echo", 41, &st), 42u) << st.text;
  EXPECT_EQ(np.service->binaryIds, std::vector<int32_t>{1});
  EXPECT_EQ(np.host->getBusyCount(), 0u);
  EXPECT_EQ(np.service->getBusyCount(), 0u);
  // Depth and context stack are shared by all transports, so a message or context left behind here
  // would show up in later tests.
  EXPECT_EQ(STPTransport::getMessageDepth(), 0);
  EXPECT_TRUE(STPTransport::contextStackEmpty());
}

TEST(STPSpecClass, ReplyOnlyWhenAskedEvenIfEmpty) {
  NegotiatedPair np;
  std::vector<bool> gotReply;
  np.service->onBinary = [&](STPMessage*, STPMessage* reply, int32_t) {
    gotReply.push_back(reply != nullptr);
  };
  STPStatus st;
  // Without the reply flag the handler gets a null reply, and request returns ~0u without waiting.
  request(np.host, "Echo", 1, &st, STP_FLAG_ONE_WAY);
  // Asked: a reply arrives although the handler wrote nothing.
  const STPMessageDesc* row = np.host->findOutgoing("Echo");
  STPTransport* t = np.host->getTransport();
  STPMessage* m = t->newMessage(1, 2, STP_TYPE_BINARY, row->id, STP_FLAG_REPLY_WANTED);
  uint32_t serial = t->sendMessage(m, nullptr, &st);
  // The sender still owns the message after sendMessage and deletes it; the reply from
  // awaitResponse is likewise the caller's to delete.
  delete m;
  STPMessage* reply = t->awaitResponse(serial, nullptr, nullptr, &st);
  ASSERT_NE(reply, nullptr);
  // A field that was not written reads as 0, which tells an empty reply from a missing one.
  EXPECT_EQ(reply->getU32(np.host->mapTag(HOST_VALUE)), 0u);
  delete reply;
  EXPECT_EQ(gotReply, (std::vector<bool>{false, true}));
}

TEST(STPSpecClass, CommandAndAsciiByName) {
  NegotiatedPair np;
  STPTransport* t = np.host->getTransport();
  STPStatus st;
  // A command by name: id from its first word, "__action" passed, "__ret"
  // in the reply.
  STPMessage* m = t->newMessage(1, 2, STP_TYPE_COMMAND, 0xFFFFFFFF, STP_FLAG_REPLY_WANTED);
  // With the header id all ones, the first word picks the row: Echo is row 1 of kServiceIn, hence
  // the id 1 in cmdIds.
  m->putAsciiText("Echo ");
  m->putAsciiInt("__action", 5);
  uint32_t serial = t->sendMessage(m, nullptr, &st);
  delete m;
  STPMessage* reply = t->awaitResponse(serial, nullptr, nullptr, &st);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->getAsciiInt("__ret"), 0xA5u);
  delete reply;
  EXPECT_EQ(np.service->cmdIds, std::vector<int32_t>{1});
  EXPECT_EQ(np.service->cmdActions, std::vector<uint32_t>{5});

  // An ascii message whose first word names nothing keeps id -1 and no
  // receipt flags, and still reaches its handler.
  uint32_t seenFlags = 0xFFFF, seenId = 0;
  // Both variables start at values the checks below reject, so the test also fails if the handler
  // does not run.
  np.service->onAscii = [&](STPMessage* msg, STPMessage*, int32_t) {
    seenFlags = msg->header.flags;
    seenId = msg->header.id;
  };
  m = t->newMessage(1, 2, STP_TYPE_ASCII, 0xFFFFFFFF, STP_FLAG_ONE_WAY);
  m->putAsciiText("Nope x:0x1 ");
  t->sendMessage(m, nullptr, &st);
  delete m;
  EXPECT_EQ(np.service->asciiIds, std::vector<int32_t>{-1});
  EXPECT_EQ(seenId, 0xFFFFFFFFu);
  EXPECT_EQ(seenFlags & (STP_FLAG_MAY_DELAY | STP_FLAG_DELIVER_NOW), 0u);
}

TEST(STPSpecClass, ReceiptFlagsComeFromTheRow) {
  NegotiatedPair np;
  std::vector<uint32_t> flags;
  np.service->onBinary = [&](STPMessage* m, STPMessage*, int32_t) {
    flags.push_back(m->header.flags & (STP_FLAG_MAY_DELAY | STP_FLAG_DELIVER_NOW));
  };
  STPStatus st;
  // The request sets just the one-way flag, so the flags the handler sees must have been added on
  // receipt from the service's own row.
  request(np.host, "Later", 0, &st, STP_FLAG_ONE_WAY);
  // A message that may be put off waits while the send that carried it is
  // still going on; the next pull delivers it.
  EXPECT_TRUE(flags.empty());
  STPTransport::deliverById(np.service->getTransport()->getId());
  // Now is row 4 in the host's table but row 3 in the service's; seeing its deliver-now flag shows
  // that the id was translated by name.
  request(np.host, "Now", 0, &st, STP_FLAG_ONE_WAY);
  EXPECT_EQ(flags, (std::vector<uint32_t>{STP_FLAG_MAY_DELAY, STP_FLAG_DELIVER_NOW}));
}

int g_laterRuns = 0;

// Counts by prefix because the text after the opening parenthesis is not part of the check.
int tracesStartingWith(const std::string& prefix) {
  int n = 0;
  for (const std::string& l : vektest::trace_lines())
    if (l.rfind(prefix, 0) == 0) ++n;
  return n;
}

TEST(STPSpecClass, PutOffMessageKeepsTheObjectAliveUntilDelivered) {
  vektest::capture_trace();
  LinkedPair pair;
  TestSpec* host = new TestSpec(false);
  TestSpec* service = new TestSpec(true);
  host->setTransport(pair.a, 0, 0, 0);
  service->setTransport(pair.b, 0, 0, 0);
  host->negotiateLocal(nullptr, nullptr);
  service->negotiateLocal(nullptr, nullptr);
  g_laterRuns = 0;
  service->onBinary = [](STPMessage*, STPMessage*, int32_t) { g_laterRuns++; };

  // sendDepth is static and so shared by every transport; it must go back to 0 below, or delivery
  // would stay blocked for later tests too.
  STPTransport::sendDepth = 1;  // a send is writing: nothing may run now
  STPStatus st;
  request(host, "Later", 0, &st, STP_FLAG_ONE_WAY);
  request(host, "Later", 0, &st, STP_FLAG_ONE_WAY);
  STPTransport::deliverById(pair.b->getId());  // still may not run
  EXPECT_EQ(service->getDelayedCount(), 2);
  EXPECT_EQ(g_laterRuns, 0);
  EXPECT_EQ(pair.b->countDelayed(), 2u);
  EXPECT_EQ(service->getNumRefs(), 2);  // ours and the one of the delay
  // Two messages wait but the delay holds a single reference, and from here that alone keeps the
  // object alive. The service pointer must not be used after the delivery below, which releases
  // it.
  service->removeRef();                 // every other reference is gone
  EXPECT_EQ(tracesStartingWith("STP__TestService [2,1]|Note: Delaying delivery of Later ("), 2);

  STPTransport::sendDepth = 0;
  STPTransport::deliverById(pair.b->getId());  // delivers both, then deletes
  EXPECT_EQ(g_laterRuns, 2);
  EXPECT_EQ(tracesStartingWith("STP__TestService [2,1]|Note: Delivered delayed message Later ("), 2);
  EXPECT_TRUE(vektest::traced(
      "STP__TestService [2,1]|Note: Destroying STPSpecClass after delivering last delayed "
      "message on connection"));
  EXPECT_EQ(pair.b->getRefCount(), 1);  // the service let go of it
  host->removeRef();
}

TEST(STPSpecClass, ReplyNotSentWhileSendingIsDown) {
  NegotiatedPair np;
  // The reply is filled in first and sending is marked down while the handler still runs, so the
  // state has to be checked after the handler returns.
  np.service->onBinary = [&](STPMessage*, STPMessage* reply, int32_t) {
    reply->putU32(SVC_VALUE, 9);
    np.service->markSendingDown();
  };
  STPTransport* t = np.host->getTransport();
  STPMessage* m = t->newMessage(1, 2, STP_TYPE_BINARY, 1, STP_FLAG_REPLY_WANTED);
  STPStatus st;
  uint32_t serial = t->sendMessage(m, nullptr, &st);
  delete m;
  // No reply will come, so the wait needs a limit; when it runs out, awaitResponse returns null
  // with code 7.
  TimeoutSTPRetryHandler limit(t, 20);
  STPMessage* reply = t->awaitResponse(serial, &limit, nullptr, &st);
  EXPECT_EQ(reply, nullptr);
  EXPECT_EQ(st.code, 7u);
  // The busy count must be released even when the reply is dropped.
  EXPECT_EQ(np.service->getBusyCount(), 0u);
}

}  // namespace
