// The intro's picture at pixel resolution, for terminals that draw images
// (sixel, the kitty graphics protocol): where it goes, at which size, and
// the changed rows both encoders look at.
//
// The 320x200 frame is shown at 4:3, as a VGA monitor showed mode 13h: a
// whole number k of screen pixels per frame pixel across (320k x 240k) when
// the terminal has room for k = 1 or more, else the largest 4:3 size that
// fits; nearest-neighbour sampling in both directions.  The picture stands
// at a cell boundary, centred, and its bottom stays above the terminal's
// last row, so that drawing it never scrolls the screen.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "model/vga.h"
#include "terminal/picture_encoder.h"

namespace intro {

struct PixelFit {
  int width = 0, height = 0;  // the picture in pixels; 0 when it does not fit
  int left = 0, top = 0;      // 0-based cell of its top left corner
  bool fits() const { return width > 0; }
  PicturePlace place() const { return {left, top, width, height}; }
  friend bool operator==(const PixelFit&, const PixelFit&) = default;
};

// The smallest picture drawn in pixels.
inline constexpr int kMinPixelWidth = 160;
inline constexpr int kMinPixelHeight = 120;
// The largest: eight screen pixels for each pixel of the frame, 2560x1920
// (about two screens of 1920x1080), however large the terminal says it is.
// Its buffers and its bytes grow with its pixels: this keeps them bounded.
inline constexpr int kMostPixelScale = 8;
inline constexpr int kMostPixelWidth = kScreenWidth * kMostPixelScale;
// The output rows and columns are sampled (SourcePixel) in int.
static_assert((2 * std::int64_t{kMostPixelWidth} + 1) * kScreenWidth < std::int64_t{1} << 31);

// Any sizes are taken, up to the largest int: the arithmetic is in 64 bits.
PixelFit FitPixelPicture(int term_cols, int term_rows, int cell_width, int cell_height);

// Which output rows each frame row covers, and the frame rows' colours
// compared with the frame last encoded: the part both encoders share.
class ChangedRows {
 public:
  explicit ChangedRows(int out_height);
  // Marks the frame rows whose colours on screen differ from the frame
  // last taken (all of them the first time and after Invalidate), then
  // keeps this frame as the last one.  Returns whether any row changed.
  bool Take(const FrameBuffer& frame, const Palette& palette);
  void Invalidate() { valid_ = false; }
  bool changed(int frame_row) const { return changed_[static_cast<std::size_t>(frame_row)] != 0; }
  // Whether the pixel at `offset` in the frame last taken shows another
  // colour than in the frame before it (always, after a full take).
  bool PixelChanged(std::size_t offset) const {
    const std::uint8_t now = frame_[offset];
    return !had_previous_ || now != previous_[offset] || recoloured_[now];
  }
  // Output row y shows frame row source_row(y).
  int source_row(int y) const { return source_row_[static_cast<std::size_t>(y)]; }

 private:
  std::vector<int> source_row_;
  std::vector<char> changed_;
  FrameBuffer frame_{};
  FrameBuffer previous_{};              // the frame taken before frame_
  std::array<bool, 256> recoloured_{};  // entries whose colour changed at the last take
  bool had_previous_ = false;           // previous_ stands on the screen (no full take)
  Palette palette_{};
  bool valid_ = false;
};

}  // namespace intro
