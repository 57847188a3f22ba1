// A screen of 80x25 text cells, as a BBS caller's terminal shows it: each
// cell a code page 437 character in a foreground and a background colour.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ansi/text_colours.h"

namespace intro {

inline constexpr int kTextCols = 80;
inline constexpr int kTextRows = 25;
inline constexpr std::size_t kTextCells = kTextCols * kTextRows;
// The last cell of the last row: writing it moves the cursor past the end
// of the screen, which scrolls it on ANSI.SYS, so it is never written and
// always shows what clearing the screen leaves there.
inline constexpr std::size_t kLastCell = kTextCells - 1;

// The code page 437 characters the picture is drawn with.
inline constexpr std::uint8_t kSpace = 0x20;
inline constexpr std::uint8_t kFullBlock = 0xDB;
inline constexpr std::uint8_t kLowerHalfBlock = 0xDC;
inline constexpr std::uint8_t kUpperHalfBlock = 0xDF;

struct TextCell {
  std::uint8_t glyph = kSpace;
  TextColour fg = kTextLightGrey, bg = kTextBlack;
  friend bool operator==(const TextCell&, const TextCell&) = default;
};

// What a cleared screen shows: blanks, light grey on black.
inline constexpr TextCell kClearedCell{};

// Whether a cell's foreground or background shows at all: a blank shows
// only its background, a full block only its foreground.
constexpr bool ShowsForeground(const TextCell& cell) { return cell.glyph != kSpace; }
constexpr bool ShowsBackground(const TextCell& cell) { return cell.glyph != kFullBlock; }
// Two cells that look the same on the screen.
constexpr bool LookAlike(const TextCell& x, const TextCell& y) {
  return x.glyph == y.glyph && (!ShowsForeground(x) || x.fg == y.fg) && (!ShowsBackground(x) || x.bg == y.bg);
}

// Cell (col, row), row by row.
using TextScreen = std::array<TextCell, kTextCells>;
constexpr std::size_t CellIndex(int col, int row) {
  return static_cast<std::size_t>(row) * kTextCols + static_cast<std::size_t>(col);
}

}  // namespace intro
