// A screen as text with ANSI colours, for the terminal's normal screen
// after the program has ended.
#pragma once

#include <string>

#include "console.h"

namespace tidings {

// The ANSI (and curses) colour number of a PC colour (its low three bits:
// PC 1 is blue, ANSI 4).
int AnsiColour(int pc_colour);

// A screen as text for the terminal's normal screen: UTF-8 glyphs with SGR
// colours (blink included), grey on black as the terminal's own default
// colours, trailing blank cells and empty bottom rows dropped, colours reset
// at each line end.  `bright_colours`: 90-97 for bright foregrounds, else
// bold with 30-37.
std::string ScreenAnsiText(const Screen& screen, bool bright_colours);

}  // namespace tidings
