// tidings --check: for each set-up the check ends with the exit code the
// run then ends with, names every problem it can see, and leaves the board
// as it found it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// Ends each value in CR CR LF, which is what CR LF text becomes when its LFs are expanded to CR LF
// once more.
std::string Doubled(const NewsConfig& config) {
  std::string text;
  for (const std::string& value : testing::ValuesOf(config)) text += value + "\r\r\n";
  return text;
}

// Conditions that the configuration's text cannot express; the loop below sets them up around the
// check and the run.
enum class Trouble { kNone, kDiskFull, kLockedByAnotherRun, kNewsFileALink };

// One set-up with its outcome. `exit_code` is demanded of both CheckSetup and RunTidings, and
// empty `findings` means that the check must report nothing.
struct Board {
  const char* name;
  std::optional<std::string> config;  // TIDINGS.CFG on drive C; none: missing
  int exit_code;
  Trouble trouble;
  std::vector<std::string> findings;  // held by the findings, in this order
};

NewsConfig With(std::string NewsDirectory, std::string NewsFileName = "NEWS.TXT") {
  NewsConfig config = testing::HarborValues(NewsDirectory);
  config.NewsFileName = std::move(NewsFileName);
  return config;
}

TEST(CheckSetup, ForetellsTheRunAndChangesNothing) {
  // Three values that bring findings but no failure: a title of 30 characters where 28 are shown,
  // a date style with a trailing blank, and a colour code one hex digit short.
  NewsConfig odd = With("C:\\TXT");
  odd.HeaderTitle = std::string(30, 'T');
  odd.DateStyle = "A ";
  odd.BodyColour = "@X7";
  // Findings and exit code are separate matters: the odd values are reported with exit code 0, and
  // of two errors both are named while the first one's number, 5 rather than 76, becomes the exit
  // code.
  const std::vector<Board> set_ups = {
      {"ready", testing::ConfigFileText(With("C:\\TXT")), 0, Trouble::kNone, {}},
      {"values a run takes as they stand",
       testing::ConfigFileText(odd),
       0,
       Trouble::kNone,
       {"the header title, \"" + std::string(30, 'T') +
            "\" is 30 characters long; the header line shows its first 28",
        "the date style, is \"A \", which selects the standard layout",
        "the body colour, \"@X7\" is no colour code"}},
      {"no configuration",
       std::nullopt,
       1,
       Trouble::kNone,
       {"tidings: configuration file TIDINGS.CFG not found (no file "}},
      {"eleven values",
       testing::ConfigFileText(With("C:\\TXT"), 11),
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
       Doubled(With("C:\\TXT")),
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
  for (const Board& set_up : set_ups) {
    SCOPED_TRACE(set_up.name);
    testing::TempDirectory c;
    c.MakeDirectory("TXT");
    // Existing news and backup give the check something it could damage, which the comparison of
    // the trees would show.
    c.Put("TXT/NEWS.TXT", "old news");
    c.Put("TXT/NEWS.BAK", "old backup");
    if (set_up.config) c.Put("TIDINGS.CFG", *set_up.config);
    if (set_up.trouble == Trouble::kNewsFileALink) {
      // The regular file has to go first, since create_symlink fails on a name that exists. The
      // link's target is relative, so it resolves to the backup beside it.
      std::filesystem::remove(c.path() / "TXT/NEWS.TXT");
      std::filesystem::create_symlink("NEWS.BAK", c.path() / "TXT/NEWS.TXT");
    }
    // Declared outside the branch so that the lock is held through both the check and the run.
    platform::UniqueFd lock;
    if (set_up.trouble == Trouble::kLockedByAnotherRun) {
      // flock locks belong to the open file description, so this one also conflicts with another
      // open of the directory in the same process.
      lock = platform::UniqueFd(::open((c.str() + "/TXT").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
    }
    testing::FaultSystemCalls calls;
    // Drive C is the one drive mapped, which is why D:\TXT ends in error 76.
    HostDosFiles files(DriveMap{{'C', c.str()}}, c.str(), calls, LocalDate, 50ms);
    // Taken once the set-up is complete and compared before the run, which may change the files.
    const auto before = testing::Tree(c.path());
    // Writes fail from the first one on. A single failure could be used up by the check, leaving
    // the run to succeed.
    if (set_up.trouble == Trouble::kDiskFull)
      calls.FailAt(1, ENOSPC, testing::Persist::kFromThenOn, testing::SystemCall::kWrite);
    const SetupCheck check = CheckSetup(files, RequestForTail(""));
    EXPECT_EQ(testing::Tree(c.path()), before);

    std::string findings;
    for (const std::string& finding : check.findings) findings += finding + "\n";
    EXPECT_EQ(check.exit_code, set_up.exit_code) << findings;
    std::size_t at = 0;
    // Each search starts where the last match began, which enforces the order yet lets two entries
    // match within one finding. After a miss `at` is npos, so the entries that follow fail as
    // well.
    for (const std::string& words : set_up.findings) {
      at = findings.find(words, at);
      EXPECT_NE(at, std::string::npos) << words << "\n" << findings;
    }
    if (set_up.findings.empty()) {
      EXPECT_EQ(findings, "");
    }
    // The summary is present exactly when the exit code is 0.
    EXPECT_EQ(check.summary.empty(), set_up.exit_code != 0) << check.summary;

    // The run, typed through, ends as the check said.
    testing::MemoryConsoleHost host;
    // One Enter for each of the nine text lines. A run that stops early leaves keys unread; a
    // tenth read would throw SessionEnd from the host.
    for (int i = 1; i <= 9; ++i) host.Type("\r");
    Console console(host);
    // The same `files` object is used again, so a full disk or a held lock meets the run as it met
    // the check.
    EXPECT_EQ(RunTidings(console, files, ""), set_up.exit_code);
  }
}

}  // namespace
}  // namespace tidings
