// Text typed by the user (batch input lines, terminal keys) made into code
// page 437, the character set of the news file.
//
// A character code page 437 has is that byte.  One it lacks becomes its
// closest stand-in where there is one, as glibc's iconv transliterates it
// ("–" to "-", "“" and "”" to '"', "…" to "...", "€" to "EUR"), else "?".
//
// Batch input lines: a line that is well-formed UTF-8 is decoded as UTF-8,
// whatever the locale says (cron runs programs without LANG); a line that
// is not is taken byte for byte as code page 437, the bytes a DOS editor
// writes.  Plain ASCII reads the same either way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

namespace tidings {

using platform::Cp437Form;

// The code page 437 form of one typed Unicode character: as
// platform::ToCp437, except that the glyph of a byte the line editor acts
// on (TypedCharacterByte) becomes "?".
Cp437Form ToCp437(char32_t code_point);

// One batch input line (without its line end) in code page 437, with a
// warning for each character that was replaced ("“–” (U+2013) is not in
// code page 437; written as "-"").  The warnings are UTF-8 and say nothing
// of the line number.
struct DecodedLine {
  std::string cp437;
  std::vector<std::string> warnings;
};
DecodedLine DecodeInputLine(std::string_view bytes);

// The warning for a batch line of `length` characters typed into a field of
// `width` cells, or an empty text when the line fits.
std::string LineLengthWarning(std::size_t length, std::size_t width);

}  // namespace tidings
