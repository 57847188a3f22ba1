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
// warnings stream naming the input line (a few, then one line for the
// rest), as do lines longer than a field; a warning's control characters
// are written out.  The input is read in blocks of 4 KiB and decoded as it
// comes, so a line of any length costs no more memory than a short one.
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
#include "base/news_data.h"
#include "base/typed_text.h"
#include "platform/signal_guard.h"
#include "platform/terminal_text.h"
#include "screen/console.h"

namespace tidings {

// Turns input bytes into keys; the state carries across calls, so a CR LF
// or a UTF-8 sequence may be split between two reads.  Each line is decoded
// by InputLineDecoder (typed_text.h) as it comes: UTF-8 when the line is
// UTF-8, else code page 437 bytes; ASCII comes out at once, and a line's
// keys from its first other byte on wait until its encoding shows (at most
// its first 4 KiB from there).  Nothing holds a whole line, however long.
// Warnings ("tidings: input line 3: ...") for replaced characters, for
// lines longer than a field and for lines past the ninth are collected for
// the host to print; of the replaced characters the first
// kCharacterWarnings are told one by one, the rest in one line once the
// ninth line (or the input) has ended.  The lines past the ninth that carry
// anything are counted, and told in one warning, naming the first of them,
// when the input ends (Finish).
class BatchInputDecoder {
 public:
  static constexpr int kCharacterWarnings = 5;

  BatchInputDecoder() = default;
  // Appends the keys that `bytes` completes to `keys`.
  void Feed(std::string_view bytes, std::vector<Key>& keys);
  // The end of the input: the keys of a last line without a line end.
  void Finish(std::vector<Key>& keys);
  // The warnings since the last call.
  std::vector<std::string> TakeWarnings();
  // Whether the nine lines have ended (all later input is past them).
  bool NineLinesEnded() const { return line_number_ > kNewsLines; }

 private:
  void Emit(std::string_view cp437, std::vector<Key>& keys);
  void TakeCharacterWarnings();
  void EndLine(std::vector<Key>& keys);
  void SummariseCharacterWarnings();
  void SummariseLinesPastTheNinth();
  void Warn(int line, const std::string& text);

  bool after_cr_ = false;
  InputLineDecoder line_;
  std::string cp437_;                       // bytes decoded, not yet keys
  std::vector<std::string> line_warnings_;  // from the decoder, not yet told
  std::size_t line_length_ = 0;             // keys of the current line so far
  int line_number_ = 1;
  int character_warnings_ = 0;  // told or counted
  int first_untold_line_ = 0;   // lines of the warnings not told one by one
  int last_untold_line_ = 0;
  int first_line_past_nine_ = 0;  // the first past the ninth with anything on it
  int lines_past_nine_ = 0;       // how many have anything on them
  std::vector<std::string> warnings_;
};

class BatchConsoleHost : public ConsoleHost {
 public:
  // Keys from `in_fd` (not closed here), the final screen to `out`, the
  // input's warnings to `warnings`, their control characters written out
  // for a reader of `warnings_encoding`.
  BatchConsoleHost(int in_fd, std::ostream& out, std::ostream& warnings,
                   platform::TextEncoding warnings_encoding = platform::TextEncoding::kUtf8);
  // Keys from standard input, the final screen to std::cout, warnings to
  // std::cerr: for a terminal in the locale's encoding, else (cron's mail,
  // a log) as the UTF-8 they are.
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
  // Prints the screen's rows as text, trailing blanks and empty bottom rows
  // dropped.  When the nine lines have ended, the input is then read on to
  // its end, to count the lines past the ninth in their warning, whenever
  // they come: at most kMostInputPastNine bytes, and no longer than until
  // kInputPastNineWait passes without a byte (a writer that keeps the pipe
  // open holds nothing up for long).
  void KeepFinalScreen(const Screen& screen) override;

  static constexpr std::size_t kMostInputPastNine = 1 << 20;
  static constexpr std::chrono::milliseconds kInputPastNineWait{1000};

 private:
  int in_fd_;
  std::ostream& out_;
  std::ostream& warnings_;
  platform::TextEncoding warnings_encoding_;
  BatchInputDecoder decoder_;
  std::deque<Key> keys_;
  bool at_end_ = false;
  platform::SignalGuard signals_;  // SIGINT while the host lives

  void ReadInputPastNine();
  void PrintWarnings();
};

}  // namespace tidings
