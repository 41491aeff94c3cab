// The client side of the in-process mode: SharedObjectConnection, the
// connection registry, the idle function handed to service libraries and
// the linking of two transports of this process.

#include "stp_soconn.h"

#include <cstring>

#include "gen_out.h"
#include "gen_shlib.h"
#include "stp_alloc.h"

namespace {

using ConnectionMap = STPMap<int32_t, SharedObjectConnection*>;

ConnectionMap* g_connections = nullptr;
int32_t g_lastConnectionId = 0;
int g_awaitTagsLimitMs = 10000;

// name followed by suffix, through the allocation hooks.
char* joinName(const char* name, const char* suffix) {
  size_t a = std::strlen(name), b = std::strlen(suffix);
  char* s = static_cast<char*>(gen_hook_calloc(1, a + b + 1));
  std::memcpy(s, name, a);
  std::memcpy(s + a, suffix, b + 1);
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// The connection registry

void registerConnection(int32_t id, SharedObjectConnection* connection) {
  if (!g_connections) g_connections = new ConnectionMap();
  (*g_connections)[id] = connection;
}

void unregisterConnection(int32_t id) {
  if (!g_connections) return;
  g_connections->erase(id);
  if (g_connections->empty()) {
    delete g_connections;
    g_connections = nullptr;
  }
}

SharedObjectConnection* findConnection(int32_t id) {
  if (!g_connections) return nullptr;
  auto it = g_connections->find(id);
  return it == g_connections->end() ? nullptr : it->second;
}

int32_t countConnections() {
  return g_connections ? int32_t(g_connections->size()) : 0;
}

void connectionIdle(int connectionId) {
  SharedObjectConnection* c = findConnection(connectionId);
  if (!c) return;
  STPTransport* t = c->getTransport();
  if (!t || !t->hasInput()) return;
  // Handlers run inside handleRead and may end this connection: the
  // reference keeps the transport alive until the call returns.
  t->addRef();
  t->handleRead(nullptr);
  t->removeRef();
}

// ---------------------------------------------------------------------------
// SharedObjectConnection

void SharedObjectConnection::setAwaitTagsLimitMs(int ms) {
  g_awaitTagsLimitMs = ms > 0 ? ms : 10000;
}

int SharedObjectConnection::getAwaitTagsLimitMs() { return g_awaitTagsLimitMs; }

SharedObjectConnection::SharedObjectConnection() = default;

SharedObjectConnection::~SharedObjectConnection() {
  if (connectionId != 0 && findConnection(connectionId) == this)
    unregisterConnection(connectionId);
  gen_free_and_null(&libraryPath);
  // The service's output area goes with the service: this end must not
  // read it afterwards, even while others still hold the transport.
  unlinkTransport();
  if (shutdownServiceFn) shutdownServiceFn(handle);
  if (spec) spec->removeRef();
  spec = nullptr;
  if (transport) transport->removeRef();
  transport = nullptr;
}

void SharedObjectConnection::unlinkTransport() {
  if (!transport || !transport->isSharedObject()) return;
  transport->setSharedObjectPeer(false, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  transport->close(nullptr);
}

bool SharedObjectConnection::open(const char* libraryName, const char* serviceName,
                                  STPSpecClass* s) {
  // One open per connection object.
  if (spec || transport || library || !libraryName || !s) return false;
  // 1. The protocol object.
  spec = s->addRef();

  // 2. The library, under its name as given, then with ".dll", then with
  // ".so" appended.
  static const char* const kSuffixes[] = {"", ".dll", ".so"};
  for (const char* suffix : kSuffixes) {
    char* name = joinName(libraryName, suffix);
    library = vek_open_shared_library(name, 0);
    if (library) {
      libraryPath = name;
      break;
    }
    gen_hook_free(name);
  }
  if (!library) return false;

  // 3. The four exports.
  initializeServiceFn = reinterpret_cast<SOInitializeServiceFn>(
      vek_get_shared_library_func_ptr(library, "initializeService"));
  if (!initializeServiceFn) {
    gen_error("Failed to get pointer to initialize function.\n");
    return false;
  }
  shutdownServiceFn = reinterpret_cast<SOShutdownServiceFn>(
      vek_get_shared_library_func_ptr(library, "shutdownService"));
  if (!shutdownServiceFn) {
    gen_error("Failed to get pointer to shutdownService function.\n");
    return false;
  }
  negotiateFn =
      reinterpret_cast<SONegotiateFn>(vek_get_shared_library_func_ptr(library, "negotiate"));
  if (!negotiateFn) {
    gen_error("Failed to get pointer to negotiate function.\n");
    return false;
  }
  driveIdleFn =
      reinterpret_cast<SODriveIdleFn>(vek_get_shared_library_func_ptr(library, "driveIdle"));
  if (!driveIdleFn) {
    gen_error("Failed to get pointer to driveIdle function.\n");
    return false;
  }

  // 4. This end's transport, its connection id, output fields and entry.
  transport = new STPTransport(32768);
  connectionId = ++g_lastConnectionId;
  int32_t *start = nullptr, *length = nullptr, *capacity = nullptr;
  uint8_t** data = nullptr;
  transport->getOutputFields(&start, &length, &capacity, &data);
  STPDeliverFn deliver = nullptr;
  int32_t transportId = 0;
  if (!transport->getDeliveryEntry(&deliver, &transportId)) return false;

  // 5. The service.
  int *peerStart = nullptr, *peerLength = nullptr, *peerCapacity = nullptr;
  unsigned char** peerData = nullptr;
  void (*peerDeliver)(int) = nullptr;
  int peerId = 0;
  handle = initializeServiceFn(serviceName, start, length, capacity, data, deliver,
                               transportId, &peerStart, &peerLength, &peerCapacity,
                               &peerData, &peerDeliver, &peerId, &connectionIdle,
                               connectionId, libraryPath);

  // 6. Registered whatever the handle, so that the destructor finds it.
  registerConnection(connectionId, this);

  // 7.
  if (handle == -1) {
    gen_error("Unable to get handle to shared object transport.\n");
    return false;
  }

  // 8. This end reads the service's output area and calls its delivery
  // function.
  if (!transport->setSharedObjectPeer(true, peerStart, peerLength, peerCapacity, peerData,
                                      peerDeliver, peerId)) {
    gen_error("Unable to initialize loopback pair.\n");
    return false;
  }

  // 9.
  spec->setTransport(transport, 1, 2, 0);

  // 10. The client's CTL_MID_NEGOTIATE is handled by the service inside
  // its delivery function.
  STPStatus status;
  spec->sendNegotiate(true, nullptr, &status);
  if (!status.ok()) {
    gen_warning("failed to negotiate - %s\n", status.text);
    return false;
  }

  // 11. The service sends its own and answers, in the low byte, whether it
  // holds this side's tables.
  if ((negotiateFn(handle) & 0xFF) == 0) return false;

  // 12. The service's tables normally arrived inside negotiate; the wait
  // is limited so that a library that answered without sending them
  // cannot hold this side forever.
  TimeoutSTPRetryHandler limit(transport, g_awaitTagsLimitMs);
  spec->awaitTags(&limit, nullptr);
  return spec->isNegotiated();
}

// ---------------------------------------------------------------------------
// Transports of this process linked to each other

bool linkSharedObjectPair(STPTransport* a, STPTransport* b) {
  if (!a || !b) return false;
  int32_t *as, *al, *ac, *bs, *bl, *bc;
  uint8_t **ad, **bd;
  a->getOutputFields(&as, &al, &ac, &ad);
  b->getOutputFields(&bs, &bl, &bc, &bd);
  a->setSharedObjectPeer(true, bs, bl, bc, bd, nullptr, 0);
  b->setSharedObjectPeer(true, as, al, ac, ad, nullptr, 0);
  return true;
}

bool makeSharedObjectPair(STPTransport** a, STPTransport** b) {
  if (!a || !b) return false;
  *a = new STPTransport(32768);
  *b = new STPTransport(32768);
  return linkSharedObjectPair(*a, *b);
}
