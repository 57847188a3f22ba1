// Code page 437: the one table, the reverse lookup, upper-casing and the
// incremental UTF-8 decoder.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cp437.h"

namespace tidings {
namespace {

// Byte 0 stays out of the loop because it shows the same blank as 0x20. It would break the
// no-glyph-twice rule, and the reverse lookup can give just one of the two: 0x20.
TEST(Cp437Test, EveryByteRoundTripsAndByteZeroIsABlank) {
  std::set<char32_t> seen;
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(seen.insert(glyph).second) << "glyph used twice";
    // The set above has to hold for this to be possible: two bytes with one glyph could not both
    // come back.
    EXPECT_EQ(UnicodeToCp437(glyph), b);
  }
  EXPECT_EQ(Cp437ToUnicode(0), U' ');
  EXPECT_EQ(UnicodeToCp437(U' '), 0x20);
}

TEST(Cp437Test, PinnedGlyphs) {
  const std::pair<std::uint8_t, char32_t> pinned[] = {
      {0x01, 0x263A}, {0x15, 0x00A7}, {0x41, U'A'},   {0x7F, 0x2302}, {0x84, 0x00E4},
      {0xCD, 0x2550}, {0xE1, 0x00DF}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  for (auto [byte, glyph] : pinned) {
    SCOPED_TRACE(byte);
    EXPECT_EQ(Cp437ToUnicode(byte), glyph);
  }
}

// Control code points come back as the byte of the same number, though the table shows a glyph
// there. So 0x7F has two ways in: U+2302, its pinned glyph, and U+007F.
TEST(Cp437Test, ReverseLookupOfControlsAndForeignCharacters) {
  EXPECT_EQ(UnicodeToCp437(U'\r'), 13);
  EXPECT_EQ(UnicodeToCp437(0x1B), 27);
  EXPECT_EQ(UnicodeToCp437(0x7F), 127);
  EXPECT_EQ(UnicodeToCp437(0x20AC), std::nullopt);  // euro sign
  EXPECT_EQ(UnicodeToCp437(0x00C0), std::nullopt);  // A grave
  EXPECT_EQ(UnicodeToCp437(0xFFFD), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(0x1F600), std::nullopt);
}

TEST(Cp437Test, ToUtf8) {
  EXPECT_EQ(Cp437ToUtf8("a\xCD\x01\xFE"), "a\u2550\u263A\u25A0");
  // The explicit length 2 keeps the leading zero byte; built from the bare literal, the string
  // would end there and be empty.
  EXPECT_EQ(Cp437ToUtf8(std::string("\0x", 2)), " x");
}

TEST(Cp437Test, UpperCase) {
  // '`' and '{' are the neighbours of 'a' and 'z', so a range check off by one shows here. 0xA0 is
  // a letter whose capital the code page lacks.
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {
      {'a', 'A'},  {'z', 'Z'},  {0x84, 0x8E}, {0x94, 0x99}, {0x81, 0x9A}, {0x82, 0x90},
      {0xA4, 0xA5}, {0x86, 0x8F}, {0x87, 0x80},
      // unchanged: upper case already, other letters, digits, punctuation
      {'A', 'A'},  {'1', '1'},  {'`', '`'},  {'{', '{'},  {0x8E, 0x8E}, {0xA0, 0xA0},
      {0x83, 0x83}, {0xE1, 0xE1}, {0x00, 0x00}, {0xFF, 0xFF},
  };
  for (auto [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(Cp437ToUpper(in), out);
  }
}

// Feeds bytes one at a time and collects what comes out.
std::vector<char32_t> Decode(Utf8Decoder& decoder, std::string_view bytes) {
  // An empty result from Feed adds nothing. The decoder is the caller's, so a sequence begun in
  // one call can end in the next.
  std::vector<char32_t> out;
  for (char c : bytes) {
    if (auto cp = decoder.Feed(static_cast<std::uint8_t>(c))) out.push_back(*cp);
  }
  return out;
}

TEST(Utf8DecoderTest, Sequences) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<char32_t> expected;
  };
  // A sequence cut short vanishes without a U+FFFD, while a stray, overlong or out-of-range one
  // gives a single U+FFFD however many bytes it has. Literals such as "\xC3" "a" are split because
  // 'a' would otherwise be read as another hex digit.
  const Case cases[] = {
      {"ASCII", "ab\r", {U'a', U'b', U'\r'}},
      {"two bytes", "\xC3\xA4", {0xE4}},
      {"three bytes", "\xE2\x95\x90", {0x2550}},
      {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
      {"cut short by ASCII", "\xC3" "a", {U'a'}},
      {"cut short by a new lead", "\xE2\x95\xC3\xA4", {0xE4}},
      {"stray continuation byte", "\x80" "a", {0xFFFD, U'a'}},
      {"overlong", "\xC0\x80", {0xFFFD}},
      {"surrogate", "\xED\xA0\x80", {0xFFFD}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD}},
      {"invalid lead", "\xFF" "b", {0xFFFD, U'b'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Utf8Decoder decoder;
    EXPECT_EQ(Decode(decoder, c.bytes), c.expected);
    EXPECT_FALSE(decoder.mid_sequence());
  }
}

TEST(Utf8DecoderTest, SequenceSplitAcrossTwoReads) {
  Utf8Decoder decoder;
  // The one result is 'x'; E2 95 waits in the decoder until 90 completes U+2550 in the next call.
  EXPECT_TRUE(Decode(decoder, "x\xE2\x95").size() == 1);
  EXPECT_TRUE(decoder.mid_sequence());
  EXPECT_EQ(Decode(decoder, "\x90y"), (std::vector<char32_t>{0x2550, U'y'}));
  EXPECT_FALSE(decoder.mid_sequence());
}

}  // namespace
}  // namespace tidings
