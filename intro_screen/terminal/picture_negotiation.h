// Which kind of picture the terminal gets: unless the kind asked for needs
// no answers, the terminal is asked (terminal_query.h) whether it draws
// sixel or kitty images and how large its cells are, for at most
// kQueryTimeout; the answers then choose from the table of kinds
// (picture_kinds.h).  A terminal that does not answer in time gets the
// kinds that need no answers.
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

// The kind of picture for `request`, from the terminal's answers: the one
// asked for, or the terminal's best (of the kinds it draws, the one of the
// lowest preference).  Nothing, and `reason` says why, when the kind asked
// for cannot be had.
const PictureKind* ChoosePictureKind(PictureRequest request, const PixelCaps& answers, std::string& reason);

// The kind chosen, and the size of a character cell in pixels (0 when the
// terminal was not asked, or did not tell).
struct PictureChoice {
  const PictureKind* kind = nullptr;
  int cell_width = 0, cell_height = 0;
};

// Asks the terminal of `session` and chooses; nothing, and `reason` says
// why, when the request cannot be met (the terminal is given back then).
std::optional<PictureChoice> NegotiatePicture(TerminalSession& session, PictureRequest request,
                                              std::string& reason);

}  // namespace intro
