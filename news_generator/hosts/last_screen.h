// The last screen left on the terminal's normal screen once the program
// has given the terminal back, as the DOS program left it: drawn from row 1
// of a cleared screen in its own colours (grey on black included), the
// cursor where the console left it.  Pure, so the bytes are tested as
// text.
#pragma once

#include <string>

#include "screen/console.h"

namespace tidings {

// The bytes that draw `screen` on a terminal of `rows` x `columns` (row 25
// and columns past 80 clipped when the terminal is smaller): first the
// rows on the screen are scrolled into the scrollback (so the shell's
// output before the run stays there), then every cell from (1, 1) with
// its colours and blink, then the colours reset and the cursor placed.
// `bright_colours`: 90-97 for the bright foregrounds, else bold and 30-37.
std::string LastScreenBytes(const Screen& screen, int rows, int columns, bool bright_colours);

// How many terminal rows what is printed after the last screen may take
// (lines wrapped at the terminal's width count as the rows they fill)
// with all of the screen's text still in sight: the rows from the cursor
// down, less one for the shell's prompt, and the blank rows at the top,
// which may scroll away.
int RowsBelowLastScreen(const Screen& screen, int rows);

}  // namespace tidings
