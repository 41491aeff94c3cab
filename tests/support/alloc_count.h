// Counting allocation hooks for tests.
//
//   vektest::AllocCount count;          // installs the counting hooks
//   char *s = gen_strdup("abc");
//   EXPECT_EQ(count.callocs, 1u);
//   EXPECT_EQ(count.last_size, 1u);     // calloc(4, 1)
//
// Every hook call is counted, including the calls the default hooks make of
// each other (the default realloc-like hook asks the calloc-like hook for a
// NULL pointer and the free-like hook for size 0), and passed on to the hooks that were installed
// before; the destructor puts those back.  With `fail` set, allocations
// answer NULL without calling the previous hooks (as a heap that is
// exhausted, seen from a caller that tolerates NULL).  One counter may be
// active at a time.
//
// live_bytes follows the heap bytes held: what is allocated adds its
// usable size, what is freed takes it away (so freeing memory allocated
// before the counter makes it go below 0).
#pragma once

#include <malloc.h>

#include <cstdint>

#include "gen_mem.h"

namespace vektest {

class AllocCount {
 public:
  uint64_t callocs = 0;
  uint64_t reallocs = 0;
  uint64_t frees = 0;
  uint64_t last_count = 0;  // last calloc-like request
  uint64_t last_size = 0;   // last calloc-like size, or realloc-like size
  uint64_t bytes = 0;       // bytes asked for by all requests
  int64_t live_bytes = 0;   // usable bytes allocated minus those freed
  bool fail = false;

  AllocCount() : saved_(gen_alloc_hooks) {
    active() = this;
    gen_alloc_hooks = {count_calloc, count_realloc, count_free};
  }
  ~AllocCount() {
    gen_alloc_hooks = saved_;
    active() = nullptr;
  }
  AllocCount(const AllocCount &) = delete;
  AllocCount &operator=(const AllocCount &) = delete;

  // Allocating calls (calloc-like and realloc-like) since the start or reset.
  uint64_t allocations() const { return callocs + reallocs; }
  void reset() {
    callocs = reallocs = frees = last_count = last_size = bytes = 0;
    live_bytes = 0;
  }
  // The hooks that were in place before this counter.
  const gen_alloc_hooks_t &previous() const { return saved_; }

 private:
  gen_alloc_hooks_t saved_;

  static AllocCount *&active() {
    static AllocCount *current = nullptr;
    return current;
  }
  static void *count_calloc(uint64_t count, uint64_t size) {
    AllocCount *c = active();
    c->callocs++;
    c->last_count = count;
    c->last_size = size;
    c->bytes += count * size;
    if (c->fail) return nullptr;
    void *p = c->saved_.calloc_hook(count, size);
    if (p) c->live_bytes += int64_t(malloc_usable_size(p));
    return p;
  }
  static void *count_realloc(void *ptr, int64_t size) {
    AllocCount *c = active();
    c->reallocs++;
    c->last_size = uint64_t(size);
    if (size > 0) c->bytes += uint64_t(size);
    if (c->fail && size > 0) return nullptr;
    // A null pointer or a size of 0 goes through the other two hooks,
    // which count it.
    if (!ptr || size <= 0) return c->saved_.realloc_hook(ptr, size);
    int64_t before = int64_t(malloc_usable_size(ptr));
    void *p = c->saved_.realloc_hook(ptr, size);
    if (p) c->live_bytes += int64_t(malloc_usable_size(p)) - before;
    return p;
  }
  static void count_free(void *ptr) {
    AllocCount *c = active();
    c->frees++;
    if (ptr) c->live_bytes -= int64_t(malloc_usable_size(ptr));
    c->saved_.free_hook(ptr);
  }
};

}  // namespace vektest
