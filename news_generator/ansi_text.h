// Rows of screen cells as UTF-8 text with ANSI (SGR) colour sequences, for
// a terminal's normal screen or `less -R`: code page 437 glyphs, the 16
// colours, blink.  Grey on black, the screens' plain colours, become the
// terminal's own default colours so the text stays readable on light
// terminals too.  Blank cells at the end of a row and empty rows at the
// end are dropped; the colours are reset at each line end.
#pragma once

#include <span>
#include <string>

#include "console.h"

namespace tidings {

// `cells` holds whole rows of kScreenColumns cells.  `bright_colours`:
// 90-97 for the bright foregrounds, else bold with 30-37.
std::string CellRowsAnsiText(std::span<const Cell> cells, bool bright_colours);

}  // namespace tidings
