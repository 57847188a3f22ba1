// The GIF's LZW coder against giflib: the bytes giflib's coder makes of the
// same pixels, which giflib decodes back to them.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "images/gif_lzw.h"

namespace intro {
namespace {

struct Image {
  int width, height, code_size;
  std::vector<std::uint8_t> pixels;
};

int WriteToVector(GifFileType* gif, const GifByteType* bytes, int length) {
  auto& out = *static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out.insert(out.end(), bytes, bytes + length);
  return length;
}

// A GIF of the one image, its data coded by giflib, or copied
// from `data` (sub-blocks as GifLzwCoder makes them) when there are some.
std::vector<std::uint8_t> OneImageGif(const Image& image, const std::vector<std::uint8_t>* data) {
  std::vector<std::uint8_t> out;
  int code = 0;
  GifFileType* gif = EGifOpen(&out, WriteToVector, &code);
  EXPECT_NE(gif, nullptr);
  ColorMapObject* map = GifMakeMapObject(1 << image.code_size, nullptr);
  EXPECT_EQ(EGifPutScreenDesc(gif, image.width, image.height, 8, 0, map), GIF_OK);
  EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, image.width, image.height, false, nullptr), GIF_OK);
  if (data == nullptr) {
    std::vector<std::uint8_t> pixels = image.pixels;
    EXPECT_EQ(EGifPutLine(gif, pixels.data(), static_cast<int>(pixels.size())), GIF_OK);
  } else {
    for (std::size_t at = 0; at < data->size(); at += std::size_t{(*data)[at]} + 1) {
      EXPECT_EQ(EGifPutCodeNext(gif, &(*data)[at]), GIF_OK);
    }
    EXPECT_EQ(EGifPutCodeNext(gif, nullptr), GIF_OK);
  }
  EXPECT_EQ(EGifCloseFile(gif, nullptr), GIF_OK);
  GifFreeMapObject(map);
  return out;
}

// The image's data in a GIF of one image: the sub-blocks after the code
// size, without the empty one that ends them.
std::vector<std::uint8_t> ImageData(const std::vector<std::uint8_t>& gif, int code_size) {
  const std::size_t at = 13 + 3 * (std::size_t{1} << code_size) + 10;
  EXPECT_EQ(gif.at(at), code_size);
  std::size_t end = at + 1;
  while (gif.at(end) != 0) end += std::size_t{gif[end]} + 1;
  return {gif.begin() + static_cast<std::ptrdiff_t>(at) + 1, gif.begin() + static_cast<std::ptrdiff_t>(end)};
}

// The pixels giflib decodes from a GIF of one image.
std::vector<std::uint8_t> Decoded(const std::vector<std::uint8_t>& gif_bytes) {
  struct Reader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at = 0;
  } reader{&gif_bytes};
  const auto read = [](GifFileType* gif, GifByteType* to, int length) {
    auto& r = *static_cast<Reader*>(gif->UserData);
    const std::size_t n = std::min(static_cast<std::size_t>(length), r.bytes->size() - r.at);
    std::memcpy(to, r.bytes->data() + r.at, n);
    r.at += n;
    return static_cast<int>(n);
  };
  int code = 0;
  GifFileType* gif = DGifOpen(&reader, read, &code);
  std::vector<std::uint8_t> pixels;
  if (gif != nullptr && DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1) {
    const SavedImage& image = gif->SavedImages[0];
    pixels.assign(image.RasterBits, image.RasterBits + image.ImageDesc.Width * image.ImageDesc.Height);
  }
  DGifCloseFile(gif, nullptr);
  return pixels;
}

// Runs, noise that fills the code table many times over, stripes, at each
// code size.
std::vector<std::pair<std::string, Image>> FixedImages() {
  std::vector<std::pair<std::string, Image>> images;
  std::mt19937 random(7);
  for (int code_size = 2; code_size <= 8; ++code_size) {
    const int colours = 1 << code_size;
    const auto add = [&](const std::string& name, int width, int height, auto index) {
      Image image{width, height, code_size, {}};
      for (int i = 0; i < width * height; ++i) {
        image.pixels.push_back(static_cast<std::uint8_t>(index(i) % colours));
      }
      images.emplace_back(name + " at code size " + std::to_string(code_size), image);
    };
    add("one pixel", 1, 1, [](int) { return 1; });
    add("one colour", 320, 200, [](int) { return 0; });
    add("noise", 320, 200, [&](int) { return static_cast<int>(random() >> 1); });
    add("stripes", 320, 57, [](int i) { return i / 320 + (i % 320) / 9; });
  }
  return images;
}

TEST(GifLzwTest, CodesAsGiflibDoes) {
  GifLzwCoder coder;  // one for all, as the writer has
  for (const auto& [name, image] : FixedImages()) {
    SCOPED_TRACE(name);
    std::vector<std::uint8_t> ours;
    coder.Code(image.code_size, image.pixels.data(), image.pixels.size(), ours);
    EXPECT_EQ(ours, ImageData(OneImageGif(image, nullptr), image.code_size));
    EXPECT_EQ(Decoded(OneImageGif(image, &ours)), image.pixels);
  }
}

}  // namespace
}  // namespace intro
