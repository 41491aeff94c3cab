// The in-process entry: a debugger that loads the service library starts
// named services on in-process transports (initializeService), runs the
// service's side of the handshake (negotiate), lets the service serve what
// it queued outside a delivery call (driveIdle) and ends services
// (shutdownService).  Behind the exports stands the registry of hosted
// services and, per service, a listener that gives the host a chance to run
// whenever the service waits through the idle notifier.
#pragma once

#include <cstdint>

#include "stp_alloc.h"
#include "stp_specclass.h"
#include "stp_transport.h"
#include "ut_idle.h"
#include "vek_export.h"

typedef void (*HostFn)(int);

// The exports.
VEK_EXPORT int initializeService(const char* serviceName, int* hostStart, int* hostLength,
                                 int* hostCapacity, unsigned char** hostData,
                                 void (*hostDeliver)(int), int hostTransportId,
                                 int** serviceStartOut, int** serviceLengthOut,
                                 int** serviceCapacityOut, unsigned char*** serviceDataOut,
                                 void (**serviceDeliverOut)(int), int* serviceTransportIdOut,
                                 void (*hostIdle)(int), int hostCookie,
                                 const char* programName);
VEK_EXPORT int negotiate(int handle);
VEK_EXPORT void driveIdle(int handle);
VEK_EXPORT void shutdownService(int handle);

// Set by the library's first static initialiser; clear when the library
// was loaded without running its static initialisation.
extern unsigned char svc_library_initialised;

// The limit of the wait of the export negotiate for the host's
// CTL_MID_NEGOTIATE, in milliseconds (10000 by default).
void svc_set_negotiate_limit_ms(int ms);
int svc_get_negotiate_limit_ms();

// A socket listener without a socket: inactive and wanting to read, so
// every socket-activity pass of the notifier counts it ready and does not
// wait.  Each pass calls the host's idle function and then serves what the
// host queued.
class HostFuncListener : public SocketListener, public gen_object {
 public:
  HostFuncListener(HostFn hostIdle, int32_t hostCookie, STPTransport* transport);
  ~HostFuncListener() override;

  bool isActive() override { return false; }
  int getSocket() override { return -1; }
  bool wantsRead() override { return true; }
  bool wantsWrite() override { return false; }
  bool hasBufferedInput() override { return false; }
  bool isClosed() override { return false; }
  void handleRead() override;
  void handleWrite() override {}
  void deliverBufferedInput() override {}
  void handleClosed() override {}

  // Destroys the listener now, or when its running handleRead returns.
  void release();

 private:
  HostFn hostIdle;
  int32_t hostCookie;
  STPTransport* transport;
  int32_t inCall = 0;
  uint8_t released = 0;
};

class HostedServiceEntry : public gen_object {
 public:
  HostedServiceEntry(STPSpecClass* service, HostFuncListener* listener, HostFn hostIdle,
                     int32_t hostCookie);
  ~HostedServiceEntry();
  HostedServiceEntry(const HostedServiceEntry&) = delete;
  HostedServiceEntry& operator=(const HostedServiceEntry&) = delete;
  void callHost();

  STPSpecClass* service;
  HostFuncListener* listener;
  HostFn hostIdle;
  int32_t hostCookie;
};

class HostedServiceRegistry : public gen_object {
 public:
  HostedServiceRegistry();
  ~HostedServiceRegistry();
  HostedServiceRegistry(const HostedServiceRegistry&) = delete;
  HostedServiceRegistry& operator=(const HostedServiceRegistry&) = delete;

  // The process-wide registry, or null while there is none.
  static HostedServiceRegistry* getGlobal();

  int32_t initializeService(const char* serviceName, int32_t* hostStart,
                            int32_t* hostLength, int32_t* hostCapacity, uint8_t** hostData,
                            HostFn hostDeliver, int32_t hostTransportId,
                            int32_t** serviceStartOut, int32_t** serviceLengthOut,
                            int32_t** serviceCapacityOut, uint8_t*** serviceDataOut,
                            HostFn* serviceDeliverOut, int32_t* serviceTransportIdOut,
                            HostFn hostIdle, int32_t hostCookie);
  bool shutdownService(int32_t handle);
  STPSpecClass* getService(int32_t handle) const;
  STPTransport* getTransport(int32_t handle) const;
  HostedServiceEntry* getEntry(int32_t handle) const;
  void driveIdle(int32_t handle);
  // Cuts every service off from its host: the host's idle function, its
  // listener and the host's side of its transport are dropped.
  void forgetHost();
  bool isEmpty() const { return entries.empty(); }
  int32_t getLastHandle() const { return lastHandle; }

 private:
  int32_t lastHandle = 0;
  STPMap<int32_t, HostedServiceEntry*> entries;
};
