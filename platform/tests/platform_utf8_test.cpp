// UTF-8: strict decoding at the front of a text, and the incremental
// decoder for keyboard input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf8.h"

namespace platform {
namespace {

TEST(DecodeUtf8Test, Table) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<Utf8Character> expected;
  };
  // 0xC3 0xA4 carries the payloads 3 and 0x24, so 3 * 64 + 0x24 = 0xE4, and length 2 leaves the
  // "x" unread. The refused values show the limits: 0xC1 0x81 comes to 0x41, which fits in one
  // byte, and 0xF4 0x90 0x80 0x80 to 0x110000, one past the last code point.
  const Case cases[] = {
      {"ASCII, rest ignored", "ab", Utf8Character{U'a', 1}},
      {"two bytes", "\xC3\xA4x", Utf8Character{0xE4, 2}},
      {"three bytes", "\xE2\x95\x90", Utf8Character{0x2550, 3}},
      {"four bytes", "\xF0\x9F\x98\x80", Utf8Character{0x1F600, 4}},
      {"highest code point", "\xF4\x8F\xBF\xBF", Utf8Character{0x10FFFF, 4}},
      {"empty", "", std::nullopt},
      {"stray continuation byte", "\x80", std::nullopt},
      {"invalid lead", "\xFF", std::nullopt},
      {"cut by the end", "\xE2\x95", std::nullopt},
      {"cut by ASCII",
       "\xC3"
       "a",
       std::nullopt},
      {"overlong two bytes", "\xC1\x81", std::nullopt},
      {"overlong three bytes", "\xE0\x80\x80", std::nullopt},
      {"surrogate", "\xED\xA0\x80", std::nullopt},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeUtf8(c.bytes), c.expected);
  }
}

// Every first byte, against the ranges of the UTF-8 bit patterns; and the
// decoders agree with it: a byte that starts no sequence decodes as nothing
// (and as U+FFFD at once, byte by byte), and a lead byte begins a character
// of its length when continuation bytes follow.
TEST(Utf8SequenceLengthTest, EveryFirstByte) {
  struct Range {
    int first, last, length;
  };
  const Range ranges[] = {{0x00, 0x7F, 1}, {0x80, 0xBF, 0}, {0xC0, 0xDF, 2},
                          {0xE0, 0xEF, 3}, {0xF0, 0xF7, 4}, {0xF8, 0xFF, 0}};
  int covered = 0;
  for (const Range& range : ranges) {
    for (int byte = range.first; byte <= range.last; ++byte, ++covered) {
      SCOPED_TRACE(byte);
      const auto lead = static_cast<std::uint8_t>(byte);
      ASSERT_EQ(Utf8SequenceLength(lead), range.length);
      Utf8Decoder decoder;
      const std::optional<char32_t> fed = decoder.Feed(lead);
      if (range.length == 0) {
        EXPECT_EQ(fed, U'\uFFFD');
        EXPECT_EQ(DecodeUtf8(std::string(1, static_cast<char>(lead)) + "\x80\x80\x80"), std::nullopt);
        continue;
      }
      EXPECT_EQ(fed.has_value(), range.length == 1);
      // The second byte that makes a well-formed sequence, if any does
      // (E0 needs A0 or more, F4 less than 90, C0, C1 and F5-F7 none).
      bool decoded = false;
      for (int second = 0x80; second <= 0xBF && !decoded && range.length > 1; ++second) {
        std::string bytes(1, static_cast<char>(lead));
        bytes += static_cast<char>(second);
        bytes.resize(static_cast<std::size_t>(range.length), '\x80');
        const auto character = DecodeUtf8(bytes);
        decoded = character.has_value();
        if (decoded) {
          EXPECT_EQ(character->length, static_cast<std::size_t>(range.length));
        }
      }
      const bool never_well_formed = byte == 0xC0 || byte == 0xC1 || byte >= 0xF5;
      if (range.length > 1) {
        EXPECT_EQ(decoded, !never_well_formed);
      }
    }
  }
  EXPECT_EQ(covered, 256);
}

// Feeds bytes one at a time and collects what comes out.
std::vector<char32_t> Decode(Utf8Decoder& decoder, std::string_view bytes) {
  // The decoder is the caller's, so a sequence left open by one call goes on in the next.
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
  // Cut short and invalid differ: 0xE2 0x95 followed by 0xC3 vanishes without a replacement, and
  // 0xC3 starts a new sequence. An overlong form or a surrogate is judged only after its last
  // byte, so it yields a single U+FFFD, not one for each byte.
  const Case cases[] = {
      {"ASCII", "ab\r", {U'a', U'b', U'\r'}},
      {"two bytes", "\xC3\xA4", {0xE4}},
      {"three bytes", "\xE2\x95\x90", {0x2550}},
      {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
      {"cut short by ASCII",
       "\xC3"
       "a",
       {U'a'}},
      {"cut short by a new lead", "\xE2\x95\xC3\xA4", {0xE4}},
      {"stray continuation byte",
       "\x80"
       "a",
       {0xFFFD, U'a'}},
      {"overlong", "\xC0\x80", {0xFFFD}},
      {"surrogate", "\xED\xA0\x80", {0xFFFD}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD}},
      {"invalid lead",
       "\xFF"
       "b",
       {0xFFFD, U'b'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Utf8Decoder decoder;
    EXPECT_EQ(Decode(decoder, c.bytes), c.expected);
    // An invalid sequence must also leave the decoder ready for a fresh character.
    EXPECT_FALSE(decoder.mid_sequence());
  }
}

TEST(Utf8DecoderTest, SequenceSplitAcrossTwoReads) {
  Utf8Decoder decoder;
  // Only "x" comes out; 0xE2 0x95 is held as 0x95 with one byte still to come.
  EXPECT_TRUE(Decode(decoder, "x\xE2\x95").size() == 1);
  EXPECT_TRUE(decoder.mid_sequence());
  // The held 0x95 shifted by six bits is 0x2540, and 0x90 adds 0x10.
  EXPECT_EQ(Decode(decoder, "\x90y"), (std::vector<char32_t>{0x2550, U'y'}));
  EXPECT_FALSE(decoder.mid_sequence());
}

}  // namespace
}  // namespace platform
