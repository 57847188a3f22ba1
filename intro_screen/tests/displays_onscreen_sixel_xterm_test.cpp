// The intro in a real sixel terminal: xterm in its VT340 mode under a
// private Xvfb.  The terminal's own answers make the intro choose sixel,
// and a screenshot of the window shows, pixel for pixel over the picture's
// area, the headless output's frame scaled to 4:3 as the intro scales it
// (colours to the sixel scale's precision):
// the still picture, and a frame of the animation held by the test hook.
#include <gtest/gtest.h>

#include <regex>

#include "intro_fixtures.h"
#include "pixel_picture.h"
#include "displays_support.h"

namespace intro::testing {
namespace {

class SixelXtermTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (IntroExe().empty()) GTEST_SKIP() << "INTRO_EXE is not set";
    if (!Xvfb::Available() || !OnPath("xterm") || !OnPath("import")) {
      GTEST_SKIP() << "Xvfb, xdotool, xterm or ImageMagick is missing";
    }
    xvfb_.emplace(scratch_.path().string());
    if (!xvfb_->Ready()) GTEST_SKIP() << "no Xvfb server could be started";
  }

  std::string X(const std::string& command) const {
    return "export DISPLAY=" + xvfb_->display() + "; " + command;
  }

  // Starts xterm (VT340, no border, cols x rows cells) running the intro
  // with `intro_args`, holding frame `hold`, and waits for its window
  // unless the intro is to end at once.
  void StartIntro(const std::string& intro_args, long hold, int cols = 100, int rows = 40,
                  bool wait_for_window = true) {
    const std::string run = "INTRO_TERMINAL_STATS='" + scratch_.File("stats") +
                            "' INTRO_TEST_HOLD_FRAME=" + std::to_string(hold) + " '" + IntroExe() +
                            "' " + intro_args + " 2>'" + scratch_.File("intro.err") + "'; echo $? >'" +
                            scratch_.File("rc") + "'";
    xterm_.emplace(std::vector<std::string>{"xterm", "-ti", "vt340", "-b", "0", "-xrm",
                                            "XTerm*allowSendEvents: true", "-geometry",
                                            std::to_string(cols) + "x" + std::to_string(rows),
                                            "-title", "intro-sixel-test", "-e", "sh", "-c", run},
                   std::map<std::string, std::string>{{"DISPLAY", xvfb_->display()}, {"WAYLAND_DISPLAY", ""}},
                   scratch_.File("xterm.out"), scratch_.File("xterm.err"));
    ASSERT_TRUE(xterm_->Started());
    if (!wait_for_window) return;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (window_.empty() && std::chrono::steady_clock::now() < deadline) {
      if (auto found = Shell(X("xdotool search --onlyvisible --name intro-sixel-test 2>/dev/null"))) {
        window_ = found->substr(0, found->find('\n'));
      }
      if (window_.empty()) std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(window_.empty()) << "no xterm window appeared: " << Text("xterm.err");
  }

  std::optional<RgbImage> Screenshot() const {
    if (window_.empty()) return std::nullopt;  // import would wait for a click
    std::optional<std::string> ppm = Shell(X("import -window " + window_ + " -depth 8 ppm:- 2>/dev/null"));
    if (!ppm) return std::nullopt;
    return ParsePpm(*ppm);
  }

  // Ends the intro with a key; returns its exit code and stats line.
  std::pair<std::string, std::string> End() {
    Shell(X("xdotool key --window " + window_ + " q"));
    xterm_->Wait(10s);
    return {Text("rc"), Text("stats")};
  }

  std::string Text(const std::string& name) const {
    std::vector<std::uint8_t> bytes = ReadFile(scratch_.File(name));
    return {bytes.begin(), bytes.end()};
  }

  ScratchDir scratch_;
  std::optional<Xvfb> xvfb_;
  std::optional<Child> xterm_;
  std::string window_;
};

// Headless frame `k`, as the PNG writer gives it.
std::optional<IndexedFrame> HeadlessFrame(const std::string& scratch, long k) {
  const std::string dir = scratch + "/frames";
  Child child({IntroExe(), "--frames", std::to_string(k), "--png", dir}, {}, scratch + "/frames.out",
              scratch + "/frames.err");
  if (!child.Started() || child.Wait(20s) != 0) return std::nullopt;
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%04ld.png", k);
  return ReadIndexedPng(dir + name);
}

// The pixels of `shot` in the picture's area that differ from `frame`
// scaled to fit.size by nearest neighbour; the first one named in `first`.
// A sixel colour is given in whole percent, which cannot hold every DAC
// level (xterm shows 3% as 7 where the DAC's 2 is 8), so a channel may be
// off by up to 2 of 255; any two DAC levels are 4 or more apart, so a
// pixel of a neighbouring row or column still shows.
int WrongPixels(const RgbImage& shot, const IndexedFrame& frame, const PixelFit& fit, int cell_width,
                int cell_height, std::string& first) {
  const int left = fit.left * cell_width, top = fit.top * cell_height;
  int wrong = 0;
  for (int y = 0; y < fit.height; ++y) {
    const int sy = SourcePixel(y, fit.height, kScreenHeight);
    for (int x = 0; x < fit.width; ++x) {
      const int sx = SourcePixel(x, fit.width, kScreenWidth);
      const auto& want = frame.colours[frame.indices[static_cast<std::size_t>(sy * kScreenWidth + sx)]];
      const auto got = shot.At(left + x, top + y);
      bool near = true;
      for (int i = 0; i < 3; ++i) near = near && std::abs(got[i] - want[i]) <= 2;
      if (!near && wrong++ == 0) {
        first = std::to_string(x) + "," + std::to_string(y) + " (frame " + std::to_string(sx) + "," +
                std::to_string(sy) + "): " + std::to_string(got[0]) + "," + std::to_string(got[1]) +
                "," + std::to_string(got[2]) + " for " + std::to_string(want[0]) + "," +
                std::to_string(want[1]) + "," + std::to_string(want[2]);
      }
    }
  }
  return wrong;
}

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
    window_.clear();
    ASSERT_NO_FATAL_FAILURE(StartIntro(c.args, c.frame, c.cols, c.rows));
    // No border: the window is the cells; its size gives theirs.
    std::optional<RgbImage> shot;
    for (int tries = 0; !shot && tries < 50; ++tries) {
      std::this_thread::sleep_for(100ms);
      shot = Screenshot();
    }
    ASSERT_TRUE(shot);
    const int cell_width = shot->width / c.cols, cell_height = shot->height / c.rows;
    const PixelFit fit = FitPixelPicture(c.cols, c.rows, cell_width, cell_height);
    ASSERT_TRUE(fit.fits());
    EXPECT_EQ(fit.width, kScreenWidth * (c.cols == 100 ? 1 : 2));
    EXPECT_EQ(fit.width * 3, fit.height * 4);
    // The held frame stays on the screen; xterm may take a moment to paint it.
    int wrong = -1;
    std::string first;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (wrong != 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(200ms);
      shot = Screenshot();
      ASSERT_TRUE(shot);
      wrong = WrongPixels(*shot, *reference, fit, cell_width, cell_height, first);
    }
    EXPECT_EQ(wrong, 0) << "of " << fit.width * fit.height << " pixels; first wrong at " << first;
    // Around the picture the screen is black.
    const std::array<std::uint8_t, 3> black{0, 0, 0};
    EXPECT_EQ(shot->At(1, shot->height / 2), black);
    EXPECT_EQ(shot->At(shot->width / 2, shot->height - 2), black);

    auto [rc, stats] = End();
    EXPECT_EQ(rc, "0\n") << Text("intro.err");
    const std::string where = " picture sixel size " + std::to_string(fit.width) + "x" +
                              std::to_string(fit.height) + " cell " + std::to_string(cell_width) +
                              "x" + std::to_string(cell_height) + " at " + std::to_string(fit.left) +
                              "," + std::to_string(fit.top);
    EXPECT_NE(stats.find(where), std::string::npos) << stats << " wanted" << where;
  }
}

TEST_F(SixelXtermTest, KittyAskedOfXtermIsRefusedWithItsReason) {
  StartIntro("--display=kitty", 0, 100, 40, false);
  xterm_->Wait(10s);
  EXPECT_EQ(Text("rc"), "1\n");
  EXPECT_EQ(Text("intro.err"),
            "intro: --display=kitty: no terminal picture: the terminal does not answer the kitty "
            "graphics protocol's query\n");
}

}  // namespace
}  // namespace intro::testing
