// The 16 colours of the PC's text mode, as ANSI.SYS and the BBS terminals
// show them, and the rule that takes the intro's colours to them: the
// nearest text colour in CIELAB (D65 white, CIE76 distance), a space in
// which equal distances look about equally different; plain RGB distance
// would, for one, take the title's orange for grey.
//
// A text colour is kept as the PC's attribute number: 0 black, 1 blue,
// 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey, and 8-15 their
// bright forms (8 dark grey ... 14 yellow, 15 white).  ANSI numbers the
// eight in another order (SGR 30 + AnsiDigit).
#pragma once

#include <array>
#include <cstdint>

#include "model/vga.h"

namespace intro {

using TextColour = std::uint8_t;
inline constexpr TextColour kTextBlack = 0;
inline constexpr TextColour kTextLightGrey = 7;
inline constexpr TextColour kTextWhite = 15;
inline constexpr int kTextColourCount = 16;
// Without iCE colours a background is one of the eight dark colours 0-7.
inline constexpr int kDarkColourCount = 8;

// The colours as the VGA's text mode sets them (brown's green halved).
inline constexpr std::array<Rgb8, kTextColourCount> kTextColourRgb = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// The digit of SGR 30-37 / 40-47 for colour c & 7.
constexpr int AnsiDigit(TextColour c) {
  constexpr std::array<int, 8> kDigits = {0, 4, 2, 6, 1, 5, 3, 7};
  return kDigits[c & 7];
}

// A colour in CIELAB.
struct Lab {
  double l = 0, a = 0, b = 0;
};
Lab ToLab(Rgb8 colour);
// The squared CIE76 distance.
inline double LabDistance2(const Lab& x, const Lab& y) {
  return (x.l - y.l) * (x.l - y.l) + (x.a - y.a) * (x.a - y.a) + (x.b - y.b) * (x.b - y.b);
}

// The nearest of the first `count` text colours (16, or the 8 dark ones);
// of two equally near, the lower number.
TextColour NearestTextColour(Rgb8 colour, int count = kTextColourCount);

// Every palette entry's nearest text colour, and its nearest dark one (and
// the next nearest of each), for the palette of a frame.  Only entries that changed since the last palette
// are looked up again (the bars rewrite some 120 a frame).
class TextColourMap {
 public:
  void Update(const Palette& palette);
  TextColour any(std::uint8_t entry) const { return any_[entry]; }
  TextColour dark(std::uint8_t entry) const { return dark_[entry]; }
  // The next nearest after any() and after dark(): the colour an entry
  // takes where its nearest one would vanish into what lies behind it.
  TextColour next_any(std::uint8_t entry) const { return next_any_[entry]; }
  TextColour next_dark(std::uint8_t entry) const { return next_dark_[entry]; }
  // How far the entry's colour is from text colour c (squared, CIELAB).
  double Distance2(std::uint8_t entry, TextColour c) const;

 private:
  bool known_ = false;
  Palette palette_{};
  std::array<Lab, 256> lab_{};
  std::array<TextColour, 256> any_{}, dark_{}, next_any_{}, next_dark_{};
};

}  // namespace intro
