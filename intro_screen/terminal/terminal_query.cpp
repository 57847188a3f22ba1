// The terminal's answers about pixels, and reading them without leaving any
// in the input.
#include "terminal/terminal_query.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace intro {
namespace {

constexpr unsigned char kEsc = 0x1b;
// No reply to our batch is longer; a longer run is something else.
constexpr std::size_t kMaxCsiReply = 96;
constexpr std::size_t kMaxApcReply = 512;

// CSI [?] params final.  Replies: DA1 (CSI ? a ; b ... c) and the window
// reports CSI 4 ; height ; width t and CSI 6 ; height ; width t.
ReplyScan ScanCsi(std::span<const unsigned char> input, std::size_t& length, PixelCaps& caps) {
  // Starts past the ESC and '[' that ScanReply has already matched.
  std::size_t i = 2;
  bool private_marker = i < input.size() && input[i] == '?';
  if (private_marker) ++i;
  // One zero stands ready, so an omitted number reads as 0 and the list is never empty: "6;16;8"
  // gives {6, 16, 8}, ";5" gives {0, 5}.
  std::vector<int> params(1, 0);
  for (; i < input.size(); ++i) {
    unsigned char c = input[i];
    if (c >= '0' && c <= '9') {
      params.back() = std::min(params.back() * 10 + (c - '0'), kMostReplyNumber);
    } else if (c == ';') {
      params.push_back(0);
    } else {
      break;
    }
    // Without this limit an endless run of digits would stay kIncomplete, and StripReplies would
    // hold back everything behind it.
    if (i > kMaxCsiReply) return ReplyScan::kNotAReply;
  }
  if (i >= input.size()) return ReplyScan::kIncomplete;
  const unsigned char final_byte = input[i];
  // Set even when the sequence turns out below to be no reply; callers use it only on kReply.
  length = i + 1;
  if (final_byte == 'c' && private_marker) {
    // CSI ? 62 ; 4 c gives {62, 4}: answered, with sixel. Only this reply sets `answered`, which
    // ends the reading loops.
    caps.answered = true;
    // The first parameter names the terminal's class; the rest are its
    // features, 4 being sixel graphics.
    caps.sixel = std::find(params.begin() + 1, params.end(), 4) != params.end();
    return ReplyScan::kReply;
  }
  // Height comes before width: CSI 6 ; 16 ; 8 t is a cell 8 wide and 16 tall.
  if (final_byte == 't' && !private_marker && params.size() == 3 && (params[0] == 4 || params[0] == 6)) {
    (params[0] == 4 ? caps.window_height : caps.cell_height) = params[1];
    (params[0] == 4 ? caps.window_width : caps.cell_width) = params[2];
    return ReplyScan::kReply;
  }
  // Key sequences end here too: the up arrow, ESC [ A, stops at 'A' and stays in the input.
  return ReplyScan::kNotAReply;
}

// APC ... ST.  A kitty graphics reply is "G" keys ";" message, the message
// "OK" when the query image was accepted.
ReplyScan ScanApc(std::span<const unsigned char> input, std::size_t& length, PixelCaps& caps) {
  // The terminator is two bytes, so an ESC at the very end leaves the reply incomplete until the
  // next byte is in.
  for (std::size_t i = 2; i + 1 < input.size(); ++i) {
    if (input[i] == kEsc && input[i + 1] == '\\') {
      length = i + 2;
      std::string body(input.begin() + 2, input.begin() + static_cast<std::ptrdiff_t>(i));
      std::size_t semicolon = body.find(';');
      if (!body.empty() && body[0] == 'G' && semicolon != std::string::npos &&
          body.compare(semicolon + 1, 2, "OK") == 0) {
        caps.kitty = true;
      }
      // A refusal, or an APC string that is not a graphics reply, is still taken out of the input;
      // it just leaves `kitty` unset.
      return ReplyScan::kReply;
    }
    if (i > kMaxApcReply) return ReplyScan::kNotAReply;
  }
  return ReplyScan::kIncomplete;
}

}  // namespace

bool InsideMultiplexer(std::string_view term, bool tmux_set, bool sty_set) {
  return tmux_set || sty_set || term.starts_with("tmux") || term.starts_with("screen");
}

ReplyScan ScanReply(std::span<const unsigned char> input, std::size_t& length, PixelCaps& caps) {
  if (input.empty() || input[0] != kEsc) return ReplyScan::kNotAReply;
  // A lone ESC may be the Escape key or the start of a reply; the caller has to settle which.
  if (input.size() < 2) return ReplyScan::kIncomplete;
  if (input[1] == '[') return ScanCsi(input, length, caps);
  if (input[1] == '_') return ScanApc(input, length, caps);
  return ReplyScan::kNotAReply;
}

// With "a", CSI ? 62 ; 4 c and "b" as input, "ab" remains and 2 is returned. Were the reply cut
// off before its 'c', "a" and the partial reply would remain and 1 be returned, the place to
// resume with `from`.
std::size_t StripReplies(std::vector<unsigned char>& input, PixelCaps& caps, std::size_t from) {
  // Compacts in place: `out` trails `i`, so each byte is looked at once.
  std::size_t out = std::min(from, input.size());
  std::size_t i = out;
  std::size_t settled = input.size();
  while (i < input.size()) {
    std::size_t length = 0;
    std::span<const unsigned char> rest(input.data() + i, input.size() - i);
    ReplyScan scan = ScanReply(rest, length, caps);
    if (scan == ReplyScan::kReply) {
      i += length;
    } else if (scan == ReplyScan::kIncomplete) {
      // The unfinished reply moves down behind the bytes kept so far, and its new start is what
      // the caller gets.
      settled = out;
      std::copy(input.begin() + static_cast<std::ptrdiff_t>(i), input.end(),
                input.begin() + static_cast<std::ptrdiff_t>(out));
      out += input.size() - i;
      break;
    } else {
      // Only one byte is passed over, so a reply directly after a stray ESC is still found.
      input[out++] = input[i++];
    }
  }
  input.resize(out);
  // `settled` may still be the size before compaction, hence the cap.
  return std::min(settled, input.size());
}

PixelCaps QueryTerminal(int fd, std::string_view batch, std::chrono::milliseconds limit,
                        std::vector<unsigned char>& other) {
  using std::chrono::steady_clock;
  // One deadline covers both sending and reading, so interrupted or partial steps do not start the
  // time afresh.
  const auto deadline = steady_clock::now() + limit;
  auto left_ms = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
    // Never negative, as poll would take that as waiting without limit.
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
  };
  PixelCaps caps;
  std::size_t sent = 0;
  while (sent < batch.size()) {
    ssize_t n = write(fd, batch.data() + sent, batch.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd out{fd, POLLOUT, 0};
      // Only a timeout gives up here; an interrupted poll goes back to write, which tries again.
      if (poll(&out, 1, left_ms()) == 0) return caps;
    } else {
      return caps;
    }
  }
  std::vector<unsigned char> buffer;
  while (!caps.answered) {
    pollfd in{fd, POLLIN, 0};
    int ready = poll(&in, 1, left_ms());
    if (ready < 0 && errno == EINTR) continue;
    // Timeout, poll failure or a hang-up with nothing to read: the caller sees `answered` still
    // false.
    if (ready <= 0 || (in.revents & POLLIN) == 0) break;
    unsigned char chunk[512];
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) break;
    buffer.insert(buffer.end(), chunk, chunk + got);
    // Everything before an unfinished reply is settled: replies dropped,
    // other bytes passed on.
    const std::size_t settled = StripReplies(buffer, caps);
    other.insert(other.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(settled));
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(settled));
  }
  // An unfinished reply goes along too, so that whoever reads the input next can join it to its
  // rest.
  other.insert(other.end(), buffer.begin(), buffer.end());
  return caps;
}

bool DropLateReplies(int fd, std::chrono::milliseconds limit, std::span<const unsigned char> unread) {
  using std::chrono::steady_clock;
  const auto deadline = steady_clock::now() + limit;
  PixelCaps caps;
  std::vector<unsigned char> buffer(unread.begin(), unread.end());
  // Only an unfinished reply is kept, for its rest to complete it.
  auto drop_settled = [&] {
    const std::size_t settled = StripReplies(buffer, caps);
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(settled));
  };
  // Done before any waiting: if `unread` already holds the whole DA1 reply, the loop is skipped.
  drop_settled();
  while (!caps.answered) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
    // The time is checked here on each round, so a steady stream of other input cannot keep the
    // loop going past the limit.
    if (left.count() <= 0) break;
    pollfd in{fd, POLLIN, 0};
    const int ready = poll(&in, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (in.revents & POLLIN) == 0) break;
    unsigned char chunk[512];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) break;
    buffer.insert(buffer.end(), chunk, chunk + got);
    drop_settled();
  }
  return caps.answered;
}

void LateReplies::Strip(std::vector<unsigned char>& input) {
  if (!outstanding_) return;
  // The scan resumes at the unfinished reply, so `settled_` must keep pointing at it; Consumed
  // shifts it when keys are taken off the front.
  settled_ = StripReplies(input, answers_, settled_);
  // After the DA1 reply later calls return at once, and input is no longer searched.
  outstanding_ = !answers_.answered;
}

void LateReplies::DropRest(int fd, std::span<const unsigned char> input) {
  if (!outstanding_) return;
  // Only the part from `settled_` on can begin a reply. The cap keeps subspan within `input` if
  // that is shorter.
  DropLateReplies(fd, kWaitAtEnd, input.subspan(std::min(settled_, input.size())));
  // Cleared even if the wait timed out, so a second call does not wait again.
  outstanding_ = false;
}

}  // namespace intro
