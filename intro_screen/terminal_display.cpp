// The picture in the terminal.
//
// The terminal is opened again by its name (ttyname of standard output), so
// that its non-blocking mode belongs to this program alone and the shell's
// standard output is never left non-blocking.  Each frame is composed into
// one buffer and handed over in one write; what the terminal does not take
// at once stays pending, and no new frame is composed until it has drained,
// so a slow terminal (or a slow link) skips frames instead of queueing them.
//
// Ways out, each leaving the terminal as it was (keyboard mode, normal
// screen, cursor shown) and cleared, as the text mode switch leaves a PC:
// - a key stroke: the main line's exit switches to text mode;
// - SIGINT, SIGTERM, SIGHUP, SIGQUIT: the handler only records the signal;
//   KeyWaiting() then reports a key, and the program ends as after a key;
// - a terminal that has gone (write fails): the same;
// - the display object destroyed in mode 13h (an exception): the destructor;
// - a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): the handler, on an
//   alternate signal stack so that a stack overflow leaves it room, writes
//   the restoring bytes with one write(2) and resets the terminal's modes
//   with tcsetattr, both async-signal-safe, then raises the signal again
//   for its default action.
#include "terminal_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace intro {
namespace {

// Process-wide because signal handlers can reach nothing else: the flags
// they set, and what a crash handler needs to give the terminal back.
volatile sig_atomic_t g_end_requested = 0;
volatile sig_atomic_t g_resized = 0;
struct EmergencyRestore {
  volatile sig_atomic_t armed = 0;
  int fd = -1;
  termios modes{};
};
EmergencyRestore g_emergency;

// Back from the picture: default colours, normal screen, cursor shown,
// then the normal screen cleared with the cursor at its top left.
constexpr std::string_view kRestoreBytes = "\x1b[0m\x1b[?1049l\x1b[?25h\x1b[H\x1b[2J";

extern "C" void OnEndSignal(int) { g_end_requested = 1; }
extern "C" void OnResize(int) { g_resized = 1; }
extern "C" void OnCrash(int signal_number) {
  if (g_emergency.armed) {
    ssize_t ignored = write(g_emergency.fd, kRestoreBytes.data(), kRestoreBytes.size());
    (void)ignored;
    tcsetattr(g_emergency.fd, TCSANOW, &g_emergency.modes);
  }
  // SA_RESETHAND has put back the default action and SA_NODEFER lets the
  // signal raised again act at once: it ends the program as it would have
  // without the handler.
  raise(signal_number);
}

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void InstallHandlers(platform::SignalGuard& signals) {
  g_end_requested = 0;
  g_resized = 0;
  for (int signal_number : kEndSignals) signals.Install(signal_number, OnEndSignal, SA_RESTART);
  signals.Install(SIGWINCH, OnResize, SA_RESTART);
  // On an alternate stack, so that they run after a stack overflow too.
  for (int signal_number : kCrashSignals) signals.InstallCrashHandler(signal_number, OnCrash);
}

std::string_view Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

// How long the rest of an escape sequence may take to arrive.
constexpr int kEscapeTimeoutMs = 50;
// How long the exit waits for the terminal to take the last bytes.
constexpr int kDrainTimeoutMs = 2000;

}  // namespace

TerminalDisplay::TerminalDisplay() : frame_clock_(steady_clock_) {}

TerminalDisplay::TerminalDisplay(int terminal_fd, TerminalCaps caps, Clock& clock)
    : probed_(true), fd_(terminal_fd), caps_(caps), frame_clock_(clock) {
  int flags = fcntl(fd_, F_GETFL);
  nonblocking_ = flags >= 0 && fcntl(fd_, F_SETFL, flags | O_NONBLOCK) == 0;
  available_ = nonblocking_ && tcgetattr(fd_, &saved_) == 0;
  if (!available_) unavailable_reason_ = std::string("the terminal cannot be set up: ") + std::strerror(errno);
}

TerminalDisplay::~TerminalDisplay() {
  if (active_) Leave();
  if (fd_ >= 0) close(fd_);
}

bool TerminalDisplay::CanShowPicture() {
  if (!probed_) {
    probed_ = true;
    available_ = Open();
  }
  return available_;
}

bool TerminalDisplay::Open() {
  if (!isatty(STDOUT_FILENO)) {
    unavailable_reason_ = "standard output is not a terminal";
    return false;
  }
  std::string_view term = Env("TERM");
  if (term.empty() || term == "dumb") {
    unavailable_reason_ = "the terminal type (TERM) is unset or \"dumb\"";
    return false;
  }
  const char* name = ttyname(STDOUT_FILENO);
  if (name != nullptr) {
    fd_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  nonblocking_ = fd_ >= 0;
  if (fd_ < 0) {
    // The terminal cannot be opened by name: use standard output itself
    // (blocking) and standard input for keys, if that is a terminal.
    if (!isatty(STDIN_FILENO)) {
      unavailable_reason_ = "the terminal cannot be opened for reading keys";
      return false;
    }
    fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  }
  if (fd_ < 0 || tcgetattr(fd_, &saved_) != 0) {
    unavailable_reason_ = std::string("the terminal cannot be set up: ") + std::strerror(errno);
    return false;
  }
  caps_ = CapsFromEnvironment(term, Env("COLORTERM"), !Env("TMUX").empty(),
                              Env("INTRO_TERMINAL_REP"));
  return true;
}

void TerminalDisplay::ModeChanged(std::uint8_t mode, const Vga&) {
  if (!CanShowPicture()) return;
  if (mode == kModeGraphics && !active_) {
    Enter();
  } else if (mode == kModeText && active_) {
    Leave();
  }
}

void TerminalDisplay::Enter() {
  termios raw = saved_;
  // Keys one by one, unechoed, with no signals from Ctrl-C / Ctrl-Z (they
  // are key strokes, as on the PC), no flow control, no CR translation.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  g_emergency.fd = fd_;
  g_emergency.modes = saved_;
  InstallHandlers(signals_);
  g_emergency.armed = 1;
  tcsetattr(fd_, TCSANOW, &raw);
  active_ = true;
  // Alternate screen, cursor hidden; then the whole screen black, as the
  // mode switch leaves it.
  pending_ = "\x1b[?1049h\x1b[?25l";
  pending_start_ = 0;
  Refit();
  Flush();
}

void TerminalDisplay::Leave() {
  FlushBlocking();
  pending_.assign(kRestoreBytes);
  pending_start_ = 0;
  FlushBlocking();
  tcsetattr(fd_, TCSADRAIN, &saved_);
  g_emergency.armed = 0;
  signals_.Restore();
  active_ = false;
}

void TerminalDisplay::Refit() {
  winsize size{};
  if (ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    size.ws_col = 80;
    size.ws_row = 24;
  }
  fit_ = FitPicture(size.ws_col, size.ws_row);
  encoder_ = HalfBlockEncoder(caps_, fit_);
  sampler_ = PictureSampler(fit_.cols, fit_.rows);
  pending_ += caps_.colour == ColourMode::kTrueColour ? "\x1b[0;48;2;0;0;0m" : "\x1b[0;48;5;16m";
  pending_ += "\x1b[2J";
  if (!fit_.fits()) {
    // Too small for any picture: say so in the middle, until the terminal
    // grows or a key ends the intro.
    const std::string lines[] = {
        "Terminal too small for the picture.",
        "It needs at least " + std::to_string(kMinPictureCols) + "x" +
            std::to_string(kMinPictureRows) + " cells; enlarge it, or press a key to end."};
    int row = std::max(0, fit_.term_rows / 2 - 1);
    pending_ += "\x1b[0m";
    for (const std::string& line : lines) {
      int col = std::max(0, (fit_.term_cols - static_cast<int>(line.size())) / 2);
      pending_ += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
      pending_ += line.substr(0, static_cast<std::size_t>(fit_.term_cols));
      ++row;
    }
  }
}

void TerminalDisplay::ComposeFrame(const Vga& vga) {
  if (!fit_.fits()) return;
  sampler_.Sample(vga.frame(), TerminalColours(vga.palette(), caps_.colour), cells_);
  encoder_.Encode(cells_, pending_);
}

bool TerminalDisplay::Flush() {
  while (pending_start_ < pending_.size() && !gone_) {
    ssize_t written = write(fd_, pending_.data() + pending_start_, pending_.size() - pending_start_);
    if (written > 0) {
      pending_start_ += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return false;
    } else {
      gone_ = true;
    }
  }
  pending_.clear();
  pending_start_ = 0;
  return true;
}

void TerminalDisplay::FlushBlocking() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainTimeoutMs);
  while (!Flush()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd out{fd_, POLLOUT, 0};
    poll(&out, 1, static_cast<int>(left.count()));
  }
}

void TerminalDisplay::WaitRetrace(const Vga& vga) {
  if (active_ && !gone_) {
    if (g_resized) {
      g_resized = 0;
      Refit();
    }
    bool drained = pending_start_ >= pending_.size();
    if (!drained && nonblocking_) {
      drained = Flush();
    }
    if (drained) {
      ComposeFrame(vga);
      if (nonblocking_) {
        Flush();
      } else {
        // Standard output blocks: write only when the terminal has room.
        pollfd out{fd_, POLLOUT, 0};
        if (poll(&out, 1, 0) == 1) Flush();
      }
    } else {
      ++skipped_frames_;
    }
  }
  frame_clock_.WaitForFrameEnd();
}

void TerminalDisplay::ReadAvailable() {
  if (fd_ < 0) return;
  int in_fd = nonblocking_ ? fd_ : STDIN_FILENO;
  unsigned char buffer[256];
  while (true) {
    pollfd in{in_fd, POLLIN, 0};
    if (poll(&in, 1, 0) != 1 || (in.revents & POLLIN) == 0) {
      if (in.revents & (POLLHUP | POLLERR)) gone_ = true;
      return;
    }
    ssize_t got = read(in_fd, buffer, sizeof buffer);
    if (got > 0) {
      input_.insert(input_.end(), buffer, buffer + got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) gone_ = true;
      return;
    }
  }
}

bool TerminalDisplay::KeyWaiting() {
  ReadAvailable();
  return !input_.empty() || g_end_requested || gone_;
}

void TerminalDisplay::ReadKey() {
  ReadAvailable();
  if (input_.empty()) return;  // ended by a signal or a lost terminal
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEscapeTimeoutMs);
  std::size_t length = KeyStrokeLength(input_, true);
  while (length == 0 && !gone_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd in{nonblocking_ ? fd_ : STDIN_FILENO, POLLIN, 0};
    poll(&in, 1, static_cast<int>(left.count()));
    ReadAvailable();
    length = KeyStrokeLength(input_, true);
  }
  if (length == 0) length = KeyStrokeLength(input_, false);
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(length));
}

}  // namespace intro
