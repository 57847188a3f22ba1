// Typed text made into code page 437: the stand-ins, the decoding rule of
// batch lines, and the warnings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/typed_text.h"

namespace tidings {
namespace {

// Checks how typed characters become code page 437 bytes, from a single code point up to a whole
// line. ToCp437 classifies one character, DecodeInputLine takes a complete line, and
// InputLineDecoder takes it byte by byte, with End called after the last one. A line is read
// either as UTF-8 or as code page 437, and characters that had to be replaced are reported as
// warnings beside the converted text.
TEST(ToCp437, SameStandInOrQuestionMark) {
  using Kind = Cp437Form::Kind;
  struct Case {
    char32_t code_point;
    Kind kind;
    std::string bytes;
  } cases[] = {
      {U'a', Kind::kSame, "a"},     {U'ü', Kind::kSame, "\x81"},       {U'ß', Kind::kSame, "\xE1"},
      {U'═', Kind::kSame, "\xCD"},  {U'–', Kind::kStandIn, "-"},       {U'“', Kind::kStandIn, "\""},
      {U'”', Kind::kStandIn, "\""}, {U'…', Kind::kStandIn, "..."},     {U'€', Kind::kStandIn, "EUR"},
      {U'✓', Kind::kNone, "?"},     {U'\U0001F600', Kind::kNone, "?"},
  };
  for (const auto& c : cases) {
    // The cast makes the trace show a number; C++20 has no stream output for char32_t on a narrow
    // stream.
    SCOPED_TRACE(static_cast<unsigned>(c.code_point));
    const Cp437Form form = ToCp437(c.code_point);
    EXPECT_EQ(form.kind, c.kind);
    EXPECT_EQ(form.bytes, c.bytes);
  }
}

TEST(DecodeInputLine, Utf8WhenTheWholeLineIsUtf8ElseCodePage437) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string cp437;
    // One warning for each replaced character, not for each byte written: the ellipsis becomes
    // three dots but counts once. A line taken as code page 437 passes through unchanged and gives
    // none.
    std::size_t warnings;
  } cases[] = {
      {"ASCII", "Harbor news", "Harbor news", 0},
      {"UTF-8 umlauts", "T\xC3\xBCrspiel", "T\x81rspiel", 0},
      {"code page 437 umlauts", "T\x81rspiel", "T\x81rspiel", 0},
      {"code page 437 box drawing", "\xC9\xCD\xBB", "\xC9\xCD\xBB", 0},
      {"one bad byte makes the whole line code page 437", "\xC3\xBC \x81", "\xC3\xBC \x81", 0},
      {"a sequence cut at the end", "ab\xE2\x80", "ab\xE2\x80", 0},
      {"stand-ins", "a \xE2\x80\x93 \xE2\x80\x9Cq\xE2\x80\x9D\xE2\x80\xA6", "a - \"q\"...", 4},
      {"no stand-in", "done \xE2\x9C\x93", "done ?", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedLine line = DecodeInputLine(c.bytes);
    EXPECT_EQ(line.cp437, c.cp437);
    EXPECT_EQ(line.warnings.size(), c.warnings);
  }
  // Warnings come in the order of the characters and quote each one in UTF-8.
  const DecodedLine line = DecodeInputLine("\xE2\x80\x93\xE2\x9C\x93");
  ASSERT_EQ(line.warnings.size(), 2u);
  EXPECT_EQ(line.warnings[0], "\"\xE2\x80\x93\" (U+2013) is not in code page 437; written as \"-\"");
  EXPECT_EQ(line.warnings[1],
            "\"\xE2\x9C\x93\" (U+2713) is not in code page 437 and has no stand-in; written as \"?\"");
}

// A long line is decoded as it comes: its encoding is settled within the
// first 4 KiB from its first byte beyond ASCII, and nothing more is held.
TEST(InputLineDecoder, ALongLineIsSettledWithinItsWindowAndNeverHeldWhole) {
  const std::size_t window = InputLineDecoder::kEncodingWindow;
  const std::string umlauts(window, 'x');  // filled below with "ü"s, 2 bytes each
  std::string utf8;
  while (utf8.size() < window) utf8 += "\xC3\xBC";
  struct Case {
    const char* name;
    std::string bytes;
    // Shows what is held back. After 2 * window ASCII bytes a final C3h could still begin a UTF-8
    // sequence, so it is missing from this count and appears only after End. In the first case
    // window / 2 + 1 umlauts and the 'z' make window / 2 + 2.
    std::size_t out_before_end;  // code page 437 bytes out before the line ends
    std::string tail;            // the last ones, once it has
    std::size_t warnings;
  };
  const Case cases[] = {
      {"UTF-8 past the window: out before the end", utf8 + "\xC3\xBCz", window / 2 + 2, "\x81\x81z", 0},
      {"a byte that is no UTF-8 after the window: a question mark", utf8 + "\x81z", window / 2 + 2, "\x81?z",
       1},
      {"a code page 437 byte early: the rest as it comes", "\x81" + std::string(window, 'y'), window + 1,
       "yy", 0},
      {"ASCII first: out at once", std::string(window * 2, 'a') + "\xC3", window * 2, "a\xC3", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputLineDecoder decoder;
    std::string cp437;
    std::vector<std::string> warnings;
    for (char byte : c.bytes) decoder.Feed(byte, cp437, warnings);
    EXPECT_EQ(cp437.size(), c.out_before_end);
    decoder.End(cp437, warnings);
    EXPECT_EQ(cp437.substr(cp437.size() - c.tail.size()), c.tail);
    EXPECT_EQ(warnings.size(), c.warnings);
  }
  InputLineDecoder decoder;
  std::string cp437;
  std::vector<std::string> warnings;
  // The full window of umlauts has settled the line as UTF-8, so the stray 81h becomes a question
  // mark; early in a line it would have made the line code page 437.
  for (char byte : utf8 + "\x81") decoder.Feed(byte, cp437, warnings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "byte 81h is no UTF-8, in a line read as UTF-8; written as \"?\"");
}

TEST(LineLengthWarning, OnlyForLinesLongerThanTheField) {
  // A line that exactly fills the field gives no warning.
  EXPECT_EQ(LineLengthWarning(77, 77), "");
  // With 80 characters in a field of 77, the first 76 and the 80th stay, and the three between
  // them are lost.
  EXPECT_EQ(LineLengthWarning(80, 77),
            "80 characters, but the field holds 77; the news line keeps the first 76 and the last one");
}

}  // namespace
}  // namespace tidings
