// The displays that show the intro on screen: a window when one can be
// opened, else a picture in the terminal.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/vga.h"

namespace intro {

// kTerminal: the best picture the terminal can draw; kSixel, kKitty, kCells:
// that picture in the terminal, or none.
enum class DisplayChoice { kAuto, kWindow, kTerminal, kSixel, kKitty, kCells };

// "window", "terminal", "sixel", "kitty", "cells" or "auto"; nothing for
// any other word.
std::optional<DisplayChoice> ParseDisplayChoice(std::string_view word);

// The display for a run on screen.  Nothing is opened yet: its
// CanShowPicture() probes the host (kAuto: a window, else the terminal), the
// mode switch to 13h shows the picture.  When no display can be had, its
// unavailable_reason() says why, for each display tried; a display chosen
// by name says so in the one line.
std::unique_ptr<VgaDisplay> MakeScreenDisplay(DisplayChoice choice);

}  // namespace intro
