// The picture sampled into cells of two pixels.
#include "model/half_block_cells.h"

namespace intro {

// Turns a 320x200 frame into a grid of two-pixel cells by nearest-neighbour sampling. The
// constructor works out once which source column and row each cell pixel shows, so Sample only
// does table lookups and one grid size serves many frames.
PictureSampler::PictureSampler(int cols, int rows)
    : cols_(cols),
      rows_(rows),
      x_(static_cast<std::size_t>(cols)),
      y_offset_(static_cast<std::size_t>(2 * rows)) {
  for (int c = 0; c < cols; ++c) x_[static_cast<std::size_t>(c)] = SourceColumn(c, cols);
  for (int p = 0; p < 2 * rows; ++p) {
    // Stored as a byte offset, ready to add to the frame pointer: with 25 cell rows, pixel row 1
    // shows frame row 6, offset 1920.
    y_offset_[static_cast<std::size_t>(p)] = SourceRow(p, rows) * kScreenWidth;
  }
}

int PictureSampler::SourceColumn(int col, int cols) { return SourcePixel(col, cols, kScreenWidth); }

// A cell row holds two pixel rows.
int PictureSampler::SourceRow(int pixel_row, int rows) {
  return SourcePixel(pixel_row, 2 * rows, kScreenHeight);
}

void PictureSampler::Sample(const FrameBuffer& frame, const CellPalette& colours,
                            std::vector<HalfBlockCell>& cells) const {
  cells.resize(static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_));
  HalfBlockCell* out = cells.data();
  for (int r = 0; r < rows_; ++r) {
    const std::uint8_t* upper = frame.data() + y_offset_[static_cast<std::size_t>(2 * r)];
    const std::uint8_t* lower = frame.data() + y_offset_[static_cast<std::size_t>(2 * r + 1)];
    // Both halves of a cell share the source column.
    for (int x : x_) {
      *out++ = HalfBlockCell{colours[upper[x]], colours[lower[x]]};
    }
  }
}

}  // namespace intro
