// The intro's picture as a WebAssembly module, for the board's web page.
//
// The module is the same model the intro program runs (VGA frame buffer and
// DAC, glyphs, bars, title, scroller, the main line's frame step), built
// with emcc as standalone WebAssembly.  The page's script talks to it
// through the exports below and does nothing of the picture's own: it hands
// over the advertisement text, asks for frame k, and puts the frame's
// palette indices through the 8-bit palette it is given onto a canvas.
//
//   intro_text_buffer()      where the script writes the text bytes
//   intro_start(n)           the first n bytes of that buffer are the text;
//                            sets up the picture (frame 0)
//   intro_frame_due(ms)      the frame that is due ms milliseconds after the
//                            start, at the VGA's 70.086 Hz
//   intro_frame(k)           brings the picture to frame k: frame 0 is the
//                            still picture after set-up, frame k what pass k
//                            of the frame loop shows; every pass in between
//                            is run, so late frames are computed and skipped.
//                            1 when done; 0, the picture unchanged, when k is
//                            no frame number or more than kMaxFrame passes
//                            away (from the picture shown, or from the start
//                            for an earlier frame): 1000000, the last frame
//                            ?frame=K and --frames N go to
//   intro_width(), intro_height()  the picture's size: 320 x 200
//   intro_pixels()           its palette indices, row by row
//   intro_palette()          256 entries of 4 bytes: red, green, blue, 255
//   intro_picture_changed()  1 when the picture (its palette indices and its
//                            palette) differs from the one at the last call
//                            that answered 1, or at the first call; the page
//                            draws only then
//
// Frame k is the picture the intro program writes as frame-k.png.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "model/frame_clock.h"
#include "model/intro.h"

namespace {

// The page shows the frames itself: there is no retrace to wait for and no
// key to end the loop.
class PageDisplay : public intro::VgaDisplay {
 public:
  bool CanShowPicture() override { return true; }
  void ModeChanged(std::uint8_t, const intro::Vga&) override {}
  void WaitRetrace(const intro::Vga&) override {}
  bool KeyWaiting() override { return false; }
  void ReadKey() override {}
};

class PageIntro {
 public:
  std::uint8_t* text_buffer() { return text_.data(); }

  void Start(int length) {
    intro::Scroller& scroll = state_.Scroll;
    if (!scroll.ScrollStrip) scroll.ScrollStrip = std::make_unique<intro::StripBlock>();
    intro::SetScrollText(scroll, static_cast<unsigned>(std::max(length, 0)), text_);
    Restart();
  }

  bool ShowFrame(double wanted) {
    // NaN and the infinities fail these tests too.
    if (!(wanted >= 0 && wanted <= static_cast<double>(frame_) + intro::kMaxFrame)) return false;
    const auto k = static_cast<std::int64_t>(wanted);
    if (k < frame_) {
      if (k > intro::kMaxFrame) return false;
      Restart();
    }
    for (; frame_ < k; ++frame_) intro::RunFrame(vga_, state_);
    const intro::ArgbPalette argb = intro::ExpandPaletteToArgb(vga_.palette());
    for (std::size_t i = 0; i < argb.size(); ++i) {
      palette_[4 * i + 0] = static_cast<std::uint8_t>(argb[i] >> 16);
      palette_[4 * i + 1] = static_cast<std::uint8_t>(argb[i] >> 8);
      palette_[4 * i + 2] = static_cast<std::uint8_t>(argb[i]);
      palette_[4 * i + 3] = 0xFF;
    }
    return true;
  }

  // Whether the picture differs from the one last drawn; it is drawn now.
  bool TakeChanged() {
    const bool changed = !drawn_ || vga_.frame() != drawn_frame_ || palette_ != drawn_palette_;
    if (changed) {
      drawn_frame_ = vga_.frame();
      drawn_palette_ = palette_;
      drawn_ = true;
    }
    return changed;
  }

  const std::uint8_t* pixels() const { return vga_.frame().data(); }
  const std::uint8_t* palette() const { return palette_.data(); }

 private:
  void Restart() {
    intro::SetUpPicture(vga_, state_);
    frame_ = 0;
  }

  PageDisplay display_;
  intro::Vga vga_{display_};
  intro::IntroState state_;
  std::array<std::uint8_t, intro::kScrollTextMax> text_{};
  std::array<std::uint8_t, 4 * 256> palette_{};
  std::int64_t frame_ = 0;  // the frame the picture stands at
  // The picture last drawn, once there is one.
  bool drawn_ = false;
  intro::FrameBuffer drawn_frame_{};
  std::array<std::uint8_t, 4 * 256> drawn_palette_{};
};

// The one instance of the module's picture, for the exports.
PageIntro& ThePicture() {
  static PageIntro picture;
  return picture;
}

}  // namespace

#define INTRO_EXPORT(name) extern "C" __attribute__((export_name(#name), used))

INTRO_EXPORT(intro_text_buffer) std::uint8_t* intro_text_buffer() { return ThePicture().text_buffer(); }

INTRO_EXPORT(intro_start) void intro_start(int length) { ThePicture().Start(length); }

INTRO_EXPORT(intro_frame_due) double intro_frame_due(double elapsed_ms) {
  // Frame k is due k / 70.086 s after the start.
  const double k = elapsed_ms * static_cast<double>(intro::kVgaFrameRateMilliHz) / 1.0e6;
  return k < 0 ? 0 : static_cast<double>(static_cast<std::int64_t>(k));
}

INTRO_EXPORT(intro_frame) int intro_frame(double k) { return ThePicture().ShowFrame(k) ? 1 : 0; }

INTRO_EXPORT(intro_width) int intro_width() { return intro::kScreenWidth; }
INTRO_EXPORT(intro_height) int intro_height() { return intro::kScreenHeight; }

INTRO_EXPORT(intro_pixels) const std::uint8_t* intro_pixels() { return ThePicture().pixels(); }

INTRO_EXPORT(intro_palette) const std::uint8_t* intro_palette() { return ThePicture().palette(); }

INTRO_EXPORT(intro_picture_changed) int intro_picture_changed() { return ThePicture().TakeChanged() ? 1 : 0; }
