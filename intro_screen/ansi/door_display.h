// `intro --door [DROPFILE]`: the advertisement played live to a caller of
// the board, on the line the board hands over (caller_line.h), in ANSI-BBS
// (ansi_encoder.h) at 80x25.
//
// Pacing: frame k of the door is frame k of the other outputs, due at the
// k-th deadline of the retrace clock (model/frame_clock.h).  A frame is
// sent only when the line has carried the frames before it: by the line's
// speed when one is known (the drop file's, or --bps: 10 bits a byte), and
// always only when the line has taken the last frame's bytes and its send
// queue holds no more than kMostQueued bytes.  Other frames are skipped at
// once (the model runs through them without a wait), and the next frame
// sent carries what changed since the last one sent, so a slow line shows
// fewer frames, never a growing delay.  Each frame begins with an absolute
// cursor position.
//
// Waiting: the door sleeps in one poll of the line until whichever comes
// first: the caller's input, room on the line (while bytes wait for it),
// the time the next frame it can send is due (only when it can send one),
// the end of its time, or a signal.  Nothing wakes it in between, so a
// slow line costs a wakeup a frame sent, and a stopped one none.
//
// The caller's screen: its size comes from the drop file, the caller's
// telnet (NAWS), or the cursor position the terminal reports after the
// cursor was sent to 999;999 (waited for at most kSizeProbeTime).  The
// 80x25 picture is centred on a larger screen; on a smaller one only what
// fits is drawn, and never the last cell of the screen, so nothing
// scrolls (on 24 rows the picture's last row, which is black, is left out).
//
// The door ends on any key from the caller (taken out whole, with the LF
// or NUL a telnet Enter sends after its CR), when the caller hangs up, on a
// signal that ends programs, and when its time is up; `ending()` says
// which.  It leaves its last frame on the caller's screen, the colours
// reset and the cursor shown at the start of row 25, where the board's
// next prompt then comes out.
#pragma once

#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "ansi/ansi_encoder.h"
#include "ansi/ansi_picture.h"
#include "ansi/caller_line.h"
#include "ansi/drop_file.h"
#include "model/frame_clock.h"

namespace intro {

// Into the door: the cursor hidden.  Out of it: the end of every ANSI
// output (ansi_encoder.h), the cursor shown.
inline constexpr std::string_view kDoorEnterBytes = "\x1b[?25l";
inline constexpr std::string_view kDoorLeaveBytes = "\x1b[0m\x1b[25H\x1b[?25h";
inline constexpr std::size_t kMostQueued = 16 * 1024;
inline constexpr std::chrono::milliseconds kSizeProbeTime{500};
// The cursor sent as far as it goes, and its position asked for: the
// answer is the screen's size.
inline constexpr std::string_view kSizeProbe = "\x1b[999;999H\x1b[6n";

struct DoorSettings {
  LineDescriptors line;
  Backgrounds backgrounds = Backgrounds::kEight;
  Charset charset = Charset::kCp437;              // the characters as the caller's terminal reads them
  long line_bps = 0;                              // 0: paced by the line alone
  std::optional<std::chrono::seconds> time_left;  // none: until a key or a hang-up
  // From the drop file, for the log and the caller's screen.
  long node = 0;
  std::string alias;
  int screen_cols = 0, screen_rows = 0;  // 0: not known, asked of the caller
};

// How the door ended.
enum class DoorEnding { kKey, kTimeUp, kHangUp, kSignal };
std::string_view DoorEndingWord(DoorEnding ending);

// How the door waits: on the line with the clock's real time, or (the
// tests' fake clocks) by looking at the line without waiting and sleeping
// on the clock.
enum class DoorWaits { kOnTheLine, kOnTheClock };

// Where the 80x25 picture goes on the caller's screen of `size`: the
// offset of its top left cell and, for each of its cells, whether it is
// drawn.
struct DoorLayout {
  int row_offset = 0, col_offset = 0;
  int rows_shown = kTextRows, cols_shown = kTextCols;
  bool last_cell_left_out = false;  // (cols_shown - 1, rows_shown - 1)
};
DoorLayout LayoutFor(WindowSize size);

// The settings for a run: the drop file's (none: the local line), with
// --bps and --seconds over them when given (the shorter time wins).
// Nothing, with `problem` set, when the drop file cannot be used.
std::optional<DoorSettings> DoorSettingsFor(const std::optional<DropFile>& drop_file, bool ice_colours,
                                            std::optional<long> bps, std::optional<long> seconds,
                                            std::string& problem);

class DoorDisplay : public VgaDisplay {
 public:
  DoorDisplay(DoorSettings settings, Clock& clock, DoorWaits waits = DoorWaits::kOnTheLine);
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
  // Wakeups: the waits of the door that ended before their time.
  long wakeups() const { return wakeups_; }
  DoorEnding ending() const { return ending_; }
  // The kind of line (caller_line.h), the caller's screen as the door took
  // it, and the time in the door.
  std::string_view line_kind() const { return line_.kind(); }
  WindowSize screen_size() const { return screen_size_; }
  Nanoseconds time_in_door() const { return left_at_ - entered_at_; }

 private:
  bool Ended();
  void DropTerminalReplies();
  void ProbeScreenSize();
  LineEvents WaitOnLine(bool for_room, std::optional<Nanoseconds> until);
  void SendFrame(long k, const Vga& vga, Nanoseconds now);
  void Flush();
  // Waits up to the limit for the line to take what is pending.
  void Drain(int limit_ms);
  void Leave();

  DoorSettings settings_;
  Clock& clock_;
  DoorWaits waits_;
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
  long sent_frames_ = 0, skipped_frames_ = 0, wakeups_ = 0;
  long long bytes_sent_ = 0;
  DoorEnding ending_ = DoorEnding::kKey;
  WindowSize screen_size_{kTextCols, kTextRows};
  DoorLayout layout_;
  bool blocked_signals_ = false;
  sigset_t wait_mask_{}, saved_mask_{};
  Nanoseconds entered_at_{0}, left_at_{0};
};

}  // namespace intro
