// The program stopped or killed while it replaces the news file (run as
// halting_tidings, whose TIDINGS_TEST_HALT raises a signal before the Nth
// system call after the news directory is locked), two runs at once on one
// news directory, and standard output that cannot be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "commit_traps.h"
#include "harbor_config.h"
#include "test_support/program_run.h"
#include "test_support/temp_directory.h"
#include "test_support/tidings_run_test.h"

namespace tidings {
namespace {

using testing::Launch;
using testing::Outcome;

// Nine lines, each naming the run that types them.
std::string NineLines(const std::string& who) {
  std::string input;
  for (int i = 1; i <= 9; ++i) input += who + " line " + std::to_string(i) + "\n";
  return input;
}

class CommitTest : public testing::TidingsRunTest {
 protected:
  void SetUp() override {
    TidingsRunTest::SetUp();
    if (IsSkipped()) return;
    dir_.Put("work/HARBOR.CFG", testing::HarborConfig("C:\\TRIBBS\\TXT"));
  }

  // A run of tidings that types the lines of `who`; with `halt`, a run of
  // halting_tidings that the signal of `halt` ("<signal>:<N>") stops there.
  Launch Tidings(const std::string& who, std::string halt = "") {
    Launch launch;
    launch.argv = {halt.empty() ? exe_ : std::string(HALTING_TIDINGS_EXE), "harbor.cfg"};
    launch.input = NineLines(who);
    launch.env = {DriveCMapping(), {"LC_ALL", "C.UTF-8"}};
    if (!halt.empty()) launch.env.emplace_back("TIDINGS_TEST_HALT", std::move(halt));
    launch.working_dir = WorkDir();
    return launch;
  }
  std::filesystem::path Scratch(const std::string& name) {
    dir_.MakeDirectory(name);
    return dir_.path() / name;
  }
  Outcome Run(const Launch& launch, const std::string& scratch = "capture") {
    return testing::RunProgram(launch, Scratch(scratch));
  }
  void ResetNewsDirectory(const std::string& news, const std::string& backup) {
    std::filesystem::remove_all(dir_.path() / "drive_c/TRIBBS/TXT");
    dir_.MakeDirectory("drive_c/TRIBBS/TXT");
    dir_.Put("drive_c/TRIBBS/TXT/NEWS.TXT", news);
    dir_.Put("drive_c/TRIBBS/TXT/NEWS.BAK", backup);
  }
  // The news file the lines of `who` give, written by a run on an empty directory.
  std::string NewsOf(const std::string& who) {
    ResetNewsDirectory("", "");
    const Outcome outcome = Run(Tidings(who));
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    return dir_.Get("drive_c/TRIBBS/TXT/NEWS.TXT");
  }
  std::set<std::string> NewsNames() const { return dir_.Names("drive_c/TRIBBS/TXT"); }
};

// Killed before every system call of the write in turn: after each kill
// the news file is the old one or the new one, whole, the backup the older
// one (or, once the new news has its name, the old one), and the next run
// writes its news and leaves no temporary file.
TEST_F(CommitTest, AKillAtAnyPointOfTheWriteLeavesOldOrNewNews) {
  const std::string fresh = NewsOf("fresh"), next = NewsOf("next");
  int kills = 0;
  for (int call = 1;; ++call) {
    SCOPED_TRACE("killed before call " + std::to_string(call) + " after the lock");
    ResetNewsDirectory("old", "older");
    const Outcome killed = Run(Tidings("fresh", std::to_string(SIGKILL) + ":" + std::to_string(call)));
    if (killed.exit_code == 0) {  // the run ended before that call
      EXPECT_EQ(dir_.Get("drive_c/TRIBBS/TXT/NEWS.TXT"), fresh);
      EXPECT_EQ(dir_.Get("drive_c/TRIBBS/TXT/NEWS.BAK"), "old");
      break;
    }
    ASSERT_EQ(killed.exit_code, -1) << killed.err;
    ++kills;
    const std::string news = dir_.Get("drive_c/TRIBBS/TXT/NEWS.TXT");
    ASSERT_TRUE(dir_.Has("drive_c/TRIBBS/TXT/NEWS.TXT")) << "no news file";
    EXPECT_TRUE(news == "old" || news == fresh) << news;
    // The older backup goes only once the new news has its name.
    ASSERT_TRUE(dir_.Has("drive_c/TRIBBS/TXT/NEWS.BAK")) << "no backup";
    const std::string backup = dir_.Get("drive_c/TRIBBS/TXT/NEWS.BAK");
    EXPECT_TRUE(backup == "older" || (backup == "old" && news == fresh)) << backup;

    const Outcome after = Run(Tidings("next"));
    EXPECT_EQ(after.exit_code, 0) << after.err;
    EXPECT_EQ(NewsNames(), (std::set<std::string>{"NEWS.BAK", "NEWS.TXT"})) << "a temporary file is left";
    EXPECT_EQ(dir_.Get("drive_c/TRIBBS/TXT/NEWS.TXT"), next);
    EXPECT_EQ(dir_.Get("drive_c/TRIBBS/TXT/NEWS.BAK"), news);
  }
  EXPECT_GE(kills, 20) << "the walk covered too little of the write";
}

// The programs themselves on each set-up the commit cannot finish in
// (those of one account): --check ends with the run's error, and neither
// changes the news file or the backup.
TEST_F(CommitTest, CheckAndRunAgreeOnEverySetUpTheCommitCannotFinishIn) {
  const std::filesystem::path dir = dir_.path() / "drive_c/TRIBBS/TXT";
  int laid = 0;
  for (const testing::CommitTrap& trap : testing::CommitTraps()) {
    if (trap.as_other_user) continue;
    SCOPED_TRACE(trap.name);
    ResetNewsDirectory("old", "older");
    testing::Undo undo;
    if (!trap.lay(dir, undo)) continue;
    ++laid;
    const auto before = testing::Tree(dir);
    Launch check = Tidings("check");
    check.argv = {exe_, "--check", "harbor.cfg"};
    const Outcome checked = Run(check);
    EXPECT_EQ(checked.exit_code, trap.number) << checked.err;
    EXPECT_NE(checked.err.find("tidings: error " + std::to_string(trap.number)), std::string::npos)
        << checked.err;
    EXPECT_EQ(testing::Tree(dir), before);
    const Outcome run = Run(Tidings("fresh"));
    EXPECT_EQ(run.exit_code, trap.number) << run.err;
    EXPECT_EQ(testing::Tree(dir), before);
  }
  if (laid == 0) GTEST_SKIP() << "no set-up could be laid here (needs root and ext4 or tmpfs)";
}

// Two runs at once on one news directory: the first is stopped while it
// holds the lock, the second waits for it and writes after it, so the
// second run's news is the news file and the first one's the backup.
TEST_F(CommitTest, ASecondRunWaitsForTheFirstAndWritesAfterIt) {
  const std::string first_news = NewsOf("first"), second_news = NewsOf("second");
  ResetNewsDirectory("old", "older");
  const Launch first = Tidings("first", std::to_string(SIGSTOP) + ":1");
  const pid_t first_pid = testing::StartProgram(first, Scratch("first"));
  ASSERT_NE(first_pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(first_pid, &status, WUNTRACED), first_pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the first run ended before it took the lock";

  const Launch second = Tidings("second");
  const pid_t second_pid = testing::StartProgram(second, Scratch("second"));
  ASSERT_NE(second_pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(waitpid(second_pid, &status, WNOHANG), 0) << "the second run did not wait";
  EXPECT_EQ(dir_.Get("drive_c/TRIBBS/TXT/NEWS.TXT"), "old");

  kill(first_pid, SIGCONT);
  const Outcome first_outcome = testing::FinishProgram(first_pid, first, dir_.path() / "first");
  const Outcome second_outcome = testing::FinishProgram(second_pid, second, dir_.path() / "second");
  EXPECT_EQ(first_outcome.exit_code, 0) << first_outcome.err;
  EXPECT_EQ(second_outcome.exit_code, 0) << second_outcome.err;
  EXPECT_EQ(dir_.Get("drive_c/TRIBBS/TXT/NEWS.TXT"), second_news);
  EXPECT_EQ(dir_.Get("drive_c/TRIBBS/TXT/NEWS.BAK"), first_news);
  EXPECT_EQ(NewsNames(), (std::set<std::string>{"NEWS.BAK", "NEWS.TXT"}));
}

// The program that ships holds none of halting_tidings' hook: neither its
// variables nor its table are linked into tidings.
TEST_F(CommitTest, TheShippedProgramHoldsNoTestHook) {
  std::ifstream in(exe_, std::ios::binary);
  const std::string program(std::istreambuf_iterator<char>(in), {});
  ASSERT_GT(program.size(), 0u) << exe_;
  for (const char* hook : {"TIDINGS_TEST_", "HaltPlan", "HaltingSystemCalls"})
    EXPECT_EQ(program.find(hook), std::string::npos) << hook;
  std::ifstream halting_in(HALTING_TIDINGS_EXE, std::ios::binary);
  const std::string halting(std::istreambuf_iterator<char>(halting_in), {});
  EXPECT_NE(halting.find("TIDINGS_TEST_HALT="), std::string::npos) << "the check would miss the hook";
}

// A failed write of standard output is told on standard error and gives
// exit code 3; a batch run has written its news file by then.
TEST_F(CommitTest, StandardOutputThatCannotBeWritten) {
  Launch help = Tidings("x");
  help.argv = {exe_, "--help"};
  help.stdout_path = "/dev/full";
  const Outcome help_outcome = Run(help);
  EXPECT_EQ(help_outcome.exit_code, 3);
  EXPECT_NE(help_outcome.err.find("tidings: standard output could not be written"), std::string::npos)
      << help_outcome.err;

  ResetNewsDirectory("old", "older");
  Launch batch = Tidings("full");
  batch.stdout_path = "/dev/full";
  const Outcome batch_outcome = Run(batch);
  EXPECT_EQ(batch_outcome.exit_code, 3);
  EXPECT_NE(batch_outcome.err.find("tidings: standard output could not be written"), std::string::npos)
      << batch_outcome.err;
  EXPECT_EQ(dir_.Get("drive_c/TRIBBS/TXT/NEWS.BAK"), "old");
}

}  // namespace
}  // namespace tidings
