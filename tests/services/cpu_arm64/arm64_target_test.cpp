// The AArch64 layer in process on the scripted target and decoder: register
// enumerations, target constants, the three architecture switches and what
// each changes, register value conversions on both byte orders, the CPU
// mode queries, the register save slots of a frame, and the instruction
// classification with the tool chain's stubs (including big-endian stub
// words).
#include <gtest/gtest.h>

#include "child.h"
#include "fake_target.h"
#include "svc_cpu_arm64.h"

using fake::A;
using fake::U;

namespace {

// The switches are process-wide: every test starts from the defaults and
// leaves them so.
struct Arm64Layer : ::testing::Test {
  void SetUp() override { reset(); }
  // Restores the defaults after the test too, because other tests in the same process read the
  // same switch table.
  void TearDown() override { reset(); }
  // Writes the table directly instead of going through ExchangeAttrs, so a test that sets a switch
  // by index is undone as well. Two switches default to off and arm64EABICLPCs to on; these must
  // agree with the defaults that an exchange without arguments produces.
  static void reset() {
    arm64SwitchValues[arm64LinuxTargetSupport] = 0;
    arm64SwitchValues[arm64NoVregSaveFull] = 0;
    arm64SwitchValues[arm64EABICLPCs] = 1;
  }
  // GoogleTest builds a new fixture object for each test, so registers, memory, procedures and
  // decoded instructions scripted here do not carry over. The switch table lives outside the rig,
  // which is why it needs reset().
  fake::Rig<ARM64Service_Server> rig;
};

// ---- Register enumerations ---------------------------------------------------

TEST(Arm64Registers, DisassemblerEnumerationToRegisterWords) {
  // Each pair is an enumeration value and the register word it maps to. X registers take two words
  // each, so 29 gives 58; V registers take four words each starting at 64, so 33 gives 64 + 4 * 1
  // = 68. The values 80-111 repeat the X mapping, and the ranges starting at 112, 144, 176 and 208
  // repeat the V mapping, so 209 gives 68 as well.
  const std::pair<uint32_t, uint32_t> rows[] = {
      {0, 0},    {29, 58},  {30, 60},   {31, 62},   {80, 0},    {111, 62},  {32, 64},  {63, 188},
      {112, 64}, {143, 188}, {144, 64}, {175, 188}, {176, 64},  {207, 188}, {208, 64}, {239, 188},
      {33, 68},  {209, 68},
  };
  for (const auto& r : rows) EXPECT_EQ(ar_to_mf(r.first), r.second) << r.first;
}

TEST(Arm64Registers, UnknownEnumerationIsFatal) {
  // 64 and 79 are the two ends of the gap between the ranges 32-63 and 80-111, and 240 is the
  // first value past the last range.
  for (uint32_t e : {64u, 79u, 240u, 1000u}) {
    // The call ends the process, so it runs in a child, and the exit code and the printed text are
    // checked from outside.
    auto r = fake::fatal_in_child([e] { ar_to_mf(e); });
    EXPECT_EQ(r.exit_code, 4) << e << ": " << r.both;
    EXPECT_NE(r.both.find("dis bug: notify implementor:\n bad enum value in ar_to_mf"), std::string::npos)
        << e << ": " << r.both;
  }
}

// ---- Target constants --------------------------------------------------------

TEST_F(Arm64Layer, InitCpuKeepsTheGenericValuesItDoesNotOverride) {
  rig->cpuType = 0x50;
  rig->cpuEndian = 1;
  // Starts in the opposite mode, so that finding 64-bit mode afterwards proves that CPU_InitCpu
  // switched it.
  gadr_set_mode(GADR_MODE_32BIT);
  CpuRecord c = {};
  uint32_t clear = 0;
  rig->CPU_InitCpu(&c, &clear);
  EXPECT_EQ(gadr_get_mode(), GADR_MODE_64BIT);
  // The AArch64 values.
  EXPECT_EQ(c.instBp, 0xD4400000u);
  EXPECT_EQ(c.cbBp, 4);
  EXPECT_EQ(c.InstUnits, 4);
  EXPECT_EQ(c.InstLen, 4);
  EXPECT_EQ(c.instNil, 0u);
  EXPECT_EQ(c.stackalign, 16);
  EXPECT_EQ(c.cbLong, 8);
  EXPECT_EQ(c.cbDataPointer, 8);
  EXPECT_EQ(c.cbTextPointer, 8);
  EXPECT_EQ(c.cbAddress, 8);
  EXPECT_EQ(c.cbRegister, 8);
  // The pc follows the register words: 32 X-sized registers fill words 0-63 and 32 V registers
  // fill 64-191. By the same numbering 62 is 2 * 31 for SP and 58 is 2 * 29 for X29.
  EXPECT_EQ(c.PcRegNo, 192);
  EXPECT_EQ(c.SpRegNo, 62);
  EXPECT_EQ(c.FpRegNo, 58);
  EXPECT_EQ(c.ApRegNo, 58);
  EXPECT_EQ(c.fApIsFp, 1);
  // The generic ones underneath.
  EXPECT_EQ(c.family, 0x50);
  // Taken from the cpuEndian set on the server above, as family is taken from cpuType; both must
  // be set before CPU_InitCpu runs.
  EXPECT_EQ(c.bigEndian, 1);
  EXPECT_EQ(c.cbChar, 1);
  EXPECT_EQ(c.cbShort, 2);
  EXPECT_EQ(c.cbInt, 4);
  EXPECT_EQ(c.cbLongLong, 8);
  EXPECT_EQ(c.cbFloat, 4);
  EXPECT_EQ(c.cbDouble, 8);
  EXPECT_EQ(c.cbLDouble, 8);
  EXPECT_EQ(c.cb64bitReg, 8);
  EXPECT_EQ(c.alignment, 3);
  EXPECT_EQ(c.fpc, 3);
  EXPECT_EQ(c.fResumeWithPc, 1);
  EXPECT_EQ(c.fSetBitHigh, 1);
  EXPECT_EQ(c.fClearFp, 0);
  EXPECT_EQ(c.fIntegerOffsets, 0);
  EXPECT_EQ(c.fIntBasedSet, 0);
  EXPECT_EQ(rig->CPU_InstLenFAdr(A(0x1234)), 4);
  // Word 60 is 2 * 30, the low word of X30, the link register.
  EXPECT_EQ(rig->returnAddressRegister, 60u);
}

TEST_F(Arm64Layer, SetCpuInfoLooksForTheDtraceGlobal) {
  rig.target.dtrace = 0x4000;
  uint32_t t = 9, minor = 9, series = 9, coproc = 9;
  EXPECT_EQ(rig->CPU_SetCpuInfo(0, 0, 0, 0, &t, &minor, &series, &coproc), 1);
  EXPECT_EQ(rig->dtraceEnabled, 1);
  EXPECT_EQ(rig.target.count("AdrFGlobal __dtrace_enabled"), 1u);
  // With the global gone, the second call must bring the flag back from 1 to 0, so the lookup is
  // repeated on each call and not remembered.
  rig.target.dtrace = fake::kNone;
  EXPECT_EQ(rig->CPU_SetCpuInfo(0, 0, 0, 0, &t, &minor, &series, &coproc), 1);
  EXPECT_EQ(rig->dtraceEnabled, 0);
}

// ---- Switches ------------------------------------------------------------------

// Runs the debugger's attribute exchange with the given CPU_SERVICE_ARGS.
void exchange(ARM64Service_Server* s, const char* args) {
  ExchangeAttrsInput in;
  // A null args leaves the attribute out altogether, which is a different input from an empty
  // string. The exchange still runs and puts the switches back to their defaults.
  if (args) in.debuggerAttrs.add("CPU_SERVICE_ARGS", args);
  ExchangeAttrsOutput out;
  s->ExchangeAttrs(&in, &out);
}

TEST_F(Arm64Layer, SwitchTableAndItsSources) {
  const char* const* names = nullptr;
  uint8_t* values = nullptr;
  int count = 0;
  ASSERT_EQ(rig->CPU_GetSwitches(&names, &values, &count), 1);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(names[0], "arm64LinuxTargetSupport");
  EXPECT_STREQ(names[1], "arm64NoVregSaveFull");
  EXPECT_STREQ(names[2], "arm64EABICLPCs");
  exchange(rig.c.server, nullptr);
  // Packs the three switches into decimal digits in table order, so one comparison covers them
  // all: 1 means that just the third is on, 110 the first two, 11 the last two. The values pointer
  // is fetched once and keeps showing the live table after later exchanges.
  EXPECT_EQ(values[0] * 100 + values[1] * 10 + values[2], 1);
  // -X turns a switch on and -Z turns it off; the third needs -Z because it is on by default.
  exchange(rig.c.server, "-Xarm64LinuxTargetSupport -Xarm64NoVregSaveFull -Zarm64EABICLPCs");
  EXPECT_EQ(values[0] * 100 + values[1] * 10 + values[2], 110);
  // Each exchange starts again from the defaults.
  exchange(rig.c.server, "-Xarm64NoVregSaveFull");
  EXPECT_EQ(values[0] * 100 + values[1] * 10 + values[2], 11);
}

TEST_F(Arm64Layer, ExchangeAttrsAnswersTheCallAdjustmentFlag) {
  // The null entry stands for a debugger that does not send the attribute. It must give the same
  // answer as "0": the flag is left out of the reply, not sent with the value 0.
  for (const char* value : std::initializer_list<const char*>{"1", "0", nullptr}) {
    ExchangeAttrsInput in;
    if (value) in.debuggerAttrs.add("NO_RET_PC_ADJUST_FOR_CLPC", value);
    ExchangeAttrsOutput out;
    rig->ExchangeAttrs(&in, &out);
    uint8_t flag = 0;
    const bool present = out.cpuServiceAttrs.getFlag("CALL_ADR_ADJ_CAN_LEAVE_PROC", &flag) != 0;
    const bool set = value && value[0] == '1';
    EXPECT_EQ(present, set) << (value ? value : "absent");
    if (set) {
      EXPECT_EQ(flag, 1);
    }
  }
}

// V8 and V9 saved (FSM bits 8 and 9) after X29 and X30.
uint64_t v9MinusV8(ARM64Service_Server* s) {
  const uint32_t rsm = 0x60000000u, fsm = (1u << 8) | (1u << 9);
  // Both calls use the same base and masks, so everything in front of V8 cancels out and the
  // difference is the size of one vector slot: 16 bytes for a full slot, 8 for a narrow one.
  return s->saveSlotOffset(64 + 4 * 9, 0, rsm, fsm, 0) - s->saveSlotOffset(64 + 4 * 8, 0, rsm, fsm, 0);
}

TEST_F(Arm64Layer, NoVregSaveFullShrinksTheVectorSlots) {
  exchange(rig.c.server, nullptr);
  EXPECT_EQ(v9MinusV8(rig.c.server), 16u);
  exchange(rig.c.server, "-Xarm64NoVregSaveFull");
  EXPECT_EQ(v9MinusV8(rig.c.server), 8u);
  // ... and so the address DoRegChipSpecific gives for V9.
  rig.target.proc(0x1000, 0x1100, "f").debug = true;
  DoRegChipSpecificInput in;
  DoRegChipSpecificOutput out;
  in.hasInfo = 1;
  in.RSM = 0x60000000u;
  in.FRSM = (1u << 8) | (1u << 9);
  in.FRAME_SIZE = 0x40;
  // The offset is negative but the field is unsigned 32-bit, so -0x40 is stored wrapped as
  // 0xFFFFFFC0.
  in.RSO = uint32_t(-0x40);
  in.regNum = 64 + 4 * 9;
  // The pc must fall inside procedure f, set up above as 0x1000 to 0x1100.
  in.current.pc = A(0x1010);
  in.current.sp = A(0x8000);
  ASSERT_EQ(rig->CPU_DoRegChipSpecific(in, &out), 1);
  const uint64_t narrow = U(out.adrRet);
  exchange(rig.c.server, nullptr);
  ASSERT_EQ(rig->CPU_DoRegChipSpecific(in, &out), 1);
  // V8 lies in front of V9, so widening its slot from 8 to 16 bytes moves V9 up by 8. X29 and X30
  // take 16 bytes together, so aligning the vector block adds no padding that would change this
  // difference.
  EXPECT_EQ(U(out.adrRet), narrow + 8);
}

TEST_F(Arm64Layer, EabiClpcsRecognisesFloatAggregatesInReturns) {
  const char* fourFloats =
      "{\"size\":16,\"bt\":12,\"members\":[{\"size\":4,\"offset\":0,\"bt\":10},{\"size\":4,\"offset\":4,\"bt\":10},"
      "{\"size\":4,\"offset\":8,\"bt\":10},{\"size\":4,\"offset\":12,\"bt\":10}]}";
  ProcInfoRecord proc;
  proc.procAdr = A(0x1000);
  RegisterList regs;
  uint32_t maxSize = 0;
  exchange(rig.c.server, nullptr);
  ASSERT_EQ(rig->CPU_GetStructReturnRegs(&proc, fourFloats, &regs, &maxSize), 1);
  ASSERT_EQ(regs.count, 4u);
  // Each float member gets a V register of its own, named by its first word: 64, 68, 72 and 76 for
  // V0 to V3.
  for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(regs.list[i].regnum, 64 + 4 * i) << i;
  EXPECT_EQ(maxSize, 16u);
  exchange(rig.c.server, "-Zarm64EABICLPCs");
  ASSERT_EQ(rig->CPU_GetStructReturnRegs(&proc, fourFloats, &regs, &maxSize), 1);
  // With the switch off the call still succeeds, but an empty list and size 0 say that no
  // registers carry the structure.
  EXPECT_EQ(regs.count, 0u);
  EXPECT_EQ(maxSize, 0u);
}

TEST_F(Arm64Layer, LinuxTargetSupportChangesNothingHere) {
  // Registered and settable, read by no operation: the same frame and
  // classification answers either way.
  rig.target.proc(0x1000, 0x1100, "f");
  // Words 60, 58 and 62 are X30, X29 and SP, which the frame step in the lambda below can draw on.
  rig.target.reg64(60, 0x2040);
  rig.target.reg64(58, 0x8100);
  rig.target.reg64(62, 0x8000);
  rig.code.add({0x1000, 0x94000010, 30, 2, 20, 0x1040});
  rig.code.install();
  // Joins the frame result, the call classification and the vector slot size into one string, so a
  // change in any of them shows up in a single comparison.
  auto answers = [&] {
    CntxRecord c;
    c.pc = A(0x1000);
    c.sp = A(0x8000);
    int r = rig->CPU_NextFrame(&c);
    return std::to_string(r) + " " + std::to_string(U(c.pc)) + " " + std::to_string(U(c.sp)) + " " +
           std::to_string(U(c.fp)) + " " + std::to_string(rig->CPU_FAtCall(A(0x1000))) + " " +
           std::to_string(v9MinusV8(rig.c.server));
  };
  exchange(rig.c.server, nullptr);
  const std::string off = answers();
  exchange(rig.c.server, "-Xarm64LinuxTargetSupport");
  // Confirms that the switch really took effect; without this the equal answers would prove
  // nothing.
  EXPECT_EQ(arm64SwitchValues[arm64LinuxTargetSupport], 1);
  EXPECT_EQ(answers(), off);
}

// ---- Register save slots -------------------------------------------------------

TEST_F(Arm64Layer, SaveSlotOffsets) {
  const uint32_t v8 = 64 + 4 * 8, v9 = 64 + 4 * 9;
  // Slots are counted from 0x100 + 0x10 = 0x110, with X29 and X30 first and 8 bytes for each saved
  // X register. For V0 with RSM 0x60000001, three X slots end at 0x128, which rounds up to 0x130;
  // big-endian adds 8 and gives 0x138. A result of 0 means that the register has no slot.
  struct Row {
    const char* what;
    uint16_t reg;
    uint32_t rsm, fsm;
    bool bigEndian, narrow;
    uint64_t want;  // with base 0x100 and extra 0x10
  } rows[] = {
      {"X30 alone is the first slot", 60, 0x40000000u, 0, false, false, 0x110},
      {"X29 before X30", 60, 0x60000000u, 0, false, false, 0x118},
      {"X0 after X29 and X30", 0, 0x60000001u, 0, false, false, 0x120},
      {"X19 after X0", 38, 0x60080001u, 0, false, false, 0x128},
      {"SP after X0-X28", 62, 0x60080001u, 0, false, false, 0x130},
      {"V0 rounded up to 16 after three X slots", 64, 0x60000001u, 1, false, false, 0x130},
      {"big-endian: V0 8 bytes further", 64, 0x60000001u, 1, true, false, 0x138},
      {"big-endian with the offset already aligned", 64, 0x60000000u, 1, true, false, 0x128},
      {"RSM bit 31 adds a slot before the V block", 64, 0xE0000000u, 1, false, false, 0x130},
      {"V9 after V8, full slots", v9, 0x60000000u, 0x300, false, false, 0x130},
      {"V9 after V8, 8-byte slots", v9, 0x60000000u, 0x300, false, true, 0x128},
      {"8-byte slots are not aligned", v8, 0x60000001u, 0x100, false, true, 0x128},
      {"8-byte slots are not shifted on big-endian", v8, 0x60000001u, 0x100, true, true, 0x128},
      {"a V register with FSM 0", v8, 0x60000000u, 0, false, false, 0},
      {"a V register not saved", v8, 0x60000000u, 0x200, false, false, 0},
      {"an X register not saved", 40, 0x60000000u, 0, false, false, 0},
      {"the pc", 192, 0x60000000u, 0, false, false, 0},
  };
  for (const Row& r : rows) {
    // Byte order and slot width are both set for each row, because values left from the row before
    // would change the result.
    rig->cpuEndian = r.bigEndian ? 1 : 0;
    arm64SwitchValues[arm64NoVregSaveFull] = r.narrow ? 1 : 0;
    EXPECT_EQ(rig->saveSlotOffset(r.reg, 0x100, r.rsm, r.fsm, 0x10), r.want) << r.what;
  }
}

// ---- Register values -----------------------------------------------------------

uint32_t word_of(const CharBuffer& b, int i) {
  uint32_t w;
  // Copies the bytes instead of casting the pointer, so the buffer needs no particular alignment.
  // The word comes back in host byte order.
  std::memcpy(&w, b.buffer + 4 * i, 4);
  return w;
}

TEST_F(Arm64Layer, ValFRegOnBothByteOrders) {
  // Each word's value carries its own index, so the checks below can tell which register word
  // landed where. Word 64 + i holds 0x100 + i.
  for (uint32_t i = 0; i < 17; i++) rig.target.reg32(64 + i, 0x100 + i);
  rig.target.reg32(8, 0xA);
  rig.target.reg32(9, 0xB);
  CharBuffer v;
  // Big-endian, 8 bytes of a non-complex type: the words in register order.
  rig->cpuEndian = 1;
  // Words 8 and 9 are the two halves of X4. A result of 1 means that the service filled the
  // buffer, 0 leaves the conversion to the debugger and -100 is a failure.
  ASSERT_EQ(rig->CPU_ValFReg(8, 11, 8, 0, 0, 0, nullptr, &v, nullptr), 1);
  EXPECT_EQ(word_of(v, 0), 0xAu);
  EXPECT_EQ(word_of(v, 1), 0xBu);
  // A complex type (20, 24, 38) is converted by the debugger.
  for (int bt : {20, 24, 38}) EXPECT_EQ(rig->CPU_ValFReg(8, bt, 8, 0, 0, 0, nullptr, &v, nullptr), 0) << bt;
  // Little-endian 8 bytes likewise.
  rig->cpuEndian = 0;
  EXPECT_EQ(rig->CPU_ValFReg(8, 11, 8, 0, 0, 0, nullptr, &v, nullptr), 0);
  // 16 bytes of an X register are not a vector value.
  EXPECT_EQ(rig->CPU_ValFReg(8, 11, 16, 0, 0, 0, nullptr, &v, nullptr), 0);
  // 32 bytes from V0: words reversed.
  ASSERT_EQ(rig->CPU_ValFReg(64, 11, 32, 1, 0, 0, nullptr, &v, nullptr), 1);
  // 32 bytes cover V0 and V1 as one run of eight words, 64 to 71. The reversal goes across both
  // registers, so word 0 of the result is 0x107, from the end of V1.
  for (int i = 0; i < 8; i++) EXPECT_EQ(word_of(v, i), 0x100u + 7 - i) << i;
  // Big-endian 16 bytes of a V register: still reversed (only cb <= 8 keeps order).
  rig->cpuEndian = 1;
  ASSERT_EQ(rig->CPU_ValFReg(64, 11, 16, 1, 0, 0, nullptr, &v, nullptr), 1);
  EXPECT_EQ(word_of(v, 0), 0x103u);
  EXPECT_EQ(word_of(v, 3), 0x100u);
  rig->cpuEndian = 0;
  // More than the 64-byte buffer, and a word that cannot be read.
  EXPECT_EQ(rig->CPU_ValFReg(64, 11, 68, 1, 0, 0, nullptr, &v, nullptr), -100);
  EXPECT_EQ(rig->CPU_ValFReg(188, 11, 16, 1, 0, 0, nullptr, &v, nullptr), -100);  // words 189-191 unset
}

// Fills a buffer with words from the start, in the order given. The list must fit the 64-byte
// buffer, so at most 16 words.
CharBuffer words(std::initializer_list<uint32_t> w) {
  CharBuffer b;
  int i = 0;
  for (uint32_t x : w) std::memcpy(b.buffer + 4 * i++, &x, 4);
  return b;
}

TEST_F(Arm64Layer, StoreRegRows) {
  // puts lists the register writes expected, as word and value in order. For a value shorter than
  // a word the bytes move to the top of the second word: 0xAB << 24 is 0xAB000000 and 0x1234 << 16
  // is 0x12340000, both going to word 9, the upper half of X4.
  struct Row {
    const char* what;
    uint16_t reg;
    int32_t cb;
    uint8_t fUser1;
    std::vector<uint32_t> in;
    int want;
    std::vector<std::pair<uint32_t, uint32_t>> puts;
  } rows[] = {
      {"8 bytes: words in order", 8, 8, 0, {1, 2}, 1, {{8, 1}, {9, 2}}},
      {"16 bytes of V1: words reversed", 68, 16, 0, {1, 2, 3, 4}, 1, {{68, 4}, {69, 3}, {70, 2}, {71, 1}}},
      {"4 bytes without fUser1: the debugger stores", 8, 4, 0, {5}, 0, {}},
      {"4 bytes with fUser1: the second word", 8, 4, 1, {5}, 1, {{9, 5}}},
      {"1 byte with fUser1: shifted to the top", 8, 1, 1, {0xAB}, 1, {{9, 0xAB000000u}}},
      {"2 bytes with fUser1: shifted by 16", 8, 2, 1, {0x1234}, 1, {{9, 0x12340000u}}},
      {"6 bytes with fUser1: both words", 8, 6, 1, {7, 8}, 1, {{8, 7}, {9, 8}}},
      {"16 bytes of an X register with fUser1: the debugger stores", 8, 16, 1, {1, 2, 3, 4}, 0, {}},
      {"16 bytes of X0 with fUser1: nothing below word 0", 0, 16, 1, {1, 2, 3, 4}, 0, {}},
      {"16 bytes of V31: its four words", 188, 16, 0, {1, 2, 3, 4}, 1, {{188, 4}, {189, 3}, {190, 2}, {191, 1}}},
      {"32 bytes from V31 would run into the pc: refused", 188, 32, 0, {1, 2, 3, 4, 5, 6, 7, 8}, -100, {}},
      {"32 bytes from V30: V30 and V31", 184, 32, 0, {1, 2, 3, 4, 5, 6, 7, 8}, 1,
       {{184, 8}, {185, 7}, {186, 6}, {187, 5}, {188, 4}, {189, 3}, {190, 2}, {191, 1}}},
  };
  for (const Row& r : rows) {
    // The target keeps adding to this list, so it is cleared for each row.
    rig.target.puts.clear();
    CharBuffer b;
    for (size_t i = 0; i < r.in.size(); i++) std::memcpy(b.buffer + 4 * i, &r.in[i], 4);
    EXPECT_EQ(rig->CPU_StoreReg(r.reg, 11, r.cb, 0, 0, r.fUser1, b), r.want) << r.what;
    // Also checked where the store is declined or refused: the list must be empty, so nothing may
    // be written before the decision is made.
    EXPECT_EQ(rig.target.puts, r.puts) << r.what;
  }
  // Makes register writes fail, to check that both the plain 8-byte path and the fUser1 path
  // report the failure as -100.
  rig.target.putFails = true;
  EXPECT_EQ(rig->CPU_StoreReg(8, 11, 8, 0, 0, 0, words({1, 2})), -100);
  EXPECT_EQ(rig->CPU_StoreReg(8, 11, 4, 0, 0, 1, words({1})), -100);
  EXPECT_EQ(rig->CPU_ConvertBeforeStore(11, 8, 0), 0);
}

TEST_F(Arm64Layer, OffsetRegisterNumberRows) {
  // With regSize 16, word 68 and delta 1 give 68 + 4 = 72, a whole V register on, while a
  // deltaBytes of 8 gives 68 + 8 / 4 = 70. With regSize 8 the same start moves by delta alone, to
  // 69. From X word 4, 8 bytes give 6, but with 0 or -8 bytes the delta decides and gives 5.
  struct Row {
    uint16_t reg;
    int32_t delta, regSize, deltaBytes;
    uint16_t want;
  } rows[] = {
      {68, 1, 16, 0, 72},   {68, 1, 16, 8, 70},   {68, -1, 16, 0, 64},  {68, 1, 8, 0, 69},
      {68, 1, 8, 8, 69},    {4, 1, 8, 4, 5},      {4, 1, 8, 8, 6},      {4, 3, 4, 8, 7},
      {4, 1, 8, 0, 5},      {4, 1, 8, -8, 5},     {200, 1, 16, 8, 201}, {68, 1, 16, 6, 69},
  };
  for (const Row& r : rows) {
    uint16_t out = 0;
    // The request reports success for each row, including word 200, which lies past the V
    // registers.
    EXPECT_EQ(rig->CPU_OffsetRegisterNumber(r.reg, r.delta, r.regSize, 0, 0, nullptr, r.deltaBytes, 0, &out), 1);
    EXPECT_EQ(out, r.want) << r.reg << " " << r.delta << " " << r.regSize << " " << r.deltaBytes;
  }
}

// ---- CPU mode ---------------------------------------------------------------------

TEST_F(Arm64Layer, CpuModeAndMmuByExceptionLevel) {
  // Starts with quiet off, so that the restored value 0 can be told apart from the 1 set during
  // the read.
  rig.target.quiet = 0;
  uint32_t mode = 0;
  uint8_t user = 9;
  rig.target.reg32(194, 0x3C0);
  ASSERT_EQ(rig->CPU_GetCpuMode(&mode, &user), 1);
  EXPECT_EQ(mode, 0x3C0u);
  // 0x3C0 has bits 2 and 3 clear, which is exception level 0, hence user mode.
  EXPECT_EQ(user, 1);
  // Quiet for the read, the previous setting back afterwards.
  EXPECT_EQ(rig.target.quietSettings, (std::vector<uint8_t>{1, 0}));
  rig.target.regs.clear();
  user = 9;
  EXPECT_EQ(rig->CPU_GetCpuMode(&mode, &user), 0);
  // On a failed read the output keeps the 9 put there before the call, so callers must look at the
  // return value first.
  EXPECT_EQ(user, 9);
  EXPECT_EQ(rig->CPU_IsMMUEnabled(), -100);

  // Bits 2 and 3 of the state word hold the exception level and select which control register is
  // read. Levels 0 and 1 share word 4406; level 2 uses 4408 and level 3 uses 4410.
  struct Row {
    uint32_t pstate;
    uint32_t sctlrWord;
  } rows[] = {{0x0, 4406}, {0x4, 4406}, {0x8, 4408}, {0xC, 4410}};
  for (const Row& r : rows) {
    rig.target.regs.clear();
    rig.target.reg32(194, r.pstate);
    EXPECT_EQ(rig->CPU_IsMMUEnabled(), -100) << r.pstate;  // the control register cannot be read
    rig.target.reg32(r.sctlrWord, 0x30D0199);
    EXPECT_EQ(rig->CPU_IsMMUEnabled(), 1) << r.pstate;
    // This value differs from the one before just in bit 0, the MMU enable bit, so that bit alone
    // decides the answer.
    rig.target.reg32(r.sctlrWord, 0x30D0198);
    EXPECT_EQ(rig->CPU_IsMMUEnabled(), 0) << r.pstate;
  }
}

// ---- Classification ------------------------------------------------------------------

constexpr uint64_t kK = 0x1000, kKEnd = 0x1100;

TEST_F(Arm64Layer, RegisterBranchesAndReturns) {
  rig.target.proc(kK, kKEnd, "k");
  rig.target.proc(0x2000, 0x2100, "other");
  rig.code.add({0x1000, 0xD61F0200, 72, 1, 20, 0});       // br x16, but kind 72
  rig.code.add({0x1004, 0xD61F0200, 70, 1, 20, 0});       // br x16
  rig.code.add({0x1008, 0xD69F03E0, 71, 5, 20, 0});       // kind 71 with the return flag
  rig.code.add({0x100c, 0xD65F03C0, 70, 5, 20, 0});       // ret
  // The immediate 0x3FC counts 4-byte units: 0x1010 + 0xFF0 = 0x2000, the start of the other
  // procedure. Leaving k by a plain branch is what makes this a tail call.
  rig.code.add({0x1010, 0x14000000 | 0x3FC, 29, 1, 20, 0x2000});  // b other
  rig.code.install();
  // The kind is not enough by itself: for kind 70 the instruction word separates br, giving 1,
  // from blr, giving 0, while kind 72 gives 2 for the same br word.
  EXPECT_EQ(rig->classifyRegisterBranch(72, 0xD61F0200), 2);
  EXPECT_EQ(rig->classifyRegisterBranch(70, 0xD61F0200), 1);
  EXPECT_EQ(rig->classifyRegisterBranch(70, 0xD63F0200), 0);  // blr
  // Kind 72: the generic test decides (a branch without a target: no call).
  EXPECT_EQ(rig->CPU_FAtCall(A(0x1000)), 0);
  EXPECT_EQ(rig->CPU_FAtTailCall(A(0x1000)), 0);
  // A br through a register counts as a call and as a tail call at once.
  EXPECT_EQ(rig->CPU_FAtCall(A(0x1004)), 1);
  EXPECT_EQ(rig->CPU_FAtTailCall(A(0x1004)), 1);
  EXPECT_EQ(rig->CPU_FAtTailCall(A(0x1010)), 1);
  // The return flag does not make kind 71 a return; the ret at 0x100c has the same flag with kind
  // 70, and the br at 0x1004 has kind 70 without the flag.
  EXPECT_EQ(rig->CPU_FAtReturn(A(0x1008)), 0);
  EXPECT_EQ(rig->CPU_FAtReturn(A(0x100c)), 1);
  EXPECT_EQ(rig->CPU_FAtReturn(A(0x1004)), 0);
  // No instruction is scripted at 0x1040, so decoding fails and all three queries pass on -100
  // instead of answering no.
  EXPECT_EQ(rig->CPU_FAtReturn(A(0x1040)), -100);
  EXPECT_EQ(rig->CPU_FAtTailCall(A(0x1040)), -100);
  EXPECT_EQ(rig->CPU_FAtCall(A(0x1040)), -100);
}

TEST_F(Arm64Layer, UnsafeInstructionAfterSystemCall) {
  rig.code.add(0x1000, 0xD4000001, 80);  // svc #0
  rig.code.add(0x1004, 0xD4000021, 80);  // svc #1
  rig.code.install();
  // The check looks at the instruction 4 bytes before the address. At 0x1004 that is svc #0 and
  // the answer is 1; at 0x1008 it is svc #1, so the immediate matters and not just the kind.
  EXPECT_EQ(rig->CPU_FUnsafeInstToMakeProcCall(A(0x1004), 0, 0), 1);
  EXPECT_EQ(rig->CPU_FUnsafeInstToMakeProcCall(A(0x1008), 0, 0), 0);
  EXPECT_EQ(rig->CPU_FUnsafeInstToMakeProcCall(A(0x2000), 0, 0), 0);  // nothing decodes before it
  // Address 0 has no instruction before it, and stepping back 4 bytes would wrap around.
  EXPECT_EQ(rig->CPU_FUnsafeInstToMakeProcCall(A(0), 0, 0), 0);
  EXPECT_EQ(rig->CPU_FUnsafeInstToMakeProcCall(gadr_invalid(), 0, 0), 0);
}

// Branches from k to the stubs.
constexpr uint64_t kPatch16 = 0x3000, kPatch40 = 0x3100, kPatch24 = 0x3200, kThunk = 0x3300, kInd = 0x3400,
                   kInd99 = 0x3500;

// Adds one branch in k for each kind of stub, so a test picks a stub by the number of its branch.
// Procedure names, sizes and the use text tell the service which kind of stub it has reached.
struct Arm64Stubs : Arm64Layer {
  void SetUp() override {
    // The override hides the base version, so it must be called here or the switches would not be
    // reset.
    Arm64Layer::SetUp();
    rig.target.proc(kK, kKEnd, "k");
    // The size selects how the destination is found: 16 bytes hold it as a 64-bit value at offset
    // 8, 40 bytes at offset 32, and 24 bytes build it with move instructions ending in a br.
    rig.target.proc(kPatch16, kPatch16 + 16, "__vekcallpatch_a");
    rig.target.proc(kPatch40, kPatch40 + 40, "__vekcallpatch_b");
    rig.target.proc(kPatch24, kPatch24 + 24, "__vekcallpatch_c");
    rig.target.proc(kThunk, kThunk + 8, "T").use = "virtual function thunk to x";
    rig.target.proc(kInd, kInd + 8, "__vekcallpatch_0123456789abcde__vek_call_indirect_x17");
    rig.target.proc(kInd99, kInd99 + 8, "__vek_call_indirect_x99");
    uint64_t a = kK;
    // The list order fixes the numbers passed to safe(): 0 to 2 are the call patches, 3 the thunk,
    // 4 and 5 the indirect-call stubs. The register branch added after the loop is number 6, at
    // 0x1018.
    for (uint64_t t : {kPatch16, kPatch40, kPatch24, kThunk, kInd, kInd99}) {
      rig.code.add({a, 0x14000000, 29, 1, 20, t});
      a += 4;
    }
    rig.code.add({a, 0xD61F0220, 70, 1, 20, 0});  // br x17: no target
    rig.code.install();
  }
  // FSafeInst of the branch number i of k, in the range (lo, hi).
  int safe(int i, uint64_t lo, uint64_t hi) {
    dest = A(0);
    // 7 is neither of the two answers expected, so a call that leaves the output alone is noticed.
    indirect = 7;
    return rig->CPU_FSafeInst(A(kK + 4 * uint64_t(i)), A(lo), A(hi), 0, &dest, &indirect);
  }
  GAdr dest;
  uint32_t indirect = 7;
};

TEST_F(Arm64Stubs, CallPatchDestinationsAreReadFromTheTextSpace) {
  rig.target.put64(kPatch16 + 8, 0x5000);
  rig.target.put64(kPatch40 + 32, 0x5100);
  EXPECT_EQ(safe(0, 0x4fff, 0x5001), 1);
  EXPECT_EQ(U(dest), 0x5000u);
  EXPECT_EQ(indirect, 0u);
  EXPECT_EQ(safe(0, 0x5000, 0x6000), 0);  // exclusive bounds on the destination
  EXPECT_EQ(safe(1, 0x5000, 0x6000), 1);
  EXPECT_EQ(U(dest), 0x5100u);
  // Two calls for this stub give two reads, so the destination is fetched from memory each time
  // and not cached.
  EXPECT_EQ(rig.target.count("GetUint64 " + std::to_string(kPatch16 + 8) + " 32"), 2u);
  EXPECT_EQ(rig.target.count("GetUint64 " + std::to_string(kPatch40 + 32) + " 32"), 1u);
}

TEST_F(Arm64Stubs, BigEndianStubWordsAreSwapped) {
  rig->cpuEndian = 1;
  rig->hostEndian = 0;
  // The memory holds the big-endian image of the destinations.
  rig.target.put64(kPatch16 + 8, __builtin_bswap64(0x5000));
  rig.target.put64(kPatch40 + 32, __builtin_bswap64(0x5100));
  // mov x16, #0x0, lsl #48; movk #0x0, lsl #32; movk #0x40, lsl #16; movk #0x1234; br x16
  const uint32_t w[5] = {0xD2E00010, 0xF2C00010, 0xF2A00810, 0xF2824690, 0xD61F0200};
  // Instruction words are stored swapped as well, since they are read from target memory as data.
  // The immediates then combine to 0x40 << 16 | 0x1234 = 0x401234.
  for (int k = 0; k < 5; k++) rig.target.put32(kPatch24 + 4 * uint64_t(k), __builtin_bswap32(w[k]));
  EXPECT_EQ(safe(0, 0x4fff, 0x5001), 1);
  EXPECT_EQ(U(dest), 0x5000u);
  EXPECT_EQ(safe(1, 0x50ff, 0x5101), 1);
  EXPECT_EQ(U(dest), 0x5100u);
  EXPECT_EQ(safe(2, 0x401233, 0x401235), 1);
  EXPECT_EQ(U(dest), 0x401234u);
  // The word at offset 16 must be read too, because the built address counts only if that word is
  // the br.
  EXPECT_EQ(rig.target.count("GetUint32 " + std::to_string(kPatch24 + 16) + " 32"), 1u);
  // Same byte order on both sides: no swap.
  rig->hostEndian = 1;
  rig.target.put64(kPatch16 + 8, 0x5000);
  EXPECT_EQ(safe(0, 0x4fff, 0x5001), 1);
  EXPECT_EQ(U(dest), 0x5000u);
}

TEST_F(Arm64Stubs, TwentyFourByteStubWithoutBrKeepsTheStubAddress) {
  const uint32_t w[5] = {0xD2E00010, 0xF2C00010, 0xF2A00810, 0xF2824690, 0xD503201F};  // ... nop
  for (int k = 0; k < 5; k++) rig.target.put32(kPatch24 + 4 * uint64_t(k), w[k]);
  EXPECT_EQ(safe(2, kPatch24 - 1, kPatch24 + 1), 1);
  EXPECT_EQ(U(dest), kPatch24);
  // The moves still spell 0x401234, but without the br this is not taken as the destination, so a
  // range around it does not match.
  EXPECT_EQ(safe(2, 0x401233, 0x401235), 0);
  // With the BR the destination is the built address.
  rig.target.put32(kPatch24 + 16, 0xD61F0200);
  EXPECT_EQ(safe(2, 0x401233, 0x401235), 1);
  EXPECT_EQ(U(dest), 0x401234u);
}

TEST_F(Arm64Stubs, ThunksAndIndirectCallStubs) {
  // A thunk: destination unknown, the range test on the thunk itself.
  EXPECT_EQ(safe(3, kThunk - 1, kThunk + 1), 1);
  EXPECT_EQ(U(dest), kThunk);
  EXPECT_EQ(indirect, 0u);
  // An indirect-call stub entered from the current pc: X17's value.
  rig.target.currentPc = kK + 16;
  rig.target.reg64(34, 0x7000);
  // The range takes in nearly the whole address space and 0x7000 lies inside it, so the answer 0
  // does not come from the bounds.
  EXPECT_EQ(safe(4, 0, ~0ull - 1), 0);
  EXPECT_EQ(U(dest), 0x7000u);
  EXPECT_EQ(indirect, 0u);
  EXPECT_EQ(rig.target.count("GetReg64_Ind 34 0"), 1u);
  // The register cannot be read: destination unknown, an indirect jump.
  rig.target.regs.clear();
  rig.target.wide.clear();
  EXPECT_EQ(safe(4, 0, ~0ull - 1), 0);
  EXPECT_EQ(U(dest), fake::kNone);
  EXPECT_EQ(indirect, 1u);
  // Not entered from the current pc: no register is read.
  rig.target.reg64(34, 0x7000);
  rig.target.currentPc = 0x9999;
  // Drops the requests logged so far; otherwise the read made earlier in this test would be
  // counted below.
  rig.target.asked.clear();
  EXPECT_EQ(safe(4, 0, ~0ull - 1), 0);
  EXPECT_EQ(U(dest), fake::kNone);
  EXPECT_EQ(indirect, 1u);
  EXPECT_EQ(rig.target.count("GetReg64_Ind 34 0"), 0u);
  // x99 names no general register.
  rig.target.currentPc = kK + 20;
  // 198 is 2 * 99, the word that simply doubling the number in the name would give. The value
  // placed there must not turn up as the destination.
  rig.target.reg64(198, 0x7100);
  EXPECT_EQ(safe(5, 0, ~0ull - 1), 0);
  EXPECT_EQ(U(dest), fake::kNone);
  EXPECT_EQ(indirect, 1u);
  // A branch without a target.
  EXPECT_EQ(safe(6, 0, ~0ull - 1), 0);
  EXPECT_EQ(indirect, 1u);
  EXPECT_EQ(U(dest), fake::kNone);
  // Every stub keeps the debugger stepping; k does not.
  for (uint64_t s : {kPatch16, kPatch40, kPatch24, kThunk, kInd, kInd99})
    EXPECT_EQ(rig->CPU_FKeepStepping(A(s)), 1) << s;
  EXPECT_EQ(rig->CPU_FKeepStepping(A(kK)), 0);
  // 0x9000 belongs to no procedure set up here, and the answer is still a plain 0.
  EXPECT_EQ(rig->CPU_FKeepStepping(A(0x9000)), 0);
}

}  // namespace
