// The pieces of what tidings says after a failure or a break: the line that
// names the error, the saved lines and where they go, the command that
// writes them run as printed in bash and dash, and the report kept within
// the room below the last screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "base/typed_text.h"
#include "main_line/failure_report.h"
#include "main_line/kept_lines.h"
#include "platform/terminal_text.h"
#include "test_support/program_run.h"
#include "test_support/temp_directory.h"

namespace tidings {
namespace {

// Checks what is left to the user after a failed run: the one-line error text, the typed lines
// turned back into batch input, and the file that keeps them. The text functions and the directory
// choice are compared with literal results. Saving runs against a temporary directory, where
// names, contents and permission bits are read back from the disk.
TEST(FailureLine, NamesTheErrorNumber) {
  EXPECT_EQ(FailureLine(error::kPathNotFound, "news directory C:\\TXT", "no directory"),
            "tidings: error 76 (path not found): news directory C:\\TXT: no directory");
  EXPECT_EQ(FailureLine(error::kBadFileHandle, "", ""), "tidings: error 51 (invalid request)");
  // A number the program does not meet still shows, with no name of its own.
  EXPECT_EQ(FailureLine(99, "", "why"), "tidings: error 99 (error): why");
}

TEST(BatchInputText, ReadsBackAsTheSameLines) {
  // Nine lines with the awkward cases: bytes above 127, an empty line, blanks at the end, and FFh
  // beside 7Fh.
  const NewsLines lines = {
      "T\x81rspiel", "\xC9\xCD\xBB box", "", "trailing  ", "\xFF\x7F", "a", "b", "c", "d"};
  const std::string text = BatchInputText(lines);
  std::size_t start = 0;
  for (const std::string& line : lines) {
    const std::size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(DecodeInputLine(std::string_view(text).substr(start, end - start)).cp437, line);
    start = end + 1;
  }
  // The ninth line feed must be the last byte; anything written after it would leave start short
  // of the size.
  EXPECT_EQ(start, text.size());
}

TEST(SavedLinesDirectory, StateHomeThenHome) {
  using Env = std::vector<std::string_view>;
  // XDG_STATE_HOME wins although HOME stands before it in the list.
  EXPECT_EQ(SavedLinesDirectory(Env{"HOME=/home/sysop", "XDG_STATE_HOME=/st"}), "/st/tidings");
  // A relative XDG_STATE_HOME is passed over in favour of HOME.
  EXPECT_EQ(SavedLinesDirectory(Env{"XDG_STATE_HOME=relative", "HOME=/home/sysop"}),
            "/home/sysop/.local/state/tidings");
  // A longer name that merely begins like the variable does not count, and an empty HOME gives no
  // directory.
  EXPECT_EQ(SavedLinesDirectory(Env{"XDG_STATE_HOMEX=/st", "HOME="}), std::nullopt);
}

TEST(SaveTypedLines, NewFileEachTimeAndTheReasonWhenItCannot) {
  testing::TempDirectory dir;
  const std::string directory = dir.str() + "/state/tidings";
  const SaveResult first = SaveTypedLines(directory, "19970305-101500", "one\n");
  // The same time stamp again makes the names collide, so the second file gets the suffix -2.
  const SaveResult second = SaveTypedLines(directory, "19970305-101500", "two\n");
  ASSERT_TRUE(first.path && second.path) << first.failure << second.failure;
  EXPECT_EQ(*first.path, directory + "/news-19970305-101500.txt");
  EXPECT_EQ(*second.path, directory + "/news-19970305-101500-2.txt");
  EXPECT_EQ(dir.Get("state/tidings/news-19970305-101500-2.txt"), "two\n");
  struct stat info {};
  ASSERT_EQ(stat(directory.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(first.path->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A link planted under the next name is passed over, never written through.
  dir.Put("victim", "precious");
  std::filesystem::create_symlink(dir.path() / "victim", directory + "/news-19970305-101500-3.txt");
  const SaveResult third = SaveTypedLines(directory, "19970305-101500", "three\n");
  ASSERT_TRUE(third.path) << third.failure;
  EXPECT_EQ(*third.path, directory + "/news-19970305-101500-4.txt");
  EXPECT_EQ(dir.Get("victim"), "precious");
  // The four names are the plain one, -2, the planted link -3 and -4.
  EXPECT_EQ(dir.Names("state/tidings").size(), 4u) << "no temporary file is left";

  // An ordinary file in the place of a parent directory makes the creation fail whatever the
  // user's rights are.
  dir.Put("file", "");
  const SaveResult blocked = SaveTypedLines(dir.str() + "/file/tidings", "x", "one\n");
  EXPECT_FALSE(blocked.path);
  EXPECT_EQ(blocked.failure, "cannot create " + dir.str() + "/file/tidings: Not a directory");
}

// A program that shows how it was run: its directory, the drive settings
// and its arguments NUL-ended, then its input.
constexpr const char* kShowRun =
    "#!/bin/sh\n"
    "printf '%s\\0' \"$(pwd)\" \"$TIDINGS_DRIVE_C\" \"$TIDINGS_DOSBOX_CONF\" \"$@\"\n"
    "cat\n";

std::string Nul(std::initializer_list<std::string> words) {
  std::string text;
  for (const std::string& word : words) text += word + '\0';
  return text;
}

// The printed command in bash and dash: every word as it was, nothing in
// a name or a value run, a setting whose name no shell can set left out.
TEST(RerunCommand, RunsAsPrintedInBashAndDash) {
  struct Case {
    const char* name;
    std::string directory;  // the run's working directory, below the test's
    std::string drive;
    std::string argument;
    bool control_bytes;
  };
  const Case cases[] = {
      {"quotes, blanks and substitutions", "work $(touch SUB1) `touch SUB2` it's", "/srv/$(touch SUB3)/a b",
       "*", false},
      {"a newline, ESC and a C1 control",
       "work\n\x1b[2J\xC2\x9B"
       "6n",
       "/srv/\nx", "\x1b]2;X\a", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDirectory dir;
    dir.MakeDirectory(c.directory);
    dir.MakeDirectory("bin dir");
    dir.Put("bin dir/show it's", kShowRun);
    std::filesystem::permissions(dir.path() / "bin dir/show it's", std::filesystem::perms::owner_all);
    dir.Put("saved lines.txt", "the lines\n");
    const std::string drive_entry = "TIDINGS_DRIVE_C=" + c.drive;
    ReportContext context;
    context.environment = {drive_entry, "TIDINGS_DRIVE_$(touch SUB4)=x", "HOME=/nowhere",
                           "TIDINGS_DOSBOX_CONF=/a b/dosbox.conf"};
    context.working_directory = dir.str() + "/" + c.directory;
    context.program = dir.str() + "/bin dir/show it's";
    context.arguments = {"my board.cfg", c.argument};
    const RerunCommandText rerun = RerunCommand(context, dir.str() + "/saved lines.txt");
    ASSERT_EQ(rerun.notes.size(), 1u);
    EXPECT_NE(rerun.notes[0].find("TIDINGS_DRIVE_$(touch SUB4) is left out"), std::string::npos)
        << rerun.notes[0];
    EXPECT_EQ(platform::EscapeControlBytes(rerun.command), rerun.command)
        << "printing the command sends nothing a terminal acts on";
    const std::string expected =
        Nul({context.working_directory, c.drive, "/a b/dosbox.conf", "my board.cfg", c.argument}) +
        "the lines\n";
    for (const std::string shell : {"bash", "dash"}) {
      SCOPED_TRACE(shell);
      testing::TempDirectory scratch;
      if (c.control_bytes && shell == "dash" &&
          testing::RunProgram({.argv = {shell, "-c", "printf %s $'\\x41'"}, .input = ""}, scratch.path())
                  .out != "A") {
        std::cout << "this dash has no $'...' quoting (dash 0.5.13 has); checked in bash only\n";
        continue;
      }
      const testing::Outcome run = testing::RunProgram(
          {.argv = {shell, "-c", rerun.command}, .input = "", .working_dir = dir.str()}, scratch.path());
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_EQ(run.out, expected);
      for (const char* marker : {"SUB1", "SUB2", "SUB3", "SUB4"}) EXPECT_FALSE(dir.Has(marker)) << marker;
    }
  }
}

RunOutcome FailedAfterTyping() {
  RunOutcome outcome;
  outcome.exit_code = outcome.error_number = error::kPathNotFound;
  outcome.what = "news directory C:\\TRIBBS\\NOWHERE";
  outcome.cause = "no directory \"NOWHERE\" in C:\\TRIBBS (host directory /srv/bbs/drive_c/TRIBBS)";
  outcome.typed = NewsLines{"Headline"};
  return outcome;
}

// A run in /srv/bbs whose kept lines go to a directory of the test's.
class ReportRunTest : public ::testing::Test {
 protected:
  ReportRunTest() {
    context.environment = {state_};
    context.working_directory = "/srv/bbs";
    context.stamp = "19970305-101500";
  }
  testing::TempDirectory dir;
  ReportContext context;

 private:
  const std::string state_ = "XDG_STATE_HOME=" + dir.str();
};

// A break keeps the lines up to the field being typed, named with the
// configuration's key, and gives the command that takes them up again,
// never one that writes the unfinished lines.
TEST_F(ReportRunTest, ABreakKeepsTheLinesTypedWithTheCommandThatResumesThem) {
  RunOutcome outcome;
  outcome.session_ended = true;
  outcome.config_host_path = "/srv/bbs/board.cfg";
  outcome.typed = NewsLines{"Head", "", "bo"};
  outcome.typed_count = 3;
  context.arguments = {"--edit", "--cp437", "board.cfg"};
  const std::string name = "tidings/news-19970305-101500-" + KeptLinesKey("/srv/bbs/board.cfg") + ".txt";
  const std::string kept = dir.str() + "/" + name;
  EXPECT_EQ(
      ReportRun(outcome, context),
      "tidings: the lines typed are kept in " + kept +
          "; this takes them up again in the fields: cd /srv/bbs && tidings --resume --cp437 board.cfg\n");
  EXPECT_EQ(dir.Get(name), "Head\n\nbo\n");
  // A break with nothing typed says nothing.
  outcome.typed.reset();
  EXPECT_EQ(ReportRun(outcome, context), "");
}

// The file --resume took its lines from goes once the news is written or
// the lines are kept anew, and stays after a failure before that.
TEST_F(ReportRunTest, TheResumedFileGoesOnceItsLinesAreWrittenOrKeptAnew) {
  RunOutcome written;
  written.news_host_path = "/srv/bbs/drive_c/NEWS.TXT";
  RunOutcome broken;
  broken.session_ended = true;
  broken.typed = NewsLines{"Head"};
  RunOutcome missing;
  missing.exit_code = 1;
  missing.config_missing = true;
  const std::pair<const char*, const RunOutcome*> cases[] = {
      {"written", &written}, {"kept anew", &broken}, {"configuration missing", &missing}};
  for (const auto& [name, outcome] : cases) {
    SCOPED_TRACE(name);
    dir.Put("resumed.txt", "Head\n");
    context.resumed_from = dir.str() + "/resumed.txt";
    ReportRun(*outcome, context);
    EXPECT_EQ(dir.Has("resumed.txt"), outcome == &missing);
  }
}

// Below the error screen on 80x25 there are four rows: the cause, the
// second naming of the file and the warnings give way, and one line says
// so where it fits.  With room, or for a file, everything is said.
TEST_F(ReportRunTest, OnATerminalTheReportKeepsWithinTheRoomBelowTheLastScreen) {
  context.warnings = {"tidings: TIDINGS_DRIVE_Q: no such directory /nowhere; drive Q: is left out"};
  const std::string kept = dir.str() + "/tidings/news-19970305-101500-" + KeptLinesKey("") + ".txt";
  const std::string full = ReportRun(FailedAfterTyping(), context);  // the first file saved
  EXPECT_NE(full.find(FailedAfterTyping().cause), std::string::npos) << full;
  EXPECT_NE(full.find("are kept in " + kept + "; once the cause is fixed"), std::string::npos) << full;
  EXPECT_NE(full.find("drive Q: is left out"), std::string::npos) << full;

  // Five rows: the shorter forms and the line that says so; four: the
  // shorter forms alone.
  for (int room : {5, 4}) {
    SCOPED_TRACE(std::to_string(room) + " rows");
    context.room = TerminalRoom{room, 80};
    const std::string fitted = ReportRun(FailedAfterTyping(), context);
    int rows = 0;
    for (std::size_t start = 0; start < fitted.size();) {
      const std::size_t end = fitted.find('\n', start);
      rows += static_cast<int>((end - start + 79) / 80);
      start = end + 1;
    }
    EXPECT_LE(rows, room) << fitted;
    EXPECT_EQ(fitted.rfind("tidings: error 76 (path not found): news directory C:\\TRIBBS\\NOWHERE\n", 0), 0u)
        << fitted;
    EXPECT_NE(fitted.find("are kept; once the cause is fixed, this writes them: cd /srv/bbs && tidings < " +
                          dir.str()),
              std::string::npos)
        << fitted;
    EXPECT_EQ(
        fitted.find("3 more details left out here; with 2>FILE they all go to FILE") != std::string::npos,
        room == 5)
        << fitted;
  }

  context.room = TerminalRoom{40, 80};
  EXPECT_EQ(ReportRun(FailedAfterTyping(), context).find("left out here"), std::string::npos);
}

// Kept files are found by their configuration's key, the newest first;
// those older than 30 days go, with a note; a kept file reads back as the
// lines batch input would type, the missing ones empty.
TEST(KeptLines, FoundByKeyRemovedWhenOldReadBackAsLines) {
  testing::TempDirectory dir;
  const std::string board = KeptLinesKey("/srv/bbs/board.cfg");
  const std::string other = KeptLinesKey("/srv/bbs/other.cfg");
  EXPECT_NE(board, other);
  EXPECT_EQ(board, KeptLinesKey("/srv/bbs/board.cfg"));
  const std::time_t now = 1'000'000'000;
  const struct {
    std::string name;
    std::time_t age;
  } files[] = {
      {"news-" + KeptLinesStem("19970301-100000", board) + ".txt", 2 * 86400},
      {"news-" + KeptLinesStem("19970303-100000", board) + "-2.txt", 86400},
      {"news-" + KeptLinesStem("19970304-100000", other) + ".txt", 0},
      {"news-19960101-100000.txt", 31 * 86400},  // older than 30 days
      {"news-" + KeptLinesStem("19960102-100000", board) + ".txt", 40 * 86400},
      {"notes.txt", 90 * 86400},  // not a kept file
  };
  for (const auto& file : files) {
    dir.Put(file.name, "x\n");
    const timespec times[2] = {{now - file.age, 0}, {now - file.age, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir.path() / file.name).c_str(), times, 0), 0);
  }
  const std::vector<std::string> notes = RemoveOldKeptLines(dir.str(), now);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "tidings: note: 2 files of kept lines older than 30 days removed from " + dir.str());
  EXPECT_EQ(dir.Names().size(), 4u);
  EXPECT_TRUE(dir.Has("notes.txt"));
  EXPECT_TRUE(RemoveOldKeptLines(dir.str(), now).empty());

  const std::optional<KeptFile> newest = NewestKeptLines(dir.str(), board);
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->path, (dir.path() / files[1].name).string());
  EXPECT_FALSE(NewestKeptLines(dir.str(), KeptLinesKey("/elsewhere.cfg")));
  EXPECT_FALSE(NewestKeptLines(dir.str() + "/none", board));

  dir.Put("lines.txt", "Gr\xC3\xBC\xC3\x9F\n\n" + std::string(80, 'x') + "\n");
  const KeptLines kept = ReadKeptLines(dir.str() + "/lines.txt");
  ASSERT_TRUE(kept.lines) << kept.failure;
  EXPECT_EQ(*kept.lines, (NewsLines{"Gr\x81\xE1", "", std::string(77, 'x')}));
  EXPECT_NE(ReadKeptLines(dir.str() + "/none.txt").failure, "");
}

}  // namespace
}  // namespace tidings
