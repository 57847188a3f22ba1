// The tidings executable in a real terminal (tmux, 80x25): the input screen
// as a user sees it, a resize, Ctrl-C, and the last screens staying readable
// after the program has ended.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "base/cp437.h"
#include "base/screen_texts.h"
#include "harbor_config.h"
#include "screen/console.h"
#include "test_support/program_run.h"
#include "test_support/temp_directory.h"
#include "test_support/tidings_run_test.h"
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

class TerminalTest : public testing::TidingsTmuxTest {
 protected:
  TmuxSession::Options Options(const std::string& args) {
    return {.command = "'" + exe_ + "' " + args, .env = {DriveCMapping()}, .working_dir = WorkDir()};
  }
  auto DriveC() { return testing::Tree(dir_.path() / "drive_c"); }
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

// Ctrl-C, SIGTERM and a hang-up (the terminal closed under the program)
// after something was typed: the terminal is given back, no news file is
// written, and the lines typed so far are kept with the line that says
// where and the command that takes them up again, which never writes the
// unfinished line.  The next start says they are kept; --resume puts them
// back into their fields, and once written they are kept no longer.
TEST_F(TerminalTest, BreaksSignalsAndHangUpsKeepTheLinesForResume) {
  struct Case {
    const char* name;
    std::function<void(TmuxSession&)> end;
    int exit_code;
    bool resume;
  };
  const Case cases[] = {
      {"Ctrl-C", [](TmuxSession& tmux) { tmux.SendKeys({"C-c"}); }, 0, true},
      {"SIGTERM", [this](TmuxSession&) { kill(std::stoi(dir_.Get("pid")), SIGTERM); }, 128 + SIGTERM, false},
      {"a hang-up", [](TmuxSession& tmux) { tmux.Tmux({"kill-server"}); }, 128 + SIGHUP, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Put("work/TIDINGS.CFG", Config("C:\\TRIBBS\\TXT"));
    const auto before = DriveC();
    // The shell that starts tidings outlives a hang-up and writes its exit code.
    TmuxSession::Options options = Options("");
    options.command =
        "trap '' HUP; sh -c 'echo $$ > ../pid; exec \"$0\" 2>../stderr' '" + exe_ + "'; echo $? > ../code";
    options.env.emplace_back("XDG_STATE_HOME", dir_.str() + "/state");
    {
      TmuxSession tmux(options);
      ASSERT_TRUE(tmux.WaitFor(kFill, 5s)) << tmux.Capture();
      tmux.SendText("Headline");
      tmux.SendKeys({"Enter"});
      tmux.SendText("sec");
      ASSERT_TRUE(tmux.WaitFor(" sec" + kFill.substr(3), 5s)) << tmux.Capture();
      c.end(tmux);
      for (int i = 0; i < 250 && dir_.Get("code").empty(); ++i) std::this_thread::sleep_for(20ms);
      EXPECT_EQ(dir_.Get("code"), std::to_string(c.exit_code) + "\n");
      if (c.exit_code != 128 + SIGHUP) {
        EXPECT_FALSE(tmux.AlternateScreen());
        EXPECT_TRUE(tmux.CursorVisible());
        EXPECT_EQ(tmux.Capture().find("Please enter text"), std::string::npos) << tmux.Capture();
      }
    }
    EXPECT_EQ(DriveC(), before);
    const std::string err = dir_.Get("stderr");
    const std::string lead = "tidings: the lines typed are kept in ";
    ASSERT_EQ(err.rfind(lead + dir_.str() + "/state/tidings/news-", 0), 0u) << err;
    const std::string saved = err.substr(lead.size(), err.find(';') - lead.size());
    EXPECT_EQ(dir_.Get(saved.substr(dir_.str().size() + 1)), "Headline\nsec\n") << saved;
    EXPECT_NE(err.find("; this takes them up again in the fields: cd " + dir_.str() +
                       "/work && TIDINGS_DRIVE_C=" + dir_.str() + "/drive_c " + exe_ + " --resume\n"),
              std::string::npos)
        << err;
    if (c.resume) {
      // The next start says the lines are kept, and how to take them up.
      {
        TmuxSession::Options plain = Options("");
        plain.env.emplace_back("XDG_STATE_HOME", dir_.str() + "/state");
        TmuxSession tmux(plain);
        ASSERT_TRUE(tmux.WaitFor(kFill, 5s)) << tmux.Capture();
        EXPECT_TRUE(tmux.CaptureRow(19).starts_with(" Lines typed on ")) << tmux.Capture();
        EXPECT_TRUE(tmux.CaptureRow(19).ends_with(" are kept: tidings --resume takes them up."))
            << tmux.Capture();
        tmux.SendKeys({"C-c"});
        EXPECT_EQ(tmux.WaitForExit(5s), 0);
      }
      TmuxSession::Options resume = Options("--resume");
      resume.env.emplace_back("XDG_STATE_HOME", dir_.str() + "/state");
      TmuxSession tmux(resume);
      ASSERT_TRUE(tmux.WaitFor(" Headline" + kFill.substr(8), 5s)) << tmux.Capture();
      tmux.SendKeys({"Enter"});
      ASSERT_TRUE(tmux.WaitFor(" sec" + kFill.substr(3), 5s)) << tmux.Capture();
      tmux.SendKeys({"End"});
      tmux.SendText("ond");
      for (int i = 0; i < 8; ++i) tmux.SendKeys({"Enter"});
      EXPECT_EQ(tmux.WaitForExit(5s), 0) << tmux.Capture();
      const std::string news = dir_.Get("drive_c/TRIBBS/TXT/NEWS.TXT");
      EXPECT_NE(news.find(" Headline\r\n"), std::string::npos) << news;
      EXPECT_NE(news.find(" ondsec\r\n"), std::string::npos) << news;
      EXPECT_FALSE(std::filesystem::exists(saved)) << "kept no longer";
      dir_.Put("drive_c/TRIBBS/TXT/NEWS.TXT", "old news");
      std::filesystem::remove(dir_.path() / "drive_c/TRIBBS/TXT/NEWS.BAK");
    }
    std::filesystem::remove_all(dir_.path() / "state");
    std::filesystem::remove(dir_.path() / "code");
  }
}

TEST_F(TerminalTest, CtrlCBeforeAnythingIsTypedKeepsNothing) {
  dir_.Put("work/TIDINGS.CFG", Config("C:\\TRIBBS\\TXT"));
  TmuxSession tmux(Options("2>'" + dir_.str() + "/stderr'"));
  ASSERT_TRUE(tmux.WaitFor(kFill, 5s)) << tmux.Capture();
  tmux.SendKeys({"Enter"});
  tmux.SendKeys({"C-c"});
  EXPECT_EQ(tmux.WaitForExit(5s), 0);
  EXPECT_EQ(dir_.Get("stderr"), "");
  EXPECT_FALSE(tmux.AlternateScreen());
}

// A paste through tmux (its bracketed paste, which tidings switches on):
// typed with the editor's rules, its line breaks as Enter, and a line too
// long for its field rings the bell once.
TEST_F(TerminalTest, APasteFillsTheFieldsLineByLine) {
  dir_.Put("work/TIDINGS.CFG", Config("C:\\TRIBBS\\TXT"));
  TmuxSession tmux(Options(""));
  ASSERT_TRUE(tmux.WaitFor(kFill, 5s)) << tmux.Capture();
  ASSERT_EQ(
      tmux.Tmux({"set-hook", "-g", "alert-bell", "run-shell \"printf x >> '" + dir_.str() + "/bells'\""})
          .status,
      0);
  const std::string long_line(90, 'x');
  ASSERT_EQ(tmux.Tmux({"set-buffer", "Gr\u00FC\u00DFe \u2013 ok\n" + long_line + "\nthird"}).status, 0);
  ASSERT_EQ(tmux.Tmux({"paste-buffer", "-p", "-t", "main"}).status, 0);
  ASSERT_TRUE(tmux.WaitFor(" third" + kFill.substr(5), 5s)) << tmux.Capture();
  EXPECT_EQ(tmux.CaptureRow(8), Cp437ToUtf8(" Gr\x81\xE1"
                                            "e - ok" +
                                            kFill.substr(10)));
  EXPECT_EQ(tmux.CaptureRow(9), " " + long_line.substr(0, 77));
  EXPECT_EQ(tmux.Capture().find("200~"), std::string::npos);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(dir_.Get("bells"), "x") << "the paste's beeps ring once";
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

// With standard error on the terminal, the report below the error screen
// of an 80x25 terminal keeps to the rows there are: the screen's text
// stays in sight, title and banner included, in its own colours.
TEST_F(TerminalTest, TheErrorScreenStaysInSightAboveTheReport) {
  // Short names, so that the command fits in the rows below the screen.
  dir_.MakeDirectory("w");
  dir_.Put("w/TIDINGS.CFG", Config("C:\\TRIBBS\\NOWHERE"));
  std::filesystem::create_directory_symlink("drive_c", dir_.path() / "c");
  TmuxSession::Options options = Options("");
  options.working_dir = dir_.str() + "/w";
  options.env = {{"TIDINGS_DRIVE_C", dir_.str() + "/c"}, {"XDG_STATE_HOME", dir_.str() + "/s"}};
  // Started by name from PATH, as a sysop starts it.
  const std::string bin = std::filesystem::path(exe_).parent_path().string();
  options.command = "echo earlier output; PATH='" + bin + "':\"$PATH\" tidings";
  TmuxSession tmux(options);
  ASSERT_TRUE(tmux.WaitFor(kFill, 5s)) << tmux.Capture();
  tmux.SendText("Headline");
  for (int i = 0; i < 9; ++i) tmux.SendKeys({"Enter"});
  ASSERT_EQ(tmux.WaitForExit(10s), 76) << tmux.Capture();
  // The line feed after the report scrolls row 1 away, which is blank.
  const std::string screen = tmux.Capture();
  EXPECT_EQ(tmux.CaptureRow(0), " TIDINGS v1.4 \u25A0 News generator for the TriBBS Bulletin Board System.")
      << screen;
  EXPECT_EQ(tmux.CaptureRow(6), std::string(17, ' ') + " ####### ######  ######   #####  ######     ##")
      << screen;
  EXPECT_EQ(tmux.CaptureRow(18), std::string(24, ' ') + "Es ist Fehler 76 aufgetreten !") << screen;
  EXPECT_EQ(tmux.CaptureRow(20), "tidings: error 76 (path not found): news directory C:\\TRIBBS\\NOWHERE")
      << screen;
  const std::string report = tmux.CaptureRow(21) + tmux.CaptureRow(22) + tmux.CaptureRow(23);
  EXPECT_EQ(
      report.rfind("tidings: the nine lines typed are kept; once the cause is fixed, this writes them: cd " +
                       dir_.str() + "/w && TIDINGS_DRIVE_C=" + dir_.str() + "/c tidings < " + dir_.str() +
                       "/s/tidings/news-",
                   0),
      0u)
      << screen;
  EXPECT_EQ(screen.find("earlier output"), std::string::npos) << screen;
  // Cyan on black, not the terminal's default colours.
  const std::string escaped = tmux.CaptureWithEscapes();
  EXPECT_EQ(escaped.rfind("\x1b[36m\x1b[40m TIDINGS v1.4", 0), 0u) << escaped.substr(0, 200);
}

}  // namespace
}  // namespace tidings
