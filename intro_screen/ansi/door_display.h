// `intro --door [DROPFILE]`: the advertisement played live to a caller of
// the board, on the line the board hands over (caller_line.h), in ANSI-BBS
// (ansi_encoder.h) at 80x25.
//
// Pacing: frame k of the door is frame k of the other outputs, on the
// retrace clock (model/frame_clock.h).  A frame is sent only when the line
// has carried the frames before it: by the line's speed when one is known
// (the drop file's, or --bps: 10 bits a byte), and always only when the
// line has taken the last frame's bytes and its send queue holds no more
// than kMostQueued bytes.  Other frames are skipped, and the next frame
// sent carries what changed since the last one sent, so a slow line shows
// fewer frames, never a growing delay.  Each frame begins with an absolute
// cursor position.
//
// The door ends, with exit code 0, on any key from the caller (taken out
// whole, with the LF or NUL a telnet Enter sends after its CR), when the
// caller hangs up, on a signal that ends programs, and when its time is up.
// It leaves its last frame on the caller's screen, the colours reset and
// the cursor shown at the start of row 25, where the board's next prompt
// then comes out.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "ansi/ansi_encoder.h"
#include "ansi/ansi_picture.h"
#include "ansi/caller_line.h"
#include "ansi/door32.h"
#include "model/frame_clock.h"

namespace intro {

// Into the door: the cursor hidden.  Out of it: the end of every ANSI
// output (ansi_encoder.h), the cursor shown.
inline constexpr std::string_view kDoorEnterBytes = "\x1b[?25l";
inline constexpr std::string_view kDoorLeaveBytes = "\x1b[0m\x1b[25H\x1b[?25h";
inline constexpr std::size_t kMostQueued = 16 * 1024;

struct DoorSettings {
  LineDescriptors line;
  Backgrounds backgrounds = Backgrounds::kEight;
  Charset charset = Charset::kCp437;              // the characters as the caller's terminal reads them
  long line_bps = 0;                              // 0: paced by the line alone
  std::optional<std::chrono::seconds> time_left;  // none: until a key or a hang-up
};

// The settings for a run: the drop file's (none: the local line), with
// --bps and --seconds over them when given (the shorter time wins).
// Nothing, with `problem` set, when the drop file cannot be used.
std::optional<DoorSettings> DoorSettingsFor(const std::optional<Door32>& drop_file, bool ice_colours,
                                            std::optional<long> bps, std::optional<long> seconds,
                                            std::string& problem);

class DoorDisplay : public VgaDisplay {
 public:
  DoorDisplay(DoorSettings settings, Clock& clock);
  ~DoorDisplay() override;
  DoorDisplay(const DoorDisplay&) = delete;
  DoorDisplay& operator=(const DoorDisplay&) = delete;

  bool CanShowPicture() override;
  std::string unavailable_reason() const override { return problem_; }
  void ModeChanged(std::uint8_t mode, const Vga& vga) override;
  void WaitRetrace(const Vga& vga) override;
  bool KeyWaiting() override;
  void ReadKey() override;
  // SIGINT, SIGTERM, SIGHUP or SIGQUIT from outside, once one ended the door.
  int end_signal() const override;

  // The picture the frames are composed in (it takes the scroll text).
  AnsiPicture& picture() { return picture_; }

  // Frames sent and skipped, and the bytes sent, for a look from outside.
  long sent_frames() const { return sent_frames_; }
  long skipped_frames() const { return skipped_frames_; }
  long long bytes_sent() const { return bytes_sent_; }

 private:
  bool LineReady(Nanoseconds now);
  void Flush();
  // Waits up to the limit for the line to take what is pending.
  void Drain();
  void Leave();

  DoorSettings settings_;
  Clock& clock_;
  FrameClock frame_clock_;
  CallerLine line_;
  platform::SignalGuard signals_;  // the ending signals, while the door runs
  bool probed_ = false, available_ = false, in_door_ = false;
  std::string problem_;
  AnsiPicture picture_;
  AnsiEncoder encoder_;
  TextScreen screen_{};
  std::string frame_bytes_, pending_;
  std::size_t pending_start_ = 0;
  long next_frame_ = 0;
  Nanoseconds end_{0}, line_free_{0};
  long sent_frames_ = 0, skipped_frames_ = 0;
  long long bytes_sent_ = 0;
};

}  // namespace intro
