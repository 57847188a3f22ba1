// The intro (intro-probe, for its figures) on a pseudo-terminal that plays
// a terminal telling it sizes from outside: huge and malformed cell sizes,
// huge windows, replies cut short.  Whatever it is told, the picture stays
// within its limits and the intro within a fixed memory bound, a kind that
// cannot be had is refused with what the terminal said, and the terminal
// is given back as it was, with nothing left in its input.
#include <gtest/gtest.h>

#include "intro_fixtures.h"
#include "onscreen_pty_terminal.h"
#include "onscreen_support.h"
#include "test_support/sanitizers.h"

namespace intro::testing {
namespace {

constexpr char kEnter[] = "\x1b[?1049h";
// The most memory the intro may hold, whatever the terminal says: its
// largest picture, kitty's 2560x1920, takes it to about 40 MB.
constexpr long kMostMemoryKb = 64 * 1024;
// The address sanitizer's shadow memory and quarantine count too.
#ifdef HARBOR_UNDER_ASAN
constexpr bool kUnderAsan = true;
#else
constexpr bool kUnderAsan = false;
#endif

winsize Window(unsigned short cols, unsigned short rows, unsigned short x_pixels = 0,
               unsigned short y_pixels = 0) {
  return {.ws_row = rows, .ws_col = cols, .ws_xpixel = x_pixels, .ws_ypixel = y_pixels};
}

// The intro-probe for --display=`display` on a terminal of `size` that
// answers `answer`.
PtyTerminal::Options Probe(const ScratchDir& scratch, const std::string& display, winsize size,
                           std::string answer, std::vector<std::string> more = {}) {
  std::vector<std::string> args{ProbeExe(), "--stats=" + scratch.File("stats"), "--display=" + display};
  args.insert(args.end(), more.begin(), more.end());
  return {.args = args,
          .env = {{"TERM", "xterm-256color"},
                  {"COLORTERM", "truecolor"},
                  {"DISPLAY", ""},
                  {"WAYLAND_DISPLAY", ""},
                  {"TMUX", ""},
                  {"STY", ""}},
          .size = size,
          .answer = std::move(answer)};
}

std::string Stats(const ScratchDir& scratch) {
  std::vector<std::uint8_t> bytes = ReadFile(scratch.File("stats"));
  return {bytes.begin(), bytes.end()};
}

TEST(TerminalRepliesTest, SizesFromOutsideKeepThePictureAndTheMemoryBounded) {
  if (IntroExe().empty()) GTEST_SKIP() << "INTRO_EXE is not set";
  struct Case {
    const char* name;
    const char* display;
    winsize size;
    std::string answer;
    int exit_code;
    // What the probe's figures say (a picture was shown), or what the
    // refusal says.
    const char* told;
    // Bytes it takes for a key end it after its first frame.
    bool ends_itself = false;
  };
  const std::string kitty_ok = "\x1b_Gi=7031;OK\x1b\\";
  const Case cases[] = {
      {"cells of 20000x20000 pixels: half blocks", "terminal", Window(80, 24),
       kitty_ok + "\x1b[6;20000;20000t\x1b[?62;4c", 0, "picture cells size 64x24 cell 0x0 at 8,0"},
      {"... sixel asked for: refused with the size told", "sixel", Window(80, 24),
       "\x1b[6;20000;20000t\x1b[?62;4c", 1, "character cells of 20000x20000 pixels"},
      {"a number past any size", "terminal", Window(80, 24),
       "\x1b[6;99999999999999999999999999;8t\x1b[?62;4c", 0, "picture cells size 64x24"},
      {"a text area of a million pixels a side", "terminal", Window(80, 24),
       "\x1b[4;1000000;1000000t\x1b[?62;4c", 0, "picture cells size 64x24"},
      {"cells of nought", "terminal", Window(80, 24), "\x1b[6;0;0t\x1b[?62;4c", 0, "picture cells"},
      {"65535x65535 cells: half blocks at their largest", "cells", Window(65535, 65535), "", 0,
       "picture cells size 640x240 cell 0x0 at 32447,32647"},
      {"... of 1x1 pixels: sixel at its largest", "terminal", Window(65535, 65535, 65535, 65535),
       "\x1b[?62;4c", 0, "picture sixel size 2560x1920 cell 1x1 at 31487,31807"},
      {"... of 8x16 pixels: kitty at its largest", "kitty", Window(65535, 65535),
       kitty_ok + "\x1b[6;16;8t\x1b[?62c", 0, "picture kitty size 2560x1920 cell 8x16"},
      {"a window of one cell: the notice", "terminal", Window(1, 1), "\x1b[?62;4c", 0,
       "picture cells size 0x0"},
      // Bytes that are no reply the intro knows are keys: it ends after
      // its first frame.
      {"a size reply of four numbers", "terminal", Window(80, 24), "\x1b[6;16;8;1t\x1b[?62;4c", 0,
       "picture cells", true},
      // Replies cut short: what came counts, the start of a reply is no
      // key, and the rest is waited for at the end and dropped with it.
      {"DA1 cut short", "terminal", Window(80, 24), kitty_ok + "\x1b[6;16;8t\x1b[?62;4", 0,
       "picture kitty size 320x240 cell 8x16"},
      {"a size reply cut short, then nothing", "terminal", Window(80, 24), "\x1b[6;16", 0, "picture cells"},
      {"no answer at all", "terminal", Window(80, 24), "", 0, "picture cells size 64x24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    PtyTerminal terminal(Probe(scratch, c.display, c.size, c.answer));
    ASSERT_TRUE(terminal.Started()) << "no pseudo-terminal";
    if (terminal.ReadUntil(kEnter, 10s) && !c.ends_itself) {
      // A few frames, then a key.
      terminal.Read(300ms);
      if (!kUnderAsan) {
        EXPECT_LT(terminal.PeakMemoryKb(), kMostMemoryKb);
      }
      terminal.Type("q", 0);
    }
    ASSERT_EQ(terminal.WaitForExit(10s), c.exit_code) << terminal.output().substr(0, 2000);
    if (c.exit_code == 0) {
      EXPECT_NE(Stats(scratch).find(c.told), std::string::npos) << Stats(scratch);
    } else {
      EXPECT_NE(terminal.output().find(c.told), std::string::npos) << terminal.output();
    }
    EXPECT_TRUE(terminal.ModesAsBefore());
    EXPECT_EQ(terminal.Leftover(), "");
  }
}

// A frame held on the screen is drawn anew when the terminal is resized,
// and the intro still ends on a key.
TEST(TerminalRepliesTest, AHeldFrameIsDrawnAnewAfterAResize) {
  if (IntroExe().empty()) GTEST_SKIP() << "INTRO_EXE is not set";
  ScratchDir scratch;
  PtyTerminal terminal(Probe(scratch, "cells", Window(80, 24), "", {"--hold-frame=5"}));
  ASSERT_TRUE(terminal.Started()) << "no pseudo-terminal";
  ASSERT_TRUE(terminal.ReadUntil(kEnter, 10s));
  terminal.Read(300ms);
  const std::size_t held = terminal.output().size();
  terminal.Resize(Window(120, 40));
  // Cleared and drawn again, at the new size (a 106x40 picture from
  // column 8).
  ASSERT_TRUE(terminal.ReadUntil("\x1b[2J", 5s, held)) << terminal.output().substr(held);
  EXPECT_TRUE(terminal.ReadUntil("\x1b[1;8H", 5s, held)) << terminal.output().substr(held);
  terminal.Type("q", 0);
  EXPECT_EQ(terminal.WaitForExit(5s), 0);
  EXPECT_NE(Stats(scratch).find("picture cells size 106x40 cell 0x0 at 7,0"), std::string::npos)
      << Stats(scratch);
  EXPECT_TRUE(terminal.ModesAsBefore());
}

}  // namespace
}  // namespace intro::testing
