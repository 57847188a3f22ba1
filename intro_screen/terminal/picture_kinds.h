// The kinds of picture the terminal display draws, in one table: for each,
// the word that asks for it on the command line, what it is, how the
// terminal's answers (terminal_query.h) tell that the terminal draws it,
// and how its encoder is built.  Whatever else names the kinds takes them
// from here: the choice of kind (picture_negotiation.h), `intro --help`,
// and through the help the shell completion; a test holds the manual page
// to the table.
//
// Adding a kind: its encoder (a PictureEncoder in a file of its own), a row
// in picture_kinds.cpp, and their tests.  A kind that needs a question the
// terminal is not asked yet also needs it in terminal_query.h.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "terminal/picture_encoder.h"
#include "terminal/terminal_query.h"

namespace intro {

struct PictureKind {
  // --display=WORD asks for this kind.
  std::string_view word;
  // What it is, for --help after "in the terminal ".
  std::string_view help;
  // --display=terminal takes, of the kinds the terminal draws, the one of
  // the lowest preference.
  int preference = 0;
  // Whether the terminal's answers say it draws this kind; null for a kind
  // that every terminal draws (the terminal is then not asked at all when
  // it is asked for by name).
  bool (*drawn)(const PixelCaps& answers) = nullptr;
  // Why not, when `drawn` says no.
  std::string_view not_drawn;
  // Why a terminal multiplexer, asked DA1 alone (terminal_query.h), is not
  // given this kind; empty when its answers tell as the terminal's do.
  std::string_view not_in_multiplexer;
  // Drawn in pixels: the size of a character cell in pixels must be known.
  bool in_pixels = false;
  std::unique_ptr<PictureEncoder> (*make)(const PictureTarget& target) = nullptr;
};

// The table, in the order --help lists the kinds.
std::span<const PictureKind> PictureKinds();
// The kind asked for by `word`; nothing for any other word.
const PictureKind* FindPictureKind(std::string_view word);

// What the terminal display is asked to draw: one kind, or (kind null) the
// best the terminal answers it draws.
struct PictureRequest {
  const PictureKind* kind = nullptr;
};

}  // namespace intro
