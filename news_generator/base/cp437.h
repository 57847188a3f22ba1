// Code page 437, the character set of the news generator's screens and
// files.  One table for the whole program: every byte 0-255 has a glyph,
// control bytes 0-31 and 127 included (the PC shows them as symbols).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/utf8.h"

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
// UTF-8 text (a host file name, an argument) in code page 437, or nothing
// when it is not well-formed UTF-8 or holds a character without a code
// page 437 form.
std::optional<std::string> Utf8ToCp437(std::string_view utf8);

// The host's UTF-8 helpers (the decoder, the encoder and the locale test),
// shared with the intro, under the news generator's own names.
using platform::AppendUtf8;
using platform::LocaleIsUtf8;
using platform::Utf8Decoder;

// The upper case of a code page 437 byte as the news generator knows it:
// a-z and the letters ä ö ü é ñ å ç; every other byte stays.
std::uint8_t Cp437ToUpper(std::uint8_t byte);

}  // namespace tidings
