// Splay-set insert, find and erase against std::set and std::unordered_set,
// on random keys and on the access patterns a splay tree favours (repeated
// recent keys, a small hot set, ascending order); UTString copy and append
// against std::string.
//
// Two things keep the comparison fair:
// - The standard containers allocate their nodes through the same allocation
//   hooks as the splay set (zero-filled blocks from the calloc-like hook,
//   returned through the free-like hook), so every container pays the same
//   price per node.  The *_StdSetNew runs show std::set with its default
//   allocator for reference.
// - Each iteration of a find benchmark on random keys runs at least
//   kMinLookups lookups (the ascending scan stays one pass).  A sequence of
//   only a thousand lookups, run again and again, lets the branch predictor
//   learn the fixed search paths of a tree that lookups do not change
//   (std::set: about ten times faster than on lookups it has not seen),
//   which a splay tree, reshaped by every lookup, cannot profit from; real
//   lookups do not come in a thousand-long cycle.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "gen_mem.h"
#include "ut_splayset.h"
#include "ut_string.h"

namespace {

// std allocator over the system's allocation hooks.
template <typename T>
struct HookAllocator {
  using value_type = T;
  HookAllocator() = default;
  template <typename U>
  HookAllocator(const HookAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(gen_hook_calloc(n, sizeof(T))); }
  void deallocate(T* p, size_t) { gen_hook_free(p); }
  template <typename U>
  bool operator==(const HookAllocator<U>&) const {
    return true;
  }
};

using StdSet = std::set<int, std::less<int>, HookAllocator<int>>;
using StdUnordered =
    std::unordered_set<int, std::hash<int>, std::equal_to<int>, HookAllocator<int>>;

constexpr size_t kMinLookups = size_t(1) << 16;

std::vector<int> randomKeys(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<int> keys(n);
  for (size_t i = 0; i < n; ++i) keys[i] = static_cast<int>(i) * 7 + 3;
  std::shuffle(keys.begin(), keys.end(), rng);
  return keys;
}

// Lookup sequences over the keys of a set.
enum Pattern { kRandom, kRepeat, kHot, kAscending };

// The lookups of one benchmark iteration: at least kMinLookups of them for
// the random patterns, one pass over the keys for the ascending one.
std::vector<int> lookups(const std::vector<int>& keys, Pattern p) {
  std::mt19937 rng(99);
  size_t n = keys.size();
  size_t len = std::max(n, kMinLookups);
  std::vector<int> out;
  out.reserve(len);
  switch (p) {
    case kRandom:  // every key once, in a fresh random order each pass
      while (out.size() < len) {
        std::vector<int> pass = keys;
        std::shuffle(pass.begin(), pass.end(), rng);
        out.insert(out.end(), pass.begin(), pass.end());
      }
      out.resize(len);
      break;
    case kRepeat:  // every key asked 8 times in a row
      while (out.size() < len) {
        int k = keys[rng() % n];
        for (int i = 0; i < 8 && out.size() < len; ++i) out.push_back(k);
      }
      break;
    case kHot: {  // 16 keys take all the lookups
      std::vector<int> hot;
      for (int i = 0; i < 16; ++i) hot.push_back(keys[rng() % n]);
      while (out.size() < len) out.push_back(hot[rng() % hot.size()]);
      break;
    }
    case kAscending:
      out = keys;
      std::sort(out.begin(), out.end());
      break;
  }
  return out;
}

// The order in which the erase benchmarks remove the keys.
std::vector<int> eraseOrder(const std::vector<int>& keys) {
  std::mt19937 rng(99);
  std::vector<int> out = keys;
  std::shuffle(out.begin(), out.end(), rng);
  return out;
}

// --- insert (a fresh container each round, destruction included) ----------

void BM_Insert_Splay(benchmark::State& state) {
  auto keys = randomKeys(static_cast<size_t>(state.range(0)), 1);
  for (auto _ : state) {
    UTIntSet s;
    for (int k : keys) s.insert(k);
    benchmark::DoNotOptimize(s.count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Insert_StdSet(benchmark::State& state) {
  auto keys = randomKeys(static_cast<size_t>(state.range(0)), 1);
  for (auto _ : state) {
    StdSet s;
    for (int k : keys) s.insert(k);
    benchmark::DoNotOptimize(s.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Insert_StdSetNew(benchmark::State& state) {
  auto keys = randomKeys(static_cast<size_t>(state.range(0)), 1);
  for (auto _ : state) {
    std::set<int> s;
    for (int k : keys) s.insert(k);
    benchmark::DoNotOptimize(s.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Insert_StdUnordered(benchmark::State& state) {
  auto keys = randomKeys(static_cast<size_t>(state.range(0)), 1);
  for (auto _ : state) {
    StdUnordered s;
    for (int k : keys) s.insert(k);
    benchmark::DoNotOptimize(s.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// --- find ------------------------------------------------------------------

template <Pattern P>
void BM_Find_Splay(benchmark::State& state) {
  auto keys = randomKeys(static_cast<size_t>(state.range(0)), 1);
  auto seq = lookups(keys, P);
  UTIntSet s;
  for (int k : keys) s.insert(k);
  for (auto _ : state) {
    size_t hits = 0;
    for (int k : seq) hits += s.find(k) != nullptr;
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(seq.size()));
}

template <Pattern P>
void BM_Find_StdSet(benchmark::State& state) {
  auto keys = randomKeys(static_cast<size_t>(state.range(0)), 1);
  auto seq = lookups(keys, P);
  StdSet s(keys.begin(), keys.end());
  for (auto _ : state) {
    size_t hits = 0;
    for (int k : seq) hits += s.find(k) != s.end();
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(seq.size()));
}

template <Pattern P>
void BM_Find_StdUnordered(benchmark::State& state) {
  auto keys = randomKeys(static_cast<size_t>(state.range(0)), 1);
  auto seq = lookups(keys, P);
  StdUnordered s(keys.begin(), keys.end());
  for (auto _ : state) {
    size_t hits = 0;
    for (int k : seq) hits += s.find(k) != s.end();
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(seq.size()));
}

// --- erase (building the container is not timed) ----------------------------

void BM_Erase_Splay(benchmark::State& state) {
  auto keys = randomKeys(static_cast<size_t>(state.range(0)), 1);
  auto order = eraseOrder(keys);
  for (auto _ : state) {
    state.PauseTiming();
    auto* s = new UTIntSet;
    for (int k : keys) s->insert(k);
    state.ResumeTiming();
    for (int k : order) s->erase(k);
    benchmark::DoNotOptimize(s->count());
    state.PauseTiming();
    delete s;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Erase_StdSet(benchmark::State& state) {
  auto keys = randomKeys(static_cast<size_t>(state.range(0)), 1);
  auto order = eraseOrder(keys);
  for (auto _ : state) {
    state.PauseTiming();
    auto* s = new StdSet(keys.begin(), keys.end());
    state.ResumeTiming();
    for (int k : order) s->erase(k);
    benchmark::DoNotOptimize(s->size());
    state.PauseTiming();
    delete s;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Erase_StdSetNew(benchmark::State& state) {
  auto keys = randomKeys(static_cast<size_t>(state.range(0)), 1);
  auto order = eraseOrder(keys);
  for (auto _ : state) {
    state.PauseTiming();
    auto* s = new std::set<int>(keys.begin(), keys.end());
    state.ResumeTiming();
    for (int k : order) s->erase(k);
    benchmark::DoNotOptimize(s->size());
    state.PauseTiming();
    delete s;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Erase_StdUnordered(benchmark::State& state) {
  auto keys = randomKeys(static_cast<size_t>(state.range(0)), 1);
  auto order = eraseOrder(keys);
  for (auto _ : state) {
    state.PauseTiming();
    auto* s = new StdUnordered(keys.begin(), keys.end());
    state.ResumeTiming();
    for (int k : order) s->erase(k);
    benchmark::DoNotOptimize(s->size());
    state.PauseTiming();
    delete s;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

#define SIZES RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond)

BENCHMARK(BM_Insert_Splay)->SIZES;
BENCHMARK(BM_Insert_StdSet)->SIZES;
BENCHMARK(BM_Insert_StdSetNew)->SIZES;
BENCHMARK(BM_Insert_StdUnordered)->SIZES;
BENCHMARK(BM_Find_Splay<kRandom>)->SIZES;
BENCHMARK(BM_Find_StdSet<kRandom>)->SIZES;
BENCHMARK(BM_Find_StdUnordered<kRandom>)->SIZES;
BENCHMARK(BM_Find_Splay<kRepeat>)->SIZES;
BENCHMARK(BM_Find_StdSet<kRepeat>)->SIZES;
BENCHMARK(BM_Find_StdUnordered<kRepeat>)->SIZES;
BENCHMARK(BM_Find_Splay<kHot>)->SIZES;
BENCHMARK(BM_Find_StdSet<kHot>)->SIZES;
BENCHMARK(BM_Find_StdUnordered<kHot>)->SIZES;
BENCHMARK(BM_Find_Splay<kAscending>)->SIZES;
BENCHMARK(BM_Find_StdSet<kAscending>)->SIZES;
BENCHMARK(BM_Find_StdUnordered<kAscending>)->SIZES;
BENCHMARK(BM_Erase_Splay)->SIZES;
BENCHMARK(BM_Erase_StdSet)->SIZES;
BENCHMARK(BM_Erase_StdSetNew)->SIZES;
BENCHMARK(BM_Erase_StdUnordered)->SIZES;

// --- strings ---------------------------------------------------------------

void BM_Copy_UTString(benchmark::State& state) {
  UTString src(std::string(static_cast<size_t>(state.range(0)), 'x').c_str());
  for (auto _ : state) {
    UTString c(src);
    benchmark::DoNotOptimize(c.c_str());
  }
}

void BM_Copy_StdString(benchmark::State& state) {
  std::string src(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    std::string c(src);
    benchmark::DoNotOptimize(c.data());
  }
}

// Appending state.range(0) characters one at a time, then a few words.
void BM_Append_UTString(benchmark::State& state) {
  for (auto _ : state) {
    UTString s;
    for (int64_t i = 0; i < state.range(0); ++i) s.append(static_cast<char>('a' + i % 26));
    s.append("word");
    benchmark::DoNotOptimize(s.c_str());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Append_StdString(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (int64_t i = 0; i < state.range(0); ++i) s.push_back(static_cast<char>('a' + i % 26));
    s.append("word");
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Copy_UTString)->Arg(8)->Arg(64)->Arg(4096);
BENCHMARK(BM_Copy_StdString)->Arg(8)->Arg(64)->Arg(4096);
BENCHMARK(BM_Append_UTString)->Arg(16)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Append_StdString)->Arg(16)->Arg(1000)->Arg(100000);

}  // namespace
