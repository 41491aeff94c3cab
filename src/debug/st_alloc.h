// Standard containers whose memory comes from the allocation hooks, as all
// of the library's memory does.  A hook that gives no memory makes the
// container throw std::bad_alloc, as heap objects of the system do.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "gen_mem.h"

template <typename T>
struct STHookAllocator {
  using value_type = T;
  STHookAllocator() noexcept = default;
  template <typename U>
  STHookAllocator(const STHookAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    void* p = gen_hook_calloc(n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { gen_hook_free(p); }
  template <typename U>
  bool operator==(const STHookAllocator<U>&) const noexcept {
    return true;
  }
};

template <typename T>
using STVector = std::vector<T, STHookAllocator<T>>;
using STString = std::basic_string<char, std::char_traits<char>, STHookAllocator<char>>;
