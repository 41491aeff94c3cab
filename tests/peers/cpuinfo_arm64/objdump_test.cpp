// Instruction text of the library against the tool chain's objdump on real
// compiler output (corpus/corpus.c built three ways by the AArch64 cross
// compiler).
//
// Both texts are normalised for the documented differences of syntax only:
//  1. objdump's comments ("// ..." and "; ...") and symbol annotations
//     ("<name+0x..>") are dropped; white space becomes single blanks.
//  2. objdump writes branch, literal and ADR/ADRP addresses as bare
//     hexadecimal ("b 1c"), the library as 0x hexadecimal ("b 0x1c").
//  3. Immediates are compared by value: objdump often writes "#0x10" where
//     the library writes "#16", and floating-point immediates with other
//     digit counts ("#1.000000000000000000e+00" against "#1.00000000").
//  4. MOV (wide immediate) of a negative value: objdump writes the
//     register's unsigned value ("#0xffffffc8"), the library the signed one
//     ("#-56").
//  5. SVE and SIMD register lists: objdump writes "{z0.s}" where the
//     library writes "{ z0.s }".
//  6. Condition synonyms: objdump writes "cc"/"cs" where the library writes
//     "lo"/"hs" (the same condition codes 3 and 2).
// Everything else counts as a disagreement; the rate is printed.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cpuinfo_host.h"

using cpuinfo_test::Host;

namespace {

std::string collapse(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\t') c = ' ';
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// "#<number>" as a canonical value text.
std::string canonical_immediates(const std::string& s) {
  static const std::regex imm(R"(#(-?)(0x[0-9a-fA-F]+|[0-9]+\.[0-9]+(e[+-]?[0-9]+)?|[0-9]+))");
  std::string out;
  auto begin = std::sregex_iterator(s.begin(), s.end(), imm);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    out.append(s, last, m.position(0) - last);
    const std::string num = m[2].str();
    char buf[64];
    if (num.find('.') != std::string::npos) {
      std::snprintf(buf, sizeof buf, "#%s%.9g", m[1].str().c_str(), std::strtod(num.c_str(), nullptr));
    } else {
      std::snprintf(buf, sizeof buf, "#%s%llu", m[1].str().c_str(),
                    std::strtoull(num.c_str(), nullptr, 0));
    }
    out += buf;
    last = m.position(0) + m.length(0);
  }
  out.append(s, last, std::string::npos);
  return out;
}

std::string braces(std::string s) {
  for (size_t p; (p = s.find("{ ")) != std::string::npos;) s.erase(p + 1, 1);
  for (size_t p; (p = s.find(" }")) != std::string::npos;) s.erase(p, 1);
  return s;
}

std::string normalise_objdump(std::string s) {
  for (const char* c : {"//", " ;", "\t;"}) {
    size_t p = s.find(c);
    if (p != std::string::npos) s.erase(p);
  }
  static const std::regex sym(R"( ?<[^>]*>)");
  s = collapse(std::regex_replace(s, sym, ""));
  // A bare hexadecimal last operand of a PC-relative instruction is an
  // address.
  static const std::regex bare(
      R"(^((?:b|bl|b\.[a-z]+|bc\.[a-z]+|cbz|cbnz|tbz|tbnz|adr|adrp|ldr|ldrsw|prfm) (?:.*, )?)([0-9a-f]+)$)");
  std::smatch m;
  if (std::regex_match(s, m, bare)) {
    unsigned long long v = std::strtoull(m[2].str().c_str(), nullptr, 16);
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", v);
    s = m[1].str() + buf;
  }
  s = braces(canonical_immediates(s));
  // MOV (wide immediate) of a negative value: objdump writes the unsigned
  // register value, the library the signed one.
  static const std::regex movneg(R"(^mov ([wx])([0-9]+), #([0-9]+)$)");
  if (std::regex_match(s, m, movneg)) {
    unsigned long long v = std::strtoull(m[3].str().c_str(), nullptr, 10);
    long long sv = m[1] == "w" ? static_cast<int32_t>(static_cast<uint32_t>(v))
                               : static_cast<long long>(v);
    if (sv < 0) s = "mov " + m[1].str() + m[2].str() + ", #" + std::to_string(sv);
  }
  return s;
}

std::string normalise_library(const std::string& s) {
  return braces(canonical_immediates(collapse(s)));
}

std::string condition_synonyms(std::string s) {
  static const std::regex cc(R"((^b\.|^bc\.|, )(cc|cs)\b)");
  std::smatch m;
  if (std::regex_search(s, m, cc))
    s = m.prefix().str() + m[1].str() + (m[2] == "cc" ? "lo" : "hs") + m.suffix().str();
  return s;
}

struct Line {
  uint64_t address;
  uint32_t word;
  std::string text;
};

std::vector<Line> read_dis(const std::string& path) {
  std::vector<Line> lines;
  std::ifstream in(path);
  static const std::regex re(R"(^ *([0-9a-f]+):\t([0-9a-f]{8}) \t(.*)$)");
  std::string l;
  std::smatch m;
  while (std::getline(in, l))
    if (std::regex_match(l, m, re))
      lines.push_back({std::strtoull(m[1].str().c_str(), nullptr, 16),
                       static_cast<uint32_t>(std::strtoul(m[2].str().c_str(), nullptr, 16)),
                       m[3].str()});
  return lines;
}

TEST(ObjdumpAgreement, CorpusText) {
  Host host;
  ASSERT_TRUE(host.ok());
  int total = 0, agree = 0;
  std::map<std::string, int> byMnemonic;
  std::vector<std::string> samples;
  bool any = false;
  for (const char* flavour : {"o2", "o3sve", "o0"}) {
    const std::string path = std::string(CPUINFO_CORPUS_DIR) + "/corpus_" + flavour + ".dis";
    auto lines = read_dis(path);
    if (lines.empty()) continue;
    any = true;
    for (const Line& l : lines) {
      auto recs = host.decode(l.address, {l.word});
      ASSERT_EQ(recs.size(), 1u);
      const std::string ours = normalise_library(recs[0].text);
      const std::string theirs = condition_synonyms(normalise_objdump(l.text));
      ++total;
      if (ours == theirs) {
        ++agree;
        continue;
      }
      ++byMnemonic[theirs.substr(0, theirs.find(' '))];
      if (samples.size() < 40)
        samples.push_back(std::string(flavour) + " " + recs[0].opcstr + ": objdump \"" +
                          theirs + "\" library \"" + ours + "\"");
    }
  }
  if (!any) GTEST_SKIP() << "no corpus (AArch64 cross compiler or objdump missing)";
  const double rate = 100.0 * agree / total;
  std::printf("objdump agreement: %d of %d instructions (%.2f%%)\n", agree, total, rate);
  for (const auto& [mn, n] : byMnemonic) std::printf("  differs: %-10s %d\n", mn.c_str(), n);
  for (const auto& s : samples) std::printf("  %s\n", s.c_str());
  EXPECT_GE(rate, 99.0);
}

}  // namespace
