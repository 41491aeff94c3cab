// Service connections through the router: the client's request and its
// wait for the ConnectionReplyEvent (over the router's transport, a direct
// TCP connection between the two plug-ins, or a service in a shared library
// of this process), the provider's side (ConnectionRequestedEvent), the
// records of live connections, dropping them in both directions, and
// starting plug-in processes on the router's behalf (StartPlugin).

#include <cstdlib>
#include <cstring>

#include "gen_host.h"
#include "gen_out.h"
#include "gen_path.h"
#include "gen_str.h"
#include "servicerouter_proxy.h"
#include "sr_listeners.h"
#include "stp_negotiate.h"
#include "stp_soconn.h"
#include "stp_transport.h"
#include "svc_factory.h"
#include "ut_argv.h"
#include "ut_command.h"
#include "ut_spawn.h"

namespace {

// The caller receives its own copy and has to free it. A null text becomes an empty string, and a
// caller that passed no pointer gets nothing.
void giveErrors(char** errors, const char* text) {
  if (errors) *errors = gen_strdup(text ? text : "");
}

// Null and the empty string count as the same name, which also keeps null away from strcmp.
bool sameName(const char* a, const char* b) {
  return std::strcmp(a ? a : "", b ? b : "") == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

ServiceConnectionRecord::ServiceConnectionRecord(STPSpecClass* s, uint8_t isSO, int32_t peer,
                                                 uint8_t in, SharedObjectConnection* soc,
                                                 DirectConnect_STPSocketListener* dl)
    : service(s),
      peerPluginId(peer),
      sharedObject(isSO),
      incoming(in),
      sharedObjectConnection(soc),
      directListener(dl) {
  // The record's own hold on the service, given back by the destructor, so a listed service stays
  // valid even if its creator lets go.
  if (service) service->addRef();
}

// Ends what the record owns: its reference on the service, the shared object connection and the
// direct listener.
ServiceConnectionRecord::~ServiceConnectionRecord() {
  if (service) service->removeRef();
  delete sharedObjectConnection;
  if (directListener) {
    // Closed explicitly because others may still hold references on the transport; dropping the
    // listener's reference alone might leave the connection open.
    if (STPTransport* t = directListener->getTransport()) t->close(nullptr);
    directListener->removeRef();
  }
}

ConnectionReply::~ConnectionReply() {
  gen_hook_free(serviceName);
  gen_hook_free(sharedObjectName);
  gen_hook_free(errorMessage);
}

namespace {

using RecordList = STPVector<ServiceConnectionRecord*>;

// Compares addresses, not names: two connections to the same service are different entries.
// Callers must test for end() before using the result.
RecordList::iterator findIn(RecordList& list, STPSpecClass* service) {
  for (auto it = list.begin(); it != list.end(); ++it)
    if ((*it)->getService() == service) return it;
  return list.end();
}

}  // namespace

// The new record takes over soc and dl, so the caller must not free them afterwards. For the
// service it adds a reference of its own.
void ServiceRouter_Proxy::addEstablishedConnection(STPSpecClass* service, uint8_t isSharedObject,
                                                   int32_t peerPluginId, uint8_t incoming,
                                                   SharedObjectConnection* soc,
                                                   DirectConnect_STPSocketListener* dl) {
  establishedConnections.push_back(
      new ServiceConnectionRecord(service, isSharedObject, peerPluginId, incoming, soc, dl));
}

// Accepts null, which takePendingConnection returns when the record is already gone.
void ServiceRouter_Proxy::addEstablishedRecord(ServiceConnectionRecord* record) {
  if (record) establishedConnections.push_back(record);
}

void ServiceRouter_Proxy::removeEstablishedConnection(STPSpecClass* service) {
  auto it = findIn(establishedConnections, service);
  if (it == establishedConnections.end()) return;
  ServiceConnectionRecord* r = *it;
  // Taken off the list before it is discarded, so nothing that runs during the discard can find a
  // dying record.
  establishedConnections.erase(it);
  if (r->isIncoming()) acceptedConnections--;
  discardRecord(r);
}

void ServiceRouter_Proxy::addPendingConnection(STPSpecClass* service, int32_t peerPluginId,
                                               uint8_t incoming,
                                               DirectConnect_STPSocketListener* dl) {
  pendingConnections.push_back(
      new ServiceConnectionRecord(service, 0, peerPluginId, incoming, nullptr, dl));
}

void ServiceRouter_Proxy::removePendingConnection(STPSpecClass* service) {
  discardRecord(takePendingConnection(service));
}

// Hands the record, with everything it owns, to the caller. Null means it is no longer pending,
// which waitForConnectionReply reads as a connection dropped during its handshake.
ServiceConnectionRecord* ServiceRouter_Proxy::takePendingConnection(STPSpecClass* service) {
  auto it = findIn(pendingConnections, service);
  if (it == pendingConnections.end()) return nullptr;
  ServiceConnectionRecord* r = *it;
  pendingConnections.erase(it);
  return r;
}

// Established connections are searched before pending ones, so if a plug-in has several, the first
// established one is returned.
STPSpecClass* ServiceRouter_Proxy::getServiceForPlugin(int32_t id) const {
  for (const RecordList* list : {&establishedConnections, &pendingConnections})
    for (ServiceConnectionRecord* r : *list)
      if (r->getPeerPluginId() == id) return r->getService();
  return nullptr;
}

// Returns -1 for an unknown service, and also for a shared object service, whose record is stored
// with -1 as its peer.
int32_t ServiceRouter_Proxy::getPluginIdForService(STPSpecClass* service) const {
  for (const RecordList* list : {&establishedConnections, &pendingConnections})
    for (ServiceConnectionRecord* r : *list)
      if (r->getService() == service) return r->getPeerPluginId();
  return -1;
}

// False means either incoming or not on a list. Ask before the record is removed, or the answer
// for an outgoing connection is lost.
bool ServiceRouter_Proxy::isOutgoingConnection(STPSpecClass* service) const {
  for (const RecordList* list : {&establishedConnections, &pendingConnections})
    for (ServiceConnectionRecord* r : *list)
      if (r->getService() == service) return !r->isIncoming();
  return false;
}

void ServiceRouter_Proxy::freeConnections() {
  for (RecordList* list : {&pendingConnections, &establishedConnections}) {
    // Takes the front record each time instead of walking the list, so no iterator is held while a
    // service is marked or a record discarded.
    while (!list->empty()) {
      ServiceConnectionRecord* r = list->front();
      list->erase(list->begin());
      if (r->getService()) r->getService()->markDisconnected();
      discardRecord(r);
    }
  }
}

// Finishes a record that the caller has already taken off its list. The direction is passed in for
// that reason: isOutgoingConnection can no longer find this record by its service.
void ServiceRouter_Proxy::closeConnectionRecord(ServiceConnectionRecord* record,
                                                bool fromEstablished, bool outgoing) {
  STPSpecClass* s = record->getService();
  if (outgoing || isOutgoingConnection(s))
    ReleaseRN(int32_t(s->getLocalRN()), 0, nullptr, nullptr);
  else if (fromEstablished)
    acceptedConnections--;
  s->markDisconnected();
  notifyConnectionDied(s);
  // Comes last because it may drop the final reference on s, which the two calls before it still
  // use.
  discardRecord(record);
}

// ---------------------------------------------------------------------------
// Client side

DirectConnect_STPSocketListener* ServiceRouter_Proxy::makeDirectListener(int* port) {
  *port = -1;
  STPStatus status;
  // The system picks the port. It is returned through port because the request to the router has
  // to carry it to the provider.
  int fd = STPTransport::getListenSocketAnyPort(port, &status, true);
  if (fd < 0) return nullptr;
  STPTransport* t = new STPTransport(32768);
  if (!t->startListenOnFD(fd, &status)) {
    // The transport did not take the socket over, so it is closed here, apart from releasing the
    // transport.
    STPTransport::closeSocket(fd, true);
    t->removeRef();
    return nullptr;
  }
  auto* listener = new DirectConnect_STPSocketListener(t, this, log);
  // The listener has its own reference on the transport; the listener itself now belongs to the
  // caller.
  t->removeRef();
  return listener;
}

// Sends the request, then leaves the wait, the handshake and the record to waitForConnectionReply.
// True means the connection is usable. The outputs are reset first, so they are defined on an
// early failure too.
bool ServiceRouter_Proxy::requestServiceConnection(const char* serviceName, STPSpecClass* client,
                                                   uint8_t* wasFound, uint8_t* wasAccepted,
                                                   RetryHandler* retry, const char* workingDir,
                                                   uint8_t localOnly, uint8_t noReuse,
                                                   uint8_t clientStart, uint8_t directConnect,
                                                   char** errors) {
  if (wasFound) *wasFound = 0;
  if (wasAccepted) *wasAccepted = 0;
  if (errors) *errors = nullptr;
  // A direct connection is waited for through the retry handler's steps.
  if (directConnect && !retry) return false;
  if (!ensureConnected(retry) || !transport) return false;
  // The cookie ties the reply to this request, since several requests for the same service name
  // may be open together.
  uint32_t cookie = takeClientCookie();
  int port = -1;
  DirectConnect_STPSocketListener* listener = nullptr;
  // The listener must exist before the request goes out: its port is part of the message, and the
  // provider may connect as soon as it has been told.
  if (directConnect && !(listener = makeDirectListener(&port))) return false;
  RequestServiceConnection(serviceName, -1, workingDir, localOnly, int32_t(cookie), noReuse,
                           clientStart, directConnect, port, 0, nullptr, nullptr);
  return waitForConnectionReply(serviceName, client, wasFound, wasAccepted, cookie, retry,
                                listener, errors);
}

// Like requestServiceConnection, but names the plug-in that is to provide the service, where the
// other sends -1.
bool ServiceRouter_Proxy::requestServiceConnectionFromPlugin(const char* serviceName,
                                                             STPSpecClass* client,
                                                             int32_t providingPluginId,
                                                             RetryHandler* retry,
                                                             uint8_t directConnect,
                                                             char** errors) {
  if (errors) *errors = nullptr;
  if (!ensureConnected(retry) || !transport) return false;
  if (directConnect && !retry) return false;
  uint32_t cookie = takeClientCookie();
  int port = -1;
  DirectConnect_STPSocketListener* listener = nullptr;
  if (directConnect && !(listener = makeDirectListener(&port))) return false;
  RequestServiceConnection(serviceName, providingPluginId, nullptr, 0, int32_t(cookie), 0, 0,
                           directConnect, port, 0, nullptr, nullptr);
  uint8_t found = 0, accepted = 0;
  bool r = waitForConnectionReply(serviceName, client, &found, &accepted, cookie, retry,
                                  listener, errors);
  // Both flags are tested as well, because the wait can succeed for a shared object service whose
  // reply has the accepted flag at 0.
  return r && found && accepted;
}

// Takes over the listener: on each path it is either released or handed to the connection's
// record. The matching reply is removed from the list and deleted once it has been used.
bool ServiceRouter_Proxy::waitForConnectionReply(const char* serviceName, STPSpecClass* client,
                                                 uint8_t* wasFound, uint8_t* wasAccepted,
                                                 uint32_t cookie, RetryHandler* retry,
                                                 DirectConnect_STPSocketListener* listener,
                                                 char** errors) {
  if (wasFound) *wasFound = 0;
  if (wasAccepted) *wasAccepted = 0;
  if (errors) *errors = nullptr;
  auto dropListener = [&] {
    if (listener) listener->removeRef();
    listener = nullptr;
  };
  // For a direct connection the provider's transport is watched as well as the router's; otherwise
  // both are the same object.
  STPTransport* conn = listener ? listener->getTransport() : transport;
  if ((listener && !retry) || !conn || !transport) {
    dropListener();
    return false;
  }
  conn->addRef();  // the wait's own hold, as a drop may end the listener meanwhile

  ConnectionReply* reply = nullptr;
  // Run repeatedly by the wait. ConnectionReplyEvent fills the list while the router's transport
  // is being served, and a reply for another request stays there for its own waiter.
  auto found = [&] {
    for (ConnectionReply* r : connectionReplies)
      if (r->clientCookie == cookie && sameName(r->serviceName, serviceName)) {
        reply = r;
        return true;
      }
    return false;
  };

  // The proxy's wait, with the connection transport as one more way to end.
  bool ok = waitLoop(retry, true, found, conn);

  if (!ok) {
    // The causes are tested from the most general to the most specific, since a dead router
    // transport would also explain the later ones. What remains is the time limit.
    if (!transport || transport->isDown())
      giveErrors(errors, "Transport died while waiting for connection.");
    else if (conn->isDown())
      giveErrors(errors, "Connection transport died while waiting for connection.");
    else if (isDisconnected())
      giveErrors(errors, "Connection was marked down while waiting for connection.");
    else
      giveErrors(errors, "Timed out while waiting for connection.");
    dropListener();
    conn->removeRef();
    return false;
  }

  if (wasFound) *wasFound = reply->wasFound;
  if (wasAccepted) *wasAccepted = reply->wasAccepted;
  bool result = false;
  // A shared object reply goes on even without the accepted flag, as its service is opened in this
  // process and the outcome of open decides.
  if (!reply->wasAccepted && !reply->isSharedObject) {
    giveErrors(errors, reply->errorMessage);
    dropListener();
  } else {
    result = true;
    if (log) client->setLogs(log);
    if (reply->isSharedObject) {
      dropListener();
      auto* soc = new SharedObjectConnection();
      if (!soc->open(reply->sharedObjectName, serviceName, client)) {
        gen_error("Unable to setup connection to shared object service.\n");
        giveErrors(errors, "Unable to setup connection to shared object service.");
        delete soc;
        result = false;
      } else {
        // There is no peer plug-in, hence -1, and no listener. The record now owns soc.
        addEstablishedConnection(client, 1, -1, 0, soc, nullptr);
      }
    } else {
      // Remembers the RN as one of this process. If the reply's serviceRN is in the same map, both
      // ends are here and the local handshake is used. With localRN 7 and serviceRN 9, 7 is
      // entered; if 9 is absent, negotiateClient runs.
      reservedRNs[reply->localRN] = 1;
      // The provider did not connect directly: the router carries it.
      if (listener && listener->getTransport()->isListening()) dropListener();
      STPTransport* via = listener ? listener->getTransport() : transport;
      client->setTransport(via, reply->localRN, reply->serviceRN, int32_t(reply->pluginPid));
      // Recorded while its handshake runs, so that a ConnectionDroppedEvent
      // for it ends the handshake at once; the record holds the listener
      // from here on.
      addPendingConnection(client, int32_t(reply->pluginId), 0, listener);
      // The record owns the listener now; clearing the variable keeps this function from releasing
      // it a second time.
      listener = nullptr;
      STPStatus status;
      if (reservedRNs.count(reply->serviceRN))
        client->negotiateLocal(retry, &status);
      else
        negotiateClient(client, retry, &status);
      // Null if a ConnectionDroppedEvent removed the record during the handshake. Success
      // therefore needs both a remaining record and a clean status.
      ServiceConnectionRecord* record = takePendingConnection(client);
      result = record && status.code == 0;
      if (result) {
        addEstablishedRecord(record);
      } else {
        // With a clean status the failure can only be the missing record, so the fixed text for a
        // connection gone down is given.
        giveErrors(errors, status.code != 0 ? status.text : STP_TEXT_AWAIT_DOWN);
        discardRecord(record);
      }
    }
  }
  // A client left without a connection keeps none of the proxy's logs.
  if (!result) releaseLogsOf(client);
  // Searched for afresh, because replies may have been added or removed during the handshake and a
  // saved iterator might no longer be valid.
  for (auto it = connectionReplies.begin(); it != connectionReplies.end(); ++it)
    if (*it == reply) {
      connectionReplies.erase(it);
      break;
    }
  delete reply;
  conn->removeRef();
  return result;
}

void ServiceRouter_Proxy::negotiateClient(STPSpecClass* client, RetryHandler* retry,
                                          STPStatus* status) {
  // Without a handler of the caller's the proxy's own limits the
  // handshake, as it limits the wait for the reply; the client's
  // connection going down (a drop while it runs) ends it.
  RetryHandler* rt = retry ? retry : getRetryHandler();
  STP_RetryCondition up(client);
  bool installed = rt && rt->installCondition(&up);
  client->negotiate(rt, status);
  // The condition lives on this stack frame, so it has to leave the handler before the function
  // returns. It is removed only if it was really installed.
  if (installed) rt->uninstallCondition(&up);
}

// Ends a connection from this side: tells the router, informs the proxy's listeners and removes
// the record. False means nothing was done; true does not say whether the router received the
// message.
bool ServiceRouter_Proxy::dropServiceConnection(STPSpecClass* service, RetryHandler* retry,
                                                uint8_t force) {
  if (!service) return false;
  // Inside the service's own handler, send or wait it must stay.
  if (!force && service->getBusyCount() > 0) return false;
  // The record may hold the last reference, and the service is still needed until the end of this
  // function.
  service->addRef();
  service->markDisconnected();
  int32_t local = int32_t(service->getLocalRN());
  DropServiceConnection(local, int32_t(service->getRemoteRN()), 1, retry, nullptr);
  // Has to come before the record is removed, since the direction is looked up there.
  if (isOutgoingConnection(service)) ReleaseRN(local, 0, retry, nullptr);
  notifyConnectionDied(service);
  removeEstablishedConnection(service);
  service->removeRef();
  return true;
}

// ---------------------------------------------------------------------------
// Router events

void ServiceRouter_Proxy::ConnectionReplyEvent(const char* serviceName, int32_t localRN_,
                                               uint8_t wasFound, uint8_t is_shared_object,
                                               uint8_t wasAccepted, int32_t serviceRN,
                                               int32_t plugin_id, int32_t plugin_pid,
                                               const char* shared_object_name,
                                               int32_t client_cookie, const char* error_msg) {
  // The strings are copied because the reply is read later, by the wait in waitForConnectionReply,
  // when this event has long returned.
  auto* r = new ConnectionReply();
  r->serviceName = serviceName ? gen_strdup(serviceName) : nullptr;
  r->localRN = uint32_t(localRN_);
  r->wasFound = wasFound;
  r->isSharedObject = is_shared_object;
  r->wasAccepted = wasAccepted;
  r->serviceRN = uint32_t(serviceRN);
  r->pluginId = uint32_t(plugin_id);
  r->pluginPid = uint32_t(plugin_pid);
  r->sharedObjectName = shared_object_name ? gen_strdup(shared_object_name) : nullptr;
  // Cookies are unsigned here but travel as int32_t. The cast restores the value: 4294967295 goes
  // out as -1 and comes back as 4294967295, so the comparison in the wait still holds.
  r->clientCookie = uint32_t(client_cookie);
  r->errorMessage = error_msg ? gen_strdup(error_msg) : nullptr;
  connectionReplies.push_back(r);
}

// The provider's side of a request. It answers the router with acceptance or refusal, builds the
// service through its factory and records it as pending until its handshake is over.
void ServiceRouter_Proxy::ConnectionRequestedEvent(int32_t requesting_plugin_id,
                                                   int32_t requesting_plugin_pid,
                                                   int32_t serviceRN, int32_t remoteRN_,
                                                   SRStringList name_value_pairs,
                                                   uint8_t direct_connect,
                                                   int32_t direct_connect_port,
                                                   const char* direct_connect_addr) {
  auto refuse = [&] { ConnectionAcceptedEvent(serviceRN, remoteRN_, 0, 0, nullptr, nullptr); };
  if (requesting_plugin_id == -1) {
    refuse();
    return;
  }
  STPTransport* t = transport;
  DirectConnect_STPSocketListener* listener = nullptr;
  if (direct_connect) {
    t = new STPTransport(32768);
    STPStatus status;
    // In a direct connection the requester listens and the provider connects to it, so address and
    // port are those of the requester.
    if (!t->connect(direct_connect_addr, direct_connect_port, &status)) {
      t->removeRef();
      refuse();
      return;
    }
    listener = new DirectConnect_STPSocketListener(t, this, log);
    t->removeRef();
  }
  ServiceFactory* factory = getFactoryForRN(uint32_t(serviceRN));
  STPSpecClass* s =
      factory ? factory->createService(t, uint32_t(serviceRN), uint32_t(remoteRN_)) : nullptr;
  if (!s) {
    if (listener) {
      // The listener has no record yet to close its transport, so both are ended here before the
      // refusal is sent.
      listener->getTransport()->close(nullptr);
      listener->removeRef();
    }
    refuse();
    return;
  }
  if (log) s->setLogs(log);
  s->setHistoryId(requesting_plugin_pid);
  // Sent before the handshake, because the requester starts its own side only after it has
  // received the reply.
  ConnectionAcceptedEvent(serviceRN, remoteRN_, 1, 0, nullptr, nullptr);
  // Recorded before the handshake so that a ConnectionDroppedEvent can find the service meanwhile.
  // The record takes over the listener.
  addPendingConnection(s, requesting_plugin_id, 1, listener);

  // The requester's values are remembered as values on its plug-in.
  for (int32_t i = 0; name_value_pairs.data && i + 1 < name_value_pairs.count; i += 2) {
    const char* n = name_value_pairs.data[i];
    const char* v = name_value_pairs.data[i + 1];
    if (!n || !v) continue;
    PluginNameKey key{requesting_plugin_id, SRString(n)};
    auto it = valuesOnPlugins.find(key);
    // The map owns its copies, so an earlier value for the same plug-in and name is freed before
    // it is replaced.
    if (it != valuesOnPlugins.end()) gen_hook_free(it->second);
    valuesOnPlugins[key] = gen_strdup(v);
  }

  if (requesting_plugin_id != pluginId) {
    // The handshake runs from idle time; the negotiator takes the
    // creation reference.
    negotiator->add(s, uint32_t(requesting_plugin_id), factory);
    return;
  }
  // A request of this plug-in to itself: both ends are here.
  s->negotiateLocal(nullptr, nullptr);
  ServiceConnectionRecord* record = takePendingConnection(s);
  factory->serviceConnected(s);
  addEstablishedRecord(record);
  // Drops the creation reference; the record's own reference keeps the service alive from here.
  s->removeRef();
  hadServiceConnection = 1;
  acceptedConnections++;
}

// Finds the connection by both RNs together and closes it. A pair that is on neither list is
// ignored.
void ServiceRouter_Proxy::ConnectionDroppedEvent(int32_t serviceRN, int32_t remoteRN_) {
  auto matches = [&](ServiceConnectionRecord* r) {
    STPSpecClass* s = r->getService();
    return s && s->getLocalRN() == uint32_t(serviceRN) && s->getRemoteRN() == uint32_t(remoteRN_);
  };
  for (RecordList* list : {&establishedConnections, &pendingConnections}) {
    for (auto it = list->begin(); it != list->end(); ++it) {
      if (!matches(*it)) continue;
      ServiceConnectionRecord* r = *it;
      list->erase(it);
      // The record is off the list by now, so its direction is read from the record itself.
      closeConnectionRecord(r, list == &establishedConnections, !r->isIncoming());
      // Ends the search at once: the erase has made the iterator unusable, and one event stands
      // for one connection.
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Starting plug-ins for the router

void ServiceRouter_Proxy::StartPlugin(SRStringList args, int32_t cookie, const char* working_dir,
                                      SRStringList envs) {
  if (!args.data || args.count < 7) {
    StartPluginEvent(cookie, 0, "Invalid arguments specified when attempting to launch plugin.",
                     0, nullptr, nullptr);
    return;
  }
  char** words = ut_copy_argv(args.data, args.count);
  UTScopedChdir cwd;
  bool dirOk = true;
  if (working_dir) {
    cwd.change(working_dir, false);
    dirOk = !cwd.failed();
  }

  // The child's variables are set in this process around the start and
  // put back afterwards; a variable that was unset is unset again.
  struct Kept {
    char* name;
    char* value;  // null: it was unset
  };
  STPVector<Kept> kept;
  // The list must hold whole pairs. With an odd count, such as 3, it is left out altogether and
  // the start goes on with the unchanged environment.
  if (envs.data && envs.count % 2 == 0) {
    for (int32_t i = 0; i < envs.count; i += 2) {
      const char* n = envs.data[i];
      if (!n || !*n) continue;
      const char* old = std::getenv(n);
      // The old value is copied before the variable is set, since the pointer from getenv may not
      // survive the change.
      kept.push_back(Kept{gen_strdup(n), old ? gen_strdup(old) : nullptr});
      gen_setenv(n, envs.data[i + 1]);
    }
  }

  auto* command = new UTCommand(words, args.count);
  command->setAddProgramDirToLibraryPath();
  // If the directory could not be entered, run is not called, so the program is not started in the
  // wrong place.
  if (!dirOk || !command->run()) {
    StartPluginEvent(cookie, 0, "Unable to launch plugin.", 0, nullptr, nullptr);
    delete command;
  } else {
    // The child must go on running when its command object is deleted later, so this is set before
    // adoptChild receives the object.
    command->setTerminateOnDelete(false);
    adoptChild(command, gen_basename(words[0]));
  }

  // Reached after success and failure alike, and only after run, so that the child has been
  // started with the changed values.
  for (Kept& k : kept) {
    if (k.value)
      gen_setenv(k.name, k.value);
    else
      unsetenv(k.name);
    gen_hook_free(k.name);
    gen_hook_free(k.value);
  }
  ut_free_argv(words);
}
