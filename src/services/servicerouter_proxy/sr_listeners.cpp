/*
 * Connects STP transports to the global IdleNotifier and follows newly accepted service
 * connections until their handshake ends. A listener answers the notifier from its transport's
 * state and passes read and write events on to it; the direct-connection variant also accepts a
 * waiting client and writes the outcome to a log. The Negotiator holds services in a pending list,
 * and its idle pass takes each one out once it is negotiated or lost and reports it to the factory
 * and the proxy. Listeners and Negotiator must leave the notifier before they are freed, and their
 * destructors see to that.
 */
#include "sr_listeners.h"

#include <cstdio>

#include "gen_out.h"
#include "servicerouter_proxy.h"
#include "svc_factory.h"
#include "vorne.h"

STPSocketListener::STPSocketListener(STPTransport* t) : transport(t) {
  if (transport) transport->addRef();
  if (IdleNotifier* n = IdleNotifier::getGlobal()) {
    n->addSocketListener(this);
    registered = 1;
  }
}

STPSocketListener::~STPSocketListener() {
  // Leaving the notifier comes first: as long as it knows this listener it may ask about the
  // transport, whose reference is given up next.
  unregister();
  if (transport) transport->removeRef();
}

void STPSocketListener::unregister() {
  if (!registered) return;
  // The flag is cleared before the notifier is called, so a second call, such as the destructor's
  // after handleClosed, returns at once.
  registered = 0;
  if (IdleNotifier* n = IdleNotifier::getGlobal()) n->removeSocketListener(this);
}

bool STPSocketListener::isActive() {
  return transport && !transport->isDown() && !transport->isSharedObject();
}
int STPSocketListener::getSocket() { return transport ? transport->getSocket() : -1; }
bool STPSocketListener::wantsRead() { return transport && transport->hasInput(); }
bool STPSocketListener::wantsWrite() { return transport && transport->needsWrite(); }
bool STPSocketListener::hasBufferedInput() { return transport && transport->hasBufferedInput(); }
bool STPSocketListener::isClosed() { return !transport || transport->isDown(); }

void STPSocketListener::handleRead() {
  if (transport) transport->handleRead(nullptr);
}

void STPSocketListener::handleWrite() {
  if (transport) transport->handleWrite(nullptr);
}

void STPSocketListener::deliverBufferedInput() {
  if (transport) transport->splitPackets(nullptr);
}

void STPSocketListener::handleClosed() { unregister(); }

namespace {

// The direct-connection listeners alive, so that an owner does not free a
// log one of them still writes to.  The list exists while one does.
using DirectListenerList = STPVector<DirectConnect_STPSocketListener*>;
DirectListenerList* liveDirectListeners = nullptr;

}  // namespace

DirectConnect_STPSocketListener::DirectConnect_STPSocketListener(STPTransport* t,
                                                                 STPSpecClass* o, STPLog* l)
    : STPSocketListener(t), owner(o), log(l) {
  if (owner) owner->addRef();
  if (!liveDirectListeners)
    liveDirectListeners = new (gen_hook_calloc(1, sizeof(DirectListenerList))) DirectListenerList();
  liveDirectListeners->push_back(this);
}

DirectConnect_STPSocketListener::~DirectConnect_STPSocketListener() {
  // removeRef sets the count to 0 before it deletes, so that path passes this check. A plain
  // delete of a fresh listener finds its starting count of 1 and ends in gen_fatal.
  if (refCount != 0) gen_fatal(1, "Improper use of reference counting on DirectConnect object.\n");
  if (DirectListenerList* live = liveDirectListeners) {
    for (auto it = live->begin(); it != live->end(); ++it)
      if (*it == this) {
        live->erase(it);
        break;
      }
    if (live->empty()) {
      // The list was built by placement new in gen_hook_calloc memory, so it needs an explicit
      // destructor call and gen_hook_free instead of delete.
      live->~DirectListenerList();
      gen_hook_free(live);
      liveDirectListeners = nullptr;
    }
  }
  if (owner) owner->removeRef();
}

bool DirectConnect_STPSocketListener::anyWritesTo(const STPLog* l) {
  if (!l || !liveDirectListeners) return false;
  for (DirectConnect_STPSocketListener* d : *liveDirectListeners)
    if (d->log == l) return true;
  return false;
}

void DirectConnect_STPSocketListener::removeRef() {
  if (--refCount < 1) {
    refCount = 0;
    delete this;
  }
}

void DirectConnect_STPSocketListener::handleRead() {
  if (!transport) return;
  // The extra reference keeps the listener alive if reading or accepting makes others drop theirs.
  // The removeRef at the end may then delete it, so no member may be used after that call.
  addRef();
  transport->handleRead(nullptr);
  if (transport->isListening()) {
    STPStatus status;
    bool accepted = transport->tryAccept(true, &status);
    char text[512];
    if (status.code != 0 || !accepted) {
      if (status.code != 0)
        std::snprintf(text, sizeof text, "Failed to accept direct connection: Error code %d: %s.\n",
                      int(status.code), status.text ? status.text : "");
      else
        std::snprintf(text, sizeof text, "Failed to accept direct connection.\n");
    } else {
      std::snprintf(text, sizeof text, "Accepted direct connection.\n");
    }
    if (log) {
      log->logStart(owner);
      log->logText(text);
      log->logEnd(owner);
    }
  }
  removeRef();
}

// ---------------------------------------------------------------------------
// Negotiator

Negotiator::Negotiator(ServiceRouter_Proxy* p) : proxy(p) {}

Negotiator::~Negotiator() {
  leave();
  for (Entry& e : pending) e.service->removeRef();
  pending.clear();
}

void Negotiator::join() {
  if (idling) return;
  if (IdleNotifier* n = IdleNotifier::getGlobal()) {
    n->addIdler(this);
    idling = 1;
  }
}

void Negotiator::leave() {
  if (!idling) return;
  idling = 0;
  if (IdleNotifier* n = IdleNotifier::getGlobal()) n->removeIdler(this);
}

void Negotiator::add(STPSpecClass* service, uint32_t peerPluginId, ServiceFactory* factory) {
  // Joining comes before the handshake is queued. If sendNegotiate then fails with nothing else
  // pending, the Negotiator stays an idler until its next pass, which finds the list empty and
  // leaves.
  if (pending.empty()) join();
  STPStatus status;
  // Only queued: the transport's select steps write the handshake.
  service->sendNegotiate(false, nullptr, &status);
  if (status.code != 0) {
    gen_warning("failed to negotiate - %s\n", status.text ? status.text : "");
    service->removeRef();
    return;
  }
  pending.push_back(Entry{service, peerPluginId, factory});
}

void Negotiator::idle(IdleNotifier*) {
  // An entry leaves the list before anyone is told, so that what the
  // factory or the proxy does meanwhile (a nested pass included) never
  // meets it again.
  size_t i = 0;
  // The index moves only past entries still waiting. With B waiting and C finished, i goes from 0
  // to 1, C is erased at 1, and the loop ends because the size is now 1. The size is read again
  // each round since the calls below may change the list.
  while (i < pending.size()) {
    Entry e = pending[i];
    // Tested before isNegotiated, so a connection that finished its handshake and then dropped
    // counts as lost.
    if (e.service->isDisconnected()) {
      pending.erase(pending.begin() + std::ptrdiff_t(i));
      if (e.factory) e.factory->serviceConnected(e.service);
      proxy->removePendingConnection(e.service);
      e.service->removeRef();
      proxy->setHadServiceConnection();
    } else if (e.service->isNegotiated()) {
      pending.erase(pending.begin() + std::ptrdiff_t(i));
      ServiceConnectionRecord* record = proxy->takePendingConnection(e.service);
      if (e.factory) e.factory->serviceConnected(e.service);
      // The connection is checked again because it may have gone down while the factory was being
      // told; its record is then discarded instead of established.
      if (record && !e.service->isDisconnected())
        proxy->addEstablishedRecord(record);
      else
        proxy->discardRecord(record);
      e.service->removeRef();
      proxy->setHadServiceConnection();
      proxy->countAcceptedConnection();
    } else {
      i++;
    }
  }
  if (pending.empty()) leave();
}

// ---------------------------------------------------------------------------
// ServiceConnRetryHandler

ServiceConnRetryHandler::ServiceConnRetryHandler(STPSpecClass* s, int ms,
                                                 ServiceRouter_Proxy* proxy)
    : STPRetryHandler(proxy ? proxy->getTransport() : nullptr, ms + 1000000), service(s) {}

// Neither constructor takes a reference on the service, so the caller must keep it alive as long
// as the handler.
ServiceConnRetryHandler::ServiceConnRetryHandler(STPSpecClass* s, int ms, STPTransport* t)
    : STPRetryHandler(t, ms + 1000000), service(s) {}

bool ServiceConnRetryHandler::retryOp() {
  if (service && service->isDisconnected()) {
    VORNE_LogString("retryOp", "bool ServiceConnRetryHandler::retryOp(): Connection down");
    return false;
  }
  return STPRetryHandler::retryOp();
}

void routerStartupDebugHook() {}
void routerStartupHook() {}

void ServiceRouter_Proxy::dropRouterListener() {
  delete routerListener;
  routerListener = nullptr;
}
