// A display ended by the signals from outside.
#include "program/end_signals.h"

#include <signal.h>

#include <string>
#include <utility>

#include "platform/end_signal.h"

namespace intro {
namespace {

class SignalEndedDisplay : public VgaDisplay {
 public:
  explicit SignalEndedDisplay(std::unique_ptr<VgaDisplay> display) {
    platform::ForgetEndSignal();
    platform::CatchEndSignals(signals_, SA_RESTART);
    display_ = std::move(display);
  }

  bool CanShowPicture() override { return display_->CanShowPicture(); }
  std::string unavailable_reason() const override { return display_->unavailable_reason(); }
  std::string failure() const override { return display_->failure(); }
  int end_signal() const override {
    const int caught_by_display = display_->end_signal();
    return caught_by_display != 0 ? caught_by_display : platform::CaughtEndSignal();
  }
  void ModeChanged(std::uint8_t mode, const Vga& vga) override { display_->ModeChanged(mode, vga); }
  void PictureEnds(const Vga& vga) override {
    if (end_signal() == 0) display_->PictureEnds(vga);
  }
  void WaitRetrace(const Vga& vga) override { display_->WaitRetrace(vga); }
  bool KeyWaiting() override { return platform::CaughtEndSignal() != 0 || display_->KeyWaiting(); }
  // No key ended a run that a signal ended: none is taken.
  void ReadKey() override {
    if (end_signal() == 0) display_->ReadKey();
  }

 private:
  // Declared before the display: given back after the display's own.
  platform::SignalGuard signals_;
  std::unique_ptr<VgaDisplay> display_;
};

}  // namespace

std::unique_ptr<VgaDisplay> EndedBySignals(std::unique_ptr<VgaDisplay> display) {
  return std::make_unique<SignalEndedDisplay>(std::move(display));
}

}  // namespace intro
