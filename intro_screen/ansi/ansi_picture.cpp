// The intro's frames as text cells: the picture in half blocks, the slogan
// and the scroller as text.
#include "ansi/ansi_picture.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "model/title_text.h"

namespace intro {
namespace {

constexpr int kSloganRows = 8;
constexpr int kTitleRamp = 32;  // the title's ink entries, one a pixel row

// The palette entry a half shows once the letters' ink is taken out: the
// slogan's rows show their own background row there, the strip its paper.
std::uint8_t WithoutInk(std::uint8_t entry, int y) {
  if (entry == kSloganInk && y >= kSloganY && y < kSloganY + kSloganRows) return BackgroundEntry(y);
  if (entry == kScrollInk && y >= kStripTopRow && y < kStripTopRow + kStripRows) return kScrollPaper;
  return entry;
}

// A byte of the scroll text as the character that shows it.
std::uint8_t Shown(std::uint8_t code) { return code < 0x20 || code == 0x7F ? kSpace : code; }

// A half's text colour and its dark form, from its palette entry.
struct Half {
  TextColour any, dark;
  std::uint8_t entry;
};

// The half of palette entry `entry` in front of a bar of text colour
// `bar`: its nearest colours, but where one of the title's letters would
// take the bar's own colour, the next nearest, so that the letters stay in
// sight.
Half HalfAt(const TextColourMap& colours, std::uint8_t entry, TextColour bar) {
  Half half{colours.any(entry), colours.dark(entry), entry};
  if (entry >= kTitleBase && entry < kTitleBase + kTitleRamp) {
    if (half.any == bar) half.any = colours.next_any(entry);
    if (half.dark == bar) half.dark = colours.next_dark(entry);
  }
  return half;
}

// The cell of two halves, in the backgrounds the picture may use.
TextCell PictureCell(const TextColourMap& colours, Backgrounds backgrounds, const Half& upper_half,
                     const Half& lower_half) {
  const TextColour upper = upper_half.any, lower = lower_half.any;
  const bool any_background = backgrounds == Backgrounds::kSixteen;
  const auto is_background = [&](TextColour c) { return any_background || c < kDarkColourCount; };
  if (upper == lower) {
    if (is_background(upper)) return {kSpace, upper, upper};
    return {kFullBlock, upper, kTextBlack};
  }
  if (is_background(lower)) return {kUpperHalfBlock, upper, lower};
  if (is_background(upper)) return {kLowerHalfBlock, lower, upper};
  // Both bright: one half takes the dark colour nearest its own, the one
  // that loses less by it.
  if (colours.Distance2(lower_half.entry, lower_half.dark) <=
      colours.Distance2(upper_half.entry, upper_half.dark)) {
    return {kUpperHalfBlock, upper, lower_half.dark};
  }
  return {kLowerHalfBlock, lower, upper_half.dark};
}

}  // namespace

AnsiPicture::AnsiPicture(Backgrounds backgrounds)
    : backgrounds_(backgrounds), sampler_(kTextCols, kTextRows) {
  for (std::size_t i = 0; i < identity_.size(); ++i) identity_[i] = static_cast<CellColour>(i);
}

void AnsiPicture::LoadText(std::span<const std::uint8_t> text_block) {
  LoadScrollText(scroller_, text_block);
}

void AnsiPicture::Compose(long k, const FrameBuffer& frame, const Palette& palette, TextScreen& screen) {
  colours_.Update(palette);
  sampler_.Sample(frame, identity_, entries_);
  for (int row = 0; row < kTextRows; ++row) {
    const int upper_y = PictureSampler::SourceRow(2 * row, kTextRows);
    const int lower_y = PictureSampler::SourceRow(2 * row + 1, kTextRows);
    const TextColour upper_bar = colours_.any(BackgroundEntry(upper_y));
    const TextColour lower_bar = colours_.any(BackgroundEntry(lower_y));
    for (int col = 0; col < kTextCols; ++col) {
      HalfBlockCell& cell = entries_[CellIndex(col, row)];
      cell.top = WithoutInk(static_cast<std::uint8_t>(cell.top), upper_y);
      cell.bottom = WithoutInk(static_cast<std::uint8_t>(cell.bottom), lower_y);
      screen[CellIndex(col, row)] = PictureCell(
          colours_, backgrounds_, HalfAt(colours_, static_cast<std::uint8_t>(cell.top), upper_bar),
          HalfAt(colours_, static_cast<std::uint8_t>(cell.bottom), lower_bar));
    }
  }
  DrawSlogan(entries_, screen);
  DrawScrollLine(k, screen);
  screen[kLastCell] = kClearedCell;
}

void AnsiPicture::DrawSlogan(const std::vector<HalfBlockCell>& entries, TextScreen& screen) const {
  const std::string_view slogan = SloganText;
  const int left = (kTextCols - static_cast<int>(slogan.size())) / 2;
  const TextColour ink = colours_.any(kSloganInk);
  for (std::size_t i = 0; i < slogan.size(); ++i) {
    if (slogan[i] == ' ') continue;
    const std::size_t at = CellIndex(left + static_cast<int>(i), kSloganTextRow);
    const auto behind = static_cast<std::uint8_t>(entries[at].bottom);
    const TextColour bg =
        backgrounds_ == Backgrounds::kSixteen ? colours_.any(behind) : colours_.dark(behind);
    screen[at] = {static_cast<std::uint8_t>(slogan[i]), ink, bg};
  }
}

void AnsiPicture::DrawScrollLine(long k, TextScreen& screen) const {
  const TextColour ink = colours_.any(kScrollInk);
  const TextColour paper =
      backgrounds_ == Backgrounds::kSixteen ? colours_.any(kScrollPaper) : colours_.dark(kScrollPaper);
  const long n = scroller_.ScrollTextLen;
  // The glyph columns the strip shows, and the characters they began.
  const long shown_columns = std::max(0L, k - 1);
  const long entered = (shown_columns + kFramesPerScrollCell - 1) / kFramesPerScrollCell;
  for (int col = 0; col < kTextCols; ++col) {
    const long character = entered - kTextCols + col;  // the head at the last column
    std::uint8_t glyph = kSpace;
    if (n > 0 && character >= 0) glyph = Shown(scroller_.ScrollText[static_cast<int>(character % n) + 1]);
    screen[CellIndex(col, kScrollTextRow)] = {glyph, ink, paper};
  }
}

int StillFrameFor(std::span<const std::uint8_t> text_block) {
  const auto scroller = std::make_unique<Scroller>();
  LoadScrollText(*scroller, text_block);
  for (int i = 0; i < scroller->ScrollTextLen; ++i) {
    if (Shown(scroller->ScrollText[i + 1]) == kSpace) continue;
    // Character i stands in the first column once i + kTextCols
    // characters have entered, the first column of the last of them shown
    // by frame (i + kTextCols - 1) * 8 + 2 (DrawScrollLine).
    return (i + kTextCols - 1) * kFramesPerScrollCell + 2;
  }
  return 0;
}

IntegrityCheck HandingTextTo(IntegrityCheck check, AnsiPicture& picture) {
  return [check = std::move(check), &picture] {
    CheckedProgram program = check();
    if (program.problem.empty()) picture.LoadText(program.text_block);
    return program;
  };
}

}  // namespace intro
