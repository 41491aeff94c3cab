// Standard containers whose memory comes from the system's allocation hooks,
// so that the transport's tables allocate and free like everything else.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <vector>

#include "gen_mem.h"

template <typename T>
struct STPHookAllocator {
  using value_type = T;
  STPHookAllocator() noexcept = default;
  template <typename U>
  STPHookAllocator(const STPHookAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    return static_cast<T*>(gen_hook_calloc(n, sizeof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept { gen_hook_free(p); }
  template <typename U>
  bool operator==(const STPHookAllocator<U>&) const noexcept { return true; }
  template <typename U>
  bool operator!=(const STPHookAllocator<U>&) const noexcept { return false; }
};

template <typename T>
using STPVector = std::vector<T, STPHookAllocator<T>>;
template <typename T, typename Less = std::less<T>>
using STPSet = std::set<T, Less, STPHookAllocator<T>>;
template <typename K, typename V, typename Less = std::less<K>>
using STPMap = std::map<K, V, Less, STPHookAllocator<std::pair<const K, V>>>;
