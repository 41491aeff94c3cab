// Test support for the checks against real tools: running a tool and
// reading its output.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "child.h"

namespace realnames {

// The lines of s, without their line ends.
inline std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t eol = s.find('\n', pos);
    if (eol == std::string::npos) eol = s.size();
    out.push_back(s.substr(pos, eol - pos));
    pos = eol + 1;
  }
  return out;
}

// What a tool (argv[0], a path) writes to its standard output, given input;
// a failing tool fails the test.
inline std::string run(const std::vector<std::string>& argv, const std::string& input = "") {
  vektest::ChildResult r = vektest::run_program(argv[0], argv, input);
  EXPECT_EQ(r.exit_code, 0) << argv[0] << ": " << r.err;
  return r.out;
}

inline bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace realnames
