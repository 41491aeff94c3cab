// Loading and unloading the service library again and again leaves nothing
// behind, whether the host shut its service down first or not: the
// library's own unload frees what the service made, closes the CpuInfo
// library it opened and calls nothing of the host on its way out.
//
// The cycles run in a program of their own (unload_cycles.cpp), where the
// library is loaded for the first time, with the C library's per-thread
// cache of freed blocks turned off so that the heap in use it reports is
// exact.  In the sanitized build the leak checker at the end of that
// program judges what is left instead.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "child.h"

namespace {

TEST(Unload, LoadingAndUnloadingFiftyTimesLeavesNothing) {
  const char* savedTunables = std::getenv("GLIBC_TUNABLES");
  std::string saved = savedTunables ? savedTunables : "";
  setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1);
  for (const char* mode : {"shutdown", "unload"}) {
    SCOPED_TRACE(mode);
    auto r = vektest::run_program(ARM64_UNLOAD_CYCLES, {ARM64_UNLOAD_CYCLES, mode, "50", "10"});
    // A leak found by the sanitized build's checker fails that program.
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    size_t at = r.out.find("cycles ");
    ASSERT_NE(at, std::string::npos) << r.out << r.err;
    std::istringstream line(r.out.substr(at));
    std::string word;
    int cycles = 0, open = -1;
    long long growth = -1;
    unsigned long long hostCalls = 0;
    line >> word >> cycles >> word >> growth >> word >> open >> word >> hostCalls;
    EXPECT_EQ(cycles, 50);
    EXPECT_EQ(open, 0) << "the CpuInfo library stayed loaded";
    EXPECT_EQ(hostCalls, 0u) << "the unload called the host";
#ifndef VEK_SANITIZED
    // The heap in use wobbles by a few hundred bytes from cycle to cycle
    // (blocks kept in the allocator's fast bins); what a cycle leaves adds up.
    EXPECT_LT(growth, 2048) << "bytes left by the cycles after the first 10";
#endif
  }
  if (savedTunables)
    setenv("GLIBC_TUNABLES", saved.c_str(), 1);
  else
    unsetenv("GLIBC_TUNABLES");
}

}  // namespace
