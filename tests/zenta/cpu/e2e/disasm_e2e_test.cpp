// DisassembleOpcode and PrintInstruction through the exports of a service
// library, driven by the test debugger, decoded by the real AArch64
// CpuInfo library: texts of the embedded sample with the opcode column and the
// symbol callback, the decode cache seen from outside, and a seeded sweep
// of arbitrary words.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dbg_host.h"

using namespace vekdbg;

namespace {

Options service_options() {
  Options o;
  o.library = ZCPU_SERVICE_LIB;
  o.service = "DisasmTest_so";
  // The CpuInfo library is looked for in the program's directory.
  o.programName = std::string(ZCPU_CPUINFO_DIR) + "/disasmtest";
  return o;
}

struct Session {
  Debugger dbg{service_options()};
  Session() {
    std::string err, stateErr;
    EXPECT_TRUE(read_state_json(default_state_json(), &dbg.target(), &stateErr)) << stateErr;
    EXPECT_TRUE(dbg.open(&err)) << err;
  }
  ~Session() { dbg.shutdown(); }

  Value disassemble(uint64_t address, std::vector<uint64_t> bytes) {
    const uint64_t n = bytes.size();
    auto r = dbg.call("DisassembleOpcode",
                      Value::rec({{"input", Value::rec({{"address", Value::addr(address)},
                                                        {"length", Value::u(n)},
                                                        {"opcode", Value::array(std::move(bytes))},
                                                        {"subCpu", Value::u(0)}})}}));
    return r ? r->get("output") : Value();
  }
  std::string print(uint64_t address, bool opcode, uint64_t* length = nullptr) {
    auto r = dbg.call("PrintInstruction", Value::rec({{"adr", Value::addr(address)},
                                                      {"inst", Value::u(0)},
                                                      {"opcode", Value::u(opcode ? 1 : 0)}}));
    if (!r) return "<no reply>";
    if (length) *length = r->get("length").as_u();
    return r->get("message").as_str();
  }
};

TEST(DisasmEndToEnd, TheEmbeddedSample) {
  Session s;
  // The debugger's memory, read by the service for PrintInstruction; the
  // call's target is named through the symbol callback (the debugger's
  // nearest symbol is the procedure f).
  const char* const expect[] = {
      "stp x29, x30, [sp, #-16]!", "mov x29, sp", "bl 0x400018 <f>", "ldp x29, x30, [sp], #16", "ret",
      "nop", "stp x29, x30, [sp, #-16]!", "mov x29, sp", "add x0, x0, #1", "ldp x29, x30, [sp], #16",
      "ret"};
  for (uint64_t i = 0; i < 11; i++) {
    uint64_t len = 0;
    EXPECT_EQ(s.print(0x400000 + 4 * i, false, &len), expect[i]) << i;
    EXPECT_EQ(len, 4u);
  }
  EXPECT_EQ(s.print(0x400004, true), "910003fd  mov x29, sp");
  // Outside the debugger's memory: the opcode bytes are unreadable.
  EXPECT_EQ(s.print(0x500000, true), "????????      <disassembly unavailable>");
  for (const auto& p : s.dbg.problems()) ADD_FAILURE() << "protocol: " << p;
}

TEST(DisasmEndToEnd, DisassembleOpcodeAndTheCache) {
  Session s;
  Value out = s.disassemble(0x600000, {0xfd, 0x7b, 0xbf, 0xa9});
  EXPECT_EQ(out.get("disassembly").as_str(), "stp x29, x30, [sp, #-16]!");
  EXPECT_EQ(out.get("actualLength").as_u(), 4u);
  // The list decoded last holds 0x600000: other bytes for it are not
  // decoded again.
  out = s.disassemble(0x600000, {0x1f, 0x20, 0x03, 0xd5});
  EXPECT_EQ(out.get("disassembly").as_str(), "stp x29, x30, [sp, #-16]!");
  // A block: the second word comes from the cache without memory reads.
  s.disassemble(0x610000, {0x1f, 0x20, 0x03, 0xd5, 0xc0, 0x03, 0x5f, 0xd6});
  s.dbg.clear_host_calls();
  EXPECT_EQ(s.print(0x610004, false), "ret");
  EXPECT_EQ(s.dbg.host_calls().size(), 0u);
  // Fewer than 4 bytes decode to nothing.
  out = s.disassemble(0x620000, {0xfd, 0x7b});
  EXPECT_EQ(out.get("disassembly").as_str(), "<disassembly unavailable>");
  EXPECT_EQ(out.get("actualLength").as_u(), 4u);
}

TEST(DisasmEndToEnd, ArbitraryWordsNeverBreakTheService) {
  Session s;
  std::mt19937 rng(20);
  int answered = 0;
  for (int i = 0; i < 3000; i++) {
    uint32_t w = rng();
    Value out = s.disassemble(0x700000 + 4 * uint64_t(i),
                              {w & 0xff, (w >> 8) & 0xff, (w >> 16) & 0xff, w >> 24});
    answered += out.get("actualLength").as_u() == 4 && !out.get("disassembly").as_str().empty();
  }
  EXPECT_EQ(answered, 3000);
  for (const auto& p : s.dbg.problems()) ADD_FAILURE() << "protocol: " << p;
}

}  // namespace
