// UTCommand and the child-process functions: collecting both streams,
// bounded waits, environment and working directory, lines, standard input,
// kills, shut-down waits and the debugger start.

#include "ut_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "child.h"
#include "gen_host.h"
#include "gen_mem.h"
#include "gen_path.h"
#include "ut_idle.h"
#include "ut_osproc.h"
#include "ut_pipe.h"
#include "ut_proc_fixture.h"
#include "ut_stringlist.h"

namespace {

using uttest::nowMs;
using uttest::processExists;
using uttest::readFile;
using uttest::ScopedEnv;
using uttest::ScratchDir;

// Takes over the string and frees it. Null becomes "(null)", so a missing line fails the
// comparison instead of crashing.
std::string take(char* s) {
  std::string r = s ? s : "(null)";
  gen_free(s);
  return r;
}

// Builds the string from the reported length, so zero bytes in the output do not cut it short.
std::string outText(UTCommand& c) {
  int32_t n = -1;
  char* t = c.stdoutText(&n);
  std::string r = t ? std::string(t, size_t(n)) : "(null)";
  gen_free(t);
  return r;
}

TEST(UTCommand, CollectsMegabytesFromBothStreamsAtOnce) {
  // The child writes all of stdout before it touches stderr, and each amount is far more than a
  // pipe holds. It can reach its exit only if the parent drains both pipes while it waits.
  const char* line =
      "sh -c 'head -c 5000000 /dev/zero; head -c 3000000 /dev/zero >&2; exit 7'";
  UTCommand c(line);
  c.setCollectStdout(true);
  c.setCollectStderr(true);
  ASSERT_TRUE(c.run());
  EXPECT_TRUE(c.isExecuting());
  ASSERT_TRUE(c.wait(30000));  // bounded: a deadlock fails here
  int32_t out = 0, err = 0;
  c.stdoutBytes(&out);
  c.stderrBytes(&err);
  EXPECT_EQ(out, 5000000);
  EXPECT_EQ(err, 3000000);
  EXPECT_EQ(c.exitStatus(), 7);
  // Once the end has been seen, the command no longer holds a process handle.
  EXPECT_EQ(c.getChildPid(false), -1);

  // With stderr merged, both amounts land in stdout: 5000000 + 3000000 = 8000000.
  UTCommand m(line);
  m.setCollectStdout(true);
  m.setMergeStderr(true);
  ASSERT_TRUE(m.run());
  ASSERT_TRUE(m.wait(30000));
  m.stdoutBytes(&out);
  EXPECT_EQ(out, 8000000);
  EXPECT_EQ(m.exitStatus(), 7);
}

TEST(UTCommand, ExitStatusWhileRunningIsAnAssertion) {
  // The assertion ends the process with code 1, so it has to happen in a child for the test run to
  // go on.
  vektest::ChildResult r = vektest::run_in_child([] {
    UTCommand c("sleep 5");
    c.setCollectStdout(true);  // the sleeper keeps none of the capture pipes
    c.setCollectStderr(true);
    c.run();
    c.exitStatus();
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("!_is_executing"), std::string::npos) << r.err;
}

TEST(UTCommand, BoundedWaits) {
  UTCommand c("sleep 5");
  ASSERT_TRUE(c.run());
  uint32_t before = c.pumpCount();
  // A zero wait does not sit out any time but still pumps twice, so pending output and an ended
  // child can be noticed by polling.
  EXPECT_FALSE(c.wait(0));
  EXPECT_EQ(c.pumpCount() - before, 2u);
  int64_t t0 = nowMs();
  EXPECT_FALSE(c.wait(250));
  int64_t took = nowMs() - t0;
  EXPECT_GE(took, 240);
  EXPECT_LT(took, 2000);
  EXPECT_TRUE(c.kill());
  ASSERT_TRUE(c.wait(5000));
  EXPECT_EQ(c.exitStatus(), 128 + 9);  // ended by SIGKILL
  EXPECT_FALSE(c.kill());
  EXPECT_FALSE(c.wait(0));  // nothing left to wait for
  EXPECT_EQ(c.getChildPid(true), -1);
}

TEST(UTCommand, AGrandchildHoldingTheOutputKeepsItExecuting) {
  // The shell exits at once, but the background sleep inherits its stdout. The pipe reaches end of
  // file only when the sleep ends after about a second, so the 300 ms wait fails although the
  // shell is gone. The status is still the shell's.
  UTCommand c("sh -c 'sleep 1 & exit 0'");
  c.setCollectStdout(true);
  ASSERT_TRUE(c.run());
  EXPECT_FALSE(c.wait(300));
  EXPECT_TRUE(c.isExecuting());
  ASSERT_TRUE(c.wait(10000));
  EXPECT_EQ(c.exitStatus(), 0);
}

TEST(UTCommand, EnvironmentAndWorkingDirectory) {
  // Gives the parent its own FOO, so the test can tell an override from a plain addition.
  ScopedEnv inherited("FOO", "inherited");
  // The shell's printf repeats its format for each argument, giving "x|" and "y z|"; pwd then adds
  // the directory on the same line.
  UTCommand c("sh -c 'printf \"%s|\" \"$FOO\" \"$BAR\"; pwd'");
  c.setEnv("FOO", "x");
  c.setEnv("BAR", "y z");
  ScratchDir d;
  c.setWorkingDirectory(d.path.c_str());
  c.setCollectStdout(true);
  ASSERT_TRUE(c.runAndWait());
  EXPECT_EQ(outText(c), "x|y z|" + d.path + "\n");

  // The added pairs come first; the inherited entry of an added name is
  // left out, so the added value is the only one.
  char** env = ut_make_environment(c._env_names, c._env_values);
  ASSERT_NE(env, nullptr);
  EXPECT_STREQ(env[0], "FOO=x");
  EXPECT_STREQ(env[1], "BAR=y z");
  int foos = 0;
  for (char** e = env; *e; e++) foos += strncmp(*e, "FOO=", 4) == 0;
  EXPECT_EQ(foos, 1);
  // The caller owns each string as well as the array.
  for (char** e = env; *e; e++) gen_free(*e);
  gen_free(env);
  // With no added names the result is null, not a copy of the current environment.
  EXPECT_EQ(ut_make_environment(nullptr, nullptr), nullptr);
}

TEST(UTCommand, ProgramDirectoryJoinsTheLibraryPath) {
  // Looks up where sh really is, since the directory expected in the library path depends on the
  // machine.
  char* sh = ut_find_program("sh");
  ASSERT_NE(sh, nullptr);
  char* shDir = gen_dirname(sh);
  std::string dir = shDir;
  gen_free(sh);
  gen_free(shDir);
  const char* line = "sh -c 'printf %s \"$LD_LIBRARY_PATH\"'";
  {
    // Lives in its own block so that the variable is restored before the unset case below begins.
    ScopedEnv lib("LD_LIBRARY_PATH", "/opt/a");
    UTCommand c(line);
    c.setAddProgramDirToLibraryPath();
    c.setCollectStdout(true);
    ASSERT_TRUE(c.runAndWait());
    EXPECT_EQ(outText(c), "/opt/a:" + dir);
  }
  // Without an earlier value the directory must stand alone. A leading colon would be an empty
  // entry, which the dynamic loader takes as the current directory.
  ScopedEnv none("LD_LIBRARY_PATH", nullptr);
  UTCommand c(line);
  c.setAddProgramDirToLibraryPath();
  c.setCollectStdout(true);
  ASSERT_TRUE(c.runAndWait());
  EXPECT_EQ(outText(c), dir);
}

TEST(UTCommand, ReadingLines) {
  UTCommand c("printf 'a\\nb'");
  c.setCollectStdout(true);
  ASSERT_TRUE(c.runAndWait());
  // The command has ended, so every read below must be served from the collected bytes. The count
  // is compared afterwards to show that none of them pumped, not even those that found no line.
  uint32_t pumps = c.pumpCount();
  EXPECT_EQ(take(c.readStdoutLine(0)), "a");
  EXPECT_EQ(c.readStdoutLine(0), nullptr);  // the last line is unterminated
  EXPECT_EQ(take(c.readStdoutLineFinal(0)), "b");
  EXPECT_EQ(c.readStdoutLineFinal(0), nullptr);
  EXPECT_EQ(c.pumpCount(), pumps);
  // All lines have been read, the unterminated "b" included, so compacting leaves 0 bytes.
  c.compactOutput();
  int32_t n = -1;
  c.stdoutBytes(&n);
  EXPECT_EQ(n, 0);

  // A zero byte is kept in the bytes and ends a line as a line feed does;
  // lines that were read stay in the bytes until compactOutput.
  UTCommand z("printf 'x\\0y\\nz'");
  z.setCollectStdout(true);
  ASSERT_TRUE(z.runAndWait());
  int32_t len = -1;
  auto bytesOf = [&](UTCommand& cmd) {
    const uint8_t* b = cmd.stdoutBytes(&len);
    return std::string(reinterpret_cast<const char*>(b), size_t(len));
  };
  // The length 5 is given because a string built from the literal alone would stop at the zero
  // byte.
  EXPECT_EQ(bytesOf(z), std::string("x\0y\nz", 5));
  EXPECT_EQ(take(z.readStdoutLine(0)), "x");
  EXPECT_EQ(bytesOf(z), std::string("x\0y\nz", 5));
  // Drops what was read, "x" and the zero that ended it: 2 of the 5 bytes, leaving "y\nz".
  z.compactOutput();
  EXPECT_EQ(bytesOf(z), "y\nz");
  EXPECT_EQ(take(z.readStdoutLine(0)), "y");
  EXPECT_EQ(take(z.readStdoutLineFinal(0)), "z");

  UTCommand quiet("sleep 5");
  quiet.setCollectStdout(true);
  ASSERT_TRUE(quiet.run());
  pumps = quiet.pumpCount();
  EXPECT_EQ(quiet.readStdoutLine(0), nullptr);
  EXPECT_EQ(quiet.pumpCount() - pumps, 1u);  // one zero-time step
  int64_t t0 = nowMs();
  // No output comes, so the call has to use up its 200 ms; the check allows 10 ms less.
  EXPECT_EQ(quiet.readStdoutLine(200), nullptr);
  EXPECT_GE(nowMs() - t0, 190);
  EXPECT_EQ(quiet.readStderrLine(0), nullptr);  // not collected
  quiet.kill();

  UTCommand later("sh -c 'sleep 0.2; echo late'");
  later.setCollectStdout(true);
  ASSERT_TRUE(later.run());
  // The child is still sleeping when this is called, so the read itself must pump until the line
  // arrives.
  EXPECT_EQ(take(later.readStdoutLine(5000)), "late");
}

TEST(UTCommand, StandardInputBytesArriveUnchanged) {
  // head stops by itself after three bytes, so the wait can end without the input pipe being
  // closed first.
  UTCommand c("head -c 3");
  c.setPipeStdin(true);
  c.setCollectStdout(true);
  ASSERT_TRUE(c.run());
  ASSERT_NE(c.stdinPipe(), nullptr);
  EXPECT_TRUE(c.writeStdin("a\nb", 3));
  ASSERT_TRUE(c.wait(10000));
  EXPECT_EQ(outText(c), "a\nb");

  // Far more than a pipe holds, echoed back: writing and draining take
  // turns, so neither side blocks the other.
  const int32_t big = 3000000;
  std::string data(size_t(big), 'q');
  // The number must match big: head exits after exactly that many bytes, and with a larger one it
  // would go on waiting for input.
  UTCommand echo("head -c 3000000");
  echo.setPipeStdin(true);
  echo.setCollectStdout(true);
  ASSERT_TRUE(echo.run());
  EXPECT_TRUE(echo.writeStdin(data.data(), big));
  ASSERT_TRUE(echo.wait(30000));
  int32_t n = 0;
  echo.stdoutBytes(&n);
  EXPECT_EQ(n, big);
  // The child is gone: writing fails and the process lives on.
  EXPECT_FALSE(echo.writeStdinText("more"));

  UTCommand none("true");
  EXPECT_FALSE(none.writeStdinText("x"));  // no pipe
}

TEST(UTCommand, SetUpOfTheArgumentVector) {
  UTCommand c;
  EXPECT_EQ(c.argv0(), nullptr);
  c.appendArg("sh");
  // A null argument is skipped and takes no place, so the next one gets index 1.
  c.appendArg(nullptr);
  c.appendArg("-c");
  c.appendArg("echo \"$0\" \"$1\"");
  c.appendArg("one");
  // Index 3 is where "one" stands, so "zero" goes in before it and "one" moves to 4. Index 9 is
  // past the end and ignored. Replacing entry 4 then turns "one" into "ONE", which leaves five
  // arguments.
  c.insertArg("zero", 3);
  c.insertArg("never", 9);
  c.replaceArg("ONE", 4);
  int32_t argc = 0;
  char** argv = c.getArgv(&argc);
  ASSERT_EQ(argc, 5);
  EXPECT_STREQ(argv[3], "zero");
  c.setCollectStdout(true);
  ASSERT_TRUE(c.runAndWait());
  EXPECT_EQ(outText(c), "zero ONE\n");

  char* v[] = {const_cast<char*>("-sh"), const_cast<char*>("-c"),
               const_cast<char*>("echo $0"), nullptr};
  // A count of -1 makes the constructor go by the null at the end of the array.
  UTCommand dash(v, -1);
  dash.setSkipArgv0Char(true);  // the program is sh, its argv[0] stays -sh
  dash.setCollectStdout(true);
  ASSERT_TRUE(dash.runAndWait());
  EXPECT_EQ(outText(dash), "-sh\n");

  // A second run of a finished command starts it again with new pipes.
  ASSERT_TRUE(dash.runAndWait());
  // The collected output is not cleared by a new run or by reading it as text, so the second run's
  // line follows the first.
  EXPECT_EQ(outText(dash), "-sh\n-sh\n");

  UTCommand missing("no-such-program-here x");
  // A failed start leaves the command as if never run: not executing, without a pipe and without a
  // handle.
  EXPECT_FALSE(missing.run());
  EXPECT_FALSE(missing.isExecuting());
  EXPECT_EQ(missing.stdoutPipe(), nullptr);
  EXPECT_EQ(missing.getChildPid(false), -1);
}

TEST(UTCommand, RunCommandToString) {
  UTString s;
  bool gotErr = false;
  int32_t code = -1;
  ASSERT_TRUE(ut_run_command_to_string(&s, "sh -c 'echo out; echo err >&2; exit 2'", true, true,
                                       &gotErr, &code));
  // The shell writes "out" first, yet the stderr text is placed ahead of the stdout text in the
  // result.
  EXPECT_STREQ(s.c_str(), "err\nout\n");
  EXPECT_TRUE(gotErr);
  EXPECT_EQ(code, 2);
  // The same variables are used again: the string is replaced rather than appended to, and gotErr
  // goes back to false.
  ASSERT_TRUE(ut_run_command_to_string(&s, "sh -c 'echo out'", true, true, &gotErr, &code));
  EXPECT_STREQ(s.c_str(), "out\n");
  EXPECT_FALSE(gotErr);
  EXPECT_FALSE(ut_run_command_to_string(&s, "no-such-program-here", true, true, &gotErr, &code));
}

TEST(UTCommand, ChildrenLeftRunningLeaveNoZombies) {
  int pid;
  {
    UTCommand c("sh -c 'exit 3'");
    // The destructor will leave this child alone, so its exit has to be collected by someone else.
    c.setTerminateOnDelete(false);
    ASSERT_TRUE(c.run());
    pid = c.getChildPid(true);
    ASSERT_GT(pid, 0);
  }
  // An ended child keeps its pid until it is collected. The loop calls the reaper for up to 100
  // rounds of 20 ms, about 2 seconds.
  for (int i = 0; i < 100 && processExists(pid); i++) {
    usleep(20000);
    ut_proc_reap_ended();
  }
  EXPECT_FALSE(processExists(pid));

  int32_t handle;
  {
    UTCommand c("sleep 30");
    ASSERT_TRUE(c.run());  // terminated on delete
    // Both numbers are read now because the command is gone by the time they are checked.
    pid = c.getChildPid(true);
    handle = c.getChildPid(false);
  }
  EXPECT_FALSE(processExists(pid));  // killed and collected by the destructor
  EXPECT_EQ(ut_proc_pid(handle), -1);  // the handle was given up
}

// A child whose command is kept (as the router proxy keeps the plug-ins it
// starts) is reaped as the notifier runs: its end wakes the notifier's
// wait, and its exit status stays available to the command.
TEST(UTCommand, AKeptChildIsReapedAsTheNotifierRuns) {
  UTCommand c("sh -c 'sleep 0.2; exit 4'");
  c.setTerminateOnDelete(false);
  ASSERT_TRUE(c.run());
  int pid = c.getChildPid(true);
  IdleNotifier* n = IdleNotifier::getGlobal();
  int64_t t0 = nowMs();
  while (processExists(pid) && nowMs() - t0 < 5000) n->notifySocketActivity(5000, true, true);
  EXPECT_FALSE(processExists(pid));
  EXPECT_LT(nowMs() - t0, 2500);
  // The notifier has already collected the process, and the command must still learn of the end
  // and report 4.
  ASSERT_TRUE(c.wait(1000));
  EXPECT_EQ(c.exitStatus(), 4);
}

TEST(UTCommand, AHandleGivenUpElsewhereEndsTheWaitWithoutAStatus) {
  UTCommand c("sleep 30");
  ASSERT_TRUE(c.run());
  int32_t h = c.getChildPid(false);
  // Ends the child and closes its handle behind the command's back, so no exit status can be
  // fetched through that handle any more. The wait must still finish; the status then reads 0 and
  // a message goes to stderr.
  ASSERT_TRUE(ut_terminate_process(h));
  ut_proc_close(h);
  ASSERT_TRUE(c.wait(5000));
  testing::internal::CaptureStderr();
  EXPECT_EQ(c.exitStatus(), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to get exit status of program"),
            std::string::npos);
}

TEST(UTCommand, PumpsWithoutPidfds) {
  // Needed only while the child is started, since the command keeps the handle it got then. It is
  // switched back before the assertion, so a failed start cannot leave it on for later tests.
  ut_proc_force_pid_handles(true);
  UTCommand c("sh -c 'sleep 0.1; echo x; exit 5'");
  c.setCollectStdout(true);
  bool started = c.run();
  ut_proc_force_pid_handles(false);
  ASSERT_TRUE(started);
  EXPECT_EQ(c.getChildPid(false), c.getChildPid(true));  // the handle is the pid
  ASSERT_TRUE(c.wait(5000));
  EXPECT_EQ(c.exitStatus(), 5);
  EXPECT_EQ(outText(c), "x\n");
}

TEST(UTCommand, AHostIgnoringSigchldLosesOnlyTheStatus) {
  // The SIGCHLD setting belongs to the whole process, so it is changed in a child. When the signal
  // is ignored the kernel discards the status of ended children, so the 3 is lost and 0 is
  // reported. The codes 10, 11 and 12 tell which check failed.
  vektest::ChildResult r = vektest::run_in_child([] {
    signal(SIGCHLD, SIG_IGN);
    UTCommand c("sh -c 'echo out; exit 3'");
    c.setCollectStdout(true);
    if (!c.run() || !c.wait(5000)) _exit(10);
    if (outText(c) != "out\n") _exit(11);
    if (c.exitStatus() != 0) _exit(12);
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find("Unable to get exit status of program"), std::string::npos) << r.err;
}

TEST(UTCommand, HandlesBelowOneAreNeverSignalled) {
  // As pids given to kill(), 0 means the caller's own process group, -1 every process it may
  // signal, and -100 the group 100.
  EXPECT_FALSE(ut_terminate_process(0));
  EXPECT_FALSE(ut_terminate_process(-1));
  EXPECT_FALSE(ut_terminate_process(-100));
}

int callbacks = 0;
void onKill(int32_t, const char* name) {
  callbacks++;
  EXPECT_STREQ(name, "sleeper");
}

TEST(UTCommand, WaitForChildWarnsKillsAndReaps) {
  UTCommand c("sleep 30");
  c.setTerminateOnDelete(false);
  ASSERT_TRUE(c.run());
  int32_t h = c.getChildPid(false);
  int pid = c.getChildPid(true);
  // With both flags off the wait just runs out: the child lives and onKill is not called. The
  // single callback counted below covers both calls.
  EXPECT_FALSE(ut_wait_for_child(h, "sleeper", 50, false, false, onKill));
  EXPECT_TRUE(processExists(pid));
  testing::internal::CaptureStderr();
  int64_t t0 = nowMs();
  EXPECT_TRUE(ut_wait_for_child(h, "sleeper", 100, true, true, onKill));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_LT(nowMs() - t0, 1500);
  EXPECT_EQ(callbacks, 1);
  EXPECT_NE(err.find("sleeper (handle=" + std::to_string(h) +
                     ") took more than 100 msecs to shut down, terminating process\n"),
            std::string::npos)
      << err;
  EXPECT_FALSE(processExists(pid));  // gone and collected
  ASSERT_TRUE(c.wait(5000));  // the command sees the end as well
  EXPECT_EQ(c.exitStatus(), 128 + 9);
}

TEST(UTCommand, WaitForChildrenAnswersTrueOnlyWhenAllEnded) {
  UTCommand quick("true"), slow("sleep 30");
  ASSERT_TRUE(quick.run());
  ASSERT_TRUE(slow.run());
  // quick ends at once and slow does not, so the joint answer is false while each entry's done
  // field still tells which one ended.
  UTWaitChild kids[2] = {UTWaitChild("quick", quick.getChildPid(false)),
                         UTWaitChild(UTString("slow"), slow.getChildPid(false))};
  EXPECT_FALSE(ut_wait_for_children(2, kids, 500, false, false));
  EXPECT_EQ(kids[0].done, 1);
  EXPECT_EQ(kids[1].done, 0);
  // The slow one last: a true answer for it alone is not enough either.
  UTWaitChild reversed[2] = {UTWaitChild("slow", slow.getChildPid(false)),
                             UTWaitChild("quick", quick.getChildPid(false))};
  EXPECT_FALSE(ut_wait_for_children(2, reversed, 100, false, false));
  // With no children to wait for the answer is false, not true.
  EXPECT_FALSE(ut_wait_for_children(0, nullptr, 0, false, false));
  // The last flag allows killing, so the sleeper is ended after 100 ms and the answer becomes
  // true.
  EXPECT_TRUE(ut_wait_for_children(1, &reversed[0], 100, false, true));
}

TEST(UTCommand, StartingADebuggerOnAProcess) {
  ScratchDir d;
  std::string rec = d.file("rec");
  std::string dbg = d.script("debugger", "printf '%s\\n' \"$*\" > '" + rec + "'");
  ASSERT_TRUE(ut_start_debugger_on_process(4242, dbg.c_str(), nullptr));
  EXPECT_EQ(uttest::awaitFile(rec), "-sr_private -nosplash -P 4242\n");
  // Removed so that the next awaitFile cannot pick up the first record.
  unlink(rec.c_str());
  // Given options replace the default ones entirely; the pid still comes last.
  ASSERT_TRUE(ut_start_debugger_on_process(7, dbg.c_str(), "-x"));
  EXPECT_EQ(uttest::awaitFile(rec), "-x 7\n");
  // A directory is refused, just like a path that does not exist.
  EXPECT_FALSE(ut_start_debugger_on_process(7, d.path.c_str(), nullptr));
  EXPECT_FALSE(ut_start_debugger_on_process(7, d.file("missing").c_str(), nullptr));
}

TEST(UTCommand, PipesAndPlainStarts) {
  int32_t server = -1, client = -1;
  ut_create_pipe(&server, &client);
  ASSERT_GE(server, 0);
  ASSERT_EQ(write(server, "x", 1), 1);
  char ch = 0;
  ASSERT_EQ(read(client, &ch, 1), 1);
  EXPECT_EQ(ch, 'x');
  close(server);
  close(client);

  int32_t h = 0;
  UTPipe* out = nullptr;
  // Starts as a non-null dummy that is never followed, so finding null afterwards proves the call
  // wrote to it.
  UTPipe* err = reinterpret_cast<UTPipe*>(1);
  ASSERT_TRUE(ut_spawn_command_line("sh -c 'echo both >&2'", &h, nullptr, &out, &err, true,
                                    nullptr));
  EXPECT_EQ(err, nullptr);  // merged into the output pipe
  ASSERT_NE(out, nullptr);
  char buf[16];
  unsigned n = 0;
  // buf is not cleared beforehand, so the string comparison also relies on read adding the
  // terminating zero.
  EXPECT_TRUE(out->read(&n, buf, sizeof buf));
  EXPECT_STREQ(buf, "both\n");
  // The pipe and the process handle belong to the caller and are released separately; the handle
  // is closed only after the wait has used it.
  delete out;
  EXPECT_EQ(ut_proc_wait(h, 5000), UT_WAIT_OBJECT_0);
  ut_proc_close(h);
  EXPECT_FALSE(ut_spawn_command_line("", &h, nullptr, nullptr, nullptr, false, nullptr));
}

}  // namespace
