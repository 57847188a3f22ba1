// The drive map of a DOSBox configuration: which mount lines give a drive,
// which are reported, and how the environment's drive settings combine
// with them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

#include "files/dosbox_conf.h"
#include "test_support/temp_directory.h"

namespace tidings {
namespace {

// Checks how the text of a configuration becomes a map from drive letters to host directories and
// a list of the lines that gave no drive. The ReadDosboxMounts tests pass text from memory and the
// home directory as an optional value. The DrivesForRunTest tests go one level up: they hand
// DrivesForRun a list of environment entries and a temporary directory against which a relative
// file name is resolved. The two levels treat trouble differently: a mount line that cannot be
// used becomes a problem or a warning and the other lines still count, while a configuration that
// cannot be read raises DosboxConfUnreadable.
TEST(ReadDosboxMounts, TakesTheMountLinesOfAutoexecAsDosboxDoes) {
  struct Case {
    const char* name;
    const char* autoexec;  // the lines after "[autoexec]"
    DriveMap drives;
    std::vector<int> problem_lines;  // counted from the "[autoexec]" line, 1
  };
  const std::optional<std::string_view> home = "/home/op";
  const Case cases[] = {
      {"plain", "mount c /srv/bbs\n", {{'C', "/srv/bbs"}}, {}},
      {"quoted with blanks", "mount d \"/srv/my board/\"\n", {{'D', "/srv/my board"}}, {}},
      {"home",
       "mount c ~\nmount d ~/dos/../bbs\nmount e \"~/a b\"\n",
       {{'C', "/home/op"}, {'D', "/home/op/bbs"}, {'E', "/home/op/a b"}},
       {}},
      {"another user's home", "mount c ~sysop/bbs\n", {}, {2}},
      {"spellings of the command",
       "  @MOUNT C: /a\nZ:\\MOUNT.COM d /b\nmount.com E /c\r\n",
       {{'C', "/a"}, {'D', "/b"}, {'E', "/c"}},
       {}},
      {"options anywhere",
       "mount -t dir c /a -label BBS\nmount d -freesize 100 /b -ro\nmount a /f -t floppy\n",
       {{'C', "/a"}, {'D', "/b"}, {'A', "/f"}},
       {}},
      {"no host directory", "mount c /a -t overlay\nmount d /b -t\nmount e /c -x\n", {}, {2, 3, 4}},
      {"relative directory", "mount c bbs\nmount d ./bbs\n", {}, {2, 3}},
      {"first mount stays", "mount c /a\nmount c /b\n", {{'C', "/a"}}, {3}},
      {"unmount",
       "mount c /a\nmount d /b\nmount -u c\nmount c /c\nmount -u\n",
       {{'C', "/c"}, {'D', "/b"}},
       {6}},
      {"not mount lines",
       "# mount c /a\n% mount c /a\nrem mount c /a\nmounter c /a\nc:\ncd \\tribbs\n",
       {},
       {}},
      {"disk image", "imgmount d /srv/cd.iso -t iso\n", {}, {2}},
      {"redirections taken out, outside quotes",
       "mount c /a > nul\nmount >nul d /b\nmount e \"/c>d\" >> c:\\log.txt\nmount f /e|echo x\n"
       "mount g /f <nul\nmount h /g >\n",
       {{'C', "/a"}, {'D', "/b"}, {'E', "/c>d"}, {'F', "/e"}, {'G', "/f"}, {'H', "/g"}},
       {}},
      {"one @ hides the echo, a second is part of the name",
       "@ mount c /a\n@@mount d /b\n",
       {{'C', "/a"}},
       {}},
      {"quotes", "mount c \"/a b\nmount d /a\"b\"\nmount e \"/a\"b\n", {}, {2, 3, 4}},
      {"wrong arguments", "mount\nmount c\nmount cc /a\nmount 1 /a\nmount c /a /b\n", {}, {3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The mount of drive Z stands in another section and must give neither a drive nor a problem.
    // The header's mixed case shows that section names are matched regardless of case.
    const std::string text =
        std::string("[sdl]\nfullscreen=false\nmount z /not-here\n[AutoExec]\n") + c.autoexec;
    const DosboxMounts mounts = ReadDosboxMounts(text, home);
    EXPECT_EQ(mounts.drives, c.drives);
    std::vector<int> lines;
    for (const DosboxLineProblem& problem : mounts.problems) lines.push_back(problem.line - 3);
    EXPECT_EQ(lines, c.problem_lines);
  }
}

TEST(ReadDosboxMounts, NamesTheLineAndWhatIsWrong) {
  const DosboxMounts mounts =
      ReadDosboxMounts("[autoexec]\r\nmount c ~/bbs\r\n[sdl]\r\nmount d /x\r\n", std::nullopt);
  EXPECT_TRUE(mounts.drives.empty());
  // Stops the test here if the list is empty, since the checks below index its first element.
  ASSERT_EQ(mounts.problems.size(), 1u);
  EXPECT_EQ(mounts.problems[0].line, 2);
  EXPECT_EQ(mounts.problems[0].text, "mount c ~/bbs");
  EXPECT_NE(mounts.problems[0].reason.find("HOME"), std::string::npos);
}

// DOSBox ends a line at a NUL byte and drops other control bytes, so such
// a mount line may mount another directory than it shows, or none.
TEST(ReadDosboxMounts, RefusesAMountLineWithAControlByte) {
  using namespace std::string_literals;
  // The s suffix makes a string of the literal's full length; a plain literal would end at its NUL
  // byte. The control byte in the echo line is not reported because that line mounts nothing, and
  // the tab in the last line is an ordinary separator, so drive F is mounted.
  const DosboxMounts mounts = ReadDosboxMounts(
      "[autoexec]\nmount c /srv/bbs\0/..\nmount d /b\x01\nmo\x7Funt e /c\necho \x07\nmount f\t/f\n"s,
      std::nullopt);
  EXPECT_EQ(mounts.drives, (DriveMap{{'F', "/f"}}));
  std::vector<int> lines;
  for (const DosboxLineProblem& problem : mounts.problems) lines.push_back(problem.line);
  EXPECT_EQ(lines, (std::vector<int>{2, 3, 4}));
  ASSERT_FALSE(mounts.problems.empty());
  EXPECT_NE(mounts.problems[0].reason.find("the control byte 00h"), std::string::npos)
      << mounts.problems[0].reason;
}

class DrivesForRunTest : public ::testing::Test {
 protected:
  RunDrives Drives(std::vector<std::string> environment) {
    // The views point into the environment parameter, which is taken by value and so outlives the
    // call that reads them.
    std::vector<std::string_view> entries(environment.begin(), environment.end());
    return DrivesForRun(entries, dir_.str());
  }
  testing::TempDirectory dir_;
};

TEST_F(DrivesForRunTest, DriveSettingsWinForTheirLetters) {
  dir_.Put("board.conf", "[autoexec]\nmount c ~/bbs\nmount d /srv/cd\nmount e cd\n");
  // Each letter shows one rule: C comes from the file, D is in both and the environment wins, F is
  // only in the environment, and E is a relative directory, so it gives a warning and no drive.
  const RunDrives run = Drives({"HOME=/home/op", "TIDINGS_DOSBOX_CONF=board.conf", "TIDINGS_DRIVE_D=/mnt/d",
                                "TIDINGS_DRIVE_F=/mnt/f"});
  EXPECT_EQ(run.drives, (DriveMap{{'C', "/home/op/bbs"}, {'D', "/mnt/d"}, {'F', "/mnt/f"}}));
  ASSERT_EQ(run.warnings.size(), 1u);
  // rfind with position 0 can match only at the start, so this tests that the warning begins with
  // the full path, the line number and the line itself.
  EXPECT_EQ(
      run.warnings[0].rfind("tidings: warning: " + dir_.str() + "/board.conf, line 4: \"mount e cd\"", 0), 0u)
      << run.warnings[0];
}

TEST_F(DrivesForRunTest, WithoutMountsNoDriveIsMadeUp) {
  dir_.Put("empty.conf", "[autoexec]\nimgmount c /srv/disk.img\n");
  // A configuration that is named but mounts nothing leaves the map empty; the default of drive C
  // as the root applies only when no configuration is named.
  const RunDrives run = Drives({"TIDINGS_DOSBOX_CONF=" + dir_.str() + "/empty.conf"});
  EXPECT_TRUE(run.drives.empty());
  EXPECT_EQ(run.warnings.size(), 1u);
  // Without the variable (or with it empty), drive C is the root as before.
  EXPECT_EQ(Drives({"TIDINGS_DOSBOX_CONF="}).drives, (DriveMap{{'C', "/"}}));
}

// Refused at once, without waiting for a FIFO's writer or reading a device
// or a huge file to its end.
TEST_F(DrivesForRunTest, AnUnreadableConfigurationStopsTheRun) {
  dir_.MakeDirectory("a-directory");
  ASSERT_EQ(mkfifo((dir_.str() + "/fifo.conf").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir_.path() / "zero.conf");
  dir_.Put("huge.conf", "[autoexec]\nmount c /srv/bbs\n");
  // Grows the file to 1 GiB without writing the data. Its first lines are a valid configuration,
  // so a refusal can only come from its size.
  std::filesystem::resize_file(dir_.path() / "huge.conf", std::uintmax_t{1} << 30);  // sparse
  for (const std::string name : {"missing.conf", "a-directory", "fifo.conf", "zero.conf", "huge.conf"}) {
    SCOPED_TRACE(name);
    try {
      Drives({"TIDINGS_DOSBOX_CONF=" + name});
      // Reaching this line means the file was accepted. ADD_FAILURE does not leave the test, so
      // the remaining names are still tried.
      ADD_FAILURE() << "no exception";
    } catch (const DosboxConfUnreadable& failure) {
      // The names are given without a directory, but the message must show the full path that was
      // tried.
      EXPECT_NE(std::string(failure.what()).find(dir_.str() + "/" + name), std::string::npos)
          << failure.what();
    }
  }
}

}  // namespace
}  // namespace tidings
