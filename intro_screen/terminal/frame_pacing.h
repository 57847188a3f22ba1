// The pace of the terminal picture: its bytes on their way to the terminal,
// frame by frame on the retrace clock, with no wakeup the frames do not
// need.
//
// Each frame is composed into one buffer and handed over in one write; what
// the terminal does not take at once stays pending, and no new frame is
// composed until it has drained, so a slow terminal (or a slow link) skips
// frames instead of queueing them.
//
// Between two frames the pacer sleeps in one poll (TerminalSession::Wait)
// for whichever comes first: input, a signal, room on the terminal while
// bytes are pending (with no timeout: behind a reader that has stopped, it
// sleeps until the reader reads again, a key comes or a signal asks the
// program to end), and the frame's deadline once nothing is pending.  It
// wakes for nothing else.
//
// The passes of the frame loop keep the clock's pace: when the terminal has
// taken a frame only after later deadlines have passed, the passes of those
// deadlines follow at once, without a picture of their own (skipped), and
// the next frame composed is the one due now.  After a long stall the
// passes owed are cut to kMostPassesOwed; the rest are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/frame_clock.h"
#include "terminal/terminal_session.h"

namespace intro {

class FramePacer {
 public:
  // The passes made up at once after a stall, at most: one second's.
  static constexpr std::int64_t kMostPassesOwed = 70;

  // Writes to `terminal`, on frames of `clock`.
  FramePacer(TerminalSession& terminal, Clock& clock);

  // The bytes composed and not yet taken by the terminal; what is composed
  // is appended here.
  std::string& pending() { return pending_; }
  // Bytes are pending.
  bool busy() const { return pending_start_ < pending_.size(); }
  // Drops what is pending, and makes `bytes` the next to go.
  void Restart(std::string_view bytes);

  // Writes what is pending without blocking; false when some is left.
  bool Flush();
  // Writes what is pending, waiting up to a limit for the terminal.
  void FlushBlocking();

  // A pass's turn: true when the terminal has taken all of the frames
  // before and the pass is not one made up after a stall; its frame is then
  // to be composed into pending() and handed over with HandOverFrame().
  // False when the frame is skipped.
  bool FrameMayBeComposed();
  // Hands the frame composed over, as far as the terminal takes it now.
  void HandOverFrame();

  // Why WaitForFrameEnd() returned.
  enum class PassEnd {
    kFrameEnd,  // the pass's deadline has come (or passed)
    kResize,    // the terminal was resized: refit, then wait again
    kEnd,       // a key stroke waits, a signal asked to end, or the terminal has gone
  };
  // Sleeps until the pass ends (above), handing over what is pending as the
  // terminal makes room.
  PassEnd WaitForFrameEnd();

  // Frames drawn, frames not drawn because the terminal was still busy with
  // earlier ones (or the pass was made up after a stall), and the bytes the
  // terminal took.
  long drawn_frames() const { return drawn_frames_; }
  long skipped_frames() const { return skipped_frames_; }
  long long bytes_written() const { return bytes_written_; }

 private:
  // The deadline of the pass now running; the grid starts on first use.
  Nanoseconds Deadline();

  TerminalSession& terminal_;
  Clock& clock_;
  FrameClock frame_clock_;  // the grid of deadlines
  bool started_ = false;
  std::int64_t pass_ = 1;  // the pass now running: it ends at frame_clock_.Deadline(pass_)
  std::string pending_;
  std::size_t pending_start_ = 0;  // pending_ before this is written
  long drawn_frames_ = 0, skipped_frames_ = 0;
  long long bytes_written_ = 0;
};

}  // namespace intro
