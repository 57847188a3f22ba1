// The image display: frames taken at each retrace and handed to the writer.
#include "images/image_display.h"

#include <utility>

namespace intro {

ImageDisplay::ImageDisplay(int last_frame, std::unique_ptr<FrameWriter> writer)
    : last_frame_(last_frame), writer_(std::move(writer)) {}

void ImageDisplay::ModeChanged(std::uint8_t mode, const Vga&) { in_graphics_ = mode == kModeGraphics; }

void ImageDisplay::WaitRetrace(const Vga& vga) {
  if (in_graphics_) Take(vga);
}

void ImageDisplay::PictureEnds(const Vga& vga) {
  Take(vga);
  if (error_.empty()) writer_->Finish(error_);
}

// With last_frame_ 3, three retraces take frames 0 to 2 and next_frame_ reaches 3, so the key is
// reported while frame 3 is still left for PictureEnds.
bool ImageDisplay::KeyWaiting() { return next_frame_ >= last_frame_ || !error_.empty(); }

void ImageDisplay::Take(const Vga& vga) {
  // With last_frame_ 0 the first retrace already takes frame 0, so the call from PictureEnds must
  // add nothing.
  if (!error_.empty() || next_frame_ > last_frame_) return;
  if (writer_->WriteFrame(next_frame_, vga.frame(), vga.palette(), error_)) ++next_frame_;
}

}  // namespace intro
