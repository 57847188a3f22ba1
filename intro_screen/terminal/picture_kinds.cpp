// The table of picture kinds.
#include "terminal/picture_kinds.h"

#include <algorithm>

#include "terminal/kitty_picture.h"
#include "terminal/pixel_picture.h"
#include "terminal/sixel_picture.h"
#include "terminal/terminal_picture.h"

namespace intro {
namespace {

// An encoder of a picture drawn in pixels, placed by the cell size.
template <typename Encoder>
std::unique_ptr<PictureEncoder> MakeInPixels(const PictureTarget& target) {
  // The encoder is built even when FitPixelPicture finds no room and returns an empty fit of width
  // 0. TerminalDisplay::Refit then sees that place().fits() is false and writes a message instead
  // of a picture.
  return std::make_unique<Encoder>(
      FitPixelPicture(target.term_cols, target.term_rows, target.cell_width, target.cell_height));
}

// The order of the rows is the order of the help, while `preference` decides which kind wins:
// kitty (1) before sixel (2) before cells (3). The cells row has a null `drawn`, so it passes
// without any answers and leaves ChoosePictureKind something to fall back on.
constexpr PictureKind kKinds[] = {
    {.word = "sixel",
     .help = "as sixel images, pixel for pixel",
     .preference = 2,
     .drawn = [](const PixelCaps& answers) { return answers.sixel; },
     .not_drawn = "the terminal does not draw sixel images (its device attributes lack 4)",
     .not_in_multiplexer = {},
     .in_pixels = true,
     .make = MakeInPixels<SixelEncoder>},
    {.word = "kitty",
     .help = "in the kitty graphics protocol",
     .preference = 1,
     .drawn = [](const PixelCaps& answers) { return answers.kitty; },
     .not_drawn = "the terminal does not answer the kitty graphics protocol's query",
     .not_in_multiplexer = "a terminal multiplexer (tmux, screen) does not pass kitty graphics on",
     .in_pixels = true,
     .make = MakeInPixels<KittyEncoder>},
    {.word = "cells",
     .help = "in half-block character cells",
     .preference = 3,
     .drawn = nullptr,
     .not_drawn = {},
     .not_in_multiplexer = {},
     .in_pixels = false,
     .make = [](const PictureTarget& target) -> std::unique_ptr<PictureEncoder> {
       // The cell size in pixels is not used here, so this kind also works when the target's cell
       // size is 0x0.
       return std::make_unique<HalfBlockEncoder>(target.caps, FitPicture(target.term_cols, target.term_rows));
     }},
};

}  // namespace

// The table is static, so pointers to its rows, such as the one TerminalDisplay keeps, stay valid
// as long as the program runs.
std::span<const PictureKind> PictureKinds() { return kKinds; }

const PictureKind* FindPictureKind(std::string_view word) {
  const auto found = std::find_if(std::begin(kKinds), std::end(kKinds),
                                  [&](const PictureKind& kind) { return kind.word == word; });
  // The comparison is exact and case-sensitive: "Sixel" finds nothing and gives null.
  return found == std::end(kKinds) ? nullptr : &*found;
}

}  // namespace intro
