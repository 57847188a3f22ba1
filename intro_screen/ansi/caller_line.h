// The caller's line, as the board hands it to the door: standard input and
// output, or a socket the door inherited.  Writes never wait (a line that
// does not take the bytes now takes them later, or the frame is skipped);
// input is read as it arrives, at most kMostReadPerPass bytes a pass (so
// that a caller sending faster than the door reads never holds it), at
// most kMostKeptInput data bytes kept, and never echoed: a terminal on
// standard input is put in raw mode, unechoed, for the door's time and
// given back as it was.
//
// A line is a telnet line when it is a socket (the drop file's telnet
// socket, or standard input that is one: inetd, systemd's Accept=yes,
// socat), unless told otherwise (`LineKind`): its commands are taken out of
// the input and answered (telnet.h).  A pseudo-terminal or a pipe is raw.
// A socket that cannot be a caller's line (listening, not connected, not a
// stream) is refused at Open.
//
// A line that has hung up (end of input, a broken pipe, a reset
// connection) is `gone`; writes to it are dropped, and SIGPIPE is ignored
// while the door runs, so a hang-up is no crash.
#pragma once

#include <poll.h>
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ansi/telnet.h"
#include "platform/signal_guard.h"

namespace intro {

inline constexpr std::size_t kMostKeptInput = 64;
inline constexpr std::size_t kMostReadPerPass = 16 * 1024;

// Whether the line speaks telnet: as it looks (a socket does), or as told
// (--telnet, --raw).
enum class LineKind { kGuess, kTelnet, kRaw };

struct LineDescriptors {
  int in_fd = 0, out_fd = 1;
  bool telnet = false;  // the drop file's telnet socket: must be a socket
  LineKind kind = LineKind::kGuess;
};

// What a wait on the line saw.
struct LineEvents {
  bool input = false, room = false, interrupted = false;
};

class CallerLine {
 public:
  CallerLine() = default;
  ~CallerLine() { Leave(); }
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  // Checks the descriptors; false, and `problem` says why, when they are
  // not open.
  bool Open(const LineDescriptors& fds, std::string& problem);
  // For the door's time: SIGPIPE ignored, the descriptors non-blocking, a
  // terminal on input raw and unechoed, the caller's screen given back (`restore_bytes`) and the
  // terminal's modes after a crash.
  void Enter(std::string_view restore_bytes);
  // Gives everything back that Enter took.
  void Leave();

  // Writes as much of `bytes` as the line takes without waiting; the bytes
  // taken (all of them, when the line is gone).
  std::size_t WriteSome(std::string_view bytes);
  // Waits up to `timeout_ms` for the line to take more; false when it did not.
  bool WaitWritable(int timeout_ms);
  // Bytes written and not yet carried away: the socket's or terminal's
  // send queue, when the system tells it (0 when not).
  std::size_t Queued() const;

  // Reads what has arrived, without waiting: at most kMostReadPerPass bytes.
  void ReadAvailable();
  // Waits up to `timeout_ms` for input, then reads it.
  void ReadWithin(int timeout_ms);
  // One wait for input, and for room on the output when `for_room`, until
  // `timeout` has passed (none: no limit), with the signal mask `mask`
  // while waiting (none: as it is).  Input that came is read.
  LineEvents Wait(bool for_room, std::optional<std::chrono::nanoseconds> timeout, const sigset_t* mask);
  // Answers to the caller's telnet negotiations, to be sent before more
  // data; taken by the caller of this.
  std::string& replies() { return replies_; }
  // The window size the caller's telnet reported, when it did.
  std::optional<WindowSize> window_size() const { return telnet_.window_size(); }
  bool window_size_settled() const { return !telnet_on_ || telnet_.window_size_settled(); }
  // Reads what has arrived and drops its data bytes (telnet commands in it
  // are still taken in).
  void DiscardAvailable() {
    ReadAvailable();
    input_.clear();
  }
  // The caller's data bytes read and not yet taken.
  std::vector<std::uint8_t>& input() { return input_; }

  bool gone() const { return gone_; }
  bool telnet() const { return telnet_on_; }
  // "telnet", "raw-socket", "pipe" or "terminal" ("none" before Open), for
  // the log.
  std::string_view kind() const { return kind_; }

 private:
  bool Fatal(int error) const;

  LineDescriptors fds_;
  bool in_socket_ = false, out_socket_ = false;
  bool entered_ = false, gone_ = false, telnet_on_ = false;
  std::string_view kind_ = "none";  // until Open has looked
  std::optional<termios> saved_modes_;
  platform::SignalGuard signals_;
  std::optional<platform::CrashRestore> crash_restore_;
  TelnetInput telnet_;
  std::vector<std::uint8_t> input_;
  std::string replies_;
  std::vector<int> made_nonblocking_;  // descriptors given back blocking at Leave
};

}  // namespace intro
