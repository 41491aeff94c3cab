// Process spawning: command-line text, starts with argument vectors, the
// batch rule, shell-like lines, waits, output into files and streams, the
// scoped working directory, and the shell helpers built on them.

#include "ut_spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "gen_host.h"
#include "gen_mem.h"
#include "gen_str.h"
#include "ut_argv.h"
#include "ut_osproc.h"
#include "ut_pipe.h"
#include "ut_proc_fixture.h"
#include "ut_shell.h"

namespace {

using uttest::readFile;
using uttest::ScopedEnv;
using uttest::ScratchDir;
using Strs = std::vector<std::string>;

// Starts real child processes and compares what they leave behind, such as record files, output
// and exit codes, with exact text. Typically a scratch directory holds a generated script, a start
// function fills in a process handle, waitCode waits for the exit and closes the handle, and only
// then is the record read. Quoting and splitting of command lines are checked without a child.
// Environment variables and the working directory belong to the whole process, so tests change
// them through scoped objects or put them back by hand. Strings that the tested functions allocate
// are copied and freed by take.
std::string take(char* s) {
  std::string r = s ? s : "(null)";
  gen_free(s);
  return r;
}

// The result points into the strings of s, so these must outlive it and stay unmodified; a
// temporary argument would leave dangling pointers. The closing null marks the end, as the
// functions that take the vector get no count.
std::vector<char*> vec(const Strs& s) {
  std::vector<char*> v;
  for (const std::string& a : s) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  return v;
}

// Waits at most 10 seconds and uses up the handle, which must not be used again afterwards. The
// starting value -100 lies outside the exit statuses 0 to 255, so a code that was not filled in
// stands out.
int32_t waitCode(int32_t h) {
  EXPECT_EQ(ut_proc_wait(h, 10000), UT_WAIT_OBJECT_0);
  int32_t code = -100;
  EXPECT_TRUE(ut_proc_exit_code(h, &code));
  ut_proc_close(h);
  return code;
}

// A script that writes its arguments, one per line, and its working
// directory to a record file.
std::string recorder(const ScratchDir& d, const std::string& name, const std::string& record) {
  // The redirection truncates the record, so a second run leaves only its own lines. The brackets
  // make empty arguments and blanks visible, and printf with %s leaves backslashes in an argument
  // alone.
  return d.script(name, "{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > '" +
                            record + "'");
}

// The program name is quoted in each case, the other arguments only where they need it. A
// backslash matters only in front of a quote: one at the end of a quoted argument is doubled so
// that it does not escape the closing quote, while the one in c:\x stays single.
TEST(UTSpawn, CommandLineTextQuoting) {
  struct Case {
    Strs argv;
    bool quoteAmp;
    const char* want;
  } cases[] = {
      {{"prog", "a b", "c", "x&y"}, true, "\"prog\" \"a b\" c \"x&y\""},
      {{"prog", "a b", "c", "x&y"}, false, "\"prog\" \"a b\" c x&y"},
      {{"p", "a\"b"}, true, "\"p\" \"a\\\"b\""},
      {{"p", "a b\\"}, true, "\"p\" \"a b\\\\\""},
      // Two trailing backslashes are doubled too, so the text splits back.
      {{"p", "a b\\\\"}, true, "\"p\" \"a b\\\\\\\\\""},
      {{"p", "a\\\"b"}, true, "\"p\" \"a\\\\\\\"b\""},
      {{"p", "", "c:\\x"}, true, "\"p\" \"\" c:\\x"},
  };
  for (const Case& c : cases) {
    std::vector<char*> v = vec(c.argv);
    EXPECT_EQ(take(ut_make_command_line(v.data(), c.quoteAmp)), c.want);
  }
}

TEST(UTSpawn, CommandLineTextSplitsBackIntoTheSameVector) {
  const Strs vectors[] = {
      {"prog", "a b", "c", "x&y"}, {"p", "a\"b", "a b\\", "a b\\\\", "\\\\srv\\x y"},
      {"p", "", "tab\there", "q\\\"", "end\\"},
      {"/bin/with space/p", "\"\"", "'s'"},
  };
  for (const Strs& s : vectors) {
    std::vector<char*> v = vec(s);
    char* text = ut_make_command_line(v.data(), true);
    int32_t n = 0;
    // Splitting has to undo the quoting exactly. If it did not, an argument such as one ending in
    // a backslash could swallow its closing quote and run into the next one.
    char** back = ut_split_command_line_text(text, &n);
    Strs got(back, back + n);
    EXPECT_EQ(got, s) << text;
    ut_free_argv(back);
    gen_free(text);
  }
}

TEST(UTSpawn, ArgumentsReachTheChildVerbatim) {
  ScratchDir d;
  std::string rec = d.file("rec");
  std::string prog = recorder(d, "echoargs", rec);
  // Chosen so that a shell pass or a careless split would change them: the star could expand, the
  // empty string vanish and the first argument fall into two.
  Strs args = {prog, "a b", "", "x&y", "q\"uote", "back\\slash\\", "new\nline", "'s'", "*"};
  std::vector<char*> v = vec(args);
  int32_t h = 0;
  ASSERT_TRUE(ut_spawn_argv(prog.c_str(), v.data(), nullptr, &h, -1, -1, -1, 0, nullptr));
  EXPECT_GE(h, 3);
  EXPECT_EQ(waitCode(h), 0);
  // The directory argument was null, so the child inherits the current directory, and pwd puts it
  // first in the record.
  std::string want = std::string(gen_getcwd()) + "\n";
  for (size_t i = 1; i < args.size(); i++) want += "[" + args[i] + "]\n";
  EXPECT_EQ(readFile(rec), want);
}

TEST(UTSpawn, BatchFilesRunUnderTheInterpreterNamedByComspec) {
  ScratchDir d;
  std::string rec = d.file("rec");
  std::string interp = recorder(d, "fakecmd", rec);
  char* v[] = {const_cast<char*>("run.bat"), const_cast<char*>("x"), nullptr};
  int32_t h = 0;
  {
    // Needed only during the start call, where the interpreter is chosen; the old value may return
    // before the child is waited for.
    ScopedEnv comspec("COMSPEC", interp.c_str());
    ASSERT_TRUE(ut_spawn_argv("run.bat", v, d.path.c_str(), &h, -1, -1, -1, 0, nullptr));
  }
  EXPECT_EQ(waitCode(h), 0);
  EXPECT_EQ(readFile(rec), d.path + "\n[/c]\n[run.bat]\n[x]\n");
  // Without COMSPEC the name is started as it stands (and is not found).
  ScopedEnv none("COMSPEC", nullptr);
  EXPECT_FALSE(ut_spawn_argv("run.bat", v, d.path.c_str(), &h, -1, -1, -1, 0, nullptr));
}

TEST(UTSpawn, ProgramsAreFoundOnPathOnly) {
  ScratchDir d;
  std::string rec = d.file("rec");
  recorder(d, "tool", rec);
  char* v[] = {const_cast<char*>("tool"), nullptr};
  int32_t h = 0;
  {
    // In the current directory but not on PATH: not started.
    char* old = gen_strdup(gen_getcwd());
    ASSERT_EQ(chdir(d.path.c_str()), 0);
    gen_cwd_reset();
    EXPECT_FALSE(ut_spawn_argv("tool", v, nullptr, &h, -1, -1, -1, 0, nullptr));
    EXPECT_EQ(h, 0);
    ASSERT_EQ(chdir(old), 0);
    gen_cwd_reset();
    gen_free(old);
  }
  std::string path = d.path + ":" + getenv("PATH");
  ScopedEnv p("PATH", path.c_str());
  // The same name that was refused above now starts, since its directory stands in front of the
  // old PATH.
  ASSERT_TRUE(ut_spawn_argv("tool", v, nullptr, &h, -1, -1, -1, 0, nullptr));
  EXPECT_EQ(waitCode(h), 0);
}

TEST(UTSpawn, StartFlags) {
  uint32_t startup = 0;
  int show = 7;
  // The 7 in show must be overwritten even when no window setting applies; -1 is the result then.
  EXPECT_EQ(ut_start_flags(UT_DETACHED_PROCESS, false, &startup, &show), UT_DETACHED_PROCESS);
  EXPECT_EQ(startup, uint32_t(UT_STARTF_FORCEOFFFEEDBACK));
  EXPECT_EQ(show, -1);
  int32_t old = ut_set_hide_console(1);
  EXPECT_EQ(ut_get_hide_console(), 1);
  // With hiding on, the detached flag gives way to a new console and show becomes 0, while the
  // 0x200 bit is carried through.
  EXPECT_EQ(ut_start_flags(UT_DETACHED_PROCESS | 0x200, true, &startup, &show),
            UT_CREATE_NEW_CONSOLE | 0x200u);
  EXPECT_EQ(startup, uint32_t(UT_STARTF_FORCEOFFFEEDBACK | UT_STARTF_USESHOWWINDOW |
                              UT_STARTF_USESTDHANDLES));
  EXPECT_EQ(show, 0);
  EXPECT_EQ(ut_start_flags(0, false, &startup, &show), 0u);  // not detached: no effect
  EXPECT_EQ(show, -1);
  // The setting outlives the test, so the old value is put back; the call returns the value it
  // replaces, here 1.
  EXPECT_EQ(ut_set_hide_console(old), 1);
}

// A single-quoted span becomes a double-quoted one, and a double quote inside it gains a
// backslash. An apostrophe inside double quotes or behind a backslash opens no span.
TEST(UTSpawn, ConvertSingleQuotes) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"'a\"b'", "\"a\\\"b\""},
      {"x 'a b' y", "x \"a b\" y"},
      {"\"it's\" here", "\"it's\" here"},
      {"\\' \\\\ 'q'", "\\' \\\\ \"q\""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(take(ut_convert_single_quotes(c.in)), c.want) << c.in;
}

TEST(UTSpawn, ShellCommandWithDirectoryPrefix) {
  ScratchDir d;
  std::string rec = d.file("rec");
  recorder(d, "tool", rec);
  ASSERT_EQ(mkdir(d.file("my dir").c_str(), 0755), 0);
  std::string path = d.path + ":" + getenv("PATH");
  ScopedEnv p("PATH", path.c_str());
  UTScopedChdir here(d.path.c_str(), false);
  ASSERT_FALSE(here.failed());
  int32_t h = 0;
  // The leading cd sets the directory of the child and is not started as a program. The record
  // must therefore show my dir first and then two words as one argument without its quotes.
  ASSERT_TRUE(ut_spawn_shell_command("  cd 'my dir' ; tool -v 'two words'", &h, -1, -1, -1, 0));
  EXPECT_EQ(waitCode(h), 0);
  EXPECT_EQ(readFile(rec), d.file("my dir") + "\n[-v]\n[two words]\n");
  // A quoted program.
  ASSERT_TRUE(ut_spawn_shell_command(("\"" + d.file("tool") + "\"x -w").c_str(), &h, -1, -1, -1, 0));
  EXPECT_EQ(waitCode(h), 0);
  // The x glued to the closing quote is dropped, so -w is the first argument. The directory is
  // d.path again because the earlier cd applied to that child alone.
  EXPECT_EQ(readFile(rec), d.path + "\n[-w]\n");
  // These have nothing to run, a cd with no command behind it, or a quote that is not closed.
  const char* refused[] = {"", "cd 'my dir'", "cd x ;   ", "\"tool -v", "cd x ; \"tool"};
  for (const char* line : refused) {
    // Set to 5 before each call to prove that a refused line resets the handle to 0.
    h = 5;
    EXPECT_FALSE(ut_spawn_shell_command(line, &h, -1, -1, -1, 0)) << line;
    EXPECT_EQ(h, 0);
  }
}

TEST(UTSpawn, SystemToFileTruncatesAndReportsTheExitStatus) {
  ScratchDir d;
  std::string f = d.file("out");
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the child starts. It is longer than the new output, so a missing truncation would show.
  std::ofstream(f) << "a much longer old content\nthat must not survive\n";
  EXPECT_EQ(ut_system_to_file("sh -c 'echo hi; exit 4'", f.c_str()), 4);
  EXPECT_EQ(readFile(f), "hi\n");
  // Both a program that cannot be started and an output file that cannot be opened give -1, which
  // no exit status from 0 to 255 can equal.
  EXPECT_EQ(ut_system_to_file("no-such-program-here", f.c_str()), -1);
  EXPECT_EQ(ut_system_to_file("true", d.file("no/such/dir/f").c_str()), -1);
}

TEST(UTSpawn, SpawnToFileAppendsAndRunsInTheDirectory) {
  ScratchDir d;
  std::string f = d.file("log");
  std::ofstream(f) << "old\n";
  int32_t h = 0;
  ASSERT_TRUE(ut_spawn_to_file("sh -c 'echo new; echo err >&2'", &h, nullptr, true, true, f.c_str(),
                               0, false, nullptr));
  // Waiting before the second start fixes the order of the lines in the shared file.
  EXPECT_EQ(waitCode(h), 0);
  ASSERT_TRUE(ut_spawn_to_file("pwd", &h, nullptr, true, false, f.c_str(), 0, false, d.path.c_str()));
  EXPECT_EQ(waitCode(h), 0);
  EXPECT_EQ(readFile(f), "old\nnew\nerr\n" + d.path + "\n");
  EXPECT_FALSE(ut_spawn_to_file("no-such-program-here", &h, nullptr, true, false, f.c_str(), 0,
                                false, nullptr));
  EXPECT_FALSE(ut_spawn_to_file("true", &h, nullptr, true, false, d.file("x/y").c_str(), 0, false,
                                nullptr));
}

TEST(UTSpawn, SpawnToStreamFlushesFirstAndGivesAStdinPipe) {
  ScratchDir d;
  std::string f = d.file("log");
  FILE* s = fopen(f.c_str(), "w");
  ASSERT_NE(s, nullptr);
  fputs("parent first\n", s);  // still buffered when the child starts
  int32_t h = 0;
  UTPipe* in = nullptr;
  ASSERT_TRUE(ut_spawn_to_stream("head -c 5", &h, &in, true, false, s, 0, false, nullptr));
  ASSERT_NE(in, nullptr);
  unsigned n = 0;
  // Exactly the 5 bytes that head asks for, so the child ends without needing the end of its
  // input.
  EXPECT_TRUE(in->write(&n, "child", 5));
  // The pipe object belongs to the caller once it is handed out.
  delete in;
  EXPECT_EQ(waitCode(h), 0);
  fclose(s);
  EXPECT_EQ(readFile(f), "parent first\nchild");
  EXPECT_FALSE(ut_spawn_to_stream("true", &h, nullptr, true, false, nullptr, 0, false, nullptr));
  EXPECT_FALSE(ut_spawn_to_stream("", &h, nullptr, true, false, stdout, 0, false, nullptr));
}

TEST(UTSpawn, WaitForAnyProcess) {
  char* slow[] = {const_cast<char*>("sleep"), const_cast<char*>("5"), nullptr};
  char* quick[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                   const_cast<char*>("exit 3"), nullptr};
  int32_t hs[2] = {0, 0};
  ASSERT_TRUE(ut_spawn_argv_simple("sleep", slow, &hs[0], -1, -1, -1, 0));
  ASSERT_TRUE(ut_spawn_argv_simple("sh", quick, &hs[1], -1, -1, -1, 0));
  int32_t code = -1;
  // Waiting for any one returns the handle of the process that ended, here the quick one, and
  // stores its exit code.
  EXPECT_EQ(ut_wait_for_any_process(&code, false, 5000, hs, 2), hs[1]);
  EXPECT_EQ(code, 3);
  // The sleep is still running after 50 ms, so waiting for both gives 0, which is distinct from
  // the -1 of a failed wait below.
  EXPECT_EQ(ut_wait_for_any_process(&code, true, 50, hs, 2), 0);  // all: time-out
  EXPECT_TRUE(ut_proc_terminate(hs[0]));
  EXPECT_EQ(ut_wait_for_any_process(&code, true, 5000, hs, 2), hs[0]);
  // Death by a signal is reported as 128 plus its number; SIGKILL is 9, so the code is 137.
  EXPECT_EQ(code, 128 + 9);
  int32_t unknown = INT_MAX;
  EXPECT_EQ(ut_wait_for_any_process(&code, false, 0, &unknown, 1), -1);
  ut_proc_close(hs[0]);
  ut_proc_close(hs[1]);
}

TEST(UTSpawn, PidHandlesWhenPidfdsAreMissing) {
  ut_proc_force_pid_handles(true);
  char* quick[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                   const_cast<char*>("sleep 0.1; exit 6"), nullptr};
  int32_t h = 0;
  bool ok = ut_spawn_argv_simple("sh", quick, &h, -1, -1, -1, 0);
  // The switch holds for the whole process, so it is turned off before the ASSERT that could leave
  // the test early. The handle already made keeps its form.
  ut_proc_force_pid_handles(false);
  ASSERT_TRUE(ok);
  // Such a handle is the process id itself, and there is no descriptor to poll, hence the -1
  // below.
  EXPECT_EQ(ut_proc_pid(h), h);
  EXPECT_EQ(ut_proc_poll_fd(h), -1);
  EXPECT_EQ(ut_proc_wait(h, 0), UT_WAIT_TIMEOUT);
  EXPECT_EQ(waitCode(h), 6);
}

TEST(UTSpawn, ScopedChdir) {
  ScratchDir d;
  std::string before = gen_getcwd();
  {
    UTScopedChdir c(d.file("missing").c_str(), false);
    EXPECT_TRUE(c.failed());
    // With true the missing directories are created, here two levels, and success clears the
    // earlier failure.
    c.change(d.file("made/deep").c_str(), true);
    EXPECT_FALSE(c.failed());
    EXPECT_EQ(std::string(gen_getcwd()), d.file("made/deep"));
    // A null directory means no change, which does not count as a failure.
    UTScopedChdir none(nullptr, false);
    EXPECT_FALSE(none.failed());
  }
  // The scope's end restores the directory from before the object was made, although the move
  // itself came through change and not the constructor.
  EXPECT_EQ(std::string(gen_getcwd()), before);
}

// --- command interpreter, browser and shell opening -----------------------

TEST(UTShell, CommandLineLengthLimit) {
  EXPECT_FALSE(ut_command_line_too_long(nullptr));
  EXPECT_FALSE(ut_command_line_too_long(std::string(31999, 'x').c_str()));
  EXPECT_TRUE(ut_command_line_too_long(std::string(32000, 'x').c_str()));
}

TEST(UTShell, InterpreterLinesRoundTrip) {
  ScratchDir d;
  std::string f = d.file("out");
  char* line = ut_cmd_exe_command("echo 'a  b' \"c\" \\\\x; exit 4");
  EXPECT_EQ(ut_system_to_file(line, f.c_str()), 4);
  // The interpreter receives two backslashes before the x and reduces them to one; the two blanks
  // survive because they are quoted.
  EXPECT_EQ(readFile(f), "a  b c \\x\n");
  gen_free(line);
  // Through a started line with a directory in front, too.
  int32_t h = 0;
  line = ut_cmd_exe_command("pwd; echo \"it's\"");
  ASSERT_TRUE(ut_spawn_to_file(line, &h, nullptr, true, false, f.c_str(), 0, false, d.path.c_str()));
  gen_free(line);
  EXPECT_EQ(waitCode(h), 0);
  EXPECT_EQ(readFile(f), "a  b c \\x\n" + d.path + "\nit's\n");
}

TEST(UTShell, CommandScripts) {
  ScratchDir d;
  // Both variables point to the scratch directory, so the script lands there whichever of them is
  // used.
  ScopedEnv tmp("TMPDIR", d.path.c_str());
  ScopedEnv tmp2("TMP", d.path.c_str());
  char* cmd = nullptr;
  char* name = ut_make_cmd_script("echo script \"$0\" >/dev/null; echo ran; exit 5", &cmd);
  ASSERT_NE(name, nullptr);
  ASSERT_NE(cmd, nullptr);
  struct stat st;
  ASSERT_EQ(stat(name, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::string(name).substr(std::string(name).size() - 3), ".sh");
  std::string f = d.file("out");
  EXPECT_EQ(ut_system_to_file(cmd, f.c_str()), 5);
  EXPECT_EQ(readFile(f), "ran\n");
  // The script file stays after the run, so the caller removes it while name is still valid, and
  // then frees both strings.
  unlink(name);
  gen_free(name);
  gen_free(cmd);
}

TEST(UTShell, BrowserCommands) {
  const char* err = nullptr;
  {
    ScopedEnv b("BROWSER", "mybrowser --new \"%s\":other");
    // Only the entry before the colon is used, and its %s is turned into %1, the place where the
    // next call puts the address.
    EXPECT_EQ(take(ut_default_html_browser(0, &err)), "mybrowser --new \"%1\"");
    EXPECT_EQ(take(ut_browser_command("http://u/x", &err, 0)), "mybrowser --new \"http://u/x\"");
  }
  {
    ScopedEnv b("BROWSER", "plain");
    EXPECT_EQ(take(ut_browser_command("", &err, 0)), "plain");
    // Without a placeholder the address is added behind a blank; an empty address, as above,
    // leaves the command as it is.
    EXPECT_EQ(take(ut_browser_command("u", &err, 0)), "plain u");
  }
  ScratchDir d;
  ScopedEnv b("BROWSER", nullptr);
  ScopedEnv p("PATH", d.path.c_str());  // no xdg-open anywhere
  err = nullptr;
  EXPECT_EQ(ut_browser_command("u", &err, 0), nullptr);
  EXPECT_STREQ(err, "Error: Could not read Windows registry to find the default HTML browser.");
  EXPECT_FALSE(ut_open_in_browser("u", nullptr, 0));
}

TEST(UTShell, OpeningGoesThroughXdgOpen) {
  ScratchDir d;
  std::string rec = d.file("rec");
  recorder(d, "xdg-open", rec);
  std::string path = d.path + ":" + getenv("PATH");
  ScopedEnv p("PATH", path.c_str());
  ScopedEnv b("BROWSER", nullptr);
  EXPECT_EQ(take(ut_default_html_browser(0, nullptr)), "xdg-open \"%1\"");
  ASSERT_TRUE(ut_shell_open("/some where/doc.pdf", 0, 0));
  EXPECT_EQ(uttest::awaitFile(rec), std::string(gen_getcwd()) + "\n[/some where/doc.pdf]\n");
  // Removed so that the next wait cannot be met by the record of the first call.
  unlink(rec.c_str());
  // A URL with blanks and quotes stays one argument.
  ASSERT_TRUE(ut_open_in_browser("http://h/a b\"c", nullptr, 0));
  // The template already has quotes around %1, so the quote inside the address must not end the
  // argument early.
  EXPECT_EQ(uttest::awaitFile(rec), std::string(gen_getcwd()) + "\n[http://h/a b\"c]\n");
  EXPECT_FALSE(ut_shell_open("", 0, 0));
}

}  // namespace
