// The text colours and the nearest of them in CIELAB.
#include "ansi/text_colours.h"

#include <cmath>
#include <tuple>
#include <utility>

namespace intro {
namespace {

// An sRGB component (0-255) as linear light (0-1).
double Linear(std::uint8_t v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The CIELAB companding of a ratio to the white point's value.
double LabF(double t) {
  constexpr double kDelta = 6.0 / 29.0;
  // The two branches meet at t = (6/29)^3, about 0.00886, where both give 6/29; the straight part
  // keeps the slope finite near black.
  return t > kDelta * kDelta * kDelta ? std::cbrt(t) : t / (3 * kDelta * kDelta) + 4.0 / 29.0;
}

const std::array<Lab, kTextColourCount>& TextColourLabs() {
  // Built on the first call and kept, so the powers and cube roots for the 16 colours are not
  // worked out again at each lookup.
  static const std::array<Lab, kTextColourCount> labs = [] {
    std::array<Lab, kTextColourCount> result{};
    for (int i = 0; i < kTextColourCount; ++i)
      result[static_cast<std::size_t>(i)] = ToLab(kTextColourRgb[static_cast<std::size_t>(i)]);
    return result;
  }();
  return labs;
}

// The nearest of the first `count` text colours; of two equally near, the
// lower number.
TextColour Nearest(const Lab& lab, int count) {
  const auto& labs = TextColourLabs();
  int best = 0;
  double best_distance = LabDistance2(lab, labs[0]);
  for (int i = 1; i < count; ++i) {
    const double d = LabDistance2(lab, labs[static_cast<std::size_t>(i)]);
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return static_cast<TextColour>(best);
}

// The nearest and the next nearest of the first `count` colours, by their
// distances; of two equally near, the lower number first, as Nearest gives.
std::pair<TextColour, TextColour> NearestTwo(const std::array<double, kTextColourCount>& distance,
                                             int count) {
  int best = 0, next = -1;
  for (int i = 1; i < count; ++i) {
    const double d = distance[static_cast<std::size_t>(i)];
    if (d < distance[static_cast<std::size_t>(best)]) {
      next = best;
      best = i;
    } else if (next < 0 || d < distance[static_cast<std::size_t>(next)]) {
      next = i;
    }
  }
  return {static_cast<TextColour>(best), static_cast<TextColour>(next)};
}

}  // namespace

Lab ToLab(Rgb8 colour) {
  const double r = Linear(colour.r), g = Linear(colour.g), b = Linear(colour.b);
  // sRGB to XYZ, relative to the D65 white point.
  const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
  const double fx = LabF(x), fy = LabF(y), fz = LabF(z);
  // White has all three ratios at about 1, giving l = 100 with a and b near 0; black has 4/29 for
  // each, and 116 * 4/29 - 16 = 0.
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

TextColour NearestTextColour(Rgb8 colour, int count) { return Nearest(ToLab(colour), count); }

void TextColourMap::Update(const Palette& palette) {
  const auto& labs = TextColourLabs();
  for (std::size_t i = 0; i < palette.size(); ++i) {
    if (known_ && palette[i] == palette_[i]) continue;
    const Rgb c = palette[i];
    lab_[i] = ToLab(Rgb8{ExpandComponent(c.r), ExpandComponent(c.g), ExpandComponent(c.b)});
    // One distance to each text colour gives all four.
    std::array<double, kTextColourCount> distance{};
    for (std::size_t t = 0; t < distance.size(); ++t) distance[t] = LabDistance2(lab_[i], labs[t]);
    std::tie(any_[i], next_any_[i]) = NearestTwo(distance, kTextColourCount);
    std::tie(dark_[i], next_dark_[i]) = NearestTwo(distance, kDarkColourCount);
  }
  palette_ = palette;
  known_ = true;
}

double TextColourMap::Distance2(std::uint8_t entry, TextColour c) const {
  return LabDistance2(lab_[entry], TextColourLabs()[c & 15]);
}

}  // namespace intro
