#include "sr_listeners.h"

#include <cstdio>

#include "gen_out.h"
#include "servicerouter_proxy.h"

STPSocketListener::STPSocketListener(STPTransport* t) : transport(t) {
  if (transport) transport->addRef();
  if (IdleNotifier* n = IdleNotifier::getGlobal()) {
    n->addSocketListener(this);
    registered = 1;
  }
}

STPSocketListener::~STPSocketListener() {
  unregister();
  if (transport) transport->removeRef();
}

void STPSocketListener::unregister() {
  if (!registered) return;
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

DirectConnect_STPSocketListener::DirectConnect_STPSocketListener(STPTransport* t,
                                                                 STPSpecClass* o, STPLog* l)
    : STPSocketListener(t), owner(o), log(l) {
  if (owner) owner->addRef();
}

DirectConnect_STPSocketListener::~DirectConnect_STPSocketListener() {
  if (refCount != 0) gen_fatal(1, "Improper use of reference counting on DirectConnect object.\n");
  if (owner) owner->removeRef();
}

void DirectConnect_STPSocketListener::removeRef() {
  if (--refCount < 1) {
    refCount = 0;
    delete this;
  }
}

void DirectConnect_STPSocketListener::handleRead() {
  if (!transport) return;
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

void routerStartupDebugHook() {}
void routerStartupHook() {}

void ServiceRouter_Proxy::dropRouterListener() {
  delete routerListener;
  routerListener = nullptr;
}
