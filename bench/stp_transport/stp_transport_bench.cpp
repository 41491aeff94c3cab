// STP transport speed between two transports in one process.
//
// - InProcessRoundTrip: a small binary request and its reply between two
//   transports linked through their output areas (the in-process road).
// - InProcessOneWay64K: one-way binary messages carrying a 64 KiB array,
//   built, queued, delivered, split and read back on the other side.
// - SocketPairRoundTrip / SocketPairOneWay64K: the same over a Unix socket
//   pair with both ends pumped by this thread.
//
// Each benchmark reports "allocs": requests to the allocation hooks per
// message in steady state (counted by wrapping gen_alloc_hooks after a
// warm-up); the goal is 0.  The 64 KiB benchmarks report bytes/s of body.

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "stp_transport.h"

namespace {

// --- Counting allocation-hook requests ------------------------------------

uint64_t g_allocs = 0;
gen_alloc_hooks_t g_saved{};

void* countCalloc(uint64_t n, uint64_t size) {
  g_allocs++;
  return g_saved.calloc_hook(n, size);
}
void* countRealloc(void* p, int64_t size) {
  g_allocs++;
  return g_saved.realloc_hook(p, size);
}

struct CountAllocs {
  uint64_t at;
  CountAllocs() {
    g_saved = gen_alloc_hooks;
    gen_alloc_hooks.calloc_hook = countCalloc;
    gen_alloc_hooks.realloc_hook = countRealloc;
    at = g_allocs;
  }
  ~CountAllocs() { gen_alloc_hooks = g_saved; }
  uint64_t count() const { return g_allocs - at; }
};

// --- Peers -----------------------------------------------------------------

// Replies to each request with its u32 + 1.
struct Echo : ResponseListener {
  STPTransport* t = nullptr;
  bool handle(STPMessage* m, bool) override {
    STPMessage* r = t->newReply(m->header.receiverRN, m->header.senderRN,
                                m->header.serial, 0);
    r->putU32(1, m->getU32(1) + 1);
    t->postMessage(r, 2, nullptr);
    delete r;
    return true;
  }
};

// Reads the array of each one-way message.
struct Sink : ResponseListener {
  std::vector<uint8_t> data;
  uint64_t received = 0;
  bool handle(STPMessage* m, bool) override {
    m->getArray(2, data.data(), int32_t(data.size()), 1);
    received++;
    return true;
  }
};

void link(STPTransport* a, STPTransport* b) {
  int32_t *s, *l, *c;
  uint8_t** d;
  STPDeliverFn fn;
  int32_t id;
  b->getOutputFields(&s, &l, &c, &d);
  b->getDeliveryEntry(&fn, &id);
  a->setSharedObjectPeer(true, s, l, c, d, fn, id);
}

// A pair of transports: in-process, or over a socket pair.
struct Pair {
  STPTransport* client = new STPTransport(32768);
  STPTransport* server = new STPTransport(32768);
  bool sockets;
  explicit Pair(bool overSockets) : sockets(overSockets) {
    if (sockets) {
      int sv[2];
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv);
      STPStatus st;
      client->bindFD(sv[0], &st);
      server->bindFD(sv[1], &st);
    } else {
      link(client, server);
      link(server, client);
    }
  }
  ~Pair() {
    client->removeRef();
    server->removeRef();
  }
  // Socket mode: moves bytes until `done` holds (both ends pumped here).
  template <typename Done>
  void pump(Done done) {
    while (!done()) {
      server->serviceOnce(0, nullptr);
      client->serviceOnce(0, nullptr);
    }
  }
};

// One request and its reply.
bool roundTrip(Pair& p, uint32_t value) {
  STPMessage* q = p.client->newMessage(1, 2, STP_TYPE_BINARY, 0, STP_FLAG_REPLY_WANTED);
  q->putU32(1, value);
  uint32_t s = p.client->sendMessage(q, nullptr, nullptr);
  delete q;
  if (p.sockets) p.pump([&] { return p.client->countReplies() > 0; });
  STPMessage* r = p.client->awaitResponse(s, nullptr, nullptr, nullptr);
  bool ok = r && r->getU32(1) == value + 1;
  delete r;
  return ok;
}

void RoundTrip(benchmark::State& state, bool sockets) {
  Pair p(sockets);
  Echo echo;
  echo.t = p.server;
  p.server->addListener(1, 2, &echo, STP_TYPE_BINARY);
  uint32_t v = 0;
  for (int i = 0; i < 1000; i++) roundTrip(p, v++);
  uint64_t allocs = 0, n = 0;
  {
    CountAllocs count;
    for (auto _ : state) {
      if (!roundTrip(p, v++)) {
        state.SkipWithError("round trip failed");
        break;
      }
      n++;
    }
    allocs = count.count();
  }
  state.counters["allocs"] = n ? double(allocs) / double(n) : 0.0;
  p.server->removeListener(&echo);
}

constexpr int32_t kBody = 65536;

void OneWay64K(benchmark::State& state, bool sockets) {
  Pair p(sockets);
  Sink sink;
  sink.data.resize(kBody);
  p.server->addListener(1, 2, &sink, STP_TYPE_BINARY);
  std::vector<uint8_t> payload(kBody);
  for (int32_t i = 0; i < kBody; i++) payload[size_t(i)] = uint8_t(i * 13);
  auto send = [&] {
    STPMessage* m = p.client->newMessage(1, 2, STP_TYPE_BINARY, 0, STP_FLAG_ONE_WAY);
    m->putArray(2, payload.data(), kBody, 1);
    uint64_t want = sink.received + 1;
    p.client->sendMessage(m, nullptr, nullptr);
    delete m;
    if (p.sockets) p.pump([&] { return sink.received >= want; });
  };
  for (int i = 0; i < 200; i++) send();
  uint64_t allocs = 0, n = 0;
  {
    CountAllocs count;
    for (auto _ : state) {
      send();
      n++;
    }
    allocs = count.count();
  }
  if (std::memcmp(sink.data.data(), payload.data(), size_t(kBody)) != 0)
    state.SkipWithError("payload damaged");
  state.SetBytesProcessed(int64_t(n) * kBody);
  state.counters["allocs"] = n ? double(allocs) / double(n) : 0.0;
  p.server->removeListener(&sink);
}

void InProcessRoundTrip(benchmark::State& s) { RoundTrip(s, false); }
void SocketPairRoundTrip(benchmark::State& s) { RoundTrip(s, true); }
void InProcessOneWay64K(benchmark::State& s) { OneWay64K(s, false); }
void SocketPairOneWay64K(benchmark::State& s) { OneWay64K(s, true); }

}  // namespace

BENCHMARK(InProcessRoundTrip);
BENCHMARK(InProcessOneWay64K);
BENCHMARK(SocketPairRoundTrip);
BENCHMARK(SocketPairOneWay64K);
