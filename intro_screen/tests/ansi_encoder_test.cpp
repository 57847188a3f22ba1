// The ANSI-BBS bytes: screens and their changes played back by our own
// reader and drawn by ansilove, only ANSI.SYS's sequences, nothing for an
// unchanged screen, never the last cell; the SAUCE record's layout; the ANSI
// file written through the main line.
#include "ansi/ansi_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ansi/ans_file.h"
#include "ansi/sauce.h"
#include "ansi_replay.h"
#include "ansi_support.h"
#include "images/image_display.h"

namespace intro {
namespace {

using testing::AnsiReplay;
using testing::ScreenDifferences;

// A screen of random cells: picture glyphs and letters in any colours the
// backgrounds allow; `changed` of them differ from `base`.
TextScreen RandomScreen(std::mt19937& random, Backgrounds backgrounds, const TextScreen* base = nullptr,
                        int changed = 0) {
  // Blanks, full blocks and both half blocks are what the picture is made of; the letters and 0xB0
  // add a plain character and another one above 0x7F.
  const std::uint8_t glyphs[] = {kSpace, kFullBlock, kLowerHalfBlock, kUpperHalfBlock, 'A', 'z', 0xB0};
  // Without iCE colours a background has the numbers 0 to 7, because the bit for a bright one
  // means blinking.
  const int backgrounds_count = backgrounds == Backgrounds::kSixteen ? 16 : 8;
  const auto cell = [&] {
    // The braces fix the order of the three draws from left to right, and mt19937 with a plain
    // remainder gives the same numbers everywhere, so a failing frame can be repeated from its
    // seed.
    return TextCell{glyphs[random() % std::size(glyphs)], static_cast<TextColour>(random() % 16),
                    static_cast<TextColour>(random() % static_cast<unsigned>(backgrounds_count))};
  };
  TextScreen screen{};
  if (base == nullptr) {
    for (TextCell& c : screen) c = cell();
  } else {
    screen = *base;
    // The same place may be drawn twice, or get the cell it already has, so `changed` is the most
    // that can differ, not an exact count.
    for (int i = 0; i < changed; ++i) screen[random() % kTextCells] = cell();
  }
  // The encoder leaves the last cell alone, since a character there can make a terminal scroll.
  // Random content in it could not be played back, and the comparison would fail.
  screen[kLastCell] = kClearedCell;
  return screen;
}

TEST(AnsiEncoderTest, ScreensAndTheirChangesPlayBackExactlyWithAnsiSysSequencesOnly) {
  for (const Backgrounds backgrounds : {Backgrounds::kEight, Backgrounds::kSixteen}) {
    SCOPED_TRACE(backgrounds == Backgrounds::kSixteen ? "iCE" : "8 backgrounds");
    std::mt19937 random(7);
    // Encoder and replay both live through all the frames: after the first screen the bytes hold
    // just the changes, which make sense only on top of what was played before.
    AnsiEncoder encoder(backgrounds);
    AnsiReplay replay(backgrounds == Backgrounds::kSixteen);
    TextScreen screen = RandomScreen(random, backgrounds);
    for (int frame = 0; frame < 60; ++frame) {
      std::string bytes;
      encoder.Encode(screen, bytes);
      replay.Play(bytes);
      ASSERT_TRUE(replay.AtRest());
      // A wrong cell would stay on the replayed screen and spoil later frames too, so the test
      // ends at the first one.
      ASSERT_EQ(ScreenDifferences(screen, replay.screen), "") << "frame " << frame;
      ASSERT_TRUE(replay.faults.empty()) << replay.faults.front();
      if (frame > 0) {
        // The 23 bytes are 8 for a move such as ESC[25;80H, 14 for ESC[0;1;5;37;47m and 1 for the
        // character. At most 39 cells change, or 897 bytes, under the limit of 960. Frame 0 is
        // left out because it draws the whole screen.
        EXPECT_LT(bytes.size(), 40u * 24u) << "a change of up to 40 cells, 23 bytes each at most";
      }
      screen = RandomScreen(random, backgrounds, &screen, frame % 40);
    }
  }
}

TEST(AnsiEncoderTest, AnUnchangedScreenCostsNothingAndOneCellOnlyItsPlaceColoursAndCharacter) {
  AnsiEncoder encoder(Backgrounds::kEight);
  TextScreen screen;
  screen.fill(kClearedCell);
  std::string bytes;
  encoder.Encode(screen, bytes);
  // The first call resets the colours and clears the screen; cells that already look cleared then
  // need no bytes.
  EXPECT_EQ(bytes, "\x1b[0m\x1b[2J");
  // Encode appends to the string, so it is emptied to see what the next call adds.
  bytes.clear();
  encoder.Encode(screen, bytes);
  EXPECT_EQ(bytes, "");
  // Column 9, row 4 counts from 0 and becomes 5;10 in the sequence, row first and from 1. Colour
  // 12 is 4 plus the bright bit: bold and 31. The second cell needs no move, as the cursor already
  // stands there, but its reset also drops the blue background, so 44 is sent again.
  screen[CellIndex(9, 4)] = TextCell{kUpperHalfBlock, 12, 1};
  screen[CellIndex(10, 4)] = TextCell{kUpperHalfBlock, 4, 1};
  encoder.Encode(screen, bytes);
  // Bold comes on with the red; off again only by a reset.
  EXPECT_EQ(bytes, "\x1b[5;10H\x1b[1;31;44m\xDF\x1b[0;31;44m\xDF");
}

TEST(AnsiEncoderTest, AnsiloveDrawsTheScreensAsOurReaderDoes) {
  if (!testing::HaveAnsilove()) GTEST_SKIP() << "ansilove is not installed";
  testing::ScratchDir dir;
  // The calibration is passed to CompareWithScreen below, so without it no picture can be judged.
  const testing::AnsiloveLook look = testing::CalibrateAnsilove(dir);
  ASSERT_TRUE(look.ok);
  for (const Backgrounds backgrounds : {Backgrounds::kEight, Backgrounds::kSixteen}) {
    const bool ice = backgrounds == Backgrounds::kSixteen;
    SCOPED_TRACE(ice ? "iCE" : "8 backgrounds");
    std::mt19937 random(11);
    AnsiEncoder encoder(backgrounds);
    TextScreen screen = RandomScreen(random, backgrounds);
    std::string bytes;
    for (int frame = 0; frame < 20; ++frame) {
      // `bytes` is not emptied between frames: the file holds the first screen and all the
      // changes, and ansilove's picture must match the screen they end in.
      encoder.Encode(screen, bytes);
      screen = RandomScreen(random, backgrounds, &screen, 200);
    }
    // The loop changes the screen after encoding it, so the last change is still to be written
    // here.
    encoder.Encode(screen, bytes);
    const std::string path = dir.File(ice ? "ice.ans" : "eight.ans");
    testing::WriteFile(path, testing::Bytes(bytes));
    const std::optional<testing::RgbImage> image = testing::RenderWithAnsilove(path, ice);
    ASSERT_TRUE(image);
    EXPECT_EQ(testing::CompareWithScreen(*image, screen, look), "");
  }
}

TEST(SauceTest, TheRecordFollowsTheEndOfFileByteInItsLayout) {
  SauceFields fields;
  fields.title = "HARBOR BBS advertisement";
  fields.author = "A";
  fields.group = std::string(30, 'G');  // cut to 20
  fields.date = "20240229";
  // Four different bytes make the order visible: the record must hold them lowest first, 04 03 02
  // 01.
  fields.file_size = 0x01020304;
  fields.ice_colours = true;
  const std::string record = SauceRecord(fields);
  ASSERT_EQ(record.size(), 1 + kSauceBytes);
  EXPECT_EQ(record[0], '\x1A');
  // From here offsets count from the "S" of SAUCE, without the end-of-file byte in front. The view
  // points into `record`, which must outlive it.
  const std::string_view r = std::string_view(record).substr(1);
  EXPECT_EQ(r.substr(0, 7), "SAUCE00");
  // The title has 24 characters, so 11 blanks fill it to 35. The font name at the end is filled
  // with zero bytes instead.
  EXPECT_EQ(r.substr(7, 35), "HARBOR BBS advertisement           ");
  EXPECT_EQ(r.substr(42, 20), "A" + std::string(19, ' '));
  EXPECT_EQ(r.substr(62, 20), std::string(20, 'G'));
  EXPECT_EQ(r.substr(82, 8), "20240229");
  EXPECT_EQ(r.substr(90, 4), "\x04\x03\x02\x01");
  EXPECT_EQ(r.substr(94, 2), "\x01\x01") << "character data, ANSI";
  // The length is given because the text holds zero bytes, at which a plain literal would end.
  // 0x50 is 80 and 0x19 is 25, low byte first.
  EXPECT_EQ(r.substr(96, 4), std::string_view("\x50\x00\x19\x00", 4)) << "80 x 25";
  EXPECT_EQ(r.substr(100, 5), std::string(5, '\0'));
  EXPECT_EQ(r[105], '\x0B') << "iCE, 8-pixel font, CRT aspect";
  EXPECT_EQ(r.substr(106), "IBM VGA" + std::string(15, '\0'));
  fields.ice_colours = false;
  // Only the lowest bit may differ: 0x0B with iCE colours, 0x0A without.
  EXPECT_EQ(SauceRecord(fields)[1 + 105], '\x0A');
}

TEST(AnsFileWriterTest, WritesFrameZeroWholeTheChangesAfterItAndTheRecord) {
  testing::ScratchDir dir;
  const std::string path = dir.File("ad.ans");
  auto writer = MakeAnsFileWriter(path, AnsFileForm{});
  // The reference is taken before the writer is moved into the display, since `writer` is null
  // afterwards. The picture must get the text while the intro runs, through the host below.
  AnsiPicture& picture = writer->picture();
  ImageDisplay display(30, std::move(writer));
  std::string console;
  IntroHost host{display, testing::ConsoleInto(console), false,
                 HandingTextTo(testing::IntactWith(testing::kBoardText), picture)};
  const IntroOutcome outcome = RunIntro(host);
  ASSERT_EQ(outcome.exit_code, kExitKeyPressed) << outcome.problem;
  const std::vector<std::uint8_t> file = testing::ReadFile(path);
  // This also keeps the subtraction below from wrapping round on a file that is too short.
  ASSERT_GT(file.size(), 1 + kSauceBytes);
  const std::string bytes(file.begin(), file.end());
  const std::size_t data = bytes.size() - 1 - kSauceBytes;
  EXPECT_EQ(bytes[data], kEndOfFile);
  EXPECT_EQ(bytes.substr(data + 1, 7), "SAUCE00");
  const auto size_byte = [&](int i) {
    // Going through uint8_t first matters where char is signed: a byte of 0x80 would otherwise
    // widen to 0xFFFFFF80 and spoil the sum.
    return static_cast<std::uint32_t>(
        static_cast<std::uint8_t>(bytes[data + 1 + 90 + static_cast<std::size_t>(i)]));
  };
  // The size in the record counts the data alone, without the end-of-file byte and the record
  // itself.
  EXPECT_EQ(size_byte(0) | size_byte(1) << 8 | size_byte(2) << 16 | size_byte(3) << 24, data);
  // The bytes are frame 0 and the changes up to frame 30, nothing else.
  const std::vector<TextScreen> frames = testing::AnsiFrames(testing::kBoardText, 30, Backgrounds::kEight);
  AnsiEncoder encoder(Backgrounds::kEight);
  std::string expected;
  // One encoder takes the frames in order and appends them all, so the first comes whole and the
  // others as changes, as in the file.
  for (const TextScreen& frame : frames) encoder.Encode(frame, expected);
  encoder.End(expected);
  EXPECT_EQ(bytes.substr(0, data), expected);
  EXPECT_EQ(bytes[data + 1 + 95], 2) << "an animation is an ANSiMation";
  for (std::size_t i = 0; i < data; ++i) {
    // Of the control codes ESC alone may occur. A 0x1A among the data would end the file early for
    // a reader that stops at that byte.
    const std::uint8_t b = file[i];
    if (b < 0x20) {
      EXPECT_EQ(b, 0x1B) << "at " << i;
    }
  }

  // A file that cannot be written is reported, and nothing is left behind.
  ImageDisplay refused(3, MakeAnsFileWriter(dir.File("missing/ad.ans"), AnsFileForm{}));
  IntroHost refused_host{refused, testing::ConsoleInto(console), false, testing::IntactWith("A")};
  const IntroOutcome failed = RunIntro(refused_host);
  EXPECT_EQ(failed.exit_code, kExitImagesFailed);
  // The message must name the directory, not just say that writing failed.
  EXPECT_NE(failed.problem.find("cannot create a file in " + dir.File("missing")), std::string::npos)
      << failed.problem;
}

}  // namespace
}  // namespace intro
