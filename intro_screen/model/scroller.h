// The scroller: the text of the block appended to the program file, drawn
// column by column into an off-screen strip of 16 rows that is copied to
// screen rows 165-180 once per frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "model/one_based.h"
#include "model/title_text.h"
#include "model/vga.h"

namespace intro {

inline constexpr int kScrollTextMax = 5000;
inline constexpr int kStripRows = 16;
inline constexpr std::size_t kStripBytes = kStripRows * kScreenWidth;  // 5120
inline constexpr int kStripTopRow = 165;
inline constexpr std::uint8_t kScrollInk = 181;
inline constexpr std::uint8_t kScrollPaper = 194;

using ScrollTextTable = OneBased<std::uint8_t, kScrollTextMax>;
using StripBlock = std::array<std::uint8_t, kStripBytes>;

struct Scroller {
  // Both start at zero; only a successful read of the block sets them.
  std::uint16_t ScrollTextLen = 0;
  ScrollTextTable ScrollText{};
  std::uint16_t ScrollPos = 1;
  // The strip, laid out like screen rows: the one block the intro obtains,
  // here and nowhere else, with the scroller and kept for its life.
  std::unique_ptr<StripBlock> ScrollStrip = std::make_unique<StripBlock>();
};

// The text as a read of the appended block sets it: ScrollTextLen = n (a
// count above 5000 taken as 5000) and ScrollText from index 1 on with up to
// 5000 bytes of `text`, as many as it holds; the rest keeps its value.
void SetScrollText(Scroller& scroller, unsigned n, std::span<const std::uint8_t> text);

// Takes the text from the appended block as the program file holds it
// behind its image (the program has read and checked it): the 16-bit
// little-endian count, then up to 5000 bytes, as many as the block holds.
// No error is reported: a block without its whole count sets nothing.
void LoadScrollText(Scroller& scroller, std::span<const std::uint8_t> block);

// ScrollPos = 1 and the whole strip paper white.
void ResetStrip(Scroller& scroller);

void ShowStrip(Vga& vga, const Scroller& scroller);
void ShiftStrip(Scroller& scroller);
void DrawScrollColumn(Scroller& scroller, const GlyphTable& glyphs, std::uint16_t pos);
void AdvanceScrollPos(Scroller& scroller);

}  // namespace intro
