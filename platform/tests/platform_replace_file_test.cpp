// Output files replaced in one step: the old file or the new one, whole;
// nothing written through a link; no temporary file left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/replace_file.h"
#include "test_support/other_user.h"
#include "test_support/temp_directory.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as "", so comparing with text that is not empty also fails
// when the file is missing.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Writes in place, cutting off what was there, and does not go through the code under test. The
// temporary stream closes at the end of the statement, so the bytes are in the file before the
// next line runs.
void Put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The names in `dir`, hidden ones included.
std::vector<std::string> Names(const fs::path& dir) {
  // Directory order is unspecified, so the names are sorted and can be compared with a whole list.
  // Such a comparison also catches a temporary file left behind, whose name starts with a dot.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class ReplaceFileTest : public ::testing::Test {
 protected:
  tidings::testing::TempDirectory scratch_;
  // Initialised from `scratch_`, so it has to stay declared after it.
  fs::path dir_ = scratch_.path();
};

TEST_F(ReplaceFileTest, WritesANewFileAndReplacesAnOldOneKeepingItsMode) {
  std::string problem;
  const fs::path target = dir_ / "out.gif";
  ASSERT_TRUE(ReplaceFile(target, "first", problem)) << problem;
  EXPECT_EQ(Read(target), "first");
  // The mode is changed between the two replacements, so the second has to take it from the file
  // that stands there, not from the default for new files.
  chmod(target.c_str(), 0640);
  ASSERT_TRUE(ReplaceFile(target, "second", problem)) << problem;
  EXPECT_EQ(Read(target), "second");
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  // The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits.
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
  // Each target is refused for its own reason, and the text is checked so that a failure of
  // another kind does not pass as the right one.
  for (const Case& c : {Case{"link", "symbolic link"}, Case{"directory", "is a directory"},
                        Case{"fifo", "not an ordinary file"}}) {
    SCOPED_TRACE(c.name);
    std::string problem;
    EXPECT_FALSE(ReplaceFile(dir_ / c.name, "evil", problem));
    EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
  }
  EXPECT_EQ(Read(victim), "precious");
  // The link is still in the list: it was neither followed nor replaced by a file.
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"directory", "fifo", "link", "victim"}));
}

// A file that must be new: refused when its name is taken, also when it
// is taken while the file is written; it gets the mode asked for.
TEST_F(ReplaceFileTest, OnlyNewNeverReplacesAFile) {
  const ReplacementOptions only_new{.new_file_mode = 0600, .only_new = true};
  const fs::path taken = dir_ / "taken.txt", planted = dir_ / "planted.txt", fresh = dir_ / "fresh.txt";
  Put(taken, "someone's");
  // The name is taken before the start, so the refusal comes from the constructor, before anything
  // is written.
  FileReplacement refused(taken, only_new);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), EEXIST);

  // The name is still free here, so the start succeeds. It is taken between Write and Commit,
  // which leaves Commit to find the clash: a check at the start alone would let it overwrite the
  // planted file.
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
  // `refused` and `raced` are still alive here, so the list also shows that a failed replacement
  // drops its temporary file at once rather than in its destructor.
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"fresh.txt", "planted.txt", "taken.txt"}));
}

TEST_F(ReplaceFileTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  const fs::path target = dir_ / "news.html";
  Put(target, "old page");
  // A child whose files may not grow past 1 KiB: the write fails with EFBIG.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Without this the write past the limit would raise SIGXFSZ and end the child before
    // ReplaceFile could report anything.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string problem;
    // 4096 bytes against a limit of 1024: the write cannot be completed.
    const bool replaced = ReplaceFile(target, std::string(4096, 'x'), problem);
    // The child reports by its exit code, since a failed EXPECT in it would not reach the parent.
    // _exit skips destructors and exit handlers, so the child does not clean up the fixture it
    // shares with the parent.
    _exit(!replaced && problem.find("too large") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is asked first; a child
  // killed by a signal fails here.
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
    // The old target and the hidden temporary file: the new bytes are not yet under the target's
    // name.
    EXPECT_EQ(Names(dir_).size(), 2u);
  }
  // The block ended without a Commit, so the destructor had to remove the temporary file and leave
  // the target alone.
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"frame-0001.png"});
  std::string problem;
  // The directory is missing and is not made on the way; the message names the directory, as the
  // temporary file is created there.
  EXPECT_FALSE(ReplaceFile(dir_ / "missing" / "x", "y", problem));
  EXPECT_NE(problem.find("cannot create a file in"), std::string::npos) << problem;
}

// What a run killed while it wrote `target` leaves: its temporary file,
// unlocked once the run is gone.
std::string KilledReplacement(const fs::path& target) {
  const pid_t child = fork();
  if (child == 0) {
    FileReplacement out(target);
    out.Write("half");
    _exit(out.ok() ? 0 : 1);  // no destructor: the file stays
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Returns the first name that fits, so a live replacement of the same target could be taken for
  // the killed one. Call it before starting one, as the test below does.
  for (const std::string& name : Names(target.parent_path())) {
    if (name.starts_with("." + target.filename().string() + ".harbor-")) return name;
  }
  // Empty when the child left no file; callers check for it before they count on a stale one.
  return "";
}

TEST_F(ReplaceFileTest, TheTemporaryFileIsLockedAndOnlyStaleOnesOfOursAreRemoved) {
  const fs::path target = dir_ / "out.gif";
  Put(target, "old");
  const std::string stale = KilledReplacement(target);
  ASSERT_FALSE(stale.empty());
  FileReplacement live(target);
  ASSERT_TRUE(live.ok()) << live.problem();
  Put(dir_ / "victim", "precious");
  // Names like ours that are not ours to take.
  struct Kept {
    const char* name;
    const char* what;
  };
  // Each name misses the pattern, a dot, the target's name, ".harbor-" and six characters, by one
  // detail, or fits it but is a link or belongs to another user. The code below picks entries 3
  // and 4 by index, so their places matter.
  const Kept kept[] = {
      {".out.gif.AbC123", "another program's temporary name"},
      {".out.gif.harbor-AbC12", "five letters"},
      {".out.gif2.harbor-AbC123", "another file's"},
      {".out.gif.harbor-Link12", "a link"},
      {".out.gif.harbor-Other1", "another user's"},
  };
  for (const Kept& k : kept) Put(dir_ / k.name, "x");
  // The loop above made an ordinary file of each name; this one has to go first, as a link cannot
  // be created over an existing name.
  fs::remove(dir_ / kept[3].name);
  fs::create_symlink(dir_ / "victim", dir_ / kept[3].name);
  const bool other_user = tidings::testing::CanActAsOtherUser();
  if (other_user) {
    ASSERT_EQ(chown((dir_ / kept[4].name).c_str(), 65534, 65534), 0);
  }

  EXPECT_EQ(RemoveStaleReplacements(target.string()), 1u);
  const std::vector<std::string> left = Names(dir_);
  EXPECT_EQ(std::count(left.begin(), left.end(), stale), 0) << stale << " stays";
  for (const Kept& k : kept) {
    if (&k == &kept[4] && !other_user) continue;
    EXPECT_EQ(std::count(left.begin(), left.end(), k.name), 1) << k.what;
  }
  EXPECT_EQ(Read(dir_ / "victim"), "precious");
  // The live run's file is locked and stays; it goes in place as usual.
  EXPECT_EQ(left.size(), std::size(kept) + 3);  // and the target, the victim
  ASSERT_TRUE(live.Write("new") && live.Commit()) << live.problem();
  EXPECT_EQ(Read(target), "new");

  // A run of numbered files: the stale ones of every name with the prefix.
  const std::string first = KilledReplacement(dir_ / "frame-0001.png");
  const std::string second = KilledReplacement(dir_ / "frame-0002.png");
  ASSERT_FALSE(first.empty() || second.empty());
  // Here the first argument is the directory and the second the start of the target names, so both
  // frames are found in one call. The second call finds nothing left and returns 0.
  EXPECT_EQ(RemoveStaleReplacements(dir_.string(), "frame-"), 2u);
  EXPECT_EQ(RemoveStaleReplacements(dir_.string(), "frame-"), 0u);
}

TEST_F(ReplaceFileTest, OwnerGroupAndModeAreKeptExactlyOrTheFileIsLeft) {
  if (!tidings::testing::CanActAsOtherUser()) GTEST_SKIP() << "needs root, to act as another user";
  // Root gives the new file its owner, group and set-id bits.
  const fs::path target = dir_ / "intro";
  Put(target, "old");
  // Owner first, mode second: a chown may clear the set-id bits, and the test would then start
  // from a file without them.
  ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(target.c_str(), 06755), 0);
  {
    FileReplacement out(target);
    // The owner and mode are settled before Commit gives the file its final name. The chain stops
    // at the first step that fails, so problem() tells of that step.
    ASSERT_TRUE(out.Write("new") && out.KeepOwnerAndMode() && out.Commit()) << out.problem();
  }
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(info.st_mode & 07777, 06755u);

  // Another user cannot give a file away, and the system drops a
  // set-group-id bit for a group not their own: both refused.
  const fs::path shared = dir_ / "shared";
  fs::create_directory(shared);
  // The other user needs to pass through this directory to reach `shared`, and needs write
  // permission there to create the temporary file.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(shared.c_str(), 02777), 0);  // new files get the directory's group, root's
  // A directory further up may still bar the other user; the test is then skipped, as the refusals
  // would have the wrong cause.
  if (const std::string why = tidings::testing::OtherUserCannotReach(shared, W_OK); !why.empty())
    GTEST_SKIP() << why;
  struct Case {
    const char* name;
    uid_t owner;
    mode_t mode;
    const char* says;
  };
  // In the first case the owner is root, which the other user cannot give a file. In the second
  // the owner is that user and the group comes from the directory, so both already fit and the
  // mode alone fails: 02664 loses its 02000 bit and becomes 0664.
  const Case cases[] = {
      {"root's", 0, 0666, "cannot keep its owner and group (user 0, group 0)"},
      {"set-group-id", 65534, 02664, "cannot keep its mode 2664 (it would become 0664)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = shared / c.name;
    Put(file, "old");
    ASSERT_EQ(chown(file.c_str(), c.owner, 0), 0);
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    const int code = tidings::testing::ExitCodeAsOtherUser([&] {
      FileReplacement out(file);
      const bool replaced = out.Write("new") && out.KeepOwnerAndMode() && out.Commit();
      // The whole message is compared, so a failure at an earlier step, such as creating the
      // temporary file, does not count as the expected refusal; its text goes to stderr instead.
      if (!replaced && out.problem() == file.string() + ": " + c.says + ": Operation not permitted") return 0;
      std::fprintf(stderr, "%s\n", out.problem().c_str());
      return 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Read(file), "old");
  }
  // Checked after both refusals: neither left a temporary file in the directory.
  EXPECT_EQ(Names(shared), (std::vector<std::string>{"root's", "set-group-id"}));
}

TEST_F(ReplaceFileTest, MakeDirectoriesMakesWhatIsMissingAndSaysWhatStandsInTheWay) {
  std::string problem;
  Put(dir_ / "file", "x");
  struct Case {
    std::string path;
    bool made;
    std::string says;  // after "cannot create the directory PATH: "
  };
  // The cases run in order and build on each other: the second finds what the first made, and the
  // third adds to its "a", with a slash at the end. The last two meet an ordinary file, once as
  // the directory itself and once as its parent.
  const Case cases[] = {
      {dir_ / "a/b/c", true, ""},
      {dir_ / "a/b/c", true, ""},  // standing already
      {dir_ / "a/d/", true, ""},
      {dir_ / "file", false, "File exists"},
      {dir_ / "file/e", false, "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Cleared so that text from an earlier case cannot be taken for this one's; a success has to
    // leave it empty.
    problem.clear();
    EXPECT_EQ(MakeDirectories(c.path, problem), c.made);
    EXPECT_EQ(problem, c.made ? "" : "cannot create the directory " + c.path + ": " + c.says);
    EXPECT_EQ(fs::is_directory(c.path), c.made);
  }
  // A slash is added only where the directory does not end in one, so the root gives "/index.html"
  // and not "//index.html".
  EXPECT_EQ(JoinPath("frames", "frame-0000.png"), "frames/frame-0000.png");
  EXPECT_EQ(JoinPath("frames/", "frame-0000.png"), "frames/frame-0000.png");
  EXPECT_EQ(JoinPath("/", "index.html"), "/index.html");
}

}  // namespace
}  // namespace platform
