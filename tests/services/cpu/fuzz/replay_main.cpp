// Driver for compilers without libFuzzer: feeds the fuzz target a fixed,
// seeded series of inputs (packed random records, then mutations of them).
// Argument: the number of inputs.

#include <cstdio>
#include <cstdlib>
#include <random>

#include "../cpu_test_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  long runs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
  std::mt19937 rng(20240601);
  std::vector<std::vector<uint8_t>> corpus;
  // Builds one valid seed per record type in the fuzz target's own layout: byte 0 is the type
  // index, byte 1 the flag byte, then the packed body.
  for (uint32_t i = 0; i < CPU_NUM_RECORDS; i++) {
    const CpuRecordDesc& d = *cpu_record_types[i];
    cputest::AnyRecord r(d);
    cputest::fill(d, r.p, rng);
    auto m = cputest::new_message();
    cpu_pack_record(d, r.p, *m);
    m->finalize(1);
    std::vector<uint8_t> in = {uint8_t(i), 0};
    std::vector<uint8_t> body = cputest::body_of(*m);
    in.insert(in.end(), body.begin(), body.end());
    corpus.push_back(in);
  }
  // 22 and 23 are the raw tags of a list's count and its elements; 0x1624 and 0x1740 are whole
  // code words for them, (22 << 8) | 0x24 and (23 << 8) | 0x40.
  static const uint32_t nasty[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFF, 22, 23, 0x1624, 0x1740};
  for (long n = 0; n < runs; n++) {
    std::vector<uint8_t> in = corpus[size_t(n) % corpus.size()];
    int edits = 1 + int(rng() % 8);
    // Edits start at offset 2, so the record type stays. A cut at 2 empties the body, and the size
    // test then stops the loop before a modulo by zero.
    for (int e = 0; e < edits && in.size() > 2; e++) {
      size_t at = 2 + rng() % (in.size() - 2);
      switch (rng() % 4) {
        case 0: in[at] = uint8_t(rng()); break;
        case 1: {
          uint32_t w = nasty[rng() % 10];
          for (int k = 0; k < 4 && at + k < in.size(); k++) in[at + k] = uint8_t(w >> (8 * k));
          break;
        }
        case 2: in.resize(at); break;
        default: in.insert(in.begin() + long(at), uint8_t(rng())); break;
      }
    }
    if (in.size() >= 2) in[1] = uint8_t(rng());
    LLVMFuzzerTestOneInput(in.data(), in.size());
  }
  std::printf("%ld inputs run\n", runs);
  return 0;
}
