// The intro sequence.
#include "intro.h"

#include <vector>

namespace intro {
namespace {

// Text attribute 14, yellow on black, as terminal escapes.
constexpr char kAttribute14[] = "\x1b[0;93;40m";
constexpr char kAttributeReset[] = "\x1b[0m";

// Start-up step 3.  Writes the message itself; false when the program must end.
bool ProgramFileIntact(IntroHost& host) {
  if (!host.stamp.stamped()) return true;  // a fresh build: no text, nothing to verify
  std::vector<std::uint8_t> file;
  std::string error;
  if (!ReadWholeFile(host.program_path, file, error)) {
    host.errors << "intro: cannot verify the program file: " << error << "\n";
    return false;
  }
  const StampCheckResult result = CheckProgramFile(file, host.stamp);
  if (result.check == StampCheck::kAltered) {
    host.errors << "intro: " << host.program_path
                << " has been altered since its text was stamped (" << result.detail
                << "); reinstall it, or stamp it again with intro-stamp\n";
    return false;
  }
  return true;
}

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

int RunIntro(IntroHost& host) {
  // 1. Console messages in attribute 14 (set where the message is written).
  // 2. The strip, obtained once; the rest of the state with it.
  auto state = std::make_unique<IntroState>();
  // 3. Integrity self-check.
  if (!ProgramFileIntact(host)) return kExitAltered;
  // 4. VGA test.
  auto vga = std::make_unique<Vga>(host.display);
  if (!vga->VgaPresent()) {
    host.console << "\n";
    if (host.console_in_colour) host.console << kAttribute14;
    host.console << kNoVgaMessage;
    if (host.console_in_colour) host.console << kAttributeReset;
    host.console << "\n" << std::flush;
    return kExitNoVga;
  }
  // 5. The scroll text; silent about failures.
  if (host.stamp.stamped()) {
    LoadScrollText(state->Scroll, host.program_path, host.stamp.block_offset);
  }
  // 6.-12.
  SetUpPicture(*vga, *state);

  do {
    RunFrame(*vga, *state);
  } while (!host.display.KeyWaiting());

  host.display.ReadKey();
  vga->SetVideoMode(kModeText);
  return kExitKeyPressed;
}

}  // namespace intro
