// Reaching the service router: the router that launched this process, an
// explicit port, or the router named by the router info file; the
// initialisation after the connection; factories announced later; the
// orderly goodbye.  Starting a router process of our own is not part of
// this system.

#include <cstring>

#include "gen_host.h"
#include "gen_out.h"
#include "gen_switch.h"
#include "servicerouter_proxy.h"
#include "sr_infofile.h"
#include "sr_listeners.h"
#include "svc_factory.h"

namespace {

const char kRouterHost[] = "127.0.0.1";

// Restores the connecting flag on every return.
struct ConnectingScope {
  // Bound to the caller's own flag, so that flag must outlive the scope. Keeping the earlier
  // value, rather than writing 0 at the end, keeps an outer scope's mark intact.
  uint8_t& flag;
  uint8_t saved;
  explicit ConnectingScope(uint8_t& f) : flag(f), saved(f) { flag = 1; }
  ~ConnectingScope() { flag = saved; }
};

// Reports an error and returns false on each call. Callers ignore the result and follow it with
// their own warning and failure return.
bool launchRouter() {
  gen_error("A non-IDE application attempts to launch svc_router");
  return false;
}

// Read when useRouterTransport builds a handler, so a changed limit reaches handlers built
// afterwards and leaves existing ones alone.
int32_t g_defaultWaitLimitMs = ServiceRouter_Proxy::kDefaultWaitLimitMs;

// The proxy's own retry handler: the default limit over the router
// transport, with steps that never wait past the limit.
class ProxyRetryHandler : public TimeoutSTPRetryHandler {
 public:
  ProxyRetryHandler(STPTransport* t, int ms) : TimeoutSTPRetryHandler(t, ms) {}
  // One step of a wait. With a transport the step also serves the connection, which is how the
  // awaited message can arrive; without one the base class decides how to pass the time.
  void waitStep() override {
    if (!transport) {
      STPRetryHandler::waitStep();
      return;
    }
    // A step lasts at most 10000 ms. With a timeout of 30000 and 25000 ms gone, left is 5000 and
    // becomes the step; once the limit has passed, left is negative and the step is 0. While
    // startTick is -1 there is no start to measure from, so the full step stands.
    int32_t step = 10000;
    if (startTick != -1) {
      int32_t left = timeout - ut_tick_diff(ut_get_tick_ms(), startTick);
      if (left < step) step = left < 0 ? 0 : left;
    }
    transport->serviceOnce(step, nullptr);
  }
};

}  // namespace

void ServiceRouter_Proxy::setDefaultWaitLimit(int32_t ms) { g_defaultWaitLimitMs = ms; }

int32_t ServiceRouter_Proxy::getDefaultWaitLimit() { return g_defaultWaitLimitMs; }

// Makes t the proxy's router connection. The caller's own reference on t is not taken over, so
// connectTransport still drops the one it created.
void ServiceRouter_Proxy::useRouterTransport(STPTransport* t, int32_t historyId) {
  // On the router connection this plug-in is RN 2 and the router RN 1.
  setTransport(t, 2, 1, historyId);
  offerDefaultRetryHandler(new ProxyRetryHandler(t, g_defaultWaitLimitMs));
  // The notifier serves the connection; the listener holds its own
  // reference on the transport.
  dropRouterListener();
  routerListener = new STPSocketListener(t);
}

// Opens a TCP connection and installs it, without any handshake; callers follow it with
// initializeWithRouter. After a failed connect the proxy's current transport and listener are
// untouched.
bool ServiceRouter_Proxy::connectTransport(const char* host, int32_t port, int32_t historyId) {
  STPTransport* t = new STPTransport(32768);
  STPStatus status;
  if (!t->connect(host, port, &status)) {
    t->removeRef();
    return false;
  }
  useRouterTransport(t, historyId);
  // Gives up the creation reference. This has to come after useRouterTransport, whose listener
  // then keeps the transport alive.
  t->removeRef();
  return true;
}

bool ServiceRouter_Proxy::ensureConnected(RetryHandler* retry) {
  if (negotiatedWithRouter) return true;
  return connectToRouter(retry);
}

// Picks one of three ways to a router, then runs the common initialisation. A launching router
// comes first, then an explicit routerPort, and a routerPort of 0 means the port is read from the
// info file.
bool ServiceRouter_Proxy::connectToRouter(RetryHandler* retry) {
  // The waits below serve the connection and may lead back here; such a nested call fails at once
  // instead of opening a second connection.
  if (connecting) return false;
  ConnectingScope scope(connecting);
  if (launchedByRouter && (newRouter || privateRouter))
    gen_warning("Incompatible options specified, defaulting to connecting to launching ServiceRouter.\n");
  if (!mayLaunchRouter && (newRouter || privateRouter)) return false;

  SRInfoFileLock lock;
  bool locked = false;
  bool reused = false;
  if (launchedByRouter) {
    if (!connectTransport(kRouterHost, routerPort, 0)) {
      gen_error("Unable to connect to ServiceRouter who launched us.\n");
      return false;
    }
  } else {
    if (newRouter) ServiceRouterInfoFile::removeStale(zone, applicationName, routerDir);
    if (privateRouter) {
      launchRouter();
      gen_warning("Unable to launch private service router.\n");
      return false;
    }
    // The lock is held from before the port is read until initializeWithRouter has returned, so
    // another process that takes the same lock waits until this attempt is decided.
    if (routerPort == 0) {
      if (!ServiceRouterInfoFile::lock(&lock, zone, applicationName, routerDir)) {
        gen_error("Unable to lock service router file.\n");
        return false;
      }
      locked = true;
      int32_t port = ServiceRouterInfoFile::readPort(zone, applicationName, routerDir);
      // Port 0 means the info file gave nothing to connect to, and the short circuit then skips
      // the connection attempt. The same test selects the warning text below.
      if (port == 0 || !connectTransport(kRouterHost, port, 0)) {
        ServiceRouterInfoFile::unlock(&lock);
        if (!mayLaunchRouter) return false;
        launchRouter();
        gen_warning(port == 0 ? "Unable to launch service router.\n"
                              : "Unable to connect to a running or launch a new servicerouter.\n");
        return false;
      }
      // Marks that the port came from the info file. A failed initialisation then goes on to clear
      // that entry, whereas a launching router or explicit port that fails simply ends the call.
      reused = true;
    } else if (!connectTransport(kRouterHost, routerPort, 0)) {
      gen_warning("Unable to connect to service router on 127.0.0.1 port %d.\n", int(routerPort));
      return false;
    }
  }
  bool ok = initializeWithRouter(persistent, retry);
  if (locked) ServiceRouterInfoFile::unlock(&lock);
  if (ok) return true;
  if (!reused || !mayLaunchRouter) {
    gen_warning("Unable to initialize service router.\n");
    return false;
  }
  // The router of the info file did not take us: start one of our own in
  // its place, which cannot be done here.
  gen_warning("Unable to connect to existing service router, attempting to start our own...\n");
  // The first lock was released after the initialisation, so it is taken again to cover both the
  // removal of the entry and the launch attempt.
  if (!ServiceRouterInfoFile::lock(&lock, zone, applicationName, routerDir)) {
    gen_error("Unable to lock service router file.\n");
    return false;
  }
  ServiceRouterInfoFile::removeStale(zone, applicationName, routerDir);
  launchRouter();
  ServiceRouterInfoFile::unlock(&lock);
  gen_warning("Unable to launch new servicerouter.\n");
  return false;
}

bool ServiceRouter_Proxy::startupMe(uint8_t flag, RetryHandler*) {
  if (negotiatedWithRouter) {
    gen_error("Instance of ServiceRouter_Proxy already started when startupMe called.\n");
    return false;
  }
  // Kept although this call fails: a later connectToRouter passes it on to initializeWithRouter.
  persistent = flag;
  // A private router would be started here; initializeWithRouter would
  // follow on its connection.
  launchRouter();
  gen_warning("Unable to launch service router.\n");
  return false;
}

// Uses neither the info file nor its lock. The flag goes straight to the initialisation and is not
// stored in persistent.
bool ServiceRouter_Proxy::connectToSpecifiedRouter(uint8_t flag, const char* host, int32_t port,
                                                   RetryHandler* retry) {
  if (!connectTransport(host, port, 0)) {
    gen_warning("Unable to connect to specified service router.\n");
    return false;
  }
  if (!initializeWithRouter(flag, retry)) {
    gen_warning("Unable to initialize service router.\n");
    return false;
  }
  return true;
}

bool ServiceRouter_Proxy::attachToTransport(uint8_t flag, STPTransport* t, RetryHandler* retry) {
  useRouterTransport(t, 0);
  if (!initializeWithRouter(flag, retry)) {
    gen_warning("Warning: Unable to initialize service router.\n");
    return false;
  }
  return true;
}

// Runs the start-up exchange in a fixed order: handshake, plug-in id, environment, client start
// cookie, working directory, services, debug settings, persistence. A failed step ends it with
// false, except that the outcome of the environment and debug steps is not looked at.
bool ServiceRouter_Proxy::initializeWithRouter(uint8_t flag, RetryHandler* given) {
  STPStatus status;
  // Without a handler the proxy's own limits every wait below, the
  // handshake's too.
  RetryHandler* retry = given ? given : getRetryHandler();
  if (log) setLogs(log);
  negotiate(retry, &status);
  if (status.code != 0 || !isNegotiated()) {
    gen_warning("Negotiation with ServiceRouter failed during initialization: %s.\n",
                status.text ? status.text : "");
    return false;
  }
  // From here on ensureConnected returns at once and addFactory registers directly instead of
  // queueing.
  negotiatedWithRouter = 1;
  if (!waitForPluginId(retry)) return false;
  if (GEN_SWITCH_ON(DelaySvcRouterEnvVarPassing)) sendDelayedEnvironment(retry);
  if (hasClientStartCookie) {
    StartPluginEvent(clientStartCookie, 1, "", 0, retry, &status);
    if (status.code != 0) {
      gen_error("Unable to give the ServiceRouter the client start cookie.\n");
      return false;
    }
  }
  // A plug-in launched by the router without a client start cookie skips this step; in the other
  // cases the router is told the directory.
  if (!launchedByRouter || hasClientStartCookie) {
    SetWorkingDir(gen_getcwd(), 0, nullptr, &status);
    if (status.code != 0) {
      gen_error("Unable to send our working directory to the ServiceRouter.\n");
      return false;
    }
  }
  ServiceFactoryList* list = getFactoryList();
  int32_t n = int32_t(pendingFactories.size()) + getFactoryCount(list);
  if (n > 0) {
    // The array borrows its strings from the factories, so only the array itself is freed after
    // the call. With 3 listed and 2 pending factories n is 5: the listed names fill slots 0 to 2,
    // the pending ones 3 and 4.
    SRStringList names{n, static_cast<char**>(gen_hook_calloc(uint64_t(n), sizeof(char*)))};
    int32_t k = 0;
    if (list) {
      for (ServiceFactory* f : list->factories) {
        names.data[k++] = const_cast<char*>(f->getName());
        registeredFactories.push_back(f);
      }
    }
    for (ServiceFactory* f : pendingFactories) {
      names.data[k++] = const_cast<char*>(f->getName());
      registeredFactories.push_back(f);
    }
    // Cleared once the factories are in registeredFactories, so a later initialisation does not
    // add them from the queue again.
    pendingFactories.clear();
    RegisterServiceList(names, 0, retry, &status);
    gen_hook_free(names.data);
    if (status.code != 0) {
      gen_error("Failed to send list of available services.\n");
      return false;
    }
  }
  if (debugPluginName || debugger || debuggerOpts || debugFormat.count > 0)
    DebugPlugin(debugPluginName, stopDebug ? 0 : 1, debugger, debuggerOpts, debugFormat, 0,
                nullptr, nullptr);
  if (flag == 0 && !setPersistent(0, retry, &status)) return false;
  return true;
}

// An id of -1 means none has arrived yet. The field is tested again after the wait, so the id
// itself decides the result and not the way the wait ended.
bool ServiceRouter_Proxy::waitForPluginId(RetryHandler* retry) {
  if (pluginId != -1) return true;
  waitLoop(retry, true, [&] { return pluginId != -1; });
  return pluginId != -1;
}

// Answers from the stored location when there is one. The host handed out is the proxy's own
// string, not a copy, and either output pointer may be null. The given handler covers the wait for
// the location; connecting uses the proxy's own.
bool ServiceRouter_Proxy::getRouterLocation(const char** host, int32_t* port, RetryHandler* retry) {
  auto give = [&] {
    if (host) *host = routerHost;
    if (port) *port = routerPort;
    return true;
  };
  if (routerHost) return give();
  if (!ensureConnected(nullptr)) return false;
  // The router's answer may come while the request is sent; a virtual
  // disconnect does not end this wait.
  bool ok = waitLoopAfter(
      retry, false, [&] { send_RequestLocation(0, nullptr, nullptr); },
      [&] { return routerHost != nullptr; });
  return ok && give();
}

// Connects first if necessary. True says the request was sent, not that the router has acted on
// it.
bool ServiceRouter_Proxy::requestShutdown(const char* message) {
  if (!ensureConnected(nullptr)) return false;
  send_ShutdownNow(message, 1, nullptr, nullptr);
  return true;
}

void ServiceRouter_Proxy::disconnectFromRouter(RetryHandler* retry) {
  // Runs whether or not there is a connection; the disconnect request needs a finished handshake
  // and a live connection.
  notifyShutdown();
  if (negotiatedWithRouter && isAlive()) RequestServiceRouterDisconnect(1, retry, nullptr);
}

bool ServiceRouter_Proxy::addFactory(ServiceFactory* factory, RetryHandler* retry) {
  if (!factory) return false;
  connectWanted = 1;
  if (!negotiatedWithRouter) {
    // Queued factories are announced by initializeWithRouter. Before setup is complete, true
    // therefore means queued; afterwards the connection is attempted now, and the factory is in
    // the queue before it starts so that the same attempt announces it.
    pendingFactories.push_back(factory);
    if (setupComplete) return connectToRouter(retry);
    return true;
  }
  char* name = const_cast<char*>(factory->getName());
  SRStringList one{1, &name};
  STPStatus status;
  RegisterServiceList(one, 0, retry, &status);
  if (status.code != 0) return false;
  // Recorded only after the router has accepted the name, so a failed registration leaves no
  // entry.
  registeredFactories.push_back(factory);
  return true;
}
