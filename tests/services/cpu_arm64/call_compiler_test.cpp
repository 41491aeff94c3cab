// CallProcedure and GetStructReturnRegs checked against what the AArch64
// compiler really does.  tests/data/aapcs64_calls.json (made by
// scripts/aapcs64/record_calls.py) holds, for a table of signatures, the
// registers and stack a callee saw on entry, and for a table of results the
// registers right after the return.  Every location the service answers
// must hold exactly the argument bytes it names, and together the
// locations must cover every byte of every argument.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "call_session.h"
#include "child.h"

using namespace calltest;
using json = nlohmann::json;
using vekdbg::Value;

namespace {

std::vector<uint8_t> unhex(const std::string& s) {
  std::vector<uint8_t> b;
  for (size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
  return b;
}

const json& record() {
  static json r = [] {
    std::ifstream in(vektest::source_path("tests/data/aapcs64_calls.json"));
    std::stringstream ss;
    ss << in.rdbuf();
    return json::parse(ss.str(), nullptr, false);
  }();
  return r;
}

ArgDesc desc_of(const json& a) {
  ArgDesc d;
  d.vvc = a["vvc"];
  d.bt = a["bt"];
  d.size = a["size"];
  d.alignment = a["alignment"];
  d.simple = a["simple"];
  if (a.contains("extraTypeInfo")) d.layout = a["extraTypeInfo"];
  return d;
}

// The register images of one capture: X0-X8 (words 0-17), V0-V7 (words
// 64-95), as bytes of each register in memory order.
struct Images {
  std::vector<std::vector<uint8_t>> x, v;
  std::vector<uint8_t> stack;
  uint64_t sp = 0;

  // The bytes at a register word, or empty when the word is not captured.
  std::vector<uint8_t> reg_bytes(uint64_t word, uint32_t size) const {
    const std::vector<uint8_t>* r = nullptr;
    uint64_t off = 0;
    if (word < 2 * x.size()) {
      r = &x[word / 2];
      off = (word % 2) * 4;
    } else if (word >= 64 && word < 64 + 4 * v.size()) {
      r = &v[(word - 64) / 4];
      off = ((word - 64) % 4) * 4;
    }
    if (!r || off + size > r->size()) return {};
    return std::vector<uint8_t>(r->begin() + long(off), r->begin() + long(off + size));
  }
  std::vector<uint8_t> stack_bytes(uint64_t offset, uint64_t size) const {
    if (offset + size > stack.size()) return {};
    return std::vector<uint8_t>(stack.begin() + long(offset), stack.begin() + long(offset + size));
  }
  uint64_t reg_value(uint64_t word) const {
    auto b = reg_bytes(word, 8);
    uint64_t v = 0;
    for (size_t i = b.size(); i-- > 0;) v = v << 8 | b[i];
    return v;
  }
};

Images images_of(const json& c) {
  Images im;
  for (const auto& h : c["x"]) im.x.push_back(unhex(h));
  for (const auto& h : c["v"]) im.v.push_back(unhex(h));
  if (c.contains("stack")) im.stack = unhex(c["stack"]);
  if (c.contains("sp")) im.sp = std::stoull(std::string(c["sp"]), nullptr, 16);
  return im;
}

TEST(Arm64CallCompiler, RecordIsPresent) {
  ASSERT_FALSE(record().is_discarded());
  EXPECT_GE(record()["cases"].size(), 20u);
  EXPECT_GE(record()["returns"].size(), 5u);
}

// One recorded call: each location against the images.
void check_call(Session& s, const json& c) {
  {
    CallRequest r;
    std::vector<std::vector<uint8_t>> bytes;
    for (const auto& a : c["args"]) {
      r.args.push_back(desc_of(a));
      bytes.push_back(unhex(a["bytes"]));
    }
    if (c.contains("firstUnnamedArgument")) r.firstUnnamed = c["firstUnnamedArgument"];
    if (c.contains("result")) r.result = arg_value(desc_of(c["result"]));
    const Images im = images_of(c);
    CallAnswer a = s.call(r);
    ASSERT_EQ(a.ret, 1u);
    ASSERT_EQ(a.spillAdr, a.sp);
    std::vector<std::vector<bool>> covered;
    for (const auto& b : bytes) covered.emplace_back(b.size(), false);
    for (size_t k = 0; k < a.locs.size(); k++) {
      const Loc& L = a.locs[k];
      SCOPED_TRACE("location " + std::to_string(k));
      const uint32_t arg = a.multiple ? L.inputArg : uint32_t(k);
      ASSERT_LT(arg, bytes.size());
      const std::vector<uint8_t>& want = bytes[arg];
      if (L.memCopy) {
        // The slot holds a pointer to a copy of the whole argument in the
        // caller's frame.
        uint64_t p;
        if (L.isReg) {
          p = im.reg_value(L.address);
        } else {
          auto b = im.stack_bytes(L.address - a.spillAdr, 8);
          ASSERT_EQ(b.size(), 8u);
          p = 0;
          for (size_t i = 8; i-- > 0;) p = p << 8 | b[i];
        }
        ASSERT_TRUE(p >= im.sp && p < im.sp + im.stack.size()) << "not a pointer into the caller's frame";
        EXPECT_EQ(im.stack_bytes(p - im.sp, want.size()), want);
        std::fill(covered[arg].begin(), covered[arg].end(), true);
        continue;
      }
      const uint32_t off = a.multiple ? L.inputOffset : 0;
      const uint32_t size = a.multiple ? L.inputSize : uint32_t(want.size());
      ASSERT_LE(off + size, want.size());
      std::vector<uint8_t> part(want.begin() + off, want.begin() + off + size);
      std::vector<uint8_t> got =
          L.isReg ? im.reg_bytes(L.address, size) : im.stack_bytes(L.address - a.spillAdr, size);
      EXPECT_EQ(got, part) << (L.isReg ? "register word " : "stack offset ")
                           << (L.isReg ? L.address : L.address - a.spillAdr);
      for (uint32_t i = off; i < off + size; i++) covered[arg][i] = true;
    }
    for (size_t i = 0; i < covered.size(); i++)
      EXPECT_EQ(std::count(covered[i].begin(), covered[i].end(), false), 0) << "argument " << i << " not all placed";
    if (c.contains("result")) {
      // The callee sees the result buffer's address in X8 exactly when the
      // service names X8.
      const uint64_t x8 = im.reg_value(16);
      const bool x8IsBuffer = x8 >= im.sp && x8 < im.sp + im.stack.size();
      EXPECT_EQ(a.reEntrant.isReg && a.reEntrant.address == 16, x8IsBuffer);
    }
  }
}

TEST(Arm64CallCompiler, ArgumentsAreWhereTheCompilerPutsThem) {
  ASSERT_FALSE(record().is_discarded());
  Session s;
  ASSERT_SESSION(s);
  for (const auto& c : record()["cases"]) {
    SCOPED_TRACE(std::string(c["name"]));
    check_call(s, c);
  }
}

TEST(Arm64CallCompiler, ResultsAreWhereTheCompilerLeavesThem) {
  ASSERT_FALSE(record().is_discarded());
  Session s;
  ASSERT_SESSION(s);
  uint64_t proc = 0x500000;
  for (const auto& c : record()["returns"]) {
    const std::string name = c["name"];
    SCOPED_TRACE(name);
    const ArgDesc d = desc_of(c["result"]);
    const std::vector<uint8_t> want = unhex(c["result"]["bytes"]);
    // A call to the procedure first, as the debugger makes it, so that
    // the service knows the returned value's alignment.
    CallRequest r;
    r.procAdr = proc;
    r.result = arg_value(d);
    ASSERT_EQ(s.call(r).ret, 1u);
    auto reply = s.dbg.call("GetStructReturnRegs",
                            Value::rec({{"procInfo", Value::rec({{"procAdr", Value::addr(proc)}})},
                                        {"extraTypeInfo", Value::str(d.layout)}}));
    proc += 0x100;
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->get("ret").as_u(), 1u);
    const uint64_t maxSize = reply->get("maxSize").as_u();
    ASSERT_GE(maxSize, want.size());
    // The entries in order make up the value's bytes.
    std::vector<uint8_t> got;
    const Images im = images_of(c);
    for (const auto& e : reply->get("registers").get("list").elements()) {
      auto b = im.reg_bytes(e.get("regnum").as_u(), uint32_t(e.get("size").as_u()));
      ASSERT_FALSE(b.empty());
      got.insert(got.end(), b.begin(), b.end());
    }
    got.resize(want.size());
    EXPECT_EQ(got, want);
  }
}

}  // namespace
