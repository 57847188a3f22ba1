// The intro's picture in the terminal it was started from, for a run over
// SSH or on a machine without a window system: half-block cells in 24-bit or
// 256 colours, or, where the terminal draws images, the picture pixel for
// pixel as sixel or kitty-protocol images (picture_kinds.h); paced by the
// retrace clock.
//
// The display ties together the session with the terminal
// (terminal_session.h), the choice of the picture's kind
// (picture_negotiation.h), the kind's encoder and the pacing of the frames
// (frame_pacing.h).
#pragma once

#include <memory>
#include <string>

#include "model/frame_clock.h"
#include "model/vga.h"
#include "terminal/frame_pacing.h"
#include "terminal/picture_encoder.h"
#include "terminal/picture_kinds.h"
#include "terminal/terminal_session.h"

namespace intro {

class TerminalDisplay : public VgaDisplay {
 public:
  // The terminal of standard output, on the host's clock; the picture's
  // kind is settled by asking the terminal when the display is probed.
  explicit TerminalDisplay(PictureRequest request = {});
  // A terminal already open (a pseudo-terminal in tests): keys and output
  // on `terminal_fd`, which becomes this display's to make non-blocking
  // and to close; the frames on `clock`; the picture of `kind`, with cells
  // of `cell_width` x `cell_height` pixels for the kinds drawn in pixels.
  TerminalDisplay(int terminal_fd, TerminalCaps caps, Clock& clock, const PictureKind& kind,
                  int cell_width = 0, int cell_height = 0);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  // Standard output is a terminal of a usable type (TERM set, not "dumb")
  // that can be opened for reading keys and for writing, and it can draw
  // the picture asked for.
  bool CanShowPicture() override;
  // Mode 13h: raw keyboard, the alternate screen, cursor hidden, all black
  // (unless a signal has asked the program to end meanwhile).
  // Mode 03h: the terminal as it was, on its normal screen, cleared.
  void ModeChanged(std::uint8_t mode, const Vga& vga) override;
  // Draws what changed since the last frame drawn, in one write (unless
  // the terminal has not yet taken the last frame's bytes, or the pass is
  // one made up after a stall: then this frame is skipped), then sleeps
  // until the frame's end on the retrace clock, handing the terminal the
  // rest as it makes room (frame_pacing.h); a key stroke or a signal that
  // asks the program to end cuts the wait short.
  void WaitRetrace(const Vga& vga) override;
  bool KeyWaiting() override;
  void ReadKey() override;

  // Shows the picture of `vga` and keeps it, drawn anew after a resize,
  // until a key stroke comes, a signal asks the program to end or the
  // terminal goes away; in between it blocks, with no timer to wake it
  // (while the terminal has not taken all the bytes yet, its room wakes it
  // too).  For a frame held on the screen (the tests' intro-probe
  // --hold-frame).
  void HoldPicture(const Vga& vga);

  std::string unavailable_reason() const override { return unavailable_reason_; }
  int end_signal() const override { return session_.end_signal(); }

  // What the display did, for a look from outside: frames drawn, frames
  // not drawn because the terminal was still busy with earlier ones, the
  // bytes the terminal took, the picture's kind and where it stands, and
  // the cell size it was placed by.
  long drawn_frames() const { return pacer_.drawn_frames(); }
  long skipped_frames() const { return pacer_.skipped_frames(); }
  long long bytes_written() const { return pacer_.bytes_written(); }
  bool frame_pending() const { return pacer_.busy(); }
  const PictureKind* picture_kind() const { return kind_; }  // null until chosen
  PicturePlace picture_place() const { return encoder_ ? encoder_->place() : PicturePlace{}; }
  int cell_width() const { return cell_width_; }
  int cell_height() const { return cell_height_; }

 private:
  bool Open();
  void Enter();
  void Leave();
  // The picture anew for the terminal's size: a new encoder, the screen
  // cleared.
  void Refit();

  PictureRequest request_;
  std::string unavailable_reason_;
  bool probed_ = false, available_ = false;
  TerminalSession session_;
  TerminalCaps caps_{};
  const PictureKind* kind_ = nullptr;
  int cell_width_ = 0, cell_height_ = 0;
  std::unique_ptr<PictureEncoder> encoder_;
  SteadyClock steady_clock_;
  FramePacer pacer_;
};

}  // namespace intro
