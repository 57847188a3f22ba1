// The GIF's LZW coder on any pixels at any code size: the image data it
// makes are giflib's, byte for byte, and giflib decodes them back to the
// pixels.
#include <fuzzer/FuzzedDataProvider.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "images/gif_lzw.h"

namespace {

int Append(GifFileType* gif, const GifByteType* bytes, int length) {
  auto& out = *static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out.insert(out.end(), bytes, bytes + length);
  return length;
}

struct Reader {
  const std::vector<std::uint8_t>& bytes;
  std::size_t at = 0;
};

int Read(GifFileType* gif, GifByteType* to, int length) {
  auto& reader = *static_cast<Reader*>(gif->UserData);
  const std::size_t n = std::min(static_cast<std::size_t>(length), reader.bytes.size() - reader.at);
  std::memcpy(to, reader.bytes.data() + reader.at, n);
  reader.at += n;
  return static_cast<int>(n);
}

// A GIF of one image of `width` x rows, its data coded by giflib or, when
// `data` is given, copied from it.
std::vector<std::uint8_t> OneImage(int code_size, int width, std::vector<std::uint8_t> pixels,
                                   const std::vector<std::uint8_t>* data) {
  std::vector<std::uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, Append, &error);
  FUZZ_CHECK(gif != nullptr);
  ColorMapObject* map = GifMakeMapObject(1 << code_size, nullptr);
  const int height = static_cast<int>(pixels.size()) / width;
  FUZZ_CHECK(EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK);
  FUZZ_CHECK(EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK);
  if (data == nullptr) {
    FUZZ_CHECK(EGifPutLine(gif, pixels.data(), static_cast<int>(pixels.size())) == GIF_OK);
  } else {
    for (std::size_t at = 0; at < data->size(); at += std::size_t{(*data)[at]} + 1) {
      FUZZ_CHECK(EGifPutCodeNext(gif, &(*data)[at]) == GIF_OK);
    }
    FUZZ_CHECK(EGifPutCodeNext(gif, nullptr) == GIF_OK);
  }
  FUZZ_CHECK(EGifCloseFile(gif, nullptr) == GIF_OK);
  GifFreeMapObject(map);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const int code_size = input.ConsumeIntegralInRange(2, 8);
  const int width = input.ConsumeIntegralInRange(1, 320);
  // Pixels drawn from a few indices, so that strings repeat and the code
  // table fills up, or from all of them.
  const int colours = 1 << input.ConsumeIntegralInRange(1, code_size);
  std::vector<std::uint8_t> pixels = input.ConsumeRemainingBytes<std::uint8_t>();
  pixels.resize(std::max<std::size_t>(1, pixels.size() / static_cast<std::size_t>(width)) *
                static_cast<std::size_t>(width));
  for (auto& pixel : pixels) pixel = static_cast<std::uint8_t>(pixel % colours);

  std::vector<std::uint8_t> ours;
  intro::GifLzwCoder coder;
  coder.Code(code_size, pixels.data(), pixels.size(), ours);
  const std::vector<std::uint8_t> theirs = OneImage(code_size, width, pixels, nullptr);
  FUZZ_CHECK(OneImage(code_size, width, pixels, &ours) == theirs);

  Reader reader{theirs};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, Read, &error);
  FUZZ_CHECK(gif != nullptr && DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1);
  FUZZ_CHECK(std::equal(pixels.begin(), pixels.end(), gif->SavedImages[0].RasterBits));
  DGifCloseFile(gif, nullptr);
  return 0;
}
