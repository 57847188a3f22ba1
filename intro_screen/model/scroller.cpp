// The scroller and the reading of the appended text block.
#include "model/scroller.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace intro {

void LoadScrollText(Scroller& scroller, const std::string& path, std::uint64_t offset) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return;
  file.seekg(static_cast<std::streamoff>(offset));
  if (!file) return;
  char count[2];
  file.read(count, 2);
  if (file.gcount() != 2) return;
  const unsigned n =
      static_cast<unsigned char>(count[0]) | static_cast<unsigned>(static_cast<unsigned char>(count[1])) << 8;
  scroller.ScrollTextLen = static_cast<std::uint16_t>(std::min<unsigned>(n, kScrollTextMax));
  file.read(reinterpret_cast<char*>(scroller.ScrollText.items.data()), kScrollTextMax);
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
    std::memmove(row, row + 1, kScreenWidth - 1);
  }
}

void DrawScrollColumn(Scroller& scroller, const GlyphTable& glyphs, std::uint16_t pos) {
  const int i = (pos - 1) / 8 + 1;
  const int k = (pos - 1) % 8;
  const std::uint8_t code = scroller.ScrollText[i];
  std::uint8_t* column = scroller.ScrollStrip->data() + (kScreenWidth - 1);
  for (int r = 0; r < 8; ++r) {
    const bool ink = glyphs[code * 8u + static_cast<unsigned>(r)] & (0x80 >> k);
    const std::uint8_t colour = ink ? kScrollInk : kScrollPaper;
    column[(2 * r) * kScreenWidth] = colour;
    column[(2 * r + 1) * kScreenWidth] = colour;
  }
}

void AdvanceScrollPos(Scroller& scroller) {
  const int next = scroller.ScrollPos + 1;
  scroller.ScrollPos = static_cast<std::uint16_t>(next > 8 * scroller.ScrollTextLen ? 1 : next);
}

}  // namespace intro
