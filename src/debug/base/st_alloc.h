// Standard containers whose memory comes from the allocation hooks, as all
// of the library's memory does.
#pragma once

#include <string>
#include <vector>

#include "gen_mem.h"

template <typename T>
using STVector = std::vector<T, gen_hook_allocator<T>>;
using STString = std::basic_string<char, std::char_traits<char>, gen_hook_allocator<char>>;
