// The AArch64 calling convention through the real service library and the
// test debugger: argument placement of CallProcedure, the result pointer,
// where structure and floating-point results live, and refused argument
// descriptions.
#include <gtest/gtest.h>

#include "call_session.h"

using namespace calltest;
using vekdbg::Value;

namespace {

// Register locations are numbered in 32-bit words. An X register covers two words and a V register
// four, so X8 is 16, X30 is 60, V0 is 64 and V1 is 68. An odd number below 64 is therefore the
// upper word of an X register, which matters in the big-endian tests.
constexpr uint64_t kV0 = 64;

uint64_t x(unsigned n) { return 2 * n; }
uint64_t v(unsigned n) { return kV0 + 4 * n; }

TEST(Arm64Call, EightIntegersInXRegistersThenTheStack) {
  Session s;
  ASSERT_SESSION(s);
  CallRequest r;
  // Eight of the nine fill X0 to X7, and the ninth takes stack bytes 0 to 7. The 16-byte value
  // added next cannot start at offset 8, so it starts at 16 and ends at 32.
  for (int i = 0; i < 9; i++) r.args.push_back(integer(8));
  ArgDesc wide = integer(16);
  r.args.push_back(wide);  // 16-byte aligned: the next 16-byte boundary
  CallAnswer a = s.call(r);
  ASSERT_EQ(a.ret, 1u);
  ASSERT_EQ(a.locs.size(), 10u);
  EXPECT_FALSE(a.multiple);
  for (unsigned i = 0; i < 8; i++) {
    EXPECT_TRUE(a.locs[i].isReg) << i;
    EXPECT_EQ(a.locs[i].address, x(i)) << i;
  }
  // 8 + 8 (padding) + 16 stack bytes: sp lowered by 32.
  EXPECT_EQ(a.sp, kSp - 32);
  EXPECT_EQ(a.spillAdr, a.sp);
  EXPECT_FALSE(a.locs[8].isReg);
  EXPECT_EQ(a.locs[8].address, a.spillAdr + 0);
  EXPECT_FALSE(a.locs[9].isReg);
  EXPECT_EQ(a.locs[9].address, a.spillAdr + 16);
  EXPECT_TRUE(a.spill);
  // 16 is x(8), just past the eight argument registers, so using it for the spill cannot overwrite
  // an argument.
  EXPECT_EQ(a.spillReg, 16u);
  EXPECT_EQ(a.spillMax, 64u);
  EXPECT_FALSE(a.reEntrant.isReg);
}

TEST(Arm64Call, StackBytesRoundedUpToSixteen) {
  Session s;
  ASSERT_SESSION(s);
  CallRequest r;
  for (int i = 0; i < 8; i++) r.args.push_back(integer(8));
  // With X0 to X7 taken, this single byte goes to the stack, and sp still drops by a full 16
  // because AArch64 needs sp to be 16-byte aligned.
  r.args.push_back(integer(1));
  CallAnswer a = s.call(r);
  ASSERT_EQ(a.ret, 1u);
  EXPECT_EQ(a.sp, kSp - 16);
  // A request with no arguments must succeed too, with no locations and sp left where it was.
  CallRequest none;
  a = s.call(none);
  ASSERT_EQ(a.ret, 1u);
  EXPECT_TRUE(a.locs.empty());
  EXPECT_EQ(a.sp, kSp);
}

TEST(Arm64Call, FourFloatsAreAnAggregateOfFloatsFiveAreNot) {
  Session s;
  ASSERT_SESSION(s);
  CallRequest r;
  r.args.push_back(aggregate(4, 10, 4));
  CallAnswer a = s.call(r);
  ASSERT_EQ(a.ret, 1u);
  ASSERT_EQ(a.locs.size(), 4u);
  // One argument yields several locations here, so locs can no longer be indexed by argument
  // number. inputArg names the argument a piece belongs to, and inputOffset with inputSize tells
  // which bytes of it go there. Float 2, for example, is bytes 8 to 11 and goes to V2, word 72.
  EXPECT_TRUE(a.multiple);
  for (unsigned m = 0; m < 4; m++) {
    EXPECT_TRUE(a.locs[m].isReg);
    EXPECT_EQ(a.locs[m].address, v(m));
    EXPECT_EQ(a.locs[m].inputArg, 0u);
    EXPECT_EQ(a.locs[m].inputOffset, 4 * m);
    EXPECT_EQ(a.locs[m].inputSize, 4u);
  }
  // Five floats: 20 bytes, an ordinary aggregate, passed by reference.
  r.args = {aggregate(5, 10, 4)};
  a = s.call(r);
  ASSERT_EQ(a.ret, 1u);
  ASSERT_EQ(a.locs.size(), 1u);
  EXPECT_TRUE(a.locs[0].isReg);
  EXPECT_EQ(a.locs[0].address, x(0));
  // 20 bytes is over the 16-byte limit for passing an aggregate by value, so X0 holds the address
  // of a copy, and there is one location instead of five.
  EXPECT_TRUE(a.locs[0].memCopy);
  // Without hardware floating point the four floats go to X registers.
  r.args = {aggregate(4, 10, 4)};
  // The same 16 bytes are now cut into 8-byte halves rather than into members: bytes 0 to 7 in X0
  // and 8 to 15 in X1, which is word 2.
  r.hardFP = 0;
  a = s.call(r);
  ASSERT_EQ(a.locs.size(), 2u);
  EXPECT_EQ(a.locs[0].address, x(0));
  EXPECT_EQ(a.locs[1].address, x(0) + 2);
  EXPECT_EQ(a.locs[1].inputOffset, 8u);
}

TEST(Arm64Call, TwentyFourByteStructByPointerInTheNextXRegister) {
  Session s;
  ASSERT_SESSION(s);
  CallRequest r;
  // The structure sits between two integers to show that it uses up exactly one register. Its
  // pointer takes X1, and the last integer follows directly in X2.
  r.args = {integer(4), aggregate(3, 8, 8), integer(8)};
  CallAnswer a = s.call(r);
  ASSERT_EQ(a.ret, 1u);
  ASSERT_EQ(a.locs.size(), 3u);
  EXPECT_EQ(a.locs[1].address, x(1));
  EXPECT_TRUE(a.locs[1].memCopy);
  EXPECT_FALSE(a.locs[0].memCopy);
  EXPECT_EQ(a.locs[2].address, x(2));
}

TEST(Arm64Call, SixteenByteAlignedArgumentsStartAtAnEvenRegister) {
  Session s;
  ASSERT_SESSION(s);
  CallRequest r;
  // X0 is taken, so the 16-byte value skips X1 and fills X2 and X3, one location for each half.
  // That makes four locations for three arguments, and the last integer lands in X4; the skipped
  // X1 is not filled later.
  r.args = {integer(4), integer(16), integer(4)};
  CallAnswer a = s.call(r);
  ASSERT_EQ(a.ret, 1u);
  ASSERT_EQ(a.locs.size(), 4u);
  EXPECT_EQ(a.locs[0].address, x(0));
  EXPECT_EQ(a.locs[1].address, x(2));
  EXPECT_EQ(a.locs[1].inputSize, 8u);
  EXPECT_EQ(a.locs[2].address, x(3));
  EXPECT_EQ(a.locs[2].inputOffset, 8u);
  EXPECT_EQ(a.locs[3].address, x(4));
  // With only X7 left the value goes to the stack and no X register is
  // used after it.
  r.args.clear();
  for (int i = 0; i < 7; i++) r.args.push_back(integer(8));
  r.args.push_back(integer(16));
  r.args.push_back(integer(8));
  a = s.call(r);
  // Nine arguments give nine locations, since a 16-byte value on the stack is one location, not
  // two halves. It covers spill bytes 0 to 15, so the last integer is at 16 although X7 was never
  // used.
  ASSERT_EQ(a.locs.size(), 9u);
  EXPECT_FALSE(a.locs[7].isReg);
  EXPECT_EQ(a.locs[7].address, a.spillAdr);
  EXPECT_FALSE(a.locs[8].isReg);
  EXPECT_EQ(a.locs[8].address, a.spillAdr + 16);
}

TEST(Arm64Call, ResultPointer) {
  // X8 with the switch on; X0 (and the arguments one register on) with it
  // off; no pointer for a floating aggregate returned in V registers.
  Session on;
  ASSERT_SESSION(on);
  CallRequest r;
  r.args = {integer(8)};
  // 24 bytes do not fit in X0 and X1, so the caller has to pass the address of the result. It goes
  // in X8, word 16, and leaves X0 to the first argument.
  r.result = arg_value(aggregate(3, 8, 8));
  CallAnswer a = on.call(r);
  ASSERT_EQ(a.ret, 1u);
  EXPECT_TRUE(a.reEntrant.isReg);
  EXPECT_EQ(a.reEntrant.address, 16u);
  EXPECT_EQ(a.locs[0].address, x(0));
  // At 32 bytes this result is larger than the previous one, yet it needs no pointer: four members
  // of one floating type come back in V0 to V3.
  r.result = arg_value(aggregate(4, 11, 8));
  a = on.call(r);
  EXPECT_FALSE(a.reEntrant.isReg);

  Session off({"-Zarm64EABICLPCs"});
  ASSERT_SESSION(off);
  r.result = arg_value(aggregate(3, 8, 8));
  a = off.call(r);
  ASSERT_EQ(a.ret, 1u);
  EXPECT_TRUE(a.reEntrant.isReg);
  EXPECT_EQ(a.reEntrant.address, x(0));
  EXPECT_EQ(a.locs[0].address, x(1));
}

TEST(Arm64Call, LoweredResultPointerGoesToX1) {
  Session s({}, false, true);
  ASSERT_SESSION(s);
  // The answer to GetProcInfo is replaced before the call is made, because it decides where the
  // pointer goes. With both flags at 1 the first argument keeps X0, the result pointer takes X1,
  // and the second argument moves on to X2.
  s.dbg.handlers()["GetProcInfo"] = [](vekdbg::Debugger&, const vekdbg::HostCall&) {
    return Value::rec({{"ret", Value::rec({{"procHandle", Value::u(1)},
                                           {"procAdr", Value::addr(kProc)},
                                           {"procEndAdr", Value::addr(kProc + 0x100)},
                                           {"dbgVersion", Value::u(36)},
                                           {"fIsClassMethod", Value::u(1)},
                                           {"fReturnPointerLowered", Value::u(1)}})}});
  };
  CallRequest r;
  r.args = {integer(8), integer(8)};
  r.result = arg_value(aggregate(3, 8, 8));
  CallAnswer a = s.call(r);
  ASSERT_EQ(a.ret, 1u);
  EXPECT_EQ(a.reEntrant.address, x(1));
  EXPECT_EQ(a.locs[0].address, x(0));
  EXPECT_EQ(a.locs[1].address, x(2));
}

TEST(Arm64Call, BigEndianSmallValues) {
  Session s({}, true);
  ASSERT_SESSION(s);
  CallRequest r;
  for (int i = 0; i < 8; i++) r.args.push_back(integer(8));
  r.args.push_back(integer(2));  // simple type on the stack: at the slot's end
  ArgDesc cs = aggregate(2, 2, 1);
  // Inserting at the front makes the structure argument 0, in X0. The eight integers then take X1
  // to X7 and the first stack slot, which pushes the 2-byte value into the slot at offset 8.
  r.args.insert(r.args.begin(), cs);  // a small struct in a register
  CallAnswer a = s.call(r);
  ASSERT_EQ(a.ret, 1u);
  ASSERT_EQ(a.locs.size(), 10u);
  EXPECT_TRUE(a.locs[0].user1);
  EXPECT_FALSE(a.locs[1].user1);
  // 8 is the start of the second slot and 6 is 8 - 2, so the value fills the last two bytes of its
  // slot, offsets 14 and 15.
  EXPECT_EQ(a.locs[9].address, a.spillAdr + 8 + 6);
}

TEST(Arm64Call, RefusedArgumentDescriptions) {
  Session s;
  ASSERT_SESSION(s);
  CallRequest r;
  ArgDesc huge = aggregate(2, 8, 8);
  // Only the stated size is changed; the layout still describes two 8-byte members. One bad
  // argument refuses the whole call: ret is 0, no locations are given, and the failure text names
  // the argument by its index.
  huge.size = 1ull << 40;
  r.args = {huge};
  CallAnswer a = s.call(r);
  EXPECT_EQ(a.ret, 0u);
  EXPECT_TRUE(a.locs.empty());
  EXPECT_EQ(a.failure, "CallProcedure: argument 0 has an unsupported size");
  // A layout that does not parse, or claims members it lacks, is no
  // aggregate of floats; a size of 0 takes no register.
  ArgDesc broken = aggregate(4, 10, 4);
  broken.layout = "{\"size\": 16, \"bt\": 12, \"members\": [";
  ArgDesc hollow = aggregate(4, 10, 4);
  hollow.layout = "{\"size\":16,\"bt\":12}";
  ArgDesc empty = integer(0);
  r.args = {broken, hollow, empty, integer(8)};
  a = s.call(r);
  ASSERT_EQ(a.ret, 1u);
  // The broken and the hollow aggregate are each passed as 16 plain bytes, in X0 with X1 and X2
  // with X3. The empty argument still gets a location, at X4, but does not use it up, so the
  // integer after it is at X4 as well: 2 + 2 + 1 + 1 = 6.
  ASSERT_EQ(a.locs.size(), 6u);
  EXPECT_EQ(a.locs[0].address, x(0));
  EXPECT_EQ(a.locs[2].address, x(2));
  EXPECT_EQ(a.locs[4].address, x(4));
  EXPECT_EQ(a.locs[5].address, x(4));
  // Vector aggregates whose element size (the alignment) cannot be.
  ArgDesc vec = aggregate(2, 45, 16, 16);
  vec.alignment = 0;
  r.args = {vec};
  a = s.call(r);
  ASSERT_EQ(a.ret, 1u);
  ASSERT_EQ(a.locs.size(), 1u);
  // Without a usable element size the 32 bytes count as an ordinary aggregate over 16 bytes, and
  // are passed by reference. An alignment of 3 ends the same way.
  EXPECT_TRUE(a.locs[0].memCopy);
  vec.alignment = 3;
  r.args = {vec};
  a = s.call(r);
  EXPECT_TRUE(a.locs[0].memCopy);
}

TEST(Arm64Call, SetCallProcPutsTheBreakAddressIntoX30) {
  Session s;
  ASSERT_SESSION(s);
  s.dbg.target().specials["adrBreak"] = Value::addr(0x1234567890ull);
  auto reply = s.dbg.call("SetCallProc", Value::rec({{"adr", Value::addr(0x400100)},
                                                     {"sp", Value::addr(kSp)},
                                                     {"cArg", Value::u(0)}}));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->get("ret").as_u(), 1u);
  EXPECT_EQ(s.dbg.target().reg64(0, vekdbg::kRegPc).value_or(0), 0x400100u);
  // Word 60 and 61 as the service's register store writes them.
  bool sawStore = false;
  // 60 is x(30), the first word of the register that holds the return address on AArch64.
  for (const auto& c : s.dbg.host_calls())
    if (c.name == "PutReg_Ind" && c.inputs.get("reg").as_u() == 60) sawStore = true;
  EXPECT_TRUE(sawStore);
}

TEST(Arm64Call, StructReturnRegisters) {
  Session s;
  ASSERT_SESSION(s);
  // Returns the register list as pairs of number and size, together with maxSize. If the service
  // gives no reply, the list is empty and maxSize is all ones, which matches none of the values
  // expected below.
  auto regs = [&](const std::string& layout) {
    auto reply = s.dbg.call("GetStructReturnRegs",
                            Value::rec({{"procInfo", Value::rec({{"procAdr", Value::addr(kProc)}})},
                                        {"extraTypeInfo", Value::str(layout)}}));
    std::vector<std::pair<uint64_t, uint64_t>> out;
    if (!reply) return std::make_pair(out, uint64_t(~0ull));
    for (const auto& e : reply->get("registers").get("list").elements())
      out.push_back({e.get("regnum").as_u(), e.get("size").as_u()});
    EXPECT_EQ(reply->get("ret").as_u(), 1u);
    return std::make_pair(out, reply->get("maxSize").as_u());
  };
  auto d2 = regs(aggregate(2, 11, 8).layout);
  EXPECT_EQ(d2.first, (std::vector<std::pair<uint64_t, uint64_t>>{{64, 8}, {68, 8}}));
  EXPECT_EQ(d2.second, 16u);
  // Three 4-byte members are 12 bytes, but the answer covers whole X registers: four words, 0 to
  // 3, and a maxSize of 16.
  auto plain = regs(aggregate(3, 6, 4).layout);
  EXPECT_EQ(plain.first, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}}));
  EXPECT_EQ(plain.second, 16u);
  // A vector aggregate takes its element size from the last call's
  // returned value.
  CallRequest r;
  r.result = arg_value(aggregate(2, 45, 16, 16));
  // This call has to come before the query below, which depends on what it leaves behind in the
  // service.
  ASSERT_EQ(s.call(r).ret, 1u);
  auto hva = regs(aggregate(2, 45, 16, 16).layout);
  ASSERT_EQ(hva.first.size(), 8u);
  // Two 16-byte vectors are listed as eight 4-byte words starting at 64, so entry 5 is word 69,
  // the second word of V1.
  EXPECT_EQ(hva.first[5], (std::pair<uint64_t, uint64_t>{69, 4}));
  EXPECT_EQ(hva.second, 32u);
}

TEST(Arm64Call, BigEndianStructReturn) {
  Session s({}, true);
  ASSERT_SESSION(s);
  auto reply = s.dbg.call("GetStructReturnRegs",
                          Value::rec({{"procInfo", Value::rec({{"procAdr", Value::addr(kProc)}})},
                                      {"extraTypeInfo", Value::str("{\"size\":12,\"bt\":12,\"members\":[]}")}}));
  ASSERT_TRUE(reply);
  std::vector<uint64_t> nums;
  for (const auto& e : reply->get("registers").get("list").elements()) nums.push_back(e.get("regnum").as_u());
  // In big-endian order the upper word of each X register comes first: 1 and 0 for X0, then 3 for
  // the last four of the 12 bytes. The fourth entry is 0, not 2.
  EXPECT_EQ(nums, (std::vector<uint64_t>{1, 0, 3, 0}));

  // A one-byte value in the first word of X0, from the top.
  s.dbg.target().set_word(0, 1, 0xAB000000u);
  auto val = [&](uint64_t regNum, uint64_t cb) {
    return s.dbg.call("StructReturnValFReg",
                      Value::rec({{"in", Value::rec({{"regNum", Value::u(regNum)}, {"regSize", Value::u(4)},
                                                     {"bt", Value::u(2)}, {"cb", Value::u(cb)}})}}));
  };
  auto one = val(1, 1);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->get("ret").as_u(), 1u);
  EXPECT_EQ(one->get("out").get("values").get("buffer").items()[0], 0xABu);
  auto other = val(3, 1);  // not the word such values live in: cannot tell
  ASSERT_TRUE(other);
  EXPECT_EQ(other->get("ret").as_i32(), -100);
  // Four bytes fill the whole register word, so there is no position to adjust and the answer is
  // 0, distinct from both 1 and -100.
  auto wide = val(1, 4);
  EXPECT_EQ(wide->get("ret").as_u(), 0u);
}

TEST(Arm64Call, SmallAnswers) {
  Session s;
  ASSERT_SESSION(s);
  auto fse = [&](uint64_t size) {
    auto r = s.dbg.call("AlignmentFSe", Value::rec({{"bt", Value::u(12)}, {"size", Value::u(size)},
                                                    {"isUnqualified", Value::u(0)}}));
    return std::make_pair(r->get("ret").as_u(), r->get("fNeedsInd").as_u());
  };
  EXPECT_EQ(fse(12), (std::pair<uint64_t, uint64_t>{8, 0}));
  EXPECT_EQ(fse(16), (std::pair<uint64_t, uint64_t>{0, 1}));
  // The pairs test both sides of each edge. Words 38 to 57 are X19 to X28, and words 96 to 127 are
  // V8 to V15; the answer is 1 inside these ranges and 0 just outside them.
  for (auto [reg, want] : std::vector<std::pair<uint64_t, uint64_t>>{
           {37, 0}, {38, 1}, {57, 1}, {58, 0}, {95, 0}, {96, 1}, {127, 1}, {128, 0}, {194, 0}, {195, 1}}) {
    auto r = s.dbg.call("RegNotSavedAcrossCLPC", Value::rec({{"regnum", Value::u(reg)}}));
    EXPECT_EQ(r->get("ret").as_u(), want) << reg;
  }
  auto fp = s.dbg.call("GetFPReturnInfo", Value::rec({{"procInfo", Value::rec({{"procAdr", Value::addr(kProc)}})},
                                                      {"fputype", Value::str("hard")},
                                                      {"bt", Value::u(11)}}));
  ASSERT_TRUE(fp);
  EXPECT_EQ(fp->get("ret").as_u(), 1u);
  const Value& o = fp->get("output");
  EXPECT_EQ(o.get("hardwareReg").as_str(), "s0");
  EXPECT_EQ(o.get("regularReg").as_str(), "r0");
  EXPECT_EQ(o.get("doubleReg").as_str(), "d0");
  EXPECT_EQ(o.get("doSpecial").as_u(), 1u);
  // Of the two hardware names offered, the 8-byte type 11 selects d0 rather than s0.
  EXPECT_EQ(o.get("usedReg").as_str(), "d0");
}

}  // namespace
