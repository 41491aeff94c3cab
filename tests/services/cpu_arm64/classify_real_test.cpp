// Instruction classification on real AArch64 code: every instruction of the
// executable sections of the captured programs (gcc and clang output, with
// their PLT and C run-time start-up code), and of one program compiled for
// the code they lack (calls and tail calls through registers, a jump-table
// dispatch, pointer-authenticated returns), is put to the service's
// FAtCall, FAtReturn, FAtTailCall, FSafeInst and FKeepStepping through the
// exports with the test debugger, and each answer is compared with the one
// recorded by scripts/capture/classes.py from binutils' objdump and the
// procedure bounds (tests/data/arm64_states/classes/*.json).
//
// Each row holds the answers the service must give by its classification
// rules and, where they differ from the class read naively off objdump's
// mnemonic, the naive answer and the rule that decides.  The test prints per
// program the answers that agree with objdump's naive class, those that
// differ by a named rule, and those that differ from the rules (faults);
// a fault fails the test unless it is listed in kKnownFaults with its cause.
//
// Three target views are asked:
//  - the procedures of the ELF symbol table alone (the PLT entries and the
//    C start-up helpers without a size lie in no procedure);
//  - the same with the PLT entries as procedures too, named as objdump
//    names them (NAME@plt), as a debugger that synthesises PLT symbols
//    sees them, asked at the PLT's instructions and at every branch into
//    it; the answers that change are recorded as expect_plt;
//  - for a branch to its own procedure's first address, X30 holding the
//    branch's return address (expect_x30_return).
// The first view is asked once in address order and once backwards.  The
// decode cache holds the block of words decoded from the last address that
// missed it, so backwards every instruction is decoded first in its block,
// without the words before it: an answer must not depend on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "arm64_session.h"

using arm64test::Session;
using nlohmann::json;
using vekdbg::Value;

namespace {

uint64_t hex(const json& j) { return std::stoull(j.get<std::string>(), nullptr, 0); }

std::string hexs(uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
  return b;
}

// Answers known to differ from the rules, by file, address and view, with
// the cause; they are counted and printed, and fail the test when they come
// right (so that the list stays true).
struct KnownFault {
  const char* file;
  uint64_t address;
  const char* view;
  const char* cause;
};
// None at present.  (A jump-table BR used to be one: the library tells kind
// 72 from the words before the BR, so the service decodes a BR together
// with them.)
const std::vector<KnownFault> kKnownFaults = {};

const KnownFault* knownFault(const std::string& file, uint64_t adr, const std::string& view) {
  for (const auto& k : kKnownFaults)
    if (file == k.file && adr == k.address && view == k.view) return &k;
  return nullptr;
}

const char* const kFields[] = {"FAtCall", "FAtReturn", "FAtTailCall", "FSafeInst", "FKeepStepping"};

// The answers of the service at one address, in the form of a row's
// "expect": integers, and FSafeInst as [answer, dest_adr, fJumpIndirect].
json ask(Session& s, uint64_t adr, uint64_t lo, uint64_t hi) {
  json out;
  out["FAtCall"] = s.ask("FAtCall", adr, "result");
  out["FAtReturn"] = s.ask("FAtReturn", adr, "result");
  out["FAtTailCall"] = s.ask("FAtTailCall", adr, "result");
  auto r = s.dbg.call("FSafeInst", Value::rec({{"adr", Value::addr(adr)}, {"lowadr", Value::addr(lo)},
                                               {"hiadr", Value::addr(hi)}, {"inst", Value::u(0)}}));
  if (r)
    out["FSafeInst"] = json::array({r->get("ret").as_i32(), hexs(r->get("dest_adr").as_addr()),
                                    r->get("fJumpIndirect").as_u()});
  else
    out["FSafeInst"] = "no reply";
  out["FKeepStepping"] = s.ask("FKeepStepping", adr, "ret");
  return out;
}

// FSafeInst's dest_adr compared by value (the row writes hexadecimal).
bool same(const json& got, const json& want) {
  if (want.is_array() && got.is_array() && want.size() == 3 && got.size() == 3)
    return got[0] == want[0] && hex(got[1]) == hex(want[1]) && got[2] == want[2];
  return got == want;
}

struct Tally {
  int instructions = 0, whollyNaive = 0, answers = 0, naiveAgree = 0, byRule = 0, faults = 0, known = 0;
  std::map<std::string, int> rules;
};

// Faults of the service, and known faults that came right.
struct Findings {
  std::vector<std::string> faults, knownNowRight, knownSeen;
};

json readJson(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

// The target: the code of every executable section, the procedures (and the
// PLT entries when asked), X30 as given and every other register 0.
std::string stateOf(const json& doc, bool withPlt, uint64_t x30) {
  json st;
  json regs = json::object();
  for (int n = 0; n <= 30; n++) regs["x" + std::to_string(n)] = "0x0";
  regs["x30"] = hexs(x30);
  regs["sp"] = "0x7ffff000";
  regs["pc"] = doc["procedures"][0]["start"];
  regs["cpsr"] = "0x0";
  st["registers"] = regs;
  json mem = json::array();
  for (const json& c : doc["code"]) mem.push_back({{"address", c["address"]}, {"bytes", c["bytes"]}, {"writable", 0}});
  st["memory"] = mem;
  json procs = doc["procedures"];
  if (withPlt)
    for (const json& p : doc["plt"]) procs.push_back(p);
  st["procedures"] = procs;
  st["sections"] = doc["sections"];
  return st.dump();
}

// The range FSafeInst is asked over: the instruction's procedure, or the
// instruction alone outside any.
std::pair<uint64_t, uint64_t> rangeOf(const json& procs, uint64_t adr) {
  for (const json& p : procs)
    if (hex(p["start"]) <= adr && adr < hex(p["end"])) return {hex(p["start"]), hex(p["end"])};
  return {adr, adr + 4};
}

std::string describe(const json& row) {
  return row["address"].get<std::string>() + " " + row["word"].get<std::string>() + " " +
         row["mnemonic"].get<std::string>() + " " + row["operands"].get<std::string>() + " (" +
         (row["procedure"].is_null() ? std::string("no procedure") : row["procedure"].get<std::string>()) +
         ", " + row["section"].get<std::string>() + ")";
}

// Compares one row's answers with the wanted ones; counts agreement with
// objdump's naive class and the rules that differ from it.
void check(const std::string& file, const std::string& view, const json& row, const json& want,
           const json& got, const json* differs, Tally* t, Findings* out) {
  t->instructions++;
  const KnownFault* known = knownFault(file, hex(row["address"]), view);
  bool anyWrong = false, allNaive = true;
  for (const char* f : kFields) {
    t->answers++;
    bool ok = same(got[f], want[f]);
    bool byRule = differs && differs->contains(f);
    if (ok && !byRule) t->naiveAgree++;
    if (!ok || byRule) allNaive = false;
    if (ok && byRule) {
      t->byRule++;
      t->rules[(*differs)[f][1].get<std::string>()]++;
    }
    if (ok) continue;
    anyWrong = true;
    std::string text = file + " [" + view + "] " + describe(row) + ": " + f + " answers " + got[f].dump() +
                       ", the rules give " + want[f].dump();
    if (known) {
      t->known++;
      out->knownSeen.push_back(text + " -- known: " + known->cause);
    } else {
      t->faults++;
      out->faults.push_back(text);
    }
  }
  if (allNaive) t->whollyNaive++;
  if (known && !anyWrong) out->knownNowRight.push_back(file + " [" + view + "] " + describe(row));
}

std::vector<std::filesystem::path> classFiles() {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(vektest::source_path("tests/data/arm64_states/classes")))
    if (e.path().extension() == ".json") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

void print(const char* title, const std::map<std::string, Tally>& tallies) {
  std::printf("%s\n", title);
  Tally all;
  for (const auto& [file, t] : tallies) {
    std::printf("%-26s instructions %4d (as objdump %4d)  answers %5d: as objdump %5d, by rule %4d, faults %d,"
                " known %d\n",
                file.c_str(), t.instructions, t.whollyNaive, t.answers, t.naiveAgree, t.byRule, t.faults, t.known);
    all.instructions += t.instructions;
    all.whollyNaive += t.whollyNaive;
    all.answers += t.answers;
    all.naiveAgree += t.naiveAgree;
    all.byRule += t.byRule;
    all.faults += t.faults;
    all.known += t.known;
    for (const auto& [rule, n] : t.rules) all.rules[rule] += n;
  }
  std::printf("all: instructions %d, every answer as objdump's naive class %d; answers %d: as objdump's naive"
              " class %d, differing by a rule %d, faults %d, known faults %d\n",
              all.instructions, all.whollyNaive, all.answers, all.naiveAgree, all.byRule, all.faults, all.known);
  for (const auto& [rule, n] : all.rules) std::printf("      %4d  %s\n", n, rule.c_str());
}

void reportFindings(const Findings& f) {
  for (const auto& k : f.knownSeen) std::printf("known fault: %s\n", k.c_str());
  for (size_t k = 0; k < f.faults.size() && k < 40; k++) ADD_FAILURE() << f.faults[k];
  if (f.faults.size() > 40) ADD_FAILURE() << f.faults.size() - 40 << " further faults";
  for (const auto& k : f.knownNowRight) ADD_FAILURE() << "listed as a known fault but answers as the rules say: " << k;
}

TEST(RealCodeClasses, EveryInstructionAsTheRulesSay) {
  Session s;
  ASSERT_TRUE(s.ok);
  auto files = classFiles();
  ASSERT_FALSE(files.empty());
  std::map<std::string, Tally> forward, alone, withPlt;
  Findings found;
  std::set<std::string> mnemonics;
  int pltRows = 0, ownStartRows = 0;
  for (const auto& path : files) {
    const std::string file = path.filename().string();
    json doc = readJson(path);
    const json& rows = doc["instructions"];
    ASSERT_FALSE(rows.empty()) << file;

    // ELF procedures alone, in address order.
    ASSERT_TRUE(s.load(stateOf(doc, false, 0)));
    for (const json& row : rows) {
      uint64_t adr = hex(row["address"]);
      auto [lo, hi] = rangeOf(doc["procedures"], adr);
      const json* d = row.contains("differs") ? &row["differs"] : nullptr;
      check(file, "in address order", row, row["expect"], ask(s, adr, lo, hi), d, &forward[file], &found);
      mnemonics.insert(row["mnemonic"].get<std::string>());
    }
    // Backwards: every instruction is decoded first in its block, without
    // the words before it.
    s.flush_decode_cache();
    for (size_t k = rows.size(); k-- > 0;) {
      const json& row = rows[k];
      uint64_t adr = hex(row["address"]);
      auto [lo, hi] = rangeOf(doc["procedures"], adr);
      const json* d = row.contains("differs") ? &row["differs"] : nullptr;
      check(file, "first in its decoded block", row, row["expect"], ask(s, adr, lo, hi), d, &alone[file], &found);
    }

    // With the PLT entries as procedures: the PLT itself and every branch
    // into it (nothing else sees a difference).
    json procsPlt = doc["procedures"];
    for (const json& p : doc["plt"]) procsPlt.push_back(p);
    uint64_t pltLo = 0, pltHi = 0;
    for (const json& sec : doc["sections"])
      if (sec["name"] == ".plt") pltLo = hex(sec["start"]), pltHi = hex(sec["end"]);
    ASSERT_TRUE(s.load(stateOf(doc, true, 0)));
    for (const json& row : rows) {
      uint64_t adr = hex(row["address"]);
      const bool changed = row.contains("expect_plt");
      const bool intoPlt = row.contains("target") && pltLo <= hex(row["target"]) && hex(row["target"]) < pltHi;
      if (!changed && !intoPlt && row["section"] != ".plt") continue;
      pltRows++;
      auto [lo, hi] = rangeOf(procsPlt, adr);
      const json& want = changed ? row["expect_plt"] : row["expect"];
      const char* differs = changed ? "differs_plt" : "differs";
      check(file, "with PLT entries", row, want, ask(s, adr, lo, hi), row.contains(differs) ? &row[differs] : nullptr,
            &withPlt[file], &found);
    }

    // Branches to their own procedure's start, with X30 = adr + 4.
    for (const json& row : rows) {
      if (!row.contains("expect_x30_return")) continue;
      ownStartRows++;
      uint64_t adr = hex(row["address"]);
      ASSERT_TRUE(s.load(stateOf(doc, false, adr + 4)));
      auto [lo, hi] = rangeOf(doc["procedures"], adr);
      Tally unused;
      check(file, "X30 = adr + 4", row, row["expect_x30_return"], ask(s, adr, lo, hi), nullptr, &unused, &found);
    }
  }
  print("ELF procedures alone, asked in address order:", forward);
  print("ELF procedures alone, each instruction decoded first in its block:", alone);
  print("With the PLT entries as procedures:", withPlt);
  std::printf("rows in the PLT or branching to it: %d; branches to their own procedure's start: %d\n", pltRows,
              ownStartRows);
  std::string seen;
  for (const auto& m : mnemonics) seen += " " + m;
  std::printf("mnemonics:%s\n", seen.c_str());
  reportFindings(found);
}

}  // namespace
