// The end-signal record: each end signal is recorded by its number, nested
// catchers record into the one place, and the handlers go with the guard.
#include <gtest/gtest.h>
#include <signal.h>

#include "platform/end_signal.h"

namespace platform {
namespace {

TEST(EndSignalTest, EachEndSignalIsRecordedByItsNumberWhileCaught) {
  ForgetEndSignal();
  SignalGuard outer;
  ASSERT_TRUE(CatchEndSignals(outer, SA_RESTART));
  for (int signal_number : kEndSignals) {
    SCOPED_TRACE(signal_number);
    ForgetEndSignal();
    ASSERT_EQ(raise(signal_number), 0);
    EXPECT_EQ(CaughtEndSignal(), signal_number);
  }
  // One caught by the outer catcher still counts while an inner one is in.
  ForgetEndSignal();
  ASSERT_EQ(raise(SIGHUP), 0);
  {
    SignalGuard inner;
    ASSERT_TRUE(CatchEndSignals(inner, 0));
    EXPECT_EQ(CaughtEndSignal(), SIGHUP);
    ASSERT_EQ(raise(SIGTERM), 0);
  }
  EXPECT_EQ(CaughtEndSignal(), SIGTERM);
  outer.Restore();
  struct sigaction now {};
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  ForgetEndSignal();
}

}  // namespace
}  // namespace platform
