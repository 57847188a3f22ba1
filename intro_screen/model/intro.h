// The intro's main line: the start-up tests in text mode, the set-up of the
// picture in mode 13h, the retrace-paced frame loop and the way out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/colour_bars.h"
#include "model/scroller.h"
#include "model/title_text.h"
#include "model/vga.h"

namespace intro {

// Exit codes.
inline constexpr int kExitKeyPressed = 0;
inline constexpr int kExitNoVga = 1;
inline constexpr int kExitAltered = 2;
inline constexpr int kExitImagesFailed = 3;

inline constexpr char kNoVgaMessage[] = "No VGACard detected ...";

// Everything the frame loop uses, set at start-up and kept for the run.
struct IntroState {
  GlyphTable Glyphs{};
  BarPositionTable BarPositions{};
  BarPhaseTable BarPhase{};
  Scroller Scroll;
};

// The answer of the integrity self-check: what is wrong with the program
// file, or, when it is as it was sealed, its appended text block as the
// check read it (the length word and the text).  The scroll text is taken
// from these bytes: the file is read once, by the check, and what shows is
// what was checked.
struct CheckedProgram {
  std::string problem;  // in one line; empty when the file is intact
  std::vector<std::uint8_t> text_block;
};
// The check itself is the program's (it reads the file; the model reads
// none): the main line calls it once, at its place in the start-up.
using IntegrityCheck = std::function<CheckedProgram()>;

// Writes text on the text console (stdout) at once.
using ConsoleWriter = std::function<void(std::string_view)>;

// What the main line needs from outside.
struct IntroHost {
  VgaDisplay& display;
  ConsoleWriter console;   // the text console: stdout
  bool console_in_colour;  // the console is a terminal: attribute 14 as SGR
  IntegrityCheck integrity_check;
};

// How a run ended: its exit code and, when something went wrong, what, in
// one line for standard error (the caller reports it; the main line itself
// writes only the console message of a missing VGA card).
struct IntroOutcome {
  int exit_code = kExitKeyPressed;
  std::string problem;
};

// Builds the still picture and sets every variable of the loop: the mode
// switch to 13h, the palette, the background with its band, the bars at
// their start phases, the font, the slogan and the title, the blank strip.
void SetUpPicture(Vga& vga, IntroState& state);
// One pass of the frame loop without the key test.
void RunFrame(Vga& vga, IntroState& state);

// The highest frame number that may be asked for, by `--frames N` and by
// the web page's ?frame=K: frame K takes K passes of the frame loop to
// reach (a second or two for the last one), and is about four hours into
// the intro.
inline constexpr int kMaxFrame = 1000000;

// The whole run.
IntroOutcome RunIntro(IntroHost& host);

}  // namespace intro
