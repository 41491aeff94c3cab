// The target-state reader and the host-function answers the debugger gives
// from its target model (without a service library).
#include <gtest/gtest.h>

#include "dbg_host.h"
#include "dbg_target.h"

using namespace vekdbg;

namespace {

// The sample is stopped inside f, called from main. Registers, stack and code must agree with each
// other, since the answers tested further down rest on the same sample.
TEST(State, DefaultSampleLoads) {
  TargetModel m;
  std::string err;
  ASSERT_TRUE(read_state_json(default_state_json(), &m, &err)) << err;
  // The first argument is the saved-state level, 0 being the current state. Calling value() on an
  // absent register throws, so the test fails instead of comparing garbage.
  EXPECT_EQ(m.reg64(0, kRegPc).value(), 0x400020u);
  EXPECT_EQ(m.reg64(0, kRegSp).value(), 0x7fffefe0u);
  EXPECT_EQ(m.reg64(0, kRegFp).value(), 0x7fffefe0u);
  // A 64-bit register is two words, the most significant first.
  EXPECT_EQ(m.word(0, kRegLr).value(), 0u);
  EXPECT_EQ(m.word(0, kRegLr + 1).value(), 0x40000cu);
  EXPECT_EQ(m.word(0, kRegPstate).value(), 0x60000000u);
  // The saved frame record: main's fp and the return address into main.
  EXPECT_EQ(m.read_uint(0, 0x7fffefe0, 8).value(), 0x7fffeff0u);
  // The same return address as in the link register above, stored 8 bytes past the saved frame
  // pointer.
  EXPECT_EQ(m.read_uint(0, 0x7fffefe8, 8).value(), 0x40000cu);
  EXPECT_EQ(m.read_uint(0, 0x400018, 4).value(), 0xa9bf7bfdu);  // stp x29, x30, [sp, #-16]!
  // The first address past the stack window: an unmapped read gives an empty result, not zero.
  EXPECT_FALSE(m.read_uint(0, 0x7ffff000, 1).has_value());
  EXPECT_EQ(m.procedure_at(0x400020)->name, "f");
  // The end address is exclusive: f covers 0x400018 up to but not including 0x40002c.
  EXPECT_EQ(m.procedure_at(0x40002c), nullptr);
  EXPECT_EQ(m.section_at(0x400010)->name, ".text");
  // main starts at 0x400000, so this is 0xc past it. At an exact start, as in the next check, the
  // offset is left out.
  EXPECT_EQ(m.nearest(0x40000c), "main+0xc");
  EXPECT_EQ(m.nearest(0x400018), "f");
}

// Numbers may be given as JSON numbers or as hex strings: the procedure starts at 4096, which is
// 0x1000, and ends at the string "0x1100".
TEST(State, OptionalPartsAndSavedStates) {
  TargetModel m;
  std::string err;
  ASSERT_TRUE(read_state_json(R"({"registers": {"x1": 5, "v0": "0x000102030405060708090a0b0c0d0e0f"},
     "savedStates": [{"pc": "0x1000"}],
     "procedures": [{"name": "g", "start": 4096, "end": "0x1100", "frameSize": 32, "RSM": "0x60000000",
                     "stackOffsets": [{"procOffset": 4, "stackOffset": 16, "regNum": 62}]}],
     "symbols": [{"name": "__dtrace_enabled", "address": "0x9000"}],
     "specials": {"adrBreak": "0x2000"},
     "memory": [{"address": "0x1000", "space": 32, "bytes": "0102"}]})", &m, &err))
      << err;
  // Registers are numbered by 32-bit word, so x1 begins at word 2.
  EXPECT_EQ(m.reg64(0, 2).value(), 5u);
  // A 128-bit register takes four words, the most significant first: the first holds 00010203 and
  // the last 0c0d0e0f.
  EXPECT_EQ(m.word(0, kRegV0).value(), 0x00010203u);
  EXPECT_EQ(m.word(0, kRegV0 + 3).value(), 0x0c0d0e0fu);
  // The first entry of savedStates becomes level 1, because level 0 is the current state.
  EXPECT_EQ(m.reg64(1, kRegPc).value(), 0x1000u);
  const Procedure* g = m.procedure_at(0x1000);
  ASSERT_TRUE(g);
  // True although the document does not mention debug information.
  EXPECT_TRUE(g->hasDebugInfo);
  EXPECT_EQ(g->frameSize, 32u);
  EXPECT_EQ(g->stackOffsets.size(), 1u);
  EXPECT_EQ(m.symbol_named("__dtrace_enabled")->address, 0x9000u);
  EXPECT_EQ(m.specials.get("adrBreak").as_addr(), 0x2000u);
  // The bytes 01 02 read as a little-endian pair give 0x0201. The next check reads the same
  // address in space 0 and finds nothing, as spaces are kept apart.
  EXPECT_EQ(m.read_uint(32, 0x1000, 2).value(), 0x0201u);
  EXPECT_FALSE(m.read_uint(0, 0x1000, 1).has_value());
}

TEST(State, BadDocumentsGiveAClearError) {
  // Each document breaks one rule, among them unknown register names, an odd number of hex digits,
  // an end before its start, an unknown special address and a value too wide for 128 bits.
  const char* bad[] = {
      "not json",
      "[]",
      R"({"registers": {"x31": "0x1"}})",
      R"({"registers": {"r2": "0x1"}})",
      R"({"registers": {"pc": "0xzz"}})",
      R"({"registers": {"pc": true}})",
      R"({"memory": [{"address": "0x10", "bytes": "abc"}]})",
      R"({"memory": [{"address": "0x10", "bytes": "zz"}]})",
      R"({"memory": {"address": "0x10"}})",
      R"({"procedures": [{"name": "f", "start": "0x20", "end": "0x10"}]})",
      R"({"specials": {"adrNowhere": "0x1"}})",
      R"({"registers": {"v1": "0x1000000000000000000000000000000000"}})",
  };
  for (const char* doc : bad) {
    // Model and message are new for each document, so an error left by an earlier one cannot
    // satisfy the check.
    TargetModel m;
    std::string err;
    EXPECT_FALSE(read_state_json(doc, &m, &err)) << doc;
    EXPECT_FALSE(err.empty()) << doc;
  }
}

// The debugger's answers to host functions from its target model.
class Answers : public ::testing::Test {
 protected:
  // Fills the debugger's own target model without opening a service. A failed assertion here keeps
  // the test body from running.
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(read_state_json(default_state_json(), &dbg.target(), &err)) << err;
  }
  // Hands a call with just a name and inputs straight to the default answers, so no message is
  // encoded or decoded on the way.
  Value answer(const std::string& name, Value inputs) {
    HostCall c;
    c.name = name;
    c.inputs = std::move(inputs);
    return dbg.default_answer(c);
  }
  // Each test gets a new fixture, so a setting changed in one does not reach another.
  Debugger dbg;
};

TEST_F(Answers, MemoryAndAccess) {
  Value r = answer("GetUint64", Value::rec({{"adr", Value::addr(0x7fffefe8)}, {"space", Value::u(0)}}));
  EXPECT_EQ(r.get("word").as_u(), 0x40000cu);
  EXPECT_EQ(r.get("ret").as_u(), 1u);
  r = answer("GetUint32", Value::rec({{"adr", Value::addr(0x7ffff000)}, {"space", Value::u(32)}}));
  EXPECT_EQ(r.get("ret").as_u(), 0u);
  // Two items of four bytes make the 8 bytes expected; the first is the low byte of the
  // instruction at 0x400000.
  r = answer("GetValueBlock", Value::rec({{"adr", Value::addr(0x400000)}, {"count", Value::u(2)}, {"size", Value::u(4)}}));
  EXPECT_EQ(r.get("result").get("numBytes").as_u(), 8u);
  EXPECT_EQ(r.get("result").get("block").items()[0], 0xfdu);
  // Two items of 8 bytes from 0x7fffeff8 end at 0x7ffff008, past the window's end at 0x7ffff000.
  // The first item alone would fit, so the whole range must be tested.
  r = answer("HasReadAccess", Value::rec({{"adr", Value::addr(0x7fffeff8)}, {"count", Value::u(2)}, {"cbSize", Value::u(8)}}));
  EXPECT_EQ(r.get("ret").as_u(), 0u);  // runs past the stack window
  r = answer("PutUint32", Value::rec({{"adr", Value::addr(0x400000)}, {"word", Value::u(0)}}));
  EXPECT_EQ(r.get("ret").as_u(), 0u);  // code is not writable
  // The order of the two calls matters: the first returns the initial 0 and the second returns the
  // 1 that the first one set.
  r = answer("SetQuietAccess", Value::rec({{"quiet", Value::u(1)}}));
  EXPECT_EQ(r.get("ret").as_u(), 0u);
  r = answer("SetQuietAccess", Value::rec({{"quiet", Value::u(0)}}));
  EXPECT_EQ(r.get("ret").as_u(), 1u);  // the previous setting
}

TEST_F(Answers, RegistersProceduresSectionsSymbols) {
  Value r = answer("GetReg64_Ind", Value::rec({{"reg", Value::u(kRegLr)}, {"savedStateLevel", Value::u(0)}}));
  EXPECT_EQ(r.get("val").as_addr(), 0x40000cu);
  EXPECT_EQ(r.get("ret").as_u(), 1u);
  // The sample has no saved state at level 3, so the call reports failure through ret.
  r = answer("GetReg64_Ind", Value::rec({{"reg", Value::u(kRegLr)}, {"savedStateLevel", Value::u(3)}}));
  EXPECT_EQ(r.get("ret").as_u(), 0u);
  r = answer("GetProcInfo", Value::rec({{"adr", Value::addr(0x400020)}, {"fGetDebugInfo", Value::u(1)}}));
  EXPECT_EQ(r.get("ret").get("procAdr").as_addr(), 0x400018u);
  EXPECT_EQ(r.get("ret").get("procEndAdr").as_addr(), 0x40002cu);
  EXPECT_EQ(r.get("ret").get("procMangledName").as_str(), "f");
  // Outside any procedure the record is still returned, with the invalid address as the start, so
  // a caller has to test procAdr.
  r = answer("GetProcInfo", Value::rec({{"adr", Value::addr(0x500000)}}));
  EXPECT_EQ(r.get("ret").get("procAdr").as_addr(), kInvalidAddr);
  r = answer("GetSectionInfoFAdr", Value::rec({{"adr", Value::addr(0x400004)}}));
  EXPECT_EQ(r.get("record").get("sectionName").as_str(), ".text");
  EXPECT_EQ(r.get("ret").as_u(), 1u);
  // An unknown symbol also gives the invalid address, not zero.
  r = answer("AdrFGlobal", Value::rec({{"name", Value::str("__dtrace_enabled")}}));
  EXPECT_EQ(r.get("ret").as_addr(), kInvalidAddr);
  r = answer("AdrFGlobal", Value::rec({{"name", Value::str("main")}}));
  EXPECT_EQ(r.get("ret").as_addr(), 0x400000u);
  // 0x400024 lies 0xc past the start of f at 0x400018.
  r = answer("uSbFNearest", Value::rec({{"adr", Value::addr(0x400024)}}));
  EXPECT_EQ(r.get("ret").as_str(), "f+0xc");
  r = answer("GetVCntx", Value::rec());
  EXPECT_EQ(r.get("acntx").get("pc").as_addr(), 0x400020u);
  // The context's csp field carries the sample's stack pointer.
  EXPECT_EQ(r.get("acntx").get("csp").as_addr(), 0x7fffefe0u);
  // The sample sets no special addresses, and an unset one is answered as invalid.
  r = answer("GetSpecialAdrs", Value::rec());
  EXPECT_EQ(r.get("specials").get("adrBreak").as_addr(), kInvalidAddr);
  // A host function without a model answer replies with its outputs absent.
  EXPECT_TRUE(answer("DirectCommand", Value::rec({{"command", Value::str("x")}})).fields().empty());
}

}  // namespace
