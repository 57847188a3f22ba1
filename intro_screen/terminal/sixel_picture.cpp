// The sixel encoder.
#include "terminal/sixel_picture.h"

#include <algorithm>

#include "model/text_codes.h"

namespace intro {
namespace {

void AppendRun(std::string& out, int count, char sixel) {
  if (count > 3) {
    out += '!';
    AppendNumber(out, count);
    out += sixel;
  } else {
    out.append(static_cast<std::size_t>(count), sixel);
  }
}

}  // namespace

SixelEncoder::SixelEncoder(PixelFit fit) : fit_(fit), rows_(fit.height), masks_(256) {
  for (int x = 0; x < fit_.width; ++x) {
    ++column_count_[static_cast<std::size_t>(SourcePixel(x, fit_.width, kScreenWidth))];
  }
  band_colours_.reserve(256);
}

void SixelEncoder::Encode(const FrameBuffer& frame, const Palette& palette, std::string& out) {
  if (!fit_.fits() || !rows_.Take(frame, palette)) return;
  // The cursor to the picture's corner; the image paints from there.
  out += "\x1b[";
  AppendNumber(out, fit_.top + 1);
  out += ';';
  AppendNumber(out, fit_.left + 1);
  out += 'H';
  // DCS 0;1 q: transparent background; raster attributes: square pixels,
  // the picture's size.
  out += "\x1bP0;1q\"1;1;";
  AppendNumber(out, fit_.width);
  out += ';';
  AppendNumber(out, fit_.height);
  defined_.fill(false);
  int newlines = 0;  // "-" owed before the next band with data
  for (int y0 = 0; y0 < fit_.height; y0 += 6) {
    const int height = std::min(6, fit_.height - y0);
    bool changed = false;
    for (int j = 0; j < height && !changed; ++j) changed = rows_.changed(rows_.source_row(y0 + j));
    if (changed) {
      out.append(static_cast<std::size_t>(newlines), '-');
      EncodeBand(frame, palette, y0, height, out);
      newlines = 0;
    }
    ++newlines;
  }
  out += "\x1b\\";
}

void SixelEncoder::EncodeBand(const FrameBuffer& frame, const Palette& palette, int y0, int height,
                              std::string& out) {
  band_colours_.clear();
  for (int j = 0; j < height; ++j) {
    const int row = rows_.source_row(y0 + j);
    if (!rows_.changed(row)) continue;
    const std::size_t start = static_cast<std::size_t>(row) * kScreenWidth;
    const std::uint8_t* pixels = frame.data() + start;
    const auto bit = static_cast<std::uint8_t>(1u << j);
    for (int x = 0; x < kScreenWidth; ++x) {
      // A pixel that shows its colour already is left transparent.
      if (!rows_.PixelChanged(start + static_cast<std::size_t>(x))) continue;
      const std::uint8_t c = pixels[x];
      if (!in_band_[c]) {
        in_band_[c] = true;
        band_colours_.push_back(c);
        masks_[c].fill(0);
      }
      masks_[c][static_cast<std::size_t>(x)] |= bit;
    }
  }
  bool first = true;
  for (std::uint8_t c : band_colours_) {
    in_band_[c] = false;
    if (!first) out += '$';
    first = false;
    if (!defined_[c]) {
      // Defining a register does not select it (xterm keeps drawing in
      // the register selected before).
      defined_[c] = true;
      out += '#';
      AppendNumber(out, c);
      out += ";2;";
      AppendNumber(out, SixelPercent(palette[c].r));
      out += ';';
      AppendNumber(out, SixelPercent(palette[c].g));
      out += ';';
      AppendNumber(out, SixelPercent(palette[c].b));
    }
    out += '#';
    AppendNumber(out, c);
    // Runs of equal columns; blank columns after the last painted one are
    // left out.
    const auto& mask = masks_[c];
    int run = 0, blank_run = 0;
    std::uint8_t run_mask = 0;
    for (int x = 0; x < kScreenWidth; ++x) {
      const int count = column_count_[static_cast<std::size_t>(x)];
      if (count == 0) continue;
      const std::uint8_t m = mask[static_cast<std::size_t>(x)];
      if (run > 0 && m == run_mask) {
        run += count;
        continue;
      }
      if (run > 0) {
        if (run_mask == 0) {
          blank_run = run;
        } else {
          if (blank_run > 0) AppendRun(out, blank_run, '?');
          blank_run = 0;
          AppendRun(out, run, static_cast<char>(63 + run_mask));
        }
      }
      run = count;
      run_mask = m;
    }
    if (run > 0 && run_mask != 0) {
      if (blank_run > 0) AppendRun(out, blank_run, '?');
      AppendRun(out, run, static_cast<char>(63 + run_mask));
    }
  }
}

}  // namespace intro
