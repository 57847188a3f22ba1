// The intro's frames as image files: PNG files, one per frame, and an
// animated GIF.  `ImageDisplay` stands in for the monitor: it answers the
// VGA test, takes each frame at the retrace after it was built, and ends the
// run (a "key") after the requested number of frames.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "model/vga.h"

namespace intro {

// Where frames go.  Each call gets frame k = 0, 1, 2 ... in order.
class FrameWriter {
 public:
  virtual ~FrameWriter() = default;
  // False with `error` set when the frame could not be written.
  virtual bool WriteFrame(int k, const FrameBuffer& frame, const Palette& palette, std::string& error) = 0;
  // After the last frame: completes the output.
  virtual bool Finish(std::string& error) = 0;
};

// One 8-bit indexed 320x200 PNG; the palette expanded by ExpandPalette.
bool WritePng(const std::string& path, const FrameBuffer& frame, const Palette& palette, std::string& error);

// DIR/frame-0000.png, DIR/frame-0001.png ...; DIR is created if needed.
std::unique_ptr<FrameWriter> MakePngWriter(const std::string& dir);

// The frames of an animated GIF at `frame_rate_hz`.
//
// Browsers show a delay under 2/100 s as 1/10 s, so no frame may carry less
// than 2 cs.  Frame n belongs at n / frame_rate_hz seconds; a frame is held
// back until the next one arrives, and gets the delay round(100 t_next) -
// (sum of the delays written before it).  A frame that would leave less
// than 2 cs to the one before it is dropped, and that one stays on screen
// until the next frame that does fit.  So the delays add up, after each
// written frame, to the time of the next written frame within half a
// centisecond.  At the VGA's rate (1.43 cs a frame) a little over two frames
// in five are dropped, and the delays run 2 or 3 cs.
class GifPacer {
 public:
  explicit GifPacer(double frame_rate_hz) : frame_rate_hz_(frame_rate_hz) {}
  // The delay in cs of the frame held back, when frame n takes over from
  // it; 0 when frame n is to be dropped.
  int Offer(int n);
  // The delay of the last frame held back when frame n would come next.
  int Last(int n);

 private:
  int TimeCs(int n) const;
  double frame_rate_hz_;
  int written_cs_ = 0;
};

// The GIF is held in memory up to `most_kept` bytes, to be written with a
// colour table only as long as it needs; a bigger one is written as it
// comes (see GifWriter in image_output.cpp).
inline constexpr std::size_t kGifMostKept = std::size_t{64} << 20;
std::unique_ptr<FrameWriter> MakeGifWriter(const std::string& path, double frame_rate_hz = kVgaFrameRateHz,
                                           std::size_t most_kept = kGifMostKept);

// A display that writes frames 0 ... last_frame of a run: frame 0 is the
// still picture after set-up, frame k what pass k displays.  After pass
// last_frame a key is waiting.
class ImageDisplay : public VgaDisplay {
 public:
  ImageDisplay(int last_frame, std::unique_ptr<FrameWriter> writer);

  bool CanShowPicture() override { return true; }
  void ModeChanged(std::uint8_t mode, const Vga& vga) override;
  void PictureEnds(const Vga& vga) override;
  void WaitRetrace(const Vga& vga) override;
  bool KeyWaiting() override;
  void ReadKey() override {}

  // What went wrong when the frames could not be written; empty if nothing.
  std::string failure() const override { return error_; }

 private:
  void Take(const Vga& vga);

  int last_frame_;
  int next_frame_ = 0;
  bool in_graphics_ = false;
  std::unique_ptr<FrameWriter> writer_;
  std::string error_;
};

}  // namespace intro
