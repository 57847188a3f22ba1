// The scroller: the text taken from the appended block, and the text moving
// through the band frame by frame.
#include <gtest/gtest.h>

#include "intro_fixtures.h"
#include "model/intro.h"
#include "model/scroller.h"

namespace intro {
namespace {

using testing::Pixel;
using testing::RecordingDisplay;

// A block: the length word n, then `text_bytes` bytes of text.
std::vector<std::uint8_t> Block(std::uint16_t n, std::size_t text_bytes) {
  std::vector<std::uint8_t> block = {static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8)};
  for (std::size_t i = 0; i < text_bytes; ++i) block.push_back(static_cast<std::uint8_t>('a' + i % 26));
  return block;
}

TEST(LoadScrollTextTest, TakesCountAndUpTo5000Bytes) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> block;
    int expected_len;
    int bytes_set;  // text bytes taken; the rest stay zero
  };
  const Case cases[] = {
      {"empty text", Block(0, 0), 0, 0},
      {"one character", Block(1, 1), 1, 1},
      {"bytes behind N are loaded too", Block(3, 20), 3, 20},
      {"short block: only what is there", Block(10, 4), 10, 4},
      {"count above 5000 is clamped", Block(6000, 6000), 5000, 5000},
      {"a count byte missing", {1}, 0, 0},
      {"no block at all", {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scroller scroller;
    LoadScrollText(scroller, c.block);
    EXPECT_EQ(scroller.ScrollTextLen, c.expected_len);
    for (int i = 1; i <= kScrollTextMax; ++i) {
      const std::uint8_t expected =
          i <= c.bytes_set ? static_cast<std::uint8_t>('a' + (i - 1) % 26) : std::uint8_t{0};
      ASSERT_EQ(scroller.ScrollText[i], expected) << i;
    }
  }
}

// Runs the intro's set-up and `passes` frames on `text`.
RecordingDisplay RunFrames(const std::string& text, int passes) {
  RecordingDisplay display(passes);
  Vga vga(display);
  IntroState state;
  testing::PutScrollText(state.Scroll, text);
  SetUpPicture(vga, state);
  const std::uint8_t* strip = state.Scroll.ScrollStrip->data();
  do {
    RunFrame(vga, state);
    EXPECT_EQ(state.Scroll.ScrollStrip->data(), strip) << "the strip block stays the same";
    EXPECT_GE(state.Scroll.ScrollPos, 1);
    EXPECT_LE(state.Scroll.ScrollPos, std::max(1, 8 * static_cast<int>(text.size())));
  } while (!display.KeyWaiting());
  vga.SetVideoMode(kModeText);  // hands over the last frame
  return display;
}

// Whether screen column x of the strip rows shows ink anywhere.
bool InkInColumn(const FrameBuffer& frame, int x) {
  for (int y = 165; y <= 180; ++y) {
    if (Pixel(frame, x, y) == kScrollInk) return true;
  }
  return false;
}

TEST(ScrollerTest, FirstColumnEntersAtTheRightInFrameTwoAndLeavesAt321) {
  // Text of one full block: every column of it is ink.
  const RecordingDisplay display = RunFrames(std::string(1, '\xDB') + std::string(60, ' '), 322);
  ASSERT_EQ(display.shown.size(), 323u);
  // Frame 0: the still picture, the band's own rows; frame 1: the plain strip.
  EXPECT_EQ(Pixel(display.shown[0].frame, 0, 165), 195);
  for (int x = 0; x < kScreenWidth; ++x) EXPECT_EQ(Pixel(display.shown[1].frame, x, 170), kScrollPaper);
  EXPECT_FALSE(InkInColumn(display.shown[1].frame, 319));
  EXPECT_TRUE(InkInColumn(display.shown[2].frame, 319));
  EXPECT_FALSE(InkInColumn(display.shown[2].frame, 318));
  // The block's 8 columns then move left one pixel per frame.
  EXPECT_TRUE(InkInColumn(display.shown[9].frame, 312));
  EXPECT_FALSE(InkInColumn(display.shown[9].frame, 311));
  EXPECT_FALSE(InkInColumn(display.shown[320].frame, 0));
  EXPECT_TRUE(InkInColumn(display.shown[321].frame, 0));
  EXPECT_TRUE(InkInColumn(display.shown[321].frame, 7));
  EXPECT_FALSE(InkInColumn(display.shown[321].frame, 8));
  // Letters are 16 rows high, every glyph row doubled, black on white.
  for (int y = 165; y <= 180; ++y) EXPECT_EQ(Pixel(display.shown[321].frame, 0, y), kScrollInk) << y;
  EXPECT_EQ(Pixel(display.shown[321].frame, 0, 164), 194) << "the band above the strip";
}

TEST(ScrollerTest, TextWrapsWithoutAGap) {
  // "H" is 0xCC in its first rows: ink in columns 0-1 and 4-5 of each pass.
  const RecordingDisplay one = RunFrames("H", 40);
  // Frame f shows at column 319 the column drawn in pass f - 1: glyph
  // column (f - 2) mod 8.
  for (int f = 2; f <= 40; ++f) {
    const int k = (f - 2) % 8;
    const bool ink = (0xCC & (0x80 >> k)) != 0;
    EXPECT_EQ(Pixel(one.shown[static_cast<std::size_t>(f)].frame, 319, 165), ink ? kScrollInk : kScrollPaper)
        << f;
  }
}

TEST(ScrollerTest, EmptyTextLeavesThePlainWhiteStrip) {
  const RecordingDisplay display = RunFrames("", 30);
  for (int x = 0; x < kScreenWidth; ++x) {
    for (int y = 165; y <= 180; ++y) ASSERT_EQ(Pixel(display.shown[30].frame, x, y), kScrollPaper);
  }
}

TEST(ScrollerTest, OnlyTheFirstNCharactersShow) {
  RecordingDisplay display(60);
  Vga vga(display);
  IntroState state;
  state.Scroll.ScrollTextLen = 2;
  state.Scroll.ScrollText[1] = ' ';
  state.Scroll.ScrollText[2] = ' ';
  state.Scroll.ScrollText[3] = 0xDB;  // loaded but behind N
  SetUpPicture(vga, state);
  for (int pass = 0; pass < 60; ++pass) {
    RunFrame(vga, state);
    ASSERT_LE(state.Scroll.ScrollPos, 16);
  }
  for (int x = 0; x < kScreenWidth; ++x) ASSERT_FALSE(InkInColumn(vga.frame(), x)) << x;
}

}  // namespace
}  // namespace intro
