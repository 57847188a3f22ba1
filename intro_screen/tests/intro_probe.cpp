// intro-probe: the intro as built, with a look at its terminal picture, for
// the on-screen tests and tools/pacing.py.  Built beside the programs with
// the tests, never installed.
//
//   intro-probe [--hold-frame=K] [--stats=FILE] [OPTION]...
//
// The OPTIONs are intro's own.  The terminal picture is intro's, behind
// the display interface:
//   --hold-frame=K  frame K, the picture that pass K of the frame loop
//                   shows (the frame --frames writes as frame K), is drawn
//                   and then kept on the screen, for screenshots; the
//                   intro then sleeps until a key, a signal or a resize
//   --stats=FILE    at the end FILE gets one line: "drawn D skipped S bytes
//                   B picture KIND size WxH cell WxH at LEFT,TOP", the
//                   frames drawn and skipped, the bytes the terminal took,
//                   the picture's kind, its size (in pixels, or in cells for
//                   half blocks), the cell size it was placed by and its top
//                   left cell; a second line "drawn_at T..." the time of
//                   each frame drawn, in ms from the first
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "program/intro_command.h"
#include "terminal/terminal_display.h"

namespace intro {
namespace {

struct ProbeOptions {
  std::optional<long> hold_frame;
  std::string stats_file;
};

// The terminal display, watched.
class WatchedTerminal : public VgaDisplay {
 public:
  WatchedTerminal(PictureRequest request, const ProbeOptions& options)
      : display_(request), options_(options) {}
  ~WatchedTerminal() override {
    if (options_.stats_file.empty()) return;
    const PictureKind* kind = display_.picture_kind();
    const PicturePlace place = display_.picture_place();
    std::ofstream(options_.stats_file)
        << "drawn " << display_.drawn_frames() << " skipped " << display_.skipped_frames() << " bytes "
        << display_.bytes_written() << " picture " << (kind != nullptr ? kind->word : "none") << " size "
        << place.width << "x" << place.height << " cell " << display_.cell_width() << "x"
        << display_.cell_height() << " at " << place.left << "," << place.top << "\n";
    std::ofstream times(options_.stats_file, std::ios::app);
    times << "drawn_at";
    for (const auto at : drawn_at_) {
      times << " " << std::chrono::duration_cast<std::chrono::milliseconds>(at - drawn_at_.front()).count();
    }
    times << "\n";
  }
  WatchedTerminal(const WatchedTerminal&) = delete;
  WatchedTerminal& operator=(const WatchedTerminal&) = delete;

  bool CanShowPicture() override { return display_.CanShowPicture(); }
  std::string unavailable_reason() const override { return display_.unavailable_reason(); }
  int end_signal() const override { return display_.end_signal(); }
  void ModeChanged(std::uint8_t mode, const Vga& vga) override { display_.ModeChanged(mode, vga); }
  // At the frame to hold, the display holds it: it draws it, as fast as
  // the terminal takes it, and then waits for a key, a signal or a resize,
  // waking for nothing else.
  void WaitRetrace(const Vga& vga) override {
    if (options_.hold_frame && retraces_++ == *options_.hold_frame) held_.emplace(vga);
    if (held_) {
      display_.HoldPicture(*held_);
    } else {
      display_.WaitRetrace(vga);
    }
    if (!options_.stats_file.empty() && display_.drawn_frames() > static_cast<long>(drawn_at_.size())) {
      drawn_at_.push_back(std::chrono::steady_clock::now());
    }
  }
  bool KeyWaiting() override { return display_.KeyWaiting(); }
  void ReadKey() override { display_.ReadKey(); }

 private:
  TerminalDisplay display_;
  ProbeOptions options_;
  long retraces_ = 0;                                            // WaitRetrace k shows the picture of pass k
  std::optional<Vga> held_;                                      // the frame held, with its palette
  std::vector<std::chrono::steady_clock::time_point> drawn_at_;  // when each frame drawn was done
};

// Takes the probe's own options out of `args`.
std::optional<ProbeOptions> TakeProbeOptions(std::vector<char*>& args) {
  ProbeOptions options;
  std::vector<char*> rest;
  for (char* arg : args) {
    const std::string_view word = arg;
    if (word.starts_with("--hold-frame=")) {
      const std::string_view value = word.substr(word.find('=') + 1);
      long frame = -1;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), frame);
      if (ec != std::errc{} || end != value.data() + value.size() || frame < 0) return std::nullopt;
      options.hold_frame = frame;
    } else if (word.starts_with("--stats=")) {
      options.stats_file = std::string(word.substr(word.find('=') + 1));
    } else {
      rest.push_back(arg);
    }
  }
  args = rest;
  return options;
}

}  // namespace
}  // namespace intro

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  const std::optional<intro::ProbeOptions> options = intro::TakeProbeOptions(args);
  if (!options) {
    std::fputs("intro-probe: --hold-frame needs a frame number\n", stderr);
    return 64;
  }
  args.push_back(nullptr);
  return intro::RunIntroCommand(static_cast<int>(args.size()) - 1, args.data(),
                                [&](intro::PictureRequest request) -> std::unique_ptr<intro::VgaDisplay> {
                                  return std::make_unique<intro::WatchedTerminal>(request, *options);
                                });
}
