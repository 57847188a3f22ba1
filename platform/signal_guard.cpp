// Signal handlers installed and given back; the alternate signal stack.
#include "platform/signal_guard.h"

#include <unistd.h>

#include <algorithm>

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

}  // namespace platform
