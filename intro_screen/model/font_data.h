// The 8x8 character shapes of the PC's code page 437 font, all 256 codes.
#pragma once

#include <array>
#include <cstdint>

namespace intro {

// Glyph n is bytes n * 8 ... n * 8 + 7, top row first, bit 7 the leftmost
// pixel.  Codes 0-127 are the shapes of the PC BIOS ROM table.
extern const std::array<std::uint8_t, 2048> kPcFont8x8;

}  // namespace intro
