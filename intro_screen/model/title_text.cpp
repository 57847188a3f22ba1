// Glyphs and the still texts, drawn pixel by pixel through PutPixel.
#include "model/title_text.h"

#include "model/font_data.h"

namespace intro {

// Draws text from 8x8 glyph bitmaps straight into the frame buffer, at normal size or enlarged
// four times. The glyph table has to be loaded before the slogan or title is drawn. Both leave the
// pixels between their strokes untouched, so the background entries there still change colour as
// the bars pass.
void LoadRomFont(GlyphTable& glyphs) { glyphs = kPcFont8x8; }

void DrawSmallChar(Vga& vga, const GlyphTable& glyphs, int x, int y, std::uint8_t ink,
                   std::uint8_t background, std::uint8_t code) {
  for (int r = 0; r < 8; ++r) {
    const std::uint8_t bits = glyphs[code * 8u + static_cast<unsigned>(r)];
    for (int q = 0; q < 8; ++q) {
      if (bits & (0x80 >> q)) {
        vga.PutPixel(x + q, y + r, ink);
      } else if (background != kKeepBackground) {
        vga.PutPixel(x + q, y + r, background);
      }
    }
  }
}

void DrawLargeChar(Vga& vga, const GlyphTable& glyphs, int x, int y, std::uint8_t base,
                   std::uint8_t background, std::uint8_t code) {
  for (int p = 0; p < 32; ++p) {
    // Four pixel rows share one glyph byte, and below four pixel columns share one bit.
    const std::uint8_t bits = glyphs[code * 8u + static_cast<unsigned>(p / 4)];
    for (int q = 0; q < 32; ++q) {
      if (bits & (0x80 >> (q / 4))) {
        // The colour follows the pixel row, not the glyph row, so the title's base of 210 runs
        // through entries 210 to 241, the ramp SetStillPalette loads.
        vga.PutPixel(x + q, y + p, static_cast<std::uint8_t>(base + p));
      } else if (background != kKeepBackground) {
        vga.PutPixel(x + q, y + p, background);
      }
    }
  }
}

void DrawSmallText(Vga& vga, const GlyphTable& glyphs, int x, int y, std::uint8_t ink,
                   std::uint8_t background, std::string_view text) {
  for (char c : text) {
    // The cast keeps codes above 127 from becoming negative table indices where char is signed.
    DrawSmallChar(vga, glyphs, x, y, ink, background, static_cast<std::uint8_t>(c));
    x += 8;
  }
}

void DrawLargeText(Vga& vga, const GlyphTable& glyphs, int x, int y, std::uint8_t base,
                   std::uint8_t background, std::string_view text) {
  for (char c : text) {
    DrawLargeChar(vga, glyphs, x, y, base, background, static_cast<std::uint8_t>(c));
    x += 32;
  }
}

void DrawSlogan(Vga& vga, const GlyphTable& glyphs) {
  // 39 characters take 312 pixels, so x is 4.
  const int x = (kScreenWidth - 8 * static_cast<int>(SloganText.size())) / 2;
  DrawSmallText(vga, glyphs, x, kSloganY, kSloganInk, kKeepBackground, SloganText);
}

void DrawTitle(Vga& vga, const GlyphTable& glyphs) {
  // Ten characters fill all 320 pixels, so x is 0; a longer title would make it negative, and
  // PutPixel does not clip.
  const int x = (kScreenWidth - 32 * static_cast<int>(TitleText.size())) / 2;
  DrawLargeText(vga, glyphs, x, kTitleY, kTitleBase, kKeepBackground, TitleText);
}

}  // namespace intro
