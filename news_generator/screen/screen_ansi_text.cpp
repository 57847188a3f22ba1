// Screen cells as text with ANSI colours.
#include "screen/screen_ansi_text.h"

#include <array>
#include <string>
#include <vector>

#include "base/cp437.h"

namespace tidings {
namespace {

// PC colour number (low three bits) to ANSI/curses colour number.
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

bool ShowsBlank(const Cell& cell) {
  const bool blank_glyph = cell.character == 0x00 || cell.character == 0x20 || cell.character == 0xFF;
  return blank_glyph && (cell.attribute & 0x70) == 0;
}

// The SGR sequence for a PC attribute.  Grey on black, the screens' plain
// colours, become the terminal's own default colours so the text stays
// readable on light terminals too.
std::string Sgr(std::uint8_t attribute, bool bright_colours) {
  const int fg = attribute & 15;
  const int bg = (attribute >> 4) & 7;
  std::string sgr = "\x1b[0";
  if (attribute & 0x80) sgr += ";5";
  if (fg == 7) {
    sgr += ";39";
  } else if (fg >= 8 && bright_colours) {
    sgr += ";" + std::to_string(90 + kAnsiColour[fg & 7]);
  } else {
    if (fg >= 8) sgr += ";1";
    sgr += ";" + std::to_string(30 + kAnsiColour[fg & 7]);
  }
  sgr += bg == 0 ? ";49" : ";" + std::to_string(40 + kAnsiColour[bg]);
  return sgr + "m";
}

}  // namespace

int AnsiColour(int pc_colour) { return kAnsiColour[pc_colour & 7]; }

std::string CellRowsAnsiText(std::span<const Cell> cells, bool bright_colours) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start + kScreenColumns <= cells.size(); start += kScreenColumns) {
    const std::span<const Cell> row = cells.subspan(start, kScreenColumns);
    std::size_t last = row.size();
    while (last > 0 && ShowsBlank(row[last - 1])) --last;
    std::string line;
    int current = 0x07;  // the terminal's defaults after a reset
    for (std::size_t column = 0; column < last; ++column) {
      const Cell& cell = row[column];
      if (cell.attribute != current) {
        line += Sgr(cell.attribute, bright_colours);
        current = cell.attribute;
      }
      AppendUtf8(line, Cp437ToUnicode(cell.character));
    }
    if (current != 0x07) line += "\x1b[0m";
    lines.push_back(std::move(line));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

std::string ScreenAnsiText(const Screen& screen, bool bright_colours) {
  return CellRowsAnsiText(screen.cells, bright_colours);
}

}  // namespace tidings
