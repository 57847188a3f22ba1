// The ANSI-BBS encoder.
#include "ansi/ansi_encoder.h"

#include <array>

#include "model/text_codes.h"
#include "platform/cp437.h"
#include "platform/utf8.h"

namespace intro {
namespace {

// The UTF-8 form of each code page 437 byte.
const std::array<std::string, 256>& Utf8Glyphs() {
  // Built once, on the first call, and then shared by all encoders.
  static const std::array<std::string, 256> glyphs = [] {
    std::array<std::string, 256> result;
    for (std::size_t b = 0; b < result.size(); ++b) {
      platform::AppendUtf8(result[b], platform::Cp437ToUnicode(static_cast<std::uint8_t>(b)));
    }
    return result;
  }();
  return glyphs;
}

}  // namespace

AnsiEncoder::AnsiEncoder(Backgrounds backgrounds, Charset charset)
    : backgrounds_(backgrounds), charset_(charset) {}

// Only colours and cursor are brought in line with the closing bytes; drawn_ and shown_ stay, so a
// later Encode would still send just the changed cells.
void AnsiEncoder::End(std::string& out) {
  out += kAnsiEndBytes;
  attributes_ = Attributes{};
  cursor_col_ = 0;
  cursor_row_ = kTextRows - 1;
}

void AnsiEncoder::MoveTo(int col, int row, std::string& out) {
  AppendCursorMove(out, cursor_col_, cursor_row_, col, row, FirstColumn::kLeftOut);
  cursor_col_ = col;
  cursor_row_ = row;
}

// Sends only the codes that differ from the attributes in force. A colour the cell does not show
// keeps its present value, which saves codes on blanks.
void AnsiEncoder::SetColours(const TextCell& cell, std::string& out) {
  Attributes want = attributes_;
  if (ShowsForeground(cell)) {
    want.bold = cell.fg >= 8;
    want.fg = AnsiDigit(cell.fg);
  }
  if (ShowsBackground(cell)) {
    want.blink = backgrounds_ == Backgrounds::kSixteen && cell.bg >= 8;
    want.bg = AnsiDigit(cell.bg);
  }
  std::string codes;
  auto add = [&](int code) {
    if (!codes.empty()) codes += ';';
    AppendNumber(codes, code);
  };
  // Bold and blink go off only with a reset, which sets everything back.
  Attributes now = attributes_;
  // After the reset the other attributes are compared with the defaults and sent again where
  // needed: bold 33 on 44 to plain 31 on 44 gives 0;31;44, although the background did not change.
  if ((now.bold && !want.bold) || (now.blink && !want.blink)) {
    add(0);
    now = Attributes{};
  }
  if (want.bold && !now.bold) add(1);
  if (want.blink && !now.blink) add(5);
  if (want.fg != now.fg) add(30 + want.fg);
  if (want.bg != now.bg) add(40 + want.bg);
  attributes_ = want;
  // An SGR sequence without numbers means a reset, so nothing at all may be sent here.
  if (codes.empty()) return;
  out += "\x1b[";
  out += codes;
  out += 'm';
}

void AnsiEncoder::Encode(const TextScreen& screen, std::string& out) {
  const bool whole = !drawn_;
  if (whole) {
    // The reset goes before the clear because some terminals fill the cleared screen with the
    // current background.
    out += "\x1b[0m\x1b[2J";
    attributes_ = Attributes{};
    shown_.fill(kClearedCell);
    // ANSI.SYS homes the cursor on a clear; a VT100 leaves it where it was.
    cursor_col_ = cursor_row_ = -1;
  }
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextCols; ++col) {
      const std::size_t i = CellIndex(col, row);
      // Writing the bottom right cell makes many terminals scroll, which would shift the whole
      // picture, so it is never drawn.
      if (i == kLastCell) break;
      const TextCell& cell = screen[i];
      if (LookAlike(cell, shown_[i])) continue;
      MoveTo(col, row, out);
      SetColours(cell, out);
      if (charset_ == Charset::kUtf8) {
        out += Utf8Glyphs()[cell.glyph];
      } else {
        out += static_cast<char>(cell.glyph);
      }
      shown_[i] = cell;
      ++cursor_col_;
      // After the last column some terminals wrap at once and others wait for the next character,
      // so the position counts as unknown.
      if (cursor_col_ >= kTextCols) cursor_col_ = cursor_row_ = -1;
    }
  }
  drawn_ = true;
}

}  // namespace intro
