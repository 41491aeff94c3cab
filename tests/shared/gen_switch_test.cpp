// Feature switches.  Switch state is process-wide and initialised once, so
// every case runs in a child process of its own.
#include "gen_switch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "child.h"
#include "child_check.h"
#include "gen_mem.h"
#include "trace_capture.h"

extern "C" {
// The linker defines these bounds for a section whose name is a valid C identifier. Being weak,
// they resolve to null instead of failing the link when no such section exists.
extern GSwitch __start_gswitch[] __attribute__((weak, visibility("hidden")));
extern GSwitch __stop_gswitch[] __attribute__((weak, visibility("hidden")));
}

namespace {

using vektest::run_in_child;

// Returns the path of a new temporary file; the caller unlinks it. mkstemp replaces the X
// characters in tmpl itself, which is why tmpl must be a writable array and can be returned as the
// path.
std::string write_gsw(const std::string &content) {
  char tmpl[] = "/tmp/h8gswXXXXXX";
  int fd = mkstemp(tmpl);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, content.data(), content.size()), (ssize_t)content.size());
  close(fd);
  return tmpl;
}

bool contains(const std::string &s, const std::string &part) {
  return s.find(part) != std::string::npos;
}

TEST(GSwitch, GswFileLines) {
  // Lines apply in order, so the row with 0, 1, 0 ends at 0, and names match in any letter case. A
  // malformed line is dropped whole: "FixHostBt 0 # note" leaves the switch on, because a comment
  // needs a line of its own. Setting the value a switch already has does not change its source, so
  // "FixHostBt 1" still reports Compiled In.
  struct Case {
    const char *content;
    int value;
    const char *source;
    const char *warning;  // expected on stderr, or NULL for none
  } cases[] = {
      {"FixHostBt 0\n", 0, "GSW File", nullptr},
      {"FixHostBt 1\n", 1, "Compiled In", nullptr},
      {"FixHostBt 0\r\n", 0, "GSW File", nullptr},
      {"  # comment\n\nfixhostbt\t0\nFixHostBt 1\nFixHostBt 0", 0, "GSW File", nullptr},
      {"FixHostBt 0 # note\n", 1, "Compiled In",
       "Trailing garbage after switch on line 1 for switch FixHostBt"},
      {"FixHostBt=0\n", 1, "Compiled In", "Invalid switch format on line 1: FixHostBt=0"},
      {"\nFixHostBt 2\n", 1, "Compiled In",
       "Invalid switch value 2 on line 2 for switch FixHostBt"},
      {"FixHostBt on\n", 1, "Compiled In",
       "Invalid switch value format on line 1 for switch FixHostBt"},
      {"NoSuchSwitch 1\n", 1, "Compiled In",
       "Unknown switch specified in .gsw file: NoSuchSwitch"},
  };
  for (const Case &c : cases) {
    std::string path = write_gsw(c.content);
    auto r = run_in_child([&] {
      // A value inherited from the environment would count as a source of its own and spoil the
      // expected one.
      unsetenv("VEK_GSW_FixHostBt");
      // Must come before gen_switch_init, which emits the records checked below.
      vektest::capture_trace();
      gen_switch_set_gsw_file(path.c_str());
      int argc = 1;
      char a0[] = "prog";
      char *argv[] = {a0, nullptr};
      gen_switch_init(&argc, argv);
      CHILD_CHECK(GEN_SWITCH_ON(FixHostBt) == c.value);
      CHILD_CHECK(std::string(gen_switch_source_name(GSW_FixHostBt())) == c.source);
      // No change, no trace record from the file.
      if (c.value == 1)
        CHILD_CHECK(!vektest::traced("GSWITCH|FixHostBt on: GSW File"));
      // The compiled-in state is traced before the file is applied, so this record is present even
      // in rows where the file turns the switch off.
      CHILD_CHECK(vektest::traced("GSWITCH|FixHostBt on: Compiled In"));
    });
    // The child opens the file by its path, so it can be removed only once the child has finished.
    unlink(path.c_str());
    EXPECT_EQ(r.exit_code, 0) << c.content << r.err;
    // A row without a warning demands an empty stderr, so an unexpected message fails the test
    // too.
    if (c.warning != nullptr)
      EXPECT_TRUE(contains(r.err, c.warning)) << c.content << ": " << r.err;
    else
      EXPECT_EQ(r.err, "") << c.content;
  }
}

TEST(GSwitch, SourcesInOrder) {
  // Each later source overrides the earlier ones: environment, then .gsw file, then command line.
  // In the third row the variable says 0 and the file says 1, so the result is 1 from the file.
  // The variable's text has to match exactly, as "00" is ignored. The -VEKArg form sets the switch
  // like the plain form but reports a source name of its own.
  struct Case {
    const char *env;  // VEK_GSW_FixHostBt, or NULL
    const char *gsw;
    const char *arg;  // a switch argument, or NULL
    int value;
    const char *source;
  } cases[] = {
      {"0", "", nullptr, 0, "Environment Variable"},
      {"00", "", nullptr, 1, "Compiled In"},
      {"0", "FixHostBt 1\n", nullptr, 1, "GSW File"},
      {nullptr, "FixHostBt 0\n", "-VEKXFixHostBt", 1, "Command Line"},
      {nullptr, "", "-VEKArgZFixHostBt", 0, "Command Line Arg"},
  };
  for (const Case &c : cases) {
    std::string path = write_gsw(c.gsw);
    auto r = run_in_child([&] {
      if (c.env != nullptr)
        setenv("VEK_GSW_FixHostBt", c.env, 1);
      else
        unsetenv("VEK_GSW_FixHostBt");
      gen_switch_set_gsw_file(path.c_str());
      char a0[] = "prog";
      // Without a switch argument this entry is already the terminating null, so the check after
      // initialisation holds for both kinds of row.
      char *argv[] = {a0, const_cast<char *>(c.arg), nullptr};
      int argc = c.arg != nullptr ? 2 : 1;
      gen_switch_init(&argc, argv);
      CHILD_CHECK(argc == 1 && argv[1] == nullptr);
      CHILD_CHECK(GEN_SWITCH_ON(FixHostBt) == c.value);
      CHILD_CHECK(std::string(gen_switch_source_name(GSW_FixHostBt())) == c.source);
      // Run-time setting wins over everything and is traced.
      vektest::capture_trace();
      // The opposite of the current value makes every row a real change. A row that ended at 1 is
      // therefore traced as off, and a row that ended at 0 as on.
      GEN_SWITCH_SET(FixHostBt, !c.value);
      CHILD_CHECK(std::string(gen_switch_source_name(GSW_FixHostBt())) == "Runtime");
      CHILD_CHECK(vektest::trace_count(c.value ? "GSWITCH|FixHostBt off: Runtime"
                                               : "GSWITCH|FixHostBt on: Runtime") == 1);
    });
    unlink(path.c_str());
    EXPECT_EQ(r.exit_code, 0) << (c.env ? c.env : "-") << " " << c.gsw << r.err;
    // The warning appears because GEN_SWITCH_ON read the switch before GEN_SWITCH_SET changed it.
    EXPECT_TRUE(contains(r.err, "Changing switch FixHostBt which has been used in the past."))
        << r.err;
  }
}

TEST(GSwitch, ArgumentsAreRemovedAndRecorded) {
  auto r = run_in_child([] {
    unsetenv("VEK_GSW_FixHostBt");
    gen_switch_set_gsw_file("/nonexistent/none.gsw");
    // Four of the eight entries are removed: both -VEK forms of NoSuchSwitch, the FixHostBt switch
    // and the bare -VEKX. Scanning stops at "--", which stays in the vector together with
    // everything after it.
    const char *in[] = {"prog",         "-VEKZFixHostBt", "x",  "-VEKArgXNoSuchSwitch",
                        "-VEKXNoSuchSwitch", "-VEKX",      "--", "-VEKXSampleGSwitch"};
    // Eight arguments and the terminating null.
    char *argv[9];
    for (int i = 0; i < 8; ++i) argv[i] = const_cast<char *>(in[i]);
    argv[8] = nullptr;
    int argc = 8;
    gen_switch_init(&argc, argv);
    CHILD_CHECK(argc == 4);
    CHILD_CHECK(std::string(argv[0]) == "prog" && std::string(argv[1]) == "x");
    CHILD_CHECK(std::string(argv[2]) == "--" && std::string(argv[3]) == "-VEKXSampleGSwitch");
    CHILD_CHECK(argv[4] == nullptr);
    CHILD_CHECK(GEN_SWITCH_ON(FixHostBt) == 0);
    // The switch named after "--" keeps its compiled-in value.
    CHILD_CHECK(GEN_SWITCH_ON(SampleGSwitch) == 0);
    CHILD_CHECK(std::string(gen_switch_source_name(GSW_FixHostBt())) == "Command Line");
    // Switches from the command line are also written to the environment, which child processes
    // inherit. This happens even for a name that no switch has.
    CHILD_CHECK(getenv("VEK_GSW_FixHostBt") && std::string(getenv("VEK_GSW_FixHostBt")) == "0");
    CHILD_CHECK(getenv("VEK_GSW_NoSuchSwitch") && std::string(getenv("VEK_GSW_NoSuchSwitch")) == "1");
    // The removed switches are recorded in argument order, with the plain form rewritten to the
    // -VEKArg form. That is why the same NoSuchSwitch text appears twice. The bare -VEKX has no
    // name and leaves no entry.
    gen_switch_arg *a = gen_switch_arg_list();
    CHILD_CHECK(a && std::string(a->text) == "-VEKArgZFixHostBt");
    CHILD_CHECK(a->next && std::string(a->next->text) == "-VEKArgXNoSuchSwitch");
    CHILD_CHECK(a->next->next && std::string(a->next->next->text) == "-VEKArgXNoSuchSwitch");
    CHILD_CHECK(a->next->next->next == nullptr);

    // Inserted after argv[0] for a child program.
    char p0[] = "child", p1[] = "arg";
    // Three slots hold two words and the null that calloc supplies, while the result needs six.
    // The call receives &cv so that it can put a larger vector there.
    char **cv = static_cast<char **>(gen_hook_calloc(3, sizeof(char *)));
    cv[0] = p0;
    cv[1] = p1;
    int cc = 2;
    // The return value is the number of inserted words: 2 + 3 gives the new count of 5.
    CHILD_CHECK(gen_switch_insert_args(&cc, &cv, 1) == 3);
    CHILD_CHECK(cc == 5 && cv[5] == nullptr);
    CHILD_CHECK(std::string(cv[1]) == "-VEKArgZFixHostBt" && std::string(cv[4]) == "arg");
    // The existing words are carried over as pointers, not as copies.
    CHILD_CHECK(cv[0] == p0);
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "No VEK switch found for NoSuchSwitch, ignoring")) << r.err;
  EXPECT_TRUE(contains(r.err, "No VEK XSwitch name specified, ignoring argument.")) << r.err;
  // The -VEKArgX form passes silently: exactly one "No VEK switch found".
  EXPECT_EQ(r.err.find("No VEK switch found"), r.err.rfind("No VEK switch found"));
}

TEST(GSwitch, LookupListAndSetByName) {
  auto r = run_in_child([] {
    gen_switch_set_gsw_file("/nonexistent/none.gsw");
    // Before initialisation the request is refused with 0 and a warning, and the switch stays on,
    // as the later read shows.
    CHILD_CHECK(gen_switch_set_by_name("FixHostBt", 0, 0) == 0);
    int argc = 0;
    // A count of zero with a null vector is accepted and still completes the initialisation.
    gen_switch_init(&argc, nullptr);
    // Both look-ups ignore letter case and return the registered record itself, not a copy.
    CHILD_CHECK(gen_switch_lookup("fixhostbt") == GSW_FixHostBt());
    CHILD_CHECK(gen_switch_find("FIXHOSTBT") == GSW_FixHostBt());
    CHILD_CHECK(gen_switch_lookup("NoSuchSwitch") == nullptr);
    unsigned n = 0;
    GSwitch **list = nullptr;
    gen_switch_list(&n, &list);
    CHILD_CHECK(n >= 2 && list != nullptr);
    int fix = 0;
    // Each comparison adds 0 or 1, so a sum of 1 means that the switch is listed exactly once.
    for (unsigned i = 0; i < n; ++i) fix += std::string(list[i]->name) == "FixHostBt";
    CHILD_CHECK(fix == 1);
    // The caller owns the array but not the records it points to.
    gen_hook_free(list);

    CHILD_CHECK(GEN_SWITCH_ON(FixHostBt) == 1);
    CHILD_CHECK(gen_switch_set_by_name("fixhostbt", 0, 0) == 1);
    CHILD_CHECK(GEN_SWITCH_ON(FixHostBt) == 0);
    CHILD_CHECK(std::string(gen_switch_source_name(GSW_FixHostBt())) == "Runtime");
    CHILD_CHECK(gen_switch_set_by_name("Bogus", 1, 0) == 0);
    // With 1 as the last argument an unknown name is accepted without a warning. An empty name is
    // refused even then.
    CHILD_CHECK(gen_switch_set_by_name("Passed", 1, 1) == 1);
    CHILD_CHECK(gen_switch_set_by_name("", 1, 1) == 0);
    // A record never registered, used after initialisation: reads on.
    static GSwitch stray = {"StraySwitch", 0, {}, nullptr, 0, 0, 0, 0, 0, "x.cpp", 1, {}};
    CHILD_CHECK(gen_switch_is_on(&stray) == 1);
    gen_switch_set(&stray, 1);
    // The change did not take place: value is 0 although 1 was asked for.
    CHILD_CHECK(stray.value == 0);
    // The section bounds match what the image's section table says.
    CHILD_CHECK(gen_find_image_section("gswitch", 0) == reinterpret_cast<uintptr_t>(__start_gswitch));
    CHILD_CHECK(gen_find_image_section("gswitch", 1) == reinterpret_cast<uintptr_t>(__stop_gswitch));
    // The whole section name has to match, not just its beginning; 0 means that no such section
    // was found.
    CHILD_CHECK(gen_find_image_section("gswitchXX", 0) == 0);
    CHILD_CHECK(gen_find_image_section("nosuch", 0) == 0);
    char exe[4096];
    ssize_t k = readlink("/proc/self/exe", exe, sizeof exe - 1);
    CHILD_CHECK(k > 0);
    exe[k] = 0;
    CHILD_CHECK(std::string(gen_module_filename()) == exe);
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "Attempted to modify switch by name before initialization is done."));
  EXPECT_TRUE(contains(r.err, "Changing switch FixHostBt which has been used in the past."));
  EXPECT_TRUE(contains(r.err, "Unknown switch name Bogus, ignoring."));
  EXPECT_FALSE(contains(r.err, "Unknown switch name Passed"));
  EXPECT_TRUE(contains(r.err, "Unregistered switch StraySwitch is being used after switch initialization is complete."));
  EXPECT_TRUE(contains(r.err, "Unregistered switch StraySwitch is being modified after switch initialization is complete."));
}

TEST(GSwitch, ConflictsAndLateRegistrationAreFatal) {
  struct Case {
    int kind;
    const char *message;  // NULL: no error, exit 0
  } cases[] = {
      {0, "Error: GSwitch FixHostBt is defined in multiple files (elsewhere.cpp, "},
      {1, "Error: GSwitch FixHostBt is defined on multiple lines of the same file: "},
      {2, nullptr},
      {3, "Switch LateSwitch being registered after initialization is complete."},
  };
  for (const Case &c : cases) {
    auto r = run_in_child([&] {
      gen_switch_set_gsw_file("/nonexistent/none.gsw");
      // Registers the built-in records first, so that GSW_FixHostBt() is the canonical record and
      // rec arrives as the second definition.
      gen_switch_register_section();
      const GSwitch *canon = GSW_FixHostBt();
      // Starts as a duplicate of FixHostBt without a place of definition; each kind below fills in
      // the fields it is about.
      static GSwitch rec = {"FixHostBt", 1, {}, nullptr, 0, 0, 0, 0, 0, nullptr, 0, {}};
      static std::string upper;
      if (c.kind == 0) {
        rec.file = "elsewhere.cpp";
      } else if (c.kind == 1) {
        rec.file = canon->file;
        rec.line = canon->line + 1;
      } else if (c.kind == 2) {
        // Same place spelled with other case and separators.
        upper = canon->file;
        // For example "a/b.cpp" becomes "A\B.CPP", which must still count as the same file.
        for (char &ch : upper) ch = ch == '/' ? '\\' : static_cast<char>(toupper(ch));
        rec.file = upper.c_str();
        rec.line = canon->line;
      } else {
        int argc = 0;
        // Initialisation closes registration, so even a name without a conflict is fatal
        // afterwards.
        gen_switch_init(&argc, nullptr);
        rec.name = "LateSwitch";
        rec.file = "late.cpp";
      }
      gen_switch_register(&rec);
      // Reached with success only by the duplicate from the same place, which is linked to the
      // canonical record. The other kinds end the process inside gen_switch_register.
      CHILD_CHECK(rec.real_switch_ptr == canon);
    });
    if (c.message == nullptr) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
    } else {
      EXPECT_EQ(r.exit_code, 1) << r.err;
      EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    }
  }
}

TEST(GSwitch, HostHandOverCountsOnce) {
  auto r = run_in_child([] {
    unsetenv("VEK_GSW_FixHostBt");
    gen_switch_set_gsw_file("/nonexistent/none.gsw");
    // The entry at index 0 stands in the place of the program name and is not read as a switch.
    const char *first[] = {"ignored", "-VEKZFixHostBt", "x"};
    GSwitch_SORegistrationCallback("host", 3, const_cast<char **>(first));
    CHILD_CHECK(gen_switch_init_done());
    CHILD_CHECK(GEN_SWITCH_ON(FixHostBt) == 0);
    CHILD_CHECK(std::string(gen_switch_source_name(GSW_FixHostBt())) == "Command Line");
    const char *second[] = {"host", "-VEKXFixHostBt"};
    GSwitch_SORegistrationCallback("host", 2, const_cast<char **>(second));
    // The second hand-over asked for on. A value still at 0 shows that it was ignored once the
    // first had completed initialisation.
    CHILD_CHECK(GEN_SWITCH_ON(FixHostBt) == 0);
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // A NULL argv with a count above 1 is taken as the name alone.
  r = run_in_child([] {
    gen_switch_set_gsw_file("/nonexistent/none.gsw");
    GSwitch_SORegistrationCallback("host", 5, nullptr);
    CHILD_CHECK(gen_switch_init_done());
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
