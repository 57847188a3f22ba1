// The picture as a sixel image (DEC's bitmap format of the VT340, drawn by
// xterm -ti vt340, foot, mlterm, WezTerm, konsole, contour, Windows
// Terminal).
//
// A sixel image is drawn in bands six pixels high.  Each band is given as
// one line of data per colour: a colour register is selected (#n; defined
// before, once per image, as #n;2;r;g;b with components in percent), and each
// character 63 + m paints, in one column, the pixels of the band whose bit
// in m is set; !count c repeats c, $ returns to the band's left edge, and -
// moves to the next band.  The image is sent with a transparent background
// (P2 = 1): pixels it does not paint keep what the screen showed.  So after
// the first frame each frame's image paints only the bands in which some
// frame row changed its colours, and in them only the pixels that changed
// (the others are left transparent); a band left alone costs one "-", and
// the bands below the last changed one cost nothing.
//
// Registers are the VGA's palette indices, at most 256, set from the DAC's
// 6-bit values on the sixel scale of 0-100.
#pragma once

#include <array>
#include <vector>

#include "terminal/pixel_picture.h"

namespace intro {

// A DAC component (0-63) on the sixel colour scale (0-100), rounded.
constexpr int SixelPercent(std::uint8_t v) { return (v * 200 + 63) / 126; }

class SixelEncoder : public PictureEncoder {
 public:
  explicit SixelEncoder(PixelFit fit);
  PicturePlace place() const override { return fit_.place(); }
  void Encode(const FrameBuffer& frame, const Palette& palette, std::string& out) override;
  void Invalidate() override { rows_.Invalidate(); }

 private:
  void EncodeBand(const FrameBuffer& frame, const Palette& palette, int y0, int height, std::string& out);

  PixelFit fit_;
  ChangedRows rows_;
  // How many output columns show each frame column (0 when the picture is
  // narrower than the frame and skips it).
  std::array<int, kScreenWidth> column_count_{};
  // Per palette index: the sixel bits of each frame column in the band
  // being encoded, and whether the index occurs in it.
  std::vector<std::array<std::uint8_t, kScreenWidth>> masks_;
  std::array<bool, 256> in_band_{};
  std::array<bool, 256> defined_{};  // register set in the current image
  std::vector<std::uint8_t> band_colours_;
};

}  // namespace intro
