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
//
// Limits: a picture holds at most kBoardPictureRows rows of the text, drawn
// from at most its first kBoardTextBytes bytes; a longer text is cut, and
// the picture ends with a row that says so.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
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
// The note row that ends a picture cut short: black on grey.
inline constexpr std::uint8_t kBoardNoteAttribute = 0x70;

// The most rows of text a picture holds: 40 screens, where a news file
// takes about 25 rows.  With it the picture stays below 100,000 cells, its
// web page below 3 MB, and int counts its cells.
inline constexpr int kBoardPictureRows = 1000;
static_assert((kBoardPictureRows + 1) * kScreenColumns < INT_MAX / 2);
// The most bytes of a board text read for a picture: more than 1000 full
// rows take even with a colour code before every character.
inline constexpr std::size_t kBoardTextBytes = 1024 * 1024;

// The text drawn as rows of 80 cells, row after row.  A text that ends
// with a line end has no empty row after it; an empty text has no rows.
struct BoardPicture {
  std::vector<Cell> cells;
  // What the picture leaves out ("the text goes on past its first 1000
  // rows"), also written in its last row; empty when it shows all of it.
  std::string cut;

  int rows() const { return static_cast<int>(cells.size() / kScreenColumns); }
  // 1-based row and column inside the picture.
  const Cell& At(int row, int column) const {
    return cells[static_cast<std::size_t>((row - 1) * kScreenColumns + (column - 1))];
  }
};

// The picture of `bytes`, at most kBoardPictureRows rows of it and then
// the note row when the text goes on.  `more_follows`: `bytes` are only the
// first part of the text (its first kBoardTextBytes), which is cut there.
BoardPicture DrawBoardText(std::string_view bytes, bool more_follows = false);

}  // namespace tidings
