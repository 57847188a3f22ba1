// Code page 437: the one table, the reverse lookup, the conversions from
// and to UTF-8, and the stand-ins of the characters it lacks.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "platform/cp437.h"

namespace platform {
namespace {

TEST(Cp437Test, EveryByteRoundTripsAndByteZeroIsABlank) {
  std::set<char32_t> seen;
  // Starts at 1 because byte 0 reads as a blank, the glyph byte 20h has too: it would count as
  // used twice, and the way back gives 20h, not 0.
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(seen.insert(glyph).second) << "glyph used twice";
    EXPECT_EQ(UnicodeToCp437(glyph), b);
  }
  EXPECT_EQ(Cp437ToUnicode(0), U' ');
  EXPECT_EQ(UnicodeToCp437(U' '), 0x20);
}

TEST(Cp437Test, PinnedGlyphs) {
  // The round trip would still pass with two glyphs swapped in the table; these fixed pairs would
  // not.
  const std::pair<std::uint8_t, char32_t> pinned[] = {
      {0x01, 0x263A}, {0x15, 0x00A7}, {0x41, U'A'},   {0x7F, 0x2302}, {0x84, 0x00E4},
      {0xCD, 0x2550}, {0xE1, 0x00DF}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  for (auto [byte, glyph] : pinned) {
    SCOPED_TRACE(byte);
    EXPECT_EQ(Cp437ToUnicode(byte), glyph);
  }
}

TEST(Cp437Test, ReverseLookupOfControlsAndForeignCharacters) {
  EXPECT_EQ(UnicodeToCp437(U'\r'), 13);
  EXPECT_EQ(UnicodeToCp437(0x1B), 27);
  // Two characters lead to this byte: the control U+007F here and the glyph U+2302, which the
  // pinned pairs show for 7Fh. The reverse lookup is therefore wider than the table read
  // backwards.
  EXPECT_EQ(UnicodeToCp437(0x7F), 127);
  EXPECT_EQ(UnicodeToCp437(0x20AC), std::nullopt);  // euro sign
  EXPECT_EQ(UnicodeToCp437(0x00C0), std::nullopt);  // A grave
  EXPECT_EQ(UnicodeToCp437(0xFFFD), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(0x1F600), std::nullopt);
}

TEST(Cp437Test, ToUtf8) {
  EXPECT_EQ(Cp437ToUtf8("a\xCD\x01\xFE"), "a\u2550\u263A\u25A0");
  // The length is given because a string made from the literal alone would end at its zero byte
  // and be empty.
  EXPECT_EQ(Cp437ToUtf8(std::string("\0x", 2)), " x");
  // For a message the controls stay controls, to be written out there.
  EXPECT_EQ(Cp437ToMessageText("a\xCD\x1b\x7F\x15\xFE"), "a\u2550\x1b\x7F\x15\u25A0");
}

TEST(Cp437Test, FromUtf8) {
  struct Case {
    const char* name;
    std::string utf8;
    std::optional<std::string> expected;
  };
  // The conversion is all or nothing: one character without a byte, or one malformed sequence,
  // gives nullopt even after a good "a". Empty text is a success with an empty result. The literal
  // of "cut short inside" is in two parts because \xC3a would be read as one hex escape.
  const Case cases[] = {
      {"ASCII", "news.txt", "news.txt"},
      {"letters and glyphs", "\xC3\xA4\xE2\x95\x90\xE2\x8C\x82", "\x84\xCD\x7F"},
      {"empty", "", ""},
      {"no code page 437 form", "a\xE2\x82\xAC", std::nullopt},
      {"cut short at the end", "a\xC3", std::nullopt},
      {"cut short inside",
       "\xC3"
       "a",
       std::nullopt},
      {"overlong A", "\xC1\x81", std::nullopt},
      {"Latin-1 byte", "\xE4", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToCp437(c.utf8), c.expected);
  }
}

TEST(Cp437Test, StandInsAndTheirWarnings) {
  struct Case {
    const char* name;
    char32_t code_point;
    Cp437Form::Kind kind;
    std::string bytes;
    const char* warning;
  };
  const Case cases[] = {
      {"its own byte", 0x00E4, Cp437Form::Kind::kSame, "\x84", ""},
      {"a glyph of a control byte", 0x2665, Cp437Form::Kind::kSame, "\x03", ""},
      {"en dash", 0x2013, Cp437Form::Kind::kStandIn, "-",
       "\"\u2013\" (U+2013) is not in code page 437; written as \"-\""},
      {"euro sign", 0x20AC, Cp437Form::Kind::kStandIn, "EUR", ""},
      {"no stand-in", 0x4E2D, Cp437Form::Kind::kNone, "?",
       "\"\u4E2D\" (U+4E2D) is not in code page 437 and has no stand-in; written as \"?\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Cp437Form form = ToCp437(c.code_point);
    EXPECT_EQ(form.kind, c.kind);
    EXPECT_EQ(form.bytes, c.bytes);
    if (*c.warning != '\0') {
      EXPECT_EQ(ReplacementWarning(c.code_point, form), c.warning);
    }
  }
}

}  // namespace
}  // namespace platform
