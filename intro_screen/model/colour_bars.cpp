// The moving colour bars.
#include "model/colour_bars.h"

#include <cmath>
#include <numbers>

namespace intro {

// clang-format off
const OneBased<BarColourTable, kBarCount> BarColours = {{{
    // Bar 1: red.
    {26, 0, 6, 32, 0, 2, 37, 0, 7, 43, 0, 3, 48, 0, 8, 55, 0, 5, 61, 0, 1, 63, 0, 3,
     61, 0, 1, 55, 0, 5, 48, 0, 8, 43, 0, 3, 37, 0, 7, 32, 0, 2, 26, 0, 6},
    // Bar 2: yellow.
    {26, 26, 0, 32, 32, 0, 37, 37, 0, 43, 43, 0, 48, 48, 0, 55, 55, 0, 61, 61, 0, 63, 63, 0,
     61, 61, 0, 55, 55, 0, 48, 48, 0, 43, 43, 0, 37, 37, 0, 32, 32, 0, 26, 26, 0},
    // Bar 3: blue; its ramp runs 48, 53, 58, 63.
    {7, 7, 26, 5, 5, 32, 3, 3, 37, 1, 1, 43, 9, 9, 48, 7, 7, 53, 5, 5, 58, 3, 3, 63,
     5, 5, 58, 7, 7, 53, 9, 9, 48, 1, 1, 43, 3, 3, 37, 5, 5, 32, 7, 7, 26},
    // Bar 4: green.
    {6, 26, 6, 2, 32, 2, 7, 37, 7, 3, 43, 3, 8, 48, 8, 5, 55, 5, 1, 61, 1, 3, 63, 3,
     1, 61, 1, 5, 55, 5, 8, 48, 8, 3, 43, 3, 7, 37, 7, 2, 32, 2, 6, 26, 6},
}}};
// clang-format on

void BuildBarPositions(BarPositionTable& positions) {
  for (int i = 1; i <= kBarPhaseCount; ++i) {
    // The 200 phases make one full sine turn, 80 entries either side of 81: phase 50 gives 161,
    // phase 100 gives 81 and phase 150 gives 1. Its 15 rows keep a bar within entries 1 to 175,
    // below the band and text inks that start at 191.
    const double s = 80.0 * std::sin(i * std::numbers::pi / 100.0);
    positions[i] = static_cast<std::uint8_t>(std::lround(s) + 81);
  }
}

void SetBarStartPhases(BarPhaseTable& phases) {
  // All bars step one phase a frame, so these starts fix their spacing.
  for (int b = 1; b <= kBarCount; ++b) phases[b] = kBarStartPhases[static_cast<std::size_t>(b - 1)];
}

void UpdateBars(Vga& vga, const BarPositionTable& positions, BarPhaseTable& phases) {
  for (int b = 1; b <= kBarCount; ++b) {
    const int phase = phases[b];
    const int previous = phase == 1 ? kBarPhaseCount : phase - 1;
    // Blacking out comes first because the old and new runs overlap: from phase 200 to phase 1 the
    // top entry only moves from 81 to 84, so the reverse order would wipe most of the new bar.
    vga.SetDacRun(positions[previous], kBarRows, 0, 0, 0);
    vga.SetDacBlock(positions[phase], 1, 3 * kBarRows, BarColours[b].data());
    phases[b] = static_cast<std::uint8_t>(phase == kBarPhaseCount ? 1 : phase + 1);
  }
}

}  // namespace intro
