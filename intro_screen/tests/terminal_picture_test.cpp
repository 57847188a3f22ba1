// The terminal picture without a terminal: fitting at 4:3, sampling, the
// 256-colour mapping, and the encoder's bytes, checked by playing them into
// a small model of a terminal (ReplayTerminal) as well as byte for byte.
#include "terminal/terminal_picture.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "test_support/replay_terminal.h"

namespace intro {
namespace {

// A cell is one pixel wide and two high, so 4:3 means eight columns to three rows. For 80x24, the
// 24 rows are 48 pixels high and need 48 * 4 / 3 = 64 columns; the 16 columns left over split into
// 8 on each side.
TEST(FitPictureTest, FitsAtFourToThreeCentredOrSaysTooSmall) {
  struct Case {
    int term_cols, term_rows;
    // The last two numbers repeat the terminal's own size, and stay filled in when the picture
    // does not fit and the first four are zero.
    PictureFit expected;  // cols, rows, left, top
  };
  const Case cases[] = {
      {80, 24, {64, 24, 8, 0, 80, 24}},
      {80, 25, {66, 25, 7, 0, 80, 25}},
      {160, 60, {160, 60, 0, 0, 160, 60}},
      {320, 120, {320, 120, 0, 0, 320, 120}},
      {200, 60, {160, 60, 20, 0, 200, 60}},    // wide: bars left and right
      {100, 100, {100, 38, 0, 31, 100, 100}},  // tall: bars above and below
      {32, 12, {32, 12, 0, 0, 32, 12}},        // the smallest picture
      {31, 40, {0, 0, 0, 0, 31, 40}},          // too narrow
      {80, 11, {0, 0, 0, 0, 80, 11}},          // too low
      // Sizes from outside, however large: at most 640x240 cells.
      {2000, 300, {640, 240, 680, 30, 2000, 300}},
      {65535, 65535, {640, 240, 32447, 32647, 65535, 65535}},
      {INT_MAX, INT_MAX, {640, 240, (INT_MAX - 640) / 2, (INT_MAX - 240) / 2, INT_MAX, INT_MAX}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.term_cols) + "x" + std::to_string(c.term_rows));
    EXPECT_EQ(FitPicture(c.term_cols, c.term_rows), c.expected);
    // A fit of no columns is how "too small" is told, so fits() has to agree with the width.
    EXPECT_EQ(FitPicture(c.term_cols, c.term_rows).fits(), c.expected.cols > 0);
  }
}

// The cube has levels 0, 95, 135, 175, 215 and 255 at index 16 + 36r + 6g + b, the grey ramp 8 +
// 10i at 232 + i. So 95,135,175 is 16 + 36 + 12 + 3 = 67, and grey 60 is nearest to 58, index 237.
// Grey 250 goes to the cube's white, 5 away, because the ramp ends at 238.
TEST(TerminalColoursTest, MapsToTheNearestCubeOrGreyEntry) {
  struct Case {
    std::uint8_t r, g, b, index;
  };
  const Case cases[] = {
      {0, 0, 0, 16},        {255, 255, 255, 231}, {255, 0, 0, 196},   {0, 255, 0, 46},
      {128, 128, 128, 244}, {8, 8, 8, 232},       {95, 135, 175, 67}, {250, 250, 250, 231},
      {255, 255, 0, 226},   {215, 0, 0, 160},     {60, 60, 60, 237},  {100, 0, 0, 52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
    EXPECT_EQ(NearestXterm256(c.r, c.g, c.b), c.index);
  }
  // Components run from 0 to 63 here and are widened to 0-255 by TerminalColours; entries not set
  // stay black.
  Palette palette{};
  palette[191] = Rgb{63, 0, 0};
  palette[195] = Rgb{63, 63, 63};
  palette[192] = Rgb{53, 0, 0};
  TermPalette truecolour = TerminalColours(palette, ColourMode::kTrueColour);
  EXPECT_EQ(truecolour[191], 0xFF0000u);
  EXPECT_EQ(truecolour[195], 0xFFFFFFu);
  EXPECT_EQ(truecolour[192], 0xD70000u);  // 53 -> 215
  EXPECT_EQ(truecolour[0], 0u);
  // In this mode an entry holds the index itself, not a packed colour: 53 widens to 215, the
  // cube's level 4, so the index is 16 + 36 * 4 = 160. Black is 16, the cube's first entry.
  TermPalette indexed = TerminalColours(palette, ColourMode::kPalette256);
  EXPECT_EQ(indexed[191], 196u);
  EXPECT_EQ(indexed[192], 160u);
  EXPECT_EQ(indexed[0], 16u);
}

TEST(TerminalCapsTest, ColourDepthFromColortermAndRepeatFromTheTerminalType) {
  struct Case {
    const char* term;
    const char* colorterm;
    bool tmux;
    // "on" and "off" override what the terminal type says about REP; an empty setting leaves the
    // decision to the type and the tmux flag.
    const char* setting;
    TerminalCaps expected;
  };
  using enum ColourMode;
  using enum RepeatMode;
  const Case cases[] = {
      {"xterm-256color", "truecolor", false, "", {kTrueColour, kAny}},
      {"xterm-kitty", "24bit", false, "", {kTrueColour, kAny}},
      {"xterm-256color", "", false, "", {kPalette256, kAny}},
      {"tmux-256color", "truecolor", false, "", {kTrueColour, kBlanksOnly}},
      {"screen-256color", "", true, "", {kPalette256, kBlanksOnly}},
      {"xterm-256color", "truecolor", true, "", {kTrueColour, kBlanksOnly}},
      {"screen", "", false, "", {kPalette256, kNone}},
      {"linux", "", false, "", {kPalette256, kNone}},
      {"linux", "", false, "on", {kPalette256, kAny}},
      {"xterm", "", false, "off", {kPalette256, kNone}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + c.colorterm + " " + c.setting);
    EXPECT_EQ(CapsFromEnvironment(c.term, c.colorterm, c.tmux, c.setting), c.expected);
  }
}

using tidings::testing::ReplayCell;
using tidings::testing::ReplayTerminal;

// A picture with runs, solid cells and noise: bars of half-block rows,
// a solid band, and a speckled part.
std::vector<HalfBlockCell> TestPicture(int cols, int rows, int shift, std::mt19937& random) {
  std::vector<HalfBlockCell> cells(static_cast<std::size_t>(cols * rows));
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      HalfBlockCell& cell = cells[static_cast<std::size_t>(y * cols + x)];
      if (y < rows / 2) {
        // Seven colours in turn, so neighbouring rows differ, and raising the shift by one moves
        // the bars up a row.
        TermColour top = static_cast<TermColour>(((y + shift) % 7) * 0x102030);
        cell = {top, top + 0x000010};  // a bar row: all cells equal, two colours
      } else if (y < rows * 3 / 4) {
        cell = {0xFF0000, 0xFF0000};  // the band
      } else {
        // Four greys for each half: some cells come out solid and others split, which mixes blanks
        // and half blocks. Each call draws new numbers, so this part changes with every frame.
        TermColour a = random() % 4 * 0x404040, b = random() % 4 * 0x404040;
        cell = {a, b};
      }
    }
  }
  return cells;
}

void ExpectShows(const ReplayTerminal& terminal, const PictureFit& fit,
                 const std::vector<HalfBlockCell>& cells) {
  for (int y = 0; y < fit.rows; ++y) {
    for (int x = 0; x < fit.cols; ++x) {
      const HalfBlockCell& want = cells[static_cast<std::size_t>(y * fit.cols + x)];
      ASSERT_EQ(terminal.At(fit.left + x, fit.top + y), (ReplayCell{want.top, want.bottom}))
          << "cell " << x << "," << y;
    }
  }
}

struct EncoderCase {
  const char* name;
  TerminalCaps caps;
  int term_cols, term_rows;
};

// The 80 and 90 column terminals leave bars beside the picture (64 and 80 columns wide). At 64x24
// and 40x15 it fills the screen, so each row ends in the last column and the delayed wrap comes
// into play.
const EncoderCase kEncoderCases[] = {
    {"truecolour, REP", {ColourMode::kTrueColour, RepeatMode::kAny}, 80, 24},
    {"truecolour, REP of blanks (tmux)", {ColourMode::kTrueColour, RepeatMode::kBlanksOnly}, 90, 30},
    {"256 colours, no REP", {ColourMode::kPalette256, RepeatMode::kNone}, 64, 24},
    {"full width, REP", {ColourMode::kTrueColour, RepeatMode::kAny}, 40, 15},
};

TEST(HalfBlockEncoderTest, EveryFrameLeavesTheTerminalShowingThePicture) {
  for (const EncoderCase& c : kEncoderCases) {
    SCOPED_TRACE(c.name);
    PictureFit fit = FitPicture(c.term_cols, c.term_rows);
    ASSERT_TRUE(fit.fits());
    HalfBlockEncoder encoder(c.caps, fit);
    // The model has no terminal without REP: kNone shares the ASCII-only one, and
    // RepeatsRunsOnlyWhereTheTerminalCan checks that none is sent there.
    ReplayTerminal terminal(c.term_cols, c.term_rows, c.caps.repeat != RepeatMode::kAny);
    std::mt19937 random(7);
    for (int frame = 0; frame < 30; ++frame) {
      SCOPED_TRACE(frame);
      // The bars move on every third frame only, so in between the encoder meets rows it can leave
      // alone next to speckles that changed.
      std::vector<HalfBlockCell> cells = TestPicture(fit.cols, fit.rows, frame / 3, random);
      std::string bytes;
      encoder.EncodeCells(cells, bytes);
      terminal.Play(bytes);
      ExpectShows(terminal, fit, cells);
      if (frame == 10) {
        // The screen was cleared (a resize): everything is drawn again.
        encoder.Invalidate();
        // The new model has its cursor at the top left and no colours or cells set. Frame 11 comes
        // out right only if the encoder has forgotten its cursor, colours and cells too.
        terminal = ReplayTerminal(c.term_cols, c.term_rows, c.caps.repeat != RepeatMode::kAny);
      }
    }
  }
}

// One encoder runs through all the steps, and each expected string relies on the cursor and
// colours the step before left behind. Their order cannot be changed.
TEST(HalfBlockEncoderTest, SendsOnlyWhatChanged) {
  const TerminalCaps caps{ColourMode::kTrueColour, RepeatMode::kAny};
  PictureFit fit = FitPicture(80, 24);  // 64x24 at column 8
  std::vector<HalfBlockCell> cells(64 * 24, HalfBlockCell{0, 0});
  HalfBlockEncoder encoder(caps, fit);
  std::string first;
  encoder.EncodeCells(cells, first);
  // All black: one colour, then per row a move, a blank and its repeats.
  EXPECT_EQ(first.rfind("\x1b[1;9H\x1b[48;2;0;0;0m \x1b[63b\x1b[2;9H \x1b[63b", 0), 0u) << first;
  // The bytes are 13 for the colour, then 12 for each of rows 1 to 9 and 13 for each of rows 10 to
  // 24, whose numbers have two digits: 316 in all, under the 384 allowed.
  EXPECT_LT(first.size(), 24u * 16u);

  std::string unchanged;
  encoder.EncodeCells(cells, unchanged);
  EXPECT_EQ(unchanged, "");

  // One cell: the cursor goes there, the colours change, one character.
  cells[5 * 64 + 10] = HalfBlockCell{0xFF0000, 0xFFFFFF};
  // Cell 10 of row 5 is at terminal column 8 + 10 + 1 = 19 of row 6. The upper pixel, red, is the
  // foreground of the upper half block.
  std::string one;
  encoder.EncodeCells(cells, one);
  EXPECT_EQ(one, "\x1b[6;19H\x1b[38;2;255;0;0;48;2;255;255;255m\xE2\x96\x80");

  // Next to it, with the colours swapped: the cursor is already there and
  // the lower half block needs no colour change.
  cells[5 * 64 + 11] = HalfBlockCell{0xFFFFFF, 0xFF0000};
  std::string swapped;
  encoder.EncodeCells(cells, swapped);
  EXPECT_EQ(swapped, "\xE2\x96\x84");

  // Further along the same row: a move forward, a colour, a blank.
  cells[5 * 64 + 20] = HalfBlockCell{0x00FF00, 0x00FF00};
  // The last glyph went to cell 11 and left the cursor at 12, so cell 20 is 8 further on. A blank
  // shows no foreground, and only the background is sent.
  std::string forward;
  encoder.EncodeCells(cells, forward);
  EXPECT_EQ(forward, "\x1b[8C\x1b[48;2;0;255;0m ");
}

TEST(HalfBlockEncoderTest, RepeatsRunsOnlyWhereTheTerminalCan) {
  PictureFit fit = FitPicture(80, 24);
  std::vector<HalfBlockCell> bars(64 * 24, HalfBlockCell{0x112233, 0x445566});
  std::vector<HalfBlockCell> solid(64 * 24, HalfBlockCell{0x112233, 0x112233});
  struct Case {
    const char* name;
    RepeatMode repeat;
    const std::vector<HalfBlockCell>* cells;
    bool rep_expected;
  };
  // Two colours in a cell need a half block, which is not ASCII; equal colours make a blank. That
  // is what separates the two kBlanksOnly rows.
  const Case cases[] = {
      {"half blocks, any", RepeatMode::kAny, &bars, true},
      {"half blocks, blanks only", RepeatMode::kBlanksOnly, &bars, false},
      {"blanks, blanks only", RepeatMode::kBlanksOnly, &solid, true},
      {"blanks, none", RepeatMode::kNone, &solid, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HalfBlockEncoder encoder({ColourMode::kTrueColour, c.repeat}, fit);
    std::string bytes;
    encoder.EncodeCells(*c.cells, bytes);
    // Each row is 64 equal cells, one character and 63 repeats. No other sequence here ends in
    // 'b', so "63b" can only be REP.
    EXPECT_EQ(bytes.find("63b") != std::string::npos, c.rep_expected) << bytes.substr(0, 80);
  }
}

TEST(HalfBlockEncoderTest, ASteadyFrameOfMovingBarsCostsAFractionOfAFullRedraw) {
  PictureFit fit = FitPicture(160, 60);
  const TerminalCaps caps{ColourMode::kTrueColour, RepeatMode::kAny};
  std::mt19937 random(3);
  std::vector<HalfBlockCell> before = TestPicture(fit.cols, fit.rows, 0, random);
  // A copy, not a second TestPicture, whose speckles would differ and add to the cost of the
  // steady frame.
  std::vector<HalfBlockCell> after = before;
  // The bars moved: a third of the bar rows changed colour.
  for (int y = 0; y < fit.rows / 2; y += 3) {
    // Every cell of the row changes alike, so the row stays a single run. That touches 10 of the
    // 60 rows.
    for (int x = 0; x < fit.cols; ++x) after[static_cast<std::size_t>(y * fit.cols + x)].top ^= 0x0F0F0F;
  }
  HalfBlockEncoder steady(caps, fit);
  std::string first, next;
  steady.EncodeCells(before, first);
  steady.EncodeCells(after, next);
  // A fresh encoder knows nothing of the screen and has to send the whole picture, which gives the
  // full cost to compare with.
  HalfBlockEncoder whole(caps, fit);
  std::string full;
  whole.EncodeCells(after, full);
  EXPECT_LT(next.size() * 5, full.size());
}

}  // namespace
}  // namespace intro
