// The moving colour bars: the sine table, the order of erase and draw, and
// the per-frame palette budget.
#include <gtest/gtest.h>

#include "intro_fixtures.h"
#include "model/colour_bars.h"

namespace intro {
namespace {

using testing::RecordingDisplay;

TEST(BarPositionsTest, FollowOneSinePeriod) {
  BarPositionTable positions;
  BuildBarPositions(positions);
  const int first_ten[] = {84, 86, 89, 91, 94, 96, 98, 101, 103, 106};
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(positions[i], first_ten[i - 1]) << i;
  EXPECT_EQ(positions[50], 161);
  EXPECT_EQ(positions[100], 81);
  EXPECT_EQ(positions[150], 1);
  EXPECT_EQ(positions[200], 81);
  for (int i = 1; i <= 200; ++i) {
    const int next = positions[i == 200 ? 1 : i + 1];
    EXPECT_LE(std::abs(next - positions[i]), 3) << i;
    EXPECT_GE(positions[i], 1);
    EXPECT_LE(positions[i], 161);
  }
}

class UpdateBarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildBarPositions(positions);
    SetBarStartPhases(phases);
  }
  // Entries e .. e + 14 hold bar b's colours.
  void ExpectBarAt(int b, int e) {
    for (int row = 0; row < kBarRows; ++row) {
      const auto& c = BarColours[b];
      EXPECT_EQ(vga.palette()[e + row], (Rgb{c[3 * row], c[3 * row + 1], c[3 * row + 2]}))
          << "bar " << b << " row " << row;
    }
  }

  RecordingDisplay display{1};
  Vga vga{display};
  BarPositionTable positions;
  BarPhaseTable phases;
};

TEST_F(UpdateBarsTest, FirstFrameDrawsEachBarAtItsStartPhaseAndAdvances) {
  UpdateBars(vga, positions, phases);
  // Phases 43, 7, 20, 30: entries 159, 98, 128, 146.  Bar 4 (146-160)
  // covers the two top rows of bar 1 (159-173).
  ExpectBarAt(4, 146);
  ExpectBarAt(3, 128);
  ExpectBarAt(2, 98);
  for (int row = 2; row < kBarRows; ++row) {
    const auto& c = BarColours[1];
    EXPECT_EQ(vga.palette()[159 + row], (Rgb{c[3 * row], c[3 * row + 1], c[3 * row + 2]})) << row;
  }
  EXPECT_EQ(phases[1], 44);
  EXPECT_EQ(phases[2], 8);
  EXPECT_EQ(phases[3], 21);
  EXPECT_EQ(phases[4], 31);
  // The blue bar's ramp: 48, 53, 58, 63 at rows 5-8.
  EXPECT_EQ(vga.palette()[128 + 5], (Rgb{7, 7, 53}));
  EXPECT_EQ(vga.palette()[128 + 7], (Rgb{3, 3, 63}));
}

TEST_F(UpdateBarsTest, LaterBarsEraseAndCoverEarlierOnes) {
  // Entries of the phases used: 3 -> 89, 4 -> 91, 5 -> 94, 9 -> 103,
  // 10 -> 106, 11 -> 108, 149..151 -> 1.
  ASSERT_EQ(positions[3], 89);
  ASSERT_EQ(positions[4], 91);
  ASSERT_EQ(positions[5], 94);
  ASSERT_EQ(positions[10], 106);
  ASSERT_EQ(positions[11], 108);
  const Rgb grey{50, 50, 50};
  {
    SCOPED_TRACE("a later bar's erase blacks out what an earlier one lit");
    vga.SetDacRun(1, 180, 50, 50, 50);
    phases[1] = 10;   // draws 106-120
    phases[2] = 11;   // erases 106-120, draws 108-122
    phases[3] = 150;  // out of the way, at entry 1
    phases[4] = 151;
    UpdateBars(vga, positions, phases);
    EXPECT_EQ(vga.palette()[106], Rgb{});
    EXPECT_EQ(vga.palette()[107], Rgb{});
    ExpectBarAt(2, 108);
    EXPECT_EQ(vga.palette()[123], grey);
    ExpectBarAt(4, 1);  // bar 4 drawn over bar 3 at the same place
  }
  {
    SCOPED_TRACE("a later bar covers an earlier one; bar 4 shows complete");
    vga.SetDacRun(1, 180, 50, 50, 50);
    phases[1] = 150;
    phases[2] = 151;
    phases[3] = 5;  // erases 91-105, draws 94-108
    phases[4] = 4;  // erases 89-103, draws 91-105
    UpdateBars(vga, positions, phases);
    EXPECT_EQ(vga.palette()[88], grey);
    EXPECT_EQ(vga.palette()[89], Rgb{});
    EXPECT_EQ(vga.palette()[90], Rgb{});
    ExpectBarAt(4, 91);
    EXPECT_EQ(vga.palette()[106], (Rgb{3, 3, 37}));  // bar 3, its last three rows below bar 4
    EXPECT_EQ(vga.palette()[108], (Rgb{7, 7, 26}));
    EXPECT_EQ(vga.palette()[109], grey);
  }
}

TEST_F(UpdateBarsTest, PhaseWrapsAndPhaseOneErasesAtTheLastEntry) {
  phases[1] = 200;
  phases[2] = 1;
  vga.SetDacRun(positions[200], 15, 9, 9, 9);
  UpdateBars(vga, positions, phases);
  EXPECT_EQ(phases[1], 1);
  EXPECT_EQ(phases[2], 2);
  // Bar 2 at phase 1 erased entries 81-95, where bar 1 was just drawn;
  // then drew itself at 84-98.
  EXPECT_EQ(vga.palette()[81], Rgb{});
  ExpectBarAt(2, positions[1]);
}

TEST_F(UpdateBarsTest, EachFrameWritesAtMost120EntriesAndStaysInItsRange) {
  for (int i = 0; i < 256; ++i) vga.SetDacEntry(static_cast<std::uint8_t>(i), 1, 2, 3);
  const Palette before = vga.palette();
  for (int frame = 0; frame < 400; ++frame) {
    vga.reset_dac_counter();
    UpdateBars(vga, positions, phases);
    ASSERT_EQ(vga.dac_entries_written(), 120);
  }
  for (int i = 0; i < 256; ++i) {
    if (i >= 1 && i <= 175) continue;
    EXPECT_EQ(vga.palette()[i], before[i]) << "entry " << i << " is not the bars'";
  }
}

}  // namespace
}  // namespace intro
