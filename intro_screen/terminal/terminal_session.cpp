// The terminal session.
//
// The terminal is opened again by its name (ttyname of standard output), so
// that its non-blocking mode belongs to this program alone and the shell's
// standard output is never left non-blocking.
//
// Ways out, each leaving the terminal as it was (keyboard mode, normal
// screen, cursor shown) and cleared, as the text mode switch leaves a PC:
// - a key stroke: the main line's exit switches to text mode;
// - SIGINT, SIGTERM, SIGHUP, SIGQUIT, from the questions on: the handler
//   only records the signal; KeyWaiting() then reports a key, and the
//   program ends as after a key, with the exit code the signal's
//   (end_signal());
// - a terminal that has gone (a read or write fails): the same;
// - the display destroyed in mode 13h (an exception): its destructor;
// - a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): the handler, on an
//   alternate signal stack so that a stack overflow leaves it room, writes
//   kLeaveBytes with one write(2) and resets the terminal's modes with
//   tcsetattr, both async-signal-safe, then raises the signal again for its
//   default action (platform::CrashRestore).
#include "terminal/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "platform/end_signal.h"
#include "platform/key_stroke.h"
#include "platform/terminal_modes.h"

namespace intro {
namespace {

// Process-wide because a signal handler can reach nothing else: the flag
// it sets.  The end signal goes to platform's record.
volatile sig_atomic_t g_resized = 0;

extern "C" void OnResize(int) { g_resized = 1; }

void InstallHandlers(platform::SignalGuard& signals) {
  g_resized = 0;
  platform::CatchEndSignals(signals, SA_RESTART);
  signals.Install(SIGWINCH, OnResize, SA_RESTART);
}

std::string SetUpFailure() { return std::string("the terminal cannot be set up: ") + std::strerror(errno); }

}  // namespace

TerminalSession::~TerminalSession() {
  if (in_picture_) {
    LeavePicture();
  } else if (quiet_) {
    GiveBack();
  }
}

bool TerminalSession::OpenStandardOutput(std::string_view term, std::string& reason) {
  if (!isatty(STDOUT_FILENO)) {
    reason = "standard output is not a terminal";
    return false;
  }
  if (term.empty() || term == "dumb") {
    reason = "the terminal type (TERM) is unset or \"dumb\"";
    return false;
  }
  const char* name = ttyname(STDOUT_FILENO);
  if (name != nullptr) {
    fd_.Reset(open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  }
  nonblocking_ = static_cast<bool>(fd_);
  if (!fd_) {
    // The terminal cannot be opened by name: use standard output itself
    // (blocking) and standard input for keys, if that is a terminal.
    if (!isatty(STDIN_FILENO)) {
      reason = "the terminal cannot be opened for reading keys";
      return false;
    }
    fd_.Reset(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
  }
  if (!fd_ || tcgetattr(fd_.get(), &saved_) != 0) {
    reason = SetUpFailure();
    return false;
  }
  return true;
}

bool TerminalSession::Adopt(int terminal_fd, std::string& reason) {
  fd_.Reset(terminal_fd);
  const int flags = fcntl(fd_.get(), F_GETFL);
  nonblocking_ = flags >= 0 && fcntl(fd_.get(), F_SETFL, flags | O_NONBLOCK) == 0;
  if (nonblocking_ && tcgetattr(fd_.get(), &saved_) == 0) return true;
  reason = SetUpFailure();
  return false;
}

std::optional<winsize> TerminalSession::Size() const {
  winsize size{};
  if (ioctl(fd_.get(), TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return std::nullopt;
  return size;
}

termios TerminalSession::RawModes() const {
  // Ctrl-C and Ctrl-Z are key strokes, as on the PC; the terminal is ours:
  // 8-bit bytes.
  return platform::RawKeyModes(saved_, platform::LineFraming::kEightBitsNoParity);
}

void TerminalSession::CatchSignals() {
  if (catching_) return;
  InstallHandlers(signals_);
  catching_ = true;
}

void TerminalSession::StopCatchingSignals() {
  if (catching_) ended_by_ = platform::CaughtEndSignal();
  crash_restore_.reset();
  signals_.Restore();
  catching_ = false;
}

void TerminalSession::BeginQuestions() {
  const termios quiet = RawModes();
  CatchSignals();
  tcsetattr(fd_.get(), TCSANOW, &quiet);
}

void TerminalSession::EndQuestions(const PixelCaps& answers, bool picture_follows) {
  late_replies_ = LateReplies(answers);
  if (!picture_follows) {
    GiveBack();
    tcflush(fd_.get(), TCIFLUSH);
    StopCatchingSignals();
  } else if (late_replies_.outstanding()) {
    quiet_ = true;
  } else {
    tcsetattr(fd_.get(), TCSANOW, &saved_);
  }
}

void TerminalSession::EnterPicture() {
  const termios raw = RawModes();
  CatchSignals();
  crash_restore_.emplace(signals_, fd_.get(), saved_, kLeaveBytes);
  tcsetattr(fd_.get(), TCSANOW, &raw);
  in_picture_ = true;
}

void TerminalSession::LeavePicture() {
  GiveBack();
  StopCatchingSignals();
  in_picture_ = false;
}

int TerminalSession::end_signal() const { return catching_ ? platform::CaughtEndSignal() : ended_by_; }

void TerminalSession::GiveBack() {
  if (late_replies_.outstanding()) {
    // The replies that came after the questions' time had run out are not
    // left for the shell, nor those still on their way.
    late_replies_.DropRest(fd_.get(), input_);
    tcflush(fd_.get(), TCIFLUSH);
  }
  tcsetattr(fd_.get(), TCSADRAIN, &saved_);
  quiet_ = false;
}

bool TerminalSession::TakeResize() {
  if (!g_resized) return false;
  g_resized = 0;
  return true;
}

void TerminalSession::ReadAvailable() {
  if (!fd_) return;
  const int in_fd = nonblocking_ ? fd_.get() : STDIN_FILENO;
  unsigned char buffer[256];
  while (true) {
    pollfd in{in_fd, POLLIN, 0};
    if (poll(&in, 1, 0) != 1 || (in.revents & POLLIN) == 0) {
      if (in.revents & (POLLHUP | POLLERR)) gone_ = true;
      return;
    }
    const ssize_t got = read(in_fd, buffer, sizeof buffer);
    if (got > 0) {
      input_.insert(input_.end(), buffer, buffer + got);
      // Replies to the questions that came too late for them.
      late_replies_.Strip(input_);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) gone_ = true;
      return;
    }
  }
}

TerminalSession::Wakeup TerminalSession::Wait(bool for_room, std::optional<std::chrono::nanoseconds> timeout,
                                              bool until_signal) {
  // The signals that wake it are held back until ppoll lets them in, so
  // that one caught after the look at the flags still wakes it.
  sigset_t wakers, before;
  sigemptyset(&wakers);
  for (int signal_number : platform::kEndSignals) sigaddset(&wakers, signal_number);
  sigaddset(&wakers, SIGWINCH);
  sigprocmask(SIG_BLOCK, &wakers, &before);
  Wakeup woken = Wakeup::kSignal;
  if (!until_signal || (platform::CaughtEndSignal() == 0 && g_resized == 0)) {
    const int in_fd = nonblocking_ ? fd_.get() : STDIN_FILENO;
    pollfd watched[2] = {{in_fd, POLLIN, 0}, {fd_.get(), POLLOUT, 0}};
    const bool apart = in_fd != fd_.get();
    if (for_room && !apart) watched[0].events |= POLLOUT;
    timespec limit{};
    if (timeout) {
      const std::int64_t ns = std::max<std::int64_t>(0, timeout->count());
      limit.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
      limit.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    }
    const int ready = ppoll(watched, for_room && apart ? 2 : 1, timeout ? &limit : nullptr, &before);
    const short ended = POLLHUP | POLLERR | POLLNVAL;
    if (ready == 0) {
      woken = Wakeup::kTimeUp;
    } else if (ready < 0) {
      if (errno != EINTR) gone_ = true;
      woken = errno == EINTR ? Wakeup::kSignal : Wakeup::kInput;
    } else if ((watched[0].revents & (POLLIN | ended)) != 0 || (apart && (watched[1].revents & ended) != 0)) {
      if (apart && (watched[1].revents & ended) != 0) gone_ = true;
      woken = Wakeup::kInput;
    } else {
      woken = Wakeup::kRoom;
    }
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return woken;
}

bool TerminalSession::KeyWaiting() {
  ReadAvailable();
  return late_replies_.KeysIn(input_) > 0 || end_signal() != 0 || gone_;
}

void TerminalSession::ReadKey() {
  ReadAvailable();
  if (input_.empty()) return;  // ended by a signal or a lost terminal
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(platform::kKeyStrokeRestMs);
  std::size_t length = platform::KeyStrokeLength(input_, true);
  while (length == 0 && !gone_) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd in{nonblocking_ ? fd_.get() : STDIN_FILENO, POLLIN, 0};
    poll(&in, 1, static_cast<int>(left.count()));
    ReadAvailable();
    length = platform::KeyStrokeLength(input_, true);
  }
  if (length == 0) length = platform::KeyStrokeLength(input_, false);
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(length));
  late_replies_.Consumed(length);
}

}  // namespace intro
