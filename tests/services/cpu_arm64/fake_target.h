// In-process doubles for the frame-layer tests: a scripted decoder that
// puts hand-made instruction records into the decode cache (so no CpuInfo
// library is needed and every kind, flag and condition is chosen by the
// test), and a scripted target that answers the host functions the frame
// and classification code calls from registers, memory, procedures and
// special addresses, recording what it was asked.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "child.h"
#include "cpusvc_fixture.h"
#include "gadr.h"
#include "gen_mem.h"
#include "gen_str.h"
#include "indcpuinfo.h"

#include <unistd.h>

namespace fake {

using cpusvctest::tag_of;
using cpusvctest::TestHost;

constexpr uint64_t kNone = ~uint64_t(0);

inline uint64_t U(const GAdr& a) { return gadr_to_u64(&a); }
inline GAdr A(uint64_t v) { return gadr_make(v); }

// Instruction records served from the decode cache.  An address that has
// no record misses the cache; with no library loaded nothing decodes it.
class Code {
 public:
  struct Insn {
    uint64_t adr = 0;
    uint32_t op = 0;
    uint32_t kind = 0;
    uint32_t flags = 0;      // 1 branch, 2 call, 4 return, 16
    uint32_t condition = 0;  // 0 none, 20 always
    uint64_t target = 0;
  };
  ~Code() { uninstall(); }

  // A plain instruction (no transfer).
  void add(uint64_t adr, uint32_t op, uint32_t kind = 1) { add(Insn{adr, op, kind, 0, 0, 0}); }
  void add(const Insn& i) {
    Entry& e = entries_.emplace_back();
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", i.op);
    e.opc = hex;
    std::memset(&e.inst, 0, sizeof e.inst);
    std::memset(&e.detail, 0, sizeof e.detail);
    e.inst.address = i.adr;
    e.inst.length = 4;
    e.inst.opcstr = e.opc.c_str();
    e.inst.inststr = "insn";
    e.inst.isBranch = (i.flags & 1) ? 1 : 0;
    e.inst.isCall = (i.flags & 2) ? 1 : 0;
    e.inst.target = i.target;
    e.detail.bits = 32;
    e.detail.kind = i.kind;
    e.detail.flags = uint8_t(i.flags);
    e.detail.condition = i.condition;
    e.ref = &e.detail;
    e.inst.detail = &e.ref;
  }
  // Links the records and makes them the decode cache.
  void install() {
    CpuInfoInst* next = nullptr;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      it->inst.next = next;
      next = &it->inst;
    }
    currentInstList = next;
  }
  void uninstall() {
    for (const Entry& e : entries_)
      if (currentInstList == &e.inst) currentInstList = nullptr;
  }

 private:
  struct Entry {
    CpuInfoInst inst;
    CpuInfoInstDetail detail;
    CpuInfoInstDetail* ref = nullptr;
    std::string opc;
  };
  std::deque<Entry> entries_;  // stable addresses
};

struct Proc {
  uint64_t start = 0, end = 0;
  std::string name, use;
  bool debug = false;
  uint32_t RSM = 0, FSM = 0, frameSize = 0, RSO = 0;
};

// The scripted target.
class Target {
 public:
  std::map<uint64_t, uint8_t> mem;                     // byte-addressed, little-endian words
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> regs;  // (level, word) -> value
  std::map<std::pair<uint32_t, uint32_t>, uint64_t> wide;  // set by reg64
  std::vector<Proc> procs;
  uint64_t adrBreak = kNone;
  uint64_t currentPc = 0;   // GetVCntx's pc
  uint64_t dtrace = kNone;  // AdrFGlobal("__dtrace_enabled")
  bool putFails = false;
  uint8_t quiet = 0;
  // What was asked: "Name" or "Name arg..." for the calls tests look at.
  std::vector<std::string> asked;
  std::vector<std::pair<uint32_t, uint32_t>> puts;  // PutReg_Ind (word, value)
  std::vector<uint8_t> quietSettings;               // SetQuietAccess arguments

  void reg32(uint32_t word, uint32_t v, uint32_t level = 0) { regs[{level, word}] = v; }
  // A 64-bit register: GetReg64_Ind answers it whole; its two words are
  // also set for GetReg_Ind.
  void reg64(uint32_t word, uint64_t v, uint32_t level = 0) {
    wide[{level, word}] = v;
    reg32(word, uint32_t(v), level);
    reg32(word + 1, uint32_t(v >> 32), level);
  }
  void put64(uint64_t adr, uint64_t v) {
    for (int i = 0; i < 8; i++) mem[adr + i] = uint8_t(v >> (8 * i));
  }
  void put32(uint64_t adr, uint32_t v) {
    for (int i = 0; i < 4; i++) mem[adr + i] = uint8_t(v >> (8 * i));
  }
  Proc& proc(uint64_t start, uint64_t end, const std::string& name) {
    procs.push_back(Proc{start, end, name, "", false, 0, 0, 0, 0});
    return procs.back();
  }
  size_t count(const std::string& what) const {
    size_t n = 0;
    for (const auto& a : asked) n += a == what;
    return n;
  }

  void attach(TestHost* host) {
    host->responder = [this, host](uint32_t row, STPMessage* m, STPMessage* reply) {
      answer(row, m, reply, host->tagMap);
    };
  }

 private:
  union Arg {
    uint64_t u;
    GAdr a;
    char* s;
  };
  // The innermost procedure holding adr (the one starting last).
  const Proc* procAt(uint64_t adr) const {
    const Proc* best = nullptr;
    for (const Proc& p : procs)
      if (p.start <= adr && adr < p.end && (!best || p.start > best->start)) best = &p;
    return best;
  }
  bool read(uint64_t adr, uint64_t n, uint8_t* out) const {
    for (uint64_t i = 0; i < n; i++) {
      auto it = mem.find(adr + i);
      if (it == mem.end()) return false;
      out[i] = it->second;
    }
    return true;
  }
  bool reg(uint32_t level, uint32_t word, uint32_t* v) const {
    auto it = regs.find({level, word});
    if (it == regs.end()) return false;
    *v = it->second;
    return true;
  }
  template <typename R>
  static void putRecord(STPMessage* reply, const char* field, const R& rec,
                        void (*pack)(const R&, STPMessage&)) {
    int32_t pos = 0;
    reply->beginGroup(tag_of(field), &pos);
    pack(rec, *reply);
    reply->endGroup(pos);
  }

  void answer(uint32_t row, STPMessage* m, STPMessage* reply, const int32_t* tagMap) {
    const CpuMsgDesc& d = cpu_host_functions[row];
    const std::string name = d.name;
    std::vector<Arg> in(d.numIn);
    for (uint32_t i = 0; i < d.numIn; i++) {
      std::memset(&in[i], 0, sizeof in[i]);
      if (d.in[i].wire != CW_REC) cpu_unpack_field(d.in[i], &in[i], nullptr, *m, tagMap);
    }
    auto finish = [&] {
      for (uint32_t i = 0; i < d.numIn; i++)
        if (d.in[i].wire == CW_STR) gen_hook_free(in[i].s);
    };
    if (name == "GetReg64_Ind" || name == "GetReg_Ind") {
      uint32_t word = uint32_t(in[0].u), level = uint32_t(in[1].u);
      asked.push_back(name + " " + std::to_string(word) + " " + std::to_string(level));
      uint32_t lo = 0, hi = 0;
      bool ok = reg(level, word, &lo);
      auto w = wide.find({level, word});
      if (name == "GetReg64_Ind" && w != wide.end()) {
        ok = true;
        cpusvctest::put_adr(reply, tag_of("val"), w->second);
      } else if (ok && name == "GetReg64_Ind") {
        reg(level, word + 1, &hi);
        cpusvctest::put_adr(reply, tag_of("val"), uint64_t(hi) << 32 | lo);
      } else if (ok) {
        reply->putU32(tag_of("val"), lo);
      }
      reply->putU32(tag_of("ret"), ok ? 1 : 0);
    } else if (name == "PutReg_Ind") {
      puts.push_back({uint32_t(in[0].u), uint32_t(in[1].u)});
      if (!putFails) regs[{0, uint32_t(in[0].u)}] = uint32_t(in[1].u);
      reply->putU32(tag_of("ret"), putFails ? 0 : 1);
    } else if (name == "GetUint64" || name == "GetUint32") {
      uint64_t adr = U(in[0].a);
      asked.push_back(name + " " + std::to_string(adr) + " " + std::to_string(in[1].u));
      uint8_t b[8] = {};
      const uint64_t n = name == "GetUint64" ? 8 : 4;
      bool ok = read(adr, n, b);
      uint64_t v = 0;
      std::memcpy(&v, b, n);
      if (ok && n == 8) reply->putU64(tag_of("word"), v);
      if (ok && n == 4) reply->putU32(tag_of("word"), uint32_t(v));
      reply->putU32(tag_of("ret"), ok ? 1 : 0);
    } else if (name == "GetValueBlock") {
      uint64_t adr = U(in[0].a), n = in[2].u * in[3].u;
      asked.push_back(name + " " + std::to_string(adr) + " " + std::to_string(in[1].u));
      ValueBlock vb;
      std::vector<uint8_t> bytes(n);
      bool ok = n <= 4096 && read(adr, n, bytes.data());
      if (ok) {
        vb.numBytes = uint32_t(n);
        vb.block = static_cast<uint8_t*>(gen_hook_calloc(n ? n : 1, 1));
        std::memcpy(vb.block, bytes.data(), n);
        putRecord<ValueBlock>(reply, "result", vb, pack_ValueBlock);
      }
      reply->putU32(tag_of("ret"), ok ? 1 : 0);
    } else if (name == "GetProcInfo" || name == "GetProcInfoNoDebug") {
      uint64_t adr = U(in[0].a);
      asked.push_back(name + " " + std::to_string(adr));
      ProcInfoRecord rec;
      if (const Proc* p = procAt(adr)) {
        rec.procHandle = 1;
        rec.procAdr = A(p->start);
        rec.procEndAdr = A(p->end);
        rec.procMangledName = gen_strdup(p->name.c_str());
        if (!p->use.empty()) rec.procUseName = gen_strdup(p->use.c_str());
        rec.hasDebugInfo = p->debug ? 1 : 0;
        rec.procHasSourceDebugInfo = p->debug ? 1 : 0;
        rec.hasFrameSize = p->debug ? 1 : 0;
        rec.RSM = p->RSM;
        rec.FSM = p->FSM;
        rec.frameSize = p->frameSize;
        rec.RSO = p->RSO;
      }
      putRecord<ProcInfoRecord>(reply, "ret", rec, pack_ProcInfoRecord);
    } else if (name == "GetSpecialAdrs") {
      asked.push_back(name);
      SpecialAdrsRecord s;
      s.adrBreak = A(adrBreak);
      putRecord<SpecialAdrsRecord>(reply, "specials", s, pack_SpecialAdrsRecord);
    } else if (name == "GetVCntx") {
      asked.push_back(name);
      CntxRecord c;
      c.pc = A(currentPc);
      putRecord<CntxRecord>(reply, "acntx", c, pack_CntxRecord);
    } else if (name == "SetQuietAccess") {
      quietSettings.push_back(uint8_t(in[0].u));
      reply->putU8(tag_of("ret"), quiet);
      quiet = uint8_t(in[0].u);
    } else if (name == "AdrFGlobal") {
      asked.push_back(name + " " + (in[0].s ? in[0].s : ""));
      cpusvctest::put_adr(reply, tag_of("ret"),
                          in[0].s && std::strcmp(in[0].s, "__dtrace_enabled") == 0 ? dtrace : kNone);
    } else {
      asked.push_back(name);
    }
    finish();
  }
};

// Runs fn in a child that ends at the system's exit hook with the status
// asked for, without the process's exit handlers (a leak check there would
// replace the status); answers both streams and the status.
inline vektest::ChildResult fatal_in_child(const std::function<void()>& fn) {
  return vektest::run_in_child(
      [&] {
        gen_exit_hook = [](int code) {
          std::fflush(stdout);
          std::fflush(stderr);
          _exit(code);
        };
        fn();
      },
      true);
}

// A server of type S negotiated with the test host, the scripted target
// answering its host functions, and addresses in the 64-bit mode.
template <typename S>
struct Rig {
  Rig() : previousMode(gadr_set_mode(GADR_MODE_64BIT)) { target.attach(c.host); }
  ~Rig() { gadr_set_mode(previousMode); }
  GAdrMode previousMode;
  cpusvctest::Connected<S> c;
  Target target;
  Code code;
  S* operator->() { return c.server; }
};

}  // namespace fake
