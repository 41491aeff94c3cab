// srp_plugin: a service built into its own process.  It joins the service
// router the way a real plug-in program does (createGlobal with its
// argument vector: launched with -connect_servicerouter, through the info
// file, or given -sr_connect_servicerouter_port), offers echo services
// (value + 1) under the names it is given, runs the requests it is asked
// for, and then runs Svc_EventLoop until the router ends the connection.
//
//   srp_plugin [program options] [-sr_* options]
//
// Program options (the -sr_* words are the proxy's):
//   --service NAME        offer an echo service under NAME (repeatable)
//   --timeout MS          time limit of every wait (default 10000)
//   --not-persistent      join as a non-persistent plug-in
//   --no-launch           never try to start a router of its own
//   --location            ask for the router's location
//   --ask-plugin-id NAME  ask which plug-in provides NAME
//   --launch CMDLINE      ask the router to start a plug-in program
//   --connect-plugin PORT ask the router to connect the plug-in at PORT
//   --request-shutdown M  ask the router to shut down with message M
//   --stay                keep running until the router closes (without it
//                         the loop asks to be disconnected at once)
//
// Lines on stdout, each flushed:
//   JOINED <plug-in id>         | NOT JOINED  (exit status 2)
//   BOUND <service> <rn>        once a service's RN arrived
//   LOCATION <host> <port>      | LOCATION FAILED
//   PLUGINID <name> <id> <found>
//   LAUNCHED <id> <errors>      and CONNECTED <id> <errors>
//   SHUTDOWN REQUESTED          | SHUTDOWN FAILED
//   LOOP ENDED                  (exit status 0)
// The library's messages go to stderr.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gen_init.h"
#include "gen_mem.h"
#include "servicerouter_proxy.h"
#include "stp_idleconn.h"
#include "stp_service_testutil.h"
#include "svc_eventloop.h"
#include "svc_factory.h"

namespace {

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

class EchoFactory : public ServiceFactory {
 public:
  explicit EchoFactory(const char* name) : ServiceFactory(name, -1, true) {}
  STPSpecClass* create(STPTransport* t, uint32_t localRN, uint32_t remoteRN) override {
    auto* s = new stpsvc::TestSpec(true);
    s->setTransport(t, localRN, remoteRN, 0);
    return s;
  }
};

// A time-limited wait that lets the idle notifier serve the router
// connection, and gives up when that connection (made after the handler)
// is down or reports an error.
class PluginRetryHandler : public IdleConnRetryHandler {
 public:
  explicit PluginRetryHandler(int ms) : IdleConnRetryHandler(nullptr, nullptr, nullptr, ms) {}
  bool retryOp() override {
    ServiceRouter_Proxy* p = ServiceRouter_Proxy::getGlobal();
    transport = p ? p->getTransport() : nullptr;
    return IdleConnRetryHandler::retryOp();
  }
};

// Reports each service's RN once it is bound.
class BoundReporter : public LoopAction {
 public:
  explicit BoundReporter(const std::vector<EchoFactory*>& f) : factories(f), told(f.size()) {}
  void act() override {
    ServiceRouter_Proxy* p = ServiceRouter_Proxy::getGlobal();
    for (size_t i = 0; p && i < factories.size(); i++) {
      uint32_t rn = p->getRNForFactory(factories[i]);
      if (told[i] || rn == 0) continue;
      told[i] = true;
      say("BOUND " + std::string(factories[i]->getName()) + " " + std::to_string(rn));
    }
  }

 bool allTold() const {
    for (bool t : told)
      if (!t) return false;
    return true;
  }

 private:
  std::vector<EchoFactory*> factories;
  std::vector<bool> told;
};

// Never agrees to end the loop: only the router's close ends it.
class Stay : public ExitCondition {
 public:
  bool readyToExit() override { return false; }
  bool mustExit() override { return false; }
};

struct Options {
  std::vector<std::string> services;
  int timeoutMs = 10000;
  bool persistent = true;
  bool mayLaunchRouter = true;
  bool location = false;
  bool stay = false;
  std::vector<std::string> askPluginIds;
  std::vector<std::string> launches;
  std::vector<int> connectPorts;
  std::vector<std::string> shutdownMessages;
};

// Our own options begin with "--"; the proxy's -sr_* words are left to
// createGlobal.
bool parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; i++) {
    std::string w = argv[i];
    if (w.rfind("--", 0) != 0) continue;
    auto arg = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string a;
    if (w == "--not-persistent") o->persistent = false;
    else if (w == "--no-launch") o->mayLaunchRouter = false;
    else if (w == "--location") o->location = true;
    else if (w == "--stay") o->stay = true;
    else if (!arg(&a)) return false;
    else if (w == "--service") o->services.push_back(a);
    else if (w == "--timeout") o->timeoutMs = std::atoi(a.c_str());
    else if (w == "--ask-plugin-id") o->askPluginIds.push_back(a);
    else if (w == "--launch") o->launches.push_back(a);
    else if (w == "--connect-plugin") o->connectPorts.push_back(std::atoi(a.c_str()));
    else if (w == "--request-shutdown") o->shutdownMessages.push_back(a);
    else return false;
  }
  return true;
}

std::string text(const char* s) { return s ? s : "(null)"; }

void runRequests(ServiceRouter_Proxy* p, const Options& o, RetryHandler* rt) {
  if (o.location) {
    const char* host = nullptr;
    int32_t port = 0;
    if (p->getRouterLocation(&host, &port, rt))
      say("LOCATION " + text(host) + " " + std::to_string(port));
    else
      say("LOCATION FAILED");
  }
  for (const std::string& name : o.askPluginIds) {
    uint8_t found = 0;
    int32_t id = p->requestPluginIdForService(name.c_str(), nullptr, rt, 0, &found);
    say("PLUGINID " + name + " " + std::to_string(id) + " " + std::to_string(found));
  }
  for (const std::string& line : o.launches) {
    char* errors = nullptr;
    int32_t id = p->launchPluginCommandLine(line.c_str(), rt, 0, &errors);
    say("LAUNCHED " + std::to_string(id) + " " + text(errors));
    gen_hook_free(errors);
  }
  for (int port : o.connectPorts) {
    char* errors = nullptr;
    int32_t id = p->connectPlugin("127.0.0.1", port, rt, &errors);
    say("CONNECTED " + std::to_string(id) + " " + text(errors));
    gen_hook_free(errors);
  }
  for (const std::string& m : o.shutdownMessages)
    say(p->requestShutdown(m.c_str()) ? "SHUTDOWN REQUESTED" : "SHUTDOWN FAILED");
}

}  // namespace

int main(int argc, char** argv) {
  gen_setprogname(argv[0]);
  Options o;
  if (!parse(argc, argv, &o)) {
    std::fprintf(stderr, "srp_plugin: bad arguments\n");
    return 64;
  }
  std::vector<EchoFactory*> factories;
  for (const std::string& name : o.services) factories.push_back(new EchoFactory(name.c_str()));

  PluginRetryHandler retry(o.timeoutMs);
  int ok = ServiceRouter_Proxy::createGlobal(o.persistent ? 1 : 0, &argc, argv, "srp_plugin", 0,
                                             &retry, 1, o.mayLaunchRouter ? 1 : 0);
  ServiceRouter_Proxy* proxy = ServiceRouter_Proxy::getGlobal();
  if (!ok || !proxy || !proxy->isConnectedToRouter()) {
    say("NOT JOINED");
    ServiceRouter_Proxy::destroyGlobal(0);
    for (EchoFactory* f : factories) delete f;
    return 2;
  }
  // The proxy owns its own handler, used by the loop's disconnect too.
  auto* own = new PluginRetryHandler(o.timeoutMs);
  proxy->setRetryHandler(own);
  say("JOINED " + std::to_string(proxy->getPluginId()));

  BoundReporter reporter(factories);
  Stay stay;
  {
    Svc_EventLoop loop;
    loop.addLoopAction(&reporter);
    if (o.stay) loop.addExitCondition(&stay);
    // The services are bound before anything else is asked, so that the
    // others can reach them once BOUND was printed.
    own->start();
    for (;;) {
      reporter.act();
      if (reporter.allTold() || !own->retryOp()) break;
      own->waitStep();
    }
    own->finish();
    runRequests(proxy, o, own);
    loop.run();
  }
  say("LOOP ENDED");
  ServiceRouter_Proxy::destroyGlobal(0);
  for (EchoFactory* f : factories) delete f;
  return 0;
}
