// The signal guard: previous handlers come back, in order; crash handlers
// run on the alternate stack, so they still run after a stack overflow; the
// crash restore gives the terminal back on every crash signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "platform/signal_guard.h"
#include "test_support/stack_overflow.h"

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

using tidings::testing::Overflow;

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

// Each crash signal, in a child on a pseudo-terminal in raw mode: the
// restoring bytes arrive and the modes come back; once disarmed, neither.
TEST(CrashRestoreTest, EveryCrashSignalGivesTheTerminalBackWhileArmed) {
  for (int signal_number : kCrashSignals) {
    for (bool armed : {true, false}) {
      SCOPED_TRACE(std::string(strsignal(signal_number)) + (armed ? ", armed" : ", disarmed"));
      int controller = -1;
      int terminal = -1;
      ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
      termios cooked{};
      ASSERT_EQ(tcgetattr(terminal, &cooked), 0);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(controller);
        SignalGuard signals;
        std::optional<CrashRestore> restore;
        restore.emplace(signals, terminal, cooked, "RESTORED");
        termios raw = cooked;
        cfmakeraw(&raw);
        tcsetattr(terminal, TCSANOW, &raw);
        if (!armed) restore.reset();
        raise(signal_number);
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
      termios after{};
      ASSERT_EQ(tcgetattr(terminal, &after), 0);
      EXPECT_EQ((after.c_lflag & ICANON) != 0, armed);
      char buffer[64] = {};
      const int flags = fcntl(controller, F_GETFL);
      fcntl(controller, F_SETFL, flags | O_NONBLOCK);
      const ssize_t got = read(controller, buffer, sizeof buffer);
      EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), armed ? "RESTORED" : "");
      close(controller);
      close(terminal);
    }
  }
}

}  // namespace
}  // namespace platform
