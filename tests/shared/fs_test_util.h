// Helpers for the file-system tests: scratch directories, small files and
// the output of independent command-line tools.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gen_mem.h"

namespace fstest {

// Takes ownership of a hook-allocated text; NULL becomes "<null>".
inline std::string own(char *s) {
  if (!s) return "<null>";
  std::string r(s);
  gen_hook_free(s);
  return r;
}

inline std::string str(const char *s) { return s ? std::string(s) : "<null>"; }

// A fresh directory under /tmp, removed with its contents at the end.
class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/vektest_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~ScratchDir() {
    std::string cmd = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

inline void write_file(const std::string &path, const std::string &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

inline std::string read_file(const std::string &path) {
  std::string r;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) r.append(buf, n);
  fclose(f);
  return r;
}

inline bool exists(const std::string &path) {
  struct stat s;
  return lstat(path.c_str(), &s) == 0;
}

// Standard output of a shell command, without its final newline.
inline std::string sh(const std::string &cmd) {
  std::string r;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.append(buf, n);
  pclose(p);
  while (!r.empty() && r.back() == '\n') r.pop_back();
  return r;
}

}  // namespace fstest
