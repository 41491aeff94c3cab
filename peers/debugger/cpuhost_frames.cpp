// cpuhost's frame commands: a backtrace through the service's SetCntx and
// NextFrame over a target state, and what the service's instruction tests
// answer at one address.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "dbg_host.h"

// The captured sample state compiled in (tests/data/arm64_states/sample.json).
extern const char* const vekdbg_sample_state;

namespace {

// Fills the target model before the service is opened, then sends the two setup requests. An empty
// path selects the compiled-in sample. On false the reason has already been printed, so callers
// just return their exit code.
bool open_with_state(vekdbg::Debugger& dbg, const std::string& statePath) {
  std::string err;
  bool ok = statePath.empty() ? vekdbg::read_state_json(vekdbg_sample_state, &dbg.target(), &err)
                              : vekdbg::read_state_file(statePath, &dbg.target(), &err);
  if (!ok || !dbg.open(&err)) {
    std::fprintf(stderr, "cpuhost: %s\n", err.c_str());
    return false;
  }
  // The target constants, then Initialize with them, as a debugger does.
  vekdbg::Value cpu;
  // Without a reply cpu stays a default Value and Initialize is sent all the same; its answer is
  // not looked at.
  if (auto r = dbg.call("InitCpu")) cpu = r->get("cpu");
  dbg.call("Initialize", vekdbg::Value::rec({{"cpu", cpu}}));
  return true;
}

std::string where(const vekdbg::TargetModel& t, uint64_t pc) {
  if (const vekdbg::Procedure* p = t.procedure_at(pc)) {
    char off[32];
    std::snprintf(off, sizeof off, "+0x%" PRIx64, pc - p->start);
    return p->name + off;
  }
  return "??";
}

}  // namespace

// Answers 1 when the setup or SetCntx fails. Once the first frame is printed the answer is 0
// whatever ended the walk; the reason is in the "end:" line.
int cpuhost_backtrace(vekdbg::Options opt, const std::string& statePath) {
  opt.recordHostCalls = false;  // only the frames are printed
  vekdbg::Debugger dbg(std::move(opt));
  if (!open_with_state(dbg, statePath)) return 1;
  // Plain contexts in and out of SetCntx and NextFrame: one request per
  // frame without the general records.
  vekdbg::Cntx cntx;
  auto r = dbg.cntx_call("SetCntx", vekdbg::Cntx::from_value(dbg.target().context_record(0)), &cntx);
  if (!r || *r != 1) {
    std::printf("end: the service could not tell (SetCntx answered %s)\n",
                r ? std::to_string(*r).c_str() : "nothing");
    dbg.shutdown();
    return 1;
  }
  // The climb test below accepts an unchanged sp when the pc differs, so a walk could still circle
  // among such frames; this bound ends it. It is checked after printing, so frames #0 to #1023 can
  // appear.
  const int kMaxFrames = 1024;
  std::string why;
  for (int n = 0;; ++n) {
    uint64_t pc = cntx.pc, sp = cntx.sp, fp = cntx.fp;
    std::printf("#%d pc=0x%016" PRIx64 " sp=0x%016" PRIx64 " fp=0x%016" PRIx64 " %s\n", n, pc, sp, fp,
                where(dbg.target(), pc).c_str());
    if (n + 1 >= kMaxFrames) {
      why = "the service could not tell (more than 1024 frames)";
      break;
    }
    // Kept apart from cntx because the tests below compare the new frame with the old one.
    vekdbg::Cntx up;
    auto next = dbg.cntx_call("NextFrame", cntx, &up);
    if (!next) {
      why = "the service could not tell (no reply)";
      break;
    }
    if (*next == -100) {
      why = "the service could not tell (-100)";
      break;
    }
    uint64_t npc = up.pc, nsp = up.sp;
    if (npc == 0 || npc == vekdbg::kInvalidAddr || !dbg.target().procedure_at(npc)) {
      why = "end of stack";
      break;
    }
    // A caller's frame lies above its callee's; a step that does not climb
    // would repeat for ever.
    if (nsp < sp || (nsp == sp && npc == pc)) {
      why = "the service could not tell (the stack does not climb)";
      break;
    }
    cntx = up;
  }
  std::printf("end: %s\n", why.c_str());
  dbg.shutdown();
  return 0;
}

// The address is checked before the service is started. A bad one answers 2, a failed setup 1; a
// request without a reply is shown in its line and does not change the result 0.
int cpuhost_classify(vekdbg::Options opt, const std::string& statePath, const std::string& address) {
  char* end = nullptr;
  // Base 0 lets the prefix choose: "0x10" is 16, "16" is 16 and "010" is 8. Trailing characters
  // are refused by the test on end.
  uint64_t adr = std::strtoull(address.c_str(), &end, 0);
  if (address.empty() || !end || *end) {
    std::fprintf(stderr, "cpuhost: bad address \"%s\"\n", address.c_str());
    return 2;
  }
  vekdbg::Debugger dbg(std::move(opt));
  if (!open_with_state(dbg, statePath)) return 1;
  auto ask = [&](const char* name, const char* field) {
    auto r = dbg.call(name, vekdbg::Value::rec({{"adr", vekdbg::Value::addr(adr)}}));
    std::printf("%-16s %s\n", name, r ? std::to_string(r->get(field).as_i32()).c_str() : "<no reply>");
  };
  std::printf("0x%016" PRIx64 " %s\n", adr, where(dbg.target(), adr).c_str());
  ask("FAtCall", "result");
  ask("FAtReturn", "result");
  ask("FAtTailCall", "result");
  const vekdbg::Procedure* p = dbg.target().procedure_at(adr);
  // FSafeInst gets the bounds of the enclosing procedure, or just the 4 bytes of the one
  // instruction when the address lies in none.
  uint64_t lo = p ? p->start : adr, hi = p ? p->end : adr + 4;
  auto s = dbg.call("FSafeInst", vekdbg::Value::rec({{"adr", vekdbg::Value::addr(adr)},
                                                     {"lowadr", vekdbg::Value::addr(lo)},
                                                     {"hiadr", vekdbg::Value::addr(hi)},
                                                     {"inst", vekdbg::Value::u(0)}}));
  if (s)
    std::printf("%-16s %s dest_adr=0x%016" PRIx64 " fJumpIndirect=%" PRIu64 "\n", "FSafeInst",
                std::to_string(s->get("ret").as_i32()).c_str(), s->get("dest_adr").as_addr(),
                s->get("fJumpIndirect").as_u());
  else
    std::printf("%-16s <no reply>\n", "FSafeInst");
  auto k = dbg.call("FKeepStepping", vekdbg::Value::rec({{"adr", vekdbg::Value::addr(adr)}}));
  std::printf("%-16s %s\n", "FKeepStepping", k ? std::to_string(k->get("ret").as_i32()).c_str() : "<no reply>");
  dbg.shutdown();
  return 0;
}
