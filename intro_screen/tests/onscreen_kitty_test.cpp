// The intro in a real kitty under a private Xvfb, with kitty's own
// settings kept out (no configuration file, a scratch home).  The
// terminal's answers make the intro choose the kitty graphics protocol, and
// a screenshot of the window shows the headless output's frame scaled to
// 4:3, exact in every channel (kitty draws the RGB it is given): the still
// picture, and a frame of the animation held by intro-probe.  Once the
// intro has ended, the picture is gone from the window and no reply of
// kitty's waits in the input for the shell.
#include <sys/stat.h>

#include <algorithm>

#include "onscreen_pixel_support.h"

namespace intro::testing {
namespace {

bool Lit(const RgbImage& shot) {
  return std::any_of(shot.pixels.begin(), shot.pixels.end(), [](std::uint8_t v) { return v != 0; });
}

// The pixels of `shot` that are not black in the cells that `fit` covers.
int LitPixelsUnder(const RgbImage& shot, const PixelFit& fit, int cell_width, int cell_height) {
  int lit = 0;
  for (int y = fit.top * cell_height; y < fit.top * cell_height + fit.height; ++y) {
    for (int x = fit.left * cell_width; x < fit.left * cell_width + fit.width; ++x) {
      const auto rgb = shot.At(x, y);
      lit += (rgb[0] | rgb[1] | rgb[2]) != 0;
    }
  }
  return lit;
}

class KittyTest : public PixelTerminalTest {
 protected:
  void SetUp() override { StartServer("kitty"); }

  // Starts kitty (cols x rows cells, the grid at the window's top left) with
  // a shell that runs the intro with `intro_args`; with a frame `hold` to
  // hold, intro-probe holding it and writing its figures to "stats".  Then
  // it keeps for "leftover" what reaches its input within half a second,
  // and keeps the window open until told to quit.  Unless `at_once`, the
  // intro waits until kitty has drawn its window once: before that, a
  // kitty just started is busy setting up its drawing and can answer later
  // than the intro waits.  With `at_once` it starts with kitty, and is
  // ended by SIGTERM after 4 s.
  void StartIntro(const std::string& intro_args, long hold, int cols, int rows, bool at_once = false) {
    const auto file = [this](const char* name) { return "'" + scratch_.File(name) + "'"; };
    const std::string ready = "until [ -e " + file("go") + " ]; do sleep 0.05; done; ";
    const std::string program =
        hold >= 0 ? "'" + ProbeExe() + "' --hold-frame=" + std::to_string(hold) + " --stats=" + file("stats")
                  : "'" + IntroExe() + "'";
    const std::string intro =
        (at_once ? "timeout --foreground --preserve-status -s TERM 4 " : "") + program + " " + intro_args;
    const std::string script = (at_once ? "" : ready) + intro + " 2>" + file("intro.err") + "; echo $? >" +
                               file("rc") +
                               "; "
                               "stty raw -echo min 0 time 5; cat >" +
                               file("leftover") +
                               "; stty sane; "
                               "touch " +
                               file("ended") +
                               "; "
                               "until [ -e " +
                               file("quit") + " ]; do sleep 0.05; done";
    for (const char* name : {"go", "rc", "stats", "leftover", "ended", "quit"}) {
      std::filesystem::remove(scratch_.File(name));
    }
    // A home of its own for each kitty: nothing kept from the one before.
    const std::string home = scratch_.File("home-" + std::to_string(++kitties_));
    for (const char* dir : {"", "/config", "/cache", "/data", "/state", "/run"}) {
      mkdir((home + dir).c_str(), 0700);
    }
    terminal_.emplace(std::vector<std::string>{"kitty",
                                               "--config",
                                               "NONE",
                                               "-o",
                                               "initial_window_width=" + std::to_string(cols) + "c",
                                               "-o",
                                               "initial_window_height=" + std::to_string(rows) + "c",
                                               "-o",
                                               "remember_window_size=no",
                                               "-o",
                                               "placement_strategy=top-left",
                                               "-o",
                                               "window_padding_width=0",
                                               "-o",
                                               "cursor_blink_interval=0",
                                               "-o",
                                               "update_check_interval=0",
                                               "-o",
                                               "linux_display_server=x11",
                                               "--title",
                                               "intro-kitty-test",
                                               "sh",
                                               "-c",
                                               script},
                      std::map<std::string, std::string>{{"DISPLAY", xvfb_->display()},
                                                         {"WAYLAND_DISPLAY", ""},
                                                         {"KITTY_CONFIG_DIRECTORY", ""},
                                                         {"HOME", home},
                                                         {"XDG_CONFIG_HOME", home + "/config"},
                                                         {"XDG_CACHE_HOME", home + "/cache"},
                                                         {"XDG_DATA_HOME", home + "/data"},
                                                         {"XDG_STATE_HOME", home + "/state"},
                                                         {"XDG_RUNTIME_DIR", home + "/run"}},
                      scratch_.File("terminal.out"), scratch_.File("terminal.err"));
    ASSERT_TRUE(terminal_->Started());
    ASSERT_NO_FATAL_FAILURE(WaitForWindow("intro-kitty-test"));
    if (at_once) return;
    // Drawn: its cursor shows.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (std::optional<RgbImage> shot; !shot || !Lit(*shot);) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "kitty draws nothing";
      std::this_thread::sleep_for(50ms);
      shot = Screenshot();
    }
    WriteFile(scratch_.File("go"), {});
  }

  // Waits until the shell has read what was left in the input after the
  // intro.
  bool Ended() const {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!std::filesystem::exists(scratch_.File("ended"))) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  // Ends the intro with a key.
  bool End() {
    Shell(X("xdotool key --window " + window_ + " q"));
    return Ended();
  }

  void TearDown() override {
    if (!terminal_) return;
    WriteFile(scratch_.File("quit"), {});
    terminal_->Wait(10s);
  }

  int kitties_ = 0;
};

TEST_F(KittyTest, TheStillAndAHeldFrameAreExactAtFourToThreeAndGoneAfterwards) {
  struct Case {
    const char* args;
    long frame;
    int cols, rows;
    int scale;  // screen pixels per frame pixel across
  };
  // Frame 0 is the still picture; frame 300 has the bars and the scroller
  // on the move.  --display=terminal has to find kitty by itself.  Sized
  // for cells of up to 10x20 pixels (kitty's default font here: 9x18).
  for (const Case& c : {Case{"--display=kitty", 0, 60, 20, 1}, Case{"--display=terminal", 300, 80, 30, 2}}) {
    SCOPED_TRACE(std::string(c.args) + " frame " + std::to_string(c.frame));
    std::optional<IndexedFrame> reference = HeadlessFrame(scratch_.path().string(), c.frame);
    ASSERT_TRUE(reference) << "the headless output gave no frame " << c.frame;
    ASSERT_NO_FATAL_FAILURE(StartIntro(c.args, c.frame, c.cols, c.rows));
    // kitty's window is its cells and one pixel more each way: its size
    // gives theirs.
    std::optional<RgbImage> shot = FirstScreenshot();
    ASSERT_TRUE(shot);
    const int cell_width = shot->width / c.cols, cell_height = shot->height / c.rows;
    const PixelFit fit = FitPixelPicture(c.cols, c.rows, cell_width, cell_height);
    ASSERT_TRUE(fit.fits());
    EXPECT_EQ(fit.width, kScreenWidth * c.scale);
    EXPECT_EQ(fit.width * 3, fit.height * 4);

    std::string first;
    const int wrong = PictureWrongPixels(*reference, fit, cell_width, cell_height, 0, first);
    ASSERT_GE(wrong, 0) << "no screenshot could be taken";
    EXPECT_EQ(wrong, 0) << "of " << fit.width * fit.height << " pixels; first wrong at " << first;
    // Around the picture the screen is black.
    const std::array<std::uint8_t, 3> black{0, 0, 0};
    EXPECT_EQ(last_shot_.At(1, last_shot_.height / 2), black);
    EXPECT_EQ(last_shot_.At(last_shot_.width / 2, last_shot_.height - 2), black);

    ASSERT_TRUE(End()) << "the intro did not end on a key: " << Text("intro.err");
    EXPECT_EQ(Text("rc"), "0\n") << Text("intro.err");
    const std::string where = Placement("kitty", fit, cell_width, cell_height);
    EXPECT_NE(Text("stats").find(where), std::string::npos) << Text("stats") << " wanted" << where;
    EXPECT_EQ(Text("leftover"), "");
    // kitty may take a moment to paint the cleared screen.
    int lit = -1;
    for (const auto deadline = std::chrono::steady_clock::now() + 5s;
         lit != 0 && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
      if ((shot = Screenshot())) lit = LitPixelsUnder(*shot, fit, cell_width, cell_height);
    }
    EXPECT_EQ(lit, 0) << "the picture is still shown";

    TearDown();
    terminal_.reset();
  }
}

// Started together with kitty, the intro may find kitty still too busy to
// answer in time (then it draws half blocks, or refuses the kitty picture
// it was asked for); either way, kitty's late answers are not left for the
// shell.
TEST_F(KittyTest, StartedWithKittyTheIntroLeavesNoReplyInTheInput) {
  for (const char* args : {"--display=kitty", "--display=terminal"}) {
    SCOPED_TRACE(args);
    ASSERT_NO_FATAL_FAILURE(StartIntro(args, -1, 60, 20, true));
    ASSERT_TRUE(Ended()) << "the intro did not end on SIGTERM: " << Text("intro.err");
    SCOPED_TRACE("exit " + Text("rc") + Text("intro.err"));
    EXPECT_TRUE(Text("rc") == "143\n" || Text("rc") == "1\n");
    EXPECT_EQ(Text("leftover"), "");
    TearDown();
    terminal_.reset();
  }
}

}  // namespace
}  // namespace intro::testing
