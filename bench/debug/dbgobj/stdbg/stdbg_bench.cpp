// Reading a debug object of 10^5 symbols and 10^6 line stabs (with 10^4
// procedures, 100 files, their strings and aux entries) under each of the
// 20 load configurations, beside copying the same file into memory.
//
// Each read benchmark reports "x_copy": its time per read divided by the
// time of one copy of the file measured just before it, into a buffer that
// every copy reuses (so the copy pays no page faults); and "x_fresh_copy",
// the same against a copy into a freshly allocated buffer each time, as a
// reader that allocates its memory pays for it (bench/stdnm's copy).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gen_mem.h"
#include "gen_str.h"
#include "dbgobj/st_dbgobj.h"
#include "dbgobj/st_dbgsym.h"
#include "dbgobj/st_dbgtab.h"
#include "base/st_message.h"

namespace {

// The ratios between these counts shape every table: 10 symbols and 100 line stabs for each
// procedure, 100 procedures for each file. The index ranges below rest on integer division, so a
// changed count must stay a multiple of the one it is divided by, or the last rows belong to no
// owner.
constexpr int32_t kSyms = 100000;
constexpr int32_t kLines = 1000000;
constexpr int32_t kProcs = 10000;
constexpr int32_t kFiles = 100;

// Gives table t of d room for n rows and returns it for the caller to fill. One row more than the
// count is allocated, and the zeroed memory means that a field the caller leaves alone reads as 0.
template <typename R>
R* table(STDbg* d, int t, int32_t n) {
  d->tables[t].count = n;
  d->tables[t].array = gen_hook_calloc(uint64_t(n) + 1, sizeof(R));
  return static_cast<R*>(d->tables[t].array);
}

// Builds the object in memory row by row, writes it out and frees it again, so that the benchmarks
// share nothing but the file at the returned path. Exits the process when the write fails, since
// no benchmark could run without the file.
std::string write_object() {
  auto* d = static_cast<STDbg*>(gen_hook_calloc(1, sizeof(STDbg)));
  d->fOwnsRecord = 1;
  d->version = 41;
  d->magic = gen_strdup("..bof.bench.2Ec..bench..5f3e2a10..00001234");
  d->addressMode = GADR_MODE_64BIT;
  d->fHasAddresses = 1;
  d->fHasSourceInfo = 1;
  d->language = 4;
  d->iSymGlobal = -1;
  d->frameFormat = 1;
  d->head[STDBG_IAUXINDIRECTS].option1 = 1;

  // Names are byte offsets into this one string. The two leading NULs make offset 0 an empty name,
  // so symbol_0 starts at 2 and, being 8 characters and a NUL long, puts symbol_1 at 11.
  std::string strings(2, '\0');
  std::vector<int64_t> names(kSyms);
  for (int32_t i = 0; i < kSyms; ++i) {
    names[size_t(i)] = int64_t(strings.size());
    strings += "symbol_" + std::to_string(i);
    strings.push_back('\0');
  }
  // The count here is in bytes, about 1.29 million, and includes the NUL of the last name.
  memcpy(table<char>(d, STDBG_STRINGS, int32_t(strings.size())), strings.data(), strings.size());

  STSym* syms = table<STSym>(d, STDBG_SYMS, kSyms);
  for (int32_t i = 0; i < kSyms; ++i) {
    STSym& s = syms[i];
    s.useName = names[size_t(i)];
    s.linkName = names[size_t(i)];
    s.value = 0x400000 + 16 * int64_t(i);
    s.index = i;
    s.index2 = -1;
    s.sc = 2;  // data
    s.st = 2;  // static
  }
  int32_t* forward = table<int32_t>(d, STDBG_SYMCOPYFORWARD, kSyms);
  // Set explicitly, because the 0 left by the allocation would be a valid row number.
  for (int32_t i = 0; i < kSyms; ++i) forward[i] = -1;
  uint8_t* kinds = table<uint8_t>(d, STDBG_AUXTYPES, kSyms);
  uint32_t* words = table<uint32_t>(d, STDBG_AUXS, kSyms);
  int32_t* indirects = table<int32_t>(d, STDBG_IAUXINDIRECTS, kSyms);
  for (int32_t i = 0; i < kSyms; ++i) {
    kinds[i] = 0;
    // Cycles through 20 values above the low byte: 0x100 for symbol 0, 0x1400 for symbol 19, then
    // 0x100 again.
    words[i] = uint32_t(1 + i % 20) << 8;  // a basic type
    indirects[i] = i;
  }
  STFile* files = table<STFile>(d, STDBG_FILES, kFiles);
  const int32_t procsPerFile = kProcs / kFiles;
  for (int32_t i = 0; i < kFiles; ++i) {
    STFile& f = files[i];
    // Files borrow the names of the first 100 symbols, which saves adding strings of their own.
    f.baseName = f.relName = f.fullName = names[size_t(i)];
    f.iProc = i * procsPerFile;
    // The Max indices are exclusive: file 1 holds procedures 100 to 199 and has iProcMax 200.
    f.iProcMax = f.iProc + procsPerFile;
    f.language = 4;
    f.iSourceFile = -1;
    f.iLineMax = 1000;
  }
  STProc* procs = table<STProc>(d, STDBG_PROCS, kProcs);
  STFrame1* frames = table<STFrame1>(d, STDBG_FRAMES, kProcs);
  const int32_t symsPerProc = kSyms / kProcs, linesPerProc = kLines / kProcs;
  for (int32_t i = 0; i < kProcs; ++i) {
    STProc& p = procs[i];
    p.useName = p.mangledName = names[size_t(i * symsPerProc)];
    // Procedures lie 0x400 bytes apart and end 16 bytes short of the next begin, so their ranges
    // never overlap. Procedure 1 runs from 0x400400 to 0x4007F0 and owns symbols 10 to 19 and line
    // stabs 100 to 199.
    p.begin = gadr_make(0x400000 + uint64_t(i) * 0x400);
    p.end = gadr_make(0x400000 + uint64_t(i) * 0x400 + 0x3F0);
    p.iSym = i * symsPerProc;
    p.iSymMax = p.iSym + symsPerProc;
    p.iLineStab = p.iLineStabFirstByILine = i * linesPerProc;
    p.iLineStabMax = p.iLineStab + linesPerProc;
    p.iLine = 10;
    p.iLineFirstLbrac = 11;
    p.iLineMax = 10 + linesPerProc;
    p.iFile = i / procsPerFile;
    p.iFrameInfo = i;
    frames[i] = {-16 * (i % 8), 32, uint32_t(i)};
  }
  STLineStab* lines = table<STLineStab>(d, STDBG_LINES, kLines);
  for (int32_t i = 0; i < kLines; ++i) {
    STLineStab& l = lines[i];
    int32_t k = i % linesPerProc;
    l.iLine = 10 + k;
    // Stabs lie 4 bytes apart from the start of their procedure, so the last one, at 396, stays
    // inside its 0x3F0 bytes.
    l.dadr = 4 * k;
    l.iLineStabMagic = -1;
    // The links are distances in rows, with 0 ending the chain. Line numbers rise with the
    // addresses here, so the neighbour by line is always the adjacent row.
    l.nextByILine = k + 1 < linesPerProc ? 1 : 0;
    l.prevByILine = k > 0 ? -1 : 0;
    l.beginsSequence = k == 0;
    l.flags = 1u << 15;
  }
  STCrossReference* xrefs = table<STCrossReference>(d, STDBG_CROSSREFERENCES, kSyms);
  for (int32_t i = 0; i < kSyms; ++i) xrefs[i] = {i, i % kFiles, 10 + i % 90, i % 40, 1};
  table<STAttribute>(d, STDBG_ATTRIBUTES, 1)[0] = {names[0], names[1]};

  std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                     "/stdbg_bench_" + std::to_string(getpid()) + ".dbg";
  if (STDbg_Write(d, nullptr, path.c_str()) != 0) {
    std::fprintf(stderr, "stdbg_bench: writing %s failed\n", path.c_str());
    std::exit(1);
  }
  STDbg_Free(d);
  return path;
}

const std::string& object_path() {
  static std::string path = [] {
    std::string p = write_object();
    // The handler runs after the path string is destroyed (it was
    // registered before the string was made), so it removes its own copy,
    // which is never destroyed.
    static const std::string* const toRemove = new std::string(p);
    std::atexit([] { std::remove(toRemove->c_str()); });
    return p;
  }();
  return path;
}

// One copy of the whole file into memory, as a plain reader would make it.
size_t copy_file(std::vector<char>& buffer) {
  FILE* f = std::fopen(object_path().c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::rewind(f);
  // Costs nothing when the buffer already has the file's size, but in an empty one it allocates
  // and zeroes the whole length, which the fresh copies therefore pay as well.
  buffer.resize(size_t(size));
  size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
  std::fclose(f);
  return got;
}

double copy_seconds() {
  std::vector<char> buffer;
  // The first copy also creates the object if nothing has asked for it yet, and sizes the buffer,
  // so neither falls into the timed rounds.
  copy_file(buffer);  // warm
  const int rounds = 20;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(copy_file(buffer));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / rounds;
}

double fresh_copy_seconds() {
  const int rounds = 20;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    // Declared inside the loop so that each round pays for allocating and releasing the memory
    // too.
    std::vector<char> buffer;
    benchmark::DoNotOptimize(copy_file(buffer));
    benchmark::DoNotOptimize(buffer.data());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / rounds;
}

void BM_CopyFileIntoMemory(benchmark::State& state) {
  std::vector<char> buffer;
  size_t bytes = 0;
  for (auto _ : state) benchmark::DoNotOptimize(bytes = copy_file(buffer));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(BM_CopyFileIntoMemory)->Unit(benchmark::kMillisecond);

void BM_CopyFileIntoFreshMemory(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<char> buffer;
    benchmark::DoNotOptimize(bytes = copy_file(buffer));
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(BM_CopyFileIntoFreshMemory)->Unit(benchmark::kMillisecond);

void BM_ReadDebugObject(benchmark::State& state) {
  const int configuration = int(state.range(0));
  // Both baselines are taken before the timed loop, the reused buffer first, so that the object
  // exists by the time the fresh copies are timed.
  const double copy = copy_seconds();
  const double freshCopy = fresh_copy_seconds();
  double spent = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    STDbg* d = STDbg_Read(nullptr, nullptr, object_path().c_str(), configuration);
    if (d == nullptr) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(d->tables[STDBG_LINES].count);
    // Letting go of the object is inside the timed span, as releasing the buffer is for the fresh
    // copies.
    STDbg_DetachFrom(d);
    spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  // Guards the divisions when no iteration was counted. A mean read of 6 ms against a copy of 2 ms
  // gives an x_copy of 3.
  if (state.iterations() > 0) {
    state.counters["x_copy"] = spent / double(state.iterations()) / copy;
    state.counters["x_fresh_copy"] = spent / double(state.iterations()) / freshCopy;
  }
}
// DenseRange includes both ends, so 0 to 19 covers the 20 configurations.
BENCHMARK(BM_ReadDebugObject)->DenseRange(0, 19)->Unit(benchmark::kMillisecond);

}  // namespace
