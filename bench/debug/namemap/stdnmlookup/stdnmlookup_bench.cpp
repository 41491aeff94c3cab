// Address-to-label and name-to-label lookups over a name map of two million
// link labels, beside std::lower_bound over sorted vectors of the same
// labels.
//
// The map is laid out in memory by the name-map assembler: labels of 1 to
// 64 bytes at 64-byte steps with C++-like names.  Each round looks up the
// same seeded random sequence of 4096 addresses (or names) that the label
// ranges hold.  BM_LabelFromAdr runs STDnm_LinkLabelFromAdr with its cache
// as it is (random queries rarely hit it); BM_LowerBoundAdr runs
// std::lower_bound over a vector of copies of the same label records sorted
// by address; the *Name pair does the same with
// STDnm_LinkLabelFromMangledName and the records sorted by mangled name
// (compared through the map's string table).  BM_AdrRatio and BM_NameRatio
// time both in turn and report "ratio" (name map over vector; the goal is 2
// or less).  BM_CompactAdrRatio and BM_CompactNameRatio compare with the
// leanest vectors, {address, size} pairs and std::string, for reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "namemap/dnm_assembler.h"
#include "gadr.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmlookup.h"
#include "namemap/st_dnmrec.h"
#include "base/st_message.h"
#include "base/st_string.h"

namespace {

constexpr int kLabels = 2000000;
constexpr int kQueries = 4096;

struct Fixture {
  STDnm* dnm = nullptr;
  std::vector<std::pair<uint64_t, uint64_t>> ranges;  // address, size
  std::vector<std::string> names;                     // sorted
  std::vector<STLinkLabel> byAdr;                     // the records, by address
  std::vector<STLinkLabel> byName;                    // by mangled name
  std::vector<uint64_t> adrQueries;
  std::vector<std::string> nameQueries;
};

std::string mangled(unsigned ns, unsigned fn) {
  return "_ZN2ns" + std::to_string(ns) + "2fn" + std::to_string(fn) + "Ev";
}

const Fixture& fixture() {
  static Fixture f = [] {
    ST_InitDebugFlags();
    Fixture x;
    std::mt19937 rng(2024);
    dnmasm::Description d;
    d.magic = d.origMagic = "bench.dnm";
    dnmasm::Section text;
    text.name = ".text";
    text.begin = 0x400000;
    text.end = 0x400000 + uint64_t(kLabels) * 64;
    d.sections.push_back(text);
    d.labels.resize(kLabels);
    x.ranges.reserve(kLabels);
    x.names.reserve(kLabels);
    for (int i = 0; i < kLabels; ++i) {
      dnmasm::Label& l = d.labels[size_t(i)];
      l.mangledName = mangled(rng() % 5000, unsigned(i));
      l.useName = l.linkName = l.mangledName;
      l.address = 0x400000 + uint64_t(i) * 64;
      l.size = 1 + int64_t(rng() % 64);
      x.ranges.emplace_back(l.address, uint64_t(l.size));
      x.names.push_back(l.mangledName);
    }
    std::sort(x.names.begin(), x.names.end());
    for (int q = 0; q < kQueries; ++q) {
      const dnmasm::Label& l = d.labels[rng() % kLabels];
      x.adrQueries.push_back(l.address + rng() % uint64_t(l.size));
      x.nameQueries.push_back(d.labels[rng() % kLabels].mangledName);
    }
    x.dnm = dnmasm::Assemble(d, "bench.dnm");
    if (x.dnm == nullptr) {
      std::fprintf(stderr, "stdnmlookup_bench: the name map could not be laid out\n");
      std::exit(1);
    }
    const auto* labels = static_cast<STLinkLabel*>(*STDnm_TableArrayField(x.dnm, STDNM_Labels));
    x.byAdr.assign(labels, labels + kLabels);
    std::sort(x.byAdr.begin(), x.byAdr.end(), [](const STLinkLabel& a, const STLinkLabel& b) {
      return gadr_to_u64(&a.address) < gadr_to_u64(&b.address);
    });
    x.byName.assign(labels, labels + kLabels);
    STDnm* dnm = x.dnm;
    std::sort(x.byName.begin(), x.byName.end(), [dnm](const STLinkLabel& a, const STLinkLabel& b) {
      return std::strcmp(STDnm_StringFromIss(dnm, uint64_t(a.mangledName)),
                         STDnm_StringFromIss(dnm, uint64_t(b.mangledName))) < 0;
    });
    return x;
  }();
  return f;
}

size_t map_adr_round(const Fixture& f) {
  size_t found = 0;
  for (uint64_t a : f.adrQueries) {
    GAdr g = gadr_make(a);
    found += STDnm_LinkLabelFromAdr(f.dnm, &g, 0) != nullptr;
  }
  return found;
}

size_t vector_adr_round(const Fixture& f) {
  size_t found = 0;
  for (uint64_t a : f.adrQueries) {
    auto it = std::upper_bound(f.ranges.begin(), f.ranges.end(), std::make_pair(a, ~uint64_t(0)));
    if (it != f.ranges.begin()) {
      --it;
      found += a < it->first + it->second;
    }
  }
  return found;
}

size_t records_adr_round(const Fixture& f) {
  size_t found = 0;
  for (uint64_t a : f.adrQueries) {
    auto it = std::upper_bound(f.byAdr.begin(), f.byAdr.end(), a, [](uint64_t v, const STLinkLabel& l) {
      return v < gadr_to_u64(&l.address);
    });
    if (it != f.byAdr.begin()) {
      --it;
      found += a < gadr_to_u64(&it->address) + uint64_t(it->size);
    }
  }
  return found;
}

size_t records_name_round(const Fixture& f) {
  size_t found = 0;
  STDnm* dnm = f.dnm;
  for (const std::string& n : f.nameQueries) {
    auto it = std::lower_bound(f.byName.begin(), f.byName.end(), n.c_str(),
                               [dnm](const STLinkLabel& l, const char* v) {
                                 return std::strcmp(STDnm_StringFromIss(dnm, uint64_t(l.mangledName)), v) < 0;
                               });
    found += it != f.byName.end() && std::strcmp(STDnm_StringFromIss(dnm, uint64_t(it->mangledName)),
                                                 n.c_str()) == 0;
  }
  return found;
}

size_t map_name_round(const Fixture& f) {
  size_t found = 0;
  for (const std::string& n : f.nameQueries) {
    found += STDnm_LinkLabelFromMangledName(f.dnm, n.c_str(), 0, 2) != nullptr;
  }
  return found;
}

size_t vector_name_round(const Fixture& f) {
  size_t found = 0;
  for (const std::string& n : f.nameQueries) {
    auto it = std::lower_bound(f.names.begin(), f.names.end(), n);
    found += it != f.names.end() && *it == n;
  }
  return found;
}

template <size_t (*Round)(const Fixture&)>
void run(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(Round(f));
  state.SetItemsProcessed(int64_t(state.iterations()) * kQueries);
}

template <size_t (*Map)(const Fixture&), size_t (*Vec)(const Fixture&)>
void ratio(benchmark::State& state) {
  const Fixture& f = fixture();
  double mapSeconds = 0;
  double vecSeconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    size_t a = Map(f);
    auto t1 = std::chrono::steady_clock::now();
    size_t b = Vec(f);
    auto t2 = std::chrono::steady_clock::now();
    if (a != size_t(kQueries) || b != size_t(kQueries)) state.SkipWithError("a query was not found");
    mapSeconds += std::chrono::duration<double>(t1 - t0).count();
    vecSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ratio"] = vecSeconds > 0 ? mapSeconds / vecSeconds : 0;
}

BENCHMARK(run<map_adr_round>)->Name("BM_LabelFromAdr");
BENCHMARK(run<records_adr_round>)->Name("BM_LowerBoundAdr");
BENCHMARK(run<vector_adr_round>)->Name("BM_LowerBoundCompactAdr");
BENCHMARK(run<map_name_round>)->Name("BM_LabelFromMangledName");
BENCHMARK(run<records_name_round>)->Name("BM_LowerBoundName");
BENCHMARK(run<vector_name_round>)->Name("BM_LowerBoundCompactName");
BENCHMARK(ratio<map_adr_round, records_adr_round>)->Name("BM_AdrRatio");
BENCHMARK(ratio<map_name_round, records_name_round>)->Name("BM_NameRatio");
BENCHMARK(ratio<map_adr_round, vector_adr_round>)->Name("BM_CompactAdrRatio");
BENCHMARK(ratio<map_name_round, vector_name_round>)->Name("BM_CompactNameRatio");

}  // namespace
