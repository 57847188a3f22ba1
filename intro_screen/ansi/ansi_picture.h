// The intro's frames as a screen of text cells for a BBS caller (80x25,
// the 16 text colours), by these rules:
//
// - The picture: each cell shows two picture pixels, one above the other
//   (the frame sampled as model/half_block_cells.h says, 4x4 pixels a
//   half), drawn as a blank, a full block or a half block (DF upper, DC
//   lower) in the colours nearest the pixels' (text_colours.h).  Without
//   iCE colours a background is one of the eight dark colours: where
//   neither pixel's colour is dark, one half gets the dark colour nearest
//   its own, the half whose colour comes closer that way (the upper one on
//   a tie).
// - The title stays legible where a bar crosses it: a half of the title
//   whose nearest colour is the nearest colour of the bar's row behind it
//   (its background row's entry) takes the nearest colour that differs
//   from the bar's, and so does its dark form; every other half keeps its
//   nearest colour.
// - The slogan would lose its letters at that size, so it is shown as
//   text: its characters centred on text row 12 (the row of its middle),
//   in the slogan's ink, each on the picture's colour behind the lower half
//   of its cell; the blanks of the slogan stay picture.
// - The scroller likewise: text row 21, in the middle of the strip, is a
//   line of characters, ink on paper, that enters at the right edge and
//   moves one cell to the left every 8 frames, one character as fast as
//   the picture scrolls one.  Its head is the character whose first column
//   the picture's strip shows last: the strip is shown before it is shifted
//   and drawn, so frame k shows the columns that passes 1 ... k - 1 drew.
//   A control character of the text (below 20h, and 7Fh) shows as a blank,
//   as it cannot be sent as a character.  An empty text leaves the line
//   blank.
// - The letters' ink is taken out of the picture under them (the slogan's
//   rows show the background row's own colour there, the strip its paper),
//   so that no halves of letters show around the text.
// - The last cell of the screen is never written (text_screen.h): it stays
//   blank on black, as the picture is there (rows 192-199 are black).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ansi/text_colours.h"
#include "ansi/text_screen.h"
#include "model/half_block_cells.h"
#include "model/intro.h"
#include "model/scroller.h"
#include "model/vga.h"

namespace intro {

inline constexpr int kSloganTextRow = 12;
inline constexpr int kScrollTextRow = 21;
inline constexpr int kFramesPerScrollCell = 8;

// Whether backgrounds may take all 16 colours (iCE colours: the blink bit
// makes the background bright) or only the eight dark ones.
enum class Backgrounds { kEight, kSixteen };

class AnsiPicture {
 public:
  explicit AnsiPicture(Backgrounds backgrounds);

  // The scroll text, from the program's text block (as model/scroller.h
  // reads it).
  void LoadText(std::span<const std::uint8_t> text_block);

  // The cells of frame k (0: the still picture after set-up).
  void Compose(long k, const FrameBuffer& frame, const Palette& palette, TextScreen& screen);

  Backgrounds backgrounds() const { return backgrounds_; }

 private:
  void DrawSlogan(const std::vector<HalfBlockCell>& entries, TextScreen& screen) const;
  void DrawScrollLine(long k, TextScreen& screen) const;

  Backgrounds backgrounds_;
  PictureSampler sampler_;
  std::vector<HalfBlockCell> entries_;  // the palette entries of each cell's halves
  CellPalette identity_{};
  TextColourMap colours_;
  Scroller scroller_;
};

// The first frame whose scroll line begins with the start of the text
// block's advertisement (its first character that shows, the board's name
// as a rule) in the first column; 0 when the text shows nothing.
int StillFrameFor(std::span<const std::uint8_t> text_block);

// The displays of text cells show the scroller as text, so they need the
// scroll text itself, which the model keeps to itself: `check` (the
// program's integrity check, which reads the text block once), handing the
// block of an intact program to `picture` as well.
IntegrityCheck HandingTextTo(IntegrityCheck check, AnsiPicture& picture);

}  // namespace intro
