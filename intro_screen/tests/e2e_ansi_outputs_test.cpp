// The real intro's ANSI outputs as boards, viewers and terminals take them:
// the SAUCE record read back by a reader of the record's own layout and by
// ansilove; each output played in tmux and a board's prompt written after
// it; the UTF-8 forms against the code page 437 forms in a UTF-8 terminal;
// the message ad drawn by ansilove and stripped of its codes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ansi/sauce.h"
#include "ansi_replay.h"
#include "ansi_support.h"
#include "e2e_program_run.h"
#include "test_support/program_run.h"
#include "test_support/tmux_session.h"

namespace intro {
namespace {

using namespace std::chrono_literals;
using tidings::testing::Outcome;

// Its 13 characters are also the cursor column the tests expect after it. It reaches the shell as
// a printf format in single quotes, so it must hold no quote, percent sign or backslash.
constexpr std::string_view kPrompt = "Your choice: ";

// A SAUCE record as a viewer reads it: the last 128 bytes of the file.
struct SauceRead {
  // The fields that start at -1 hold a value that no unsigned byte or 16-bit number can give, so a
  // field left unread can't pass for a zero.
  bool found = false;
  std::string id, version, tinfos;
  std::uint32_t file_size = 0;
  int data_type = -1, file_type = -1, comments = -1, flags = -1;
  int tinfo[4] = {-1, -1, -1, -1};
};

// Works from raw offsets into the record. The other fields are filled even when the id does not
// match, so a caller checks `found` before it believes them; a file under 128 bytes comes back
// with the defaults.
SauceRead ReadSauce(const std::vector<std::uint8_t>& file) {
  SauceRead read;
  if (file.size() < 128) return read;
  const std::uint8_t* r = file.data() + file.size() - 128;
  const auto text = [&](int at, int size) { return std::string(r + at, r + at + size); };
  // Little-endian: the loop starts at the highest byte and shifts it up. The bytes 0x34 0x12 give
  // 0x12 first, then 0x12 << 8 | 0x34 = 0x1234.
  const auto number = [&](int at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | r[at + i];
    return value;
  };
  read.id = text(0, 5);
  read.found = read.id == "SAUCE";
  read.version = text(5, 2);
  read.file_size = number(90, 4);
  read.data_type = r[94];
  read.file_type = r[95];
  for (int i = 0; i < 4; ++i) read.tinfo[i] = static_cast<int>(number(96 + 2 * i, 2));
  read.comments = r[104];
  read.flags = r[105];
  read.tinfos = text(106, 22);
  // The field is 22 bytes padded with zeros, and a std::string keeps those zeros, so "IBM VGA"
  // would compare unequal until cut to 7. A field without a zero keeps all 22.
  read.tinfos.resize(read.tinfos.find('\0') == std::string::npos ? 22 : read.tinfos.find('\0'));
  return read;
}

class AnsiOutputsTest : public testing::StampedIntroTest {
 protected:
  // Writes `name` with the intro and the `options`; its bytes.
  std::string Write(const std::string& name, std::vector<std::string> options) {
    std::vector<std::string> argv = {program_};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir_.File(name));
    const Outcome run = Run(argv);
    // EXPECT, since ASSERT can't be used in a function that returns a value: a failed run is
    // recorded and the test goes on with whatever bytes were read.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::uint8_t> file = testing::ReadFile(dir_.File(name));
    return std::string(file.begin(), file.end());
  }
};

// The bytes before the end-of-file byte: what a board sends its caller.
std::string Shown(const std::string& file) { return file.substr(0, file.find(kEndOfFile)); }

TEST_F(AnsiOutputsTest, TheSauceRecordIsReadBackByOurReaderAndByAnsilove) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int file_type;
    bool ice;
  };
  // The first option is looked at below to tell the ad and the single frame from the others, so
  // its place in each list matters.
  const Case cases[] = {
      {"the still", {"--ans"}, 1, false},
      {"frame 0", {"--frame", "0", "--ans"}, 1, false},
      {"an animation", {"--frames", "20", "--ans"}, 2, false},
      {"an animation in iCE colours", {"--frames", "20", "--ice", "--ans"}, 2, true},
      {"the ad", {"--ad"}, 1, false},
  };
  const bool ansilove = testing::HaveAnsilove();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "sauce" + std::to_string(&c - cases) + ".ans";
    const std::string file = Write(name, c.options);
    const std::vector<std::uint8_t> bytes(file.begin(), file.end());
    const SauceRead sauce = ReadSauce(bytes);
    ASSERT_TRUE(sauce.found);
    EXPECT_EQ(sauce.version, "00");
    // 129 is the 128-byte record and the end-of-file byte before it. A file of 1129 bytes records
    // 1000, which is also the index of the end-of-file byte, as the next check uses it.
    EXPECT_EQ(sauce.file_size, file.size() - 129) << "the size without the record";
    EXPECT_EQ(file[sauce.file_size], kEndOfFile);
    EXPECT_EQ(sauce.data_type, 1) << "character";
    EXPECT_EQ(sauce.file_type, c.file_type);
    EXPECT_EQ(sauce.tinfo[0], 80);
    const bool ad = c.options[0] == "--ad";
    const std::string shown = Shown(file);
    const int lines = static_cast<int>(std::count(shown.begin(), shown.end(), '\n'));
    // The ad is as tall as its count of newlines; the other outputs fill a screen of 25 rows.
    EXPECT_EQ(sauce.tinfo[1], ad ? lines : 25);
    EXPECT_EQ(sauce.tinfo[2], 0);
    EXPECT_EQ(sauce.tinfo[3], 0);
    EXPECT_EQ(sauce.comments, 0);
    // Bit 0 is iCE, bits 1-2 the spacing, bits 3-4 the aspect. The expected byte is 2 + 8 = 10, or
    // 11 with iCE, the same 0b00001010 and 0b00001011 looked for in ansilove's listing.
    EXPECT_EQ(sauce.flags & 1, c.ice ? 1 : 0) << "iCE colours";
    EXPECT_EQ(sauce.flags >> 1 & 3, 1) << "8-pixel letter spacing";
    EXPECT_EQ(sauce.flags >> 3 & 3, 1) << "legacy aspect";
    EXPECT_EQ(sauce.flags >> 5, 0);
    EXPECT_EQ(sauce.tinfos, "IBM VGA");
    if (c.options[0] == "--frame") {
      testing::AnsiReplay replay(false);
      replay.Play(Shown(file));
      EXPECT_EQ(testing::ScreenDifferences(
                    testing::AnsiFrames(testing::kBoardText, 0, Backgrounds::kEight)[0], replay.screen),
                "");
    }
    if (!ansilove) continue;
    // ansilove's reading of the record, and its picture drawn from the
    // record alone against the one drawn with the flags given by hand.
    const Outcome read = Run({"ansilove", "-s", dir_.File(name)});
    for (const std::string& line :
         {std::string("Datatype: 1"), "Filetype: " + std::to_string(c.file_type),
          std::string(c.ice ? "Flags: 0b00001011" : "Flags: 0b00001010"), std::string("Tinfo1: 80"),
          "Tinfo2: " + std::to_string(ad ? lines : 25), std::string("Tinfos: IBM VGA")}) {
      // The newline pins the end of the value: without it "Tinfo2: 2" would also be found in
      // "Tinfo2: 25".
      EXPECT_NE(read.out.find(line + "\n"), std::string::npos) << line << " in\n" << read.out;
    }
    const std::string by_sauce = dir_.File(name + ".sauce.png"), by_hand = dir_.File(name + ".hand.png");
    ASSERT_EQ(Run({"ansilove", "-q", "-S", "-o", by_sauce, dir_.File(name)}).exit_code, 0);
    // These flags say by hand what the record says: 8-pixel letters, 80 columns, the DOS aspect
    // and, where set, iCE colours.
    std::vector<std::string> hand = {"ansilove", "-q", "-f", "80x25", "-b", "8", "-c", "80", "-d"};
    if (c.ice) hand.push_back("-i");
    hand.insert(hand.end(), {"-o", by_hand, dir_.File(name)});
    ASSERT_EQ(Run(hand).exit_code, 0);
    EXPECT_EQ(testing::ReadFile(by_sauce), testing::ReadFile(by_hand));
  }
  // Skipped only here, after the loop, so that the checks of our own reader have run for every
  // case even without ansilove.
  if (!ansilove) GTEST_SKIP() << "ansilove is not installed: the record was read by our reader only";
}

// A file played in a terminal, with a board's prompt after it or not.
struct Played {
  // Held by pointer, so a Played can move into a vector while its session stays at one address.
  std::unique_ptr<TmuxSession> tmux;
  // Rows count from 0 at the top of the pane. -e keeps the colour codes in the text, so a row
  // compares by colour as well as by character.
  std::string Row(int row) const {
    const std::string n = std::to_string(row);
    return tmux->Tmux({"capture-pane", "-p", "-e", "-S", n, "-E", n, "-t", "main"}).out;
  }
  std::string Rows(int first, int last) const {
    return tmux
        ->Tmux({"capture-pane", "-p", "-e", "-S", std::to_string(first), "-E", std::to_string(last), "-t",
                "main"})
        .out;
  }
};

// The path stands in single quotes and must hold none itself. The caller waits with WaitForExit
// before it reads the pane, or it may see half a picture.
Played Play(const std::string& path, bool prompt) {
  std::string command = "cat '" + path + "'";
  if (prompt) command += "; printf '" + std::string(kPrompt) + "'";
  return {std::make_unique<TmuxSession>(TmuxSession::Options{.command = command})};
}

TEST_F(AnsiOutputsTest, ABoardsPromptAfterEachOutputLandsBelowThePictureInTheDefaultColours) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool utf8;
  };
  const Case cases[] = {
      {"still", {"--ans"}, false},
      {"animation", {"--frames", "90", "--ans"}, false},
      {"ad", {"--ad"}, false},
      {"utf8-still", {"--utf8", "--ans"}, true},
      {"utf8-ad", {"--utf8", "--ad"}, true},
  };
  // Within this test the name hides the fixture's Run(); Write() still reaches that one. `c`
  // points into `cases`, which outlives `runs`.
  struct Run {
    const Case* c;
    int prompt_row;
    Played alone, then_prompt;
  };
  std::vector<Run> runs;
  for (const Case& c : cases) {
    const std::string file = Write(c.name, c.options);
    // The pane reads UTF-8: the code page 437 files are converted first.
    const std::string played = dir_.File(std::string(c.name) + ".played");
    testing::WriteFile(played, testing::Bytes(c.utf8 ? file : testing::Cp437AnsiToUtf8(Shown(file))));
    const bool ad = c.options.back() == "--ad";
    // A file without the end-of-file byte is taken whole: find gives npos, and substr then runs to
    // the end.
    const std::string shown = Shown(file);
    // Each newline moves the cursor down a row, so an ad with 12 of them fills rows 0 to 11 and
    // the prompt lands on row 12. A full-screen picture leaves its last row for the prompt.
    const int prompt_row =
        ad ? static_cast<int>(std::count(shown.begin(), shown.end(), '\n')) : kTextRows - 1;
    // All sessions are started here and waited for in the next loop, so they play side by side.
    runs.push_back({&c, prompt_row, Play(played, false), Play(played, true)});
  }
  for (Run& run : runs) {
    SCOPED_TRACE(run.c->name);
    ASSERT_TRUE(run.alone.tmux->WaitForExit(10s));
    ASSERT_TRUE(run.then_prompt.tmux->WaitForExit(10s));
    EXPECT_EQ(run.then_prompt.tmux->Cursor(),
              std::make_pair(static_cast<int>(kPrompt.size()), run.prompt_row));
    // The prompt alone on its row, in the default colours (no SGR before
    // it), and the picture above it as it was without it.
    EXPECT_EQ(run.then_prompt.Row(run.prompt_row), "Your choice:\n");
    EXPECT_EQ(run.alone.Row(run.prompt_row), "\n");
    // Had the prompt scrolled the pane, every row here would be off by one.
    EXPECT_EQ(run.then_prompt.Rows(0, run.prompt_row - 1), run.alone.Rows(0, run.prompt_row - 1));
    // Two empty panes would pass the comparison above; this word shows that there was a picture to
    // compare.
    EXPECT_NE(run.alone.tmux->Capture().find("worldwide"), std::string::npos) << "the picture was shown";
  }
}

TEST_F(AnsiOutputsTest, TheUtf8FormsShowTheSameCellsAsTheCodePage437Forms) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  struct Pair {
    std::vector<std::string> options;
    Played cp437, utf8;
  };
  std::vector<Pair> pairs;
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"--ans"}, {"--frames", "120", "--ice", "--ans"}, {"--ad"}}) {
    const std::string name = std::to_string(pairs.size());
    const std::string cp437 = Write(name + ".ans", options);
    std::vector<std::string> utf8_options = options;
    // Placed before the last option, which must stay next to the file name that Write() appends.
    utf8_options.insert(utf8_options.end() - 1, "--utf8");
    const std::string utf8 = Write(name + ".utf8ans", utf8_options);
    // The bytes are compared first, then what a terminal makes of them, colours included.
    EXPECT_EQ(utf8, testing::Cp437AnsiToUtf8(Shown(cp437)));
    testing::WriteFile(dir_.File(name + ".converted"),
                       testing::Bytes(testing::Cp437AnsiToUtf8(Shown(cp437))));
    pairs.push_back(
        {options, Play(dir_.File(name + ".converted"), false), Play(dir_.File(name + ".utf8ans"), false)});
  }
  for (Pair& pair : pairs) {
    SCOPED_TRACE(pair.options.front());
    ASSERT_TRUE(pair.cp437.tmux->WaitForExit(10s));
    ASSERT_TRUE(pair.utf8.tmux->WaitForExit(10s));
    const std::string shown = pair.cp437.tmux->CaptureWithEscapes();
    EXPECT_EQ(pair.utf8.tmux->CaptureWithEscapes(), shown);
    // Half blocks are asked of the screen pictures only, not of the ad.
    if (pair.options.back() == "--ans") {
      EXPECT_NE(shown.find("\u2580"), std::string::npos) << "half blocks";
    }
    EXPECT_EQ(shown.find("\uFFFD"), std::string::npos) << "no character the terminal could not read";
  }
}

TEST_F(AnsiOutputsTest, TheDoorInUtf8LeavesItsLastFrameWithThePromptBelowIt) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  // A semicolon and not &&: the door exits with a code other than 0 when its time runs out, and
  // the prompt must still be written.
  TmuxSession tmux(
      {.command = program_ + " --door --utf8 --seconds 1; printf '" + std::string(kPrompt) + "'"});
  ASSERT_TRUE(tmux.WaitForExit(15s)) << tmux.Capture();
  EXPECT_EQ(tmux.Cursor(), std::make_pair(static_cast<int>(kPrompt.size()), kTextRows - 1));
  EXPECT_EQ(tmux.Tmux({"capture-pane", "-p", "-e", "-S", "24", "-E", "24", "-t", "main"}).out,
            "Your choice:\n");
  const std::string shown = tmux.Capture();
  EXPECT_NE(shown.find("\u2580"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("\uFFFD"), std::string::npos) << shown;
  // The slogan is still on its row, so the door did not clear the screen as it left.
  EXPECT_NE(tmux.CaptureRow(kSloganTextRow).find("worldwide"), std::string::npos) << shown;
}

// The ad as a message reader shows it: lines of characters in the colours
// of SGR 0, 1 and 30-37 on black.
TextScreen ReadAd(std::string_view bytes) {
  TextScreen screen;
  // Cells that no character reaches, such as those right of a short line, keep this value.
  screen.fill(kClearedCell);
  int col = 0, row = 0, fg = 7;
  bool bold = false;
  for (std::size_t at = 0; at < bytes.size();) {
    if (const std::size_t length = testing::EscapeLength(bytes, at); length > 0) {
      // Drops ESC and [ in front and the final letter: of the 7 bytes of ESC[1;31m, the 4 of
      // "1;31" are left. The final letter is not looked at, so the stream must hold colour codes
      // alone.
      const std::string_view codes = bytes.substr(at + 2, length - 3);
      // With <= an empty list still gives one empty piece, which atoi reads as 0, so ESC[m resets.
      // "1;31" gives 1, then 31, and ends as `from` becomes 5.
      for (std::size_t from = 0; from <= codes.size();) {
        const std::size_t end = std::min(codes.find(';', from), codes.size());
        const int code = std::atoi(std::string(codes.substr(from, end - from)).c_str());
        if (code == 0) bold = false, fg = 7;
        if (code == 1) bold = true;
        if (code >= 30 && code <= 37) fg = code - 30;
        from = end + 1;
      }
      at += length;
      continue;
    }
    // Unsigned, as code page 437 characters above 127 would turn negative in a signed char.
    const auto b = static_cast<std::uint8_t>(bytes[at++]);
    if (b == '\r') {
      col = 0;
    } else if (b == '\n') {
      // The column stays as it is; only a carriage return sets it to 0, so lines must end in both.
      ++row;
    } else if (row < kTextRows && col < kTextCols) {
      // SGR digit to the PC's colour number.
      constexpr int kColour[] = {0, 4, 2, 6, 1, 5, 3, 7};
      // After "1;31" fg is 1, kColour[1] is 4, and bold makes it 12. Bold is added only here, so
      // "31;1" gives the same. Characters past the last column or row are dropped, not wrapped.
      screen[CellIndex(col++, row)] = {b, static_cast<TextColour>(kColour[fg] + (bold ? 8 : 0)), kTextBlack};
    }
  }
  return screen;
}

TEST_F(AnsiOutputsTest, TheAdDrawnByAnsiloveIsOurReadingOfItAndItsPlainFormIsItStripped) {
  const std::string ansi = Write("ad.ans", {"--ad"});
  const std::string plain = Write("ad.txt", {"--plain", "--ad"});
  EXPECT_EQ(testing::StripEscapes(Shown(ansi)), plain);
  EXPECT_EQ(plain.find('\x1a'), std::string::npos) << "no record in the plain ad";
  EXPECT_NE(plain.find("HARBOR BBS - Hamburg, Germany\r\n"), std::string::npos) << plain;
  if (!testing::HaveAnsilove()) GTEST_SKIP() << "ansilove is not installed";
  const testing::AnsiloveLook look = testing::CalibrateAnsilove(dir_);
  ASSERT_TRUE(look.ok);
  const std::optional<testing::RgbImage> image = testing::RenderWithAnsilove(dir_.File("ad.ans"), false);
  ASSERT_TRUE(image);
  // An empty string means no difference. ReadAd() and ansilove read the same bytes separately, so
  // a code that either takes otherwise shows up here.
  EXPECT_EQ(testing::CompareWithScreen(*image, ReadAd(Shown(ansi)), look), "");
}

}  // namespace
}  // namespace intro
