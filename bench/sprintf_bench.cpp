// The formatting engine against the C library's snprintf on the same formats
// and arguments, into the same stack buffer.  Each benchmark also reports
// "allocs": heap allocations per iteration, counted by a malloc wrapper in
// this program (the buffer paths must show 0).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "mt_vsprintf.h"

// --- Counting the C library's heap calls in this program ----------------------

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace {
std::atomic<long> g_heap_calls{0};
}

extern "C" void* malloc(size_t n) {
  g_heap_calls.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t s) {
  g_heap_calls.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, s);
}
extern "C" void* realloc(void* p, size_t n) {
  g_heap_calls.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
extern "C" void free(void* p) { __libc_free(p); }

namespace {

template <class... A>
int run_engine(char* buf, size_t n, const char* fmt, A... a) {
  return gen_snprintf(buf, n, fmt, a...);
}
template <class... A>
int run_libc(char* buf, size_t n, const char* fmt, A... a) {
  return std::snprintf(buf, n, fmt, a...);
}

template <bool Engine, class... A>
void bench(benchmark::State& state, const char* fmt, A... a) {
  char buf[256];
  long before = g_heap_calls.load();
  for (auto _ : state) {
    // Opaque format and arguments: the compiler may not fold a constant
    // snprintf call into a copy.
    const char* f = fmt;
    benchmark::DoNotOptimize(f);
    (benchmark::DoNotOptimize(a), ...);
    int n = Engine ? run_engine(buf, sizeof buf, f, a...) : run_libc(buf, sizeof buf, f, a...);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buf);
    benchmark::ClobberMemory();
  }
  long calls = g_heap_calls.load() - before;
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
}

// Formats run through both sides; the name says what they exercise.
#define PAIR(name, ...)                                                   \
  void BM_engine_##name(benchmark::State& s) { bench<true>(s, __VA_ARGS__); } \
  void BM_libc_##name(benchmark::State& s) { bench<false>(s, __VA_ARGS__); }  \
  BENCHMARK(BM_engine_##name);                                            \
  BENCHMARK(BM_libc_##name);

PAIR(int, "%d", 123456)
PAIR(int_neg_wide, "%-12d|%+08d", -987654, 42)
PAIR(int3, "%d %d %d", 1, -22, 333333)
PAIR(int64, "%lld", -1234567890123456789LL)
PAIR(hex, "%08x", 0xdeadbeefu)
PAIR(hex64, "%#llx", 0x0123456789abcdefULL)
PAIR(str, "%s", "hello, world")
PAIR(str_width, "[%-20s][%10.3s]", "left", "truncated")
PAIR(mixed, "%s:%d: %s (0x%08x)", "file.c", 1234, "message text", 0xbeefu)
PAIR(g, "%g", 3.14159265358979)
PAIR(g_small, "%g", 1.25e-7)
PAIR(f, "%f", 1234.5678)
PAIR(f2, "%.2f", 98765.4321)
PAIR(e, "%.6e", 6.02214076e23)
PAIR(f_wide, "%12.4f|%-10.1f|", -3.5, 1e10)

}  // namespace
