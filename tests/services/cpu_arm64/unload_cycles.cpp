// The load and unload cycles of the unload test, in a program of their own:
// unload_cycles MODE CYCLES WARMUP loads the service library CYCLES times,
// each time with a session that makes the service load and use its CpuInfo
// library, and unloads it after shutdownService (MODE "shutdown") or
// without it (any other MODE).  It prints one line:
//   cycles N growth BYTES open M hostcalls K
// BYTES: the growth of the heap in use from the end of cycle WARMUP to the
// end; M: the cycles after which the CpuInfo library was still loaded; K:
// the calls the service made to the host during the unloads.

#include <dlfcn.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "arm64_session.h"

namespace {

// The calls of the service to the host during the unload, or -1 when the
// session could not be opened.
long long oneCycle(bool shutDown) {
  vekdbg::Debugger d(arm64test::session_options());
  std::string err;
  if (!d.open(&err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return -1;
  }
  vekdbg::Value cpu;
  if (auto r = d.call("InitCpu")) cpu = r->get("cpu");
  d.call("Initialize", vekdbg::Value::rec({{"cpu", cpu}}));
  const uint8_t nop[4] = {0x1f, 0x20, 0x03, 0xd5};
  std::string text;
  d.disassemble_call(0x1000, nop, 4, &text);
  d.call("PrintInstruction", vekdbg::Value::rec({{"adr", vekdbg::Value::addr(0x2000)},
                                                 {"inst", vekdbg::Value::u(0)},
                                                 {"opcode", vekdbg::Value::u(1)}}));
  if (shutDown) d.shutdown();
  uint64_t before = d.delivery_count() + d.idle_count() + d.host_call_count();
  if (d.unload() != 0) return -1;
  return (long long)(d.delivery_count() + d.idle_count() + d.host_call_count() - before);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s shutdown|unload CYCLES WARMUP\n", argv[0]);
    return 2;
  }
  const bool shutDown = std::string(argv[1]) == "shutdown";
  const int cycles = std::atoi(argv[2]);
  const int warmUp = std::atoi(argv[3]);
  const std::string cpuinfo = vektest::build_path("peers/debugger/64_cpu_arm64.so");
  size_t base = mallinfo2().uordblks;
  int stillOpen = 0;
  long long hostCalls = 0;
  for (int i = 0; i < cycles; i++) {
    long long calls = oneCycle(shutDown);
    if (calls < 0) return 1;
    hostCalls += calls;
    if (void* h = dlopen(cpuinfo.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
      stillOpen++;
      dlclose(h);
    }
    if (i + 1 == warmUp) base = mallinfo2().uordblks;
  }
  long long growth = (long long)mallinfo2().uordblks - (long long)base;
  std::printf("cycles %d growth %lld open %d hostcalls %lld\n", cycles, growth, stillOpen,
              hostCalls);
  return 0;
}
