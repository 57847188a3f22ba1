// The picture in the terminal.
//
// The terminal is opened again by its name (ttyname of standard output), so
// that its non-blocking mode belongs to this program alone and the shell's
// standard output is never left non-blocking.  Each frame is composed into
// one buffer and handed over in one write; what the terminal does not take
// at once stays pending, and no new frame is composed until it has drained,
// so a slow terminal (or a slow link) skips frames instead of queueing them.
//
// The picture's kind is settled when the display is probed: unless half
// blocks are asked for, the terminal is asked (terminal_query.h) whether it
// draws sixel or kitty images and how large its cells are, for at most
// kQueryTimeoutMs; without an answer it gets half blocks.  Replies that
// come later are dropped as they come in, and before the terminal is given
// back the last of them is waited for (kLateReplyTimeoutMs), unechoed, so
// that none shows on the screen or reaches the shell.
//
// Pacing: a frame is composed only when the terminal has taken all of the
// last one; then the display keeps handing over bytes as fast as the
// terminal takes them until the frame's deadline, so a slow link is kept
// busy all the time and still never holds more than one frame.  A frame
// whose turn came while the terminal was busy is composed as soon as the
// terminal has drained, within the same frame, or else skipped.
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
#include "terminal/terminal_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "terminal/kitty_picture.h"
#include "terminal/sixel_picture.h"

namespace intro {
namespace {

// Process-wide because signal handlers can reach nothing else: the flags
// they set.
volatile sig_atomic_t g_end_requested = 0;
volatile sig_atomic_t g_resized = 0;

// Back from the picture: default colours, normal screen, cursor shown,
// then the normal screen cleared with the cursor at its top left.
constexpr std::string_view kRestoreBytes = "\x1b[0m\x1b[?1049l\x1b[?25h\x1b[H\x1b[2J";

extern "C" void OnEndSignal(int) { g_end_requested = 1; }
extern "C" void OnResize(int) { g_resized = 1; }

void InstallHandlers(platform::SignalGuard& signals) {
  g_end_requested = 0;
  g_resized = 0;
  for (int signal_number : platform::kEndSignals) signals.Install(signal_number, OnEndSignal, SA_RESTART);
  signals.Install(SIGWINCH, OnResize, SA_RESTART);
}

std::string_view Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

// How long the rest of an escape sequence may take to arrive.
constexpr int kEscapeTimeoutMs = 50;
// How long the exit waits for the terminal to take the last bytes.
constexpr int kDrainTimeoutMs = 2000;
// How long the terminal may take to answer what it can draw.
constexpr int kQueryTimeoutMs = 100;
// How long, at the end, the replies still on their way are waited for.  A
// terminal just started can take that long (kitty compiling its shaders).
constexpr int kLateReplyTimeoutMs = 1000;

std::optional<long> HoldFrameFromEnvironment() {
  std::string_view value = Env("INTRO_TEST_HOLD_FRAME");
  long frame = -1;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), frame);
  if (value.empty() || ec != std::errc{} || end != value.data() + value.size() || frame < 0) {
    return std::nullopt;
  }
  return frame;
}

}  // namespace

std::optional<TerminalPictureKind> ChoosePictureKind(TerminalRequest request, const PixelCaps& caps,
                                                     std::string& reason) {
  const bool sized = caps.cell_width > 0 && caps.cell_height > 0;
  switch (request) {
    case TerminalRequest::kCells: return TerminalPictureKind::kCells;
    case TerminalRequest::kBest:
      if (caps.kitty && sized) return TerminalPictureKind::kKitty;
      if (caps.sixel && sized) return TerminalPictureKind::kSixel;
      return TerminalPictureKind::kCells;
    case TerminalRequest::kSixel:
    case TerminalRequest::kKitty: break;
  }
  const bool sixel = request == TerminalRequest::kSixel;
  if (!caps.answered) {
    reason = "the terminal did not answer when asked what it can draw";
  } else if (sixel ? !caps.sixel : !caps.kitty) {
    reason = sixel ? "the terminal does not draw sixel images (its device attributes lack 4)"
                   : "the terminal does not answer the kitty graphics protocol's query";
  } else if (!sized) {
    reason = "the terminal does not tell the size of its character cells in pixels";
  } else {
    return sixel ? TerminalPictureKind::kSixel : TerminalPictureKind::kKitty;
  }
  return std::nullopt;
}

TerminalDisplay::TerminalDisplay(TerminalRequest request)
    : request_(request),
      clock_(steady_clock_),
      frame_clock_(steady_clock_),
      hold_frame_(HoldFrameFromEnvironment()),
      stats_file_(Env("INTRO_TERMINAL_STATS")) {}

TerminalDisplay::TerminalDisplay(int terminal_fd, TerminalCaps caps, Clock& clock, TerminalPictureKind kind,
                                 int cell_width, int cell_height)
    : probed_(true),
      fd_(terminal_fd),
      caps_(caps),
      kind_(kind),
      cell_width_(cell_width),
      cell_height_(cell_height),
      clock_(clock),
      frame_clock_(clock) {
  int flags = fcntl(fd_, F_GETFL);
  nonblocking_ = flags >= 0 && fcntl(fd_, F_SETFL, flags | O_NONBLOCK) == 0;
  available_ = nonblocking_ && tcgetattr(fd_, &saved_) == 0;
  if (!available_)
    unavailable_reason_ = std::string("the terminal cannot be set up: ") + std::strerror(errno);
}

TerminalDisplay::~TerminalDisplay() {
  if (active_) {
    Leave();
  } else if (quiet_) {
    GiveBack();
  }
  if (fd_ >= 0) close(fd_);
  if (!stats_file_.empty()) {
    // Also which picture the terminal got and, for pixels, where it stood.
    constexpr const char* kKindNames[] = {"cells", "sixel", "kitty"};
    std::ofstream(stats_file_) << "drawn " << drawn_frames_ << " skipped " << skipped_frames_ << " bytes "
                               << bytes_written_ << " picture " << kKindNames[static_cast<int>(kind_)]
                               << " size " << pixel_fit_.width << "x" << pixel_fit_.height << " cell "
                               << cell_width_ << "x" << cell_height_ << " at " << pixel_fit_.left << ","
                               << pixel_fit_.top << "\n";
  }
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
  caps_ = CapsFromEnvironment(term, Env("COLORTERM"), !Env("TMUX").empty(), Env("INTRO_TERMINAL_REP"));
  return AskTerminal();
}

bool TerminalDisplay::AskTerminal() {
  if (request_ == TerminalRequest::kCells) return true;
  // Unechoed and uncooked while the replies come in, so that none shows on
  // the screen or waits for a line end; key strokes typed meanwhile are
  // kept for the key reader.
  termios quiet = RawModes();
  tcsetattr(fd_, TCSANOW, &quiet);
  pixel_caps_ = QueryTerminal(fd_, std::chrono::milliseconds(kQueryTimeoutMs), input_);
  replies_outstanding_ = !pixel_caps_.answered;
  // The cell size: as the terminal reports it, else from the text area's
  // pixels, else from the pixel fields of the window size.
  winsize size{};
  const bool have_size = ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
  if (pixel_caps_.cell_width <= 0 || pixel_caps_.cell_height <= 0) {
    if (have_size && pixel_caps_.window_width > 0 && pixel_caps_.window_height > 0) {
      pixel_caps_.cell_width = pixel_caps_.window_width / size.ws_col;
      pixel_caps_.cell_height = pixel_caps_.window_height / size.ws_row;
    } else if (have_size && size.ws_xpixel > 0 && size.ws_ypixel > 0) {
      pixel_caps_.cell_width = size.ws_xpixel / size.ws_col;
      pixel_caps_.cell_height = size.ws_ypixel / size.ws_row;
    }
  }
  std::optional<TerminalPictureKind> kind = ChoosePictureKind(request_, pixel_caps_, unavailable_reason_);
  if (!kind) {
    // The program ends here: what came of the replies is not left for the
    // shell (keys typed meanwhile go with them).
    GiveBack();
    tcflush(fd_, TCIFLUSH);
    return false;
  }
  // With replies still to come, the terminal stays unechoed until the
  // picture's raw mode takes over.
  if (replies_outstanding_) {
    quiet_ = true;
  } else {
    tcsetattr(fd_, TCSANOW, &saved_);
  }
  kind_ = *kind;
  cell_width_ = pixel_caps_.cell_width;
  cell_height_ = pixel_caps_.cell_height;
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

termios TerminalDisplay::RawModes() const {
  termios raw = saved_;
  // Keys one by one, unechoed, with no signals from Ctrl-C / Ctrl-Z (they
  // are key strokes, as on the PC), no flow control, no CR translation.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return raw;
}

void TerminalDisplay::Enter() {
  termios raw = RawModes();
  InstallHandlers(signals_);
  crash_restore_.emplace(signals_, fd_, saved_, kRestoreBytes);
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
  pending_.clear();
  if (pixel_encoder_) pending_.assign(pixel_encoder_->Teardown());
  pending_ += kRestoreBytes;
  pending_start_ = 0;
  FlushBlocking();
  GiveBack();
  crash_restore_.reset();
  signals_.Restore();
  active_ = false;
}

void TerminalDisplay::GiveBack() {
  if (replies_outstanding_) {
    // The replies that came after the query's time had run out are not
    // left for the shell, nor those still on their way.
    const std::span<const unsigned char> unread(input_);
    DropLateReplies(fd_, std::chrono::milliseconds(kLateReplyTimeoutMs),
                    unread.subspan(std::min(replies_settled_, unread.size())));
    tcflush(fd_, TCIFLUSH);
    replies_outstanding_ = false;
  }
  tcsetattr(fd_, TCSADRAIN, &saved_);
  quiet_ = false;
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
  if (kind_ != TerminalPictureKind::kCells) {
    pixel_fit_ = FitPixelPicture(size.ws_col, size.ws_row, cell_width_, cell_height_);
    if (kind_ == TerminalPictureKind::kSixel) {
      pixel_encoder_ = std::make_unique<SixelEncoder>(pixel_fit_);
    } else {
      pixel_encoder_ = std::make_unique<KittyEncoder>(pixel_fit_);
    }
  }
  pending_ += caps_.colour == ColourMode::kTrueColour ? "\x1b[0;48;2;0;0;0m" : "\x1b[0;48;5;16m";
  pending_ += "\x1b[2J";
  if (!PictureFits()) {
    // Too small for any picture: say so in the middle, until the terminal
    // grows or a key ends the intro.
    const std::string lines[] = {"Terminal too small for the picture.",
                                 "It needs at least " + std::to_string(kMinPictureCols) + "x" +
                                     std::to_string(kMinPictureRows) +
                                     " cells; enlarge it, or press a key to end."};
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

bool TerminalDisplay::PictureFits() const { return pixel_encoder_ ? pixel_fit_.fits() : fit_.fits(); }

void TerminalDisplay::ComposeFrame(const Vga& vga) {
  if (!PictureFits()) return;
  if (pixel_encoder_) {
    pixel_encoder_->Encode(vga.frame(), vga.palette(), pending_);
    return;
  }
  sampler_.Sample(vga.frame(), TerminalColours(vga.palette(), caps_.colour), cells_);
  encoder_.Encode(cells_, pending_);
}

bool TerminalDisplay::Flush() {
  while (pending_start_ < pending_.size() && !gone_) {
    ssize_t written = write(fd_, pending_.data() + pending_start_, pending_.size() - pending_start_);
    if (written > 0) {
      pending_start_ += static_cast<std::size_t>(written);
      bytes_written_ += written;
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
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd out{fd_, POLLOUT, 0};
    poll(&out, 1, static_cast<int>(left.count()));
  }
}

bool TerminalDisplay::FlushUntil(Nanoseconds deadline) {
  while (!Flush()) {
    const Nanoseconds left = deadline - clock_.Now();
    if (left.count() <= 0) return false;
    const timespec limit{static_cast<time_t>(left.count() / 1'000'000'000),
                         static_cast<long>(left.count() % 1'000'000'000)};
    pollfd out{fd_, POLLOUT, 0};
    const int ready = ppoll(&out, 1, &limit, nullptr);
    // Time is up (on whichever clock the frames run).
    if (ready == 0) return false;
    if (ready < 0 && errno != EINTR) return false;
  }
  return true;
}

void TerminalDisplay::WaitRetrace(const Vga& vga) {
  const long frame = retraces_++;  // the picture of pass `frame` stands now
  if (active_ && !gone_ && !held_) {
    if (g_resized) {
      g_resized = 0;
      Refit();
    }
    if (hold_frame_ && frame == *hold_frame_) {
      // The frame to keep is drawn whole, however long the terminal takes.
      FlushBlocking();
      ComposeFrame(vga);
      FlushBlocking();
      ++drawn_frames_;
      held_ = true;
    } else if (!nonblocking_) {
      // Standard output blocks: write only when the terminal has room.
      pollfd out{fd_, POLLOUT, 0};
      if (poll(&out, 1, 0) == 1) {
        ComposeFrame(vga);
        Flush();
        ++drawn_frames_;
      } else {
        ++skipped_frames_;
      }
    } else {
      const Nanoseconds deadline = frame_clock_.CurrentDeadline();
      // Drain the last frame; compose this one as soon as the terminal has
      // taken it, and go on handing it over until the deadline.
      bool drained = FlushUntil(deadline);
      if (drained) {
        ComposeFrame(vga);
        ++drawn_frames_;
        FlushUntil(deadline);
      } else {
        ++skipped_frames_;
      }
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
      // Replies to the start's questions that came too late for it.
      if (replies_outstanding_) {
        replies_settled_ = StripReplies(input_, pixel_caps_, replies_settled_);
        replies_outstanding_ = !pixel_caps_.answered;
      }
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
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd in{nonblocking_ ? fd_ : STDIN_FILENO, POLLIN, 0};
    poll(&in, 1, static_cast<int>(left.count()));
    ReadAvailable();
    length = KeyStrokeLength(input_, true);
  }
  if (length == 0) length = KeyStrokeLength(input_, false);
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(length));
  replies_settled_ -= std::min(replies_settled_, length);
}

}  // namespace intro
