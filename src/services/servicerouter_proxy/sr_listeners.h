// Socket transports driven by the global IdleNotifier: the listener that
// answers the notifier from the transport's state and forwards its events,
// and the variant for a direct connection between two plug-ins, which
// accepts the one client of a listening transport and logs the outcome.
#pragma once

#include <cstdint>

#include "gen_mem.h"
#include "stp_alloc.h"
#include "stp_log.h"
#include "stp_specclass.h"
#include "stp_transport.h"
#include "ut_idle.h"

class STPSocketListener : public SocketListener, public gen_object {
 public:
  // Holds a reference on transport and joins the global notifier.
  explicit STPSocketListener(STPTransport* transport);
  ~STPSocketListener() override;
  STPSocketListener(const STPSocketListener&) = delete;
  STPSocketListener& operator=(const STPSocketListener&) = delete;

  bool isActive() override;
  int getSocket() override;
  bool wantsRead() override;
  bool wantsWrite() override;
  bool hasBufferedInput() override;
  bool isClosed() override;
  void handleRead() override;
  void handleWrite() override;
  void deliverBufferedInput() override;
  // Leaves the notifier; the listener itself stays.
  void handleClosed() override;

  STPTransport* getTransport() const { return transport; }
  void unregister();

 protected:
  STPTransport* transport;

 private:
  uint8_t registered = 0;
};

class DirectConnect_STPSocketListener : public STPSocketListener {
 public:
  // owner (the router proxy) is held counted; the listener starts with one
  // reference of its own.
  DirectConnect_STPSocketListener(STPTransport* transport, STPSpecClass* owner, STPLog* log);
  // Fatal while references are left: removeRef is the way to end it.
  ~DirectConnect_STPSocketListener() override;

  void addRef() { refCount++; }
  void removeRef();
  void handleRead() override;
  STPLog* getLog() const { return log; }
  // Whether a live listener writes to log.
  static bool anyWritesTo(const STPLog* log);

 private:
  STPSpecClass* owner;
  int32_t refCount = 1;
  STPLog* log;
};

class ServiceFactory;
class ServiceRouter_Proxy;

// Watches the handshakes of the service connections this plug-in accepted
// and, from idle time outside waits, hands each finished one to the proxy
// and to the factory that created the service.  In the global notifier's
// idler set exactly while it may hold pending entries.
class Negotiator : public Idler {
 public:
  explicit Negotiator(ServiceRouter_Proxy* proxy);
  virtual ~Negotiator();
  Negotiator(const Negotiator&) = delete;
  Negotiator& operator=(const Negotiator&) = delete;

  // Queues service's handshake and watches it; the entry takes over the
  // caller's reference on service.
  void add(STPSpecClass* service, uint32_t peerPluginId, ServiceFactory* factory);
  void idle(IdleNotifier* notifier) override;
  bool idleDuringWait() override { return false; }
  int32_t pendingCount() const { return int32_t(pending.size()); }
  bool isIdling() const { return idling != 0; }

 private:
  struct Entry {
    STPSpecClass* service;
    uint32_t peerPluginId;
    ServiceFactory* factory;
  };
  void join();
  void leave();
  ServiceRouter_Proxy* proxy;
  STPVector<Entry> pending;
  uint8_t idling = 0;
};

// A time-limited retry policy for waits on one service connection, which
// gives up as soon as the service's virtual connection is down.
class ServiceConnRetryHandler : public STPRetryHandler {
 public:
  // On the proxy's router transport.
  ServiceConnRetryHandler(STPSpecClass* service, int ms, ServiceRouter_Proxy* proxy);
  ServiceConnRetryHandler(STPSpecClass* service, int ms, STPTransport* transport);
  bool retryOp() override;
  bool reservedQuery() override { return false; }

 private:
  STPSpecClass* service;
};

// Start-up hooks of the global proxy; nothing is done here.
void routerStartupDebugHook();
void routerStartupHook();
