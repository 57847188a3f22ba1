// Code page 437 as the news generator reads it: the house's table
// (platform/cp437.h) under the news generator's names, and the rules of its
// own on top: the key byte of a typed character, the upper case of a byte.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace tidings {

using platform::Cp437ToMessageText;
using platform::Cp437ToUnicode;
using platform::Cp437ToUtf8;
using platform::UnicodeToCp437;
using platform::Utf8ToCp437;

// The host's UTF-8 helpers (the decoder, the encoder and the locale test),
// shared with the intro, under the news generator's own names.
using platform::AppendUtf8;
using platform::LocaleIsUtf8;
using platform::Utf8Decoder;

// The key byte of a character typed as text (at the keyboard, or in batch
// input): its code page 437 byte, except that a character beyond ASCII
// whose byte is one the line editor acts on gives nothing.  The glyphs of
// those bytes (U+2665 for Ctrl-C, U+2022 for Ctrl-G, U+25D8 for Backspace,
// U+266A for Enter) are text and must not end or edit the line.
std::optional<std::uint8_t> TypedCharacterByte(char32_t code_point);

// The upper case of a code page 437 byte as the news generator knows it:
// a-z and the letters ä ö ü é ñ å ç; every other byte stays.
std::uint8_t Cp437ToUpper(std::uint8_t byte);

}  // namespace tidings
