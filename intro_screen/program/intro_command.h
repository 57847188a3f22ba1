// The command line of intro, the HARBOR BBS advertisement screen.
//
//   intro                          on screen: a window, else the terminal
//   intro --display=WORD           only a window, or only the terminal
//                                  (screen_displays.h has the words)
//   intro --frames N --png DIR     frames 0..N as DIR/frame-0000.png ...
//   intro --frames N --gif FILE    frames 0..N as an animated GIF
//   intro --web DIR                DIR/index.html, the intro on a web page
//   intro --ans FILE [--frames N]  an ANSI-BBS file for a board (ansi/ans_file.h)
//   intro --door [DROPFILE]        played live to a board's caller, as a door
//                                  (ansi/door_display.h; --bps N, --seconds N)
//   --ice                          with --ans or --door: 16 background colours
//
// Only words that begin with "--" are read (a batch file of the board may
// pass others; they are ignored, as the DOS program read no arguments).
//
// Exit codes: 0 after a key (or all frames written), 1 no way to show the
// picture (or the door's drop file or line is wrong), 2 the program file
// was altered, 3 the images (the ANSI file, the web page) could not be
// written, 64 a wrong command line, 128 + N ended by signal N from outside
// (end_signals.h).
//
// Every failure is reported here, once: the run hands back what went wrong
// and the command writes it as one line on standard error.
#pragma once

#include "program/screen_displays.h"

namespace intro {

// Reads intro's command line and does what it says; the exit code.  The
// picture in the terminal is the one `make_terminal` makes.
int RunIntroCommand(int argc, char** argv, TerminalDisplayMaker make_terminal);

}  // namespace intro
