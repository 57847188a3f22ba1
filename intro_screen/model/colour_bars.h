// The four colour bars: 15 palette entries each, moved along one sine path
// by rewriting the DAC every frame; no pixel is written.
#pragma once

#include <array>
#include <cstdint>

#include "model/one_based.h"
#include "model/vga.h"

namespace intro {

inline constexpr int kBarCount = 4;
inline constexpr int kBarRows = 15;
inline constexpr int kBarPhaseCount = 200;

// For each phase 1-200, the palette entry of a bar's top row (1-161).
using BarPositionTable = OneBased<std::uint8_t, kBarPhaseCount>;
// For each bar 1-4, its current phase 1-200.
using BarPhaseTable = OneBased<std::uint8_t, kBarCount>;
// 15 RGB triples, top row first.
using BarColourTable = std::array<std::uint8_t, 3 * kBarRows>;

// Bar 1 red, 2 yellow, 3 blue, 4 green.
extern const OneBased<BarColourTable, kBarCount> BarColours;

inline constexpr std::array<std::uint8_t, kBarCount> kBarStartPhases = {43, 7, 20, 30};

void BuildBarPositions(BarPositionTable& positions);
void SetBarStartPhases(BarPhaseTable& phases);

// Per bar in order 1-4: black out where it was last frame, draw it at its
// phase, advance the phase.
void UpdateBars(Vga& vga, const BarPositionTable& positions, BarPhaseTable& phases);

}  // namespace intro
