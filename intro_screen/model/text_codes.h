// Numbers and bytes written as text: the decimal numbers and cursor moves in
// the terminal pictures' escape sequences, and base64 (RFC 4648, with padding) for the
// kitty picture's image data and the web page's inlined module and text.
#pragma once

#include <charconv>
#include <cstdint>
#include <span>
#include <string>

namespace intro {

// Appends `value` in decimal to `out`.
inline void AppendNumber(std::string& out, int value) {
  char digits[12];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

// How a cursor position (CUP) to the first column is written: with the
// column ("ESC [ 5 ; 1 H"), or without it ("ESC [ 5 H", shorter, which
// every ANSI terminal takes).
enum class FirstColumn { kWritten, kLeftOut };

// Appends the move of a cursor at (`from_col`, `from_row`) (-1 when not
// known) to (`col`, `row`), all counted from 0: nothing when it is there,
// CUF when the target lies to the right on the same row, else CUP.
inline void AppendCursorMove(std::string& out, int from_col, int from_row, int col, int row,
                             FirstColumn first_column) {
  if (col == from_col && row == from_row) return;
  out += "\x1b[";
  if (row == from_row && col > from_col) {
    if (col - from_col > 1) AppendNumber(out, col - from_col);
    out += 'C';
    return;
  }
  AppendNumber(out, row + 1);
  if (col > 0 || first_column == FirstColumn::kWritten) {
    out += ';';
    AppendNumber(out, col + 1);
  }
  out += 'H';
}

// Appends `bytes` in base64 to `out`.
void AppendBase64(std::span<const std::uint8_t> bytes, std::string& out);

inline std::string Base64(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  AppendBase64(bytes, out);
  return out;
}

}  // namespace intro
