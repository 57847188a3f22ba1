// The signals that end intro from outside (platform::kEndSignals: SIGINT,
// SIGTERM, SIGHUP, SIGQUIT), whichever display shows it: they end the run
// as a key would, with exit code 128 + N, and a key still ends it with 0.
//
// The terminal display catches them itself while it has the terminal (it
// must give the terminal back) and tells which one came (end_signal()).
// For the rest of the run, and for the displays that do not catch them
// (the window, whose library would take SIGINT and SIGTERM for a close;
// the image files), the display is wrapped: the wrapper's handlers are in
// for the whole run, from before any display is opened (SDL leaves alone a
// signal that has a handler already).  Image files broken off this way are
// not finished: the last frame is not written, and a GIF stays unfinished
// rather than cut short and passed for whole.
#pragma once

#include <memory>

#include "model/vga.h"

namespace intro {

// The exit code of a run ended by signal N is kExitSignalBase + N.
inline constexpr int kExitSignalBase = 128;

// `display`, ended by the signals from outside.
std::unique_ptr<VgaDisplay> EndedBySignals(std::unique_ptr<VgaDisplay> display);

}  // namespace intro
