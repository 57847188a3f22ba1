// Screen cells as UTF-8 text with ANSI (SGR) colour sequences, for the
// terminal's normal screen after the program has ended, and for the preview
// written to a pipe (`less -R`).
#pragma once

#include <span>
#include <string>

#include "screen/console.h"

namespace tidings {

// The ANSI (and curses) colour number of a PC colour (its low three bits:
// PC 1 is blue, ANSI 4).
int AnsiColour(int pc_colour);

// Rows of cells as text: UTF-8 glyphs with SGR colours (blink included),
// grey on black as the terminal's own default colours, trailing blank cells
// and empty bottom rows dropped, colours reset at each line end.  `cells`
// holds whole rows of kScreenColumns cells.  `bright_colours`: 90-97 for
// bright foregrounds, else bold with 30-37.
std::string CellRowsAnsiText(std::span<const Cell> cells, bool bright_colours);

// A whole screen as CellRowsAnsiText gives it.
std::string ScreenAnsiText(const Screen& screen, bool bright_colours);

}  // namespace tidings
