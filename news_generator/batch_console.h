// The batch host of the console, used when standard input is not a
// terminal: the bytes of the input are the keys, nothing is drawn, and the
// final screen is printed as plain UTF-8 text.
//
//   printf 'Headline\n...\n' | tidings
//
// Line ends: LF, CR or CR LF are one Enter (13), also when CR and LF come
// in different reads.  With a UTF-8 locale (setlocale(LC_ALL, "") in main)
// the input is decoded from UTF-8 to code page 437 and characters without a
// code page 437 form are dropped; otherwise every byte is a key as it is.
// When the input ends while keys are still read, the run ends with exit
// code 2.  SIGINT counts as Ctrl-Break.  Only one BatchConsoleHost may exist
// at a time (it owns the SIGINT handler while it lives).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <optional>
#include <string_view>
#include <vector>

#include "console.h"
#include "cp437.h"
#include "signal_guard.h"

namespace tidings {

// Turns input bytes into keys; the state carries across calls, so a CR LF
// or a UTF-8 sequence may be split between two reads.
class BatchInputDecoder {
 public:
  explicit BatchInputDecoder(bool utf8) : utf8_(utf8) {}
  // Appends the keys that `bytes` completes to `keys`.
  void Feed(std::string_view bytes, std::vector<Key>& keys);

 private:
  void Emit(std::uint8_t byte, std::vector<Key>& keys);

  bool utf8_;
  bool after_cr_ = false;
  Utf8Decoder decoder_;
};

class BatchConsoleHost : public ConsoleHost {
 public:
  // Keys from `in_fd` (not closed here), the final screen to `out`.
  // `utf8`: decode the input as UTF-8; by default as the locale says.
  explicit BatchConsoleHost(int in_fd, std::ostream& out, std::optional<bool> utf8 = std::nullopt);
  // Keys from standard input, the final screen to std::cout.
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
  BatchInputDecoder decoder_;
  std::deque<Key> keys_;
  bool at_end_ = false;
  platform::SignalGuard signals_;  // SIGINT while the host lives
};

}  // namespace tidings
