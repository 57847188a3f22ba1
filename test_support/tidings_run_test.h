// The fixture of tidings' end-to-end runs: the built program (the test
// skips outside ctest) and a temporary directory that holds drive C at
// drive_c/, with C:\TRIBBS\TXT in it, and work/ to run in.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "test_support/program_run.h"
#include "test_support/temp_directory.h"

namespace tidings::testing {

class TidingsRunTest : public ::testing::Test {
 protected:
  // A test that adds its own set-up calls this first and returns when
  // IsSkipped().
  void SetUp() override {
    exe_ = TidingsExecutable();
    if (exe_.empty()) GTEST_SKIP() << "TIDINGS_EXE is not set (run through ctest)";
    dir_.MakeDirectory("drive_c/TRIBBS/TXT");
    dir_.MakeDirectory("work");
  }

  // The environment entry that maps drive C to drive_c/.
  std::pair<std::string, std::string> DriveCMapping() const {
    return {"TIDINGS_DRIVE_C", dir_.str() + "/drive_c"};
  }
  // The directory the runs start in.
  std::string WorkDir() const { return dir_.str() + "/work"; }

  std::string exe_;
  TempDirectory dir_;
};

}  // namespace tidings::testing
