// The retrace clock on a fake time source: deadlines on a fixed grid,
// no drift whatever the frames' work takes, late frames dropped.
#include <gtest/gtest.h>

#include <chrono>

#include "model/frame_clock.h"

namespace intro {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(FrameClockTest, DeadlinesLieOnTheVgaGridWithoutRoundingDrift) {
  FakeClock clock;
  clock.Advance(seconds(5));
  FrameClock frames(clock);
  frames.Start();
  EXPECT_EQ(frames.Deadline(0), seconds(5));
  // 70.086 Hz: 14 268 184.7 ns per frame.
  EXPECT_EQ(frames.Deadline(1), seconds(5) + nanoseconds(14'268'184));
  EXPECT_EQ(frames.Deadline(2), seconds(5) + nanoseconds(28'536'369));
  // After 70086 frames exactly 1000 s have passed, and after 86 times as
  // many exactly 86000 s: nothing accumulates.
  EXPECT_EQ(frames.Deadline(70'086), seconds(1005));
  EXPECT_EQ(frames.Deadline(70'086LL * 86), seconds(5 + 86'000));
  for (std::int64_t k : {1LL, 7LL, 1'000LL, 123'457LL, 60'000'000LL}) {
    SCOPED_TRACE(k);
    nanoseconds period_sum = frames.Deadline(k) - frames.Deadline(0);
    double exact_ns = static_cast<double>(k) * 1e12 / 70'086.0;
    EXPECT_NEAR(static_cast<double>(period_sum.count()), exact_ns, 1.0);
  }
}

TEST(FrameClockTest, FramesEndOnTheirDeadlinesWhateverTheWorkTakes) {
  FakeClock clock;
  FrameClock frames(clock);
  frames.Start();
  const milliseconds work[] = {milliseconds(0), milliseconds(3), milliseconds(14), milliseconds(1),
                               milliseconds(9)};
  for (int k = 1; k <= 5000; ++k) {
    clock.Advance(work[k % 5]);
    ASSERT_EQ(frames.WaitForFrameEnd(), 0) << "frame " << k;
    ASSERT_EQ(clock.Now(), frames.Deadline(k)) << "frame " << k;
  }
  EXPECT_EQ(clock.sleeps(), 5000);
  EXPECT_EQ(frames.dropped(), 0);
}

TEST(FrameClockTest, ALateFrameEndsAtOnceAndTheFramesItOverranAreDropped) {
  struct Case {
    const char* name;
    double work_in_periods;  // how long frame 2's work takes
    int dropped;
    std::int64_t next_deadline;  // the frame whose deadline ends frame 3
  };
  const Case cases[] = {
      {"just in time", 0.99, 0, 3},
      {"a little late", 1.2, 0, 3},
      {"over two deadlines", 2.5, 1, 4},
      {"very late", 10.1, 9, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    FrameClock frames(clock);
    frames.Start();
    ASSERT_EQ(frames.WaitForFrameEnd(), 0);  // frame 1 ends at deadline 1
    nanoseconds period = frames.Deadline(2) - frames.Deadline(1);
    clock.Advance(
        nanoseconds(static_cast<std::int64_t>(c.work_in_periods * static_cast<double>(period.count()))));
    int sleeps_before = clock.sleeps();
    nanoseconds before = clock.Now();
    EXPECT_EQ(frames.WaitForFrameEnd(), c.dropped);
    if (c.work_in_periods > 1.0) {
      EXPECT_EQ(clock.sleeps(), sleeps_before) << "a late frame must not sleep";
      EXPECT_EQ(clock.Now(), before);
    }
    // The next frame is back on the grid: no catching up, no queue.
    EXPECT_EQ(frames.WaitForFrameEnd(), 0);
    EXPECT_EQ(clock.Now(), frames.Deadline(c.next_deadline));
    EXPECT_EQ(frames.dropped(), c.dropped);
  }
}

}  // namespace
}  // namespace intro
