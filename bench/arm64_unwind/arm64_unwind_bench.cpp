// NextFrame over a synthetic stack of 1000 frames of a recursive procedure
// (stp x29, x30, [sp, #-16]!; mov x29, sp; bl self; ...), through the
// service library's in-process exports with the test debugger answering
// every host call.  The procedures carry no debug information, so each
// step is the frame-pointer chain with its procedure lookups and the
// return-address fix-up.  Reported per frame ("frames" counter rate).
//
// The walk takes cpuhost backtrace's road: plain contexts through
// Debugger::cntx_call, host calls answered directly from the target model,
// counted but not kept.  No trace host is registered unless
// VEK_BENCH_TRACE is set (the service then builds every protocol line in
// full for the trace to record).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dbg_host.h"

namespace {

using vekdbg::Value;

constexpr int kFrames = 1000;
constexpr uint64_t kCode = 0x400000, kStack = 0x7f000000;

std::string hexbytes(const std::vector<uint8_t>& b) {
  std::string s;
  char t[3];
  for (uint8_t v : b) {
    std::snprintf(t, sizeof t, "%02x", v);
    s += t;
  }
  return s;
}
void put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; i++) b[at + i] = uint8_t(v >> (8 * i));
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

std::string synthetic_state() {
  // f: stp; mov x29, sp; bl f; ldp; ret   (the return address is f + 12)
  std::vector<uint8_t> code(20);
  const uint32_t f[] = {0xA9BF7BFD, 0x910003FD, 0x97FFFFFE, 0xA8C17BFD, 0xD65F03C0};
  for (int i = 0; i < 5; i++) put32(code, 4 * size_t(i), f[i]);
  // Frame i's record at kStack + 16 i: the caller's x29, then the return
  // address; the outermost record is all zeros.
  std::vector<uint8_t> stack(16 * (kFrames + 1), 0);
  for (int i = 0; i + 1 < kFrames; i++) {
    put64(stack, 16 * size_t(i), kStack + 16 * uint64_t(i + 1));
    put64(stack, 16 * size_t(i) + 8, kCode + 12);
  }
  char regs[256];
  std::snprintf(regs, sizeof regs, "\"pc\": \"0x%llx\", \"sp\": \"0x%llx\", \"x29\": \"0x%llx\", \"x30\": \"0x%llx\"",
                (unsigned long long)(kCode + 12), (unsigned long long)kStack, (unsigned long long)kStack,
                (unsigned long long)(kCode + 12));
  char procs[256];
  std::snprintf(procs, sizeof procs, "{\"name\": \"f\", \"start\": \"0x%llx\", \"end\": \"0x%llx\"}",
                (unsigned long long)kCode, (unsigned long long)(kCode + 20));
  return std::string("{\"registers\": {") + regs + "}, \"memory\": [{\"address\": \"0x400000\", \"bytes\": \"" +
         hexbytes(code) + "\"}, {\"address\": \"0x7f000000\", \"bytes\": \"" + hexbytes(stack) +
         "\"}], \"procedures\": [" + procs + "]}";
}

void BM_UnwindThousandFrames(benchmark::State& state) {
  vekdbg::Options o;
  o.library = VEK_BENCH_ARM64_LIBRARY;
  o.programName = std::string(VEK_BENCH_PROGRAM_DIR) + "/cpuhost";
  o.registerTrace = std::getenv("VEK_BENCH_TRACE") != nullptr;
  o.recordHostCalls = false;  // as cpuhost backtrace: host calls are counted, not kept
  vekdbg::Debugger dbg(o);
  std::string err;
  if (!vekdbg::read_state_json(synthetic_state(), &dbg.target(), &err) || !dbg.open(&err)) {
    state.SkipWithError(err.c_str());
    return;
  }
  Value cpu;
  if (auto r = dbg.call("InitCpu")) cpu = r->get("cpu");
  dbg.call("Initialize", Value::rec({{"cpu", cpu}}));
  // The walk takes the road of cpuhost backtrace: plain contexts in and
  // out of SetCntx and NextFrame.
  vekdbg::Cntx start;
  auto first = dbg.cntx_call("SetCntx", vekdbg::Cntx::from_value(dbg.target().context_record(0)), &start);
  if (!first) {
    state.SkipWithError("SetCntx: no reply");
    return;
  }
  int64_t frames = 0;
  size_t hostCalls = 0;
  for (auto _ : state) {
    vekdbg::Cntx c = start, up;
    int n = 0;
    dbg.clear_host_calls();
    for (; n < kFrames; n++) {
      auto r = dbg.cntx_call("NextFrame", c, &up);
      if (!r || *r != 0) break;
      c = up;
      if (c.pc == 0) break;
    }
    hostCalls = size_t(dbg.host_call_count());
    frames += n;
    if (n < kFrames - 1) {
      state.SkipWithError("the walk ended early");
      break;
    }
  }
  state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["host_calls_per_frame"] = double(hostCalls) / kFrames;
  dbg.shutdown();
}
BENCHMARK(BM_UnwindThousandFrames)->Unit(benchmark::kMillisecond);

}  // namespace
