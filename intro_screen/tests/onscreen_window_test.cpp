// The intro in a window, under a private Xvfb: the window shows the still
// parts of the picture as the headless output has them, and a key or the
// close button ends the program with exit code 0.  Without a display and
// without a terminal the program says there is no VGA card.
#include <gtest/gtest.h>

#include "intro_fixtures.h"
#include "onscreen_support.h"
#include "window/sdl_library.h"

namespace intro::testing {
namespace {

class WindowOnScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (IntroExe().empty()) GTEST_SKIP() << "INTRO_EXE is not set";
    if (!Xvfb::Available()) GTEST_SKIP() << "Xvfb, xdotool, xwd or ImageMagick is missing";
    // The intro loads SDL2 for its window as this does.
    std::string no_sdl;
    if (!SdlLibrary::Load(kSdlSoname, no_sdl)) GTEST_SKIP() << no_sdl;
    xvfb_.emplace(scratch_.path().string());
    if (!xvfb_->Ready()) GTEST_SKIP() << "no Xvfb server could be started";
  }

  std::string X(const std::string& command) const {
    return "export DISPLAY=" + xvfb_->display() + "; " + command;
  }

  // Starts the intro on the private display and waits for its window.
  void StartIntro() {
    intro_.emplace(std::vector<std::string>{IntroExe()},
                   std::map<std::string, std::string>{{"DISPLAY", xvfb_->display()}, {"WAYLAND_DISPLAY", ""}},
                   scratch_.File("intro.out"), scratch_.File("intro.err"));
    ASSERT_TRUE(intro_->Started());
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (window_.empty() && std::chrono::steady_clock::now() < deadline) {
      if (auto found = Shell(X("xdotool search --onlyvisible --name 'HARBOR BBS' 2>/dev/null"))) {
        window_ = found->substr(0, found->find('\n'));
      }
      ASSERT_FALSE(intro_->Wait(0ms)) << "intro ended early: " << ReadAll("intro.err");
      if (window_.empty()) std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(window_.empty()) << "no window appeared";
  }

  // A screenshot of the window.
  std::optional<RgbImage> Screenshot() const {
    std::optional<std::string> ppm = Shell(X("xwd -silent -id " + window_ + " | convert xwd:- ppm:-"));
    if (!ppm) return std::nullopt;
    return ParsePpm(*ppm);
  }

  std::string ReadAll(const std::string& name) const {
    std::vector<std::uint8_t> bytes = ReadFile(scratch_.File(name));
    return {bytes.begin(), bytes.end()};
  }

  ScratchDir scratch_;
  std::optional<Xvfb> xvfb_;
  std::optional<Child> intro_;
  std::string window_;
};

using Rgb8 = std::array<std::uint8_t, 3>;

// Compares the still pixels of the picture with the centres of their
// scaled rectangles in `shot`, where the picture fills (left, top, w, h)
// and everything around it is black.
void ExpectStillPicture(const IndexedFrame& still, const RgbImage& shot, int left, int top, int w, int h) {
  int compared = 0, wrong = 0;
  std::string first_wrong;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (!IsStill(still, x, y)) continue;
      int wx = left + (2 * x + 1) * w / (2 * kScreenWidth);
      int wy = top + (2 * y + 1) * h / (2 * kScreenHeight);
      ++compared;
      if (shot.At(wx, wy) != still.colours[still.indices[static_cast<std::size_t>(y * kScreenWidth + x)]]) {
        if (wrong++ == 0) first_wrong = std::to_string(x) + "," + std::to_string(y);
      }
    }
  }
  EXPECT_GT(compared, 10000);
  EXPECT_EQ(wrong, 0) << "first wrong pixel at " << first_wrong;
  // Known colours too: the band's red row, its white, the black below it.
  auto at = [&](int y) { return shot.At(left + w / 2, top + (2 * y + 1) * h / (2 * kScreenHeight)); };
  EXPECT_EQ(at(157), (Rgb8{255, 0, 0}));
  EXPECT_EQ(at(162), (Rgb8{255, 255, 255}));
  EXPECT_EQ(at(195), (Rgb8{0, 0, 0}));
  // Around the picture the window is black.
  if (left > 0) {
    EXPECT_EQ(shot.At(0, top + h / 2), (Rgb8{0, 0, 0}));
    EXPECT_EQ(shot.At(left - 1, top + h / 2), (Rgb8{0, 0, 0}));
    EXPECT_EQ(shot.At(shot.width - 1, top + h / 2), (Rgb8{0, 0, 0}));
  }
  if (top > 0) {
    EXPECT_EQ(shot.At(left + w / 2, 0), (Rgb8{0, 0, 0}));
    EXPECT_EQ(shot.At(left + w / 2, top - 1), (Rgb8{0, 0, 0}));
    EXPECT_EQ(shot.At(left + w / 2, shot.height - 1), (Rgb8{0, 0, 0}));
  }
}

TEST_F(WindowOnScreenTest, ShowsTheStillPictureScaledAndEndsOnAKey) {
  std::optional<IndexedFrame> still = StillPicture(scratch_.path().string());
  ASSERT_TRUE(still) << "the headless output gave no reference frame";
  ASSERT_NO_FATAL_FAILURE(StartIntro());
  std::this_thread::sleep_for(500ms);  // a few dozen frames

  std::optional<RgbImage> shot = Screenshot();
  ASSERT_TRUE(shot);
  // The default window is 960x720: the picture fills it at 4:3.
  ASSERT_EQ(shot->width, 960);
  ASSERT_EQ(shot->height, 720);
  ExpectStillPicture(*still, *shot, 0, 0, 960, 720);

  ASSERT_TRUE(Shell(X("xdotool windowfocus " + window_ + " && xdotool key space")));
  EXPECT_EQ(intro_->Wait(5s), 0) << ReadAll("intro.err");
}

TEST_F(WindowOnScreenTest, AResizedWindowKeepsFourToThreeBetweenBlackBars) {
  std::optional<IndexedFrame> still = StillPicture(scratch_.path().string());
  ASSERT_TRUE(still) << "the headless output gave no reference frame";
  ASSERT_NO_FATAL_FAILURE(StartIntro());
  struct Size {
    int width, height;
    int left, top, w, h;  // where the picture goes
  };
  for (const Size& size : {Size{1200, 600, 200, 0, 800, 600}, Size{400, 600, 0, 150, 400, 300}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    // At the screen's top left, so that all of it is on the 1280x1024 screen.
    ASSERT_TRUE(Shell(X("xdotool windowmove " + window_ + " 0 0 windowsize " + window_ + " " +
                        std::to_string(size.width) + " " + std::to_string(size.height))));
    std::this_thread::sleep_for(500ms);
    std::optional<RgbImage> shot = Screenshot();
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->width, size.width);
    ASSERT_EQ(shot->height, size.height);
    ExpectStillPicture(*still, *shot, size.left, size.top, size.w, size.h);
  }
}

TEST_F(WindowOnScreenTest, TheCloseButtonEndsItLikeAKey) {
  ASSERT_NO_FATAL_FAILURE(StartIntro());
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(SendCloseRequest(xvfb_->display(), std::stoul(window_)));
  EXPECT_EQ(intro_->Wait(5s), 0) << ReadAll("intro.err");
}

TEST_F(WindowOnScreenTest, AModifierKeyAloneDoesNotEndIt) {
  ASSERT_NO_FATAL_FAILURE(StartIntro());
  ASSERT_TRUE(Shell(X("xdotool windowfocus " + window_ + " && xdotool key shift")));
  EXPECT_FALSE(intro_->Wait(300ms));
  ASSERT_TRUE(Shell(X("xdotool key F5")));
  EXPECT_EQ(intro_->Wait(5s), 0);
}

TEST(NoScreenTest, WithoutDisplayOrTerminalThereIsNoVgaCard) {
  if (IntroExe().empty()) GTEST_SKIP() << "INTRO_EXE is not set";
  ScratchDir scratch;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* error_text;  // on standard error; empty: nothing there
  };
  const Case cases[] = {
      {"automatic choice", {}, ""},
      {"window forced", {"--display=window"}, "intro: --display=window: no window"},
      {"terminal forced", {"--display=terminal"}, "standard output is not a terminal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{IntroExe()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Child intro(args, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}},
                scratch.File("out"), scratch.File("err"));
    ASSERT_TRUE(intro.Started());
    EXPECT_EQ(intro.Wait(5s), 1);
    std::vector<std::uint8_t> out = ReadFile(scratch.File("out"));
    std::vector<std::uint8_t> err = ReadFile(scratch.File("err"));
    EXPECT_EQ(std::string(out.begin(), out.end()), "\nNo VGACard detected ...\n");
    std::string errors(err.begin(), err.end());
    if (*c.error_text == '\0') {
      EXPECT_EQ(errors, "");
    } else {
      EXPECT_NE(errors.find(c.error_text), std::string::npos) << errors;
    }
  }
}

}  // namespace
}  // namespace intro::testing
