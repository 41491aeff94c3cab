// Reading a name map of two million link labels, with its checks on, and
// walking its index tables, beside copying the same file into memory.
//
// The map is laid out once by the name-map assembler (version 43, the
// writer's defaults: compressed items, "PACK"ed strings) from seeded
// C++-like names over a few hundred objects and source files, and written
// to a temporary file.  BM_CopyFile reads the file whole into a buffer;
// BM_ReadNameMap runs STDnm_Read on it (load configuration 0, sanity checks
// on); BM_WalkIndexTables visits every entry of every index table of the map
// read and the record and name it names; BM_ReadAgainstCopy times a read
// and a copy in turn and reports their ratio as "ratio" (the goal is 4 or
// less).  STDNM_BENCH_FILE names a file to keep the map in between runs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "namemap/dnm_assembler.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "base/st_message.h"

namespace {

constexpr int kLabels = 2000000;
constexpr int kObjects = 400;

dnmasm::Description description() {
  dnmasm::Description d;
  d.version = 43;
  d.magic = d.origMagic = "bench.dnm";
  std::mt19937 rng(2024);
  for (int i = 0; i < kObjects; ++i) {
    dnmasm::DloFile o;
    o.name = "obj" + std::to_string(i) + ".dlo";
    o.baseName = o.name;
    o.path = "/build/src/module" + std::to_string(i % 40) + "/" + o.name;
    o.timeStamp = 1700000000u + uint32_t(i);
    o.dlaOffset = uint64_t(i) * 65536;
    o.iTopLevelSourceFile = i;
    d.dloFiles.push_back(o);
    dnmasm::SourceFile f;
    f.baseName = "file" + std::to_string(i) + ".cpp";
    f.relName = "src/module" + std::to_string(i % 40) + "/" + f.baseName;
    f.fullName = "/build/" + f.relName;
    f.iDbg = i;
    f.iFile = 0;
    f.language = 2;
    d.files.push_back(f);
  }
  dnmasm::Section text;
  text.name = ".text";
  text.begin = 0x400000;
  text.end = 0x400000 + uint64_t(kLabels) * 64;
  text.sectionId = 1;
  d.sections.push_back(text);
  d.labels.resize(kLabels);
  for (int i = 0; i < kLabels; ++i) {
    dnmasm::Label& l = d.labels[size_t(i)];
    unsigned ns = rng() % 5000;
    unsigned fn = unsigned(i);
    l.useName = "ns" + std::to_string(ns) + "::fn" + std::to_string(fn);
    l.mangledName = "_ZN2ns" + std::to_string(ns) + "2fn" + std::to_string(fn) + "Ev";
    l.linkName = l.mangledName;
    l.iDbg = int32_t(rng() % kObjects);
    l.iSym = int32_t(rng() % 100000);
    l.iFile = l.iDbg;
    l.address = 0x400000 + uint64_t(rng() % (uint64_t(kLabels) * 64));
    l.size = int64_t(rng() % 512);
    l.sc = 1;
    l.llc = 2;
    l.flags = (i % 3 == 0) ? 1u : 0u;  // a third are static labels
  }
  return d;
}

const std::string& map_path() {
  static std::string path = [] {
    ST_InitDebugFlags();
    // STDNM_BENCH_FILE names a map to keep between runs (written when it
    // does not exist yet).
    if (const char* keep = std::getenv("STDNM_BENCH_FILE")) {
      if (FILE* f = std::fopen(keep, "rb")) {
        std::fclose(f);
      } else if (dnmasm::Write(description(), keep) != 0) {
        std::fprintf(stderr, "stdnm_bench: the name map could not be written\n");
        std::exit(1);
      }
      return std::string(keep);
    }
    char name[] = "/tmp/stdnm_bench_XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) {
      std::perror("mkstemp");
      std::exit(1);
    }
    close(fd);
    std::string p = std::string(name) + ".dnm";
    std::rename(name, p.c_str());
    if (dnmasm::Write(description(), p) != 0) {
      std::fprintf(stderr, "stdnm_bench: the name map could not be written\n");
      std::exit(1);
    }
    // The handler runs after the path string is destroyed (it was
    // registered before the string was made), so it removes its own copy.
    static char toRemove[sizeof name + 8];
    std::snprintf(toRemove, sizeof toRemove, "%s", p.c_str());
    std::atexit([] { std::remove(toRemove); });
    return p;
  }();
  return path;
}

size_t copy_file(const std::string& path, std::vector<char>* buffer) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  buffer->resize(size_t(size));
  size_t n = std::fread(buffer->data(), 1, size_t(size), f);
  std::fclose(f);
  return n;
}

STDnm* read_map() {
  STDnm* d = STDnm_Read(nullptr, nullptr, map_path().c_str(), 0);
  if (d == nullptr) {
    std::fprintf(stderr, "stdnm_bench: the name map could not be read\n");
    std::exit(1);
  }
  return d;
}

void BM_CopyFile(benchmark::State& state) {
  const std::string& path = map_path();
  std::vector<char> buffer;
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<char>().swap(buffer);
    bytes = copy_file(path, &buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["MB"] = double(bytes) / 1e6;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_CopyFile)->Unit(benchmark::kMillisecond);

void BM_ReadNameMap(benchmark::State& state) {
  map_path();
  for (auto _ : state) {
    STDnm* d = read_map();
    benchmark::DoNotOptimize(d);
    state.PauseTiming();
    STDnm_Free(d);
    state.ResumeTiming();
  }
  state.counters["labels"] = kLabels;
}
BENCHMARK(BM_ReadNameMap)->Unit(benchmark::kMillisecond);

// Every entry of every index table of the labels, files, dlo files and
// sections, the record it names and the first byte of that record's name.
uint64_t walk(STDnm* d) {
  const char* strings = static_cast<const char*>(*STDnm_TableArrayField(d, STDNM_Strings));
  auto* labels = static_cast<const STLinkLabel*>(*STDnm_TableArrayField(d, STDNM_Labels));
  auto* files = static_cast<const STSourceFile*>(*STDnm_TableArrayField(d, STDNM_Files));
  auto* dlos = static_cast<const STDloFile*>(*STDnm_TableArrayField(d, STDNM_DloFiles));
  uint64_t sum = 0;
  auto each = [&](int t, auto visit) {
    auto* index = static_cast<const int32_t*>(*STDnm_TableArrayField(d, t));
    int32_t n = *STDnm_TableCountField(d, t);
    for (int32_t i = 0; i < n; ++i) sum += visit(index[i]);
  };
  for (int t : {STDNM_LabelsByAdr, STDNM_StaticLabels})
    each(t, [&](int32_t p) { return uint64_t(labels[p].address.low) + uint64_t(labels[p].size); });
  each(STDNM_LabelsByUseName, [&](int32_t p) { return uint64_t(uint8_t(strings[labels[p].useName])); });
  each(STDNM_LabelsByMangledName,
       [&](int32_t p) { return uint64_t(uint8_t(strings[labels[p].mangledName])); });
  each(STDNM_LabelsByLinkName, [&](int32_t p) { return uint64_t(uint8_t(strings[labels[p].linkName])); });
  for (int t : {STDNM_FilesByBaseName, STDNM_FilesByRelName, STDNM_FilesByFullName})
    each(t, [&](int32_t p) { return uint64_t(uint8_t(strings[files[p].baseName])); });
  each(STDNM_DloFilesByOffset, [&](int32_t p) { return dlos[p].dlaOffset; });
  return sum;
}

void BM_WalkIndexTables(benchmark::State& state) {
  STDnm* d = read_map();
  for (auto _ : state) benchmark::DoNotOptimize(walk(d));
  STDnm_Free(d);
}
BENCHMARK(BM_WalkIndexTables)->Unit(benchmark::kMillisecond);

void BM_ReadAgainstCopy(benchmark::State& state) {
  const std::string& path = map_path();
  using Clock = std::chrono::steady_clock;
  double readTime = 0;
  double copyTime = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    STDnm* d = read_map();
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(walk(d));
    STDnm_Free(d);
    std::vector<char> buffer;
    auto t2 = Clock::now();
    copy_file(path, &buffer);
    auto t3 = Clock::now();
    benchmark::DoNotOptimize(buffer.data());
    readTime += std::chrono::duration<double>(t1 - t0).count();
    copyTime += std::chrono::duration<double>(t3 - t2).count();
  }
  state.counters["ratio"] = copyTime > 0 ? readTime / copyTime : 0;
  state.counters["read_ms"] = 1000 * readTime / double(state.iterations());
  state.counters["copy_ms"] = 1000 * copyTime / double(state.iterations());
}
BENCHMARK(BM_ReadAgainstCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
