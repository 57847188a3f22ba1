// The intro in a terminal (a private tmux server): the half-block picture
// shows the still parts of the headless output's picture, and every way
// out leaves the terminal on its normal screen, cleared, with its modes as
// they were and no byte of the key stroke left for the shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <regex>

#include "intro_fixtures.h"
#include "onscreen_pty_terminal.h"
#include "onscreen_support.h"
#include "test_support/replay_terminal.h"
#include "test_support/tmux_session.h"

namespace intro::testing {
namespace {

using tidings::testing::ParseCells;
using tidings::testing::ReplayCell;

std::uint32_t Packed(const std::array<std::uint8_t, 3>& rgb) {
  return static_cast<std::uint32_t>((rgb[0] << 16) | (rgb[1] << 8) | rgb[2]);
}

std::string ReadText(const std::string& path) {
  std::vector<std::uint8_t> bytes = ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

// The pane's title as the shell sets it before the intro starts; it is
// still the title after the intro has ended (tmux takes an APC string for
// one).
constexpr char kPaneTitle[] = "harbor-shell";

// The command line run in the pane: `program` between two snapshots of the
// terminal's modes, then whatever input is left over is read back (raw,
// for 0.3 s) into a file.  Started in the background when `background`, so
// that the test can signal it by its process id.
std::string Command(const ScratchDir& dir, const std::string& program, bool background) {
  std::string run = background ? program + " & p=$!; echo $p > " + dir.File("pid") + "; wait $p" : program;
  // No core file from the crash case.
  return "ulimit -c 0; printf '\\033]2;" + std::string(kPaneTitle) + "\\033\\\\'; before=$(stty -g); " + run +
         "; s=$?; after=$(stty -g); "
         "[ \"$before\" = \"$after\" ] && echo same > " +
         dir.File("modes") +
         "; "
         "stty -icanon -echo min 0 time 3; head -c 100 | od -An -c > " +
         dir.File("leftover") +
         "; "
         "stty \"$before\"; exit $s";
}

class TerminalPictureOnScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (IntroExe().empty()) GTEST_SKIP() << "INTRO_EXE is not set";
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  }

  // The intro, or with `stats` intro-probe writing its figures to "stats".
  std::unique_ptr<TmuxSession> Start(bool background, int width, int height, bool stats = false) {
    const std::string program =
        stats ? "'" + ProbeExe() + "' --stats='" + scratch_.File("stats") + "'" : "'" + IntroExe() + "'";
    auto tmux = std::make_unique<TmuxSession>(
        TmuxSession::Options{.command = Command(scratch_, program, background),
                             .env = {{"COLORTERM", "truecolor"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
                             .width = width,
                             .height = height});
    EXPECT_TRUE(tmux->Started());
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!(tmux->AlternateScreen() && tmux->Capture().find("\xE2\x96\x80") != std::string::npos)) {
      if (std::chrono::steady_clock::now() > deadline || tmux->ExitStatus()) {
        ADD_FAILURE() << "no picture appeared:\n" << tmux->Capture();
        return nullptr;
      }
      std::this_thread::sleep_for(20ms);
    }
    return tmux;
  }

  // The terminal after the intro has ended: normal screen, cursor shown and
  // at the top left of a cleared screen, modes as before, no input left.
  // After a crash the shell's own report of it may stand on the screen.
  void ExpectRestored(TmuxSession& tmux, bool crashed = false) {
    EXPECT_FALSE(tmux.AlternateScreen());
    EXPECT_TRUE(tmux.CursorVisible());
    std::string screen = tmux.Capture();
    if (crashed) {
      EXPECT_EQ(screen.find("\xE2\x96"), std::string::npos) << screen;
    } else {
      EXPECT_EQ(tmux.Cursor(), (std::pair<int, int>{0, 0}));
      EXPECT_EQ(screen.find_first_not_of("\n "), std::string::npos) << screen;
    }
    EXPECT_EQ(ReadText(scratch_.File("modes")), "same\n");
    EXPECT_EQ(ReadText(scratch_.File("leftover")), "");
    // No question to the terminal left its trace in the pane.
    EXPECT_EQ(tmux.Tmux({"display-message", "-p", "-t", "main", "#{pane_title}"}).out,
              std::string(kPaneTitle) + "\n");
  }

  ScratchDir scratch_;
};

TEST_F(TerminalPictureOnScreenTest, ShowsTheStillPictureInHalfBlocks) {
  std::optional<IndexedFrame> still = StillPicture(scratch_.path().string());
  ASSERT_TRUE(still) << "the headless output gave no reference frame";
  // 200x60 cells: a 160x60 picture, 20 columns in from the left.
  std::unique_ptr<TmuxSession> tmux = Start(false, 200, 60, true);
  ASSERT_TRUE(tmux);
  std::this_thread::sleep_for(300ms);
  // -N: with the trailing blanks, which are cells of the picture too.
  std::vector<std::vector<ReplayCell>> cells =
      ParseCells(tmux->Tmux({"capture-pane", "-p", "-e", "-N", "-t", "main"}).out);
  ASSERT_GE(cells.size(), 60u);
  const int cols = 160, rows = 60, left = 20;
  int compared = 0, wrong = 0;
  std::string first_wrong;
  for (int r = 0; r < rows; ++r) {
    ASSERT_GE(cells[static_cast<std::size_t>(r)].size(), static_cast<std::size_t>(left + cols))
        << "row " << r;
    for (int c = 0; c < cols; ++c) {
      // The pixels a cell shows: the centres of its two halves.
      int x = (2 * c + 1) * kScreenWidth / (2 * cols);
      int y_top = (4 * r + 1) * kScreenHeight / (4 * rows);
      int y_bottom = (4 * r + 3) * kScreenHeight / (4 * rows);
      if (!IsStill(*still, x, y_top) || !IsStill(*still, x, y_bottom)) continue;
      auto colour = [&](int y) {
        return Packed(still->colours[still->indices[static_cast<std::size_t>(y * kScreenWidth + x)]]);
      };
      const ReplayCell& cell = cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(left + c)];
      ++compared;
      if (cell.top != colour(y_top) || cell.bottom != colour(y_bottom)) {
        if (wrong++ == 0) first_wrong = std::to_string(c) + "," + std::to_string(r);
      }
    }
  }
  EXPECT_GT(compared, 1500);
  EXPECT_EQ(wrong, 0) << "first wrong cell at " << first_wrong;
  // Left of the picture the screen is black.
  EXPECT_EQ(cells[30][5].top, 0u);
  EXPECT_EQ(cells[30][5].bottom, 0u);
  tmux->SendKeys({"q"});
  EXPECT_EQ(tmux->WaitForExit(5s), 0);
  // tmux draws no pixels: asked, it says so, and the intro keeps to cells.
  EXPECT_NE(ReadText(scratch_.File("stats")).find(" picture cells "), std::string::npos)
      << ReadText(scratch_.File("stats"));
}

TEST_F(TerminalPictureOnScreenTest, EveryWayOutGivesTheTerminalBackClean) {
  struct Case {
    const char* name;
    std::initializer_list<std::string> keys;  // empty: `signal` instead
    int signal;
    int exit_code;
  };
  const Case cases[] = {
      {"a letter", {"q"}, 0, 0},
      {"a function key's escape sequence", {"F5"}, 0, 0},
      {"a cursor key", {"Up"}, 0, 0},
      {"Escape alone", {"Escape"}, 0, 0},
      {"Ctrl-C, a key like any other", {"C-c"}, 0, 0},
      {"SIGTERM: ends as after a key, with 128 + N", {}, SIGTERM, 128 + SIGTERM},
      {"SIGHUP: the same", {}, SIGHUP, 128 + SIGHUP},
      {"SIGINT from outside: the same", {}, SIGINT, 128 + SIGINT},
      {"SIGXCPU, the CPU-time limit reached: the same", {}, SIGXCPU, 128 + SIGXCPU},
      {"a crash: restored, then the signal's default action", {}, SIGSEGV, 128 + SIGSEGV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(scratch_.File("modes"));
    std::filesystem::remove(scratch_.File("leftover"));
    std::filesystem::remove(scratch_.File("pid"));
    std::unique_ptr<TmuxSession> tmux = Start(c.signal != 0, 80, 24);
    ASSERT_TRUE(tmux);
    if (c.signal != 0) {
      int pid = std::stoi(ReadText(scratch_.File("pid")));
      ASSERT_EQ(kill(pid, c.signal), 0);
    } else {
      tmux->SendKeys(c.keys);
    }
    ASSERT_EQ(tmux->WaitForExit(5s), c.exit_code) << tmux->Capture();
    ExpectRestored(*tmux, c.signal == SIGSEGV);
  }
}

TEST_F(TerminalPictureOnScreenTest, ATerminalTooSmallSaysSoAndTheResizedOneGetsThePicture) {
  auto tmux = std::make_unique<TmuxSession>(
      TmuxSession::Options{.command = Command(scratch_, "'" + IntroExe() + "'", false),
                           .env = {{"COLORTERM", "truecolor"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
                           .width = 60,
                           .height = 10});
  ASSERT_TRUE(tmux->WaitFor("Terminal too small", 10s)) << tmux->Capture();
  EXPECT_EQ(tmux->Capture().find("\xE2\x96\x80"), std::string::npos);
  ASSERT_TRUE(tmux->Resize(80, 24));
  ASSERT_TRUE(tmux->WaitFor("\xE2\x96\x80", 5s)) << tmux->Capture();
  EXPECT_EQ(tmux->Capture().find("too small"), std::string::npos);
  tmux->SendKeys({"x"});
  ASSERT_EQ(tmux->WaitForExit(5s), 0);
  ExpectRestored(*tmux);
}

TEST(TerminalFloodTest, MegabytesOfEscapeBytesEndTheIntroWithTheTerminalGivenBack) {
  if (IntroExe().empty()) GTEST_SKIP() << "INTRO_EXE is not set";
  PtyTerminal intro({.args = {IntroExe(), "--display=terminal"},
                     .env = {{"TERM", "xterm-256color"},
                             {"COLORTERM", "truecolor"},
                             {"DISPLAY", ""},
                             {"WAYLAND_DISPLAY", ""}},
                     .size = {.ws_row = 24, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0},
                     .answer = {}});
  ASSERT_TRUE(intro.Started()) << "no pseudo-terminal";
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (intro.output().find("\x1b[?1049h") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no picture:\n" << intro.output();
    ASSERT_FALSE(intro.Ended()) << intro.output();
    intro.Read(20ms);
  }
  // Four megabytes of ESC, typed as fast as the terminal takes them; the
  // intro reads them all as one key stroke that never ends.
  const std::string flood(4u << 20, '\x1b');
  std::size_t typed = 0;
  while (typed < flood.size() && !intro.Ended() && std::chrono::steady_clock::now() < deadline) {
    typed += intro.Type(flood, typed);
    intro.Read(0ms);
  }
  while (!intro.Ended() && std::chrono::steady_clock::now() < deadline) intro.Read(20ms);
  intro.Read(100ms);
  EXPECT_EQ(intro.Ended(), 0) << "after " << typed << " bytes";
  EXPECT_GT(typed, 100'000u) << "the flood hardly reached the intro";
  // Back on the normal screen, the cursor shown, the modes as they were.
  const std::string& out = intro.output();
  const std::size_t left = out.rfind("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos);
  EXPECT_GT(left, out.rfind("\x1b[?1049h"));
  EXPECT_NE(out.find("\x1b[?25h", left), std::string::npos);
  EXPECT_TRUE(intro.ModesAsBefore());
}

}  // namespace
}  // namespace intro::testing
