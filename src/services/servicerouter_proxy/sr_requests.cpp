// The proxy's sends to the router, environment passing and the plug-in
// processes it started.

#include "gen_switch.h"
#include "servicerouter_proxy.h"
#include "ut_command.h"

// Passes the proxy's typed calls on to the matching send functions and keeps the little local
// state that goes with them. Many methods are plain forwards that hand wait, retry handler and
// status through unchanged. Others do work first: a connection request gathers the resolvers'
// values, releasing an RN updates the reserved set, and environment variables may be held back
// until the proxy has negotiated with the router. The last methods manage adopted child processes
// in a list of commands and a map of names, both matched by the child's pid.
void ServiceRouter_Proxy::DebugPlugin(const char* plugin_name, uint8_t do_debug,
                                      const char* debugger_, const char* debugger_opts,
                                      SRStringList debug_format, uint8_t wait, RetryHandler* rt,
                                      STPStatus* status) {
  send_DebugPlugin(plugin_name, do_debug, debugger_, debugger_opts, debug_format, wait, rt,
                   status);
}

void ServiceRouter_Proxy::RequestPluginConnect(const char* host, int32_t port, int32_t cookie,
                                               uint8_t wait, RetryHandler* rt,
                                               STPStatus* status) {
  send_RequestPluginConnect(host, port, cookie, wait, rt, status);
}

void ServiceRouter_Proxy::RequestPluginIdForService(int32_t cookie, const char* serviceName,
                                                    const char* working_dir,
                                                    uint8_t startup_if_not_running, uint8_t wait,
                                                    RetryHandler* rt, STPStatus* status) {
  send_RequestPluginIdForService(cookie, serviceName, working_dir, startup_if_not_running, wait,
                                 rt, status);
}

void ServiceRouter_Proxy::RequestServiceRouterDisconnect(uint8_t wait, RetryHandler* rt,
                                                         STPStatus* status) {
  send_RequestServiceRouterDisconnect(wait, rt, status);
}

void ServiceRouter_Proxy::RequestServiceConnection(const char* serviceName,
                                                   int32_t providingPluginID,
                                                   const char* working_dir, uint8_t local_only,
                                                   int32_t client_cookie, uint8_t no_reuse,
                                                   uint8_t client_start, uint8_t direct_connect,
                                                   int32_t direct_connect_port, uint8_t wait,
                                                   RetryHandler* rt, STPStatus* status) {
  // name, value, name, value, ... of the resolvers sent with requests, in
  // their order; the strings stay the resolvers'.
  int32_t n = countForwardedResolvers();
  // The count is of strings, not of pairs: two forwarded resolvers give 4 entries, laid out as
  // name, value, name, value. With no such resolver the list is 0 entries and a null pointer.
  SRStringList pairs{2 * n, nullptr};
  if (n > 0) {
    pairs.data = static_cast<char**>(gen_hook_calloc(uint64_t(2 * n), sizeof(char*)));
    int32_t k = 0;
    for (NameValueResolver* r : nameResolvers) {
      // This filter has to be the same test that countForwardedResolvers uses, because the array
      // was sized from its count; a looser test here would write past the end.
      if (!r->isSentWithRequests()) continue;
      const char* name = r->getName();
      pairs.data[k++] = const_cast<char*>(name);
      // The resolver is asked for its own name, since NameValueResolver::resolve gives null for a
      // name that doesn't match.
      pairs.data[k++] = const_cast<char*>(r->resolve(name));
    }
  }
  send_RequestServiceConnection(serviceName, providingPluginID, pairs, working_dir, local_only,
                                client_cookie, no_reuse, client_start, direct_connect,
                                direct_connect_port, wait, rt, status);
  // Only the pointer array was allocated here, and it has to outlive the send that reads it.
  gen_hook_free(pairs.data);
}

void ServiceRouter_Proxy::DropServiceConnection(int32_t localRN_, int32_t serviceRN,
                                                uint8_t wait, RetryHandler* rt,
                                                STPStatus* status) {
  send_DropServiceConnection(localRN_, serviceRN, wait, rt, status);
}

void ServiceRouter_Proxy::ConnectionAcceptedEvent(int32_t serviceRN, int32_t remoteRN_,
                                                  uint8_t accept, uint8_t wait,
                                                  RetryHandler* rt, STPStatus* status) {
  send_ConnectionAcceptedEvent(serviceRN, remoteRN_, accept, wait, rt, status);
}

void ServiceRouter_Proxy::StartPluginEvent(int32_t cookie, uint8_t success,
                                           const char* error_message, uint8_t wait,
                                           RetryHandler* rt, STPStatus* status) {
  send_StartPluginEvent(cookie, success, error_message, wait, rt, status);
}

void ServiceRouter_Proxy::SetWorkingDir(const char* working_dir, uint8_t wait, RetryHandler* rt,
                                        STPStatus* status) {
  send_SetWorkingDir(working_dir, wait, rt, status);
}

void ServiceRouter_Proxy::PersistentService(uint8_t flag, uint8_t wait, RetryHandler* rt,
                                            STPStatus* status) {
  send_PersistentService(flag, wait, rt, status);
}

// Takes no wait argument: both values are reply fields of the message, so they come back through
// the two pointers.
void ServiceRouter_Proxy::NumPersistentServices(uint32_t* num_persistent, uint32_t* num_total,
                                                RetryHandler* rt, STPStatus* status) {
  send_NumPersistentServices(num_persistent, num_total, rt, status);
}

// The message has no reply part, so this call gives back no RNs, only the status of the send.
void ServiceRouter_Proxy::ReserveRNBlock(int32_t count, uint8_t wait, RetryHandler* rt,
                                         STPStatus* status) {
  send_ReserveRNBlock(count, wait, rt, status);
}

void ServiceRouter_Proxy::ReleaseRN(int32_t rn, uint8_t wait, RetryHandler* rt,
                                    STPStatus* status) {
  // The RN leaves the local set before the send and whatever its outcome, so a failed send does
  // not put it back.
  reservedRNs.erase(uint32_t(rn));
  send_ReleaseRN(rn, wait, rt, status);
}

void ServiceRouter_Proxy::RegisterServiceList(SRStringList name_list, uint8_t wait,
                                              RetryHandler* rt, STPStatus* status) {
  send_RegisterServiceList(name_list, wait, rt, status);
}

void ServiceRouter_Proxy::RequestValueOfNameOnPlugin(int32_t plugin_id, const char* name,
                                                     uint8_t wait, RetryHandler* rt,
                                                     STPStatus* status) {
  send_RequestValueOfNameOnPlugin(plugin_id, name, wait, rt, status);
}

// Answers a request forwarded from another plug-in. The value is null when no resolver knows the
// name, and the answer is still sent. With no status passed, the caller doesn't learn how the send
// went.
void ServiceRouter_Proxy::ValueOfNameOnPluginResponseEvent(int32_t requesting_plugin_id,
                                                           int32_t plugin_id, const char* name,
                                                           const char* value) {
  send_ValueOfNameOnPluginResponseEvent(requesting_plugin_id, plugin_id, name, value, 1, nullptr,
                                        nullptr);
}

// ---------------------------------------------------------------------------
// Public calls

void ServiceRouter_Proxy::setReportAbnormalShutdown(uint8_t flag) {
  sr_report_abnormal_shutdown() = flag;
}

// Sends the variable at once, or stores it while the DelaySvcRouterEnvVarPassing switch is on and
// the router hasn't been negotiated with. A null name is ignored.
void ServiceRouter_Proxy::setEnvironmentVariable(const char* name, const char* value) {
  if (!name) return;
  if (GEN_SWITCH_ON(DelaySvcRouterEnvVarPassing) && !negotiatedWithRouter) {
    // Keyed by name, so a later value replaces an earlier one: setting X to 1 and then to 2 before
    // negotiation leaves only 2 to be sent. A null value is stored as an empty string, whereas the
    // immediate path passes null on as it is.
    delayedEnvironment[SRString(name)] = SRString(value ? value : "");
    return;
  }
  SetEnvironmentVariableNow(name, value);
}

void ServiceRouter_Proxy::SetEnvironmentVariableNow(const char* name, const char* value) {
  send_SetEnvironmentVariable(name, value, 0, nullptr, nullptr);
}

// Sends the stored variables in the map's order, which need not be the order they were set in. The
// map is not emptied, so another call sends the whole set again.
void ServiceRouter_Proxy::sendDelayedEnvironment(RetryHandler* retry) {
  for (const auto& kv : delayedEnvironment)
    send_SetEnvironmentVariable(kv.first.c_str(), kv.second.c_str(), 0, retry, nullptr);
}

char* ServiceRouter_Proxy::getEnvironmentVariable(const char* name) {
  // Starts as null so that the caller gets null if the send never fills it in.
  char* value = nullptr;
  send_GetEnvironmentVariable(name, &value, nullptr, nullptr);
  return value;
}

// Sends with wait set to 1 and no status. The result is 1 in every case, so it says nothing about
// whether the send succeeded.
int ServiceRouter_Proxy::dumpPluginLog(int32_t plugin_id, const char* reason, uint8_t trace,
                                       const char* trace_filename, const char* history_dir,
                                       uint64_t history_buf_size) {
  send_DumpPluginLog(plugin_id, reason, trace, trace_filename, history_dir, history_buf_size, 1,
                     nullptr, nullptr);
  return 1;
}

int ServiceRouter_Proxy::debugPlugin(const char* plugin_name, uint8_t do_debug) {
  // Uses the proxy's own debugFormat list and leaves debugger and options null. The send doesn't
  // wait, and the 1 returned below is likewise not a sign of success.
  DebugPlugin(plugin_name, do_debug, nullptr, nullptr, debugFormat, 0, nullptr, nullptr);
  return 1;
}

// Lists the pids in the order the children were adopted, leaving out those removed by killChild.
STPVector<uint32_t> ServiceRouter_Proxy::getChildPids() const {
  STPVector<uint32_t> pids;
  for (UTCommand* c : pluginChildren) pids.push_back(uint32_t(c->getChildPid(false)));
  return pids;
}

// Returns null for an unknown handle and for a child adopted without a name. The pointer refers to
// the string inside the map, so it must not be freed and stops being valid once killChild removes
// that entry or adoptChild assigns a new name to the same pid.
const char* ServiceRouter_Proxy::getChildName(int32_t handle) const {
  auto it = childNames.find(handle);
  return it == childNames.end() ? nullptr : it->second.c_str();
}

// The handle is the pid that getChildPid(false) reports, the same value that keys childNames.
// Returns 1 when a child was found and removed, 0 when none matches.
int32_t ServiceRouter_Proxy::killChild(int32_t handle) {
  for (auto it = pluginChildren.begin(); it != pluginChildren.end(); ++it) {
    if ((*it)->getChildPid(false) != handle) continue;
    // The pid was compared before this point because the command can't be asked for it once
    // deleted.
    delete *it;
    // Erasing invalidates the iterator, which is why the method returns from inside the loop
    // instead of going on.
    pluginChildren.erase(it);
    childNames.erase(handle);
    return 1;
  }
  return 0;
}

// Takes over the command: killChild deletes it later, so the caller must not. A null child is
// ignored. A child without a name still appears in getChildPids and can still be removed by its
// pid.
void ServiceRouter_Proxy::adoptChild(UTCommand* child, const char* name) {
  if (!child) return;
  pluginChildren.push_back(child);
  if (name) childNames[child->getChildPid(false)] = SRString(name);
}
