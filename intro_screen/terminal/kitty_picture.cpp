// The kitty-protocol encoder.
#include "terminal/kitty_picture.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "model/text_codes.h"

namespace intro {

DeflatePieces::DeflatePieces() {
  // Level 1, raw deflate (no header: the pieces are joined under one).
  ready_ = deflateInit2(&stream_, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

DeflatePieces::~DeflatePieces() {
  if (ready_) deflateEnd(&stream_);
}

bool DeflatePieces::Compress(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
  if (!ready_ || deflateReset(&stream_) != Z_OK) return false;
  // A sync flush ends the piece on a byte boundary with a non-final block.
  out.resize(deflateBound(&stream_, static_cast<uLong>(size)) + 16);
  stream_.next_in = const_cast<Bytef*>(data);
  stream_.avail_in = static_cast<uInt>(size);
  std::size_t done = 0;
  while (true) {
    stream_.next_out = out.data() + done;
    stream_.avail_out = static_cast<uInt>(out.size() - done);
    const int result = deflate(&stream_, Z_SYNC_FLUSH);
    if (result != Z_OK && result != Z_BUF_ERROR) return false;
    done = out.size() - stream_.avail_out;
    if (stream_.avail_in == 0 && stream_.avail_out > 0) break;
    out.resize(out.size() * 2);
  }
  out.resize(done);
  return true;
}

KittyEncoder::KittyEncoder(PixelFit fit)
    : fit_(fit),
      rows_(fit.height),
      column_source_(static_cast<std::size_t>(fit.width)),
      rgb_(static_cast<std::size_t>(fit.width) * static_cast<std::size_t>(fit.height) * 3) {
  for (int x = 0; x < fit_.width; ++x) {
    column_source_[static_cast<std::size_t>(x)] = SourcePixel(x, fit_.width, kScreenWidth);
  }
  // The output rows of each group of frame rows (rows show frame rows in
  // order, so each group's are one run).
  pieces_.resize((kScreenHeight + kRowsPerPiece - 1) / kRowsPerPiece);
  for (int y = fit_.height - 1; y >= 0; --y)
    pieces_[static_cast<std::size_t>(rows_.source_row(y) / kRowsPerPiece)].first_row = y;
  for (int y = 0; y < fit_.height; ++y)
    pieces_[static_cast<std::size_t>(rows_.source_row(y) / kRowsPerPiece)].end_row = y + 1;
  // Delete the image by its id, with its placements.
  teardown_ = "\x1b_Ga=d,d=I,i=";
  AppendNumber(teardown_, kKittyImageId);
  teardown_ += ",q=2\x1b\\";
}

void KittyEncoder::Encode(const FrameBuffer& frame, const Palette& palette, std::string& out) {
  if (!fit_.fits() || !rows_.Take(frame, palette)) return;
  // Only the rows that changed are rebuilt; an output row showing the same
  // frame row as the one above it is a copy of it.
  const std::size_t row_bytes = static_cast<std::size_t>(fit_.width) * 3;
  const Palette8 colours = ExpandPalette(palette);
  for (int y = 0; y < fit_.height; ++y) {
    const int source = rows_.source_row(y);
    if (!rows_.changed(source)) continue;
    std::uint8_t* row = rgb_.data() + static_cast<std::size_t>(y) * row_bytes;
    if (y > 0 && rows_.source_row(y - 1) == source) {
      std::memcpy(row, row - row_bytes, row_bytes);
      continue;
    }
    const std::uint8_t* pixels = frame.data() + static_cast<std::size_t>(source) * kScreenWidth;
    for (int x : column_source_) {
      const Rgb8& c = colours[pixels[x]];
      *row++ = c.r;
      *row++ = c.g;
      *row++ = c.b;
    }
  }
  // The groups with a changed frame row are compressed again.
  packed_.assign({0x78, 0x01});  // zlib header: deflate, 32 KiB window, fastest
  uLong adler = adler32(0, nullptr, 0);
  for (std::size_t g = 0; g < pieces_.size(); ++g) {
    Piece& piece = pieces_[g];
    if (piece.end_row <= piece.first_row) continue;
    bool changed = false;
    for (int r = static_cast<int>(g) * kRowsPerPiece;
         r < std::min(kScreenHeight, static_cast<int>(g + 1) * kRowsPerPiece) && !changed; ++r) {
      changed = rows_.changed(r);
    }
    const std::uint8_t* rows = rgb_.data() + static_cast<std::size_t>(piece.first_row) * row_bytes;
    const std::size_t size = static_cast<std::size_t>(piece.end_row - piece.first_row) * row_bytes;
    if (changed || piece.packed.empty()) {
      if (!deflater_.Compress(rows, size, piece.packed)) {
        rows_.Invalidate();
        return;
      }
      piece.adler = adler32(1, rows, static_cast<uInt>(size));
    }
    packed_.insert(packed_.end(), piece.packed.begin(), piece.packed.end());
    adler = adler32_combine(adler, piece.adler, static_cast<z_off_t>(size));
  }
  // The last block: final, fixed codes, empty; then the checksum.
  packed_.insert(packed_.end(), {0x03, 0x00});
  for (int shift = 24; shift >= 0; shift -= 8) packed_.push_back(static_cast<std::uint8_t>(adler >> shift));
  const std::size_t packed_size = packed_.size();
  out += "\x1b[";
  AppendNumber(out, fit_.top + 1);
  out += ';';
  AppendNumber(out, fit_.left + 1);
  out += 'H';
  // Chunks of 4096 base64 characters are 3072 bytes of data each.
  constexpr std::size_t kDataPerChunk = kKittyChunkBytes / 4 * 3;
  for (std::size_t at = 0; at < packed_size; at += kDataPerChunk) {
    const std::size_t size = std::min<std::size_t>(kDataPerChunk, packed_size - at);
    const bool more = at + size < packed_size;
    out += "\x1b_G";
    if (at == 0) {
      out += "a=T,f=24,o=z,s=";
      AppendNumber(out, fit_.width);
      out += ",v=";
      AppendNumber(out, fit_.height);
      out += ",i=";
      AppendNumber(out, kKittyImageId);
      out += ",p=1,q=2,C=1,";
    }
    out += more ? "m=1;" : "m=0;";
    AppendBase64(std::span<const std::uint8_t>(packed_).subspan(at, size), out);
    out += "\x1b\\";
  }
}

}  // namespace intro
