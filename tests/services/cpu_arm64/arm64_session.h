// A test debugger session on the built AArch64 service library: the target
// model it answers host functions from, and the frame requests driven the
// way a debugger drives them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "child.h"
#include "dbg_host.h"

namespace arm64test {

using vekdbg::Value;

inline vekdbg::Options session_options() {
  vekdbg::Options o;
  o.library = vektest::build_path("src/services/cpu_arm64/ARM64Service.so");
  // The service loads its CpuInfo library from the program directory.
  o.programName = vektest::build_path("peers/debugger/cpuhost");
  return o;
}

struct Frame {
  uint64_t pc = 0, sp = 0, fp = 0, csp = 0;
};

class Session {
 public:
  Session() : dbg(session_options()) {
    std::string err;
    ok = dbg.open(&err);
    EXPECT_TRUE(ok) << err;
    if (!ok) return;
    if (auto r = dbg.call("InitCpu")) cpu = r->get("cpu");
    dbg.call("Initialize", Value::rec({{"cpu", cpu}}));
  }
  ~Session() { dbg.shutdown(); }

  // Replaces the target by a JSON state; the service's decode cache is
  // moved off the old code first (it keeps the last decoded words).
  bool load(const std::string& json) {
    flush_decode_cache();
    dbg.target() = vekdbg::TargetModel();
    std::string err;
    bool r = vekdbg::read_state_json(json, &dbg.target(), &err);
    EXPECT_TRUE(r) << err;
    return r;
  }
  void flush_decode_cache() {
    dbg.call("DisassembleOpcode",
             Value::rec({{"input", Value::rec({{"address", Value::addr(0x10)},
                                               {"length", Value::u(4)},
                                               {"opcode", Value::array({0x1f, 0x20, 0x03, 0xd5})},
                                               {"subCpu", Value::u(0)}})}}));
  }

  Value context() { return dbg.target().context_record(0); }

  // SetCntx on the live registers: the first frame, or -1 on failure.
  bool set_cntx(Value* cntx) {
    auto r = dbg.call("SetCntx", Value::rec({{"cntx", context()}}));
    if (!r || r->get("ret").as_u() != 1) return false;
    *cntx = r->get("regcntx");
    return true;
  }
  // NextFrame: the answer (0, 1, -100; -1000 for no reply) and the context.
  int next(const Value& cntx, Value* out) {
    auto r = dbg.call("NextFrame", Value::rec({{"cntx", cntx}}));
    if (!r) return -1000;
    *out = r->get("regcntx");
    return int(r->get("ret").as_i32());
  }
  static Frame frame(const Value& c) {
    return Frame{c.get("pc").as_addr(), c.get("sp").as_addr(), c.get("fp").as_addr(), c.get("csp").as_addr()};
  }
  // Up to max frames from the live registers; stops at -100, at pc 0 and
  // when the stack does not climb.
  std::vector<Frame> walk(size_t max, int* last = nullptr) {
    std::vector<Frame> out;
    Value c;
    if (last) *last = 0;
    if (!set_cntx(&c)) {
      if (last) *last = -2;
      return out;
    }
    out.push_back(frame(c));
    while (out.size() < max) {
      Value up;
      int r = next(c, &up);
      if (last) *last = r;
      if (r != 0 && r != 1) break;
      Frame f = frame(up);
      if (f.pc == 0 || f.sp < out.back().sp || (f.sp == out.back().sp && f.pc == out.back().pc)) break;
      out.push_back(f);
      c = up;
    }
    return out;
  }
  int64_t ask(const char* request, uint64_t adr, const char* field) {
    auto r = dbg.call(request, Value::rec({{"adr", Value::addr(adr)}}));
    return r ? r->get(field).as_i32() : -1000;
  }

  vekdbg::Debugger dbg;
  Value cpu;
  bool ok = false;
};

}  // namespace arm64test
