// What the tests of the intro in real pixel terminals (xterm's VT340 mode,
// kitty) share: a private Xvfb with the terminal's window on it, its
// screenshots, and the comparison of the picture's area with the headless
// output's frame scaled as the intro scales it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "intro_fixtures.h"
#include "onscreen_support.h"
#include "terminal/pixel_picture.h"

namespace intro::testing {

// Headless frame `k`, as the PNG writer gives it.
inline std::optional<IndexedFrame> HeadlessFrame(const std::string& scratch, long k) {
  const std::string dir = scratch + "/frames";
  Child child({IntroExe(), "--frames", std::to_string(k), "--png", dir}, {}, scratch + "/frames.out",
              scratch + "/frames.err");
  if (!child.Started() || child.Wait(20s) != 0) return std::nullopt;
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%04ld.png", k);
  return ReadIndexedPng(dir + name);
}

// The pixels of `shot` in the picture's area that differ from `frame`
// scaled to fit.size by nearest neighbour by more than `tolerance` in a
// channel; the first one described in `first`.
inline int WrongPixels(const RgbImage& shot, const IndexedFrame& frame, const PixelFit& fit, int cell_width,
                       int cell_height, int tolerance, std::string& first) {
  const int left = fit.left * cell_width, top = fit.top * cell_height;
  int wrong = 0;
  for (int y = 0; y < fit.height; ++y) {
    const int sy = SourcePixel(y, fit.height, kScreenHeight);
    for (int x = 0; x < fit.width; ++x) {
      const int sx = SourcePixel(x, fit.width, kScreenWidth);
      const auto& want = frame.colours[frame.indices[static_cast<std::size_t>(sy * kScreenWidth + sx)]];
      const auto got = shot.At(left + x, top + y);
      bool near = true;
      for (int i = 0; i < 3; ++i) near = near && std::abs(got[i] - want[i]) <= tolerance;
      if (!near && wrong++ == 0) {
        first = std::to_string(x) + "," + std::to_string(y) + " (frame " + std::to_string(sx) + "," +
                std::to_string(sy) + "): " + std::to_string(got[0]) + "," + std::to_string(got[1]) + "," +
                std::to_string(got[2]) + " for " + std::to_string(want[0]) + "," + std::to_string(want[1]) +
                "," + std::to_string(want[2]);
      }
    }
  }
  return wrong;
}

// A private Xvfb and, on it, the window of a terminal the test starts.
class PixelTerminalTest : public ::testing::Test {
 protected:
  // Skips unless the intro, Xvfb with its tools and `terminal` are there.
  void StartServer(const std::string& terminal) {
    if (IntroExe().empty()) GTEST_SKIP() << "INTRO_EXE is not set";
    if (!Xvfb::Available() || !OnPath(terminal) || !OnPath("import")) {
      GTEST_SKIP() << "Xvfb, xdotool, " << terminal << " or ImageMagick is missing";
    }
    xvfb_.emplace(scratch_.path().string());
    if (!xvfb_->Ready()) GTEST_SKIP() << "no Xvfb server could be started";
  }

  std::string X(const std::string& command) const {
    return "export DISPLAY=" + xvfb_->display() + "; " + command;
  }

  // Waits up to 10 s for the visible window named `title`.
  void WaitForWindow(const std::string& title) {
    window_.clear();
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (window_.empty() && std::chrono::steady_clock::now() < deadline) {
      if (auto found = Shell(X("xdotool search --onlyvisible --name " + title + " 2>/dev/null"))) {
        window_ = found->substr(0, found->find('\n'));
      }
      if (window_.empty()) std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(window_.empty()) << "no window named " << title << " appeared: " << Text("terminal.err");
  }

  std::optional<RgbImage> Screenshot() const {
    if (window_.empty()) return std::nullopt;  // import would wait for a click
    std::optional<std::string> ppm = Shell(X("import -window " + window_ + " -depth 8 ppm:- 2>/dev/null"));
    if (!ppm) return std::nullopt;
    return ParsePpm(*ppm);
  }

  // The first screenshot to come, trying for up to 5 s.
  std::optional<RgbImage> FirstScreenshot() const {
    std::optional<RgbImage> shot;
    for (int tries = 0; !shot && tries < 50; ++tries) {
      std::this_thread::sleep_for(100ms);
      shot = Screenshot();
    }
    return shot;
  }

  // Takes screenshots until the picture's area matches `reference` within
  // `tolerance` or 10 s have passed (the terminal may take a moment to
  // paint); returns the wrong pixels of the last one, described in `first`.
  int PictureWrongPixels(const IndexedFrame& reference, const PixelFit& fit, int cell_width, int cell_height,
                         int tolerance, std::string& first) {
    int wrong = -1;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (wrong != 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(200ms);
      std::optional<RgbImage> shot = Screenshot();
      if (!shot) continue;
      wrong = WrongPixels(*shot, reference, fit, cell_width, cell_height, tolerance, first);
      last_shot_ = std::move(*shot);
    }
    return wrong;
  }

  std::string Text(const std::string& name) const {
    std::vector<std::uint8_t> bytes = ReadFile(scratch_.File(name));
    return {bytes.begin(), bytes.end()};
  }

  // The part of the stats line that tells the picture's kind and place.
  static std::string Placement(const char* kind, const PixelFit& fit, int cell_width, int cell_height) {
    return std::string(" picture ") + kind + " size " + std::to_string(fit.width) + "x" +
           std::to_string(fit.height) + " cell " + std::to_string(cell_width) + "x" +
           std::to_string(cell_height) + " at " + std::to_string(fit.left) + "," + std::to_string(fit.top);
  }

  ScratchDir scratch_;
  std::optional<Xvfb> xvfb_;
  std::optional<Child> terminal_;
  std::string window_;
  RgbImage last_shot_;
};

}  // namespace intro::testing
