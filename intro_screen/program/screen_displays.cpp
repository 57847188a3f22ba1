// Choosing the display for a run on screen: a window if one opens, else the
// terminal if standard output is one, else none (the main line then reports
// that no VGA card is present and ends with exit code 1).
#include "program/screen_displays.h"

#include <utility>

#include "terminal/terminal_display.h"
#include "window/window_display.h"

namespace intro {
namespace {

// One of the two displays, chosen at the first CanShowPicture().
class ChosenDisplay : public VgaDisplay {
 public:
  ChosenDisplay(DisplayChoice choice, TerminalDisplayMaker make_terminal, DisplayNotice notice)
      : choice_(choice), make_terminal_(std::move(make_terminal)), notice_(std::move(notice)) {}

  bool CanShowPicture() override {
    if (!probed_) {
      probed_ = true;
      Choose();
    }
    return chosen_ != nullptr;
  }
  void ModeChanged(std::uint8_t mode, const Vga& vga) override {
    if (chosen_ != nullptr) chosen_->ModeChanged(mode, vga);
  }
  void WaitRetrace(const Vga& vga) override {
    if (chosen_ != nullptr) chosen_->WaitRetrace(vga);
  }
  bool KeyWaiting() override { return chosen_ == nullptr || chosen_->KeyWaiting(); }
  void ReadKey() override {
    if (chosen_ != nullptr) chosen_->ReadKey();
  }
  std::string unavailable_reason() const override { return reason_; }
  int end_signal() const override { return chosen_ != nullptr ? chosen_->end_signal() : 0; }

 private:
  void Choose() {
    if (choice_.window) {
      window_ = std::make_unique<WindowDisplay>();
      if (window_->CanShowPicture()) {
        chosen_ = window_.get();
        return;
      }
      reason_ = "no window: " + window_->unavailable_reason();
      // A window was wanted: say why there is none before the terminal
      // shows the picture instead.
      if (window_->library_missing() && choice_.terminal && notice_) notice_(reason_);
      window_.reset();
    }
    if (choice_.terminal) {
      terminal_ = make_terminal_(*choice_.terminal);
      if (terminal_->CanShowPicture()) {
        chosen_ = terminal_.get();
        return;
      }
      if (!reason_.empty()) reason_ += "; ";
      reason_ += "no terminal picture: " + terminal_->unavailable_reason();
      terminal_.reset();
    }
  }

  DisplayChoice choice_;
  TerminalDisplayMaker make_terminal_;
  DisplayNotice notice_;
  bool probed_ = false;
  std::string reason_;
  std::unique_ptr<WindowDisplay> window_;
  std::unique_ptr<VgaDisplay> terminal_;
  VgaDisplay* chosen_ = nullptr;
};

}  // namespace

std::vector<DisplayWord> DisplayWords() {
  std::vector<DisplayWord> words = {
      {"window", "show it in a window", {.window = true, .terminal = std::nullopt}},
      {"terminal",
       "show it in the terminal, as finely as the terminal can draw",
       {.window = false, .terminal = PictureRequest{}}},
  };
  for (const PictureKind& kind : PictureKinds()) {
    words.push_back({kind.word,
                     "... in the terminal " + std::string(kind.help),
                     {.window = false, .terminal = PictureRequest{&kind}}});
  }
  return words;
}

std::optional<DisplayChoice> ParseDisplayChoice(std::string_view word) {
  if (word == "auto") return DisplayChoice{};
  for (const DisplayWord& display : DisplayWords()) {
    if (display.word == word) return display.choice;
  }
  return std::nullopt;
}

std::unique_ptr<VgaDisplay> MakeTerminalDisplay(PictureRequest request) {
  return std::make_unique<TerminalDisplay>(request);
}

std::unique_ptr<VgaDisplay> MakeScreenDisplay(DisplayChoice choice, TerminalDisplayMaker make_terminal,
                                              DisplayNotice notice) {
  return std::make_unique<ChosenDisplay>(choice, std::move(make_terminal), std::move(notice));
}

}  // namespace intro
