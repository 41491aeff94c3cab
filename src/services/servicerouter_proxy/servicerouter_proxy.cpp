// The global service-router proxy: construction, createGlobal and
// destroyGlobal, destruction with its waits for started plug-ins, the
// abnormal-shutdown report, the queries about the router's plug-ins and the
// handlers of the router's events.

#include "servicerouter_proxy.h"

#include <cstdio>
#include <cstring>

#include "gen_host.h"
#include "gen_init.h"
#include "gen_str.h"
#include "sr_listeners.h"
#include "svc_factory.h"
#include "ut_command.h"
#include "ut_retryhandler.h"

namespace {

// Returned by reference so that ensureGlobal, destroyGlobal and the destructor can assign through
// it. As a function-local static it is initialised on first use, so it also works when a
// constructor of a static object elsewhere asks for the proxy.
ServiceRouter_Proxy*& globalSlot() {
  static ServiceRouter_Proxy* global = nullptr;
  return global;
}

}  // namespace

// Off until someone writes through the reference. The proxy's destructor reads it as its last
// step.
uint8_t& sr_report_abnormal_shutdown() {
  static uint8_t flag = 0;
  return flag;
}

ServiceRouter_Proxy::ServiceRouter_Proxy() : negotiator(new Negotiator(this)) {
  // The one value every plug-in offers: its directory at this moment.
  nameResolvers.push_back(new NameValueResolver("cwd", gen_getcwd(), true));
}

ServiceRouter_Proxy::~ServiceRouter_Proxy() {
  if (log) {
    log->logStart(this);
    log->logText("Destroying ServiceRouter_Proxy.\n");
    log->logEnd(this);
  }
  gen_hook_free(debugger);
  gen_hook_free(debuggerOpts);
  gen_hook_free(debugDebugger);
  gen_hook_free(debugDebuggerOpts);
  gen_hook_free(routerDir);
  gen_hook_free(debugPluginName);
  SRStringList_destroy(&debugFormat);
  delete negotiator;
  negotiator = nullptr;
  freeConnections();
  for (ConnectionReply* r : connectionReplies) delete r;
  connectionReplies.clear();
  gen_hook_free(routerLogFile);
  gen_hook_free(routerInternalLogFile);

  // The router transport goes first, so that nothing logs to the logs
  // freed below.
  dropRouterListener();
  // The local reference keeps the transport valid after setTransport detaches it from the proxy,
  // so it can still be closed here. By the time close runs, the proxy no longer points to it.
  if (transport) {
    STPTransport* t = transport;
    t->addRef();
    setTransport(nullptr, 0, 0, 0);
    t->close(nullptr);
    t->removeRef();
  }
  // The send and receive logs may be the very object deleted next, so both pointers are cleared
  // first.
  setSendLog(nullptr);
  setReceiveLog(nullptr);
  delete log;
  log = nullptr;
  for (STPLog* old : retiredLogs) delete old;
  retiredLogs.clear();
  // Closed only after the current and the retired logs are gone, so no log object outlives a file
  // it might write to.
  if (logFile) std::fclose(logFile);
  logFile = nullptr;

  for (auto& kv : valuesOnPlugins) gen_hook_free(kv.second);
  valuesOnPlugins.clear();
  for (NameValueResolver* r : nameResolvers) delete r;
  nameResolvers.clear();
  // Clearing these vectors drops only the pointers; unlike the resolvers above, the listeners are
  // not deleted here.
  connectionDiedListeners.clear();
  shutdownListeners.clear();
  for (auto& kv : valueReplies) gen_hook_free(kv.second);
  valueReplies.clear();
  freeEventReplies();

  // Started plug-ins: waited for (and ended when they outstay the wait)
  // only when asked; otherwise each is looked at once and left running.
  int32_t waitMs = waitForChildren ? 30000 : 0;
  // The limit applies to each child in turn, not to the loop as a whole: with waitForChildren set,
  // three children that outstay it can hold the destructor for about 90 seconds.
  for (UTCommand* child : pluginChildren) {
    int32_t handle = child->getChildPid(false);
    // A child adopted with the name "foo" is labelled "plugin foo"; one without an entry in
    // childNames stays plain "plugin".
    SRString label = "plugin";
    auto it = childNames.find(handle);
    if (it != childNames.end()) {
      label += " ";
      label += it->second;
      childNames.erase(it);
    }
    ut_wait_for_child(handle, label.c_str(), waitMs, waitForChildren != 0, waitForChildren != 0,
                      nullptr);
    delete child;
  }
  pluginChildren.clear();

  gen_hook_free(zone);
  gen_hook_free(applicationName);
  gen_hook_free(routerHost);
  routerHost = nullptr;
  // destroyGlobal has already emptied the slot, so this matters when the global proxy is deleted
  // some other way. A proxy that is not the global one leaves the slot alone.
  if (globalSlot() == this) globalSlot() = nullptr;
  if (!cleanShutdown && sr_report_abnormal_shutdown())
    std::fprintf(stderr, "%s: Abnormal servicerouter proxy shutdown.\n",
                 gen_getprogname() ? gen_getprogname() : "");
}

// Nothing needs doing at this moment: waitLoopAfter and isAlive test the transport and the virtual
// connection themselves.
void ServiceRouter_Proxy::connectionDown() {}

ServiceRouter_Proxy* ServiceRouter_Proxy::getGlobal() { return globalSlot(); }

ServiceRouter_Proxy* ServiceRouter_Proxy::ensureGlobal() {
  if (!globalSlot()) globalSlot() = new ServiceRouter_Proxy();
  return globalSlot();
}

int ServiceRouter_Proxy::createGlobal(uint8_t persistent, int* argc, char** argv,
                                      const char* applicationName, uint8_t privateRouter,
                                      RetryHandler* retry, uint8_t connectNow,
                                      uint8_t mayLaunchRouter) {
  ServiceRouter_Proxy* p = ensureGlobal();
  // Later calls return here with 1 and ignore their arguments, so the settings of the first call
  // stay in force.
  if (p->optionsTaken) return 1;
  p->optionsTaken = 1;
  p->persistent = persistent;
  p->privateRouter = privateRouter;
  p->connectWanted = connectNow;
  p->mayLaunchRouter = mayLaunchRouter;
  p->parseOptions(argc, argv);
  if (p->log) {
    p->log->logStart(p);
    p->log->logText("Created global ServiceRouter_Proxy.\n");
    p->log->logEnd(p);
  }
  p->runDebugStartup();
  if (p->debugStartup) routerStartupDebugHook();
  routerStartupHook();
  gen_hook_free(p->applicationName);
  p->applicationName = gen_strdup(applicationName);
  // Having factories to offer, or having been launched by a router, overrides connectNow: with
  // connectNow 0 and one factory in the list, the proxy still connects.
  if (getFactoryCount(getFactoryList()) > 0 || p->launchedByRouter) p->connectWanted = 1;
  // Stays 1 when no connection is wanted; only a failed connectToRouter turns it into 0.
  int result = 1;
  if (p->connectWanted) result = p->connectToRouter(retry) ? 1 : 0;
  p->setupComplete = 1;
  return result;
}

void ServiceRouter_Proxy::destroyGlobal(uint8_t waitForChildren) {
  ServiceRouter_Proxy* p = globalSlot();
  if (!p) return;
  p->disconnectFromRouter(nullptr);
  // A direct connection's listener holds the proxy: the connections end
  // here, so that the proxy can go.
  p->freeConnections();
  // Must come before removeRef, because the destructor reads this flag to choose between waiting
  // and a single look.
  p->setWaitForChildren(waitForChildren);
  // Emptied before the reference is released, so getGlobal cannot hand out a proxy being
  // destroyed. If another holder keeps the object alive, it is still no longer the global one.
  globalSlot() = nullptr;
  p->removeRef();
}

// A proxy that has not negotiated counts as alive, although hasLiveTransport is false for it while
// it has no transport.
bool ServiceRouter_Proxy::isAlive() const {
  if (!negotiatedWithRouter) return true;
  return transport && !transport->isDown() && !isDisconnected();
}

bool ServiceRouter_Proxy::hasLiveTransport() const { return transport && !transport->isDown(); }

STPTransport* ServiceRouter_Proxy::getRouterTransport() {
  if (!ensureConnected(nullptr)) return nullptr;
  return transport;
}


void ServiceRouter_Proxy::setLog(STPLog* newLog) {
  // Without this return, the log still in use would be passed to retireLog.
  if (newLog == log) return;
  STPLog* old = log;
  log = newLog;
  // Every holder of the old log moves to the new one; the old log goes
  // once nothing else writes to it (a direct listener may).
  if (sendLog == old) setSendLog(newLog);
  // Only a pointer equal to the old log moves; a different log set separately is kept. When there
  // was no log before, old is null and matches an unset pointer, so the first log is installed
  // here too.
  if (receiveLog == old) setReceiveLog(newLog);
  for (STPVector<ServiceConnectionRecord*>* list : {&pendingConnections, &establishedConnections})
    for (ServiceConnectionRecord* r : *list)
      if (r->getService()) r->getService()->setLogs(newLog);
  retireLog(old);
}

// Before negotiation the flag is only stored and the call succeeds. Afterwards it is also sent to
// the router, and the local status supplies the result when the caller passed none.
bool ServiceRouter_Proxy::setPersistent(uint8_t flag, RetryHandler* retry, STPStatus* status) {
  persistent = flag;
  if (!negotiatedWithRouter) return true;
  STPStatus local;
  if (!status) status = &local;
  PersistentService(flag, 0, retry, status);
  return status->code == 0;
}

// Gives -1 when the request fails, and then leaves *total untouched.
int ServiceRouter_Proxy::numPersistentServices(RetryHandler* retry, int32_t* total) {
  STPStatus status;
  uint32_t nPersistent = 0, nTotal = 0;
  NumPersistentServices(&nPersistent, &nTotal, retry, &status);
  if (status.code != 0) return -1;
  if (total) *total = int32_t(nTotal);
  return int32_t(nPersistent);
}

bool ServiceRouter_Proxy::getConnectedPluginInfo(RetryHandler* retry,
                                                 ConnectedPluginInfoList* list) {
  if (!list) return false;
  STPStatus status;
  send_GetConnectedPluginInfo(list, retry, &status);
  return status.code == 0;
}

// True means there is nothing left to wait for: no global proxy, a failed query, or fewer than two
// persistent plug-ins. The time is checked before each pass, so a timeout of 0 returns false
// without asking; with quick answers, 250 ms allows queries at about 0, 100 and 200 ms.
bool ServiceRouter_Proxy::waitForPersistentPlugins(RetryHandler* retry, int32_t timeoutMs) {
  int32_t start = ut_get_tick_ms();
  while (ut_tick_diff(ut_get_tick_ms(), start) < timeoutMs) {
    // Read again on each pass, since the global proxy may have been replaced or dropped during the
    // previous query or sleep.
    ServiceRouter_Proxy* p = globalSlot();
    if (!p) return true;
    ConnectedPluginInfoList list;
    if (!p->getConnectedPluginInfo(retry, &list) || list.count < 2) return true;
    int32_t nPersistent = 0;
    for (int32_t i = 0; i < list.count; i++)
      if (list.data[i]._persistent) nPersistent++;
    if (nPersistent < 2) return true;
    gen_sleep_ms(100);
  }
  return false;
}

// True only when a report was printed; a failed query gives false, just as a count of one or less
// does.
bool ServiceRouter_Proxy::reportExtraPersistentServices(RetryHandler* retry) {
  ServiceRouter_Proxy* p = globalSlot();
  if (!p) return false;
  ConnectedPluginInfoList list;
  if (!p->getConnectedPluginInfo(retry, &list) || list.count <= 1) return false;
  int32_t nPersistent = 0;
  for (int32_t i = 0; i < list.count; i++)
    if (list.data[i]._persistent) nPersistent++;
  if (nPersistent <= 1) return false;
  std::fprintf(stderr,
               "ERROR: %d persistent services still alive, only 1 expected. Still connected:\n",
               int(nPersistent));
  for (int32_t i = 0; i < list.count; i++) {
    const ConnectedPluginInfo& e = list.data[i];
    // This process is counted in the total but not listed: if plug-ins 5 and 7 are persistent and
    // this one is 5, the headline says 2 and only 7 follows.
    if (!e._persistent || e._pluginID == p->pluginId) continue;
    if (e._exec && *e._exec)
      std::fprintf(stderr, "\t%s, PluginId: %d, persistent: %d\n", e._exec, int(e._pluginID),
                   int(e._persistent));
    else
      std::fprintf(stderr, "\tUnnamed, PluginId: %d, persistent: %d\n", int(e._pluginID),
                   int(e._persistent));
  }
  return true;
}

// The name matches when it contains svc_router anywhere, so a full path to the program qualifies
// too.
void ServiceRouter_Proxy::reportRouterStillRunning(int32_t, const char* name) {
  // No router process is ever started by this system, so there is no
  // process whose state could be asked; the report says so.
  if (!globalSlot() || !name || !std::strstr(name, "svc_router")) return;
  std::fprintf(stderr, "svc_router apparently still exists, but we cannot find its PID.\n");
}

bool ServiceRouter_Proxy::wasAnyServiceCreated() { return ServiceFactory::anyServiceCreated(); }

// ---------------------------------------------------------------------------
// Router events

void ServiceRouter_Proxy::ShutdownNowEvent(const char*) { gen_exit_hook(0); }
