// tidings --check: for each set-up the check ends with the exit code the
// run then ends with, names every problem it can see, and leaves the board
// as it found it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "commit_traps.h"
#include "fault_system_calls.h"
#include "files/host_dos_files.h"
#include "harbor_config.h"
#include "main_line/setup_check.h"
#include "main_line/tidings.h"
#include "memory_console_host.h"
#include "platform/file_descriptor.h"
#include "test_support/program_run.h"
#include "test_support/temp_directory.h"

namespace tidings {
namespace {

using namespace std::chrono_literals;

// Trouble that the text of a configuration cannot bring about. The loop stages the full disk, the
// lock and the link by itself; a trap is laid through the board's trap member.
enum class Trouble { kNone, kDiskFull, kLockedByAnotherRun, kNewsFileALink, kTrap };

// One set-up and what it must lead to. The exit code is expected twice, from the check and then
// from a real run over the same files; an empty findings list means the check must find nothing at
// all.
struct Board {
  std::string name;
  std::optional<std::string> config;  // TIDINGS.CFG on drive C; none: missing
  int exit_code;
  Trouble trouble;
  std::vector<std::string> findings;             // held by the findings, in this order
  std::optional<testing::CommitTrap> trap = {};  // laid in the news directory
  std::string extra_file = {};                   // put in the news directory too
};

// What the check must leave as it was in the news directory: every
// entry's type, bytes and times (the directory's own times aside, which
// a file created and removed there changes).
struct EntryState {
  std::string name;
  // Taken with lstat, so it holds the file type besides the permissions: a file replaced by a link
  // of the same name shows.
  mode_t mode;
  std::string bytes;
  // Nanoseconds since the epoch. A program can set the first two back but not the change time, so
  // a file that was touched and then restored is still noticed.
  std::int64_t atime, mtime, ctime;
  friend bool operator==(const EntryState&, const EntryState&) = default;
  friend void PrintTo(const EntryState& e, std::ostream* out) {
    *out << e.name << " mode " << std::oct << e.mode << std::dec << " \"" << e.bytes << "\" times " << e.atime
         << " " << e.mtime << " " << e.ctime;
  }
};
// Looks at the entries of dir itself, not below its subdirectories.
std::vector<EntryState> StateOf(const std::filesystem::path& dir) {
  std::vector<EntryState> state;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // Read before its times are taken: the first reading may set its
    // access time, the later ones (relatime) do not.
    std::string bytes;
    // The status is that of the entry, not of what a link leads to, so links and special files
    // keep empty bytes. Opening a pipe here could block.
    if (std::filesystem::is_regular_file(entry.symlink_status())) {
      std::ifstream in(entry.path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    // Seconds and nanoseconds in one number: 2 s and 5 ns give 2000000005.
    auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
    // A symbolic link's access time is that of looking where it leads,
    // which every lookup of the name does.
    const std::int64_t atime = S_ISLNK(info.st_mode) ? 0 : ns(info.st_atim);
    state.push_back(
        {entry.path().filename().string(), info.st_mode, bytes, atime, ns(info.st_mtim), ns(info.st_ctim)});
  }
  // A directory is listed in no set order; without sorting, two equal states could compare as
  // different.
  std::sort(state.begin(), state.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return state;
}

// The second sysop account's news directory on a disk with room for one
// more file: the first account's news file is readable but, under
// fs.protected_hardlinks, not linkable, so the run copies it beside the
// new file and the disk is full at the copy.
bool RoomForOneFileAndNoLink(const std::filesystem::path& dir, testing::Undo& undo) {
  // False means the trap cannot be laid on this machine, and the caller then passes over the
  // board. That covers a setting that cannot be read or is not 1, as well as a test that may not
  // act as another user.
  std::ifstream setting("/proc/sys/fs/protected_hardlinks");
  int protected_links = 0;
  if (!(setting >> protected_links) || protected_links != 1 || !testing::CanActAsOtherUser()) return false;
  // The mount hides the news files already put in the directory, so both are written again below,
  // inside the small file system.
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
  // Registered as soon as the mount stands, so the later returns of false leave it to be undone
  // too. The detaching unmount works even while something in the directory is still open.
  undo.Add([dir] { ::umount2(dir.c_str(), MNT_DETACH); });
  std::ofstream(dir / "NEWS.TXT", std::ios::binary) << "old news";
  std::ofstream(dir / "NEWS.BAK", std::ios::binary) << "old backup";
  // Mode 0777 carries no sticky bit, so the second user may rename and remove files there. Mode
  // 0644 lets that user read the news file but not write it, which is what makes the kernel refuse
  // the hard link.
  if (!testing::ShareStickyDirectory(dir, 0, testing::kOtherUser) || ::chmod(dir.c_str(), 0777) != 0 ||
      ::chmod((dir / "NEWS.TXT").c_str(), 0644) != 0)
    return false;
  struct statvfs room {};
  // With fewer than two free blocks there would be nothing to fill, and with none the subtraction
  // below would wrap round to a huge size.
  if (::statvfs(dir.c_str(), &room) != 0 || room.f_bavail < 2) return false;
  // Fills all free blocks but one: with 14 free blocks of 4096 bytes it writes 13 * 4096 = 53248
  // bytes. The stream is a temporary, closed at the end of the statement, so the bytes have been
  // written before the room is measured again.
  std::ofstream(dir / "FILL.DAT", std::ios::binary) << std::string((room.f_bavail - 1) * room.f_bsize, 'f');
  return ::statvfs(dir.c_str(), &room) == 0 && room.f_bavail == 1;
}

// The harbor values with another news directory and file name. The default name is that of the
// file the loop puts in TXT, so such a board has old news to replace.
NewsConfig With(std::string NewsDirectory, std::string NewsFileName = "NEWS.TXT") {
  NewsConfig config = testing::HarborValues(NewsDirectory);
  config.NewsFileName = std::move(NewsFileName);
  return config;
}

TEST(CheckSetup, ForetellsTheRunAndChangesNothing) {
  const std::string long_name = std::string(124, 'L') + ".TXT";  // 128 characters
  // Odd values earn findings but leave the exit code at 0. The date style "A " with its blank does
  // not select layout A, while "a" below does; so the same title of 30 characters is cut to 28
  // here and to 29 there.
  NewsConfig odd = With("C:\\TXT");
  odd.HeaderTitle = std::string(30, 'T');
  odd.DateStyle = "A ";
  odd.BodyColour = "@X7";
  NewsConfig odd_in_layout_a = With("C:\\TXT", "NEWS.BAK");
  odd_in_layout_a.DateStyle = "a";
  odd_in_layout_a.HeaderTitle = std::string(30, 'T');
  odd_in_layout_a.HeaderSubtitle = std::string(39, 'S');
  odd_in_layout_a.FrameColour = "red";
  // The expected words stop where a path of the temporary directory would follow, since that
  // differs from run to run.
  std::vector<Board> set_ups = {
      {"ready", testing::ConfigFileText(With("C:\\TXT")), 0, Trouble::kNone, {}},
      {"values a run takes as they stand",
       testing::ConfigFileText(odd),
       0,
       Trouble::kNone,
       {"value 1, the header title, \"" + std::string(30, 'T') +
            "\" is 30 characters long; the header line shows its first 28",
        "value 5, the date style, is \"A \", which selects the standard layout",
        "value 12, the body colour, \"@X7\" is no colour code"}},
      {"values a run takes as they stand, in layout A",
       testing::ConfigFileText(odd_in_layout_a),
       0,
       Trouble::kNone,
       {"value 1, the header title, \"" + std::string(30, 'T') +
            "\" is 30 characters long; the header line "
            "shows its first 29",
        "value 4, the news file name, ends in BAK and so is its own backup name",
        "value 6, the header subtitle, \"" + std::string(39, 'S') +
            "\" is 39 characters long; the header line shows its first 38",
        "value 9, the frame colour, \"red\" is no colour code"}},
      {"no configuration",
       std::nullopt,
       1,
       Trouble::kNone,
       {"tidings: configuration file TIDINGS.CFG not found (no file "}},
      {"a value short",
       testing::ConfigFileText(With("C:\\TXT"), kRequiredConfigValues - 1),
       62,
       Trouble::kNone,
       {"tidings: error 62 (input past end of file): configuration file TIDINGS.CFG ("}},
      {"a short name and a missing directory: both, the first one's number",
       testing::ConfigFileText(With("C:\\NOWHERE", "NE")),
       5,
       Trouble::kNone,
       {"tidings: error 5 (illegal function call): news file C:\\NOWHERE\\NE: news file name shorter than "
        "three",
        "tidings: error 76 (path not found): news directory C:\\NOWHERE: no directory \"NOWHERE\" in C:\\"}},
      {"an unmapped drive",
       testing::ConfigFileText(With("D:\\TXT")),
       76,
       Trouble::kNone,
       {"drive D: is not mapped"}},
      {"no drive letter",
       testing::ConfigFileText(With("TXT")),
       76,
       Trouble::kNone,
       {"the news directory begins with its drive, as in C:\\TRIBBS\\TXT"}},
      {"CR CR LF line ends",
       testing::CrCrLfConfigFileText(With("C:\\TXT")),
       5,
       Trouble::kNone,
       {"tidings: warning: configuration file TIDINGS.CFG (", "lines end in CR CR LF", "error 5"}},
      {"LF alone in one line",
       [] {
         std::string text = testing::ConfigFileText(With("C:\\TXT"));
         text.replace(text.find("0\r\n"), 3, "0\n");
         return text;
       }(),
       62,
       Trouble::kNone,
       {"error 62", "line 2 of the configuration ends in LF alone"}},
      {"a full disk",
       testing::ConfigFileText(With("C:\\TXT")),
       61,
       Trouble::kDiskFull,
       {"tidings: error 61 (disk full): news file"}},
      {"a link at the news file's name",
       testing::ConfigFileText(With("C:\\TXT")),
       75,
       Trouble::kNewsFileALink,
       {"tidings: error 75 (path/file access error): news file C:\\TXT\\NEWS.TXT"}},
      {"another run holds the lock",
       testing::ConfigFileText(With("C:\\TXT")),
       70,
       Trouble::kLockedByAnotherRun,
       {"another run of tidings kept the news directory locked"}},
  };
  // N*.TXT would match the NEWS.TXT in the directory. In the row after it, byte 8E is the capital
  // A umlaut of code page 437, and the finding must show it as Unicode.
  set_ups.push_back({"a wildcard news file name",
                     testing::ConfigFileText(With("C:\\TXT", "N*.TXT")),
                     64,
                     Trouble::kNone,
                     {"tidings: error 64 (bad file name)", "holds a wildcard"}});
  // The name in the cause reads as it does in the rest of the line.
  set_ups.push_back({"a wildcard news file name with an umlaut",
                     testing::ConfigFileText(With("C:\\TXT", "N\x8E*.TXT")),
                     64,
                     Trouble::kNone,
                     {"tidings: error 64 (bad file name)", "N\u00C4*.TXT holds a wildcard"}});
  // No file there begins with Q, so the wildcard itself is refused, whether or not it matches.
  set_ups.push_back({"a wildcard news file name that matches nothing",
                     testing::ConfigFileText(With("C:\\TXT", "Q?.TXT")),
                     64,
                     Trouble::kNone,
                     {"tidings: error 64 (bad file name)"}});
  set_ups.push_back({"a news file name of 128 characters whose file exists",
                     testing::ConfigFileText(With("C:\\TXT", long_name)),
                     64,
                     Trouble::kNone,
                     {"tidings: error 64 (bad file name)", "128 characters long"},
                     std::nullopt,
                     long_name});
  // The counterpart of the row above: the same long name is accepted while no file bears it.
  set_ups.push_back({"a news file name of 128 characters, no such file yet",
                     testing::ConfigFileText(With("C:\\TXT", long_name)),
                     0,
                     Trouble::kNone,
                     {}});
  // A trap brings its own error number, which serves as the exit code and as the number in the
  // finding.
  for (const testing::CommitTrap& trap : testing::CommitTraps())
    set_ups.push_back({trap.name,
                       testing::ConfigFileText(With("C:\\TXT")),
                       trap.number,
                       Trouble::kTrap,
                       {"tidings: error " + std::to_string(trap.number)},
                       trap});
  set_ups.push_back({"a full disk at the copy of another user's news file",
                     testing::ConfigFileText(With("C:\\TXT")),
                     61,
                     Trouble::kTrap,
                     {"tidings: error 61"},
                     testing::CommitTrap{"room for one file, no link", 61, true, RoomForOneFileAndNoLink}});
  // The rows written out here come to 19, so this fails if CommitTraps() yields nothing.
  ASSERT_GE(set_ups.size(), 20u);
  int laid = 0;
  for (const Board& set_up : set_ups) {
    SCOPED_TRACE(set_up.name);
    testing::TempDirectory c;
    c.MakeDirectory("TXT");
    c.Put("TXT/NEWS.TXT", "old news");
    c.Put("TXT/NEWS.BAK", "old backup");
    if (!set_up.extra_file.empty()) c.Put("TXT/" + set_up.extra_file, "old news");
    if (set_up.config) c.Put("TIDINGS.CFG", *set_up.config);
    if (set_up.trouble == Trouble::kNewsFileALink) {
      std::filesystem::remove(c.path() / "TXT/NEWS.TXT");
      // The target is relative to TXT, so the link leads to the backup that exists there and does
      // not dangle.
      std::filesystem::create_symlink("NEWS.BAK", c.path() / "TXT/NEWS.TXT");
    }
    // Declared after the temporary directory and so destroyed before it: a mount is gone before
    // the directory under it is removed, also when the board is passed over.
    testing::Undo undo;
    if (set_up.trap) {
      if (!set_up.trap->lay(c.path() / "TXT", undo)) {
        std::printf("not laid here (needs root and ext4 or tmpfs): %s\n", set_up.name.c_str());
        continue;
      }
      ++laid;
    }
    // Declared outside the branch so that the lock is held through both the check and the run.
    platform::UniqueFd lock;
    if (set_up.trouble == Trouble::kLockedByAnotherRun) {
      // A flock lock belongs to the open file description, so this one also stands against another
      // opening of the directory within this same process.
      lock = platform::UniqueFd(::open((c.str() + "/TXT").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
    }
    testing::FaultSystemCalls calls;
    HostDosFiles files(DriveMap{{'C', c.str()}}, c.str(), calls, LocalDate, 50ms);
    // Taken once the trouble is staged, so that only what the check does can count as a change.
    // The comparison has to come before the run, which rewrites the news.
    const auto before = testing::Tree(c.path());
    const auto news_directory_before = StateOf(c.path() / "TXT");
    // The check and the run share these calls, so writes fail for both of them.
    if (set_up.trouble == Trouble::kDiskFull)
      calls.FailAt(1, ENOSPC, testing::Persist::kFromThenOn, testing::SystemCall::kWrite);
    SetupCheck check;
    if (set_up.trap && set_up.trap->as_other_user) {
      // The check of the second sysop account, in a process of its own.
      check.exit_code =
          testing::ExitCodeAsOtherUser([&] { return CheckSetup(files, RequestForTail("")).exit_code; });
      // Only the exit code comes back from the other process, so the finding and the summary are
      // built from it for the comparisons below.
      check.findings = {"tidings: error " + std::to_string(check.exit_code)};
      if (check.exit_code == 0) check.summary = "ready";
    } else {
      check = CheckSetup(files, RequestForTail(""));
    }
    EXPECT_EQ(testing::Tree(c.path()), before);
    EXPECT_EQ(StateOf(c.path() / "TXT"), news_directory_before) << "a file time changed";

    std::string findings;
    for (const std::string& finding : check.findings) findings += finding + "\n";
    EXPECT_EQ(check.exit_code, set_up.exit_code) << findings;
    std::size_t at = 0;
    for (const std::string& words : set_up.findings) {
      // Each search starts where the last words were found, which enforces their order. After a
      // miss the position is past any text, so the words that follow are reported missing as well.
      at = findings.find(words, at);
      EXPECT_NE(at, std::string::npos) << words << "\n" << findings;
    }
    // Without this, a board that expects silence would pass whatever the check said, as the loop
    // above has nothing to look for.
    if (set_up.findings.empty()) {
      EXPECT_EQ(findings, "");
    }
    // A summary must be there exactly when the exit code is 0.
    EXPECT_EQ(check.summary.empty(), set_up.exit_code != 0) << check.summary;

    // The run, typed through, ends as the check said.
    auto run = [&] {
      // A fresh console with nine empty lines, enough to get through the input screen. The files
      // object is the one the check used, with its trouble still in place.
      testing::MemoryConsoleHost host;
      for (int i = 1; i <= 9; ++i) host.Type("\r");
      Console console(host);
      return RunTidings(console, files, "");
    };
    EXPECT_EQ(set_up.trap && set_up.trap->as_other_user ? testing::ExitCodeAsOtherUser(run) : run(),
              set_up.exit_code);
  }
  // Boards whose trap cannot be laid are passed over without failing; where acting as another user
  // is possible, at least one must have been laid.
  if (testing::CanActAsOtherUser()) {
    EXPECT_GT(laid, 0);
  }
}

}  // namespace
}  // namespace tidings
