// The picture sampled into cells of two pixels each, one above the other, as
// pictures made of half-block characters show it (in a terminal, in an ANSI
// screen for a BBS): which frame pixels each cell shows, and the colours of
// the two.  The colours are whatever the caller's palette maps the 256
// entries to (24-bit values, terminal palette indices, text colours).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "model/vga.h"

namespace intro {

// A colour as a picture of cells is told it, and a palette entry's colour.
using CellColour = std::uint32_t;
using CellPalette = std::array<CellColour, 256>;

struct HalfBlockCell {
  CellColour top = 0, bottom = 0;
  friend bool operator==(const HalfBlockCell&, const HalfBlockCell&) = default;
};

// Nearest-neighbour sampling (SourcePixel) of the 320x200 frame into
// cols x rows cells: cols pixels across and 2 rows pixels down, so cell
// column c shows pixel column (2c + 1) * 320 / (2 cols), and of the 2 rows
// pixel rows the p-th shows frame row (2p + 1) * 200 / (4 rows).
class PictureSampler {
 public:
  PictureSampler(int cols, int rows);
  // `cells` gets cols * rows cells, row by row.
  void Sample(const FrameBuffer& frame, const CellPalette& colours, std::vector<HalfBlockCell>& cells) const;
  static int SourceColumn(int col, int cols);
  static int SourceRow(int pixel_row, int rows);

 private:
  int cols_, rows_;
  std::vector<int> x_;         // source column of each cell column
  std::vector<int> y_offset_;  // frame offset of each pixel row's source row
};

}  // namespace intro
