// The door: the caller's line opened, frames composed and sent as the line
// takes them, the caller's screen given back at the end.
#include "ansi/door_display.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/end_signal.h"
#include "platform/key_stroke.h"

namespace intro {
namespace {

// How long the door waits, at its end, for the line to take the rest of a
// frame and the bytes that give the caller's screen back: after a signal
// (the board wants the door gone) much less.
constexpr int kDrainTimeoutMs = 2000;
constexpr int kSignalDrainTimeoutMs = 40;
constexpr long kBitsPerByte = 10;  // 8 data bits, a start and a stop bit
// The longest time a door is given: more minutes left than a year's are a
// year's (and stay within what the clock counts).
constexpr std::chrono::hours kLongestTime{24 * 366};

// The largest screen believed: 255 cells a side.
constexpr int kMostScreenSide = 255;

// A cursor position report at the start of `input` (ESC [ row ; col R):
// its length, or 0 when there is none; `size` gets the position.
std::size_t CursorReportLength(const std::vector<std::uint8_t>& input, WindowSize& size) {
  if (input.size() < 6 || input[0] != 0x1b || input[1] != '[') return 0;
  int numbers[2] = {0, 0};
  int which = 0;
  bool digits = false;
  for (std::size_t i = 2; i < input.size() && i < 16; ++i) {
    const std::uint8_t byte = input[i];
    if (byte >= '0' && byte <= '9') {
      numbers[which] = std::min(numbers[which] * 10 + (byte - '0'), 100000);
      digits = true;
    } else if (byte == ';' && which == 0 && digits) {
      which = 1;
      digits = false;
    } else if (byte == 'R' && which == 1 && digits) {
      size = WindowSize{numbers[1], numbers[0]};
      return i + 1;
    } else {
      return 0;
    }
  }
  return 0;
}

// `bytes` with each cursor position (ESC [ row H, ESC [ row ; col H) moved
// by the offsets, appended to `out`.
void AppendMoved(std::string_view bytes, int row_offset, int col_offset, std::string& out) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t escape = bytes.find("\x1b[", i);
    if (escape == std::string_view::npos) break;
    std::size_t j = escape + 2;
    int numbers[2] = {0, 1};
    int which = 0;
    while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) {
      if (bytes[j] == ';') {
        which = 1;
        numbers[1] = 0;
      } else {
        numbers[which] = numbers[which] * 10 + (bytes[j] - '0');
      }
      ++j;
    }
    if (j < bytes.size() && bytes[j] == 'H') {
      out.append(bytes.substr(i, escape - i));
      char move[32];
      const int length = std::snprintf(move, sizeof move, "\x1b[%d;%dH", std::max(numbers[0], 1) + row_offset,
                                       std::max(numbers[1], 1) + col_offset);
      out.append(move, static_cast<std::size_t>(length));
      i = j + 1;
    } else {
      out.append(bytes.substr(i, j - i));
      i = j;
    }
  }
  out.append(bytes.substr(i));
}

}  // namespace

std::string_view DoorEndingWord(DoorEnding ending) {
  switch (ending) {
    case DoorEnding::kKey: return "key";
    case DoorEnding::kTimeUp: return "time-up";
    case DoorEnding::kHangUp: return "hang-up";
    case DoorEnding::kSignal: return "signal";
  }
  return "key";
}

DoorLayout LayoutFor(WindowSize size) {
  DoorLayout layout;
  layout.rows_shown = std::clamp(size.rows, 1, kTextRows);
  layout.cols_shown = std::clamp(size.cols, 1, kTextCols);
  layout.row_offset = std::max(0, (size.rows - kTextRows) / 2);
  layout.col_offset = std::max(0, (size.cols - kTextCols) / 2);
  // The screen's last cell is the one whose writing may scroll it; the
  // picture's own last cell is never written (text_screen.h).
  layout.last_cell_left_out =
      size.rows <= kTextRows && size.cols <= kTextCols && !(size.rows >= kTextRows && size.cols >= kTextCols);
  return layout;
}

std::optional<DoorSettings> DoorSettingsFor(const std::optional<DropFile>& drop_file, bool ice_colours,
                                            std::optional<long> bps, std::optional<long> seconds,
                                            std::string& problem) {
  DoorSettings settings;
  settings.backgrounds = ice_colours ? Backgrounds::kSixteen : Backgrounds::kEight;
  if (drop_file) {
    switch (drop_file->line) {
      case CallerLineKind::kStdio: break;
      case CallerLineKind::kSerial:
        problem =
            "line 1 (communication type) is 1, a serial line, which this door cannot use; "
            "the board must hand it a telnet socket (2) or standard input and output (0)";
        return std::nullopt;
      case CallerLineKind::kSocket:
        settings.line = LineDescriptors{drop_file->handle, drop_file->handle, true};
        break;
    }
    if (!drop_file->ansi) {
      problem = drop_file->ansi_field + ": the caller's terminal shows no ANSI";
      return std::nullopt;
    }
    settings.line_bps = drop_file->line_bps;
    if (drop_file->time_left)
      settings.time_left = std::min<std::chrono::seconds>(*drop_file->time_left, kLongestTime);
    settings.node = drop_file->node;
    settings.alias = drop_file->alias;
    settings.screen_cols = drop_file->columns.value_or(0);
    settings.screen_rows = drop_file->rows.value_or(0);
    settings.charset = drop_file->charset;
  }
  if (bps) settings.line_bps = *bps;
  if (seconds) {
    const std::chrono::seconds limit =
        std::min<std::chrono::seconds>(std::chrono::seconds(*seconds), kLongestTime);
    settings.time_left = settings.time_left ? std::min(*settings.time_left, limit) : limit;
  }
  return settings;
}

DoorDisplay::DoorDisplay(DoorSettings settings, Clock& clock, DoorWaits waits)
    : settings_(std::move(settings)),
      clock_(clock),
      waits_(waits),
      frame_clock_(clock),
      picture_(settings_.backgrounds),
      encoder_(settings_.backgrounds, settings_.charset) {}

DoorDisplay::~DoorDisplay() {
  if (in_door_) Leave();
}

int DoorDisplay::end_signal() const { return platform::CaughtEndSignal(); }

bool DoorDisplay::CanShowPicture() {
  if (!probed_) {
    probed_ = true;
    available_ = line_.Open(settings_.line, problem_);
  }
  return available_;
}

void DoorDisplay::ModeChanged(std::uint8_t mode, const Vga&) {
  if (!CanShowPicture()) return;
  if (mode == kModeGraphics && !in_door_) {
    in_door_ = true;
    line_.Enter(kDoorLeaveBytes);
    // What the caller typed before the door began is no key for it: the
    // board hands the line over right after the Enter that chose the door,
    // whose LF or NUL (a telnet Enter is CR LF or CR NUL) may still wait.
    line_.DiscardAvailable();
    // Without SA_RESTART, and blocked but for the door's waits on the line:
    // a signal breaks a wait at once, and none comes between the door's
    // test for one and its wait.
    platform::CatchEndSignals(signals_, 0);
    sigset_t ending{};
    sigemptyset(&ending);
    for (const int signal_number : platform::kEndSignals) sigaddset(&ending, signal_number);
    blocked_signals_ = sigprocmask(SIG_BLOCK, &ending, &saved_mask_) == 0;
    wait_mask_ = saved_mask_;
    for (const int signal_number : platform::kEndSignals) sigdelset(&wait_mask_, signal_number);
    entered_at_ = left_at_ = clock_.Now();
    encoder_.Invalidate();
    pending_.clear();
    pending_start_ = 0;
    ProbeScreenSize();
    layout_ = LayoutFor(screen_size_);
    pending_ += kDoorEnterBytes;
    const Nanoseconds now = clock_.Now();
    end_ = settings_.time_left ? entered_at_ + *settings_.time_left : Nanoseconds::max();
    line_free_ = now;
    frame_clock_.Start();
    Flush();
  } else if (mode == kModeText && in_door_) {
    Leave();
  }
}

void DoorDisplay::ProbeScreenSize() {
  if (settings_.screen_cols > 0 && settings_.screen_rows > 0) {
    screen_size_ = WindowSize{settings_.screen_cols, settings_.screen_rows};
    return;
  }
  // The caller's telnet may report its size (asked when the line was
  // opened); the terminal itself tells where the cursor could go.
  pending_ += kSizeProbe;
  std::optional<WindowSize> reported;
  const Nanoseconds until = clock_.Now() + kSizeProbeTime;
  while (!line_.gone() && platform::CaughtEndSignal() == 0 && !reported) {
    Flush();
    if (line_.window_size_settled() && line_.window_size()) break;
    WindowSize size;
    if (const std::size_t length = CursorReportLength(line_.input(), size); length > 0) {
      line_.input().erase(line_.input().begin(), line_.input().begin() + static_cast<long>(length));
      reported = size;
      break;
    }
    const Nanoseconds now = clock_.Now();
    if (now >= until) break;
    WaitOnLine(!pending_.empty(), until);
  }
  if (!reported) reported = line_.window_size();
  if (reported && reported->cols > 0 && reported->rows > 0 && reported->cols <= kMostScreenSide &&
      reported->rows <= kMostScreenSide) {
    screen_size_ = *reported;
  }
}

void DoorDisplay::Leave() {
  in_door_ = false;
  left_at_ = clock_.Now();
  // The signals go back to their mask first: one that comes while the
  // caller's screen is given back cuts the wait for the line short.
  if (blocked_signals_) sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
  blocked_signals_ = false;
  const auto limit = [] {
    return platform::CaughtEndSignal() != 0 ? kSignalDrainTimeoutMs : kDrainTimeoutMs;
  };
  Drain(limit());
  pending_.assign(kDoorLeaveBytes);
  pending_start_ = 0;
  Drain(limit());
  signals_.Restore();
  line_.Leave();
}

void DoorDisplay::Flush() {
  if (!line_.replies().empty()) {
    // The answers to the caller's telnet go out before the bytes still
    // waiting: a telnet command may come between any two bytes of data.
    pending_.insert(pending_start_, line_.replies());
    line_.replies().clear();
  }
  if (pending_start_ < pending_.size()) {
    const std::size_t taken = line_.WriteSome(std::string_view(pending_).substr(pending_start_));
    pending_start_ += taken;
    bytes_sent_ += static_cast<long long>(taken);
  }
  if (pending_start_ >= pending_.size()) {
    pending_.clear();
    pending_start_ = 0;
  }
}

void DoorDisplay::Drain(int limit_ms) {
  SteadyClock steady;
  const Nanoseconds until = steady.Now() + std::chrono::milliseconds(limit_ms);
  for (Flush(); !pending_.empty() && !line_.gone(); Flush()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - steady.Now()).count();
    if (left <= 0 || !line_.WaitWritable(static_cast<int>(left))) break;
  }
}

LineEvents DoorDisplay::WaitOnLine(bool for_room, std::optional<Nanoseconds> until) {
  LineEvents events;
  if (waits_ == DoorWaits::kOnTheClock) {
    // The tests' clock: the line looked at, then the clock slept on.
    events = line_.Wait(for_room, Nanoseconds(0), nullptr);
    if (!events.input && !events.room && !line_.gone()) {
      const Nanoseconds period = frame_clock_.Deadline(1) - frame_clock_.Deadline(0);
      clock_.SleepUntil(until.value_or(clock_.Now() + period));
      events = line_.Wait(for_room, Nanoseconds(0), nullptr);
    }
  } else {
    std::optional<Nanoseconds> timeout;
    if (until) timeout = std::max(Nanoseconds(0), *until - clock_.Now());
    events = line_.Wait(for_room, timeout, blocked_signals_ ? &wait_mask_ : nullptr);
    // ppoll counts in nanoseconds, but the kernel may end it a little
    // early: the deadline is kept to.
    if (!events.input && !events.room && !events.interrupted && until && clock_.Now() < *until) {
      clock_.SleepUntil(*until);
    }
  }
  if (events.input || events.room || events.interrupted) ++wakeups_;
  return events;
}

void DoorDisplay::SendFrame(long k, const Vga& vga, Nanoseconds now) {
  frame_bytes_.clear();
  picture_.Compose(k, vga.frame(), vga.palette(), screen_);
  // What does not fit the caller's screen stays blank, as the cleared
  // screen is: the encoder writes nothing there.
  const DoorLayout& layout = layout_;
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextCols; ++col) {
      const bool shown =
          row < layout.rows_shown && col < layout.cols_shown &&
          !(layout.last_cell_left_out && row == layout.rows_shown - 1 && col == layout.cols_shown - 1);
      if (!shown) screen_[CellIndex(col, row)] = kClearedCell;
    }
  }
  // Each frame starts at an absolute place, so a terminal that lost the
  // cursor is put right at the next frame.
  encoder_.ForgetCursor();
  encoder_.Encode(screen_, frame_bytes_);
  if (layout.row_offset != 0 || layout.col_offset != 0) {
    std::string moved;
    AppendMoved(frame_bytes_, layout.row_offset, layout.col_offset, moved);
    frame_bytes_.swap(moved);
  }
  const std::size_t before = pending_.size() - pending_start_;
  if (line_.telnet()) {
    AppendTelnetEscaped(frame_bytes_, pending_);
  } else {
    pending_ += frame_bytes_;
  }
  if (settings_.line_bps > 0) {
    const auto added = static_cast<long long>(pending_.size() - pending_start_ - before);
    const auto carried = Nanoseconds(added * kBitsPerByte * 1'000'000'000LL / settings_.line_bps);
    line_free_ = std::max(line_free_, now) + carried;
  }
  ++sent_frames_;
  Flush();
}

void DoorDisplay::WaitRetrace(const Vga& vga) {
  const long k = next_frame_++;
  if (!in_door_ || line_.gone()) {
    frame_clock_.WaitForFrameEnd();
    return;
  }
  const Nanoseconds period = frame_clock_.Deadline(1) - frame_clock_.Deadline(0);
  bool waited = false;
  for (;;) {
    if (Ended()) return;
    Flush();
    const Nanoseconds now = clock_.Now();
    const Nanoseconds due = frame_clock_.Deadline(k), next = frame_clock_.Deadline(k + 1);
    // Frame k's time is [due, next): it goes out in it, or not at all.
    if (next <= now) {
      ++skipped_frames_;
      return;
    }
    // By the line's speed, the line may still be carrying the last frame
    // for up to one frame's time: a frame composed then goes out when it
    // is free.
    const Nanoseconds send_at = settings_.line_bps > 0 ? std::max(due, line_free_ - period) : due;
    if (send_at >= next) {
      ++skipped_frames_;
      return;
    }
    const bool room = pending_.empty() && line_.Queued() <= kMostQueued;
    if (room && now >= send_at) {
      // A key that came while the door had no reason to wait is read now.
      if (!waited) {
        line_.ReadAvailable();
        if (Ended()) return;
      }
      SendFrame(k, vga, now);
      return;
    }
    // Asleep until input, room on the line, the frame's time (when the line
    // can take it) or the end of the door's time.
    std::optional<Nanoseconds> until;
    if (room) until = send_at;
    if (!room && pending_.empty()) until = now + period;  // a send queue that drains unseen
    if (end_ != Nanoseconds::max()) until = until ? std::min(*until, end_) : end_;
    WaitOnLine(!pending_.empty(), until);
    waited = true;
  }
}

void DoorDisplay::DropTerminalReplies() {
  // A cursor report that came late (after the size was asked) is no key.
  WindowSize size;
  std::vector<std::uint8_t>& input = line_.input();
  while (const std::size_t length = CursorReportLength(input, size)) {
    input.erase(input.begin(), input.begin() + static_cast<long>(length));
  }
}

bool DoorDisplay::Ended() {
  if (!in_door_) return true;
  DropTerminalReplies();
  if (platform::CaughtEndSignal() != 0) {
    ending_ = DoorEnding::kSignal;
  } else if (!line_.input().empty()) {
    ending_ = DoorEnding::kKey;
  } else if (line_.gone()) {
    ending_ = DoorEnding::kHangUp;
  } else if (clock_.Now() >= end_) {
    ending_ = DoorEnding::kTimeUp;
  } else {
    return false;
  }
  return true;
}

bool DoorDisplay::KeyWaiting() { return Ended(); }

void DoorDisplay::ReadKey() {
  std::vector<std::uint8_t>& input = line_.input();
  if (input.empty()) return;
  std::size_t length = platform::KeyStrokeLength(input, true);
  if (length == 0) {
    line_.ReadWithin(platform::kKeyStrokeRestMs);
    length = platform::KeyStrokeLength(input, false);
  }
  // A telnet Enter is CR LF or CR NUL: one key.
  if (length == 1 && input[0] == '\r') {
    if (input.size() == 1) line_.ReadWithin(platform::kKeyStrokeRestMs);
    if (input.size() > 1 && (input[1] == '\n' || input[1] == '\0')) length = 2;
  }
  input.erase(input.begin(), input.begin() + static_cast<long>(std::min(length, input.size())));
}

}  // namespace intro
