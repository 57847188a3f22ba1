// `intro --ad FILE [--plain] [--utf8]`: the advertisement as a message-area
// ad, the kind boards trade in ad echoes and ad packs.  A message area
// carries text line by line, so the ad is made of lines only: at most
// kAdColumns characters and kAdRows lines, each ended by CR LF, coloured by
// SGR codes and nothing else (no cursor movement, no screen clear, no
// background colours, which some readers carry past the line's end).  It
// reads well with its codes stripped:
//
//   =========================================   a rule (bright red)
//                                               a blank line
//                  HARBOR BBS                   the title (yellow)
//         For worldwide communication           the slogan (white)
//                                               a blank line
//   -----------------------------------------   a rule (brown)
//           the advertisement text, ...         centred (bright cyan)
//   =========================================   a rule (bright blue)
//
// The advertisement text is taken apart at its runs of blanks, each part
// (the board's name, its town, a number ...) word-wrapped on a line of its
// own (a part of punctuation alone, such as "-", joins its neighbours);
// a control character counts as a blank.  Parts that do not fit the
// ad's rows are left out, the last line shown ending in "...".  Each line
// ends with SGR 0, so the text that follows the ad comes out in the default
// colours on the line below it.
//
// The ANSI form closes with a SAUCE record (ANSi, 80 columns, the ad's
// lines).  The plain form (--plain) is the same ad with every code left
// out and no record, for areas that take no ANSI; the UTF-8 form (--utf8)
// has UTF-8 glyphs in place of code page 437 bytes and no record either.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "ansi/ansi_encoder.h"
#include "model/intro.h"

namespace intro {

inline constexpr int kAdColumns = 79;
inline constexpr int kAdRows = 23;

struct AdForm {
  bool plain = false;
  Charset charset = Charset::kCp437;
};

// The ad's bytes for the scroll text of `text_block` (as model/scroller.h
// reads it), without a SAUCE record.
std::string AdBytes(std::span<const std::uint8_t> text_block, AdForm form);

// Checks the program, then writes the ad to `path` (replaced in one step).
IntroOutcome RunAdExport(const std::string& path, AdForm form, const IntegrityCheck& integrity_check);

}  // namespace intro
