// The screens of the news generator, compared cell by cell (character and
// attribute) and with the cursor, against screens painted from their
// layout tables.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/screen_texts.h"
#include "main_line/error_screen.h"
#include "main_line/news_config.h"
#include "main_line/tidings.h"
#include "memory_console_host.h"
#include "screen/console.h"

namespace tidings {
namespace {

// Attributes: background << 4 | foreground, bit 7 blinking.
constexpr std::uint8_t kWhiteOnRed = 0x4F, kWhiteOnBlack = 0x0F, kCyan = 0x03, kYellow = 0x0E,
                       kLightGreen = 0x0A, kLightCyan = 0x0B, kLightMagenta = 0x0D, kBlinkingLightRed = 0x8C;

// A screen of blanks in one attribute, painted with texts.
class Expected {
 public:
  explicit Expected(std::uint8_t blank_attribute) { screen_.cells.fill(Cell{' ', blank_attribute}); }
  // Rows and columns count from 1. Text that passes the last column goes on in column 1 of the
  // next row, as the 86-character prompt of the input screen does. Nothing scrolls, so the text
  // has to end on the screen.
  Expected& Paint(int row, int column, std::string_view text, std::uint8_t attribute) {
    for (char c : text) {
      screen_.At(row, column) = Cell{static_cast<std::uint8_t>(c), attribute};
      if (++column > kScreenColumns) {
        column = 1;
        ++row;
      }
    }
    return *this;
  }
  Expected& Cursor(int row, int column) {
    screen_.cursor_row = row;
    screen_.cursor_column = column;
    return *this;
  }
  const Screen& screen() const { return screen_; }

 private:
  Screen screen_{};
};

// EXPECT rather than ASSERT, so one failing screen reports its text, colours and cursor together.
void ExpectScreen(const Screen& actual, const Screen& expected) {
  EXPECT_EQ(ScreenText(actual), ScreenText(expected));
  EXPECT_EQ(ScreenAttributes(actual), ScreenAttributes(expected));
  EXPECT_EQ(actual.cursor_row, expected.cursor_row);
  EXPECT_EQ(actual.cursor_column, expected.cursor_column);
}

// The title rows and the banner shared by the error and the
// configuration-missing screens, on a screen cleared in `blank`.
Expected TitleAndBanner(std::uint8_t blank) {
  // Rows 8 and 14 hold 47 characters from column 18, the rows between 46 from column 19, so the
  // banner's right edge is column 64 throughout. Its blanks carry 8Ch too. These colours have a
  // black background, so `blank` needs one as well.
  Expected e(blank);
  e.Paint(2, 1, " TIDINGS v1.4 \xFE News generator for the TriBBS Bulletin Board System.", kCyan)
      .Paint(3, 1, kMakerRow, kCyan)
      .Paint(8, 18, " ####### ######  ######   #####  ######     ## ", kBlinkingLightRed)
      .Paint(9, 19, " ##   #  ##  ##  ##  ## ##   ##  ##  ##    ## ", kBlinkingLightRed)
      .Paint(10, 19, " ##      ##  ##  ##  ## ##   ##  ##  ##    ## ", kBlinkingLightRed)
      .Paint(11, 19, " ####    #####   #####  ##   ##  #####     ## ", kBlinkingLightRed)
      .Paint(12, 19, " ##      ####    ####   ##   ##  ####      ## ", kBlinkingLightRed)
      .Paint(13, 19, " ##   #  ## ##   ## ##  ##   ##  ## ##        ", kBlinkingLightRed)
      .Paint(14, 18, " ####### ###  ## ###  ##  #####  ###  ##    ## ", kBlinkingLightRed);
  return e;
}

// The console is built from host_, so host_ has to be declared first: members are constructed in
// that order and destroyed in reverse.
class ScreensTest : public ::testing::Test {
 protected:
  // The clear leaves cells of attribute 07h. BannerKeepsTheBackgroundAndLeavesYellowOnBlack counts
  // on them: it changes the colours without clearing and still expects 07h around the banner.
  void SetUp() override {
    console_.SetTextMode();
    console_.Clear();
  }
  testing::MemoryConsoleHost host_;
  Console console_{host_};
};

TEST_F(ScreensTest, InputScreen) {
  DrawInputScreen(console_);
  Expected e(0x07);
  e.Paint(1, 1, RuleLine, kWhiteOnRed)
      .Paint(2, 1, "                             TIDINGS  Version 1.4                              ",
             kWhiteOnRed)
      .Paint(3, 1, "     Einfacher News-Generator zu TriBBS / Simple news generator for TriBBS     ",
             kWhiteOnRed)
      .Paint(4, 1, RuleLine, kWhiteOnRed)
      // 86 characters: the last six blanks land on row 7.
      .Paint(6, 1, " Bitte Text eingeben (max. 9 Zeilen)  /  Please enter text" + std::string(28, ' '),
             kWhiteOnBlack)
      .Paint(21, 1, RuleLine, kWhiteOnRed)
      .Paint(22, 1, "                      Create News file uses @X-color code                      ",
             kWhiteOnRed)
      .Paint(23, 1, kInputCreditRow, kWhiteOnRed)
      .Paint(24, 1, RuleLine, kWhiteOnRed)
      .Cursor(25, 1);  // no scroll after row 24
  ExpectScreen(console_.screen(), e.screen());
  // 79 characters from column 1 end in column 79, so column 80 keeps 07h. The expected row is
  // painted from this same constant, so the screen comparison alone does not pin its length.
  EXPECT_EQ(kInputCreditRow.size(), 79u);
  // 86 characters fill the 80 columns of row 6 and six cells of row 7, so column 7 is the first
  // that must have kept its colour.
  EXPECT_EQ(console_.screen().At(7, 7).attribute, 0x07) << "the prompt covers columns 1-6 of row 7 only";
}

TEST_F(ScreensTest, ClosingScreenShowsTheDirectoryAndNameAsConfigured) {
  struct Case {
    const char* directory;
    const char* file_row;
  };
  // Directory and name are joined by a backslash whatever the directory ends in: a trailing one is
  // doubled, and an empty directory leaves the backslash in front of the name.
  const Case cases[] = {
      {"C:\\TRIBBS\\TXT", " File C:\\TRIBBS\\TXT\\NEWS.TXT created."},
      {"C:\\TRIBBS\\TXT\\", " File C:\\TRIBBS\\TXT\\\\NEWS.TXT created."},  // two backslashes
      {"", " File \\NEWS.TXT created."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    // Foreground 3 on background 0 is 03h, the attribute of the expected blanks. Setting it in
    // each pass frees a case from the colour the one before left current.
    console_.SetColour(3, 0);  // as the text entry leaves it
    NewsConfig config;
    config.NewsDirectory = c.directory;
    config.NewsFileName = "NEWS.TXT";
    DrawClosingScreen(console_, config);
    Expected e(kCyan);
    e.Paint(1, 1, RuleLine, kYellow)
        .Paint(2, 1, " TIDINGS Version 1.4", kLightGreen)
        .Paint(3, 1, c.file_row, kLightCyan)
        .Paint(4, 1, kClosingCreditRow, kLightMagenta)
        .Paint(5, 1, RuleLine, kYellow)
        .Cursor(7, 1);
    ExpectScreen(console_.screen(), e.screen());
  }
}

TEST_F(ScreensTest, ErrorScreenHasOneBlankEachSideOfTheNumber) {
  struct Case {
    int number;
    const char* row20;
  };
  // Numbers of one, two and three digits, so that padding to a fixed width would show as extra
  // blanks.
  const Case cases[] = {
      {62, "                        Es ist Fehler 62 aufgetreten ! "},
      {76, "                        Es ist Fehler 76 aufgetreten ! "},
      {5, "                        Es ist Fehler 5 aufgetreten ! "},
      {240, "                        Es ist Fehler 240 aufgetreten ! "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // The cases share one host whose count keeps rising, so the beep is checked as a difference.
    const int beeps_before = host_.beeps();
    console_.SetColour(3, 0);
    ShowErrorScreen(console_, c.number);
    Expected e = TitleAndBanner(kCyan);
    e.Paint(20, 1, c.row20, kYellow).Cursor(22, 1);
    ExpectScreen(console_.screen(), e.screen());
    EXPECT_EQ(host_.beeps(), beeps_before + 1);
  }
}

TEST_F(ScreensTest, ErrorScreenClearsInTheCurrentColours) {
  // 15 on 0 is 0Fh. The opposite corners (1,1) and (25,80) lie outside title, banner and message,
  // so they show the colour of the clear itself.
  console_.SetColour(15, 0);
  ShowErrorScreen(console_, 53);
  EXPECT_EQ(console_.screen().At(1, 1), (Cell{' ', kWhiteOnBlack}));
  EXPECT_EQ(console_.screen().At(25, 80), (Cell{' ', kWhiteOnBlack}));
}

TEST_F(ScreensTest, BannerKeepsTheBackgroundAndLeavesYellowOnBlack) {
  // Background 1 stays under the banner: blinking 80h, background 10h and light red 0Ch make 9Ch.
  console_.SetColour(7, 1);
  DrawErrorBanner(console_);
  EXPECT_EQ(console_.screen().At(8, 18).attribute, 0x9C) << "blinking light red on blue";
  EXPECT_EQ(console_.screen().At(8, 17).attribute, 0x07) << "nothing left of the banner";
  EXPECT_EQ(console_.screen().At(9, 18).attribute, 0x07);
  EXPECT_EQ(console_.screen().At(9, 64).character, ' ');
  EXPECT_EQ(console_.screen().At(9, 65).attribute, 0x07) << "every row ends in column 64";
  // What the message in row 20 starts from: yellow on black, with the background set above no
  // longer current.
  EXPECT_EQ(console_.attribute(), kYellow);
  EXPECT_EQ(console_.screen().cursor_row, 20);
  EXPECT_EQ(console_.screen().cursor_column, 1);
}

TEST_F(ScreensTest, ConfigurationMissingScreen) {
  ShowConfigMissingScreen(console_, "C:\\BBS\\MY.CFG");
  // No colour is set in this test, so the screen is expected to clear in the 07h that SetUp
  // leaves.
  Expected e = TitleAndBanner(0x07);
  e.Paint(20, 20, "Configurations file C:\\BBS\\MY.CFG not found!", kYellow).Cursor(22, 1);
  ExpectScreen(console_.screen(), e.screen());
  EXPECT_EQ(host_.beeps(), 1);
}

TEST(MakeConfigFileName, TakesTheWholeTailUpperCased) {
  struct Case {
    std::string tail;
    std::string name;
  };
  // Leading blanks go, trailing ones stay, and a tail of nothing but blanks gives the default
  // name. Upper-casing works byte by byte in the DOS character set: 84h becomes 8Eh.
  const Case cases[] = {
      {"", "TIDINGS.CFG"},
      {"    ", "TIDINGS.CFG"},
      {"my.cfg", "MY.CFG"},
      {"   my.cfg", "MY.CFG"},
      {"my.cfg  ", "MY.CFG  "},
      {"local news.cfg", "LOCAL NEWS.CFG"},  // not split into words
      {"c:\\bbs\\tidings.cfg", "C:\\BBS\\TIDINGS.CFG"},
      {"\x84\x94\x81\x82\xA4\x86\x87.cfg", "\x8E\x99\x9A\x90\xA5\x8F\x80.CFG"},  // ä ö ü é ñ å ç
      {"\xE1\x91-1", "\xE1\x91-1"},  // ß and æ have no upper case here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    EXPECT_EQ(MakeConfigFileName(c.tail), c.name);
  }
}

// Which tails name the configuration by its host path; `there` are the
// names the host has files of.
TEST(NamesHostPath, APathOrAFileThatIsThere) {
  const std::set<std::string> there = {"board.cfg", "my board.cfg", ".hidden.cfg", "sub/.hidden.cfg"};
  // The match is exact, so "BOARD.CFG" is not there although "board.cfg" is.
  const auto is_there = [&](std::string_view name) { return there.contains(std::string(name)); };
  // After leading blanks, a tail that begins with /, ./ or ../ counts as a host path whether or
  // not the file exists. Other tails need a file of that name, and a last part that begins with a
  // dot is refused even then: "sub/.hidden.cfg" is there and still gives false.
  const std::pair<const char*, bool> cases[] = {
      {"/srv/bbs/NEWS.CFG", true},
      {"  /srv/bbs/NEWS.CFG", true},
      {"./nope.cfg", true},
      {"../nope.cfg", true},
      {"board.cfg", true},
      {"my board.cfg", true},
      {"BOARD.CFG", false},
      {"C:\\BBS\\BOARD.CFG", false},
      {".hidden.cfg", false},
      {"sub/.hidden.cfg", false},
      {"./.hidden.cfg", true},
      {"", false},
      {"..", false},
      {".\\board.cfg", false},
  };
  for (const auto& [tail, host] : cases) {
    SCOPED_TRACE(tail);
    EXPECT_EQ(NamesHostPath(tail, is_there), host);
  }
}

}  // namespace
}  // namespace tidings
