// The pixel pictures without a terminal: where the picture goes, and the
// sixel and kitty encoders' output read back by small interpreters
// (pixel_decoding.h) and compared with the frames, pixel for pixel, over a
// run of the real intro and for single changes.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "intro_fixtures.h"
#include "model/intro.h"
#include "pixel_decoding.h"
#include "terminal/kitty_picture.h"
#include "terminal/sixel_picture.h"

namespace intro {
namespace {

using testing::Canvas;

TEST(FitPixelPictureTest, WholeMultiplesAtFourToThreeCentredAboveTheLastRow) {
  struct Case {
    int cols, rows, cell_width, cell_height;
    PixelFit expected;  // width, height, left, top
  };
  const Case cases[] = {
      {80, 24, 8, 16, {320, 240, 20, 4}},     // 640x368 of room: k = 1
      {100, 40, 6, 13, {320, 240, 23, 10}},   // 600x507: k = 1, odd cells
      {160, 50, 10, 20, {1280, 960, 16, 0}},  // k = 4
      {200, 60, 8, 16, {960, 720, 40, 7}},    // 1600x944: k = 3, bars left and right
      {30, 12, 8, 16, {234, 175, 0, 0}},      // under 320x240: the largest 4:3 that fits
      {20, 8, 8, 16, {}},                     // under 160x120: none
      {80, 24, 0, 0, {}},                     // cell size unknown
      // Sizes from outside, however large: at most eight pixels a pixel.
      {400, 130, 8, 16, {2560, 1920, 40, 4}},
      {80, 24, 20000, 20000, {2560, 1920, 39, 11}},
      {65535, 65535, 256, 256, {2560, 1920, 32762, 32763}},
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX, {2560, 1920, INT_MAX / 2, INT_MAX / 2 - 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
    const PixelFit fit = FitPixelPicture(c.cols, c.rows, c.cell_width, c.cell_height);
    EXPECT_EQ(fit, c.expected);
    if (fit.fits()) {
      // Its cells end above the last row and inside the columns.
      using Wide = std::int64_t;
      EXPECT_LE(Wide{fit.top} * c.cell_height + fit.height, Wide{c.rows - 1} * c.cell_height);
      EXPECT_LE(Wide{fit.left} * c.cell_width + fit.width, Wide{c.cols} * c.cell_width);
    }
  }
}

// A run of the real intro: its pictures one after the other.
class IntroRun {
 public:
  IntroRun() : vga_(display_) {
    state_.Scroll.ScrollStrip = std::make_unique<StripBlock>();
    testing::PutScrollText(state_.Scroll, "HARBOR BBS  Call 555-0123  ");
    SetUpPicture(vga_, state_);
  }
  void Pass() { RunFrame(vga_, state_); }
  Vga& vga() { return vga_; }

 private:
  testing::NullDisplay display_;
  Vga vga_;
  IntroState state_;
};

constexpr int kCellWidth = 8, kCellHeight = 16;

// Compares the canvas under `fit` with the frame; returns the number of
// differing pixels and reports the first.
template <typename Colour>
long Differences(Canvas& canvas, const PixelFit& fit, const Vga& vga, Colour colour) {
  long wrong = 0;
  const int left = fit.left * kCellWidth, top = fit.top * kCellHeight;
  for (int y = 0; y < fit.height; ++y) {
    for (int x = 0; x < fit.width; ++x) {
      const int sx = SourcePixel(x, fit.width, kScreenWidth), sy = SourcePixel(y, fit.height, kScreenHeight);
      const Rgb& rgb = vga.palette()[vga.frame()[static_cast<std::size_t>(sy * kScreenWidth + sx)]];
      if (canvas.At(left + x, top + y) != colour(rgb) && wrong++ == 0) {
        ADD_FAILURE() << "first wrong pixel " << x << "," << y;
      }
    }
  }
  return wrong;
}

std::array<int, 3> SixelColour(const Rgb& c) {
  return {SixelPercent(c.r), SixelPercent(c.g), SixelPercent(c.b)};
}
std::array<int, 3> KittyColour(const Rgb& c) {
  return {ExpandComponent(c.r), ExpandComponent(c.g), ExpandComponent(c.b)};
}

TEST(SixelEncoderTest, EveryFrameOfTheIntroReadsBackAsTheFrameAndSteadyOnesPaintOnlyChangedBands) {
  for (const PixelFit fit : {PixelFit{640, 480, 2, 1}, PixelFit{234, 175, 0, 0}}) {
    SCOPED_TRACE(std::to_string(fit.width) + "x" + std::to_string(fit.height));
    IntroRun run;
    SixelEncoder encoder(fit);
    Canvas canvas(fit.left * kCellWidth + fit.width + 16, fit.top * kCellHeight + fit.height + 16);
    long full = 0;
    for (int pass = 0; pass <= 120; ++pass) {
      if (pass > 0) run.Pass();
      std::string out;
      encoder.Encode(run.vga().frame(), run.vga().palette(), out);
      ASSERT_EQ(testing::PlaySixel(out, canvas, kCellWidth, kCellHeight), "") << "pass " << pass;
      if (pass == 0) full = canvas.painted;
      if (pass > 0) {
        EXPECT_LT(canvas.painted, full * 3 / 4) << "pass " << pass;
      }
      if (pass % 20 == 0) {
        ASSERT_EQ(Differences(canvas, fit, run.vga(), SixelColour), 0) << "pass " << pass;
      }
    }
    EXPECT_EQ(full, static_cast<long>(fit.width) * fit.height);
    // Nothing outside the picture was painted.
    EXPECT_EQ(canvas.At(fit.left * kCellWidth + fit.width, 0)[0], -1);
    EXPECT_EQ(canvas.At(0, fit.top * kCellHeight + fit.height)[0], -1);
  }
}

TEST(SixelEncoderTest, OneChangedPixelOrColourRepaintsOnlyItsBandsAndNoChangeWritesNothing) {
  const PixelFit fit{640, 480, 0, 0};
  IntroRun run;
  SixelEncoder encoder(fit);
  Canvas canvas(fit.width, fit.height);
  std::string out;
  encoder.Encode(run.vga().frame(), run.vga().palette(), out);
  ASSERT_EQ(testing::PlaySixel(out, canvas, kCellWidth, kCellHeight), "");

  out.clear();
  encoder.Encode(run.vga().frame(), run.vga().palette(), out);
  EXPECT_EQ(out, "");

  // Frame row 57 shows on output rows 137-139, which lie in bands 22 and 23;
  // only the output pixels of the changed frame pixels are painted.
  auto painted_for = [&](auto changed) {
    long count = 0;
    for (int y = 0; y < fit.height; ++y) {
      for (int x = 0; x < fit.width; ++x) {
        count += changed(SourcePixel(x, fit.width, kScreenWidth), SourcePixel(y, fit.height, kScreenHeight));
      }
    }
    return count;
  };
  struct Change {
    const char* name;
    void (*apply)(Vga&);
    long painted;
  };
  const Change changes[] = {
      {"a palette entry", [](Vga& vga) { vga.SetDacEntry(58, 1, 2, 3); },
       painted_for([&](int x, int y) { return testing::Pixel(run.vga().frame(), x, y) == 58; })},
      {"a pixel", [](Vga& vga) { vga.PutPixel(100, 57, 7); },
       painted_for([](int x, int y) { return x == 100 && y == 57; })},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    change.apply(run.vga());
    out.clear();
    encoder.Encode(run.vga().frame(), run.vga().palette(), out);
    ASSERT_EQ(testing::PlaySixel(out, canvas, kCellWidth, kCellHeight), "");
    EXPECT_EQ(canvas.painted, change.painted);
    EXPECT_GT(change.painted, 0);
    EXPECT_EQ(Differences(canvas, fit, run.vga(), SixelColour), 0);
  }
}

TEST(SixelEncoderTest, DacValuesGoToTheSixelScaleRounded) {
  EXPECT_EQ(SixelPercent(0), 0);
  EXPECT_EQ(SixelPercent(1), 2);    // 1.59
  EXPECT_EQ(SixelPercent(32), 51);  // 50.8
  EXPECT_EQ(SixelPercent(48), 76);  // 76.2
  EXPECT_EQ(SixelPercent(63), 100);
  for (int v = 1; v < 64; ++v)
    EXPECT_GT(SixelPercent(static_cast<std::uint8_t>(v)), SixelPercent(static_cast<std::uint8_t>(v - 1)));
}

TEST(KittyEncoderTest, FramesReadBackAsTheFrameInChunksAndTheImageIsDeletedAtTheEnd) {
  const PixelFit fit{960, 720, 1, 2};
  IntroRun run;
  KittyEncoder encoder(fit);
  Canvas canvas(fit.left * kCellWidth + fit.width, fit.top * kCellHeight + fit.height);
  for (int pass = 0; pass <= 40; ++pass) {
    if (pass > 0) run.Pass();
    std::string out;
    encoder.Encode(run.vga().frame(), run.vga().palette(), out);
    testing::KittyPlay play = testing::PlayKitty(out, canvas, kCellWidth, kCellHeight);
    ASSERT_EQ(play.error, "") << "pass " << pass;
    ASSERT_EQ(play.images, 1);
    EXPECT_LE(play.largest_chunk, kKittyChunkBytes);
    // Every pass: most of the picture's compressed pieces are carried over.
    ASSERT_EQ(Differences(canvas, fit, run.vga(), KittyColour), 0) << "pass " << pass;
  }
  testing::KittyPlay last = testing::PlayKitty(std::string(encoder.Teardown()), canvas, 1, 1);
  EXPECT_EQ(last.deletions, 1);
  EXPECT_NE(encoder.Teardown().find("i=" + std::to_string(kKittyImageId)), std::string_view::npos);

  std::string out;
  encoder.Encode(run.vga().frame(), run.vga().palette(), out);
  EXPECT_EQ(out, "") << "an unchanged frame is sent again";
}

}  // namespace
}  // namespace intro
