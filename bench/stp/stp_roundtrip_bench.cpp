// One Echo request and its reply per iteration, between a host of its own
// (no code of the library) and the echo service library loaded with dlopen.
// Goal: well under 1 microsecond per round trip.

#include <benchmark/benchmark.h>

#include "host_peer.h"

namespace {

void BM_EchoRoundTrip(benchmark::State& state) {
  hostpeer::Host h;
  if (!h.load(ECHO_SERVICE_PATH) || h.start("EchoService_so", 1) != 1 || !h.handshake()) {
    state.SkipWithError("cannot start the echo service");
    return;
  }
  uint32_t v = 0, r = 0;
  for (auto _ : state) {
    if (!h.call("Echo", v, &r) || r != v + 1) {
      state.SkipWithError("bad reply");
      break;
    }
    v++;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EchoRoundTrip);

}  // namespace
