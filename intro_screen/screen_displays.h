// The displays that show the intro on screen: a window when one can be
// opened, else a picture in the terminal.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vga.h"

namespace intro {

// kTerminal: the best picture the terminal can draw; kSixel, kKitty, kCells:
// that picture in the terminal, or none.
enum class DisplayChoice { kAuto, kWindow, kTerminal, kSixel, kKitty, kCells };

// "window", "terminal", "sixel", "kitty", "cells" or "auto"; nothing for
// any other word.
std::optional<DisplayChoice> ParseDisplayChoice(std::string_view word);

// A display on screen that can say why it cannot show a picture.
class ScreenDisplay : public VgaDisplay {
 public:
  // Empty while CanShowPicture() has not said no.
  virtual std::string unavailable_reason() const = 0;
};

// The display for a run on screen.  Nothing is opened yet: its
// CanShowPicture() probes the host (kAuto: a window, else the terminal), the
// mode switch to 13h shows the picture.  A display chosen by name that
// cannot be had writes one line saying why to standard
// error when CanShowPicture() says no, before the main line's own message.
std::unique_ptr<ScreenDisplay> MakeScreenDisplay(DisplayChoice choice);

}  // namespace intro
