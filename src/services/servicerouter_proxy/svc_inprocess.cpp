// The four exports of the in-process entry, the registry of hosted
// services and the host-function listener.

#include "svc_inprocess.h"

#include "gen_mem.h"
#include "gen_out.h"
#include "gen_startup.h"
#include "servicerouter_proxy.h"
#include "svc_factory.h"

unsigned char svc_library_initialised = 0;

namespace {

// The first static initialiser of the library.  Being the first, it is
// destroyed last, when the program ends or the library is unloaded: the
// global router proxy that the library's factories brought into existence
// (never connected in-process) goes then, after the factories.
struct LibraryInitialised {
  LibraryInitialised() { svc_library_initialised = 1; }
  ~LibraryInitialised() { ServiceRouter_Proxy::destroyGlobal(0); }
};
__attribute__((init_priority(200))) LibraryInitialised g_libraryInitialised;

HostedServiceRegistry* g_registry = nullptr;
int g_negotiateLimitMs = 10000;

// Ends the services a host left running when the library is unloaded (or
// the program ends) without shutdownService.  The host's code and memory
// may be gone by then: each transport first forgets the host's output
// area and delivery function, and the listeners are gone before anything
// could call the host's idle function, so that nothing of the services'
// way out reaches the host.
struct HostedServicesReaper {
  ~HostedServicesReaper() {
    HostedServiceRegistry* r = g_registry;
    if (!r) return;
    g_registry = nullptr;
    r->forgetHost();
    delete r;
  }
};

void clearOutputs(int32_t** start, int32_t** length, int32_t** capacity, uint8_t*** data,
                  HostFn* deliver, int32_t* id) {
  if (start) *start = nullptr;
  if (length) *length = nullptr;
  if (capacity) *capacity = nullptr;
  if (data) *data = nullptr;
  if (deliver) *deliver = nullptr;
  if (id) *id = 0;
}

}  // namespace

void svc_set_negotiate_limit_ms(int ms) { g_negotiateLimitMs = ms > 0 ? ms : 10000; }
int svc_get_negotiate_limit_ms() { return g_negotiateLimitMs; }

// ---------------------------------------------------------------------------
// HostFuncListener

HostFuncListener::HostFuncListener(HostFn idle, int32_t cookie, STPTransport* t)
    : hostIdle(idle), hostCookie(cookie), transport(t) {
  if (transport) transport->addRef();
  if (IdleNotifier* n = IdleNotifier::getGlobal()) n->addSocketListener(this);
}

HostFuncListener::~HostFuncListener() {
  if (!released) {
    if (IdleNotifier* n = IdleNotifier::getGlobal()) n->removeSocketListener(this);
  }
  if (transport) transport->removeRef();
  transport = nullptr;
}

void HostFuncListener::release() {
  if (released) return;
  released = 1;
  if (IdleNotifier* n = IdleNotifier::getGlobal()) n->removeSocketListener(this);
  if (inCall == 0) delete this;
}

void HostFuncListener::handleRead() {
  if (released) return;
  // The host may shut the service down from inside its idle function or a
  // delivery; the listener then goes away when this call returns.
  inCall++;
  STPTransport* t = transport;
  if (t) t->addRef();
  if (hostIdle) hostIdle(hostCookie);
  if (t && !released && t->hasInput()) t->handleRead(nullptr);
  if (t) t->removeRef();
  if (--inCall == 0 && released) delete this;
}

// ---------------------------------------------------------------------------
// Entries and registry

HostedServiceEntry::HostedServiceEntry(STPSpecClass* s, HostFuncListener* l, HostFn idle,
                                       int32_t cookie)
    : service(s), listener(l), hostIdle(idle), hostCookie(cookie) {
  if (service) service->addRef();
}

HostedServiceEntry::~HostedServiceEntry() {
  STPSpecClass* s = service;
  HostFuncListener* l = listener;
  service = nullptr;
  listener = nullptr;
  if (s) s->removeRef();
  if (l) l->release();
}

void HostedServiceEntry::callHost() {
  if (hostIdle) hostIdle(hostCookie);
}

HostedServiceRegistry::HostedServiceRegistry() = default;

HostedServiceRegistry::~HostedServiceRegistry() {
  while (!entries.empty()) {
    auto it = entries.begin();
    HostedServiceEntry* e = it->second;
    entries.erase(it);
    delete e;
  }
  if (g_registry == this) g_registry = nullptr;
}

HostedServiceRegistry* HostedServiceRegistry::getGlobal() { return g_registry; }

void HostedServiceRegistry::forgetHost() {
  for (auto& kv : entries) {
    HostedServiceEntry* e = kv.second;
    e->hostIdle = nullptr;
    if (e->listener) {
      e->listener->release();
      e->listener = nullptr;
    }
    if (STPTransport* t = e->service ? e->service->getTransport() : nullptr)
      t->setSharedObjectPeer(false, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  }
}

int32_t HostedServiceRegistry::initializeService(
    const char* serviceName, int32_t* hostStart, int32_t* hostLength, int32_t* hostCapacity,
    uint8_t** hostData, HostFn hostDeliver, int32_t hostTransportId,
    int32_t** serviceStartOut, int32_t** serviceLengthOut, int32_t** serviceCapacityOut,
    uint8_t*** serviceDataOut, HostFn* serviceDeliverOut, int32_t* serviceTransportIdOut,
    HostFn hostIdle, int32_t hostCookie) {
  ServiceFactoryList* list = getFactoryList();
  if (!list) {
    clearOutputs(serviceStartOut, serviceLengthOut, serviceCapacityOut, serviceDataOut,
                 serviceDeliverOut, serviceTransportIdOut);
    return -1;
  }
  STPTransport* t = new STPTransport(32768);
  t->setSharedObjectPeer(false, hostStart, hostLength, hostCapacity, hostData, hostDeliver,
                         hostTransportId);
  t->getOutputFields(serviceStartOut, serviceLengthOut, serviceCapacityOut, serviceDataOut);
  STPSpecClass* service = nullptr;
  ServiceFactory* factory = nullptr;
  if (t->getDeliveryEntry(serviceDeliverOut, serviceTransportIdOut) &&
      (factory = findFactory(list, serviceName)) != nullptr)
    service = factory->createService(t, 2, 1);
  if (!service) {
    // Nothing may keep pointing into the transport that goes away here.
    clearOutputs(serviceStartOut, serviceLengthOut, serviceCapacityOut, serviceDataOut,
                 serviceDeliverOut, serviceTransportIdOut);
    t->removeRef();
    return -1;
  }
  int32_t handle = lastHandle + 1;
  while (handle <= 0 || entries.count(handle)) handle = handle <= 0 ? 1 : handle + 1;
  lastHandle = handle;
  HostFuncListener* listener = new HostFuncListener(hostIdle, hostCookie, t);
  entries[handle] = new HostedServiceEntry(service, listener, hostIdle, hostCookie);
  service->removeRef();
  t->removeRef();
  gen_assert_fail(service->getNumRefs() == 1 ? 1 : 0, "conn->getNumRefs() == 1",
                  "servicerouter_proxy", 5747, 0);
  gen_assert_fail(t->getRefCount() == 2 ? 1 : 0, "t->getRefCount() == 2",
                  "servicerouter_proxy", 5748, 0);
  return handle;
}

HostedServiceEntry* HostedServiceRegistry::getEntry(int32_t handle) const {
  auto it = entries.find(handle);
  return it == entries.end() ? nullptr : it->second;
}

STPSpecClass* HostedServiceRegistry::getService(int32_t handle) const {
  HostedServiceEntry* e = getEntry(handle);
  return e ? e->service : nullptr;
}

STPTransport* HostedServiceRegistry::getTransport(int32_t handle) const {
  STPSpecClass* s = getService(handle);
  return s ? s->getTransport() : nullptr;
}

bool HostedServiceRegistry::shutdownService(int32_t handle) {
  auto it = entries.find(handle);
  if (it == entries.end()) return false;
  HostedServiceEntry* e = it->second;
  entries.erase(it);
  delete e;
  return true;
}

void HostedServiceRegistry::driveIdle(int32_t handle) {
  HostedServiceEntry* e = getEntry(handle);
  if (!e || !e->service) return;
  STPSpecClass* s = e->service;
  STPTransport* t = s->getTransport();
  if (!t || !t->hasInput()) return;
  // The host may shut the service (and the registry) down from inside the
  // calls below: work on references and copies, not on the entry.
  HostFn idle = e->hostIdle;
  int32_t cookie = e->hostCookie;
  s->addRef();
  t->addRef();
  t->handleRead(nullptr);
  if (t->hasPendingOutput() && idle) idle(cookie);
  t->removeRef();
  s->removeRef();
}

// ---------------------------------------------------------------------------
// Exports

int initializeService(const char* serviceName, int* hostStart, int* hostLength,
                      int* hostCapacity, unsigned char** hostData, void (*hostDeliver)(int),
                      int hostTransportId, int** serviceStartOut, int** serviceLengthOut,
                      int** serviceCapacityOut, unsigned char*** serviceDataOut,
                      void (**serviceDeliverOut)(int), int* serviceTransportIdOut,
                      void (*hostIdle)(int), int hostCookie, const char* programName) {
  if (!svc_library_initialised) {
    gen_error("_init not called in shared object.\n");
    clearOutputs(serviceStartOut, serviceLengthOut, serviceCapacityOut, serviceDataOut,
                 serviceDeliverOut, serviceTransportIdOut);
    return -1;
  }
  gen_vorne_buffer_done = 1;
  gen_init_with_name(programName ? programName : "", 0, 2);
  if (!g_registry) {
    static HostedServicesReaper reaper;
    g_registry = new HostedServiceRegistry();
  }
  return g_registry->initializeService(
      serviceName, hostStart, hostLength, hostCapacity, hostData, hostDeliver,
      hostTransportId, serviceStartOut, serviceLengthOut, serviceCapacityOut, serviceDataOut,
      serviceDeliverOut, serviceTransportIdOut, hostIdle, hostCookie);
}

int negotiate(int handle) {
  if (!g_registry) return 0;
  STPSpecClass* s = g_registry->getService(handle);
  if (!s) return 0;
  s->addRef();
  // In-process nothing can arrive while the host is blocked in this call
  // unless it sent its CTL_MID_NEGOTIATE already (or sends it from its
  // delivery function): the wait is limited instead of spinning forever.
  TimeoutSTPRetryHandler limit(s->getTransport(), g_negotiateLimitMs);
  s->negotiate(&limit, nullptr);
  int result = s->isNegotiated() ? 1 : 0;
  s->removeRef();
  return result;
}

void driveIdle(int handle) {
  if (g_registry) g_registry->driveIdle(handle);
}

void shutdownService(int handle) {
  if (!g_registry) return;
  g_registry->shutdownService(handle);
  if (g_registry && g_registry->isEmpty()) {
    HostedServiceRegistry* r = g_registry;
    g_registry = nullptr;
    delete r;
  }
}
