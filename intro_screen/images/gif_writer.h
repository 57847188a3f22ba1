// The intro's frames as one animated GIF, through giflib, at the pace of
// the frames within what browsers show.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "model/frame_writer.h"
#include "model/vga.h"

namespace intro {

// The frames of an animated GIF at `frame_rate_hz`.
//
// Browsers show a delay under 2/100 s as 1/10 s, so no frame may carry less
// than 2 cs.  Frame n belongs at n / frame_rate_hz seconds; a frame is held
// back until the next one arrives, and gets the delay round(100 t_next) -
// (sum of the delays written before it).  A frame that would leave less
// than 2 cs to the one before it is dropped, and that one stays on screen
// until the next frame that does fit; the last frame of a run is never
// dropped (the one before it gets 2 cs).  So the delays add up, after each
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
// comes (see GifWriter in gif_writer.cpp).
inline constexpr std::size_t kGifMostKept = std::size_t{64} << 20;
std::unique_ptr<FrameWriter> MakeGifWriter(const std::string& path, double frame_rate_hz = kVgaFrameRateHz,
                                           std::size_t most_kept = kGifMostKept);

}  // namespace intro
