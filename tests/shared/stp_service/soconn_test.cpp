// The client side of the in-process mode: SharedObjectConnection opens a
// service library, runs the handshake and exchanges requests with it; the
// connection registry; the idle function; failure paths with their
// messages; two transports of this process linked without delivery
// functions.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fake_so_service.h"
#include "gen_out.h"
#include "gen_shlib.h"
#include "stp_service_testutil.h"
#include "stp_soconn.h"

namespace {

using stpsvc::HOST_VALUE;
using stpsvc::TestSpec;

// Collects the messages of this program's support library.
class MessageCapture {
 public:
  MessageCapture() : saved(gen_message_hook) {
    lines().clear();
    gen_message_hook = &capture;
  }
  ~MessageCapture() { gen_message_hook = saved; }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }

 private:
  static void capture(gen_msg_level level, const char* format, va_list ap) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, format, ap);
    lines().push_back(std::to_string(level) + ":" + buf);
  }
  gen_message_fn saved;
};

std::string fakePath(const char* variant) {
  return std::string(FAKE_SERVICE_DIR) + "/FakeService_" + variant + ".so";
}

// The fake library's state, counters cleared, with the given answers.
FakeSOState* fakeState(const std::string& path, int initResult, int negotiateResult) {
  void* lib = vek_open_shared_library(path.c_str(), 0);
  if (!lib) return nullptr;
  auto fn = reinterpret_cast<FakeStateFn>(vek_get_shared_library_func_ptr(lib, "fakeState"));
  FakeSOState* st = fn();
  *st = FakeSOState{};
  st->initResult = initResult;
  st->negotiateResult = negotiateResult;
  return st;
}

// A one-word binary message from rn 5 to rn 6 built on a scratch pair, as
// the bytes a service would leave in its output area.
std::string packetBytes(uint32_t value) {
  STPTransport *a = nullptr, *b = nullptr;
  makeSharedObjectPair(&a, &b);
  STPMessage* m = a->newMessage(5, 6, STP_TYPE_BINARY, 0, 0);
  m->putU32(0, value);
  a->enqueueMessage(m);
  delete m;
  int32_t *s, *l, *c;
  uint8_t** d;
  a->getOutputFields(&s, &l, &c, &d);
  std::string bytes(reinterpret_cast<const char*>(*d + *s), size_t(*l));
  a->removeRef();
  b->removeRef();
  return bytes;
}

TEST(SharedObjectConnection, OpensTheEchoServiceAndServesRequests) {
  // The name loads only with ".so" appended; that name is recorded.
  std::string full = ECHO_SERVICE_PATH;
  ASSERT_EQ(full.substr(full.size() - 3), ".so");
  std::string bare = full.substr(0, full.size() - 3);

  TestSpec* host = new TestSpec(false);
  SharedObjectConnection* conn = new SharedObjectConnection();
  EXPECT_EQ(conn->getConnectionId(), 0);
  MessageCapture messages;
  ASSERT_TRUE(conn->open(bare.c_str(), "EchoService_so", host));
  EXPECT_TRUE(MessageCapture::lines().empty());
  EXPECT_STREQ(conn->getLibraryPath(), full.c_str());
  EXPECT_EQ(conn->getHandle(), 1);
  EXPECT_EQ(findConnection(conn->getConnectionId()), conn);
  ASSERT_NE(conn->getDriveIdleFn(), nullptr);

  // The handshake: the host is attached as 1/2 and knows the service's
  // numbering (fields alpha, beta, value; Echo is its row 1).
  STPTransport* t = conn->getTransport();
  ASSERT_EQ(host->getTransport(), t);
  EXPECT_EQ(host->getLocalRN(), 1u);
  EXPECT_EQ(host->getRemoteRN(), 2u);
  EXPECT_TRUE(host->isNegotiated());
  EXPECT_EQ(host->mapTag(HOST_VALUE), 2);
  EXPECT_EQ(host->findOutgoing("Echo")->id, 1u);
  EXPECT_EQ(host->findOutgoing("Missing")->id, STP_ID_UNSUPPORTED);

  // A request is served inside the send; a request that makes the service
  // call the host back nests the host's answer inside it.
  STPStatus st;
  EXPECT_EQ(stpsvc::request(host, "Echo", 41, &st), 42u);
  EXPECT_TRUE(st.ok()) << st.text;
  EXPECT_EQ(stpsvc::request(host, "AskHost", 5, &st), 6u);
  EXPECT_TRUE(st.ok()) << st.text;
  EXPECT_EQ(host->binaryIds, std::vector<int32_t>{0});  // HostAdd
  EXPECT_EQ(stpsvc::request(host, "Missing", 1, &st), ~0u);
  EXPECT_EQ(st.code, 8u);

  // Appended without a delivery call: served by the library's driveIdle.
  STPMessage* m = t->newMessage(1, 2, STP_TYPE_BINARY, 1, STP_FLAG_REPLY_WANTED);
  m->putU32(HOST_VALUE, 9);
  uint32_t serial = t->enqueueMessage(m);
  delete m;
  ASSERT_NE(serial, 0u);
  EXPECT_GT(t->pendingOutput(), 0);
  conn->getDriveIdleFn()(conn->getHandle());
  EXPECT_EQ(t->pendingOutput(), 0);
  STPMessage* reply = t->takeReply(serial);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->getU32(host->mapTag(HOST_VALUE)), 10u);
  delete reply;

  // Closing shuts the service down (the library's registry goes, so the
  // next service gets handle 1 again) and leaves the host's transport
  // unlinked from the service's freed output area.
  int32_t id = conn->getConnectionId();
  delete conn;
  EXPECT_EQ(findConnection(id), nullptr);
  EXPECT_EQ(host->getNumRefs(), 1);
  EXPECT_FALSE(t->hasInput());
  EXPECT_FALSE(t->isConnected());
  EXPECT_EQ(stpsvc::request(host, "Echo", 1, &st), ~0u);
  EXPECT_NE(st.code, 0u);
  host->removeRef();

  TestSpec* again = new TestSpec(false);
  SharedObjectConnection* second = new SharedObjectConnection();
  ASSERT_TRUE(second->open(full.c_str(), "EchoService_so", again));
  EXPECT_EQ(second->getHandle(), 1);
  EXPECT_EQ(second->getConnectionId(), id + 1);
  EXPECT_EQ(stpsvc::request(again, "Echo", 1, &st), 2u);
  delete second;
  again->removeRef();
}

TEST(SharedObjectConnection, UnknownServiceGivesNoHandle) {
  TestSpec* host = new TestSpec(false);
  auto* conn = new SharedObjectConnection();
  MessageCapture messages;
  EXPECT_FALSE(conn->open(ECHO_SERVICE_PATH, "NoSuchService", host));
  EXPECT_EQ(MessageCapture::lines(),
            std::vector<std::string>{"3:Unable to get handle to shared object transport.\n"});
  EXPECT_EQ(conn->getHandle(), -1);
  // Registered even though the handle was refused.
  EXPECT_EQ(findConnection(conn->getConnectionId()), conn);
  delete conn;
  host->removeRef();
  // The library is left in order: the next service is handle 1.
  TestSpec* h2 = new TestSpec(false);
  auto* ok = new SharedObjectConnection();
  ASSERT_TRUE(ok->open(ECHO_SERVICE_PATH, "EchoService_so", h2));
  EXPECT_EQ(ok->getHandle(), 1);
  delete ok;
  h2->removeRef();
}

TEST(SharedObjectConnection, RegistryIdsCountUp) {
  // Ids come from one process-wide counter, never reused.
  EXPECT_EQ(countConnections(), 0);
  EXPECT_EQ(findConnection(1), nullptr);
  FakeSOState* st = fakeState(fakePath("full"), 7, 0);
  ASSERT_NE(st, nullptr);
  std::vector<SharedObjectConnection*> conns;
  std::vector<TestSpec*> specs;
  for (int i = 0; i < 3; i++) {
    specs.push_back(new TestSpec(false));
    conns.push_back(new SharedObjectConnection());
    EXPECT_FALSE(conns.back()->open(fakePath("full").c_str(), "Fake", specs.back()));
  }
  int32_t first = conns[0]->getConnectionId();
  EXPECT_GE(first, 1);
  EXPECT_EQ(conns[1]->getConnectionId(), first + 1);
  EXPECT_EQ(conns[2]->getConnectionId(), first + 2);
  EXPECT_EQ(countConnections(), 3);
  delete conns[1];
  EXPECT_EQ(findConnection(first + 1), nullptr);
  EXPECT_EQ(findConnection(first), conns[0]);
  EXPECT_EQ(findConnection(first + 2), conns[2]);
  delete conns[0];
  delete conns[2];
  EXPECT_EQ(countConnections(), 0);
  EXPECT_EQ(findConnection(first), nullptr);
  for (TestSpec* s : specs) s->removeRef();
  // A connection never opened, or one that failed before it had an id,
  // leaves the registry alone.
  delete new SharedObjectConnection();
  EXPECT_EQ(st->shutdownCalls, 3);
}

TEST(SharedObjectConnection, PassesItsEndToInitializeServiceAndShutsDownTheHandle) {
  FakeSOState* st = fakeState(fakePath("full"), 7, 0);
  ASSERT_NE(st, nullptr);
  TestSpec* host = new TestSpec(false);
  auto* conn = new SharedObjectConnection();
  MessageCapture messages;
  // The library's negotiate answers 0: false, no message.
  EXPECT_FALSE(conn->open(fakePath("full").c_str(), "FakeName", host));
  EXPECT_TRUE(MessageCapture::lines().empty());
  EXPECT_EQ(st->initCalls, 1);
  EXPECT_STREQ(st->serviceName, "FakeName");
  EXPECT_EQ(st->programName, fakePath("full"));
  EXPECT_EQ(st->hostCookie, conn->getConnectionId());
  EXPECT_EQ(st->hostTransportId, conn->getTransport()->getId());
  EXPECT_EQ(st->hostIdle, &connectionIdle);
  EXPECT_EQ(st->negotiateCalls, 1);
  // The client's CTL_MID_NEGOTIATE went through the library's delivery
  // function before negotiate was called.
  EXPECT_EQ(st->deliveries, 1);
  EXPECT_GT(st->bytesTaken, 44);
  EXPECT_EQ(conn->getTransport()->pendingOutput(), 0);
  EXPECT_EQ(host->getNumRefs(), 2);

  // The idle function collects what the library left in its output area
  // without a delivery call; with nothing there it does nothing.
  void* lib = conn->getLibrary();
  auto queue = reinterpret_cast<FakeQueueFn>(vek_get_shared_library_func_ptr(lib, "fakeQueue"));
  auto idle =
      reinterpret_cast<FakeCallIdleFn>(vek_get_shared_library_func_ptr(lib, "fakeCallIdle"));
  STPTransport* t = conn->getTransport();
  idle();
  EXPECT_EQ(t->countUnclaimed(), 0u);
  std::string bytes = packetBytes(0x1234);
  queue(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  EXPECT_TRUE(t->hasInput());
  idle();
  EXPECT_FALSE(t->hasInput());
  EXPECT_EQ(t->countUnclaimed(), 1u);
  connectionIdle(12345);  // an id nobody holds
  // One open per object.
  EXPECT_FALSE(conn->open(fakePath("full").c_str(), "FakeName", host));
  EXPECT_EQ(st->initCalls, 1);

  delete conn;
  EXPECT_EQ(st->shutdownCalls, 1);
  EXPECT_EQ(st->lastShutdown, 7);
  EXPECT_EQ(host->getNumRefs(), 1);
  host->removeRef();
}

TEST(SharedObjectConnection, NegotiatedAnswerWithoutTablesIsLimited) {
  // The library claims success but never sends its CTL_MID_NEGOTIATE: the
  // wait for its tables ends and open answers false.
  FakeSOState* st = fakeState(fakePath("full"), 3, 1);
  ASSERT_NE(st, nullptr);
  SharedObjectConnection::setAwaitTagsLimitMs(50);
  TestSpec* host = new TestSpec(false);
  auto* conn = new SharedObjectConnection();
  EXPECT_FALSE(conn->open(fakePath("full").c_str(), "Fake", host));
  EXPECT_FALSE(host->isNegotiated());
  SharedObjectConnection::setAwaitTagsLimitMs(0);
  EXPECT_EQ(SharedObjectConnection::getAwaitTagsLimitMs(), 10000);
  delete conn;
  EXPECT_EQ(st->lastShutdown, 3);
  host->removeRef();
}

TEST(SharedObjectConnection, LoadAndExportFailures) {
  struct Case {
    std::string library;
    const char* message;  // null: no message
  } cases[] = {
      {"/nonexistent/NoSuchService", nullptr},
      {fakePath("initializeService"), "3:Failed to get pointer to initialize function.\n"},
      {fakePath("shutdownService"), "3:Failed to get pointer to shutdownService function.\n"},
      {fakePath("negotiate"), "3:Failed to get pointer to negotiate function.\n"},
      {fakePath("driveIdle"), "3:Failed to get pointer to driveIdle function.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    TestSpec* host = new TestSpec(false);
    auto* conn = new SharedObjectConnection();
    MessageCapture messages;
    EXPECT_FALSE(conn->open(c.library.c_str(), "Fake", host));
    std::vector<std::string> expected;
    if (c.message) expected.push_back(c.message);
    EXPECT_EQ(MessageCapture::lines(), expected);
    // Nothing was started: no transport, no id, nothing registered.
    EXPECT_EQ(conn->getTransport(), nullptr);
    EXPECT_EQ(conn->getConnectionId(), 0);
    EXPECT_EQ(countConnections(), 0);
    EXPECT_EQ(host->getNumRefs(), 2);
    delete conn;
    EXPECT_EQ(host->getNumRefs(), 1);
    host->removeRef();
  }
  // Refused arguments.
  SharedObjectConnection conn;
  EXPECT_FALSE(conn.open(nullptr, "Fake", nullptr));
}

TEST(SharedObjectPair, EachEndPullsTheOther) {
  STPTransport *a = nullptr, *b = nullptr;
  EXPECT_FALSE(makeSharedObjectPair(&a, nullptr));
  EXPECT_FALSE(linkSharedObjectPair(nullptr, nullptr));
  ASSERT_TRUE(makeSharedObjectPair(&a, &b));
  EXPECT_TRUE(a->isSharedObject() && a->isConnected());
  EXPECT_TRUE(b->isSharedObject() && b->isConnected());
  STPMessage* m = a->newMessage(5, 6, STP_TYPE_BINARY, 0, STP_FLAG_ONE_WAY);
  m->putU32(0, 1);
  STPStatus st;
  // No delivery function: the send leaves the bytes for b to pull.
  EXPECT_NE(a->sendMessage(m, nullptr, &st), 0u);
  delete m;
  EXPECT_GT(a->pendingOutput(), 0);
  EXPECT_TRUE(b->hasInput());
  EXPECT_FALSE(a->hasInput());
  b->serviceOnce(10000, &st);  // returns at once in this mode
  EXPECT_EQ(a->pendingOutput(), 0);
  EXPECT_EQ(b->countUnclaimed(), 1u);
  a->removeRef();
  b->removeRef();
}

}  // namespace
