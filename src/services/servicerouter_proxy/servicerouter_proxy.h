// The plug-in end of the connection to the service router.  Exactly one
// proxy is global per process; the first service factory constructed brings
// it into existence.  In a library loaded in-process it is never connected.
#pragma once

#include <cstdint>

#include "stp_alloc.h"
#include "stp_specclass.h"

class ServiceFactory;

class ServiceRouter_Proxy : public STPSpecClass {
 public:
  ServiceRouter_Proxy();
  ~ServiceRouter_Proxy() override;

  // The router plug-in role: local RN 1, router RN 2.
  uint32_t getDefaultLocalRN() override { return 1; }
  uint32_t getDefaultRemoteRN() override { return 2; }
  void connectionDown() override;

  // The global proxy, or null before it was created.
  static ServiceRouter_Proxy* getGlobal();
  // The global proxy, created (unconnected) when there is none.
  static ServiceRouter_Proxy* ensureGlobal();

  // Takes a factory to announce once connected; while not connected it
  // waits in the pending list.
  void addFactory(ServiceFactory* factory);
  int32_t getPendingFactoryCount() const { return int32_t(pendingFactories.size()); }

  int32_t getPluginId() const { return pluginId; }
  bool isConnectedToRouter() const { return negotiatedWithRouter != 0; }
  bool getMayLaunchRouter() const { return mayLaunchRouter != 0; }
  int32_t getClientStartCookie() const { return clientStartCookie; }

 private:
  // The router connection's state; the fields marked unused are kept by
  // the connection to the router, which this proxy never makes.
  [[maybe_unused]] uint32_t nextClientCookie = 0;
  int32_t pluginId = -1;
  uint8_t negotiatedWithRouter = 0;
  [[maybe_unused]] uint8_t persistent = 0;
  [[maybe_unused]] uint8_t connecting = 0;
  [[maybe_unused]] uint8_t connectWanted = 0;
  [[maybe_unused]] uint8_t setupComplete = 0;
  [[maybe_unused]] uint8_t launchedByRouter = 0;
  uint8_t mayLaunchRouter = 1;
  [[maybe_unused]] uint8_t optionsTaken = 0;
  [[maybe_unused]] uint8_t waitForChildren = 0;
  int32_t clientStartCookie = -1;
  [[maybe_unused]] uint8_t hasClientStartCookie = 0;
  STPVector<ServiceFactory*> pendingFactories;
};
