// Output files replaced in one step: the old file or the new one, whole;
// nothing written through a link; no temporary file left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/replace_file.h"
#include "test_support/temp_directory.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The names in `dir`, hidden ones included.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class ReplaceFileTest : public ::testing::Test {
 protected:
  tidings::testing::TempDirectory scratch_;
  fs::path dir_ = scratch_.path();
};

TEST_F(ReplaceFileTest, WritesANewFileAndReplacesAnOldOneKeepingItsMode) {
  std::string problem;
  const fs::path target = dir_ / "out.gif";
  ASSERT_TRUE(ReplaceFile(target, "first", problem)) << problem;
  EXPECT_EQ(Read(target), "first");
  chmod(target.c_str(), 0640);
  ASSERT_TRUE(ReplaceFile(target, "second", problem)) << problem;
  EXPECT_EQ(Read(target), "second");
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"out.gif"});
}

TEST_F(ReplaceFileTest, RefusesWhatIsNoOrdinaryFileAndWritesNothingThroughALink) {
  const fs::path victim = dir_ / "victim";
  Put(victim, "precious");
  fs::create_symlink(victim, dir_ / "link");
  fs::create_directory(dir_ / "directory");
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    const char* says;
  };
  for (const Case& c : {Case{"link", "symbolic link"}, Case{"directory", "is a directory"},
                        Case{"fifo", "not an ordinary file"}}) {
    SCOPED_TRACE(c.name);
    std::string problem;
    EXPECT_FALSE(ReplaceFile(dir_ / c.name, "evil", problem));
    EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
  }
  EXPECT_EQ(Read(victim), "precious");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"directory", "fifo", "link", "victim"}));
}

// A file that must be new: refused when its name is taken, also when it
// is taken while the file is written; it gets the mode asked for.
TEST_F(ReplaceFileTest, OnlyNewNeverReplacesAFile) {
  const ReplacementOptions only_new{.new_file_mode = 0600, .only_new = true};
  const fs::path taken = dir_ / "taken.txt", planted = dir_ / "planted.txt", fresh = dir_ / "fresh.txt";
  Put(taken, "someone's");
  FileReplacement refused(taken, only_new);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), EEXIST);

  FileReplacement raced(planted, only_new);
  ASSERT_TRUE(raced.ok()) << raced.problem();
  ASSERT_TRUE(raced.Write("mine"));
  Put(planted, "planted meanwhile");
  EXPECT_FALSE(raced.Commit());
  EXPECT_EQ(raced.error(), EEXIST);
  EXPECT_EQ(Read(planted), "planted meanwhile");

  FileReplacement out(fresh, only_new);
  ASSERT_TRUE(out.Write("lines") && out.Commit()) << out.problem();
  struct stat info {};
  ASSERT_EQ(stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(Read(fresh), "lines");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"fresh.txt", "planted.txt", "taken.txt"}));
}

TEST_F(ReplaceFileTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  const fs::path target = dir_ / "news.html";
  Put(target, "old page");
  // A child whose files may not grow past 1 KiB: the write fails with EFBIG.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string problem;
    const bool replaced = ReplaceFile(target, std::string(4096, 'x'), problem);
    _exit(!replaced && problem.find("too large") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Read(target), "old page");
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"news.html"});
}

TEST_F(ReplaceFileTest, AnUnfinishedReplacementIsRemovedWhenItGoes) {
  const fs::path target = dir_ / "frame-0001.png";
  Put(target, "old");
  {
    FileReplacement out(target);
    ASSERT_TRUE(out.ok()) << out.problem();
    ASSERT_TRUE(out.Write("half"));
    EXPECT_EQ(Names(dir_).size(), 2u);
  }
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"frame-0001.png"});
  std::string problem;
  EXPECT_FALSE(ReplaceFile(dir_ / "missing" / "x", "y", problem));
  EXPECT_NE(problem.find("cannot create a file in"), std::string::npos) << problem;
}

}  // namespace
}  // namespace platform
