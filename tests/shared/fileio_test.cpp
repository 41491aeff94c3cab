// The file layer and file-system operations: temporary names and
// directories, iteration, tests, safe removal, moves, copies and the
// checked wrappers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "child.h"
#include "fs_test_util.h"
#include "gen_file.h"
#include "gen_fileio.h"
#include "gen_host.h"
#include "gen_mem.h"
#include "gen_path.h"

using fstest::exists;
using fstest::own;
using fstest::read_file;
using fstest::ScratchDir;
using fstest::sh;
using fstest::write_file;

namespace {

// Temporary-name tests change TMP and TEMP; each restores them.
class TmpEnv : public ::testing::Test {
 protected:
  // Clearing the variables alone is not enough: a directory chosen by an earlier test may be
  // remembered, so the reset comes after them. Tests that set TMP or TEMP do so after this point
  // and expect the next name to use the new values.
  void SetUp() override {
    unsetenv("TMP");
    unsetenv("TEMP");
    unsetenv("BUILDER_TEMPORARY_NAME");
    gen_tmpdir_reset();
  }
  void TearDown() override {
    unsetenv("TMP");
    unsetenv("TEMP");
    unsetenv("BUILDER_TEMPORARY_NAME");
    gen_tmpdir_reset();
  }
};

// Rebuilds the process part of a temporary name on its own, so the tests need not trust the code
// they check. Shifts 30, 25 down to 0 give seven base-32 digits with leading zeros kept: pid 1234
// is 1*1024 + 6*32 + 18, which gives "000016i". The top digit holds just the two highest bits of a
// 32-bit value.
std::string pid32() {
  const char digits[] = "0123456789abcdefghijklmnopqrstuv";
  unsigned pid = static_cast<unsigned>(getpid());
  std::string s;
  for (int shift = 30; shift >= 0; shift -= 5) s += digits[(pid >> shift) & 31];
  return s;
}

TEST_F(TmpEnv, NamesInTheArgumentDirectory) {
  ScratchDir d;
  std::string name = own(gen_tmpnam(d.path().c_str(), nullptr, ".o"));
  // Seven digits for the process, then one to four for the counter, which is not padded. The path
  // goes into the pattern unescaped; that works because a scratch path consists of slashes,
  // letters, digits and an underscore, none of them special in a regular expression.
  std::regex pattern(d.path() + "/vk_[0-9a-v]{7}[0-9a-v]{1,4}\\.o");
  EXPECT_TRUE(std::regex_match(name, pattern)) << name;
  // The offset of 4 steps over "/vk_" to reach the process digits.
  EXPECT_EQ(name.substr(d.path().size() + 4, 7), pid32());
  EXPECT_FALSE(exists(name));  // only the name is made
}

TEST_F(TmpEnv, TmpAndTempWinOverTheArgument) {
  ScratchDir t, a;
  setenv("TEMP", t.path().c_str(), 1);
  setenv("TMP", (t / "missing").c_str(), 1);  // unusable: TEMP is next
  std::string name = own(gen_tmpnam(a.path().c_str(), nullptr, "x"));
  // Searching backwards from position 0 can match nowhere but at the start, so a result of 0 means
  // "begins with". The argument directory exists and is usable, yet the name must lie in the TEMP
  // directory.
  EXPECT_EQ(name.rfind(t.path() + "/vk_", 0), 0u) << name;
  EXPECT_EQ(std::string(gen_tmpdir_default(nullptr)), t.path());
}

TEST_F(TmpEnv, CounterSkipsExistingNamesAndWraps) {
  ScratchDir d;
  // The counter is stepped before it is used, so 0x40 makes 0x41 the first try. In base 32 that is
  // 2*32 + 1, written "21", the name taken below.
  gen_tmpnam_set_counter(0x40);
  // The name for counter 0x41 exists, so the next try uses 0x42.
  std::string taken = d / ("vk_" + pid32() + "21.o");
  write_file(taken, "");
  // The suffix is passed as "o" without a dot and still comes out as ".o"; other tests pass ".o"
  // and get one dot as well.
  std::string name = own(gen_tmpnam(d.path().c_str(), nullptr, "o"));
  EXPECT_EQ(name, d / ("vk_" + pid32() + "22.o"));
  EXPECT_EQ(gen_tmpnam_counter(), 0x42);

  // From the 20-bit maximum the next value is 1, not 0, and it is written as the single digit "1".
  gen_tmpnam_set_counter(0xfffff);
  name = own(gen_tmpnam(d.path().c_str(), nullptr, "o"));
  EXPECT_EQ(name, d / ("vk_" + pid32() + "1.o"));
  EXPECT_EQ(gen_tmpnam_counter(), 1);

  // One step below the maximum: the next value, 0xfffff, is still used and gives four digits of
  // 31, "vvvv". This is the longest counter part, which is why the pattern in the first test
  // allows four digits.
  gen_tmpnam_set_counter(0xffffe);
  name = own(gen_tmpnam(d.path().c_str(), nullptr, "o"));
  EXPECT_EQ(name, d / ("vk_" + pid32() + "vvvv.o"));
}

TEST_F(TmpEnv, BuilderTemporaryName) {
  ScratchDir d;
  // The variable supplies the whole base name, with neither the "vk_" prefix nor the process
  // digits. It serves while that file does not exist.
  setenv("BUILDER_TEMPORARY_NAME", "out", 1);
  EXPECT_EQ(own(gen_tmpnam(d.path().c_str(), nullptr, ".o")), d / "out.o");
  write_file(d / "out.o", "");
  // Once out.o exists the name falls back to the counter alone: 4 steps to 5, giving "5.o", again
  // without prefix or process digits.
  gen_tmpnam_set_counter(4);
  EXPECT_EQ(own(gen_tmpnam(d.path().c_str(), nullptr, ".o")), d / "5.o");
}

TEST_F(TmpEnv, BufferFormsAndSecondNames) {
  ScratchDir d, alt;
  // A scratch path is 19 characters long, so no name can fit in 8 bytes. The sized form must
  // answer with NULL instead of a cut name.
  char small[8];
  EXPECT_EQ(gen_tmpnam_sized(d.path().c_str(), small, sizeof small, "o"), nullptr);
  char big[512];
  // Given a buffer, the function returns that same buffer, so the result must not go through
  // own(), which would free stack memory. A NULL buffer in the other tests yields an allocated
  // text that does need freeing.
  ASSERT_EQ(gen_tmpnam_sized(d.path().c_str(), big, sizeof big, "o"), big);
  EXPECT_EQ(std::string(big).rfind(d.path() + "/vk_", 0), 0u);

  char first[512];
  ASSERT_NE(gen_tmpnam_alt(d.path().c_str(), first, "a", alt.path().c_str(), "b"), nullptr);
  EXPECT_EQ(std::string(first).rfind(d.path() + "/vk_", 0), 0u);

  // The directory is taken from the text of the path; file.c itself is not created and need not
  // exist.
  std::string beside = own(gen_tmpnam_beside((d / "file.c").c_str(), "tmp"));
  EXPECT_EQ(beside.rfind(d.path() + "/vk_", 0), 0u) << beside;
}

TEST_F(TmpEnv, TempDirNames) {
  ScratchDir d;
  setenv("TMP", d.path().c_str(), 1);
  // The directory name carries the low 16 bits of the process number as four upper-case hex
  // digits. For pid 70000, which is 0x11170, the base is "vk1170".
  char hex[8];
  snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(getpid()) & 0xffff);
  std::string base = d / (std::string("vk") + hex);
  EXPECT_EQ(own(gen_tempdir_name(nullptr)), base + "aa");
  mkdir((base + "aa").c_str(), 0700);
  EXPECT_EQ(own(gen_tempdir_name(nullptr)), base + "ab");
  // The two final characters count through a to z and then 0 to 9, the last one fastest: after
  // "az" comes "a0", and after "a9" comes "ba". Creating "aa" again in this loop merely fails,
  // which does no harm.
  for (char c = 'a'; c <= 'z'; c++) mkdir((base + "a" + c).c_str(), 0700);
  EXPECT_EQ(own(gen_tempdir_name(nullptr)), base + "a0");
  for (char c = '0'; c <= '9'; c++) mkdir((base + "a" + c).c_str(), 0700);
  EXPECT_EQ(own(gen_tempdir_name(nullptr)), base + "ba");
  // Unlike gen_tempdir_name, this call also creates the directory. The returned text belongs to
  // the caller and is freed with the hook, while the directory itself stays.
  char *made = gen_mktempdir(nullptr, 0700);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(gen_isdir(made), 1);
  gen_hook_free(made);
}

TEST(FileIo, Mkstemp) {
  ScratchDir d;
  std::string t = d / "fileXXXXXX";
  // The template is overwritten in place, so it needs a writable copy with its own terminating
  // zero; the characters of t must not be changed through c_str().
  std::vector<char> tmpl(t.begin(), t.end());
  tmpl.push_back(0);
  int fd = gen_mkstemp(tmpl.data());
  ASSERT_GE(fd, 0);
  struct stat s;
  ASSERT_EQ(fstat(fd, &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0600u);
  std::string made(tmpl.data());
  EXPECT_NE(made.substr(made.size() - 6), "XXXXXX");
  EXPECT_TRUE(exists(made));  // the template now names the file created
  close(fd);
  // Without six X's at the end there is nothing to replace, and the call fails before any file is
  // made.
  char bad[] = "/tmp/noXs";
  EXPECT_EQ(gen_mkstemp(bad), -1);
  std::string t2 = d / "sXXXXXX";
  std::vector<char> tmpl2(t2.begin(), t2.end());
  tmpl2.push_back(0);
  FILE *f = gen_mkstemp_stream(tmpl2.data(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);

  // With a suffix kept after the X's.
  std::string t3 = d / "vk_XXXXXX.dnmtmp";
  std::vector<char> tmpl3(t3.begin(), t3.end());
  tmpl3.push_back(0);
  // The 7 is the length of ".dnmtmp". The X's are looked for just before that many final
  // characters, and the suffix must come through unchanged.
  FILE *g = gen_mkstemps_stream(tmpl3.data(), 7, "wb");
  ASSERT_NE(g, nullptr);
  fclose(g);
  std::string made3(tmpl3.data());
  EXPECT_EQ(made3.substr(made3.size() - 7), ".dnmtmp");
  EXPECT_EQ(made3.find("XXXXXX"), std::string::npos);
  ASSERT_EQ(stat(made3.c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0600u);
  char shortSuffix[] = "/tmp/aXXXXXbc";  // five X's before the suffix
  EXPECT_EQ(gen_mkstemps(shortSuffix, 2), -1);
  // The suffix length of 7 is more than the 6 characters present, so the position of the X's would
  // lie before the start of the text. The length has to be checked before it is subtracted.
  char tooLong[] = "XXXXXX";
  EXPECT_EQ(gen_mkstemps(tooLong, 7), -1);
}

TEST(FileIo, DirectoryIteration) {
  ScratchDir d;
  mkdir((d / "sub").c_str(), 0755);
  mkdir((d / "CVS").c_str(), 0755);
  write_file(d / "a.c", "");
  write_file(d / "b.h", "");
  gen_dir_iter it;
  ASSERT_EQ(gen_dir_open(&it, d.path().c_str()), 1);
  std::vector<std::string> names;
  while (const char *n = gen_dir_next(&it)) names.push_back(n);
  gen_dir_close(&it);
  // The system returns directory entries in no fixed order, so the names are sorted before
  // comparing. The sort goes by byte value, which puts "CVS" ahead of the lower-case names. The
  // dot entries are absent from this iteration.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"CVS", "a.c", "b.h", "sub"}));

  ASSERT_EQ(gen_dir_open(&it, d.path().c_str()), 1);
  // Options and filter are set after opening and before the first entry is read. With them CVS and
  // b.h drop out, while sub stays although it does not end in ".c": the suffix filter applies to
  // files, not to directories.
  gen_dir_set_options(&it, 0, 1, 1);
  gen_dir_set_filter(&it, 0, ".c");
  names.clear();
  while (const char *n = gen_dir_next(&it)) {
    names.push_back(n);
    // The path field holds the full path of the current entry, whereas the returned name is just
    // its last part.
    if (it.is_dir) {
      EXPECT_EQ(std::string(it.path), d / "sub");
    }
  }
  gen_dir_close(&it);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.c", "sub"}));

  char **list = nullptr;
  EXPECT_EQ(gen_dir_list(d.path().c_str(), &list), 6);  // dot entries included
  int n = 0;
  while (list[n]) n++;
  EXPECT_EQ(n, 6);
  // The list ends with a null pointer, but freeing it also takes the count, passed by address. The
  // cast is allowed because int and unsigned may alias each other.
  gen_strlist_free(&list, reinterpret_cast<unsigned *>(&n));

  EXPECT_EQ(gen_dir_open(&it, (d / "a.c").c_str()), 0);
  // A result of 1 means an existing directory with no entries. A missing directory gives 0, the
  // same as a full one, so 0 does not prove that there is something inside.
  EXPECT_EQ(gen_dir_is_empty(d.path().c_str()), 0);
  EXPECT_EQ(gen_dir_is_empty((d / "sub").c_str()), 1);
  EXPECT_EQ(gen_dir_is_empty((d / "none").c_str()), 0);

  write_file(d / "sub/deep.txt", "");
  // The last argument turns on the search in subdirectories; with 0 the deep file is not found.
  // The name is compared with single entry names, so "sub/deep.txt" matches nothing even though
  // that path exists.
  EXPECT_EQ(own(gen_find_file(d.path().c_str(), "deep.txt", 0, 1)), d / "sub/deep.txt");
  EXPECT_EQ(own(gen_find_file(d.path().c_str(), "deep.txt", 0, 0)), "<null>");
  EXPECT_EQ(own(gen_find_file(d.path().c_str(), "sub/deep.txt", 0, 1)), "<null>");
  EXPECT_EQ(gen_is_scratch_name("kzt.log"), 1);
  EXPECT_EQ(gen_is_scratch_name(".git"), 0);
}

TEST(FileIo, TestsAndAttributes) {
  ScratchDir d;
  std::string f = d / "f", g = d / "g";
  write_file(f, "1234");
  // The result has three values: 1 for a directory, 0 for something else that exists, and -1 for
  // the empty path. A plain truth test would take -1 for a directory.
  EXPECT_EQ(gen_isdir(""), -1);
  EXPECT_EQ(gen_isdir(f.c_str()), 0);
  EXPECT_EQ(gen_isdir((d.path() + "/").c_str()), 1);
  EXPECT_EQ(gen_isdir("/"), 1);
  EXPECT_EQ(gen_isdir_in(d.path().c_str(), "f"), 0);
  EXPECT_EQ(gen_exists(f.c_str()), 1);
  EXPECT_EQ(gen_exists(g.c_str()), 0);
  // Here 0 means a directory, 1 a file and -1 nothing found. The file f has no execute permission
  // and still gives 1, so this is a test of existence and kind, not of permission.
  EXPECT_EQ(gen_exec_exists(d.path().c_str()), 0);
  EXPECT_EQ(gen_exec_exists(f.c_str()), 1);
  EXPECT_EQ(gen_exec_exists(""), -1);
  write_file(d / "tool.exe", "");
  // A name without an extension is also tried with ".exe" added, so "tool" finds tool.exe.
  // "tool.sh" already has an extension and is not found.
  EXPECT_EQ(gen_exec_exists((d / "tool").c_str()), 1);
  EXPECT_EQ(gen_exec_exists((d / "tool.sh").c_str()), -1);

  symlink(f.c_str(), (d / "link").c_str());
  EXPECT_EQ(gen_islink((d / "link").c_str()), 1);
  EXPECT_EQ(gen_islink(f.c_str()), 0);
  char buf[256];
  // The result is the length of the target without the terminating zero. The text must be
  // terminated as well, which the system's readlink does not do by itself.
  EXPECT_EQ(gen_readlink((d / "link").c_str(), buf, sizeof buf), static_cast<int>(f.size()));
  EXPECT_EQ(std::string(buf), f);

  EXPECT_EQ(gen_file_size(f.c_str()), 4);
  EXPECT_EQ(gen_file_size(g.c_str()), -1);
  EXPECT_EQ(gen_file_size32(f.c_str()), 4);

  write_file(g, "x");
  // The second number is the modification time, so f is at 2000 and g at 3000. Setting both
  // explicitly avoids depending on the clock and its resolution.
  gen_set_times(f.c_str(), 1000, 2000, 0);
  gen_set_times(g.c_str(), 1000, 3000, 0);
  EXPECT_EQ(gen_newer_file(g.c_str(), f.c_str()), 1);
  EXPECT_EQ(gen_newer_file(f.c_str(), g.c_str()), 0);
  // The missing file matters by position: a missing first file gives -1, while a missing second
  // file makes the first one newer.
  EXPECT_EQ(gen_newer_file((d / "none").c_str(), f.c_str()), -1);
  EXPECT_EQ(gen_newer_file(f.c_str(), (d / "none").c_str()), 1);
  EXPECT_EQ(gen_newer_than(g.c_str(), 2999), 1);
  EXPECT_EQ(gen_copy_times(g.c_str(), f.c_str()), 0);
  gen_stat_t st;
  ASSERT_EQ(gen_stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.mtime, 3000);
  EXPECT_EQ(st.size, 4);
  struct stat raw;
  stat(f.c_str(), &raw);
  EXPECT_EQ(st.ino, static_cast<uint64_t>(raw.st_ino));

  EXPECT_EQ(gen_samefile(f.c_str(), (d / "link").c_str()), 0);  // base names differ
  EXPECT_EQ(gen_samefile_full(f.c_str(), (d / "link").c_str()), 1);
  // The full comparison sees through links and different spellings of one path. For paths that do
  // not exist it compares the text, ignoring a final slash, and two null paths count as the same.
  EXPECT_EQ(gen_samefile_full(f.c_str(), (d.path() + "/./f").c_str()), 1);
  EXPECT_EQ(gen_samefile_full(f.c_str(), g.c_str()), 0);
  EXPECT_EQ(gen_samefile_full(nullptr, nullptr), 1);
  EXPECT_EQ(gen_samefile_full("/x/none/A", "/x/none/A/"), 1);

  chmod(f.c_str(), 0640);
  // The mode is both returned and stored through the pointer, which may be null. For a missing
  // file the two differ: 0 is returned, but the cell receives the default 0664.
  int cell = 0;
  EXPECT_EQ(gen_getmode(f.c_str(), &cell), 0640);
  EXPECT_EQ(cell, 0640);
  cell = 0;
  EXPECT_EQ(gen_getmode((d / "none").c_str(), &cell), 0);
  EXPECT_EQ(cell, 0664);
  // The functions that change write permission return the mode from before the change, so each
  // call reports what the previous one left. The chain runs 0640, 0440, 0660, 0770.
  EXPECT_EQ(gen_chmod_nowrite(f.c_str(), 0), 0640);
  EXPECT_EQ(gen_getmode(f.c_str(), nullptr), 0440);
  EXPECT_EQ(gen_chmod_rw(f.c_str(), 0), 0440);
  EXPECT_EQ(gen_getmode(f.c_str(), nullptr), 0660);
  gen_chmod_exec(f.c_str());
  EXPECT_EQ(gen_getmode(f.c_str(), nullptr), 0770);
  // The new mode is built from the argument, not from the file's current 0770. 0466 gains write
  // permission for the owner and loses it for group and others, which makes 0644.
  gen_chmod_owner_write(f.c_str(), 0466);
  EXPECT_EQ(gen_getmode(f.c_str(), nullptr), 0644);
  EXPECT_EQ(gen_copy_mode(g.c_str(), f.c_str()), 0644);
  EXPECT_EQ(gen_getmode(g.c_str(), nullptr), 0644);
}

TEST(FileIo, CompareFilesAgreesWithCmp) {
  ScratchDir d;
  std::string a = d / "a", b = d / "b", c = d / "c";
  std::string data(20000, 'z');
  write_file(a, data);
  write_file(b, data);
  std::string other = data;
  // The difference sits in the very last of 20000 bytes, so a comparison that stops early or skips
  // a final partial block would wrongly report equal files.
  other.back() = 'y';
  write_file(c, other);
  // Reduces the result of cmp to 0 for equal and 1 for anything else, the same two values
  // gen_compare_files gives for readable files.
  auto cmp = [&](const std::string &x, const std::string &y) {
    return system(("cmp -s '" + x + "' '" + y + "'").c_str()) == 0 ? 0 : 1;
  };
  EXPECT_EQ(gen_compare_files(a.c_str(), b.c_str()), 0);
  EXPECT_EQ(gen_compare_files(a.c_str(), b.c_str()), cmp(a, b));
  EXPECT_EQ(gen_compare_files(a.c_str(), c.c_str()), 1);
  EXPECT_EQ(gen_compare_files(a.c_str(), c.c_str()), cmp(a, c));
  write_file(c, "short");
  EXPECT_EQ(gen_compare_files(a.c_str(), c.c_str()), 1);
  // Runs in a child so that the message on standard error can be captured. The output is flushed
  // explicitly, so that it does not depend on how the child ends.
  auto r = vektest::run_in_child([&] {
    printf("%d", gen_compare_files(a.c_str(), (d / "missing").c_str()));
    fflush(stdout);
  });
  EXPECT_EQ(r.out, "-1");
  EXPECT_NE(r.err.find("error: Could not open file: " + d / "missing"), std::string::npos);
}

TEST(FileIo, MakeDirectories) {
  ScratchDir d;
  // An existing directory counts as success, but an existing file of that name does not.
  EXPECT_EQ(gen_mkdir(d.path().c_str(), 0755), 0);
  write_file(d / "file", "");
  EXPECT_EQ(gen_mkdir((d / "file").c_str(), 0755), -1);
  // The two recursive forms report success in opposite ways: gen_mkdir_all returns 1 for success
  // and 0 for failure, gen_mkdir_p returns 0 for success. The latter also accepts a trailing
  // slash.
  EXPECT_EQ(gen_mkdir_all((d / "x/y/z").c_str(), 0755), 1);
  EXPECT_EQ(gen_isdir((d / "x/y/z").c_str()), 1);
  EXPECT_EQ(gen_mkdir_all((d / "file/q").c_str(), 0755), 0);
  EXPECT_EQ(gen_mkdir_p((d / "p/q/r/").c_str(), 0755), 0);
  EXPECT_EQ(gen_isdir((d / "p/q/r").c_str()), 1);
}

TEST(FileIo, SafeRemoval) {
  // The second directory stands for data beyond the tree. A link inside the tree points to it, and
  // removal must delete that link without following it. The tree also holds a read-only file and a
  // hidden directory, neither of which may stop the removal.
  ScratchDir d, outside;
  write_file(outside / "keep.txt", "precious");
  mkdir((d / "tree").c_str(), 0755);
  mkdir((d / "tree/sub").c_str(), 0755);
  mkdir((d / "tree/.svn").c_str(), 0755);
  write_file(d / "tree/sub/f", "x");
  write_file(d / "tree/ro", "x");
  chmod((d / "tree/ro").c_str(), 0444);
  symlink(outside.path().c_str(), (d / "tree/sub/out").c_str());
  EXPECT_EQ(gen_remove_tree((d / "tree").c_str(), 1), 0);
  EXPECT_FALSE(exists(d / "tree"));
  EXPECT_EQ(read_file(outside / "keep.txt"), "precious");

  // A tree named through a link: only the link goes.
  symlink(outside.path().c_str(), (d / "alias").c_str());
  EXPECT_EQ(gen_remove_tree((d / "alias").c_str(), 1), 0);
  EXPECT_FALSE(exists(d / "alias"));
  EXPECT_EQ(read_file(outside / "keep.txt"), "precious");

  mkdir((d / "files").c_str(), 0755);
  mkdir((d / "files/dir").c_str(), 0755);
  for (const char *n : {"a.o", "b.o", "c.c", "d.h", "e.x"}) write_file(d / "files/" + n, n);
  std::string k1 = d / "files/a.o", k2 = d / "files/c.c", k3 = d / "files/d.h";
  // The files to keep are given as full paths, at most three here. Everything removed in this
  // group is a plain file: the subdirectory survives this call, the one by extension and the one
  // for all files.
  EXPECT_EQ(gen_remove_files_except((d / "files").c_str(), k1.c_str(), k2.c_str(), k3.c_str()), 0);
  EXPECT_TRUE(exists(k1) && exists(k2) && exists(k3));
  EXPECT_FALSE(exists(d / "files/b.o") || exists(d / "files/e.x"));
  EXPECT_TRUE(exists(d / "files/dir"));
  EXPECT_EQ(gen_remove_files_ext((d / "files").c_str(), "o"), 0);
  EXPECT_FALSE(exists(k1));
  EXPECT_EQ(gen_remove_files((d / "files").c_str()), 0);
  EXPECT_FALSE(exists(k2) || exists(k3));
  EXPECT_TRUE(exists(d / "files/dir"));

  // Single removal refuses a directory, even an empty one, but a read-only file is removed.
  EXPECT_EQ(gen_remove((d / "files/dir").c_str()), -1);
  write_file(d / "ro", "x");
  chmod((d / "ro").c_str(), 0444);
  EXPECT_EQ(gen_remove((d / "ro").c_str()), 0);
}

TEST(FileIo, RenameNeverLosesTheDestination) {
  ScratchDir d;
  write_file(d / "dst", "old");
  // The missing source must be noticed before anything happens to the destination, whose old
  // contents are checked next.
  EXPECT_EQ(gen_rename((d / "missing").c_str(), (d / "dst").c_str()), -1);
  EXPECT_EQ(read_file(d / "dst"), "old");
  write_file(d / "src", "new");
  chmod((d / "dst").c_str(), 0444);
  EXPECT_EQ(gen_rename((d / "src").c_str(), (d / "dst").c_str()), 0);
  EXPECT_EQ(read_file(d / "dst"), "new");
  EXPECT_FALSE(exists(d / "src"));
  mkdir((d / "dir").c_str(), 0755);
  // Directories are refused on both sides. The second case is stricter than the system's rename,
  // which would move the directory.
  EXPECT_EQ(gen_rename((d / "dst").c_str(), (d / "dir").c_str()), -1);
  EXPECT_EQ(gen_rename((d / "dir").c_str(), (d / "x").c_str()), -1);
  EXPECT_EQ(gen_rename("", (d / "x").c_str()), -1);
  EXPECT_EQ(gen_rename_transacted((d / "dst").c_str(), (d / "t").c_str()), 0);

  // Moves into another file system fall back to a copy (/dev/shm when present).
  if (access("/dev/shm", W_OK) == 0) {
    // The process number keeps test runs at the same time apart. This file lies outside the
    // scratch directory, so it has to be deleted by hand below.
    std::string far = "/dev/shm/vektest_move_" + std::to_string(getpid());
    EXPECT_EQ(gen_move_file((d / "t").c_str(), far.c_str()), 0);
    EXPECT_EQ(read_file(far), "new");
    EXPECT_FALSE(exists(d / "t"));
    unlink(far.c_str());
  }
  mkdir((d / "to").c_str(), 0755);
  write_file(d / "m1.o", "1");
  write_file(d / "m2.c", "2");
  EXPECT_EQ(gen_move_files(d.path().c_str(), (d / "to").c_str(), "o"), 0);
  EXPECT_TRUE(exists(d / "to/m1.o"));
  EXPECT_TRUE(exists(d / "m2.c"));
  // "*" stands for any extension. The source also contains directories, among them the destination
  // itself, and the call must still return 0.
  EXPECT_EQ(gen_move_files(d.path().c_str(), (d / "to").c_str(), "*"), 0);
  EXPECT_TRUE(exists(d / "to/m2.c"));
}

TEST(FileIo, Copies) {
  ScratchDir d;
  std::string src = d / "src";
  std::string data;
  // The period of 251 is a prime number, so the pattern does not line up with buffers whose size
  // is a power of two, and a repeated or swapped block shows up. The data also contains zero bytes
  // and bytes above 127.
  for (int i = 0; i < 30000; i++) data += static_cast<char>(i % 251);
  write_file(src, data);
  chmod(src.c_str(), 0750);
  EXPECT_EQ(gen_copy_file(src.c_str(), (d / "c1").c_str()), 0);
  EXPECT_EQ(system(("cmp -s '" + src + "' '" + d / "c1" + "'").c_str()), 0);
  EXPECT_EQ(gen_getmode((d / "c1").c_str(), nullptr), 0750);
  EXPECT_EQ(gen_copy_file((d / "none").c_str(), (d / "c2").c_str()), -1);
  EXPECT_EQ(gen_copy_file_raw(src.c_str(), (d / "c3").c_str()), 0);
  EXPECT_EQ(read_file(d / "c3"), data);
  EXPECT_EQ(gen_copy_file_mode(src.c_str(), (d / "c4").c_str()), 0);
  EXPECT_EQ(gen_getmode((d / "c4").c_str(), nullptr), 0750);
  write_file(d / "c5", "old");
  chmod((d / "c5").c_str(), 0444);
  EXPECT_EQ(gen_copy_file_replace(src.c_str(), (d / "c5").c_str()), 0);
  EXPECT_EQ(read_file(d / "c5"), data);
  // Cleared first, so that ENOENT can only come from this call and not from an earlier failure.
  errno = 0;
  EXPECT_EQ(gen_copy_file_replace((d / "none").c_str(), (d / "c6").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);

  // A source that cannot be read (a directory) is a failure, and the
  // destination does not stay behind.
  EXPECT_EQ(gen_copy_file(d.path().c_str(), (d / "c7").c_str()), -1);
  EXPECT_FALSE(exists(d / "c7"));
  EXPECT_EQ(gen_copy_file_raw(d.path().c_str(), (d / "c8").c_str()), -1);
  EXPECT_FALSE(exists(d / "c8"));
  // A destination that cannot take the data: the copy fails, and a device
  // named as the destination is not removed.
  struct stat full;
  // Writes to this device fail as if the disk were full. Buffered output may show such an error as
  // late as the flush or close, so those results count too. The device check comes first because
  // an ordinary file of this name would accept the data.
  if (stat("/dev/full", &full) == 0 && S_ISCHR(full.st_mode)) {
    EXPECT_EQ(gen_copy_file_raw(src.c_str(), "/dev/full"), -1);
    EXPECT_EQ(gen_copy_file(src.c_str(), "/dev/full"), -1);
    EXPECT_EQ(gen_copy_file_replace(src.c_str(), "/dev/full"), -1);
    ASSERT_EQ(stat("/dev/full", &full), 0);
    EXPECT_TRUE(S_ISCHR(full.st_mode));
  }
}

TEST(FileIo, Touch) {
  ScratchDir d;
  std::string p = d / "t";
  EXPECT_EQ(gen_touch(p.c_str()), 0);
  EXPECT_TRUE(exists(p));
  // Puts the file far in the past, so the second touch has to move the time forward and cannot
  // pass on the time from its creation.
  gen_set_times(p.c_str(), 100, 100, 0);
  EXPECT_EQ(gen_touch(p.c_str()), 0);
  EXPECT_EQ(gen_newer_than(p.c_str(), 1000), 1);
  EXPECT_EQ(gen_touch((d / "no/such").c_str()), -1);
}

TEST(FileIo, SafeOpenOfADirectoryIsFatal) {
  ScratchDir d;
  // The call ends the process, so it needs a child. Opening a directory with "r" succeeds in the C
  // library; the refusal with EISDIR therefore depends on a separate check of what was opened.
  auto r = vektest::run_in_child([&] { gen_safe_fopen(d.path().c_str(), "listing", "r"); });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("fatal: Unable to open listing '" + d.path() + "' for input: " +
                       strerror(EISDIR)),
            std::string::npos)
      << r.err;
  // Without a label the message names just the path, with no quotes around it.
  auto w = vektest::run_in_child([&] { gen_safe_fopen((d / "no/x").c_str(), nullptr, "wb"); });
  EXPECT_EQ(w.exit_code, 1);
  EXPECT_NE(w.err.find("Unable to open " + d / "no/x" + " for output: "), std::string::npos);

  write_file(d / "a", "abc");
  FILE *f = gen_safe_fopen((d / "a").c_str(), nullptr, "a");
  ASSERT_NE(f, nullptr);
  // C leaves open whether a stream opened for appending first reports 0 or the end of the file.
  // Here it must be the end, 3 after "abc".
  EXPECT_EQ(gen_ftell64(f), 3);
  EXPECT_EQ(gen_safe_fwrite("a", "de", 1, 2, f), 2);
  EXPECT_EQ(gen_safe_fclose("a", "file", f), 0);
  EXPECT_EQ(read_file(d / "a"), "abcde");
}

TEST(FileIo, CheckedStreamWrappers) {
  ScratchDir d;
  write_file(d / "r", "xyz");
  auto r = vektest::run_in_child([&] {
    FILE *f = fopen((d / "r").c_str(), "rb");
    char buf[8];
    printf("%lld,", static_cast<long long>(gen_safe_fread("r", buf, 1, 3, f)));
    // The file has 3 bytes, so the second read meets its end and returns 0. That is kept apart
    // from -1, which stands for a null buffer here and for a null stream in the close below.
    printf("%lld,", static_cast<long long>(gen_safe_fread("r", buf, 1, 3, f)));
    printf("%lld,", static_cast<long long>(gen_safe_fread("r", nullptr, 1, 3, f)));
    printf("%lld", static_cast<long long>(gen_safe_fread64(nullptr, nullptr, 1, 3, f)));
    fflush(stdout);
    printf(",%d", gen_safe_fclose("r", nullptr, nullptr));
    fflush(stdout);
    fclose(f);
  });
  // All five values arrive, so a message marked "fatal" from the read wrapper does not end the
  // process, unlike those from gen_safe_fopen and the seeks.
  EXPECT_EQ(r.out, "3,0,-1,-1,-1");
  EXPECT_NE(r.err.find("fatal: Error reading from 'r'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("error: internal: null buffer passed to gen_safe_fread\n"),
            std::string::npos);
  EXPECT_NE(r.err.find("internal: null buffer passed to gen_safe_fread64"), std::string::npos);
  EXPECT_NE(r.err.find("error: Attempt to close NULL file r"), std::string::npos);

  auto s = vektest::run_in_child([&] {
    FILE *f = fopen((d / "r").c_str(), "rb");
    // A seek before the start fails and ends the child. This form prints the offset as unsigned
    // 64-bit hex, where -5 is 2^64 - 5; gen_safe_fseek prints it in decimal and says "file" when
    // the name is null.
    gen_safe_fseek64("r", f, -5, SEEK_SET);
  });
  EXPECT_EQ(s.exit_code, 1);
  EXPECT_NE(s.err.find("seek failed to 0xfffffffffffffffb in 'r'"), std::string::npos) << s.err;
  auto t = vektest::run_in_child([&] {
    FILE *f = fopen((d / "r").c_str(), "rb");
    gen_safe_fseek(nullptr, f, -5, SEEK_SET);
  });
  EXPECT_EQ(t.exit_code, 1);
  EXPECT_NE(t.err.find("seek failed to -5 in file"), std::string::npos) << t.err;
}

TEST(FileIo, ReadWriteCountRange) {
  auto r = vektest::run_in_child([] {
    int p[2];
    if (pipe(p) != 0) return;
    char buf[4] = {'a', 'b', 'c', 'd'};
    // 2^32 + 2: only the low 32 bits (2 bytes) are used.
    long long w = gen_write(p[1], buf, (1ull << 32) + 2);
    // The pipe holds just the two bytes written, so the read returns at once although the write
    // end is still open. Using the full count would run far past the 4-byte buffer.
    long long n = gen_read(p[0], buf, (1ull << 32) + 2);
    printf("%lld %lld", w, n);
    fflush(stdout);
  });
  EXPECT_EQ(r.out, "2 2");
  EXPECT_NE(r.err.find("gen_write(): count exceeds unsigned 32-bit range"), std::string::npos);
  EXPECT_NE(r.err.find("gen_read(): count exceeds unsigned 32-bit range"), std::string::npos);
}

TEST(FileIo, StatOfAFifoDoesNotHang) {
  ScratchDir d;
  // Opening a FIFO for reading waits until a writer appears, and there is none. The status
  // therefore has to be obtained without such an open, or the test would never finish.
  ASSERT_EQ(mkfifo((d / "p").c_str(), 0600), 0);
  gen_stat_t st;
  EXPECT_EQ(gen_stat((d / "p").c_str(), &st), 0);
  EXPECT_EQ(st.size, 0);
  EXPECT_EQ(gen_isdir((d / "p").c_str()), 0);
}

// Opening only a regular file for reading: a FIFO without a writer, a
// device and a directory are refused at once with their kind; a symbolic
// link to a regular file opens it.
TEST(FileIo, OpenRegularRefusesOtherKindsWithoutWaiting) {
  ScratchDir d;
  write_file(d / "f", "data");
  ASSERT_EQ(mkfifo((d / "p").c_str(), 0600), 0);
  ASSERT_EQ(symlink((d / "f").c_str(), (d / "l").c_str()), 0);
  const struct {
    std::string path;
    const char *kind;  // NULL: opens
    int err;
  } cases[] = {
      {d / "p", "a FIFO", EINVAL},
      {d.path(), "a directory", EISDIR},
      {"/dev/null", "a character device", EINVAL},
      {d / "l", nullptr, 0},
      {d / "f", nullptr, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    // Starts at 1, which is neither the 0 expected for an absent file nor the mode of a known
    // kind, so a call that forgets to store the mode is noticed.
    uint32_t mode = 1;
    errno = 0;
    FILE *f = gen_fopen_regular(c.path.c_str(), &mode);
    if (c.kind == nullptr) {
      ASSERT_NE(f, nullptr);
      EXPECT_STREQ(gen_file_kind_name(mode), "a regular file");
      EXPECT_NE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC, 0);
      // Non-blocking mode is one way to avoid waiting on a FIFO, but it must not remain on the
      // stream given to the caller.
      EXPECT_EQ(fcntl(fileno(f), F_GETFL) & O_NONBLOCK, 0);
      // The zeroed buffer is larger than the file, so the 4 bytes read are followed by a zero and
      // can be compared as text.
      char buf[8] = {};
      EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 4u);
      EXPECT_STREQ(buf, "data");
      std::fclose(f);
    } else {
      EXPECT_EQ(f, nullptr);
      EXPECT_STREQ(gen_file_kind_name(mode), c.kind);
      EXPECT_EQ(errno, c.err);
    }
  }
  uint32_t mode = 1;
  EXPECT_EQ(gen_fopen_regular((d / "absent").c_str(), &mode), nullptr);
  EXPECT_EQ(errno, ENOENT);
  // With nothing to describe, the mode is set to 0 instead of being left alone; errno tells why.
  EXPECT_EQ(mode, 0u);
}

TEST(FileIo, SeeksAndDescriptors) {
  ScratchDir d;
  write_file(d / "s", "0123456789");
  int fd = gen_open((d / "s").c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(gen_lseek64(fd, 4, SEEK_SET), 4);
  gen_stat_t st;
  EXPECT_EQ(gen_fstat64(fd, &st), 0);
  EXPECT_EQ(st.size, 10);
  close(fd);
  FILE *f = gen_fopen((d / "s").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_NE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC, 0);  // not inherited by children
  EXPECT_EQ(gen_fseek64(f, 7, SEEK_SET), 0);
  EXPECT_EQ(gen_ftell64(f), 7);
  // Reopening closes the old file and reuses the stream, so f must not be closed separately. The
  // position goes back from 7 to 0.
  FILE *g = gen_freopen((d / "s").c_str(), "rb", f);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(gen_ftell64(g), 0);
  fclose(g);
  int c = gen_creat((d / "new").c_str(), 0600);
  ASSERT_GE(c, 0);
  close(c);
  EXPECT_TRUE(exists(d / "new"));
  EXPECT_EQ(gen_open_direct(nullptr, O_RDONLY, 0), -1);
  EXPECT_EQ(gen_fopen_direct(nullptr, "r"), nullptr);
}

}  // namespace
