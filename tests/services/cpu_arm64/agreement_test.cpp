// The unwinder on real AArch64 code: every committed captured state (gcc and
// clang output run under qemu-user, stopped at every instruction of chosen
// functions) is unwound with SetCntx and NextFrame, and each caller frame
// is compared with the chain the capture observed (pc and sp).  The states
// carry no debug information, so the walk uses what the service can know
// without it: the entry rule, the frame-pointer chain and the return-address
// fix-up.  The agreement per program and configuration is printed with the
// cause of every disagreeing frame, and each file's count of agreeing frames
// is held at or above what it was when last measured, so a disagreement
// cannot be added unnoticed.
//
// Each disagreeing frame is put down to the step that produced it, judged
// from the frame below it (which agreed) and from the state:
// - the entry rule (pc at a procedure's first address, or in the .plt):
//   the caller is X30 and sp does not move;
// - the frame-pointer chain: the caller's pc and X29 are the record
//   {X29, X30} at X29, and its sp is the caller's X29, which is only true
//   when the caller keeps its frame record at the bottom of its frame.
//   While X29 belongs to an outer frame (a leaf or frame-pointer-less
//   function, or a prologue before the record is set up and an epilogue
//   after it is taken down) the chain skips frames; outside its bounds
//   (X29 below sp or more than 4096 bytes above it) the walk stops.
// A caller whose return address is the end of its procedure (a call that
// ends a no-return path) is shown at the call; the reference's return
// address is moved to the call in the same way before comparing.
//
// A second walk adds to every state the procedure information a debugger
// would take from debug information (frame size, saved X29/X30, end of
// prologue, stack offsets), derived from each program's call-frame
// information by scripts/capture/procinfo.py; its agreement is the second
// figure, held by its own floors.  Its disagreements are put down to the
// limit of the procedure record that produced them, judged from the code
// of the frame below:
// - a frame set up only after a branch (shrink-wrapping): the scan ends at
//   the branch, and the one frame size and saved X30 of the procedure do
//   not hold on the path that has not set it up;
// - the entry rule in the .plt after PLT0 pushed {x16, x30}.
// The prologue and epilogue forms that once ended the scans (pre-indexed
// FP-register stores, post-indexed FP-register loads, 32-bit argument
// spills, ADD SP, SP, Xm, a frame that goes on below X29 after the frame
// size measured from X29 is reached) and the caller's X29 left at the
// callee's in the code case are counted now; a frame they break again is an
// unnamed one.
// A frame whose frame below has a wrong pc or sp, or follows the end of the
// walk, follows from it.  Any other disagreement fails the test.
//
// A third test asks, in the agreeing caller frames, where each register the
// call-frame information saves lies (below, "Saved registers").
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "arm64_session.h"

using arm64test::Frame;
using arm64test::Session;
using nlohmann::json;

namespace {

uint64_t hex(const json& j) { return j.is_string() ? std::stoull(j.get<std::string>(), nullptr, 0) : j.get<uint64_t>(); }

// Causes of a disagreeing caller frame.
enum Cause {
  kEntryPc,         // entry rule: X30 does not hold the caller's pc
  kEntrySp,         // entry rule: the stack already moved
  kChainSp,         // chain: the caller's sp is not its X29
  kChainNoRecord,   // chain: X29 is an outer frame's; function makes no record
  kChainPrologue,   // chain: X29 is an outer frame's; pc outside the record's life
  kBoundsBelow,     // chain bounds: X29 below sp
  kBoundsAbove,     // chain bounds: X29 more than 4096 bytes above sp
  kBoundsAlign,     // chain bounds: sp or X29 not 8-byte aligned
  kChainUnreadable, // chain: the frame record is not readable
  kStoppedOther,    // the walk ended otherwise (no answer, pc 0, stack not climbing)
  kAfterWrongPc,    // the frame below already has a wrong pc
  kAfterStop,       // the walk had already ended
  kOther,
  // With procedure information (the entry-rule causes above apply too).
  kInfoShrinkWrap,  // frame set up after a branch; record describes the body
  kAfterWrongSp,    // the frame below has the right pc and a wrong sp
  kCauses
};
const char* const kCauseName[kCauses] = {
    "entry rule: X30 is not the caller's pc",
    "entry rule: sp already moved",
    "chain: caller's sp is not its X29 (frame record above the bottom of its frame)",
    "chain: X29 of an outer frame, function makes no frame record (leaf, no frame pointer)",
    "chain: X29 of an outer frame, pc in prologue or epilogue (record not live)",
    "chain bounds: X29 below sp",
    "chain bounds: X29 more than 4096 bytes above sp",
    "chain bounds: sp or X29 misaligned",
    "chain: frame record unreadable",
    "walk ended otherwise",
    "follows a wrong pc below",
    "follows the end of the walk",
    "other",
    "frame set up after a branch (shrink-wrapped): the prologue scan ends at the branch, or pc is "
    "on the path that branched over the push; the debug-information step applies the procedure's "
    "one frame size and saved X30",
    "follows a wrong sp below",
};

struct Tally {
  int states = 0, frames = 0, agree = 0, firstAgree = 0, wholeChains = 0, shownAtCall = 0;
  int cause[kCauses] = {};
  void add(const Tally& t) {
    states += t.states;
    frames += t.frames;
    agree += t.agree;
    shownAtCall += t.shownAtCall;
    for (int c = 0; c < kCauses; c++) cause[c] += t.cause[c];
  }
};
double percent(int part, int whole) { return whole ? 100.0 * part / whole : 0.0; }
// One line per cause that occurred: its count and its name.
std::string causeLines(const int* counts, const char* const* names, int n) {
  std::string out;
  for (int c = 0; c < n; c++)
    if (counts[c]) out += "      " + std::to_string(counts[c]) + "  " + names[c] + "\n";
  return out;
}

// Agreeing caller frames per file when last measured (a floor).
const std::map<std::string, int> kFloor = {
#include "agreement_floor.inc"
};
// The same, with the procedure information derived from the call-frame
// information (tests/data/arm64_states/procinfo/).
const std::map<std::string, int> kFloorWithInfo = {
#include "agreement_floor_procinfo.inc"
};

struct StackOffset {
  uint64_t procOffset, stackOffset, regNum;
};
struct Proc {
  uint64_t start = 0, end = 0;
  // Procedure information merged from the call-frame information.
  bool hasInfo = false;
  uint64_t endOfPrologue = 0, frameSize = 0;
  std::vector<StackOffset> stackOffsets;
};

// Instruction forms the causes with procedure information are judged by.
bool isConditionalBranch(uint32_t w) {
  return (w & 0xFF000010u) == 0x54000000u || (w & 0x7E000000u) == 0x34000000u ||
         (w & 0x7E000000u) == 0x36000000u;
}
// The target of a B.cond, CBZ/CBNZ or TBZ/TBNZ at a.
uint64_t conditionalTarget(uint64_t a, uint32_t w) {
  auto sext = [](uint64_t v, int bits) { return int64_t(v << (64 - bits)) >> (64 - bits); };
  if ((w & 0x7E000000u) == 0x36000000u) return a + uint64_t(sext((w >> 5) & 0x3FFF, 14) * 4);
  return a + uint64_t(sext((w >> 5) & 0x7FFFF, 19) * 4);
}
// The bytes a prologue instruction moves sp down by, or 0.
uint64_t spDrop(uint32_t w) {
  if ((w & 0xFFC003E0u) == 0xA98003E0u || (w & 0xFFC003E0u) == 0x6D8003E0u) {  // STP X/D pre-index
    int64_t v = (w >> 15) & 0x7F;
    return uint64_t(-(v >= 0x40 ? v - 0x80 : v) * 8);
  }
  if ((w & 0xFFE00FE0u) == 0xF8000FE0u) {  // STR X, [sp, #imm9]!
    int64_t v = (w >> 12) & 0x1FF;
    return uint64_t(-(v >= 0x100 ? v - 0x200 : v));
  }
  if ((w & 0xFF8003FFu) == 0xD10003FFu) {  // SUB SP, SP, #imm
    uint64_t v = (w >> 10) & 0xFFF;
    return (w & (1u << 22)) ? v << 12 : v;
  }
  return 0;
}

class StateView {
 public:
  StateView(const json& state, Session& s) : s_(s) {
    for (const json& p : state["procedures"]) {
      Proc q;
      q.start = hex(p["start"]);
      q.end = hex(p["end"]);
      if (p.contains("frameSize")) {
        q.hasInfo = true;
        q.frameSize = p["frameSize"].get<uint64_t>();
        q.endOfPrologue = p.contains("endOfPrologue") ? hex(p["endOfPrologue"]) : q.start;
        for (const json& o : p.value("stackOffsets", json::array()))
          q.stackOffsets.push_back({o["procOffset"].get<uint64_t>(), o["stackOffset"].get<uint64_t>(),
                                    o["regNum"].get<uint64_t>()});
      }
      procs_.push_back(q);
    }
    for (const json& sec : state["sections"])
      if (sec["name"] == ".plt") {
        plt_.start = hex(sec["start"]);
        plt_.end = hex(sec["end"]);
      }
    livePc_ = hex(state["registers"]["pc"]);
  }
  const Proc* proc(uint64_t a) const {
    for (const Proc& p : procs_)
      if (p.start <= a && a < p.end) return &p;
    return nullptr;
  }
  std::optional<uint64_t> word(uint64_t a) const { return s_.dbg.target().read_uint(0, a, 4); }
  bool readable(uint64_t a, uint64_t n) const { return s_.dbg.target().readable(0, a, n); }
  bool isCall(uint64_t a) const {
    auto w = word(a);
    return w && ((*w & 0xFC000000u) == 0x94000000u || (*w & 0xFFFFFC1Fu) == 0xD63F0000u);
  }
  // The pc the service shows for a caller whose return address is r.
  uint64_t shownPc(uint64_t r) const {
    const Proc* q = proc(r);
    if (q && q->start != r) return r;
    const Proc* c = proc(r - 4);
    return c && c->end == r && isCall(r - 4) ? r - 4 : r;
  }
  // Whether the procedure sets up a frame record (ADD X29, SP, #imm).
  bool makesRecord(const Proc& p) const {
    for (uint64_t a = p.start; a < p.end && a - p.start < 65536; a += 4)
      if (auto w = word(a); w && (*w & 0xFFC003FFu) == 0x910003FDu) return true;
    return false;
  }
  // Whether a word in [from, to) satisfies the test.
  template <class Test>
  bool anyWord(uint64_t from, uint64_t to, Test test) const {
    for (uint64_t a = from; a < to && a - from < 65536; a += 4)
      if (auto w = word(a); w && test(uint32_t(*w))) return true;
    return false;
  }
  bool entryRule(uint64_t pc, bool live) const {
    const Proc* p = proc(pc);
    if (p) return p->start == pc;
    return live && pc == livePc_ && plt_.start <= pc && pc < plt_.end;
  }

 private:
  Session& s_;
  std::vector<Proc> procs_;
  Proc plt_;
  uint64_t livePc_ = 0;
};

// With procedure information the step from the frame below (which agrees in
// pc) is judged by the rule that produced it.
Cause classifyWithInfo(const StateView& v, const std::vector<Frame>& got, const std::vector<Frame>& want,
                       size_t k) {
  const Frame& below = got[k - 1];
  if (below.sp != want[k - 1].sp) return kAfterWrongSp;
  bool stopped = k >= got.size();
  bool pcRight = !stopped && got[k].pc == want[k].pc;
  if (v.entryRule(below.pc, k == 1)) return stopped ? kStoppedOther : pcRight ? kEntrySp : kEntryPc;
  const Proc* p = v.proc(below.pc);
  if (!p || !p->hasInfo) return kOther;
  uint64_t pc = below.pc;
  // The call-frame information at pc says no frame is set up, a branch came
  // before: the path the record does not describe.
  const StackOffset* at = nullptr;
  for (const StackOffset& o : p->stackOffsets)
    if (p->start + o.procOffset <= pc) at = &o;
  if (at && at->regNum == 62 && at->stackOffset == 0 && p->frameSize != 0 &&
      v.anyWord(p->start, pc, isConditionalBranch))
    return kInfoShrinkWrap;
  // A conditional branch before the push jumps over it to a path that never
  // sets the frame up, where pc is (clang's call-frame information has no
  // row for that path either).
  for (uint64_t a = p->start; a < pc && a < p->end; a += 4) {
    auto w = v.word(a);
    if (!w || spDrop(uint32_t(*w))) break;
    if (isConditionalBranch(uint32_t(*w))) {
      uint64_t t = conditionalTarget(a, uint32_t(*w));
      if (t > a && t <= pc) return kInfoShrinkWrap;
      break;
    }
  }
  return kOther;
}

Cause classify(const StateView& v, const std::vector<Frame>& got, const std::vector<Frame>& want, size_t k,
               bool withInfo) {
  if (k - 1 >= got.size()) return kAfterStop;
  const Frame& below = got[k - 1];
  if (below.pc != want[k - 1].pc) return kAfterWrongPc;
  bool stopped = k >= got.size();
  if (withInfo) return classifyWithInfo(v, got, want, k);
  if (v.entryRule(below.pc, k == 1)) {
    if (stopped) return kStoppedOther;
    return got[k].pc == want[k].pc ? kEntrySp : kEntryPc;
  }
  if (stopped) {
    uint64_t sp = below.sp, fp = below.fp;
    if (fp < sp) return kBoundsBelow;
    if (fp > sp + 4096) return kBoundsAbove;
    if ((sp & 7) || (fp & 7)) return kBoundsAlign;
    if (!v.readable(fp, 16)) return kChainUnreadable;
    return kStoppedOther;
  }
  if (got[k].pc == want[k].pc) return got[k].sp != want[k].sp ? kChainSp : kOther;
  const Proc* p = v.proc(below.pc);
  if (!p) return kOther;
  return v.makesRecord(*p) ? kChainPrologue : kChainNoRecord;
}

std::string hexs(uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
  return b;
}

json readJson(const std::string& path) {
  std::ifstream in(vektest::source_path(path));
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

// Adds the derived procedure fields to the state's procedure records.
void addProcInfo(json* state, const json& info) {
  for (json& p : (*state)["procedures"]) {
    auto it = info.find(p["name"].get<std::string>());
    if (it != info.end())
      for (auto f = it->begin(); f != it->end(); ++f) p[f.key()] = f.value();
  }
}

// VEK_ARM64_AGREEMENT_TRACE=FILE[:FUNCTION[+OFFSET]] prints the frames of
// the matching states, wanted and got, with fp and csp.
bool traceWanted(const std::string& file, const json& state) {
  const char* v = std::getenv("VEK_ARM64_AGREEMENT_TRACE");
  if (!v || !*v) return false;
  std::string want = v, f = want, fn, off;
  if (auto c = want.find(':'); c != std::string::npos) {
    f = want.substr(0, c);
    fn = want.substr(c + 1);
    if (auto p = fn.find('+'); p != std::string::npos) {
      off = fn.substr(p + 1);
      fn = fn.substr(0, p);
    }
  }
  if (file != f && file != f + ".json") return false;
  if (!fn.empty() && state["meta"]["function"].get<std::string>() != fn) return false;
  return off.empty() || std::to_string(state["meta"]["instruction"].get<int>() * 4) == off;
}

using CauseWhere = std::map<int, std::map<std::string, int>>;

Tally replay(Session& s, const std::string& file, std::vector<std::string>* notes, bool withInfo,
             CauseWhere* causeWhere) {
  json doc = readJson("tests/data/arm64_states/" + file);
  json info = withInfo ? readJson("tests/data/arm64_states/procinfo/" + file) : json::object();
  Tally t;
  for (json& state : doc) {
    if (withInfo) addProcInfo(&state, info);
    if (!s.load(state.dump())) continue;
    StateView view(state, s);
    std::vector<Frame> want;
    for (const json& o : state["reference"]["observed"]) {
      Frame f;
      f.pc = hex(o["pc"]);
      f.sp = hex(o["sp"]);
      want.push_back(f);
    }
    for (size_t k = 1; k < want.size(); k++) {
      uint64_t shown = view.shownPc(want[k].pc);
      if (shown != want[k].pc) t.shownAtCall++;
      want[k].pc = shown;
    }
    t.states++;
    int last = 0;
    auto got = s.walk(want.size(), &last);
    bool whole = got.size() == want.size();
    if (traceWanted(file, state)) {
      std::printf("trace %s %s+%d (%s):\n", file.c_str(), state["meta"]["function"].get<std::string>().c_str(),
                  state["meta"]["instruction"].get<int>() * 4, withInfo ? "with information" : "without");
      for (size_t k = 0; k < std::max(got.size(), want.size()); k++) {
        std::string g = k < got.size() ? "pc=" + hexs(got[k].pc) + " sp=" + hexs(got[k].sp) + " fp=" +
                                             hexs(got[k].fp) + " csp=" + hexs(got[k].csp)
                                       : "-";
        std::string w = k < want.size() ? "pc=" + hexs(want[k].pc) + " sp=" + hexs(want[k].sp) : "-";
        std::printf("  #%zu want %s  got %s\n", k, w.c_str(), g.c_str());
      }
    }
    for (size_t k = 1; k < want.size(); k++) {
      t.frames++;
      if (k < got.size() && got[k].pc == want[k].pc && got[k].sp == want[k].sp) {
        t.agree++;
        if (k == 1) t.firstAgree++;
        continue;
      }
      whole = false;
      Cause c = classify(view, got, want, k, withInfo);
      t.cause[c]++;
      if (causeWhere) (*causeWhere)[c][file.substr(0, file.size() - 5) + " " + state["meta"]["function"].get<std::string>()]++;
      if (c != kAfterWrongPc && c != kAfterStop && c != kAfterWrongSp) {
        std::string gotText = k < got.size() ? "pc=" + hexs(got[k].pc) + " sp=" + hexs(got[k].sp) : "no frame";
        notes->push_back(std::string(withInfo ? "[info] " : "") + file + " " + state["meta"]["function"].get<std::string>() + "+" +
                         std::to_string(state["meta"]["instruction"].get<int>() * 4) + " frame " +
                         std::to_string(k) + ": want pc=" + hexs(want[k].pc) + " sp=" + hexs(want[k].sp) +
                         ", got " + gotText + " (last answer " + std::to_string(last) + "): " + kCauseName[c]);
      }
    }
    if (whole) t.wholeChains++;
  }
  return t;
}

void report(const char* title, const std::map<std::string, int>& floors, bool withInfo) {
  Session s;
  ASSERT_TRUE(s.ok);
  std::vector<std::string> notes;
  CauseWhere where;
  std::string table = std::string(title) + "\n";
  Tally all;
  for (const auto& f : floors) {
    Tally t = replay(s, f.first, &notes, withInfo, &where);
    char line[256];
    std::snprintf(line, sizeof line, "%-26s states %4d  callers %4d/%4d (%5.1f%%)  first %4d/%4d  chains %4d\n",
                  f.first.c_str(), t.states, t.agree, t.frames, t.frames ? 100.0 * t.agree / t.frames : 0.0,
                  t.firstAgree, t.states, t.wholeChains);
    table += line;
    table += causeLines(t.cause, kCauseName, kCauses);
    all.add(t);
    EXPECT_GE(t.agree, f.second) << f.first << ": fewer caller frames agree than before";
    // Every disagreement has a named cause.
    EXPECT_EQ(t.cause[kOther], 0) << f.first;
  }
  char line[256];
  std::snprintf(line, sizeof line, "all: states %d  callers %d/%d (%.1f%%)  reference pcs moved to the call %d\n",
                all.states, all.agree, all.frames, all.frames ? 100.0 * all.agree / all.frames : 0.0,
                all.shownAtCall);
  table += line;
  table += causeLines(all.cause, kCauseName, kCauses);
  std::printf("%s", table.c_str());
  if (const char* v = std::getenv("VEK_ARM64_AGREEMENT_NOTES"); v && *v) {
    std::printf("disagreeing frames by cause, with the functions they are unwound from:\n");
    for (const auto& c : where) {
      std::printf("  %d  %s\n", all.cause[c.first], kCauseName[c.first]);
      for (const auto& w : c.second) std::printf("        %4d  %s\n", w.second, w.first.c_str());
    }
    for (const auto& n : notes) std::printf("  %s\n", n.c_str());
  }
}

// ---- Saved registers -------------------------------------------------------
//
// In every caller frame whose pc and sp agree with the observed chain, the
// service is asked (DoRegChipSpecific, with the frame's context and its
// procedure's record) where each register that the procedure's call-frame
// information saves lies, and the answer is compared with that slot (the
// frame's CFA, the sp of the frame above, less the slot's offset).  The
// record has one save area in a fixed order (X29, X30, X0-X28, then V0-V31
// in 16-byte slots, or 8-byte ones with the switch arm64NoVregSaveFull),
// so some compiler layouts cannot be described; each such register is put
// down to the layout, and any other disagreement fails the test.

enum SaveCause {
  kSaveVLow8,       // V: only the low 8 bytes saved; right with 8-byte V slots
  kSaveVApart,      // V: not in the slots after the X registers
  kSaveX30Above,    // X19-X28 below X30 without a frame record (gcc, no frame pointer)
  kSaveDescending,  // X19-X28 saved in pairs from the top down (stp x20, x19)
  kSaveX29Apart,    // X29 saved, but not right below X30
  kSaveOther,
  kSaveCauses
};
const char* const kSaveCauseName[kSaveCauses] = {
    "V register: only its low 8 bytes are saved, in 8-byte slots (right with arm64NoVregSaveFull)",
    "V register: saved apart from the slots after the X registers",
    "X register below X30, which the compiler saved above X19-X28 (no frame record)",
    "X19-X28 saved in pairs from the top down (stp x20, x19): descending addresses",
    "X29 saved apart from X30: the record cannot mark it without moving X30's slot",
    "other",
};

struct SaveTally {
  int frames = 0, asked = 0, agree = 0, agreeNarrow = 0;
  int cause[kSaveCauses] = {};
  void add(const SaveTally& t) {
    frames += t.frames;
    asked += t.asked;
    agree += t.agree;
    agreeNarrow += t.agreeNarrow;
    for (int c = 0; c < kSaveCauses; c++) cause[c] += t.cause[c];
  }
  std::string line(const std::string& title) const {
    char b[256];
    std::snprintf(b, sizeof b, "%-26s frames %4d  registers %4d/%4d (%5.1f%%) / %4d (%5.1f%%)\n", title.c_str(),
                  frames, agree, asked, percent(agree, asked), agreeNarrow, percent(agreeNarrow, asked));
    return b + causeLines(cause, kSaveCauseName, kSaveCauses);
  }
};

const std::map<std::string, int> kSavedFloor = {
#include "saved_register_floor.inc"
};

// The walk with each frame's whole context kept.
std::vector<vekdbg::Value> walkContexts(Session& s, size_t max) {
  std::vector<vekdbg::Value> out;
  vekdbg::Value c;
  if (!s.set_cntx(&c)) return out;
  out.push_back(c);
  while (out.size() < max) {
    vekdbg::Value up;
    int r = s.next(c, &up);
    if (r != 0 && r != 1) break;
    Frame f = Session::frame(up), b = Session::frame(out.back());
    if (f.pc == 0 || f.sp < b.sp || (f.sp == b.sp && f.pc == b.pc)) break;
    out.push_back(up);
    c = up;
  }
  return out;
}

// DoRegChipSpecific's address for register word reg, or nothing.
std::optional<uint64_t> savedAt(Session& s, const vekdbg::Value& cntx, uint64_t reg, const json& rec) {
  auto r = s.dbg.call(
      "DoRegChipSpecific",
      vekdbg::Value::rec({{"input", vekdbg::Value::rec({{"current", cntx},
                                                        {"regNum", vekdbg::Value::u(reg)},
                                                        {"RSM", vekdbg::Value::u(rec.value("RSM", 0u))},
                                                        {"FRSM", vekdbg::Value::u(rec.value("FSM", 0u))},
                                                        {"FRAME_SIZE", vekdbg::Value::u(rec.value("frameSize", 0u))},
                                                        {"RSO", vekdbg::Value::u(rec.value("RSO", 0u))},
                                                        {"hasInfo", vekdbg::Value::u(1)}})}}));
  if (!r || r->get("foundReg").as_u() != 1) return std::nullopt;
  return r->get("output").get("adrRet").as_addr();
}

SaveCause classifySave(const std::string& reg, const json& saves, uint32_t rsm, bool narrowRight) {
  int n = std::stoi(reg.substr(1));
  if (reg[0] == 'v') return narrowRight ? kSaveVLow8 : kSaveVApart;
  if (n == 29 && !(rsm >> 29 & 1)) return kSaveX29Apart;
  if (n <= 28) {
    uint64_t own = saves[reg].get<uint64_t>();
    if (saves.contains("x30") && !(rsm >> 29 & 1) && saves["x30"].get<uint64_t>() < own) return kSaveX30Above;
    for (auto a = saves.begin(); a != saves.end(); ++a)
      for (auto b = saves.begin(); b != saves.end(); ++b) {
        if (a.key()[0] != 'x' || b.key()[0] != 'x') continue;
        int na = std::stoi(a.key().substr(1)), nb = std::stoi(b.key().substr(1));
        // Slots count down from the CFA: a larger offset is a lower address.
        if (na < nb && nb <= 28 && a->get<uint64_t>() < b->get<uint64_t>()) return kSaveDescending;
      }
  }
  return kSaveOther;
}

// One question: a register of an agreeing caller frame, the slot the
// call-frame information gives it and the service's answer.
struct SaveAsk {
  std::string reg, where;
  uint64_t slot = 0;
  std::optional<uint64_t> answer;
  json saves;
  uint32_t rsm = 0;
};

// Every question of one file, asked of the service as it is switched now.
std::vector<SaveAsk> askSaves(Session& s, const std::string& file, int* frames) {
  json doc = readJson("tests/data/arm64_states/" + file);
  json info = readJson("tests/data/arm64_states/procinfo/" + file);
  std::vector<SaveAsk> out;
  *frames = 0;
  for (json& state : doc) {
    addProcInfo(&state, info);
    if (!s.load(state.dump())) continue;
    std::vector<Frame> want;
    for (const json& o : state["reference"]["observed"]) want.push_back(Frame{hex(o["pc"]), hex(o["sp"])});
    auto got = walkContexts(s, want.size());
    for (size_t k = 1; k + 1 < want.size() && k < got.size(); k++) {
      Frame f = Session::frame(got[k]);
      if (f.pc != want[k].pc || f.sp != want[k].sp) continue;
      const json* rec = nullptr;
      for (const json& p : state["procedures"])
        if (hex(p["start"]) <= f.pc && f.pc < hex(p["end"]) && p.contains("saves")) rec = &p;
      if (!rec || (*rec)["saves"].empty()) continue;
      (*frames)++;
      const json& saves = (*rec)["saves"];
      for (auto it = saves.begin(); it != saves.end(); ++it) {
        SaveAsk a;
        a.reg = it.key();
        int n = std::stoi(a.reg.substr(1));
        uint64_t word = a.reg[0] == 'x' ? uint64_t(2 * n) : uint64_t(64 + 4 * n);
        a.slot = want[k + 1].sp - it->get<uint64_t>();  // the CFA less the slot's offset
        a.answer = savedAt(s, got[k], word, *rec);
        a.saves = saves;
        a.rsm = (*rec)["RSM"].get<uint32_t>();
        a.where = file + " " + (*rec)["name"].get<std::string>() + " pc=" + hexs(f.pc);
        out.push_back(std::move(a));
      }
    }
  }
  return out;
}

// The switch arm64NoVregSaveFull for the whole process (the service's
// switches are process-wide).
void setNarrowVSlots(Session& s, bool on) {
  auto list = vekdbg::Value::rec(
      {{"numItems", vekdbg::Value::u(1)},
       {"items", vekdbg::Value::list({vekdbg::Value::rec(
                     {{"key", vekdbg::Value::str("CPU_SERVICE_ARGS")},
                      {"value", vekdbg::Value::str(on ? "-Xarm64NoVregSaveFull" : "-Zarm64NoVregSaveFull")}})})}});
  ASSERT_TRUE(s.dbg.call("ExchangeAttrs", vekdbg::Value::rec({{"input", vekdbg::Value::rec({{"debuggerAttrs", list}})}})));
}

TEST(RealCode, SavedRegistersWhereTheCallFrameInformationPutsThem) {
  Session s;
  ASSERT_TRUE(s.ok);
  std::map<std::string, std::vector<SaveAsk>> wide, narrow;
  std::map<std::string, int> frames;
  for (const auto& f : kSavedFloor) wide[f.first] = askSaves(s, f.first, &frames[f.first]);
  setNarrowVSlots(s, true);
  for (const auto& f : kSavedFloor) narrow[f.first] = askSaves(s, f.first, &frames[f.first]);
  setNarrowVSlots(s, false);

  std::vector<std::string> notes;
  std::string table =
      "Saved registers in agreeing caller frames: answers equal to the call-frame information's slot, "
      "with 16-byte V slots / with 8-byte V slots (arm64NoVregSaveFull):\n";
  SaveTally all;
  for (const auto& f : kSavedFloor) {
    const auto& w = wide[f.first];
    const auto& n = narrow[f.first];
    ASSERT_EQ(w.size(), n.size()) << f.first;
    SaveTally t;
    t.frames = frames[f.first];
    for (size_t i = 0; i < w.size(); i++) {
      t.asked++;
      bool narrowRight = n[i].answer && *n[i].answer == n[i].slot;
      if (narrowRight) t.agreeNarrow++;
      if (w[i].answer && *w[i].answer == w[i].slot) {
        t.agree++;
        continue;
      }
      SaveCause c = classifySave(w[i].reg, w[i].saves, w[i].rsm, narrowRight);
      t.cause[c]++;
      if (c == kSaveOther)
        notes.push_back(w[i].where + " " + w[i].reg + ": want " + hexs(w[i].slot) + ", got " +
                        (w[i].answer ? hexs(*w[i].answer) : std::string("none")));
    }
    table += t.line(f.first);
    all.add(t);
    EXPECT_GE(t.agree, f.second) << f.first << ": fewer saved registers agree than before";
    EXPECT_EQ(t.cause[kSaveOther], 0) << f.first;
  }
  table += all.line("all:");
  std::printf("%s", table.c_str());
  for (size_t i = 0; i < notes.size() && i < 40; i++) std::printf("  %s\n", notes[i].c_str());
}

TEST(RealCode, CallerFramesAgreeWithTheObservedChain) {
  report("Without procedure information:", kFloor, false);
}

TEST(RealCode, CallerFramesAgreeWithProcedureInformation) {
  report("With procedure information from the call-frame information:", kFloorWithInfo, true);
}

}  // namespace
