// The monitor when the intro's frames are written as images: the display
// answers the VGA test, takes each frame at the retrace after it was built
// and hands it to a writer (PNG files, an animated GIF), and ends the run (a
// "key") after the requested number of frames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/frame_writer.h"
#include "model/vga.h"

namespace intro {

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
