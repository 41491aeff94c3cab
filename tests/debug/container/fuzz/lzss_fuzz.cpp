// Fuzz target: the LZSS decoder on arbitrary packed input and capacity.
//
// Bytes 0-1 give the capacity (0 to 65535); the rest is the packed stream,
// copied to a block of exactly its size so that any read past it is caught.
// The callback decoder runs on the same input and must agree, and so must
// the decoding piece by piece (pieces of 17 to 1040 bytes, from the
// capacity bytes); bytes past those produced stay as they were.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "container/st_lzss.h"

namespace {

struct Collect {
  std::vector<uint8_t> out;
  static int64_t put(void* c, uint8_t b) {
    auto* self = static_cast<Collect*>(c);
    self->out.push_back(b);
    return int64_t(self->out.size());
  }
  static uint8_t get(void* c, int64_t i) { return static_cast<Collect*>(c)->out.at(size_t(i)); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t capacity = size_t(data[0]) | (size_t(data[1]) << 8);
  std::vector<uint8_t> packed(data + 2, data + size);
  std::vector<uint8_t> out(capacity + 1, 0xA5);
  int64_t n = ST_LzssDecodeToBuffer(packed.data(), int64_t(packed.size()), out.data(),
                                    int64_t(capacity), nullptr, nullptr);
  if (n < 0 || size_t(n) > capacity) __builtin_trap();
  if (n > 0)
    for (size_t k = size_t(n); k <= capacity; ++k)
      if (out[k] != 0xA5) __builtin_trap();
  {
    const size_t pieceSize = 17 + (capacity % 1024);
    std::vector<uint8_t> pieces(capacity + 1, 0xA5);
    STLzssStream stream{0};
    std::vector<uint8_t> held;
    size_t next = 0;
    int64_t rc = 0;
    bool last = packed.empty();
    while (!last) {
      const size_t take = pieceSize < packed.size() - next ? pieceSize : packed.size() - next;
      held.insert(held.end(), packed.begin() + long(next), packed.begin() + long(next + take));
      next += take;
      last = next == packed.size();
      rc = ST_LzssDecodePiece(&stream, held.data(), int64_t(held.size()), last, pieces.data(),
                              int64_t(capacity));
      if (rc < 0) break;
      if (!last) held.erase(held.begin(), held.begin() + rc);
    }
    const bool whole = rc >= 0 && (packed.empty() || size_t(rc) == held.size());
    // The whole form answers 0 for a failure and for empty output.
    if (whole ? stream.produced != n : n != 0) __builtin_trap();
    if (n > 0 && std::memcmp(pieces.data(), out.data(), capacity + 1) != 0) __builtin_trap();
  }
  Collect c;
  int r = ST_LzssDecodeWithCallbacks(packed.data(), int64_t(packed.size()), Collect::put,
                                     Collect::get, &c);
  if (n > 0 && (r < 0 || c.out.size() != size_t(n) ||
                std::memcmp(c.out.data(), out.data(), size_t(n)) != 0))
    __builtin_trap();
  // Whatever decoded also packs and unpacks back.
  if (n > 0) {
    std::vector<uint8_t> again(size_t(n) + size_t(n) / 8 + 1);
    int64_t m = ST_LzssEncodeToBuffer(out.data(), n, again.data());
    std::vector<uint8_t> back(static_cast<size_t>(n));
    if (ST_LzssDecodeToBuffer(again.data(), m, back.data(), n, nullptr, nullptr) != n ||
        std::memcmp(back.data(), out.data(), size_t(n)) != 0)
      __builtin_trap();
  }
  return 0;
}

extern "C" void vek_fuzz_seeds(void (*add)(const uint8_t*, size_t)) {
  static const uint8_t kSeeds[][16] = {
      {4, 0, 0x01, 0x61, 0xEE, 0xF0},
      {16, 0, 0x02, 0x00, 0x0F, 'x', 0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'},
  };
  add(kSeeds[0], 6);
  add(kSeeds[1], 15);
}
