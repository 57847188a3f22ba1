// What the ANSI outputs show and how they end: the still's frame found from
// the text, the title kept apart from the bars in 16 colours, the UTF-8
// form cell for cell the code page 437 form, and the message-area ad.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ansi/ad_file.h"
#include "ansi/ansi_encoder.h"
#include "ansi/ansi_picture.h"
#include "ansi_replay.h"
#include "ansi_support.h"
#include "intro_fixtures.h"
#include "model/title_text.h"

namespace intro {
namespace {

// A run of the intro with `text`, frame by frame, its text cells composed
// only where asked for.
class TextRun {
 public:
  // vga_ is built on display_, so display_ has to stay declared before it: members are set up in
  // the order of their declaration, not of this list.
  TextRun(std::string_view text, Backgrounds backgrounds) : vga_(display_), picture_(backgrounds) {
    // The text goes to two places, the intro's scroller and the picture that composes the cells.
    // Both must get the same one, or the cells would not match the frame.
    testing::PutScrollText(state_->Scroll, text);
    SetUpPicture(vga_, *state_);
    picture_.LoadText(testing::TextBlock(text));
  }
  // Runs on to frame k (never back) and composes it.
  const TextScreen& ScreenAt(long k) {
    // frame_ counts the frames already run. Asking for the same k again runs nothing and composes
    // once more; a smaller k would pair its number with a later picture.
    for (; frame_ < k; ++frame_) RunFrame(vga_, *state_);
    picture_.Compose(k, vga_.frame(), vga_.palette(), screen_);
    // The reference is to the one screen kept here, which the next call overwrites, so a caller
    // must use or copy it before then.
    return screen_;
  }
  // This is the picture of the last frame asked for, so ScreenAt has to be called first.
  const Vga& vga() const { return vga_; }

 private:
  testing::NullDisplay display_;
  Vga vga_;
  std::unique_ptr<IntroState> state_ = std::make_unique<IntroState>();
  AnsiPicture picture_;
  TextScreen screen_{};
  long frame_ = 0;
};

std::string ScrollLine(const TextScreen& screen) {
  std::string line;
  for (int col = 0; col < kTextCols; ++col)
    line += static_cast<char>(screen[CellIndex(col, kScrollTextRow)].glyph);
  return line;
}

// The still should be the frame at which the text reaches the left edge. One frame earlier its
// first character must not be there yet, and at the frame itself the line must begin with the
// text.
TEST(StillFrameTest, TheStillsScrollLineBeginsWithTheStartOfTheTextWhereverItLies) {
  struct Case {
    const char* name;
    std::string text;
    std::string start;  // what the still's scroll line begins with
  };
  // "MINI" is shorter than the line and so follows itself, "MINIMINI". In the last case 300
  // blanks, a line end and a tab come before the first letter, and the still must wait until they
  // have passed.
  const Case cases[] = {
      {"short", "MINI", "MINIMINI"},
      {"the board's text", std::string(testing::kBoardText), "HARBOR BBS   -   Hamburg, Germany"},
      {"long", "NORTH STAR BBS " + std::string(4000, '*'), "NORTH STAR BBS ****"},
      {"after blanks and controls", std::string(300, ' ') + "\r\n\t  DEEP SEA BOARD  ", "DEEP SEA BOARD  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int k = StillFrameFor(testing::TextBlock(c.text));
    TextRun run(c.text, Backgrounds::kEight);
    // ScrollLine makes a copy, so this line is still there after the run has gone on to frame k.
    const std::string before = ScrollLine(run.ScreenAt(k - 1));
    EXPECT_FALSE(before.starts_with(c.start.substr(0, 1))) << "frame " << k - 1 << ": " << before;
    const std::string still = ScrollLine(run.ScreenAt(k));
    EXPECT_TRUE(still.starts_with(c.start)) << "frame " << k << ": " << still;
  }
  // A text that shows nothing: the picture before the scroller starts.
  EXPECT_EQ(StillFrameFor(testing::TextBlock("")), 0);
  // Blanks and line ends show nothing either, so this text counts as empty and not as one to wait
  // for.
  EXPECT_EQ(StillFrameFor(testing::TextBlock("   \r\n ")), 0);
}

// The colour a half of a cell shows.
TextColour HalfColour(const TextCell& cell, bool upper) {
  // A blank and a full block show one colour in both halves; the half blocks show the foreground
  // in their own half and the background in the other. Any other character counts as its
  // foreground.
  switch (cell.glyph) {
    case kSpace: return cell.bg;
    case kFullBlock: return cell.fg;
    case kUpperHalfBlock: return upper ? cell.fg : cell.bg;
    case kLowerHalfBlock: return upper ? cell.bg : cell.fg;
    default: return cell.fg;
  }
}

// In 16 colours the title and the bar behind it can come out as the same colour, and that part of
// a letter would vanish. The test finds the title's halves by palette entry and compares what they
// show with the nearest text colour of the bar.
TEST(TitleTest, NoHalfOfTheTitleTakesTheColourOfTheBarBehindItOver1601Frames) {
  constexpr std::uint8_t kTitleLast = kTitleBase + 31;
  for (const Backgrounds backgrounds : {Backgrounds::kEight, Backgrounds::kSixteen}) {
    SCOPED_TRACE(backgrounds == Backgrounds::kEight ? "8 backgrounds (files, the door)" : "--ice");
    TextRun run(testing::kBoardText, backgrounds);
    PictureSampler sampler(kTextCols, kTextRows);
    CellPalette identity{};
    // With each entry mapped to itself the sampler returns palette entries instead of colours, so
    // a title pixel is known even when its colour equals another's.
    for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<CellColour>(i);
    std::vector<HalfBlockCell> entries;
    long title_halves = 0, in_bar_colour = 0;
    std::string first;
    for (long k = 0; k <= 1600; ++k) {
      // This has to come before the sampling, as it brings the VGA picture to frame k.
      const TextScreen& screen = run.ScreenAt(k);
      sampler.Sample(run.vga().frame(), identity, entries);
      for (int row = 0; row < kTextRows; ++row) {
        for (int col = 0; col < kTextCols; ++col) {
          for (const bool upper : {true, false}) {
            const HalfBlockCell& cell = entries[CellIndex(col, row)];
            const auto entry = static_cast<std::uint8_t>(upper ? cell.top : cell.bottom);
            if (entry < kTitleBase || entry > kTitleLast) continue;
            ++title_halves;
            // Each cell has two halves, so the row counts double: the lower half of row 12 is half
            // row 25. SourceRow turns that into the picture line whose bar lies behind.
            const int y = PictureSampler::SourceRow(2 * row + (upper ? 0 : 1), kTextRows);
            const Rgb bar = run.vga().palette()[BackgroundEntry(y)];
            // The bar's colour goes through the same rounding to 16 colours a cell needs; two
            // different RGB values can end in one text colour.
            const TextColour bar_colour = NearestTextColour(
                Rgb8{ExpandComponent(bar.r), ExpandComponent(bar.g), ExpandComponent(bar.b)});
            if (HalfColour(screen[CellIndex(col, row)], upper) != bar_colour) continue;
            // All hits are counted, but just the first is kept for the message.
            if (in_bar_colour++ == 0) {
              first =
                  "frame " + std::to_string(k) + ", cell " + std::to_string(col) + "," + std::to_string(row);
            }
          }
        }
      }
    }
    // Without this the test would pass if no title half were found at all. It asks for more than
    // 320,200, an average of over 200 a frame.
    EXPECT_GT(title_halves, 1601L * 200);
    EXPECT_EQ(in_bar_colour, 0) << "first at " << first;
  }
}

TEST(AnsiEncoderTest, TheUtf8FormIsTheCodePage437FormWithItsCharactersConverted) {
  for (const Backgrounds backgrounds : {Backgrounds::kEight, Backgrounds::kSixteen}) {
    const std::vector<TextScreen> frames = testing::AnsiFrames(testing::kBoardText, 40, backgrounds);
    AnsiEncoder cp437(backgrounds), utf8(backgrounds, Charset::kUtf8);
    std::string cp437_bytes, utf8_bytes;
    for (const TextScreen& frame : frames) {
      // Both encoders see the same frames in the same order, so their streams can differ only in
      // how characters are written.
      cp437.Encode(frame, cp437_bytes);
      utf8.Encode(frame, utf8_bytes);
    }
    cp437.End(cp437_bytes);
    utf8.End(utf8_bytes);
    EXPECT_TRUE(cp437_bytes.ends_with("\x1b[0m\x1b[25H"));
    // Such a block is one byte, DF, in code page 437 and three in UTF-8. Finding it shows that the
    // comparison below covers more than plain ASCII.
    EXPECT_NE(utf8_bytes.find("\u2580"), std::string::npos) << "an upper half block";
    EXPECT_EQ(utf8_bytes, testing::Cp437AnsiToUtf8(cp437_bytes));
  }
}

// The ad's lines, CR LF taken off; a line without its CR LF is a fault.
std::vector<std::string> AdLinesOf(const std::string& bytes, std::string& fault) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    // A CR or LF standing alone is no line end here; it stays in the line, where the ad's test
    // looks for it.
    const std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      // `fault` is set just in this case and not cleared otherwise, so the caller passes an empty
      // string. "ab\r\ncd" gives the one line "ab" and the fault.
      fault = "a last line without CR LF";
      break;
    }
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

TEST(AdTest, TheAdFitsAMessageAreaWithColoursOnlyAndReadsTheSameStripped) {
  struct Case {
    const char* name;
    std::string text;
    bool cut;  // more than the ad's lines hold
  };
  std::string many_parts;
  for (int i = 0; i < 60; ++i) many_parts += "Node " + std::to_string(i) + " is open all night      ";
  const Case cases[] = {
      {"the board's text", std::string(testing::kBoardText), false},
      {"empty", "", false},
      {"a word longer than a line", "SEE " + std::string(120, 'W') + " THERE", false},
      {"a word as long as a line", std::string(79, 'L') + " AND MORE", false},
      {"controls and code page 437", "Caf\x82\tBar\r\n\x01Hamburg", false},
      {"more than 23 lines", many_parts, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> block = testing::TextBlock(c.text);
    const std::string ansi = AdBytes(block, AdForm{});
    const std::string plain = AdBytes(block, AdForm{.plain = true});
    // Taking the colour codes out must leave the plain form byte for byte, so colours may not
    // change the layout.
    EXPECT_EQ(testing::StripEscapes(ansi), plain);
    EXPECT_EQ(AdBytes(block, AdForm{.charset = Charset::kUtf8}), testing::Cp437AnsiToUtf8(ansi));
    // Only SGR codes, and only ESC, CR and LF below blank.
    for (std::size_t at = 0; at < ansi.size(); ++at) {
      if (const std::size_t length = testing::EscapeLength(ansi, at); length > 0) {
        const std::string code = ansi.substr(at, length);
        EXPECT_EQ(code.back(), 'm') << code.substr(1);
        // The search starts after ESC and "[": in ESC[0;31m the first character that is neither
        // digit nor semicolon is the "m" at 6, the last of 7. A "?" or a blank would be found
        // earlier.
        EXPECT_EQ(code.find_first_not_of("0123456789;", 2), code.size() - 1) << code.substr(1);
        // One less than the length, because the loop adds one itself.
        at += length - 1;
      } else {
        // Characters above 0x7F are negative where char is signed and would fail the comparison
        // without the cast.
        const auto b = static_cast<std::uint8_t>(ansi[at]);
        EXPECT_TRUE(b >= 0x20 || b == '\r' || b == '\n') << "byte " << int{b} << " at " << at;
      }
    }
    std::string fault;
    const std::vector<std::string> lines = AdLinesOf(plain, fault);
    EXPECT_EQ(fault, "");
    EXPECT_LE(lines.size(), static_cast<std::size_t>(kAdRows));
    std::string words;
    for (const std::string& line : lines) {
      EXPECT_LE(line.size(), static_cast<std::size_t>(kAdColumns)) << line;
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
      // A blank in place of each line end lets the searches below find words on either side of a
      // line break.
      words += line + " ";
    }
    EXPECT_NE(words.find(" HARBOR BBS "), std::string::npos);
    EXPECT_NE(words.find(" For worldwide communication "), std::string::npos);
    // Every word of the text is there, in its order, up to where the ad
    // cuts it.
    std::istringstream text_words(c.text);
    std::string word;
    // The search starts at the dashed rule, so a word of the text such as HARBOR is not found in
    // the heading above it.
    std::size_t from = words.find("-----");
    while (text_words >> word) {
      // Blanks, tabs and line ends already split the words; other controls are taken out as the ad
      // does, so "\x01Hamburg" is looked for as "Hamburg".
      std::erase_if(word, [](char ch) { return static_cast<std::uint8_t>(ch) < 0x20; });
      // A word longer than a line is broken at its width: with 79 columns the 120 W's are looked
      // for as 79 and 41.
      for (std::size_t part = 0; part < word.size(); part += kAdColumns) {
        const std::string piece = word.substr(part, kAdColumns);
        const std::size_t found = words.find(piece, from);
        if (c.cut && found == std::string::npos) break;
        ASSERT_NE(found, std::string::npos) << piece;
        // The next piece is looked for from here on, which is what holds the words to their order.
        from = found;
      }
    }
    if (c.cut) {
      // The mark of a cut text stands on the line before the last one.
      EXPECT_TRUE(lines[lines.size() - 2].ends_with("...")) << lines[lines.size() - 2];
    }
  }
}

}  // namespace
}  // namespace intro
