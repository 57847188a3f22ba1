// `tidings --preview FILE [--html OUT]`: the board text FILE as the
// board's callers see it.  In a terminal a scrolling viewer; to a pipe or
// file UTF-8 text with ANSI colours; with --html OUT a web page.
#pragma once

#include <span>

namespace tidings {

// True when the arguments (without the program name) ask for a preview.
bool IsPreviewCommand(std::span<char* const> arguments);

// Runs the preview.  Exit codes: 0 shown or written, 1 FILE cannot be
// read or OUT cannot be written, 64 a wrong command line (told with a Try line).
int RunPreviewCommand(std::span<char* const> arguments);

}  // namespace tidings
