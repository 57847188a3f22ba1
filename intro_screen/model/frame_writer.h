// Where the intro's frames go when they are written to files: each writer
// (PNG files, an animated GIF, an ANSI file) takes the frames of a run in
// order, from the display that stands in for the monitor (images/).
#pragma once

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

}  // namespace intro
