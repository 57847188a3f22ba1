// Choosing the display for a run on screen: a window if one opens, else the
// terminal if standard output is one, else none (the main line then reports
// that no VGA card is present and ends with exit code 1).
#include "program/screen_displays.h"

#include "terminal/terminal_display.h"
#ifdef INTRO_HAVE_SDL2
#include "window/window_display.h"
#endif

namespace intro {
namespace {

// One of the two displays, chosen at the first CanShowPicture().
class ChosenDisplay : public VgaDisplay {
 public:
  ChosenDisplay(bool try_window, std::optional<TerminalRequest> terminal)
      : try_window_(try_window), terminal_request_(terminal) {}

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

 private:
  void Choose() {
    if (try_window_) {
#ifdef INTRO_HAVE_SDL2
      window_ = std::make_unique<WindowDisplay>();
      if (window_->CanShowPicture()) {
        chosen_ = window_.get();
        return;
      }
      reason_ = "no window: " + window_->unavailable_reason();
      window_.reset();
#else
      reason_ = "no window: this intro was built without SDL2";
#endif
    }
    if (terminal_request_) {
      terminal_ = std::make_unique<TerminalDisplay>(*terminal_request_);
      if (terminal_->CanShowPicture()) {
        chosen_ = terminal_.get();
        return;
      }
      if (!reason_.empty()) reason_ += "; ";
      reason_ += "no terminal picture: " + terminal_->unavailable_reason();
      terminal_.reset();
    }
  }

  bool try_window_;
  std::optional<TerminalRequest> terminal_request_;
  bool probed_ = false;
  std::string reason_;
#ifdef INTRO_HAVE_SDL2
  std::unique_ptr<WindowDisplay> window_;
#endif
  std::unique_ptr<TerminalDisplay> terminal_;
  VgaDisplay* chosen_ = nullptr;
};

}  // namespace

std::optional<DisplayChoice> ParseDisplayChoice(std::string_view word) {
  if (word == "window") return DisplayChoice::kWindow;
  if (word == "terminal") return DisplayChoice::kTerminal;
  if (word == "sixel") return DisplayChoice::kSixel;
  if (word == "kitty") return DisplayChoice::kKitty;
  if (word == "cells") return DisplayChoice::kCells;
  if (word == "auto") return DisplayChoice::kAuto;
  return std::nullopt;
}

std::unique_ptr<VgaDisplay> MakeScreenDisplay(DisplayChoice choice) {
  switch (choice) {
    case DisplayChoice::kWindow: return std::make_unique<ChosenDisplay>(true, std::nullopt);
    case DisplayChoice::kTerminal: return std::make_unique<ChosenDisplay>(false, TerminalRequest::kBest);
    case DisplayChoice::kSixel: return std::make_unique<ChosenDisplay>(false, TerminalRequest::kSixel);
    case DisplayChoice::kKitty: return std::make_unique<ChosenDisplay>(false, TerminalRequest::kKitty);
    case DisplayChoice::kCells: return std::make_unique<ChosenDisplay>(false, TerminalRequest::kCells);
    case DisplayChoice::kAuto: break;
  }
  return std::make_unique<ChosenDisplay>(true, TerminalRequest::kBest);
}

}  // namespace intro
