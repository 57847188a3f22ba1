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
#include <string>
#include <string_view>
#include <thread>

#include "files/system_calls.h"
#include "program/tidings_command.h"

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
class HaltingSystemCalls final : public tidings::SystemCalls {
 public:
  explicit HaltingSystemCalls(const HaltPlan& plan) : plan_(plan) {}

  int Open(const char* path, int flags, mode_t mode) override {
    return Step(), real_.Open(path, flags, mode);
  }
  ssize_t Read(int fd, void* buffer, std::size_t size) override {
    return Step(), real_.Read(fd, buffer, size);
  }
  ssize_t Write(int fd, const void* buffer, std::size_t size) override {
    return Step(), real_.Write(fd, buffer, size);
  }
  int Fsync(int fd) override { return Step(), real_.Fsync(fd); }
  int Close(int fd) override { return Step(), real_.Close(fd); }
  int Stat(const char* path, struct stat* info) override { return Step(), real_.Stat(path, info); }
  int Fstat(int fd, struct stat* info) override { return Step(), real_.Fstat(fd, info); }
  int Flock(int fd, int operation) override {
    Step();
    const int result = real_.Flock(fd, operation);
    if (result == 0 && (operation & LOCK_EX) != 0) locked_ = true;
    return result;
  }
  int Rename(const char* from, const char* to) override { return Step(), real_.Rename(from, to); }
  int RenameNoReplace(const char* from, const char* to) override {
    return Step(), real_.RenameNoReplace(from, to);
  }
  int Link(const char* from, const char* to) override { return Step(), real_.Link(from, to); }
  int Unlink(const char* path) override { return Step(), real_.Unlink(path); }
  DIR* OpenDir(const char* path) override { return Step(), real_.OpenDir(path); }
  dirent* ReadDir(DIR* dir) override { return Step(), real_.ReadDir(dir); }
  int CloseDir(DIR* dir) override { return Step(), real_.CloseDir(dir); }

 private:
  // Before each call: nothing until the lock is held, then the delay and,
  // at the chosen call, the signal.
  void Step() {
    if (!locked_) return;
    if (plan_.delay.count() > 0) std::this_thread::sleep_for(plan_.delay);
    if (plan_.signal != 0 && ++calls_ == plan_.call) {
      const int saved = errno;
      ::raise(plan_.signal);
      errno = saved;
    }
  }

  HaltPlan plan_;
  tidings::SystemCalls& real_ = tidings::PosixSystemCalls();
  bool locked_ = false;
  int calls_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  HaltingSystemCalls calls(HaltPlanFromEnvironment(environ));
  return tidings::RunTidingsCommand(argc, argv, environ, calls);
}
