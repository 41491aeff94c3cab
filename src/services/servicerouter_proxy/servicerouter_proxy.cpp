// The global service-router proxy: construction and the global instance.
// Connecting to a router is not part of the in-process library's road.

#include "servicerouter_proxy.h"

namespace {

ServiceRouter_Proxy*& globalSlot() {
  static ServiceRouter_Proxy* global = nullptr;
  return global;
}

}  // namespace

ServiceRouter_Proxy::ServiceRouter_Proxy() {}

ServiceRouter_Proxy::~ServiceRouter_Proxy() {
  if (globalSlot() == this) globalSlot() = nullptr;
}

void ServiceRouter_Proxy::connectionDown() {}

ServiceRouter_Proxy* ServiceRouter_Proxy::getGlobal() { return globalSlot(); }

ServiceRouter_Proxy* ServiceRouter_Proxy::ensureGlobal() {
  if (!globalSlot()) globalSlot() = new ServiceRouter_Proxy();
  return globalSlot();
}

void ServiceRouter_Proxy::addFactory(ServiceFactory* factory) {
  if (factory) pendingFactories.push_back(factory);
}
