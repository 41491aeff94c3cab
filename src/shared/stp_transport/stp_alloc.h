// Standard containers whose memory comes from the system's allocation hooks,
// so that the transport's tables allocate and free like everything else.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <vector>

#include "gen_mem.h"

template <typename T>
using STPHookAllocator = gen_hook_allocator<T>;

template <typename T>
using STPVector = std::vector<T, STPHookAllocator<T>>;
template <typename T, typename Less = std::less<T>>
using STPSet = std::set<T, Less, STPHookAllocator<T>>;
template <typename K, typename V, typename Less = std::less<K>>
using STPMap = std::map<K, V, Less, STPHookAllocator<std::pair<const K, V>>>;
