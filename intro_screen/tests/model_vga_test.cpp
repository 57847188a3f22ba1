// The VGA model: DAC port behaviour, the mode switch, the still palette and
// the background with its band.
#include <gtest/gtest.h>

#include "intro_fixtures.h"
#include "model/vga.h"

namespace intro {
namespace {

using testing::Pixel;
using testing::RecordingDisplay;

// A fresh display and Vga for each test, so palette, frame and counters carry nothing over from
// one test to the next.
class VgaTest : public ::testing::Test {
 protected:
  RecordingDisplay display{1};
  // Vga is built on the display, so the display must be declared first: members are initialised in
  // declaration order and destroyed in reverse.
  Vga vga{display};
};

TEST_F(VgaTest, DacIndexAdvancesAfterEachCompleteTriple) {
  vga.OutDacWriteIndex(10);
  vga.OutDacData(1);
  vga.OutDacData(2);
  EXPECT_EQ(vga.palette()[10], Rgb{}) << "an entry changes only with its third component";
  vga.OutDacData(3);
  // No new index is written here: the third component above moved the DAC on, so these three bytes
  // land in entry 11.
  vga.OutDacData(4);
  vga.OutDacData(5);
  vga.OutDacData(6);
  EXPECT_EQ(vga.palette()[10], (Rgb{1, 2, 3}));
  EXPECT_EQ(vga.palette()[11], (Rgb{4, 5, 6}));
  EXPECT_EQ(vga.dac_entries_written(), 2);

  // A new write index starts a fresh triple; the index wraps after 255.
  vga.OutDacWriteIndex(255);
  vga.SetDacEntry(255, 7, 8, 9);
  // Two entries from 255 on are 255 and then 0, so the run also replaces the 7, 8, 9 just written.
  vga.SetDacRun(255, 2, 10, 11, 12);
  EXPECT_EQ(vga.palette()[255], (Rgb{10, 11, 12}));
  EXPECT_EQ(vga.palette()[0], (Rgb{10, 11, 12}));
  // The DAC keeps six bits of each write.
  vga.SetDacEntry(20, 64 + 5, 255, 63);
  // 69 is 64 + 5 and keeps 5; 255 keeps its low six bits, 63; 63 passes unchanged.
  EXPECT_EQ(vga.palette()[20], (Rgb{5, 63, 63}));
}

TEST_F(VgaTest, DacRunAndBlockCoverExactlyTheirEntries) {
  vga.SetDacRun(100, 15, 1, 2, 3);
  EXPECT_EQ(vga.palette()[99], Rgb{});
  for (int i = 100; i < 115; ++i) EXPECT_EQ(vga.palette()[i], (Rgb{1, 2, 3})) << i;
  EXPECT_EQ(vga.palette()[115], Rgb{});

  // `first` counts triples from 1: first = 2 starts at the table's fourth byte.
  const std::uint8_t table[] = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
  // The seven bytes from the fourth on are 2, 2, 2, 3, 3, 3, 4. The last one opens a triple for
  // entry 52 that is never completed, so that entry stays black.
  vga.SetDacBlock(50, 2, 7, table);  // two triples and one stray byte
  EXPECT_EQ(vga.palette()[50], (Rgb{2, 2, 2}));
  EXPECT_EQ(vga.palette()[51], (Rgb{3, 3, 3}));
  EXPECT_EQ(vga.palette()[52], Rgb{});
}

TEST_F(VgaTest, ModeSwitchClearsTheScreenAndTellsTheDisplay) {
  vga.SetVideoMode(kModeGraphics);
  vga.PutPixel(319, 199, 7);
  vga.FillRow(3, 9);
  vga.SetDacEntry(0, 63, 63, 63);
  EXPECT_EQ(Pixel(vga.frame(), 319, 199), 7);
  EXPECT_EQ(Pixel(vga.frame(), 0, 3), 9);
  EXPECT_EQ(Pixel(vga.frame(), 319, 3), 9);
  EXPECT_EQ(Pixel(vga.frame(), 0, 4), 0);

  // The first switch had no graphics picture to hand over; this one does. The display must get the
  // picture before the clearing, which is why pixel (319, 199) is 0 in the frame but still 7 in
  // shown[0].
  vga.SetVideoMode(kModeGraphics);
  EXPECT_EQ(Pixel(vga.frame(), 319, 199), 0);
  EXPECT_EQ(vga.palette()[0], Rgb{}) << "entry 0 is black after the switch";
  EXPECT_EQ(display.modes, (std::vector<std::uint8_t>{kModeGraphics, kModeGraphics}));
  EXPECT_EQ(display.shown.size(), 1u) << "leaving 13h hands the display its last picture";
  EXPECT_EQ(Pixel(display.shown[0].frame, 319, 199), 7);
}

TEST_F(VgaTest, StillPaletteSetsTheColourPlan) {
  vga.SetVideoMode(kModeGraphics);
  // A marker colour in every entry but 0: a black entry below was really written, and one that
  // still holds 9, 9, 9 was left alone.
  for (int i = 1; i <= 255; ++i) vga.SetDacEntry(static_cast<std::uint8_t>(i), 9, 9, 9);
  SetStillPalette(vga);
  const Palette& p = vga.palette();
  for (int i = 1; i <= 188; ++i) EXPECT_EQ(p[i], Rgb{}) << i;
  EXPECT_EQ(p[189], (Rgb{9, 9, 9})) << "189 and 190 are not written";
  EXPECT_EQ(p[191], (Rgb{63, 0, 0}));
  EXPECT_EQ(p[192], (Rgb{53, 0, 0}));
  for (int i = 193; i <= 203; ++i) EXPECT_EQ(p[i], (Rgb{63, 63, 63})) << i;
  EXPECT_EQ(p[204], (Rgb{53, 0, 0}));
  EXPECT_EQ(p[205], (Rgb{63, 0, 0}));
  // The title ramp: green 0, 2, ... 28 over 210-224, then 28 again at 225,
  // up to 60 at 241.
  EXPECT_EQ(p[210], (Rgb{63, 0, 3}));
  EXPECT_EQ(p[224], (Rgb{63, 28, 3}));
  EXPECT_EQ(p[225], (Rgb{63, 28, 3}));
  EXPECT_EQ(p[226], (Rgb{63, 30, 3}));
  EXPECT_EQ(p[241], (Rgb{63, 60, 3}));
  // Of the 31 steps from 210 to 241 one is flat, so green ends at 30 * 2 = 60.
  for (int i = 211; i <= 241; ++i) {
    EXPECT_EQ(p[i].g - p[i - 1].g, i == 225 ? 0 : 2) << i;
  }
}

TEST_F(VgaTest, BackgroundPaintsOneEntryPerRowAndTheBand) {
  vga.SetVideoMode(kModeGraphics);
  DrawBackground(vga);
  const FrameBuffer& f = vga.frame();
  // Row y takes entry y + 1, so rows 0 to 156 use entries 1 to 157 and never entry 0. The still
  // palette has all of these black.
  for (int y = 0; y <= 156; ++y) EXPECT_EQ(Pixel(f, 0, y), y + 1) << y;
  struct Band {
    int first_row, last_row, colour;
  };
  // The sampled bars are two rows high, with colour 191 + (y - 157) / 2: row 171 gives 191 + 7 =
  // 198. Below row 186 the entry is 0.
  for (const Band& band : {Band{157, 158, 191}, Band{159, 160, 192}, Band{161, 162, 193}, Band{171, 172, 198},
                           Band{183, 184, 204}, Band{185, 186, 205}, Band{187, 199, 0}}) {
    for (int y = band.first_row; y <= band.last_row; ++y) {
      EXPECT_EQ(Pixel(f, 0, y), band.colour) << y;
      EXPECT_EQ(Pixel(f, 319, y), band.colour) << y;
    }
  }
  // Whole rows: nothing differs along a row.
  for (int y = 0; y < kScreenHeight; ++y) {
    // Comparing with column 0 extends the single-column checks above to the whole row.
    for (int x = 1; x < kScreenWidth; ++x) ASSERT_EQ(Pixel(f, x, y), Pixel(f, 0, y));
  }
}

TEST(ExpandTest, SixBitComponentsSpanTheFullEightBitRange) {
  for (int v = 0; v < 64; ++v) {
    // The result is the value shifted up by two with its top two bits filled in below: 48 gives
    // 192 + 3 = 195, and 63 gives 252 + 3 = 255, where a plain shift would stop at 252.
    const std::uint8_t e = ExpandComponent(static_cast<std::uint8_t>(v));
    EXPECT_EQ(e >> 2, v) << v;      // the top six bits are the value
    EXPECT_EQ(e & 3, v >> 4) << v;  // the low two repeat its top bits
  }
  EXPECT_EQ(ExpandComponent(0), 0);
  EXPECT_EQ(ExpandComponent(48), 195);
  EXPECT_EQ(ExpandComponent(63), 255);
}

TEST(ExpandTest, ThePaletteIsExpandedEntryByEntryComponentByComponent) {
  Palette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    // Red rises, green falls and blue changes only every fourth entry, so swapped components or
    // shifted entries show up as a mismatch.
    palette[i] = Rgb{static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>(63 - i % 64),
                     static_cast<std::uint8_t>(i / 4)};
  }
  const Palette8 expanded = ExpandPalette(palette);
  for (std::size_t i = 0; i < palette.size(); ++i) {
    ASSERT_EQ(expanded[i], (Rgb8{ExpandComponent(palette[i].r), ExpandComponent(palette[i].g),
                                 ExpandComponent(palette[i].b)}))
        << i;
  }
  // The order is alpha, red, green, blue from the top byte down: 48 becomes C3, 15 becomes 3C, 12
  // becomes 30, and alpha is FF.
  EXPECT_EQ(ExpandPaletteToArgb(palette)[48], 0xFFC33C30u);  // (48, 15, 12)
}

TEST(ExpandTest, FrameToArgbLooksUpEachPixel) {
  RecordingDisplay display{1};
  Vga vga{display};
  vga.SetVideoMode(kModeGraphics);
  vga.SetDacEntry(7, 63, 48, 1);
  vga.PutPixel(5, 2, 7);
  // One 32-bit value per pixel; the function gets only a pointer, so the buffer must have its full
  // size beforehand.
  std::vector<std::uint32_t> argb(kFrameBytes);
  ExpandFrameToArgb(vga, argb.data());
  EXPECT_EQ(argb[2 * kScreenWidth + 5], 0xFFFFC304u);
  // Untouched pixels hold index 0, which is black after the mode switch but still fully opaque.
  EXPECT_EQ(argb[0], 0xFF000000u);
  EXPECT_EQ(argb[kFrameBytes - 1], 0xFF000000u);
}

}  // namespace
}  // namespace intro
