// Service connections through the test router: a client connects to a
// provider's service by name over the router's relay and directly over
// TCP, with the provider in a process of its own (the plug-in program) and
// with both plug-ins in this process (each its own proxy and router
// connection, so that both sides can be looked at); a service in a shared
// library; connections ended from either side; the provider side's
// refusals, the negotiator, the reply failures and StartPlugin.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "gen_host.h"
#include "gen_mem.h"
#include "sr_fake_router.h"
#include "sr_listeners.h"
#include "stp_idleconn.h"
#include "stp_negotiate.h"
#include "stp_service_testutil.h"
#include "svc_factory.h"
#include "ut_idle.h"
#include "ut_osproc.h"

using srtest::Connected;
using srtest::FakeRouter;
using srtest::fieldsOf;
using srtest::json;

namespace {

// Makes the test service (Echo answers value + 1) and counts what it is told.
class EchoFactory : public ServiceFactory {
 public:
  EchoFactory(ServiceRouter_Proxy* p, const char* name) : ServiceFactory(p, name, -1) {}
  STPSpecClass* create(STPTransport* t, uint32_t localRN, uint32_t remoteRN) override {
    auto* s = new stpsvc::TestSpec(true);
    s->setTransport(t, localRN, remoteRN, 0);
    last = s;
    return s;
  }
  void serviceConnected(STPSpecClass* s) override { connected.push_back(s); }
  std::vector<STPSpecClass*> connected;
  STPSpecClass* last = nullptr;
};

// Waits of the client side: steps through the global notifier, so that
// every router connection of the process and the direct listeners are
// served, and the negotiator runs.
struct NotifierWait : IdleConnRetryHandler {
  explicit NotifierWait(STPTransport* t, int ms = 5000)
      : IdleConnRetryHandler(t, nullptr, nullptr, ms) {}
};

template <typename Cond>
bool pumpNotifierUntil(int ms, Cond cond) {
  // Bounded by the clock: a round returns early while any socket is active.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond() && std::chrono::steady_clock::now() < end) {
    IdleNotifier::getGlobal()->notifyIdle(false);
    IdleNotifier::getGlobal()->notifySocketActivity(10, true, true);
  }
  return cond();
}

std::vector<json> relayed(const std::vector<json>& recs) {
  std::vector<json> out;
  for (auto& r : recs)
    if (r.contains("relayed")) out.push_back(r);
  return out;
}

// A provider plug-in with one service bound to its RN, and a client plug-in.
struct TwoPlugins {
  FakeRouter& router;
  Connected provider;
  Connected client;
  EchoFactory factory;
  explicit TwoPlugins(FakeRouter& r, const char* service = "Echo")
      : router(r), provider(r), client(r), factory(provider.proxy, service) {
    EXPECT_TRUE(srtest::pumpUntil(provider.t(), 3000,
                                  [&] { return provider.proxy->getWaitingFactoryCount() == 0; }));
  }
  // Connects a new client object; null on failure (errors given back).
  stpsvc::TestSpec* connect(uint8_t direct, std::string* errors = nullptr,
                            const char* name = "Echo") {
    auto* spec = new stpsvc::TestSpec(false);
    NotifierWait wait(client.t());
    char* err = nullptr;
    uint8_t found = 9, accepted = 9;
    bool ok = client.proxy->requestServiceConnection(name, spec, &found, &accepted, &wait,
                                                     nullptr, 0, 0, 0, direct, &err);
    if (errors) *errors = err ? err : "";
    gen_hook_free(err);
    if (!ok) {
      spec->removeRef();
      return nullptr;
    }
    return spec;
  }
  uint32_t echo(stpsvc::TestSpec* spec, uint32_t v) {
    NotifierWait wait(client.t());
    STPStatus st;
    // Not an exclusive wait: both plug-ins share this process's delivery
    // state, and the provider must take the request inside the wait.
    return stpsvc::request(spec, "Echo", v, &st, 0x001, &wait);
  }
};

class DiedListener : public ConnectionDiedListener {
 public:
  void connectionDied(STPSpecClass* s) override { died.push_back(s); }
  std::vector<STPSpecClass*> died;
};

TEST(SRConnections, ToAProviderProcessOverTheRelayAndDirectly) {
  FakeRouter router({"--launch", SRP_PLUGIN_PATH, "--service", "Echo", "--stay"});
  ASSERT_EQ(router.waitLine("BOUND", 10000), "BOUND Echo 1000");
  Connected client(router);
  auto connect = [&](uint8_t direct) {
    auto* spec = new stpsvc::TestSpec(false);
    NotifierWait wait(client.t());
    char* err = nullptr;
    EXPECT_TRUE(client.proxy->requestServiceConnection("Echo", spec, nullptr, nullptr, &wait,
                                                       nullptr, 0, 0, 0, direct, &err));
    EXPECT_EQ(err, nullptr);
    return spec;
  };
  for (uint8_t direct : {0, 1}) {
    SCOPED_TRACE(int(direct));
    router.sync();
    stpsvc::TestSpec* spec = connect(direct);
    ASSERT_TRUE(spec->isNegotiated());
    NotifierWait wait(client.t());
    STPStatus st;
    EXPECT_EQ(stpsvc::request(spec, "Echo", 41, &st, 0x041, &wait), 42u);
    EXPECT_EQ(spec->getTransport() == client.t(), !direct);
    auto recs = router.sync();
    EXPECT_EQ(fieldsOf(recs, "ConnectionAcceptedEvent").at(0)["accept"], 1);
    // Over the relay the handshake and the round trip pass the router; a
    // direct connection sends it nothing of the service.
    if (direct)
      EXPECT_TRUE(relayed(recs).empty());
    else
      EXPECT_GE(relayed(recs).size(), 4u);
    EXPECT_TRUE(client.proxy->dropServiceConnection(spec, &wait, 0));
    EXPECT_EQ(fieldsOf(router.sync(client.t()), "DropServiceConnection").size(), 1u);
    spec->removeRef();
  }
  // The other side ends a connection: the router tells the client.
  stpsvc::TestSpec* spec = connect(0);
  DiedListener died;
  client.proxy->addConnectionDiedListener(&died);
  router.command(json{{"send", "ConnectionDroppedEvent"},
                      {"plugin", client.proxy->getPluginId()},
                      {"fields",
                       {{"serviceRN", spec->getLocalRN()}, {"remoteRN", spec->getRemoteRN()}}}});
  EXPECT_TRUE(srtest::pumpUntil(client.t(), 3000, [&] { return spec->isDisconnected(); }));
  EXPECT_EQ(died.died, std::vector<STPSpecClass*>{spec});
  EXPECT_EQ(client.proxy->getEstablishedCount(), 0);
  auto release = fieldsOf(router.sync(client.t()), "ReleaseRN");
  ASSERT_EQ(release.size(), 1u);
  EXPECT_EQ(release[0]["rn"], spec->getLocalRN());
  client.proxy->removeConnectionDiedListener(&died);
  spec->removeRef();
}

TEST(SRConnections, ByNameOverTheRelayAndDroppedFromEitherSide) {
  FakeRouter router;
  TwoPlugins two(router);
  DiedListener clientDied, providerDied;
  two.client.proxy->addConnectionDiedListener(&clientDied);
  two.provider.proxy->addConnectionDiedListener(&providerDied);

  stpsvc::TestSpec* spec = two.connect(0);
  ASSERT_NE(spec, nullptr);
  EXPECT_TRUE(spec->isNegotiated());
  EXPECT_EQ(spec->getTransport(), two.client.t());
  EXPECT_EQ(two.echo(spec, 41), 42u);
  EXPECT_EQ(two.client.proxy->getEstablishedCount(), 1);
  EXPECT_EQ(two.client.proxy->getPluginIdForService(spec), two.provider.proxy->getPluginId());
  EXPECT_EQ(two.client.proxy->getServiceForPlugin(two.provider.proxy->getPluginId()), spec);
  EXPECT_TRUE(two.client.proxy->isOutgoingConnection(spec));

  // The provider's record moved to established once the handshake ended.
  ServiceRouter_Proxy* prov = two.provider.proxy;
  ASSERT_TRUE(pumpNotifierUntil(2000, [&] { return prov->getAcceptedConnections() == 1; }));
  EXPECT_EQ(prov->getEstablishedCount(), 1);
  EXPECT_EQ(prov->getPendingCount(), 0);
  EXPECT_TRUE(prov->getHadServiceConnection());
  ASSERT_EQ(two.factory.connected.size(), 1u);
  STPSpecClass* served = two.factory.connected[0];
  EXPECT_FALSE(prov->isOutgoingConnection(served));

  auto recs = router.sync();
  auto asked = fieldsOf(recs, "RequestServiceConnection");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["client_cookie"], 0);
  EXPECT_EQ(asked[0]["serviceName"], "Echo");
  EXPECT_EQ(asked[0]["providingPluginID"], 0xFFFFFFFFu);
  EXPECT_EQ(asked[0]["direct_connect_port"], 0xFFFFFFFFu);
  EXPECT_EQ(asked[0]["name_value_pairs"]["data"][0], "cwd");
  auto accepted = fieldsOf(recs, "ConnectionAcceptedEvent");
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(accepted[0]["accept"], 1);
  // The handshake and the round trip went through the relay.
  EXPECT_GE(relayed(recs).size(), 4u);

  // The client ends it: the provider hears of it from the router.
  spec->incrementBusy();
  EXPECT_FALSE(two.client.proxy->dropServiceConnection(spec, two.client.rt, 0));
  EXPECT_TRUE(FakeRouter::named(router.sync(two.client.t()), "DropServiceConnection").empty());
  spec->decrementBusy();
  EXPECT_TRUE(two.client.proxy->dropServiceConnection(spec, two.client.rt, 0));
  EXPECT_TRUE(spec->isDisconnected());
  EXPECT_EQ(clientDied.died, std::vector<STPSpecClass*>{spec});
  EXPECT_EQ(two.client.proxy->getEstablishedCount(), 0);
  ASSERT_TRUE(pumpNotifierUntil(2000, [&] { return prov->getEstablishedCount() == 0; }));
  EXPECT_EQ(prov->getAcceptedConnections(), 0);
  EXPECT_EQ(providerDied.died.size(), 1u);
  recs = two.router.sync(two.client.t());
  auto drop = fieldsOf(recs, "DropServiceConnection");
  ASSERT_EQ(drop.size(), 1u);
  EXPECT_EQ(drop[0]["localRN"], spec->getLocalRN());
  EXPECT_EQ(drop[0]["serviceRN"], spec->getRemoteRN());
  auto release = fieldsOf(recs, "ReleaseRN");
  ASSERT_EQ(release.size(), 1u);
  EXPECT_EQ(release[0]["rn"], spec->getLocalRN());
  spec->removeRef();

  // The second request has cookie 1; this time the provider ends it, and
  // the client releases its RN.
  spec = two.connect(0);
  ASSERT_NE(spec, nullptr);
  ASSERT_TRUE(pumpNotifierUntil(2000, [&] { return prov->getAcceptedConnections() == 1; }));
  served = two.factory.connected.back();
  EXPECT_TRUE(prov->dropServiceConnection(served, two.provider.rt, 0));
  EXPECT_EQ(prov->getAcceptedConnections(), 0);
  ASSERT_TRUE(pumpNotifierUntil(2000, [&] { return spec->isDisconnected(); }));
  EXPECT_EQ(two.client.proxy->getEstablishedCount(), 0);
  EXPECT_EQ(clientDied.died.size(), 2u);
  recs = router.sync(two.client.t());
  EXPECT_EQ(fieldsOf(recs, "RequestServiceConnection")[0]["client_cookie"], 1);
  EXPECT_EQ(fieldsOf(recs, "ReleaseRN").size(), 1u);  // the client's, not the provider's
  spec->removeRef();
  two.client.proxy->removeConnectionDiedListener(&clientDied);
  two.provider.proxy->removeConnectionDiedListener(&providerDied);
}

TEST(SRConnections, DirectlyOverTcpWithoutServicePacketsThroughTheRouter) {
  FakeRouter router;
  TwoPlugins two(router);
  auto* clientLog = new srtest::LineLog();
  two.client.proxy->setLog(clientLog);
  router.sync();
  stpsvc::TestSpec* spec = two.connect(1);
  ASSERT_NE(spec, nullptr);
  EXPECT_NE(spec->getTransport(), two.client.t());
  EXPECT_EQ(two.echo(spec, 7), 8u);
  EXPECT_TRUE(clientLog->has("Accepted direct connection.\n"));
  ServiceRouter_Proxy* prov = two.provider.proxy;
  ASSERT_TRUE(pumpNotifierUntil(2000, [&] { return prov->getAcceptedConnections() == 1; }));
  EXPECT_NE(two.factory.connected[0]->getTransport(), two.provider.t());

  auto recs = router.sync();
  auto asked = fieldsOf(recs, "RequestServiceConnection");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["direct_connect"], 1);
  EXPECT_GT(asked[0]["direct_connect_port"].get<uint32_t>(), 0u);
  EXPECT_LT(asked[0]["direct_connect_port"].get<uint32_t>(), 65536u);
  EXPECT_TRUE(relayed(recs).empty());

  // Dropping closes the direct connection on both sides.
  STPTransport* direct = spec->getTransport();
  EXPECT_TRUE(two.client.proxy->dropServiceConnection(spec, two.client.rt, 0));
  EXPECT_TRUE(direct->isDown());
  ASSERT_TRUE(pumpNotifierUntil(2000, [&] { return prov->getEstablishedCount() == 0; }));
  spec->removeRef();

  // A provider that never connects directly: the router carries it.
  router.command(json{{"set", {{"no_direct", true}}}});
  router.sync();
  spec = two.connect(1);
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->getTransport(), two.client.t());
  EXPECT_EQ(two.echo(spec, 1), 2u);
  EXPECT_FALSE(relayed(router.sync()).empty());
  EXPECT_TRUE(two.client.proxy->dropServiceConnection(spec, two.client.rt, 0));
  spec->removeRef();
}

TEST(SRConnections, ServiceInASharedLibrary) {
  FakeRouter router;
  Connected c(router);
  c.router.command(json{{"set",
                         {{"connection_reply",
                           {{"wasFound", 1}, {"is_shared_object", 1}, {"wasAccepted", 0},
                            {"shared_object_name", ECHO_SERVICE_PATH}}}}}});
  c.recs();
  auto* spec = new stpsvc::TestSpec(false);
  char* err = nullptr;
  uint8_t found = 0, accepted = 9;
  ASSERT_TRUE(c.proxy->requestServiceConnection("EchoService_so", spec, &found, &accepted, c.rt,
                                                nullptr, 0, 0, 0, 0, &err));
  EXPECT_EQ(found, 1);
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(err, nullptr);
  EXPECT_TRUE(spec->getTransport()->isSharedObject());
  EXPECT_EQ(c.proxy->getPluginIdForService(spec), -1);
  STPStatus st;
  EXPECT_EQ(stpsvc::request(spec, "Echo", 10, &st), 11u);  // through the host's HostAdd
  EXPECT_TRUE(c.proxy->dropServiceConnection(spec, c.rt, 0));
  spec->removeRef();

  c.router.command(json{{"set",
                         {{"connection_reply",
                           {{"wasFound", 1}, {"is_shared_object", 1},
                            {"shared_object_name", "/nonexistent/lib"}}}}}});
  c.recs();
  spec = new stpsvc::TestSpec(false);
  srtest::MessageCapture messages;
  EXPECT_FALSE(c.proxy->requestServiceConnection("EchoService_so", spec, nullptr, nullptr, c.rt,
                                                 nullptr, 0, 0, 0, 0, &err));
  EXPECT_STREQ(err, "Unable to setup connection to shared object service.");
  gen_hook_free(err);
  bool said = false;
  for (auto& m : messages.got())
    said |= m == "Unable to setup connection to shared object service.\n";
  EXPECT_TRUE(said);
  EXPECT_EQ(c.proxy->getEstablishedCount(), 0);
  spec->removeRef();
}

// One plug-in with its service "Mine" bound to its RN.
struct OwnService : testing::Test {
  FakeRouter router;
  Connected c{router};
  EchoFactory factory{c.proxy, "Mine"};
  void SetUp() override {
    ASSERT_TRUE(srtest::pumpUntil(c.t(), 3000,
                                  [&] { return c.proxy->getWaitingFactoryCount() == 0; }));
    c.recs();
  }
};

TEST_F(OwnService, RequestedByItselfNegotiatedLocally) {
  auto* spec = new stpsvc::TestSpec(false);
  ASSERT_TRUE(c.proxy->requestServiceConnection("Mine", spec, nullptr, nullptr, c.rt, nullptr, 0,
                                                0, 0, 0, nullptr));
  EXPECT_TRUE(spec->isNegotiated());
  EXPECT_EQ(c.proxy->getAcceptedConnections(), 1);
  EXPECT_EQ(c.proxy->getEstablishedCount(), 2);  // both ends
  EXPECT_EQ(factory.connected.size(), 1u);
  auto recs = c.recs();
  // No handshake on the wire.
  EXPECT_TRUE(relayed(recs).empty());
  EXPECT_TRUE(FakeRouter::named(recs, "CTL_MID_NEGOTIATE").empty());
  EXPECT_EQ(c.proxy->getPluginIdForService(spec), c.proxy->getPluginId());
  EXPECT_TRUE(c.proxy->dropServiceConnection(spec, c.rt, 0));
  ASSERT_TRUE(srtest::pumpUntil(c.t(), 2000, [&] { return c.proxy->getEstablishedCount() == 0; }));
  EXPECT_EQ(c.proxy->getAcceptedConnections(), 0);
  spec->removeRef();
}

TEST_F(OwnService, RequestsItRefuses) {
  struct Case {
    int32_t requester;
    int32_t rn;
  };
  auto acceptedAnswer = [&] {
    std::vector<json> acc;
    EXPECT_TRUE(srtest::pumpUntil(c.t(), 2000, [&] {
      auto got = fieldsOf(router.sync(c.t()), "ConnectionAcceptedEvent");
      acc.insert(acc.end(), got.begin(), got.end());
      return !acc.empty();
    }));
    return acc.empty() ? json() : acc[0];
  };
  // An RN without a factory, a requester the router does not know, and a
  // direct connection that cannot be made.
  std::vector<json> requests = {
      {{"requesting_plugin_id", 7}, {"serviceRN", 4242}, {"remoteRN", 77}},
      {{"requesting_plugin_id", -1}, {"serviceRN", 1000}, {"remoteRN", 77}},
      {{"requesting_plugin_id", 7}, {"serviceRN", 1000}, {"remoteRN", 77},
       {"direct_connect", 1}, {"direct_connect_port", 1}, {"direct_connect_addr", "127.0.0.1"}},
  };
  for (const json& fields : requests) {
    SCOPED_TRACE(fields.dump());
    router.command(json{{"send", "ConnectionRequestedEvent"}, {"fields", fields}});
    json answer = acceptedAnswer();
    EXPECT_EQ(answer["accept"], 0);
    EXPECT_EQ(answer["remoteRN"], 77);
    EXPECT_EQ(c.proxy->getNumServiceConnections(), 0);
    EXPECT_EQ(factory.last, nullptr);
  }
}

// A retry handler that marks the proxy down at its first step.
struct MarksDown : TimeoutSTPRetryHandler {
  MarksDown(STPTransport* t, ServiceRouter_Proxy* p) : TimeoutSTPRetryHandler(t, 3000), p(p) {}
  void waitStep() override { p->markDisconnected(); }
  ServiceRouter_Proxy* p;
};

// The hex text of a packet header from the router (RN 1) to the plug-in's
// proxy (RN 2) with the given lengths.
std::string headerHex(uint32_t headerLength, uint32_t bodyLength) {
  uint32_t words[11] = {headerLength, bodyLength, 1, 2, 2, 0, 15, 0, 2, 0x10001, 1};
  std::string hex;
  char b[3];
  for (uint32_t w : words)
    for (int i = 0; i < 4; i++) {
      std::snprintf(b, sizeof b, "%02x", (w >> (8 * i)) & 0xFF);
      hex += b;
    }
  return hex;
}

TEST(SRConnections, RepliesThatGiveNoConnection) {
  struct Case {
    const char* what;
    json config;       // set before the request
    int retryMs;       // the wait's limit
    bool marksDown;    // the wait sees the proxy marked down
    std::string errors;
    int found, accepted;
    int repliesLeft;
  };
  std::vector<Case> cases = {
      {"refused",
       {{"connection_reply", {{"wasFound", 1}, {"wasAccepted", 0}, {"error_msg", "no"}}}}, 3000,
       false, "no", 1, 0, 0},
      {"not found", json::object(), 3000, false, "Service Nowhere not found.", 0, 0, 0},
      {"another cookie",
       {{"connection_reply", {{"wasFound", 1}, {"wasAccepted", 1}, {"client_cookie", 99}}}}, 300,
       false, "Timed out while waiting for connection.", 0, 0, 1},
      {"never answers", {{"silent", true}}, 300, false, "Timed out while waiting for connection.",
       0, 0, 0},
      {"router closes", {{"on_service_request", {{"close", true}}}}, 3000, false,
       "Transport died while waiting for connection.", 0, 0, 0},
      {"closes mid-message",
       {{"on_service_request", {{"raw", headerHex(44, 256).substr(0, 40)}, {"close", true}}}},
       3000, false, "Transport died while waiting for connection.", 0, 0, 0},
      {"malformed header", {{"on_service_request", {{"raw", headerHex(7, 0)}}}}, 3000, false,
       "Transport died while waiting for connection.", 0, 0, 0},
      // A body of nearly 2 GiB is refused from its header, before any of
      // it is waited for or allocated.
      {"endless body", {{"on_service_request", {{"raw", headerHex(44, 0x7FFFFFF0) + "0000"}}}},
       3000, false, "Transport died while waiting for connection.", 0, 0, 0},
      {"marked down", {{"silent", true}}, 3000, true,
       "Connection was marked down while waiting for connection.", 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    FakeRouter router({}, k.config);
    Connected c(router);
    auto* spec = new stpsvc::TestSpec(false);
    char* err = nullptr;
    uint8_t found = 9, accepted = 9;
    srtest::ShortStepRetryHandler timed(c.t(), k.retryMs);
    MarksDown down(c.t(), c.proxy);
    RetryHandler* rt = k.marksDown ? static_cast<RetryHandler*>(&down) : &timed;
    EXPECT_FALSE(c.proxy->requestServiceConnection("Nowhere", spec, &found, &accepted, rt,
                                                   nullptr, 0, 0, 0, 0, &err));
    EXPECT_STREQ(err ? err : "(null)", k.errors.c_str());
    EXPECT_EQ(found, k.found);
    EXPECT_EQ(accepted, k.accepted);
    EXPECT_EQ(c.proxy->getConnectionReplyCount(), k.repliesLeft);
    EXPECT_EQ(c.proxy->getNumServiceConnections(), 0);
    gen_hook_free(err);
    spec->removeRef();
    if (k.marksDown) c.proxy->markDisconnected();
  }
}

// An accepted connection whose handshake nobody answers: without a retry
// handler of the caller's the proxy's default limit ends the handshake; a
// drop of the connection while it runs, or the router closing the proxy's
// connection, ends it at once with its reason.  The router ends itself
// after 12 s, so that a wait without end fails late instead of hanging.
TEST(SRConnections, TheHandshakeOfAnAcceptedConnectionIsBounded) {
  const json accepted = {{"wasFound", 1},   {"wasAccepted", 1}, {"localRN", 900},
                         {"serviceRN", 901}, {"plugin_id", 9},   {"plugin_pid", 0}};
  struct Case {
    const char* what;
    const char* unrouted;  // what the router does with the client's handshake
    int limitMs;           // the proxy's default limit
    int atLeastMs;
    std::string errors;
    bool released;  // the client's RN was given back
  };
  const Case cases[] = {
      {"silent", nullptr, 400, 350, STP_TEXT_NEGOTIATE_TIMEOUT, false},
      {"dropped", "drop", 20000, 0, STP_TEXT_AWAIT_DOWN, true},
      {"router closes", "close", 20000, 0, "[handleRead]: peer has closed connection", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ServiceRouter_Proxy::setDefaultWaitLimit(k.limitMs);
    json config = {{"connection_reply", accepted}};
    if (k.unrouted) config["unrouted"] = k.unrouted;
    FakeRouter router({"--lifetime", "12"}, config);
    auto* p = new ServiceRouter_Proxy();
    ASSERT_TRUE(p->connectToSpecifiedRouter(1, "127.0.0.1", router.port(), nullptr));
    router.sync(p->getTransport());
    auto* spec = new stpsvc::TestSpec(false);
    char* err = nullptr;
    uint8_t found = 9, acc = 9;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(p->requestServiceConnection("Echo", spec, &found, &acc, nullptr, nullptr, 0, 0,
                                             0, 0, &err));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(k.atLeastMs));
    EXPECT_LT(waited, std::chrono::milliseconds(5000));
    std::printf("%s: ended after %lld ms\n", k.what,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    EXPECT_STREQ(err ? err : "(null)", k.errors.c_str());
    EXPECT_EQ(found, 1);
    EXPECT_EQ(acc, 1);
    EXPECT_EQ(p->getNumServiceConnections(), 0);
    if (k.released) {
      EXPECT_TRUE(spec->isDisconnected());
      std::vector<json> released = fieldsOf(router.sync(p->getTransport()), "ReleaseRN");
      ASSERT_EQ(released.size(), 1u);
      EXPECT_EQ(released[0]["rn"], 900);
    }
    gen_hook_free(err);
    spec->removeRef();
    p->removeRef();
  }
  ServiceRouter_Proxy::setDefaultWaitLimit(ServiceRouter_Proxy::kDefaultWaitLimitMs);
}

TEST(SRConnections, WithoutRetryHandlerADirectRequestIsRefused) {
  FakeRouter router;
  Connected c(router);
  c.recs();
  auto* spec = new stpsvc::TestSpec(false);
  EXPECT_FALSE(c.proxy->requestServiceConnection("Echo", spec, nullptr, nullptr, nullptr, nullptr,
                                                 0, 0, 0, 1, nullptr));
  EXPECT_FALSE(c.proxy->requestServiceConnectionFromPlugin("Echo", spec, 5, nullptr, 1, nullptr));
  EXPECT_TRUE(FakeRouter::named(c.recs(), "RequestServiceConnection").empty());
  spec->removeRef();
}

TEST(SRConnections, FromAGivenPlugin) {
  FakeRouter router;
  TwoPlugins two(router);
  auto* spec = new stpsvc::TestSpec(false);
  NotifierWait wait(two.client.t());
  char* err = nullptr;
  // The client itself has no such service.
  EXPECT_FALSE(two.client.proxy->requestServiceConnectionFromPlugin(
      "Echo", spec, two.client.proxy->getPluginId(), &wait, 0, &err));
  EXPECT_STREQ(err, "Service Echo not found.");
  gen_hook_free(err);
  EXPECT_TRUE(two.client.proxy->requestServiceConnectionFromPlugin(
      "Echo", spec, two.provider.proxy->getPluginId(), &wait, 0, &err));
  EXPECT_EQ(two.echo(spec, 2), 3u);
  auto asked = fieldsOf(router.sync(two.client.t()), "RequestServiceConnection");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1]["providingPluginID"], two.provider.proxy->getPluginId());
  EXPECT_EQ(asked[1]["client_cookie"], 1);
  EXPECT_TRUE(two.client.proxy->dropServiceConnection(spec, two.client.rt, 0));
  spec->removeRef();
}

// ---------------------------------------------------------------------------
// The negotiator and the retry handler of a connection, without a router

struct LinkedServices {
  stpsvc::LinkedPair pair;
  stpsvc::TestSpec* a = new stpsvc::TestSpec(true);
  stpsvc::TestSpec* b = new stpsvc::TestSpec(true);
  LinkedServices() {
    a->setTransport(pair.a, 2, 1, 0);
    b->setTransport(pair.b, 2, 1, 0);
  }
};

class CountingFactory : public ServiceFactory {
 public:
  CountingFactory() : ServiceFactory("Counted", -1, false) {}
  STPSpecClass* create(STPTransport*, uint32_t, uint32_t) override { return nullptr; }
  void serviceConnected(STPSpecClass* s) override { connected.push_back(s); }
  std::vector<STPSpecClass*> connected;
};

TEST(SRNegotiator, MovesFinishedHandshakesAndReportsDroppedOnes) {
  auto* proxy = new ServiceRouter_Proxy();
  CountingFactory factory;
  LinkedServices s;
  Negotiator& n = *proxy->getNegotiator();
  proxy->addPendingConnection(s.a, 7, 1, nullptr);
  proxy->addPendingConnection(s.b, 8, 1, nullptr);
  n.add(s.a, 7, &factory);  // the entries take the creation references
  n.add(s.b, 8, &factory);
  EXPECT_TRUE(n.isIdling());

  s.a->negotiateLocal(nullptr, nullptr);
  IdleNotifier::getGlobal()->notifyIdle(true);  // not during waits
  EXPECT_EQ(n.pendingCount(), 2);
  IdleNotifier::getGlobal()->notifyIdle(false);
  EXPECT_EQ(n.pendingCount(), 1);
  EXPECT_EQ(factory.connected, std::vector<STPSpecClass*>{s.a});
  EXPECT_EQ(proxy->getEstablishedCount(), 1);
  EXPECT_EQ(proxy->getPendingCount(), 1);
  EXPECT_EQ(proxy->getAcceptedConnections(), 1);
  EXPECT_TRUE(n.isIdling());

  s.b->markDisconnected();
  IdleNotifier::getGlobal()->notifyIdle(false);
  EXPECT_EQ(n.pendingCount(), 0);
  EXPECT_EQ(factory.connected.size(), 2u);
  EXPECT_EQ(proxy->getPendingCount(), 0);
  EXPECT_EQ(proxy->getAcceptedConnections(), 1);
  EXPECT_TRUE(proxy->getHadServiceConnection());
  EXPECT_FALSE(n.isIdling());
  proxy->removeRef();
}

TEST(SRServiceConnRetryHandler, GivesUpOnceTheServiceIsDown) {
  LinkedServices s;
  ServiceConnRetryHandler h(s.a, 1000, s.pair.a);
  h.start();
  EXPECT_TRUE(h.retryOp());
  s.a->markDisconnected();
  EXPECT_FALSE(h.retryOp());
  h.finish();
  s.a->removeRef();
  s.b->removeRef();
}

// ---------------------------------------------------------------------------
// StartPlugin

std::string readFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The descriptors below limit this process has open (counted without
// opening one, so that the count works at the limit too).
int openDescriptors(int limit) {
  int n = 0;
  for (int fd = 0; fd < limit; fd++)
    if (fcntl(fd, F_GETFD) != -1) n++;
  return n;
}

// Lowers the soft descriptor limit for its life.
struct DescriptorLimit {
  rlimit saved{};
  explicit DescriptorLimit(rlim_t soft) {
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit lower = saved;
    lower.rlim_cur = soft;
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lower), 0);
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved); }
};

// More plug-ins than the descriptor limit allows are started and end one
// after the other: each one, once reaped, holds no descriptor, while the
// proxy keeps its name and its exit status; the plug-in can still open a
// connection afterwards.
TEST(SRStartPlugin, EndedPluginsHoldNoDescriptors) {
  FakeRouter router;
  Connected c(router);
  int highest = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) highest = std::max(highest, std::atoi(e->d_name));
    closedir(d);
  }
  const rlim_t limit = rlim_t(highest) + 1 + 16;
  const int starts = int(limit) + 8;
  std::vector<int32_t> handles;
  {
    DescriptorLimit lowered(limit);
    const int before = openDescriptors(int(limit));
    std::vector<std::string> words = {"/bin/sh", "-c", "exit 3", "a", "b", "c", "d"};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    for (int i = 0; i < starts; i++) {
      c.proxy->StartPlugin(SRStringList{int32_t(argv.size()), argv.data()}, 40 + i, nullptr,
                           SRStringList{0, nullptr});
      STPVector<uint32_t> kept = c.proxy->getChildPids();
      ASSERT_EQ(kept.size(), size_t(i + 1));
      int32_t h = int32_t(kept.back());
      ASSERT_EQ(ut_proc_wait(h, 10000), UT_WAIT_OBJECT_0) << "start " << i;
      handles.push_back(h);
    }
    EXPECT_EQ(openDescriptors(int(limit)), before);
    auto* later = new ServiceRouter_Proxy();
    EXPECT_TRUE(later->connectToSpecifiedRouter(1, "127.0.0.1", router.port(), nullptr));
    later->disconnectFromRouter(nullptr);
    later->removeRef();
  }
  EXPECT_TRUE(FakeRouter::named(router.sync(c.t()), "StartPluginEvent").empty());
  std::set<int32_t> distinct(handles.begin(), handles.end());
  EXPECT_EQ(distinct.size(), handles.size());
  for (int32_t h : handles) {
    EXPECT_STREQ(c.proxy->getChildName(h), "sh");
    int32_t code = -1;
    EXPECT_TRUE(ut_proc_exit_code(h, &code));
    EXPECT_EQ(code, 3);
  }
}

TEST(SRStartPlugin, StartsAProgramInItsDirectoryWithItsVariables) {
  FakeRouter router;
  Connected c(router);
  c.recs();
  std::string dir = router.dir() + "/work";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::string marker = router.dir() + "/marker";
  unsetenv("SR_START_A");
  setenv("SR_START_B", "before", 1);
  std::string here = gen_getcwd();
  // The script writes where it ran and what it saw, then renames the file
  // into place, so that a whole file means a finished child.
  std::string script = "pwd > '" + marker + ".tmp'; echo \"$SR_START_A|$SR_START_B\" >> '" +
                       marker + ".tmp'; mv '" + marker + ".tmp' '" + marker + "'";
  struct Case {
    const char* what;
    json args;
    json envs;
    const char* failure;  // the StartPluginEvent text, or null: started
    const char* seen;     // the variables the child saw
  };
  std::vector<Case> cases = {
      {"six words", {"/bin/sh", "-c", script, "a", "b", "c"}, json::array(),
       "Invalid arguments specified when attempting to launch plugin.", nullptr},
      {"no such program", {"/nonexistent/prog", "1", "2", "3", "4", "5", "6"}, json::array(),
       "Unable to launch plugin.", nullptr},
      {"variables set", {"/bin/sh", "-c", script, "a", "b", "c", "d"},
       {"SR_START_A", "one", "SR_START_B", "two"}, nullptr, "one|two"},
      {"odd variable words", {"/bin/sh", "-c", script, "a", "b", "c", "d"},
       {"SR_START_A", "one", "SR_START_B"}, nullptr, "|before"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    unlink(marker.c_str());
    router.command(json{{"send", "StartPlugin"},
                        {"fields", {{"args", k.args}, {"cookie", 31}, {"working_dir", dir},
                                    {"envs", k.envs}}}});
    if (k.failure) {
      std::vector<json> ev;
      ASSERT_TRUE(srtest::pumpUntil(c.t(), 3000, [&] {
        auto got = fieldsOf(router.sync(c.t()), "StartPluginEvent");
        ev.insert(ev.end(), got.begin(), got.end());
        return !ev.empty();
      }));
      EXPECT_EQ(ev[0]["cookie"], 31);
      EXPECT_EQ(ev[0]["success"], 0);
      EXPECT_EQ(ev[0]["error_message"], k.failure);
    } else {
      struct stat sb;
      ASSERT_TRUE(srtest::pumpUntil(c.t(), 5000, [&] { return stat(marker.c_str(), &sb) == 0; }));
      EXPECT_EQ(readFile(marker), dir + "\n" + k.seen + "\n");
      // Nothing is sent on success: the started plug-in reports itself.
      EXPECT_TRUE(FakeRouter::named(router.sync(c.t()), "StartPluginEvent").empty());
    }
    // This process's directory and variables are as before.
    EXPECT_EQ(std::string(gen_getcwd()), here);
    EXPECT_EQ(getenv("SR_START_A"), nullptr);
    EXPECT_STREQ(getenv("SR_START_B"), "before");
  }
  EXPECT_EQ(c.proxy->getChildPids().size(), 2u);
  unsetenv("SR_START_B");
  // The started programs have ended; the notifier's passes (which serve
  // the plug-in's event loop) reap them while the proxy still keeps them.
  std::vector<int> pids;
  for (uint32_t h : c.proxy->getChildPids()) pids.push_back(ut_proc_pid(int32_t(h)));
  auto anyLeft = [&] {
    for (int pid : pids)
      if (pid > 0 && kill(pid, 0) == 0) return true;
    return false;
  };
  for (int i = 0; i < 50 && anyLeft(); i++)
    IdleNotifier::getGlobal()->notifySocketActivity(100, true, true);
  EXPECT_FALSE(anyLeft());
}

}  // namespace
