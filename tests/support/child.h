// Runs a piece of code in a forked child process and reports how it ended
// and what it wrote, so that fatal paths (which end the process) can be
// checked byte for byte.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vektest {

struct ChildResult {
  int exit_code = -1;      // exit status, or -1 when the child did not exit
  int term_signal = 0;     // signal that ended the child, or 0
  std::string out;         // bytes written to standard output
  std::string err;         // bytes written to standard error
  std::string both;        // when merged: stdout and stderr through one pipe
};

// Runs fn in a child.  When fn returns the child exits with status 0.
// With merge set, stdout and stderr share one pipe and land in `both`.
ChildResult run_in_child(const std::function<void()>& fn, bool merge = false);

// Runs a program with arguments (argv[0] is the program) and optional
// standard input, capturing both streams.
ChildResult run_program(const std::string& program, const std::vector<std::string>& args,
                        const std::string& input = std::string());

// Path of a file in the source tree or build tree (from the test environment).
std::string source_path(const std::string& rel);
std::string build_path(const std::string& rel);

}  // namespace vektest
