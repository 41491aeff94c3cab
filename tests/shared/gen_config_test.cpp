// Install, configuration, target and user directories, configuration-file
// search orders, version text and sequence number on a temporary install
// tree.  Directory answers are cached for the process: each case runs in a
// child.
#include "gen_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "child.h"
#include "child_check.h"
#include "fs_test_util.h"
#include "gen_mem.h"
#include "gen_startup.h"
#include "gen_switch.h"

namespace {

using vektest::run_in_child;

using vektest::str;

// An install tree T in a scratch directory, with its T/bin.
struct Tree : fstest::ScratchDir {
  // Only T/bin is made here. Each case adds the directories that steer the lookups, and does so
  // before its child starts.
  Tree() { mkdirs("bin"); }
  std::string at(const std::string &rel) const { return *this / rel; }
  // The path reaches the shell unquoted, so names must hold no blanks or shell characters. The -p
  // makes missing parents, such as src for src/target.
  void mkdirs(const std::string &rel) const { system(("mkdir -p " + at(rel)).c_str()); }
  // The parent directory must already exist, since a stream creates none. The temporary stream
  // closes at the end of the statement, so the text is on disk before the next step.
  void file(const std::string &rel, const std::string &text) const {
    std::ofstream(at(rel)) << text;
  }
  // Start-up as the program T/bin/tool.
  void start() const {
    gen_switch_set_gsw_file("/nonexistent/none.gsw");
    // No case creates T/bin/tool: the directories follow from the name alone.
    gen_init_with_name(at("bin/tool").c_str(), 0, 0);
  }
};

TEST(Config, InstalledLayout) {
  Tree t;
  t.mkdirs("bin/target");
  t.mkdirs("bin/defaults");
  auto r = run_in_child([&] {
    t.start();
    CHILD_CHECK(str(gen_getinstalldir(4)) == t.at("bin"));
    CHILD_CHECK(str(gen_getinstalldir(2)) == t.at("bin"));
    CHILD_CHECK(str(gen_getsitedefaultconfigdir(4)) == t.at("bin/defaults"));
    CHILD_CHECK(str(gen_getdefaultsdir(2)) == t.at("bin/defaults"));
    // T/bin/config is not made in this tree, so the answer does not depend on the directory being
    // there.
    CHILD_CHECK(str(gen_getinstallconfigdir(4)) == t.at("bin/config"));
    CHILD_CHECK(str(gen_gettargetdir()) == t.at("bin/target"));
    CHILD_CHECK(str(gen_getexecdir()) == t.at("bin"));
    CHILD_CHECK(str(gen_getexecpath()) == t.at("bin/tool"));
    // The result is a new string that the caller frees with gen_hook_free. The named file need not
    // exist.
    char *p = gen_progdir_path("64_cpu_arm64.so");
    CHILD_CHECK(str(p) == t.at("bin/64_cpu_arm64.so"));
    gen_hook_free(p);
    // Unsupported types: NULL, one warning in total.
    CHILD_CHECK(gen_getinstalldir(1) == nullptr && gen_getinstalldir(5) == nullptr);
    CHILD_CHECK(gen_getsitedefaultconfigdir(0) == nullptr);
    CHILD_CHECK(gen_rtos_is_quarento() == 0);
    CHILD_CHECK(gen_set_installdir("/x") == 0);
    // There is no .comp_sequence in this tree. 149 is also what VersionTexts gets for "v50".
    CHILD_CHECK(gen_sequence_number() == 149);
    CHILD_CHECK(str(gen_host_platform()) == "win64" && gen_is_host64() == 1);
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string w = "gen_getinstalldir(): Unsupported install type";
  EXPECT_NE(r.err.find(w), std::string::npos) << r.err;
  // Equal first and last positions mean the text occurs once, although types 1 and 5 were both
  // refused.
  EXPECT_EQ(r.err.find(w), r.err.rfind(w)) << r.err;
  EXPECT_NE(r.err.find("gen_getsitedefaultconfigdir(): Unsupported install type"),
            std::string::npos);
}

TEST(Config, DevelopmentTreeAndRedirect) {
  Tree t;
  // With no target or defaults directory in T/bin, the answers come from T/src beside it.
  t.mkdirs("src/target");
  t.mkdirs("src/configuration");
  auto r = run_in_child([&] {
    t.start();
    // Only src/configuration exists. Its subdirectories defaults and vek_internal are named in the
    // answers without being there.
    CHILD_CHECK(str(gen_getsitedefaultconfigdir(4)) == t.at("src/configuration/defaults"));
    CHILD_CHECK(str(gen_getinstallconfigdir(4)) == t.at("src/configuration/vek_internal"));
    CHILD_CHECK(str(gen_getinstallconfigdir_ide()) == t.at("src/configuration/vek_internal"));
    CHILD_CHECK(str(gen_gettargetdir()) == t.at("src/target"));
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;

  Tree u;
  u.mkdirs("other/target");
  // The relative target is taken from T/bin, so "../other" gives T/other. The line end is dropped
  // and the ".." is folded away in the answer.
  u.file("bin/.redirect_host32", "../other\n");
  u.mkdirs("other/defaults");
  // The file is found through the redirected directory, and its 250 replaces the 149 seen in the
  // plain layout.
  u.file("other/defaults/.comp_sequence", "250\n");
  // A second child starts with nothing cached, so the first tree's answers cannot leak into this
  // one.
  r = run_in_child([&] {
    u.start();
    for (int type = 2; type <= 4; ++type) CHILD_CHECK(str(gen_getinstalldir(type)) == u.at("other"));
    CHILD_CHECK(str(gen_gettargetdir()) == u.at("other/target"));
    CHILD_CHECK(gen_sequence_number() == 250);
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(Config, UserDirectories) {
  Tree t;
  auto r = run_in_child([&] {
    t.start();
    // Set after start-up and still honoured, because the directory is worked out at the first
    // request.
    setenv("VEK_VAL_CFG_DIR", t.at("cfg").c_str(), 1);
    // A non-null start value proves that success writes NULL to the error pointer rather than
    // leaving it alone.
    char *err = reinterpret_cast<char *>(1);
    // T/cfg does not exist yet; asking with 1 creates it, as the stat below confirms.
    CHILD_CHECK(str(gen_getusercfgdir(1, &err)) == t.at("cfg"));
    CHILD_CHECK(err == nullptr);
    struct stat st;
    CHILD_CHECK(stat(t.at("cfg").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    CHILD_CHECK(str(gen_getusercfgdir_versioned(1, nullptr)) == t.at("cfg/v7"));
    CHILD_CHECK(stat(t.at("cfg/v7").c_str(), &st) == 0);

    // An empty value counts as not set, so the lookup moves on to the directories of the next two
    // variables.
    setenv("VEK_VAL_CFG_DIR", "", 1);
    setenv("XDG_CONFIG_HOME", t.at("xdg").c_str(), 1);
    setenv("HOME", t.at("home").c_str(), 1);
    // Without this the cached T/cfg would be returned and the new environment ignored.
    gen_config_reset();
    std::string u = str(gen_getusercfgdir(0, nullptr));
    // The size test comes first because size() - 4 would wrap around for a shorter string and make
    // substr throw.
    CHILD_CHECK(u.size() > 4 && u.substr(u.size() - 4) == "/VEK");

    // The parents are missing, so creation fails. The path is returned all the same, and the
    // reason arrives as a string the caller must free.
    gen_set_usercfgdir("/nonexistent/deep/cfg");
    CHILD_CHECK(str(gen_getusercfgdir(1, &err)) == "/nonexistent/deep/cfg");
    CHILD_CHECK(str(err) == "Couldn't create user config directory: /nonexistent/deep/cfg");
    gen_hook_free(err);
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(Config, ConfigurationFiles) {
  Tree t;
  t.mkdirs("d/override");
  t.mkdirs("bin/defaults");
  t.mkdirs("bin/config");
  t.file("d/override/tool.cfg", "x");
  t.file("d/vek.cfg", "x");
  t.file("bin/defaults/site.cfg", "x");
  t.file("bin/config/both.cfg", "x");
  t.file("bin/defaults/both.cfg", "x");
  auto r = run_in_child([&] {
    t.start();
    setenv("VEK_VAL_CFG_DIR", t.at("user").c_str(), 1);
    std::string d = t.at("d");
    // Copies the answer so that the allocated string can be freed before the comparison.
    auto cfg = [&](int fallback) {
      char *p = gen_config_file(d.c_str(), "tool", fallback, 1);
      std::string s = str(p);
      gen_hook_free(p);
      return s;
    };
    // Each unlink removes the current winner and so exposes the next choice: override/tool.cfg,
    // then vek.cfg. With neither left, fallback picks the name returned for a file that does not
    // exist: 1 gives tool.cfg, 0 gives vek.cfg.
    CHILD_CHECK(cfg(1) == t.at("d/override/tool.cfg"));
    unlink(t.at("d/override/tool.cfg").c_str());
    CHILD_CHECK(cfg(1) == t.at("d/vek.cfg"));
    unlink(t.at("d/vek.cfg").c_str());
    CHILD_CHECK(cfg(1) == t.at("d/tool.cfg"));
    CHILD_CHECK(cfg(0) == t.at("d/vek.cfg"));

    // The list of install types ends at the 0.
    const int types[] = {4, 0};
    auto find = [&](const char *name, int skip_user) {
      char *p = gen_find_config_file(types, skip_user, name, 4);
      std::string s = str(p);
      gen_hook_free(p);
      return s;
    };
    CHILD_CHECK(find("site.cfg", 0) == t.at("bin/defaults/site.cfg"));
    // both.cfg lies in config and in defaults, which shows the order: config wins. With skip_user
    // set, the next check gets the defaults copy, so that flag passes over config too.
    CHILD_CHECK(find("both.cfg", 0) == t.at("bin/config/both.cfg"));
    CHILD_CHECK(find("both.cfg", 1) == t.at("bin/defaults/both.cfg"));
    CHILD_CHECK(find("none.cfg", 0) == "<null>");
    // The user directory is made only now, so the lookups above had to pass it by. From here its
    // both.cfg comes before the installed ones.
    mkdir(t.at("user").c_str(), 0755);
    std::ofstream(t.at("user/both.cfg")) << "u";
    CHILD_CHECK(find("both.cfg", 0) == t.at("user/both.cfg"));
    // An absolute name is taken as it stands, but only if it is a file: the directory in the next
    // check gives NULL.
    CHILD_CHECK(find(t.at("bin/defaults/site.cfg").c_str(), 0) == t.at("bin/defaults/site.cfg"));
    CHILD_CHECK(find(t.at("bin/defaults").c_str(), 0) == "<null>");

    char *p = gen_find_config_file_in(types, d.c_str(), 1, "override", 4);
    CHILD_CHECK(p == nullptr);  // a directory is never a configuration file
    // The list of directories ends at the NULL.
    const char *first[] = {d.c_str(), nullptr};
    std::ofstream(t.at("d/ex.cfg")) << "x";
    p = gen_find_config_file_ex("ex.cfg", 4, 1, first, nullptr, nullptr);
    CHILD_CHECK(str(p) == t.at("d/ex.cfg"));
    gen_hook_free(p);
    p = gen_find_install_file(types, "defaults/site.cfg", 4);
    CHILD_CHECK(str(p) == t.at("bin/defaults/site.cfg"));
    gen_hook_free(p);
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(Config, VersionTexts) {
  struct Case {
    const char *text;
    const char *short_form;
    const char *long_form;
    int major;
  } cases[] = {
      {"Version 1.2 ", "V1.2", "Version 1.2 ", 1},
      {"Tool v3.1.4", "V3.1.4", "Tool v3.1.4", 3},
      {"   ", "V7.0", "Version 7.0", 7},
      {nullptr, "V7.0", "Version 7.0", 7},
      {"build 0.5", "V7.0", "build 0.5", 7},
      {"r 2.3.-1", "V2.3", "r 2.3.-1", 2},
  };
  // A leading number of 0 is no usable version: "build 0.5" keeps its long text but reports V7.0.
  // A negative third part is dropped, so "r 2.3.-1" becomes V2.3. Blank or NULL text falls back in
  // both forms.
  for (const Case &c : cases) {
    gen_set_build_version_text(c.text);
    EXPECT_EQ(str(gen_version_text(1)), c.short_form) << str(c.text);
    EXPECT_EQ(str(gen_version_text(0)), c.long_form) << str(c.text);
    EXPECT_EQ(gen_version_major(), c.major) << str(c.text);
  }
  gen_set_build_version_text("Tool v3.1.4");
  // The -1 values show that both numbers are really written.
  int minor = -1, patch = -1;
  EXPECT_EQ(gen_version_numbers(&minor, &patch), 3);
  EXPECT_EQ(minor, 1);
  EXPECT_EQ(patch, 4);
  EXPECT_EQ(gen_sequence_for_version("v50"), 149);
  EXPECT_EQ(gen_sequence_for_version("v54"), 219);
  // The lookup is case-sensitive. Unknown names and NULL give 1000000, above both known numbers
  // here.
  EXPECT_EQ(gen_sequence_for_version("V54"), 1000000);
  EXPECT_EQ(gen_sequence_for_version(nullptr), 1000000);
}

}  // namespace
