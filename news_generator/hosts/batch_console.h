// The batch host of the console, used when standard input is not a
// terminal: the bytes of the input are the keys, nothing is drawn, and the
// final screen is printed as plain UTF-8 text.
//
//   printf 'Headline\n...\n' | tidings
//
// Line ends: LF, CR or CR LF are one Enter (13), also when CR and LF come
// in different reads.  A line that is UTF-8 is decoded from UTF-8, whatever
// the locale; any other line is taken as code page 437 bytes.  Characters
// code page 437 lacks become stand-ins or "?", with a warning on the
// warnings stream naming the input line, as do lines longer than a field.
// When the input ends while keys are still read, the run ends with exit
// code 2.  SIGINT counts as Ctrl-Break.  Only one BatchConsoleHost may exist
// at a time (it owns the SIGINT handler while it lives).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp437.h"
#include "platform/signal_guard.h"
#include "screen/console.h"

namespace tidings {

// Turns input bytes into keys; the state carries across calls, so a CR LF
// or a UTF-8 sequence may be split between two reads.  Each line is decoded
// by the rule of DecodeInputLine (typed_text.h): UTF-8 when the whole line
// is UTF-8, else code page 437 bytes.  ASCII bytes are the same keys either
// way and come out at once; from a line's first other byte on, its keys
// wait for the line end.  Warnings ("tidings: input line 3: ...") for
// replaced characters, for lines longer than a field and for lines past
// the ninth are collected for the host to print.
class BatchInputDecoder {
 public:
  BatchInputDecoder() = default;
  // Appends the keys that `bytes` completes to `keys`.
  void Feed(std::string_view bytes, std::vector<Key>& keys);
  // The end of the input: the keys of a last line without a line end.
  void Finish(std::vector<Key>& keys);
  // The warnings since the last call.
  std::vector<std::string> TakeWarnings();

 private:
  void Emit(std::uint8_t byte, std::vector<Key>& keys);
  void FlushPending(std::vector<Key>& keys);
  void EndLine();
  void Warn(const std::string& text);

  bool after_cr_ = false;
  std::string pending_;          // the line's bytes from its first non-ASCII byte on
  std::size_t line_length_ = 0;  // keys of the current line so far
  int line_number_ = 1;
  std::vector<std::string> warnings_;
};

class BatchConsoleHost : public ConsoleHost {
 public:
  // Keys from `in_fd` (not closed here), the final screen to `out`, the
  // input's warnings to `warnings`.
  BatchConsoleHost(int in_fd, std::ostream& out, std::ostream& warnings);
  // Keys from standard input, the final screen to std::cout, warnings to std::cerr.
  BatchConsoleHost();
  ~BatchConsoleHost() override;

  BatchConsoleHost(const BatchConsoleHost&) = delete;
  BatchConsoleHost& operator=(const BatchConsoleHost&) = delete;

  void Show(const Screen&) override {}
  // Waits at most `timeout` for input.  Throws SessionEnd{2, message} when
  // the input has ended (or cannot be read) and no key is left.
  std::optional<Key> ReadKey(std::chrono::milliseconds timeout) override;
  // True once SIGINT has arrived.
  bool BreakRequested() override;
  void Beep() override {}
  // Prints the screen's rows as text, trailing blanks and empty bottom rows dropped.
  void KeepFinalScreen(const Screen& screen) override;

 private:
  int in_fd_;
  std::ostream& out_;
  std::ostream& warnings_;
  BatchInputDecoder decoder_;
  std::deque<Key> keys_;
  bool at_end_ = false;
  platform::SignalGuard signals_;  // SIGINT while the host lives
};

}  // namespace tidings
