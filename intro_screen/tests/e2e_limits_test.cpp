// intro and intro-stamp under resource limits (prlimit), on a terminal of
// their own: a file past the size limit is a write that fails (exit code 3
// for the intro's files, 1 for the stamp, the target left as it was), the
// CPU-time limit ends a run as SIGTERM does, too little memory is a message
// and exit code 1, never an abort; no temporary file is left and the
// terminal's modes are as before.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e_program_run.h"
#include "test_support/program_run.h"
#include "test_support/pty_program.h"
#include "test_support/sanitizers.h"

namespace intro::testing {
namespace {

using namespace std::chrono_literals;
using tidings::testing::PtyProgram;

class LimitsTest : public RealProgramsTest {
 protected:
  void SetUp() override {
    RealProgramsTest::SetUp();
    if (IsSkipped()) return;
    if (!tidings::testing::OnPath("prlimit")) GTEST_SKIP() << "prlimit is not installed";
    program_ = CopyOfIntro("Limits of every kind, handled.");
    WriteFile(dir_.File("ad.txt"), Bytes("A new text for the stamp"));
  }

  struct Outcome {
    std::optional<int> exit_code;
    std::string output;
    bool modes_as_before;
  };
  Outcome Run(const std::vector<std::string>& limits, const std::vector<std::string>& command) const {
    PtyProgram::Options options;
    options.argv = {"prlimit"};
    options.argv.insert(options.argv.end(), limits.begin(), limits.end());
    options.argv.insert(options.argv.end(), command.begin(), command.end());
    options.env = {{"TERM", "xterm"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    PtyProgram run(options);
    const std::optional<int> exit_code = run.WaitForExit(20s);
    return {exit_code, run.output(), run.ModesAsBefore()};
  }

  std::string program_;
};

TEST_F(LimitsTest, EachLimitEndsTheRunAsItsFailureWithTheTargetLeftWhole) {
  const std::string ans = dir_.File("out.ans"), gif = dir_.File("out.gif");
  const std::vector<std::uint8_t> old_program = ReadFile(program_);
  struct Case {
    const char* what;
    std::string limit;
    std::vector<std::string> command;
    int exit_code;
    std::string message;
    bool written;  // the target is new and whole, else as it was
  };
  const std::vector<Case> cases = {
      {"the ANSI file past the file-size limit",
       "--fsize=1000",
       {program_, "--ans", ans},
       3,
       "File too large",
       false},
      {"the GIF past the file-size limit",
       "--fsize=20000",
       {program_, "--frames", "50", "--gif", gif},
       3,
       "File too large",
       false},
      {"the stamped program past the file-size limit",
       "--fsize=100000",
       {stamp_, program_, dir_.File("ad.txt")},
       1,
       "File too large; " + program_ + " is unchanged",
       false},
      {"the GIF under the CPU-time limit: ended as by SIGTERM",
       "--cpu=1:10",
       {program_, "--frames", "1000000", "--gif", gif},
       128 + SIGXCPU,
       "",
       false},
      {"the ANSI file with four descriptors", "--nofile=4", {program_, "--ans", ans}, 0, "", true},
      {"the stamp with four descriptors", "--nofile=4", {stamp_, program_, dir_.File("ad.txt")}, 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
#ifdef HARBOR_UNDER_ASAN
    // The sanitizers' runtime opens files of its own (for a report, to
    // look up a type) and fails without descriptors.
    if (c.limit.starts_with("--nofile")) continue;
#endif
    WriteFile(ans, Bytes("old"));
    WriteFile(gif, Bytes("old"));
    const Outcome run = Run({c.limit}, c.command);
    ASSERT_EQ(run.exit_code, c.exit_code) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_TRUE(run.modes_as_before);
    EXPECT_EQ(TemporaryFilesBelow(dir_.path()), std::vector<std::string>{});
    const bool stamp = c.command[0] == stamp_;
    const std::string target = stamp ? program_ : c.command.back();
    if (!c.written) {
      EXPECT_EQ(ReadFile(target), stamp ? old_program : Bytes("old"));
    } else if (stamp) {
      // The new text is in it, and the program still runs as stamped.
      EXPECT_EQ(RunProgram(program_, {"--ans", dir_.File("check.ans")}, dir_).exit_code, 0);
      WriteFile(program_, old_program);
    } else {
      const std::vector<std::uint8_t> written = ReadFile(target);
      const std::string text(written.begin(), written.end());
      EXPECT_NE(text.find("SAUCE00"), std::string::npos);  // whole, to its record at the end
    }
  }
}

TEST_F(LimitsTest, TooLittleMemoryIsAMessageNeverAnAbort) {
#ifdef HARBOR_UNDER_ASAN
  GTEST_SKIP() << "the address sanitizer needs more address space than any of these limits";
#else
  if (HARBOR_UNDER_EMULATOR) GTEST_SKIP() << "under an emulator the address space limited is the emulator's";
  // Where the limit bites depends on the build and the libraries: a range
  // of limits, up to the first that is enough.
  const std::string gif = dir_.File("out.gif");
  const std::vector<std::uint8_t> old_program = ReadFile(program_);
  struct Case {
    const char* what;
    std::vector<std::string> command;
    std::string target;
  };
  const std::vector<Case> cases = {
      {"the GIF", {program_, "--frames", "20", "--gif", gif}, gif},
      {"the stamp", {stamp_, program_, dir_.File("ad.txt")}, program_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int out_of_memory = 0;
    bool enough = false;
    for (long limit = 3'000'000; limit <= 64'000'000 && !enough; limit = limit * 23 / 20) {
      SCOPED_TRACE(limit);
      WriteFile(gif, Bytes("old"));
      const Outcome run = Run({"--as=" + std::to_string(limit)}, c.command);
      ASSERT_TRUE(run.exit_code.has_value());
      if (*run.exit_code == 127) continue;  // the loader could not map the libraries
      EXPECT_TRUE(run.modes_as_before);
      EXPECT_EQ(TemporaryFilesBelow(dir_.path()), std::vector<std::string>{});
      enough = *run.exit_code == 0;
      if (enough) break;
      ++out_of_memory;
      EXPECT_EQ(run.exit_code, 1) << run.output;
      EXPECT_NE(run.output.find("out of memory"), std::string::npos) << run.output;
      EXPECT_EQ(ReadFile(c.target), c.target == gif ? Bytes("old") : old_program);
    }
    EXPECT_TRUE(enough);
    EXPECT_GT(out_of_memory, 0) << "no limit ran it out of memory";
  }
#endif
}

}  // namespace
}  // namespace intro::testing
