// The fixtures of tidings' end-to-end runs: the built program (the test
// skips outside ctest) and a temporary directory that holds drive C at
// drive_c/, with C:\TRIBBS\TXT in it, and work/ to run in; for the runs
// in tmux, old news there too.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "test_support/program_run.h"
#include "test_support/temp_directory.h"
#include "test_support/tmux_session.h"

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

// The runs in a tmux session: skipped without tmux, with old news in
// C:\TRIBBS\TXT for the run to keep as the backup.
class TidingsTmuxTest : public TidingsRunTest {
 protected:
  void SetUp() override {
    TidingsRunTest::SetUp();
    if (IsSkipped()) return;
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    dir_.Put("drive_c/TRIBBS/TXT/NEWS.TXT", "old news");
  }
};

}  // namespace tidings::testing
