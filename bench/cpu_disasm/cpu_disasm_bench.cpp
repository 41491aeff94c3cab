// DisassembleOpcode over the first 100,000 instructions of real AArch64
// code (the cross C library's .text), through the exports of the AArch64
// service library, as a debugger that runs without tracing sees it: no
// trace host registered, host calls counted but not kept, requests and
// replies of plain fields (Debugger::disassemble_call).
//   Objdump     aarch64-linux-gnu-objdump -D on the same bytes, as a whole
//               process; it runs first, and the other two report their
//               time per instruction against it ("x_objdump").
//   Cold        one request per instruction, 4 bytes each, every one a
//               decode by the library with its host calls.
//   Cached      per block of 8 words: one request with the block's 32
//               bytes (not timed) decodes it, then each of the 8 addresses
//               is asked for again and answered from the decode cache
//               (timed).
// VEK_DISASM_BENCH_COUNT sets the number of instructions (for a run under
// callgrind, say 2000).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbg_host.h"

using namespace vekdbg;

namespace {

size_t instructions() {
  static size_t n = [] {
    const char* e = std::getenv("VEK_DISASM_BENCH_COUNT");
    long v = e ? std::atol(e) : 0;
    return v > 0 ? size_t(v) : size_t(100000);
  }();
  return n;
}

const char kLibc[] = "/usr/aarch64-linux-gnu/lib/libc.so.6";

// A file of this run in the temporary directory; the caller removes it.
std::string temp_file(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vek_disasm_bench_" +
         std::to_string(getpid()) + "_" + name;
}

const std::vector<uint8_t>& code() {
  static std::vector<uint8_t> bytes = [] {
    const std::string out = temp_file("text.bin");
    const std::string cmd = std::string("aarch64-linux-gnu-objcopy -O binary --only-section=.text ") + kLibc +
                            " " + out + " 2>/dev/null";
    std::vector<uint8_t> b;
    const bool copied = std::system(cmd.c_str()) == 0;
    if (copied) {
      std::ifstream in(out, std::ios::binary);
      b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove(out.c_str());
    if (!copied) return b;
    if (b.size() > 4 * instructions()) b.resize(4 * instructions());
    return b;
  }();
  return bytes;
}

bool enough_code(benchmark::State& state) {
  if (code().size() >= 4 * instructions()) return true;
  state.SkipWithError("no AArch64 code to disassemble");
  return false;
}

// Seconds per instruction of objdump, once its benchmark ran.
double g_objdumpPerInstruction = 0;

void report_against_objdump(benchmark::State& state, double secondsPerInstruction) {
  if (g_objdumpPerInstruction > 0)
    state.counters["x_objdump"] = secondsPerInstruction / g_objdumpPerInstruction;
}

struct Session {
  Debugger dbg{[] {
    Options o;
    o.library = VEK_BENCH_ARM64_LIBRARY;
    o.programName = std::string(VEK_BENCH_PROGRAM_DIR) + "/disasmbench";
    o.registerTrace = false;     // a debugger that does not trace
    o.recordHostCalls = false;   // counted, not kept
    return o;
  }()};
  bool ok = false;
  Session() {
    std::string err;
    ok = dbg.open(&err);
    if (!ok) std::fprintf(stderr, "%s\n", err.c_str());
  }
  ~Session() { dbg.shutdown(); }
  // A listing keeps the text of each line, as a debugger does.
  std::string text;
  uint64_t disassemble(uint64_t address, const uint8_t* from, size_t n) {
    return dbg.disassemble_call(address, from, uint32_t(n), &text).value_or(0);
  }
};

// Each pass covers a new address range, so nothing of an earlier pass is
// in the cache.
uint64_t g_base = 0x10000000;

void BM_Objdump(benchmark::State& state) {
  if (!enough_code(state)) return;
  const auto& b = code();
  const std::string path = temp_file("code.bin");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  const std::string cmd = "aarch64-linux-gnu-objdump -D -b binary -m aarch64 " + path + " > /dev/null";
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("objdump failed");
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(t);
    total += t;
  }
  std::remove(path.c_str());
  g_objdumpPerInstruction = total / double(state.iterations() * instructions());
  state.SetItemsProcessed(int64_t(state.iterations() * instructions()));
}

void BM_DisassembleOpcodeCold(benchmark::State& state) {
  if (!enough_code(state)) return;
  const auto& b = code();
  Session s;
  if (!s.ok) {
    state.SkipWithError("service not opened");
    return;
  }
  const size_t n = instructions();
  uint64_t hostCalls = 0;
  double total = 0;
  for (auto _ : state) {
    const uint64_t base = (g_base += 0x10000000);
    s.dbg.clear_host_calls();
    auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < n; i++) benchmark::DoNotOptimize(s.disassemble(base + 4 * i, &b[4 * i], 4));
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(t);
    total += t;
    hostCalls = s.dbg.host_call_count();
  }
  state.SetItemsProcessed(int64_t(state.iterations() * n));
  state.counters["host_calls_per_inst"] = double(hostCalls) / double(n);
  report_against_objdump(state, total / double(state.iterations() * n));
}

void BM_DisassembleOpcodeCached(benchmark::State& state) {
  if (!enough_code(state)) return;
  const auto& b = code();
  Session s;
  if (!s.ok) {
    state.SkipWithError("service not opened");
    return;
  }
  const size_t n = instructions() / 8 * 8;
  uint64_t hostCalls = 0;
  double total = 0;
  for (auto _ : state) {
    const uint64_t base = (g_base += 0x10000000);
    double t = 0;
    s.dbg.clear_host_calls();
    for (size_t i = 0; i < n; i += 8) {
      // The block is decoded once, then asked for word by word.
      s.disassemble(base + 4 * i, &b[4 * i], 32);
      const uint64_t before = s.dbg.host_call_count();
      auto t0 = std::chrono::steady_clock::now();
      for (size_t k = i; k < i + 8; k++) benchmark::DoNotOptimize(s.disassemble(base + 4 * k, &b[4 * k], 4));
      t += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      hostCalls += s.dbg.host_call_count() - before;
    }
    state.SetIterationTime(t);
    total += t;
  }
  state.SetItemsProcessed(int64_t(state.iterations() * n));
  // Answers from the cache make no host calls.
  state.counters["host_calls_per_inst"] = double(hostCalls) / double(state.iterations() * n);
  report_against_objdump(state, total / double(state.iterations() * n));
}

}  // namespace

BENCHMARK(BM_Objdump)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_DisassembleOpcodeCold)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_DisassembleOpcodeCached)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK_MAIN();
