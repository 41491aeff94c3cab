// The in-process entry called directly: handles and the registry, the
// handshake, driveIdle, reference counts and the failure paths.  The host
// end here is a transport and service object of this library; the host
// that loads a built library through dlopen is in host/.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "child.h"
#include "stp_service_testutil.h"
#include "svc_factory.h"
#include "svc_inprocess.h"

namespace {

using namespace stpsvc;

class TestFactory : public ServiceFactory {
 public:
  TestFactory() : ServiceFactory("TestService_so", -1, true) {}
  STPSpecClass* create(STPTransport* t, uint32_t localRN, uint32_t remoteRN) override {
    TestSpec* s = new TestSpec(true);
    s->setTransport(t, localRN, remoteRN, 0);
    lastService = s;
    return s;
  }
  TestSpec* lastService = nullptr;
};

// Registered from a static initialiser, as a service library does.
TestFactory g_factory;

// The host's delivery function: counts, and pulls only when eager.
bool g_eager = true;
int g_deliverCalls = 0;
void hostDeliver(int id) {
  g_deliverCalls++;
  if (g_eager) STPTransport::deliverById(id);
}
std::vector<int> g_idleCookies;
void hostIdle(int cookie) { g_idleCookies.push_back(cookie); }

struct Host {
  STPTransport* t = new STPTransport(1024);
  TestSpec* spec = new TestSpec(false);
  int handle = -1;
  int *ss = nullptr, *sl = nullptr, *sc = nullptr;
  unsigned char** sd = nullptr;
  void (*sdel)(int) = nullptr;
  int sid = 0;

  Host() {
    g_eager = true;
    g_deliverCalls = 0;
    g_idleCookies.clear();
  }
  ~Host() {
    spec->removeRef();
    t->removeRef();
  }
  int start(const char* name = "TestService_so", int cookie = 77) {
    int32_t *hs, *hl, *hc;
    uint8_t** hd;
    t->getOutputFields(&hs, &hl, &hc, &hd);
    STPDeliverFn fn;
    int32_t id;
    t->getDeliveryEntry(&fn, &id);
    handle = initializeService(name, hs, hl, hc, hd, hostDeliver, id, &ss, &sl, &sc, &sd,
                               &sdel, &sid, hostIdle, cookie, "/opt/vek/bin/testhost");
    if (handle != -1) {
      t->setSharedObjectPeer(true, ss, sl, sc, sd, sdel, sid);
      spec->setTransport(t, 1, 2, 0);
    }
    return handle;
  }
  bool handshake() {
    STPStatus st;
    spec->sendNegotiate(true, nullptr, &st);
    if (!negotiate(handle)) return false;
    spec->awaitTags(nullptr, &st);
    return spec->isNegotiated();
  }
};

TEST(InProcess, UnknownNameGivesMinusOneAndClearsTheOutputs) {
  {
    Host h;
    int* sentinel = reinterpret_cast<int*>(&h);
    h.ss = h.sl = h.sc = sentinel;
    h.sid = 99;
    EXPECT_EQ(h.start("NoSuchService"), -1);
    EXPECT_EQ(h.ss, nullptr);
    EXPECT_EQ(h.sl, nullptr);
    EXPECT_EQ(h.sd, nullptr);
    EXPECT_EQ(h.sdel, nullptr);
    EXPECT_EQ(h.sid, 0);
    ASSERT_NE(HostedServiceRegistry::getGlobal(), nullptr);
    EXPECT_TRUE(HostedServiceRegistry::getGlobal()->isEmpty());
    EXPECT_EQ(h.start("testservice_so"), -1);  // names are exact
  }
  Host h;
  EXPECT_EQ(h.start(), 1);
  shutdownService(h.handle);
  EXPECT_EQ(HostedServiceRegistry::getGlobal(), nullptr);
}

TEST(InProcess, HandlesCountFromOneAgainAfterTheRegistryWent) {
  Host a, b;
  EXPECT_EQ(a.start(), 1);
  EXPECT_EQ(b.start(), 2);
  ASSERT_TRUE(b.handshake());
  shutdownService(1);
  shutdownService(7);  // not held: nothing
  STPStatus st;
  EXPECT_EQ(request(b.spec, "Echo", 41, &st), 42u) << st.text;
  EXPECT_NE(HostedServiceRegistry::getGlobal(), nullptr);
  shutdownService(2);
  EXPECT_EQ(HostedServiceRegistry::getGlobal(), nullptr);
  driveIdle(2);  // no registry: nothing
  EXPECT_EQ(negotiate(2), 0);
  Host c;
  EXPECT_EQ(c.start(), 1);
  shutdownService(1);
}

TEST(InProcess, CountsAfterCreation) {
  Host h;
  ASSERT_EQ(h.start(), 1);
  HostedServiceRegistry* r = HostedServiceRegistry::getGlobal();
  STPSpecClass* s = r->getService(1);
  ASSERT_EQ(s, g_factory.lastService);
  EXPECT_EQ(s->getNumRefs(), 1);
  EXPECT_EQ(r->getTransport(1)->getRefCount(), 2);
  EXPECT_EQ(s->getLocalRN(), 2u);
  EXPECT_EQ(s->getRemoteRN(), 1u);
  EXPECT_EQ(r->getTransport(1)->getId(), h.sid);
  EXPECT_EQ(h.sdel, &STPTransport::deliverById);
  EXPECT_TRUE(g_factory.wasCreated());
  shutdownService(1);
}

TEST(InProcess, NegotiateAnswers) {
  EXPECT_EQ(negotiate(1), 0);  // no registry
  Host h;
  ASSERT_EQ(h.start(), 1);
  EXPECT_EQ(negotiate(5), 0);  // never handed out
  EXPECT_TRUE(h.handshake());
  EXPECT_EQ(negotiate(1), 1);
  STPStatus st;
  EXPECT_EQ(request(h.spec, "Echo", 1, &st), 2u);
  EXPECT_EQ(request(h.spec, "Missing", 1, &st), ~0u);
  EXPECT_EQ(st.code, 8u);
  shutdownService(1);
}

TEST(InProcess, NegotiateWithoutTheHostsMessageEndsAfterItsLimit) {
  svc_set_negotiate_limit_ms(50);
  Host h;
  ASSERT_EQ(h.start(), 1);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(negotiate(1), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  // The service's own message did reach the host.
  EXPECT_TRUE(h.spec->isNegotiated());
  STPStatus st;
  h.spec->sendNegotiate(true, nullptr, &st);
  EXPECT_EQ(negotiate(1), 1);
  svc_set_negotiate_limit_ms(10000);
  shutdownService(1);
}

TEST(InProcess, DriveIdleServesWhatTheHostQueued) {
  Host h;
  ASSERT_EQ(h.start(), 1);
  ASSERT_TRUE(h.handshake());
  g_eager = false;  // the host collects only when it wants to

  // Queue a request without calling the service's delivery function.
  const STPMessageDesc* row = h.spec->findOutgoing("Echo");
  STPMessage* m = h.t->newMessage(1, 2, STP_TYPE_BINARY, row->id, STP_FLAG_REPLY_WANTED);
  m->putU32(HOST_VALUE, 6);
  uint32_t serial = h.t->enqueueMessage(m);
  delete m;
  EXPECT_GT(h.t->pendingOutput(), 0);
  driveIdle(9);  // not held
  EXPECT_GT(h.t->pendingOutput(), 0);
  g_idleCookies.clear();
  driveIdle(1);
  EXPECT_EQ(h.t->pendingOutput(), 0);
  EXPECT_EQ(*h.sl > 0, true);  // the reply waits in the service's area
  EXPECT_EQ(g_idleCookies, std::vector<int>{77});

  // Nothing queued by the host: no idle call, though output is pending.
  driveIdle(1);
  EXPECT_EQ(g_idleCookies, std::vector<int>{77});

  STPTransport::deliverById(h.t->getId());  // the host collects
  STPMessage* reply = h.t->takeReply(serial);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->getU32(h.spec->mapTag(HOST_VALUE)), 7u);
  delete reply;
  shutdownService(1);
}

TEST(InProcess, NotInitialisedLibraryRefuses) {
  auto r = vektest::run_in_child([] {
    svc_library_initialised = 0;
    int* out = reinterpret_cast<int*>(&out);
    int* start = out;
    int id = 5;
    int h = initializeService("TestService_so", nullptr, nullptr, nullptr, nullptr, nullptr,
                              0, &start, nullptr, nullptr, nullptr, nullptr, &id, nullptr, 0,
                              "x");
    _exit((h == -1 && start == nullptr && id == 0 && !HostedServiceRegistry::getGlobal()) ? 0 : 1);
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find("error: _init not called in shared object.\n"), std::string::npos)
      << r.err;
}

}  // namespace
