// Board text: what a TriBBS board shows its callers when it sends a text
// file such as the news file.  The bytes are code page 437; "@X" and two
// hexadecimal digits set the colour; CR LF, CR alone or LF alone end a line;
// a byte 1Ah ends the text (the DOS end-of-file mark).
//
// The colour code "@Xbf": b is the background (0-7, or 8-F for the same
// colour 0-7 blinking), f the foreground (0-F); upper- or lower-case hex
// digits.  The two digits are the PC text attribute itself.  "@X" followed
// by anything else, or cut by the end of the text, is shown as it stands.
//
// The picture is drawn as the board's 80-column screen draws it: each byte
// in the next cell, a line that reaches column 80 going on in column 1 of
// the next row (so a line of exactly 80 characters and its line end leave
// an empty row, as on the PC screen).  Cells that nothing was written to are
// blanks in grey on black, the colours the text also starts with.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "screen/console.h"

namespace tidings {

// One piece of board text.
struct BoardPiece {
  enum class Kind { kCharacter, kColour, kLineEnd };
  Kind kind = Kind::kCharacter;
  std::uint8_t value = 0;  // the character byte, or the attribute of a colour code
  friend bool operator==(const BoardPiece&, const BoardPiece&) = default;
};

// The pieces of a board text, in order.
std::vector<BoardPiece> ParseBoardText(std::string_view bytes);

inline constexpr std::uint8_t kBoardStartAttribute = 0x07;

// The text drawn as rows of 80 cells, row after row.  A text that ends
// with a line end has no empty row after it; an empty text has no rows.
struct BoardPicture {
  std::vector<Cell> cells;

  int rows() const { return static_cast<int>(cells.size() / kScreenColumns); }
  // 1-based row and column inside the picture.
  const Cell& At(int row, int column) const {
    return cells[static_cast<std::size_t>((row - 1) * kScreenColumns + (column - 1))];
  }
};

BoardPicture DrawBoardText(std::string_view bytes);

}  // namespace tidings
