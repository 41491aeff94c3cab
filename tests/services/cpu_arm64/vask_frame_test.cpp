// The table-driven frame layer on a test layer that fills the frame tables:
// register save offsets from the frame areas, one unwinding step, the
// saved-state step, the generic instruction tests answered from the
// decoded instruction, and the generic target constants.  The host is the
// scripted target; instructions come from the scripted decoder.
#include <gtest/gtest.h>

#include "child.h"
#include "fake_target.h"
#include "cpuservice_vask.h"

using fake::A;
using fake::U;

namespace {

// Register numbers of the test layer: 29 frame pointer, 30 return address,
// 31 stack pointer, 32 pc.
constexpr uint16_t kFp = 29, kRa = 30, kSpReg = 31, kPcReg = 32;

class TestVask : public VASKService_Server {
 public:
  TestVask(STPTransport* t, uint32_t l, uint32_t r)
      : CPUService_Server(t, l, r), VASKService_Server("arm64", t, l, r) {
    cpu.cbRegister = 8;
    cpu.cbDataPointer = 8;
    cpu.cbTextPointer = 8;
    cpu.FpRegNo = kFp;
    cpu.SpRegNo = kSpReg;
    cpu.PcRegNo = kPcReg;
    returnAddressRegister = kRa;
    // The library of this process is the scripted decoder, never a loaded one.
    cpuinfo = nullptr;
  }
};

// Area 0 saves 19 and 20 (kind 1) and the frame pointer (kind 2); area 5
// is the linkage area with the return address; the stack arguments (area
// 2, size 0) lie above.  The callee builds areas 0 through 5.
void fill_frame_tables() {
  VASKService_Server::clearRegKinds();
  VASKService_Server::addRegToKind(1, 19);
  VASKService_Server::addRegToKind(1, 20);
  VASKService_Server::addRegToKind(2, kFp);
  frame_order[0] = 0;
  frame_order[1] = frame_linkage;
  frame_order[2] = frame_overflow_args;
  frame_order[3] = last_framekind;
  frame_callee = {0, frame_linkage};
}

constexpr uint32_t kSaved = (1u << 19) | (1u << 20) | (1u << kFp) | (1u << kRa);

struct VaskFrames : ::testing::Test {
  void SetUp() override { fill_frame_tables(); }
  fake::Rig<TestVask> rig;
};

// ---- Register save offsets -------------------------------------------------

TEST_F(VaskFrames, IsRegSavedReadsBothMasksAtTheirEdges) {
  const uint32_t m1 = 1u << 31, m2 = 1u;
  EXPECT_TRUE(rig->isRegSaved(31, &m1, &m2));
  EXPECT_TRUE(rig->isRegSaved(32, &m1, &m2));
  const uint32_t none = 0, all = ~0u;
  EXPECT_FALSE(rig->isRegSaved(31, &none, &all));
  EXPECT_FALSE(rig->isRegSaved(32, &all, &none));
  EXPECT_TRUE(rig->isRegSaved(63, &none, &all));
  EXPECT_FALSE(rig->isRegSaved(0, &m1, &m2));
}

TEST_F(VaskFrames, RegisterOffsetsCountFromTheFrameBase) {
  const uint32_t m1 = kSaved, m2 = 0;
  // The first callee area: offsets within it (8-byte slots in kind order).
  EXPECT_EQ(rig->regOffsetInFrame(19, 64, &m1, &m2, 0), 0u);
  EXPECT_EQ(rig->regOffsetInFrame(20, 64, &m1, &m2, 0), 8u);
  EXPECT_EQ(rig->regOffsetInFrame(kFp, 64, &m1, &m2, 0), 16u);
  // The linkage area lies above area 0's three slots.
  EXPECT_EQ(rig->regOffsetInFrame(kRa, 64, &m1, &m2, 0), 24u);
  // A register that is not saved takes no slot.
  const uint32_t no19 = kSaved & ~(1u << 19);
  EXPECT_EQ(rig->regOffsetInFrame(20, 64, &no19, &m2, 0), 0u);
  EXPECT_EQ(rig->regOffsetInFrame(kRa, 64, &no19, &m2, 0), 16u);
}

TEST_F(VaskFrames, RegisterOffsetCountedDownWhenTheAreasBelowAreUnknown) {
  // Area 1 (size unknown) below the linkage area: the offset is counted
  // from the top of the frame instead.
  frame_order[0] = 0;
  frame_order[1] = 1;
  frame_order[2] = frame_linkage;
  frame_order[3] = last_framekind;
  const uint32_t m1 = kSaved, m2 = 0;
  EXPECT_EQ(rig->regOffsetInFrame(kRa, 0x40, &m1, &m2, 0), 0x40u - 8);
  EXPECT_EQ(rig->regOffsetInFrame(19, 0x40, &m1, &m2, 0), 0u);
}

// Runs fn in a child and answers what it printed (both streams) and its
// exit status.
std::pair<std::string, int> dies(const std::function<void()>& fn) {
  auto r = fake::fatal_in_child(fn);
  return {r.both, r.exit_code};
}

TEST_F(VaskFrames, InconsistentFrameTablesStopTheProgram) {
  const uint32_t m1 = kSaved, m2 = 0;
  auto notSaved = dies([&] { rig->regOffsetInFrame(21, 64, &m1, &m2, 0); });
  EXPECT_NE(notSaved.first.find("assertion: Cannot get register offset for register '21' not saved on stack"),
            std::string::npos)
      << notSaved.first;
  EXPECT_EQ(notSaved.second, 1);
  auto twice = dies([&] {
    VASKService_Server::addRegToKind(3, kRa);  // also in area 0
    rig->regOffsetInFrame(kRa, 64, &m1, &m2, 0);
  });
  EXPECT_NE(twice.first.find("assertion: Register '30' found in more than one stack frame area"), std::string::npos)
      << twice.first;
  EXPECT_EQ(twice.second, 1);
  auto unknown = dies([&] {
    frame_order[0] = 1;  // unknown size below and above the register
    frame_order[1] = 0;
    frame_order[2] = 1;
    frame_order[3] = last_framekind;
    frame_callee = {1, 1};
    rig->regOffsetInFrame(19, 64, &m1, &m2, 0);
  });
  EXPECT_NE(unknown.first.find("assertion: Cannot determine register offset for register '19' due to unknown "
                               "stack frame area sizes"),
            std::string::npos)
      << unknown.first;
  auto highReg = dies([&] { rig->isRegSaved(64, &m1, &m2); });
  EXPECT_NE(highReg.first.find("Assertion (false) failed"), std::string::npos) << highReg.first;
  EXPECT_EQ(highReg.second, 1);
}

TEST_F(VaskFrames, DoRegChipSpecificAddsTheOffsetToTheFramesSp) {
  DoRegChipSpecificInput in;
  DoRegChipSpecificOutput out;
  in.hasInfo = 1;
  in.RSM = kSaved;
  in.regNum = 20;
  in.FRAME_SIZE = 64;
  in.current.sp = A(0x8000);
  ASSERT_EQ(rig->CPU_DoRegChipSpecific(in, &out), 1);
  EXPECT_EQ(U(out.adrRet), 0x8008u);
  in.regNum = 21;  // not saved
  EXPECT_EQ(rig->CPU_DoRegChipSpecific(in, &out), 0);
  in.regNum = 20;
  in.hasInfo = 0;
  EXPECT_EQ(rig->CPU_DoRegChipSpecific(in, &out), 0);
}

// ---- One unwinding step --------------------------------------------------

constexpr uint64_t kProc = 0x1000, kProcEnd = 0x1100, kCaller = 0x2000, kCallerEnd = 0x2100;
constexpr uint64_t kSp = 0x8000, kRet = 0x2040;

TEST_F(VaskFrames, FirstInstructionTakesThePcFromTheReturnRegister) {
  fake::Proc& p = rig.target.proc(kProc, kProcEnd, "f");
  p.debug = true;
  p.frameSize = 0x40;
  p.RSM = kSaved;
  rig.target.proc(kCaller, kCallerEnd, "main");
  rig.target.reg64(kRa, kRet);
  CntxRecord c;
  c.pc = A(kProc);
  c.sp = A(kSp);
  ASSERT_EQ(rig->unwindFrame(&c, 0), 0);
  EXPECT_EQ(U(c.pc), kRet);
  EXPECT_EQ(U(c.sp), kSp);  // the frame is not built yet
  EXPECT_EQ(rig.target.count("GetValueBlock"), 0u);
}

TEST_F(VaskFrames, BodyReadsTheSavedReturnAddressOrTheRegister) {
  fake::Proc& p = rig.target.proc(kProc, kProcEnd, "f");
  p.debug = true;
  p.frameSize = 0x40;
  p.RSM = kSaved;
  rig.target.proc(kCaller, kCallerEnd, "main");
  rig.target.put64(kSp + 24, kRet);  // the linkage slot
  rig.target.reg64(kRa, 0x2080);
  CntxRecord c;
  c.pc = A(kProc + 8);
  c.sp = A(kSp);
  ASSERT_EQ(rig->unwindFrame(&c, 1), 0);
  EXPECT_EQ(U(c.pc), kRet);
  EXPECT_EQ(U(c.sp), kSp + 0x40);
  EXPECT_EQ(rig.target.count("GetValueBlock " + std::to_string(kSp + 24) + " 64"), 1u);
  EXPECT_EQ(U(c.fp), kSp + 0x40);  // main has no debug information: fp = sp
  EXPECT_EQ(U(c.ap), U(c.fp));
  // The return address never left its register.
  rig.target.procs[0].RSM = kSaved & ~(1u << kRa);
  c.pc = A(kProc + 8);
  c.sp = A(kSp);
  ASSERT_EQ(rig->unwindFrame(&c, 0), 0);
  EXPECT_EQ(U(c.pc), 0x2080u);
  EXPECT_EQ(U(c.sp), kSp + 0x40);
  // Without debug information and past the first instruction: cannot tell.
  rig.target.procs[0].debug = false;
  c.pc = A(kProc + 8);
  EXPECT_EQ(rig->unwindFrame(&c, 0), -100);
  // A slot that cannot be read.
  rig.target.procs[0].debug = true;
  rig.target.procs[0].RSM = kSaved;
  rig.target.mem.clear();
  c.pc = A(kProc + 8);
  c.sp = A(kSp);
  EXPECT_EQ(rig->unwindFrame(&c, 0), -100);
  // No return-address register at all.
  rig->returnAddressRegister = 0xFFFFFFFFu;
  EXPECT_EQ(rig->unwindFrame(&c, 0), -100);
}

TEST_F(VaskFrames, SavedStateStepOnlyWhenTheFrameHasSavedStates) {
  rig.target.proc(kProc, kProcEnd, "f");
  rig.target.reg64(kRa, kRet);
  rig.target.adrBreak = kRet;
  rig.target.reg64(kPcReg, 0x3000, 1);
  rig.target.reg64(kSpReg, 0x9000, 1);
  rig.target.reg64(kFp, 0x9100, 1);
  CntxRecord c;
  c.pc = A(kProc);
  c.sp = A(kSp);
  c.numSavedStates = 0;
  EXPECT_EQ(rig->CPU_NextFrame(&c), 0);
  EXPECT_EQ(U(c.pc), kRet);
  EXPECT_EQ(c.savedStateLevel, 0u);
  EXPECT_EQ(rig.target.count("GetSpecialAdrs"), 0u);

  CntxRecord s;
  s.pc = A(kProc);
  s.sp = A(kSp);
  s.numSavedStates = 1;
  EXPECT_EQ(rig->CPU_NextFrame(&s), 1);
  EXPECT_EQ(s.savedStateLevel, 1u);
  EXPECT_EQ(U(s.pc), 0x3000u);
  EXPECT_EQ(U(s.sp), 0x9000u);
  // setFrameExtent then puts fp (and ap) at sp: no procedure at 0x3000.
  EXPECT_EQ(U(s.fp), 0x9000u);
  EXPECT_EQ(U(s.ap), 0x9000u);
  // A register of the saved state that cannot be read.
  rig.target.wide.erase({1, kSpReg});
  rig.target.regs.erase({1, kSpReg});
  CntxRecord t;
  t.pc = A(kProc);
  t.numSavedStates = 1;
  EXPECT_EQ(rig->CPU_NextFrame(&t), -100);
}

// ---- Instruction tests -----------------------------------------------------

// An instruction record for isTailBranch.
CpuInfoInst branch(uint64_t target, bool isCall = false) {
  CpuInfoInst i;
  std::memset(&i, 0, sizeof i);
  i.length = 4;
  i.isBranch = 1;
  i.isCall = isCall ? 1 : 0;
  i.target = target;
  return i;
}

TEST_F(VaskFrames, TailBranchCases) {
  rig.target.proc(kProc, kProcEnd, "f");
  rig.target.proc(kCaller, kCallerEnd, "main");
  rig.target.proc(0x1040, 0x1080, "inner");  // nested inside f's range
  const uint64_t adr = kProc + 0x20;
  struct Row {
    const char* what;
    uint64_t adr, target;
    uint64_t ra;  // X30 at level 0; 0: not readable
    int want;
  } rows[] = {
      {"inside its own procedure", adr, kProc + 0x10, adr + 4, 0},
      {"to its own start, return register = adr + length", adr, kProc, adr + 4, 1},
      {"to its own start, other return register", adr, kProc, adr + 8, 0},
      {"to its own start, return register unreadable", adr, kProc, 0, 0},
      {"no procedure at adr", 0x5000, kCaller, 0, 1},
      {"no procedure at the target", adr, 0x6000, 0, 0},
      {"to another procedure", adr, kCaller, 0, 1},
      {"from a procedure nested in the target's range", 0x1050, kProc + 0x80, 0, 0},
  };
  for (const Row& r : rows) {
    rig.target.regs.clear();
    rig.target.wide.clear();
    if (r.ra) rig.target.reg64(kRa, r.ra);
    CpuInfoInst i = branch(r.target);
    EXPECT_EQ(rig->isTailBranch(A(r.adr), &i, nullptr), r.want) << r.what;
  }
  // An explicit target replaces the instruction's.
  CpuInfoInst i = branch(0x6000);
  GAdr t = A(kCaller);
  EXPECT_EQ(rig->isTailBranch(A(adr), &i, &t), 1);
  // Calls and non-branches are never tail branches; nor without a
  // return-address register.
  CpuInfoInst call = branch(kCaller, true);
  EXPECT_EQ(rig->isTailBranch(A(adr), &call, nullptr), 0);
  CpuInfoInst plain = branch(kCaller);
  plain.isBranch = 0;
  EXPECT_EQ(rig->isTailBranch(A(adr), &plain, nullptr), 0);
  rig->returnAddressRegister = 0xFFFFFFFFu;
  EXPECT_EQ(rig->isTailBranch(A(adr), &i, &t), 0);
}

TEST_F(VaskFrames, CallAndSafeInstructionAnswersFromTheDecodedInstruction) {
  rig.target.proc(kProc, kProcEnd, "f");
  rig.target.proc(kCaller, kCallerEnd, "main");
  rig.code.add({0x1000, 0x94000400, 30, 2, 20, kCaller});   // bl main
  rig.code.add({0x1004, 0x14000010, 29, 1, 20, 0x1044});    // b .+0x40
  rig.code.add({0x1008, 0xD61F0200, 72, 1, 20, 0});         // br x16: no target
  rig.code.add(0x100c, 0xD503201F);                         // nop
  rig.code.add({0x1010, 0x14000400, 29, 1, 20, kCaller});   // b main
  rig.code.install();
  EXPECT_EQ(rig->CPU_FAtCall(A(0x1000)), 1);
  EXPECT_EQ(rig->CPU_FAtCall(A(0x1004)), 0);    // a branch inside f
  EXPECT_EQ(rig->CPU_FAtCall(A(0x1010)), 1);    // a tail call
  EXPECT_EQ(rig->CPU_FAtCall(A(0x100c)), 0);
  EXPECT_EQ(rig->CPU_FAtCall(A(0x1020)), -100); // nothing decodes there

  GAdr dest = A(0);
  uint32_t indirect = 7;
  struct Row {
    uint64_t lo, hi;
    int want;
  } rows[] = {{0x1044, 0x1100, 0}, {0x1000, 0x1044, 0}, {0x1043, 0x1045, 1}, {0x1044, 0x1044, 0}};
  for (const Row& r : rows) {
    dest = A(0);
    indirect = 7;
    EXPECT_EQ(rig->CPU_FSafeInst(A(0x1004), A(r.lo), A(r.hi), 0, &dest, &indirect), r.want)
        << std::hex << r.lo << ".." << r.hi;
    EXPECT_EQ(U(dest), 0x1044u);
    EXPECT_EQ(indirect, 0u);
  }
  EXPECT_EQ(rig->CPU_FSafeInst(A(0x1008), A(0), A(~0ull - 1), 0, &dest, &indirect), 0);
  EXPECT_EQ(indirect, 1u);
  EXPECT_EQ(U(dest), fake::kNone);
  EXPECT_EQ(rig->CPU_FSafeInst(A(0x100c), A(0), A(0), 0, &dest, &indirect), 1);  // no transfer
  EXPECT_EQ(rig->CPU_FSafeInst(A(0x1020), A(0), A(0), 0, &dest, &indirect), 0);  // undecodable
}

// ---- Target constants --------------------------------------------------------

TEST_F(VaskFrames, InitializeWithoutALibraryAnswers0) {
  rig->cpuEndian = 1;
  rig->cpuMinorType = 77;
  const uint8_t endian = disassemblerTargetEndian;
  EXPECT_EQ(rig->CPU_Initialize(), 0);
  EXPECT_EQ(disassemblerTargetEndian, 1);
  EXPECT_EQ(targetCpuMinorType, 77u);
  disassemblerTargetEndian = endian;
}

TEST_F(VaskFrames, GenericTargetConstants) {
  rig->cpuType = 0x123;
  rig->cpuEndian = 1;
  CpuRecord c = {};
  c.PcRegNo = 777;  // no library: stays
  c.cbLong = 99;
  c.stackalign = 99;
  c.fClearFp = 1;
  c.fIntBasedSet = 1;
  c.SpRegNo = 555;  // not a generic field: stays
  uint32_t clear = 0;
  rig->VASKService_Server::CPU_InitCpu(&c, &clear);
  EXPECT_EQ(c.family, 0x123);
  EXPECT_EQ(c.bigEndian, 1);
  EXPECT_EQ(c.cbChar, 1);
  EXPECT_EQ(c.cbShort, 2);
  EXPECT_EQ(c.cbInt, 4);
  EXPECT_EQ(c.cbLong, 4);
  EXPECT_EQ(c.cbLongLong, 8);
  EXPECT_EQ(c.cbFloat, 4);
  EXPECT_EQ(c.cbDouble, 8);
  EXPECT_EQ(c.cbLDouble, 8);
  EXPECT_EQ(c.cbTextPointer, 4);
  EXPECT_EQ(c.cbDataPointer, 4);
  EXPECT_EQ(c.cbRegister, 4);
  EXPECT_EQ(c.cb64bitReg, 8);
  EXPECT_EQ(c.alignment, 3);
  EXPECT_EQ(c.fpc, 3);
  EXPECT_EQ(c.stackalign, 4);
  EXPECT_EQ(c.PcRegNo, 777);
  EXPECT_EQ(c.SpRegNo, 555);
  EXPECT_EQ(c.fClearFp, 0);
  EXPECT_EQ(c.fIntegerOffsets, 0);
  EXPECT_EQ(c.fResumeWithPc, 1);
  EXPECT_EQ(c.fSetBitHigh, 1);
  EXPECT_EQ(c.fIntBasedSet, 0);
  char* name = nullptr;
  EXPECT_EQ(rig->CPU_GetChipName(0, &name, nullptr), 1);
  EXPECT_STREQ(name, "arm64");
  gen_hook_free(name);
  EXPECT_EQ(rig->CPU_SavePcFp(), 1);
  EXPECT_EQ(rig->CPU_ConvertAssembly(ConvertAssemblyInput(), nullptr), 0);
  EXPECT_EQ(rig->cpuIdForDisassembler(42), 42u);
}

}  // namespace
