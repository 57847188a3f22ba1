// `tidings --preview FILE [--html OUT]`: the board text FILE as the
// board's callers see it.  In a terminal a scrolling viewer; to a pipe or
// file UTF-8 text with ANSI colours; with --html OUT a web page, which
// replaces OUT in one step (never written in place or through a link).
//
// FILE must be an ordinary file (a FIFO, device or directory is refused at
// once); its first kBoardTextBytes are read, in pieces, and at most
// kBoardPictureRows rows of it shown (preview/board_text.h): a longer text
// is cut, the picture's last row says so, and so does a line on standard
// error.
#pragma once

#include <span>

namespace tidings {

// True when the arguments (without the program name) ask for a preview.
bool IsPreviewCommand(std::span<char* const> arguments);

// Runs the preview.  Exit codes: 0 shown or written, 1 FILE cannot be
// read or OUT cannot be written, 64 a wrong command line (told with a Try line).
int RunPreviewCommand(std::span<char* const> arguments);

}  // namespace tidings
