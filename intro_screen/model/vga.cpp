// The VGA model: mode switch, DAC ports, frame buffer fills, and the still
// picture (palette and background rows with the band) built on them.
#include "model/vga.h"

#include <algorithm>

namespace intro {
namespace {

// The first sixteen DAC entries after a BIOS mode switch: the CGA colours.
// The rest of the default palette is left black here; the intro never shows
// an entry it has not set itself, except entry 0, which is black.
// clang-format off
constexpr std::array<Rgb, 16> kDefaultColours = {{
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},  // the CGA colours in order
}};
// clang-format on

}  // namespace

void Vga::SetVideoMode(std::uint8_t mode) {
  if (mode_ == kModeGraphics) display_.PictureEnds(*this);
  mode_ = mode;
  frame_.fill(0);
  palette_.fill(Rgb{});
  std::copy(kDefaultColours.begin(), kDefaultColours.end(), palette_.begin());
  display_.ModeChanged(mode, *this);
}

bool Vga::VgaPresent() { return display_.CanShowPicture(); }

void Vga::WaitRetrace() { display_.WaitRetrace(*this); }

void Vga::OutDacWriteIndex(std::uint8_t index) {
  write_index_ = index;
  component_ = 0;
}

void Vga::OutDacData(std::uint8_t value) {
  pending_[component_] = static_cast<std::uint8_t>(value & 0x3F);  // the DAC keeps 6 bits
  if (++component_ < 3) return;
  palette_[write_index_] = Rgb{pending_[0], pending_[1], pending_[2]};
  ++write_index_;  // wraps from 255 to 0 like the hardware's 8-bit index
  component_ = 0;
  ++dac_entries_written_;
}

void Vga::SetDacEntry(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  OutDacWriteIndex(index);
  OutDacData(r);
  OutDacData(g);
  OutDacData(b);
}

void Vga::SetDacRun(std::uint8_t index, std::uint8_t count, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  OutDacWriteIndex(index);
  for (int i = 0; i < count; ++i) {
    OutDacData(r);
    OutDacData(g);
    OutDacData(b);
  }
}

void Vga::SetDacBlock(std::uint8_t index, int first, int byte_count, const std::uint8_t* table) {
  OutDacWriteIndex(index);
  const std::uint8_t* from = table + (first - 1) * 3;
  for (int i = 0; i < byte_count; ++i) OutDacData(from[i]);
}

void Vga::FillRow(int y, std::uint8_t colour) {
  std::uint8_t* row = frame_.data() + static_cast<std::size_t>(y) * kScreenWidth;
  std::fill(row, row + kScreenWidth, colour);
}

void SetStillPalette(Vga& vga) {
  for (int i = 1; i <= 188; ++i) vga.SetDacEntry(static_cast<std::uint8_t>(i), 0, 0, 0);
  vga.SetDacBlock(191, 1, 45, BandColours.data());
  for (int i = 0; i <= 14; ++i) {
    vga.SetDacEntry(static_cast<std::uint8_t>(210 + i), 63, static_cast<std::uint8_t>(2 * i), 3);
  }
  for (int i = 0; i <= 16; ++i) {
    vga.SetDacEntry(static_cast<std::uint8_t>(225 + i), 63, static_cast<std::uint8_t>(28 + 2 * i), 3);
  }
}

void DrawBackground(Vga& vga) {
  for (int y = 0; y <= 179; ++y) vga.FillRow(y, BackgroundEntry(y));
  for (int j = 0; j <= 14; ++j) {
    vga.FillRow(157 + 2 * j, static_cast<std::uint8_t>(191 + j));
    vga.FillRow(158 + 2 * j, static_cast<std::uint8_t>(191 + j));
  }
}

Palette8 ExpandPalette(const Palette& palette) {
  Palette8 expanded{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const Rgb c = palette[i];
    expanded[i] = Rgb8{ExpandComponent(c.r), ExpandComponent(c.g), ExpandComponent(c.b)};
  }
  return expanded;
}

ArgbPalette ExpandPaletteToArgb(const Palette& palette) {
  const Palette8 expanded = ExpandPalette(palette);
  ArgbPalette argb{};
  for (std::size_t i = 0; i < expanded.size(); ++i) {
    const Rgb8 c = expanded[i];
    argb[i] = 0xFF000000u | std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | std::uint32_t{c.b};
  }
  return argb;
}

void ExpandFrameToArgb(const Vga& vga, std::uint32_t* out) {
  const ArgbPalette argb = ExpandPaletteToArgb(vga.palette());
  for (std::uint8_t index : vga.frame()) *out++ = argb[index];
}

}  // namespace intro
