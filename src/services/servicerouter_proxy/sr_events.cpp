// The router's events that are not service connections: its location, this
// plug-in's id, the RN blocks of the registered services, and the answers
// to the asynchronous requests, which carry the request's cookie.  The
// requests that wait for those answers live here too.

#include <cstring>

#include "gen_str.h"
#include "servicerouter_proxy.h"
#include "stp_transport.h"
#include "ut_argv.h"

namespace {

// One counter for the whole process, so that no two requests of any proxy
// share a cookie.
int32_t g_cookie = 0;

// *errors = a copy of text, when the caller asked for the errors.
void giveErrors(char** errors, const char* text) {
  if (errors) *errors = gen_strdup(text);
}

}  // namespace

PluginIdReply::PluginIdReply(const char* name, uint32_t id, uint8_t f)
    : serviceName(name ? gen_strdup(name) : nullptr), pluginId(id), found(f) {}

PluginIdReply::~PluginIdReply() { gen_hook_free(serviceName); }

int32_t ServiceRouter_Proxy::takeCookie() { return ++g_cookie; }

void ServiceRouter_Proxy::freeEventReplies() {
  for (auto& kv : pluginConnectedReplies) gen_hook_free(kv.second.errors);
  pluginConnectedReplies.clear();
  for (auto& kv : pluginIdReplies) delete kv.second;
  pluginIdReplies.clear();
}

// ---------------------------------------------------------------------------
// Handlers

void ServiceRouter_Proxy::RequestLogDump(const char*, uint8_t, const char*, const char*,
                                         uint64_t) {}

void ServiceRouter_Proxy::LocationEvent(const char* hostname, int32_t port) {
  // A host given by option or by an earlier event stays.
  if (routerHost) return;
  routerHost = gen_strdup(hostname ? hostname : "");
  routerPort = port;
}

void ServiceRouter_Proxy::PluginId(int32_t plugin_id) {
  pluginId = plugin_id;
  // Conversations this process starts carry its id in their context.
  STPTransport::setTopLevelContextId(uint16_t(uint32_t(plugin_id) & 0xFFFFu));
}

void ServiceRouter_Proxy::RNBlockReservedEvent(SRRNList rn_list) {
  // The k-th RN belongs to the k-th name still waiting, across the lists in
  // the order they were sent; the rest are spare.
  int32_t i = 0;
  for (; rn_list.data && i < rn_list.count && !registeredFactories.empty(); i++) {
    uint32_t rn = rn_list.data[i];
    serviceByRN[rn] = registeredFactories.front();
    reservedRNs[rn] = 1;
    registeredFactories.erase(registeredFactories.begin());
  }
  for (; rn_list.data && i < rn_list.count; i++) spareRNs.push_back(rn_list.data[i]);
}

void ServiceRouter_Proxy::PluginIdForServiceReplyEvent(int32_t cookie, const char* service_name,
                                                       int32_t plugin_id, uint8_t found) {
  auto it = pluginIdReplies.find(cookie);
  if (it != pluginIdReplies.end()) delete it->second;
  pluginIdReplies[cookie] = new PluginIdReply(service_name, uint32_t(plugin_id), found);
}

void ServiceRouter_Proxy::PluginConnectedEvent(int32_t cookie, int32_t pluginID,
                                               const char* errors) {
  auto it = pluginConnectedReplies.find(cookie);
  if (it != pluginConnectedReplies.end()) gen_hook_free(it->second.errors);
  pluginConnectedReplies[cookie] = {pluginID, errors ? gen_strdup(errors) : nullptr};
}

ServiceFactory* ServiceRouter_Proxy::getFactoryForRN(uint32_t rn) const {
  auto it = serviceByRN.find(rn);
  return it == serviceByRN.end() ? nullptr : it->second;
}

uint32_t ServiceRouter_Proxy::getRNForFactory(const ServiceFactory* factory) const {
  for (const auto& kv : serviceByRN)
    if (kv.second == factory) return kv.first;
  return 0;
}

// ---------------------------------------------------------------------------
// Requests and their waits

PluginIdReply* ServiceRouter_Proxy::waitForPluginIdReply(int32_t cookie, RetryHandler* retry) {
  if (!waitLoop(retry, true, [&] { return pluginIdReplies.count(cookie) != 0; })) return nullptr;
  auto it = pluginIdReplies.find(cookie);
  PluginIdReply* reply = it->second;
  pluginIdReplies.erase(it);
  return reply;
}

int32_t ServiceRouter_Proxy::waitForPluginConnected(int32_t cookie, RetryHandler* retry,
                                                    char** errors) {
  if (!waitLoop(retry, true, [&] { return pluginConnectedReplies.count(cookie) != 0; }))
    return -1;
  auto it = pluginConnectedReplies.find(cookie);
  int32_t id = it->second.pluginId;
  if (errors)
    *errors = it->second.errors;
  else
    gen_hook_free(it->second.errors);
  pluginConnectedReplies.erase(it);
  return id;
}

int32_t ServiceRouter_Proxy::requestPluginIdForService(const char* serviceName,
                                                       const char* workingDir,
                                                       RetryHandler* retry,
                                                       uint8_t startupIfNotRunning,
                                                       uint8_t* found) {
  int32_t cookie = takeCookie();
  if (!ensureConnected(retry)) return 0;
  RequestPluginIdForService(cookie, serviceName, workingDir, startupIfNotRunning, 0, retry,
                            nullptr);
  PluginIdReply* reply = waitForPluginIdReply(cookie, retry);
  if (!reply) {
    if (found) *found = 0;
    return -1;
  }
  if (found) *found = reply->found;
  int32_t id = int32_t(reply->pluginId);
  delete reply;
  return id;
}

int32_t ServiceRouter_Proxy::launchPlugin(char** argv, int32_t argc, RetryHandler* retry,
                                          uint8_t clientStart, char** errors,
                                          const char* workingDir) {
  if (argc <= 0 || !argv || !argv[0] || !argv[0][0]) return -1;
  if (!ensureConnected(retry)) return -1;
  int32_t cookie = takeCookie();
  // The list borrows the caller's strings through a copy of the pointers.
  STPVector<char*> words(argv, argv + argc);
  send_RequestPluginLaunch(SRStringList{argc, words.data()}, cookie, clientStart, workingDir, 0,
                           nullptr, nullptr);
  return waitForPluginConnected(cookie, retry, errors);
}

int32_t ServiceRouter_Proxy::launchPluginCommandLine(const char* commandLine,
                                                     RetryHandler* retry, uint8_t clientStart,
                                                     char** errors) {
  int32_t count = 0;
  char** words = ut_split_command_line(commandLine ? commandLine : "", &count, false, false);
  int32_t id = launchPlugin(words, count, retry, clientStart, errors, nullptr);
  ut_free_argv(words);
  return id;
}

int32_t ServiceRouter_Proxy::connectPlugin(const char* host, int32_t port, RetryHandler* retry,
                                           char** errors) {
  if (!host || !host[0]) {
    giveErrors(errors, "Invalid host specified.");
    return -1;
  }
  if (!ensureConnected(retry)) {
    giveErrors(errors, "Unable to connect to ServiceRouter.");
    return -1;
  }
  int32_t cookie = takeCookie();
  RequestPluginConnect(host, port, cookie, 0, nullptr, nullptr);
  return waitForPluginConnected(cookie, retry, errors);
}
