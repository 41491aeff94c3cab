// Stand-in for libFuzzer where the compiler has none: feeds the target a
// fixed number of texts made by a seeded generator (fragments of JSON,
// mutated), so that the run is bounded and repeatable.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  const long runs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
  static const char* const kPieces[] = {
      "{", "}", "[", "]", ",", ":", " ", "\"", "\"a\"", "\"key\"", "1", "-", "0",
      "18446744073709551615", "-9223372036854775808", "true", "false", "null", "tru",
      "nul", "\\", "\\u0041", "\\u12", "\\n", "\"\\u00e9\"", "\t", "\n", ".5", "e3", "\x01",
      "\xff", "{\"size\":8,\"members\":[{\"offset\":0,\"bt\":10}]}"};
  std::mt19937 rng(1);
  for (long r = 0; r < runs; ++r) {
    std::string text;
    const int parts = 1 + static_cast<int>(rng() % 24);
    for (int i = 0; i < parts; ++i) {
      if (rng() % 8 == 0)
        text.push_back(static_cast<char>(rng() % 256));
      else
        text += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
    }
    if (rng() % 64 == 0) text = std::string(1 + rng() % 3000, "[{"[rng() % 2]) + text;
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  std::printf("json_parse_fuzz: %ld generated texts\n", runs);
  return 0;
}
