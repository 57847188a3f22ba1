// The preview of the example configuration's news file: on the in-memory
// console cell by cell, the viewer's keys, and the HTML page rendered by
// headless Chromium against the console's colours.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/screen_texts.h"
#include "main_line/news_config.h"
#include "memory_console_host.h"
#include "preview/board_text.h"
#include "preview/preview.h"
#include "screen/console.h"
#include "test_support/temp_directory.h"
#include "writer/news_writer.h"

namespace tidings {
namespace {

// The first two entries appear in rows 6 and 7 in the lead colour, the other seven in rows 9 to
// 15. The empty entries lie between filled ones, so dropping one would move "Body nine" up.
const NewsLines kLines = {"Harbour festival on Saturday",
                          "New file area: DOOM WADs",
                          "Body three",
                          "",
                          "Body five",
                          "",
                          "",
                          "",
                          "Body nine"};

// The news file tidings writes with examples/harbor.cfg on 5 March 1997.
std::string ExampleNewsFile() {
  // Binary mode hands the parser the file's line ends as they are stored.
  std::ifstream in(TIDINGS_EXAMPLES_DIR "/harbor.cfg", std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  // Month, day, year: the header shows it as "05. Mrz. 1997".
  const DosDate date{3, 5, 1997};
  return FormatNewsFile(ParseNewsConfig(bytes), kLines, PrepareDate(date), date);
}

// Cuts as well as fills, so the result has exactly `width` characters.
std::string Pad(std::string_view text, std::size_t width) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  return field;
}

TEST(PreviewPage, TheExampleNewsFileCellByCell) {
  // Each row's text in one colour; the rest of the row blank grey on black.
  const std::string rule(RuleLine);
  // The header row is 1 + 28 + 36 + 14 = 79 characters, which leaves column 80 grey on black. Rows
  // given as " " and as "" compare alike, because a written blank in 07h equals a cell not
  // written.
  const std::pair<std::string, std::uint8_t> expected[] = {
      {"Welcome to the HARBOR BBS news!", 0x0B},
      {rule, 0x0E},
      {" " + Pad("HARBOR BBS News", 28) + Pad("Neues aus dem Hafen / Harbor news", 36) + "05. Mrz. 1997 ",
       0x0F},
      {rule, 0x0E},
      {"", 0x07},
      {" Harbour festival on Saturday", 0x0B},
      {" New file area: DOOM WADs", 0x0B},
      {"", 0x07},
      {" Body three", 0x07},
      {" ", 0x07},
      {" Body five", 0x07},
      {" ", 0x07},
      {" ", 0x07},
      {" ", 0x07},
      {" Body nine", 0x07},
      {"", 0x07},
      {rule, 0x0E},
      {std::string(CreditLine), 0x0F},
      {rule, 0x0E},
      {"", 0x07},
      {"Press any key to return to the main menu.", 0x07},
  };
  testing::MemoryConsoleHost host;
  Console console(host);
  const BoardPicture picture = DrawBoardText(ExampleNewsFile());
  // The table above has 21 entries and is indexed by row below.
  ASSERT_EQ(picture.rows(), 21);
  DrawPreviewPage(console, picture, 1, "NEWS.TXT");
  const Screen& screen = console.screen();
  // Goes on past row 21 so that leftovers below the text are found too.
  for (int row = 1; row <= kPreviewTextRows; ++row) {
    const auto [text, attribute] =
        row <= 21 ? expected[row - 1] : std::pair<std::string, std::uint8_t>{"", 0x07};
    for (int column = 1; column <= kScreenColumns; ++column) {
      const bool inside = column <= static_cast<int>(text.size());
      const Cell want{inside ? static_cast<std::uint8_t>(text[column - 1]) : std::uint8_t{' '},
                      inside ? attribute : std::uint8_t{0x07}};
      // ASSERT stops at the first wrong cell; one shifted row would otherwise report dozens.
      ASSERT_EQ(screen.At(row, column), want) << "row " << row << ", column " << column;
    }
  }
  std::string text = ScreenText(screen, true);
  // Drops the final line feed, so that rfind finds the one in front of the last row. With it still
  // there the substring would be empty.
  text.pop_back();
  EXPECT_EQ(text.substr(text.rfind('\n') + 1, 29), " NEWS.TXT   rows 1-21 of 21  ");
  EXPECT_EQ(screen.At(25, 1).attribute, 0x70);
  EXPECT_FALSE(screen.cursor_visible);
}

TEST(PreviewViewer, KeysScrollWithinTheText) {
  std::string text;
  // With 24 text rows above the status row, the last page of 50 rows starts at 50 - 24 + 1 = 27.
  // Page down from row 1 gives row 25, and page up from the end gives 27 - 24 = 3.
  for (int i = 1; i <= 50; ++i) text += "row " + std::to_string(i) + "\r\n";
  const BoardPicture picture = DrawBoardText(text);
  const Key up = Key::Extended(scan::kUp), down = Key::Extended(scan::kDown),
            page_up = Key::Extended(scan::kPageUp), page_down = Key::Extended(scan::kPageDown),
            home = Key::Extended(scan::kHome), end = Key::Extended(scan::kEnd), other = Key::Byte('x');
  struct Case {
    const char* name;
    std::vector<Key> keys;
    const char* top_row;
  } cases[] = {
      {"nothing pressed", {}, "row 1"},
      {"down twice", {down, down}, "row 3"},
      {"up at the top stays", {up}, "row 1"},
      {"page down", {page_down}, "row 25"},
      {"page down stops at the last page", {page_down, page_down, page_down}, "row 27"},
      {"end, then down stays", {end, down}, "row 27"},
      {"end, then page up", {end, page_up}, "row 3"},
      {"end, then home", {end, home}, "row 1"},
      {"other keys do nothing", {down, other}, "row 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs twice, since q and Esc (27) must both leave the viewer.
    for (const std::uint8_t quit : {std::uint8_t{'q'}, std::uint8_t{27}}) {
      testing::MemoryConsoleHost host;
      for (const Key& key : c.keys) host.Press(key);
      // The quit key comes last: if the viewer read past it, the empty queue would throw
      // SessionEnd.
      host.Press(Key::Byte(quit));
      Console console(host);
      RunPreviewViewer(console, picture, "T");
      // An empty queue shows that no earlier key ended the viewer.
      EXPECT_EQ(host.keys_left(), 0u);
      EXPECT_EQ(ScreenText(host.shown(), true).substr(0, ScreenText(host.shown(), true).find('\n')),
                c.top_row);
    }
  }
}

// An RGB screenshot.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  // Pixels lie row by row from the top, three bytes each with no padding. The result has the form
  // 0xRRGGBB, like kPage and kTextColoursRgb. There is no range check: x and y must lie inside the
  // picture.
  std::uint32_t At(int x, int y) const {
    const std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return static_cast<std::uint32_t>(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
  }
};

// Uses libpng's simplified reading. The version must be set before the begin call, which fills in
// the size. The format is set between begin and finish, so that the pixels are converted to RGB
// and PNG_IMAGE_SIZE counts three bytes each. The row stride of 0 means packed rows, as
// Picture::At expects.
bool ReadPng(const std::string& path, Picture& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

// The largest difference in one channel, 0 to 255: AA0000h and A80300h differ by 3. The channels
// become int first because an unsigned difference would wrap below zero.
int Distance(std::uint32_t a, std::uint32_t b) {
  int most = 0;
  for (int shift : {0, 8, 16})
    most =
        std::max(most, std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)));
  return most;
}

TEST(PreviewHtml, RenderedByChromiumInTheConsoleColours) {
  const char* chromium = "/usr/bin/chromium";
  if (access(chromium, X_OK) != 0)
    GTEST_SKIP() << "chromium is not installed (tools/install-dependencies test)";
  // The news file and a row of coloured backgrounds and full blocks.
  const std::string text =
      ExampleNewsFile() +
      "\r\n@X1F   @X4E\xDB\xDB\xDB@X2A   @X30\xDB\xDB\xDB@X5D   @X6C\xDB\xDB\xDB@X70   @XCE   @X07";
  const BoardPicture picture = DrawBoardText(text);
  testing::TempDirectory scratch;
  scratch.Put("news.html", PreviewHtml(picture, "NEWS.TXT"));
  const std::string shot = scratch.str() + "/shot.png";
  std::string command = std::string(chromium) +
                        " --headless --disable-gpu --no-first-run --disable-background-networking"
                        " --disable-component-update --disable-sync --hide-scrollbars"
                        " --force-device-scale-factor=1 --window-size=1000,700 --user-data-dir=" +
                        scratch.str() + "/profile --screenshot=" + shot + " file://" + scratch.str() +
                        "/news.html";
  // Chromium refuses to start as root with its sandbox on.
  if (geteuid() == 0) command += " --no-sandbox";
  // Both output streams go to a log that the failure messages below print.
  command += " >" + scratch.str() + "/chromium.log 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << scratch.Get("chromium.log");
  Picture png;
  ASSERT_TRUE(ReadPng(shot, png)) << scratch.Get("chromium.log");

  // The board is the box of pixels that are not the page's grey.
  constexpr std::uint32_t kPage = 0x333333;
  // The box starts inside out and is narrowed by the first board pixel. If the page is plain grey,
  // `right` stays -1 and the ASSERT below ends the test before a size is computed from it.
  int left = png.width, right = -1, top = png.height, bottom = -1;
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x)
      if (png.At(x, y) != kPage) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  ASSERT_GT(right, left);
  // Both edges belong to the board, hence the + 1: pixels 10 to 809 are 800 wide, 10 to a cell.
  // The sizes stay fractional so that rounding does not add up across 80 columns.
  const double cell_width = (right - left + 1) / double(kScreenColumns);
  const double cell_height = (bottom - top + 1) / double(picture.rows());
  // Accepts cells 1.3 to 2.7 times as high as wide. A box that is not the board would put the
  // samples below in the wrong cells.
  ASSERT_NEAR(cell_height / cell_width, 2.0, 0.7);

  // The console's colours of the preview in the terminal.
  testing::MemoryConsoleHost host;
  Console console(host);
  // Drawn from row 1, and the 22 rows fit above the status row, so a screen row and a picture row
  // have the same number.
  DrawPreviewPage(console, picture, 1, "NEWS.TXT");
  const Screen& screen = console.screen();
  // Cells count from 1, so the middle of column 2 is 1.5 cell widths from the left edge.
  auto centre = [&](int row, int column) {
    return png.At(left + static_cast<int>((column - 0.5) * cell_width),
                  top + static_cast<int>((row - 0.5) * cell_height));
  };
  // The brightest pixel of a cell: its glyph's colour.
  auto glyph_colour = [&](int row, int column) {
    std::uint32_t best = 0;
    // Starts below the sum of a black pixel, so a black cell yields a pixel of its own. Edges of
    // glyphs are blended with the background; on black the brightest pixel comes closest to the
    // pure text colour.
    int best_sum = -1;
    for (int y = top + static_cast<int>((row - 1) * cell_height);
         y < top + static_cast<int>(row * cell_height); ++y)
      for (int x = left + static_cast<int>((column - 1) * cell_width);
           x < left + static_cast<int>(column * cell_width); ++x) {
        const std::uint32_t p = png.At(x, y);
        const int sum = int(p >> 16) + int((p >> 8) & 255) + int(p & 255);
        if (sum > best_sum) best_sum = sum, best = p;
      }
    return best;
  };
  auto foreground = [&](int row, int column) {
    return kTextColoursRgb[screen.At(row, column).attribute & 15];
  };
  // The mask of 7 leaves out the blinking bit: CEh has background 4, not 12.
  auto background = [&](int row, int column) {
    return kTextColoursRgb[(screen.At(row, column).attribute >> 4) & 7];
  };

  // The added text is eight groups of three cells, so the middles are columns 2, 5, 8 and so on to
  // 23. Blank groups show their background, full blocks their foreground.
  const int last = 22;                   // the coloured row
  for (int column : {2, 8, 14, 20, 23})  // blue, green, magenta, grey, red under blinking yellow
    EXPECT_LE(Distance(centre(last, column), background(last, column)), 8)
        << "background at column " << column;
  for (int column : {5, 11, 17})
    EXPECT_LE(Distance(centre(last, column), foreground(last, column)), 8) << "block at column " << column;
  // Checked against a fixed number, because the comparison above takes its expected colour from
  // the same table lookup.
  EXPECT_EQ(background(last, 23), 0xAA0000u);
  // Glyphs of the news file: a letter of the lead line, the rule, the header, the tail.
  for (const auto& [row, column] : {std::pair{1, 1}, {2, 40}, {3, 2}, {21, 1}})
    EXPECT_LE(Distance(glyph_colour(row, column), foreground(row, column)), 40)
        << "glyph at " << row << "," << column;
  // Row 5 is empty, between the header's rule and the lead line, so its middle shows the bare
  // background.
  EXPECT_LE(Distance(centre(5, 40), background(5, 40)), 8);
}

}  // namespace
}  // namespace tidings
