// Socket transports driven by the global IdleNotifier: the listener that
// answers the notifier from the transport's state and forwards its events,
// and the variant for a direct connection between two plug-ins, which
// accepts the one client of a listening transport and logs the outcome.
#pragma once

#include <cstdint>

#include "gen_mem.h"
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

 private:
  STPSpecClass* owner;
  int32_t refCount = 1;
  STPLog* log;
};

// Start-up hooks of the global proxy; nothing is done here.
void routerStartupDebugHook();
void routerStartupHook();
