// The door: the caller's line opened, frames composed and sent as the line
// takes them, the caller's screen given back at the end.
#include "ansi/door_display.h"

#include <signal.h>

#include <algorithm>
#include <utility>

#include "platform/end_signal.h"
#include "platform/key_stroke.h"

namespace intro {
namespace {

constexpr int kDrainTimeoutMs = 2000;
constexpr long kBitsPerByte = 10;  // 8 data bits, a start and a stop bit
// The longest time a door is given: more minutes left than a year's are a
// year's (and stay within what the clock counts).
constexpr std::chrono::hours kLongestTime{24 * 366};

}  // namespace

std::optional<DoorSettings> DoorSettingsFor(const std::optional<Door32>& drop_file, bool ice_colours,
                                            std::optional<long> bps, std::optional<long> seconds,
                                            std::string& problem) {
  DoorSettings settings;
  settings.backgrounds = ice_colours ? Backgrounds::kSixteen : Backgrounds::kEight;
  if (drop_file) {
    switch (drop_file->type) {
      case CommunicationType::kLocal: break;
      case CommunicationType::kSerial:
        problem =
            "line 1 (communication type) is 1, a serial line, which this door cannot use; "
            "the board must hand it a telnet socket (2) or standard input and output (0)";
        return std::nullopt;
      case CommunicationType::kTelnet:
        settings.line = LineDescriptors{drop_file->handle, drop_file->handle, true};
        break;
    }
    if (drop_file->emulation == 0) {
      problem = "line 10 (emulation) is 0: the caller's terminal shows no ANSI";
      return std::nullopt;
    }
    settings.line_bps = drop_file->line_bps;
    settings.time_left =
        std::min<std::chrono::seconds>(std::chrono::minutes(drop_file->minutes_left), kLongestTime);
  }
  if (bps) settings.line_bps = *bps;
  if (seconds) {
    const std::chrono::seconds limit =
        std::min<std::chrono::seconds>(std::chrono::seconds(*seconds), kLongestTime);
    settings.time_left = settings.time_left ? std::min(*settings.time_left, limit) : limit;
  }
  return settings;
}

DoorDisplay::DoorDisplay(DoorSettings settings, Clock& clock)
    : settings_(std::move(settings)),
      clock_(clock),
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
    // Without SA_RESTART: a signal breaks the wait for the line at once; the
    // door ends at its next key test.
    platform::CatchEndSignals(signals_, 0);
    const Nanoseconds now = clock_.Now();
    end_ = settings_.time_left ? now + *settings_.time_left : Nanoseconds::max();
    line_free_ = now;
    encoder_.Invalidate();
    pending_ = kDoorEnterBytes;
    pending_start_ = 0;
    Flush();
  } else if (mode == kModeText && in_door_) {
    Leave();
  }
}

void DoorDisplay::Leave() {
  in_door_ = false;
  Drain();
  pending_.assign(kDoorLeaveBytes);
  pending_start_ = 0;
  Drain();
  signals_.Restore();
  line_.Leave();
}

void DoorDisplay::Flush() {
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

void DoorDisplay::Drain() {
  for (Flush(); !pending_.empty() && !line_.gone(); Flush()) {
    if (!line_.WaitWritable(kDrainTimeoutMs)) break;
  }
}

bool DoorDisplay::LineReady(Nanoseconds now) {
  Flush();
  if (!pending_.empty() || line_.Queued() > kMostQueued) return false;
  // By the line's speed, the line may still be carrying the last frame for
  // up to one frame's time: a frame composed now goes out when it is free.
  const Nanoseconds period = frame_clock_.Deadline(1) - frame_clock_.Deadline(0);
  return settings_.line_bps <= 0 || line_free_ <= now + period;
}

void DoorDisplay::WaitRetrace(const Vga& vga) {
  const long k = next_frame_++;
  if (in_door_ && !line_.gone()) {
    const Nanoseconds now = clock_.Now();
    if (LineReady(now)) {
      frame_bytes_.clear();
      picture_.Compose(k, vga.frame(), vga.palette(), screen_);
      // Each frame starts at an absolute place, so a terminal that lost the
      // cursor is put right at the next frame.
      encoder_.ForgetCursor();
      encoder_.Encode(screen_, frame_bytes_);
      if (line_.telnet()) {
        AppendTelnetEscaped(frame_bytes_, pending_);
      } else {
        pending_ += frame_bytes_;
      }
      if (settings_.line_bps > 0) {
        const auto carried = Nanoseconds(static_cast<long long>(pending_.size()) * kBitsPerByte *
                                         1'000'000'000LL / settings_.line_bps);
        line_free_ = std::max(line_free_, now) + carried;
      }
      ++sent_frames_;
      Flush();
    } else {
      ++skipped_frames_;
    }
  }
  frame_clock_.WaitForFrameEnd();
}

bool DoorDisplay::KeyWaiting() {
  line_.ReadAvailable();
  return !line_.input().empty() || line_.gone() || platform::CaughtEndSignal() != 0 || clock_.Now() >= end_;
}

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
