// The frame pacer.
#include "terminal/frame_pacing.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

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
    // Keys typed meanwhile are taken in, so that they do not wake it again.
    if (terminal_.Wait(true, left, false) == TerminalSession::Wakeup::kInput) terminal_.KeyWaiting();
  }
}

Nanoseconds FramePacer::Deadline() {
  if (!started_) {
    frame_clock_.Start();
    started_ = true;
    pass_ = 1;
  }
  return frame_clock_.Deadline(pass_);
}

bool FramePacer::FrameMayBeComposed() {
  Deadline();
  // A pass made up after a stall has a picture no newer than the next
  // one's, which is due already.
  bool may = !busy() && frame_clock_.Deadline(pass_ + 1) > clock_.Now();
  if (may && !terminal_.nonblocking()) {
    // Standard output blocks: write only when the terminal has room.
    pollfd out{terminal_.fd(), POLLOUT, 0};
    may = poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0;
  }
  if (!may) ++skipped_frames_;
  return may;
}

void FramePacer::HandOverFrame() {
  ++drawn_frames_;
  Flush();
}

FramePacer::PassEnd FramePacer::WaitForFrameEnd() {
  using Wakeup = TerminalSession::Wakeup;
  const Nanoseconds deadline = Deadline();
  while (true) {
    Wakeup woken;
    if (busy() && !terminal_.gone()) {
      woken = terminal_.Wait(true, std::nullopt);
      if (woken == Wakeup::kRoom) {
        Flush();
        continue;
      }
    } else {
      const Nanoseconds left = deadline - clock_.Now();
      if (left.count() <= 0) break;
      woken = terminal_.Wait(false, left);
      if (woken == Wakeup::kTimeUp) {
        // The clock the frames run on may be one that stands still (a
        // test's): it is told the deadline has come.
        if (clock_.Now() < deadline) clock_.SleepUntil(deadline);
        break;
      }
    }
    // Input that is no key stroke (a late reply, the rest of one) is
    // taken in, and the wait goes on.
    if (woken == Wakeup::kInput && !terminal_.KeyWaiting()) continue;
    if (woken == Wakeup::kSignal && terminal_.end_signal() == 0) return PassEnd::kResize;
    return PassEnd::kEnd;
  }
  ++pass_;
  // After a stall, the passes owed beyond the most made up are dropped.
  const Nanoseconds now = clock_.Now();
  if (frame_clock_.Deadline(pass_ + kMostPassesOwed) <= now) {
    const std::int64_t period_ns = (frame_clock_.Deadline(2) - frame_clock_.Deadline(1)).count();
    std::int64_t ahead = pass_ + (now - frame_clock_.Deadline(pass_)).count() / period_ns;
    while (frame_clock_.Deadline(ahead) <= now) ++ahead;
    while (ahead > pass_ && frame_clock_.Deadline(ahead - 1) > now) --ahead;
    pass_ = ahead - kMostPassesOwed;
  }
  return PassEnd::kFrameEnd;
}

}  // namespace intro
