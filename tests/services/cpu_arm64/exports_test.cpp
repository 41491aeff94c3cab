// The built service library exports exactly the system's named exports,
// and the trace-logging version export answers through dlopen.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "child.h"

namespace {

// Every name the library is meant to export so far, in one place.
const std::set<std::string> kExpectedExports = {
    "GSwitch_SORegistrationCallback",
    "VORNE_GetSharedLibraryLoggingVersion",
    "VORNE_SetBufferCallbacks",
    "VORNE_SharedLibraryRegistrationCallbackV2",
    "driveIdle",
    "initializeService",
    "negotiate",
    "shutdownService",
};

std::string library_path() {
  return vektest::build_path("src/services/cpu_arm64/ARM64Service.so");
}

TEST(Exports, DynamicSymbolTableHoldsExactlyTheNamedExports) {
  const auto r = vektest::run_program("nm", {"nm", "-D", "--defined-only", library_path()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::set<std::string> names;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    // "<address> <type> <name>"
    std::istringstream f(line);
    std::string addr, type, name;
    if (!(f >> addr >> type >> name)) continue;
    names.insert(name);
  }
  EXPECT_EQ(names, kExpectedExports);
}

TEST(Exports, LoggingVersionIsFourThroughDlopen) {
  void* h = dlopen(library_path().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  using VersionFn = int (*)();
  auto fn = reinterpret_cast<VersionFn>(dlsym(h, "VORNE_GetSharedLibraryLoggingVersion"));
  ASSERT_NE(fn, nullptr) << dlerror();
  EXPECT_EQ(fn(), 4);
  EXPECT_NE(dlsym(h, "VORNE_SharedLibraryRegistrationCallbackV2"), nullptr);
  // Internal names stay hidden.
  EXPECT_EQ(dlsym(h, "VORNE_LogString"), nullptr);
  EXPECT_EQ(dlsym(h, "gen_strtoll"), nullptr);
  dlclose(h);
}

}  // namespace
