// The router's events against the test router: cookies of the asynchronous
// requests and their cookie-matched answers, the plug-in id and its
// context, the router's location, and RN blocks bound to factories.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gen_mem.h"
#include "sr_fake_router.h"
#include "svc_factory.h"

using srtest::Connected;
using srtest::FakeRouter;
using srtest::fieldsOf;
using srtest::json;

namespace {

// Runs a real proxy against the test router in a child process and checks both what the proxy
// returns and what the router recorded. Requests travel from the proxy to the router and are read
// back as records; events travel the other way, ordered by a command on the router's pipe. After
// such a command, sync waits until the router has handled it, and the proxy sees the event only
// once its transport is pumped or a wait runs. Tests that order their own events start the router
// with the silent setting.
class NullFactory : public ServiceFactory {
 public:
  NullFactory(ServiceRouter_Proxy* p, const char* name) : ServiceFactory(p, name, 0) {}
  // No test here opens a service, so a factory only has to lend its name and be bound to an RN.
  STPSpecClass* create(STPTransport*, uint32_t, uint32_t) override { return nullptr; }
};

// A proxy that can reach no router: the port named by its option is closed.
ServiceRouter_Proxy* unreachableProxy() {
  // The caller owns this reference and must drop it with removeRef.
  auto* p = new ServiceRouter_Proxy();
  char a0[] = "prog", a1[] = "-sr_connect_servicerouter_port", a2[] = "1";
  char* argv[] = {a0, a1, a2, nullptr};
  // Counts the three words but not the closing null.
  int argc = 3;
  p->parseOptions(&argc, argv);
  return p;
}

// One counter serves all proxies: the first request takes 1, the failed one 2 and the last 3. The
// numbers hold only if nothing in the process has taken a cookie before.
TEST(SREvents, CookiesCountFromOneAcrossProxiesAndFailedConnects) {
  FakeRouter router;
  Connected c(router);
  // 7 is neither answer, so a change proves that the call wrote the flag.
  uint8_t found = 7;
  EXPECT_EQ(c.proxy->requestPluginIdForService("Echo", "/w", nullptr, 1, &found),
            c.proxy->getPluginId());
  EXPECT_EQ(found, 1);
  // A proxy that cannot connect still uses up a cookie, and answers 0.
  ServiceRouter_Proxy* lost = unreachableProxy();
  // Set again because the first call left 1 here; a failed request must not touch it.
  found = 7;
  {
    // Holds back the messages of the failed connect; the block's end restores the previous hook.
    srtest::MessageCapture quiet;
    EXPECT_EQ(lost->requestPluginIdForService("Echo", nullptr, nullptr, 0, &found), 0);
  }
  EXPECT_EQ(found, 7);
  lost->removeRef();
  EXPECT_EQ(c.proxy->requestPluginIdForService("Other", "", nullptr, 0, nullptr),
            c.proxy->getPluginId());
  // Cookie 2 never reached the router, so two records remain, numbered 1 and 3.
  auto asked = fieldsOf(c.recs(), "RequestPluginIdForService");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0]["cookie"], 1);
  EXPECT_EQ(asked[0]["serviceName"], "Echo");
  EXPECT_EQ(asked[0]["working_dir"], "/w");
  EXPECT_EQ(asked[0]["startup_if_not_running"], 1);
  EXPECT_EQ(asked[1]["cookie"], 3);
}

TEST(SREvents, PluginIdSetsTheContextOfTopLevelMessages) {
  FakeRouter router;
  Connected c(router);
  EXPECT_EQ(c.proxy->getPluginId(), 5);  // the test router's first id
  c.proxy->RequestServiceRouterDisconnect(0, nullptr, nullptr);
  auto recs = FakeRouter::named(c.recs(), "RequestServiceRouterDisconnect");
  ASSERT_EQ(recs.size(), 1u);
  // The context is the upper half of this header word: for id 5 the word lies from 0x50000 to
  // 0x5FFFF, and the shift leaves 5.
  EXPECT_EQ(recs[0]["header"][9].get<uint32_t>() >> 16, 5u);
}

TEST(SREvents, LaunchAndConnectPlugins) {
  FakeRouter router;
  Connected c(router);
  char* errors = nullptr;
  int32_t id = c.proxy->launchPluginCommandLine("prog -a 'b c'", nullptr, 1, &errors);
  EXPECT_EQ(id, 6);  // the router's next plug-in id
  // Success yields an empty string, not null, and the caller must free it.
  ASSERT_NE(errors, nullptr);
  EXPECT_STREQ(errors, "");
  gen_hook_free(errors);
  // Cleared so that the check after the refused launches can tell whether they wrote an error.
  errors = nullptr;
  EXPECT_EQ(c.proxy->connectPlugin("127.0.0.1", 4321, nullptr, nullptr), 6);

  // Refused before anything is sent.
  char empty[] = "";
  // An argument list whose program name is empty is refused just like a missing list.
  char* argv[] = {empty, nullptr};
  EXPECT_EQ(c.proxy->launchPlugin(argv, 1, nullptr, 0, &errors, nullptr), -1);
  EXPECT_EQ(c.proxy->launchPlugin(nullptr, 0, nullptr, 0, &errors, nullptr), -1);
  EXPECT_EQ(errors, nullptr);
  // Unlike the refused launches, an empty host also produces an error text to free.
  EXPECT_EQ(c.proxy->connectPlugin("", 1, nullptr, &errors), -1);
  ASSERT_NE(errors, nullptr);
  EXPECT_STREQ(errors, "Invalid host specified.");
  gen_hook_free(errors);

  // Read only after the refusals, so a single record of each kind proves that they sent nothing.
  auto recs = c.recs();
  auto launched = fieldsOf(recs, "RequestPluginLaunch");
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0]["argv"]["data"], json({"prog", "-a", "b c"}));
  EXPECT_EQ(launched[0]["cookie"], 1);
  EXPECT_EQ(launched[0]["client_start"], 1);
  auto connected = fieldsOf(recs, "RequestPluginConnect");
  ASSERT_EQ(connected.size(), 1u);
  EXPECT_EQ(connected[0]["host"], "127.0.0.1");
  EXPECT_EQ(connected[0]["port"], 4321);
  EXPECT_EQ(connected[0]["cookie"], 2);
}

TEST(SREvents, UnreachableRouterErrorText) {
  ServiceRouter_Proxy* p = unreachableProxy();
  char* errors = nullptr;
  {
    srtest::MessageCapture quiet;
    EXPECT_EQ(p->connectPlugin("127.0.0.1", 1, nullptr, &errors), -1);
  }
  ASSERT_NE(errors, nullptr);
  EXPECT_STREQ(errors, "Unable to connect to ServiceRouter.");
  gen_hook_free(errors);
  p->removeRef();
}

TEST(SREvents, WaitsTakeOnlyTheirOwnCookie) {
  FakeRouter router({}, json{{"silent", true}});
  Connected c(router);
  router.command(json{{"send", "PluginConnectedEvent"},
                      {"fields", {{"cookie", 77}, {"pluginID", 9}, {"errors", nullptr}}}});
  router.command(json{{"send", "PluginIdForServiceReplyEvent"},
                      {"fields", {{"cookie", 78}, {"service_name", "S"}, {"plugin_id", 4},
                                  {"found", 1}}}});
  router.sync();
  // These waits must run out, so they get 300 ms instead of the connection's usual 5000.
  srtest::ShortStepRetryHandler shortWait(c.t(), 300);
  // A marker address that is only compared, never followed.
  char* errors = reinterpret_cast<char*>(1);
  // Each wait asks for the cookie held by the other kind of event, so matching on the cookie alone
  // would wrongly succeed.
  EXPECT_EQ(c.proxy->waitForPluginConnected(78, &shortWait, &errors), -1);
  EXPECT_EQ(errors, reinterpret_cast<char*>(1));  // untouched on failure
  EXPECT_EQ(c.proxy->waitForPluginIdReply(77, &shortWait), nullptr);
  // The events still wait for their own requests; null errors stay null.
  EXPECT_EQ(c.proxy->waitForPluginConnected(77, nullptr, &errors), 9);
  EXPECT_EQ(errors, nullptr);
  // The reply passes to the caller, who deletes it.
  PluginIdReply* r = c.proxy->waitForPluginIdReply(78, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->serviceName, "S");
  EXPECT_EQ(r->pluginId, 4u);
  EXPECT_EQ(r->found, 1);
  delete r;
  // An answer nobody takes is freed with the proxy.
  router.command(json{{"send", "PluginConnectedEvent"},
                      {"fields", {{"cookie", 90}, {"pluginID", 1}, {"errors", "lost"}}}});
  router.sync();
  // Lets the proxy take in the event before it is destroyed; otherwise the answer could still be
  // unread in the socket.
  srtest::pump(c.t(), 100);
}

TEST(SREvents, SecondLocationEventIsIgnored) {
  FakeRouter router({}, json{{"silent", true}});
  Connected c(router);
  router.command(json{{"send", "LocationEvent"}, {"fields", {{"hostname", "h1"}, {"port", 11}}}});
  router.command(json{{"send", "LocationEvent"}, {"fields", {{"hostname", "h2"}, {"port", 22}}}});
  router.sync();
  EXPECT_TRUE(srtest::pumpUntil(c.t(), 2000, [&] { return c.proxy->getRouterHost() != nullptr; }));
  // The host is set by the first event alone, so the second needs this extra time to arrive and be
  // ignored.
  srtest::pump(c.t(), 100);
  EXPECT_STREQ(c.proxy->getRouterHost(), "h1");
  EXPECT_EQ(c.proxy->getRouterPort(), 11);
}

// RN blocks bind their RNs to the factories still waiting, in the order
// the names were sent and across several lists; the rest are spare.
TEST(SREvents, RNBlocksBindWaitingFactoriesInOrder) {
  FakeRouter router({}, json{{"silent", true}});
  Connected c(router);
  // Constructing a factory registers its name at once, in a list of its own. Both are declared
  // after the connection and so are destroyed before its proxy.
  NullFactory a(c.proxy, "A");
  NullFactory b(c.proxy, "B");
  auto lists = fieldsOf(c.recs(), "RegisterServiceList");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0]["name_list"]["data"], json({"A"}));
  EXPECT_EQ(lists[1]["name_list"]["data"], json({"B"}));
  EXPECT_EQ(c.proxy->getWaitingFactoryCount(), 2);

  // Sends one block of RNs and pumps until the number of unbound factories has fallen to waiting.
  auto block = [&](const json& rns, int waiting) {
    router.command(json{{"send", "RNBlockReservedEvent"}, {"fields", {{"rn_list", rns}}}});
    router.sync();
    EXPECT_TRUE(srtest::pumpUntil(
        c.t(), 2000, [&] { return c.proxy->getWaitingFactoryCount() == waiting; }));
  };
  // One RN for two waiting factories: A, registered first, gets 2001 and B keeps waiting.
  block(json({2001}), 1);
  EXPECT_EQ(c.proxy->getFactoryForRN(2001), &a);
  EXPECT_TRUE(c.proxy->isReservedRN(2001));
  EXPECT_TRUE(c.proxy->getSpareRNs().empty());

  // B takes 2002, which leaves 2003 and 2004 without a factory; they are kept as spares in order
  // and do not count as reserved.
  block(json({2002, 2003, 2004}), 0);
  srtest::pump(c.t(), 50);
  EXPECT_EQ(c.proxy->getFactoryForRN(2002), &b);
  EXPECT_EQ(c.proxy->getFactoryForRN(2003), nullptr);
  EXPECT_FALSE(c.proxy->isReservedRN(2003));
  EXPECT_EQ(c.proxy->getSpareRNs(), (STPVector<uint32_t>{2003, 2004}));
}

}  // namespace
