// Runs the independent Python encoder and returns one of its vectors.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child.h"

namespace stptest {

inline std::vector<uint8_t> pythonVector(const std::string& name) {
  std::string script = vektest::source_path("tests/shared/stp_transport/stp_golden.py");
  vektest::ChildResult r = vektest::run_program("/usr/bin/python3", {"/usr/bin/python3", script, name});
  // A failed run is recorded without stopping, since gtest's ASSERT macros cannot be used in a
  // function that returns a value.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string out = r.out;
  size_t sp = out.find(' ');
  std::vector<uint8_t> bytes;
  // Output without a space yields an empty vector, which then fails the caller's comparison.
  if (sp == std::string::npos) return bytes;
  // Hex pairs follow the first space up to the line end; "0aff" gives 0x0A, 0xFF.
  for (size_t i = sp + 1; i + 1 < out.size() && out[i] != '\n'; i += 2)
    bytes.push_back(uint8_t(std::stoi(out.substr(i, 2), nullptr, 16)));
  return bytes;
}

inline std::string hexdump(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    if (i && i % 16 == 0) s += '\n';
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
    s += ' ';
  }
  return s;
}

}  // namespace stptest
