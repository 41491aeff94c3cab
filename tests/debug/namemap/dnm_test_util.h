// Test helpers for name maps: a fixture with a fresh debug-flag table, a
// temporary directory for the files a test writes, the process-wide
// address mode restored and the file-error state forgotten; and file bytes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gadr.h"
#include "namemap/st_dnm.h"
#include "base/st_test_util.h"

namespace sttest {

using Bytes = std::vector<unsigned char>;

inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

class DnmFiles : public FreshFlags {
 protected:
  void SetUp() override {
    FreshFlags::SetUp();
    STDbg_ResetFileErrorsForTesting();
    savedMode_ = gadr_get_mode();
    char tmpl[] = "/tmp/st_dnm_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    gadr_set_mode(savedMode_);
    STDbg_ResetFileErrorsForTesting();
    FreshFlags::TearDown();
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  GAdrMode savedMode_ = GADR_MODE_32BIT;
  std::string dir_;
};

}  // namespace sttest
