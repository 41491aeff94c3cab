// Requests through a service library's in-process exports, driven by the
// test debugger, which answers host functions inside the delivery:
// - FAtCall, answered without host calls;
// - Initialize, which makes one host call (GetCpuInfo, a whole record);
// - the stub probe's AdjBpAdr making four GetUint32 host calls;
// - Initialize whose GetCpuInfo the debugger answers only after a nested
//   Initialize, three levels deep: four requests and four host calls in one
//   round trip, made through the debugger's scripting.
// Goals: under 2 microseconds without host calls, under 10 with four.
//
// No trace host is registered unless VEK_BENCH_TRACE is set (the trace then
// receives every protocol line, which must be built in full).
// VEK_BENCH_LIBRARY names the library; by default the core's own.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "dbg_host.h"

namespace {

vekdbg::Options options(const char* service) {
  vekdbg::Options o;
  const char* lib = std::getenv("VEK_BENCH_LIBRARY");
  o.library = lib ? lib : VEK_BENCH_GENERIC_LIBRARY;
  o.service = service;
  o.registerTrace = std::getenv("VEK_BENCH_TRACE") != nullptr;
  return o;
}

vekdbg::Debugger* open(const char* service) {
  auto* dbg = new vekdbg::Debugger(options(service));
  std::string error;
  if (!dbg->open(&error)) {
    std::fprintf(stderr, "cannot open %s: %s\n", service, error.c_str());
    std::exit(1);
  }
  return dbg;
}

// Each session is destroyed at exit, which shuts its service down and
// removes the session's temporary directory.
vekdbg::Debugger& server() {
  static const std::unique_ptr<vekdbg::Debugger> d(open("ARM64Service_so"));
  return *d;
}

vekdbg::Debugger& probe() {
  static const std::unique_ptr<vekdbg::Debugger> d(open("CPUStubProbe_so"));
  return *d;
}

void count_host_calls(benchmark::State& state, vekdbg::Debugger& d, uint64_t total) {
  state.counters["host_calls"] = benchmark::Counter(double(total), benchmark::Counter::kAvgIterations);
  for (const auto& p : d.problems()) state.SkipWithError(p.c_str());
}

void BM_RequestWithoutHostCalls(benchmark::State& state) {
  auto& d = server();
  const vekdbg::Value fields = vekdbg::Value::rec({{"adr", vekdbg::Value::addr(0x401000)}});
  uint64_t calls = 0;
  for (auto _ : state) {
    auto reply = d.call("FAtCall", fields);
    benchmark::DoNotOptimize(reply);
    calls += d.host_calls().size();
    d.clear_host_calls();
  }
  count_host_calls(state, d, calls);
}
BENCHMARK(BM_RequestWithoutHostCalls);

void BM_RequestWithOneHostCall(benchmark::State& state) {
  auto& d = server();
  const vekdbg::Value fields = vekdbg::Value::rec();
  uint64_t calls = 0;
  for (auto _ : state) {
    auto reply = d.call("Initialize", fields);
    benchmark::DoNotOptimize(reply);
    calls += d.host_calls().size();
    d.clear_host_calls();
  }
  count_host_calls(state, d, calls);
}
BENCHMARK(BM_RequestWithOneHostCall);

void BM_RequestWithFourHostCalls(benchmark::State& state) {
  auto& d = probe();
  // The probe's row of GetUint32 (host functions sorted by name).
  std::vector<std::string> names;
  for (const auto& h : d.catalogue().hosts()) names.push_back(h.name);
  std::sort(names.begin(), names.end());
  uint64_t row = uint64_t(std::find(names.begin(), names.end(), "GetUint32") - names.begin());
  // Answered by a script with a ready record, so that the debugger's own
  // target lookup stays out of the figure.
  const vekdbg::Value answer =
      vekdbg::Value::rec({{"word", vekdbg::Value::u(0x04030201)}, {"ret", vekdbg::Value::u(1)}});
  d.handlers()["GetUint32"] = [answer](vekdbg::Debugger&, const vekdbg::HostCall&) { return answer; };
  const vekdbg::Value fields =
      vekdbg::Value::rec({{"adr", vekdbg::Value::addr(row)}, {"slopToBegin", vekdbg::Value::u(4)}});
  uint64_t calls = 0;
  for (auto _ : state) {
    auto reply = d.call("AdjBpAdr", fields);
    benchmark::DoNotOptimize(reply);
    calls += d.host_calls().size();
    d.clear_host_calls();
  }
  count_host_calls(state, d, calls);
}
BENCHMARK(BM_RequestWithFourHostCalls);

void BM_NestedRequestsWithFourHostCalls(benchmark::State& state) {
  auto& d = server();
  int depth = 0;
  d.faults()["GetCpuInfo"].beforeReply = [&depth](vekdbg::Debugger& dbg) {
    if (++depth < 4) dbg.call("Initialize");
  };
  const vekdbg::Value fields = vekdbg::Value::rec();
  uint64_t calls = 0;
  for (auto _ : state) {
    depth = 0;
    auto reply = d.call("Initialize", fields);
    benchmark::DoNotOptimize(reply);
    calls += d.host_calls().size();
    d.clear_host_calls();
  }
  d.faults().clear();
  count_host_calls(state, d, calls);
}
BENCHMARK(BM_NestedRequestsWithFourHostCalls);

}  // namespace
