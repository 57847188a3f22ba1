// tidings --preview: the news file as ANSI text through a pipe against a
// golden copy, the web page written, the viewer in a real terminal, and
// the messages for a wrong command line and a missing file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "harbor_config.h"
#include "test_support/program_run.h"
#include "test_support/temp_directory.h"
#include "test_support/tmux_session.h"

namespace tidings {
namespace {

using namespace std::chrono_literals;
using testing::Launch;
using testing::Outcome;

// The byte \x81 is ü in code page 437. The literal is split after it because a hex escape takes in
// every hex digit that follows, and the b and e of "ber" are hex digits too. The blank entries
// keep their places, so there are nine lines in all.
const std::array<std::string, 9> kLines = {"Harbour festival on Saturday",
                                           "New file area \x81"
                                           "ber alles",
                                           "Body three",
                                           "",
                                           "Body five",
                                           "",
                                           "",
                                           "",
                                           "Body nine"};

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = testing::TidingsExecutable();
    // GTEST_SKIP returns from SetUp, so no file is put and the test body does not run.
    if (exe_.empty()) GTEST_SKIP() << "TIDINGS_EXE is not set (run through ctest)";
    // The fixed date keeps the file's bytes the same on each run, which the comparison with the
    // golden copy needs.
    dir_.Put("NEWS.TXT", testing::ExpectedHarborNews(kLines, DosDate{3, 5, 1997}));
  }
  // Takes the arguments by value, since the program's path is put in front of them as argv[0]. The
  // working directory is the test's own, so bare names such as NEWS.TXT are found there.
  Outcome Run(std::vector<std::string> args) {
    args.insert(args.begin(), exe_);
    return testing::RunProgram(Launch{.argv = args, .input = "", .env = {}, .working_dir = dir_.str()},
                               dir_.path());
  }
  std::string exe_;
  testing::TempDirectory dir_;
};

TEST_F(PreviewTest, ThroughAPipeAsAnsiText) {
  const Outcome outcome = Run({"--preview", "NEWS.TXT"});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  std::ifstream golden(TIDINGS_TESTS_DIR "/e2e_preview_news.ans", std::ios::binary);
  // Stops here if the golden copy cannot be opened; otherwise the output would be compared with an
  // empty string.
  ASSERT_TRUE(golden);
  EXPECT_EQ(outcome.out, std::string(std::istreambuf_iterator<char>(golden), {}));
}

TEST_F(PreviewTest, AWebPage) {
  const Outcome outcome = Run({"--preview", "NEWS.TXT", "--html", "news.html"});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  const std::string html = dir_.Get("news.html");
  // With a start position of 0, rfind can match only at the beginning, so this tests a prefix.
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(html.find("<title>NEWS.TXT</title>"), std::string::npos);
  // The byte \x81 from kLines has to come out as a UTF-8 ü, with the news line's leading space
  // kept inside the span.
  EXPECT_NE(html.find("<span class=\"f11 b0\"> New file area über alles</span>"), std::string::npos);
}

TEST_F(PreviewTest, WrongCommandLinesAndFiles) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string message;
  } cases[] = {
      {"no file", {"--preview"}, 64, "tidings: --preview needs the FILE to show\nTry 'tidings --help'.\n"},
      {"an unknown option",
       {"--preview", "NEWS.TXT", "--htm", "x"},
       64,
       "tidings: after --preview FILE only --html OUT may follow, not --htm\nTry 'tidings --help'.\n"},
      {"a missing file",
       {"--preview", "MISSING.TXT"},
       1,
       "tidings: cannot open the board text MISSING.TXT: No such file or directory\n"},
      {"a directory",
       {"--preview", "."},
       1,
       "tidings: the board text . is a directory, not an ordinary file: name the file itself\n"},
      {"a FIFO without a writer, refused at once",
       {"--preview", "FIFO"},
       1,
       "tidings: the board text FIFO is a FIFO, not an ordinary file"},
      {"a device", {"--preview", "/dev/zero"}, 1, "tidings: the board text /dev/zero is a device, not"},
      {"a page that cannot be written",
       {"--preview", "NEWS.TXT", "--html", "no/such/dir.html"},
       1,
       "tidings: the web page is not written: cannot create a file in no/such: No such file or directory\n"},
  };
  // The FIFO has to exist before the loop reaches its case. A plain open for reading would block
  // until a writer came, so a program that waited would hang here.
  ASSERT_EQ(::mkfifo((dir_.path() / "FIFO").c_str(), 0600), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Run(c.args);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    // Compares only as much of the error text as the case gives, because the FIFO and device
    // messages are cut short in the table. If the program wrote less than that, substr returns the
    // shorter text and the check fails.
    EXPECT_EQ(outcome.err.substr(0, c.message.size()), c.message);
    EXPECT_EQ(outcome.out, "");
  }
}

// A text is shown up to row 1000 and up to its first 1 MiB; beyond either
// it is cut, in every form, and says so.  (4 MiB of line feeds once made a
// web page of 453 MB.)
TEST_F(PreviewTest, ALongTextIsCutAtItsLimits) {
  // Four-byte colour codes up to 2 MiB, that is 524,288 of them without a single line feed, so the
  // byte limit is met and not the row limit. The line feeds of the other case pass row 1000 after
  // about 1000 bytes, long before 1 MiB.
  std::string codes;
  while (codes.size() < (2u << 20)) codes += "@X07";
  struct Case {
    const char* name;
    std::string text;
    std::string cut;
  } cases[] = {
      {"4 MiB of line feeds", std::string(4 << 20, '\n'), "the text goes on past its first 1000 rows"},
      {"2 MiB of colour codes", codes, "the text goes on past its first 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Put("LONG.TXT", c.text);
    // The cut is told twice: this note stands in the page or text itself, while the next line goes
    // to standard error. The exit code stays 0.
    const std::string note = "The preview ends here: " + c.cut + ".";
    const std::string told = "tidings: the preview of LONG.TXT ends early: " + c.cut + "\n";
    const Outcome page = Run({"--preview", "LONG.TXT", "--html", "long.html"});
    EXPECT_EQ(page.exit_code, 0) << page.err;
    EXPECT_EQ(page.err, told);
    const std::string html = dir_.Get("long.html");
    EXPECT_LT(html.size(), 200'000u);
    EXPECT_NE(html.find(note), std::string::npos);
    const Outcome text = Run({"--preview", "LONG.TXT"});
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.err, told);
    EXPECT_LT(text.out.size(), 100'000u);
    EXPECT_NE(text.out.find(note), std::string::npos);
  }
}

TEST_F(PreviewTest, ScrollsInATerminalAndGivesItBack) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  std::string text;
  // Forty rows against the 24 shown at once: a page down cannot go to 25-48, so it stops at 40 -
  // 24 + 1 = 17.
  for (int i = 1; i <= 40; ++i) text += "@X0Erow " + std::to_string(i) + "\r\n";
  dir_.Put("LONG.TXT", text);
  TmuxSession tmux({.command = "'" + exe_ + "' --preview LONG.TXT", .working_dir = dir_.str()});
  ASSERT_TRUE(tmux.WaitFor("rows 1-24 of 40", 5s)) << tmux.Capture();
  EXPECT_EQ(tmux.CaptureRow(0), "row 1");
  tmux.SendKeys({"NPage"});
  ASSERT_TRUE(tmux.WaitFor("rows 17-40 of 40", 5s)) << tmux.Capture();
  EXPECT_EQ(tmux.CaptureRow(0), "row 17");
  tmux.SendKeys({"Home", "Down"});
  ASSERT_TRUE(tmux.WaitFor("rows 2-25 of 40", 5s)) << tmux.Capture();
  tmux.SendKeys({"q"});
  EXPECT_EQ(tmux.WaitForExit(5s), 0);
  EXPECT_FALSE(tmux.AlternateScreen());
  // The last view began at row 2, but "row 1" also matches "row 10" to "row 19", which were on it,
  // so a page left behind would still be found.
  EXPECT_EQ(tmux.Capture().find("row 1"), std::string::npos) << tmux.Capture();
}

// A terminal too small for the page hides it behind a notice and takes no
// key that acts on it, but Esc and q still end the preview.
TEST_F(PreviewTest, EscAndQEndItInATerminalTooSmallForThePage) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  // Replaces the fixture's news with a single row, so the notice comes from the 60x20 terminal and
  // not from the length of the text.
  dir_.Put("NEWS.TXT", "@X0Ea line of news\r\n");
  for (const char* key : {"Escape", "q"}) {
    SCOPED_TRACE(key);
    // A new session for each key, as the first key ends the program.
    TmuxSession tmux({.command = "'" + exe_ + "' --preview NEWS.TXT",
                      .working_dir = dir_.str(),
                      .width = 60,
                      .height = 20});
    // The keys are sent only once the notice is up, so that they reach the viewer in its too-small
    // state.
    ASSERT_TRUE(tmux.WaitFor("Please enlarge the terminal", 5s)) << tmux.Capture();
    tmux.SendKeys({"Down", "x", key});
    EXPECT_EQ(tmux.WaitForExit(5s), 0) << tmux.Capture();
    EXPECT_FALSE(tmux.AlternateScreen());
  }
}

}  // namespace
}  // namespace tidings
