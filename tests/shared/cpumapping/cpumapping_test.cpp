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

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "child.h"
#include "cpumapping.h"
#include "gen_mem.h"
#include "gen_startup.h"

using vektest::ChildResult;

namespace {

// Fixture trees are found through the source directory, so the tests do not depend on the
// directory they are started from.
std::string tree(const char *name) {
  return vektest::source_path("tests/shared/cpumapping/fixtures/") + name;
}

// Runs fn in a child whose target directory is <root>/bin/target; fn
// prints what it finds.
ChildResult in_tree(const std::string &root, const std::function<void()> &fn) {
  // Each call gets a fresh process, so tables loaded or altered by one case cannot leak into the
  // next, and a fatal check ends the child alone.
  return vektest::run_in_child([&] {
    // Clearing the two variables in the child keeps values inherited from the caller's environment
    // out of the run; the parent's environment is not touched.
    unsetenv("NVPATH");
    unsetenv("NVSRPATH");
    std::string prog = root + "/bin/cpumapping_test";
    // This has to come before fn, whose first file lookup needs the install directory. The named
    // program need not exist: cases below pass a root that is not there.
    gen_init_with_name(prog.c_str(), 0, 2);
    fn();
    // Output is pushed out here for bodies that return. A body that expects a fatal exit never
    // gets this far and flushes for itself.
    std::fflush(stdout);
  });
}

// Passing a null pointer to printf's %s is undefined, so null names are printed as a fixed text.
const char *s(const char *t) { return t ? t : "(null)"; }

// Takes over a null-terminated array of names and frees it after copying them. The closing bar
// marks the end, so an empty chain prints "|" and stays distinct from a null one, which prints
// "(null)".
std::string chain_text(char **chain) {
  if (chain == nullptr) return "(null)";
  std::string r;
  for (char **p = chain; *p; ++p) r += std::string(*p) + " ";
  gen_hook_free(chain);
  return r + "|";
}

// ---- The compiled-in table ---------------------------------------------------------

struct Family {
  // The counts are exact, so adding or removing a row of the compiled-in table means changing rows
  // here, and cores too if the row is a core.
  int arch;
  int rows, cores;
  std::vector<std::string> words;  // one of them names the family in every long name
};

// The row counts add up to 702, the total that TableRowsPerFamily also checks. A family added to
// the table but not here makes that sum fall short.
const Family kFamilies[] = {
    {CPU_ARCH_PPC, 282, 43, {"PowerPC"}},
    {CPU_ARCH_ARM, 143, 107, {"ARM", "Cortex"}},
    {CPU_ARCH_ARM64, 69, 69, {"ARM", "Cortex", "Neoverse", "Kryo"}},
    {CPU_ARCH_COLDFIRE, 96, 10, {"ColdFire"}},
    {CPU_ARCH_MIPS, 75, 39, {"MIPS"}},
    {CPU_ARCH_86, 20, 6, {"386", "486", "Pentium", "Atom"}},
    {CPU_ARCH_V800, 15, 7, {"V850", "RH850"}},
    {CPU_ARCH_RISCV, 2, 2, {"RV32", "RV64"}},
};

// The pointers refer to the compiled-in table itself, so they stay valid after the returned vector
// is gone.
std::vector<const cpu_proc_entry *> rows_of(int arch) {
  std::vector<const cpu_proc_entry *> out;
  for (int i = 0; i < cpumapping_builtin_count; ++i)
    if (cpumapping_builtin_table[i].arch == arch) out.push_back(&cpumapping_builtin_table[i]);
  return out;
}

// The cast matters because tolower is undefined for negative values, which a plain char can hold.
std::string lower(const char *t) {
  std::string r;
  for (const char *p = t; *p; ++p) r += (char)std::tolower((unsigned char)*p);
  return r;
}

// Rows and cores per family, unique numbers and names, well-formed names.
TEST(CpuMapping, TableRowsPerFamily) {
  int total = 0;
  for (const Family &f : kFamilies) {
    std::vector<const cpu_proc_entry *> rows = rows_of(f.arch);
    std::set<int> numbers, core_numbers;
    std::set<std::string> names, longnames;
    int cores = 0;
    for (const cpu_proc_entry *r : rows) {
      SCOPED_TRACE(std::to_string(f.arch) + " " + r->shortname);
      // insert reports false for a value already present, so this one line checks that processor
      // numbers are unique within the family.
      EXPECT_TRUE(numbers.insert(r->proc_num).second);
      EXPECT_GE(r->proc_num, 0);
      // Lookups ignore case, so two short names that differ just in case would collide; folding
      // them first makes such a pair count as a duplicate.
      EXPECT_TRUE(names.insert(lower(r->shortname)).second);
      EXPECT_TRUE(longnames.insert(r->longname).second);
      EXPECT_NE(*r->shortname, 0);
      for (const char *p = r->shortname; *p; ++p)
        EXPECT_TRUE(std::isalnum((unsigned char)*p) || *p == '_') << *p;
      bool named = false;
      for (const std::string &w : f.words) named = named || std::strstr(r->longname, w.c_str());
      EXPECT_TRUE(named) << r->longname;
      EXPECT_GE(r->next_core, 0);
      if (r->is_core) {
        // A core carries a number above 0 that no other core of its family has. The other rows
        // carry 0, which leaves 0 free to mean "no core", and likewise "end of the chain" in
        // next_core.
        ++cores;
        EXPECT_GT(r->core_num, 0);
        EXPECT_TRUE(core_numbers.insert(r->core_num).second);
      } else {
        EXPECT_EQ(r->core_num, 0);
      }
    }
    EXPECT_EQ((int)rows.size(), f.rows) << f.arch;
    EXPECT_EQ(cores, f.cores) << f.arch;
    total += (int)rows.size();
  }
  // Equality also shows that no row belongs to an architecture outside kFamilies, since such a row
  // would be in the count but not in the sum.
  EXPECT_EQ(total, cpumapping_builtin_count);
  EXPECT_EQ(cpumapping_builtin_count, 702);
}

TEST(CpuMapping, TellingRows) {
  // The rows show how the two numberings part ways: core_ppc405 is processor 180 but core 4, while
  // for cortexa53 both numbers are 64.
  struct Row {
    int arch, proc_num;
    const char *shortname, *longname;
    int core_num, next_core, is_core;
  } telling[] = {
      {CPU_ARCH_ARM64, 1, "armv8", "ARM v8", 1, 0, 1},
      {CPU_ARCH_ARM64, 64, "cortexa53", "Cortex-A53", 64, 1, 1},
      {CPU_ARCH_PPC, 180, "core_ppc405", "PowerPC 405 Core", 4, 0, 1},
      {CPU_ARCH_PPC, 257, "core_ppce200z420s", "PowerPC e200z420 Core (Single-Issue)", 35, 32, 1},
      {CPU_ARCH_PPC, 127, "p4080", "PowerPC QorIQ P4080", 0, 23, 0},
      {CPU_ARCH_ARM, 2, "arm7tm", "ARM 7tm", 1, 25, 1},
      {CPU_ARCH_86, 0, "80386", "386", 0, 1, 0},
      {CPU_ARCH_86, 9, "core_80386", "386 Core", 1, 0, 1},
      {CPU_ARCH_V800, 14, "v850e2v4", "V850E2V4", 0, 6, 0},
      {CPU_ARCH_RISCV, 1, "rv64", "RV64", 2, 0, 1},
  };
  for (const Row &t : telling) {
    const cpu_proc_entry *found = nullptr;
    // The temporary vector lives for the whole loop, and found points into the compiled-in table,
    // so it may be used after the loop.
    for (const cpu_proc_entry *r : rows_of(t.arch))
      if (r->proc_num == t.proc_num) found = r;
    ASSERT_NE(found, nullptr) << t.shortname;
    EXPECT_STREQ(found->shortname, t.shortname);
    EXPECT_STREQ(found->longname, t.longname);
    EXPECT_EQ(found->core_num, t.core_num) << t.shortname;
    EXPECT_EQ(found->next_core, t.next_core) << t.shortname;
    EXPECT_EQ(found->is_core, t.is_core) << t.shortname;
  }
  // arm64: processors 1 and 64..131, each its own core falling back to
  // armv8; the Kryo variants named by their model and kind.
  std::set<int> want = {1}, numbers;
  // 64 to 131 are 68 numbers, and with processor 1 they make the 69 rows expected of this family.
  for (int n = 64; n <= 131; ++n) want.insert(n);
  int kryo = 0;
  for (const cpu_proc_entry *r : rows_of(CPU_ARCH_ARM64)) {
    numbers.insert(r->proc_num);
    EXPECT_EQ(r->core_num, r->proc_num);
    EXPECT_EQ(r->next_core, r->proc_num == 1 ? 0 : 1) << r->shortname;
    std::string sn = r->shortname, ln = r->longname;
    // Eight letters means "kryo", three model digits and a kind letter; the plain "kryo" row is
    // left out. For "kryo680p" the digits are 680 and the p gives "-Prime", so the long name must
    // be "Kryo680-Prime".
    if (sn.size() == 8 && sn.compare(0, 4, "kryo") == 0) {
      ++kryo;
      const char *kind = sn[7] == 'g' ? "-Gold" : sn[7] == 's' ? "-Silver" : "-Prime";
      EXPECT_EQ(ln, "Kryo" + sn.substr(4, 3) + kind);
    }
  }
  EXPECT_EQ(numbers, want);
  // The exact count keeps the check above from passing because no name matched its pattern.
  EXPECT_EQ(kryo, 38);
}

// Every next core is a core of the same family, and every chain along next
// cores ends, inside the table, at a core without one.  The core numbers
// that core_is_legacy_builtin_proc names are cores of the table; the
// numbers that is_invalid_cpu_builtin names are processors whose chain
// leads on to a valid entry.
TEST(CpuMapping, ChainsEndInsideTheTable) {
  for (const Family &f : kFamilies) {
    std::vector<const cpu_proc_entry *> rows = rows_of(f.arch);
    // next_core holds a core number, not a processor number, so following a chain needs its own
    // map; the second map answers whether a processor number exists.
    std::map<int, const cpu_proc_entry *> core, proc;
    for (const cpu_proc_entry *r : rows) {
      if (r->is_core) core[r->core_num] = r;
      proc[r->proc_num] = r;
    }
    // The maps are sorted, so the last key is the highest processor number. This needs a family
    // with at least one row.
    int max_num = proc.rbegin()->first;
    for (const cpu_proc_entry *r : rows) {
      SCOPED_TRACE(std::to_string(f.arch) + " " + r->shortname);
      const cpu_proc_entry *e = r;
      // valid becomes the first entry on the chain that a lookup by name may answer with, the
      // starting row included.
      const cpu_proc_entry *valid = is_invalid_cpu_builtin(f.arch, e->proc_num) ? nullptr : e;
      size_t steps = 0;
      // A chain without repeats has at most as many steps as the family has rows. The limit ends
      // the loop on a cycle, and the check after it then finds next_core still set.
      while (e->next_core != 0 && steps <= rows.size()) {
        // This must stop the test at once: indexing the map with a missing number would insert a
        // null pointer, which the next step would dereference.
        ASSERT_TRUE(core.count(e->next_core)) << "next core " << e->next_core;
        e = core[e->next_core];
        if (valid == nullptr && !is_invalid_cpu_builtin(f.arch, e->proc_num)) valid = e;
        ++steps;
      }
      EXPECT_EQ(e->next_core, 0) << "cycle";
      EXPECT_TRUE(e->is_core) << "ends at " << e->shortname;
      EXPECT_NE(valid, nullptr) << "no valid entry on the chain";
    }
    // The range runs one past the highest number, so a function that names a number just beyond
    // the table is caught.
    for (int n = 0; n <= max_num + 1; ++n) {
      if (is_invalid_cpu_builtin(f.arch, n)) {
        EXPECT_TRUE(proc.count(n)) << f.arch << " invalid " << n;
      }
      // Core number 0 means that there is no core, so it is left out.
      if (n > 0 && core_is_legacy_builtin_proc(f.arch, n)) {
        EXPECT_TRUE(core.count(n)) << f.arch << " legacy core " << n;
      }
    }
  }
}

TEST(CpuMapping, InvalidAndLegacyNumbers) {
  // Valid numbers next to invalid ones are checked too, so a range written one too wide is caught,
  // such as 23 against 24 here.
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
  // An architecture number without a family is fatal in both functions, so these calls need a
  // child process.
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
    // The name is given in capitals and must still find the row, which comes back in its stored
    // lower case.
    const cpu_proc_info *e = cpumapping_proc_by_name(CPU_ARCH_ARM64, "CORTEXA53");
    std::printf("by name %d %s %s\n", e ? e->proc_num : -1, s(e ? e->shortname : nullptr),
                s(e ? e->longname : nullptr));
    std::printf("core of 64: %d\n", cpumapping_core_of_proc(CPU_ARCH_ARM64, 64));
    std::printf("by core 105: %s\n", s(cpumapping_proc_by_core(CPU_ARCH_ARM64, 105)->shortname));
    // The fallback is a processor number, and -1 is the answer for armv8, which has no next core.
    std::printf("fallback 64: %d, 1: %d\n", cpumapping_fallback_core_proc(CPU_ARCH_ARM64, 64),
                cpumapping_fallback_core_proc(CPU_ARCH_ARM64, 1));
    std::printf("names of 71: %s %s\n", s(cpumapping_short_name(CPU_ARCH_ARM64, 71)),
                s(cpumapping_long_name(CPU_ARCH_ARM64, 71)));
    // The flag starts as true while 0 is expected, so the printed value proves that the call
    // stored it.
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
    // Processor 0 is not a core itself. Its core is number 1, which belongs to processor 9, so the
    // line prints 9 and 1, and the chain starts at core_80386 and not at the name that was asked
    // for.
    std::printf("86: %d %d %s\n", cpumapping_fallback_core_proc(CPU_ARCH_86, 0),
                cpumapping_core_of_proc(CPU_ARCH_86, 0), chain.c_str());
    std::printf("86 final %d\n", final_proc);
    chain = chain_text(cpumapping_resolve_proc(CPU_ARCH_RISCV, "rv64", &final_proc));
    std::printf("riscv: %d %s final %d\n", cpumapping_proc_for_names(CPU_ARCH_RISCV, "RV64"),
                chain.c_str(), final_proc);
    // A negative processor number with no core number and no name finds nothing and does not turn
    // to the files either; otherwise the process would end here.
    std::printf("keys: %d %d\n", cpumapping_lookup(CPU_ARCH_ARM64, -1, 0, nullptr) == nullptr,
                cpumapping_lookup(CPU_ARCH_ARM64, -2, 0, nullptr) == nullptr);
    // Reaching this line is the proof that no file of the "bad" tree was read.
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
    // The next call ends the process, so the line is flushed here to make sure the parent sees it.
    std::fflush(stdout);
    // 131 is the highest built-in number, so the step after it can be answered from the files
    // alone, whereas the step from 100 to 101 above needed just the table.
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
    // The board exists in a file alone; its next core is 64, and the walk stops there at the first
    // built-in processor.
    std::printf("builtin of 500: %d\n", cpumapping_builtin_proc_of(A, 500));
    std::printf("files:");
    // Iteration starts from -1 and ends with a negative number. The numbers come in ascending
    // order, although they are spread with gaps.
    for (int n = cpumapping_next_file_proc(A, -1); n >= 0; n = cpumapping_next_file_proc(A, n))
      std::printf(" %d", n);
    std::printf("\nnames:");
    // Iteration by name starts from null and ends with null. An unknown name also gives null, as
    // the line after the loop shows, and does not start again from the beginning.
    for (const char *n = cpumapping_next_file_proc_name(A, nullptr); n;
         n = cpumapping_next_file_proc_name(A, n))
      std::printf(" %s", n);
    std::printf("\nafter unknown: %s\n", s(cpumapping_next_file_proc_name(A, "nosuch")));
    const cpu_proc_info *e = cpumapping_proc_by_number(A, 601);
    std::printf("601: %s [%s] core %d next %d builtin %d\n", e->shortname, e->longname,
                e->core_num, e->next_core, e->is_builtin);
    e = cpumapping_proc_by_core(A, 600);
    std::printf("core 600: %d %s is_core %d\n", e->proc_num, e->shortname, e->is_core);
    // From 601 the walk goes to core 600, which comes from a file, and on to armv8. The fallback
    // is the very next core's processor, 600, while the built-in processor and core are armv8's,
    // both 1.
    std::printf("601 chain: builtin %d core %d fallback %d\n", cpumapping_builtin_proc_of(A, 601),
                cpumapping_core_of_proc(A, 601), cpumapping_fallback_core_proc(A, 601));
    std::printf("505: %s; 504: %s\n", s(cpumapping_short_name(A, 505)),
                s(cpumapping_long_name(A, 504)));
    // Skipped lines left nothing behind.
    std::printf("skipped:");
    // Each number belongs to a line that the reader is expected to skip, so nine zeros are wanted.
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
    // myboard is no core and is passed over; mycore is the first name in the list that is one,
    // hence 600.
    std::printf("first core: %d\n", cpumapping_first_core_in_names(A, "myboard,mycore,cortexa53"));
    bool fin = true;
    // The chain holds built-in names alone: myboard is left out and the list starts at its core,
    // cortexa53. The flag enters as true and is expected to come back as 0.
    std::string chain = chain_text(cpumapping_resolve_proc(A, "myboard", &fin));
    std::printf("resolve: %s final %d\n", chain.c_str(), fin);
    // A cycle of next cores ends the walks instead of hanging them.
    std::printf("cycle: %d %d %d %s\n", cpumapping_builtin_proc_of(A, 700),
                cpumapping_core_of_proc(A, 700), cpumapping_proc_for_names(A, "cyc_a"),
                chain_text(cpumapping_resolve_proc(A, "cyc_b", &fin)).c_str());
    // Iteration across the gap from the last built-in number.
    std::printf("next after 131: %d\n", cpumapping_next_proc(A, 131)->proc_num);
    // 701 is the highest number in table and files together, so there is no next processor and the
    // comparison prints 1.
    std::printf("last: %d\n", cpumapping_next_proc(A, 701) == nullptr);
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // In the cycle line no built-in entry is ever reached, so the built-in processor is -1, the core
  // 0 and the chain null. The lookup by name still gives 700, because cyc_a is a valid entry
  // itself and no walk is needed. The step after 131 lands on 500, across all the unused numbers
  // between.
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

// find_by_names passes over the invalid built-in processors along their
// chains; the legacy arm cores decide whether a processor is final.
TEST(CpuMapping, NamesOnArm) {
  ChildResult r = in_tree(tree("good"), [] {
    const int A = CPU_ARCH_ARM;
    // arm610 and its core arm6 are invalid: armv3 (73) is the first valid
    // entry on the chain; sa1100 and strongarm lead to armv4 (75).
    std::printf("%d %d %d %d %d\n", cpumapping_proc_for_names(A, "arm610"),
                cpumapping_proc_for_names(A, "nosuch,SA1100"),
                cpumapping_proc_for_names(A, "armboard"),
                cpumapping_builtin_proc_for_names(A, "armboard"),
                cpumapping_proc_for_names(A, "arm610,armboard"));
    bool fin = false;
    for (const char *names : {"ARM7TM", "arm7tm,armboard", "armboard", "arm610", "cortexm4f",
                              "arm7tmx"}) {
      // The flip gives each call the opposite of the previous answer. Where the same answer is
      // expected again, a call that stored nothing would show: the second row enters with 0 and
      // must print 1. For the unknown last name the flag enters as 1 and must be 1 afterwards.
      fin = !fin;
      // The first known name decides, so "arm7tm,armboard" gives the result of arm7tm. armboard
      // reaches the same chain through its core but is not final, and arm610 starts at armv3
      // because the invalid entries before it are left out.
      std::string chain = chain_text(cpumapping_resolve_proc(A, names, &fin));
      std::printf("%s %d\n", chain.c_str(), fin);
    }
    // The answer is arm7tm's processor number, 2, and not its core number, 1; armboard comes first
    // in the list but is no core.
    std::printf("first core %d\n", cpumapping_first_core_in_names(A, "armboard,arm7tm"));
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "73 75 600 2 73\n"
            "arm7tm armv4t armv4 armv3 armv2a armv2 | 1\n"
            "arm7tm armv4t armv4 armv3 armv2a armv2 | 1\n"
            "arm7tm armv4t armv4 armv3 armv2a armv2 | 0\n"
            "armv3 armv2a armv2 | 0\n"
            "cortexm4f cortexm4 armv7em armv7m armv6m | 0\n"
            "(null) 1\n"
            "first core 2\n");
}

// Lookups over the families whose rows were added, answered from the
// compiled-in table alone: every description file of the "bad" tree would
// end the process.
TEST(CpuMapping, FamilyLookups) {
  ChildResult r = in_tree(tree("bad"), [] {
    auto resolve = [](int arch, const char *names) {
      // The flag starts as false, so the rows expecting 1 depend on the call storing it.
      bool fin = false;
      std::string chain = chain_text(cpumapping_resolve_proc(arch, names, &fin));
      std::printf("%s: %s final %d\n", names, chain.c_str(), fin);
    };
    // A ColdFire part: its number, core and fallback chain.
    const cpu_proc_info *e = cpumapping_proc_by_name(CPU_ARCH_COLDFIRE, "MCF5282");
    std::printf("%d %s core %d %s\n", e->proc_num, e->longname,
                cpumapping_core_of_proc(CPU_ARCH_COLDFIRE, e->proc_num),
                cpumapping_builtin_core_name(CPU_ARCH_COLDFIRE, "mcf5282"));
    // The part is not a core, so its chain begins at the core it maps to, core_cfv2.
    resolve(CPU_ARCH_COLDFIRE, "mcf5282");
    resolve(CPU_ARCH_COLDFIRE, "mcf51qe128");
    // A MIPS part on a legacy core, a legacy core named itself, a newer
    // core, and the invalid family name and superseded entry that a name
    // walk passes over.
    e = cpumapping_proc_by_name(CPU_ARCH_MIPS, "pic32mx7xx");
    // The pointer is used without a null check: a missing row would crash the child, which the
    // exit status check then reports.
    std::printf("%d %s core %d\n", e->proc_num, e->longname,
                cpumapping_core_of_proc(CPU_ARCH_MIPS, e->proc_num));
    resolve(CPU_ARCH_MIPS, "PIC32MX7xx");
    // A legacy core named directly is final, unlike the newer mipsp5600 on the next line, although
    // both start their own chains.
    resolve(CPU_ARCH_MIPS, "mips24kc");
    resolve(CPU_ARCH_MIPS, "mipsp5600");
    // This name is invalid, so the chain starts at mips24kc and is not final, while asking for
    // mips24kc itself gives the same chain with final 1.
    resolve(CPU_ARCH_MIPS, "mips24k");
    std::printf("mips24k %d, r3000a %d\n", cpumapping_proc_for_names(CPU_ARCH_MIPS, "mips24k"),
                cpumapping_builtin_proc_for_names(CPU_ARCH_MIPS, "R3000A"));
    // The next cores that once led out of the table.
    std::printf("p4080 falls back to %d\n", cpumapping_fallback_core_proc(CPU_ARCH_PPC, 127));
    // p4080 has next core 23, and that core belongs to processor 199, the number printed above.
    // The chain starts with that processor's name, core_ppce500mc.
    resolve(CPU_ARCH_PPC, "p4080");
    resolve(CPU_ARCH_PPC, "core_ppce200z420s");
    // With true as the last argument the answer is the name of the built-in core, not that of the
    // processor asked for.
    std::printf("mpc5200 %s\n", cpumapping_name_for_names(CPU_ARCH_PPC, "mpc5200", true));
    resolve(CPU_ARCH_V800, "v850e2v4");
    resolve(CPU_ARCH_V800, "core_v850e2");
    // pentium3 is no core itself, so its chain starts at core_pentiumpro and then runs down to
    // core_80386, which has no next core.
    resolve(CPU_ARCH_86, "pentium3");
    std::printf("alive\n");
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The final 1 of a part such as mcf5282 contrasts with the final 0 of a core such as
  // core_ppce200z420s, which is not a legacy one.
  EXPECT_EQ(r.out,
            "62 ColdFire MCF5282 core 6 core_cfv2\n"
            "mcf5282: core_cfv2 core_cfisaa | final 1\n"
            "mcf51qe128: core_cfv1 core_cfisac core_cfisaaplus core_cfisaa | final 1\n"
            "60 MIPS PIC32MX7xx core 20\n"
            "PIC32MX7xx: mipsm4k mips32r2 mips32 mips2 mips1 | final 1\n"
            "mips24kc: mips24kc mips32r2 mips32 mips2 mips1 | final 1\n"
            "mipsp5600: mipsp5600 mips32r5 mips32r3 mips32r2 mips32 mips2 mips1 | final 0\n"
            "mips24k: mips24kc mips32r2 mips32 mips2 mips1 | final 0\n"
            "mips24k 31, r3000a 23\n"
            "p4080 falls back to 199\n"
            "p4080: core_ppce500mc core_ppce500v2 core_ppce500v1 | final 1\n"
            "core_ppce200z420s: core_ppce200z420s core_ppce200z4 core_ppce200 | final 0\n"
            "mpc5200 core_ppcg2le\n"
            "v850e2v4: core_v850e2 core_v850e1 core_v850e core_v850 | final 1\n"
            "core_v850e2: core_v850e2 core_v850e1 core_v850e core_v850 | final 1\n"
            "pentium3: core_pentiumpro core_pentium core_80486 core_80386 | final 1\n"
            "alive\n");
}

// The link check looks at every occupied slot, built-in entries included:
// the whole compiled-in table of each family passes it, and a built-in
// entry whose next core is not mapped is fatal.
TEST(CpuMapping, LinkCoresChecksEveryEntry) {
  ChildResult r = in_tree("/nonexistent/cpumapping/tree", [] {
    // The loop relies on the architecture constants being consecutive from the first to the last
    // family.
    for (int arch = CPU_ARCH_PPC; arch <= CPU_ARCH_RISCV; ++arch) {
      cpu_arch_entry *d = cpumapping_find_arch(arch);
      // The entry has to be filled before it is linked; on an empty one the link check would have
      // nothing to look at.
      cpumapping_init_precompiled(d);
      cpumapping_link_cores(d);
    }
    std::printf("linked\n");
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "linked\n");
  r = in_tree("/nonexistent/cpumapping/tree", [] {
    // This entry is built by hand and apart from the process-wide tables, so the broken row below
    // cannot disturb them.
    cpu_arch_entry d = {CPU_ARCH_PPC, "scratch", nullptr, nullptr, 0, 0, 1, 0};
    // base is core 1 with no next core, part is no core and maps to core 1, and dangling maps to
    // core 2, which nothing here provides.
    cpu_proc_info base = {3, "base", "Base", 1, 0, 1, 1};
    cpu_proc_info part = {4, "part", "Part", 0, 1, 0, 1};
    cpu_proc_info dangling = {9, "dangling", "Dangling", 0, 2, 0, 1};
    cpumapping_add_proc(&d, &base);
    cpumapping_add_proc(&d, &part);
    // Linking first with just the two sound rows shows that the later failure comes from dangling
    // and not from the hand-made entry itself.
    cpumapping_link_cores(&d);
    std::printf("base and part pass\n");
    // The second link check is expected to end the process, so the line is flushed before it.
    std::fflush(stdout);
    cpumapping_add_proc(&d, &dangling);
    // The check runs over the whole entry once more, including the two rows that already passed.
    cpumapping_link_cores(&d);
    std::printf("survived\n");
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "base and part pass\n");
  EXPECT_NE(r.err.find("fatal: Processor \"dangling\" maps to core 2, but no such core exists"),
            std::string::npos)
      << r.err;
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
  // Each case needs its own child: the files are read once per process, and a failed check ends
  // it.
  for (const auto &c : cases) {
    ChildResult r = in_tree(tree("bad"), [&] {
      // The compiled-in table has no processor 9999, so the lookup is forced to read the files of
      // that architecture.
      cpumapping_proc_by_number(c.arch, 9999);
      std::printf("survived\n");
    });
    EXPECT_EQ(r.exit_code, 1) << c.message;
    // Empty output means that the lookup did not return, as "survived" would otherwise be printed.
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_NE(r.err.find(std::string("fatal: ") + c.message), std::string::npos) << r.err;
  }
}

TEST(CpuMapping, MisuseAndUnknownArchitecture) {
  // A lookup takes a single key. Here a processor number comes together with a name, and in the
  // next call together with a core number; each pair fails the assertion, even though the number
  // alone would find its row.
  ChildResult r = in_tree(tree("good"), [] { cpumapping_lookup(CPU_ARCH_ARM64, 64, 0, "armv8"); });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Assertion (!got_key)"), std::string::npos) << r.err;
  r = in_tree(tree("good"), [] { cpumapping_lookup(CPU_ARCH_ARM64, 64, 3, nullptr); });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Assertion (!got_key)"), std::string::npos) << r.err;
  r = in_tree(tree("good"), [] {
    bool *none = nullptr;
    // The name is one that would resolve; the missing place for the final flag alone is what stops
    // the call.
    cpumapping_resolve_proc(CPU_ARCH_ARM64, "armv8", none);
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Assertion (proc_is_final != nullptr)"), std::string::npos) << r.err;
  // The numbers lie just past the last family, below the first, and far outside, so both ends of
  // the range check are tried.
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
    // The compiled-in rows still answer: 281 exists and 282 does not. With no files there is no
    // file processor, which gives -1, and nothing follows the last ColdFire number, which gives a
    // null and prints 1.
    std::printf("%d %d %d %d\n", cpumapping_proc_exists(CPU_ARCH_PPC, 281),
                cpumapping_proc_exists(CPU_ARCH_PPC, 282),
                cpumapping_next_file_proc(CPU_ARCH_ARM64, -1),
                cpumapping_next_proc(CPU_ARCH_COLDFIRE, 96) == nullptr);
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "1 0 -1 1\n");
}

// Only regular files are read: a pipe named like a description file would
// block the reader.
TEST(CpuMapping, PipesAreNotRead) {
  // mkdtemp writes the final name over the X's, so this must be an array and not a pointer to a
  // literal.
  char tmpl[] = "/tmp/cpumapping_test_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string root = tmpl;
  // Descriptions are looked up under the target directory, in a cpumapping directory for each
  // architecture, here arm64.
  std::string dir = root + "/bin/target/arm64/cpumapping";
  ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/cpus_pipe.txt").c_str(), 0600), 0);
  // An ordinary file beside the pipe shows that the pipe is passed over and that reading of the
  // directory goes on: 900 must be found.
  FILE *f = std::fopen((dir + "/cpus_ok.txt").c_str(), "w");
  std::fputs("CPUENUM(900, piped, \"Beside a pipe\", 64)\n", f);
  std::fclose(f);
  ChildResult r = in_tree(root, [] {
    // If the reader did open the pipe, it would wait for a writer forever. The alarm then kills
    // the child, and the test fails on its exit status and does not hang.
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
  // The tool is run from the build directory through a link, so no copy of it can go stale.
  std::string tool = vektest::build_path("src/shared/cpumapping/cpumap_lookup");
  ASSERT_EQ(symlink(tool.c_str(), (root + "/bin/cpumap_lookup").c_str()), 0);
  // Both links have to sit in the same bin directory, because the tool is started under the path
  // of its link and looks for target beside it.
  ASSERT_EQ(symlink((tree("good") + "/bin/target").c_str(), (root + "/bin/target").c_str()), 0);
  std::string prog = root + "/bin/cpumap_lookup";
  // The argument list includes the program's own name as its first element. After the architecture
  // come any mix of numbers and names; unknown ones are reported one by one and leave the status
  // at 0.
  ChildResult r = vektest::run_program(prog, {prog, "arm64", "cortexa53", "601", "999", "nosuch"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Processor 601 is no core, so its line has no "core" part, and the quotes inside its long name
  // are printed without escaping.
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
  // Just the first line is compared, so rows added to the fixture behind the lowest number do not
  // break this check.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "processor 500: myboard \"My board\", next core 64, from file");
  r = vektest::run_program(prog, {prog, "-list", "riscv"});
  // A next core of 0 is shown as BASE, the end of the chain.
  EXPECT_EQ(r.out,
            "processor 0: rv32 \"RV32\", core 1, next core BASE, built-in\n"
            "processor 1: rv64 \"RV64\", core 2, next core BASE, built-in\n");
  // The architecture name must match as a whole: "riscv" with more text after it is refused with
  // status 1.
  r = vektest::run_program(prog, {prog, "riscv-x", "rv64"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Could not find CPUs for the requested architecture."), std::string::npos);
  r = vektest::run_program(prog, {prog});
  // A call without arguments gives status 2, which sets wrong usage apart from a failed lookup.
  EXPECT_EQ(r.exit_code, 2);
  // rm deletes the two links themselves and does not follow them, so the fixture directory and the
  // built tool stay in place.
  std::system(("rm -rf " + root).c_str());
}

}  // namespace
