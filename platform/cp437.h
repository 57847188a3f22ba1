// Code page 437, the character set of the DOS programs' screens and files.
// One table for the house: every byte 0-255 has a glyph, control bytes 0-31
// and 127 included (the PC shows them as symbols).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The Unicode character that shows the glyph of a code page 437 byte.
char32_t Cp437ToUnicode(std::uint8_t byte);
// The code page 437 byte for a Unicode character, if it has one.  Besides
// the glyphs of the table, the ASCII control characters map to themselves.
std::optional<std::uint8_t> UnicodeToCp437(char32_t code_point);

// Code page 437 bytes as UTF-8 text, every byte as its glyph.
std::string Cp437ToUtf8(std::string_view bytes);
// The same for a message: the control bytes 0-31 and 127 stay the ASCII
// controls they are, so that the message's escape writes them out (\e, \t,
// \x07) as a name or value holds them, instead of the glyphs the screen
// shows for them.
std::string Cp437ToMessageText(std::string_view bytes);
// UTF-8 text (a host file name, an argument) in code page 437, or nothing
// when it is not well-formed UTF-8 or holds a character without a code
// page 437 form.
std::optional<std::string> Utf8ToCp437(std::string_view utf8);

// How a Unicode character is written in code page 437: as its byte, as the
// closest stand-in where there is one (as glibc's iconv transliterates: "–"
// to "-", "“" and "”" to '"', "…" to "...", "€" to "EUR"), else as "?".
struct Cp437Form {
  enum class Kind { kSame, kStandIn, kNone };
  Kind kind = Kind::kSame;
  std::string bytes;  // one byte for kSame, the stand-in, or "?" for kNone
};
Cp437Form ToCp437(char32_t code_point);
// The stand-in alone (kStandIn or kNone), for a character whose own byte
// is not to be used.
Cp437Form StandInForm(char32_t code_point);

// The warning for a character that was replaced, in UTF-8:
// "“–” (U+2013) is not in code page 437; written as "-"".
std::string ReplacementWarning(char32_t code_point, const Cp437Form& form);

}  // namespace platform
