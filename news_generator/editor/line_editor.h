// The one-line editor of the news generator's input screen.
//
// `EditLine` draws an entry field of fill characters ("_") on one screen
// row, lets the user type and correct text in it, and returns the field's
// text when Enter is pressed.  The screen cells are its only buffer: no copy
// of the text is kept, every key acts on the cells through the console, and
// the result is what the field shows, with every "_" taken out.
#pragma once

#include <string>
#include <string_view>

#include "screen/console.h"

namespace tidings {

// Edits the field of `width` cells at (`row`, `column`) and returns its text
// (0 to `width` bytes) when Enter is pressed.  The cell right after the
// field, column + width, is where the cursor rests after the last cell has
// been typed in overwrite mode; it is never written.  The caller keeps the
// field and that cell on the screen (column + width <= 80) and above the
// last row (row <= 24), since the set-up ends the line after the field.
// The characters are written in the console's current colours.  Only the
// first `width` bytes of `initialText` are shown.
std::string EditLine(Console& console, int row, int column, int width, std::string_view initialText);

// EditLine for a caller that keeps what was typed when the run is broken
// off: when SessionEnd (Ctrl-Break, a signal) leaves the call while keys
// are awaited, `text_so_far` holds the field's text as Enter would have
// returned it then; otherwise it is left as it was.
std::string EditLine(Console& console, int row, int column, int width, std::string_view initialText,
                     std::string& text_so_far);

}  // namespace tidings
