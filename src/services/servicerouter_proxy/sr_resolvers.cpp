// Named values between plug-ins (the resolvers this plug-in answers from,
// the values it learns about others, paths resolved against another
// plug-in's directory), the log that forwards its lines to the router, and
// the connection-died and shutdown listeners.

#include <cstring>

#include "gen_host.h"
#include "gen_init.h"
#include "gen_path.h"
#include "gen_str.h"
#include "servicerouter_proxy.h"
#include "sr_listeners.h"

// ---------------------------------------------------------------------------
// Resolvers

NameValueResolver::NameValueResolver(const char* n, const char* v, bool sent)
    : sentWithRequests(sent ? 1 : 0), name(gen_strdup(n)), value(gen_strdup(v)) {}

NameValueResolver::~NameValueResolver() {
  gen_hook_free(name);
  gen_hook_free(value);
}

const char* NameValueResolver::getName() { return name; }

bool NameValueResolver::matches(const char* n) {
  return n && name && std::strcmp(n, name) == 0;
}

const char* NameValueResolver::resolve(const char* n) { return matches(n) ? value : nullptr; }

void ServiceRouter_Proxy::addNameResolver(NameValueResolver* resolver) {
  if (resolver) nameResolvers.push_back(resolver);
}

int32_t ServiceRouter_Proxy::countForwardedResolvers() const {
  int32_t n = 0;
  for (NameValueResolver* r : nameResolvers)
    if (r->isSentWithRequests()) n++;
  return n;
}

void ServiceRouter_Proxy::ForwardedRequestValueOfNameOnPlugin(int32_t requesting_plugin_id,
                                                              int32_t my_plugin_id,
                                                              const char* n) {
  // Every resolver of the name counts, flagged or not; the last one wins.
  const char* value = nullptr;
  for (NameValueResolver* r : nameResolvers) {
    const char* rn = r->getName();
    if (n && rn && std::strcmp(n, rn) == 0) value = r->resolve(n);
  }
  ValueOfNameOnPluginResponseEvent(requesting_plugin_id, my_plugin_id, n, value);
}

namespace {

void store(STPMap<PluginNameKey, char*>& map, const PluginNameKey& key, const char* value) {
  auto it = map.find(key);
  if (it != map.end()) {
    gen_hook_free(it->second);
    it->second = gen_strdup(value);
  } else {
    map.emplace(key, gen_strdup(value));
  }
}

}  // namespace

void ServiceRouter_Proxy::ValueOfNameOnPluginEvent(int32_t plugin_id, const char* n,
                                                   const char* value) {
  PluginNameKey key{plugin_id, SRString(n ? n : "")};
  store(valuesOnPlugins, key, value);
  store(valueReplies, key, value);
}

const char* ServiceRouter_Proxy::getValueOfNameOnPlugin(int32_t id, const char* n,
                                                        RetryHandler* retry) {
  if (!n) return nullptr;
  PluginNameKey key{id, SRString(n)};
  auto it = valuesOnPlugins.find(key);
  if (it != valuesOnPlugins.end()) return it->second;
  STPStatus status;
  RequestValueOfNameOnPlugin(id, n, 0, retry, &status);
  if (status.code != 0) return nullptr;
  gen_hook_free(waitForValueOfName(id, n, retry));
  it = valuesOnPlugins.find(key);
  return it != valuesOnPlugins.end() ? it->second : nullptr;
}

char* ServiceRouter_Proxy::waitForValueOfName(int32_t id, const char* n, RetryHandler* retry) {
  if (!n) return nullptr;
  PluginNameKey key{id, SRString(n)};
  if (!waitLoop(retry, true, [&] { return valueReplies.count(key) != 0; })) return nullptr;
  auto it = valueReplies.find(key);
  char* value = it->second;
  valueReplies.erase(it);
  return value;
}

const char* ServiceRouter_Proxy::getPluginCwd(int32_t id, RetryHandler* retry) {
  auto it = valuesOnPlugins.find(PluginNameKey{id, SRString("cwd")});
  if (it != valuesOnPlugins.end()) return it->second;
  return getValueOfNameOnPlugin(id, "cwd", retry);
}

char* ServiceRouter_Proxy::resolvePathForPlugin(int32_t id, const char* path,
                                                RetryHandler* retry) {
  if (!path) return nullptr;
  if (gen_is_url(path)) return gen_strdup(path);
  if (gen_isabspath(path) || id == -1) return gen_expand_tilde(path);
  ServiceRouter_Proxy* p = getGlobal();
  const char* cwd = p ? p->getPluginCwd(id, retry) : nullptr;
  if (!cwd) return gen_expand_tilde(path);
  char* joined = gen_pathjoin_rel(cwd, path);
  if (joined) gen_normpath(joined);
  return joined;
}

char* ServiceRouter_Proxy::resolvePathForService(STPSpecClass* service, const char* path,
                                                 RetryHandler* retry) {
  if (!path) return nullptr;
  if (gen_is_url(path)) return gen_strdup(path);
  int32_t id = getPluginIdForService(service);
  if (id == -1) return gen_strdup(path);
  return resolvePathForPlugin(id, path, retry);
}

// ---------------------------------------------------------------------------
// The forwarding log

ForwardingSTPLog::ForwardingSTPLog(ServiceRouter_Proxy* p) : proxy(p) {}

ForwardingSTPLog::~ForwardingSTPLog() {}

void ForwardingSTPLog::startLine(STPSpecClass* originator) {
  char* stamp = STPLog::timestamp();
  const char* group = originator && originator->getGroupName() ? originator->getGroupName() : "";
  logPrintf("%s: %s(%d): %s(%d,%d): ", stamp ? stamp : "",
            gen_getprogname() ? gen_getprogname() : "", gen_getpid(),
            group, originator ? int(originator->getLocalRN()) : 0,
            originator ? int(originator->getRemoteRN()) : 0);
  gen_hook_free(stamp);
}

void ForwardingSTPLog::writeLine(const char* text) {
  if (forwarding || !proxy) return;
  forwarding = 1;
  // The send may log through this very log, which reuses the line buffer
  // that text points into: the line travels as a copy.
  char* copy = gen_strdup(text);
  proxy->send_LogMessageEvent(copy, 0, nullptr, nullptr);
  gen_hook_free(copy);
  forwarding = 0;
}

void ServiceRouter_Proxy::StartLogging(uint8_t log_full_message) {
  // The new log is made the proxy's: connections and initialisations made
  // from now on take it.  The connections that exist keep the log they
  // have (the proxy's own send and receive logs too), so the log it
  // replaces lives on while any of them holds it.
  ForwardingSTPLog* forwarding = new ForwardingSTPLog(this);
  forwarding->setGrowable(log_full_message != 0);
  STPLog* old = log;
  log = forwarding;
  retireLog(old);
}

// ---------------------------------------------------------------------------
// Holders of the proxy's logs
//
// A log the proxy replaced is held by whatever took it before: the proxy's
// own send and receive logs, the service of a connection record or a
// direct-connection listener.  A record's service lets go of the proxy's
// logs when the record goes, so that nothing outside the proxy's sight
// keeps writing to a log the proxy frees.

namespace {

bool holds(const STPSpecClass* s, const STPLog* l) {
  return s && (s->getSendLog() == l || s->getReceiveLog() == l);
}

}  // namespace

void ServiceRouter_Proxy::retireLog(STPLog* old) {
  if (old && old != log) {
    bool known = false;
    for (STPLog* r : retiredLogs) known = known || r == old;
    if (!known) retiredLogs.push_back(old);
  }
  releaseRetiredLogs();
}

void ServiceRouter_Proxy::releaseRetiredLogs() {
  auto inUse = [this](const STPLog* l) {
    if (holds(this, l) || DirectConnect_STPSocketListener::anyWritesTo(l)) return true;
    // A line being forwarded may have let router events run meanwhile.
    if (auto* f = dynamic_cast<const ForwardingSTPLog*>(l); f && f->isForwarding()) return true;
    for (const STPVector<ServiceConnectionRecord*>* list :
         {&pendingConnections, &establishedConnections})
      for (ServiceConnectionRecord* r : *list)
        if (holds(r->getService(), l)) return true;
    return false;
  };
  for (size_t i = 0; i < retiredLogs.size();) {
    STPLog* l = retiredLogs[i];
    if (l != log && inUse(l)) {
      i++;
      continue;
    }
    retiredLogs.erase(retiredLogs.begin() + std::ptrdiff_t(i));
    if (l != log) delete l;  // a log made current again is the proxy's
  }
}

void ServiceRouter_Proxy::releaseLogsOf(STPSpecClass* s) {
  if (!s || s == this) return;
  bool ours = log && holds(s, log);
  for (STPLog* r : retiredLogs) ours = ours || holds(s, r);
  if (ours) s->setLogs(nullptr);
}

void ServiceRouter_Proxy::discardRecord(ServiceConnectionRecord* record) {
  if (!record) return;
  releaseLogsOf(record->getService());
  delete record;
  releaseRetiredLogs();
}

// ---------------------------------------------------------------------------
// Listeners

ConnectionDiedListener::ConnectionDiedListener() {}

ConnectionDiedListener::ConnectionDiedListener(STPSpecClass* s) : service(s) {
  if (service) service->addRef();
}

ConnectionDiedListener::~ConnectionDiedListener() {
  if (service) service->removeRef();
}

void ConnectionDiedListener::connectionDied(STPSpecClass*) {}

bool ConnectionDiedListener::removeAfterNotify() { return false; }

SRProxyShutdownListener::~SRProxyShutdownListener() {}

namespace {

template <typename T>
bool unlinkFirst(STPVector<T*>& list, T* item) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (*it == item) {
      list.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace

void ServiceRouter_Proxy::addConnectionDiedListener(ConnectionDiedListener* l) {
  if (l) connectionDiedListeners.push_back(l);
}

bool ServiceRouter_Proxy::removeConnectionDiedListener(ConnectionDiedListener* l) {
  return unlinkFirst(connectionDiedListeners, l);
}

void ServiceRouter_Proxy::addShutdownListener(SRProxyShutdownListener* l) {
  if (l) shutdownListeners.push_back(l);
}

bool ServiceRouter_Proxy::removeShutdownListener(SRProxyShutdownListener* l) {
  return unlinkFirst(shutdownListeners, l);
}

void ServiceRouter_Proxy::notifyConnectionDied(STPSpecClass* service) {
  // A copy is walked, so that a listener may add or remove listeners.
  STPVector<ConnectionDiedListener*> pass = connectionDiedListeners;
  STPVector<ConnectionDiedListener*> done;
  for (ConnectionDiedListener* l : pass) {
    l->connectionDied(service);
    if (l->getService() == service && l->removeAfterNotify()) done.push_back(l);
  }
  for (ConnectionDiedListener* l : done) unlinkFirst(connectionDiedListeners, l);
}

void ServiceRouter_Proxy::notifyShutdown() {
  STPVector<SRProxyShutdownListener*> pass = shutdownListeners;
  for (SRProxyShutdownListener* l : pass) l->proxyShutdown(this);
  shutdownListeners.clear();
  cleanShutdown = 1;
}
