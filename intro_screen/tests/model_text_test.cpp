// Glyphs and the still texts: the font, small and large characters, the
// slogan and the title with its ramp.
#include <gtest/gtest.h>

#include <set>

#include "intro_fixtures.h"
#include "model/intro.h"
#include "model/title_text.h"

namespace intro {
namespace {

using testing::Pixel;
using testing::RecordingDisplay;

std::array<std::uint8_t, 8> Glyph(const GlyphTable& glyphs, int code) {
  std::array<std::uint8_t, 8> g;
  for (int r = 0; r < 8; ++r) g[static_cast<std::size_t>(r)] = glyphs[static_cast<std::size_t>(code * 8 + r)];
  return g;
}

TEST(FontTest, HoldsThePcShapes) {
  GlyphTable glyphs{};
  LoadRomFont(glyphs);
  using G = std::array<std::uint8_t, 8>;
  EXPECT_EQ(Glyph(glyphs, 0), G{});
  EXPECT_EQ(Glyph(glyphs, ' '), G{});
  EXPECT_EQ(Glyph(glyphs, 1), (G{0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E}));  // smiley
  EXPECT_EQ(Glyph(glyphs, 'A'), (G{0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00}));
  EXPECT_EQ(Glyph(glyphs, 'H'), (G{0xCC, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0xCC, 0x00}));
  EXPECT_EQ(Glyph(glyphs, 0xC9), (G{0x00, 0x00, 0x3F, 0x30, 0x37, 0x36, 0x36, 0x36}));  // double corner
  EXPECT_EQ(Glyph(glyphs, 0xDB), (G{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));  // full block
  // Every printable code and every code from 128 to 254 has a shape.
  for (int code = 33; code <= 254; ++code) {
    EXPECT_NE(Glyph(glyphs, code), G{}) << code;
  }
  EXPECT_EQ(Glyph(glyphs, 255), G{});
}

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadRomFont(glyphs);
    vga.SetVideoMode(kModeGraphics);
  }
  RecordingDisplay display{1};
  Vga vga{display};
  GlyphTable glyphs{};
};

TEST_F(TextTest, SpaceDrawsNothingAndBackground255KeepsPixels) {
  for (int y = 0; y < kScreenHeight; ++y) vga.FillRow(y, static_cast<std::uint8_t>(y));
  const FrameBuffer before = vga.frame();
  DrawSmallText(vga, glyphs, 10, 10, 195, kKeepBackground, "   ");
  DrawLargeText(vga, glyphs, 10, 50, 210, kKeepBackground, " ");
  DrawSmallText(vga, glyphs, 10, 10, 195, 7, "");
  EXPECT_EQ(vga.frame(), before);

  // 'A' with background 255: only its ink pixels change.
  DrawSmallChar(vga, glyphs, 100, 20, 195, kKeepBackground, 'A');
  EXPECT_EQ(Pixel(vga.frame(), 102, 20), 195);  // row 0 is 0x30: columns 2, 3
  EXPECT_EQ(Pixel(vga.frame(), 101, 20), 20);
  EXPECT_EQ(Pixel(vga.frame(), 100, 27), 27);  // row 7 is empty
  // Any other background paints the clear bits.
  DrawSmallChar(vga, glyphs, 100, 20, 195, 7, 'A');
  EXPECT_EQ(Pixel(vga.frame(), 101, 20), 7);
  EXPECT_EQ(Pixel(vga.frame(), 107, 27), 7);
  EXPECT_EQ(Pixel(vga.frame(), 108, 27), 27) << "the cell is 8 wide";
}

TEST_F(TextTest, LargeCharacterBlowsEachBitUpToFourByFourInItsRowsInk) {
  DrawLargeChar(vga, glyphs, 32, 40, 210, 5, 'A');
  // Glyph row 0 (0x30) covers pixel rows 0-3, columns 8-15; row 4 (0xFC) columns 0-23.
  for (int p = 0; p < 32; ++p) {
    for (int q = 0; q < 32; ++q) {
      const bool ink = (Glyph(glyphs, 'A')[static_cast<std::size_t>(p / 4)] & (0x80 >> (q / 4))) != 0;
      ASSERT_EQ(Pixel(vga.frame(), 32 + q, 40 + p), ink ? 210 + p : 5) << p << "," << q;
    }
  }
  EXPECT_EQ(Pixel(vga.frame(), 32 + 8, 40), 210);
  EXPECT_EQ(Pixel(vga.frame(), 32 + 7, 40), 5);
  EXPECT_EQ(Pixel(vga.frame(), 32 + 0, 40 + 16), 226);
  EXPECT_EQ(Pixel(vga.frame(), 64, 40 + 16), 0) << "the cell is 32 wide";
}

TEST_F(TextTest, SetUpPutsSloganAtX4Row100AndTitleAcrossRows25To56) {
  IntroState state;
  SetUpPicture(vga, state);
  const FrameBuffer& f = vga.frame();

  // The slogan: ink 195 exactly where its glyphs have ink, from x = 4.
  int slogan_pixels = 0;
  for (int y = 60; y < 157; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const bool in_cell = y >= 100 && y < 108 && x >= 4 && x < 4 + 8 * 39;
      bool ink = false;
      if (in_cell) {
        const auto code = static_cast<std::uint8_t>(SloganText[static_cast<std::size_t>((x - 4) / 8)]);
        ink = Glyph(glyphs, code)[static_cast<std::size_t>(y - 100)] & (0x80 >> ((x - 4) % 8));
      }
      ASSERT_EQ(Pixel(f, x, y), ink ? 195 : y + 1) << x << "," << y;
      slogan_pixels += ink;
    }
  }
  EXPECT_GT(slogan_pixels, 0);

  // The title: every letter has the same shading, ink 210 + p on its row p.
  std::set<int> rows_with_ink;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const int v = Pixel(f, x, y);
      if (v == y + 1) continue;
      ASSERT_TRUE(y >= 25 && y <= 56) << x << "," << y;
      ASSERT_EQ(v, 210 + (y - 25)) << x << "," << y;
      rows_with_ink.insert(y);
    }
  }
  EXPECT_EQ(*rows_with_ink.begin(), 25);
  // "H" starts in column 0, "S" ends in the last column but one's block.
  EXPECT_EQ(Pixel(f, 0, 25), 210);
  // The ramp seen on the screen: pixel rows 14 and 15 of the title both green 28.
  EXPECT_EQ(vga.palette()[210 + 14].g, 28);
  EXPECT_EQ(vga.palette()[210 + 15].g, 28);
  EXPECT_EQ(vga.palette()[210].g, 0);
  EXPECT_EQ(vga.palette()[241], (Rgb{63, 60, 3}));
}

}  // namespace
}  // namespace intro
