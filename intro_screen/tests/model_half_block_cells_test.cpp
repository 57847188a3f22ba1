// The picture sampled into cells of two pixels: which pixels each cell
// shows, through the caller's palette.
#include <gtest/gtest.h>

#include <vector>

#include "model/half_block_cells.h"

namespace intro {
namespace {

TEST(PictureSamplerTest, SamplesPixelCentresNearestNeighbour) {
  // Full size is the identity in x; the edges stay inside the frame.
  for (int c = 0; c < 320; ++c) ASSERT_EQ(PictureSampler::SourceColumn(c, 320), c);
  EXPECT_EQ(PictureSampler::SourceColumn(0, 64), 2);
  EXPECT_EQ(PictureSampler::SourceColumn(63, 64), 317);
  EXPECT_EQ(PictureSampler::SourceRow(0, 24), 2);
  EXPECT_EQ(PictureSampler::SourceRow(47, 24), 197);
  EXPECT_EQ(PictureSampler::SourceRow(0, 120), 0);
  EXPECT_EQ(PictureSampler::SourceRow(239, 120), 199);

  // Each cell takes its upper and lower pixel through the palette.
  FrameBuffer frame{};
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      frame[static_cast<std::size_t>(y * kScreenWidth + x)] =
          static_cast<std::uint8_t>(y + (x >= 160 ? 50 : 0));
    }
  }
  CellPalette colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<CellColour>(1000 + i);
  PictureSampler sampler(64, 24);
  std::vector<HalfBlockCell> cells;
  sampler.Sample(frame, colours, cells);
  ASSERT_EQ(cells.size(), 64u * 24u);
  EXPECT_EQ(cells[0], (HalfBlockCell{1000 + 2, 1000 + 6}));
  EXPECT_EQ(cells[23 * 64 + 63], (HalfBlockCell{1000 + 193 + 50, 1000 + 197 + 50}));
}

}  // namespace
}  // namespace intro
