// halting_tidings: the tidings program for the tests that stop or kill it
// in the middle of a write (e2e_commit_test.cpp, tools/kill-test.sh).  It
// is the same program as tidings, run with the host's system calls behind
// a table that raises a signal before the Nth call made after the news
// directory's lock was taken (SIGKILL to die there, SIGSTOP to hold the
// lock until SIGCONT), and delays each call after the lock.  Both are set
// from the environment:
//
//   TIDINGS_TEST_HALT=<signal number>:<N>    TIDINGS_TEST_DELAY_US=<microseconds>
//
// Built beside tidings for the tests, never installed.
#include <signal.h>
#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>

#include "program/tidings_command.h"
#include "system_call_filter.h"

extern char** environ;

namespace {

// What the environment asks for; no signal and no delay when it asks for none.
struct HaltPlan {
  int signal = 0;  // 0: none
  int call = 0;
  std::chrono::microseconds delay{0};
};

HaltPlan HaltPlanFromEnvironment(char** environment) {
  constexpr std::string_view kHaltVariable = "TIDINGS_TEST_HALT=";
  constexpr std::string_view kDelayVariable = "TIDINGS_TEST_DELAY_US=";
  HaltPlan plan;
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with(kHaltVariable)) {
      const std::string value(text.substr(kHaltVariable.size()));
      if (std::sscanf(value.c_str(), "%d:%d", &plan.signal, &plan.call) != 2 || plan.signal <= 0 ||
          plan.call <= 0)
        plan.signal = 0;
    } else if (text.starts_with(kDelayVariable)) {
      const long delay = std::strtol(std::string(text.substr(kDelayVariable.size())).c_str(), nullptr, 10);
      if (delay > 0) plan.delay = std::chrono::microseconds(delay);
    }
  }
  return plan;
}

// The host's calls with the plan applied: counting starts at a successful
// exclusive flock.
class HaltingSystemCalls final : public tidings::testing::SystemCallFilter {
 public:
  explicit HaltingSystemCalls(const HaltPlan& plan) : plan_(plan) {}

  int Flock(int fd, int operation) override {
    const int result = SystemCallFilter::Flock(fd, operation);
    if (result == 0 && (operation & LOCK_EX) != 0) locked_ = true;
    return result;
  }

 private:
  // Before each call: nothing until the lock is held, then the delay and,
  // at the chosen call, the signal.  No call fails.
  bool Fails(tidings::testing::SystemCall, std::initializer_list<const char*>) override {
    if (!locked_) return false;
    if (plan_.delay.count() > 0) std::this_thread::sleep_for(plan_.delay);
    if (plan_.signal != 0 && ++calls_ == plan_.call) {
      const int saved = errno;
      ::raise(plan_.signal);
      errno = saved;
    }
    return false;
  }

  HaltPlan plan_;
  bool locked_ = false;
  int calls_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  HaltingSystemCalls calls(HaltPlanFromEnvironment(environ));
  return tidings::RunTidingsCommand(argc, argv, environ, calls);
}
