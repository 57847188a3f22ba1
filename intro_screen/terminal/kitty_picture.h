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
//
// The zlib stream is put together from pieces: the picture's rows are
// compressed in groups (the output rows of kRowsPerPiece frame rows), each
// on its own (no back-references into the group before), so that a frame
// compresses only the groups in which a frame row changed and reuses the
// others' compressed bytes; the stream's checksum is combined from the
// groups' checksums.
#pragma once

#include <zlib.h>

#include <array>
#include <string>
#include <vector>

#include "terminal/pixel_picture.h"

namespace intro {

inline constexpr int kKittyImageId = 7032;
inline constexpr std::size_t kKittyChunkBytes = 4096;
inline constexpr int kRowsPerPiece = 4;

// A zlib deflate stream for raw deflate pieces, ended with the object.
class DeflatePieces {
 public:
  DeflatePieces();
  ~DeflatePieces();
  DeflatePieces(const DeflatePieces&) = delete;
  DeflatePieces& operator=(const DeflatePieces&) = delete;
  // `size` bytes as deflate blocks that can stand anywhere before the
  // stream's last block: byte-aligned, not final, referring to no earlier
  // bytes.  False if zlib fails.
  bool Compress(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

 private:
  z_stream stream_{};
  bool ready_ = false;
};

class KittyEncoder : public PictureEncoder {
 public:
  explicit KittyEncoder(PixelFit fit);
  PicturePlace place() const override { return fit_.place(); }
  void Encode(const FrameBuffer& frame, const Palette& palette, std::string& out) override;
  void Invalidate() override { rows_.Invalidate(); }
  std::string_view Teardown() const override { return teardown_; }

 private:
  PixelFit fit_;
  ChangedRows rows_;
  std::vector<int> column_source_;  // frame column of each output column
  std::vector<std::uint8_t> rgb_;   // the picture, width * height * 3
  struct Piece {
    int first_row = 0, end_row = 0;    // its output rows
    std::vector<std::uint8_t> packed;  // those rows compressed
    uLong adler = 1;                   // and their Adler-32
  };
  std::vector<Piece> pieces_;
  DeflatePieces deflater_;
  std::vector<std::uint8_t> packed_;  // the zlib stream of rgb_
  std::string teardown_;
};

}  // namespace intro
