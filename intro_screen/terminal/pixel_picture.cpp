// Placing the pixel picture, and finding the rows that changed.
#include "terminal/pixel_picture.h"

#include <algorithm>

namespace intro {

PixelFit FitPixelPicture(int term_cols, int term_rows, int cell_width, int cell_height) {
  PixelFit fit;
  // A terminal of one row has no room, because its last row must stay free. The empty fit returned
  // has width 0, so fits() is false.
  if (cell_width <= 0 || cell_height <= 0 || term_cols <= 0 || term_rows <= 1) return fit;
  // The last row stays free: an image that reaches it scrolls the screen.
  const std::int64_t room_width = std::int64_t{term_cols} * cell_width;
  const std::int64_t room_height = std::int64_t{term_rows - 1} * cell_height;
  // The tighter side decides the scale. With 100x31 cells of 10x20 pixels the room is 1000x600, so
  // k is min(3, 2, 8) = 2 and the picture is 640x480.
  const std::int64_t k =
      std::min({room_width / kScreenWidth, room_height / 240, std::int64_t{kMostPixelScale}});
  if (k >= 1) {
    fit.width = static_cast<int>(kScreenWidth * k);
    fit.height = static_cast<int>(240 * k);
  } else {
    // Under 320x240: both sides are smaller than that.
    fit.width = static_cast<int>(std::min(room_width, room_height * 4 / 3));
    // Rounding down keeps the height within the room: 300x200 pixels of room give a width of 266
    // and a height of 199.
    fit.height = fit.width * 3 / 4;
    if (fit.width < kMinPixelWidth || fit.height < kMinPixelHeight) return PixelFit{};
  }
  // Rounds up, so that a partly covered cell counts as used. The 640x480 example takes 64x24 cells
  // and stands at left 18, top 3.
  const std::int64_t cols = (fit.width + std::int64_t{cell_width} - 1) / cell_width;
  const std::int64_t rows = (fit.height + std::int64_t{cell_height} - 1) / cell_height;
  fit.left = static_cast<int>((term_cols - cols) / 2);
  fit.top = static_cast<int>((term_rows - 1 - rows) / 2);
  return fit;
}

// The row mapping depends only on the output height, so it is worked out once here. A new size
// needs a new object.
ChangedRows::ChangedRows(int out_height)
    : source_row_(static_cast<std::size_t>(out_height)), changed_(kScreenHeight, 1) {
  for (int y = 0; y < out_height; ++y) {
    source_row_[static_cast<std::size_t>(y)] = SourcePixel(y, out_height, kScreenHeight);
  }
}

bool ChangedRows::Take(const FrameBuffer& frame, const Palette& palette) {
  bool any = false;
  // Saved before valid_ is set below. After a full take it is false, which makes PixelChanged
  // report every pixel.
  had_previous_ = valid_;
  recoloured_.fill(false);
  if (!valid_) {
    std::fill(changed_.begin(), changed_.end(), 1);
    any = true;
  } else {
    // Which palette entries show another colour now.
    bool any_recoloured = false;
    for (std::size_t i = 0; i < palette.size(); ++i) {
      // A palette change can recolour pixels whose indices stay the same, so comparing the frames
      // alone would miss it.
      recoloured_[i] = palette[i] != palette_[i];
      any_recoloured = any_recoloured || recoloured_[i];
    }
    for (int y = 0; y < kScreenHeight; ++y) {
      const std::size_t start = static_cast<std::size_t>(y) * kScreenWidth;
      const std::uint8_t* now = frame.data() + start;
      const std::uint8_t* before = frame_.data() + start;
      bool row_changed = false;
      for (int x = 0; x < kScreenWidth && !row_changed; ++x) {
        // A different index counts as a change even if both entries show the same colour. The scan
        // of a row stops at its first difference.
        row_changed = now[x] != before[x] || (any_recoloured && recoloured_[now[x]]);
      }
      changed_[static_cast<std::size_t>(y)] = row_changed;
      any = any || row_changed;
    }
  }
  // The old frame must be saved before it is overwritten, since PixelChanged compares the two.
  previous_ = frame_;
  frame_ = frame;
  palette_ = palette;
  valid_ = true;
  return any;
}

}  // namespace intro
