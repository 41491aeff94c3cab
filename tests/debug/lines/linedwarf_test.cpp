// Line-address mapping over the line tables of real gcc and g++ -g -O0
// programs, against addr2line and llvm-symbolizer-14 at every instruction.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dbgobj/st_dbg.h"
#include "builder/st_dbgbuild.h"
#include "lines/st_linemap.h"
#include "builder/st_progdesc.h"
#include "base/st_test_util.h"

namespace {

// Replays recorded line tables through the line lookups and compares both directions with what two
// external tools said. read_table turns a text file into a program unit plus a map from
// instruction address to tool answers, and pd_build makes the debug object from that unit. The
// test then asks for the line at each recorded address and for the start and size of each line the
// tools reported.
struct ToolAnswer {
  int32_t a2l;
  int32_t symbolizer;
};

// The description of one executable: its procedures with their line rows
// as a program unit, and the tools' line for every instruction address.
struct LineTable {
  sttest::PdUnit unit;
  std::map<uint64_t, ToolAnswer> insns;
};

// Words are split on blanks and numbers read as decimal. Lines of another kind are ignored, and a
// table without procedures or instructions counts as a failure.
bool read_table(const std::string& path, LineTable* out) {
  std::ifstream in(path);
  if (!in) return false;
  out->unit.base = out->unit.rel = out->unit.full = path;
  std::vector<std::pair<uint64_t, int32_t>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string kind;
    ls >> kind;
    if (kind == "proc") {
      sttest::PdProc p;
      ls >> p.name >> p.begin >> p.end >> p.line;
      out->unit.procs.push_back(p);
    } else if (kind == "line") {
      uint64_t adr;
      int32_t l;
      ls >> adr >> l;
      rows.push_back({adr, l});
    } else if (kind == "insn") {
      uint64_t adr;
      ToolAnswer t;
      ls >> adr >> t.a2l >> t.symbolizer;
      out->insns[adr] = t;
    }
  }
  // Rows are handed out only after the whole file is read, so a line row may come before its
  // procedure.
  for (sttest::PdProc& p : out->unit.procs) {
    p.body.begin = p.begin;
    p.body.end = p.end;
    p.lineMax = p.line;
    for (const auto& [adr, l] : rows) {
      if (adr >= p.begin && adr < p.end) {
        p.lines.push_back({l, adr});
        p.lineMax = std::max(p.lineMax, l);
      }
    }
    p.lineMax += 1;
  }
  return !out->unit.procs.empty() && !out->insns.empty();
}

class LineDwarf : public sttest::FreshFlagsAndMessages,
                  public ::testing::WithParamInterface<const char*> {};

TEST_P(LineDwarf, AgreesWithTheToolsAtEveryInstruction) {
  LineTable t;
  const std::string path = std::string(ST_DWARF_DIR) + "/" + GetParam();
  ASSERT_TRUE(read_table(path, &t)) << path;
  STDbg* d = sttest::pd_build(t.unit, 41);
  ASSERT_NE(d, nullptr);
  const int n = d->tables[STDBG_PROCS].count;
  const STProc* procs = static_cast<const STProc*>(d->tables[STDBG_PROCS].array);
  ASSERT_EQ(n, int(t.unit.procs.size()));
  auto proc_at = [&](uint64_t a) -> const STProc* {
    for (int i = 0; i < n; ++i) {
      if (gadr_to_u64(&procs[i].begin) <= a && a < gadr_to_u64(&procs[i].end)) return &procs[i];
    }
    return nullptr;
  };

  // Address to line at every instruction.
  int checked = 0;
  for (const auto& [adr, tools] : t.insns) {
    // Where the tools disagree there is no reference answer, so the test stops.
    ASSERT_EQ(tools.a2l, tools.symbolizer) << std::hex << adr;
    const STProc* proc = proc_at(adr);
    ASSERT_NE(proc, nullptr) << std::hex << adr;
    GAdr a = gadr_make(adr);
    EXPECT_EQ(ST_ILineFromProcAndAdr(nullptr, nullptr, proc, &a, 0, 0, 0, 0), tools.a2l)
        << GetParam() << " at 0x" << std::hex << adr;
    ++checked;
  }
  // Keeps a nearly empty table from passing unnoticed.
  EXPECT_GT(checked, 100);

  // Line to address: each line with code starts at the lowest instruction
  // the tools put on it, and its code runs on that line.
  for (int i = 0; i < n; ++i) {
    const sttest::PdProc& p = t.unit.procs[size_t(i)];
    std::map<int32_t, uint64_t> lowest;
    for (const auto& [adr, tools] : t.insns) {
      if (adr < p.begin || adr >= p.end) continue;
      auto it = lowest.find(tools.a2l);
      if (it == lowest.end() || adr < it->second) lowest[tools.a2l] = adr;
    }
    for (const auto& [line, want] : lowest) {
      GAdr a;
      int32_t size = 0;
      // The 1 turns off the shortcut for the procedure's own line, which would answer with size 0.
      ASSERT_EQ(ST_AdrFromProcAndILine(&a, &size, nullptr, nullptr, &procs[i], line, 0, 1, 0), 0)
          << p.name << " line " << line;
      EXPECT_EQ(gadr_to_u64(&a), want) << p.name << " line " << line;
      EXPECT_GT(size, 0) << p.name << " line " << line;
      // Only the run at the lowest address is checked, as a line may own code further on.
      for (auto it = t.insns.lower_bound(want); it != t.insns.end() && it->first < want + uint64_t(size);
           ++it) {
        EXPECT_EQ(it->second.a2l, line) << p.name << " line " << line << " at 0x" << std::hex << it->first;
      }
    }
  }
  EXPECT_EQ(said(), "");
  STDbg_Free(d);
}

INSTANTIATE_TEST_SUITE_P(GccAndGxx, LineDwarf, ::testing::Values("lines_c.lines", "lines_cc.lines"));

}  // namespace
