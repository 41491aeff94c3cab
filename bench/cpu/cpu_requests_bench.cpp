// Requests through the service library's in-process exports, driven by the
// test debugger: one answered without host calls (FAtCall), and Initialize,
// which makes one host call (GetCpuInfo, answered with a whole record).
// Goals: under 2 microseconds without host calls, under 10 with four.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dbg_host.h"

namespace {

vekdbg::Debugger& debugger() {
  static vekdbg::Debugger* d = [] {
    auto* dbg = new vekdbg::Debugger();
    std::string error;
    if (!dbg->open(&error)) {
      std::fprintf(stderr, "cannot open the service: %s\n", error.c_str());
      std::exit(1);
    }
    return dbg;
  }();
  return *d;
}

void BM_RequestWithoutHostCalls(benchmark::State& state) {
  auto& d = debugger();
  const vekdbg::Value fields = vekdbg::Value::rec({{"adr", vekdbg::Value::addr(0x401000)}});
  for (auto _ : state) {
    auto reply = d.call("FAtCall", fields);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_RequestWithoutHostCalls);

void BM_RequestWithOneHostCall(benchmark::State& state) {
  auto& d = debugger();
  const vekdbg::Value fields = vekdbg::Value::rec();
  for (auto _ : state) {
    auto reply = d.call("Initialize", fields);
    benchmark::DoNotOptimize(reply);
    d.clear_host_calls();
  }
}
BENCHMARK(BM_RequestWithOneHostCall);

}  // namespace
