// Joining the router, in-process: the option tests on argument vectors,
// the router's location, the shutdown request and a private router start.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "sr_fake_router.h"
#include "ut_idle.h"

using srtest::Connected;
using srtest::FakeRouter;
using srtest::json;

namespace {

struct OptionCase {
  std::vector<std::string> argv;
  int index;
  bool isOption;
  int words;
};

TEST(SRConnect, IsOptionTable) {
  const OptionCase cases[] = {
      {{"-sr_zone", "z"}, 0, true, 2},
      {{"-sr_zone"}, 0, false, 0},  // needs its argument
      {{"x", "-sr_new"}, 1, true, 1},
      {{"-sr_log_full_message"}, 0, false, 0},  // one word, yet needs a follower
      {{"-sr_log_full_message", "x"}, 0, true, 1},
      {{"-connect_servicerouter", "9"}, 0, true, 2},
      {{"-sr_debug_startup"}, 0, true, 1},
      {{"-SR_NEW"}, 0, false, 0},
      {{"-sr_news"}, 0, false, 0},
      {{"-sr_new"}, 1, false, 0},   // beyond the vector
      {{"-sr_new"}, -1, false, 0},
      {{}, 0, false, 0},
  };
  for (const OptionCase& c : cases) {
    std::vector<std::string> words = c.argv;
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int32_t n = -7;
    SCOPED_TRACE(words.empty() ? std::string("(empty)") : words[0]);
    EXPECT_EQ(ServiceRouter_Proxy::isOption(int32_t(words.size()), argv.data(), c.index, &n),
              c.isOption);
    EXPECT_EQ(n, c.isOption ? c.words : -7);
  }
  EXPECT_FALSE(ServiceRouter_Proxy::isOption(1, nullptr, 0, nullptr));
}

TEST(SRConnect, HasConnectOptionTable) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"prog", "-connect_servicerouter", "9"}, true},
      {{"-sr_connect_servicerouter_host", "h"}, true},  // word 0 counts too
      {{"prog", "-sr_connect_servicerouter_port", "9", "x"}, true},
      {{"prog", "x", "-sr_connect_servicerouter_port"}, false},  // the last word
      {{"prog", "-sr_zone", "z"}, false},
      {{}, false},
  };
  for (auto& [words0, want] : cases) {
    std::vector<std::string> words = words0;
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    EXPECT_EQ(ServiceRouter_Proxy::hasConnectOption(int32_t(words.size()), argv.data()), want);
  }
  EXPECT_FALSE(ServiceRouter_Proxy::hasConnectOption(3, nullptr));
}

// Asked of the router once; after that, and with a host given by option,
// the known location is answered without a message.
TEST(SRConnect, RouterLocationAskedOnce) {
  FakeRouter router;
  Connected c(router);
  const char* host = nullptr;
  int32_t port = 0;
  ASSERT_TRUE(c.proxy->getRouterLocation(&host, &port, nullptr));
  EXPECT_STREQ(host, "127.0.0.1");
  EXPECT_EQ(host, c.proxy->getRouterHost());  // the proxy's own string
  EXPECT_EQ(port, router.port());
  EXPECT_TRUE(c.proxy->getRouterLocation(&host, &port, nullptr));
  EXPECT_EQ(srtest::fieldsOf(c.recs(), "RequestLocation").size(), 1u);

  ServiceRouter_Proxy* p = new ServiceRouter_Proxy();
  char p0[] = "prog", p1[] = "-sr_connect_servicerouter_host", p2[] = "elsewhere";
  char* argv[] = {p0, p1, p2, nullptr};
  int argc = 3;
  p->parseOptions(&argc, argv);
  EXPECT_TRUE(p->getRouterLocation(&host, &port, nullptr));
  EXPECT_STREQ(host, "elsewhere");
  EXPECT_EQ(port, 0);
  p->removeRef();
}

// A router that never answers: the wait ends with the retry handler.
TEST(SRConnect, RouterLocationWithoutAnswerFails) {
  FakeRouter router({}, json{{"silent", true}});
  Connected c(router);
  srtest::ShortStepRetryHandler rt(c.t(), 300);
  const char* host = "unchanged";
  EXPECT_FALSE(c.proxy->getRouterLocation(&host, nullptr, &rt));
  EXPECT_STREQ(host, "unchanged");
  EXPECT_EQ(srtest::fieldsOf(c.recs(), "RequestLocation").size(), 1u);
}

TEST(SRConnect, ShutdownRequestCarriesItsMessage) {
  FakeRouter router;
  Connected c(router);
  EXPECT_TRUE(c.proxy->requestShutdown("bye now"));
  auto sent = srtest::fieldsOf(c.recs(), "ShutdownNow");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["shutdown_message"], "bye now");

  // Not connected and no router to find: nothing is sent.
  ServiceRouter_Proxy* p = new ServiceRouter_Proxy();
  char p0[] = "prog", p1[] = "-sr_connect_servicerouter_port", p2[] = "1";
  char* argv[] = {p0, p1, p2, nullptr};
  int argc = 3;
  p->parseOptions(&argc, argv);
  {
    srtest::MessageCapture capture;
    EXPECT_FALSE(p->requestShutdown("bye"));
  }
  p->removeRef();
}

TEST(SRConnect, StartupMeCannotStartARouter) {
  {
    ServiceRouter_Proxy* p = new ServiceRouter_Proxy();
    srtest::MessageCapture capture;
    EXPECT_FALSE(p->startupMe(0, nullptr));
    EXPECT_EQ(srtest::MessageCapture::got(),
              (std::vector<std::string>{"A non-IDE application attempts to launch svc_router",
                                        "Unable to launch service router.\n"}));
    p->removeRef();
  }
  FakeRouter router;
  Connected c(router);
  srtest::MessageCapture capture;
  EXPECT_FALSE(c.proxy->startupMe(0, nullptr));
  EXPECT_EQ(srtest::MessageCapture::got(),
            (std::vector<std::string>{
                "Instance of ServiceRouter_Proxy already started when startupMe called.\n"}));
}

// A connection made by the caller: the proxy initialises over it, and the
// global notifier serves it from then on.
TEST(SRConnect, AttachedTransportIsServedByTheNotifier) {
  FakeRouter router({}, json{{"silent", true}});
  STPStatus st;
  auto* t = new STPTransport(4096);
  ASSERT_TRUE(t->connect("127.0.0.1", router.port(), &st));
  ServiceRouter_Proxy* p = new ServiceRouter_Proxy();
  srtest::ShortStepRetryHandler rt(t, 5000);
  ASSERT_TRUE(p->attachToTransport(1, t, &rt));
  EXPECT_EQ(p->getPluginId(), 5);
  router.command(json{{"send", "LocationEvent"}, {"fields", {{"hostname", "h"}, {"port", 3}}}});
  router.sync();
  for (int i = 0; i < 200 && !p->getRouterHost(); i++)
    IdleNotifier::getGlobal()->notifySocketActivity(10, true, true);
  EXPECT_STREQ(p->getRouterHost(), "h");
  p->disconnectFromRouter(&rt);
  p->removeRef();
  t->removeRef();
}

// A time-limited handler over the transport the proxy makes while it
// connects.
class ProxyRetry : public TimeoutSTPRetryHandler {
 public:
  ProxyRetry(ServiceRouter_Proxy* p, int ms) : TimeoutSTPRetryHandler(nullptr, ms), proxy(p) {}
  bool retryOp() override {
    transport = proxy->getTransport();
    return TimeoutSTPRetryHandler::retryOp();
  }
  void waitStep() override {
    if (transport) transport->serviceOnce(20, nullptr);
  }

 private:
  ServiceRouter_Proxy* proxy;
};

// A router that announces a packet of almost the largest size and never
// sends its body: the handshake times out, and the input area grows only
// with what really arrived.
TEST(SRConnect, AnnouncedHugePacketAllocatesNothingAhead) {
  FakeRouter router({}, json{{"misbehave", {{"at", "negotiate"}, {"do", "huge"}}}});
  ServiceRouter_Proxy* p = new ServiceRouter_Proxy();
  ProxyRetry rt(p, 400);
  {
    srtest::MessageCapture capture;
    vektest::AllocCount count;
    EXPECT_FALSE(p->connectToSpecifiedRouter(1, "127.0.0.1", router.port(), &rt));
    EXPECT_LT(count.bytes, uint64_t(1) << 20);
    EXPECT_EQ(srtest::MessageCapture::got(),
              (std::vector<std::string>{"Negotiation with ServiceRouter failed during "
                                        "initialization: awaitNegotiate: timed out waiting for "
                                        "reply..\n",
                                        "Unable to initialize service router.\n"}));
  }
  EXPECT_FALSE(p->isConnectedToRouter());
  p->removeRef();
}

// Joined without a retry handler, the proxy waits under its own handler,
// whose default limit ends the join with a router that takes the
// connection and then never negotiates, announces a body that never comes
// or gives no plug-in id.
TEST(SRConnect, AJoinWithoutARetryHandlerIsLimited) {
  ASSERT_EQ(ServiceRouter_Proxy::getDefaultWaitLimit(), 30000);
  {
    FakeRouter router;
    ServiceRouter_Proxy* p = new ServiceRouter_Proxy();
    ASSERT_TRUE(p->connectToSpecifiedRouter(1, "127.0.0.1", router.port(), nullptr));
    EXPECT_EQ(p->getRetryHandler()->getTimeout(), 30000);
    p->disconnectFromRouter(nullptr);
    p->removeRef();
  }
  ServiceRouter_Proxy::setDefaultWaitLimit(400);
  const std::string timedOut =
      "Negotiation with ServiceRouter failed during initialization: awaitNegotiate: timed out "
      "waiting for reply..\n";
  const std::string init = "Unable to initialize service router.\n";
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"mute", {timedOut, init}}, {"huge", {timedOut, init}}, {"no_id", {init}}};
  for (const auto& [what, messages] : cases) {
    SCOPED_TRACE(what);
    FakeRouter router({}, json{{"misbehave", {{"at", "negotiate"}, {"do", what}}}});
    ServiceRouter_Proxy* p = new ServiceRouter_Proxy();
    srtest::MessageCapture capture;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(p->connectToSpecifiedRouter(1, "127.0.0.1", router.port(), nullptr));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(350));
    EXPECT_LT(waited, std::chrono::milliseconds(5000));
    EXPECT_EQ(srtest::MessageCapture::got(), messages);
    EXPECT_FALSE(p->isConnectedToRouter());  // also after a handshake without an id
    p->removeRef();
  }
  ServiceRouter_Proxy::setDefaultWaitLimit(ServiceRouter_Proxy::kDefaultWaitLimitMs);
}

}  // namespace
