// The retrace clock: absolute deadlines on a fixed grid, late frames dropped.
#include "model/frame_clock.h"

#include <time.h>

#include <cerrno>

namespace intro {

Nanoseconds SteadyClock::Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return Nanoseconds(static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec);
}

void SteadyClock::SleepUntil(Nanoseconds deadline) {
  timespec until{};
  until.tv_sec = static_cast<time_t>(deadline.count() / 1'000'000'000);
  until.tv_nsec = static_cast<long>(deadline.count() % 1'000'000'000);
  // A signal (a resize, a request to end) cuts the sleep short; the frame
  // still ends at its deadline.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

FrameClock::FrameClock(Clock& clock, std::int64_t rate_millihertz)
    : clock_(clock), rate_millihertz_(rate_millihertz) {}

void FrameClock::Start() {
  started_ = true;
  start_ = clock_.Now();
  next_ = 1;
  dropped_ = 0;
}

Nanoseconds FrameClock::Deadline(std::int64_t k) const {
  // start + k * 10^12 / rate ns, split so that the product cannot overflow
  // and no rounding error accumulates from frame to frame.
  constexpr std::int64_t kNsPerKiloSecond = 1'000'000'000'000;
  std::int64_t whole = k / rate_millihertz_;
  std::int64_t part = k % rate_millihertz_;
  return start_ + Nanoseconds(whole * kNsPerKiloSecond + part * kNsPerKiloSecond / rate_millihertz_);
}

int FrameClock::WaitForFrameEnd() {
  if (!started_) Start();
  Nanoseconds now = clock_.Now();
  Nanoseconds deadline = Deadline(next_);
  if (now < deadline) {
    clock_.SleepUntil(deadline);
    ++next_;
    return 0;
  }
  // Late: this frame ends now.  Every later deadline that has passed as
  // well belongs to a frame that is dropped; the next frame ends at the
  // first deadline still ahead.
  std::int64_t passed = next_;
  std::int64_t period_ns = Deadline(next_ + 1).count() - deadline.count();
  std::int64_t estimate = (now - deadline).count() / period_ns;
  passed += estimate;
  while (Deadline(passed + 1) <= now) ++passed;
  while (passed > next_ && Deadline(passed) > now) --passed;
  int dropped = static_cast<int>(passed - next_);
  dropped_ += dropped;
  next_ = passed + 1;
  return dropped;
}

}  // namespace intro
