// Reading back the intro's images with libpng and giflib, for the tests.
#pragma once

#include <gif_lib.h>
#include <png.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace intro::testing {

struct DecodedPng {
  bool ok = false;
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, colour_type = 0;
  std::vector<png_color> palette;
  std::vector<std::uint8_t> indices;  // row by row
};

// The libpng part; nothing here has a destructor for the error jump to skip.
inline bool DecodePngFrom(std::FILE* file, DecodedPng& out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_set_packing(png);  // pixels of fewer than 8 bits a byte each
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.bit_depth = png_get_bit_depth(png, info);
  out.colour_type = png_get_color_type(png, info);
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colours, &count) != 0) out.palette.assign(colours, colours + count);
  out.indices.resize(static_cast<std::size_t>(out.width) * out.height);
  std::vector<png_bytep> rows(out.height);
  for (png_uint_32 y = 0; y < out.height; ++y) rows[y] = out.indices.data() + y * out.width;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

inline DecodedPng DecodePng(const std::string& path) {
  DecodedPng out;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return out;
  out.ok = DecodePngFrom(file, out);
  std::fclose(file);
  return out;
}

struct GifCloser {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using SlurpedGif = std::unique_ptr<GifFileType, GifCloser>;

// The whole GIF in memory (giflib's DGifSlurp); nothing when it is broken.
inline SlurpedGif ReadGif(const std::string& path) {
  int error = 0;
  SlurpedGif gif(DGifOpenFileName(path.c_str(), &error));
  if (!gif || DGifSlurp(gif.get()) != GIF_OK) return nullptr;
  return gif;
}

inline int DelayCs(const SavedImage& image) {
  GraphicsControlBlock control{};
  for (int i = 0; i < image.ExtensionBlockCount; ++i) {
    const ExtensionBlock& block = image.ExtensionBlocks[i];
    if (block.Function == GRAPHICS_EXT_FUNC_CODE) {
      DGifExtensionToGCB(static_cast<size_t>(block.ByteCount), block.Bytes, &control);
      return control.DelayTime;
    }
  }
  return -1;
}

// The index an image leaves transparent, or -1.
inline int TransparentIndex(const SavedImage& image) {
  for (int i = 0; i < image.ExtensionBlockCount; ++i) {
    const ExtensionBlock& block = image.ExtensionBlocks[i];
    if (block.Function == GRAPHICS_EXT_FUNC_CODE) {
      GraphicsControlBlock control{};
      DGifExtensionToGCB(static_cast<size_t>(block.ByteCount), block.Bytes, &control);
      return control.TransparentColor;
    }
  }
  return -1;
}

// The LZW code size of each image of a GIF's bytes, in order (giflib does
// not keep them).  Empty when the bytes end too soon.
inline std::vector<int> LzwCodeSizes(const std::vector<std::uint8_t>& gif) {
  std::vector<int> sizes;
  const auto table_bytes = [](std::uint8_t flags) {
    return flags & 0x80 ? 3 * (std::size_t{2} << (flags & 7)) : 0;
  };
  const auto skip_blocks = [&](std::size_t at) {
    while (at < gif.size() && gif[at] != 0) at += std::size_t{gif[at]} + 1;
    return at + 1;
  };
  if (gif.size() < 13) return {};
  std::size_t at = 13 + table_bytes(gif[10]);
  while (at < gif.size() && gif[at] != 0x3B) {
    if (gif[at] == 0x21) {  // an extension: its label, then sub-blocks
      at = skip_blocks(at + 2);
    } else if (gif[at] == 0x2C && at + 10 < gif.size()) {  // an image: its descriptor, table, code size, data
      at += 10 + table_bytes(gif[at + 9]);
      if (at >= gif.size()) return {};
      sizes.push_back(gif[at]);
      at = skip_blocks(at + 1);
    } else {
      return {};
    }
  }
  return sizes;
}

// The screen after each image, as 0xRRGGBB row by row: each image drawn
// over the screen before it (the intro's GIF never disposes of one), its
// transparent pixels leaving what was there.  An index beyond its table
// shows as 0xFF000000, which no colour is.
// `seen` is called with each screen in turn (ComposedScreens keeps them all).
template <typename Seen>
void ComposeScreens(const GifFileType& gif, Seen seen) {
  std::vector<std::uint32_t> screen(static_cast<std::size_t>(gif.SWidth) * gif.SHeight, 0);
  for (int n = 0; n < gif.ImageCount; ++n) {
    const SavedImage& image = gif.SavedImages[n];
    const GifImageDesc& desc = image.ImageDesc;
    const ColorMapObject* table = desc.ColorMap != nullptr ? desc.ColorMap : gif.SColorMap;
    const int transparent = TransparentIndex(image);
    for (int y = 0; y < desc.Height; ++y) {
      for (int x = 0; x < desc.Width; ++x) {
        const int index = image.RasterBits[y * desc.Width + x];
        if (index == transparent) continue;
        std::uint32_t& pixel = screen[static_cast<std::size_t>(desc.Top + y) * gif.SWidth + desc.Left + x];
        if (table == nullptr || index >= table->ColorCount) {
          pixel = 0xFF000000;
          continue;
        }
        const GifColorType c = table->Colors[index];
        pixel = std::uint32_t{c.Red} << 16 | std::uint32_t{c.Green} << 8 | c.Blue;
      }
    }
    seen(screen);
  }
}

inline std::vector<std::vector<std::uint32_t>> ComposedScreens(const GifFileType& gif) {
  std::vector<std::vector<std::uint32_t>> screens;
  ComposeScreens(gif, [&](const std::vector<std::uint32_t>& screen) { screens.push_back(screen); });
  return screens;
}

}  // namespace intro::testing
