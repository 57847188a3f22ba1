// PNG and GIF output, decoded back with libpng and giflib.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "image_decoding.h"
#include "images/gif_writer.h"
#include "images/image_display.h"
#include "images/png_writer.h"
#include "intro_fixtures.h"
#include "model/intro.h"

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
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>((i * 7 + i / 320) % 256);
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
  EXPECT_EQ(error.rfind("/dev/full: is not an ordinary file", 0), 0u) << error;
  error.clear();
  EXPECT_FALSE(WritePng("/nonexistent-dir/f.png", frame, Palette{}, error));
  EXPECT_EQ(error.rfind("cannot create a file in /nonexistent-dir: No such file", 0), 0u) << error;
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

// A frame as it shows on screen: 0xRRGGBB row by row.
std::vector<std::uint32_t> Shown(const FrameBuffer& frame, const Palette& palette) {
  const ArgbPalette colours = ExpandPaletteToArgb(palette);
  std::vector<std::uint32_t> out(frame.size());
  for (std::size_t i = 0; i < frame.size(); ++i) out[i] = colours[frame[i]] & 0xFFFFFF;
  return out;
}

using Frames = std::vector<std::pair<FrameBuffer, Palette>>;

TEST(GifPacerTest, TheRunEndsOnItsLastFrame) {
  // Frame n in its number's bits (pixels 0-12, entries 0 and 63); the
  // GIF's last image must show frame N, whether or not N fell on a frame
  // the pace drops (2100 does: it follows 2099 by 1.4 cs), and the delays
  // must still add up to the run's time.
  Palette palette{};
  palette[1] = Rgb{63, 63, 63};
  const auto frame_bits = [](const std::vector<std::uint32_t>& screen) {
    int n = 0;
    for (int bit = 0; bit < 13; ++bit) n |= (screen[static_cast<std::size_t>(bit)] != 0 ? 1 : 0) << bit;
    return n;
  };
  for (const int last : {700, 2100, 7000}) {
    SCOPED_TRACE(last);
    ScratchDir dir;
    auto writer = MakeGifWriter(dir.File("run.gif"));
    std::string error;
    auto frame = std::make_unique<FrameBuffer>();
    for (int k = 0; k <= last; ++k) {
      for (int bit = 0; bit < 13; ++bit) (*frame)[static_cast<std::size_t>(bit)] = (k >> bit) & 1;
      ASSERT_TRUE(writer->WriteFrame(k, *frame, palette, error)) << error;
    }
    ASSERT_TRUE(writer->Finish(error)) << error;
    auto gif = ReadGif(dir.File("run.gif"));
    ASSERT_TRUE(gif);
    std::vector<int> shown;
    testing::ComposeScreens(*gif, [&](const auto& screen) { shown.push_back(frame_bits(screen)); });
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.back(), last);
    EXPECT_LT(shown[shown.size() - 2], last);
    int sum_cs = 0;
    for (int n = 0; n < gif->ImageCount; ++n) {
      const int delay = testing::DelayCs(gif->SavedImages[n]);
      EXPECT_GE(delay, 2);
      sum_cs += delay;
    }
    EXPECT_LE(std::abs(sum_cs - (last + 1) * 100.0 / kVgaFrameRateHz), 2.0);
  }
}

// Every image decodes to the screen of its frame.
void ExpectScreens(const GifFileType& gif, const Frames& frames) {
  const auto screens = testing::ComposedScreens(gif);
  ASSERT_EQ(screens.size(), frames.size());
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const auto expected = Shown(frames[k].first, frames[k].second);
    const auto wrong = std::mismatch(expected.begin(), expected.end(), screens[k].begin());
    EXPECT_TRUE(wrong.first == expected.end())
        << "frame " << k << " differs first at pixel " << wrong.first - expected.begin();
  }
}

class GifTest : public ::testing::Test {
 protected:
  // Writes the frames at 10 Hz (nothing dropped) and reads them back.
  testing::SlurpedGif WriteAndRead(const Frames& frames, std::size_t most_kept = kGifMostKept) {
    auto writer = MakeGifWriter(path, 10.0, most_kept);
    std::string error;
    for (std::size_t k = 0; k < frames.size(); ++k) {
      EXPECT_TRUE(writer->WriteFrame(static_cast<int>(k), frames[k].first, frames[k].second, error)) << error;
    }
    EXPECT_TRUE(writer->Finish(error)) << error;
    return ReadGif(path);
  }

  ScratchDir dir;
  std::string path = dir.File("intro.gif");
};

// Frame 0, then one pixel changed, then one palette entry recoloured.
Frames OnePixelThenOneEntry() {
  const Palette palette = AllValuesPalette();
  const FrameBuffer first = Gradient();
  FrameBuffer one_pixel = first;
  one_pixel[57 * 320 + 200] ^= 0x55;
  Palette recoloured = palette;
  recoloured[first[10 * 320 + 3]] = Rgb{1, 2, 3};
  return {{first, palette}, {one_pixel, palette}, {one_pixel, recoloured}};
}

TEST_F(GifTest, LoopsAndSendsOnlyWhatChanged) {
  const Frames frames = OnePixelThenOneEntry();
  auto gif = WriteAndRead(frames);
  ASSERT_TRUE(gif);
  const std::vector<std::uint8_t> bytes = testing::ReadFile(path);
  ASSERT_GE(bytes.size(), 6u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
  EXPECT_EQ(gif->SWidth, 320);
  EXPECT_EQ(gif->SHeight, 200);
  ASSERT_EQ(gif->ImageCount, 3);
  ExpectScreens(*gif, frames);

  // One global table of the colours shown: the palette's 64, (1, 2, 3) and
  // the transparent entry fit in 128.  No image needs a table of its own.
  ASSERT_NE(gif->SColorMap, nullptr);
  EXPECT_EQ(gif->SColorMap->ColorCount, 128);
  for (int n = 0; n < gif->ImageCount; ++n) EXPECT_EQ(gif->SavedImages[n].ImageDesc.ColorMap, nullptr);

  // NETSCAPE2.0, loop count 0, ahead of the first image.
  bool loops = false;
  const SavedImage& image0 = gif->SavedImages[0];
  for (const auto& [blocks, count] : {std::pair{gif->ExtensionBlocks, gif->ExtensionBlockCount},
                                      std::pair{image0.ExtensionBlocks, image0.ExtensionBlockCount}}) {
    for (int i = 0; i + 1 < count; ++i) {
      const ExtensionBlock& app = blocks[i];
      if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
          std::memcmp(app.Bytes, "NETSCAPE2.0", 11) == 0) {
        const ExtensionBlock& sub = blocks[i + 1];
        loops = sub.ByteCount == 3 && sub.Bytes[0] == 1 && sub.Bytes[1] == 0 && sub.Bytes[2] == 0;
      }
    }
  }
  EXPECT_TRUE(loops);

  const SavedImage& full = gif->SavedImages[0];
  EXPECT_EQ(full.ImageDesc.Width, 320);
  EXPECT_EQ(full.ImageDesc.Height, 200);
  EXPECT_EQ(testing::TransparentIndex(full), NO_TRANSPARENT_COLOR);
  EXPECT_EQ(DelayCs(full), 10);

  // The frame that differs by one pixel: a 1x1 image there.
  const SavedImage& delta = gif->SavedImages[1];
  EXPECT_EQ(delta.ImageDesc.Left, 200);
  EXPECT_EQ(delta.ImageDesc.Top, 57);
  EXPECT_EQ(delta.ImageDesc.Width, 1);
  EXPECT_EQ(delta.ImageDesc.Height, 1);

  // A palette change: the rectangle of the recoloured entry's pixels, the
  // pixels in it that kept their colour transparent or sent again.
  const SavedImage& recolour = gif->SavedImages[2];
  EXPECT_LE(recolour.ImageDesc.Left, 3);
  EXPECT_LE(recolour.ImageDesc.Top, 10);
  EXPECT_LT(recolour.ImageDesc.Width, 320 * 200);
}

TEST_F(GifTest, AnUnchangedFrameIsOnePixel) {
  const FrameBuffer frame = Gradient();
  const Frames frames = {{frame, Palette{}}, {frame, Palette{}}};
  auto gif = WriteAndRead(frames);
  ASSERT_TRUE(gif);
  ASSERT_EQ(gif->ImageCount, 2);
  EXPECT_EQ(gif->SavedImages[1].ImageDesc.Width, 1);
  EXPECT_EQ(gif->SavedImages[1].ImageDesc.Height, 1);
  ExpectScreens(*gif, frames);
}

// Every palette entry a colour of its own; the same with 120 of them
// changed; frames that use the first `entries` entries.
Palette ManyColours() {
  Palette many;
  for (int i = 0; i < 256; ++i) {
    many[static_cast<std::size_t>(i)] =
        Rgb{static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>(i / 64), 0};
  }
  return many;
}
Palette ManyChanged() {
  Palette changed = ManyColours();  // entry 0 stays black
  for (std::size_t i = 1; i <= 120; ++i) changed[i].b = 63;
  return changed;
}
FrameBuffer Using(int entries) {
  FrameBuffer frame;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    frame[i] = static_cast<std::uint8_t>(i % static_cast<std::size_t>(entries));
  }
  return frame;
}

// 200 colours, 120 new ones, the first 200 again.  The first image fills
// the global table nearly; the second needs one of its own; the third shows
// colours that are in the global table.  Some pixels turn black in the
// second frame, a colour of the first.
Frames BeyondTheGlobalTable() {
  FrameBuffer blacker = Using(200);
  std::fill(blacker.begin() + 5000, blacker.begin() + 5400, std::uint8_t{0});
  return {{Using(200), ManyColours()}, {blacker, ManyChanged()}, {Using(200), ManyColours()}};
}

// 256 colours: no room for the transparent entry.
Frames AllTheColours() {
  return {{Using(256), ManyColours()}, {Using(256), ManyChanged()}, {Using(255), ManyColours()}};
}

TEST_F(GifTest, ColoursBeyondTheGlobalTableComeInALocalOne) {
  {
    SCOPED_TRACE("200 colours, 120 new ones, the first 200 again");
    const Frames frames = BeyondTheGlobalTable();
    auto gif = WriteAndRead(frames);
    ASSERT_TRUE(gif);
    ExpectScreens(*gif, frames);
    EXPECT_EQ(gif->SavedImages[0].ImageDesc.ColorMap, nullptr);
    EXPECT_NE(gif->SavedImages[1].ImageDesc.ColorMap, nullptr);
    EXPECT_EQ(gif->SavedImages[2].ImageDesc.ColorMap, nullptr);
  }
  {
    SCOPED_TRACE("256 colours: no room for the transparent entry");
    const Frames frames = AllTheColours();
    auto gif = WriteAndRead(frames);
    ASSERT_TRUE(gif);
    ExpectScreens(*gif, frames);
  }
}

TEST_F(GifTest, TooBigToKeepItIsWrittenAsItComes) {
  // Kept, the table is as long as its colours need; written as it comes,
  // it has all 256 entries.  The pictures are the same.  (Kept, the first
  // image is also coded last, with the table in another order: the file is
  // smaller by the table at least.)
  const Frames frames = OnePixelThenOneEntry();
  auto streamed = WriteAndRead(frames, 1000);
  ASSERT_TRUE(streamed);
  EXPECT_EQ(streamed->SColorMap->ColorCount, 256);
  ExpectScreens(*streamed, frames);
  const auto streamed_size = testing::ReadFile(path).size();
  auto kept = WriteAndRead(frames);
  ASSERT_TRUE(kept);
  ExpectScreens(*kept, frames);
  EXPECT_LE(testing::ReadFile(path).size(), streamed_size - 3 * 128);
}

// Frames of noise in the 64 colours of AllValuesPalette, each some 50 KB of
// GIF.
Frames Noise(int count) {
  std::mt19937 random(3);
  Frames frames;
  for (int k = 0; k < count; ++k) {
    FrameBuffer frame;
    for (auto& pixel : frame) pixel = static_cast<std::uint8_t>(random() % 64);
    frames.emplace_back(frame, AllValuesPalette());
  }
  return frames;
}

TEST_F(GifTest, TheFirstImageHeldBackIsInPlaceBeforeTheFileOutgrowsMemory) {
  // Room for the first image to be held back, but not for the whole file:
  // the first image goes to its place while the file is still kept, and
  // the rest is written as it comes.
  const Frames frames = Noise(8);
  auto gif = WriteAndRead(frames, 300'000);
  ASSERT_TRUE(gif);
  EXPECT_GT(testing::ReadFile(path).size(), 300'000u);
  EXPECT_EQ(gif->SColorMap->ColorCount, 256);
  ExpectScreens(*gif, frames);
}

TEST_F(GifTest, TheColoursThatChangeComeFirstInTheGlobalTable) {
  // A still picture of 100 colours, then a patch that turns from one new
  // colour to another and back: its images need 2-bit codes only (the
  // transparent entry and the two colours), the still picture 7-bit ones.
  const Palette palette = AllValuesPalette();
  Palette more = palette;
  more[200] = Rgb{1, 2, 3};
  more[201] = Rgb{3, 2, 1};
  FrameBuffer still = Using(100);
  Frames frames = {{still, more}};
  for (int k = 1; k <= 4; ++k) {
    FrameBuffer patch = still;
    for (int y = 50; y < 60; ++y) std::fill_n(patch.begin() + y * 320 + 40, 30, std::uint8_t(200 + k % 2));
    frames.emplace_back(patch, more);
  }
  auto gif = WriteAndRead(frames);
  ASSERT_TRUE(gif);
  ExpectScreens(*gif, frames);
  const std::vector<int> sizes = testing::LzwCodeSizes(testing::ReadFile(path));
  EXPECT_EQ(sizes, (std::vector<int>{7, 2, 2, 2, 2}));
}

TEST(GifOfTheIntroTest, EveryFrameKeptDecodesToThePictureShown) {
  ScratchDir dir;
  std::string console;
  constexpr int kLast = 400;  // the bars' and the scroller's changes, many times over
  testing::RecordingDisplay recorder(kLast);
  IntroHost recorded{recorder, testing::ConsoleInto(console), false,
                     testing::IntactWith(testing::kBoardText)};
  ASSERT_EQ(RunIntro(recorded).exit_code, kExitKeyPressed);
  // The frames the pacer keeps, in order.
  std::vector<int> kept = {0};
  GifPacer pacer(kVgaFrameRateHz);
  for (int k = 1; k <= kLast; ++k) {
    if (pacer.Offer(k) != 0) kept.push_back(k);
  }

  // Kept in memory, and written as it comes from 64 KiB on (the files
  // that ImageFiguresTest pins).
  for (const std::size_t most_kept : {kGifMostKept, std::size_t{64} << 10}) {
    SCOPED_TRACE(most_kept);
    ImageDisplay display(kLast, MakeGifWriter(dir.File("intro.gif"), kVgaFrameRateHz, most_kept));
    IntroHost host{display, testing::ConsoleInto(console), false, testing::IntactWith(testing::kBoardText)};
    ASSERT_EQ(RunIntro(host).exit_code, kExitKeyPressed);

    auto gif = ReadGif(dir.File("intro.gif"));
    ASSERT_TRUE(gif);
    const auto screens = testing::ComposedScreens(*gif);
    ASSERT_EQ(screens.size(), kept.size());
    for (std::size_t n = 0; n < kept.size(); ++n) {
      const auto& picture = recorder.shown[static_cast<std::size_t>(kept[n])];
      ASSERT_EQ(screens[n], Shown(picture.frame, picture.palette)) << "frame " << kept[n];
    }
  }
}

// What a decoder makes of a file, as bytes to take a crc32 of: for a PNG
// its size, kind, palette and pixels; for a GIF its screen, colour tables,
// each image's place, extensions (delay, disposal, transparency, the loop)
// and pixels.  Not how the bytes code them: a new zlib, libpng or giflib
// may compress the same pictures otherwise.
class Decoded {
 public:
  void Number(long value) { text_ += std::to_string(value) + ' '; }
  void Bytes(const void* bytes, std::size_t size) {
    Number(static_cast<long>(size));
    text_.append(static_cast<const char*>(bytes), size);
  }
  void Colours(const ColorMapObject* table) {
    if (table == nullptr) return Number(-1);
    Bytes(table->Colors, sizeof(GifColorType) * static_cast<std::size_t>(table->ColorCount));
  }
  void Extensions(const ExtensionBlock* blocks, int count) {
    for (int i = 0; i < count; ++i) {
      Number(blocks[i].Function);
      Bytes(blocks[i].Bytes, static_cast<std::size_t>(blocks[i].ByteCount));
    }
  }
  std::uint32_t Crc() const {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(text_.data()), static_cast<uInt>(text_.size())));
  }

 private:
  std::string text_;
};

// The figures of a GIF: how many images, how many of them with a table of
// their own, how many pixels they draw, and the crc32 of all it decodes to.
std::string GifFigures(const std::string& path) {
  const auto gif = ReadGif(path);
  if (!gif) return "unreadable";
  Decoded decoded;
  decoded.Number(gif->SWidth);
  decoded.Number(gif->SHeight);
  decoded.Number(gif->SBackGroundColor);
  decoded.Colours(gif->SColorMap);
  long local_tables = 0, drawn = 0;
  for (int n = 0; n < gif->ImageCount; ++n) {
    const SavedImage& image = gif->SavedImages[n];
    const GifImageDesc& desc = image.ImageDesc;
    for (const int value : {desc.Left, desc.Top, desc.Width, desc.Height, int{desc.Interlace}})
      decoded.Number(value);
    decoded.Colours(desc.ColorMap);
    decoded.Extensions(image.ExtensionBlocks, image.ExtensionBlockCount);
    const std::size_t pixels = static_cast<std::size_t>(desc.Width) * static_cast<std::size_t>(desc.Height);
    decoded.Bytes(image.RasterBits, pixels);
    local_tables += desc.ColorMap != nullptr;
    drawn += static_cast<long>(pixels);
  }
  decoded.Extensions(gif->ExtensionBlocks, gif->ExtensionBlockCount);
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", decoded.Crc());
  return std::to_string(gif->ImageCount) + " images, " + std::to_string(local_tables) + " local tables, " +
         std::to_string(drawn) + " pixels, decoded " + crc;
}

// The figures of a PNG: its size, kind and the crc32 of its palette and
// pixels decoded.
std::string PngFigures(const std::string& path) {
  const testing::DecodedPng png = DecodePng(path);
  if (!png.ok) return "unreadable";
  Decoded decoded;
  decoded.Bytes(png.palette.data(), png.palette.size() * sizeof(png_color));
  decoded.Bytes(png.indices.data(), png.indices.size());
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", decoded.Crc());
  return std::to_string(png.width) + "x" + std::to_string(png.height) + ", depth " +
         std::to_string(png.bit_depth) + ", type " + std::to_string(png.colour_type) + ", " +
         std::to_string(png.palette.size()) + " colours, decoded " + crc;
}

// Frames 0 ... last of the intro scrolling a board's text, through an
// image display, as the main line drives it.
void WriteIntroFrames(int last, std::unique_ptr<FrameWriter> writer) {
  ImageDisplay display(last, std::move(writer));
  Vga vga(display);
  auto state = std::make_unique<IntroState>();
  testing::PutScrollText(state->Scroll, testing::kBoardText);
  SetUpPicture(vga, *state);
  do {
    RunFrame(vga, *state);
  } while (!display.KeyWaiting());
  vga.SetVideoMode(kModeText);
  EXPECT_EQ(display.failure(), "");
}

// The files the writers make, as a decoder sees them: a change to the
// writers that is meant to change no picture, and no image's place, table
// or timing, must leave these figures as they are.  A new libpng, zlib or
// giflib, which may code the same pictures in other bytes, leaves them too.
TEST(ImageFiguresTest, TheWritersFilesDecodeAsTheyDid) {
  ScratchDir dir;
  constexpr int kLast = 400;
  WriteIntroFrames(kLast, MakeGifWriter(dir.File("kept.gif")));
  // Too big to keep from 64 KiB on: written as it comes.
  WriteIntroFrames(kLast, MakeGifWriter(dir.File("streamed.gif"), kVgaFrameRateHz, std::size_t{64} << 10));
  WriteIntroFrames(3, MakePngWriter(dir.File("png")));
  // Local tables, and one image of all 256 colours.
  Frames many = BeyondTheGlobalTable();
  const Frames all = AllTheColours();
  many.insert(many.end(), all.begin(), all.end());
  auto writer = MakeGifWriter(dir.File("local.gif"), 10.0);
  std::string error;
  for (std::size_t k = 0; k < many.size(); ++k) {
    ASSERT_TRUE(writer->WriteFrame(static_cast<int>(k), many[k].first, many[k].second, error)) << error;
  }
  ASSERT_TRUE(writer->Finish(error)) << error;
  const struct {
    const char* file;
    std::string figures;
  } cases[] = {
      {"kept.gif", "230 images, 0 local tables, 9462400 pixels, decoded 72f1ee3b"},
      {"streamed.gif", "230 images, 0 local tables, 9462400 pixels, decoded c6e4b5fd"},
      {"local.gif", "6 images, 3 local tables, 384000 pixels, decoded e9afc960"},
      {"png/frame-0000.png", "320x200, depth 8, type 3, 256 colours, decoded c6e95ebc"},
      {"png/frame-0003.png", "320x200, depth 8, type 3, 256 colours, decoded 4c1d215c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.File(c.file);
    EXPECT_EQ(std::string_view(c.file).ends_with(".png") ? PngFigures(path) : GifFigures(path), c.figures);
  }
  // The intro's files decode to its frames in GifOfTheIntroTest; this one
  // here.
  auto local = ReadGif(dir.File("local.gif"));
  ASSERT_TRUE(local);
  ExpectScreens(*local, many);
}

TEST(ImageDisplayTest, WritesFramesZeroToNOfARun) {
  ScratchDir dir;
  std::string console;
  // The same run on a display that records what each pass shows.
  testing::RecordingDisplay recorder(3);
  IntroHost recorded{recorder, testing::ConsoleInto(console), false, testing::IntactWith("")};
  ASSERT_EQ(RunIntro(recorded).exit_code, kExitKeyPressed);
  ASSERT_EQ(recorder.shown.size(), 4u);

  const std::string out = (dir.path() / "new" / "frames").string();
  ImageDisplay display(3, MakePngWriter(out));
  IntroHost host{display, testing::ConsoleInto(console), false, testing::IntactWith("")};
  const IntroOutcome outcome = RunIntro(host);
  EXPECT_EQ(outcome.exit_code, kExitKeyPressed);
  EXPECT_EQ(outcome.problem, "");
  for (std::size_t k = 0; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const testing::DecodedPng png = DecodePng(out + "/frame-000" + std::to_string(k) + ".png");
    ASSERT_TRUE(png.ok);
    EXPECT_TRUE(std::equal(png.indices.begin(), png.indices.end(), recorder.shown[k].frame.begin()));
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

TEST(ImageDisplayTest, AFrameThatCannotBeWrittenEndsTheRunWithItsMessage) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.File("png/frame-0003.png"));
  ImageDisplay display(50, MakePngWriter(dir.File("png")));
  std::string console;
  IntroHost host{display, testing::ConsoleInto(console), false, testing::IntactWith("")};
  const IntroOutcome outcome = RunIntro(host);
  EXPECT_EQ(outcome.exit_code, kExitImagesFailed);
  EXPECT_EQ(outcome.problem, dir.File("png/frame-0003.png") + ": is a directory");
  EXPECT_TRUE(std::filesystem::exists(dir.File("png/frame-0002.png")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("png/frame-0004.png")));
}

}  // namespace
}  // namespace intro
