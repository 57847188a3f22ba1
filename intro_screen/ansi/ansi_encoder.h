// Text screens as ANSI-BBS bytes: code page 437 characters and the escape
// sequences ANSI.SYS knows, nothing else:
//
//   ESC [ 0 m, ESC [ 2 J   at the start: default colours, the screen cleared
//   ESC [ row ; col H      cursor position (CUP)
//   ESC [ n C              cursor forward (CUF), over cells that stay
//   ESC [ ... m            SGR 0 (reset), 1 (bold: bright foreground),
//                          5 (blink; with iCE colours a bright background),
//                          30-37 foreground, 40-47 background
//
// The first screen is drawn whole, every later one only where it looks
// different from the screen before.  Colours are set only where a cell
// shows them (a blank shows no foreground, a full block no background),
// and as a change of what is set where that is enough; SGR 1 and 5 are
// never sent twice without a reset between (some renderers add their
// brightening again).  The last cell is never written (text_screen.h), and
// after the last column of a row the cursor's place is not relied on
// (terminals differ in when they wrap).
//
// The characters go out as code page 437 bytes, or, for terminals that read
// UTF-8, as the UTF-8 form of the same glyphs (platform/cp437.h): the same
// cells either way.
//
// An output that ends (a file, the door's last frame) ends with End(): SGR
// 0 and the cursor at the start of the last row, by an absolute position,
// so that what the board writes next comes out in the default colours
// below the picture's last drawn row (the last row of the picture is
// blank: the bottom rows of the frame are black).
#pragma once

#include <string>
#include <string_view>

#include "ansi/ansi_picture.h"
#include "ansi/text_screen.h"

namespace intro {

// How the characters are written.
enum class Charset { kCp437, kUtf8 };

// The end of an output: default colours, the cursor at the start of row 25.
inline constexpr std::string_view kAnsiEndBytes = "\x1b[0m\x1b[25H";

class AnsiEncoder {
 public:
  explicit AnsiEncoder(Backgrounds backgrounds, Charset charset = Charset::kCp437);

  // Appends the bytes that turn the caller's screen, as the last call left
  // it (or, the first time, any screen), into `screen`.
  void Encode(const TextScreen& screen, std::string& out);
  // The caller's screen, its colours and the cursor are unknown: the next
  // Encode starts with the reset and the clear and draws everything.
  void Invalidate() { drawn_ = false; }
  // The cursor's place is unknown: the next Encode starts with a CUP.
  void ForgetCursor() { cursor_col_ = cursor_row_ = -1; }
  // Appends kAnsiEndBytes: the colours and the cursor as a clean end leaves
  // them.
  void End(std::string& out);

 private:
  struct Attributes {
    bool bold = false, blink = false;
    int fg = 7, bg = 0;  // the SGR digits set (0-7)
  };
  void MoveTo(int col, int row, std::string& out);
  void SetColours(const TextCell& cell, std::string& out);

  Backgrounds backgrounds_;
  Charset charset_;
  bool drawn_ = false;
  TextScreen shown_{};
  int cursor_col_ = -1, cursor_row_ = -1;
  Attributes attributes_;
};

}  // namespace intro
