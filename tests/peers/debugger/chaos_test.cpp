// A hostile debugger against the real service library: seeded runs of
// random and damaged requests with random and damaged host replies (a
// bounded share here; cpuhost chaos runs as many as asked), and the faults
// such runs found, each as the one request sequence that showed it.  A
// fault that ends the process ends the test program with it.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "child.h"
#include "dbg_chaos.h"
#include "dbg_host.h"

using namespace vekdbg;

namespace {

const std::string& library() {
  static const std::string p = vektest::build_path("src/services/cpu_arm64/ARM64Service.so");
  return p;
}
const std::string& program() {
  static const std::string p = vektest::build_path("peers/debugger/cpuhost");  // the CpuInfo library lies beside it
  return p;
}

TEST(Chaos, SeededRunsAnswerEveryRequest) {
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    ChaosOptions o;
    o.seed = seed;
    o.requests = 1500;
    o.library = library();
    o.programName = program();
    ChaosReport r = run_chaos(o);
    ASSERT_EQ(r.error, "") << "seed " << seed;
    EXPECT_TRUE(r.ok()) << "seed " << seed << ": " << r.replies << " of " << r.wantedReplies << " replies";
    EXPECT_GE(r.requests, o.requests);
    EXPECT_GT(r.damagedRequests, 0u);
    EXPECT_GT(r.damagedHostReplies + r.randomHostReplies, 0u);
    EXPECT_GE(r.perRequest.size(), 80u) << "seed " << seed << " reached too few requests";
  }
}

// The service with the embedded target state and its CpuInfo library.
class Hostile : public ::testing::Test {
 protected:
  void SetUp() override {
    Options o;
    o.library = library();
    o.programName = program();
    o.registerTrace = false;
    dbg_ = std::make_unique<Debugger>(o);
    std::string err;
    ASSERT_TRUE(read_state_json(default_state_json(), &dbg_->target(), &err)) << err;
    ASSERT_TRUE(dbg_->open(&err)) << err;
  }
  void TearDown() override {
    if (dbg_) dbg_->shutdown();
  }
  // The target constants the service announces, with one field changed,
  // handed back with Initialize.
  void initialize_with(const std::string& field, uint64_t value) {
    auto r = dbg_->call("InitCpu");
    ASSERT_TRUE(r);
    Value cpu = r->get("cpu");
    cpu[field] = Value::u(value);
    ASSERT_TRUE(dbg_->call("Initialize", Value::rec({{"cpu", cpu}})));
  }
  uint64_t ret_of(const std::string& request, const Value& fields) {
    auto r = dbg_->call(request, fields);
    EXPECT_TRUE(r) << request << " got no reply";
    return r ? r->get("ret").as_u() : ~0ull;
  }
  std::unique_ptr<Debugger> dbg_;
};

// Target constants with a data pointer wider than the register image used
// to stop the process with an assertion in the procedure-call set-up; the
// requests now answer their failure value.
TEST_F(Hostile, DataPointerWiderThanARegisterIsRefused) {
  for (uint64_t size : {16ull, 9ull, 0xFFFFFFFFull}) {
    initialize_with("cbDataPointer", size);
    EXPECT_EQ(ret_of("SetCallProc", Value::rec({{"adr", Value::addr(0x400000)},
                                                {"sp", Value::addr(0x7ff000)},
                                                {"cArg", Value::u(0)}})),
              0u)
        << size;
  }
  // CallProcedure of the frame layer asks for the same sizes; the AArch64
  // layer places its arguments by its own rules and still answers.
  EXPECT_TRUE(dbg_->call("CallProcedure", Value::rec({{"input", Value::rec()}})));
}

// Byte counts and register offsets are any 32-bit value on the wire.
TEST_F(Hostile, ExtremeByteCountsAndOffsets) {
  struct Case {
    const char* request;
    Value fields;
    uint64_t ret;
  };
  const uint32_t intMin = 0x80000000u;
  const Case cases[] = {
      // No byte to store: no write, and not reported as one.
      {"StoreReg", Value::rec({{"regNum", Value::u(0)}, {"cb", Value::u(intMin)}, {"fUser1", Value::u(1)}}), 0},
      {"StoreReg", Value::rec({{"regNum", Value::u(0)}, {"cb", Value::u(0)}, {"fUser1", Value::u(1)}}), 0},
      {"StoreReg", Value::rec({{"regNum", Value::u(0)}, {"cb", Value::u(0xFFFFFFFFu)}, {"fUser1", Value::u(1)}}), 0},
      {"OffsetRegisterNumber",
       Value::rec({{"regNum", Value::u(68)}, {"delta", Value::u(intMin)}, {"regSize", Value::u(16)}}), 1},
      {"OffsetRegisterNumber",
       Value::rec({{"regNum", Value::u(0xFFFF)}, {"delta", Value::u(0x7FFFFFFF)}, {"regSize", Value::u(4)}}), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ret_of(c.request, c.fields), c.ret) << c.request << " " << c.fields.to_string();
  // The sum is cut to 16 bits: 68 + 4 * INT_MIN is 68 modulo 65536.
  auto r = dbg_->call("OffsetRegisterNumber", cases[3].fields);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get("newReg").as_u(), 68u);
}

// A request the debugger sends while the disassembler library waits for one
// of its callbacks' answers (the register names of PrintInstruction) used
// to decode into the records the library was still building; it now
// decodes nothing and answers that it cannot tell, and the outer request
// finishes with its own text.
TEST_F(Hostile, RequestNestedInADecodeDecodesNothing) {
  const uint64_t call = 0x400008;  // a BL in main of the embedded state
  std::optional<Value> nested;
  bool once = false;
  dbg_->faults()["SbFReg"].beforeReply = [&](Debugger& d) {
    if (once) return;
    once = true;
    nested = d.call("FAtTailCall", Value::rec({{"adr", Value::addr(call)}}));
  };
  auto outer = dbg_->call("PrintInstruction", Value::rec({{"adr", Value::addr(0x400000)}, {"opcode", Value::u(1)}}));
  ASSERT_TRUE(outer);
  ASSERT_TRUE(once) << "the decode made no register-name call";
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->get("result").as_u(), 0xFFFFFF9Cu);  // -100
  EXPECT_FALSE(outer->get("message").as_str().empty());
  // Once the outer request ended, decoding works again.
  EXPECT_EQ(dbg_->call("FAtCall", Value::rec({{"adr", Value::addr(call)}}))->get("result").as_u(), 1u);
}

}  // namespace
