// View paths over a fixture tree: a root R and a lower layer L holding
// a/b.txt, with NVPATH=R:L.  The view is built once per process, so every
// case runs in a child process with its own environment.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "child.h"
#include "fs_test_util.h"
#include "gen_fcontent.h"
#include "gen_fileio.h"
#include "gen_mem.h"
#include "gen_viewpath.h"

using fstest::exists;
using fstest::own;
using fstest::read_file;
using fstest::ScratchDir;
using fstest::write_file;

namespace {

// Inherited variables would change the node list or the mode, so a child that switches a view on
// first drops all six names and then sets its own. This has to come before gen_viewpathing, which
// builds the view from the environment.
void clear_view_env() {
  for (const char *v : {"NVPATH", "NVSRPATH", "VEK_VP_OFF", "VEK_VP_SLOW", "VEK_VP_DEBUG",
                        "VEK_VP_XSW"})
    unsetenv(v);
}

// The parent lays the tree down on disk, while the view state lives in the children that call
// gen_viewpathing. A file that one child copies up, creates or removes is therefore still changed
// for the next child of the same test; a test with several children either relies on that or
// unlinks the file in between.
class View : public ::testing::Test {
 protected:
  // At the start a/b.txt and w.txt exist only in L and top.txt only in R, so the layer that served
  // a name can be told from the text read or from what turns up in R.
  void SetUp() override {
    mkdir(R().c_str(), 0755);
    mkdir(L().c_str(), 0755);
    mkdir((L() + "/a").c_str(), 0750);
    write_file(L() + "/a/b.txt", "lower copy\n");
    // The mode is set after the write, since a 0444 file could not be opened for writing by an
    // ordinary user. ModifyCopiesUp needs the read-only source to see which mode the copy gets.
    chmod((L() + "/a/b.txt").c_str(), 0444);
    write_file(L() + "/w.txt", "lower w\n");
    write_file(R() + "/top.txt", "root top\n");
  }
  std::string R() const { return base / "R"; }
  std::string L() const { return base / "L"; }
  std::string nvpath() const { return R() + ":" + L(); }

  // Runs fn in a child inside R with NVPATH set (unless told otherwise),
  // the view switched on in the given mode.
  vektest::ChildResult in_view(const std::function<void()> &fn, int mode = 2,
                               const char *list = nullptr) {
    std::string nv = list ? list : nvpath();
    std::string root = R();
    // The lambda copies nv, root, fn and mode. Inside the child the order matters: the environment
    // first, then the chdir into R, then gen_viewpathing, which takes the working directory of
    // that moment as the view's own. Exit code 99 marks a failed chdir, so it is not mistaken for
    // a result of the view.
    return vektest::run_in_child([=] {
      clear_view_env();
      if (!nv.empty()) setenv("NVPATH", nv.c_str(), 1);
      if (chdir(root.c_str()) != 0) _exit(99);
      gen_viewpathing(mode);
      fn();
      // Output to something other than a terminal is held in the stdio buffer, so it is pushed out
      // here before the child ends.
      fflush(stdout);
    });
  }

  ScratchDir base;
};

TEST_F(View, OffWithoutNvpath) {
  auto r = in_view(
      [] {
        // With no view the plain file system answers: a/b.txt is missing from R and gives -1,
        // while top.txt opens because the child stands in R.
        printf("%d %d ", gen_vp_active(), gen_vp_access("a/b.txt", 4));
        FILE *f = gen_vp_fopen("top.txt", "r");
        printf("%s", f ? "open" : "none");
        if (f) fclose(f);
        printf(" %s", gen_nvpath() ? "set" : "unset");
      },
      2, "");
  EXPECT_EQ(r.out, "0 -1 open unset");
}

TEST_F(View, ReadsFromTheLowerLayer) {
  auto r = in_view([] {
    printf("%d|", gen_vp_active());
    printf("%d|", gen_vp_access("a/b.txt", 4));
    printf("%d|", gen_vp_access("a/b.txt", 1));  // execute tests read
    printf("%d|", gen_vp_access("a/none.txt", 4));
    FILE *f = gen_vp_fopen("a/b.txt", "r");
    char buf[64] = {0};
    if (f) {
      fgets(buf, sizeof buf, f);
      fclose(f);
    }
    printf("%s|", buf);
    gen_stat_t st;
    int rc = gen_vp_stat("a/b.txt", &st);
    printf("%d %d|", rc, gen_vp_found_layer());
    printf("%lld|", static_cast<long long>(gen_file_size32("a/b.txt")));
    char *line = gen_file_first_line("a/b.txt");
    printf("%s", line ? line : "NULL");
    if (line) gen_hook_free(line);
  });
  // The fields follow the calls: the view is on, read and execute tests succeed, and the missing
  // name gives -1. fgets keeps the newline. stat returns 0 with layer 1, counting from 0 at the
  // root. The size is 11, ten characters and the newline, and gen_file_first_line drops that
  // newline.
  EXPECT_EQ(r.out, "1|0|0|-1|lower copy\n|0 1|11|lower copy");
}

TEST_F(View, ModifyCopiesUp) {
  std::string R_ = R(), L_ = L();
  auto r = in_view([] {
    errno = 0;
    // The name is visible through the view but R has no copy yet, so the removal is refused with
    // EPERM and the lower layer is not touched.
    int rm = gen_vp_remove("a/b.txt");
    printf("%d %s|", rm, errno == EPERM ? "EPERM" : "other");
    printf("%d|", gen_vp_access("a/b.txt", 2));  // written through copy-up
    // Mode "r+" opens without truncating. The five bytes of LOWER replace the first five of "lower
    // copy\n" and leave " copy\n" behind, which shows that the lower text had been copied into R
    // before the write.
    FILE *f = gen_vp_fopen("a/b.txt", "r+");
    printf("%s|", f ? "open" : "none");
    if (f) {
      fputs("LOWER", f);
      fclose(f);
    }
  });
  EXPECT_EQ(r.out, "-1 EPERM|0|open|");
  EXPECT_TRUE(exists(R_ + "/a/b.txt"));
  EXPECT_EQ(read_file(R_ + "/a/b.txt"), "LOWER copy\n");
  EXPECT_EQ(read_file(L_ + "/a/b.txt"), "lower copy\n");  // the lower copy is untouched
  struct stat s;
  ASSERT_EQ(stat((R_ + "/a/b.txt").c_str(), &s), 0);
  // The source mode 0444 with owner write 0200 added gives 0644.
  EXPECT_EQ(s.st_mode & 0777, 0644u);  // read-only source: owner write added
  // Once the root has it, removal works (and the lower copy shows again).
  auto again = in_view([] { printf("%d", gen_vp_remove("a/b.txt")); });
  EXPECT_EQ(again.out, "0");
  EXPECT_FALSE(exists(R_ + "/a/b.txt"));

  // A plain copy-up is a byte copy, checked with cmp.
  auto cp = in_view([] { printf("%d", V_copy_up("a/b.txt")); });
  EXPECT_EQ(cp.out, "0");
  EXPECT_EQ(system(("cmp -s '" + R_ + "/a/b.txt' '" + L_ + "/a/b.txt'").c_str()), 0);
}

TEST_F(View, DebugTexts) {
  // in_view clears the environment itself and offers no place for an extra variable, so tests that
  // need VEK_VP_DEBUG and its like set up their child by hand, in the same order.
  auto r = vektest::run_in_child([&] {
    clear_view_env();
    setenv("NVPATH", nvpath().c_str(), 1);
    setenv("VEK_VP_DEBUG", "1", 1);
    if (chdir(R().c_str()) != 0) _exit(99);
    gen_viewpathing(2);
    char *loc = V_locate("a/b.txt", 0);
    gen_hook_free(loc);
    // Opening for append changes the file, so it forces a copy-up and with it the "Copied file"
    // message. V_locate above only looks the name up and yields the "Located file" message.
    FILE *f = gen_vp_fopen("a/b.txt", "a");
    if (f) fclose(f);
  });
  EXPECT_NE(r.err.find("info: Viewpathing support is ON (FAST)."), std::string::npos) << r.err;
  // The messages number the nodes from 1, whereas gen_vp_found_layer counts from 0: L is node 2
  // here and layer 1 there.
  EXPECT_NE(r.err.find("info: Adding viewpath node 1: " + R()), std::string::npos);
  EXPECT_NE(r.err.find("info: Adding viewpath node 2: " + L()), std::string::npos);
  EXPECT_NE(r.err.find("info: Located file: " + L() + "/a/b.txt"), std::string::npos);
  EXPECT_NE(r.err.find("info: Copied file to a/b.txt"), std::string::npos);
}

TEST_F(View, CaretNamesTheRoot) {
  auto r = in_view([] {
    // Leaving R first makes sure that "^" is resolved from the view's root and not from the
    // working directory. The last probe shows that a name under "^" still falls through to L,
    // where a/b.txt is.
    if (chdir("/") != 0) return;
    FILE *f = gen_vp_fopen("^/top.txt", "r");
    char buf[32] = {0};
    if (f) {
      fgets(buf, sizeof buf, f);
      fclose(f);
    }
    printf("%s|%d|%d", buf, gen_vp_access("^", 0), gen_vp_access("^/a/b.txt", 4));
  });
  EXPECT_EQ(r.out, "root top\n|0|0");
}

TEST_F(View, SlowAndFastWriteOnlyOpens) {
  std::string R_ = R();
  auto fast = in_view([] {
    // O_TRUNC is left out on purpose for the comparison: an empty w.txt in R can then only be a
    // newly created file. Slow mode, with the same flags, leaves "lower w\n", because the lower
    // text was copied up before the open.
    int fd = gen_vp_open("w.txt", O_WRONLY | O_CREAT, 0644);
    printf("%d", fd >= 0);
    if (fd >= 0) close(fd);
  });
  EXPECT_EQ(fast.out, "1");
  EXPECT_EQ(read_file(R_ + "/w.txt"), "");  // created in the root
  // The copy in R has to go, or the slow child would open it directly and the lower layer would
  // play no part.
  unlink((R_ + "/w.txt").c_str());
  auto slow = in_view(
      [] {
        int fd = gen_vp_open("w.txt", O_WRONLY | O_CREAT, 0644);
        printf("%d %d", fd >= 0, gen_vp_slow());
        if (fd >= 0) close(fd);
      },
      1);
  EXPECT_EQ(slow.out, "1 1");
  EXPECT_EQ(read_file(R_ + "/w.txt"), "lower w\n");  // copied up first
  unlink((R_ + "/w.txt").c_str());
  // VEK_VP_SLOW turns the fast mode slow.
  auto forced = vektest::run_in_child([&] {
    clear_view_env();
    setenv("NVPATH", nvpath().c_str(), 1);
    setenv("VEK_VP_SLOW", "1", 1);
    if (chdir(R_.c_str()) != 0) _exit(99);
    gen_viewpathing(2);
    printf("%d", gen_vp_slow());
    FILE *f = gen_vp_fopen("w.txt", "w");
    if (f) fclose(f);
    fflush(stdout);
  });
  EXPECT_EQ(forced.out, "1");
}

TEST_F(View, Switching) {
  auto off = vektest::run_in_child([&] {
    clear_view_env();
    setenv("NVPATH", nvpath().c_str(), 1);
    // VEK_VP_OFF wins over the mode passed to gen_viewpathing, so the view stays off although
    // NVPATH is set.
    setenv("VEK_VP_OFF", "1", 1);
    gen_viewpathing(1);
    printf("%d", gen_vp_active());
    fflush(stdout);
  });
  EXPECT_EQ(off.out, "0");
  auto bad = in_view([] {
    printf("%d", gen_vp_active());
    gen_viewpathing(3);
    printf("%d", gen_vp_active());
    gen_viewpathing(2);  // the node list is built once: the view stays off
    printf("%d", gen_vp_active());
  });
  // The three digits are the active flag after mode 2, after the illegal mode 3 and after mode 2
  // again: 1, 0, 0.
  EXPECT_EQ(bad.out, "100");
  EXPECT_NE(bad.err.find("error: Illegal viewpath option passed to gen_viewpathing"),
            std::string::npos);
  auto nodes = in_view([] {
    // Starting from -1 shows that gen_getviewpathnodes writes the count as well: it returns NULL
    // and 0 even though gen_vp_nodes then reports the two nodes.
    int n = -1;
    char **v = gen_getviewpathnodes(&n);
    printf("%s %d|", v ? "list" : "NULL", n);
    gen_vp_nodes(&n);
    printf("%d", n);
  });
  EXPECT_EQ(nodes.out, "NULL 0|2");
  EXPECT_NE(nodes.err.find("[gen_getviewpathnodes]: not implemented"), std::string::npos);
}

TEST_F(View, AlternateRoot) {
  // The extra "/./" spells the root differently from the directory the child enters. The probe
  // begins with that spelling, and since R holds no a/b.txt, it succeeds only if the view
  // recognises the prefix as its root and goes on to L. With VEK_VP_XSW set the spelling is
  // ignored and the probe gives -1.
  std::string written = base.path() + "/./R";
  std::string list = written + ":" + L();
  std::string probe = written + "/a/b.txt";
  auto with = in_view([&] { printf("%d", gen_vp_access(probe.c_str(), 4)); }, 2, list.c_str());
  EXPECT_EQ(with.out, "0");
  auto without = vektest::run_in_child([&] {
    clear_view_env();
    setenv("NVPATH", list.c_str(), 1);
    setenv("VEK_VP_XSW", "1", 1);
    setenv("VEK_VP_DEBUG", "1", 1);
    gen_viewpathing(2);
    printf("%d", gen_vp_access(probe.c_str(), 4));
    fflush(stdout);
  });
  EXPECT_EQ(without.out, "-1");
  EXPECT_NE(without.err.find("Ignoring alternate root: " + written), std::string::npos);
}

TEST_F(View, RelativePositions) {
  auto r = in_view(
      [] {
        // A prefix counts only up to a component boundary, so /view/x and /viewsx give no result.
        // Letter case is ignored and doubled slashes collapse, which makes /VIEWS//x come out as
        // x. The root itself gives a dot.
        const char *paths[] = {"/views/x/y", "/views", "/VIEWS//x", "/view/x", "/viewsx"};
        for (const char *p : paths) printf("%s|", own(V_relpath(p)).c_str());
        if (chdir("/") == 0) printf("%s", own(V_relpath("rel")).c_str());
      },
      2, "/views:/lower");
  // The view working directory is the one taken when the view came on.
  EXPECT_EQ(r.out, "x/y|.|x|<null>|<null>|<null>");
}

TEST_F(View, Chdir) {
  std::string R_ = R();
  auto r = in_view([] {
    // R has no directory a yet. Changing into it through the view creates it in R, so the process
    // really stands in R/a, and b.txt is then found in the matching lower directory.
    printf("%d|", gen_vp_chdir("a"));
    printf("%s|", gen_vp_cwd());
    printf("%d|", gen_vp_access("b.txt", 4));
    printf("%d|", gen_vp_chdir("^"));
    // errno is cleared before each failing call so that a value left by an earlier one cannot pass
    // for the expected error.
    errno = 0;
    int a = gen_vp_chdir("zz");
    printf("%d %d|", a, errno == ENOENT);
    errno = 0;
    int b = gen_vp_chdir("w.txt");
    printf("%d %d", b, errno == ENOTDIR);
  });
  EXPECT_EQ(r.out, "0|" + R_ + "/a|0|0|-1 1|-1 1");
  EXPECT_TRUE(exists(R_ + "/a"));
}

TEST_F(View, PairsMode) {
  ScratchDir s1, d1;
  // x is written under the second directory of the pair and not under the first, so opening the
  // first directory's name can succeed only by being mapped across.
  write_file(d1 / "x", "dest x");
  std::string pairs = s1.path() + ":" + d1.path();
  std::string src = s1 / "x";
  auto r = vektest::run_in_child([&] {
    clear_view_env();
    setenv("NVSRPATH", pairs.c_str(), 1);
    gen_viewpathing(2);
    printf("%s|", own(V_locate(src.c_str(), 0)).c_str());
    FILE *f = gen_vp_fopen(src.c_str(), "r");
    char buf[16] = {0};
    if (f) {
      fgets(buf, sizeof buf, f);
      fclose(f);
    }
    printf("%s", buf);
    fflush(stdout);
  });
  // The path join takes the whole literal as its right side, so this is the located path, a bar
  // and the file's text in one string.
  EXPECT_EQ(r.out, d1 / "x|dest x");
}

TEST(ViewCompact, Compath) {
  struct Case {
    const char *in, *out;
  };
  // V_compath edits the buffer in place. A ".." cancels the ordinary component before it, but
  // leading ones stay, so "../../a/.." becomes "../..". A path that cancels out completely becomes
  // a dot.
  const Case cases[] = {{"", "."},     {"a/..", "."},          {"./", "."},
                        {"a/../b", "b"}, {"../x", "../x"},      {"/a/b/../c/", "/a/c"},
                        {"a//b/./c", "a/b/c"}, {"../../a/..", "../.."}, {"/", "/"}};
  for (const Case &c : cases) {
    char buf[64];
    snprintf(buf, sizeof buf, "%s", c.in);
    V_compath(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
  // V2_compath is a separate routine with its own exact results: "/a/./b/../../c" keeps its
  // dots-up parts after the single dot is dropped, while "/a/b/../../c" shrinks to "/c". Callers
  // cannot count on a result without "..".
  const Case cases2[] = {{"/a//b/../c", "/a/c"}, {"/a/./b/../../c", "/a/b/../../c"}, {"/a/b/../../c", "/c"},
                         {"/a/../b/../c", "/b/../c"}, {"/..", "/"}, {"/x/", "/x"}};
  for (const Case &c : cases2) {
    char buf[64];
    snprintf(buf, sizeof buf, "%s", c.in);
    V2_compath(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
  std::string many;
  // 130 components are more than V_compath accepts. It must then report the path and leave the
  // buffer as it was, which the comparison with the untouched string checks.
  for (int i = 0; i < 130; i++) many += "d/";
  auto r = vektest::run_in_child([&] {
    std::string copy = many;
    V_compath(&copy[0]);
    printf("%d", copy == many);
    fflush(stdout);
  });
  EXPECT_EQ(r.out, "1");
  EXPECT_NE(r.err.find("[V_compath]: too many directory components for \""), std::string::npos);
  // V2_compath ends the process with status 1 on a relative path, so this call needs a child of
  // its own.
  auto rel = vektest::run_in_child([] {
    char buf[] = "rel/path";
    V2_compath(buf);
  });
  EXPECT_EQ(rel.exit_code, 1);
  EXPECT_NE(rel.err.find("INTERNAL ERROR: libvp: chdir: compath2: (1) [rel/path] not absolute path"),
            std::string::npos)
      << rel.err;
}

TEST(ViewRoots, Table) {
  int *idx = nullptr;
  int n = 0;
  // Both ";" and "," separate entries, so there are four fields. a and b are new and get 0 and 1,
  // the empty field gets -2, and "a/" matches a once its slash is dropped. The return value counts
  // the two additions, n the four fields.
  EXPECT_EQ(gen_roots_add("a;b,,a/", 0, 0, &idx, &n), 2);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(idx[0], 0);
  EXPECT_EQ(idx[1], 1);
  EXPECT_EQ(idx[2], -2);
  EXPECT_EQ(idx[3], 0);  // an existing entry is reused
  gen_hook_free(idx);
  EXPECT_EQ(gen_roots_add("c", 0, 1, nullptr, nullptr), 1);
  char **res = nullptr, **wr = nullptr;
  EXPECT_EQ(gen_roots_get(&res, &wr), 3);
  EXPECT_STREQ(res[2], "c");
  // The array ends with a null pointer after its last entry.
  EXPECT_EQ(res[3], nullptr);

  EXPECT_EQ(gen_roots_set("/r1;/r2/", 1), 2);
  // The start value -5 is neither a valid index nor the -1 for no match, so both outcomes prove
  // that the call wrote it.
  int which = -5;
  EXPECT_EQ(own(gen_roots_find_default("/r2/x/y", &which)), "x/y");
  EXPECT_EQ(which, 1);
  EXPECT_EQ(own(gen_roots_find_default("/r3/x", &which)), "<null>");
  EXPECT_EQ(which, -1);
  // The root table is shared by the whole process and this test runs outside a child, so it is
  // emptied for whatever runs next.
  gen_roots_clear();
  EXPECT_EQ(gen_roots_get(&res, &wr), 0);

  // Drive paths compare without regard to case, while the slash paths on the next line must match
  // exactly.
  EXPECT_EQ(own(gen_root_relpath("C:\\Dir", "c:\\dir\\x")), "x");
  EXPECT_EQ(own(gen_root_relpath("/Dir", "/dir/x")), "<null>");
  EXPECT_EQ(own(gen_root_relpath("/d/", "/d")), ".");
  EXPECT_EQ(own(gen_root_relpath("/d", "/d//")), ".");
  EXPECT_EQ(own(gen_root_relpath("/d", "/dx")), "<null>");
  EXPECT_EQ(gen_is_drive_path("c:"), 1);
  EXPECT_EQ(gen_is_drive_path("c:\\x"), 1);
  EXPECT_EQ(gen_is_drive_path("c\\:\\x"), 0);
  EXPECT_EQ(gen_is_drive_path("/x"), 0);
}

TEST(ViewDirect, FcloseAfterExitBegan) {
  auto r = vektest::run_in_child([] {
    FILE *f = tmpfile();
    // The flag is set in a child because it changes gen_fclose for the whole process: the call
    // reports 0 and leaves the stream open. The gen_fclose check after the child runs with the
    // parent's own flag.
    gen_exiting = 1;
    int rc = gen_fclose(f);
    // The stream was not closed: it can still be written.
    printf("%d %d", rc, fputs("x", f) >= 0 && fflush(f) == 0);
    fflush(stdout);
    _exit(0);
  });
  EXPECT_EQ(r.out, "0 1");
  EXPECT_EQ(gen_fclose(nullptr), 0);
  EXPECT_EQ(gen_link_stub(), -1);
  EXPECT_EQ(gen_access_direct(nullptr, 0), -1);
  gen_stat_t st;
  EXPECT_EQ(gen_fstat(-1, &st), -1);
}

}  // namespace
