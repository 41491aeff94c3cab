// Shared objects: loading, symbol lookup, errors, and the switch hand-over
// to a loaded library with its own "gswitch" section.
#include "gen_shlib.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../child_check.h"
#include "child.h"
#include "gen_switch.h"

namespace {

using vektest::run_in_child;

typedef int (*int_fn)(void);
typedef long (*long_fn)(void);
typedef const char *(*text_fn)(void);
typedef void (*cb_fn)(const char *, int, char **);

template <typename F> F sym(void *h, const char *name) {
  return reinterpret_cast<F>(dlsym(h, name));
}

std::string run(const std::string &cmd) {
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
  pclose(p);
  return out;
}

TEST(SharedLib, SectionHoldsOneRecordPerUse) {
  // readelf -S -W: "[Nr] Name Type Address Off Size ..."
  std::string out = run(std::string("readelf -S -W ") + GSW_TESTLIB + " | grep ' gswitch '");
  ASSERT_FALSE(out.empty()) << "no gswitch section";
  char name[64], type[64];
  unsigned long long addr = 0, off = 0, size = 0;
  const char *p = out.c_str() + out.find(']') + 1;
  ASSERT_EQ(sscanf(p, "%63s %63s %llx %llx %llx", name, type, &addr, &off, &size), 5) << out;
  void *h = dlopen(GSW_TESTLIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  long count = sym<long_fn>(h, "testlib_record_count")();
  // FixHostBt in three units, SampleGSwitch in two.
  EXPECT_GE(count, 5);
  EXPECT_EQ(size, 64ull * static_cast<unsigned long long>(count));
  dlclose(h);
}

// A library unloaded after registering its switches and recording a switch
// argument leaves none of its switch tables behind (the leak check at the
// end of a sanitized run sees them otherwise).
TEST(SharedLib, UnloadedLibraryLeavesNoSwitchTables) {
  void *h = dlopen(GSW_TESTLIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  const char *args[] = {"prog", "-VEKArgZNoSuchSwitch"};
  sym<cb_fn>(h, "GSwitch_SORegistrationCallback")("prog", 2, const_cast<char **>(args));
  EXPECT_EQ(std::string(sym<text_fn>(h, "testlib_first_arg")()), "-VEKArgZNoSuchSwitch");
  EXPECT_EQ(sym<int_fn>(h, "testlib_unit_b")(), 1);  // both compiled in
  dlclose(h);
  unsetenv("VEK_GSW_NoSuchSwitch");
}

TEST(SharedLib, HostHandsItsArgumentsToTheLibrary) {
  auto r = run_in_child([] {
    void *h = dlopen(GSW_TESTLIB, RTLD_NOW | RTLD_LOCAL);
    CHILD_CHECK(h != nullptr);
    const char *args[] = {"prog", "-VEKZFixHostBt", "x"};
    sym<cb_fn>(h, "GSwitch_SORegistrationCallback")("prog", 3, const_cast<char **>(args));
    CHILD_CHECK(sym<int_fn>(h, "testlib_fixhostbt")() == 0);
    CHILD_CHECK(std::string(sym<text_fn>(h, "testlib_source")()) == "Command Line");
    CHILD_CHECK(sym<int_fn>(h, "testlib_unit_b")() == 0);
    // The host's own table is separate; the library's recorded argument
    // reached it only through the environment variable it set.
    CHILD_CHECK(GEN_SWITCH_ON(FixHostBt) == 0);
    CHILD_CHECK(std::string(gen_switch_source_name(GSW_FixHostBt())) == "Environment Variable");
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(SharedLib, GswFileBesideTheLibrary) {
  char dir[] = "/tmp/h8libXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string lib = std::string(dir) + "/copy.so";
  ASSERT_EQ(system(("cp " + std::string(GSW_TESTLIB) + " " + lib).c_str()), 0);
  std::ofstream(std::string(dir) + "/copy.gsw") << "FixHostBt 0\n";
  auto r = run_in_child([&] {
    void *h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    CHILD_CHECK(h != nullptr);
    CHILD_CHECK(sym<int_fn>(h, "testlib_fixhostbt")() == 0);
    CHILD_CHECK(std::string(sym<text_fn>(h, "testlib_source")()) == "GSW File");
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  system(("rm -rf " + std::string(dir)).c_str());
}

TEST(SharedLib, TwoDefinitionsInDifferentFilesAreFatal) {
  auto r = run_in_child([] {
    void *h = dlopen(GSW_CONFLICTLIB, RTLD_NOW | RTLD_LOCAL);
    CHILD_CHECK(h != nullptr);
    sym<int_fn>(h, "testlib_fixhostbt")();
  });
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("Error: GSwitch FixHostBt is defined in multiple files ("),
            std::string::npos)
      << r.err;
}

TEST(SharedLib, OpenHandsRecordedArgumentsOn) {
  auto r = run_in_child([] {
    gen_switch_set_gsw_file("/nonexistent/none.gsw");
    char a0[] = "prog", a1[] = "-VEKZFixHostBt";
    char *argv[] = {a0, a1, nullptr};
    int argc = 2;
    gen_switch_init(&argc, argv);
    void *h = vek_open_shared_library(GSW_TESTLIB, 0);
    CHILD_CHECK(h != nullptr);
    CHILD_CHECK(std::string(gen_dlerror()) == "Success");
    auto first = reinterpret_cast<text_fn>(vek_get_shared_library_func_ptr(h, "testlib_first_arg"));
    CHILD_CHECK(first != nullptr);
    CHILD_CHECK(first() != nullptr && std::string(first()) == "-VEKArgZFixHostBt");
    auto fix = reinterpret_cast<int_fn>(vek_get_shared_library_func_ptr(h, "testlib_fixhostbt"));
    CHILD_CHECK(fix() == 0);
    auto src = reinterpret_cast<text_fn>(vek_get_shared_library_func_ptr(h, "testlib_source"));
    // The host's recorded argument also set VEK_GSW_FixHostBt, which the
    // library saw first; the argument then changed nothing.
    CHILD_CHECK(std::string(src()) == "Environment Variable");

    CHILD_CHECK(vek_get_shared_library_func_ptr_or_error(h, "nosuch") == nullptr);
    std::string e = gen_dlerror();
    CHILD_CHECK(e.find("nosuch") != std::string::npos && e.size() < 100);
    CHILD_CHECK(std::string(gen_dlerror()) == "Success");
    CHILD_CHECK(vek_close_shared_library(h) == 1);

    // A library without the hand-over loads as well.
    void *plain = vek_open_shared_library(PLAIN_TESTLIB, 0);
    CHILD_CHECK(plain != nullptr);
    CHILD_CHECK(reinterpret_cast<int_fn>(vek_get_shared_library_func_ptr(plain, "plain_answer"))() == 42);
    CHILD_CHECK(vek_close_shared_library(plain) == 1);

    CHILD_CHECK(vek_open_shared_library("/nonexistent/lib.so", 0) == nullptr);
    CHILD_CHECK(std::string(gen_dlerror()).find("/nonexistent/lib.so") != std::string::npos);
    CHILD_CHECK(vek_close_shared_library(nullptr) == 0);
    CHILD_CHECK(std::string(gen_dlerror()) == "Unknown dynamic library error: 1");
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("Could not resolve \"nosuch\""), std::string::npos) << r.err;
}

}  // namespace
