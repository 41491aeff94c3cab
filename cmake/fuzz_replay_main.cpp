// Replay driver for fuzz targets built without libFuzzer: feeds the target
// a fixed, seeded series of inputs.  The target may define vek_fuzz_seeds
// to hand over well-formed inputs; each run takes one of them (or random
// bytes when there are none) and damages it with a few edits: random
// bytes, boundary words, truncation, insertion, splicing.
//
// Arguments: the number of inputs (default 10000) and the largest input
// length (default 4096).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" void vek_fuzz_seeds(void (*add)(const uint8_t* data, size_t size))
    __attribute__((weak));

namespace {

std::vector<std::vector<uint8_t>> g_seeds;

void addSeed(const uint8_t* data, size_t size) {
  g_seeds.emplace_back(data, data + size);
}

}  // namespace

int main(int argc, char** argv) {
  long runs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
  size_t maxLen = argc > 2 ? size_t(std::strtoul(argv[2], nullptr, 10)) : 4096;
  if (maxLen < 1) maxLen = 1;
  if (vek_fuzz_seeds) vek_fuzz_seeds(addSeed);
  std::mt19937 rng(20240601);
  static const uint32_t nasty[] = {0,          1,          2,          4,
                                   0x2C,       0x7F,       0x80,       0xFF,
                                   0xFFFF,     0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  constexpr size_t kNasty = sizeof nasty / sizeof nasty[0];
  // Every seed once as it is, then damaged copies.
  for (const auto& s : g_seeds) LLVMFuzzerTestOneInput(s.data(), s.size());
  for (long n = 0; n < runs; n++) {
    std::vector<uint8_t> in;
    if (g_seeds.empty()) {
      in.resize(rng() % (maxLen < 256 ? maxLen : 256));
      for (auto& b : in) b = uint8_t(rng());
    } else {
      in = g_seeds[size_t(n) % g_seeds.size()];
    }
    int edits = 1 + int(rng() % 8);
    for (int e = 0; e < edits && !in.empty(); e++) {
      size_t at = rng() % in.size();
      switch (rng() % 6) {
        case 0: in[at] = uint8_t(rng()); break;
        case 1: {
          uint32_t w = nasty[rng() % kNasty];
          at &= ~size_t(3);
          for (size_t k = 0; k < 4 && at + k < in.size(); k++) in[at + k] = uint8_t(w >> (8 * k));
          break;
        }
        case 2: in.resize(at); break;
        case 3: in.insert(in.begin() + long(at), uint8_t(rng())); break;
        case 4: in[at] ^= uint8_t(1u << (rng() % 8)); break;
        default:
          if (!g_seeds.empty()) {  // splice in part of another seed
            const auto& o = g_seeds[rng() % g_seeds.size()];
            size_t from = o.empty() ? 0 : rng() % o.size();
            in.insert(in.begin() + long(at), o.begin() + long(from), o.end());
          }
          break;
      }
    }
    if (in.size() > maxLen) in.resize(maxLen);
    LLVMFuzzerTestOneInput(in.data(), in.size());
  }
  std::printf("%ld inputs run (%zu seeds)\n", runs, g_seeds.size());
  return 0;
}
