// The intro's frames as text cells: the nearest text colours, the still
// picture's title, slogan and band in their places, the scroller's line
// against the model's strip, and the rule for cells of two bright halves.
#include "ansi/ansi_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ansi_support.h"
#include "model/scroller.h"
#include "model/title_text.h"

namespace intro {
namespace {

using testing::AnsiFrames;
using testing::kBoardText;

Rgb8 Expanded(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return {ExpandComponent(r), ExpandComponent(g), ExpandComponent(b)};
}

TEST(TextColoursTest, EachTextColourIsItsOwnNearestAndTheIntrosColoursGoWhereTheyLookNearest) {
  for (TextColour c = 0; c < kTextColourCount; ++c) EXPECT_EQ(NearestTextColour(kTextColourRgb[c]), c);
  struct Case {
    const char* name;
    Rgb8 colour;
    TextColour any, dark;
  };
  const Case cases[] = {
      // Plain RGB distance would take the title's orange for light red and
      // the green bar for dark green.
      {"title's orange (63, 28, 3)", Expanded(63, 28, 3), 6, 6},
      {"green bar's middle (3, 63, 3)", Expanded(3, 63, 3), 10, 2},
      {"title's top (63, 0, 3)", Expanded(63, 0, 3), 4, 4},
      {"title's bottom (63, 60, 3)", Expanded(63, 60, 3), 14, 2},
      {"blue bar's middle (3, 3, 63)", Expanded(3, 3, 63), 1, 1},
      {"band white", Expanded(63, 63, 63), 15, 7},
      {"black", Expanded(0, 0, 0), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NearestTextColour(c.colour), c.any);
    EXPECT_EQ(NearestTextColour(c.colour, kDarkColourCount), c.dark);
  }
}

// The colours a cell shows in its upper and lower half.
using HalfColours = std::pair<int, int>;
HalfColours Halves(const TextCell& cell) {
  switch (cell.glyph) {
    case kSpace: return {cell.bg, cell.bg};
    case kFullBlock: return {cell.fg, cell.fg};
    case kUpperHalfBlock: return {cell.fg, cell.bg};
    case kLowerHalfBlock: return {cell.bg, cell.fg};
    default: break;
  }
  ADD_FAILURE() << "not a picture cell: " << int{cell.glyph};
  return {-1, -1};
}

TEST(AnsiPictureTest, TheStillPictureShowsTheTitleTheSloganAsTextAndTheBand) {
  const TextScreen screen = AnsiFrames(kBoardText, 0, Backgrounds::kEight)[0];
  const auto at = [&](int col, int row) { return screen[CellIndex(col, row)]; };
  // Above the title and between title and slogan: black.
  for (const int row : {0, 1, 2, 7, 11}) {
    for (int col = 0; col < kTextCols; ++col) EXPECT_EQ(Halves(at(col, row)), std::make_pair(0, 0)) << col;
  }
  // The title: one cell a glyph pixel across, glyph rows 0-7 on text rows
  // 3-6.  "H" row 0 is CCh: columns 0, 1, 4, 5 in the ramp's red.
  EXPECT_EQ(Halves(at(0, 3)), std::make_pair(4, 4));
  EXPECT_EQ(Halves(at(2, 3)), std::make_pair(0, 0));
  EXPECT_EQ(Halves(at(4, 3)), std::make_pair(4, 4));
  // Lower down the ramp turns brown, then yellow (row 6: glyph row 6 at
  // pixel row 51, entry 236).
  EXPECT_EQ(Halves(at(0, 5)).first, 6);
  EXPECT_EQ(Halves(at(0, 6)), std::make_pair(14, 0));
  // The slogan as characters, centred, white on the black behind it; its
  // blanks are picture.
  const std::string_view slogan = SloganText;
  const int left = (kTextCols - static_cast<int>(slogan.size())) / 2;
  for (std::size_t i = 0; i < slogan.size(); ++i) {
    const TextCell cell = at(left + static_cast<int>(i), kSloganTextRow);
    if (slogan[i] == ' ') {
      EXPECT_EQ(Halves(cell), std::make_pair(0, 0)) << i;
    } else {
      EXPECT_EQ(cell, (TextCell{static_cast<std::uint8_t>(slogan[i]), kTextWhite, kTextBlack})) << i;
    }
  }
  for (const int row : {kSloganTextRow - 1, kSloganTextRow + 1}) {
    for (int col = 0; col < kTextCols; ++col) EXPECT_EQ(Halves(at(col, row)), std::make_pair(0, 0)) << col;
  }
  // The band: red (rows 157-158) in the lower half of row 19, dark red and
  // white below, the scroller's line of blank paper, red again at the foot.
  for (int col = 0; col < kTextCols; ++col) {
    EXPECT_EQ(Halves(at(col, 19)), std::make_pair(0, 4));
    EXPECT_EQ(Halves(at(col, 20)), std::make_pair(15, 15));
    EXPECT_EQ(at(col, kScrollTextRow), (TextCell{kSpace, kTextBlack, kTextLightGrey}));
    EXPECT_EQ(Halves(at(col, 22)), std::make_pair(15, 15));
    EXPECT_EQ(Halves(at(col, 23)), std::make_pair(4, 0)) << "rows 184-186 red, 187 on black";
  }
  EXPECT_EQ(screen[kLastCell], kClearedCell);
}

TEST(AnsiPictureTest, TheScrollLineMovesACellEveryEightFramesWithTheStripsHeadCharacter) {
  constexpr int kLast = 420;
  const std::vector<TextScreen> screens = AnsiFrames(kBoardText, kLast, Backgrounds::kSixteen);
  GlyphTable glyphs{};
  LoadRomFont(glyphs);
  testing::NullDisplay display;
  Vga vga(display);
  auto state = std::make_unique<IntroState>();
  testing::PutScrollText(state->Scroll, kBoardText);
  SetUpPicture(vga, *state);
  const auto line = [&](int k, int col) {
    return screens[static_cast<std::size_t>(k)][CellIndex(col, kScrollTextRow)];
  };
  for (int k = 1; k <= kLast; ++k) {
    RunFrame(vga, *state);
    SCOPED_TRACE("frame " + std::to_string(k));
    if (k < 2) {
      EXPECT_EQ(line(k, 79).glyph, kSpace) << "no column of text shown yet";
      continue;
    }
    // The strip's rightmost column is glyph column (k - 2) mod 8 of the
    // character at the line's head.
    const std::uint8_t head = line(k, 79).glyph;
    EXPECT_EQ(head, static_cast<std::uint8_t>(
                        kBoardText[static_cast<std::size_t>((k - 2) / 8) % kBoardText.size()]));
    const int glyph_column = (k - 2) % 8;
    for (int r = 0; r < 8; ++r) {
      const bool ink =
          (glyphs[static_cast<std::size_t>(head) * 8 + static_cast<std::size_t>(r)] >> (7 - glyph_column) &
           1) != 0;
      EXPECT_EQ(testing::Pixel(vga.frame(), 319, kStripTopRow + 2 * r), ink ? kScrollInk : kScrollPaper) << r;
    }
    if (k + 8 <= kLast) {
      for (int col = 1; col < kTextCols; ++col) EXPECT_EQ(line(k + 8, col - 1), line(k, col)) << col;
    }
  }
  // Ink on paper: black on bright white with 16 backgrounds.
  EXPECT_EQ(line(kLast, 79).fg, kTextBlack);
  EXPECT_EQ(line(kLast, 79).bg, kTextWhite);
}

TEST(AnsiPictureTest, ControlCharactersOfTheTextShowAsBlanksAndAnEmptyTextLeavesTheLineBlank) {
  const std::string text = std::string("A\x1b\r\x7F") + "\xB0";
  const std::vector<TextScreen> screens = AnsiFrames(text, 2 + 8 * 5, Backgrounds::kEight);
  const TextScreen& last = screens.back();
  const std::uint8_t want[] = {'A', kSpace, kSpace, kSpace, 0xB0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(last[CellIndex(74 + i, kScrollTextRow)].glyph, want[i]) << i;
  for (const TextScreen& screen : AnsiFrames("", 40, Backgrounds::kEight)) {
    for (int col = 0; col < kTextCols; ++col) EXPECT_EQ(screen[CellIndex(col, kScrollTextRow)].glyph, kSpace);
  }
}

TEST(AnsiPictureTest, WithoutIceNoBackgroundIsBrightAndTwoBrightHalvesLoseTheLesserOne) {
  for (const TextScreen& screen : AnsiFrames(kBoardText, 200, Backgrounds::kEight)) {
    for (const TextCell& cell : screen) {
      if (ShowsBackground(cell)) {
        ASSERT_LT(cell.bg, kDarkColourCount);
      }
    }
  }
  // White over yellow: white's nearest dark colour (light grey) is nearer
  // to it than yellow's (green) to yellow, so the white half gives way.
  testing::NullDisplay display;
  Vga vga(display);
  vga.SetDacEntry(1, 63, 63, 63);
  vga.SetDacEntry(2, 63, 63, 21);
  for (int y = 0; y < kScreenHeight; ++y) vga.FillRow(y, y % 8 < 4 ? 1 : 2);
  AnsiPicture picture(Backgrounds::kEight);
  TextScreen screen{};
  picture.Compose(0, vga.frame(), vga.palette(), screen);
  EXPECT_EQ(screen[CellIndex(0, 0)], (TextCell{kLowerHalfBlock, 14, kTextLightGrey}));
  AnsiPicture ice(Backgrounds::kSixteen);
  ice.Compose(0, vga.frame(), vga.palette(), screen);
  EXPECT_EQ(screen[CellIndex(0, 0)], (TextCell{kUpperHalfBlock, kTextWhite, 14}));
}

}  // namespace
}  // namespace intro
