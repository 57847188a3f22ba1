// A signal from outside ends the intro as a key would, with exit code
// 128 + N, whichever display shows it: here the window (under a private
// Xvfb) and the image files; the terminal's cases are in
// onscreen_terminal_test.cpp, in a real terminal.  The intro exits (it is
// not killed by the signal's default action), so it has given back what
// it held.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "intro_fixtures.h"
#include "onscreen_support.h"

namespace intro::testing {
namespace {

TEST(EndSignalsTest, EveryDisplayEndsWith128PlusNAfterASignalFromOutside) {
  if (IntroExe().empty()) GTEST_SKIP() << "INTRO_EXE is not set";
  ScratchDir scratch;
  std::optional<Xvfb> xvfb;
  if (Xvfb::Available() && Shell("ldd '" + IntroExe() + "' | grep -q libSDL2")) {
    xvfb.emplace(scratch.path().string());
  }
  const bool window = xvfb && xvfb->Ready();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool in_window;
    std::string written;  // a file that tells the run is under way; empty: a while
  };
  const Case cases[] = {
      {"window", {"--display=window"}, true, {}},
      {"PNG files",
       {"--frames", "1000000", "--png", scratch.File("png")},
       false,
       scratch.File("png/frame-0003.png")},
      {"GIF", {"--frames", "1000000", "--gif", scratch.File("intro.gif")}, false, {}},
  };
  for (const Case& c : cases) {
    if (c.in_window && !window) continue;  // no Xvfb, xdotool or SDL2 (the window tests skip too)
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
      SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(signal_number));
      std::vector<std::string> args{IntroExe()};
      args.insert(args.end(), c.args.begin(), c.args.end());
      Child intro(args, {{"DISPLAY", c.in_window ? xvfb->display() : ""}, {"WAYLAND_DISPLAY", ""}},
                  scratch.File("out"), scratch.File("err"));
      ASSERT_TRUE(intro.Started());
      // Under way: the window shows, or frames are being written.
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      auto under_way = [&] {
        if (c.in_window) {
          return Shell("export DISPLAY=" + xvfb->display() +
                       "; xdotool search --onlyvisible --name 'HARBOR BBS' >/dev/null 2>&1")
              .has_value();
        }
        if (!c.written.empty()) return std::filesystem::exists(c.written);
        std::this_thread::sleep_for(300ms);
        return true;
      };
      while (!under_way()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "it never got under way";
        ASSERT_FALSE(intro.Wait(0ms)) << "it ended early";
        std::this_thread::sleep_for(20ms);
      }
      ASSERT_EQ(kill(intro.pid(), signal_number), 0);
      EXPECT_EQ(intro.Wait(5s), 128 + signal_number);
      EXPECT_FALSE(intro.killed());
      std::filesystem::remove_all(scratch.File("png"));
      std::filesystem::remove(scratch.File("intro.gif"));
    }
  }
}

}  // namespace
}  // namespace intro::testing
