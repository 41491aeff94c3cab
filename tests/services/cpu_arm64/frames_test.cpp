// Unwinding, register-save queries, classification and target constants of
// the AArch64 service on hand-made target states: one fixture row per
// prologue, epilogue, stub, PLT and far-address pattern, the frame-pointer
// fallback bounds, the return-address fix-up, saved-state steps and
// damaged stacks.  Encodings are the assembler's (llvm-mc -show-encoding).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "arm64_session.h"

using arm64test::Frame;
using arm64test::Session;
using arm64test::Value;

namespace {

std::string hexbytes(const std::vector<uint32_t>& words) {
  std::string s;
  char b[9];
  for (uint32_t w : words) {
    for (int i = 0; i < 4; i++) {
      std::snprintf(b, sizeof b, "%02x", (w >> (8 * i)) & 0xff);
      s += b;
    }
  }
  return s;
}
std::string hx(uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "\"0x%llx\"", (unsigned long long)v);
  return b;
}

constexpr uint64_t kCode = 0x400000;
constexpr uint64_t kStack = 0x7fff0000;

// A state: code words at kCode, a stack window of 8 KiB at kStack (words
// given from its start), registers and procedures as JSON text.
std::string state(const std::vector<uint32_t>& code, const std::string& regs, const std::string& procs,
                  const std::vector<uint64_t>& stack = {}, const std::string& extra = "") {
  std::vector<uint32_t> st(2048, 0);
  for (size_t i = 0; i < stack.size(); i++) {
    st[2 * i] = uint32_t(stack[i]);
    st[2 * i + 1] = uint32_t(stack[i] >> 32);
  }
  return "{\"registers\": {" + regs + "}, \"memory\": [{\"address\": " + hx(kCode) + ", \"bytes\": \"" +
         hexbytes(code) + "\"}, {\"address\": " + hx(kStack) + ", \"bytes\": \"" + hexbytes(st) +
         "\"}], \"procedures\": [" + procs + "], \"sections\": [{\"name\": \".text\", \"start\": " + hx(kCode) +
         ", \"end\": " + hx(kCode + 0x1000) + "}]" + extra + "}";
}

class Frames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s = new Session(); }
  static void TearDownTestSuite() {
    delete s;
    s = nullptr;
  }
  static Session* s;
};
Session* Frames::s = nullptr;

// ---- Prologue patterns: RegSaveInfoFAdr at the procedure's start ---------

struct PrologueRow {
  const char* what;
  std::vector<uint32_t> code;
  uint32_t ret, frameSize, rso, rsm;
};

TEST_F(Frames, RegSaveInfoFollowsEachPrologueForm) {
  const PrologueRow rows[] = {
      {"stp x29, x30, [sp, #-16]!; mov x29, sp", {0xA9BF7BFD, 0x910003FD, 0xD65F03C0}, 1, 16, uint32_t(-8), 0x40000000},
      {"str x30, [sp, #-16]!", {0xF81F0FFE, 0xD65F03C0}, 1, 16, uint32_t(-16), 0x40000000},
      {"sub sp, sp, #32; stp x29, x30, [sp, #16]", {0xD10083FF, 0xA9017BFD, 0xD65F03C0}, 1, 32, uint32_t(-8), 0x40000000},
      {"sub sp, sp, #1, lsl #12", {0xD14007FF, 0xD65F03C0}, 1, 4096, 0, 0},
      {"stp x29, x30 after b .+12 over two words", {0x14000003, 0xDEADBEEF, 0xDEADBEEF, 0xA9BF7BFD, 0xD65F03C0}, 1, 16, uint32_t(-8), 0x40000000},
      {"stp d8, d9, [sp, #-32]! moves sp", {0x6DBE27E8, 0xA9BF7BFD}, 1, 48, uint32_t(-40), 0x40000000},
      {"str d14, [sp, #-80]! moves sp", {0xFC1B0FEE, 0xA9BF7BFD}, 1, 96, uint32_t(-88), 0x40000000},
      {"stp w0, w1, [sp, #8] spills and goes on", {0xD10083FF, 0x290107E0, 0xA9017BFD, 0xD65F03C0}, 1, 32, uint32_t(-8), 0x40000000},
      {"sub sp, sp, x16 without a known frame is refused", {0xCB3063FF, 0xA9BF7BFD}, 0, 0, 0, 0},
      {"stp x19, x20, [sp], #16 is refused", {0xA88153F3}, 0, 0, 0, 0},
      {"strb w0, [sp, #3] and str q0, [sp, #16] are allowed", {0x39000FE0, 0x3D8007E0, 0xF81F0FFE, 0xD65F03C0}, 1, 16, uint32_t(-16), 0x40000000},
  };
  for (const auto& r : rows) {
    ASSERT_TRUE(s->load(state(r.code, "\"pc\": " + hx(kCode), "{\"name\": \"f\", \"start\": " + hx(kCode) +
                                                                  ", \"end\": " + hx(kCode + 4 * r.code.size()) + "}")));
    auto a = s->dbg.call("RegSaveInfoFAdr", Value::rec({{"adr", Value::addr(kCode)}}));
    ASSERT_TRUE(a) << r.what;
    EXPECT_EQ(a->get("ret").as_u(), r.ret) << r.what;
    if (r.ret != 1) continue;
    EXPECT_EQ(a->get("FRAME_SIZE").as_u(), r.frameSize) << r.what;
    EXPECT_EQ(a->get("RSO").as_u(), r.rso) << r.what;
    EXPECT_EQ(a->get("RSM").as_u(), r.rsm) << r.what;
  }
}

// ---- Unwinding with procedure information --------------------------------

// f: stp x29, x30, [sp, #-16]!; mov x29, sp; nop; ldp x29, x30, [sp], #16; ret
// called from main: ...; bl f; nop; ret.
const std::vector<uint32_t> kTwo = {
    0xA9BF7BFD, 0x910003FD, 0xD503201F, 0xA8C17BFD, 0xD65F03C0,  // f at +0x00
    0xA9BF7BFD, 0x910003FD, 0x97FFFFF9, 0xD503201F, 0xA8C17BFD, 0xD65F03C0};  // main at +0x14, bl f at +0x1c
constexpr uint64_t kF = kCode, kMain = kCode + 0x14, kRet = kCode + 0x20;

std::string twoProcs(const std::string& fInfo) {
  return "{\"name\": \"f\", \"start\": " + hx(kF) + ", \"end\": " + hx(kF + 0x14) + fInfo + "}, {\"name\": \"main\", \"start\": " +
         hx(kMain) + ", \"end\": " + hx(kMain + 0x18) + "}";
}
std::string regs(uint64_t pc, uint64_t sp, uint64_t x29, uint64_t x30) {
  return "\"pc\": " + hx(pc) + ", \"sp\": " + hx(sp) + ", \"x29\": " + hx(x29) + ", \"x30\": " + hx(x30);
}

TEST_F(Frames, EntryTakesTheReturnRegisterAndKeepsSp) {
  ASSERT_TRUE(s->load(state(kTwo, regs(kF, kStack + 0x100, kStack + 0x200, kRet), twoProcs(""))));
  auto f = s->walk(2);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1].pc, kRet);
  EXPECT_EQ(f[1].sp, kStack + 0x100);
  EXPECT_EQ(f[1].fp, kStack + 0x200);  // no debug information: X29 as it is
  Value c, up;
  ASSERT_TRUE(s->set_cntx(&c));
  EXPECT_EQ(s->next(c, &up), 0);
}

struct EpilogueRow {
  const char* what;
  uint64_t pc;       // in f
  uint64_t sp;       // at pc
  uint64_t callerSp; // expected
};

TEST_F(Frames, EpilogueAndPrologueWindowsWithDebugInformation) {
  // f's frame: 16 bytes, X29 and X30 saved at sp and sp + 8 (RSO -16).
  const std::string info = ", \"frameSize\": 16, \"RSM\": \"0x60000000\", \"RSO\": \"0xfffffff0\", \"optimized\": 1";
  const uint64_t entrySp = kStack + 0x100;
  std::vector<uint64_t> stack(0x100 / 8 + 2, 0);
  stack[(0x100 - 16) / 8] = kStack + 0x300;  // saved x29
  stack[(0x100 - 8) / 8] = kRet;             // saved x30
  const EpilogueRow rows[] = {
      {"after stp (prologue)", kF + 4, entrySp - 16, entrySp},
      {"after mov x29, sp", kF + 8, entrySp - 16, entrySp},
      {"at ldp (epilogue)", kF + 12, entrySp - 16, entrySp},
      {"at ret (frame popped)", kF + 16, entrySp, entrySp},
  };
  for (const auto& r : rows) {
    ASSERT_TRUE(s->load(state(kTwo, regs(r.pc, r.sp, r.sp, kRet), twoProcs(info), stack)));
    auto f = s->walk(2);
    ASSERT_EQ(f.size(), 2u) << r.what;
    EXPECT_EQ(f[1].pc, kRet) << r.what;
    EXPECT_EQ(f[1].sp, r.callerSp) << r.what;
  }
}

TEST_F(Frames, EpilogueFormsTheAnalysisDeclines) {
  // mov sp, x29; ldp x29, x30, [sp], #16; ret: the epilogue scan refuses
  // "mov sp, x29", and the debug information answers from the saved slot.
  const std::vector<uint32_t> code = {0xA9BF7BFD, 0x910003FD, 0x910003BF, 0xA8C17BFD, 0xD65F03C0};
  const std::string procs = "{\"name\": \"f\", \"start\": " + hx(kCode) + ", \"end\": " + hx(kCode + 20) +
                            ", \"frameSize\": 16, \"RSM\": \"0x60000000\", \"RSO\": \"0xfffffff0\"}";
  std::vector<uint64_t> stack(0x20, 0);
  stack[0] = kStack + 0x300;
  stack[1] = 0x400888;
  ASSERT_TRUE(s->load(state(code, regs(kCode + 8, kStack, kStack, 0x1234), procs, stack)));
  Value c, up;
  ASSERT_TRUE(s->set_cntx(&c));
  ASSERT_EQ(s->next(c, &up), 0);
  EXPECT_EQ(Session::frame(up).pc, 0x400888u);
  EXPECT_EQ(Session::frame(up).sp, kStack + 16);
  EXPECT_EQ(Session::frame(up).csp, kStack + 0x300);  // the caller's X29 from its slot
}

// ---- The frame-pointer chain without procedure information ---------------

TEST_F(Frames, ChainFallbackBounds) {
  struct Row {
    uint64_t fpOffset;
    int want;
  } rows[] = {{0, 0}, {4096, 0}, {4104, -100}, {4, -100}};
  for (const auto& r : rows) {
    std::vector<uint64_t> stack(0x400, 0);
    stack[r.fpOffset / 8] = kStack + 0x1f00;
    stack[r.fpOffset / 8 + 1] = kRet;
    ASSERT_TRUE(s->load(state(kTwo, regs(0x500000, kStack, kStack + r.fpOffset, 0), twoProcs(""), stack)));
    Value c, up;
    ASSERT_TRUE(s->set_cntx(&c));
    EXPECT_EQ(s->next(c, &up), r.want) << "fp = sp + " << r.fpOffset;
    if (r.want == 0) {
      EXPECT_EQ(Session::frame(up).pc, kRet);
      EXPECT_EQ(Session::frame(up).fp, kStack + 0x1f00);
    }
  }
  // fp below sp.
  ASSERT_TRUE(s->load(state(kTwo, regs(0x500000, kStack + 0x10, kStack, 0), twoProcs(""))));
  Value c, up;
  ASSERT_TRUE(s->set_cntx(&c));
  EXPECT_EQ(s->next(c, &up), -100);
}

TEST_F(Frames, DamagedStacksEndTheWalk) {
  // A frame record that points at itself, one that points into unreadable
  // memory and one whose return address is 0: each walk ends.
  std::vector<uint64_t> loop(0x10, 0);
  loop[0] = kStack;
  loop[1] = kRet;
  ASSERT_TRUE(s->load(state(kTwo, regs(0x500000, kStack, kStack, 0), twoProcs(""), loop)));
  EXPECT_LE(s->walk(100).size(), 3u);
  std::vector<uint64_t> wild(0x10, 0);
  wild[0] = 0x10;  // the caller's fp lies in no memory
  wild[1] = kRet;
  ASSERT_TRUE(s->load(state(kTwo, regs(0x500000, kStack, kStack, 0), twoProcs(""), wild)));
  int last = 0;
  EXPECT_LE(s->walk(100, &last).size(), 2u);
  Value c, up, up2;
  ASSERT_TRUE(s->set_cntx(&c));
  ASSERT_EQ(s->next(c, &up), 0);
  EXPECT_EQ(s->next(up, &up2), -100);  // the chain word at 0x10 cannot be read
  ASSERT_TRUE(s->load(state(kTwo, regs(0x500000, kStack, kStack + 0x2000, 0), twoProcs(""))));
  EXPECT_EQ(s->walk(100, &last).size(), 1u);  // fp outside the window: unreadable
  EXPECT_EQ(last, -100);
}

// ---- Return-address fix-up and saved states --------------------------------

TEST_F(Frames, CallEndingItsProcedureIsShownAtTheCall) {
  // g: bl f as its last instruction (a noreturn call); h follows at once.
  std::vector<uint32_t> code = kTwo;
  code.push_back(0x97FFFFF5);  // g at +0x2c: bl f
  code.push_back(0xD65F03C0);  // h at +0x30
  const uint64_t g = kCode + 0x2c, h = kCode + 0x30;
  std::string procs = twoProcs("") + ", {\"name\": \"g\", \"start\": " + hx(g) + ", \"end\": " + hx(h) +
                      "}, {\"name\": \"h\", \"start\": " + hx(h) + ", \"end\": " + hx(h + 4) + "}";
  ASSERT_TRUE(s->load(state(code, regs(kF, kStack, kStack, h), procs)));
  auto f = s->walk(2);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1].pc, g);
}

TEST_F(Frames, SavedStateStepAtTheBreakAddress) {
  const uint64_t brk = 0x400fff0;
  std::string extra = ", \"savedStates\": [{\"pc\": " + hx(kMain + 8) + ", \"sp\": " + hx(kStack + 0x800) +
                      ", \"x29\": " + hx(kStack + 0x900) + "}], \"specials\": {\"adrBreak\": " + hx(brk) + "}";
  ASSERT_TRUE(s->load(state(kTwo, regs(kF, kStack, kStack, brk), twoProcs(""), {}, extra)));
  Value c, up;
  ASSERT_TRUE(s->set_cntx(&c));
  Value before = c;
  EXPECT_EQ(s->next(c, &up), 1);
  EXPECT_EQ(up.get("savedStateLevel").as_u(), 1u);
  EXPECT_EQ(Session::frame(up).pc, kMain + 8);
  EXPECT_EQ(Session::frame(up).sp, kStack + 0x800);
  EXPECT_EQ(Session::frame(up).csp, kStack + 0x900);
  // GetInitSp answers the caller's sp without entering the saved state.
  auto r = s->dbg.call("GetInitSp", Value::rec({{"cntx", before}}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get("ret").as_i32(), 0);
  EXPECT_EQ(r->get("val").as_addr(), kStack);
}

// ---- Stubs, PLT and far addresses --------------------------------------

TEST_F(Frames, FarAddressStubAndPltEntry) {
  // __vekfaraddr_f: movz x16, #0x40, lsl #16; movk x16, #0x0; br x16 (to f at 0x400000)
  std::vector<uint32_t> code = kTwo;
  while (code.size() < 0x40) code.push_back(0xD503201F);
  const uint64_t stub = kCode + 0x100;
  code.resize(0x40);
  code.push_back(0xD2A00810);  // movz x16, #0x40, lsl #16
  code.push_back(0xF2800010);  // movk x16, #0x0
  code.push_back(0xD61F0200);  // br x16
  std::string procs = twoProcs("") + ", {\"name\": \"__vekfaraddr_f\", \"start\": " + hx(stub) + ", \"end\": " +
                      hx(stub + 12) + "}";
  ASSERT_TRUE(s->load(state(code, regs(stub, kStack, kStack, kRet), procs)));
  Value c, up;
  ASSERT_TRUE(s->set_cntx(&c));
  EXPECT_EQ(s->next(c, &up), 0);
  EXPECT_EQ(Session::frame(up).pc, kF);  // through the stub to its destination
  // A pc in ".plt" with no procedure is an entry: the return register holds
  // the caller.
  std::string plt = ", \"sections\": [{\"name\": \".plt\", \"start\": " + hx(kCode + 0x200) + ", \"end\": " +
                    hx(kCode + 0x240) + "}]";
  std::string st = state(code, regs(kCode + 0x210, kStack, kStack + 0x100, kRet), twoProcs(""));
  st.replace(st.find("\"sections\""), std::string::npos, plt.substr(2) + "}");
  ASSERT_TRUE(s->load(st));
  ASSERT_TRUE(s->set_cntx(&c));
  EXPECT_EQ(s->next(c, &up), 0);
  EXPECT_EQ(Session::frame(up).pc, kRet);
  EXPECT_EQ(Session::frame(up).sp, kStack);
}

TEST_F(Frames, ClassificationOfCallsReturnsAndStubs) {
  std::vector<uint32_t> code = kTwo;
  code.resize(0x40, 0xD503201F);
  code[0x30] = 0xD61F0200;  // br x16
  code[0x31] = 0xD65F03C0;  // ret
  code[0x32] = 0xD69F03E0;  // eret
  code[0x33] = 0xD4000001;  // svc #0
  code[0x34] = 0xD503201F;
  code[0x35] = 0xD4000021;  // svc #1
  code[0x36] = 0xD503201F;
  code[0x37] = 0x17FFFFC9;  // b f (0x400000 - 0x4000dc)
  ASSERT_TRUE(s->load(state(code, regs(kF, kStack, kStack, kRet),
                            twoProcs("") + ", {\"name\": \"k\", \"start\": " + hx(kCode + 0xc0) + ", \"end\": " +
                                hx(kCode + 0x100) + "}")));
  EXPECT_EQ(s->ask("FAtCall", kCode + 0xc0, "result"), 1);       // br x16
  EXPECT_EQ(s->ask("FAtTailCall", kCode + 0xc0, "result"), 1);
  EXPECT_EQ(s->ask("FAtReturn", kCode + 0xc4, "result"), 1);     // ret
  EXPECT_EQ(s->ask("FAtReturn", kCode + 0xc8, "result"), 0);     // eret
  EXPECT_EQ(s->ask("FAtCall", kMain + 8, "result"), 1);          // bl f
  EXPECT_EQ(s->ask("FAtTailCall", kCode + 0xdc, "result"), 1);   // b to another procedure
  EXPECT_EQ(s->ask("FAtTailCall", kF + 8, "result"), 0);         // nop
  EXPECT_EQ(s->ask("FAtCall", 0x900000, "result"), -100);        // nothing to decode
  auto unsafe = [&](uint64_t adr) {
    auto r = s->dbg.call("FUnsafeInstToMakeProcCall",
                         Value::rec({{"adr", Value::addr(adr)}, {"inst", Value::u(0)}, {"isKolvrun", Value::u(0)}}));
    return r ? r->get("ret").as_i32() : -1000;
  };
  EXPECT_EQ(unsafe(kCode + 0xd0), 1);  // after svc #0
  EXPECT_EQ(unsafe(kCode + 0xd8), 0);  // after svc #1
  EXPECT_EQ(unsafe(0), 0);
}

TEST_F(Frames, StubsByName) {
  std::vector<uint32_t> code = kTwo;
  code.resize(0x40, 0xD503201F);
  // A 24-byte call-patch stub: mov x16, #0x1, lsl #48 ... br x16.
  code[0x20] = 0xD2E00030;
  code[0x21] = 0xF2C00010;
  code[0x22] = 0xF2A00810;
  code[0x23] = 0xF2800010;
  code[0x24] = 0xD61F0200;
  code[0x25] = 0xD503201F;
  code[0x30] = 0x94000000 | ((0x80 - 0xc0) / 4 & 0x3FFFFFF);  // bl the call-patch stub (from +0xc0 to +0x80)
  code[0x31] = 0x14000000 | ((0xa0 - 0xc4) / 4 & 0x3FFFFFF);  // b the thunk
  const uint64_t cp = kCode + 0x80, thunk = kCode + 0xa0, ind = kCode + 0xb0;
  std::string procs = twoProcs("") + ", {\"name\": \"__vekcallpatch_abc\", \"start\": " + hx(cp) + ", \"end\": " + hx(cp + 24) +
                      "}, {\"name\": \"__vek_thunk__x\", \"start\": " + hx(thunk) + ", \"end\": " + hx(thunk + 8) +
                      "}, {\"name\": \"__vek_call_indirect_x17\", \"start\": " + hx(ind) + ", \"end\": " + hx(ind + 8) +
                      "}, {\"name\": \"k\", \"start\": " + hx(kCode + 0xc0) + ", \"end\": " + hx(kCode + 0x100) + "}";
  ASSERT_TRUE(s->load(state(code, regs(kCode + 0xc0, kStack, kStack, kRet) + ", \"x17\": \"0x400014\"", procs)));
  EXPECT_EQ(s->ask("FKeepStepping", cp, "ret"), 1);
  EXPECT_EQ(s->ask("FKeepStepping", thunk, "ret"), 1);
  EXPECT_EQ(s->ask("FKeepStepping", ind, "ret"), 1);
  EXPECT_EQ(s->ask("FKeepStepping", kF, "ret"), 0);
  auto safe = [&](uint64_t adr, uint64_t lo, uint64_t hi, uint64_t* dest, uint64_t* ind2) {
    auto r = s->dbg.call("FSafeInst", Value::rec({{"adr", Value::addr(adr)}, {"lowadr", Value::addr(lo)},
                                                  {"hiadr", Value::addr(hi)}, {"inst", Value::u(0)}}));
    *dest = r ? r->get("dest_adr").as_addr() : 0;
    *ind2 = r ? r->get("fJumpIndirect").as_u() : 99;
    return r ? r->get("ret").as_i32() : -1000;
  };
  uint64_t dest = 0, indirect = 0;
  // A branch to the thunk: its destination is unknown; the range test is on
  // the thunk's own address.
  EXPECT_EQ(safe(kCode + 0xc4, thunk - 4, thunk + 4, &dest, &indirect), 1);
  EXPECT_EQ(dest, thunk);
  EXPECT_EQ(indirect, 0u);
  EXPECT_EQ(safe(kCode + 0xc4, thunk, thunk + 4, &dest, &indirect), 0);  // bounds are exclusive
}

// ---- Target constants and registers ------------------------------------------

TEST_F(Frames, TargetConstantsAndRegisterConversions) {
  const Value& cpu = s->cpu;
  EXPECT_EQ(cpu.get("ApRegNo").as_u(), 58u);
  EXPECT_EQ(cpu.get("FpRegNo").as_u(), 58u);
  EXPECT_EQ(cpu.get("fApIsFp").as_u(), 1u);
  EXPECT_EQ(cpu.get("PcRegNo").as_u(), 192u);
  EXPECT_EQ(cpu.get("SpRegNo").as_u(), 62u);
  EXPECT_EQ(cpu.get("instBp").as_u(), 0xD4400000u);
  EXPECT_EQ(cpu.get("stackalign").as_u(), 16u);
  EXPECT_EQ(cpu.get("cbLong").as_u(), 8u);
  EXPECT_EQ(cpu.get("cbInt").as_u(), 4u);
  EXPECT_EQ(cpu.get("fResumeWithPc").as_u(), 1u);

  ASSERT_TRUE(s->load(state(kTwo, "\"pc\": " + hx(kF) + ", \"v3\": \"0x00112233445566778899aabbccddeeff\", \"cpsr\": \"0x3c5\"",
                            twoProcs(""))));
  auto v = s->dbg.call("ValFReg", Value::rec({{"regNum", Value::u(76)}, {"bt", Value::u(11)}, {"cb", Value::u(16)}}));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->get("ret").as_u(), 1u);
  // Words 76-79 come back in the order 79, 78, 77, 76.
  const auto& b = v->get("values").get("buffer").items();
  ASSERT_GE(b.size(), 16u);
  std::vector<uint64_t> first(b.begin(), b.begin() + 16);
  std::vector<uint64_t> bytes;
  for (int w = 0; w < 4; w++) {
    uint32_t word = s->dbg.target().word(0, 76 + (3 - w)).value();
    for (int i = 0; i < 4; i++) bytes.push_back((word >> (8 * i)) & 0xff);
  }
  EXPECT_EQ(first, bytes);
  auto off = [&](uint32_t reg, int32_t delta, int32_t size, int32_t deltaBytes) {
    auto r = s->dbg.call("OffsetRegisterNumber", Value::rec({{"regNum", Value::u(reg)}, {"delta", Value::u(uint32_t(delta))},
                                                             {"regSize", Value::u(uint32_t(size))},
                                                             {"deltaBytes", Value::u(uint32_t(deltaBytes))}}));
    return r ? r->get("newReg").as_u() : 0;
  };
  EXPECT_EQ(off(68, 1, 16, 0), 72u);
  EXPECT_EQ(off(68, 1, 16, 8), 70u);
  auto mode = s->dbg.call("GetCpuMode");
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->get("mode").as_u(), 0x3C5u);
  EXPECT_EQ(mode->get("is_user").as_u(), 0u);
  // StoreReg of a 2-byte value with fUser1: one word, shifted left by 16,
  // into the second word of the register.
  std::vector<uint64_t> buf(64, 0);
  buf[0] = 0x34;
  buf[1] = 0x12;
  auto st = s->dbg.call("StoreReg", Value::rec({{"regNum", Value::u(4)}, {"bt", Value::u(4)}, {"cb", Value::u(2)},
                                                {"fUser1", Value::u(1)},
                                                {"values", Value::rec({{"buffer", Value::array(buf)}})}}));
  ASSERT_TRUE(st);
  EXPECT_EQ(st->get("ret").as_u(), 1u);
  EXPECT_EQ(s->dbg.target().word(0, 5).value(), 0x12340000u);
  // 16 bytes into an X register with fUser1 would start below it: declined.
  st = s->dbg.call("StoreReg", Value::rec({{"regNum", Value::u(0)}, {"bt", Value::u(4)}, {"cb", Value::u(16)},
                                           {"fUser1", Value::u(1)},
                                           {"values", Value::rec({{"buffer", Value::array(buf)}})}}));
  ASSERT_TRUE(st);
  EXPECT_EQ(st->get("ret").as_u(), 0u);
}

TEST_F(Frames, SwitchesAnswerTheirDefaults) {
  auto r = s->dbg.call("ExchangeAttrs", Value::rec({{"input", Value::rec()}}));
  ASSERT_TRUE(r);
  auto chip = s->dbg.call("GetChipName", Value::rec({{"id", Value::u(0)}}));
  ASSERT_TRUE(chip);
  EXPECT_EQ(chip->get("chipName").as_str(), "arm64");
}

// ---- Prologue and epilogue forms of real compilers -----------------------
//
// main at kCode calls f at kCode + 0x40 (return address kCode + 12); f has
// procedure information as a debugger derives it from call-frame
// information.  Each row stops f at one instruction and unwinds one frame:
// the caller's pc, sp and X29 (csp).  The saved X29/X30 slots hold the
// caller's values only once the prologue has stored them.
struct CompilerFormRow {
  const char* what;
  std::vector<uint32_t> f;
  uint32_t pcIndex;        // the stop, as an instruction index in f
  uint64_t frameSize;      // the record's: the CFA's offset from sp, or from X29
  int64_t rso;             // the save area relative to the entry sp (the CFA)
  uint32_t fpFrom;         // the CFA is X29-based from this index on (0: sp-based)
  uint64_t spBelow;        // entry sp - sp at the stop
  bool slotsWritten;       // {X29, X30} stored at entry sp + rso
  bool ownX29;             // X29 is f's own (entry sp + rso), else the caller's
  uint64_t x30;            // X30 at the stop
};

TEST_F(Frames, CompilerPrologueAndEpilogueForms) {
  constexpr uint64_t kFn = kCode + 0x40, kBack = kCode + 12, kCallerX29 = kStack + 0x1f00;
  constexpr uint64_t kEntrySp = kStack + 0x1800;
  constexpr uint32_t kNop = 0xD503201F, kRetI = 0xD65F03C0;
  // str d14, [sp, #-32]!; stp x29, x30, [sp, #16]; add x29, sp, #16; nop;
  // ldp x29, x30, [sp, #16]; ldr d14, [sp], #32; ret
  const std::vector<uint32_t> fpStr = {0xFC1E0FEE, 0xA9017BFD, 0x910043FD, kNop, 0xA9417BFD, 0xFC4207EE, kRetI};
  // the same with stp d9, d8, [sp, #-32]! and ldp d9, d8, [sp], #32
  const std::vector<uint32_t> fpStp = {0x6DBE23E9, 0xA9017BFD, 0x910043FD, kNop, 0xA9417BFD, 0x6CC223E9, kRetI};
  // sub sp, sp, #32; stp w0, w1, [sp, #8]; stp x29, x30, [sp, #16];
  // add x29, sp, #16; nop; ldp x29, x30, [sp, #16]; add sp, sp, #32; ret
  const std::vector<uint32_t> wSpill = {0xD10083FF, 0x290107E0, 0xA9017BFD, 0x910043FD,
                                        kNop,       0xA9417BFD, 0x910083FF, kRetI};
  // mov x12, #5024; sub sp, sp, x12; stp x29, x30, [sp]; mov x29, sp; nop;
  // ldp x29, x30, [sp]; mov x12, #5024; add sp, sp, x12; ret
  const std::vector<uint32_t> large = {0xD282740C, 0xCB2C63FF, 0xA9007BFD, 0x910003FD, kNop,
                                       0xA9407BFD, 0xD282740C, 0x8B2C63FF, kRetI};
  // stp x29, x30, [sp, #-32]!; sub sp, sp, #1, lsl #12; sub sp, sp, #16; nop;
  // add sp, sp, #1, lsl #12; add sp, sp, #16; ldp x29, x30, [sp], #32; ret
  const std::vector<uint32_t> twoStep = {0xA9BE7BFD, 0xD14007FF, 0xD10043FF, kNop,
                                         0x914007FF, 0x910043FF, 0xA8C27BFD, kRetI};
  // cbz x0, 1f; stp x29, x30, [sp, #-16]!; mov x29, sp; bl main;
  // ldp x29, x30, [sp], #16; ret; 1: mov x0, x1; b main
  const std::vector<uint32_t> shrinkWrapped = {0xB40000C0, 0xA9BF7BFD, 0x910003FD, 0x97FFFFED,
                                               0xA8C17BFD, kRetI,      0xAA0103E0, 0x17FFFFE9};
  // stp x29, x30, [sp, #-48]!; mov x29, sp; sub sp, sp, #1, lsl #12; sub sp, sp, #16;
  // nop; add sp, sp, #1, lsl #12; add sp, sp, #16; ldp x29, x30, [sp], #48; ret
  const std::vector<uint32_t> belowRecord = {0xA9BD7BFD, 0x910003FD, 0xD14007FF, 0xD10043FF, kNop,
                                             0x914007FF, 0x910043FF, 0xA8C37BFD, kRetI};
  const uint64_t junk = 0x1234;
  const CompilerFormRow rows[] = {
      {"at stp x29, x30 after str d14, [sp, #-32]!", fpStr, 1, 16, -16, 3, 32, false, false, kBack},
      {"at stp x29, x30 after stp d9, d8, [sp, #-32]!", fpStp, 1, 16, -16, 3, 32, false, false, kBack},
      {"at stp x29, x30 after stp w0, w1, [sp, #8]", wSpill, 2, 32, -16, 4, 32, false, false, kBack},
      {"after add x29, sp, #16: X29 is f's, the caller's is in its slot", fpStr, 3, 16, -16, 3, 32, true, true, kBack},
      {"at ldp x29, x30: both still to be loaded", fpStr, 4, 16, -16, 3, 32, true, true, junk},
      {"at ldr d14, [sp], #32 after X29 and X30 are back", fpStr, 5, 16, -16, 3, 32, true, false, kBack},
      {"at ldp d9, d8, [sp], #32 after X29 and X30 are back", fpStp, 5, 16, -16, 3, 32, true, false, kBack},
      {"at add sp, sp, x12 after X29 and X30 are back", large, 7, 5024, -5024, 0, 5024, true, false, kBack},
      {"at add sp, sp, #16 after 4096 bytes are released: X30 where ldp loads it", twoStep, 5, 4128, -32, 0, 48, true, false, junk},
      {"frame size measured from X29, sp still moving below it", belowRecord, 3, 48, -48, 4, 4144, true, true, kBack},
      {"shrink-wrapped: at the push, after the test that skips it", shrinkWrapped, 1, 16, -16, 0, 0, false, false, kBack},
      {"shrink-wrapped: on the path that skipped the push", shrinkWrapped, 6, 16, -16, 0, 0, false, false, kBack},
      {"shrink-wrapped: at its tail call", shrinkWrapped, 7, 16, -16, 0, 0, false, false, kBack},
  };
  // main: stp x29, x30, [sp, #-16]!; mov x29, sp; bl f; nop; ldp x29, x30, [sp], #16; ret
  std::vector<uint32_t> code = {0xA9BF7BFD, 0x910003FD, 0x9400000E, kNop, 0xA8C17BFD, kRetI};
  code.resize(16, 0);
  for (const auto& r : rows) {
    std::vector<uint32_t> all = code;
    all.insert(all.end(), r.f.begin(), r.f.end());
    std::string offsets = "{\"procOffset\": 0, \"stackOffset\": 0, \"regNum\": 62}";
    if (r.fpFrom)
      offsets += ", {\"procOffset\": " + std::to_string(4 * r.fpFrom) + ", \"stackOffset\": " +
                 std::to_string(-r.rso) + ", \"regNum\": 58}";
    else
      offsets += ", {\"procOffset\": 4, \"stackOffset\": " + std::to_string(r.frameSize) + ", \"regNum\": 62}";
    std::string procs = "{\"name\": \"main\", \"start\": " + hx(kCode) + ", \"end\": " + hx(kCode + 24) +
                        "}, {\"name\": \"f\", \"start\": " + hx(kFn) + ", \"end\": " + hx(kFn + 4 * r.f.size()) +
                        ", \"frameSize\": " + std::to_string(r.frameSize) + ", \"RSM\": \"0x60000000\", \"RSO\": " +
                        hx(uint32_t(r.rso)) + ", \"optimized\": 1, \"endOfPrologue\": " + hx(kFn + 16) +
                        ", \"stackOffsets\": [" + offsets + "]}";
    const uint64_t save = kEntrySp + uint64_t(r.rso);
    std::vector<uint64_t> stack((kEntrySp - kStack) / 8 + 2, 0);
    if (r.slotsWritten) {
      stack[(save - kStack) / 8] = kCallerX29;
      stack[(save - kStack) / 8 + 1] = kBack;
    }
    const uint64_t sp = kEntrySp - r.spBelow, x29 = r.ownX29 ? save : kCallerX29;
    ASSERT_TRUE(s->load(state(all, regs(kFn + 4 * r.pcIndex, sp, x29, r.x30), procs, stack))) << r.what;
    Value c, up;
    ASSERT_TRUE(s->set_cntx(&c)) << r.what;
    ASSERT_EQ(s->next(c, &up), 0) << r.what;
    EXPECT_EQ(Session::frame(up).pc, kBack) << r.what;
    EXPECT_EQ(Session::frame(up).sp, kEntrySp) << r.what;
    EXPECT_EQ(Session::frame(up).csp, kCallerX29) << r.what;
  }
}

}  // namespace
