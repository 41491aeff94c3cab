// A test debugger session on the real service library, ready for the
// calling-convention requests: negotiated, attributes exchanged (so the
// architecture switches hold their defaults or the given words), the
// target constants from InitCpu handed back with Initialize.  Helpers build
// the argument descriptions of CallProcedure and read its answer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "child.h"
#include "dbg_host.h"

namespace calltest {

using vekdbg::Value;

// One argument (or the returned value) as the debugger describes it.
struct ArgDesc {
  // The defaults describe an 8-byte simple value aligned to 8, so a helper sets just the fields in
  // which its type differs.
  uint32_t vvc = 5;  // Integer
  uint32_t bt = 8;
  uint64_t size = 8;
  uint32_t alignment = 8;
  uint8_t simple = 1;
  std::string layout;  // extraTypeInfo; empty: none
};

// The size doubles as the alignment: integer(4) is 4 bytes aligned to 4. The type code bt stays 8
// whatever the size.
inline ArgDesc integer(uint64_t size) {
  ArgDesc a;
  a.size = size;
  a.alignment = uint32_t(size);
  return a;
}
// Size 4 gets type code 10 and any other size 11; the alignment equals the size here too.
inline ArgDesc real(uint64_t size) {
  ArgDesc a;
  a.vvc = 8;
  a.bt = size == 4 ? 10 : 11;
  a.size = size;
  a.alignment = uint32_t(size);
  return a;
}
// A struct of n equal members of the given type code and size.
inline ArgDesc aggregate(uint32_t n, uint32_t memberBt, uint32_t memberSize, uint32_t alignment = 0) {
  // For n = 3, memberBt = 10 and memberSize = 4 the result is 12 bytes aligned to 4, with members
  // at offsets 0, 4 and 8 and no padding.
  ArgDesc a;
  a.vvc = 11;
  a.bt = 12;
  a.size = uint64_t(n) * memberSize;
  // Zero stands for the member's own size. Another value changes the alignment alone, not the size
  // or the member offsets.
  a.alignment = alignment ? alignment : memberSize;
  a.simple = 0;
  a.layout = "{\"size\": " + std::to_string(a.size) + ", \"bt\": 12, \"members\": [";
  for (uint32_t i = 0; i < n; i++)
    a.layout += std::string(i ? ", " : "") + "{\"size\": " + std::to_string(memberSize) +
                ", \"offset\": " + std::to_string(i * memberSize) + ", \"bt\": " + std::to_string(memberBt) + "}";
  a.layout += "]}";
  return a;
}

inline Value arg_value(const ArgDesc& d) {
  // byteSize cannot hold a size above 0xFFFFFFFF, so 0 is sent there and byteSize64 carries the
  // real one: a size of 0x100000000 goes out as 0 and 0x100000000.
  Value info = Value::rec({{"vvc", Value::u(d.vvc)}, {"vvt", Value::u(0)},
                           {"byteSize", Value::u(d.size > 0xFFFFFFFFull ? 0 : d.size)},
                           {"fIsSigned", Value::u(0)}, {"fIsEnum", Value::u(0)},
                           {"byteSize64", Value::u(d.size)}});
  // isSingleFPAggregate and hasFloatMember are sent as 0 even for a struct of floats, so the
  // layout text is what tells of its members. An empty layout is sent as a null string, not as an
  // empty one.
  return Value::rec({{"info", info}, {"alignment", Value::u(d.alignment)}, {"bt", Value::u(d.bt)},
                     {"btIsSimpleType", Value::u(d.simple)}, {"isArray", Value::u(0)},
                     {"isUnqualifiedTypeFromVar", Value::u(0)}, {"isSingleFPAggregate", Value::u(0)},
                     {"hasFloatMember", Value::u(0)},
                     {"extraTypeInfo", d.layout.empty() ? Value::null_str() : Value::str(d.layout)}});
}

// Vvc, size and alignment of 0 stand for a call without a result; the reEntrant record is still
// sent in full.
inline Value no_result() {
  ArgDesc d;
  d.vvc = 0;
  d.size = 0;
  d.alignment = 0;
  return arg_value(d);
}

constexpr uint64_t kProc = 0x400100;
// The caller's stack pointer before the call, a multiple of 16.
constexpr uint64_t kSp = 0x7ffff000;

struct CallRequest {
  std::vector<ArgDesc> args;
  Value result = no_result();
  uint64_t procAdr = kProc;
  uint64_t sp = kSp;
  uint8_t hardFP = 1;
  uint32_t firstUnnamed = 0;
};

// numArgs is taken from the list itself, so the count and the entries cannot disagree. The call
// address and the context's pc are the same, 0x400000.
inline Value call_input(const CallRequest& r) {
  std::vector<Value> args;
  for (const auto& a : r.args) args.push_back(arg_value(a));
  Value acntx = Value::rec({{"pc", Value::addr(0x400000)}, {"sp", Value::addr(r.sp)},
                            {"fp", Value::addr(r.sp + 0x40)}, {"ap", Value::addr(r.sp + 0x40)},
                            {"npc", Value::invalid_addr()}, {"csp", Value::invalid_addr()},
                            {"csa", Value::invalid_addr()}});
  return Value::rec({{"input", Value::rec({{"procAdr", Value::addr(r.procAdr)},
                                           {"adrCall", Value::addr(0x400000)},
                                           {"numArgs", Value::u(args.size())},
                                           {"firstUnnamedArgument", Value::u(r.firstUnnamed)},
                                           {"args", Value::list(args)},
                                           {"reEntrant", r.result},
                                           {"acntx", acntx},
                                           {"usesHardwareFP", Value::u(r.hardFP)},
                                           {"usesHardwareSingleSoftwareDouble", Value::u(0)},
                                           {"lang", Value::u(1)},
                                           {"fputype", Value::null_str()},
                                           {"fputypeSet", Value::u(0)}})}});
}

// One answered location.
struct Loc {
  // With isReg set, address holds a register number rather than a memory address. With memCopy
  // set, the place holds a pointer to a copy of the argument. The input fields tell which bytes of
  // which argument lie here, and matter when the answer has multiple set.
  bool isReg = false;
  uint64_t address = 0;
  bool memCopy = false;
  bool user1 = false;
  uint32_t inputArg = 0, inputSize = 0, inputOffset = 0;
  uint64_t inputSize64 = 0;
};

// ret starts at 0, so a request that got no reply looks like a refused one.
struct CallAnswer {
  uint32_t ret = 0;
  std::vector<Loc> locs;
  Loc reEntrant;
  bool multiple = false, spill = false;
  uint64_t sp = 0, spillAdr = 0;
  uint32_t spillReg = 0, spillMax = 0;
  std::string failure;
};

inline Loc read_loc(const Value& v) {
  Loc l;
  l.isReg = v.get("isReg").as_u() != 0;
  l.address = v.get("address").as_addr();
  l.memCopy = v.get("memCopyThisArg").as_u() != 0;
  l.user1 = v.get("fUser1").as_u() != 0;
  l.inputArg = uint32_t(v.get("inputArg").as_u());
  l.inputSize = uint32_t(v.get("inputSize").as_u());
  l.inputOffset = uint32_t(v.get("inputOffset").as_u());
  l.inputSize64 = v.get("inputSize64").as_u();
  return l;
}

// A session; error tells why none could be opened.
inline vekdbg::Options call_options() {
  vekdbg::Options o;
  o.library = vektest::build_path("src/services/cpu_arm64/ARM64Service.so");
  // The service loads its CpuInfo library from the program directory.
  o.programName = vektest::build_path("peers/debugger/cpuhost");
  return o;
}

// Check ready before use: it turns true after the last step of the constructor, and a failure on
// the way leaves it false.
class Session {
 public:
  explicit Session(const std::vector<std::string>& serviceArgs = {}, bool bigEndian = false,
                   bool bitsInProcInfo = false)
      : dbg(call_options()) {
    // The order is fixed: load, start, negotiate. The first step to fail ends the constructor, and
    // the later ones are not tried.
    if (!dbg.load(&error) || !dbg.start(&error) || !dbg.negotiate(&error)) return;
    // The byte order goes into the target description before InitCpu and Initialize are called.
    if (bigEndian) dbg.target().cpuInfo["cpuEndian"] = Value::u(1);
    std::vector<Value> attrs;
    auto attr = [&](const std::string& k, const std::string& v) {
      attrs.push_back(Value::rec({{"key", Value::str(k)}, {"value", Value::str(v)}}));
    };
    if (bitsInProcInfo) attr("SUPPORT_BITS_IN_PROCINFORECORD", "1");
    // The words are joined by single spaces, so {"a", "b"} is sent as "a b". Without words the
    // attribute is left out altogether.
    if (!serviceArgs.empty()) {
      std::string words;
      for (const auto& w : serviceArgs) words += (words.empty() ? "" : " ") + w;
      attr("CPU_SERVICE_ARGS", words);
    }
    // The exchange takes place even when no attribute was added; the list then has numItems 0.
    Value list = Value::rec({{"numItems", Value::u(attrs.size())}, {"items", Value::list(attrs)}});
    dbg.call("ExchangeAttrs", Value::rec({{"input", Value::rec({{"debuggerAttrs", list}})}}));
    auto cpu = dbg.call("InitCpu");
    if (!cpu) {
      error = "no answer to InitCpu";
      return;
    }
    // The record answered by InitCpu is passed on unchanged. No reply and a success other than 1
    // both count as failure.
    auto init = dbg.call("Initialize", Value::rec({{"cpu", cpu->get("cpu")}}));
    if (!init || init->get("success").as_u() != 1) {
      error = "Initialize failed";
      return;
    }
    ready = true;
  }

  CallAnswer call(const CallRequest& r) {
    CallAnswer a;
    auto reply = dbg.call("CallProcedure", call_input(r));
    if (!reply) return a;
    a.ret = uint32_t(reply->get("ret").as_u());
    const Value& out = reply->get("output");
    // The order of the answer is kept: when multiple is false, the index of a location is the
    // index of its argument.
    for (const auto& e : out.get("locations").elements()) a.locs.push_back(read_loc(e));
    a.reEntrant = read_loc(out.get("reEntrant"));
    a.multiple = out.get("fMultipleLocations").as_u() != 0;
    a.spill = out.get("fSpillArguments").as_u() != 0;
    a.sp = out.get("retCntx").get("sp").as_addr();
    a.spillAdr = out.get("spillAdr").as_addr();
    a.spillReg = uint32_t(out.get("spillReg").as_u());
    a.spillMax = uint32_t(out.get("spillMax").as_u());
    a.failure = out.get("failureReport").as_str();
    return a;
  }

  vekdbg::Debugger dbg;
  bool ready = false;
  std::string error;
};

// A failing ASSERT returns from the enclosing function, so this belongs directly in a test body or
// a void function.
#define ASSERT_SESSION(s) ASSERT_TRUE((s).ready) << "no service session: " << (s).error

}  // namespace calltest
