// The pace of the terminal picture: its bytes on their way to the terminal,
// frame by frame on the retrace clock.
//
// Each frame is composed into one buffer and handed over in one write; what
// the terminal does not take at once stays pending, and no new frame is
// composed until it has drained, so a slow terminal (or a slow link) skips
// frames instead of queueing them.  A frame is composed only when the
// terminal has taken all of the last one; then the pacer keeps handing over
// bytes as fast as the terminal takes them until the frame's deadline, so a
// slow link is kept busy all the time and still never holds more than one
// frame.  A frame whose turn came while the terminal was busy is composed
// as soon as the terminal has drained, within the same frame, or else
// skipped.  The pacer waits for room in steps (TerminalSession::kRoomRetry),
// trying again after each: a pseudo-terminal does not always say when it
// has room, and a frame that it takes in pieces would miss its deadline.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model/frame_clock.h"
#include "terminal/terminal_session.h"

namespace intro {

class FramePacer {
 public:
  // Writes to `terminal`, on frames of `clock`.
  FramePacer(TerminalSession& terminal, Clock& clock);

  // The bytes composed and not yet taken by the terminal; what is composed
  // is appended here.
  std::string& pending() { return pending_; }
  // Drops what is pending, and makes `bytes` the next to go.
  void Restart(std::string_view bytes);

  // Writes what is pending without blocking; false when some is left.
  bool Flush();
  // Writes what is pending, waiting up to a limit for the terminal.
  void FlushBlocking();

  // A frame's turn: true when the terminal has taken all of the frames
  // before (waiting for it until the frame's deadline), and this frame is to
  // be composed into pending() and handed over with HandOverFrame(); false
  // when the frame is skipped.
  bool FrameMayBeComposed();
  // Hands the frame composed over until the frame's deadline.
  void HandOverFrame();
  // Waits for the frame's end on the retrace clock.
  void WaitForFrameEnd() { frame_clock_.WaitForFrameEnd(); }

  // Frames drawn, frames not drawn because the terminal was still busy with
  // earlier ones, and the bytes the terminal took.
  long drawn_frames() const { return drawn_frames_; }
  long skipped_frames() const { return skipped_frames_; }
  long long bytes_written() const { return bytes_written_; }

 private:
  // Writes what is pending, waiting for the terminal to take it until
  // `deadline`; true when all is written.
  bool FlushUntil(Nanoseconds deadline);

  TerminalSession& terminal_;
  Clock& clock_;
  FrameClock frame_clock_;
  Nanoseconds deadline_{0};  // of the frame whose turn it is
  std::string pending_;
  std::size_t pending_start_ = 0;  // pending_ before this is written
  long drawn_frames_ = 0, skipped_frames_ = 0;
  long long bytes_written_ = 0;
};

}  // namespace intro
