// The intro's reading of a terminal's replies and what it makes of them,
// on any bytes and any window size: the replies are taken out of the input
// and everything else is kept, in order, whether the bytes come at once or
// in two parts; the numbers stay within their most; a picture drawn in
// pixels is chosen only with a believable cell size; whatever the sizes,
// the picture stays within its limits and inside the terminal, and the
// chosen kind's encoder draws a frame of it.
//
// Input: 8 bytes of window size (columns, rows, x and y pixels, 16 bits
// each, little-endian), 1 byte of choices (the kind asked for, inside a
// multiplexer or not), 1 byte where the replies are cut in two, then the
// bytes the terminal sends.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "terminal/picture_kinds.h"
#include "terminal/picture_negotiation.h"
#include "terminal/pixel_picture.h"
#include "terminal/terminal_picture.h"
#include "terminal/terminal_query.h"

namespace {

unsigned short Word(const std::uint8_t* data) {
  return static_cast<unsigned short>(data[0] | (data[1] << 8));
}

bool InRange(int value) { return value >= 0 && value <= intro::kMostReplyNumber; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace intro;
  if (size < 10) return 0;
  const winsize window{.ws_row = Word(data + 2),
                       .ws_col = Word(data),
                       .ws_xpixel = Word(data + 4),
                       .ws_ypixel = Word(data + 6)};
  const std::uint8_t choices = data[8];
  const std::vector<unsigned char> sent(data + 10, data + size);
  const std::size_t cut = std::min<std::size_t>(data[9], sent.size());

  // At once, and in two parts.
  std::vector<unsigned char> whole = sent;
  PixelCaps caps;
  StripReplies(whole, caps);
  FUZZ_CHECK(whole.size() <= sent.size());
  std::vector<unsigned char> parts(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(cut));
  PixelCaps caps_in_parts;
  const std::size_t settled = StripReplies(parts, caps_in_parts);
  FUZZ_CHECK(settled <= parts.size());
  parts.insert(parts.end(), sent.begin() + static_cast<std::ptrdiff_t>(cut), sent.end());
  StripReplies(parts, caps_in_parts, settled);
  FUZZ_CHECK(parts == whole);
  FUZZ_CHECK(caps_in_parts == caps);
  // What is kept is the input less some of its bytes, in order.
  std::size_t at = 0;
  for (unsigned char byte : whole) {
    while (at < sent.size() && sent[at] != byte) ++at;
    FUZZ_CHECK(at < sent.size());
    ++at;
  }
  FUZZ_CHECK(InRange(caps.cell_width) && InRange(caps.cell_height));
  FUZZ_CHECK(InRange(caps.window_width) && InRange(caps.window_height));

  // The choice, and the picture for this window.
  caps.through_multiplexer = (choices & 0x80) != 0;
  caps = WithCellSize(caps, window.ws_col > 0 && window.ws_row > 0 ? std::optional(window) : std::nullopt);
  const std::span<const PictureKind> kinds = PictureKinds();
  const std::size_t pick = (choices & 0x7F) % (kinds.size() + 1);
  const PictureRequest request{pick == kinds.size() ? nullptr : &kinds[pick]};
  std::string reason;
  const PictureKind* kind = ChoosePictureKind(request, caps, reason);
  FUZZ_CHECK(kind != nullptr || (request.kind != nullptr && !reason.empty()));
  if (kind == nullptr) return 0;
  if (kind->in_pixels) {
    FUZZ_CHECK(caps.cell_width >= 1 && caps.cell_width <= kMostCellPixels);
    FUZZ_CHECK(caps.cell_height >= 1 && caps.cell_height <= kMostCellPixels);
  }
  const PictureTarget target{{ColourMode::kTrueColour, RepeatMode::kAny},
                             window.ws_col,
                             window.ws_row,
                             caps.cell_width,
                             caps.cell_height};
  std::unique_ptr<PictureEncoder> encoder = kind->make(target);
  const PicturePlace place = encoder->place();
  if (!place.fits()) return 0;
  FUZZ_CHECK(place.left >= 0 && place.top >= 0);
  if (kind->in_pixels) {
    FUZZ_CHECK(place.width <= kMostPixelWidth && place.height <= kMostPixelWidth * 3 / 4);
    const std::int64_t cols = (place.width + caps.cell_width - 1) / caps.cell_width;
    const std::int64_t rows = (place.height + caps.cell_height - 1) / caps.cell_height;
    FUZZ_CHECK(place.left + cols <= window.ws_col && place.top + rows < window.ws_row);
  } else {
    FUZZ_CHECK(place.width <= kMostPictureCols);
    FUZZ_CHECK(place.left + place.width <= window.ws_col && place.top + place.height <= window.ws_row);
  }
  // Kitty's compression of its largest picture takes long: the others
  // draw a frame.
  if (kind->word != "kitty") {
    FrameBuffer frame{};
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i % 7);
    Palette palette{};
    palette[1] = {63, 0, 0};
    std::string out;
    encoder->Encode(frame, palette, out);
    FUZZ_CHECK(!out.empty());
  }
  return 0;
}
