// Counting allocation hooks for the utility-library tests: installed for the
// lifetime of a scope, they pass every request on to the default hooks and
// count calls, live blocks and the sizes asked for.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "gen_mem.h"

namespace uttest {

struct AllocCounter {
  int callocs = 0;
  int reallocs = 0;
  int frees = 0;  // of non-null pointers
  std::vector<uint64_t> callocSizes;   // count * size of each calloc
  std::vector<int64_t> reallocSizes;   // size of each realloc
  std::vector<void*> freed;            // pointers passed to free, in order

  static AllocCounter*& current() {
    static AllocCounter* c = nullptr;
    return c;
  }
  void reset() { *this = AllocCounter(); }
};

inline void* countingCalloc(uint64_t count, uint64_t size) {
  if (AllocCounter* c = AllocCounter::current()) {
    ++c->callocs;
    c->callocSizes.push_back(count * size);
  }
  return gen_calloc(count, size);
}
inline void* countingRealloc(void* p, int64_t size) {
  if (AllocCounter* c = AllocCounter::current()) {
    ++c->reallocs;
    c->reallocSizes.push_back(size);
  }
  return gen_realloc(p, size);
}
// Frees of null are passed on but not counted.
inline void countingFree(void* p) {
  AllocCounter* c = AllocCounter::current();
  if (c && p) {
    ++c->frees;
    c->freed.push_back(p);
  }
  gen_free(p);
}

// Installs the counting hooks; the previous hooks come back at scope end.
class CountingHooks {
 public:
  CountingHooks() : saved_(gen_alloc_hooks) {
    AllocCounter::current() = &counter;
    gen_alloc_hooks.calloc_hook = countingCalloc;
    gen_alloc_hooks.realloc_hook = countingRealloc;
    gen_alloc_hooks.free_hook = countingFree;
  }
  ~CountingHooks() {
    gen_alloc_hooks = saved_;
    AllocCounter::current() = nullptr;
  }
  AllocCounter counter;

 private:
  gen_alloc_hooks_t saved_;
};

}  // namespace uttest
