// The advertisement text as intro-stamp takes it from a text file: the
// scroller draws every byte as its code page 437 glyph, so a file in UTF-8
// is converted to code page 437, and the line end an editor puts at the
// end of a file is left out.
//
//   - A file that is well-formed UTF-8 as a whole and holds a character
//     beyond ASCII is read as UTF-8.  A character code page 437 has is
//     that byte ("ü" is 81h, "☺" is 01h); one it lacks becomes its closest
//     stand-in as typed text in tidings does ("–" to "-", "€" to "EUR"),
//     else "?", with a warning.  Any other file is code page 437 already
//     and keeps its bytes (box-drawing characters, say); so does every file
//     when the text is forced to be code page 437 (--cp437).
//   - One final line end (LF, or CR LF) is left out, with a note, unless it
//     is to be kept (--keep-line-end).  Every other control byte (a line
//     end inside the text, a tab, a CR) stays and is drawn as its glyph,
//     with a warning.
//
// The notes and warnings name the line (1 is the first) and are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "stamp/program_stamp.h"

namespace intro {

// The most of a text file worth reading: 5000 characters of four UTF-8
// bytes each and a CR LF, and one byte more to tell a longer file.  Every
// character gives the scroller one byte at least, so a longer file holds
// more than kMaxStampedText.
inline constexpr std::size_t kMaxTextFileBytes = 4 * kMaxStampedText + 2 + 1;

struct StampTextOptions {
  bool cp437 = false;          // the bytes are code page 437, whatever they look like
  bool keep_line_end = false;  // the final line end stays
};

struct StampText {
  std::vector<std::uint8_t> bytes;  // code page 437, for StampProgramFile
  struct Remark {
    std::size_t line;
    std::string text;
  };
  std::vector<Remark> remarks;  // notes and warnings, in the order of the text
};

StampText TextForStamping(std::span<const std::uint8_t> file, const StampTextOptions& options);

}  // namespace intro
