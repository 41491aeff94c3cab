// Start-up and shut-down.  Start-up state is once per process: every case
// runs in a child.
#include "gen_startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "child.h"
#include "child_check.h"
#include "gen_host.h"
#include "gen_init.h"
#include "gen_mem.h"
#include "gen_switch.h"
#include "trace_capture.h"

namespace {

using vektest::run_in_child;

using vektest::str;

// The shut-down's own trace texts, in order.
std::vector<std::string> destruct_lines() {
  std::vector<std::string> out;
  // rfind with position 0 can match only at the start of the text, so this is a prefix test.
  for (const std::string &l : vektest::trace_lines())
    if (l.rfind("indgeninit|", 0) == 0) out.push_back(l);
  return out;
}

TEST(Startup, ProgramNameAndPath) {
  auto r = run_in_child([] {
    gen_switch_set_gsw_file("/nonexistent/none.gsw");
    CHILD_CHECK(gen_getprogname() == nullptr);
    // The first call does the once-only start-up; the checks on the switches and the socket result
    // depend on it.
    gen_init_with_name("/opt/tools/dbg.EXE", 0, 2);
    CHILD_CHECK(str(gen_getprogname()) == "dbg");
    CHILD_CHECK(str(gen_getprogpath()) == "/opt/tools/dbg.EXE");
    CHILD_CHECK(str(gen_getprogdir()) == "/opt/tools");
    CHILD_CHECK(gen_switch_init_done());
    CHILD_CHECK(gen_socket_startup_result() == 0);
    // A later call still replaces name and path. Backslashes count as separators here, and the
    // upper-case extension is dropped from the name as before.
    gen_init_with_name("C:\\tools\\dbg.EXE", 0, 2);
    CHILD_CHECK(str(gen_getprogname()) == "dbg");
    CHILD_CHECK(str(gen_getprogpath()) == "C:\\tools\\dbg.EXE");
    // A relative name takes the running executable; switch arguments are
    // not read again.
    gen_init_with_name("-VEKZFixHostBt", 0, 0);
    // Had the -VEKZ text been applied as a switch, this would read 0.
    CHILD_CHECK(GEN_SWITCH_ON(FixHostBt) == 1);
    char exe[4096];
    // readlink writes no terminating null. Asking for one byte less than the buffer keeps exe[n]
    // in bounds.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    CHILD_CHECK(n > 0);
    exe[n] = 0;
    CHILD_CHECK(str(gen_getprogpath()) == exe);
    std::string base = exe;
    base = base.substr(base.rfind('/') + 1);
    CHILD_CHECK(str(gen_getprogname()) == base);
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(Startup, ArgumentsAreLoggedAfterSwitchRemoval) {
  auto r = run_in_child([] {
    gen_switch_set_gsw_file("/nonexistent/none.gsw");
    vektest::capture_trace();
    char a0[] = "prog", a1[] = "a b", a2[] = "-VEKZFixHostBt", a3[] = "c";
    char *argv[] = {a0, a1, a2, a3, nullptr};
    int argc = 4;
    gen_init(&argc, argv, 0, 0);
    // The switch is taken out of argv in place and the null moves down with the rest: prog, "a b",
    // c, then null at index 3.
    CHILD_CHECK(argc == 3 && argv[3] == nullptr);
    CHILD_CHECK(vektest::traced("PROGRAM_ARGS|prog \"a b\" c"));
    CHILD_CHECK(GEN_SWITCH_ON(FixHostBt) == 0);
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Switched off, nothing is logged.
  r = run_in_child([] {
    gen_switch_set_gsw_file("/nonexistent/none.gsw");
    vektest::capture_trace();
    // The switch that controls the logging is itself given as an argument, so it has to take
    // effect before the arguments would be logged.
    char a0[] = "prog", a1[] = "-VEKZVorneLogArgsOnStartup";
    char *argv[] = {a0, a1, nullptr};
    int argc = 2;
    gen_init(&argc, argv, 0, 0);
    for (const std::string &l : vektest::trace_lines())
      CHILD_CHECK(l.rfind("PROGRAM_ARGS|", 0) != 0);
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;

  const char *three[] = {"x", "y z", "w"};
  // The joined text is allocated for the caller, who releases it with gen_hook_free. Only words
  // with a blank in them get quotes.
  char *t = gen_join_program_args(3, const_cast<char **>(three));
  EXPECT_EQ(std::string(t), "x \"y z\" w");
  gen_hook_free(t);
  const char *many[] = {"a", "a much longer argument than the start", "b c"};
  t = gen_join_program_args(3, const_cast<char **>(many));
  EXPECT_EQ(std::string(t), "a \"a much longer argument than the start\" \"b c\"");
  gen_hook_free(t);
}

TEST(Startup, DestructRunsOnce) {
  auto r = run_in_child([] {
    gen_switch_set_gsw_file("/nonexistent/none.gsw");
    gen_init_with_name("/opt/t/dbg", 0, 0);
    // Capturing starts after initialisation, so the records come from the shut-down alone.
    vektest::capture_trace();
    gen_destruct();
    std::vector<std::string> l = destruct_lines();
    // All six records are counted, but the texts at index 2 and 3 are not compared.
    CHILD_CHECK(l.size() == 6);
    CHILD_CHECK(l[0] == "indgeninit|gen_destruct: entered");
    CHILD_CHECK(l[1] == "indgeninit|gen_destruct: calling gen_destruct_vek");
    CHILD_CHECK(l[4] == "indgeninit|gen_destruct: returned from WSACleanup");
    CHILD_CHECK(l[5] == "indgeninit|gen_destruct: returning");
    // Empties the live list, so that the second call's records are counted from zero.
    vektest::trace_lines().clear();
    gen_destruct();
    l = destruct_lines();
    // A repeated call still traces its entry before it returns early, hence two records and not
    // none.
    CHILD_CHECK(l.size() == 2);
    CHILD_CHECK(l[0] == "indgeninit|gen_destruct: entered");
    CHILD_CHECK(l[1] == "indgeninit|gen_destruct: returning early");
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
