// Checks for code that runs in a child process (vektest::run_in_child): a
// failed check prints its line and condition to stderr and ends the child
// with exit status 99, which the parent's expectations then see.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#define CHILD_CHECK(cond)                                              \
  do {                                                                 \
    if (!(cond)) {                                                     \
      fprintf(stderr, "CHECK FAILED line %d: %s\n", __LINE__, #cond); \
      fflush(stderr);                                                  \
      _exit(99);                                                       \
    }                                                                  \
  } while (0)

namespace vektest {

// A C text as a string for comparisons; NULL becomes "<null>".
inline std::string str(const char *s) { return s != nullptr ? s : "<null>"; }

}  // namespace vektest
