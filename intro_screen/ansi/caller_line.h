// The caller's line, as the board hands it to the door: standard input and
// output, or a telnet socket the door inherited.  Writes never wait (a
// line that does not take the bytes now takes them later, or the frame is
// skipped); input is read as it arrives, telnet commands taken out on a
// socket, at most kMostKeptInput bytes kept, and never echoed: a terminal
// on standard input is put in raw mode, unechoed, for the door's time and
// given back as it was.  A line that has hung up (end of input, a broken
// pipe, a reset connection) is `gone`; writes to it are dropped, and
// SIGPIPE is ignored while the door runs, so a hang-up is no crash.
#pragma once

#include <termios.h>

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

struct LineDescriptors {
  int in_fd = 0, out_fd = 1;
  bool telnet = false;  // a raw telnet socket: commands in the input, FFh doubled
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
  // For the door's time: SIGPIPE ignored, a terminal on input raw and
  // unechoed, the caller's screen given back (`restore_bytes`) and the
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

  // Reads what has arrived, without waiting.
  void ReadAvailable();
  // Waits up to `timeout_ms` for input, then reads it.
  void ReadWithin(int timeout_ms);
  // Reads what has arrived and drops its data bytes (telnet commands in it
  // are still taken in).
  void DiscardAvailable() {
    ReadAvailable();
    input_.clear();
  }
  // The caller's data bytes read and not yet taken.
  std::vector<std::uint8_t>& input() { return input_; }

  bool gone() const { return gone_; }
  bool telnet() const { return fds_.telnet; }

 private:
  bool Fatal(int error) const;

  LineDescriptors fds_;
  bool in_socket_ = false, out_socket_ = false;
  bool entered_ = false, gone_ = false;
  std::optional<termios> saved_modes_;
  platform::SignalGuard signals_;
  std::optional<platform::CrashRestore> crash_restore_;
  TelnetInput telnet_;
  std::vector<std::uint8_t> input_;
};

}  // namespace intro
