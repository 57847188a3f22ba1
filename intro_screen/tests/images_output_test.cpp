// PNG and GIF output, decoded back with libpng and giflib.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "image_decoding.h"
#include "image_output.h"
#include "intro.h"
#include "intro_fixtures.h"
#include "stamp_fixture.h"

namespace intro {
namespace {

using testing::DecodePng;
using testing::DelayCs;
using testing::ReadGif;
using testing::ScratchDir;

// A palette that holds every 6-bit value in every component, and a frame
// that uses every index.
Palette AllValuesPalette() {
  Palette p;
  for (int i = 0; i < 256; ++i) {
    p[static_cast<std::size_t>(i)] =
        Rgb{static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>((i + 21) % 64),
            static_cast<std::uint8_t>(63 - i % 64)};
  }
  return p;
}

FrameBuffer Gradient() {
  FrameBuffer f;
  for (std::size_t i = 0; i < f.size(); ++i)
    f[i] = static_cast<std::uint8_t>((i * 7 + i / 320) % 256);
  return f;
}

TEST(PngTest, WritesIndexedFramesWithTheExpandedPalette) {
  ScratchDir dir;
  const std::string path = dir.File("frame.png");
  const Palette palette = AllValuesPalette();
  const FrameBuffer frame = Gradient();
  std::string error;
  ASSERT_TRUE(WritePng(path, frame, palette, error)) << error;

  const testing::DecodedPng png = DecodePng(path);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 320u);
  EXPECT_EQ(png.height, 200u);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE);
  ASSERT_EQ(png.palette.size(), 256u);
  for (std::size_t i = 0; i < 256; ++i) {
    const int v = static_cast<int>(i % 64);
    EXPECT_EQ(png.palette[i].red, (v << 2) | (v >> 4)) << i;
    EXPECT_EQ(png.palette[i].green, ExpandComponent(palette[i].g)) << i;
    EXPECT_EQ(png.palette[i].blue, ExpandComponent(palette[i].b)) << i;
  }
  EXPECT_EQ(png.palette[48].red, 195);
  EXPECT_TRUE(std::equal(png.indices.begin(), png.indices.end(), frame.begin()));
}

TEST(PngTest, FailuresComeBackAsMessages) {
  std::string error;
  const FrameBuffer frame{};
  EXPECT_FALSE(WritePng("/dev/full", frame, Palette{}, error));
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  error.clear();
  EXPECT_FALSE(WritePng("/nonexistent-dir/f.png", frame, Palette{}, error));
  EXPECT_NE(error.find("cannot create /nonexistent-dir/f.png"), std::string::npos) << error;
}

TEST(GifPacerTest, NoDelayUnderTwoAndTheSumKeepsThePace) {
  for (double rate : {kVgaFrameRateHz, 50.0, 10.0}) {
    SCOPED_TRACE(rate);
    GifPacer pacer(rate);
    int sum_cs = 0, written = 0;
    for (int n = 1; n <= 2000; ++n) {
      const int delay = pacer.Offer(n);
      if (delay == 0) continue;
      EXPECT_GE(delay, 2);
      sum_cs += delay;
      ++written;
      // The frame just taken over starts where its true time is.
      ASSERT_LE(std::abs(sum_cs - n * 100.0 / rate), 1.0) << n;
    }
    const int last = pacer.Last(2001);
    EXPECT_GE(last, 2);
    EXPECT_LE(std::abs(sum_cs + last - 2001 * 100.0 / rate), 1.0);
    if (rate == 10.0) {
      EXPECT_EQ(written, 2000) << "nothing dropped at 10 cs a frame";
    } else if (rate == kVgaFrameRateHz) {
      // 2000 frames span 2853.6 cs: at most 2 cs and at least 3 cs apiece.
      EXPECT_LE(written, 1427);
      EXPECT_GE(written, 951);
    }
  }
}

class GifTest : public ::testing::Test {
 protected:
  // Writes the frames at 10 Hz (nothing dropped) and reads them back.
  testing::SlurpedGif WriteAndRead(const std::vector<std::pair<FrameBuffer, Palette>>& frames) {
    auto writer = MakeGifWriter(path, 10.0);
    std::string error;
    for (std::size_t k = 0; k < frames.size(); ++k) {
      EXPECT_TRUE(writer->WriteFrame(static_cast<int>(k), frames[k].first, frames[k].second, error))
          << error;
    }
    EXPECT_TRUE(writer->Finish(error)) << error;
    return ReadGif(path);
  }
  ScratchDir dir;
  std::string path = dir.File("intro.gif");
};

TEST_F(GifTest, LoopsAndSendsOnlyWhatChanged) {
  const Palette palette = AllValuesPalette();
  const FrameBuffer first = Gradient();
  FrameBuffer one_pixel = first;
  one_pixel[57 * 320 + 200] ^= 0x55;
  Palette recoloured = palette;
  recoloured[first[10 * 320 + 3]] = Rgb{1, 2, 3};

  auto gif = WriteAndRead({{first, palette}, {one_pixel, palette}, {one_pixel, recoloured}});
  ASSERT_TRUE(gif);
  const std::vector<std::uint8_t> bytes = testing::ReadFile(path);
  ASSERT_GE(bytes.size(), 6u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
  EXPECT_EQ(gif->SWidth, 320);
  EXPECT_EQ(gif->SHeight, 200);
  ASSERT_EQ(gif->ImageCount, 3);
  ASSERT_NE(gif->SColorMap, nullptr);
  ASSERT_EQ(gif->SColorMap->ColorCount, 256);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(gif->SColorMap->Colors[i].Red,
              ExpandComponent(palette[static_cast<std::size_t>(i)].r));
  }
  EXPECT_EQ(gif->SColorMap->Colors[48].Red, 195);

  // NETSCAPE2.0, loop count 0, ahead of the first image.
  bool loops = false;
  for (int i = 0; i + 1 < gif->ExtensionBlockCount; ++i) {
    const ExtensionBlock& app = gif->ExtensionBlocks[i];
    if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
        std::memcmp(app.Bytes, "NETSCAPE2.0", 11) == 0) {
      const ExtensionBlock& sub = gif->ExtensionBlocks[i + 1];
      loops = sub.ByteCount == 3 && sub.Bytes[0] == 1 && sub.Bytes[1] == 0 && sub.Bytes[2] == 0;
    }
  }
  if (!loops) {
    const SavedImage& image0 = gif->SavedImages[0];
    for (int i = 0; i + 1 < image0.ExtensionBlockCount; ++i) {
      const ExtensionBlock& app = image0.ExtensionBlocks[i];
      if (app.Function == APPLICATION_EXT_FUNC_CODE &&
          std::memcmp(app.Bytes, "NETSCAPE2.0", 11) == 0) {
        const ExtensionBlock& sub = image0.ExtensionBlocks[i + 1];
        loops = sub.ByteCount == 3 && sub.Bytes[0] == 1 && sub.Bytes[1] == 0 && sub.Bytes[2] == 0;
      }
    }
  }
  EXPECT_TRUE(loops);

  const SavedImage& full = gif->SavedImages[0];
  EXPECT_EQ(full.ImageDesc.Width, 320);
  EXPECT_EQ(full.ImageDesc.Height, 200);
  EXPECT_EQ(full.ImageDesc.ColorMap, nullptr);
  EXPECT_EQ(std::memcmp(full.RasterBits, first.data(), first.size()), 0);
  EXPECT_EQ(DelayCs(full), 10);

  // The frame that differs by one pixel: a 1x1 image there, on the global table.
  const SavedImage& delta = gif->SavedImages[1];
  EXPECT_EQ(delta.ImageDesc.Left, 200);
  EXPECT_EQ(delta.ImageDesc.Top, 57);
  EXPECT_EQ(delta.ImageDesc.Width, 1);
  EXPECT_EQ(delta.ImageDesc.Height, 1);
  EXPECT_EQ(delta.ImageDesc.ColorMap, nullptr);
  EXPECT_EQ(delta.RasterBits[0], one_pixel[57 * 320 + 200]);

  // A palette change: every pixel of the recoloured index is sent again,
  // with a local table.
  const SavedImage& recolour = gif->SavedImages[2];
  ASSERT_NE(recolour.ImageDesc.ColorMap, nullptr);
  EXPECT_EQ(recolour.ImageDesc.ColorMap->Colors[first[10 * 320 + 3]].Red, ExpandComponent(1));
  EXPECT_LE(recolour.ImageDesc.Left, 3);
  EXPECT_LE(recolour.ImageDesc.Top, 10);
}

TEST_F(GifTest, AnUnchangedFrameIsOnePixel) {
  const FrameBuffer frame = Gradient();
  auto gif = WriteAndRead({{frame, Palette{}}, {frame, Palette{}}});
  ASSERT_TRUE(gif);
  ASSERT_EQ(gif->ImageCount, 2);
  EXPECT_EQ(gif->SavedImages[1].ImageDesc.Width, 1);
  EXPECT_EQ(gif->SavedImages[1].ImageDesc.Height, 1);
  EXPECT_EQ(gif->SavedImages[1].RasterBits[0], frame[0]);
}

TEST(ImageDisplayTest, WritesFramesZeroToNOfARun) {
  ScratchDir dir;
  std::ostringstream console;
  // The same run on a display that records what each pass shows.
  testing::RecordingDisplay recorder(3);
  const testing::SealedProgram program = testing::SealProgram(dir);
  IntroHost recorded{recorder, console, false, program.path, program.stamp};
  ASSERT_EQ(RunIntro(recorded).exit_code, kExitKeyPressed);
  ASSERT_EQ(recorder.shown.size(), 4u);

  const std::string out = (dir.path() / "new" / "frames").string();
  ImageDisplay display(3, MakePngWriter(out));
  IntroHost host{display, console, false, program.path, program.stamp};
  const IntroOutcome outcome = RunIntro(host);
  EXPECT_EQ(outcome.exit_code, kExitKeyPressed);
  EXPECT_EQ(outcome.problem, "");
  for (std::size_t k = 0; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const testing::DecodedPng png = DecodePng(out + "/frame-000" + std::to_string(k) + ".png");
    ASSERT_TRUE(png.ok);
    EXPECT_TRUE(
        std::equal(png.indices.begin(), png.indices.end(), recorder.shown[k].frame.begin()));
    for (std::size_t i = 0; i < 256; ++i) {
      ASSERT_EQ(png.palette[i].green, ExpandComponent(recorder.shown[k].palette[i].g)) << i;
    }
  }
  // Frame 0 is the still picture: the bars' entries black and the band's
  // row 165 in its own entry; from frame 1 on the strip covers it.
  EXPECT_EQ(recorder.shown[0].frame[165 * 320], 195);
  EXPECT_EQ(recorder.shown[1].frame[165 * 320], 194);
  EXPECT_EQ(recorder.shown[0].palette[98], Rgb{});
  EXPECT_EQ(recorder.shown[1].palette[98], (Rgb{26, 26, 0})) << "bar 2 lit in pass 1";
  EXPECT_FALSE(std::filesystem::exists(out + "/frame-0004.png"));
}

TEST(ImageDisplayTest, AWriteFailureEndsTheRunWithItsMessage) {
  ScratchDir dir;
  ImageDisplay display(50, MakeGifWriter("/dev/full"));
  std::ostringstream console;
  const testing::SealedProgram program = testing::SealProgram(dir);
  IntroHost host{display, console, false, program.path, program.stamp};
  const IntroOutcome outcome = RunIntro(host);
  EXPECT_EQ(outcome.exit_code, kExitImagesFailed);
  EXPECT_NE(outcome.problem.find("/dev/full"), std::string::npos) << outcome.problem;
}

}  // namespace
}  // namespace intro
