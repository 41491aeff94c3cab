// Address-to-line lookups over the line table of a real gcc -g -O0 program
// of about 10^6 line entries (20,000 functions of 25 statements in 10
// compilation units; gcc gives each statement two rows), beside llvm-symbolizer-14 in batch mode (addresses on
// stdin, one process) on the same addresses.
//
// BM_LineFromAdr: the procedure by binary search over the procedures'
// begins (what the name map's label index gives a debugger) and
// ST_ILineFromProcAndAdr, per query.
// BM_LineFromAdrDeep: ST_ILineFromProcAndAdr in one procedure of 1,000 line
// stabs (4 bytes each, lines mostly rising with loops back), at random
// addresses.
// BM_AgainstSymbolizer (one iteration): both answer the same kQueries
// random instruction addresses; counters give our time per query, the
// symbolizer's whole run per query, its time per query after start-up and
// loading (the difference to a run of kSmall addresses), the ratio of the
// latter to ours ("x_symbolizer", above 1 when we are faster), and the
// addresses where the answers differ ("mismatches", expected 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "dbgobj/st_dbg.h"
#include "builder/st_dbgbuild.h"
#include "lines/st_linemap.h"
#include "base/st_message.h"
#include "builder/st_progdesc.h"

namespace {

constexpr int kUnits = 10;
constexpr int kFunctionsPerUnit = 2000;
constexpr int kStatements = 25;
constexpr size_t kQueries = 200000;
constexpr size_t kSmall = 1000;

// The program's shape is part of its directory, so that a changed shape is
// built anew.
const std::string kDir = std::string(ST_LINEMAP_BENCH_DIR) + "/u" + std::to_string(kUnits) + "_f" +
                         std::to_string(kFunctionsPerUnit) + "_s" + std::to_string(kStatements);

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

int run(const std::string& cmd) { return std::system(cmd.c_str()); }

// Writes and compiles the program once (five compilers at a time).
bool ensure_program() {
  const std::string exe = kDir + "/lines.exe";
  if (exists(exe)) return true;
  run("mkdir -p '" + kDir + "'");
  for (int u = 0; u < kUnits; ++u) {
    std::ofstream out(kDir + "/unit" + std::to_string(u) + ".c");
    for (int f = 0; f < kFunctionsPerUnit; ++f) {
      out << "int f" << u << "_" << f << "(int a)\n{\n";
      for (int k = 0; k < kStatements; ++k) out << "  a = a * " << (k + 3) << " + " << f << ";\n";
      out << "  return a;\n}\n";
    }
  }
  {
    std::ofstream out(kDir + "/main.c");
    out << "int main(void) { return 0; }\n";
  }
  for (int batch = 0; batch < kUnits; batch += 5) {
    std::string cmd = "cd '" + kDir + "' && (";
    for (int u = batch; u < std::min(kUnits, batch + 5); ++u) {
      cmd += "gcc -g -O0 -c unit" + std::to_string(u) + ".c & ";
    }
    cmd += "wait)";
    if (run(cmd) != 0) return false;
  }
  return run("cd '" + kDir + "' && gcc -g -O0 main.c unit*.o -o lines.exe.tmp && mv lines.exe.tmp lines.exe") == 0;
}

std::string read_command(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

struct Program {
  sttest::PdUnit unit;
  STDbg* dbg = nullptr;
  std::vector<uint64_t> begins;  // of dbg's procedures, ascending
  std::vector<uint64_t> queries;
  size_t rows = 0;
  bool ok = false;
};

// The functions (nm) and line rows (objdump's decoded lines) of the
// program, written through the builder as one debug object.
Program* load() {
  static Program* p = nullptr;
  if (p != nullptr) return p;
  p = new Program;
  if (!ensure_program()) return p;
  const std::string exe = kDir + "/lines.exe";
  std::istringstream nm(read_command("nm -S --defined-only '" + exe + "'"));
  std::string line;
  while (std::getline(nm, line)) {
    std::istringstream ls(line);
    std::string adr, size, type, name;
    if (!(ls >> adr >> size >> type >> name) || (type != "T" && type != "t") || name[0] != 'f') {
      continue;
    }
    sttest::PdProc proc;
    proc.name = name;
    proc.begin = std::stoull(adr, nullptr, 16);
    proc.end = proc.begin + std::stoull(size, nullptr, 16);
    p->unit.procs.push_back(proc);
  }
  std::sort(p->unit.procs.begin(), p->unit.procs.end(),
            [](const sttest::PdProc& a, const sttest::PdProc& b) { return a.begin < b.begin; });
  std::vector<uint64_t> begins;
  for (const sttest::PdProc& proc : p->unit.procs) begins.push_back(proc.begin);
  std::istringstream dl(read_command("objdump --dwarf=decodedline '" + exe + "'"));
  while (std::getline(dl, line)) {
    std::istringstream ls(line);
    std::string file, adr;
    int32_t l;
    if (!(ls >> file >> l >> adr) || adr.compare(0, 2, "0x") != 0) continue;
    const uint64_t a = std::stoull(adr, nullptr, 16);
    auto it = std::upper_bound(begins.begin(), begins.end(), a);
    if (it == begins.begin()) continue;
    sttest::PdProc& proc = p->unit.procs[size_t(it - begins.begin()) - 1];
    if (a >= proc.end) continue;
    if (!proc.lines.empty() && proc.lines.back().adr == a) {
      proc.lines.back().line = l;  // the last row at an address holds
    } else {
      proc.lines.push_back({l, a});
      ++p->rows;
    }
  }
  for (sttest::PdProc& proc : p->unit.procs) {
    proc.line = proc.lines.empty() ? 1 : proc.lines.front().line;
    proc.lineMax = proc.line;
    for (const sttest::PdLine& l : proc.lines) proc.lineMax = std::max(proc.lineMax, l.line);
    ++proc.lineMax;
    proc.body.begin = proc.begin;
    proc.body.end = proc.end;
  }
  p->unit.base = p->unit.rel = p->unit.full = "unit.c";
  p->dbg = sttest::pd_build(p->unit, 41);
  if (p->dbg == nullptr) return p;
  const STProc* procs = static_cast<const STProc*>(p->dbg->tables[STDBG_PROCS].array);
  for (int i = 0; i < p->dbg->tables[STDBG_PROCS].count; ++i) {
    p->begins.push_back(gadr_to_u64(&procs[i].begin));
  }
  std::mt19937_64 rng(42);
  while (p->queries.size() < kQueries) {
    const sttest::PdProc& proc = p->unit.procs[rng() % p->unit.procs.size()];
    if (proc.lines.empty()) continue;
    p->queries.push_back(proc.lines[rng() % proc.lines.size()].adr);
  }
  p->ok = true;
  return p;
}

int32_t our_line(const Program* p, uint64_t a) {
  const STProc* procs = static_cast<const STProc*>(p->dbg->tables[STDBG_PROCS].array);
  auto it = std::upper_bound(p->begins.begin(), p->begins.end(), a);
  if (it == p->begins.begin()) return -1;
  const STProc* proc = &procs[it - p->begins.begin() - 1];
  GAdr g = gadr_make(a);
  return ST_ILineFromProcAndAdr(nullptr, nullptr, proc, &g, 0, 0, 0, 0);
}

void BM_LineFromAdr(benchmark::State& state) {
  Program* p = load();
  if (!p->ok) {
    state.SkipWithError("the program could not be built");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(our_line(p, p->queries[i]));
    if (++i == p->queries.size()) i = 0;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["line_entries"] = double(p->rows);
}
BENCHMARK(BM_LineFromAdr);

void BM_LineFromAdrDeep(benchmark::State& state) {
  static STDbg* d = nullptr;
  static sttest::PdUnit unit;
  if (d == nullptr) {
    sttest::PdProc proc;
    proc.name = "deep";
    proc.begin = 0x10000;
    proc.line = 1;
    std::mt19937 rng(3);
    int32_t line = 1;
    for (int i = 0; i < 1000; ++i) {
      proc.lines.push_back({line, proc.begin + 4 * uint64_t(i)});
      line += rng() % 8 == 0 ? -int32_t(rng() % 5) : 1 + int32_t(rng() % 2);
      if (line < 1) line = 1;
    }
    proc.end = proc.begin + 4000;
    proc.lineMax = 1;
    for (const sttest::PdLine& l : proc.lines) proc.lineMax = std::max(proc.lineMax, l.line + 1);
    proc.body.begin = proc.begin;
    proc.body.end = proc.end;
    unit.base = unit.rel = unit.full = "deep.c";
    unit.procs.push_back(proc);
    d = sttest::pd_build(unit, 41);
  }
  if (d == nullptr) {
    state.SkipWithError("the object could not be built");
    return;
  }
  const STProc* proc = static_cast<const STProc*>(d->tables[STDBG_PROCS].array);
  std::mt19937 rng(9);
  std::vector<GAdr> adrs;
  for (int i = 0; i < 4096; ++i) adrs.push_back(gadr_make(0x10000 + rng() % 4000));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ST_ILineFromProcAndAdr(nullptr, nullptr, proc, &adrs[i], 0, 0, 0, 0));
    i = (i + 1) & 4095;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["line_stabs"] = double(proc->iLineStabMax - proc->iLineStab);
}
BENCHMARK(BM_LineFromAdrDeep);

// Seconds of one llvm-symbolizer-14 run over the first n queries; its
// answers (one line number a query) go to lines.
double symbolize(const Program* p, size_t n, std::vector<int32_t>* lines) {
  const std::string in = kDir + "/queries.txt", out = kDir + "/answers.txt";
  {
    std::ofstream f(in);
    char buf[32];
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(buf, sizeof buf, "0x%llx\n", static_cast<unsigned long long>(p->queries[i]));
      f << buf;
    }
  }
  const auto t0 = std::chrono::steady_clock::now();
  run("llvm-symbolizer-14 --obj='" + kDir + "/lines.exe' --output-style=GNU --functions=none < '" + in +
      "' > '" + out + "'");
  const auto t1 = std::chrono::steady_clock::now();
  if (lines != nullptr) {
    std::ifstream f(out);
    std::string l;
    while (std::getline(f, l)) {
      const size_t colon = l.rfind(':');
      lines->push_back(colon == std::string::npos ? -1 : std::atoi(l.c_str() + colon + 1));
    }
  }
  return std::chrono::duration<double>(t1 - t0).count();
}

void BM_AgainstSymbolizer(benchmark::State& state) {
  Program* p = load();
  if (!p->ok) {
    state.SkipWithError("the program could not be built");
    return;
  }
  for (auto _ : state) {
    std::vector<int32_t> ours(p->queries.size());
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < p->queries.size(); ++i) ours[i] = our_line(p, p->queries[i]);
    const auto t1 = std::chrono::steady_clock::now();
    const double oursPerQuery = std::chrono::duration<double>(t1 - t0).count() / double(ours.size());
    const double small = symbolize(p, kSmall, nullptr);
    std::vector<int32_t> theirs;
    const double whole = symbolize(p, p->queries.size(), &theirs);
    size_t mismatches = theirs.size() == ours.size() ? 0 : ours.size();
    for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
      if (ours[i] != theirs[i]) ++mismatches;
    }
    const double marginal = (whole - small) / double(p->queries.size() - kSmall);
    state.counters["ours_ns"] = oursPerQuery * 1e9;
    state.counters["symbolizer_ns"] = whole / double(p->queries.size()) * 1e9;
    state.counters["symbolizer_marginal_ns"] = marginal * 1e9;
    state.counters["x_symbolizer"] = marginal / oursPerQuery;
    state.counters["mismatches"] = double(mismatches);
    state.counters["line_entries"] = double(p->rows);
  }
}
BENCHMARK(BM_AgainstSymbolizer)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
