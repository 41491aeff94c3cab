// The unwinder on real AArch64 code: every committed captured state (gcc and
// clang output run under qemu-user, stopped at every instruction of chosen
// functions) is unwound with SetCntx and NextFrame, and each caller frame
// is compared with the chain the capture observed (pc and sp).  The states
// carry no debug information, so the walk uses what the service can know
// without it: the entry rule, the frame-pointer chain and the return-address
// fix-up.  The agreement per program and configuration is printed, and
// each file's count of agreeing frames is held at or above what it was
// when last measured, so a disagreement cannot be added unnoticed.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "arm64_session.h"

using arm64test::Session;
using nlohmann::json;

namespace {

uint64_t hex(const json& j) { return j.is_string() ? std::stoull(j.get<std::string>(), nullptr, 0) : j.get<uint64_t>(); }

struct Tally {
  int states = 0, frames = 0, agree = 0, firstAgree = 0, wholeChains = 0;
  // Causes of first-caller disagreements.
  int spOnly = 0;      // pc right, sp wrong: without debug information the
                       // chain fallback takes the caller's frame pointer as sp
  int skipped = 0;     // a frame skipped: the pc lies in a frame that the
                       // frame-pointer chain does not describe (leaf body,
                       // prologue, epilogue) and no debug information says so
  int stopped = 0;     // the walk ended early (-100 or end of stack)
  int other = 0;
};

// Agreeing caller frames per file when last measured (a floor).
const std::map<std::string, int> kFloor = {
#include "agreement_floor.inc"
};

Tally replay(Session& s, const std::string& file, std::vector<std::string>* notes) {
  std::ifstream in(vektest::source_path("tests/data/arm64_states/" + file));
  std::stringstream text;
  text << in.rdbuf();
  json doc = json::parse(text.str());
  Tally t;
  for (const json& state : doc) {
    std::vector<json> observed = state["reference"]["observed"];
    if (!s.load(state.dump())) continue;
    t.states++;
    int last = 0;
    auto frames = s.walk(observed.size(), &last);
    bool whole = frames.size() == observed.size();
    for (size_t k = 1; k < observed.size(); k++) {
      t.frames++;
      bool ok = k < frames.size() && frames[k].pc == hex(observed[k]["pc"]) && frames[k].sp == hex(observed[k]["sp"]);
      if (ok) {
        t.agree++;
        if (k == 1) t.firstAgree++;
      } else {
        whole = false;
        if (k == 1) {
          if (frames.size() <= 1) t.stopped++;
          else if (frames[1].pc == hex(observed[1]["pc"])) t.spOnly++;
          else if (observed.size() > 2 && frames[1].pc == hex(observed[2]["pc"])) t.skipped++;
          else t.other++;
        }
        if (k == 1 && notes->size() < 400) {
          char line[256];
          std::snprintf(line, sizeof line, "%s %s+%d: want pc=%s sp=%s, got %s (last answer %d)",
                        file.c_str(), state["meta"]["function"].get<std::string>().c_str(),
                        state["meta"]["instruction"].get<int>() * 4,
                        observed[k]["pc"].get<std::string>().c_str(), observed[k]["sp"].get<std::string>().c_str(),
                        k < frames.size() ? ("pc=0x" + [&] { std::ostringstream o; o << std::hex << frames[k].pc << " sp=0x" << frames[k].sp; return o.str(); }()).c_str()
                                          : "no frame",
                        last);
          notes->push_back(line);
        }
      }
    }
    if (whole) t.wholeChains++;
  }
  return t;
}

TEST(RealCode, CallerFramesAgreeWithTheObservedChain) {
  Session s;
  ASSERT_TRUE(s.ok);
  std::vector<std::string> notes;
  std::string table;
  for (const auto& f : kFloor) {
    Tally t = replay(s, f.first, &notes);
    char line[256];
    std::snprintf(line, sizeof line,
                  "%-26s states %4d  callers %4d/%4d (%5.1f%%)  first %4d/%4d  chains %4d  | sp-only %d skipped %d stopped %d other %d\n",
                  f.first.c_str(), t.states, t.agree, t.frames, t.frames ? 100.0 * t.agree / t.frames : 0.0,
                  t.firstAgree, t.states, t.wholeChains, t.spOnly, t.skipped, t.stopped, t.other);
    table += line;
    EXPECT_GE(t.agree, f.second) << f.first << ": fewer caller frames agree than before";
  }
  std::printf("%s", table.c_str());
  if (const char* v = std::getenv("VEK_ARM64_AGREEMENT_NOTES"); v && *v)
    for (const auto& n : notes) std::printf("  %s\n", n.c_str());
}

}  // namespace
