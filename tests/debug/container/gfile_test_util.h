// Streams for container tests: GFiles written to and read from temporary
// files, header bytes built by hand, a table's recorded start moved, and
// the check that a file cut at every length is refused as too short.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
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

// The bytes of a symbol file with the recorded start of table t moved by
// delta: offsets are all the directory's offsets as a reader found them,
// stored as u64 when wide, else u32 (found in the file as that run of
// values); empty when the run is not there.
inline Bytes with_table_start_moved(const Bytes& file, const std::vector<int64_t>& offsets,
                                    bool wide, size_t t, int64_t delta) {
  const int width = wide ? 8 : 4;
  auto encode = [&](int64_t v, Bytes* out) {
    for (int k = width - 1; k >= 0; --k) out->push_back(uint8_t(uint64_t(v) >> (8 * k)));
  };
  Bytes run;
  for (int64_t o : offsets) encode(o, &run);
  const auto at = std::search(file.begin(), file.end(), run.begin(), run.end());
  if (at == file.end() || t >= offsets.size()) return {};
  Bytes moved;
  encode(offsets[t] + delta, &moved);
  Bytes out = file;
  std::copy(moved.begin(), moved.end(), out.begin() + (at - file.begin()) + long(t) * width);
  return out;
}

// Cuts the file at path, which holds a symbol file from byte start to size,
// to every length from size - 1 down to start, and has read(n) read it at
// each; read answers whether it refused the file and the messages it gave.
// Each read must be refused as too short, saying where the file ends (and
// where the object inside it starts) and, when the end falls in what was
// being read, what that is: going down through the file those parts come in
// the reverse of file order, and each of them is met.
template <typename Read>
void expect_every_cut_too_short(const std::string& path, size_t start, size_t size, Read read) {
  const std::string parts[] = {"inside the container header", "inside the header",
                               "inside the table directory", "inside table \""};
  size_t reached = std::size(parts) - 1;
  bool seen[std::size(parts)] = {};
  for (size_t n = size; n-- > start;) {
    SCOPED_TRACE(path + " cut to " + std::to_string(n));
    ASSERT_EQ(truncate(path.c_str(), off_t(n)), 0);
    const auto [refused, text] = read(n);
    EXPECT_TRUE(refused);
    std::string said = "Error while processing \"" + path +
                       "\": the file is too short: it ends at byte " + std::to_string(n);
    if (start != 0)
      said += ", " + std::to_string(n - start) + " bytes into the object at byte " +
              std::to_string(start);
    ASSERT_NE(text.find(said), std::string::npos) << text;
    // The zeros read past the end are not judged as fields.
    EXPECT_EQ(text.find("Invalid"), std::string::npos) << text;
    for (size_t k = 0; k < std::size(parts); ++k) {
      if (text.find(parts[k]) == std::string::npos) continue;
      EXPECT_LE(k, reached) << text;
      reached = k;
      seen[k] = true;
    }
    EXPECT_EQ(n - start < 20, text.find(parts[0]) != std::string::npos) << text;
  }
  for (bool b : seen) EXPECT_TRUE(b);
}

}  // namespace sttest
