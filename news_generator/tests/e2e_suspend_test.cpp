// A stop from outside (SIGTSTP) and the run going on (SIGCONT) at the
// input screen: the terminal is given back while the program is stopped,
// taken again afterwards, and what was pasted meanwhile is typed as it
// came, not discarded.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "harbor_config.h"
#include "test_support/program_run.h"
#include "test_support/pty_program.h"
#include "test_support/temp_directory.h"

namespace tidings {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The process's state letter in /proc (T: stopped).
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text(std::istreambuf_iterator<char>(stat), {});
  const auto end_of_name = text.rfind(')');
  return end_of_name == std::string::npos || end_of_name + 2 >= text.size() ? '?' : text[end_of_name + 2];
}

TEST(SuspendTest, WhatIsPastedWhileStoppedIsTypedOnceItGoesOn) {
  const std::string exe = testing::TidingsExecutable();
  if (exe.empty()) GTEST_SKIP() << "TIDINGS_EXE not set";
  testing::TempDirectory dir;
  fs::create_directories(dir.path() / "bbs/TXT");
  std::ofstream(dir.path() / "t.cfg", std::ios::binary) << testing::HarborConfig("C:\\TXT", "D");
  testing::PtyProgram run({.argv = {exe, "t.cfg"},
                           .env = {{"TIDINGS_DRIVE_C", (dir.path() / "bbs").string()},
                                   {"XDG_STATE_HOME", (dir.path() / "state").string()},
                                   {"TERM", "xterm"},
                                   {"LANG", "C.UTF-8"}},
                           .working_dir = dir.path().string(),
                           .as_job = true});
  ASSERT_TRUE(run.ReadUntil("Please enter", 10s)) << run.output();

  run.Signal(SIGTSTP);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  const pid_t job = run.JobGroup();
  ASSERT_GT(job, 0);
  while (ProcessState(job) != 'T' && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(ProcessState(job), 'T') << "it did not stop";
  run.Read(100ms);
  // Stopped, it has given the terminal back: its modes, bracketed paste
  // off, the alternate screen left.
  EXPECT_TRUE(run.ModesAsBefore());
  EXPECT_NE(run.output().find("\x1b[?2004l"), std::string::npos);
  EXPECT_NE(run.output().rfind("\x1b[?1049l"), std::string::npos);

  run.Type("\x1b[200~Pasted while stopped\rThe second line\r\x1b[201~");
  run.Signal(SIGCONT);
  // Keys typed while it is stopped meet the shell's modes (a CR turns into
  // a line feed): the rest of the lines once it has the terminal again.
  const auto raw_again = std::chrono::steady_clock::now() + 5s;
  while (run.ModesAsBefore() && std::chrono::steady_clock::now() < raw_again) run.Read(10ms);
  for (int i = 0; i < 7; ++i) run.Type("\r");
  ASSERT_EQ(run.WaitForExit(10s), 0) << run.output();
  EXPECT_TRUE(run.ModesAsBefore());
  std::ifstream news(dir.path() / "bbs/TXT/NEWS.TXT", std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(news), {});
  EXPECT_NE(text.find("Pasted while stopped"), std::string::npos) << text;
  EXPECT_NE(text.find("The second line"), std::string::npos) << text;
}

}  // namespace
}  // namespace tidings
