// The plug-in program (srp_plugin) joined to the test router as a process
// of its own: launched by the router, through the router's info file and
// at an explicit port; the exact messages the router received, the RN
// block bound to its services, cookie-matched answers, and the end of its
// event loop.  Then routers that misbehave.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "child.h"
#include "scoped_env.h"
#include "sr_fake_router.h"

using srtest::FakeRouter;
using srtest::json;

namespace {

const char kPlugin[] = SRP_PLUGIN_PATH;

// Runs the plug-in program to its end with TMP (where it looks for the
// router's info file) set to dir.
vektest::ChildResult runPlugin(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), kPlugin);
  setenv("TMP", dir.c_str(), 1);
  return vektest::run_program(kPlugin, args);
}

std::vector<std::string> namesOf(const std::vector<json>& recs) {
  std::vector<std::string> out;
  for (auto& r : recs) out.push_back(r["name"].is_string() ? r["name"].get<std::string>() : "?");
  return out;
}

TEST(SRPlugin, LaunchedWithCookieJoinsAsksAndDisconnects) {
  FakeRouter router({"--expect",
                     "CTL_MID_NEGOTIATE,StartPluginEvent,SetWorkingDir,RegisterServiceList,"
                     "RequestLocation,RequestPluginIdForService,RequestPluginLaunch,"
                     "RequestPluginConnect,RequestServiceRouterDisconnect",
                     "--cookie", "7", "--launch", kPlugin, "--service", "EchoA", "--service",
                     "EchoB", "--location", "--ask-plugin-id", "EchoB", "--launch", "prog a b",
                     "--connect-plugin", "4711"});
  ASSERT_GT(router.port(), 0);
  // The plug-in's lines, through the router's output, up to its end.
  std::vector<std::string> lines;
  for (std::string l; (l = router.waitLine("", 10000)) != "EXIT 0" && !l.empty();)
    if (l.rfind("CLOSED", 0) != 0) lines.push_back(l);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "JOINED 5", "BOUND EchoA 1000", "BOUND EchoB 1001",
                       "LOCATION 127.0.0.1 " + std::to_string(router.port()),
                       "PLUGINID EchoB 5 1", "LAUNCHED 6 ", "CONNECTED 6 ", "SEQUENCE OK 5",
                       "LOOP ENDED"}));
  auto recs = router.sync();
  auto f = [&](const char* n) { return srtest::fieldsOf(recs, n).at(0); };
  auto negotiate = FakeRouter::named(recs, "CTL_MID_NEGOTIATE").at(0)["header"];
  EXPECT_EQ(negotiate[2], 2);  // from the plug-in's RN 2
  EXPECT_EQ(negotiate[3], 1);  // to the router's RN 1
  EXPECT_EQ(f("StartPluginEvent"), (json{{"cookie", 7}, {"success", 1}, {"error_message", ""}}));
  EXPECT_EQ(f("RegisterServiceList")["name_list"]["data"], (json{"EchoA", "EchoB"}));
  // One process-wide counter: the three cookie-matched requests use 1, 2, 3.
  EXPECT_EQ(f("RequestPluginIdForService")["cookie"], 1);
  EXPECT_EQ(f("RequestPluginLaunch")["cookie"], 2);
  EXPECT_EQ(f("RequestPluginLaunch")["argv"]["data"], (json{"prog", "a", "b"}));
  EXPECT_EQ(f("RequestPluginConnect"), (json{{"host", "127.0.0.1"}, {"port", 4711}, {"cookie", 3}}));
}

TEST(SRPlugin, InfoFileModeSendsTheWholeInitialisation) {
  FakeRouter router({"--info-dir", "{dir}", "--zone", "z", "--expect",
                     "CTL_MID_NEGOTIATE,SetWorkingDir,RegisterServiceList,PersistentService,"
                     "RequestServiceRouterDisconnect"});
  auto r = runPlugin(router.dir(), {"-sr_zone", "z", "--service", "EchoA", "--not-persistent"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("JOINED 5\nBOUND EchoA 1000\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("LOOP ENDED\n"), std::string::npos);
  EXPECT_EQ(router.waitLine("SEQUENCE ", 5000), "SEQUENCE OK 5");
  auto recs = router.sync();
  EXPECT_EQ(srtest::fieldsOf(recs, "PersistentService").at(0)["persistent"], 0);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(srtest::fieldsOf(recs, "SetWorkingDir").at(0)["working_dir"], cwd);
}

// With a temporary directory that others may write (as /tmp is), the
// router and the plug-in both keep the info file in the user's own
// directory in it, and find each other there.
TEST(SRPlugin, RouterAndPluginMeetInTheUsersOwnDirectory) {
  char tmpl[] = "/tmp/srsharedXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string shared = tmpl;
  chmod(shared.c_str(), 01777);
  vektest::ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
  setenv("TMP", shared.c_str(), 1);  // the router's temporary directory
  {
    FakeRouter router({"--announce", "--zone", "z", "--expect",
                       "CTL_MID_NEGOTIATE,SetWorkingDir,RegisterServiceList,"
                       "RequestServiceRouterDisconnect"});
    auto r = runPlugin(shared, {"-sr_zone", "z", "--service", "EchoA"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(router.waitLine("SEQUENCE ", 5000), "SEQUENCE OK 5");
    const std::string own = shared + "/servicerouter-" + std::to_string(geteuid());
    EXPECT_EQ(access((own + "/svc_z").c_str(), F_OK), 0);
    EXPECT_NE(access((shared + "/svc_z").c_str(), F_OK), 0);
    EXPECT_NE(access((shared + "/svc_z.lock").c_str(), F_OK), 0);
  }
  EXPECT_EQ(std::system(("rm -rf '" + shared + "'").c_str()), 0);
}

TEST(SRPlugin, ExplicitPortModeSendsNoWorkingDirectory) {
  FakeRouter router({"--expect", "CTL_MID_NEGOTIATE,RegisterServiceList,"
                                 "RequestServiceRouterDisconnect"});
  auto r = runPlugin(router.dir(), {"-sr_connect_servicerouter_port",
                                    std::to_string(router.port()), "--service", "EchoA"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(router.waitLine("SEQUENCE ", 5000), "SEQUENCE OK 5");
}

TEST(SRPlugin, LoopServesEventsAndEndsWhenTheRouterCloses) {
  FakeRouter router({"--launch", kPlugin, "--service", "EchoA", "--stay"});
  ASSERT_EQ(router.waitLine("BOUND ", 10000), "BOUND EchoA 1000");
  // Staying, the loop serves the router's events: a forwarded question
  // for the plug-in's directory is answered.
  router.command(json{{"send", "ForwardedRequestValueOfNameOnPlugin"},
                      {"fields", {{"requesting_plugin_id", 9}, {"my_plugin_id", 5},
                                  {"name", "cwd"}}}});
  std::vector<json> recs;
  for (int i = 0; i < 100 && recs.size() < 3; i++) {
    if (i) usleep(50000);
    auto more = router.sync();
    recs.insert(recs.end(), more.begin(), more.end());
  }
  EXPECT_EQ(namesOf(recs), (std::vector<std::string>{"CTL_MID_NEGOTIATE", "RegisterServiceList",
                                                     "ValueOfNameOnPluginResponseEvent"}));
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(srtest::fieldsOf(recs, "ValueOfNameOnPluginResponseEvent").at(0),
            (json{{"requesting_plugin_id", 9}, {"plugin_id", 5}, {"name", "cwd"}, {"value", cwd}}));
  router.command(json{{"close", 5}});
  EXPECT_EQ(router.waitLine("LOOP ENDED", 10000), "LOOP ENDED");
  EXPECT_EQ(router.waitLine("EXIT ", 10000), "EXIT 0");
}

// The library's messages on stderr, one per line, without the program
// name in front.
std::vector<std::string> messagesOf(const std::string& err) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < err.size()) {
    size_t nl = err.find('\n', at);
    std::string line = err.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? err.size() : nl + 1;
    // Only the library's lines (a sanitizer's report may follow).
    std::string prefix = std::string(kPlugin) + ": ";
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
  }
  return out;
}

// A launching router with options that make no sense for a launched
// plug-in: the warning, then the launching router all the same; unless
// the plug-in may not start routers, when it gives up.
TEST(SRPlugin, IncompatibleOptionsWithTheLaunchingRouter) {
  for (bool mayLaunch : {true, false}) {
    FakeRouter router;
    std::vector<std::string> args = {"-connect_servicerouter", std::to_string(router.port()),
                                      "-sr_private", "--service", "EchoA"};
    if (!mayLaunch) args.push_back("--no-launch");
    auto r = runPlugin(router.dir(), args);
    auto m = messagesOf(r.err);
    ASSERT_GE(m.size(), 1u) << r.err;
    EXPECT_EQ(m[0], "warning: Incompatible options specified, defaulting to connecting to "
                    "launching ServiceRouter.");
    EXPECT_EQ(m.size(), 1u) << r.err;
    EXPECT_EQ(r.exit_code, mayLaunch ? 0 : 2);
    EXPECT_EQ(r.out.rfind(mayLaunch ? "JOINED 5\n" : "NOT JOINED\n", 0), 0u) << r.out;
  }
}

// Routers that fail the plug-in while it joins: each failure is reported
// with its status text, the plug-in ends without joining, and nothing is
// allocated for a body that never comes.
TEST(SRPlugin, RoutersThatFailTheJoin) {
  struct Case {
    const char* what;
    std::vector<std::string> messages;
  };
  // A handshake wait reports what ended it: the time-out only when the
  // router stayed silent, else the connection's end.
  auto negotiation = [](const std::string& why) {
    return "warning: Negotiation with ServiceRouter failed during initialization: " + why + ".";
  };
  const std::string timedOut = negotiation("awaitNegotiate: timed out waiting for reply.");
  const std::string closed = negotiation("[handleRead]: peer has closed connection");
  const std::string init = "warning: Unable to initialize service router.";
  const Case cases[] = {
      {"mute", {timedOut, init}},
      {"huge", {timedOut, init}},
      {"close", {closed, init}},
      {"half", {closed, init}},
      {"reset",
       {negotiation("[handleRead] read failed, closing connection, caused by: Virtual circuit "
                    "reset"),
        init}},
      {"garbage", {negotiation("[handleRead]: remote host sent invalid packet"), init}},
      // Negotiated, but no plug-in id comes.
      {"no_id", {init}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRouter router({}, json{{"misbehave", {{"at", "negotiate"}, {"do", c.what}}}});
    auto r = runPlugin(router.dir(), {"-sr_connect_servicerouter_port",
                                      std::to_string(router.port()), "--service", "EchoA",
                                      "--timeout", "400"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "NOT JOINED\n");
    EXPECT_EQ(messagesOf(r.err), c.messages) << r.err;
  }
}

// The router of the info file takes the connection and closes it: the
// plug-in would start a router of its own instead, which it cannot.
TEST(SRPlugin, ReusedRouterThatClosesAtOnce) {
  FakeRouter router({"--info-dir", "{dir}", "--zone", "z"},
                    json{{"misbehave", {{"at", "accept"}, {"do", "close"}}}});
  auto r = runPlugin(router.dir(), {"-sr_zone", "z", "--service", "EchoA", "--timeout", "2000"});
  EXPECT_EQ(r.exit_code, 2);
  auto m = messagesOf(r.err);
  ASSERT_EQ(m.size(), 4u) << r.err;
  // Closed before or after the plug-in's handshake reached it: an orderly
  // close, or a reset for the bytes it never read.
  EXPECT_TRUE(m[0] == "warning: Negotiation with ServiceRouter failed during initialization: "
                      "[handleRead]: peer has closed connection." ||
              m[0] == "warning: Negotiation with ServiceRouter failed during initialization: "
                      "[handleRead] read failed, closing connection, caused by: Virtual circuit "
                      "reset.")
      << m[0];
  EXPECT_EQ(std::vector<std::string>(m.begin() + 1, m.end()),
            (std::vector<std::string>{
                "warning: Unable to connect to existing service router, attempting to start our "
                "own...",
                "error: A non-IDE application attempts to launch svc_router",
                "warning: Unable to launch new servicerouter."}))
      << r.err;
}

// Damaged input once joined ends the connection; the loop ends with it
// and the program exits normally.
TEST(SRPlugin, DamagedInputAfterJoiningEndsTheLoop) {
  const char* const cases[] = {
      "07000000000000000100000002000000",  // a header length of 7
      "2c000000000000f0",                  // a negative body length
      "2c00000004000000010000000200",      // a packet cut short, then the close
  };
  for (const char* raw : cases) {
    SCOPED_TRACE(raw);
    FakeRouter router({"--launch", kPlugin, "--service", "EchoA", "--stay"});
    ASSERT_EQ(router.waitLine("BOUND ", 10000), "BOUND EchoA 1000");
    router.command(json{{"raw", raw}});
    if (std::string(raw).size() == 28) {
      router.sync();
      router.command(json{{"close", 5}});
    }
    EXPECT_EQ(router.waitLine("LOOP ENDED", 10000), "LOOP ENDED");
    EXPECT_EQ(router.waitLine("EXIT ", 10000), "EXIT 0");
  }
}

}  // namespace
