// DisassembleOpcode over 100,000 instructions of real AArch64 code (the
// start of the cross C library's .text), through the service library's
// exports:
//   Cold        one request per instruction, 4 bytes each, every one a
//               decode by the library;
//   Cached      one request with 32 bytes per 8 instructions, then the
//               other 7 answered from the decode cache;
//   Objdump     aarch64-linux-gnu-objdump -D on the same bytes.
// Items per second of each compare the paths.
#include <benchmark/benchmark.h>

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

constexpr size_t kInstructions = 100000;
const char kLibc[] = "/usr/aarch64-linux-gnu/lib/libc.so.6";

std::string code_path() {
  static std::string path = [] {
    std::string out = "/tmp/vek_disasm_bench_text.bin";
    std::string cmd = std::string("aarch64-linux-gnu-objcopy -O binary --only-section=.text ") + kLibc +
                      " " + out + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return std::string();
    return out;
  }();
  return path;
}

const std::vector<uint8_t>& code() {
  static std::vector<uint8_t> bytes = [] {
    std::ifstream in(code_path(), std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() > 4 * kInstructions) b.resize(4 * kInstructions);
    return b;
  }();
  return bytes;
}

struct Session {
  Debugger dbg{[] {
    Options o;
    o.library = ZCPU_SERVICE_LIB;
    o.service = "DisasmTest_so";
    o.programName = std::string(ZCPU_CPUINFO_DIR) + "/disasmbench";
    return o;
  }()};
  bool ok = false;
  Session() {
    std::string err;
    ok = dbg.open(&err);
    if (!ok) std::fprintf(stderr, "%s\n", err.c_str());
  }
  ~Session() { dbg.shutdown(); }
  uint64_t disassemble(uint64_t address, const uint8_t* bytes, size_t n) {
    std::vector<uint64_t> v(bytes, bytes + n);
    auto r = dbg.call("DisassembleOpcode",
                      Value::rec({{"input", Value::rec({{"address", Value::addr(address)},
                                                        {"length", Value::u(n)},
                                                        {"opcode", Value::array(std::move(v))},
                                                        {"subCpu", Value::u(0)}})}}));
    return r ? r->get("output").get("actualLength").as_u() : 0;
  }
};

void check(benchmark::State& state, const std::vector<uint8_t>& b) {
  if (b.size() < 4 * kInstructions) state.SkipWithError("no AArch64 code to disassemble");
}

// Each pass covers a new address range, so nothing of an earlier pass is
// in the cache.
uint64_t g_base = 0x10000000;

void BM_DisassembleOpcodeCold(benchmark::State& state) {
  const auto& b = code();
  check(state, b);
  Session s;
  if (!s.ok) state.SkipWithError("service not opened");
  for (auto _ : state) {
    uint64_t base = (g_base += 0x10000000);
    for (size_t i = 0; i < kInstructions && b.size() >= 4 * kInstructions; i++)
      benchmark::DoNotOptimize(s.disassemble(base + 4 * i, &b[4 * i], 4));
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kInstructions));
}

void BM_DisassembleOpcodeCached(benchmark::State& state) {
  const auto& b = code();
  check(state, b);
  Session s;
  if (!s.ok) state.SkipWithError("service not opened");
  for (auto _ : state) {
    uint64_t base = (g_base += 0x10000000);
    for (size_t i = 0; i < kInstructions && b.size() >= 4 * kInstructions; i++) {
      // A block of 8 decodes once; its other words come from the cache.
      size_t n = i % 8 == 0 ? std::min<size_t>(32, 4 * (kInstructions - i)) : 4;
      benchmark::DoNotOptimize(s.disassemble(base + 4 * i, &b[4 * i], n));
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kInstructions));
}

void BM_Objdump(benchmark::State& state) {
  const auto& b = code();
  check(state, b);
  std::string path = "/tmp/vek_disasm_bench_100k.bin";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  std::string cmd = "aarch64-linux-gnu-objdump -D -b binary -m aarch64 " + path + " > /dev/null";
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("objdump failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kInstructions));
}

}  // namespace

BENCHMARK(BM_DisassembleOpcodeCold)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DisassembleOpcodeCached)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Objdump)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK_MAIN();
