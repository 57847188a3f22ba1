// The VGA adapter of the intro, as a model: the mode 13h frame buffer of
// 320x200 palette indices, the 256-entry DAC of 6-bit components written
// through its write-index and data ports, the BIOS mode switch and the
// vertical-retrace wait.  What the adapter shows, when its retrace comes and
// which keys are waiting is the business of a `VgaDisplay`: a window, a
// terminal picture, or image files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace intro {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr std::size_t kFrameBytes = kScreenWidth * kScreenHeight;

inline constexpr std::uint8_t kModeGraphics = 0x13;  // 320x200, 256 colours
inline constexpr std::uint8_t kModeText = 0x03;      // 80x25 colour text

// How often the vertical retrace comes in mode 13h: 25.175 MHz / (800 x 449
// dots) = 70.086 Hz, kept in thousandths of a hertz so that clocks can
// count in whole numbers.  Every other figure of the frame rate derives
// from this one.
inline constexpr std::int64_t kVgaFrameRateMilliHz = 70086;
inline constexpr double kVgaFrameRateHz = static_cast<double>(kVgaFrameRateMilliHz) / 1000.0;

// One DAC entry: red, green and blue, 6 bits each (0-63).
struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

using FrameBuffer = std::array<std::uint8_t, kFrameBytes>;
using Palette = std::array<Rgb, 256>;

// A 6-bit DAC component as an 8-bit one: (v << 2) | (v >> 4).
constexpr std::uint8_t ExpandComponent(std::uint8_t v) {
  return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

// The band's colours for DAC entries 191-205, RGB triples top to bottom:
// red, dark red, eleven whites, dark red, red.
inline constexpr std::array<std::uint8_t, 45> BandColours = {
    63, 0,  0,                                                   // 191 red
    53, 0,  0,                                                   // 192 dark red
    63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63,  // 193-197 white
    63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63,  // 198-202 white
    63, 63, 63,                                                  // 203 white
    53, 0,  0,                                                   // 204 dark red
    63, 0,  0};                                                  // 205 red

class Vga;

// What stands in for the monitor, the retrace signal and the keyboard.
class VgaDisplay {
 public:
  virtual ~VgaDisplay() = default;
  // Whether a picture can be shown at all (the display-combination test).
  virtual bool CanShowPicture() = 0;
  // Why CanShowPicture() said no, in one line for the user; empty when it
  // said yes or has no reason to give.
  virtual std::string unavailable_reason() const { return {}; }
  // What went wrong while the picture was shown (frames that could not be
  // written); empty when nothing did.
  virtual std::string failure() const { return {}; }
  // The signal from outside (SIGTERM, SIGHUP, ...) that ended the picture
  // as a key would; 0 when none did.
  virtual int end_signal() const { return 0; }
  // The BIOS mode switch happened: 13h opens the picture, 03h gives the
  // text screen back (cleared, as the mode switch leaves it).
  virtual void ModeChanged(std::uint8_t mode, const Vga& vga) = 0;
  // Called when mode 13h is left, just before the switch clears it: the
  // picture of the last frame, as it stands.
  virtual void PictureEnds(const Vga& /*vga*/) {}
  // Return at the start of the next vertical retrace.  The picture as it
  // stands now (frame buffer and DAC) is what the display shows for the
  // frame that has just ended.
  virtual void WaitRetrace(const Vga& vga) = 0;
  // Whether a key stroke is waiting.
  virtual bool KeyWaiting() = 0;
  // Take the waiting key stroke out of the keyboard buffer, whole.
  virtual void ReadKey() = 0;
};

class Vga {
 public:
  explicit Vga(VgaDisplay& display) : display_(display) {}

  // BIOS INT 10h, AH = 00h: set the mode; the screen is cleared and the
  // DAC gets the mode's default palette.
  void SetVideoMode(std::uint8_t mode);
  // BIOS INT 10h, AX = 1A00h answered: true when a picture can be shown.
  bool VgaPresent();
  // Wait for the start of a vertical retrace.
  void WaitRetrace();

  // The DAC ports: 3C8h sets the write index, each third write to 3C9h
  // completes an entry and advances the index (wrapping after 255).
  void OutDacWriteIndex(std::uint8_t index);
  void OutDacData(std::uint8_t value);

  void SetDacEntry(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b);
  void SetDacRun(std::uint8_t index, std::uint8_t count, std::uint8_t r, std::uint8_t g, std::uint8_t b);
  // byte_count bytes from `table` (RGB triples) from triple `first` (1-based).
  void SetDacBlock(std::uint8_t index, int first, int byte_count, const std::uint8_t* table);

  // No clipping: callers keep 0 <= x <= 319 and 0 <= y <= 199.
  void PutPixel(int x, int y, std::uint8_t colour) {
    frame_[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)] = colour;
  }
  // 320 bytes of one colour from the start of row y.
  void FillRow(int y, std::uint8_t colour);

  // The frame buffer at segment A000h, for block copies.
  std::uint8_t* video_memory() { return frame_.data(); }

  const FrameBuffer& frame() const { return frame_; }
  const Palette& palette() const { return palette_; }
  std::uint8_t mode() const { return mode_; }
  // DAC entries written since the counter was last reset (for the
  // per-frame budget).
  int dac_entries_written() const { return dac_entries_written_; }
  void reset_dac_counter() { dac_entries_written_ = 0; }

 private:
  VgaDisplay& display_;
  FrameBuffer frame_{};
  Palette palette_{};
  std::uint8_t mode_ = kModeText;
  std::uint8_t write_index_ = 0;
  std::uint8_t component_ = 0;  // 0 red, 1 green, 2 blue
  std::array<std::uint8_t, 3> pending_{};
  int dac_entries_written_ = 0;
};

// The palette entry of background row y (0-179), the one the bars light:
// every row has its own.
constexpr std::uint8_t BackgroundEntry(int y) { return static_cast<std::uint8_t>(y + 1); }

// The still palette and the still background with its band.
void SetStillPalette(Vga& vga);
void DrawBackground(Vga& vga);

// The picture on a host screen (a window, a terminal, image files).

// One DAC entry in 8-bit components, as host screens and image files take it.
struct Rgb8 {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};
using Palette8 = std::array<Rgb8, 256>;

// The whole DAC in 8-bit components, each expanded by ExpandComponent.
// Every display and image writer takes its colours from here.
Palette8 ExpandPalette(const Palette& palette);

// The same as words 0xAARRGGBB with alpha 0xFF (SDL_PIXELFORMAT_ARGB8888
// in host byte order).
using ArgbPalette = std::array<std::uint32_t, 256>;
ArgbPalette ExpandPaletteToArgb(const Palette& palette);
// Writes kFrameBytes words to `out`, row by row like the frame buffer.
void ExpandFrameToArgb(const Vga& vga, std::uint32_t* out);

// Nearest-neighbour scaling: the picture pixel that output pixel `i` of
// `output_size` shows along one axis of `source_size` picture pixels (320
// across, 200 down) is the one under the output pixel's centre,
// (2i + 1) * source_size / (2 * output_size).  At equal sizes it is i;
// it never leaves 0 ... source_size - 1.
constexpr int SourcePixel(int i, int output_size, int source_size) {
  return (2 * i + 1) * source_size / (2 * output_size);
}

}  // namespace intro
