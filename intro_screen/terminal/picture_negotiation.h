// Which kind of picture the terminal gets: unless the kind asked for needs
// no answers, the terminal is asked (terminal_query.h) whether it draws
// sixel or kitty images and how large its cells are, for at most
// kQueryTimeout; the answers then choose from the table of kinds
// (picture_kinds.h).  A terminal that does not answer in time gets the
// kinds that need no answers.  Inside a terminal multiplexer only what the
// multiplexer answers is asked.
//
// The cell size comes from outside (the terminal's answers, the window
// size's pixel fields) and is taken only as far as it is believable: each
// side 1 to kMostCellPixels.  Beyond that the terminal is taken not to have
// told it, and a kind drawn in pixels asked for by name is refused with
// the size it told.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "terminal/picture_kinds.h"
#include "terminal/terminal_query.h"
#include "terminal/terminal_session.h"

namespace intro {

// How long the terminal may take to answer what it can draw.
inline constexpr std::chrono::milliseconds kQueryTimeout{100};

// The most pixels a side of a character cell is believed to have.  The
// largest font on the densest screen stays below it (64 points at 288 dpi
// make cells about 128 pixels wide and 256 high).
inline constexpr int kMostCellPixels = 256;

// The answers with the cell size settled: as the terminal reported it,
// else from its text area's pixels, else from the pixel fields of the
// window size `size`, the first that is believable (each side 1 to
// kMostCellPixels).  When none is, the first size told stays, for the
// message.
PixelCaps WithCellSize(PixelCaps answers, const std::optional<winsize>& size);

// The kind of picture for `request`, from the terminal's answers: the one
// asked for, or the terminal's best (of the kinds it draws, the one of the
// lowest preference).  Nothing, and `reason` says why, when the kind asked
// for cannot be had.
const PictureKind* ChoosePictureKind(PictureRequest request, const PixelCaps& answers, std::string& reason);

// The kind chosen, and the size of a character cell in pixels (0 when the
// terminal was not asked, or did not tell a believable one).
struct PictureChoice {
  const PictureKind* kind = nullptr;
  int cell_width = 0, cell_height = 0;
};

// Asks the terminal of `session` and chooses; nothing, and `reason` says
// why, when the request cannot be met (the terminal is given back then).
// Inside a multiplexer only kMultiplexerQueryBatch is asked.
std::optional<PictureChoice> NegotiatePicture(TerminalSession& session, PictureRequest request,
                                              bool inside_multiplexer, std::string& reason);

}  // namespace intro
