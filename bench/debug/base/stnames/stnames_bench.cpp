// Wildcard matching and C++ name normalisation over a million real names,
// beside the C library's fnmatch(3) on the same names and patterns.
//
// The names are the demangled C++ symbols of the installed libraries
// (libstdc++, LLVM, clang), repeated in a fixed shuffled order up to a
// million.  Each benchmark reports names per second and how many matched,
// so that both matchers can be seen to answer alike.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/st_strwildlib.h"

namespace {

constexpr size_t kNames = 1000000;

std::vector<std::string> demangled_symbols() {
  std::vector<std::string> out;
  const char* libs[] = {"/usr/lib/x86_64-linux-gnu/libstdc++.so.6",
                        "/usr/lib/x86_64-linux-gnu/libLLVM-14.so.1",
                        "/usr/lib/x86_64-linux-gnu/libclang-cpp.so.14",
                        "/usr/lib/aarch64-linux-gnu/libstdc++.so.6"};
  for (const char* lib : libs) {
    std::string cmd = std::string("nm -D --defined-only --without-symbol-versions ") + lib +
                      " 2>/dev/null | awk '$3 ~ /^_Z/ {print $3}' | c++filt";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) continue;
    char* line = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&line, &cap, p)) > 0) {
      if (line[n - 1] == '\n') line[--n] = 0;
      if (n > 0) out.emplace_back(line, size_t(n));
    }
    std::free(line);
    pclose(p);
  }
  return out;
}

const std::vector<const char*>& names() {
  static std::vector<std::string> store;
  static std::vector<const char*> list = [] {
    store = demangled_symbols();
    if (store.size() < 1000) {
      std::fprintf(stderr, "stnames_bench: too few C++ symbols found (%zu)\n", store.size());
      std::exit(1);
    }
    std::vector<const char*> v;
    v.reserve(kNames);
    for (size_t i = 0; i < kNames; ++i) v.push_back(store[i % store.size()].c_str());
    std::shuffle(v.begin(), v.end(), std::mt19937(27));
    return v;
  }();
  return list;
}

const char* const kPatterns[] = {
    "llvm::*::get*",       // common prefix, a wildcard in the middle
    "*Pass*",              // leading wildcard, substring
    "std::*basic_string*", // several wildcards
    "*::operator*",        // few matches, long backtracking
    "clang::Sema::Check?*(*)",
};

template <typename Match>
void run(benchmark::State& state, Match match) {
  const auto& list = names();
  const char* pattern = kPatterns[state.range(0)];
  size_t matched = 0;
  for (auto _ : state) {
    matched = 0;
    for (const char* n : list) matched += match(pattern, n) != 0;
    benchmark::DoNotOptimize(matched);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.size()));
  state.counters["matched"] = double(matched);
  state.SetLabel(pattern);
}

void BM_WildMatch(benchmark::State& state) { run(state, ST_WildMatch); }
void BM_Fnmatch(benchmark::State& state) {
  run(state, [](const char* p, const char* n) { return fnmatch(p, n, 0) == 0; });
}
void BM_WildMatchIgnoreCase(benchmark::State& state) { run(state, ST_WildMatchIgnoreCase); }
void BM_FnmatchCasefold(benchmark::State& state) {
  run(state, [](const char* p, const char* n) { return fnmatch(p, n, FNM_CASEFOLD) == 0; });
}
void BM_WildMatchCppName(benchmark::State& state) { run(state, ST_WildMatchCppName); }

void BM_NormalizeCppName(benchmark::State& state) {
  const auto& list = names();
  std::vector<char> out(1 << 16);
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const char* n : list) {
      char* end = ST_NormalizeCppNameBounded(out.data(), out.size(), n, 0);
      bytes += end ? size_t(end - out.data()) : 0;
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.size()));
  state.counters["bytes_out"] = double(bytes);
}

#define PATTERNS DenseRange(0, int(std::size(kPatterns)) - 1)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_WildMatch)->PATTERNS;
BENCHMARK(BM_Fnmatch)->PATTERNS;
BENCHMARK(BM_WildMatchIgnoreCase)->PATTERNS;
BENCHMARK(BM_FnmatchCasefold)->PATTERNS;
BENCHMARK(BM_WildMatchCppName)->PATTERNS;
BENCHMARK(BM_NormalizeCppName)->Unit(benchmark::kMillisecond);

}  // namespace
