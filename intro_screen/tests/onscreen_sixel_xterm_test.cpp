// The intro in a real sixel terminal: xterm in its VT340 mode under a
// private Xvfb.  The terminal's own answers make the intro choose sixel,
// and a screenshot of the window shows, pixel for pixel over the picture's
// area, the headless output's frame scaled to 4:3 as the intro scales it
// (colours to the sixel scale's precision):
// the still picture, and a frame of the animation held by intro-probe.
#include <gtest/gtest.h>

#include <regex>

#include "onscreen_pixel_support.h"

namespace intro::testing {
namespace {

class SixelXtermTest : public PixelTerminalTest {
 protected:
  void SetUp() override { StartServer("xterm"); }

  // Starts xterm (VT340, no border, cols x rows cells) running the intro
  // with `intro_args` (with a frame `hold` to hold, intro-probe holding it
  // and writing its figures to "stats"), and waits for its window unless
  // the intro is to end at once.
  void StartIntro(const std::string& intro_args, long hold, int cols = 100, int rows = 40,
                  bool wait_for_window = true) {
    const std::string program = hold >= 0 ? "'" + ProbeExe() + "' --hold-frame=" + std::to_string(hold) +
                                                " --stats='" + scratch_.File("stats") + "'"
                                          : "'" + IntroExe() + "'";
    const std::string run = program + " " + intro_args + " 2>'" + scratch_.File("intro.err") +
                            "'; echo $? >'" + scratch_.File("rc") + "'";
    terminal_.emplace(
        std::vector<std::string>{"xterm", "-ti", "vt340", "-b", "0", "-xrm", "XTerm*allowSendEvents: true",
                                 "-geometry", std::to_string(cols) + "x" + std::to_string(rows), "-title",
                                 "intro-sixel-test", "-e", "sh", "-c", run},
        std::map<std::string, std::string>{{"DISPLAY", xvfb_->display()}, {"WAYLAND_DISPLAY", ""}},
        scratch_.File("terminal.out"), scratch_.File("terminal.err"));
    ASSERT_TRUE(terminal_->Started());
    if (wait_for_window) WaitForWindow("intro-sixel-test");
  }

  // Ends the intro with a key; returns its exit code and stats line.
  std::pair<std::string, std::string> End() {
    Shell(X("xdotool key --window " + window_ + " q"));
    terminal_->Wait(10s);
    return {Text("rc"), Text("stats")};
  }
};

// A sixel colour is given in whole percent, which cannot hold every DAC
// level (xterm shows 3% as 7 where the DAC's 2 is 8), so a channel may be
// off by up to 2 of 255; any two DAC levels are 4 or more apart, so a
// pixel of a neighbouring row or column still shows.
constexpr int kSixelTolerance = 2;

TEST_F(SixelXtermTest, TheStillAndAHeldFrameArePixelExactAtFourToThree) {
  struct Case {
    const char* args;
    long frame;
    int cols, rows;
  };
  // Frame 0 is the still picture; frame 300 has the bars and the scroller
  // on the move.  --display=terminal has to find sixel by itself.  With
  // xterm's 6x13 font, 100x40 cells hold the picture at 320x240 and 120x45
  // at 640x480.
  for (const Case& c : {Case{"--display=sixel", 0, 100, 40}, Case{"--display=terminal", 300, 120, 45}}) {
    SCOPED_TRACE(std::string(c.args) + " frame " + std::to_string(c.frame));
    std::optional<IndexedFrame> reference = HeadlessFrame(scratch_.path().string(), c.frame);
    ASSERT_TRUE(reference) << "the headless output gave no frame " << c.frame;
    ASSERT_NO_FATAL_FAILURE(StartIntro(c.args, c.frame, c.cols, c.rows));
    // No border: the window is the cells; its size gives theirs.
    std::optional<RgbImage> shot = FirstScreenshot();
    ASSERT_TRUE(shot);
    const int cell_width = shot->width / c.cols, cell_height = shot->height / c.rows;
    const PixelFit fit = FitPixelPicture(c.cols, c.rows, cell_width, cell_height);
    ASSERT_TRUE(fit.fits());
    EXPECT_EQ(fit.width, kScreenWidth * (c.cols == 100 ? 1 : 2));
    EXPECT_EQ(fit.width * 3, fit.height * 4);
    // The held frame stays on the screen.
    std::string first;
    const int wrong = PictureWrongPixels(*reference, fit, cell_width, cell_height, kSixelTolerance, first);
    ASSERT_GE(wrong, 0) << "no screenshot could be taken";
    EXPECT_EQ(wrong, 0) << "of " << fit.width * fit.height << " pixels; first wrong at " << first;
    shot = last_shot_;
    // Around the picture the screen is black.
    const std::array<std::uint8_t, 3> black{0, 0, 0};
    EXPECT_EQ(shot->At(1, shot->height / 2), black);
    EXPECT_EQ(shot->At(shot->width / 2, shot->height - 2), black);

    auto [rc, stats] = End();
    EXPECT_EQ(rc, "0\n") << Text("intro.err");
    const std::string where = Placement("sixel", fit, cell_width, cell_height);
    EXPECT_NE(stats.find(where), std::string::npos) << stats << " wanted" << where;
  }
}

TEST_F(SixelXtermTest, KittyAskedOfXtermIsRefusedWithItsReason) {
  StartIntro("--display=kitty", -1, 100, 40, false);
  terminal_->Wait(10s);
  EXPECT_EQ(Text("rc"), "1\n");
  EXPECT_EQ(Text("intro.err"),
            "intro: --display=kitty: no terminal picture: the terminal does not answer the kitty "
            "graphics protocol's query\n");
}

}  // namespace
}  // namespace intro::testing
