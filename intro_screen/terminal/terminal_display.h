// The intro's picture in the terminal it was started from, for a run over
// SSH or on a machine without a window system: half-block cells in 24-bit or
// 256 colours (terminal_picture.h), or, where the terminal draws images, the
// picture pixel for pixel as sixel or kitty-protocol images
// (sixel_picture.h, kitty_picture.h); paced by the retrace clock.
#pragma once

#include <termios.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/frame_clock.h"
#include "model/vga.h"
#include "platform/signal_guard.h"
#include "terminal/pixel_picture.h"
#include "terminal/terminal_picture.h"
#include "terminal/terminal_query.h"

namespace intro {

enum class TerminalPictureKind { kCells, kSixel, kKitty };
// kBest: what the terminal answers it can draw (kitty, else sixel, else
// cells); the others insist on one kind.
enum class TerminalRequest { kBest, kCells, kSixel, kKitty };

// The kind of picture for a request, from the terminal's answers; nothing
// (and `reason` says why) when the request cannot be met.
std::optional<TerminalPictureKind> ChoosePictureKind(TerminalRequest request, const PixelCaps& caps,
                                                     std::string& reason);

class TerminalDisplay : public VgaDisplay {
 public:
  // The terminal of standard output, on the host's clock; the picture's
  // kind is settled by asking the terminal when the display is probed.
  explicit TerminalDisplay(TerminalRequest request = TerminalRequest::kBest);
  // A terminal already open (a pseudo-terminal in tests): keys and output
  // on `terminal_fd`, which becomes this display's to make non-blocking
  // and to close; the frames on `clock`; the picture of `kind`, with cells
  // of `cell_width` x `cell_height` pixels for the pixel kinds.
  TerminalDisplay(int terminal_fd, TerminalCaps caps, Clock& clock,
                  TerminalPictureKind kind = TerminalPictureKind::kCells, int cell_width = 0,
                  int cell_height = 0);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  // Standard output is a terminal of a usable type (TERM set, not "dumb")
  // that can be opened for reading keys and for writing.
  bool CanShowPicture() override;
  // Mode 13h: raw keyboard, the alternate screen, cursor hidden, all black.
  // Mode 03h: the terminal as it was, on its normal screen, cleared.
  void ModeChanged(std::uint8_t mode, const Vga& vga) override;
  // Draws what changed since the last frame drawn, in one write (unless
  // the terminal has not yet taken the last frame's bytes: then this frame
  // is skipped), hands the terminal what it will take until the frame's
  // deadline, then waits for the frame's end on the retrace clock.
  void WaitRetrace(const Vga& vga) override;
  // A key stroke is waiting, or a signal asked the program to end, or the
  // terminal has gone away.
  bool KeyWaiting() override;
  // Takes one whole key stroke, escape sequences included.
  void ReadKey() override;

  std::string unavailable_reason() const override { return unavailable_reason_; }
  // Frames not drawn because the terminal was still busy with earlier ones.
  long skipped_frames() const { return skipped_frames_; }
  long drawn_frames() const { return drawn_frames_; }
  TerminalPictureKind picture_kind() const { return kind_; }

 private:
  bool Open();
  bool AskTerminal();
  termios RawModes() const;
  void Enter();
  void Leave();
  // The terminal's own modes back, once no reply to the start's questions
  // can still come.
  void GiveBack();
  void Refit();
  bool PictureFits() const;
  void ComposeFrame(const Vga& vga);
  // Writes what is pending without blocking; false when some is left.
  bool Flush();
  // Writes what is pending, waiting up to a limit for the terminal.
  void FlushBlocking();
  // Writes what is pending, waiting for the terminal to take it until
  // `deadline`; true when all is written.
  bool FlushUntil(Nanoseconds deadline);
  void ReadAvailable();

  std::string unavailable_reason_;
  bool probed_ = false, available_ = false;
  int fd_ = -1;  // the terminal, opened for this program (non-blocking)
  bool nonblocking_ = false;
  bool active_ = false;  // in the picture: raw mode, alternate screen
  bool gone_ = false;    // the terminal cannot be written any more
  termios saved_{};
  platform::SignalGuard signals_;  // the handlers, installed while in the picture
  std::optional<platform::CrashRestore> crash_restore_;
  TerminalCaps caps_{};
  TerminalRequest request_ = TerminalRequest::kCells;
  TerminalPictureKind kind_ = TerminalPictureKind::kCells;
  PixelCaps pixel_caps_{};
  bool replies_outstanding_ = false;  // asked, and the DA1 reply not yet in
  bool quiet_ = false;                // unechoed since the questions, and not given back yet
  int cell_width_ = 0, cell_height_ = 0;
  PixelFit pixel_fit_{};
  std::unique_ptr<PixelEncoder> pixel_encoder_;
  PictureFit fit_{};
  HalfBlockEncoder encoder_{TerminalCaps{}, PictureFit{}};
  PictureSampler sampler_{0, 0};
  std::vector<HalfBlockCell> cells_;
  std::string pending_;  // bytes composed but not yet taken by the terminal
  std::size_t pending_start_ = 0;
  std::vector<unsigned char> input_;
  std::size_t replies_settled_ = 0;  // input_ before this holds no late reply
  SteadyClock steady_clock_;
  Clock& clock_;
  FrameClock frame_clock_;
  long skipped_frames_ = 0, drawn_frames_ = 0;
  // Test hook (INTRO_TEST_HOLD_FRAME): frame k, the picture that pass k of
  // the frame loop shows, is drawn complete and then kept on the screen.
  std::optional<long> hold_frame_;
  long retraces_ = 0;
  bool held_ = false;
  std::string stats_file_;  // INTRO_TERMINAL_STATS: frames and bytes at the end
  long long bytes_written_ = 0;
};

}  // namespace intro
