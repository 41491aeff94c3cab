// Golden files: a test's whole output compared with a file kept under
// tests/shared/libcxxutil/golden.  With VEK_UPDATE_GOLDEN=1 in the
// environment the file is written instead (then reviewed and committed).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "../fs_test_util.h"
#include "child.h"
#include "gen_host.h"

namespace parsertest {

inline void expectGolden(const std::string& name, const std::string& actual) {
  const std::string path = vektest::source_path("tests/shared/libcxxutil/golden/" + name);
  const char* update = std::getenv("VEK_UPDATE_GOLDEN");
  if (update && *update == '1') {
    fstest::write_file(path, actual);
    return;
  }
  EXPECT_EQ(fstest::read_file(path), actual) << "golden file " << path;
}

// Runs the test body inside a scratch directory, so that the file names in
// messages are short and stable.
class InScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[PATH_MAX];
    saved_ = getcwd(buf, sizeof buf) ? buf : "/";
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    gen_cwd_reset();
  }
  void TearDown() override {
    if (chdir(saved_.c_str()) != 0) {
    }
    gen_cwd_reset();
  }
  fstest::ScratchDir dir_;
  std::string saved_;
};

}  // namespace parsertest
