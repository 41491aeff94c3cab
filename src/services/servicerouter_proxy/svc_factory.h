// Service factories: named creators that turn a transport and a pair of
// RNs into a ready service object.  Factories that register globally are
// entered in one process-wide list, which the in-process entry searches by
// name.  Factories are usually static objects of the service library, so
// the list and the flags are made on first use, never as globals with
// constructors.
#pragma once

#include <cstdint>

#include "gen_mem.h"
#include "stp_alloc.h"
#include "stp_specclass.h"
#include "stp_transport.h"

class ServiceRouter_Proxy;
class ServiceFactory;

// The process-wide list, in registration order.
struct ServiceFactoryList : public gen_object {
  STPVector<ServiceFactory*> factories;
};

class ServiceFactory : public gen_object {
 public:
  // Copies name; creates the global router proxy when there is none yet;
  // appends the factory to the global list when registerGlobally.
  ServiceFactory(const char* name, int32_t maxInstances, bool registerGlobally);
  // The same, but the factory is handed to proxy instead of the list.
  ServiceFactory(ServiceRouter_Proxy* proxy, const char* name, int32_t maxInstances);
  ServiceFactory(const ServiceFactory&) = delete;
  ServiceFactory& operator=(const ServiceFactory&) = delete;

  // Virtual operations, in slot order.
  virtual ~ServiceFactory();
  virtual bool canCreate();
  // A new service attached to transport with the given RNs, holding one
  // reference owned by the caller; or null.
  virtual STPSpecClass* create(STPTransport* transport, uint32_t localRN,
                               uint32_t remoteRN) = 0;
  virtual void serviceConnected(STPSpecClass* service);

  STPSpecClass* createService(STPTransport* transport, uint32_t localRN, uint32_t remoteRN);
  const char* getName() const { return name; }
  int32_t getInstanceCount() const { return instanceCount; }
  int32_t getMaxInstances() const { return maxInstances; }
  bool wasCreated() const { return created != 0; }

  // Set once any factory of the process created a service.
  static bool anyServiceCreated();

 private:
  char* name = nullptr;
  int32_t maxInstances = 0;
  int32_t instanceCount = 0;
  uint8_t created = 0;
};

// The first factory of the list with exactly that name (byte-wise), or null.
ServiceFactory* findFactory(const ServiceFactoryList* list, const char* name);
// The global list; null before the first registration and after the last
// registered factory went away.
ServiceFactoryList* getFactoryList();
int32_t getFactoryCount(const ServiceFactoryList* list);
