// The intro sequence.
#include "model/intro.h"

#include <utility>

namespace intro {
namespace {

// Text attribute 14, yellow on black, as terminal escapes.
constexpr char kAttribute14[] = "\x1b[0;93;40m";
constexpr char kAttributeReset[] = "\x1b[0m";

}  // namespace

void SetUpPicture(Vga& vga, IntroState& state) {
  vga.SetVideoMode(kModeGraphics);
  SetStillPalette(vga);
  DrawBackground(vga);
  BuildBarPositions(state.BarPositions);
  SetBarStartPhases(state.BarPhase);
  LoadRomFont(state.Glyphs);
  DrawSlogan(vga, state.Glyphs);
  DrawTitle(vga, state.Glyphs);
  ResetStrip(state.Scroll);
}

void RunFrame(Vga& vga, IntroState& state) {
  vga.WaitRetrace();
  UpdateBars(vga, state.BarPositions, state.BarPhase);
  ShowStrip(vga, state.Scroll);
  ShiftStrip(state.Scroll);
  DrawScrollColumn(state.Scroll, state.Glyphs, state.Scroll.ScrollPos);
  AdvanceScrollPos(state.Scroll);
}

IntroOutcome RunIntro(IntroHost& host) {
  // Console messages are written in text attribute 14, where they are
  // written.  The strip comes with the rest of the state, obtained once.
  auto state = std::make_unique<IntroState>();
  // The program file must be as it was sealed; an altered one ends the run
  // before the screen is touched.  The check hands over the block it read.
  CheckedProgram program = host.integrity_check();
  if (!program.problem.empty()) return {kExitAltered, std::move(program.problem)};
  // Without a way to show a picture the console says so, and the run ends.
  auto vga = std::make_unique<Vga>(host.display);
  if (!vga->VgaPresent()) {
    std::string message = "\n";
    if (host.console_in_colour) message += kAttribute14;
    message += kNoVgaMessage;
    if (host.console_in_colour) message += kAttributeReset;
    message += "\n";
    host.console(message);
    return {kExitNoVga, host.display.unavailable_reason()};
  }
  // The scroll text, from the block as it was checked; an empty text
  // leaves a blank strip.
  LoadScrollText(state->Scroll, program.text_block);
  SetUpPicture(*vga, *state);

  // One frame per vertical retrace until a key is waiting.
  do {
    RunFrame(*vga, *state);
  } while (!host.display.KeyWaiting());

  // The key stroke is taken out whole; text mode gives the screen back.
  host.display.ReadKey();
  vga->SetVideoMode(kModeText);
  if (std::string failure = host.display.failure(); !failure.empty()) {
    return {kExitImagesFailed, std::move(failure)};
  }
  return {kExitKeyPressed, {}};
}

}  // namespace intro
