// One row of a message catalogue {name, fmt, id, flags}; rows are sorted by
// name in byte order, and a row's index is its message id.
#pragma once

#include <cstdint>

struct STPMessageDesc {
  const char* name;
  const char* fmt;
  uint32_t id;
  uint32_t flags;
};
