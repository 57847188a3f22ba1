// tidings under resource limits (prlimit): a file-size limit is a full
// disk (error 61), too few descriptors error 67, too little memory error
// 7, and a CPU-time limit ends the run as SIGTERM does.  Each run leaves
// the old news file or the new one whole, no temporary file once the next
// run is done, the typed lines kept, and the terminal as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "harbor_config.h"
#include "test_support/program_run.h"
#include "test_support/pty_program.h"
#include "test_support/sanitizers.h"
#include "test_support/temp_directory.h"

namespace tidings {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::PtyProgram;

const std::string kConfig = testing::HarborConfig("C:\\TXT", "D");

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class LimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = testing::TidingsExecutable();
    if (exe_.empty()) GTEST_SKIP() << "TIDINGS_EXE not set";
    if (!testing::OnPath("prlimit")) GTEST_SKIP() << "prlimit is not installed";
    fs::create_directories(news_dir());
    std::ofstream(dir_.path() / "t.cfg", std::ios::binary) << kConfig;
    std::string lines;
    for (int i = 1; i <= 9; ++i)
      lines += "Line " + std::to_string(i) + " of the news, long enough to count\n";
    std::ofstream(dir_.path() / "lines.txt", std::ios::binary) << lines;
  }

  fs::path news_dir() const { return dir_.path() / "bbs" / "TXT"; }
  fs::path state_dir() const { return dir_.path() / "state" / "tidings"; }

  PtyProgram::Options Run(std::vector<std::string> limits, bool batch, bool check = false) const {
    PtyProgram::Options options;
    options.argv = {"prlimit"};
    options.argv.insert(options.argv.end(), limits.begin(), limits.end());
    options.argv.push_back(exe_);
    if (check) options.argv.push_back("--check");
    options.argv.push_back("t.cfg");
    options.env = {{"TIDINGS_DRIVE_C", (dir_.path() / "bbs").string()},
                   {"XDG_STATE_HOME", (dir_.path() / "state").string()},
                   {"TERM", "xterm"},
                   {"LANG", "C.UTF-8"}};
    options.working_dir = dir_.path().string();
    if (batch) options.stdin_path = (dir_.path() / "lines.txt").string();
    return options;
  }

  // The temporary files the writer left beside the news file.
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(news_dir()))
      if (entry.path().filename().string().starts_with(".tidings-")) left.push_back(entry.path().filename());
    return left;
  }
  int KeptFiles() const {
    if (!fs::exists(state_dir())) return 0;
    return static_cast<int>(std::distance(fs::directory_iterator(state_dir()), fs::directory_iterator()));
  }
  // A run without limits afterwards writes the news and leaves nothing.
  void NextRunCleansUp() {
    PtyProgram next(Run({"--nofile=1024"}, true));
    ASSERT_EQ(next.WaitForExit(10s), 0) << next.output();
    EXPECT_TRUE(Temporaries().empty());
    EXPECT_NE(Slurp(news_dir() / "NEWS.TXT").find("Line 9 of the news"), std::string::npos);
  }

  std::string exe_;
  testing::TempDirectory dir_;
};

TEST_F(LimitsTest, BatchRunsUnderLimitsFailAsTheirErrorsOrWriteWholeFiles) {
  const std::string old_small(300, 'o');
  const std::string old_big(4000, 'b');
  struct Case {
    const char* what;
    std::string limit;
    std::optional<std::string> old_news;  // NEWS.TXT before the run
    int exit_code;
    std::string message;  // on the terminal, written as it is
    bool new_news;        // else the old news file is left as it was
    bool lines_on_stderr = false;
    bool check = false;  // tidings --check
  };
  const std::vector<Case> cases = {
      {"the limit inside the news file's commit, no old news", "--fsize=500", std::nullopt, 61,
       "error 61 (disk full)", false},
      {"the limit inside the news file's commit, old news kept", "--fsize=500", old_small, 61,
       "File too large", false},
      {"the limit below the old news file that becomes the backup", "--fsize=2000", old_big, 0, "", true},
      {"the limit inside the file the lines are kept in", "--fsize=200", std::nullopt, 61,
       "Line 9 of the news", false, true},
      {"too few file descriptors", "--nofile=4", old_small, 67, "error 67 (too many open files)", false},
      {"--check with no file allowed to grow", "--fsize=0", old_small, 61, "error 61 (disk full)", false,
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
#ifdef HARBOR_UNDER_ASAN
    // The sanitizers' runtime opens files of its own (for a report, to
    // look up a type) and fails without descriptors.
    if (c.limit.starts_with("--nofile")) continue;
#endif
    fs::remove_all(news_dir());
    fs::remove_all(state_dir());
    fs::create_directories(news_dir());
    if (c.old_news) std::ofstream(news_dir() / "NEWS.TXT", std::ios::binary) << *c.old_news;

    PtyProgram run(Run({c.limit}, true, c.check));
    ASSERT_EQ(run.WaitForExit(10s), c.exit_code) << run.output();
    EXPECT_NE(run.output().find(c.message), std::string::npos) << run.output();
    EXPECT_TRUE(run.ModesAsBefore());
    const std::string news = Slurp(news_dir() / "NEWS.TXT");
    if (c.new_news) {
      EXPECT_NE(news.find("Line 9 of the news"), std::string::npos);
      EXPECT_TRUE(news.ends_with(testing::HarborValues("").TailText)) << news;  // whole, to its last line
      EXPECT_EQ(Slurp(news_dir() / "NEWS.BAK"), c.old_news.value_or(""));
    } else {
      EXPECT_EQ(fs::exists(news_dir() / "NEWS.TXT"), c.old_news.has_value());
      EXPECT_EQ(news, c.old_news.value_or(""));
      EXPECT_FALSE(fs::exists(news_dir() / "NEWS.BAK"));
      // The lines are kept: in a file, or on standard error when that
      // cannot be written either (--check types none).
      if (!c.lines_on_stderr) {
        EXPECT_EQ(KeptFiles(), c.check ? 0 : 1);
      }
    }
    NextRunCleansUp();
  }
}

TEST_F(LimitsTest, TooLittleMemoryIsErrorSevenNeverACrash) {
#ifdef HARBOR_UNDER_ASAN
  GTEST_SKIP() << "the address sanitizer needs more address space than any of these limits";
#else
  if (HARBOR_UNDER_EMULATOR) GTEST_SKIP() << "under an emulator the address space limited is the emulator's";
  // Where the limit bites depends on the build and the libraries, so a
  // range of limits: each run that got past the loader either writes the
  // news whole or ends with error 7 (at start, when not even the memory
  // held back can be had), the old news left as it was.
  std::ofstream(news_dir() / "NEWS.TXT", std::ios::binary) << "old news";
  int out_of_memory = 0;
  for (long limit = 4'000'000; limit <= 16'000'000; limit += 200'000) {
    SCOPED_TRACE(limit);
    fs::remove(news_dir() / "NEWS.BAK");
    std::ofstream(news_dir() / "NEWS.TXT", std::ios::binary) << "old news";
    PtyProgram run(Run({"--as=" + std::to_string(limit)}, true));
    const std::optional<int> exit_code = run.WaitForExit(10s);
    ASSERT_TRUE(exit_code.has_value());
    if (*exit_code == 127) continue;  // the loader could not map the libraries
    EXPECT_TRUE(*exit_code == 0 || *exit_code == 7) << run.output();
    EXPECT_TRUE(Temporaries().empty());
    if (*exit_code == 7) {
      ++out_of_memory;
      EXPECT_NE(run.output().find("error 7 (out of memory)"), std::string::npos) << run.output();
      EXPECT_EQ(Slurp(news_dir() / "NEWS.TXT"), "old news");
    } else {
      EXPECT_NE(Slurp(news_dir() / "NEWS.TXT").find("Line 9 of the news"), std::string::npos);
      break;  // enough memory from here on
    }
  }
  EXPECT_GT(out_of_memory, 0) << "no limit ran the program out of memory";
#endif
}

// Typed at the terminal: the file-size limit, and SIGXCPU as the kernel
// sends it when the CPU-time limit is reached (an idle editor never uses
// a second of CPU time to reach one itself).
TEST_F(LimitsTest, TypedRunsUnderLimitsKeepTheLinesAndGiveTheTerminalBack) {
  struct Case {
    const char* what;
    std::string limit;
    int lines_typed;
    int signal_number;  // sent after the typing; 0 for none
    int exit_code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"the file-size limit inside the news file's commit", "--fsize=500", 9, 0, 61, "error 61 (disk full)"},
      {"the CPU-time limit reached while typing", "--cpu=60", 3, SIGXCPU, 128 + SIGXCPU, "kept in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(news_dir());
    fs::remove_all(state_dir());
    fs::create_directories(news_dir());
    std::ofstream(news_dir() / "NEWS.TXT", std::ios::binary) << "old news";

    PtyProgram run(Run({c.limit}, false));
    ASSERT_TRUE(run.ReadUntil("Please enter", 10s)) << run.output();
    for (int i = 1; i <= c.lines_typed; ++i) {
      run.Type("Typed line " + std::to_string(i) + "\r");
    }
    if (c.signal_number != 0) {
      // Each line ended draws the next field, empty.
      const std::string empty_field(77, '_');
      const auto deadline = std::chrono::steady_clock::now() + 5s;
      auto fields_drawn = [&] {
        int count = 0;
        for (auto at = run.output().find(empty_field); at != std::string::npos;
             at = run.output().find(empty_field, at + 1))
          ++count;
        return count;
      };
      while (fields_drawn() <= c.lines_typed && std::chrono::steady_clock::now() < deadline) run.Read(20ms);
      ASSERT_GT(fields_drawn(), c.lines_typed) << run.output();
      run.Signal(c.signal_number);
    }
    ASSERT_EQ(run.WaitForExit(10s), c.exit_code) << run.output();
    EXPECT_NE(run.output().find(c.message), std::string::npos) << run.output();
    EXPECT_TRUE(run.ModesAsBefore());
    EXPECT_EQ(Slurp(news_dir() / "NEWS.TXT"), "old news");
    ASSERT_EQ(KeptFiles(), 1);
    const std::string kept = Slurp(fs::directory_iterator(state_dir())->path());
    EXPECT_NE(kept.find("Typed line " + std::to_string(c.lines_typed)), std::string::npos) << kept;
    NextRunCleansUp();
  }
}

}  // namespace
}  // namespace tidings
