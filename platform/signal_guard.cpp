// Signal handlers installed and given back; the alternate signal stack.
#include "platform/signal_guard.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace platform {
namespace {

// Enough for handlers that restore a terminal (tcsetattr, one write) and
// for the sanitizers' own frames around them.
constexpr std::size_t kMinimumStackSize = 64 * 1024;

std::size_t AlternateStackSize() {
  long system_minimum = SIGSTKSZ;
#ifdef _SC_SIGSTKSZ
  // Newer kernels and CPUs need more than the old constant says.
  system_minimum = std::max(system_minimum, sysconf(_SC_SIGSTKSZ));
#endif
  return std::max(kMinimumStackSize, static_cast<std::size_t>(system_minimum));
}

// What the crash handler gives back: process-wide, as a handler can reach
// nothing else; filled in before it is armed.
struct CrashState {
  volatile sig_atomic_t armed = 0;
  int fd = -1;
  termios modes{};
  std::array<char, CrashRestore::kMostBytes> bytes{};
  std::size_t length = 0;
};
CrashState g_crash;

extern "C" void OnCrashSignal(int signal_number) {
  if (g_crash.armed) {
    g_crash.armed = 0;
    ssize_t ignored = write(g_crash.fd, g_crash.bytes.data(), g_crash.length);
    (void)ignored;
    tcsetattr(g_crash.fd, TCSANOW, &g_crash.modes);
  }
  // SA_RESETHAND has put the default action back and SA_NODEFER lets the
  // signal raised again act at once: it ends the program as it would have
  // without the handler.
  raise(signal_number);
}

}  // namespace

AlternateSignalStack::AlternateSignalStack()
    : size_(AlternateStackSize()), memory_(std::make_unique<char[]>(size_)) {
  stack_t stack{};
  stack.ss_sp = memory_.get();
  stack.ss_size = size_;
  stack.ss_flags = 0;
  installed_ = sigaltstack(&stack, &previous_) == 0;
}

AlternateSignalStack::~AlternateSignalStack() {
  if (installed_) sigaltstack(&previous_, nullptr);
}

bool SignalGuard::Install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  struct sigaction previous {};
  if (sigaction(signal_number, &action, &previous) != 0) return false;
  saved_.push_back({signal_number, previous});
  return true;
}

bool SignalGuard::InstallCrashHandler(int signal_number, void (*handler)(int)) {
  if (!stack_) stack_.emplace();
  return Install(signal_number, handler, SA_ONSTACK | SA_RESETHAND | SA_NODEFER);
}

void SignalGuard::Restore() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
    sigaction(it->signal_number, &it->previous, nullptr);
  saved_.clear();
  // The handlers that could use the stack are gone; now the stack can go.
  stack_.reset();
}

void IgnoreFileSizeLimitSignal() { signal(SIGXFSZ, SIG_IGN); }

CrashRestore::CrashRestore(SignalGuard& signals, int fd, const termios& modes,
                           std::string_view restore_bytes) {
  g_crash.armed = 0;
  g_crash.fd = fd;
  g_crash.modes = modes;
  g_crash.length = std::min(restore_bytes.size(), g_crash.bytes.size());
  std::memcpy(g_crash.bytes.data(), restore_bytes.data(), g_crash.length);
  for (int signal_number : kCrashSignals) signals.InstallCrashHandler(signal_number, OnCrashSignal);
  g_crash.armed = 1;
}

CrashRestore::~CrashRestore() { g_crash.armed = 0; }

}  // namespace platform
