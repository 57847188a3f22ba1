// The intro's still texts: the glyph table, the small (8x8) and large
// (32x32, each glyph pixel a 4x4 block) characters, the slogan and the title.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "model/vga.h"

namespace intro {

// 256 glyphs of 8 bytes: byte r (0 = top row) of glyph n is byte n * 8 + r;
// bit 7 is the leftmost pixel, a set bit is ink.
using GlyphTable = std::array<std::uint8_t, 2048>;

inline constexpr std::string_view TitleText = "HARBOR BBS";
inline constexpr std::string_view SloganText = "      For worldwide communication      ";

// A background of 255 leaves the pixels under a glyph's clear bits as they are.
inline constexpr std::uint8_t kKeepBackground = 255;

inline constexpr std::uint8_t kSloganInk = 195;
inline constexpr std::uint8_t kTitleBase = 210;  // ink of pixel row p is 210 + p
inline constexpr int kSloganY = 100;
inline constexpr int kTitleY = 25;

// Fills the table with the PC's 8x8 shapes: the BIOS ROM's for codes
// 0-127, code page 437's for 128-255.
void LoadRomFont(GlyphTable& glyphs);

void DrawSmallChar(Vga& vga, const GlyphTable& glyphs, int x, int y, std::uint8_t ink,
                   std::uint8_t background, std::uint8_t code);
void DrawLargeChar(Vga& vga, const GlyphTable& glyphs, int x, int y, std::uint8_t base,
                   std::uint8_t background, std::uint8_t code);
void DrawSmallText(Vga& vga, const GlyphTable& glyphs, int x, int y, std::uint8_t ink,
                   std::uint8_t background, std::string_view text);
void DrawLargeText(Vga& vga, const GlyphTable& glyphs, int x, int y, std::uint8_t base,
                   std::uint8_t background, std::string_view text);

// Centred: the slogan at row 100 in white, the title at row 25 in the ramp.
void DrawSlogan(Vga& vga, const GlyphTable& glyphs);
void DrawTitle(Vga& vga, const GlyphTable& glyphs);

}  // namespace intro
