// The picture in the kitty graphics protocol (kitty, WezTerm, ghostty,
// konsole).
//
// Each frame that changed is sent whole as one image: 24-bit RGB at the
// picture's size, compressed with zlib (o=z), in base64 in chunks of at most
// 4096 bytes (m=1 on all but the last), under one image id.  Sending an
// image under an id the terminal holds replaces that image and its
// placement, so the screen shows one picture at one cell, the newest.  The
// transmission puts the image at the cursor (a=T) without moving it (C=1)
// and asks for no replies (q=2).  On the way out the image is deleted.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "pixel_picture.h"

namespace intro {

inline constexpr int kKittyImageId = 7032;
inline constexpr std::size_t kKittyChunkBytes = 4096;

class KittyEncoder : public PixelEncoder {
 public:
  explicit KittyEncoder(PixelFit fit);
  void Encode(const FrameBuffer& frame, const Palette& palette, std::string& out) override;
  void Invalidate() override { rows_.Invalidate(); }
  std::string_view Teardown() const override { return teardown_; }

 private:
  PixelFit fit_;
  ChangedRows rows_;
  std::vector<int> column_source_;     // frame column of each output column
  std::vector<std::uint8_t> rgb_;      // the picture, width * height * 3
  std::vector<std::uint8_t> packed_;   // rgb_ compressed
  std::string teardown_;
};

}  // namespace intro
