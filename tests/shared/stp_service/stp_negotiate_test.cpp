// Negotiation: the CTL_MID_NEGOTIATE text, the tag map and the message
// merge, the waits and their failures, local negotiation and sync.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "stp_negotiate.h"
#include "stp_service_testutil.h"

namespace {

using namespace stpsvc;

// The body runs from the end of the fixed header to the write offset, and it is copied by length
// because nothing here relies on a terminator.
std::string bodyText(STPMessage& m) {
  const char* b = reinterpret_cast<const char*>(m.begin + STP_HEADER_LENGTH);
  return std::string(b, size_t(m.writeOffset() - STP_HEADER_LENGTH));
}

// The text is compared byte for byte, doubled blanks included, because the peer parses exactly
// this form. Counts and ids are in hex, and each message's id is its row number.
TEST(STPNegotiate, NegotiateBodyWordForWord) {
  TestSpec* s = new TestSpec(true);
  STPMessage m(2, 1, STP_TYPE_CONTROL, CTL_MID_NEGOTIATE, 0, STP_FLAG_ONE_WAY, 0, 1);
  s->writeNegotiateBody(&m);
  EXPECT_EQ(bodyText(m),
            "name:server vstamp:\"1\" flags:0x0 tags:(0x3 )[ alpha beta value  ] "
            "msgs:(0x4 )[ { id:0x0 name:AskHost flags:0x1  } { id:0x1 name:Echo flags:0x1  } "
            "{ id:0x2 name:Later flags:0x4  } { id:0x3 name:Now flags:0x10  }  ] ");
  STPMessage r(2, 1, STP_TYPE_REPLY, 0xFFFFFFFF, 5, 0, 0, 1);
  s->writeInterfaceBody(&r);
  // The first 56 characters reach into the second entry, enough to show that this body gives each
  // message a format where the negotiate text gives an id and flags.
  EXPECT_EQ(bodyText(r).substr(0, 56),
            "msgs:(0x4 )[ { name:AskHost fmt:\"%u4%|%u4%\"  } { name:Ec");
  s->removeRef();
}

// Each side maps its own field numbers to the peer's by name. The value field is number 2 in the
// service and 1 in the host, so the two maps run in opposite directions, and a name that only one
// side has maps to -1.
TEST(STPNegotiate, HandshakeMapsTagsAndMessagesByName) {
  NegotiatedPair np;
  ASSERT_TRUE(np.host->isNegotiated());
  ASSERT_TRUE(np.service->isNegotiated());
  EXPECT_STREQ(np.service->getPeerName(), "client");
  EXPECT_STREQ(np.service->getPeerVstamp(), "7");
  EXPECT_STREQ(np.host->getPeerName(), "server");
  // Service alpha, beta, value against host beta, value, zeta.
  EXPECT_EQ(np.service->mapTag(SVC_ALPHA), -1);
  EXPECT_EQ(np.service->mapTag(SVC_BETA), HOST_BETA);
  EXPECT_EQ(np.service->mapTag(SVC_VALUE), HOST_VALUE);
  EXPECT_EQ(np.host->mapTag(HOST_VALUE), SVC_VALUE);
  EXPECT_EQ(np.host->mapTag(HOST_ZETA), -1);
  // The host's outgoing rows take the service's ids and flags.
  struct Row {
    const char* name;
    uint32_t id, flags;
  } rows[] = {{"AskHost", 0, 1}, {"Echo", 1, 1}, {"Later", 2, 4},
              {"Missing", STP_ID_UNSUPPORTED, 1}, {"Now", 3, 0x10}};
  // Echo is the second row in both tables, but Now is the host's fifth row and takes the service's
  // id 3, so ids follow names and not positions. Missing has no partner and gets the unsupported
  // id.
  for (const Row& r : rows) {
    const STPMessageDesc* d = np.host->findOutgoing(r.name);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->id, r.id) << r.name;
    EXPECT_EQ(d->flags, r.flags) << r.name;
  }
  // What the host receives and the service does not send.
  ASSERT_EQ(np.service->getPeerOnlyCount(), 1);
  // The negotiate text carries no formats, so a description built from it alone has a null fmt.
  // Its id 1 is the row in the host's table.
  const STPMessageDesc* other = np.service->getPeerOnly(0);
  EXPECT_STREQ(other->name, "Other");
  EXPECT_EQ(other->fmt, nullptr);
  EXPECT_EQ(other->id, 1u);
  EXPECT_EQ(other->flags, 2u);
  // A lookup by name also finds these peer-only entries, not just the service's own rows.
  EXPECT_EQ(np.service->findOutgoing("Other"), other);

  // A field the peer lacks reads as absent.
  uint32_t alpha = 1;
  // The mapped number is -1 here, and reading it gives 0. The variable starts at 1, so the 0 below
  // also proves that the handler ran.
  np.service->onBinary = [&](STPMessage* m, STPMessage*, int32_t) {
    alpha = m->getU32(np.service->mapTag(SVC_ALPHA));
  };
  STPStatus st;
  // The replaced handler sends no answer, so the request is one-way and does not wait for one.
  request(np.host, "Echo", 5, &st, STP_FLAG_ONE_WAY);
  EXPECT_EQ(alpha, 0u);
  // And a message the peer lacks is refused before anything is sent.
  int32_t before = np.service->getTransport()->pendingInput();
  // A refused request returns all ones and reports the reason in the status. The pending counts on
  // both sides then show that no bytes were queued.
  EXPECT_EQ(request(np.host, "Missing", 1, &st), ~0u);
  EXPECT_EQ(st.code, 8u);
  EXPECT_EQ(np.host->getTransport()->pendingOutput(), 0);
  EXPECT_EQ(np.service->getTransport()->pendingInput(), before);
}

// Feeds a peer's negotiate text to a fresh host.
TestSpec* hostAfter(const char* text) {
  // No transport is needed, because the parsed text goes straight to the handler that a received
  // message would reach. The caller owns the returned reference and must release it.
  TestSpec* h = new TestSpec(false);
  STPMessage m(STPText::Parse, text);
  h->handleNegotiate(&m);
  return h;
}

TEST(STPNegotiate, MergeEdgeCases) {
  // An extra and a missing field name; a list of messages that ends early.
  TestSpec* h = hostAfter(
      "name:p vstamp:\"2\" flags:0x3 tags:(0x4 )[ alpha beta extra value  ] "
      "msgs:(0x2 )[ { id:0x7 name:Aardvark flags:0x2  } { id:0x9 name:AskHost flags:0x1  }  ] ");
  EXPECT_TRUE(h->isNegotiated());
  EXPECT_EQ(h->getPeerFlags(), 3u);
  // The peer lists alpha, beta, extra and value as 0 to 3, so the unknown name extra still takes
  // up number 2 and value becomes 3.
  EXPECT_EQ(h->mapTag(HOST_BETA), 1);
  EXPECT_EQ(h->mapTag(HOST_VALUE), 3);
  EXPECT_EQ(h->mapTag(HOST_ZETA), -1);
  // The id is the 9 that the peer announced, not the entry's place in its list.
  EXPECT_EQ(h->findOutgoing("AskHost")->id, 9u);
  for (const char* n : {"Echo", "Later", "Missing", "Now"})
    EXPECT_EQ(h->findOutgoing(n)->id, STP_ID_UNSUPPORTED) << n;
  // Aardvark comes ahead of every host name. It must be set aside as peer-only without disturbing
  // the match of AskHost after it.
  ASSERT_EQ(h->getPeerOnlyCount(), 1);
  EXPECT_STREQ(h->getPeerOnly(0)->name, "Aardvark");
  EXPECT_EQ(h->getPeerOnly(0)->id, 7u);
  h->removeRef();

  // Announced counts far beyond the words present stop at the array's end.
  auto t0 = std::chrono::steady_clock::now();
  // Both counts claim about four billion entries where one is present. Working through the claimed
  // count would break the one-second limit below, so the closing bracket has to end each list.
  h = hostAfter(
      "name:p vstamp:\"2\" flags:0x0 tags:(0xffffffff )[ beta  ] "
      "msgs:(0xffffffff )[ { id:0x4 name:Echo flags:0x1  }  ] ");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  EXPECT_EQ(h->mapTag(HOST_BETA), 0);
  EXPECT_EQ(h->mapTag(HOST_VALUE), -1);
  EXPECT_EQ(h->findOutgoing("Echo")->id, 4u);
  EXPECT_EQ(h->findOutgoing("AskHost")->id, STP_ID_UNSUPPORTED);
  EXPECT_EQ(h->getPeerOnlyCount(), 0);
  h->removeRef();

  // A body with no arrays at all.
  h = hostAfter("name:q ");
  // Negotiation completes even on a body this short. The absent version stamp reads as null, and
  // every host message checked here is left unsupported.
  EXPECT_TRUE(h->isNegotiated());
  EXPECT_EQ(h->getPeerVstamp(), nullptr);
  EXPECT_EQ(h->findOutgoing("Echo")->id, STP_ID_UNSUPPORTED);
  h->removeRef();
}

TEST(STPNegotiate, WaitFailures) {
  STPStatus st;
  TestSpec* alone = new TestSpec(false);
  // Without a transport both calls fail at once with code 3, and the text names the call that was
  // refused.
  alone->awaitTags(nullptr, &st);
  EXPECT_EQ(st.code, 3u);
  EXPECT_STREQ(st.text, "[awaitTags]: cannot receive tags on NULL transport");
  alone->sendNegotiate(true, nullptr, &st);
  EXPECT_EQ(st.code, 3u);
  EXPECT_STREQ(st.text, "[sendNegotiate]: cannot send with NULL transport");
  alone->removeRef();

  LinkedPair pair;
  TestSpec* h = new TestSpec(false);
  h->setTransport(pair.a, 0, 0, 0);
  // The busy count is raised beforehand so that the check after the time-out can show the wait
  // left it at 1.
  h->incrementBusy();
  TimeoutSTPRetryHandler limit(pair.a, 20);
  st.clear();
  h->awaitTags(&limit, &st);  // the peer never answers
  EXPECT_EQ(st.code, 7u);
  EXPECT_STREQ(st.text, "awaitNegotiate: timed out waiting for reply.");
  EXPECT_FALSE(h->isNegotiated());
  EXPECT_EQ(h->getBusyCount(), 1u);
  // The two directions are marked down separately. Receiving down makes awaitTags fail, and
  // sendNegotiate is tried once sending is down too.
  h->markReceivingDown();
  h->awaitTags(&limit, &st);
  EXPECT_EQ(st.code, 1u);
  EXPECT_STREQ(st.text, "[awaitTags]: virtual connection is down");
  h->markSendingDown();
  h->sendNegotiate(true, nullptr, &st);
  EXPECT_EQ(st.code, 1u);
  EXPECT_STREQ(st.text, "[sendNegotiate]: virtual connection is down");
  // The refused send must leave nothing behind in the output area.
  EXPECT_EQ(pair.a->pendingOutput(), 0);
  h->removeRef();
}

// A time limit whose wait steps are short.
class ShortSteps : public TimeoutSTPRetryHandler {
 public:
  ShortSteps(STPTransport* t, int ms) : TimeoutSTPRetryHandler(t, ms) {}
  // Each step services the transport, so arriving data or a closed connection is noticed between
  // checks of the limit. With 20 per step against a limit of 300, the wait has many chances to see
  // it.
  void waitStep() override { transport->serviceOnce(20, nullptr); }
};

// A handshake wait that ends before the peer's message reports what ended
// it: the peer closing or resetting the connection, a damaged packet, a
// close from this side, or (only then) the time-out.
TEST(STPNegotiate, AWaitReportsWhatEndedIt) {
  // The rows without a handler pass null to awaitTags, so there the connection's own failure has
  // to end the wait. The silent row has no such event and depends on the handler's limit.
  struct Case {
    const char* what;
    bool withHandler;
    uint32_t code;
    const char* text;
  };
  const Case cases[] = {
      {"peer closes", true, 5, "[handleRead]: peer has closed connection"},
      {"peer closes", false, 5, "[handleRead]: peer has closed connection"},
      {"peer resets", true, 1,
       "[handleRead] read failed, closing connection, caused by: Virtual circuit reset"},
      {"damaged", true, 1, "[handleRead]: remote host sent invalid packet"},
      {"damaged", false, 1, "[handleRead]: remote host sent invalid packet"},
      {"closed here", true, 5, "[awaitTags]: connection closed while waiting for tags"},
      {"silent", true, 7, "awaitNegotiate: timed out waiting for reply."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.withHandler ? " (handler)" : " (none)"));
    STPStatus st;
    // A free port is picked by the system and returned here, so the test cannot collide with a
    // port already in use.
    int port = 0;
    int listener = STPTransport::getListenSocketAnyPort(&port, &st, true);
    ASSERT_GE(listener, 0);
    STPTransport* t = new STPTransport(1024);
    ASSERT_TRUE(t->connect("127.0.0.1", port, &st));
    int peer = STPTransport::acceptClient(listener, true, &st);
    ASSERT_GE(peer, 0);
    TestSpec* h = new TestSpec(false);
    h->setTransport(t, 0, 0, 0);
    std::string what = c.what;
    if (what == "peer closes") {
      ::close(peer);
    } else if (what == "peer resets") {
      struct linger hard = {1, 0};  // closing sends a reset
      setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      ::close(peer);
    } else if (what == "damaged") {
      // Eleven 32-bit words make a header of 44 bytes, so a claimed length of 7 is shorter than
      // the header itself.
      const uint32_t header[11] = {7, 0, 1, 2, 2, 0, 12, 1, 2, 0, 1};  // length 7
      ASSERT_EQ(::write(peer, header, sizeof header), ssize_t(sizeof header));
    } else if (what == "closed here") {
      // The connection is already closed when the wait begins, and awaitTags must report that
      // instead of running to its time limit.
      t->close(nullptr);
    }
    ShortSteps limit(t, 300);
    h->awaitTags(c.withHandler ? &limit : nullptr, &st);
    EXPECT_EQ(st.code, c.code);
    EXPECT_STREQ(st.text, c.text);
    EXPECT_FALSE(h->isNegotiated());
    h->removeRef();
    // The test holds its own reference from creating the transport, separate from what the spec
    // did with it, so both are released.
    t->removeRef();
    // In the two excluded cases the descriptor is already closed. Its number may have been reused
    // since, and a second close could hit an unrelated file.
    if (what != "peer closes" && what != "peer resets") ::close(peer);
  }
}

TEST(STPNegotiate, EarlyNegotiateIsTakenFromUnclaimed) {
  LinkedPair pair;
  TestSpec* host = new TestSpec(false);
  TestSpec* service = new TestSpec(true);
  host->setTransport(pair.a, 0, 0, 0);
  STPStatus st;
  // Nothing is attached to b, so the message is kept there as unclaimed instead of being lost.
  host->sendNegotiate(true, nullptr, &st);  // nobody listens on b yet
  EXPECT_EQ(pair.b->countUnclaimed(), 1u);
  service->setTransport(pair.b, 0, 0, 0);
  // With a null handler and no further send from the host, the wait can only succeed by picking up
  // the stored message. The count then drops from 1 to 0.
  service->awaitTags(nullptr, &st);
  EXPECT_TRUE(service->isNegotiated());
  EXPECT_EQ(pair.b->countUnclaimed(), 0u);
  EXPECT_EQ(service->mapTag(SVC_VALUE), HOST_VALUE);
  host->removeRef();
  service->removeRef();
}

TEST(STPNegotiate, LocalNegotiation) {
  TestSpec* h = new TestSpec(false);
  // No peer or transport is involved, so the spec negotiates with its own tables. Each field maps
  // to itself, each message's id is its row number and the flags stay as declared.
  h->negotiateLocal(nullptr, nullptr);
  EXPECT_TRUE(h->isNegotiated());
  for (int32_t i = 0; i < h->getTagCount(); i++) EXPECT_EQ(h->mapTag(i), i);
  for (int32_t i = 0; i < h->getOutgoingCount(); i++) {
    EXPECT_EQ(h->getOutgoing(i)->id, uint32_t(i));
    EXPECT_EQ(h->getOutgoing(i)->flags, kHostOut[i].flags);
  }
  h->removeRef();
}

TEST(STPNegotiate, SecondPendingSyncWarnsOnce) {
  NegotiatedPair np;
  CaptureLog log;
  np.service->setLogs(&log);
  STPTransport* t = np.host->getTransport();
  // Capture has to start before the sends, because each sync is handled by the service while it is
  // being sent.
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2; i++) {
    STPMessage* m = t->newMessage(1, 2, STP_TYPE_CONTROL, CTL_MID_SYNC, STP_FLAG_ONE_WAY);
    STPStatus st;
    t->sendMessage(m, nullptr, &st);
    delete m;
  }
  std::string err = testing::internal::GetCapturedStderr();
  // Nothing in this test handles the sync, so the first is still pending when the second arrives,
  // and that triggers the warning.
  EXPECT_TRUE(np.service->isSyncPending());
  const std::string warn =
      "Received synchronize when we already have a pending unhandled synchronize.";
  size_t at = err.find(warn);
  ASSERT_NE(at, std::string::npos) << err;
  // Searching again from one character past the first match proves that the warning was printed
  // once.
  EXPECT_EQ(err.find(warn, at + 1), std::string::npos);
  // The three lines are two receipts and one warning. The warning is last, so the second sync is
  // logged as received before it is found to be a duplicate.
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[0], "RECV: TestService: localRN 0x2, remoteRN: 0x1. Got CTL_MID_SYNC\n");
  EXPECT_EQ(log.lines[2], "WARNING: " + warn + "\n");
}

}  // namespace
