// The one face of every kind of terminal picture (half blocks, sixel,
// kitty): an encoder that turns the frames of the intro into the bytes that
// show them, built for one terminal of one size (picture_kinds.h has the
// table that builds them).
#pragma once

#include <string>
#include <string_view>

#include "model/vga.h"

namespace intro {

// The colours a terminal takes: 24-bit, or the 256 of its palette.
enum class ColourMode { kTrueColour, kPalette256 };
// Which cells the repeat sequence REP (CSI n b) may repeat: none, only
// blank ones (tmux repeats only ASCII characters), or any.
enum class RepeatMode { kNone, kBlanksOnly, kAny };

// What the terminal's type and the environment say it takes.
struct TerminalCaps {
  ColourMode colour = ColourMode::kPalette256;
  RepeatMode repeat = RepeatMode::kNone;
  friend bool operator==(const TerminalCaps&, const TerminalCaps&) = default;
};

// The terminal a picture is made for: its colours and REP, its size in
// cells, and one cell's size in pixels (0 when the terminal did not tell).
struct PictureTarget {
  TerminalCaps caps;
  int term_cols = 0, term_rows = 0;
  int cell_width = 0, cell_height = 0;
};

// Where a picture stands: the 0-based cell of its top left corner, and its
// size in what it is drawn in (pixels, or cells for a picture of cells).
// Size 0 when the terminal is too small for any picture of the kind.
struct PicturePlace {
  int left = 0, top = 0;
  int width = 0, height = 0;
  bool fits() const { return width > 0; }
  friend bool operator==(const PicturePlace&, const PicturePlace&) = default;
};

// Turns a sequence of frames into terminal output: the first frame (and
// the first after Invalidate) whole, later ones as far as they changed;
// nothing at all for a frame that did not change, or when the picture does
// not fit.
class PictureEncoder {
 public:
  virtual ~PictureEncoder() = default;
  virtual PicturePlace place() const = 0;
  // Appends the bytes for the frame to `out`.
  virtual void Encode(const FrameBuffer& frame, const Palette& palette, std::string& out) = 0;
  // The screen's content, colours and cursor are unknown (after a clear):
  // the next Encode draws everything.
  virtual void Invalidate() = 0;
  // What takes the picture off the screen again (written before the
  // terminal is given back); empty when leaving the alternate screen does.
  virtual std::string_view Teardown() const { return {}; }
};

}  // namespace intro
