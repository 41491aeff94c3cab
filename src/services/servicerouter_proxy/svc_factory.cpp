// Service factories and the process-wide factory list.

#include "svc_factory.h"

#include <cstring>

#include "gen_str.h"
#include "servicerouter_proxy.h"

namespace {

// Made on first use: factories are static objects of other translation
// units and may be constructed before anything of this one.
ServiceFactoryList*& listSlot() {
  static ServiceFactoryList* list = nullptr;
  return list;
}

uint8_t& anyCreatedSlot() {
  static uint8_t any = 0;
  return any;
}

}  // namespace

ServiceFactory::ServiceFactory(const char* n, int32_t max, bool registerGlobally)
    : name(gen_strdup(n)), maxInstances(max) {
  ServiceRouter_Proxy::ensureGlobal();
  if (registerGlobally) {
    if (!listSlot()) listSlot() = new ServiceFactoryList();
    listSlot()->factories.push_back(this);
  }
}

ServiceFactory::ServiceFactory(ServiceRouter_Proxy* proxy, const char* n, int32_t max)
    : name(gen_strdup(n)), maxInstances(max) {
  ServiceRouter_Proxy::ensureGlobal();
  if (proxy) proxy->addFactory(this);
}

ServiceFactory::~ServiceFactory() {
  // The list keeps plain pointers: a factory that goes away takes itself
  // out, so that the list never names a destroyed factory.
  if (ServiceFactoryList* list = listSlot()) {
    auto& v = list->factories;
    for (auto it = v.begin(); it != v.end();) {
      if (*it == this) it = v.erase(it);
      else ++it;
    }
    // The list goes with its last factory (static objects that go when the
    // program ends or the library is unloaded).
    if (v.empty()) {
      delete list;
      listSlot() = nullptr;
    }
  }
  gen_hook_free(name);
  name = nullptr;
}

bool ServiceFactory::canCreate() {
  return maxInstances == -1 || instanceCount < maxInstances;
}

void ServiceFactory::serviceConnected(STPSpecClass*) {}

STPSpecClass* ServiceFactory::createService(STPTransport* transport, uint32_t localRN,
                                            uint32_t remoteRN) {
  if (!canCreate()) return nullptr;
  STPSpecClass* service = create(transport, localRN, remoteRN);
  if (!service) return nullptr;
  anyCreatedSlot() = 1;
  created = 1;
  return service;
}

bool ServiceFactory::anyServiceCreated() { return anyCreatedSlot() != 0; }

ServiceFactory* findFactory(const ServiceFactoryList* list, const char* n) {
  if (!list || !n) return nullptr;
  for (ServiceFactory* f : list->factories)
    if (f->getName() && std::strcmp(f->getName(), n) == 0) return f;
  return nullptr;
}

ServiceFactoryList* getFactoryList() { return listSlot(); }

int32_t getFactoryCount(const ServiceFactoryList* list) {
  return list ? int32_t(list->factories.size()) : 0;
}
