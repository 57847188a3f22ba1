// How the real programs write their files (the GIF, the PNG frames, the
// web page, the stamped program): an ordinary file is replaced whole; a
// link planted in a directory of another user, a FIFO, a device or a
// directory in its place is refused; a full file system leaves the previous
// file as it was; no temporary file outlives a run, nor one that a killed
// run left; intro-stamp keeps owner, group and mode exactly or refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e_program_run.h"
#include "intro_fixtures.h"
#include "platform/file_descriptor.h"
#include "test_support/other_user.h"
#include "test_support/temp_directory.h"

namespace intro {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ProgramRun;
using testing::ReadFile;
using testing::RunProgram;
using testing::TemporaryFilesBelow;
using testing::WriteFile;
using tidings::testing::CanActAsOtherUser;
using tidings::testing::kOtherGroup;
using tidings::testing::kOtherUser;

// Turns file bytes into a string, so that the checks can compare contents with literals and a
// failure prints them readably.
std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

class OutputFilesTest : public testing::RealProgramsTest {
 protected:
  // Whether this intro can write its web page (it was built with emcc).
  bool WritesWebPages() {
    // The answer comes from a real run, and a non-zero exit for whatever reason counts as no. The
    // probe writes to a directory of its own under the test's scratch directory, never into the
    // directories whose contents or temporary files a test checks.
    const ProgramRun run = RunProgram(intro_, {"--web", dir_.File("probe-site")}, dir_);
    return run.exit_code == 0;
  }
};

TEST_F(OutputFilesTest, AnOrdinaryFileIsReplacedAndAnythingElseInItsPlaceRefused) {
  if (!CanActAsOtherUser()) GTEST_SKIP() << "needs root, to make a directory of another user";
  // The outputs go into directories of another user, who has planted links
  // there to a file of root's.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const fs::path place = dir_.path() / "place";
  // The empty name stands for the place itself: place / "" is the same directory with a slash at
  // its end.
  for (const char* sub : {"", "png", "site", "fifo-site"}) fs::create_directories(place / sub);
  const std::string victim = dir_.File("victim");
  WriteFile(victim, Bytes("root's own file"));
  // Makes one trap: a link owned by the other user that leads to root's file. The owner is set
  // with lchown because chown would follow the link and give the victim away instead.
  const auto plant = [&](const fs::path& at) {
    fs::create_symlink(victim, at);
    ASSERT_EQ(::lchown(at.c_str(), kOtherUser, kOtherGroup), 0);
  };
  plant(place / "linked.gif");
  plant(place / "png" / "frame-0002.png");
  plant(place / "site" / "index.html");
  WriteFile((place / "old.gif").string(), Bytes("old gif"));
  // Nobody reads from these FIFOs, so a program that opened one for writing in the ordinary
  // blocking way would hang here instead of ending with exit code 3.
  ASSERT_EQ(::mkfifo((place / "fifo.gif").c_str(), 0666), 0);
  ASSERT_EQ(::mkfifo((place / "fifo-site" / "index.html").c_str(), 0666), 0);
  fs::create_directory(place / "directory.gif");
  // The walk covers what lies below the place but not the place itself, which is why that gets its
  // own chown after the loop. The walk does not follow links, and lchown keeps the victim root's.
  for (const auto& entry : fs::recursive_directory_iterator(place)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kOtherUser, kOtherGroup), 0);
  }
  ASSERT_EQ(::chown(place.c_str(), kOtherUser, kOtherGroup), 0);

  const bool web = WritesWebPages();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string message;  // the start of the one line on stderr, or "" for none
    bool needs_web = false;
  };
  const std::string p = place.string();
  // The cases share one tree and run in order. In the PNG case three frames are asked for, so the
  // link at frame-0002.png stands where the last one belongs: the earlier frames are written
  // first, and the refusal comes in the middle of the sequence.
  const Case cases[] = {
      {"a GIF over an old one", {"--frames", "3", "--gif", p + "/old.gif"}, 0, ""},
      {"a GIF over a link",
       {"--frames", "3", "--gif", p + "/linked.gif"},
       3,
       "intro: " + p + "/linked.gif: is a symbolic link, which is not written through"},
      {"a GIF over a FIFO",
       {"--frames", "3", "--gif", p + "/fifo.gif"},
       3,
       "intro: " + p + "/fifo.gif: is not an ordinary file"},
      {"a GIF to a device",
       {"--frames", "3", "--gif", "/dev/null"},
       3,
       "intro: /dev/null: is not an ordinary file"},
      {"a GIF over a directory",
       {"--frames", "3", "--gif", p + "/directory.gif"},
       3,
       "intro: " + p + "/directory.gif: is a directory"},
      {"PNG frames up to a link",
       {"--frames", "3", "--png", p + "/png"},
       3,
       "intro: " + p + "/png/frame-0002.png: is a symbolic link"},
      {"a web page over a link",
       {"--web", p + "/site"},
       3,
       "intro: " + p + "/site/index.html: is a symbolic link",
       true},
      {"a web page over a FIFO",
       {"--web", p + "/fifo-site"},
       3,
       "intro: " + p + "/fifo-site/index.html: is not an ordinary file",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_web && !web) continue;
    const ProgramRun run = RunProgram(intro_, c.args, dir_);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    if (c.message.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      // A search backwards from position 0 can match only at the very start, so this asks whether
      // stderr begins with the message; the rest of the line is free.
      EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
      // The first newline must also be the last character. For an empty stderr both sides would be
      // npos and agree, so it is the check before this one that catches a missing message.
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line";
    }
  }
  EXPECT_EQ(Text(ReadFile(victim)), "root's own file");
  EXPECT_EQ(Text(ReadFile(p + "/old.gif")).substr(0, 6), "GIF89a");
  // The victim's contents alone would not show a link that was replaced by a new file, since that
  // leaves the victim untouched too. The links themselves must still be there.
  EXPECT_TRUE(fs::is_symlink(place / "linked.gif"));
  EXPECT_TRUE(fs::is_symlink(place / "png" / "frame-0002.png"));
  EXPECT_TRUE(fs::is_regular_file(place / "png" / "frame-0001.png")) << "the frames before the link";
  EXPECT_TRUE(fs::is_fifo(place / "fifo.gif"));
  EXPECT_EQ(TemporaryFilesBelow(place), std::vector<std::string>{});
}

TEST_F(OutputFilesTest, AFullFileSystemLeavesThePreviousFileWhole) {
  // A small file system of its own, filled up once the old files are in it:
  // room for the program to be stamped there once, and a little more.
  const fs::path full = dir_.path() / "full";
  fs::create_directory(full);
  // Twice the program's size plus 1 MiB: a program of 5,000,000 bytes gives size=11048576. The
  // stamped copy takes about one half, and the filler then takes what is left.
  const std::string size = "size=" + std::to_string(2 * fs::file_size(intro_) + (1 << 20));
  tidings::testing::SmallTmpfs disk(full, size.c_str());
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  fs::create_directories(full / "png");
  fs::create_directories(full / "site");
  WriteFile((full / "intro.gif").string(), Bytes("old gif"));
  WriteFile((full / "png" / "frame-0000.png").string(), Bytes("old frame"));
  WriteFile((full / "site" / "index.html").string(), Bytes("old page"));
  // This copy has to be made before the filler, while the file system still has room for it.
  const std::string program = CopyOfIntro("old text", (full / "intro").string());
  WriteFile(dir_.File("new.txt"), Bytes("new text"));
  {
    const platform::UniqueFd filler(::open((full / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    const std::string block(65536, 'f');
    // Writes 64 KiB blocks until one fails. The errno of that failure is read inside this scope,
    // before the descriptor is closed, and must be ENOSPC: any other error would mean that the
    // disk is not full. Closing the descriptor leaves the file in place, so the disk stays full
    // for the cases.
    while (platform::WriteAll(filler.get(), block)) {
    }
    ASSERT_EQ(errno, ENOSPC);
  }
  // The probe writes outside the small file system, so the full disk does not make it answer no.
  const bool web = WritesWebPages();

  struct Case {
    const char* name;
    const std::string* program;
    std::vector<std::string> args;
    std::string file;  // the file that must stay as it was
    int exit_code;
    std::string message;
  };
  const std::string f = full.string();
  const Case cases[] = {
      {"GIF",
       &intro_,
       {"--frames", "40", "--gif", f + "/intro.gif"},
       f + "/intro.gif",
       3,
       "intro: cannot write " + f + "/intro.gif: No space left on device\n"},
      {"PNG",
       &intro_,
       {"--frames", "2", "--png", f + "/png"},
       f + "/png/frame-0000.png",
       3,
       "intro: cannot write " + f + "/png/frame-0000.png: No space left on device\n"},
      {"web page",
       &intro_,
       {"--web", f + "/site"},
       f + "/site/index.html",
       3,
       "intro: cannot write " + f + "/site/index.html: No space left on device\n"},
      {"stamp",
       &stamp_,
       {program, dir_.File("new.txt")},
       program,
       1,
       "intro-stamp: cannot write " + program + ": No space left on device; " + program + " is unchanged\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file.ends_with("index.html") && !web) continue;
    const std::vector<std::uint8_t> before = ReadFile(c.file);
    const ProgramRun run = RunProgram(*c.program, c.args, dir_);
    EXPECT_EQ(run.exit_code, c.exit_code);
    // The whole of stderr is compared, newline included, so a second message would fail the case
    // as well.
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(ReadFile(c.file), before);
  }
  EXPECT_EQ(TemporaryFilesBelow(full), std::vector<std::string>{});
}

TEST_F(OutputFilesTest, StampKeepsOwnerGroupAndModeExactlyOrRefuses) {
  if (!CanActAsOtherUser()) GTEST_SKIP() << "needs root, to act as another user";
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  // The other user runs a copy of intro-stamp when the build lies out of
  // its reach.
  std::string why;
  const std::string stamp = tidings::testing::ProgramForOtherUser(stamp_, dir_.path(), why);
  if (stamp.empty()) GTEST_SKIP() << why;
  const std::string text = dir_.File("new.txt");
  WriteFile(text, Bytes("NEW TEXT"));
  // The other user has to read this text, whatever the umask left on it.
  ASSERT_EQ(::chmod(text.c_str(), 0644), 0);
  const std::string program = CopyOfIntro("old text");
  const std::vector<std::uint8_t> old_program = ReadFile(program);
  // Each program in a directory of its own that its owner may write.
  const auto copy_in = [&](int n) { return dir_.File("bin" + std::to_string(n)) + "/intro"; };
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool run_as_other_user;
    std::string refusal;  // the message before "; PROGRAM is unchanged", or "" when it is stamped
  };
  // The refusals call copy_in with their own position in this array (3, 4 and 5), so a case
  // inserted before them shifts those numbers. Root could write a file of mode 0444 all the same,
  // so that refusal has to come from looking at the mode.
  const Case cases[] = {
      {"another user's program, by root", kOtherUser, kOtherGroup, 0750, false, ""},
      {"a set-user-id program", 0, 0, 04755, false, ""},
      {"the other user's own program", kOtherUser, kOtherGroup, 0755, true, ""},
      {"a read-only program", 0, 0, 0444, false,
       copy_in(3) + " is read-only (mode 0444): make it writable (chmod u+w) to stamp it"},
      {"the other user's program in a group not theirs", kOtherUser, 0, 0755, true,
       copy_in(4) + ": cannot keep its owner and group (user 65534, group 0): Operation not permitted; stamp "
                    "it as the "
                    "user who owns it, or as root"},
      {"root's program, by the other user", 0, 0, 0755, true,
       "you may not write " + copy_in(5) + ": Permission denied"},
  };
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.name);
    const std::string copy = copy_in(static_cast<int>(n));
    const fs::path bin = fs::path(copy).parent_path();
    fs::create_directory(bin);
    // The directory belongs to whoever runs the stamp. In the last case the other user could
    // therefore replace root's program by a rename, which needs only a writable directory; the
    // refusal must come from the program's own permissions.
    ASSERT_EQ(::chown(bin.c_str(), c.run_as_other_user ? kOtherUser : 0, 0), 0);
    fs::copy_file(program, copy);
    ASSERT_EQ(::chown(copy.c_str(), c.owner, c.group), 0);
    // The mode is set after the owner, because on Linux chown clears the set-user-id bit of an
    // executable: in the other order 04755 would become 0755 before the stamp ever ran.
    ASSERT_EQ(::chmod(copy.c_str(), c.mode), 0);

    const ProgramRun run = RunProgram(stamp, {copy, text}, dir_, c.run_as_other_user);
    if (c.refusal.empty()) {
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_EQ(run.err, "");
      const std::vector<std::uint8_t> stamped = ReadFile(copy);
      // The new text is the end of the stamped file, and 8 is the length of "NEW TEXT"; the two
      // change together.
      EXPECT_EQ(Text(stamped).substr(stamped.size() - 8), "NEW TEXT");
    } else {
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.err, "intro-stamp: " + c.refusal + "; " + copy + " is unchanged\n");
      EXPECT_EQ(ReadFile(copy), old_program);
    }
    struct stat info {};
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, c.owner);
    EXPECT_EQ(info.st_gid, c.group);
    // The mask drops the file type and keeps the set-user-id, set-group-id and sticky bits:
    // 0104755 becomes 04755.
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    EXPECT_EQ(testing::Listing(bin), std::vector<std::string>{"intro"});
  }
}

TEST_F(OutputFilesTest, WhatKilledRunsLeftIsRemovedButALiveRunsFileIsKept) {
  const bool web = WritesWebPages();
  const fs::path bin = dir_.path() / "bin", site = dir_.path() / "site";
  fs::create_directories(bin);
  fs::create_directories(site);
  const std::string program = CopyOfIntro("old text", (bin / "intro").string());
  WriteFile(dir_.File("new.txt"), Bytes("NEW TEXT"));
  struct Case {
    const char* name;
    fs::path dir;
    std::string file;
    const std::string* program;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"intro-stamp", bin, "intro", &stamp_, {program, dir_.File("new.txt")}},
      {"intro --web", site, "index.html", &intro_, {"--web", site.string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.dir == site && !web) continue;
    // A killed run's file, a live run's (locked), and another program's.
    const std::string stale = "." + c.file + ".harbor-Stale1", live = "." + c.file + ".harbor-Live12",
                      other = "." + c.file + ".AbC123";
    // All three hold the same bytes, so only the name and the lock can tell them apart. For
    // intro-stamp they are .intro.harbor-Stale1, .intro.harbor-Live12 and .intro.AbC123.
    for (const std::string& name : {stale, live, other}) WriteFile((c.dir / name).string(), Bytes("left"));
    // The lock lasts as long as this descriptor is open, which is to the end of the iteration and
    // so through the whole run. A descriptor opened for reading is enough for an exclusive flock.
    const platform::UniqueFd held(::open((c.dir / live).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

    const ProgramRun run = RunProgram(*c.program, c.args, dir_);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The stale name is absent on purpose: the run must have removed it, kept the other two and
    // written its own file. The lists are compared position by position, hence the sort.
    std::vector<std::string> expected = {live, other, c.file};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(testing::Listing(c.dir), expected);
  }
}

}  // namespace
}  // namespace intro
