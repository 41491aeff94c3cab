// Host services, checked against independent tools (nproc, hostname,
// id -un, pwd -P, df, /proc/meminfo) and child processes that echo their
// arguments.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "child.h"
#include "fs_test_util.h"
#include "gen_fcontent.h"
#include "gen_fileio.h"
#include "gen_host.h"
#include "gen_switch.h"
#include "gen_mem.h"
#include "gen_viewpath.h"

using fstest::exists;
using fstest::own;
using fstest::read_file;
using fstest::ScratchDir;
using fstest::sh;
using fstest::str;
using fstest::write_file;

namespace {

TEST(Host, FactsAgreeWithTools) {
  // The variable overrides the detected count, so it has to be out of the way first.
  unsetenv("VEK_NUM_HOST_PROCESSORS");
  EXPECT_EQ(gen_num_host_processors(), std::stoi(sh("getconf _NPROCESSORS_ONLN")));
  // nproc respects the process's CPU affinity, so it may report fewer processors than are online,
  // but not more.
  EXPECT_LE(std::stoi(sh("nproc")), gen_num_host_processors());
  setenv("VEK_NUM_HOST_PROCESSORS", "3", 1);
  EXPECT_EQ(gen_num_host_processors(), 3);
  // A negative count is ignored and detection is used instead.
  setenv("VEK_NUM_HOST_PROCESSORS", "-2", 1);
  EXPECT_EQ(gen_num_host_processors(), std::stoi(sh("getconf _NPROCESSORS_ONLN")));
  // With its switch off the variable is not read.
  setenv("VEK_NUM_HOST_PROCESSORS", "3", 1);
  GEN_SWITCH_SET(HostProcessorsEnvVariable, 0);
  EXPECT_EQ(gen_num_host_processors(), std::stoi(sh("getconf _NPROCESSORS_ONLN")));
  // This test runs in the shared test process, so the switch and the variable are put back for the
  // tests that follow.
  GEN_SWITCH_SET(HostProcessorsEnvVariable, 1);
  unsetenv("VEK_NUM_HOST_PROCESSORS");

  EXPECT_EQ(str(gen_rawhostname()), sh("hostname"));
  // Compared as a prefix, because this form of the name may be longer than what hostname prints.
  EXPECT_EQ(std::string(gen_gethostname(1)).rfind(sh("hostname"), 0), 0u);
  EXPECT_EQ(own(gen_username()), sh("id -un"));

  uint64_t kb = std::stoull(sh("awk '/^MemTotal:/ {print $2}' /proc/meminfo"));
  uint64_t mem = gen_phys_memory();
  EXPECT_GT(mem, 0u);
  // sysconf rounds to whole pages; /proc/meminfo gives kibibytes.
  EXPECT_LE(mem > kb * 1024 ? mem - kb * 1024 : kb * 1024 - mem, 1u << 20);

  uint64_t df = std::stoull(sh("df --output=avail -B1 /tmp | tail -1"));
  uint64_t free_bytes = gen_disk_free("/tmp");
  // Both values are unsigned, so the smaller is subtracted from the larger to avoid wrapping. The
  // tolerance of 64 MiB allows for other writers between the two measurements.
  uint64_t diff = free_bytes > df ? free_bytes - df : df - free_bytes;
  EXPECT_LT(diff, 64ull << 20) << free_bytes << " vs " << df;
  // A failed query is reported as 0 bytes, not as a separate error value.
  EXPECT_EQ(gen_disk_free("/no/such/dir"), 0u);
  EXPECT_EQ(gen_is_mvfs("/tmp"), 0);

  EXPECT_EQ(gen_windows_name(2), nullptr);
  EXPECT_EQ(str(gen_windows_name(0)), sh("uname -s") + " " + sh("uname -r"));
  // Compares the pointers, so both forms must return the same string object.
  EXPECT_EQ(gen_windows_name(0), gen_windows_name(1));
  EXPECT_EQ(gen_is_vista_or_later(), 0);
  EXPECT_EQ(gen_getpid(), static_cast<int>(getpid()));
}

TEST(Host, WorkingDirectoryAndFullPaths) {
  ScratchDir d;
  // With a null buffer getcwd allocates the result, which is why it is released with free and not
  // with gen_hook_free.
  char *old = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(d.path().c_str()), 0);
  // Follows each chdir in this test, so that the path functions work from the new directory.
  gen_cwd_reset();
  std::string pwd = sh("pwd -P");
  EXPECT_EQ(str(gen_getcwd()), pwd);
  // The part "a/.." cancels out on the text alone, as no directory a is created here. The trailing
  // slash is kept.
  EXPECT_EQ(own(gen_fullpath("a/../b/")), pwd + "/b/");
  EXPECT_EQ(own(gen_fullpath("/x/./y")), "/x/y");
  // Long paths are not cut.
  std::string deep = "/" + std::string(3000, 'q') + "/" + std::string(3000, 'r');
  // The path has 6002 characters, more than the usual PATH_MAX of 4096.
  EXPECT_EQ(own(gen_fullpath(deep.c_str())), deep);
  EXPECT_EQ(gen_fullpath(nullptr), nullptr);
  // Leaves the scratch directory before its object is destroyed, and gives later tests their old
  // working directory back.
  ASSERT_EQ(chdir(old), 0);
  free(old);
  gen_cwd_reset();
}

TEST(Host, TildeAndResolve) {
  std::string home_saved = getenv("HOME") ? getenv("HOME") : "";
  // HOME is read once and cached; ask in a child with its own HOME.
  auto r = vektest::run_in_child([] {
    // The trailing slash matters: a bare "~" keeps it, while "~//a/b" must still come out with
    // single slashes. The double slash in the http text is left alone.
    setenv("HOME", "/home/u/", 1);
    printf("%s|", own(gen_expand_tilde("~")).c_str());
    printf("%s|", own(gen_expand_tilde("~//a/b")).c_str());
    printf("%s|", own(gen_expand_tilde("http://x/y")).c_str());
    printf("%s|", own(gen_expand_tilde("/a/./b")).c_str());
    printf("%s|", own(gen_resolve_in_dir("/d", "x/y")).c_str());
    // An absolute name, or one that starts with a tilde, ignores the directory. An empty name
    // gives an empty string and not the directory.
    printf("%s|", own(gen_resolve_in_dir("/d", "/abs/../z")).c_str());
    printf("%s|", own(gen_resolve_in_dir("/d", "~/t")).c_str());
    printf("%s", own(gen_resolve_in_dir("/d", "")).c_str());
    fflush(stdout);
  });
  EXPECT_EQ(r.out, "/home/u/|/home/u/a/b|http://x/y|/a/b|/d/x/y|/z|/home/u/t|");
  EXPECT_EQ(gen_expand_tilde(nullptr), nullptr);
}

TEST(Host, PathTests) {
  // The second argument is the length of the path. A drive or a host with a share is a root, with
  // or without a final slash; a host without a share is not.
  EXPECT_EQ(gen_is_unc_root("C:", 2), 1);
  EXPECT_EQ(gen_is_unc_root("C:/", 3), 1);
  EXPECT_EQ(gen_is_unc_root("//host/share", 12), 1);
  EXPECT_EQ(gen_is_unc_root("//host/share/", 13), 1);
  EXPECT_EQ(gen_is_unc_root("//host/", 7), 0);
  EXPECT_EQ(gen_is_unc_root("//host/share/x", 14), 0);
  // Letter case is ignored, but whole components are compared, so "/a/bc" is not within "/a/b". A
  // path is within itself.
  EXPECT_EQ(gen_path_within("/a/b/c", "/A/B"), 1);
  EXPECT_EQ(gen_path_within("/a/bc", "/a/b"), 0);
  EXPECT_EQ(gen_path_within("/a/b/", "/a/b"), 1);
  EXPECT_EQ(gen_path_within("/x", "/"), 1);

  // Room for three characters and the null, so "toolong" arrives as "too". Empty entries are
  // passed over, at the front as well as at the end of the list.
  char buf[4];
  const char *list = "::ab:toolong:";
  const char *p = gen_path_list_next(list, buf, sizeof buf);
  EXPECT_STREQ(buf, "ab");
  p = gen_path_list_next(p, buf, sizeof buf);
  EXPECT_STREQ(buf, "too");  // cut to the buffer, skipped to its end
  EXPECT_EQ(gen_path_list_next(p, buf, sizeof buf), nullptr);
}

TEST(Host, Environment) {
  EXPECT_EQ(gen_setenv("", "x"), 0);
  EXPECT_EQ(gen_setenv("VEK_H6_TEST", "v1"), 1);
  EXPECT_EQ(str(gen_getenv("VEK_H6_TEST")), "v1");
  // Setting a null value succeeds, and both readers then treat the variable as unset.
  EXPECT_EQ(gen_setenv("VEK_H6_TEST", nullptr), 1);
  EXPECT_EQ(gen_getenv("VEK_H6_TEST"), nullptr);  // empty counts as unset
  EXPECT_EQ(str(gen_getenv_default("VEK_H6_TEST", "d")), "d");
  EXPECT_EQ(gen_getenv(""), nullptr);
}

TEST(Host, FindProgram) {
  std::string sh_path = sh("command -v sh");
  EXPECT_EQ(own(gen_findprogram("sh", 0, 0)), sh_path);
  EXPECT_EQ(own(gen_findprogram("no-such-program-h6", 0, 0)), "<null>");
  // A name with a directory part never searches PATH.
  EXPECT_EQ(own(gen_findprogram("./sh", 0, 0)), "<null>");
  EXPECT_EQ(own(gen_findprogram_dir("sh", 0, 1)), sh_path.substr(0, sh_path.rfind('/')));

  ScratchDir d;
  write_file(d / "tool.exe", "");
  auto r = vektest::run_in_child([&] {
    // The program directory and PATH belong to the whole process, so they are changed in a child.
    // The short PATH leaves the scratch directory as the place where the program can be found.
    gen_setprogdir(d.path().c_str());
    setenv("PATH", "/usr/bin:/bin", 1);
    printf("%s|%s", own(gen_findprogram("tool", 1, 0)).c_str(),
           own(gen_findprogram("tool", 0, 0)).c_str());
    fflush(stdout);
  });
  // Found beside the program, returned as asked for (the ".exe" form is
  // what exists).
  EXPECT_EQ(r.out, d / "tool|<null>");
}

TEST(Host, DevelopmentTreeLayout) {
  ScratchDir d;
  // Parents come before their children, because mkdir creates one level at a time.
  for (const char *p : {"bin", "src", "src/target", "src/configuration", "other", "other/bin"})
    mkdir((d / p).c_str(), 0755);
  EXPECT_EQ(gen_is_dev_layout((d / "bin").c_str()), 1);
  // The same bin directory stops counting as a development tree once it holds defaults.
  mkdir((d / "bin/defaults").c_str(), 0755);
  EXPECT_EQ(gen_is_dev_layout((d / "bin").c_str()), 0);
  EXPECT_EQ(gen_is_dev_layout((d / "other/bin").c_str()), 0);
  // The redirect file moves the test elsewhere (relative to the directory).
  write_file(d / "other/bin/.redirect_host32", "../../bin2\n");
  mkdir((d / "bin2").c_str(), 0755);
  EXPECT_EQ(own(gen_read_redirect((d / "other/bin").c_str(), ".redirect_host32")), d / "bin2");
  EXPECT_EQ(gen_is_dev_layout((d / "other/bin").c_str()), 1);
}

TEST(Host, ShortNamesAndIds) {
  // Nine bytes would hold no more than eight hash digits and the null.
  EXPECT_EQ(gen_short_name("abc", 9, 1), nullptr);
  std::string text;
  for (int i = 0; i < 100; i++) text += "ab/:\\"[i % 5];
  std::string s = own(gen_short_name(text.c_str(), 64, 1));
  ASSERT_EQ(s.size(), 63u);
  // A size of 64 leaves 63 characters: eight hash digits and the last 55 of the 100.
  std::string tail = text.substr(45);
  char hex[16];
  // The hash is taken before the separators are replaced, so this step must stay ahead of the loop
  // below.
  snprintf(hex, sizeof hex, "%08x", gen_strhash_rol7(tail.c_str()));
  for (char &c : tail)
    if (c == '/' || c == '\\' || c == ':') c = '@';
  EXPECT_EQ(s, std::string(hex) + tail);
  EXPECT_EQ(own(gen_short_name64(text.c_str())), s);
  EXPECT_EQ(gen_strhash_rol7(nullptr), 0u);
  EXPECT_EQ(gen_strhash_rol7("ab"), ((uint32_t('a') << 7) ^ uint32_t('b')));

  // The first id is copied before gen_file_id is called again, and only the copy is freed.
  gen_file_id_t *a = gen_file_id_copy(gen_file_id("/x/y"));
  gen_file_id_t *b = gen_file_id("/x/./y");
  EXPECT_EQ(gen_file_id_equal(a, b), 1);
  uint32_t h = 0;
  // Each step multiplies by 53 and adds the byte, wrapping at 32 bits: "/" is 47, and with "x",
  // 120, it becomes 47 * 53 + 120 = 2611.
  for (const char *p = "/x/y"; *p; p++) h = h * 53u + static_cast<unsigned char>(*p);
  EXPECT_EQ(a->h53, h);
  EXPECT_EQ(gen_file_id_equal(a, gen_file_id("/x/z")), 0);
  EXPECT_EQ(gen_file_id_equal(a, nullptr), 0);
  gen_hook_free(a);
}

TEST(Host, QuoteArg) {
  EXPECT_EQ(own(gen_quote_arg("a b")), "\"a b\"");
  EXPECT_EQ(own(gen_quote_arg("x\"y")), "\"x\\\"y\"");
  EXPECT_EQ(own(gen_quote_arg("tail\\")), "\"tail\\\\\"");
  // Backslashes are doubled only before a quote or at the end. Two of them before a quote become
  // four, plus one for the quote itself; the single one in "a\b" stays.
  EXPECT_EQ(own(gen_quote_arg("a\\\\\"b")), "\"a\\\\\\\\\\\"b\"");
  EXPECT_EQ(own(gen_quote_arg("a\\b")), "\"a\\b\"");
  // An empty argument gets no quotes, so it would disappear from a command line built this way.
  EXPECT_EQ(own(gen_quote_arg("")), "");
}

// Every argument quoted with gen_quote_arg reaches the child unchanged:
// the command runs without a shell, so nothing is expanded.
TEST(Host, SystemPassesArgumentsUnchanged) {
  ScratchDir d;
  const std::vector<std::string> args = {"a b",   "x\"y",        "tail\\", "$HOME",
                                         "`id`",  "back\\\\\"q", "a\\b",   "semi;colon",
                                         "*.txt", "it's"};
  // The script writes its arguments from the second on to the file named by the first, one per
  // line. The doubled backslash leaves the \n for Python to interpret.
  std::string cmd = "/usr/bin/python3 -c \"import sys;open(sys.argv[1],'w').write('\\n'.join(sys.argv[2:]))\"";
  cmd += " " + own(gen_quote_arg((d / "out").c_str()));
  for (const std::string &a : args) cmd += " " + own(gen_quote_arg(a.c_str()));
  EXPECT_EQ(gen_system(cmd.c_str(), "q"), 0);
  std::string expected;
  for (size_t i = 0; i < args.size(); i++) expected += (i ? "\n" : "") + args[i];
  EXPECT_EQ(read_file(d / "out"), expected);

  int count = 0;
  char **v = gen_split_cmdline(cmd.c_str(), &count);
  // The four extra words are the interpreter, -c, the script and the output file.
  EXPECT_EQ(count, static_cast<int>(args.size()) + 4);
  gen_free_strv(v, count);

  EXPECT_EQ(gen_system("sh -c \"exit 7\"", ""), 7);
  EXPECT_EQ(gen_system_default("true"), 0);
  // A command that cannot be started gives -1, as does an empty one, apart from the exit status of
  // a command that ran.
  EXPECT_EQ(gen_system("/no/such/program", "q"), -1);
  EXPECT_EQ(gen_system("", ""), -1);
  // Quiet: nothing reaches our streams.
  auto r = vektest::run_in_child([] { gen_system("echo visible", "q"); });
  EXPECT_EQ(r.out, "");
  auto loud = vektest::run_in_child([] { gen_system("echo visible", ""); });
  EXPECT_EQ(loud.out, "visible\n");
}

TEST(Host, Processes) {
  pid_t child = fork();
  // _exit skips the exit handlers and stdio buffers copied from the test process.
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // Exited but not yet reaped: a zombie is not alive.
  for (int i = 0; i < 200 && gen_process_alive(child); i++) gen_sleep_ms(5);
  // The wait above lasts at most about a second, 200 rounds of 5 ms. Since the child is not reaped
  // until the next line, its process id cannot have been reused yet.
  EXPECT_EQ(gen_process_alive(child), 0);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(gen_process_alive(child), 0);
  EXPECT_EQ(gen_process_alive(getpid()), 1);
  EXPECT_EQ(gen_process_alive(1), 1);  // EPERM or not: it runs
  EXPECT_EQ(gen_process_alive(0), 0);
  EXPECT_EQ(gen_process_alive(-1), 0);

  auto r = vektest::run_in_child([] {
    // The limit and the lower priority would stay with the process, so they are set in a child.
    gen_cpu_time_limit(5);
    struct rlimit rl;
    getrlimit(RLIMIT_CPU, &rl);
    printf("%llu %d", static_cast<unsigned long long>(rl.rlim_cur),
           gen_set_background_priority(1));
    fflush(stdout);
  });
  EXPECT_EQ(r.out, "5 1");
  auto burn = vektest::run_in_child([] {
    gen_cpu_time_limit(1);
    // volatile keeps the compiler from removing the loop, which has to burn CPU time until the
    // limit's signal ends the child.
    volatile unsigned long x = 0;
    for (;;) x = x + 1;
  });
  EXPECT_EQ(burn.term_signal, SIGXCPU);
}

TEST(Host, SleepsAndSocketWaits) {
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(gen_wait_sockets(60, 0, nullptr), 60);
  // Entries of -1 are not sockets to watch, so this is a plain wait as well. Together both calls
  // take at least 60 + 30 = 90 ms.
  int none[2] = {-1, -1};
  EXPECT_EQ(gen_wait_sockets(30, 2, none), 30);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - t0)
                .count();
  EXPECT_GE(ms, 90);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int socks[2] = {-1, sv[0]};
  EXPECT_EQ(gen_wait_sockets(50, 2, socks), 50);  // nothing ready: the whole time
  ASSERT_EQ(write(sv[1], "x", 1), 1);
  // The byte is already waiting, so the call returns early with the time spent, which is at least
  // 1 even when it is ready at once.
  int waited = gen_wait_sockets(5000, 2, socks);
  EXPECT_GE(waited, 1);
  EXPECT_LT(waited, 1000);
  close(sv[0]);
  close(sv[1]);
  EXPECT_EQ(gen_sleep_ms(1), 0);
  EXPECT_EQ(gen_yield(), 0);
  EXPECT_GT(gen_time(nullptr), 1600000000);
}

TEST(Host, Truncate) {
  ScratchDir d;
  write_file(d / "t", "0123456789");
  EXPECT_EQ(gen_truncate((d / "t").c_str(), 4), 0);
  EXPECT_EQ(read_file(d / "t"), "0123");
  EXPECT_EQ(gen_truncate((d / "none").c_str(), 4), -1);
}

TEST(Host, ResponseFiles) {
  ScratchDir d;
  std::string f = d / "f";
  // Line ends, leading blanks and empty lines are dropped. The -remove_atatfile line is an
  // instruction and not an argument: it has the file deleted after reading, so four entries
  // remain.
  write_file(f, "-a\r\n  -b\n\n-remove_atatfile\n");
  std::string at = "@@" + f;
  char *argv[] = {const_cast<char *>("prog"), const_cast<char *>(at.c_str()),
                  const_cast<char *>("x"), nullptr};
  int n = -1;
  char **v = gen_atat_expand(argv, 3, &n);
  ASSERT_EQ(n, 4);
  EXPECT_STREQ(v[0], "prog");
  EXPECT_STREQ(v[1], "-a");
  EXPECT_STREQ(v[2], "-b");
  EXPECT_STREQ(v[3], "x");
  EXPECT_EQ(v[4], nullptr);
  EXPECT_FALSE(exists(f));
  // One call releases the result; the entries are not freed one by one.
  gen_hook_free(v);

  // Leading empty lines, white-space lines, a last line without a line end
  // and nested "@@" texts (not expanded again) keep count and vector in step.
  write_file(f, "\n\n   \n@@nested\n-c\n-d");
  // The instruction also works as an ordinary argument, and it is taken out of the result there
  // too.
  char *argv2[] = {const_cast<char *>("prog"), const_cast<char *>("-remove_atatfile"),
                   const_cast<char *>(at.c_str()), nullptr};
  v = gen_atat_expand(argv2, 3, &n);
  ASSERT_EQ(n, 4);
  EXPECT_STREQ(v[1], "@@nested");
  EXPECT_STREQ(v[2], "-c");
  EXPECT_STREQ(v[3], "-d");
  EXPECT_EQ(v[4], nullptr);
  EXPECT_FALSE(exists(f));
  gen_hook_free(v);

  char *argv3[] = {const_cast<char *>("prog"), const_cast<char *>("@@/no/such/file"), nullptr};
  v = gen_atat_expand(argv3, 2, &n);
  // When the file cannot be read, the caller's own vector comes back. It must not be freed, so
  // compare the pointers before releasing a result.
  EXPECT_EQ(v, argv3);
  EXPECT_EQ(n, 2);
}

TEST(Host, ResponseFileWriting) {
  ScratchDir d;
  char *argv[] = {const_cast<char *>("prog"), const_cast<char *>("alpha"), nullptr};
  gen_atat_write(argv, 100);
  EXPECT_STREQ(argv[0], "prog");  // under the limit: unchanged
  auto r = vektest::run_in_child([&] {
    setenv("TMP", d.path().c_str(), 1);
    char *a[] = {const_cast<char *>("prog"), const_cast<char *>("alpha beta"), nullptr};
    // The text exceeds the limit of 5, so the vector is rewritten in place: entry 0 names the file
    // and entry 1 becomes null.
    gen_atat_write(a, 5);
    printf("%s|%s", a[0], a[1] ? a[1] : "NULL");
    fflush(stdout);
  });
  ASSERT_EQ(r.out.rfind("@@" + d.path() + "/vk_", 0), 0u) << r.out;
  std::string name = r.out.substr(2, r.out.find('|') - 2);
  EXPECT_EQ(r.out.substr(r.out.find('|')), "|NULL");
  // The program name is written too, and each argument has its own line, so the blank needs no
  // quotes. The first line makes the reader delete the file.
  EXPECT_EQ(read_file(name), "-remove_atatfile\nprog\nalpha beta\n");
}

TEST(Host, ProgramDirectoryWarning) {
  auto r = vektest::run_in_child([] {
    // Asked without any start-up call, the directory comes from the running executable.
    const char *pd = gen_getprogdir();
    printf("%s", pd ? pd : "NULL");
    fflush(stdout);
  });
  // Names the test's own process id, since /proc/self would mean the readlink program that the
  // shell starts.
  std::string exe = sh("readlink -f /proc/" + std::to_string(getpid()) + "/exe");
  EXPECT_EQ(r.out, exe.substr(0, exe.rfind('/')));
  EXPECT_EQ(r.err, "");
}

}  // namespace
