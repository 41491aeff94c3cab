// Virtual tables and virtual-table pointers against real compilers: a small
// C++ unit compiled with g++ and with clang++ at test time.
//   - every symbol nm lists is a virtual-table name exactly when c++filt
//     reads it as a "vtable for" one, and the vtable of a class at file
//     scope names that class;
//   - every member of a class in the DWARF (read with readelf) is a
//     virtual-table pointer by its name exactly when the compiler marked it
//     artificial, and a class built with those members in that order finds
//     that member as its virtual-table pointer.
// The objects use the Itanium C++ ABI, mangling style 5.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "gen_mem.h"
#include "scope/st_classsym.h"
#include "base/st_cppname.h"
#include "base/st_message.h"
#include "builder/st_typedobj.h"
#include "tools.h"

namespace {

constexpr int kItanium = 5;

// Classes with and without virtual functions, a virtual base (so a VTT and
// construction vtables), a class in a namespace, a class template and an
// ordinary member whose name begins like a virtual-table pointer's.
const char kSource[] = R"(
struct Base { virtual ~Base(); virtual int f(); int b; int _vptr_count; };
Base::~Base() {}
int Base::f() { return b; }
struct Derived : Base { int f() override; int d; };
int Derived::f() { return d; }
struct Left : virtual Base { int l; virtual void lf(); };
void Left::lf() {}
struct Right : virtual Base { int r; virtual void rf(); };
void Right::rf() {}
struct Diamond : Left, Right { int dm; };
namespace ns {
struct Inner { virtual void g(); int i; };
void Inner::g() {}
template <class T> struct Box { virtual T get() { return T(); } T v; };
template struct Box<int>;
}
struct Plain { int x; };
Derived d_obj; ns::Inner i_obj; Plain p_obj; Diamond dm_obj;
)";

using realnames::exists;
using realnames::run;

// A member of a class as the DWARF describes it.
struct Member {
  std::string name;
  bool artificial = false;
};

// The classes of a readelf dump of .debug_info, with their members in
// order (only classes with members).
std::map<std::string, std::vector<Member>> classes_of(const std::string& dump) {
  std::map<std::string, std::vector<Member>> out;
  struct Die {
    int level;
    std::string tag, name;
    std::vector<Member> members;
  };
  std::vector<Die> open;  // the enclosing entries, outermost first
  auto close_to = [&](int level) {
    while (!open.empty() && open.back().level >= level) {
      Die d = open.back();
      open.pop_back();
      if (d.tag == "DW_TAG_member" && !open.empty()) open.back().members.push_back({d.name, false});
      if ((d.tag == "DW_TAG_structure_type" || d.tag == "DW_TAG_class_type") && !d.name.empty() &&
          !d.members.empty())
        out[d.name] = d.members;
    }
  };
  for (const std::string& line : realnames::split_lines(dump)) {
    // " <2><89>: Abbrev Number: 10 (DW_TAG_member)"
    const size_t lt = line.find(" <");
    const size_t tag = line.find("(DW_TAG_");
    if (lt == 0 && tag != std::string::npos) {
      const int level = std::atoi(line.c_str() + 2);
      close_to(level);
      open.push_back({level, line.substr(tag + 1, line.find(')', tag) - tag - 1), "", {}});
      continue;
    }
    if (open.empty()) continue;
    // "    <8a>   DW_AT_name        : (indexed string: 0x4): _vptr$Base"
    if (line.find("DW_AT_name") != std::string::npos) {
      open.back().name = line.substr(line.rfind(": ") + 2);
    } else if (line.find("DW_AT_artificial") != std::string::npos &&
               open.back().tag == "DW_TAG_member") {
      open.back().tag = "artificial member";
      if (open.size() >= 2) open[open.size() - 2].members.push_back({open.back().name, true});
    }
  }
  close_to(0);
  return out;
}

class CompiledUnit : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ST_ResetDebugFlagsForTesting();
    compiler_ = std::string("/usr/bin/") + GetParam();
    for (const std::string& tool : {compiler_, std::string("/usr/bin/nm"), std::string("/usr/bin/c++filt"),
                                    std::string("/usr/bin/readelf")})
      if (!exists(tool)) GTEST_SKIP() << tool << " is not installed";
    char tmpl[] = "/tmp/st_vtables_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::ofstream(dir_ + "/unit.cc") << kSource;
    object_ = dir_ + "/unit.o";
    vektest::ChildResult r =
        vektest::run_program(compiler_, {compiler_, "-g", "-O0", "-c", dir_ + "/unit.cc", "-o", object_});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::string compiler_, dir_, object_;
};

TEST_P(CompiledUnit, VirtualTableNamesAndTheirClasses) {
  std::vector<std::string> symbols;
  for (const std::string& line : realnames::split_lines(run({"/usr/bin/nm", "--defined-only", object_}))) {
    const size_t sp = line.rfind(' ');
    const std::string sym = sp == std::string::npos ? line : line.substr(sp + 1);
    if (sym.compare(0, 2, "_Z") == 0) symbols.push_back(sym);
  }
  std::string input;
  for (const std::string& s : symbols) input += s + "\n";
  const std::vector<std::string> demangled = realnames::split_lines(run({"/usr/bin/c++filt"}, input));
  ASSERT_EQ(demangled.size(), symbols.size());
  std::map<std::string, std::string> classOfTable;
  for (size_t i = 0; i < symbols.size(); ++i) {
    const std::string& s = symbols[i];
    const bool table = demangled[i].compare(0, 11, "vtable for ") == 0;
    EXPECT_EQ(ST_IsVirtualTableName(kItanium, s.c_str()), table ? 1 : 0) << s << " " << demangled[i];
    if (!table) continue;
    const std::string cls = demangled[i].substr(11);
    char* named = ST_VirtualTableClassNameFromName(kItanium, s.c_str());
    EXPECT_NE(named, nullptr) << s;
    // A class at file scope is named by its own length-prefixed name.
    if (cls.find_first_of(":<") == std::string::npos) {
      EXPECT_STREQ(named, cls.c_str()) << s;
      classOfTable[s] = cls;
    }
    gen_free(named);
  }
  // The tables of Base, Derived, Left, Right and Diamond at file scope, and
  // those of ns::Inner and ns::Box<int> besides; VTT and construction
  // vtables are none.
  EXPECT_EQ(classOfTable.size(), 5u);
  for (const char* cls : {"Base", "Derived", "Left", "Right", "Diamond"})
    EXPECT_EQ(classOfTable["_ZTV" + std::to_string(std::strlen(cls)) + cls], cls);
}

TEST_P(CompiledUnit, VirtualTablePointerMembers) {
  const auto classes = classes_of(run({"/usr/bin/readelf", "--debug-dump=info", object_}));
  int pointers = 0;
  for (const auto& [name, members] : classes) {
    SCOPED_TRACE(name);
    sttest::TypedObj o(41, 3);
    STDbgBuild_SetMangle(o.d, kItanium, 0);
    STDbgBuild_AggregatePush(o.d, 6, 8 * int64_t(members.size()), name.c_str(), name.c_str());
    const int32_t cls = o.Last();
    int32_t want = -1;
    int64_t offset = 0;
    for (const Member& m : members) {
      EXPECT_EQ(ST_IsVirtualTablePointerName(kItanium, m.name.c_str()), m.artificial ? 1 : 0) << m.name;
      STDbgBuild_MemberAdd(o.d, offset, m.name.c_str(), m.name.c_str());
      offset += 8;
      if (m.artificial && want < 0) want = o.Last();
    }
    STDbgBuild_AggregatePop(o.d);
    o.Finish();
    pointers += want >= 0;
    EXPECT_EQ(ST_VirtualTablePointerMemberFromSym(o.At(cls)), want >= 0 ? o.At(want) : nullptr);
  }
  // Base, Left, Right, ns::Inner and ns::Box<int> hold one of their own;
  // Derived, Diamond and Plain hold none.
  EXPECT_EQ(pointers, 5);
  for (const char* cls : {"Base", "Left", "Right", "Inner", "Box<int>"}) {
    ASSERT_TRUE(classes.count(cls)) << cls;
    EXPECT_TRUE(classes.at(cls).front().artificial) << cls;
  }
  for (const char* cls : {"Derived", "Diamond", "Plain"}) {
    ASSERT_TRUE(classes.count(cls)) << cls;
    for (const Member& m : classes.at(cls)) EXPECT_FALSE(m.artificial) << cls << " " << m.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Compilers, CompiledUnit, ::testing::Values("g++", "clang++"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param[0] == 'g' ? "Gxx" : "Clangxx");
                         });

}  // namespace
