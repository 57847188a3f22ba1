// Running the real intro and intro-stamp for the end-to-end tests: the
// programs' paths from the environment ctest sets, one run with its exit
// code and output (as root, or as the other user of test_support), and
// what a directory holds.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "intro_fixtures.h"
#include "test_support/other_user.h"
#include "test_support/program_run.h"

namespace intro::testing {

struct ProgramRun {
  int exit_code = -1;
  std::string out, err;
};

// Runs `program` with `args`, stdin empty, and collects its output; as the
// other user when `as_other_user`, in `working_dir` when one is given.  A
// run that takes more than a minute is killed (a program waiting for a
// FIFO, say).
inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                             const ScratchDir& dir, bool as_other_user = false,
                             const std::string& working_dir = {}) {
  const std::string out_path = dir.File("stdout"), err_path = dir.File("stderr");
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (!std::freopen("/dev/null", "r", stdin) || !std::freopen(out_path.c_str(), "w", stdout) ||
        !std::freopen(err_path.c_str(), "w", stderr)) {
      ::_exit(127);
    }
    if (!working_dir.empty() && ::chdir(working_dir.c_str()) != 0) ::_exit(126);
    if (as_other_user && !tidings::testing::BecomeOtherUser()) ::_exit(125);
    ::alarm(60);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ProgramRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const std::vector<std::uint8_t> out = ReadFile(out_path), err = ReadFile(err_path);
  run.out.assign(out.begin(), out.end());
  run.err.assign(err.begin(), err.end());
  return run;
}

inline std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The names in `dir`, hidden ones included, sorted.
inline std::vector<std::string> Listing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The temporary files of replacements anywhere below `dir`.
inline std::vector<std::string> TemporaryFilesBelow(const std::filesystem::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.path().filename().string().find(".harbor-") != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

// The tests of the built intro (intro_, from the environment ctest sets;
// skipped outside ctest), with a scratch directory.  A test that adds its
// own set-up calls this first and returns when IsSkipped().
class IntroProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (intro_.empty()) GTEST_SKIP() << "INTRO_EXE not set";
  }

  std::string intro_ = Env("INTRO_EXE");
  ScratchDir dir_;
};

// The tests of the real programs: skipped outside ctest, with a scratch
// directory and copies of the intro.
class RealProgramsTest : public IntroProgramTest {
 protected:
  void SetUp() override {
    if (intro_.empty() || stamp_.empty()) GTEST_SKIP() << "INTRO_EXE and INTRO_STAMP_EXE not set";
  }
  // A copy of the shipped program at `path` (in the scratch directory by
  // default), stamped with `text` unless it is empty.
  std::string CopyOfIntro(const std::string& text = {}, std::string path = {}) {
    if (path.empty()) path = dir_.File("intro-copy");
    std::filesystem::copy_file(intro_, path, std::filesystem::copy_options::overwrite_existing);
    if (!text.empty()) {
      WriteFile(dir_.File("ad.txt"), Bytes(text));
      const ProgramRun run = RunProgram(stamp_, {path, dir_.File("ad.txt")}, dir_);
      EXPECT_EQ(run.exit_code, 0) << run.err;
    }
    return path;
  }

  std::string stamp_ = Env("INTRO_STAMP_EXE");
};

// The tests of a copy of the intro in the scratch directory stamped with a
// board's usual text (kBoardText), so that they know the text it scrolls.
class StampedIntroTest : public RealProgramsTest {
 protected:
  void SetUp() override {
    RealProgramsTest::SetUp();
    if (IsSkipped()) return;
    program_ = CopyOfIntro(std::string(kBoardText), dir_.File("intro"));
    ASSERT_FALSE(HasFailure()) << "the copy of the intro was not stamped";
  }
  // A run of any program in the scratch directory, its output caught.
  tidings::testing::Outcome Run(std::vector<std::string> argv) {
    return tidings::testing::RunProgram(tidings::testing::Launch{std::move(argv), ""}, dir_.path());
  }

  std::string program_;
};

}  // namespace intro::testing
