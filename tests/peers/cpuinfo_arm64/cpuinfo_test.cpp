// The AArch64 CpuInfo library as the CPU service uses it: the descriptor
// and exports, the queries, the record list, and the kinds, flags,
// conditions and targets of hand-checked encodings.
#include <cinttypes>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "child.h"
#include "cpuinfo_host.h"

using cpuinfo_test::Host;
using cpuinfo_test::Rec;

namespace {

Host& host() {
  static Host h;
  return h;
}

// Callbacks the tests register through the query entry.
std::map<uint64_t, std::string> g_symbols;
std::map<int, std::string> g_regNames;
std::set<int> g_regsAsked;

const char* symbol_cb(uint64_t address) {
  auto it = g_symbols.find(address);
  return it == g_symbols.end() ? nullptr : it->second.c_str();
}

const char* register_cb(uint64_t, int reg) {
  g_regsAsked.insert(reg);
  auto it = g_regNames.find(reg);
  return it == g_regNames.end() ? nullptr : it->second.c_str();
}

class CpuInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host().ok());
    g_symbols.clear();
    g_regNames.clear();
    g_regsAsked.clear();
    setCallbacks(false, false);
  }
  void TearDown() override { setCallbacks(false, false); }

  static void setCallbacks(bool symbols, bool registers) {
    auto q = host().query();
    ASSERT_EQ(q(3, symbols ? reinterpret_cast<uintptr_t>(&symbol_cb) : 0, 0, 0), 1);
    ASSERT_EQ(q(11, registers ? reinterpret_cast<uintptr_t>(&register_cb) : 0, 0, 0), 1);
  }

  static Rec one(uint32_t word, uint64_t address = 0x1000) {
    auto recs = host().decode(address, {word});
    EXPECT_EQ(recs.size(), 1u);
    return recs.empty() ? Rec() : recs[0];
  }
};

TEST_F(CpuInfo, DescriptorIsFilledAtItsOffsets) {
  const auto& d = host().desc();
  using cpuinfo_test::at;
  EXPECT_EQ(at<int32_t>(d.data(), 0), 7);
  EXPECT_EQ(at<int32_t>(d.data(), 4), 576);
  EXPECT_NE(at<uint64_t>(d.data(), 0x20), 0u);
  EXPECT_NE(at<uint64_t>(d.data(), 0x28), 0u);
  EXPECT_EQ(at<uint64_t>(d.data(), 0x48), Host::kSimSentinel);  // preset kept
  EXPECT_EQ(at<uint64_t>(d.data(), 0x78), ~uint64_t{0});       // mask kept
  const int32_t fetch = at<int32_t>(d.data(), 0x80);
  EXPECT_GT(fetch, 0);
  EXPECT_EQ(fetch % 4, 0);
  // The PC-register operation answers 192.
  auto pcReg = at<uint16_t (*)(void*, void*, void*)>(d.data(), 0x50);
  ASSERT_NE(pcReg, nullptr);
  EXPECT_EQ(pcReg(nullptr, nullptr, nullptr), 192);
  // Bytes the library does not own stay as the loader left them.
  for (size_t i = 0x30; i < 0x48; ++i) EXPECT_EQ(d[i], 0) << "offset " << i;
  for (size_t i = 0x58; i < 0x78; ++i) EXPECT_EQ(d[i], 0) << "offset " << i;
  for (size_t i = 0x84; i < Host::kDescSize; ++i) EXPECT_EQ(d[i], 0) << "offset " << i;
  for (size_t i = 8; i < 0x20; ++i) EXPECT_EQ(d[i], 0) << "offset " << i;
}

TEST_F(CpuInfo, ExportsOnlyInitializeCpuinfo) {
  EXPECT_NE(dlsym(host().handle(), "initialize_cpuinfo"), nullptr);
  for (const char* old : {"query", "disassemble", "get_relocation_str"})
    EXPECT_EQ(dlsym(host().handle(), old), nullptr) << old;
  auto r = vektest::run_program("/usr/bin/nm", {"nm", "-D", "--defined-only", CPUINFO_SO});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> names;
  size_t pos = 0;
  while (pos < r.out.size()) {
    size_t eol = r.out.find('\n', pos);
    if (eol == std::string::npos) eol = r.out.size();
    std::string line = r.out.substr(pos, eol - pos);
    pos = eol + 1;
    size_t sp = line.rfind(' ');
    if (sp != std::string::npos) names.push_back(line.substr(sp + 1));
  }
  EXPECT_EQ(names, std::vector<std::string>{"initialize_cpuinfo"});
}

TEST_F(CpuInfo, Queries) {
  auto q = host().query();
  int n = 0;
  EXPECT_EQ(q(2, reinterpret_cast<uintptr_t>(&n), 0, 0), 1);
  EXPECT_EQ(n, 4);
  n = 0;
  EXPECT_EQ(q(22, reinterpret_cast<uintptr_t>(&n), 0, 0), 1);
  EXPECT_EQ(n, 4);
  uint64_t err = 0;
  EXPECT_EQ(q(21, reinterpret_cast<uintptr_t>(&err), 0, 0), 1);
  EXPECT_NE(err, 0u);
  // Setters and callbacks the service sends all succeed.
  for (int code : {7, 8, 9, 10, 23, 24}) EXPECT_EQ(q(code, 0, 0, 0), 1) << code;
  EXPECT_EQ(q(7, 1, 0, 0), 1);  // big-endian data changes nothing below
  // Codes of older interface versions and unknown codes are refused.
  for (int code : {0, 1, 4, 5, 6, 12, 16, 17, 20, 25, 1000, -1})
    EXPECT_EQ(q(code, 0, 0, 0), 0) << code;
  EXPECT_EQ(q(2, 0, 0, 0), 0);  // no out pointer
  EXPECT_EQ(q(7, 0, 0, 0), 1);
}

TEST_F(CpuInfo, RecordListAndRequestFlags) {
  // fd 7b bf a9 = stp x29, x30, [sp, #-16]!, then mov x29, sp.
  const uint8_t bytes[] = {0xfd, 0x7b, 0xbf, 0xa9, 0xfd, 0x03, 0x00, 0x91, 0xc0, 0x03};
  auto recs = host().decodeBytes(0x400000, bytes, sizeof bytes);
  ASSERT_EQ(recs.size(), 2u);  // whole words only
  EXPECT_EQ(recs[0].address, 0x400000u);
  EXPECT_EQ(recs[1].address, 0x400004u);
  EXPECT_EQ(recs[0].opcstr, "a9bf7bfd");
  EXPECT_EQ(recs[0].text, "stp x29, x30, [sp, #-16]!");
  EXPECT_EQ(recs[1].opcstr, "910003fd");
  for (const Rec& r : recs) {
    EXPECT_EQ(r.length, 4);
    EXPECT_EQ(r.bits, 32);
    EXPECT_EQ(r.instFlags, 0u);
  }
  EXPECT_TRUE(host().decodeBytes(0, bytes, 3).empty());
  EXPECT_TRUE(host().decodeBytes(0, bytes, 0).empty());
  EXPECT_TRUE(host().decodeBytes(0, bytes, -4).empty());
  EXPECT_TRUE(host().decodeBytes(0, nullptr, 8).empty());

  // Without the text and branch requests only the classification remains.
  const uint8_t none[7] = {0, 0, 0, 0, 0, 0, 0};
  recs = host().decode(0x1000, {0x14000010, 0x94000010}, none);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_FALSE(recs[0].hasOpcstr);
  EXPECT_FALSE(recs[0].hasText);
  EXPECT_EQ(recs[0].isBranch, 0);
  EXPECT_EQ(recs[1].isCall, 0);
  EXPECT_EQ(recs[0].flags, 1);
  EXPECT_EQ(recs[1].flags, 2);
  EXPECT_EQ(recs[0].target, 0x1040u);

  // A long request is cut at 1024 words.
  std::vector<uint32_t> many(5000, 0xd503201f);
  EXPECT_EQ(host().decode(0, many).size(), 1024u);
}

struct Case {
  uint32_t word;
  const char* text;
  uint32_t kind;   // 0xFFFFFFFF: not one of the service's kinds
  uint8_t flags;
  uint32_t cond;
  uint8_t isBranch, isCall;
  uint64_t target;
};

constexpr uint32_t kOther = 0xFFFFFFFF;
const std::set<uint32_t> kServiceKinds = {20, 29, 38, 46, 61, 62, 67, 71, 72, 125, 137, 152};

// Encodings checked by hand against the A64 encoding tables; the address of
// every case is 0x1000.
const Case kCases[] = {
    {0x910003fd, "mov x29, sp", 20, 0, 0, 0, 0, 0},
    {0x910003bf, "mov sp, x29", 20, 0, 0, 0, 0, 0},
    {0x91004000, "add x0, x0, #16", 20, 0, 0, 0, 0, 0},
    {0x11000421, "add w1, w1, #1", 20, 0, 0, 0, 0, 0},
    {0xb1000400, "adds x0, x0, #1", kOther, 0, 0, 0, 0, 0},
    {0xd10043ff, "sub sp, sp, #16", 62, 0, 0, 0, 0, 0},
    {0xd14007ff, "sub sp, sp, #1, lsl #12", 62, 0, 0, 0, 0, 0},
    {0xcb2063ff, "sub sp, sp, x0", 62, 0, 0, 0, 0, 0},
    {0xcb020020, "sub x0, x1, x2", kOther, 0, 0, 0, 0, 0},
    {0xaa0103e0, "mov x0, x1", 46, 0, 0, 0, 0, 0},
    {0x2a0103e0, "mov w0, w1", 46, 0, 0, 0, 0, 0},
    {0xaa020020, "orr x0, x1, x2", kOther, 0, 0, 0, 0, 0},
    {0xf94007e0, "ldr x0, [sp, #8]", 38, 0, 0, 0, 0, 0},
    {0xb84107e0, "ldr w0, [sp], #16", 38, 0, 0, 0, 0, 0},
    {0xf8410fe0, "ldr x0, [sp, #16]!", 38, 0, 0, 0, 0, 0},
    {0x394003e0, "ldrb w0, [sp]", 38, 0, 0, 0, 0, 0},
    {0x79400020, "ldrh w0, [x1]", 38, 0, 0, 0, 0, 0},
    {0x39800020, "ldrsb x0, [x1]", kOther, 0, 0, 0, 0, 0},
    {0xfd4007e8, "ldr d8, [sp, #8]", 38, 0, 0, 0, 0, 0},
    {0x3dc003e0, "ldr q0, [sp]", 38, 0, 0, 0, 0, 0},
    {0xfc4107e8, "ldr d8, [sp], #16", 38, 0, 0, 0, 0, 0},
    {0xf85f83e0, "ldur x0, [sp, #-8]", kOther, 0, 0, 0, 0, 0},
    {0xf90007e0, "str x0, [sp, #8]", 61, 0, 0, 0, 0, 0},
    {0xf81f0fe0, "str x0, [sp, #-16]!", 61, 0, 0, 0, 0, 0},
    {0x390003e0, "strb w0, [sp]", 61, 0, 0, 0, 0, 0},
    {0x790003e0, "strh w0, [sp]", 61, 0, 0, 0, 0, 0},
    {0x3d8003e0, "str q0, [sp]", 61, 0, 0, 0, 0, 0},
    {0xfd0007e8, "str d8, [sp, #8]", 61, 0, 0, 0, 0, 0},
    {0xf81f83e0, "stur x0, [sp, #-8]", kOther, 0, 0, 0, 0, 0},
    {0xa8c17bfd, "ldp x29, x30, [sp], #16", 125, 0, 0, 0, 0, 0},
    {0x28c107e0, "ldp w0, w1, [sp], #8", 125, 0, 0, 0, 0, 0},
    {0x6d4127e8, "ldp d8, d9, [sp, #16]", 125, 0, 0, 0, 0, 0},
    {0xa9bf7bfd, "stp x29, x30, [sp, #-16]!", 152, 0, 0, 0, 0, 0},
    {0x6d0127e8, "stp d8, d9, [sp, #16]", 152, 0, 0, 0, 0, 0},
    {0xad0107e0, "stp q0, q1, [sp, #32]", 152, 0, 0, 0, 0, 0},
    {0xa80007e0, "stnp x0, x1, [sp]", kOther, 0, 0, 0, 0, 0},
    {0xd2800200, "mov x0, #16", 29, 0, 0, 0, 0, 0},
    {0xf2a00020, "movk x0, #1, lsl #16", 29, 0, 0, 0, 0, 0},
    {0x92800000, "mov x0, #-1", 29, 0, 0, 0, 0, 0},
    // Transfers.
    {0x14000010, "b 0x1040", kOther, 1, 20, 1, 0, 0x1040},
    {0x17ffffff, "b 0xffc", kOther, 1, 20, 1, 0, 0xffc},
    {0x94000010, "bl 0x1040", kOther, 2, 20, 0, 1, 0x1040},
    {0x97fffc00, "bl 0x0", kOther, 2, 20, 0, 1, 0x0},
    {0x54000041, "b.ne 0x1008", kOther, 1, 2, 1, 0, 0x1008},
    {0x54ffffe0, "b.eq 0xffc", kOther, 1, 1, 1, 0, 0xffc},
    {0x5400004e, "b.al 0x1008", kOther, 1, 20, 1, 0, 0x1008},
    {0xb4000040, "cbz x0, 0x1008", kOther, 1, 17, 1, 0, 0x1008},
    {0x35000040, "cbnz w0, 0x1008", kOther, 1, 18, 1, 0, 0x1008},
    {0x36080040, "tbz w0, #1, 0x1008", kOther, 1, 19, 1, 0, 0x1008},
    {0xb7f80040, "tbnz x0, #63, 0x1008", kOther, 1, 21, 1, 0, 0x1008},
    {0xd61f0200, "br x16", kOther, 1, 20, 1, 0, 0},
    {0xd71f0a11, "braa x16, x17", kOther, 1, 20, 1, 0, 0},
    {0xd63f0200, "blr x16", kOther, 2, 20, 0, 1, 0},
    {0xd73f0a11, "blraa x16, x17", kOther, 2, 20, 0, 1, 0},
    {0xd65f03c0, "ret", kOther, 5, 20, 1, 0, 0},
    {0xd65f0bff, "retaa", kOther, 5, 20, 1, 0, 0},
    {0xd69f03e0, "eret", 71, 5, 20, 1, 0, 0},
    {0xd69f0bff, "eretaa", 71, 5, 20, 1, 0, 0},
    // Addresses and extensions that are not transfers.
    {0x10000040, "adr x0, 0x1008", kOther, 0, 0, 0, 0, 0},
    {0x10ffffe0, "adr x0, 0xffc", kOther, 0, 0, 0, 0, 0},
    {0xb0000000, "adrp x0, 0x2000", kOther, 0, 0, 0, 0, 0},
    {0x58000040, "ldr x0, 0x1008", kOther, 0, 0, 0, 0, 0},
    {0xd503233f, "paciasp", kOther, 0, 0, 0, 0, 0},
    {0xd503245f, "bti c", kOther, 0, 0, 0, 0, 0},
    {0xf8200041, "ldadd x0, x1, [x2]", kOther, 0, 0, 0, 0, 0},
    {0x88e0fc41, "casal w0, w1, [x2]", kOther, 0, 0, 0, 0, 0},
    {0xf8bfc020, "ldapr x0, [x1]", kOther, 0, 0, 0, 0, 0},
    {0x2598e3e0, "ptrue p0.s", kOther, 0, 0, 0, 0, 0},
    {0xa540a000, "ld1w { z0.s }, p0/z, [x0]", kOther, 0, 0, 0, 0, 0},
    {0x4ea11c20, "mov v0.16b, v1.16b", kOther, 0, 0, 0, 0, 0},
    {0xd503201f, "nop", kOther, 0, 0, 0, 0, 0},
    {0xd4000001, "svc #0", kOther, 0, 0, 0, 0, 0},
    // Words that are not instructions.
    {0xffffffff, ".inst 0xffffffff", 0, 0, 0, 0, 0, 0},
    {0x00800000, ".inst 0x00800000", 0, 0, 0, 0, 0, 0},
};

TEST_F(CpuInfo, KindsFlagsConditionsAndTargets) {
  for (const Case& c : kCases) {
    char opc[9];
    std::snprintf(opc, sizeof opc, "%08" PRIx32, c.word);
    SCOPED_TRACE(opc);
    Rec r = one(c.word);
    EXPECT_EQ(r.opcstr, opc);
    EXPECT_EQ(r.text, c.text);
    if (c.kind == kOther)
      EXPECT_EQ(kServiceKinds.count(r.kind), 0u) << r.kind;
    else
      EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.flags, c.flags);
    EXPECT_EQ(r.condition, c.cond);
    EXPECT_EQ(r.isBranch, c.isBranch);
    EXPECT_EQ(r.isCall, c.isCall);
    EXPECT_EQ(r.target, c.target);
  }
}

// Kinds that depend on the neighbouring words of the same block.
TEST_F(CpuInfo, BlockContext) {
  // A far-address stub: four MOVKs build x16, then br x16.
  auto recs = host().decode(0x2000, {0xf2824690,    // movk x16, #0x1234
                                     0xf2aacf10,    // movk x16, #0x5678, lsl #16
                                     0xf2d35790,    // movk x16, #0x9abc, lsl #32
                                     0xf2fbde10,    // movk x16, #0xdef0, lsl #48
                                     0xd61f0200});  // br x16
  ASSERT_EQ(recs.size(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(recs[i].kind, 29u);
  EXPECT_EQ(recs[4].kind, 67u);
  EXPECT_EQ(recs[4].target, 0xdef09abc56781234u);
  EXPECT_EQ(recs[4].flags, 1);
  EXPECT_EQ(recs[4].condition, 20u);
  EXPECT_EQ(recs[4].isBranch, 1);
  EXPECT_EQ(recs[4].isCall, 0);

  // MOVZ then MOVK defines every bit as well.
  recs = host().decode(0x2000, {0xd2a00811, 0xf2820011, 0xd61f0220});
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[2].kind, 67u);
  EXPECT_EQ(recs[2].target, 0x401000u);

  // Only two MOVKs leave bits unknown; a move into another register or a
  // block that starts at the BR gives no target either.
  for (const auto& words : std::vector<std::vector<uint32_t>>{
           {0xf2824690, 0xf2aacf10, 0xd61f0200},
           {0xd2a00811, 0xf2820011, 0xd61f0200},
           {0xd61f0200}}) {
    recs = host().decode(0x2000, words);
    EXPECT_NE(recs.back().kind, 67u);
    EXPECT_EQ(recs.back().target, 0u);
    EXPECT_EQ(recs.back().flags, 1);
  }

  // A compiler's jump-table dispatch (GCC and clang forms).
  recs = host().decode(0x3000, {0x38604821,    // ldrb w1, [x1, w0, uxtw]
                                0x10000002,    // adr x2, 0x3004
                                0x8b218841,    // add x1, x2, w1, sxtb #2
                                0xd61f0020});  // br x1
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[3].kind, 72u);
  EXPECT_EQ(recs[3].flags, 1);
  EXPECT_EQ(recs[3].condition, 20u);
  recs = host().decode(0x3000, {0x3868692b, 0x8b0b094a, 0xd61f0140});
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[2].kind, 72u);
  // An ADD of registers nobody loaded is no dispatch.
  recs = host().decode(0x3000, {0x8b0b094a, 0xd61f0140});
  EXPECT_NE(recs[1].kind, 72u);

  // b .+12 jumps over a literal of two words; the first is kind 137.
  recs = host().decode(0x4000, {0x14000003, 0x94000010, 0x12345678, 0xd65f03c0});
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0].target, 0x400cu);
  EXPECT_EQ(recs[1].kind, 137u);
  EXPECT_EQ(recs[1].flags, 0);
  EXPECT_EQ(recs[1].isCall, 0);
  EXPECT_NE(recs[2].kind, 137u);
  EXPECT_EQ(recs[3].flags, 5);
  // Any other branch distance marks nothing.
  recs = host().decode(0x4000, {0x14000004, 0x94000010});
  EXPECT_NE(recs[1].kind, 137u);
  EXPECT_EQ(recs[1].flags, 2);
}

TEST_F(CpuInfo, SymbolCallbackNamesTargetsAndRuntimeHelpers) {
  setCallbacks(true, false);
  g_symbols[0x1040] = "__vek_prologue";
  g_symbols[0x1044] = "__wrap___vek_log_fee";
  g_symbols[0x1048] = "printf";
  g_symbols[0x2000] = "table";
  Rec r = one(0x94000010);
  EXPECT_EQ(r.text, "bl 0x1040 <__vek_prologue>");
  EXPECT_EQ(r.flags, 2 | 16);
  r = host().decode(0x1004, {0x94000010})[0];
  EXPECT_EQ(r.flags, 2 | 16);
  r = host().decode(0x1008, {0x94000010})[0];
  EXPECT_EQ(r.text, "bl 0x1048 <printf>");
  EXPECT_EQ(r.flags, 2);
  r = one(0x14000010);  // a branch to a helper is no call
  EXPECT_EQ(r.text, "b 0x1040 <__vek_prologue>");
  EXPECT_EQ(r.flags, 1);
  EXPECT_EQ(one(0xb0000000).text, "adrp x0, 0x2000 <table>");
  EXPECT_EQ(one(0x94000020).text, "bl 0x1080");  // no symbol, nothing added
}

TEST_F(CpuInfo, RegisterCallbackRenamesOperands) {
  setCallbacks(false, true);
  g_regNames[29] = "fp";
  g_regNames[30] = "lr";
  EXPECT_EQ(one(0xa9bf7bfd).text, "stp fp, lr, [sp, #-16]!");
  EXPECT_EQ(g_regsAsked, (std::set<int>{29, 30, 31}));
  const struct {
    uint32_t word;
    std::set<int> regs;
  } kAsked[] = {
      {0xfd4007e8, {112 + 8, 31}},        // ldr d8, [sp, #8]
      {0x11000421, {80 + 1}},             // add w1, w1, #1
      {0x4ea11c20, {32, 33}},             // mov v0.16b, v1.16b
      {0x1e212800, {144, 144 + 1}},       // fadd s0, s0, s1
      {0x2a1f03e0, {80}},                 // mov w0, wzr: zero register not asked
      {0x1100003f, {111, 81}},            // add wsp, w1, #0 = mov wsp, w1
  };
  for (const auto& k : kAsked) {
    g_regsAsked.clear();
    Rec r = one(k.word);
    EXPECT_EQ(g_regsAsked, k.regs) << r.text;
  }
  g_regNames[80] = "count";
  EXPECT_EQ(one(0x2a1f03e0).text, "mov count, wzr");
}

// Arbitrary words never crash the library and always give a sound record.
TEST_F(CpuInfo, RandomWordSweep) {
  setCallbacks(true, true);
  std::mt19937 rng(20240611);
  const int kBlocks = 12500;  // 100000 words
  int undefined = 0;
  for (int b = 0; b < kBlocks; ++b) {
    std::vector<uint32_t> words(8);
    for (auto& w : words) w = rng();
    const uint64_t address = (static_cast<uint64_t>(rng()) << 32 | rng()) & ~uint64_t{3};
    auto recs = host().decode(address, words);
    ASSERT_EQ(recs.size(), 8u);
    for (size_t i = 0; i < recs.size(); ++i) {
      const Rec& r = recs[i];
      char opc[9];
      std::snprintf(opc, sizeof opc, "%08" PRIx32, words[i]);
      ASSERT_EQ(r.opcstr, opc);
      ASSERT_EQ(r.address, address + 4 * i);
      ASSERT_EQ(r.length, 4);
      ASSERT_EQ(r.bits, 32);
      ASSERT_FALSE(r.text.empty()) << opc;
      if (r.text.rfind(".inst 0x", 0) == 0) {
        ++undefined;
        ASSERT_EQ(r.kind, 0u) << opc;
        ASSERT_EQ(r.flags, 0) << opc;
      }
      const bool transfer = r.flags & 3;
      ASSERT_EQ(transfer, r.condition != 0) << opc;
      ASSERT_NE(r.flags & 3, 3) << opc;       // a call is never also a branch
      if (r.flags & 4) {
        ASSERT_TRUE(r.flags & 1) << opc;
      }
      ASSERT_EQ(r.isBranch, (r.flags & 1) ? 1 : 0) << opc;
      ASSERT_EQ(r.isCall, (r.flags & 2) ? 1 : 0) << opc;
    }
  }
  for (int reg : g_regsAsked)
    ASSERT_TRUE(reg >= 0 && reg < 240 && !(reg >= 64 && reg < 80)) << reg;
  // About a fifth of all words is unallocated; the rest decodes.
  EXPECT_GT(undefined, 1000);
  EXPECT_LT(undefined, 90000);
}

}  // namespace
