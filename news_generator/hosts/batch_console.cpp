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

namespace tidings {

void BatchInputDecoder::Emit(std::uint8_t byte, std::vector<Key>& keys) {
  // Byte 0 would read as the first half of an extended key.
  if (byte == 0) return;
  keys.push_back(Key::Byte(byte));
  ++line_length_;
}

void BatchInputDecoder::Warn(const std::string& text) {
  warnings_.push_back("tidings: input line " + std::to_string(line_number_) + ": " + text);
}

void BatchInputDecoder::FlushPending(std::vector<Key>& keys) {
  if (pending_.empty()) return;
  const DecodedLine line = DecodeInputLine(pending_);
  pending_.clear();
  if (line_number_ <= kNewsLines)
    for (const std::string& warning : line.warnings) Warn(warning);
  for (char c : line.cp437) Emit(static_cast<std::uint8_t>(c), keys);
}

void BatchInputDecoder::EndLine() {
  if (line_number_ <= kNewsLines) {
    const std::string too_long = LineLengthWarning(line_length_, kNewsLineWidth);
    if (!too_long.empty()) Warn(too_long);
  } else if (line_number_ == kNewsLines + 1 && line_length_ > 0) {
    Warn("not used: the news has nine lines, and the lines from here on are ignored");
  }
  line_length_ = 0;
  ++line_number_;
}

void BatchInputDecoder::Feed(std::string_view bytes, std::vector<Key>& keys) {
  for (char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte == '\r' || byte == '\n') {
      const bool second_half_of_crlf = byte == '\n' && after_cr_;
      after_cr_ = byte == '\r';
      if (second_half_of_crlf) continue;
      FlushPending(keys);
      EndLine();
      keys.push_back(Key::Byte(13));
      continue;
    }
    after_cr_ = false;
    if (byte < 0x80 && pending_.empty()) {
      Emit(byte, keys);
    } else {
      pending_ += c;
    }
  }
}

void BatchInputDecoder::Finish(std::vector<Key>& keys) {
  FlushPending(keys);
  if (line_length_ > 0) EndLine();
}

std::vector<std::string> BatchInputDecoder::TakeWarnings() { return std::exchange(warnings_, {}); }

namespace {

volatile std::sig_atomic_t g_batch_break = 0;
extern "C" void OnBatchBreak(int) { g_batch_break = 1; }

constexpr std::size_t kReadBlock = 4096;

}  // namespace

BatchConsoleHost::BatchConsoleHost(int in_fd, std::ostream& out, std::ostream& warnings)
    : in_fd_(in_fd), out_(out), warnings_(warnings) {
  g_batch_break = 0;
  signals_.Install(SIGINT, OnBatchBreak);
}

BatchConsoleHost::BatchConsoleHost() : BatchConsoleHost(STDIN_FILENO, std::cout, std::cerr) {}

BatchConsoleHost::~BatchConsoleHost() = default;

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
        keys_.insert(keys_.end(), decoded.begin(), decoded.end());
      } else if (errno != EINTR && errno != EAGAIN) {
        throw SessionEnd{2, std::string("tidings: reading the input failed (") + std::strerror(errno) +
                                "); nothing was written."};
      }
      for (const std::string& warning : decoder_.TakeWarnings()) warnings_ << warning << "\n";
      warnings_.flush();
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
  out_.flush();
}

}  // namespace tidings
