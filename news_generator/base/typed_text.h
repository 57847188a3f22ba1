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
// writes.  Plain ASCII reads the same either way.  A line is decoded as it
// comes, never held whole.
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

// One batch input line decoded as its bytes come, in memory that does not
// grow with the line: plain ASCII goes out at once; from the line's first
// other byte on, the bytes are held until they show which the line is.
// A byte that is no UTF-8 makes it a code page 437 line (the held bytes go
// out as they are); the line's end with all of it UTF-8 makes it a UTF-8
// line.  A line whose first kEncodingWindow bytes from there on are UTF-8
// is read as UTF-8 from then on, a later byte that is not becoming "?"
// with a warning.  Each character written as a stand-in or "?" gives a
// warning ("“–” (U+2013) is not in code page 437; written as "-""), UTF-8,
// without the line number.
class InputLineDecoder {
 public:
  static constexpr std::size_t kEncodingWindow = 4096;

  // Appends the code page 437 bytes that `byte` completes to `cp437`.
  void Feed(char byte, std::string& cp437, std::vector<std::string>& warnings);
  // The line's end: the rest of it.  Ready for the next line afterwards.
  void End(std::string& cp437, std::vector<std::string>& warnings);

 private:
  enum class Mode { kAscii, kUndecided, kUtf8, kCp437 };
  void CheckHeld(std::string& cp437, std::vector<std::string>& warnings);
  void DecodeHeld(std::size_t length, std::string& cp437, std::vector<std::string>& warnings);
  void DecodeUtf8Held(bool at_end, std::string& cp437, std::vector<std::string>& warnings);

  Mode mode_ = Mode::kAscii;
  std::string held_;         // bytes not yet written, at most kEncodingWindow
  std::size_t checked_ = 0;  // of held_: the length that is whole UTF-8 characters
};

// One whole batch input line (without its line end) in code page 437, with
// the warnings InputLineDecoder gives.
struct DecodedLine {
  std::string cp437;
  std::vector<std::string> warnings;
};
DecodedLine DecodeInputLine(std::string_view bytes);

// The warning for a batch line of `length` characters typed into a field of
// `width` cells, or an empty text when the line fits.
std::string LineLengthWarning(std::size_t length, std::size_t width);

}  // namespace tidings
