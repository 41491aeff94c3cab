// Streams for container tests: GFiles written to and read from temporary
// files, and header bytes built by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "container/st_gfile.h"

namespace sttest {

using Bytes = std::vector<uint8_t>;

// A container header: 0x7F "VEK", version, kind, compressed, encoding,
// descriptors, byte order, reserved.
inline Bytes header(uint32_t version, uint32_t kind, uint32_t compressed, uint8_t encoding,
                    uint8_t descriptors = 0, uint8_t order = 0, uint8_t reserved = 0) {
  Bytes b = {0x7F, 'V', 'E', 'K'};
  for (uint32_t v : {version, kind, compressed})
    for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
  b.insert(b.end(), {encoding, descriptors, order, reserved});
  return b;
}

// A temporary file holding bytes, positioned at its start.
inline FILE* stream_of(const Bytes& bytes) {
  FILE* f = std::tmpfile();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

// Everything in the stream from its start.
inline Bytes contents(FILE* f) {
  std::fflush(f);
  long here = std::ftell(f);
  std::rewind(f);
  Bytes b;
  int c;
  while ((c = std::fgetc(f)) != EOF) b.push_back(uint8_t(c));
  std::fseek(f, here, SEEK_SET);
  return b;
}

// A GFile being written to a temporary stream, and read back from it.
class GFileRoundTrip {
 public:
  GFileRoundTrip(int compressed, GAdrMode mode, int rawArrays = 0, const char* name = "t.dbg") {
    stream_ = std::tmpfile();
    GFile* g = gf_create(&out_, stream_, name, GF_KIND_DEBUG_OBJECT, compressed, mode, 0, rawArrays);
    EXPECT_EQ(g, &out_);
  }
  ~GFileRoundTrip() {
    if (reading_) gf_close(&in_);
    else gf_close(&out_);
    std::fclose(stream_);
  }
  GFile* out() { return &out_; }
  // The bytes written after the header.
  Bytes body() {
    Bytes all = contents(stream_);
    return Bytes(all.begin() + 20, all.end());
  }
  // Ends writing and opens the same bytes for reading.
  GFile* in() {
    if (!reading_) {
      std::fflush(stream_);
      gf_close(&out_);
      std::rewind(stream_);
      reading_ = true;
      EXPECT_EQ(gf_open(&in_, stream_, "t.dbg"), &in_);
    }
    return &in_;
  }

 private:
  FILE* stream_;
  GFile out_{};
  GFile in_{};
  bool reading_ = false;
};

}  // namespace sttest
