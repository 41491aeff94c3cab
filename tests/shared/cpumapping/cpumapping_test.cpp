// Processor and core mapping tables: the compiled-in rows, description
// files read from fixture trees, the fatal consistency checks and the
// lookup tool.
//
// The tables and the target directory are process-wide and read once, so
// every case that loads them runs in a child process that first names a
// program inside a fixture tree: the program's directory <tree>/bin is the
// install directory, and <tree>/bin/target the target directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "child.h"
#include "cpumapping.h"
#include "gen_mem.h"
#include "gen_startup.h"

using vektest::ChildResult;

namespace {

std::string tree(const char *name) {
  return vektest::source_path("tests/shared/cpumapping/fixtures/") + name;
}

// Runs fn in a child whose target directory is <root>/bin/target; fn
// prints what it finds.
ChildResult in_tree(const std::string &root, const std::function<void()> &fn) {
  return vektest::run_in_child([&] {
    unsetenv("NVPATH");
    unsetenv("NVSRPATH");
    std::string prog = root + "/bin/cpumapping_test";
    gen_init_with_name(prog.c_str(), 0, 2);
    fn();
    std::fflush(stdout);
  });
}

const char *s(const char *t) { return t ? t : "(null)"; }

std::string chain_text(char **chain) {
  if (chain == nullptr) return "(null)";
  std::string r;
  for (char **p = chain; *p; ++p) r += std::string(*p) + " ";
  gen_hook_free(chain);
  return r + "|";
}

// ---- The compiled-in table ---------------------------------------------------------

TEST(CpuMapping, TableInvariants) {
  std::map<int, int> rows, cores;
  std::map<int, std::set<int>> numbers, core_numbers;
  std::map<int, std::set<std::string>> names;
  for (int i = 0; i < cpumapping_builtin_count; ++i) {
    const cpu_proc_entry &r = cpumapping_builtin_table[i];
    ++rows[r.arch];
    if (r.is_core) {
      ++cores[r.arch];
      EXPECT_GT(r.core_num, 0) << r.shortname;
      EXPECT_TRUE(core_numbers[r.arch].insert(r.core_num).second) << r.shortname;
    } else {
      EXPECT_EQ(r.core_num, 0) << r.shortname;
    }
    EXPECT_TRUE(numbers[r.arch].insert(r.proc_num).second) << r.shortname;
    std::string lower;
    for (const char *p = r.shortname; *p; ++p) lower += (char)std::tolower((unsigned char)*p);
    EXPECT_TRUE(names[r.arch].insert(lower).second) << r.shortname;
  }
  // The rows the table holds: all of arm64 and the known rows of the
  // other families.
  EXPECT_EQ(cpumapping_builtin_count, 77);
  EXPECT_EQ(rows[CPU_ARCH_ARM64], 69);
  EXPECT_EQ(cores[CPU_ARCH_ARM64], 69);
  EXPECT_EQ(rows[CPU_ARCH_PPC], 3);
  EXPECT_EQ(rows[CPU_ARCH_ARM], 1);
  EXPECT_EQ(rows[CPU_ARCH_86], 2);
  EXPECT_EQ(rows[CPU_ARCH_V800], 1);
  EXPECT_EQ(rows[CPU_ARCH_RISCV], 1);
  // Next cores that lead outside the table: only those of the families
  // whose other rows are not held.
  std::set<std::pair<int, int>> dangling;
  for (int i = 0; i < cpumapping_builtin_count; ++i) {
    const cpu_proc_entry &r = cpumapping_builtin_table[i];
    if (r.next_core != 0 && !core_numbers[r.arch].count(r.next_core))
      dangling.insert({r.arch, r.next_core});
  }
  std::set<std::pair<int, int>> known = {
      {CPU_ARCH_PPC, 23}, {CPU_ARCH_PPC, 32}, {CPU_ARCH_ARM, 25}, {CPU_ARCH_V800, 6}};
  EXPECT_EQ(dangling, known);
  // arm64: processors 1 and 64..131, each its own core falling back to
  // armv8; the Kryo variants named by their model and kind.
  std::set<int> want = {1};
  for (int n = 64; n <= 131; ++n) want.insert(n);
  EXPECT_EQ(numbers[CPU_ARCH_ARM64], want);
  int kryo = 0;
  for (int i = 0; i < cpumapping_builtin_count; ++i) {
    const cpu_proc_entry &r = cpumapping_builtin_table[i];
    if (r.arch != CPU_ARCH_ARM64) continue;
    EXPECT_EQ(r.core_num, r.proc_num);
    EXPECT_EQ(r.next_core, r.proc_num == 1 ? 0 : 1) << r.shortname;
    std::string sn = r.shortname, ln = r.longname;
    if (sn.size() == 8 && sn.compare(0, 4, "kryo") == 0) {
      ++kryo;
      const char *kind = sn[7] == 'g' ? "-Gold" : sn[7] == 's' ? "-Silver" : "-Prime";
      EXPECT_EQ(ln, "Kryo" + sn.substr(4, 3) + kind);
    }
  }
  EXPECT_EQ(kryo, 38);
}

TEST(CpuMapping, InvalidAndLegacyNumbers) {
  EXPECT_TRUE(is_invalid_cpu_builtin(CPU_ARCH_PPC, 23));
  EXPECT_FALSE(is_invalid_cpu_builtin(CPU_ARCH_PPC, 24));
  for (int n : {0, 1, 5, 8, 12, 30, 32, 36, 38, 40, 42, 43, 46, 47, 53})
    EXPECT_TRUE(is_invalid_cpu_builtin(CPU_ARCH_ARM, n)) << n;
  for (int n : {2, 3, 9, 11, 31, 37, 41, 44, 48, 54})
    EXPECT_FALSE(is_invalid_cpu_builtin(CPU_ARCH_ARM, n)) << n;
  for (int n : {2, 4, 50, 51, 61, 62, 71, 79}) EXPECT_TRUE(is_invalid_cpu_builtin(CPU_ARCH_MIPS, n));
  EXPECT_FALSE(is_invalid_cpu_builtin(CPU_ARCH_MIPS, 3));
  for (int a : {CPU_ARCH_ARM64, CPU_ARCH_COLDFIRE, CPU_ARCH_86, CPU_ARCH_V800, CPU_ARCH_RISCV})
    EXPECT_FALSE(is_invalid_cpu_builtin(a, 0));
  EXPECT_TRUE(core_is_legacy_builtin_proc(CPU_ARCH_ARM, 21));
  EXPECT_FALSE(core_is_legacy_builtin_proc(CPU_ARCH_ARM, 22));
  EXPECT_TRUE(core_is_legacy_builtin_proc(CPU_ARCH_MIPS, 29));
  for (int c : {1, 2, 4, 5, 6, 7}) EXPECT_TRUE(core_is_legacy_builtin_proc(CPU_ARCH_V800, c));
  EXPECT_FALSE(core_is_legacy_builtin_proc(CPU_ARCH_V800, 3));
  for (int a : {CPU_ARCH_PPC, CPU_ARCH_ARM64, CPU_ARCH_COLDFIRE, CPU_ARCH_86, CPU_ARCH_RISCV})
    EXPECT_FALSE(core_is_legacy_builtin_proc(a, 1));
  ChildResult r = vektest::run_in_child([] { is_invalid_cpu_builtin(8, 1); });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("fatal: Invalid argument to is_invalid_cpu_builtin."), std::string::npos);
  r = vektest::run_in_child([] { core_is_legacy_builtin_proc(-1, 1); });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Invalid argument to core_is_legacy_builtin_proc."), std::string::npos);
}

// Lookups the compiled-in table answers never read the description files:
// the arm64 file of the "bad" tree redefines processor 64 and would end
// the process.
TEST(CpuMapping, BuiltinLookupsReadNoFiles) {
  ChildResult r = in_tree(tree("bad"), [] {
    const cpu_proc_info *e = cpumapping_proc_by_name(CPU_ARCH_ARM64, "CORTEXA53");
    std::printf("by name %d %s %s\n", e ? e->proc_num : -1, s(e ? e->shortname : nullptr),
                s(e ? e->longname : nullptr));
    std::printf("core of 64: %d\n", cpumapping_core_of_proc(CPU_ARCH_ARM64, 64));
    std::printf("by core 105: %s\n", s(cpumapping_proc_by_core(CPU_ARCH_ARM64, 105)->shortname));
    std::printf("fallback 64: %d, 1: %d\n", cpumapping_fallback_core_proc(CPU_ARCH_ARM64, 64),
                cpumapping_fallback_core_proc(CPU_ARCH_ARM64, 1));
    std::printf("names of 71: %s %s\n", s(cpumapping_short_name(CPU_ARCH_ARM64, 71)),
                s(cpumapping_long_name(CPU_ARCH_ARM64, 71)));
    bool final_proc = true;
    std::string chain = chain_text(cpumapping_resolve_proc(CPU_ARCH_ARM64, "cortexa53", &final_proc));
    std::printf("resolve: %s final %d\n", chain.c_str(), final_proc);
    std::printf("builtin of 119: %d; for names %d\n",
                cpumapping_builtin_proc_of(CPU_ARCH_ARM64, 119),
                cpumapping_builtin_proc_for_names(CPU_ARCH_ARM64, "Kryo680p,cortexa53"));
    std::printf("core name: %s\n", s(cpumapping_builtin_core_name(CPU_ARCH_ARM64, "neoversev2")));
    std::printf("first core: %d %d\n", cpumapping_first_core_in_names(CPU_ARCH_ARM64, "cortexx3"),
                cpumapping_first_core_in_names(CPU_ARCH_ARM64, nullptr));
    // 86 and riscv answer from the table too (riscv has no legacy cores
    // and no invalid numbers).
    final_proc = false;
    chain = chain_text(cpumapping_resolve_proc(CPU_ARCH_86, "80386", &final_proc));
    std::printf("86: %d %d %s\n", cpumapping_fallback_core_proc(CPU_ARCH_86, 0),
                cpumapping_core_of_proc(CPU_ARCH_86, 0), chain.c_str());
    std::printf("86 final %d\n", final_proc);
    chain = chain_text(cpumapping_resolve_proc(CPU_ARCH_RISCV, "rv64", &final_proc));
    std::printf("riscv: %d %s final %d\n", cpumapping_proc_for_names(CPU_ARCH_RISCV, "RV64"),
                chain.c_str(), final_proc);
    std::printf("keys: %d %d\n", cpumapping_lookup(CPU_ARCH_ARM64, -1, 0, nullptr) == nullptr,
                cpumapping_lookup(CPU_ARCH_ARM64, -2, 0, nullptr) == nullptr);
    std::printf("alive\n");
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "by name 64 cortexa53 Cortex-A53\n"
            "core of 64: 64\n"
            "by core 105: cortexr82\n"
            "fallback 64: 1, 1: -1\n"
            "names of 71: kryo Kryo\n"
            "resolve: cortexa53 armv8 | final 0\n"
            "builtin of 119: 119; for names 119\n"
            "core name: neoversev2\n"
            "first core: 130 -1\n"
            "86: 9 1 core_80386 |\n"
            "86 final 1\n"
            "riscv: 1 rv64 | final 0\n"
            "keys: 1 1\n"
            "alive\n");
  // Iterating past the last built-in number reads the files, and the
  // conflicting definition is fatal with the name already stored.
  r = in_tree(tree("bad"), [] {
    const cpu_proc_info *e = cpumapping_next_proc(CPU_ARCH_ARM64, 100);
    std::printf("next after 100: %d\n", e ? e->proc_num : -1);
    std::fflush(stdout);
    cpumapping_next_proc(CPU_ARCH_ARM64, 131);
    std::printf("survived\n");
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "next after 100: 101\n");
  EXPECT_NE(r.err.find("fatal: CPU definition conflict for CPU cortexa53"), std::string::npos) << r.err;
}

// ---- Description files -------------------------------------------------------------

TEST(CpuMapping, DescriptionFiles) {
  ChildResult r = in_tree(tree("good"), [] {
    const int A = CPU_ARCH_ARM64;
    std::printf("builtin of 500: %d\n", cpumapping_builtin_proc_of(A, 500));
    std::printf("files:");
    for (int n = cpumapping_next_file_proc(A, -1); n >= 0; n = cpumapping_next_file_proc(A, n))
      std::printf(" %d", n);
    std::printf("\nnames:");
    for (const char *n = cpumapping_next_file_proc_name(A, nullptr); n;
         n = cpumapping_next_file_proc_name(A, n))
      std::printf(" %s", n);
    std::printf("\nafter unknown: %s\n", s(cpumapping_next_file_proc_name(A, "nosuch")));
    const cpu_proc_info *e = cpumapping_proc_by_number(A, 601);
    std::printf("601: %s [%s] core %d next %d builtin %d\n", e->shortname, e->longname,
                e->core_num, e->next_core, e->is_builtin);
    e = cpumapping_proc_by_core(A, 600);
    std::printf("core 600: %d %s is_core %d\n", e->proc_num, e->shortname, e->is_core);
    std::printf("601 chain: builtin %d core %d fallback %d\n", cpumapping_builtin_proc_of(A, 601),
                cpumapping_core_of_proc(A, 601), cpumapping_fallback_core_proc(A, 601));
    std::printf("505: %s; 504: %s\n", s(cpumapping_short_name(A, 505)),
                s(cpumapping_long_name(A, 504)));
    // Skipped lines left nothing behind.
    std::printf("skipped:");
    for (int n : {510, 511, 512, 513, 514, 515, 516, 517, 518})
      std::printf(" %d", cpumapping_proc_exists(A, n));
    std::printf("\nby name: %d %d\n", cpumapping_proc_by_name(A, "negative") == nullptr,
                cpumapping_proc_by_name(A, "toobig") == nullptr);
    // The other files (a directory, other names) were never read: 64 is
    // still the Cortex-A53.
    std::printf("64: %s\n", cpumapping_short_name(A, 64));
    // Names through the chains.
    std::printf("for names: %d %d %s %s\n", cpumapping_proc_for_names(A, "nosuch,myboard"),
                cpumapping_builtin_proc_for_names(A, "myboard"),
                s(cpumapping_name_for_names(A, "onmycore", false)),
                s(cpumapping_name_for_names(A, "onmycore", true)));
    std::printf("core name of onmycore: %s\n", s(cpumapping_builtin_core_name(A, "ONMYCORE")));
    std::printf("first core: %d\n", cpumapping_first_core_in_names(A, "myboard,mycore,cortexa53"));
    bool fin = true;
    std::string chain = chain_text(cpumapping_resolve_proc(A, "myboard", &fin));
    std::printf("resolve: %s final %d\n", chain.c_str(), fin);
    // A cycle of next cores ends the walks instead of hanging them.
    std::printf("cycle: %d %d %d %s\n", cpumapping_builtin_proc_of(A, 700),
                cpumapping_core_of_proc(A, 700), cpumapping_proc_for_names(A, "cyc_a"),
                chain_text(cpumapping_resolve_proc(A, "cyc_b", &fin)).c_str());
    // Iteration across the gap from the last built-in number.
    std::printf("next after 131: %d\n", cpumapping_next_proc(A, 131)->proc_num);
    std::printf("last: %d\n", cpumapping_next_proc(A, 701) == nullptr);
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "builtin of 500: 64\n"
            "files: 500 504 505 600 601 700 701\n"
            "names: myboard trailing spaced mycore onmycore cyc_a cyc_b\n"
            "after unknown: (null)\n"
            "601: onmycore [On \"my\" core] core 0 next 600 builtin 0\n"
            "core 600: 600 mycore is_core 1\n"
            "601 chain: builtin 1 core 1 fallback 600\n"
            "505: spaced; 504: Trailing text\n"
            "skipped: 0 0 0 0 0 0 0 0 0\n"
            "by name: 1 1\n"
            "64: cortexa53\n"
            "for names: 500 64 onmycore armv8\n"
            "core name of onmycore: armv8\n"
            "first core: 600\n"
            "resolve: cortexa53 armv8 | final 0\n"
            "cycle: -1 0 700 (null)\n"
            "next after 131: 500\n"
            "last: 1\n");
}

// find_by_names passes over entries whose numbers are not valid built-in
// processors; the legacy arm cores decide whether a processor is final.
TEST(CpuMapping, NamesOnArm) {
  ChildResult r = in_tree(tree("good"), [] {
    const int A = CPU_ARCH_ARM;
    std::printf("%d %d %d %d\n", cpumapping_proc_for_names(A, "armfive"),
                cpumapping_proc_for_names(A, "armsixty"),
                cpumapping_builtin_proc_for_names(A, "armsixty"),
                cpumapping_proc_for_names(A, "armfive,armsixty"));
    bool fin = false;
    for (const char *names : {"ARM7TM", "arm7tm,armsixty", "armsixty", "arm7tmx"}) {
      fin = !fin;
      std::string chain = chain_text(cpumapping_resolve_proc(A, names, &fin));
      std::printf("%s %d ", chain.c_str(), fin);
    }
    std::printf("\n");
    std::printf("first core %d\n", cpumapping_first_core_in_names(A, "armsixty,arm7tm"));
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "2 60 2 2\n"
            "arm7tm | 1 arm7tm | 1 arm7tm | 0 (null) 1 \n"
            "first core 2\n");
}

// Each architecture of the "bad" tree holds one inconsistent file; the
// first lookup the table cannot answer reads it and ends the process.
TEST(CpuMapping, FatalConsistencyChecks) {
  struct Case {
    int arch;
    const char *message;
  } cases[] = {
      {CPU_ARCH_PPC, "Processor \"mycore\" must map to a core"},
      {CPU_ARCH_MIPS, "Processor \"x\" maps to core 999, but no such core exists"},
      {CPU_ARCH_V800, "Core must have a valid core ID"},
      {CPU_ARCH_86, "Processor ID too large"},
      {CPU_ARCH_COLDFIRE, "Processor ID too large"},
      {CPU_ARCH_RISCV, "Core ID too large"},
      {CPU_ARCH_ARM, "CPU definition conflict for CPU first"},
  };
  for (const auto &c : cases) {
    ChildResult r = in_tree(tree("bad"), [&] {
      cpumapping_proc_by_number(c.arch, 9999);
      std::printf("survived\n");
    });
    EXPECT_EQ(r.exit_code, 1) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_NE(r.err.find(std::string("fatal: ") + c.message), std::string::npos) << r.err;
  }
}

TEST(CpuMapping, MisuseAndUnknownArchitecture) {
  ChildResult r = in_tree(tree("good"), [] { cpumapping_lookup(CPU_ARCH_ARM64, 64, 0, "armv8"); });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Assertion (!got_key)"), std::string::npos) << r.err;
  r = in_tree(tree("good"), [] { cpumapping_lookup(CPU_ARCH_ARM64, 64, 3, nullptr); });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Assertion (!got_key)"), std::string::npos) << r.err;
  r = in_tree(tree("good"), [] {
    bool *none = nullptr;
    cpumapping_resolve_proc(CPU_ARCH_ARM64, "armv8", none);
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Assertion (proc_is_final != nullptr)"), std::string::npos) << r.err;
  for (int arch : {8, -1, 100}) {
    r = in_tree(tree("good"), [&] { cpumapping_proc_by_number(arch, 1); });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("fatal: Could not find CPUs for the requested architecture."),
              std::string::npos)
        << r.err;
  }
}

// Without a description directory nothing is read and nothing is checked.
TEST(CpuMapping, NoDescriptionDirectory) {
  ChildResult r = in_tree("/nonexistent/cpumapping/tree", [] {
    std::printf("%d %d %d\n", cpumapping_proc_exists(CPU_ARCH_PPC, 5),
                cpumapping_next_file_proc(CPU_ARCH_ARM64, -1),
                cpumapping_next_proc(CPU_ARCH_COLDFIRE, -1) == nullptr);
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "0 -1 1\n");
}

// Only regular files are read: a pipe named like a description file would
// block the reader.
TEST(CpuMapping, PipesAreNotRead) {
  char tmpl[] = "/tmp/cpumapping_test_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string root = tmpl;
  std::string dir = root + "/bin/target/arm64/cpumapping";
  ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/cpus_pipe.txt").c_str(), 0600), 0);
  FILE *f = std::fopen((dir + "/cpus_ok.txt").c_str(), "w");
  std::fputs("CPUENUM(900, piped, \"Beside a pipe\", 64)\n", f);
  std::fclose(f);
  ChildResult r = in_tree(root, [] {
    alarm(20);
    std::printf("%d\n", cpumapping_next_file_proc(CPU_ARCH_ARM64, -1));
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "900\n");
  std::system(("rm -rf " + root).c_str());
}

// ---- The lookup tool -----------------------------------------------------------------

TEST(CpuMapping, LookupTool) {
  // The tool's target directory is beside it: link it into a tree whose
  // target is the "good" fixture.
  char tmpl[] = "/tmp/cpumap_tool_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string root = tmpl;
  ASSERT_EQ(mkdir((root + "/bin").c_str(), 0755), 0);
  std::string tool = vektest::build_path("src/shared/cpumapping/cpumap_lookup");
  ASSERT_EQ(symlink(tool.c_str(), (root + "/bin/cpumap_lookup").c_str()), 0);
  ASSERT_EQ(symlink((tree("good") + "/bin/target").c_str(), (root + "/bin/target").c_str()), 0);
  std::string prog = root + "/bin/cpumap_lookup";
  ChildResult r = vektest::run_program(prog, {prog, "arm64", "cortexa53", "601", "999", "nosuch"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "processor 64: cortexa53 \"Cortex-A53\", core 64, next core 1, built-in\n"
            "  fallback core processor: 1\n"
            "  built-in processor: 64\n"
            "  built-in core: 64\n"
            "  resolves to: cortexa53 armv8\n"
            "processor 601: onmycore \"On \"my\" core\", next core 600, from file\n"
            "  fallback core processor: 600\n"
            "  built-in processor: 1\n"
            "  built-in core: 1\n"
            "999: no such processor\n"
            "nosuch: no such processor\n");
  r = vektest::run_program(prog, {prog, "-files", "arm64"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "processor 500: myboard \"My board\", next core 64, from file");
  r = vektest::run_program(prog, {prog, "-list", "86"});
  EXPECT_EQ(r.out,
            "processor 0: 80386 \"386\", next core 1, built-in\n"
            "processor 9: core_80386 \"386 Core\", core 1, next core BASE, built-in\n");
  r = vektest::run_program(prog, {prog, "riscv-x", "rv64"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Could not find CPUs for the requested architecture."), std::string::npos);
  r = vektest::run_program(prog, {prog});
  EXPECT_EQ(r.exit_code, 2);
  std::system(("rm -rf " + root).c_str());
}

}  // namespace
