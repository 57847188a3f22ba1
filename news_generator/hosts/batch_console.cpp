// The batch host of the console: keys from a pipe or file, no screen.
//
// The input is read in blocks as it comes (poll, then read), so a pipe fed
// slowly by another program works as well as a file.  Decoding is the pure
// BatchInputDecoder; this file adds the descriptor, the end of input and
// the SIGINT handler (which only records a flag).
#include "hosts/batch_console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/news_data.h"
#include "base/typed_text.h"
#include "platform/terminal_text.h"

namespace tidings {

// Feeds console keys from a byte stream and gathers warnings about what did not fit. ReadKey polls
// and reads one block only when its key queue is empty, passes it through Feed and hands out the
// front key; at the end of input it calls Finish once and serves the remaining keys before
// throwing SessionEnd. Inside the decoder, bytes collect in cp437_, Emit turns them into keys, and
// EndLine settles the line's length and number. Once the final screen is out, the rest of the
// input is decoded solely for its warnings.
void BatchInputDecoder::Emit(std::string_view cp437, std::vector<Key>& keys) {
  for (char c : cp437) {
    // Byte 0 would read as the first half of an extended key.
    if (c == 0) continue;
    // line_length_ grows across Feed calls, so a line split over several reads is still measured
    // whole.
    keys.push_back(Key::Byte(static_cast<std::uint8_t>(c)));
    ++line_length_;
  }
}

void BatchInputDecoder::Warn(int line, const std::string& text) {
  warnings_.push_back("tidings: input line " + std::to_string(line) + ": " + text);
}

// The decoder's warnings of replaced characters, for the nine lines: the
// first few told, the rest counted.
void BatchInputDecoder::TakeCharacterWarnings() {
  // Warnings from later lines are dropped by the clear below. The counter keeps rising past the
  // limit: with 8 warnings, five are told and SummariseCharacterWarnings reports 8 - 5 = 3.
  if (line_number_ <= kNewsLines) {
    for (const std::string& warning : line_warnings_) {
      if (++character_warnings_ <= kCharacterWarnings) {
        Warn(line_number_, warning);
        continue;
      }
      if (first_untold_line_ == 0) first_untold_line_ = line_number_;
      last_untold_line_ = line_number_;
    }
  }
  line_warnings_.clear();
}

void BatchInputDecoder::SummariseCharacterWarnings() {
  const int untold = character_warnings_ - kCharacterWarnings;
  if (untold <= 0) return;
  const std::string lines =
      first_untold_line_ == last_untold_line_
          ? "line " + std::to_string(first_untold_line_)
          : "lines " + std::to_string(first_untold_line_) + "-" + std::to_string(last_untold_line_);
  warnings_.push_back("tidings: input " + lines + ": " + std::to_string(untold) +
                      " more characters not in code page 437, written as stand-ins or \"?\"");
  // Back to the limit, so that the call from Finish does not repeat what the end of line nine
  // already summarised.
  character_warnings_ = kCharacterWarnings;
}

// The order matters: End releases bytes still held back, Emit adds them to line_length_, and the
// warnings are taken while line_number_ still names this line. Only then are the length checked
// and the counters moved on.
void BatchInputDecoder::EndLine(std::vector<Key>& keys) {
  line_.End(cp437_, line_warnings_);
  Emit(cp437_, keys);
  cp437_.clear();
  TakeCharacterWarnings();
  if (line_number_ <= kNewsLines) {
    const std::string too_long = LineLengthWarning(line_length_, kNewsLineWidth);
    if (!too_long.empty()) Warn(line_number_, too_long);
    if (line_number_ == kNewsLines) SummariseCharacterWarnings();
  } else if (line_length_ > 0) {
    if (lines_past_nine_++ == 0) first_line_past_nine_ = line_number_;
  }
  line_length_ = 0;
  ++line_number_;
}

void BatchInputDecoder::Feed(std::string_view bytes, std::vector<Key>& keys) {
  for (char c : bytes) {
    if (c == '\r' || c == '\n') {
      const bool second_half_of_crlf = c == '\n' && after_cr_;
      // Set before the skip, so a CR excuses just one LF: CR LF LF gives two Enters.
      after_cr_ = c == '\r';
      if (second_half_of_crlf) continue;
      // The line's remaining keys must be queued ahead of its Enter.
      EndLine(keys);
      keys.push_back(Key::Byte(13));
      continue;
    }
    after_cr_ = false;
    line_.Feed(c, cp437_, line_warnings_);
  }
  Emit(cp437_, keys);
  cp437_.clear();
  TakeCharacterWarnings();
}

void BatchInputDecoder::Finish(std::vector<Key>& keys) {
  line_.End(cp437_, line_warnings_);
  // False when the input ended with a line end, so no empty extra line is counted. An unfinished
  // last line is closed for its warnings but gets no Enter key.
  const bool rest = !cp437_.empty() || line_length_ > 0;
  Emit(cp437_, keys);
  cp437_.clear();
  TakeCharacterWarnings();
  if (rest) EndLine(keys);
  SummariseCharacterWarnings();
  SummariseLinesPastTheNinth();
}

void BatchInputDecoder::SummariseLinesPastTheNinth() {
  if (lines_past_nine_ == 0) return;
  Warn(first_line_past_nine_, "not used: the news has nine lines, and the lines from here on are ignored (" +
                                  std::to_string(lines_past_nine_) + " with text)");
  lines_past_nine_ = 0;
}

std::vector<std::string> BatchInputDecoder::TakeWarnings() { return std::exchange(warnings_, {}); }

namespace {

volatile std::sig_atomic_t g_batch_break = 0;
extern "C" void OnBatchBreak(int) { g_batch_break = 1; }

constexpr std::size_t kReadBlock = 4096;

}  // namespace

BatchConsoleHost::BatchConsoleHost(int in_fd, std::ostream& out, std::ostream& warnings,
                                   platform::TextEncoding warnings_encoding)
    : in_fd_(in_fd), out_(out), warnings_(warnings), warnings_encoding_(warnings_encoding) {
  // Cleared before the handler goes in: a break left from an earlier host is forgotten, while one
  // that arrives right after Install is kept.
  g_batch_break = 0;
  signals_.Install(SIGINT, OnBatchBreak);
}

BatchConsoleHost::BatchConsoleHost()
    : BatchConsoleHost(
          STDIN_FILENO, std::cout, std::cerr,
          isatty(STDERR_FILENO) ? platform::LocaleTextEncoding() : platform::TextEncoding::kUtf8) {}

BatchConsoleHost::~BatchConsoleHost() = default;

// Returns nothing on a time-out, on an interrupted call, and when the bytes read complete no key
// yet, so an empty result does not mean the end of input.
std::optional<Key> BatchConsoleHost::ReadKey(std::chrono::milliseconds timeout) {
  if (keys_.empty() && !at_end_) {
    pollfd pfd{in_fd_, POLLIN, 0};
    const int ready = poll(&pfd, 1, static_cast<int>(timeout.count()));
    if (ready > 0) {
      char buffer[kReadBlock];
      const ssize_t n = read(in_fd_, buffer, sizeof buffer);
      if (n > 0) {
        std::vector<Key> decoded;
        decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), decoded);
        keys_.insert(keys_.end(), decoded.begin(), decoded.end());
      } else if (n == 0) {
        at_end_ = true;
        std::vector<Key> decoded;
        decoder_.Finish(decoded);
        // These keys are still served; the SessionEnd below is thrown only once the queue is
        // empty.
        keys_.insert(keys_.end(), decoded.begin(), decoded.end());
      } else if (errno != EINTR && errno != EAGAIN) {
        throw SessionEnd{2, std::string("tidings: reading the input failed (") + std::strerror(errno) +
                                "); nothing was written."};
      }
      PrintWarnings();
    } else if (ready < 0 && errno != EINTR) {
      throw SessionEnd{2, std::string("tidings: reading the input failed (") + std::strerror(errno) +
                              "); nothing was written."};
    }
  }
  if (!keys_.empty()) {
    Key key = keys_.front();
    keys_.pop_front();
    return key;
  }
  if (at_end_)
    throw SessionEnd{2,
                     "tidings: the input ended before all nine lines were entered; "
                     "nothing was written."};
  return std::nullopt;
}

bool BatchConsoleHost::BreakRequested() { return g_batch_break != 0; }

void BatchConsoleHost::KeepFinalScreen(const Screen& screen) {
  out_ << ScreenText(screen, /*trim=*/true);
  // Flushed first, since reading on may wait for a slow writer.
  out_.flush();
  if (decoder_.NineLinesEnded()) ReadInputPastNine();
}

void BatchConsoleHost::PrintWarnings() {
  for (const std::string& warning : decoder_.TakeWarnings())
    warnings_ << platform::EscapeControlBytes(warning, warnings_encoding_) << "\n";
  warnings_.flush();
}

void BatchConsoleHost::ReadInputPastNine() {
  if (at_end_) return;  // told already, when the input ended
  std::size_t taken = 0;
  std::vector<Key> ignored;
  while (taken < kMostInputPastNine) {
    pollfd pfd{in_fd_, POLLIN, 0};
    // The wait starts afresh for each block. A time-out, the end of input or a read error just
    // ends the loop; unlike in ReadKey, nothing is thrown, as the screen is already printed.
    const int ready = poll(&pfd, 1, static_cast<int>(kInputPastNineWait.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[kReadBlock];
    const ssize_t n = read(in_fd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    taken += static_cast<std::size_t>(n);
    decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), ignored);
    // The keys are thrown away block by block, so memory does not grow with the input.
    ignored.clear();
  }
  // Also set when the loop stopped early: a second call then returns at once, and Finish reports
  // the lines counted so far.
  at_end_ = true;
  decoder_.Finish(ignored);
  PrintWarnings();
}

}  // namespace tidings
