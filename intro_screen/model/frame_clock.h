// The retrace clock of the displays on screen, at the VGA's frame rate
// (kVgaFrameRateMilliHz).  `FrameClock` stands in for the retrace by
// sleeping to absolute deadlines on a grid start + k / rate, so the pace
// never drifts however long a frame's work takes; a frame whose deadline has passed is dropped (the clock
// moves on to the next deadline still ahead) instead of being made up later.
//
// The time source is a `Clock`: the host's monotonic clock for a real run,
// `FakeClock` in tests, which never sleeps.
#pragma once

#include <chrono>
#include <cstdint>

#include "model/vga.h"

namespace intro {

using Nanoseconds = std::chrono::nanoseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  // Time since an arbitrary fixed point.
  virtual Nanoseconds Now() = 0;
  // Sleep until Now() >= deadline (returns at once if it already is).
  virtual void SleepUntil(Nanoseconds deadline) = 0;
};

// CLOCK_MONOTONIC, slept on with clock_nanosleep(TIMER_ABSTIME).
class SteadyClock : public Clock {
 public:
  Nanoseconds Now() override;
  void SleepUntil(Nanoseconds deadline) override;
};

// A clock that moves only when told to, or when slept on.
class FakeClock : public Clock {
 public:
  Nanoseconds Now() override { return now_; }
  void SleepUntil(Nanoseconds deadline) override {
    ++sleeps_;
    if (deadline > now_) now_ = deadline;
  }
  void Advance(Nanoseconds by) { now_ += by; }
  int sleeps() const { return sleeps_; }

 private:
  Nanoseconds now_{0};
  int sleeps_ = 0;
};

class FrameClock {
 public:
  explicit FrameClock(Clock& clock, std::int64_t rate_millihertz = kVgaFrameRateMilliHz);

  // Starts the grid: frame 1 ends one period from now.
  void Start();
  // Returns at the end of the current frame: sleeps to its deadline, or,
  // when that has passed already, returns at once and skips the frames
  // whose deadlines have passed too.  The result is the number of frames
  // dropped this way (0 when on time).  Starts the grid on first use.
  int WaitForFrameEnd();

  // The deadline of frame k (k = 0 is the start).
  Nanoseconds Deadline(std::int64_t k) const;
  // The deadline of the frame now running (the end WaitForFrameEnd waits
  // for, unless it has passed).  Starts the grid on first use.
  Nanoseconds CurrentDeadline() {
    if (!started_) Start();
    return Deadline(next_);
  }
  // Frames dropped since Start().
  std::int64_t dropped() const { return dropped_; }

 private:
  Clock& clock_;
  std::int64_t rate_millihertz_;
  bool started_ = false;
  Nanoseconds start_{0};
  std::int64_t next_ = 1;  // index of the frame whose end comes next
  std::int64_t dropped_ = 0;
};

}  // namespace intro
