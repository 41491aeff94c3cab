// The router proxy against the test router: the global proxy and its
// options, destruction and the abnormal-shutdown report, liveness, the
// queries about the router's plug-ins, environment passing, requests, name
// resolvers, the forwarding log and the listeners.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "child.h"
#include "gen_host.h"
#include "gen_init.h"
#include "gen_fileio.h"
#include "gen_switch.h"
#include "sr_fake_router.h"
#include "sr_listeners.h"
#include "ut_command.h"
#include "ut_retryhandler.h"

using srtest::FakeRouter;
using srtest::json;

namespace {

using srtest::LineLog;

using srtest::Connected;

using srtest::fieldsOf;

// ---------------------------------------------------------------------------
// The global proxy

TEST(SRProxyGlobal, CreatedOnceOptionsTakenOnce) {
  EXPECT_EQ(ServiceRouter_Proxy::getGlobal(), nullptr);
  char p0[] = "prog", p1[] = "-sr_zone", p2[] = "z", p3[] = "x";
  char* argv[] = {p0, p1, p2, p3, nullptr};
  int argc = 4;
  // No factory, not launched, connectNow 0: no connection, and success.
  EXPECT_EQ(ServiceRouter_Proxy::createGlobal(1, &argc, argv, "app", 0, nullptr, 0, 1), 1);
  ServiceRouter_Proxy* g = ServiceRouter_Proxy::getGlobal();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(argc, 2);
  EXPECT_STREQ(argv[1], "x");
  EXPECT_STREQ(g->getZone(), "z");
  EXPECT_FALSE(g->isConnectedToRouter());
  EXPECT_TRUE(g->isAlive());  // never connected
  EXPECT_EQ(g->getPluginId(), -1);
  // A second call changes nothing.
  char q0[] = "prog", q1[] = "-sr_private";
  char* argv2[] = {q0, q1, nullptr};
  int argc2 = 2;
  EXPECT_EQ(ServiceRouter_Proxy::createGlobal(0, &argc2, argv2, "other", 0, nullptr, 1, 1), 1);
  EXPECT_EQ(argc2, 2);
  EXPECT_STREQ(argv2[1], "-sr_private");
  EXPECT_EQ(ServiceRouter_Proxy::getGlobal(), g);
  ServiceRouter_Proxy::destroyGlobal(0);
  EXPECT_EQ(ServiceRouter_Proxy::getGlobal(), nullptr);
}

TEST(SRProxyGlobal, ConnectsToTheLaunchingRouter) {
  FakeRouter router;
  std::string port = std::to_string(router.port());
  std::vector<std::string> words = {"prog", "-sr_connect_servicerouter_port", port, "rest"};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int argc = 4;
  ASSERT_EQ(ServiceRouter_Proxy::createGlobal(1, &argc, argv.data(), "app", 0, nullptr, 0, 1), 1);
  ServiceRouter_Proxy* g = ServiceRouter_Proxy::getGlobal();
  EXPECT_EQ(argc, 2);
  EXPECT_TRUE(g->isLaunchedByRouter());
  EXPECT_TRUE(g->isConnectedToRouter());
  EXPECT_EQ(g->getPluginId(), 5);
  EXPECT_TRUE(g->isAlive());
  EXPECT_EQ(g->getRouterTransport(), g->getTransport());
  auto recs = router.sync(g->getTransport());
  // Launched without a start cookie: no working directory is sent.
  EXPECT_TRUE(fieldsOf(recs, "SetWorkingDir").empty());
  ServiceRouter_Proxy::destroyGlobal(0);
  // The goodbye reached the router, which closed the connection.
  EXPECT_EQ(fieldsOf(router.sync(), "RequestServiceRouterDisconnect").size(), 1u);
}

std::string& tmpDirForTest() {
  static std::string d;
  return d;
}
const char* testTmpDir(const char*) { return tmpDirForTest().c_str(); }

TEST(SRProxyGlobal, FindsTheRouterThroughItsInfoFile) {
  FakeRouter router({"--info-dir", "{dir}", "--zone", "z"});
  tmpDirForTest() = router.dir();
  gen_tmpdir_fn saved = gen_tmpdir_hook;
  gen_tmpdir_hook = testTmpDir;
  char p0[] = "prog", p1[] = "-sr_zone", p2[] = "z";
  char* argv[] = {p0, p1, p2, nullptr};
  int argc = 3;
  ASSERT_EQ(ServiceRouter_Proxy::createGlobal(1, &argc, argv, "app", 0, nullptr, 1, 1), 1);
  ServiceRouter_Proxy* g = ServiceRouter_Proxy::getGlobal();
  EXPECT_TRUE(g->isConnectedToRouter());
  EXPECT_EQ(g->getPluginId(), 5);
  EXPECT_FALSE(g->isLaunchedByRouter());
  // The lock was held only while connecting.
  EXPECT_NE(access((router.dir() + "/svc_z.lock").c_str(), F_OK), 0);
  EXPECT_EQ(fieldsOf(router.sync(g->getTransport()), "SetWorkingDir").size(), 1u);
  ServiceRouter_Proxy::destroyGlobal(0);
  gen_tmpdir_hook = saved;
}

TEST(SRProxyGlobal, NoLiveRouterNoConnection) {
  char dir[] = "/tmp/srnoneXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  tmpDirForTest() = dir;
  gen_tmpdir_fn saved = gen_tmpdir_hook;
  gen_tmpdir_hook = testTmpDir;
  char p0[] = "prog";
  char* argv[] = {p0, nullptr};
  int argc = 1;
  for (uint8_t mayLaunch : {0, 1}) {
    srtest::MessageCapture capture;
    EXPECT_EQ(ServiceRouter_Proxy::createGlobal(1, &argc, argv, "app", 0, nullptr, 1, mayLaunch),
              0);
    // Not allowed to launch one: quiet; allowed: the launch fails.
    std::vector<std::string> want;
    if (mayLaunch)
      want = {"A non-IDE application attempts to launch svc_router",
              "Unable to launch service router.\n"};
    // Without a zone every name of the info file is computed with its
    // error (the lock's and the reader's two each).
    std::vector<std::string> got;
    int zoneErrors = 0;
    for (auto& m : srtest::MessageCapture::got()) {
      if (m == "Non-IDE app attemp to call zoneNameToFileName") zoneErrors++;
      else got.push_back(m);
    }
    EXPECT_EQ(zoneErrors, 4);
    EXPECT_EQ(got, want);
    EXPECT_FALSE(ServiceRouter_Proxy::getGlobal()->isConnectedToRouter());
    ServiceRouter_Proxy::destroyGlobal(0);
  }
  gen_tmpdir_hook = saved;
  rmdir(dir);
}

TEST(SRProxyGlobal, AbnormalShutdownIsReportedOnce) {
  auto run = [](bool orderly) {
    return vektest::run_in_child([orderly] {
      gen_setprogname("srprog");
      ServiceRouter_Proxy::setReportAbnormalShutdown(1);
      ServiceRouter_Proxy::createGlobal(1, nullptr, nullptr, "app", 0, nullptr, 0, 1);
      ServiceRouter_Proxy* g = ServiceRouter_Proxy::getGlobal();
      if (orderly) {
        ServiceRouter_Proxy::destroyGlobal(0);
      } else {
        g->removeRef();  // destroyed without disconnecting
      }
    });
  };
  EXPECT_EQ(run(true).err, "");
  EXPECT_EQ(run(false).err, "srprog: Abnormal servicerouter proxy shutdown.\n");
}

// A plug-in process as the proxy keeps one it started for the router.
UTCommand* startSleeper(const char* seconds, bool terminateOnDelete) {
  UTCommand* c = new UTCommand();
  c->appendArg("sleep");
  c->appendArg(seconds);
  c->setTerminateOnDelete(terminateOnDelete);
  EXPECT_TRUE(c->run());
  return c;
}

bool processExists(pid_t pid) { return kill(pid, 0) == 0; }

TEST(SRProxyChildren, DestructionWaitsOnlyWhenAsked) {
  // Not waiting: one look, and the child keeps running.
  ServiceRouter_Proxy* p = new ServiceRouter_Proxy();
  UTCommand* longOne = startSleeper("30", false);
  pid_t longPid = longOne->getChildPid(true);
  p->adoptChild(longOne, "worker");
  int32_t start = ut_get_tick_ms();
  p->removeRef();
  EXPECT_LT(ut_tick_diff(ut_get_tick_ms(), start), 1000);
  EXPECT_TRUE(processExists(longPid));
  kill(longPid, SIGKILL);

  // Waiting: the short-lived child is waited for until it ended.
  p = new ServiceRouter_Proxy();
  UTCommand* shortOne = startSleeper("0.3", false);
  pid_t shortPid = shortOne->getChildPid(true);
  p->adoptChild(shortOne, nullptr);
  p->setWaitForChildren(1);
  start = ut_get_tick_ms();
  p->removeRef();
  EXPECT_GE(ut_tick_diff(ut_get_tick_ms(), start), 200);
  EXPECT_FALSE(processExists(shortPid));
}

TEST(SRProxyChildren, KillChildByHandle) {
  ServiceRouter_Proxy* p = new ServiceRouter_Proxy();
  UTCommand* c = startSleeper("30", true);
  int32_t handle = c->getChildPid(false);
  pid_t pid = c->getChildPid(true);
  p->adoptChild(c, "w");
  EXPECT_EQ(p->getChildPids(), STPVector<uint32_t>{uint32_t(handle)});
  EXPECT_EQ(p->killChild(handle + 100000), 0);
  EXPECT_EQ(p->killChild(handle), 1);
  EXPECT_TRUE(p->getChildPids().empty());
  EXPECT_FALSE(processExists(pid));
  p->removeRef();
}

// ---------------------------------------------------------------------------
// Connected

TEST(SRProxyConnected, LivenessFollowsTheRouterConnection) {
  FakeRouter router;
  Connected c(router);
  EXPECT_TRUE(c.proxy->isAlive());
  EXPECT_TRUE(c.proxy->hasLiveTransport());
  auto recs = c.recs();
  // An ordinary plug-in sends its directory; a persistent one no
  // PersistentService.
  auto wd = fieldsOf(recs, "SetWorkingDir");
  ASSERT_EQ(wd.size(), 1u);
  EXPECT_EQ(wd[0]["working_dir"], gen_getcwd());
  EXPECT_TRUE(fieldsOf(recs, "PersistentService").empty());
  router.command(json{{"close", c.proxy->getPluginId()}});
  EXPECT_TRUE(srtest::pumpUntil(c.t(), 3000, [&] { return !c.proxy->isAlive(); }));
  EXPECT_FALSE(c.proxy->hasLiveTransport());
}

TEST(SRProxyConnected, ConnectedPluginQueries) {
  json info = json::array({{{"_persistent", 1}, {"_exec", "/bin/me"}, {"_pid", 10}, {"_pluginID", 5},
                            {"_onSameHostAsCaller", 1}}});
  FakeRouter router({}, json{{"plugin_info", info}, {"num_persistent", {1, 3}}});
  // Queries act on the global proxy.
  ASSERT_EQ(srtest::createGlobalFor(router), 1);
  ServiceRouter_Proxy* g = ServiceRouter_Proxy::getGlobal();
  srtest::ShortStepRetryHandler rt(g->getTransport(), 3000);
  int32_t total = 0;
  EXPECT_EQ(g->numPersistentServices(&rt, &total), 1);
  EXPECT_EQ(total, 3);
  ConnectedPluginInfoList list;
  ASSERT_TRUE(g->getConnectedPluginInfo(&rt, &list));
  ASSERT_EQ(list.count, 1);
  EXPECT_STREQ(list.data[0]._exec, "/bin/me");
  EXPECT_FALSE(g->getConnectedPluginInfo(&rt, nullptr));

  testing::internal::CaptureStderr();
  EXPECT_FALSE(ServiceRouter_Proxy::reportExtraPersistentServices(&rt));
  EXPECT_TRUE(ServiceRouter_Proxy::waitForPersistentPlugins(&rt, 1000));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  info.push_back({{"_persistent", 1}, {"_exec", ""}, {"_pid", 11}, {"_pluginID", 6}});
  info.push_back({{"_persistent", 1}, {"_exec", "/bin/other"}, {"_pid", 12}, {"_pluginID", 7}});
  info.push_back({{"_persistent", 0}, {"_exec", "/bin/transient"}, {"_pluginID", 8}});
  router.command(json{{"set", {{"plugin_info", info}}}});
  router.sync(g->getTransport());
  testing::internal::CaptureStderr();
  EXPECT_TRUE(ServiceRouter_Proxy::reportExtraPersistentServices(&rt));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: 3 persistent services still alive, only 1 expected. Still connected:\n"
            "\tUnnamed, PluginId: 6, persistent: 1\n"
            "\t/bin/other, PluginId: 7, persistent: 1\n");
  EXPECT_FALSE(ServiceRouter_Proxy::waitForPersistentPlugins(&rt, 300));

  // A silent router: the list cannot be had, which counts as no others.
  router.command(json{{"set", {{"silent", true}}}});
  router.sync(g->getTransport());
  srtest::ShortStepRetryHandler shortWait(g->getTransport(), 200);
  EXPECT_EQ(g->numPersistentServices(&shortWait, &total), -1);
  EXPECT_TRUE(ServiceRouter_Proxy::waitForPersistentPlugins(&shortWait, 1000));
  EXPECT_FALSE(ServiceRouter_Proxy::reportExtraPersistentServices(&shortWait));
  router.command(json{{"set", {{"silent", false}}}});
  ServiceRouter_Proxy::destroyGlobal(0);
}

TEST(SRProxyConnected, EnvironmentSetBeforeTheHandshakeFollowsIt) {
  FakeRouter router;
  ServiceRouter_Proxy* p = new ServiceRouter_Proxy();
  p->setEnvironmentVariable("B", "x");
  p->setEnvironmentVariable("A", "1");
  p->setEnvironmentVariable("A", "2");
  ASSERT_TRUE(p->connectToSpecifiedRouter(1, "127.0.0.1", router.port(), nullptr));
  auto env = fieldsOf(router.sync(p->getTransport()), "SetEnvironmentVariable");
  ASSERT_EQ(env.size(), 2u);
  EXPECT_EQ(env[0], (json{{"variable", "A"}, {"value", "2"}}));
  EXPECT_EQ(env[1], (json{{"variable", "B"}, {"value", "x"}}));
  // After the handshake every call sends at once, a stored name included.
  p->setEnvironmentVariable("A", "3");
  env = fieldsOf(router.sync(p->getTransport()), "SetEnvironmentVariable");
  ASSERT_EQ(env.size(), 1u);
  EXPECT_EQ(env[0]["value"], "3");
  char* v = p->getEnvironmentVariable("A");
  EXPECT_STREQ(v, "3");
  gen_hook_free(v);
  EXPECT_EQ(p->getEnvironmentVariable("UNKNOWN"), nullptr);
  p->disconnectFromRouter(nullptr);
  p->removeRef();
}

TEST(SRProxyConnected, WithoutDelayTheEarlyVariableIsLost) {
  FakeRouter router;
  GEN_SWITCH_SET(DelaySvcRouterEnvVarPassing, 0);
  ServiceRouter_Proxy* p = new ServiceRouter_Proxy();
  p->setEnvironmentVariable("A", "1");  // refused silently, not kept
  ASSERT_TRUE(p->connectToSpecifiedRouter(1, "127.0.0.1", router.port(), nullptr));
  EXPECT_TRUE(fieldsOf(router.sync(p->getTransport()), "SetEnvironmentVariable").empty());
  p->disconnectFromRouter(nullptr);
  p->removeRef();
  GEN_SWITCH_SET(DelaySvcRouterEnvVarPassing, 1);
}

TEST(SRProxyConnected, RequestsCarryResolversAndOptions) {
  FakeRouter router;
  Connected c(router);
  c.proxy->addNameResolver(new NameValueResolver("hidden", "h", false));
  c.proxy->addNameResolver(new NameValueResolver("shown", "s", true));
  EXPECT_EQ(c.proxy->countForwardedResolvers(), 2);
  STPStatus st;
  c.proxy->RequestServiceConnection("Svc", -1, "/wd", 0, 3, 0, 0, 0, 0, 0, nullptr, &st);
  c.proxy->debugPlugin("plug", 1);
  c.proxy->reserveRN(1001);
  c.proxy->ReleaseRN(1001, 0, nullptr, &st);
  EXPECT_FALSE(c.proxy->isReservedRN(1001));
  EXPECT_EQ(c.proxy->dumpPluginLog(5, "r", 0, nullptr, nullptr, 0), 1);
  auto recs = c.recs();
  auto rsc = fieldsOf(recs, "RequestServiceConnection");
  ASSERT_EQ(rsc.size(), 1u);
  EXPECT_EQ(rsc[0]["name_value_pairs"],
            (json{{"count", 4}, {"n", 4}, {"data", {"cwd", gen_getcwd(), "shown", "s"}}}));
  auto dbg = fieldsOf(recs, "DebugPlugin");
  ASSERT_EQ(dbg.size(), 1u);
  EXPECT_EQ(dbg[0]["debug_format"], (json{{"count", 0}, {"n", 0}, {"data", json::array()}}));
  EXPECT_EQ(dbg[0]["plugin_name"], "plug");
  EXPECT_EQ(fieldsOf(recs, "ReleaseRN").size(), 1u);
  EXPECT_EQ(fieldsOf(recs, "DumpPluginLog").size(), 1u);
}

TEST(SRProxyConnected, ForwardedRequestsAnswerFromTheLastResolver) {
  FakeRouter router;
  Connected c(router);
  c.proxy->addNameResolver(new NameValueResolver("k", "first", true));
  c.proxy->addNameResolver(new NameValueResolver("k", "second", false));
  c.proxy->addNameResolver(new NameValueResolver("only", "unflagged", false));
  c.recs();
  for (const char* name : {"k", "only", "none"}) {
    router.command(json{{"send", "ForwardedRequestValueOfNameOnPlugin"},
                        {"fields", {{"requesting_plugin_id", 9}, {"my_plugin_id", 5}, {"name", name}}}});
    srtest::pump(c.t(), 100);
  }
  auto answers = fieldsOf(c.recs(), "ValueOfNameOnPluginResponseEvent");
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0]["value"], "second");
  EXPECT_EQ(answers[1]["value"], "unflagged");
  EXPECT_EQ(answers[2]["value"], nullptr);
  EXPECT_EQ(answers[0]["requesting_plugin_id"], 9);
}

TEST(SRProxyConnected, ValuesOnPluginsAndPaths) {
  FakeRouter router({}, json{{"values", {{"7", {{"cwd", "/other/base"}}}, {"8", json::object()}}}});
  ASSERT_EQ(srtest::createGlobalFor(router), 1);
  ServiceRouter_Proxy* g = ServiceRouter_Proxy::getGlobal();
  srtest::ShortStepRetryHandler rt(g->getTransport(), 3000);
  // A miss asks the router; the answer is cached, so the second asks nothing.
  EXPECT_STREQ(g->getValueOfNameOnPlugin(7, "cwd", &rt), "/other/base");
  EXPECT_STREQ(g->getPluginCwd(7, &rt), "/other/base");
  EXPECT_EQ(fieldsOf(router.sync(g->getTransport()), "RequestValueOfNameOnPlugin").size(), 1u);
  // A null answer gives null.
  EXPECT_EQ(g->getValueOfNameOnPlugin(8, "cwd", &rt), nullptr);
  // Asking this plug-in itself travels through the router and back.
  EXPECT_STREQ(g->getValueOfNameOnPlugin(g->getPluginId(), "cwd", &rt), gen_getcwd());

  struct Row {
    int32_t plugin;
    const char* path;
    std::string want;
  } rows[] = {
      {7, "http://host/a/../b", "http://host/a/../b"},
      {7, "/abs/./x", "/abs/x"},
      {-1, "rel/x", std::string(gen_getcwd()) + "/rel/x"},
      {7, "sub/../file", "/other/base/file"},
      {7, "../up", "/other/up"},
  };
  for (const Row& r : rows) {
    char* got = ServiceRouter_Proxy::resolvePathForPlugin(r.plugin, r.path, &rt);
    EXPECT_EQ(got ? std::string(got) : "(null)", r.want) << r.path;
    gen_hook_free(got);
  }
  EXPECT_EQ(ServiceRouter_Proxy::resolvePathForPlugin(7, nullptr, &rt), nullptr);
  ServiceRouter_Proxy::destroyGlobal(0);
}

// A path from a service's peer is resolved against that plug-in's
// directory; without a plug-in at the other end it stays as it is.
TEST(SRProxyConnected, PathsFromAServicesPeer) {
  FakeRouter router({}, json{{"values", {{"7", {{"cwd", "/other/base"}}}}}});
  ASSERT_EQ(srtest::createGlobalFor(router), 1);
  ServiceRouter_Proxy* g = ServiceRouter_Proxy::getGlobal();
  srtest::ShortStepRetryHandler rt(g->getTransport(), 3000);
  // Any services: one connected to plug-in 7, one in a shared library,
  // one the proxy holds no connection of.
  ServiceRouter_Proxy* peer7 = new ServiceRouter_Proxy();
  ServiceRouter_Proxy* library = new ServiceRouter_Proxy();
  ServiceRouter_Proxy* none = new ServiceRouter_Proxy();
  g->addEstablishedConnection(peer7, 0, 7, 0, nullptr, nullptr);
  g->addEstablishedConnection(library, 1, -1, 0, nullptr, nullptr);
  struct Row {
    STPSpecClass* service;
    const char* path;
    std::string want;
  } rows[] = {
      {peer7, "sub/../file", "/other/base/file"},
      {peer7, "../up", "/other/up"},
      {peer7, "/abs/./x", "/abs/x"},
      {peer7, "http://host/a/../b", "http://host/a/../b"},
      {library, "~/sub/../x", "~/sub/../x"},
      {none, "rel/../x", "rel/../x"},
      {nullptr, "rel", "rel"},
  };
  for (const Row& r : rows) {
    char* got = g->resolvePathForService(r.service, r.path, &rt);
    EXPECT_EQ(got ? std::string(got) : "(null)", r.want) << r.path;
    gen_hook_free(got);
  }
  EXPECT_EQ(g->resolvePathForService(peer7, nullptr, &rt), nullptr);
  g->removeEstablishedConnection(peer7);
  g->removeEstablishedConnection(library);
  for (ServiceRouter_Proxy* s : {peer7, library, none}) s->removeRef();
  ServiceRouter_Proxy::destroyGlobal(0);
}

TEST(SRProxyConnected, ForwardingLogSendsLinesToTheRouter) {
  FakeRouter router;
  gen_setprogname("srprog");
  Connected c(router);
  ServiceRouter_Proxy* earlier = new ServiceRouter_Proxy();  // any service
  c.proxy->addEstablishedConnection(earlier, 0, 9, 0, nullptr, nullptr);
  LineLog* first = new LineLog();  // the proxy owns its log
  c.proxy->setLog(first);  // handed to the connection that exists
  c.proxy->setLogs(first);  // the proxy's own send and receive logs
  EXPECT_EQ(earlier->getSendLog(), first);
  std::string longText(20000, 'x');
  auto send = [&](STPLog* log) {
    log->logStart(c.proxy);
    log->logText(longText.c_str());
    log->logText("\n");
    log->logEnd(c.proxy);
  };
  router.command(json{{"send", "StartLogging"}, {"fields", {{"log_full_message", 0}}}});
  ASSERT_TRUE(srtest::pumpUntil(c.t(), 3000, [&] { return c.proxy->getLog() != first; }));
  // The new log is the proxy's, for what is made from now on; the
  // connections that exist, the proxy's own included, keep theirs.
  EXPECT_EQ(earlier->getSendLog(), first);
  EXPECT_EQ(earlier->getReceiveLog(), first);
  EXPECT_EQ(c.proxy->getSendLog(), first);
  EXPECT_EQ(c.proxy->getReceiveLog(), first);
  send(c.proxy->getLog());
  router.command(json{{"send", "StartLogging"}, {"fields", {{"log_full_message", 1}}}});
  STPLog* cut = c.proxy->getLog();
  ASSERT_TRUE(srtest::pumpUntil(c.t(), 3000, [&] { return c.proxy->getLog() != cut; }));
  send(c.proxy->getLog());
  // A send logged through the forwarding log is forwarded once; the send
  // of that line is not forwarded again.
  c.proxy->setLogs(c.proxy->getLog());  // as a later initialisation does
  c.proxy->PersistentService(1, 0, nullptr, nullptr);
  auto msgs = fieldsOf(c.recs(), "LogMessageEvent");
  std::regex prefix(R"(\d\d:\d\d:\d\d\.\d{6}: srprog\(\d+\): ServiceRouter\(2,1\): x+)");
  std::vector<std::string> longOnes, sendLines;
  for (auto& m : msgs) {
    std::string t = m["message"];
    if (t.find("xxxx") != std::string::npos) longOnes.push_back(t);
    else sendLines.push_back(t);
  }
  ASSERT_EQ(longOnes.size(), 2u);
  EXPECT_EQ(longOnes[0].size(), 16383u);
  EXPECT_TRUE(std::regex_search(longOnes[0], prefix));
  EXPECT_GT(longOnes[1].size(), 20000u);
  EXPECT_EQ(longOnes[1].back(), '\n');
  int persistent = 0;
  for (auto& l : sendLines) {
    EXPECT_EQ(l.find("SEND: LogMessageEvent"), std::string::npos) << l;
    if (l.find("SEND: PersistentService: persistent:0x1") != std::string::npos) persistent++;
  }
  EXPECT_EQ(persistent, 1);
  c.proxy->removeEstablishedConnection(earlier);
  earlier->removeRef();
}

// A log the proxy replaced goes once nothing holds it: ten thousand
// StartLogging calls leave one log more, not ten thousand.  A connection
// made before the calls keeps its log until it ends, and a direct listener
// the log it was made with until it goes.
TEST(SRProxyLogs, ReplacedLogsGoOnceNothingHoldsThem) {
  ServiceRouter_Proxy* p = new ServiceRouter_Proxy();
  LineLog* first = new LineLog();  // the proxy owns its log
  p->setLog(first);
  ServiceRouter_Proxy* earlier = new ServiceRouter_Proxy();  // any service
  earlier->setLogs(p->getLog());  // as a connection made now takes it
  p->addEstablishedConnection(earlier, 0, 9, 0, nullptr, nullptr);
  int port = -1;
  STPStatus st;
  int fd = STPTransport::getListenSocketAnyPort(&port, &st, true);
  ASSERT_GE(fd, 0);
  STPTransport* t = new STPTransport(1024);
  ASSERT_TRUE(t->startListenOnFD(fd, &st));
  auto* listener = new DirectConnect_STPSocketListener(t, p, p->getLog());
  t->removeRef();

  vektest::AllocCount count;
  for (int i = 0; i < 10000; i++) p->StartLogging(uint8_t(i & 1));
  EXPECT_LT(count.live_bytes, 64 * 1024);
  EXPECT_EQ(earlier->getSendLog(), first);
  EXPECT_EQ(earlier->getReceiveLog(), first);

  // The connection ends and lets go of it; the listener still writes to it.
  p->removeEstablishedConnection(earlier);
  EXPECT_NE(earlier->getSendLog(), first);
  EXPECT_NE(earlier->getReceiveLog(), first);
  int client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  listener->handleRead();
  EXPECT_TRUE(first->has("Accepted direct connection.\n"));
  int64_t held = count.live_bytes;
  listener->removeRef();
  p->StartLogging(0);
  EXPECT_LT(count.live_bytes, held - 16 * 1024);  // the first log went
  close(client);
  earlier->removeRef();
  p->removeRef();
}

TEST(SRProxyListeners, NotifiedAndRemovedAsAsked) {
  struct Died : ConnectionDiedListener {
    int calls = 0;
    bool removeIt;
    Died(STPSpecClass* s, bool r) : ConnectionDiedListener(s), removeIt(r) {}
    void connectionDied(STPSpecClass*) override { calls++; }
    bool removeAfterNotify() override { return removeIt; }
  };
  struct Down : SRProxyShutdownListener {
    int calls = 0;
    Down() : SRProxyShutdownListener(42) {}
    void proxyShutdown(ServiceRouter_Proxy*) override { calls++; }
  };
  ServiceRouter_Proxy* p = new ServiceRouter_Proxy();
  ServiceRouter_Proxy* other = new ServiceRouter_Proxy();  // any service
  Died once(other, true), stays(other, false), elsewhere(p, true);
  p->addConnectionDiedListener(&once);
  p->addConnectionDiedListener(&stays);
  p->addConnectionDiedListener(&elsewhere);
  p->notifyConnectionDied(other);
  p->notifyConnectionDied(other);
  EXPECT_EQ(once.calls, 1);
  EXPECT_EQ(stays.calls, 2);
  EXPECT_EQ(elsewhere.calls, 2);  // not its service: kept
  EXPECT_TRUE(p->removeConnectionDiedListener(&stays));
  EXPECT_FALSE(p->removeConnectionDiedListener(&once));
  Down down;
  p->addShutdownListener(&down);
  EXPECT_FALSE(p->isCleanShutdown());
  p->disconnectFromRouter(nullptr);
  p->disconnectFromRouter(nullptr);
  EXPECT_EQ(down.calls, 1);
  EXPECT_EQ(down.getUserData(), 42u);
  EXPECT_TRUE(p->isCleanShutdown());
  EXPECT_FALSE(p->removeShutdownListener(&down));
  p->removeConnectionDiedListener(&elsewhere);
  p->removeRef();
  other->removeRef();
}

TEST(SRProxyShutdown, ShutdownNowEndsTheProcessWithZero) {
  FakeRouter router;
  int port = router.port();
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The global proxy, as a plug-in program holds it (and so the memory
    // stays reachable when the process ends from inside a handler).
    std::string portText = std::to_string(port);
    char p0[] = "prog", p1[] = "-sr_connect_servicerouter_port";
    char* argv[] = {p0, p1, portText.data(), nullptr};
    int argc = 3;
    if (!ServiceRouter_Proxy::createGlobal(1, &argc, argv, "app", 0, nullptr, 1, 1)) _exit(3);
    // Served until the router's order ends the process from inside.
    srtest::pump(ServiceRouter_Proxy::getGlobal()->getTransport(), 10000);
    _exit(4);
  }
  // Once the child has negotiated, it serves the router.
  bool seen = false;
  for (int i = 0; i < 250 && !seen; i++) {  // up to 5 s
    seen = !FakeRouter::named(router.sync(), "CTL_MID_NEGOTIATE").empty();
    if (!seen) usleep(20000);
  }
  ASSERT_TRUE(seen);
  router.command(json{{"send", "ShutdownNowEvent"}, {"fields", {{"shutdown_message", "now"}}}});
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
