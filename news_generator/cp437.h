// Code page 437, the character set of the news generator's screens and
// files.  One table for the whole program: every byte 0-255 has a glyph,
// control bytes 0-31 and 127 included (the PC shows them as symbols).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tidings {

// The Unicode character that shows the glyph of a code page 437 byte.
char32_t Cp437ToUnicode(std::uint8_t byte);
// The code page 437 byte for a Unicode character, if it has one.  Besides
// the glyphs of the table, the ASCII control characters map to themselves.
std::optional<std::uint8_t> UnicodeToCp437(char32_t code_point);
// The key byte of a character typed as text (at the keyboard, or in batch
// input): its code page 437 byte, except that a character beyond ASCII
// whose byte is one the line editor acts on gives nothing.  The glyphs of
// those bytes (U+2665 for Ctrl-C, U+2022 for Ctrl-G, U+25D8 for Backspace,
// U+266A for Enter) are text and must not end or edit the line.
std::optional<std::uint8_t> TypedCharacterByte(char32_t code_point);

// Code page 437 bytes as UTF-8 text, every byte as its glyph.
std::string Cp437ToUtf8(std::string_view bytes);
// Append one code point as UTF-8.
void AppendUtf8(std::string& out, char32_t code_point);

// An incremental UTF-8 decoder for keyboard input: bytes go in one at a
// time (a sequence may be split across reads); a finished code point comes
// out.  A sequence cut short by a new lead or ASCII byte is dropped;
// an invalid one yields U+FFFD, which has no code page 437 form.
class Utf8Decoder {
 public:
  // Returns a code point when `byte` completes one.
  std::optional<char32_t> Feed(std::uint8_t byte);
  bool mid_sequence() const { return remaining_ != 0; }

 private:
  char32_t code_point_ = 0;
  int remaining_ = 0;
  char32_t minimum_ = 0;
};

// The upper case of a code page 437 byte as the news generator knows it:
// a-z and the letters ä ö ü é ñ å ç; every other byte stays.
std::uint8_t Cp437ToUpper(std::uint8_t byte);

}  // namespace tidings
