// The intro's picture in the terminal it was started from, for a run over
// SSH or on a machine without a window system: half-block cells in 24-bit or
// 256 colours (terminal_picture.h), paced by the retrace clock.
#pragma once

#include <termios.h>

#include <string>
#include <vector>

#include "frame_clock.h"
#include "signal_guard.h"
#include "terminal_picture.h"
#include "vga.h"

namespace intro {

class TerminalDisplay : public VgaDisplay {
 public:
  // The terminal of standard output, on the host's clock.
  TerminalDisplay();
  // A terminal already open (a pseudo-terminal in tests): keys and output
  // on `terminal_fd`, which becomes this display's to make non-blocking
  // and to close; the frames on `clock`.
  TerminalDisplay(int terminal_fd, TerminalCaps caps, Clock& clock);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  // Standard output is a terminal of a usable type (TERM set, not "dumb")
  // that can be opened for reading keys and for writing.
  bool CanShowPicture() override;
  // Mode 13h: raw keyboard, the alternate screen, cursor hidden, all black.
  // Mode 03h: the terminal as it was, on its normal screen, cleared.
  void ModeChanged(std::uint8_t mode, const Vga& vga) override;
  // Draws what changed since the last frame drawn (unless the terminal has
  // not taken the last frame's bytes yet: then this frame is skipped), then
  // waits for the frame's end on the retrace clock.
  void WaitRetrace(const Vga& vga) override;
  // A key stroke is waiting, or a signal asked the program to end, or the
  // terminal has gone away.
  bool KeyWaiting() override;
  // Takes one whole key stroke, escape sequences included.
  void ReadKey() override;

  std::string unavailable_reason() const override { return unavailable_reason_; }
  // Frames not drawn because the terminal was still busy with earlier ones.
  long skipped_frames() const { return skipped_frames_; }

 private:
  bool Open();
  void Enter();
  void Leave();
  void Refit();
  void ComposeFrame(const Vga& vga);
  // Writes what is pending without blocking; false when some is left.
  bool Flush();
  // Writes what is pending, waiting up to a limit for the terminal.
  void FlushBlocking();
  void ReadAvailable();

  std::string unavailable_reason_;
  bool probed_ = false, available_ = false;
  int fd_ = -1;  // the terminal, opened for this program (non-blocking)
  bool nonblocking_ = false;
  bool active_ = false;  // in the picture: raw mode, alternate screen
  bool gone_ = false;    // the terminal cannot be written any more
  termios saved_{};
  platform::SignalGuard signals_;  // the handlers, installed while in the picture
  TerminalCaps caps_{};
  PictureFit fit_{};
  HalfBlockEncoder encoder_{TerminalCaps{}, PictureFit{}};
  PictureSampler sampler_{0, 0};
  std::vector<HalfBlockCell> cells_;
  std::string pending_;   // bytes composed but not yet taken by the terminal
  std::size_t pending_start_ = 0;
  std::vector<unsigned char> input_;
  SteadyClock steady_clock_;
  FrameClock frame_clock_;
  long skipped_frames_ = 0;
};

}  // namespace intro
