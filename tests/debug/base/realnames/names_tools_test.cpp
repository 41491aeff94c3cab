// Name matching and C++ name analysis against real tools:
//   - the wildcard matchers against Python's fnmatch on seeded random names
//     and patterns, and the cases where the two are meant to differ;
//   - the normaliser on the symbols of installed C++ libraries, demangled by
//     binutils' c++filt and by llvm-cxxfilt-14: both spellings of every name
//     must normalise to one text;
//   - scope and base name of qualified names against LLVM's partial
//     demangler, with debug flag FixCpp11 set and clear, over the exported
//     symbols and the internal ones of a static LLVM library.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gen_mem.h"
#include "base/st_cppname.h"
#include "base/st_message.h"
#include "base/st_strwildlib.h"
#include "tools.h"

#ifdef VEK_HAVE_LLVM_DEMANGLE
#include <llvm/Demangle/Demangle.h>
#endif

namespace {

using realnames::exists;
using realnames::run;
using realnames::split_lines;

// The mangled C++ symbols defined by the installed C++ libraries (their
// version suffixes cut off), each once.
const std::vector<std::string>& library_symbols() {
  static const std::vector<std::string> names = [] {
    std::set<std::string> set;
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu"}) {
      for (const char* lib : {"libstdc++.so.6", "libLLVM-14.so.1", "libclang-cpp.so.14"}) {
        std::string path = std::string(dir) + "/" + lib;
        if (!exists(path)) continue;
        for (const std::string& line : split_lines(run({"/usr/bin/nm", "-D", "--defined-only", path}, ""))) {
          size_t sp = line.rfind(' ');
          std::string sym = sp == std::string::npos ? line : line.substr(sp + 1);
          sym = sym.substr(0, sym.find('@'));
          if (sym.compare(0, 2, "_Z") == 0) set.insert(sym);
        }
      }
    }
    return std::vector<std::string>(set.begin(), set.end());
  }();
  return names;
}

// The library symbols and the C++ symbols of a static LLVM library,
// internal ones included: names in anonymous namespaces and of lambdas,
// whose scopes hold parentheses.
const std::vector<std::string>& function_symbols() {
  static const std::vector<std::string> names = [] {
    std::set<std::string> set(library_symbols().begin(), library_symbols().end());
    const std::string lib = "/usr/lib/llvm-14/lib/libLLVMSupport.a";
    if (exists(lib)) {
      for (const std::string& line : split_lines(run({"/usr/bin/nm", "--defined-only", lib}, ""))) {
        size_t sp = line.rfind(' ');
        std::string sym = sp == std::string::npos ? line : line.substr(sp + 1);
        if (sym.compare(0, 2, "_Z") == 0) set.insert(sym);
      }
    }
    return std::vector<std::string>(set.begin(), set.end());
  }();
  return names;
}

std::string normalized(const std::string& in) {
  std::vector<char> out(ST_NormalizedCppNameSize(in.c_str()));
  EXPECT_NE(ST_NormalizeCppName(out.data(), in.c_str(), 0), nullptr);
  return out.data();
}

std::string without_blanks(const std::string& s) {
  std::string r;
  for (char c : s)
    if (c != ' ') r += c;
  return r;
}

// ---------------------------------------------------------------------------
// Wildcards against fnmatch

// Reads "mode<TAB>pattern<TAB>text" lines and answers one digit each: the
// glob match of text by pattern, '@' read as '*'; mode F compares in lower
// case, mode S takes '\\' as '/'.
const char kFnmatchScript[] = R"(
import sys, fnmatch
out = []
for line in sys.stdin.read().split('\n'):
    if not line:
        continue
    mode, pat, text = line.split('\t')
    pat = pat.replace('@', '*')
    if mode == 'F':
        pat, text = pat.lower(), text.lower()
    if mode == 'S':
        pat, text = pat.replace('\\', '/'), text.replace('\\', '/')
    out.append('1' if fnmatch.fnmatchcase(text, pat) else '0')
sys.stdout.write(''.join(out))
)";

std::string fnmatch_answers(const std::string& cases) {
  return run({"/usr/bin/python3", "-c", kFnmatchScript}, cases);
}

struct Mode {
  char code;
  const char* pattern_chars;
  const char* text_chars;
  int (*match)(const char*, const char*);
};

TEST(FnmatchAgreement, RandomNamesAndPatterns) {
  ST_ResetDebugFlagsForTesting();
  const Mode modes[] = {
      {'P', "ab*?@", "ab", ST_WildMatch},
      {'F', "aAbB*?@", "aAbB", ST_WildMatchIgnoreCase},
      {'S', "a/\\*?", "a/\\", ST_WildMatchPath},
      {'P', "ab:*?@", "ab:", ST_WildMatchCppName},
  };
  std::mt19937 rng(27);
  struct Case {
    const Mode* mode;
    std::string pattern, text;
  };
  std::vector<Case> cases;
  std::string input;
  for (const Mode& m : modes) {
    std::string pc = m.pattern_chars, tc = m.text_chars;
    for (int i = 0; i < 20000; ++i) {
      Case c{&m, "", ""};
      int lp = int(rng() % 8), lt = int(rng() % 15);
      for (int k = 0; k < lp; ++k) c.pattern += pc[rng() % pc.size()];
      for (int k = 0; k < lt; ++k) c.text += tc[rng() % tc.size()];
      input += std::string(1, m.code) + "\t" + c.pattern + "\t" + c.text + "\n";
      cases.push_back(c);
    }
  }
  const std::string want = fnmatch_answers(input);
  ASSERT_EQ(want.size(), cases.size());
  int disagreements = 0, matches = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    bool ours = cases[i].mode->match(cases[i].pattern.c_str(), cases[i].text.c_str()) != 0;
    matches += ours;
    if (ours != (want[i] == '1') && ++disagreements <= 20)
      ADD_FAILURE() << cases[i].mode->code << " pattern \"" << cases[i].pattern << "\" text \""
                    << cases[i].text << "\": fnmatch " << want[i];
  }
  EXPECT_EQ(disagreements, 0);
  // The sample must exercise both answers.
  EXPECT_GT(matches, 2000);
  EXPECT_LT(matches, int(cases.size()) - 2000);
}

// Where the matcher is meant to differ from a glob: a pattern '*' or '@'
// meeting the same character in the text is that character, and brackets
// are no character classes.
TEST(FnmatchAgreement, IntendedDifferences) {
  const struct {
    const char* pattern;
    const char* text;
    bool ours;
  } cases[] = {
      {"a*b", "a*xb", false}, {"*b", "**xb", false}, {"a@b", "a@xb", false},
      {"[ab]", "a", false},   {"[ab]", "[ab]", true},
  };
  std::string input;
  for (const auto& c : cases) input += std::string("P\t") + c.pattern + "\t" + c.text + "\n";
  const std::string glob = fnmatch_answers(input);
  ASSERT_EQ(glob.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(ST_WildMatch(cases[i].pattern, cases[i].text) != 0, cases[i].ours) << cases[i].pattern;
    EXPECT_NE(glob[i] == '1', cases[i].ours) << cases[i].pattern;
  }
}

// ---------------------------------------------------------------------------
// Both demanglers' spellings normalise alike

TEST(DemanglerAgreement, BothSpellingsOfEveryLibrarySymbolNormaliseAlike) {
  ST_ResetDebugFlagsForTesting();
  const std::vector<std::string>& names = library_symbols();
  ASSERT_GE(names.size(), 20000u) << "too few C++ symbols found in the installed libraries";
  std::string input;
  for (const std::string& n : names) input += n + "\n";
  const std::vector<std::string> gnu = split_lines(run({"/usr/bin/c++filt"}, input));
  const std::vector<std::string> llvm = split_lines(run({"/usr/bin/llvm-cxxfilt-14"}, input));
  ASSERT_EQ(gnu.size(), names.size());
  ASSERT_EQ(llvm.size(), names.size());
  size_t compared = 0, spelled_apart = 0, worded_apart = 0, mismatches = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    if (gnu[i] == names[i] || llvm[i] == names[i]) continue;  // one tool left it mangled
    // The tools also word some names apart ("{lambda(int)#1}" and
    // "'lambda'(int)", "std::string" for its template, "decltype(nullptr)"
    // and "std::nullptr_t", parentheses in expressions): those are other
    // names, not other spacings, and no normal form joins them.
    if (without_blanks(gnu[i]) != without_blanks(llvm[i])) {
      ++worded_apart;
      continue;
    }
    ++compared;
    spelled_apart += gnu[i] != llvm[i];
    const std::string a = normalized(gnu[i]), b = normalized(llvm[i]);
    if (a != b && ++mismatches <= 20)
      ADD_FAILURE() << names[i] << "\n  c++filt:      " << gnu[i] << "\n  llvm-cxxfilt: " << llvm[i]
                    << "\n  normalised:   " << a << "\n               " << b;
    // Normalising is idempotent.
    EXPECT_EQ(normalized(a), a);
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_GE(compared, 20000u);
  EXPECT_GT(spelled_apart, 500u);  // the check has something to do
  EXPECT_LT(worded_apart * 20, compared) << worded_apart << " names worded apart";
}

// ---------------------------------------------------------------------------
// Scope and base name against LLVM's partial demangler

#ifdef VEK_HAVE_LLVM_DEMANGLE
// With debug flag FixCpp11 set the scope scan passes parentheses and
// brackets ("(anonymous namespace)", "f()::{lambda()#1}", ABI tags) and
// agrees with the demangler everywhere.  With it clear the scan stops at a
// top-level '(' and takes no bracket group whole, so where the context
// holds a parenthesis or a bracket the scope is the part of it before that
// point, ending at a separator; elsewhere the two settings agree.
class PartialDemangler : public ::testing::TestWithParam<int> {};

// The first of chars in s outside angle brackets, or npos.
size_t first_outside_angles(const std::string& s, const char* chars) {
  long depth = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<') ++depth;
    else if (s[i] == '>') --depth;
    else if (depth == 0 && std::strchr(chars, s[i]) != nullptr) return i;
  }
  return std::string::npos;
}

TEST_P(PartialDemangler, ScopeAndBaseNameOfFunctionNames) {
  ST_ResetDebugFlagsForTesting();
  const bool cpp11 = GetParam() != 0;
  ST_SetDebugFlagFNumber(STFLAG_FixCpp11, cpp11 ? 1 : 0);
  const std::vector<std::string>& names = function_symbols();
  llvm::ItaniumPartialDemangler d;
  size_t checked = 0, mismatches = 0, cut = 0;
  auto take = [](char* s) {
    std::string r = s ? s : "";
    std::free(s);
    return r;
  };
  for (const std::string& name : names) {
    if (d.partialDemangle(name.c_str()) || !d.isFunction() || d.isSpecialName()) continue;
    const std::string fn = normalized(take(d.getFunctionName(nullptr, nullptr)));
    const std::string ctx = normalized(take(d.getFunctionDeclContextName(nullptr, nullptr)));
    const std::string base = normalized(take(d.getFunctionBaseName(nullptr, nullptr)));
    if (fn.empty()) continue;
    // "operator<" with template arguments reads "operator<<T>" here: the
    // text does not tell it from "operator<<" and is left out.
    if ((base == "operator <" || base == "operator >") && fn.find(base + "<") != std::string::npos)
      continue;
    ++checked;
    char* scope = ST_ScopeNameFromQualifiedName(0, fn.c_str(), 0);
    const std::string ours_scope = scope ? scope : "";
    gen_free(scope);
    const std::string last = ST_LastNamePart(fn.c_str());
    bool scope_ok = ours_scope == ctx;
    const size_t stop = first_outside_angles(ctx, "([");
    if (!cpp11 && !scope_ok && stop != std::string::npos) {
      // The part of the context before its first parenthesis or bracket
      // outside template arguments holds the scope that is answered, whole.
      scope_ok = ours_scope.size() <= stop && ctx.compare(0, ours_scope.size(), ours_scope) == 0 &&
                 (ours_scope.empty() || ctx.compare(ours_scope.size(), 2, "::") == 0);
      cut += scope_ok;
    }
    // The last part may go on with template arguments or an ABI tag.
    bool ok = scope_ok && last.compare(0, base.size(), base) == 0 &&
              (last.size() == base.size() || last[base.size()] == '<' ||
               last.compare(base.size(), 6, " [abi:") == 0);
    // Where no parenthesis stops the scan, the parts count and the position
    // after the qualifiers agree with the same structure.
    if (ok && fn.find('(') == std::string::npos) {
      int parts = ST_NumQualifiedNameParts(0, fn.c_str(), 0);
      const char* after = parts > 1 ? ST_AfterQualifiers(0, fn.c_str(), parts - 1) : fn.c_str();
      ok = after && last == after;
    }
    if (!ok && ++mismatches <= 20)
      ADD_FAILURE() << name << "\n  function " << fn << "\n  context  " << ctx << " / ours "
                    << ours_scope << "\n  base     " << base << " / last part " << last;
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_GE(checked, 20000u);
  // With the flag clear the cut scopes are met, and they are the exception.
  if (!cpp11) {
    EXPECT_GT(cut, 100u);
    EXPECT_LT(cut * 5, checked);
  }
}

INSTANTIATE_TEST_SUITE_P(FixCpp11, PartialDemangler, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return i.param ? std::string("Set") : std::string("Clear");
                         });
#endif

}  // namespace
