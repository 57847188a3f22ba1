// Signal handlers installed for a while and given back afterwards.
//
// A program that takes over the terminal installs handlers for the signals
// that end it (they only record a flag) and for the crash signals (they put
// the terminal back with a few async-signal-safe calls and re-raise).  A
// SignalGuard owns those installations: it remembers each previous
// disposition and restores them all, last installed first, when it goes.
//
// Crash handlers run on an alternate signal stack of their own
// (sigaltstack), which the guard sets up with the first crash handler: a
// stack overflow leaves no room on the program's stack, and a handler
// there could never run.
//
//     platform::SignalGuard signals;
//     signals.Install(SIGTERM, OnEndSignal);
//     signals.InstallCrashHandler(SIGSEGV, OnCrashSignal);
//
// Signal dispositions and the alternate stack belong to the process (the
// stack to the calling thread), so guards nest only in the order of a
// stack: destroy them in reverse order of creation.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

// The signals that end a program from outside, and those that crash it.
// Both programs take over the terminal and catch the same ones.  SIGXCPU
// (the CPU-time limit reached) ends a run as SIGTERM does.
inline constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU};
inline constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Ignores SIGXFSZ for the rest of the process: a write past the file-size
// limit (ulimit -f, LimitFSIZE=) then fails with EFBIG and takes the path
// of a full disk, instead of killing the program with its temporary files
// left behind and the terminal raw.  Each program calls it first thing.
void IgnoreFileSizeLimitSignal();

// A stack for signal handlers, installed with sigaltstack while it lives;
// the previous one (usually none) comes back when it goes.
class AlternateSignalStack {
 public:
  AlternateSignalStack();
  ~AlternateSignalStack();

  AlternateSignalStack(const AlternateSignalStack&) = delete;
  AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;

  // False when the system refused the stack (handlers then run on the
  // program's own stack, as without one).
  bool installed() const { return installed_; }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
  std::unique_ptr<char[]> memory_;
  stack_t previous_{};
  bool installed_ = false;
};

class SignalGuard {
 public:
  SignalGuard() = default;
  ~SignalGuard() { Restore(); }

  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

  // Installs `handler` for `signal_number` with the sigaction `flags`
  // (for example SA_RESTART), no signals blocked beyond the one handled.
  // Returns false when sigaction refused; nothing is then to restore.
  bool Install(int signal_number, void (*handler)(int), int flags = 0);

  // Installs a crash handler: on the alternate stack (set up on the first
  // call), with the default action put back on entry (SA_RESETHAND) and
  // the signal not blocked while it runs (SA_NODEFER), so a handler that
  // ends with raise(signal_number) ends the program as the signal would
  // have without it.
  bool InstallCrashHandler(int signal_number, void (*handler)(int));

  // Puts back every previous disposition, last installed first, and the
  // previous alternate stack.  Installing again afterwards is allowed.
  void Restore();

 private:
  struct Saved {
    int signal_number;
    struct sigaction previous;
  };
  std::vector<Saved> saved_;
  std::optional<AlternateSignalStack> stack_;
};

// The terminal given back after a crash.  While one lives, a crash signal
// writes `restore_bytes` to `fd` and puts back the terminal `modes` (one
// write(2), one tcsetattr(2): both async-signal-safe), then ends the
// program as the signal would have.  The handlers go into the guard given,
// on its alternate stack, so that they run after a stack overflow too.
// One at a time: a crash handler reaches nothing but process-wide state.
class CrashRestore {
 public:
  static constexpr std::size_t kMostBytes = 512;

  // Installs the handlers for kCrashSignals into `signals` and arms them;
  // `restore_bytes` beyond kMostBytes are cut off.
  CrashRestore(SignalGuard& signals, int fd, const termios& modes, std::string_view restore_bytes);
  // Disarms: a crash afterwards no longer touches the terminal.
  ~CrashRestore();

  CrashRestore(const CrashRestore&) = delete;
  CrashRestore& operator=(const CrashRestore&) = delete;
};

}  // namespace platform
