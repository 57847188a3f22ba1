// The screen model: the write and wrap rule, end of line, scrolling and the
// pending scroll at the bottom-right cell, colours, range errors, reading
// cells back, and what reaches the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "base/run_error.h"
#include "memory_console_host.h"
#include "screen/console.h"

namespace tidings {
namespace {

using testing::MemoryConsoleHost;

// Runs a Console over an in-memory host and checks the cells, cursor and attribute it leaves in
// its screen model. Rows and columns count from 1, and each test starts from a new fixture, so a
// blank screen in 07h with the cursor at home. Writes and colour changes go in through console_,
// and the results are read back from console_.screen(), or from the host where a test is about
// what reaches it. The last two tests need no console: they turn a bare Screen into text.
class ConsoleTest : public ::testing::Test {
 protected:
  // Fills every row with its own letter, so scrolling shows which rows moved.
  void FillRows() {
    for (int row = 1; row <= kScreenRows; ++row) {
      console_.Locate(row, 1);
      // One byte short of the row: an 80th would move the cursor on, and on row 25 it would leave
      // a scroll pending. Row 1 gets 'A', row 24 'X' and row 25 'Y'; column 80 stays blank.
      console_.Write(std::string(kScreenColumns - 1, static_cast<char>('A' + row - 1)));
    }
  }
  char At(int row, int column) const {
    return static_cast<char>(console_.screen().At(row, column).character);
  }
  std::pair<int, int> Cursor() const {
    return {console_.screen().cursor_row, console_.screen().cursor_column};
  }

  // Must stay declared before console_, which is built from a reference to it; members are
  // initialised in the order of declaration.
  MemoryConsoleHost host_;
  Console console_{host_};
};

TEST_F(ConsoleTest, WriteStoresBytesInCurrentColoursAndAdvances) {
  console_.SetColour(14, 1);
  console_.Locate(3, 10);
  console_.Write("ab\xCD");
  // The background is the high hex digit and the foreground the low one: 14 on 1 gives 1Eh.
  EXPECT_EQ(console_.screen().At(3, 10), (Cell{'a', 0x1E}));
  EXPECT_EQ(console_.screen().At(3, 12), (Cell{0xCD, 0x1E}));
  EXPECT_EQ(console_.screen().At(3, 13), (Cell{' ', 0x07}));
  EXPECT_EQ(Cursor(), std::make_pair(3, 13));
}

TEST_F(ConsoleTest, WrapRule) {
  struct Case {
    const char* name;
    int row, column;
    int length;
    int first_row, first_column;  // where the first byte lands
    int cursor_row, cursor_column;
  };
  // Text of up to 80 bytes moves whole to the next row when it does not fit; longer text starts at
  // the cursor. From column 75 six cells are left, so 6 bytes fit and 7 do not. 86 bytes put 6 on
  // row 3 and 80 on row 4, which leaves the cursor at the start of row 5.
  const Case cases[] = {
      {"fits exactly up to column 80", 3, 75, 6, 3, 75, 4, 1},
      {"does not fit: starts on the next row", 3, 75, 7, 4, 1, 4, 8},
      {"80 bytes from column 2 start on the next row", 3, 2, 80, 4, 1, 5, 1},
      {"80 bytes from column 1 fill the row", 3, 1, 80, 3, 1, 4, 1},
      {"86 bytes run on from the cursor", 3, 75, 86, 3, 75, 5, 1},
      {"81 bytes run on from the cursor", 3, 10, 81, 3, 10, 4, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the '1' from the first case would still be at row 3, column 75, where the fifth
    // case looks for its own.
    console_.Clear();
    console_.Locate(c.row, c.column);
    std::string text(static_cast<std::size_t>(c.length), 'x');
    text[0] = '1';
    console_.Write(text);
    EXPECT_EQ(At(c.first_row, c.first_column), '1');
    EXPECT_EQ(Cursor(), std::make_pair(c.cursor_row, c.cursor_column));
  }
}

TEST_F(ConsoleTest, TextThatDoesNotFitLeavesTheRestOfTheRowAlone) {
  console_.Locate(3, 75);
  console_.Write("1234567");
  for (int column = 75; column <= 80; ++column) EXPECT_EQ(At(3, column), ' ');
  EXPECT_EQ(At(4, 1), '1');
  EXPECT_EQ(At(4, 7), '7');
}

TEST_F(ConsoleTest, SeventyNineBytesOnRow24ThenEndLineDoesNotScroll) {
  FillRows();
  console_.Locate(24, 1);
  // Ends in column 79 with the cursor on 80, still on row 24. One byte more would already move the
  // cursor to row 25, and EndLine would then scroll.
  console_.Write(std::string(79, 'z'));
  console_.EndLine();
  EXPECT_EQ(Cursor(), std::make_pair(25, 1));
  EXPECT_EQ(At(1, 1), 'A');
  EXPECT_EQ(At(24, 1), 'z');
}

TEST_F(ConsoleTest, EndLineAfterAWriteEndingInColumn80MovesOneMoreRow) {
  console_.Locate(10, 71);
  // Ten bytes from column 71 reach column 80, so the cursor has wrapped before EndLine is called,
  // and row 11 stays empty.
  console_.Write("0123456789");
  EXPECT_EQ(Cursor(), std::make_pair(11, 1));
  console_.EndLine();
  EXPECT_EQ(Cursor(), std::make_pair(12, 1));
}

TEST_F(ConsoleTest, EndLineOnRow25ScrollsWithTheNewRowInTheCurrentColours) {
  FillRows();
  console_.SetColour(15, 4);
  console_.Locate(25, 5);
  console_.EndLine();
  EXPECT_EQ(Cursor(), std::make_pair(25, 1));
  EXPECT_EQ(At(1, 1), 'B');
  EXPECT_EQ(At(24, 1), 'Y');
  // The scroll fills the new row with 15 on 4, which is 4Fh, and not with the colours of the row
  // that moved up. Both ends are checked.
  EXPECT_EQ(console_.screen().At(25, 1), (Cell{' ', 0x4F}));
  EXPECT_EQ(console_.screen().At(25, 80), (Cell{' ', 0x4F}));
}

TEST_F(ConsoleTest, WritingIntoTheBottomRightCellLeavesTheScrollPending) {
  FillRows();
  console_.Locate(25, 71);
  console_.Write("0123456789");
  EXPECT_EQ(At(1, 1), 'A') << "no scroll yet";
  EXPECT_EQ(At(25, 80), '9');
  // The cursor stays on the last cell instead of wrapping; the scroll is carried out by the next
  // write or end of line.
  EXPECT_EQ(Cursor(), std::make_pair(25, 80));

  // The scroll comes first, taking the '9' up to row 24, and only then is the byte stored at the
  // start of row 25.
  console_.Write("n");
  EXPECT_EQ(At(1, 1), 'B');
  EXPECT_EQ(At(24, 80), '9');
  EXPECT_EQ(At(25, 1), 'n');
  EXPECT_EQ(Cursor(), std::make_pair(25, 2));
}

TEST_F(ConsoleTest, EndLineResolvesThePendingScrollAndMovesOneMoreRow) {
  FillRows();
  console_.Locate(25, 71);
  console_.Write("0123456789");
  console_.EndLine();
  EXPECT_EQ(At(1, 1), 'C') << "two rows up: the pending scroll and the end of line";
  EXPECT_EQ(At(23, 80), '9');
  EXPECT_EQ(Cursor(), std::make_pair(25, 1));
}

TEST_F(ConsoleTest, LocateAndClearDropThePendingScroll) {
  FillRows();
  console_.Locate(25, 71);
  console_.Write("0123456789");
  // Moving the cursor cancels the scroll, so the write that follows leaves row 1 as it was.
  console_.Locate(10, 5);
  console_.Write("q");
  EXPECT_EQ(At(1, 1), 'A');
  EXPECT_EQ(At(10, 5), 'q');
  EXPECT_EQ(At(25, 80), '9');

  console_.Locate(25, 80);
  console_.Write("w");
  console_.Clear();
  console_.Write("c");
  EXPECT_EQ(At(1, 1), 'c');
  EXPECT_EQ(Cursor(), std::make_pair(1, 2));
}

TEST_F(ConsoleTest, LongTextRunsOnThroughTheBottomScrollingAsItGoes) {
  FillRows();
  console_.Locate(25, 75);
  std::string text(86, 'x');
  // Bytes 0 to 5 fill columns 75 to 80 of row 25. Byte 6 is the first after the scroll, and the 80
  // bytes from there fill the new row 25 to its last cell.
  text[5] = '5';
  text[6] = '6';
  console_.Write(text);
  EXPECT_EQ(At(1, 1), 'B') << "one scroll, the last byte's scroll still pending";
  EXPECT_EQ(At(24, 80), '5');
  EXPECT_EQ(At(25, 1), '6');
  EXPECT_EQ(Cursor(), std::make_pair(25, 80));
}

TEST_F(ConsoleTest, ClearFillsBlanksInTheCurrentColoursAndHomesTheCursor) {
  FillRows();
  console_.SetColour(2, 5);
  console_.Clear();
  // ASSERT stops at the first wrong cell, where EXPECT could report all 2000.
  for (const Cell& cell : console_.screen().cells) ASSERT_EQ(cell, (Cell{' ', 0x52}));
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));
}

TEST_F(ConsoleTest, Colours) {
  struct Case {
    const char* name;
    // An empty value stands for an argument left out.
    std::optional<int> foreground, background;
    // The low digit is the foreground modulo 16, the next three bits are the background, and bit 7
    // is set for a foreground of 16 or more. So 28 on 0 is 12 with 80h added: 8Ch.
    std::uint8_t expected;
  };
  // Each case starts from 14 on 1 (1Eh).
  const Case cases[] = {
      {"plain", 12, 3, 0x3C},
      {"blinking form 16-31", 28, 0, 0x8C},
      {"blinking 31", 31, 7, 0xFF},
      {"background keeps only its low three bits", 7, 9, 0x17},
      {"background 15", 7, 15, 0x77},
      {"foreground left out keeps it", std::nullopt, 4, 0x4E},
      {"background left out keeps it", 3, std::nullopt, 0x13},
      {"16 is blinking black", 16, std::nullopt, 0x90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console_.SetColour(14, 1);
    console_.SetColour(c.foreground, c.background);
    EXPECT_EQ(console_.attribute(), c.expected);
  }
  // Blinking belongs to the foreground: 31 on 0 is 8Fh, and a plain 5 afterwards clears bit 7
  // while the background stays.
  console_.SetColour(31, 0);
  console_.SetColour(5);
  EXPECT_EQ(console_.attribute(), 0x05);
}

TEST_F(ConsoleTest, OutOfRangeIsError5AndChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(Console&)> call;
  };
  // The values lie just outside the accepted ranges: foreground 0-31, background 0-15, rows 1-25,
  // columns 1-80.
  const Case cases[] = {
      {"foreground 32", [](Console& c) { c.SetColour(32); }},
      {"foreground -1", [](Console& c) { c.SetColour(-1); }},
      {"background 16", [](Console& c) { c.SetColour(3, 16); }},
      {"background -1", [](Console& c) { c.SetColour(std::nullopt, -1); }},
      {"row 0", [](Console& c) { c.Locate(0, 1); }},
      {"row 26", [](Console& c) { c.Locate(26, std::nullopt); }},
      {"column 0", [](Console& c) { c.Locate(3, 0); }},
      {"column 81", [](Console& c) { c.Locate(std::nullopt, 81); }},
      {"read row 26", [](Console& c) { c.ReadCell(26, 1); }},
      {"read column 0", [](Console& c) { c.ReadCell(1, 0); }},
      {"read column 81", [](Console& c) { c.ReadCell(1, 81); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console_.SetColour(14, 1);
    console_.Locate(4, 7);
    try {
      c.call(console_);
      // Records the failure without leaving the test, so the checks for an unchanged state still
      // run.
      ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
      EXPECT_EQ(e.number(), 5);
    }
    EXPECT_EQ(console_.attribute(), 0x1E);
    EXPECT_EQ(Cursor(), std::make_pair(4, 7));
  }
}

TEST_F(ConsoleTest, LocateLeavesOutEitherPart) {
  console_.Locate(7, 9);
  console_.Locate(std::nullopt, 20);
  EXPECT_EQ(Cursor(), std::make_pair(7, 20));
  console_.Locate(12, std::nullopt);
  EXPECT_EQ(Cursor(), std::make_pair(12, 20));
}

TEST_F(ConsoleTest, ReadCellReturnsTheCharacterAndKeepsTheCursor) {
  console_.Locate(25, 79);
  // Fills the last two cells of the screen; 01h is stored like any other byte. The Locate after it
  // drops the pending scroll, so both cells stay on row 25.
  console_.Write("\xFE\x01");
  console_.Locate(2, 2);
  EXPECT_EQ(console_.ReadCell(25, 79), 0xFE);
  EXPECT_EQ(console_.ReadCell(25, 80), 0x01);
  EXPECT_EQ(console_.ReadCell(1, 1), ' ');
  EXPECT_EQ(Cursor(), std::make_pair(2, 2));
}

TEST_F(ConsoleTest, TextModeKeepsContentAndCursorAndResetsColours) {
  console_.SetColour(10, 2);
  console_.Locate(5, 5);
  console_.Write("kept");
  console_.SetTextMode();
  EXPECT_EQ(At(5, 5), 'k');
  EXPECT_EQ(Cursor(), std::make_pair(5, 9));
  EXPECT_EQ(console_.attribute(), 0x07);
}

TEST_F(ConsoleTest, WaitingShowsTheScreenAndReturnsTheKey) {
  host_.Press(Key::Extended(scan::kLeft));
  console_.Locate(9, 2);
  console_.Write("shown");
  console_.ShowCursor(false);
  EXPECT_EQ(console_.WaitForKey(), Key::Extended(scan::kLeft));
  // No separate call to show the screen is needed: once WaitForKey returns, the host holds the
  // same screen as the model, hidden cursor included.
  EXPECT_EQ(host_.shown(), console_.screen());
  EXPECT_FALSE(host_.shown().cursor_visible);
}

TEST_F(ConsoleTest, BreakEndsTheRunAtThePollThatDeliversAKey) {
  host_.Type("ab");
  host_.BreakWithKey(1);
  try {
    // Throws instead of returning the 'a' that was typed.
    console_.WaitForKey();
    FAIL() << "no SessionEnd";
  } catch (const SessionEnd& end) {
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_TRUE(end.message.empty());
    EXPECT_TRUE(end.interrupted);
  }
  // The break lasts: a later write throws as well, before it stores anything.
  EXPECT_THROW(console_.Write("x"), SessionEnd);
  EXPECT_EQ(At(1, 1), ' ') << "the write after the break did not happen";
}

TEST_F(ConsoleTest, KeepFinalScreenHandsTheScreenToTheHost) {
  console_.Write("closing");
  console_.KeepFinalScreen();
  ASSERT_TRUE(host_.final_screen().has_value());
  EXPECT_EQ(*host_.final_screen(), console_.screen());
}

TEST(ScreenTextTest, GlyphsAndTrimming) {
  Screen screen;
  screen.At(1, 1).character = 0xCD;
  screen.At(1, 2).character = 'a';
  screen.At(1, 80).character = 0x00;  // shows as a blank
  screen.At(3, 3).character = 0x84;
  // Trimming drops trailing blanks in a row and the empty rows at the end, but keeps the empty row
  // 2 so that row 3 stays the third line.
  EXPECT_EQ(ScreenText(screen, true), "\u2550a\n\n  \u00E4\n");
  const std::string full = ScreenText(screen);
  // Untrimmed, the row keeps its 80 cells: two glyphs and 78 blanks, the 00h in column 80 among
  // them.
  EXPECT_EQ(full.substr(0, full.find('\n')), "\u2550a" + std::string(78, ' '));
  EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), 25);
  EXPECT_EQ(ScreenText(Screen{}, true), "");
}

TEST(ScreenTextTest, AttributesAsHex) {
  Screen screen;
  screen.At(1, 2).attribute = 0x9E;
  const std::string attributes = ScreenAttributes(screen);
  EXPECT_EQ(attributes.substr(0, 6), "079E07");
  // Each of the 25 rows has 80 cells of two hex digits and a newline: 161 bytes.
  EXPECT_EQ(attributes.size(), 25u * 161u);
}

}  // namespace
}  // namespace tidings
