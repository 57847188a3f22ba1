// The intro's picture as terminal cells, without a terminal: where the
// picture goes in a terminal of a given size, which pixels each cell shows,
// the cell colours in the terminal's colour model, and the bytes that turn
// the terminal's previous picture into the next one.
//
// A cell is the upper-half-block character U+2580: foreground the upper
// pixel, background the lower one.  A cell is one pixel wide and two tall,
// and a cell is about twice as tall as wide, so a pixel is about square; a
// 4:3 picture W cells wide is therefore 3W/8 cells tall, rounded (64x24 in
// an 80x24 terminal, 160x60, 320x120).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/half_block_cells.h"
#include "model/vga.h"
#include "terminal/picture_encoder.h"

namespace intro {

// The picture's place in a terminal of term_cols x term_rows cells,
// centred; cols == 0 when the terminal is too small for any picture.
struct PictureFit {
  int cols = 0, rows = 0;  // picture size in cells
  int left = 0, top = 0;   // 0-based cell position of its top left corner
  int term_cols = 0, term_rows = 0;
  bool fits() const { return cols > 0; }
  friend bool operator==(const PictureFit&, const PictureFit&) = default;
};

// The smallest picture shown: 32x12 cells (a tenth of the pixels).
inline constexpr int kMinPictureCols = 32;
inline constexpr int kMinPictureRows = 12;
// The largest: 640x240 cells, two cells across for each pixel of the
// frame; a larger one would show nothing more, and its cells would cost
// memory and bytes in proportion to a terminal size that comes from
// outside.
inline constexpr int kMostPictureCols = 640;

// Any size, up to the largest int, is taken (the kernel's window size
// holds up to 65535 cells a side).
PictureFit FitPicture(int term_cols, int term_rows);

// What the terminal offers, from TERM, COLORTERM, whether TMUX is set and
// INTRO_TERMINAL_REP ("on" or "off"; empty: decided by TERM).
TerminalCaps CapsFromEnvironment(std::string_view term, std::string_view colorterm, bool inside_tmux,
                                 std::string_view rep_setting);

// The nearest colour of the 256-colour palette's 6x6x6 cube (16-231) and
// grey ramp (232-255); the first 16 entries are left out, as terminals
// give them colours of their own.
std::uint8_t NearestXterm256(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// A colour as the terminal is told it: 0xRRGGBB, or a 256-colour index.
using TermColour = CellColour;
using TermPalette = CellPalette;
TermPalette TerminalColours(const Palette& palette, ColourMode mode);

// The picture in half-block cells: each frame sampled into cells in the
// terminal's colours, and the cells turned into terminal output.  The first
// picture (and the first after Invalidate) is drawn whole, every later one
// only where its cells differ from the previous picture.  Colours are set
// only when they change, the cursor is moved only when the next cell
// written is not where the cursor stands, and runs of equal cells use REP
// where allowed.
class HalfBlockEncoder : public PictureEncoder {
 public:
  HalfBlockEncoder(TerminalCaps caps, PictureFit fit);

  PicturePlace place() const override { return {fit_.left, fit_.top, fit_.cols, fit_.rows}; }
  void Encode(const FrameBuffer& frame, const Palette& palette, std::string& out) override;
  // Appends the bytes for `cells` (fit.cols * fit.rows, row by row) to `out`.
  void EncodeCells(std::span<const HalfBlockCell> cells, std::string& out);
  void Invalidate() override;

  const PictureFit& fit() const { return fit_; }

 private:
  enum class Glyph { kUpperHalf, kLowerHalf, kBlank };
  Glyph ChooseGlyph(const HalfBlockCell& cell) const;
  void MoveTo(int x, int y, std::string& out);
  void SetColours(const HalfBlockCell& cell, Glyph glyph, std::string& out);
  void AppendColour(bool foreground, TermColour colour, std::string& out) const;

  TerminalCaps caps_;
  PictureFit fit_;
  PictureSampler sampler_;
  std::vector<HalfBlockCell> cells_;  // the frame being encoded
  std::vector<HalfBlockCell> previous_;
  bool drawn_ = false;
  // What the terminal's state is after our last output; -1 / unset: unknown.
  int cursor_x_ = -1, cursor_y_ = -1;
  bool fg_known_ = false, bg_known_ = false;
  TermColour fg_ = 0, bg_ = 0;
};

}  // namespace intro
