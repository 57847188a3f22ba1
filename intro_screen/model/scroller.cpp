// The scroller and its text, taken from the appended block.
#include "model/scroller.h"

#include <algorithm>
#include <cstring>

namespace intro {

// Runs a looping text through an off-screen strip, one pixel column at a time. The text is loaded
// first and ResetStrip sets the start; each frame then shows the strip, shifts it left, draws the
// column at ScrollPos on the right edge and advances. ScrollPos counts pixel columns from 1, eight
// to a character.
void SetScrollText(Scroller& scroller, unsigned n, std::span<const std::uint8_t> text) {
  scroller.ScrollTextLen = static_cast<std::uint16_t>(std::min<unsigned>(n, kScrollTextMax));
  const std::size_t loaded = std::min<std::size_t>(text.size(), kScrollTextMax);
  std::copy_n(text.begin(), loaded, scroller.ScrollText.items.begin());
}

void LoadScrollText(Scroller& scroller, std::span<const std::uint8_t> block) {
  if (block.size() < 2) return;
  SetScrollText(scroller, block[0] | static_cast<unsigned>(block[1]) << 8, block.subspan(2));
}

void ResetStrip(Scroller& scroller) {
  scroller.ScrollPos = 1;
  scroller.ScrollStrip->fill(kScrollPaper);
}

void ShowStrip(Vga& vga, const Scroller& scroller) {
  std::memcpy(vga.video_memory() + kStripTopRow * kScreenWidth, scroller.ScrollStrip->data(), kStripBytes);
}

void ShiftStrip(Scroller& scroller) {
  std::uint8_t* row = scroller.ScrollStrip->data();
  for (int r = 0; r < kStripRows; ++r, row += kScreenWidth) {
    // Source and destination overlap, hence memmove; the last pixel keeps its old value until
    // DrawScrollColumn overwrites it.
    std::memmove(row, row + 1, kScreenWidth - 1);
  }
}

void DrawScrollColumn(Scroller& scroller, const GlyphTable& glyphs, std::uint16_t pos) {
  // Position 8 is the last column of character 1, position 9 the first of character 2.
  const int i = (pos - 1) / 8 + 1;
  const int k = (pos - 1) % 8;
  const std::uint8_t code = scroller.ScrollText[i];
  std::uint8_t* column = scroller.ScrollStrip->data() + (kScreenWidth - 1);
  for (int r = 0; r < 8; ++r) {
    const bool ink = glyphs[code * 8u + static_cast<unsigned>(r)] & (0x80 >> k);
    const std::uint8_t colour = ink ? kScrollInk : kScrollPaper;
    // Each glyph row is drawn twice to fill the 16 strip rows.
    column[(2 * r) * kScreenWidth] = colour;
    column[(2 * r + 1) * kScreenWidth] = colour;
  }
}

void AdvanceScrollPos(Scroller& scroller) {
  const int next = scroller.ScrollPos + 1;
  // At most 8 * 5000 = 40000, which fits 16 bits; a zero length keeps the position at 1.
  scroller.ScrollPos = static_cast<std::uint16_t>(next > 8 * scroller.ScrollTextLen ? 1 : next);
}

}  // namespace intro
