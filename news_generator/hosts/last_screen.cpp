// The last screen on the normal screen.
#include "hosts/last_screen.h"

#include <algorithm>

#include "base/cp437.h"
#include "screen/screen_ansi_text.h"

namespace tidings {
namespace {

// The leading 0 clears blink, bold and colours left by the cell before, so each sequence stands on
// its own.
std::string Sgr(std::uint8_t attribute, bool bright_colours) {
  const int fg = attribute & 15;
  // Bit 7 is blink, which leaves three bits for the background: 0x9E is foreground 14 on
  // background 1, blinking.
  const int bg = (attribute >> 4) & 7;
  std::string sgr = "\x1b[0";
  if (attribute & 0x80) sgr += ";5";
  if (fg >= 8 && bright_colours) {
    sgr += ";" + std::to_string(90 + AnsiColour(fg));
  } else {
    if (fg >= 8) sgr += ";1";
    sgr += ";" + std::to_string(30 + AnsiColour(fg));
  }
  return sgr + ";" + std::to_string(40 + AnsiColour(bg)) + "m";
}

std::string MoveTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// Looks at characters only, so a row of blanks on a coloured background still counts as blank.
bool BlankRow(const Screen& screen, int row) {
  for (int column = 1; column <= kScreenColumns; ++column) {
    const std::uint8_t c = screen.At(row, column).character;
    if (c != ' ' && c != 0x00 && c != 0xFF) return false;
  }
  return true;
}

}  // namespace

std::string LastScreenBytes(const Screen& screen, int rows, int columns, bool bright_colours) {
  const int shown_rows = std::min(kScreenRows, rows);
  const int shown_columns = std::min(kScreenColumns, columns);
  // Line feeds on the bottom row scroll what is on the screen into the
  // scrollback; then the screen is empty.
  std::string out = MoveTo(rows, 1) + std::string(static_cast<std::size_t>(rows), '\n');
  // No attribute byte equals -1, so the first cell sets its colours.
  int current = -1;
  for (int row = 1; row <= shown_rows; ++row) {
    // Placing every row by address avoids relying on the terminal to wrap after the last column.
    out += MoveTo(row, 1);
    for (int column = 1; column <= shown_columns; ++column) {
      const Cell& cell = screen.At(row, column);
      if (cell.attribute != current) {
        out += Sgr(cell.attribute, bright_colours);
        current = cell.attribute;
      }
      AppendUtf8(out, Cp437ToUnicode(cell.character));
    }
  }
  out += "\x1b[0m";
  return out + MoveTo(std::min(screen.cursor_row, shown_rows), std::min(screen.cursor_column, shown_columns));
}

int RowsBelowLastScreen(const Screen& screen, int rows) {
  const int shown_rows = std::min(kScreenRows, rows);
  int blank_top = 0;
  while (blank_top < shown_rows && BlankRow(screen, blank_top + 1)) ++blank_top;
  // Clamped as in LastScreenBytes, so the count starts from where the cursor was really put.
  const int cursor_row = std::min(screen.cursor_row, shown_rows);
  // With 30 rows, the cursor on row 25 and 2 blank rows on top, this gives 30 - 25 + 2 = 7.
  return std::max(0, rows - cursor_row + blank_top);
}

}  // namespace tidings
