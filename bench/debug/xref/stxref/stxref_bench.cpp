// Cross-reference search over a program of 200 debug objects, each with 50
// globals and 1,000 cross references, kept as members of one .dla archive
// and named by one name map.
//
// BM_GlobalReferences asks for the uses of a global referenced in every
// object: the search loads each other object temporarily (cold: with its
// Cross References, or lazily with its symbols first), or finds them all
// loaded already (warm).  BM_FirstHit asks whether a global that
// only the last object references has a reference (the walk ends there).
// BM_LocationIndexBuild rebuilds one object's location index, and
// BM_LineRangeQuery asks the index for the references on a random range of
// lines.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "namemap/dnm_assembler.h"
#include "gen_mem.h"
#include "gen_str.h"
#include "builder/st_dbgbuild.h"
#include "builder/st_dbgbuild_api.h"
#include "dbgobj/st_dbgobj.h"
#include "symtab/st_dlaload.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "base/st_message.h"
#include "lookup/st_searchorder.h"
#include "symtab/st_symtab.h"
#include "xref/st_xref.h"
#include "xref/st_xreflist.h"

namespace {

constexpr int kObjects = 200;
constexpr int kGlobals = 50;
constexpr int kRefs = 1000;

STDbg* build_object(int i, std::mt19937& rng) {
  STDbg* d = STDbg_BuildInit(nullptr, 40, 0, 1, 1, GADR_MODE_64BIT, nullptr, -1);
  STDbgBuild_SetHasSourceInfo(d, 1);
  STDbgBuild_SetLanguage(d, 3);
  const std::string file = "u" + std::to_string(i) + ".cc";
  STDbgBuild_SetMagic(d, ("..bof." + file + "..b..5f3e2a10..00001234").c_str());
  STDbgBuild_FilePush(d, file.c_str(), ("src/" + file).c_str(), ("/p/src/" + file).c_str());
  std::vector<int32_t> syms;
  for (int g = 0; g < kGlobals; ++g) {
    const std::string name = "ns::global_variable_" + std::to_string(g);
    STSym* s = STDbgBuild_SymAdd(d, ST_SC_DATA, 1, 0);
    STDbgBuild_SetNames(d, s, name.c_str(), name.c_str());
    syms.push_back(STDbgBuild_LastISym(d));
  }
  STDbgBuild_FilePop(d, 100000);
  // In iSym order: global 0 everywhere, global 1 only in the last object.
  for (int g = 0; g < kGlobals; ++g) {
    const int n = g == 0 ? 20 : (g == 1 ? (i == kObjects - 1 ? 1 : 0) : (kRefs - 20) / (kGlobals - 2));
    for (int r = 0; r < n; ++r)
      STDbgBuild_CrossReferenceAdd(d, syms[size_t(g)], uint8_t(1 + rng() % 8), 0, int32_t(1 + rng() % 5000),
                                   int32_t(rng() % 80));
  }
  STDbg_BuildFinish(d);
  return d;
}

// An ar archive of the files, in order; the data offset of each member.
std::vector<uint64_t> write_ar(const std::string& path, const std::vector<std::string>& names,
                               const std::vector<std::string>& files) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  std::vector<uint64_t> offsets;
  if (out == nullptr) return offsets;
  std::fputs("!<arch>\n", out);
  uint64_t at = 8;
  for (size_t i = 0; i < files.size(); ++i) {
    std::FILE* in = std::fopen(files[i].c_str(), "rb");
    std::string data;
    char buf[65536];
    for (size_t n; in != nullptr && (n = std::fread(buf, 1, sizeof buf, in)) > 0;) data.append(buf, n);
    if (in != nullptr) std::fclose(in);
    char header[61];
    std::snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", (names[i] + "/").c_str(), "0",
                  "0", "0", "644", data.size());
    std::fwrite(header, 1, 60, out);
    offsets.push_back(at + 60);
    std::fwrite(data.data(), 1, data.size(), out);
    at += 60 + data.size();
    if (data.size() & 1) {
      std::fputc('\n', out);
      ++at;
    }
  }
  std::fclose(out);
  return offsets;
}

struct Program {
  std::string dir;
  STSymTab* symTab = nullptr;
  STDnm* dnm = nullptr;
  std::vector<STDbg*> built;
};

// Removes a directory and everything in it when it goes.
struct RemoveAtExit {
  std::string dir;
  ~RemoveAtExit() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

Program& program() {
  static Program p = [] {
    ST_InitDebugFlags();
    Program x;
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/stxref_bench.XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    x.dir = tmpl;
    std::mt19937 rng(200);
    std::vector<std::string> names, files;
    for (int i = 0; i < kObjects; ++i) {
      STDbg* d = build_object(i, rng);
      names.push_back("o" + std::to_string(i) + ".dlo");
      files.push_back(x.dir + "/" + names.back());
      if (STDbg_Write(d, nullptr, files.back().c_str()) != 0) std::abort();
      x.built.push_back(d);
    }
    const std::vector<uint64_t> offsets = write_ar(x.dir + "/p.dla", names, files);
    dnmasm::Description m;
    m.magic = "..bof.p.dnm..eof.";
    for (int i = 0; i < kObjects; ++i) {
      dnmasm::DloFile f;
      f.name = f.baseName = names[size_t(i)];
      f.magic = x.built[size_t(i)]->magic;
      f.dlaOffset = offsets[size_t(i)];
      f.language = 3;
      f.flags = (1u << 5) | (1u << 7);
      f.iTopLevelSourceFile = i;
      m.dloFiles.push_back(f);
      dnmasm::SourceFile sf;
      sf.baseName = "u" + std::to_string(i) + ".cc";
      sf.relName = "src/" + sf.baseName;
      sf.iDbg = i;
      sf.iFile = 0;
      m.files.push_back(sf);
    }
    x.symTab = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
    x.dnm = dnmasm::Assemble(m, x.dir + "/p.dnm");
    x.dnm->dlaFileName = gen_strdup((x.dir + "/p.dla").c_str());
    x.dnm->symTab = x.symTab;
    x.dnm->dnmIndex = 1;
    auto* dnms = static_cast<STDnm**>(gen_hook_calloc(2, sizeof(STDnm*)));
    dnms[0] = x.symTab->dnms[0];
    dnms[1] = x.dnm;
    gen_hook_free(x.symTab->dnms);
    x.symTab->dnms = dnms;
    x.symTab->numDnms = 2;
    ST_ComputeDnmSearchOrder(x.symTab);
    return x;
  }();
  // Made after the program, so gone before it: the files go with the run.
  static const RemoveAtExit files{p.dir};
  return p;
}

STSym* global_of(int object, int g) {
  STDbg* d = ST_LoadDloFile(program().symTab, program().dnm, object, 0, 1);
  return d == nullptr ? nullptr : static_cast<STSym*>(d->tables[STDBG_SYMS].array) + 1 + g;
}

void unload_others() {
  Program& p = program();
  for (int i = 1; i < kObjects; ++i) {
    STDloFile* f = static_cast<STDloFile*>(*STDnm_TableArrayField(p.dnm, STDNM_DloFiles)) + i;
    if (f->dbg != nullptr) ST_UnloadDloFile(p.symTab, f);
  }
}

void BM_GlobalReferences(benchmark::State& state) {
  const bool warm = state.range(0) != 0;
  // Lazy: the walk loads symbols only (configuration 10) and the Cross
  // References of the objects that hold the symbol; else configuration 8.
  const bool lazy = state.range(1) != 0;
  ST_SetDebugFlagFNumber(STFLAG_lazyLoadXrefTableOnBrowseRef, lazy ? 1 : 0);
  STSym* g = global_of(0, 0);
  if (warm) {
    for (int i = 1; i < kObjects; ++i) global_of(i, 0);
  } else {
    unload_others();
    g = global_of(0, 0);
  }
  int64_t hits = 0;
  for (auto _ : state) {
    STList* list = ST_UseCrossReferencesFromSym(g);
    hits = list != nullptr ? list->count : -1;
    ST_SourcePositionListFree(list);
  }
  state.counters["objects"] = kObjects;
  state.counters["hits"] = double(hits);
  state.SetLabel(std::string(warm ? "all objects loaded" : "objects loaded temporarily") +
                 (lazy ? ", lazy" : ", configuration 8"));
  ST_SetDebugFlagFNumber(STFLAG_lazyLoadXrefTableOnBrowseRef, 1);
}
BENCHMARK(BM_GlobalReferences)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

void BM_FirstHit(benchmark::State& state) {
  unload_others();
  STSym* g = global_of(0, 1);
  int answer = -1;
  for (auto _ : state) answer = ST_HasCrossReferenceFromSym(g);
  state.counters["found"] = answer;
}
BENCHMARK(BM_FirstHit)->Unit(benchmark::kMillisecond);

void BM_LocationIndexBuild(benchmark::State& state) {
  STDbg* d = ST_LoadDloFile(program().symTab, program().dnm, 0, 0, 1);
  for (auto _ : state) ST_BuildCrossReferenceLocationIndex(d);
  state.counters["records"] = d->tables[STDBG_CROSSREFERENCES].count;
}
BENCHMARK(BM_LocationIndexBuild)->Unit(benchmark::kMicrosecond);

void BM_LineRangeQuery(benchmark::State& state) {
  STDbg* d = ST_LoadDloFile(program().symTab, program().dnm, 0, 0, 1);
  std::mt19937 rng(5);
  std::vector<int32_t> firsts(4096);
  for (int32_t& f : firsts) f = int32_t(1 + rng() % 5000);
  size_t i = 0;
  int64_t total = 0;
  for (auto _ : state) {
    int32_t count = 0;
    const int32_t first = firsts[i++ % firsts.size()];
    benchmark::DoNotOptimize(ST_CrossReferenceIndexesFromFileLines(d, 0, first, first + 20, &count));
    total += count;
  }
  state.counters["refs/query"] = benchmark::Counter(double(total), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LineRangeQuery);

}  // namespace
