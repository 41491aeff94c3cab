// The table-driven argument placement and procedure-call frame, on a test
// layer with four argument registers and a small frame order, and the
// AArch64 layer's struct layouts freed after each call; both in process
// against the core's test host.
#include <gtest/gtest.h>

#include <cstring>

#include "cpusvc_fixture.h"
#include "svc_cpu_arm64.h"

using namespace cpusvctest;

namespace {

// A multiple of 16, so the rounding seen in the expected frames comes from their sizes and not
// from the starting point.
constexpr uint64_t kSp = 0x10000;

// Stands in for a real layer: register writes are recorded in stores instead of being carried out,
// so a test can check the number, width and value of each.
class TestVask : public VASKService_Server {
 public:
  // CPUService_Server is a virtual base, so the most derived class has to construct it itself; the
  // arguments VASKService_Server would give it are not used.
  TestVask(STPTransport* t, uint32_t l, uint32_t r)
      : CPUService_Server(t, l, r), VASKService_Server("arm64", t, l, r) {
    // These sizes and register numbers feed the expected results below: 8 bytes per saved
    // register, 58 as the frame pointer, and frames rounded to 16.
    cpu.cbRegister = 8;
    cpu.cbDataPointer = 8;
    cpu.cbTextPointer = 8;
    cpu.FpRegNo = 58;
    cpu.SpRegNo = 62;
    cpu.stackalign = 16;
    cpu.alignment = 3;
  }
  int32_t CPU_StoreReg(uint16_t regNum, int32_t, int32_t cb, uint8_t, uint8_t, uint8_t,
                       CharBuffer values) override {
    // Eight bytes are copied whatever cb says, so the buffer must hold at least that many; cb is
    // recorded separately.
    uint64_t v = 0;
    std::memcpy(&v, values.buffer, 8);
    stores.push_back({regNum, uint32_t(cb), v});
    return 1;
  }
  struct Store {
    uint16_t reg;
    uint32_t cb;
    uint64_t value;
  };
  std::vector<Store> stores;
};

// Argument registers 0-3; saved in area 0 with two more registers; the
// frame is area 0, then the stack arguments.  Set after the layer is
// constructed (construction empties the register kinds).
void set_frame_tables() {
  // The register kinds belong to the class and frame_order is global, not part of one server. Each
  // test therefore clears and fills them anew after creating its server, so that nothing is left
  // over from the test before.
  VASKService_Server::clearRegKinds();
  for (uint16_t r = 0; r < 4; r++) VASKService_Server::addRegToKind(4, r);
  VASKService_Server::addRegToKind(1, 10);
  VASKService_Server::addRegToKind(1, 11);
  frame_order[0] = 0;
  frame_order[1] = frame_overflow_args;
  frame_order[2] = last_framekind;
}

// Each pair is the vvc and the byte size of one argument; {5, 16} is a 16-byte integer. The
// alignment is 8 for all of them, whatever the size. An empty list gives numArgs 0.
CallProcArg* make_args(CallProcInput* in, const std::vector<std::pair<int32_t, uint64_t>>& args) {
  in->numArgs = uint32_t(args.size());
  in->args = static_cast<CallProcArg*>(cpu_rec_CallProcArg.newArray(in->numArgs));
  for (size_t i = 0; i < args.size(); i++) {
    in->args[i].info.vvc = args[i].first;
    in->args[i].info.byteSize64 = args[i].second;
    in->args[i].alignment = 8;
  }
  gadr_from_u64(&in->acntx.sp, kSp);
  return in->args;
}

// Installs the replies the core needs from its host. A function not named here is answered with
// ret = 1, so a test need not list the memory and register writes a call makes.
void answer_ok(TestHost* host) {
  host->responder = [](uint32_t row, STPMessage*, STPMessage* reply) {
    const std::string n = cpu_host_functions[row].name;
    if (n == "GetSpecialAdrs") {
      SpecialAdrsRecord s;
      // A recognisable value: SetCallProc must store this break address as the return address.
      gadr_from_u64(&s.adrBreak, 0x12345678abull);
      int32_t pos;
      reply->beginGroup(tag_of("specials"), &pos);
      pack_SpecialAdrsRecord(s, *reply);
      reply->endGroup(pos);
    } else if (n == "GetProcInfo") {
      ProcInfoRecord rec;
      rec.procHandle = 1;
      rec.dbgVersion = 36;
      // These two flags describe a class method whose result pointer is lowered, which puts the
      // hidden pointer second once the server may use them.
      rec.fIsClassMethod = 1;
      rec.fReturnPointerLowered = 1;
      int32_t pos;
      reply->beginGroup(tag_of("ret"), &pos);
      pack_ProcInfoRecord(rec, *reply);
      reply->endGroup(pos);
    } else {
      reply->putU32(tag_of("ret"), 1);
    }
  };
}

size_t count_calls(TestHost* host, const char* name) {
  size_t n = 0;
  for (const auto& c : host->calls) n += c.name == name;
  return n;
}

// Also used for the address of a register location, which is then the register number.
uint64_t adr_of(const GAdr& a) { return gadr_to_u64(&a); }

TEST(VaskCall, NoArgumentsFrameOfTheAreasBelowTheStackArguments) {
  Connected<TestVask> c;
  set_frame_tables();
  answer_ok(c.host);
  CallProcInput in;
  CallProcOutput out;
  make_args(&in, {});
  in.reEntrant.info.vvc = 5;
  in.reEntrant.info.byteSize64 = 8;
  ASSERT_EQ(c.server->CPU_CallProcedure(&in, &out), 1);
  EXPECT_EQ(out.numArgs, 0u);
  EXPECT_EQ(out.locations, nullptr);
  // Area 0: registers 10, 11 and 0-3 saved, 48 bytes, already a multiple
  // of 16; cleared with six 8-byte writes.
  EXPECT_EQ(adr_of(out.retCntx.sp), kSp - 48);
  // The new frame pointer is the stack pointer from before the call, the upper end of the 48
  // bytes.
  EXPECT_EQ(adr_of(out.retCntx.fp), kSp);
  EXPECT_EQ(count_calls(c.host, "PutUint64"), 6u);
  // The frame pointer register got the stack pointer.
  ASSERT_EQ(c.server->stores.size(), 1u);
  EXPECT_EQ(c.server->stores[0].reg, 58);
  EXPECT_EQ(c.server->stores[0].value, kSp);
}

TEST(VaskCall, ZeroSizedArgumentKeepsItsRegisterFree) {
  Connected<TestVask> c;
  set_frame_tables();
  answer_ok(c.host);
  CallProcInput in;
  CallProcOutput out;
  // Both are answered with register 0: the empty argument names the next free register without
  // using it up, so the 8-byte one after it still gets it.
  make_args(&in, {{5, 0}, {5, 8}});
  ASSERT_EQ(c.server->CPU_CallProcedure(&in, &out), 1);
  ASSERT_EQ(out.numArgs, 2u);
  EXPECT_TRUE(out.locations[0].isReg);
  EXPECT_EQ(adr_of(out.locations[0].address), 0u);
  EXPECT_TRUE(out.locations[1].isReg);
  EXPECT_EQ(adr_of(out.locations[1].address), 0u);
}

TEST(VaskCall, ArgumentThatDoesNotFitGoesWhollyToTheStackOrIsSpilled) {
  {
    Connected<TestVask> c;
    set_frame_tables();
    answer_ok(c.host);
    CallProcInput in;
    CallProcOutput out;
    // The first three arguments take registers 0 to 2, which leaves one register for a value that
    // needs two.
    make_args(&in, {{5, 8}, {5, 8}, {5, 8}, {5, 16}, {5, 8}});
    ASSERT_EQ(c.server->CPU_CallProcedure(&in, &out), 1);
    ASSERT_EQ(out.numArgs, 5u);
    // The 16-byte value took register 3 and stays there no more; the
    // register is not given back, so the last argument is on the stack.
    const uint64_t base = adr_of(out.retCntx.sp) + 48;
    EXPECT_FALSE(out.locations[3].isReg);
    EXPECT_EQ(adr_of(out.locations[3].address), base);
    EXPECT_FALSE(out.locations[4].isReg);
    EXPECT_EQ(adr_of(out.locations[4].address), base + 16);
    EXPECT_EQ(out.fSpillArguments, 0);
    EXPECT_EQ(adr_of(out.retCntx.sp), kSp - 80);  // 48 + 24, rounded to 16
  }
  {
    Connected<TestVask> c;
    set_frame_tables();
    answer_ok(c.host);
    // A spill register lets an argument be split: the first 8 bytes of the 16-byte value stay in
    // register 3 and the other 8 go to the stack.
    c.server->spillRegister = 100;
    CallProcInput in;
    CallProcOutput out;
    make_args(&in, {{5, 8}, {5, 8}, {5, 8}, {5, 16}});
    ASSERT_EQ(c.server->CPU_CallProcedure(&in, &out), 1);
    EXPECT_TRUE(out.locations[3].isReg);
    EXPECT_EQ(adr_of(out.locations[3].address), 3u);
    EXPECT_EQ(out.fSpillArguments, 1);
    EXPECT_EQ(out.spillReg, 100);
    EXPECT_EQ(out.spillMax, 2201);
    // The spilled half lies inside the new frame.
    EXPECT_EQ(adr_of(out.spillAdr), adr_of(out.retCntx.sp) + 48);
    // 48 bytes of area 0 and 8 spilled bytes make 56, rounded up to 64.
    EXPECT_EQ(adr_of(out.retCntx.sp), kSp - 64);
  }
}

TEST(VaskCall, HiddenResultPointerFirstOrSecondWhenLowered) {
  Connected<TestVask> c;
  set_frame_tables();
  answer_ok(c.host);
  {
    CallProcInput in;
    CallProcOutput out;
    make_args(&in, {{5, 8}});
    // A 24-byte struct is returned through a pointer, which takes register 0 and moves the first
    // argument to register 1.
    in.reEntrant.info.vvc = 11;
    in.reEntrant.info.byteSize64 = 24;
    ASSERT_EQ(c.server->CPU_CallProcedure(&in, &out), 1);
    EXPECT_TRUE(out.reEntrant.isReg);
    EXPECT_EQ(adr_of(out.reEntrant.address), 0u);
    EXPECT_EQ(adr_of(out.locations[0].address), 1u);
    // The call rewrites the result description in its input, so the second case below builds a new
    // input instead of using this one again.
    EXPECT_EQ(in.reEntrant.info.vvc, 2);  // now a data pointer
    EXPECT_EQ(in.reEntrant.info.vvt, 15);
  }
  c.server->debuggerSupportsBitsInProcInfoRecord = 1;
  {
    CallProcInput in;
    CallProcOutput out;
    // Two arguments show both sides of the pointer: the first keeps register 0, the pointer takes
    // 1, and the second moves to 2.
    make_args(&in, {{5, 8}, {5, 8}});
    in.reEntrant.info.vvc = 11;
    in.reEntrant.info.byteSize64 = 24;
    ASSERT_EQ(c.server->CPU_CallProcedure(&in, &out), 1);
    EXPECT_EQ(adr_of(out.locations[0].address), 0u);
    EXPECT_EQ(adr_of(out.reEntrant.address), 1u);
    EXPECT_EQ(out.reEntrant.memCopyThisArg, 1);
    EXPECT_EQ(adr_of(out.locations[1].address), 2u);
  }
}

TEST(VaskCall, SetCallProc) {
  Connected<TestVask> c;
  set_frame_tables();
  answer_ok(c.host);
  // With no return address register set, the pc is written, no register is stored and the answer
  // is 0.
  EXPECT_EQ(c.server->CPU_SetCallProc(adr64(0x4000), adr64(kSp), 0), 0);
  EXPECT_EQ(count_calls(c.host, "WritePc_Ind"), 1u);
  EXPECT_TRUE(c.server->stores.empty());
  // With a register named, the break address is stored there as the return address and the answer
  // becomes 1.
  c.server->returnAddressRegister = 60;
  EXPECT_EQ(c.server->CPU_SetCallProc(adr64(0x4000), adr64(kSp), 0), 1);
  ASSERT_EQ(c.server->stores.size(), 1u);
  EXPECT_EQ(c.server->stores[0].reg, 60);
  EXPECT_EQ(c.server->stores[0].cb, 8u);
  EXPECT_EQ(c.server->stores[0].value, 0x12345678abull);
}

TEST(VaskCall, RefusesAbsurdArgumentDescriptions) {
  Connected<TestVask> c;
  set_frame_tables();
  answer_ok(c.host);
  CallProcInput in;
  CallProcOutput out;
  // The first argument is valid and the second claims 2 to the power 62 bytes. The message counts
  // from 0, so it names argument 1, and the valid one is not answered either.
  make_args(&in, {{5, 8}, {5, uint64_t(1) << 62}});
  EXPECT_EQ(c.server->CPU_CallProcedure(&in, &out), 0);
  EXPECT_EQ(out.numArgs, 0u);
  EXPECT_STREQ(out.failureReport, "CallProcedure: argument 1 has an unsupported size");
  // The refusal comes before any request to the host, so the target has not been touched.
  EXPECT_TRUE(c.host->calls.empty());
}

// Counts the blocks the allocation hooks hand out and take back.
struct CountingHeap {
  // Static, because the hooks are lambdas without captures and could not reach a member of one
  // object. Signed, because a block handed out before the hooks were set may be freed under them;
  // compare differences, not the value itself.
  static inline int64_t live = 0;
  // Copied before the constructor body replaces the hooks; the destructor puts this copy back.
  gen_alloc_hooks_t saved = gen_alloc_hooks;
  CountingHeap() {
    gen_alloc_hooks.calloc_hook = [](uint64_t n, uint64_t s) -> void* {
      // A request for zero bytes is raised to one, since calloc may answer null for it; null then
      // means failure and is not counted.
      void* p = std::calloc(n ? n : 1, s ? s : 1);
      if (p) live++;
      return p;
    };
    gen_alloc_hooks.free_hook = [](void* p) {
      if (p) live--;
      std::free(p);
    };
  }
  ~CountingHeap() { gen_alloc_hooks = saved; }
};

TEST(Arm64CallLayouts, TreesAreFreedAfterEachCall) {
  Connected<ARM64Service_Server> c;
  answer_ok(c.host);
  c.server->cpu.cbDataPointer = 8;
  // Four 4-byte members of type code 10 at offsets 0, 4, 8 and 12, 16 bytes in all.
  const char* hfa =
      "{\"size\":16,\"bt\":12,\"members\":[{\"size\":4,\"offset\":0,\"bt\":10},{\"size\":4,\"offset\":4,\"bt\":10},"
      "{\"size\":4,\"offset\":8,\"bt\":10},{\"size\":4,\"offset\":12,\"bt\":10}]}";
  // The input and output live inside the lambda, so what they own is released before the blocks
  // are counted.
  auto one_call = [&] {
    CallProcInput in;
    CallProcOutput out;
    in.numArgs = 3;
    in.args = static_cast<CallProcArg*>(cpu_rec_CallProcArg.newArray(3));
    for (int i = 0; i < 3; i++) {
      in.args[i].info.vvc = 11;
      in.args[i].info.byteSize64 = 16;
      in.args[i].alignment = 4;
      // Each argument gets its own copy of the text, so no two records hold the same pointer.
      in.args[i].extraTypeInfo = gen_strdup(hfa);
    }
    in.usesHardwareFP = 1;
    gadr_from_u64(&in.acntx.sp, kSp);
    EXPECT_EQ(c.server->CPU_CallProcedure(&in, &out), 1);
    // Four locations for each of the first two structs, one per member, and a single one for the
    // third: 4 + 4 + 1.
    EXPECT_EQ(out.numArgs, 9u);  // two in V0-V7, the third on the stack
  };
  // Declared after the connection and so destroyed before it: the server is torn down with the
  // saved hooks back in place.
  CountingHeap heap;
  one_call();  // the first call also sets up what stays
  const int64_t before = CountingHeap::live;
  // A block left behind by each call would raise the count by three here.
  for (int i = 0; i < 3; i++) one_call();
  EXPECT_EQ(CountingHeap::live, before);
}

}  // namespace
