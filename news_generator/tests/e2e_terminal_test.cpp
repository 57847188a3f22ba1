// The tidings executable in a real terminal (tmux, 80x25): the input screen
// as a user sees it, a resize, Ctrl-C, and the last screens staying readable
// after the program has ended.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/cp437.h"
#include "base/screen_texts.h"
#include "harbor_config.h"
#include "screen/console.h"
#include "test_support/program_run.h"
#include "test_support/temp_directory.h"
#include "test_support/tmux_session.h"

namespace tidings {
namespace {

using namespace std::chrono_literals;

// Drives the program from outside: a test writes TIDINGS.CFG into a fresh work directory, starts
// the executable there in a tmux session and compares the captured rows, cursor and exit code with
// what a user should see. Drive C is a directory below the same temporary directory, so a listing
// taken by DriveC() before a run and compared after it shows whether the run changed anything. The
// program runs as a process of its own, so keys are sent only after WaitFor has seen an input
// field; keys sent earlier would race its start-up.
std::string Config(std::string_view news_directory) { return testing::HarborConfig(news_directory); }

// An empty field is 77 fill characters, columns 2 to 78 of the screen. Typing replaces fill from
// the left, so after "abc" the row must hold " abc" and kFill.substr(3), the 74 characters left
// over.
const std::string kFill(77, '_');

class TerminalTest : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp and keeps the test body from running, so the tests may rely on a
  // known executable and a working tmux.
  void SetUp() override {
    exe_ = testing::TidingsExecutable();
    if (exe_.empty()) GTEST_SKIP() << "TIDINGS_EXE is not set (run through ctest)";
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    dir_.MakeDirectory("drive_c/TRIBBS/TXT");
    dir_.MakeDirectory("work");
    // An existing news file gives the before and after comparison something to lose: a run that
    // renamed or overwrote it would show up.
    dir_.Put("drive_c/TRIBBS/TXT/NEWS.TXT", "old news");
  }

  // The command is one shell string. The quotes keep a path with blanks in one piece, while args
  // are appended as they are, so a caller can add a redirection to them.
  TmuxSession::Options Options(const std::string& args) {
    return {.command = "'" + exe_ + "' " + args,
            .env = {{"TIDINGS_DRIVE_C", dir_.str() + "/drive_c"}},
            .working_dir = dir_.str() + "/work"};
  }
  auto DriveC() { return testing::Tree(dir_.path() / "drive_c"); }

  std::string exe_;
  testing::TempDirectory dir_;
};

TEST_F(TerminalTest, InputScreenAsTheUserSeesIt) {
  dir_.Put("work/TIDINGS.CFG", Config("C:\\TRIBBS\\TXT"));
  TmuxSession tmux(Options(""));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor("Please enter text", 5s)) << tmux.Capture();
  // The heading and the first field are waited for separately, since the heading can be on the
  // screen a moment before the field is.
  ASSERT_TRUE(tmux.WaitFor(kFill, 5s)) << tmux.Capture();
  const std::string rule = Cp437ToUtf8(RuleLine);
  // Row numbers count from 0, so the field at 8 is screen row 9; the failure message adds 1 to
  // name the screen row. The expected texts have no trailing blanks, which is why the credit row
  // is trimmed before it is compared.
  const std::pair<int, std::string> rows[] = {
      {0, rule},
      {1, "                             TIDINGS  Version 1.4"},
      {2, "     Einfacher News-Generator zu TriBBS / Simple news generator for TriBBS"},
      {3, rule},
      {4, ""},
      {5, " Bitte Text eingeben (max. 9 Zeilen)  /  Please enter text"},
      {8, " " + kFill},
      {9, ""},  // the next field is drawn when its turn comes
      {20, rule},
      {21, "                      Create News file uses @X-color code"},
      {22, std::string(kInputCreditRow.substr(0, kInputCreditRow.find_last_not_of(' ') + 1))},
      {23, rule},
      {24, ""},
  };
  for (const auto& [row, text] : rows) EXPECT_EQ(tmux.CaptureRow(row), text) << "row " << row + 1;
  // The pair is column, then row, both from 0: {1, 8} is column 2 of row 9.
  EXPECT_EQ(tmux.Cursor(), (std::pair<int, int>{1, 8})) << "on the first cell of the first field";
  EXPECT_TRUE(tmux.CursorVisible());

  // Bright white on red for the bands, yellow for the headline fields.
  std::string escaped = tmux.CaptureWithEscapes();
  const std::string band = escaped.substr(0, escaped.find('\n'));
  // In the escape sequences 41 is a red background, 97 a bright white foreground and 93, looked
  // for below, a bright yellow one.
  EXPECT_NE(band.find("41m"), std::string::npos) << band;
  EXPECT_NE(band.find("97m"), std::string::npos) << band;
  std::size_t at = 0;
  // Steps over eight line ends, which leaves the position at the start of the ninth row, the first
  // headline field.
  for (int row = 0; row < 8; ++row) at = escaped.find('\n', at) + 1;
  const std::string field = escaped.substr(at, escaped.find('\n', at) - at);
  EXPECT_NE(field.find("93m"), std::string::npos) << field;
}

TEST_F(TerminalTest, ResizeKeepsTheScreenAndTheTyping) {
  dir_.Put("work/TIDINGS.CFG", Config("C:\\TRIBBS\\TXT"));
  TmuxSession tmux(Options(""));
  ASSERT_TRUE(tmux.WaitFor(kFill, 5s)) << tmux.Capture();
  tmux.SendText("abc");
  ASSERT_TRUE(tmux.WaitFor(" abc" + kFill.substr(3), 5s)) << tmux.Capture();
  ASSERT_TRUE(tmux.Resize(100, 30));
  // A key is typed after each resize because the text that follows proves two things at once: the
  // earlier typing survived, and the editor still takes input at the new size.
  tmux.SendText("d");
  ASSERT_TRUE(tmux.WaitFor(" abcd" + kFill.substr(4), 5s)) << tmux.Capture();
  EXPECT_NE(tmux.Capture().find("Please enter text"), std::string::npos) << tmux.Capture();
  ASSERT_TRUE(tmux.Resize(80, 25));
  tmux.SendText("e");
  ASSERT_TRUE(tmux.WaitFor(" abcde" + kFill.substr(5), 5s)) << tmux.Capture();
  EXPECT_EQ(tmux.CaptureRow(1), "                             TIDINGS  Version 1.4");
  // Five characters typed from column 1 leave the cursor in column 6, still on row 8.
  EXPECT_EQ(tmux.Cursor(), (std::pair<int, int>{6, 8}));
  EXPECT_FALSE(tmux.ExitStatus()) << "still running";
}

TEST_F(TerminalTest, CtrlCEndsTheRunWritingNothing) {
  dir_.Put("work/TIDINGS.CFG", Config("C:\\TRIBBS\\TXT"));
  const auto before = DriveC();
  TmuxSession tmux(Options(""));
  ASSERT_TRUE(tmux.WaitFor(kFill, 5s)) << tmux.Capture();
  tmux.SendText("Headline");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Headline", 5s)) << tmux.Capture();
  tmux.SendKeys({"C-c"});
  // Ctrl-C counts as an ordinary end with exit code 0, unlike the 2 for an unusable terminal or
  // the 76 for a missing news directory in the tests below.
  EXPECT_EQ(tmux.WaitForExit(5s), 0);
  // The terminal as it was: off the alternate screen, cursor shown, no
  // input screen left on it.
  EXPECT_FALSE(tmux.AlternateScreen());
  EXPECT_TRUE(tmux.CursorVisible());
  EXPECT_EQ(tmux.Capture().find("Please enter text"), std::string::npos) << tmux.Capture();
  EXPECT_EQ(DriveC(), before);
}

TEST_F(TerminalTest, ATerminalThatCannotBeDrivenIsReported) {
  dir_.Put("work/TIDINGS.CFG", Config("C:\\TRIBBS\\TXT"));
  const auto before = DriveC();
  TmuxSession::Options options = Options("");
  // The message expected below quotes TERM=dumb, so it also proves that this setting reached the
  // program.
  options.env.emplace_back("TERM", "dumb");
  TmuxSession tmux(options);
  EXPECT_EQ(tmux.WaitForExit(5s), 2);
  EXPECT_NE(tmux.Capture().find("tidings: this terminal (TERM=dumb) cannot show the input screen"),
            std::string::npos)
      << tmux.Capture();
  EXPECT_EQ(DriveC(), before);
}

TEST_F(TerminalTest, LastScreensStayReadableAfterExit) {
  // One run and what it must leave behind. The message is searched for with its leading blanks and
  // a line end after it, so text following it on the row would fail the test. The stderr text
  // needs to be only a part of the output, which lets the first case stop at "news-", before the
  // rest of the file name.
  struct Case {
    const char* name;
    std::string args;
    std::string news_directory;
    int enters;  // Enter keys to send once the input screen is up
    int exit_code;
    std::string message;
    std::string stderr_holds;  // written once the terminal is back
  };
  // The first case confirms nine empty fields and then fails on a directory that does not exist
  // below drive_c. The second ends before any field is shown, hence no Enter keys; a valid
  // TIDINGS.CFG lies in the work directory all the same, so the run must go by its argument and
  // not fall back to that file.
  const Case cases[] = {
      {"error screen", "", "C:\\TRIBBS\\NOWHERE", 9, 76,
       std::string(24, ' ') + "Es ist Fehler 76 aufgetreten !",
       "tidings: error 76 (path not found): news directory C:\\TRIBBS\\NOWHERE: no directory \"NOWHERE\" in "
       "C:\\TRIBBS (host directory " +
           dir_.str() + "/drive_c/TRIBBS)\ntidings: the nine lines typed are kept in " + dir_.str() +
           "/state/tidings/news-"},
      {"configuration missing", "nope.cfg", "C:\\TRIBBS\\TXT", 0, 1,
       std::string(19, ' ') + "Configurations file NOPE.CFG not found!",
       "tidings: configuration file NOPE.CFG not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Put("work/TIDINGS.CFG", Config(c.news_directory));
    const auto before = DriveC();
    // Standard error goes to a file, where long messages are not wrapped at 80 columns and do not
    // mix with the last screen.
    TmuxSession::Options options = Options(c.args + " 2>'" + dir_.str() + "/stderr'");
    // The typed lines are kept below this directory, which is outside drive_c, so the comparison
    // of drive C at the end still holds.
    options.env.emplace_back("XDG_STATE_HOME", dir_.str() + "/state");
    TmuxSession tmux(options);
    if (c.enters > 0) {
      ASSERT_TRUE(tmux.WaitFor(kFill, 5s)) << tmux.Capture();
      for (int i = 0; i < c.enters; ++i) tmux.SendKeys({"Enter"});
    }
    ASSERT_EQ(tmux.WaitForExit(10s), c.exit_code) << tmux.Capture();
    EXPECT_FALSE(tmux.AlternateScreen());
    const std::string screen = tmux.Capture();
    EXPECT_NE(screen.find(" TIDINGS v1.4 \u25A0 News generator for the TriBBS Bulletin Board System."),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find(" ####### ###  ## ###  ##  #####  ###  ##    ##"), std::string::npos) << screen;
    EXPECT_NE(screen.find(c.message + "\n"), std::string::npos) << screen;
    EXPECT_NE(dir_.Get("stderr").find(c.stderr_holds), std::string::npos) << dir_.Get("stderr");
    EXPECT_EQ(DriveC(), before);
  }
}

}  // namespace
}  // namespace tidings
