// The size of every block the allocation hooks hand out while an object of
// this class lives, so that a test can ask how many bytes an array really
// holds (in any build, not only under AddressSanitizer).
#pragma once

#include <cstdint>
#include <map>

#include "gen_mem.h"

namespace sttest {

class BlockSizes {
 public:
  BlockSizes() : saved_(gen_alloc_hooks) {
    blocks().clear();
    inner() = saved_;
    gen_alloc_hooks = {&calloc_hook, &realloc_hook, &free_hook};
  }
  ~BlockSizes() { gen_alloc_hooks = saved_; }
  BlockSizes(const BlockSizes&) = delete;
  BlockSizes& operator=(const BlockSizes&) = delete;

  // The bytes of the block at p; 0 for a block handed out before.
  uint64_t of(const void* p) const {
    auto it = blocks().find(p);
    return it == blocks().end() ? 0 : it->second;
  }
  // The blocks handed out and not given back yet.
  size_t live() const { return blocks().size(); }

 private:
  gen_alloc_hooks_t saved_;
  static std::map<const void*, uint64_t>& blocks() {
    static std::map<const void*, uint64_t> m;
    return m;
  }
  static gen_alloc_hooks_t& inner() {
    static gen_alloc_hooks_t h;
    return h;
  }
  static void* calloc_hook(uint64_t count, uint64_t size) {
    void* p = inner().calloc_hook(count, size);
    if (p != nullptr) blocks()[p] = count * size;
    return p;
  }
  static void* realloc_hook(void* ptr, int64_t size) {
    void* p = inner().realloc_hook(ptr, size);
    blocks().erase(ptr);
    if (p != nullptr) blocks()[p] = uint64_t(size);
    return p;
  }
  static void free_hook(void* ptr) {
    blocks().erase(ptr);
    inner().free_hook(ptr);
  }
};

}  // namespace sttest
