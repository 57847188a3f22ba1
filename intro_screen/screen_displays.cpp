// Choosing the display for a run on screen.
#include "screen_displays.h"

namespace intro {
namespace {

// No way to show a picture (until the window and terminal displays exist).
class NoDisplay : public VgaDisplay {
 public:
  bool CanShowPicture() override { return false; }
  void ModeChanged(std::uint8_t, const Vga&) override {}
  void WaitRetrace(const Vga&) override {}
  bool KeyWaiting() override { return true; }
  void ReadKey() override {}
};

}  // namespace

std::optional<DisplayChoice> ParseDisplayChoice(std::string_view word) {
  if (word == "window") return DisplayChoice::kWindow;
  if (word == "terminal") return DisplayChoice::kTerminal;
  return std::nullopt;
}

std::unique_ptr<VgaDisplay> MakeScreenDisplay(DisplayChoice) { return std::make_unique<NoDisplay>(); }

}  // namespace intro
