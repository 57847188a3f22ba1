// The signal guard: previous handlers come back, in order; crash handlers
// run on the alternate stack, so they still run after a stack overflow.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/signal_guard.h"

namespace platform {
namespace {

extern "C" void HandlerA(int) {}
extern "C" void HandlerB(int) {}

void (*CurrentHandler(int signal_number))(int) {
  struct sigaction current {};
  sigaction(signal_number, nullptr, &current);
  return current.sa_handler;
}

bool AlternateStackInUse() {
  stack_t current{};
  sigaltstack(nullptr, &current);
  return (current.ss_flags & SS_DISABLE) == 0;
}

TEST(SignalGuardTest, PreviousHandlersComeBackLastInstalledFirst) {
  ASSERT_EQ(signal(SIGUSR1, SIG_IGN), SIG_DFL);
  {
    SignalGuard guard;
    ASSERT_TRUE(guard.Install(SIGUSR1, HandlerA));
    ASSERT_TRUE(guard.Install(SIGUSR2, HandlerA, SA_RESTART));
    ASSERT_TRUE(guard.Install(SIGUSR1, HandlerB));  // the same signal twice
    EXPECT_EQ(CurrentHandler(SIGUSR1), HandlerB);
    EXPECT_EQ(CurrentHandler(SIGUSR2), HandlerA);
    guard.Restore();
    EXPECT_EQ(CurrentHandler(SIGUSR1), SIG_IGN);
    EXPECT_EQ(CurrentHandler(SIGUSR2), SIG_DFL);

    ASSERT_TRUE(guard.Install(SIGUSR1, HandlerA));  // usable again after Restore
    EXPECT_EQ(CurrentHandler(SIGUSR1), HandlerA);
  }
  EXPECT_EQ(CurrentHandler(SIGUSR1), SIG_IGN);
  signal(SIGUSR1, SIG_DFL);
  EXPECT_FALSE(SignalGuard().Install(SIGKILL, HandlerA));
}

TEST(SignalGuardTest, CrashHandlersBringTheAlternateStackAndTakeItAway) {
  ASSERT_FALSE(AlternateStackInUse());
  // SIG_DFL, or the sanitizer's handler in a sanitizer build.
  const auto before = CurrentHandler(SIGSEGV);
  {
    SignalGuard guard;
    guard.Install(SIGTERM, HandlerA);
    EXPECT_FALSE(AlternateStackInUse()) << "only crash handlers need it";
    ASSERT_TRUE(guard.InstallCrashHandler(SIGSEGV, HandlerB));
    EXPECT_TRUE(AlternateStackInUse());
    struct sigaction current {};
    sigaction(SIGSEGV, nullptr, &current);
    EXPECT_EQ(current.sa_flags & (SA_ONSTACK | SA_RESETHAND | SA_NODEFER),
              SA_ONSTACK | SA_RESETHAND | SA_NODEFER);
  }
  EXPECT_FALSE(AlternateStackInUse());
  EXPECT_EQ(CurrentHandler(SIGSEGV), before);
}

// The crash handler of the death test: one write, then the default action.
extern "C" void WriteAndReraise(int signal_number) {
  static constexpr char kMessage[] = "crash handler ran\n";
  ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  (void)ignored;
  raise(signal_number);
}

volatile int g_keep_going = 1;

// Recurses until the stack is gone; the frame is kept large and alive so
// the compiler cannot turn the recursion into a loop.
[[gnu::noinline]] int Overflow(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (g_keep_going != 0) frame[1] = static_cast<char>(Overflow(depth + 1));
  return frame[0] + frame[1];
}

TEST(SignalGuardDeathTest, CrashHandlerRunsAfterAStackOverflow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SignalGuard guard;
        guard.InstallCrashHandler(SIGSEGV, WriteAndReraise);
        Overflow(0);
      },
      testing::KilledBySignal(SIGSEGV), "crash handler ran");
}

}  // namespace
}  // namespace platform
