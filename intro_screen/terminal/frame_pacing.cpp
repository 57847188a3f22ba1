// The frame pacer.
#include "terminal/frame_pacing.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace intro {
namespace {

// How long the exit waits for the terminal to take the last bytes.
constexpr std::chrono::milliseconds kDrainTimeout{2000};

}  // namespace

FramePacer::FramePacer(TerminalSession& terminal, Clock& clock)
    : terminal_(terminal), clock_(clock), frame_clock_(clock) {}

void FramePacer::Restart(std::string_view bytes) {
  pending_.assign(bytes);
  pending_start_ = 0;
}

bool FramePacer::Flush() {
  while (pending_start_ < pending_.size() && !terminal_.gone()) {
    const ssize_t written =
        write(terminal_.fd(), pending_.data() + pending_start_, pending_.size() - pending_start_);
    if (written > 0) {
      pending_start_ += static_cast<std::size_t>(written);
      bytes_written_ += written;
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return false;
    } else {
      terminal_.MarkGone();
    }
  }
  pending_.clear();
  pending_start_ = 0;
  return true;
}

void FramePacer::FlushBlocking() {
  const auto deadline = std::chrono::steady_clock::now() + kDrainTimeout;
  while (!Flush()) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left.count() <= 0) break;
    terminal_.WaitForRoom(left);
  }
}

bool FramePacer::FlushUntil(Nanoseconds deadline) {
  // The time left, counted down by the waits as well: the clock the frames
  // run on may be one that stands still (a test's).
  Nanoseconds left = deadline - clock_.Now();
  while (!Flush()) {
    if (left.count() <= 0) return false;
    const Nanoseconds wait = std::min(left, TerminalSession::kRoomRetry);
    const int ready = terminal_.WaitForRoom(wait);
    if (ready < 0 && errno != EINTR) return false;
    if (ready == 0) left -= wait;
    left = std::min(left, deadline - clock_.Now());
  }
  return true;
}

bool FramePacer::FrameMayBeComposed() {
  bool drained = false;
  if (!terminal_.nonblocking()) {
    // Standard output blocks: write only when the terminal has room.
    pollfd out{terminal_.fd(), POLLOUT, 0};
    drained = poll(&out, 1, 0) == 1;
  } else {
    // Drain the last frame; this one is composed as soon as the terminal
    // has taken it.
    deadline_ = frame_clock_.CurrentDeadline();
    drained = FlushUntil(deadline_);
  }
  if (!drained) ++skipped_frames_;
  return drained;
}

void FramePacer::HandOverFrame() {
  ++drawn_frames_;
  if (!terminal_.nonblocking()) {
    Flush();
  } else {
    // Handed over as the terminal takes it, until the deadline.
    FlushUntil(deadline_);
  }
}

}  // namespace intro
