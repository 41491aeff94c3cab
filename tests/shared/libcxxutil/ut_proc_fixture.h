// Helpers for the child-process tests: a scratch directory with small
// shell scripts standing in for other programs, file reading, and waiting
// for a file that a detached child writes.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scoped_env.h"

namespace uttest {

class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/ut_proc_XXXXXX";
    const char* d = mkdtemp(tmpl);
    path = d ? d : "/tmp";
  }
  ~ScratchDir() {
    std::string cmd = "rm -rf '" + path + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
  // An executable /bin/sh script named name holding body.
  std::string script(const std::string& name, const std::string& body) const {
    std::string p = file(name);
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    chmod(p.c_str(), 0755);
    return p;
  }
  std::string path;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits up to ms for path to exist with content ending in a line feed.
inline std::string awaitFile(const std::string& path, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 20) {
    std::string s = readFile(path);
    if (!s.empty() && s.back() == '\n') return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return readFile(path);
}

using vektest::ScopedEnv;

// Whether a process of that id still exists (a zombie counts).
inline bool processExists(int pid) { return pid > 0 && kill(pid, 0) == 0; }

inline int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace uttest
