// The traffic of a disassembly sample, byte for byte: every protocol line
// the service writes (requests, replies, host calls and their answers, as
// the trace host receives them) and every host call the debugger answered
// (name, header context and depth, input fields), in order, against the
// recorded log in tests/data/disasm_traffic.log.  Work on the speed of the
// request and host-call roads must leave this traffic as it is.
//
// With VEK_WRITE_TRAFFIC=path the log of this run is written there too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dbg_host.h"

using namespace vekdbg;

namespace {

// Real code (the cross C library's) and a few words of other kinds: calls
// and branches with symbols, a return, vector and FP registers, literals,
// a hint and an undefined word.
const uint32_t kSample[] = {
    0xaa0303f8, 0xa9046bf9, 0xaa0403fa, 0xaa0603f9, 0xa90573fb, 0xaa0503fc, 0xf9400122, 0xf9400003,
    0xf9006fe3, 0xd2800003, 0xf940030a, 0xf9401537, 0xb40000a2, 0xf0000b60, 0xf9471800, 0xf9400000,
    0xca0002f7, 0xf0000b74, 0xf9479694, 0xd53bd056, 0xf8746ac0, 0xf9400002, 0xb9422044, 0x34001164,
    0x9108a043, 0x91001140, 0x52800005, 0xa9406c66, 0xa941546b, 0xeb00035f, 0x54000943, 0xaa1b03f3,
    0x94000010, 0x17fffff0, 0xd65f03c0, 0x1e602000, 0x4ea11c20, 0x10000040, 0x58000041, 0xd503201f,
    0x00000000, 0xb9008be4, 0xa9092fe6, 0xb9408be0, 0x52800018, 0x0b190014, 0xf94043e0, 0x53017e81};
constexpr uint64_t kBase = 0x400000;
constexpr size_t kWords = sizeof kSample / sizeof kSample[0];

std::vector<uint64_t> bytes_of(size_t from, size_t n) {
  std::vector<uint64_t> b;
  for (size_t i = from; i < from + n; i++)
    for (int k = 0; k < 4; k++) b.push_back((kSample[i] >> (8 * k)) & 0xff);
  return b;
}

std::string traffic() {
  Options o;
  o.library = ZCPU_SERVICE_LIB;
  o.service = "DisasmTest_so";
  o.programName = std::string(ZCPU_CPUINFO_DIR) + "/disasmtest";
  Debugger dbg(o);
  TargetModel& t = dbg.target();
  // The sample is the debugger's memory too (PrintInstruction reads it),
  // with symbols for some branch targets and names for some registers.
  std::vector<uint8_t> mem;
  for (size_t i = 0; i < kWords; i++)
    for (int k = 0; k < 4; k++) mem.push_back(uint8_t(kSample[i] >> (8 * k)));
  t.map(0, kBase, mem, false);
  t.symbols.push_back({"sample_start", kBase, 0x40});
  t.symbols.push_back({"sample_helper", kBase + 0xc0, 0x10});
  t.regSymbols[0] = "arg0";    // x0
  t.regSymbols[111] = "wsp";   // wsp, named as itself
  t.regSymbols[100] = "count"; // w20
  t.regSymbols[32] = "vec0";   // v0
  std::string err;
  EXPECT_TRUE(dbg.open(&err)) << err;
  TraceLog::global().clear();

  // Cold, one word each; then the same addresses again (in the decode
  // cache only for the last); a block of 8 and its words from the cache;
  // PrintInstruction without and with the opcode column, inside and
  // outside the debugger's memory.
  auto disassemble = [&](uint64_t adr, std::vector<uint64_t> b) {
    const uint64_t n = b.size();
    dbg.call("DisassembleOpcode",
             Value::rec({{"input", Value::rec({{"address", Value::addr(adr)},
                                               {"length", Value::u(n)},
                                               {"opcode", Value::array(std::move(b))},
                                               {"subCpu", Value::u(0)}})}}));
  };
  for (size_t i = 0; i < kWords; i++) disassemble(kBase + 4 * i, bytes_of(i, 1));
  disassemble(kBase + 4 * (kWords - 1), bytes_of(kWords - 1, 1));
  disassemble(kBase + 0x80, bytes_of(32, 8));
  for (size_t i = 32; i < 40; i++) disassemble(kBase + 4 * i, bytes_of(i, 1));
  for (uint64_t opcode = 0; opcode < 2; opcode++)
    for (uint64_t adr : {kBase, kBase + 0x84, kBase + 0xa0, kBase + 0x1000})
      dbg.call("PrintInstruction", Value::rec({{"adr", Value::addr(adr)},
                                               {"inst", Value::u(0)},
                                               {"opcode", Value::u(opcode)}}));

  std::ostringstream out;
  std::string traceErr;
  for (const auto& r : TraceLog::global().records(&traceErr))
    if (r.kind == 4) out << "trace " << r.tag << ": " << r.text << "\n";
  EXPECT_EQ(traceErr, "");
  for (const auto& c : dbg.host_calls())
    out << "host " << c.name << " context " << c.context << " depth " << c.depth << " flags " << c.flags << ": "
        << c.inputs.to_string() << "\n";
  for (const auto& p : dbg.problems()) ADD_FAILURE() << "protocol: " << p;
  dbg.shutdown();
  return out.str();
}

TEST(DisasmTraffic, TheSampleTrafficIsUnchanged) {
  const std::string got = traffic();
  if (const char* path = std::getenv("VEK_WRITE_TRAFFIC")) std::ofstream(path, std::ios::binary) << got;
  std::ifstream in(VEK_TRAFFIC_LOG, std::ios::binary);
  ASSERT_TRUE(in) << VEK_TRAFFIC_LOG;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_GT(got.size(), 1000u);
  // Compared line by line first, so a difference shows where it starts.
  std::istringstream g(got), w(want.str());
  std::string gl, wl;
  for (int line = 1; std::getline(w, wl); line++) {
    ASSERT_TRUE(std::getline(g, gl)) << "the traffic ends before line " << line << ": " << wl;
    ASSERT_EQ(gl, wl) << "line " << line;
  }
  EXPECT_FALSE(std::getline(g, gl)) << "more traffic than recorded: " << gl;
  EXPECT_EQ(got, want.str());
}

}  // namespace
