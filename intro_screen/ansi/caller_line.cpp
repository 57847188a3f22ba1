// The caller's line.
#include "ansi/caller_line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/terminal_modes.h"

namespace intro {
namespace {

// A write to a line that does not block gets at most this much at once, so
// that a pipe or terminal with some room takes it without waiting.
constexpr std::size_t kMostPerWrite = 512;

// A descriptor that fstat refuses counts as no socket, so it is then driven through poll, read and
// write rather than recv and send.
bool IsSocket(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

// Why the socket `fd` cannot carry a caller's call; empty when it can: a
// connected stream socket.
std::string SocketProblem(int fd) {
  const std::string name = "descriptor " + std::to_string(fd);
  int type = 0, listening = 0;
  socklen_t size = sizeof type;
  // The type is asked first, so a datagram socket gets this message whatever else is true of it;
  // only a stream socket reaches the tests below.
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) {
    return name + " is a socket without a stream (a datagram socket?), not a caller's connection";
  }
  size = sizeof listening;
  if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0) {
    return name + " is a listening socket, not a caller's connection (for inetd or systemd, use Accept=yes)";
  }
  sockaddr_storage peer{};
  socklen_t peer_size = sizeof peer;
  // Only ENOTCONN refuses the socket; a getpeername that fails for another reason lets it pass.
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 && errno == ENOTCONN) {
    return name + " is a socket that is not connected to a caller";
  }
  return {};
}

// Splits a span into whole seconds and the rest: 1'500'000'000 ns becomes {1, 500'000'000}. A
// negative span becomes zero, since ppoll rejects a negative timeout.
timespec ToTimespec(std::chrono::nanoseconds span) {
  const auto ns = std::max<std::int64_t>(0, span.count());
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

// Looks without changing the descriptors: modes and flags stay as they are until Enter. The tests
// run from general to special, so `problem` names the first cause found.
bool CallerLine::Open(const LineDescriptors& fds, std::string& problem) {
  fds_ = fds;
  for (const int fd : {fds.in_fd, fds.out_fd}) {
    if (fd < 0 || fcntl(fd, F_GETFD) < 0) {
      problem = "descriptor " + std::to_string(fd) + " of the caller's line is not open";
      return false;
    }
  }
  in_socket_ = IsSocket(fds.in_fd);
  out_socket_ = IsSocket(fds.out_fd);
  if (fds.telnet && !(in_socket_ && out_socket_)) {
    problem = "descriptor " + std::to_string(fds.in_fd) + " is not a socket (the drop file says telnet)";
    return false;
  }
  for (const int fd : {fds.in_fd, fds.out_fd}) {
    if (!IsSocket(fd)) continue;
    problem = SocketProblem(fd);
    if (!problem.empty()) return false;
  }
  // kRaw wins even over the drop file's telnet flag, and kTelnet makes even a pipe or terminal
  // speak telnet. Under kGuess the input side decides: a pipe in with a socket out is not telnet.
  telnet_on_ = fds.kind == LineKind::kTelnet || (fds.kind == LineKind::kGuess && (fds.telnet || in_socket_));
  kind_ = telnet_on_ ? "telnet" : in_socket_ ? "raw-socket" : isatty(fds.in_fd) == 1 ? "terminal" : "pipe";
  // The opening negotiation is only queued in replies_; it leaves when the owner of this line next
  // sends the replies.
  if (telnet_on_) telnet_.Start(replies_);
  return true;
}

// A second call without a Leave between does nothing; otherwise the modes saved would be the raw
// ones, and the board's would be lost.
void CallerLine::Enter(std::string_view restore_bytes) {
  if (entered_) return;
  entered_ = true;
  signals_.Install(SIGPIPE, SIG_IGN);
  termios modes{};
  if (isatty(fds_.in_fd) == 1 && tcgetattr(fds_.in_fd, &modes) == 0) {
    saved_modes_ = modes;
    // The line's framing is the board's; a line that refuses raw mode is
    // put back as the board left it (keys then come line by line) rather
    // than left half changed.
    const termios raw = platform::RawKeyModes(modes, platform::LineFraming::kKeep);
    if (!platform::SetTerminalModes(fds_.in_fd, raw, TCSAFLUSH)) tcsetattr(fds_.in_fd, TCSANOW, &modes);
  }
  crash_restore_.emplace(signals_, fds_.out_fd, saved_modes_.value_or(modes), restore_bytes);
  // Never a blocking write: a terminal's or pipe's room told by poll may be
  // less than a write brings.
  for (const int fd : {fds_.in_fd, fds_.out_fd}) {
    const int flags = fcntl(fd, F_GETFL);
    // Only a descriptor whose flag is changed here is noted, so one the board had already made
    // non-blocking stays so after Leave. Input and output that share one open file share the flag
    // too: the second pass finds it set, and it is noted once.
    if (flags >= 0 && (flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
      made_nonblocking_.push_back(fd);
    }
  }
}

// Runs from the destructor as well, so a line left early is not given back twice.
void CallerLine::Leave() {
  if (!entered_) return;
  entered_ = false;
  crash_restore_.reset();
  for (const int fd : made_nonblocking_) {
    // The flags are read afresh, so that only O_NONBLOCK is cleared and other flags changed
    // meanwhile survive.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  made_nonblocking_.clear();
  // TCSAFLUSH lets the output already written drain and throws away unread input, so late
  // keystrokes do not reach the board.
  if (saved_modes_) tcsetattr(fds_.in_fd, TCSAFLUSH, &*saved_modes_);
  saved_modes_.reset();
  signals_.Restore();
}

// The errors let through mean "not now" or "a signal came"; anything else makes the line gone.
// Reads and writes share this test.
bool CallerLine::Fatal(int error) const { return error != EAGAIN && error != EWOULDBLOCK && error != EINTR; }

// Loops until the bytes are out, the line is full or it is gone. On a pipe with room, 1200 bytes
// go as 512, 512 and 176. A gone line claims all the bytes, so a sender that waits for its buffer
// to empty finishes.
std::size_t CallerLine::WriteSome(std::string_view bytes) {
  std::size_t taken = 0;
  while (taken < bytes.size() && !gone_) {
    ssize_t written = 0;
    const std::size_t left = bytes.size() - taken;
    if (out_socket_) {
      // The flags make this one call non-blocking and free of SIGPIPE, whatever the descriptor's
      // own state.
      written = send(fds_.out_fd, bytes.data() + taken, left, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
      pollfd out{fds_.out_fd, POLLOUT, 0};
      // No room and an interrupted poll both end the loop; the caller keeps the remainder and
      // offers it again.
      if (poll(&out, 1, 0) != 1) break;
      if ((out.revents & (POLLERR | POLLHUP)) != 0) {
        gone_ = true;
        break;
      }
      written = write(fds_.out_fd, bytes.data() + taken, std::min(left, kMostPerWrite));
    }
    if (written > 0) {
      taken += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && !Fatal(errno)) {
      break;
    } else {
      gone_ = true;
    }
  }
  return gone_ ? bytes.size() : taken;
}

// A poll cut short by a signal also returns false, before the time is up, which lets a signal
// shorten the wait at the door's end.
bool CallerLine::WaitWritable(int timeout_ms) {
  if (gone_) return false;
  pollfd out{fds_.out_fd, POLLOUT, 0};
  const int ready = poll(&out, 1, timeout_ms);
  if (ready == 1 && (out.revents & (POLLERR | POLLHUP)) != 0) gone_ = true;
  return ready == 1 && !gone_;
}

// Since failure reads as 0, a line that cannot tell its queue never holds a frame back on this
// account.
std::size_t CallerLine::Queued() const {
  int queued = 0;
  // SIOCOUTQ on a socket and TIOCOUTQ on a terminal are the same request.
  if (ioctl(fds_.out_fd, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<std::size_t>(queued);
}

// The limit is tested before each read: four full buffers of 4096 reach it, and what is left waits
// for the next pass.
void CallerLine::ReadAvailable() {
  std::array<std::uint8_t, 4096> buffer;
  for (std::size_t read_so_far = 0; !gone_ && read_so_far < kMostReadPerPass;) {
    ssize_t got = 0;
    if (in_socket_) {
      got = recv(fds_.in_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    } else {
      pollfd in{fds_.in_fd, POLLIN, 0};
      if (poll(&in, 1, 0) != 1) return;
      got = read(fds_.in_fd, buffer.data(), buffer.size());
    }
    if (got > 0) {
      read_so_far += static_cast<std::size_t>(got);
      const std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(got));
      if (telnet_on_) {
        telnet_.Feed(bytes, input_, kMostKeptInput, replies_);
      } else {
        // With 60 bytes kept and 10 arriving, 4 are added and 6 dropped. The inner min keeps the
        // unsigned subtraction from wrapping if input_ is ever over the limit.
        const std::size_t room = kMostKeptInput - std::min(kMostKeptInput, input_.size());
        input_.insert(input_.end(), bytes.begin(),
                      bytes.begin() + static_cast<long>(std::min(room, bytes.size())));
      }
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else if (got < 0 && !Fatal(errno)) {
      return;
    } else {
      gone_ = true;  // end of input, or the connection broke
    }
  }
}

// Returns at once with no events when the line is gone, so a caller that loops on this must test
// gone() itself.
LineEvents CallerLine::Wait(bool for_room, std::optional<std::chrono::nanoseconds> timeout,
                            const sigset_t* mask) {
  LineEvents events;
  if (gone_) return events;
  std::array<pollfd, 2> fds{pollfd{fds_.in_fd, POLLIN, 0}, pollfd{fds_.out_fd, POLLOUT, 0}};
  const nfds_t count = for_room ? 2 : 1;
  const timespec limit = ToTimespec(timeout.value_or(std::chrono::nanoseconds(0)));
  // ppoll sets the mask and starts waiting as one step: a signal blocked until now breaks this
  // wait instead of slipping in just before it.
  const int ready = ppoll(fds.data(), count, timeout ? &limit : nullptr, mask);
  if (ready < 0) {
    events.interrupted = true;
    return events;
  }
  // poll reports hang-ups and errors unasked, so any bit leads to a read, which finds the end of
  // input.
  if (fds[0].revents != 0) {
    events.input = true;
    ReadAvailable();  // end of input, an error or a hang-up make the line gone
  }
  // A broken output also counts as room, so the waiter wakes and sees that the line is gone.
  if (for_room && fds[1].revents != 0) {
    events.room = true;
    if ((fds[1].revents & (POLLERR | POLLHUP)) != 0) gone_ = true;
  }
  return events;
}

// The poll's result does not matter: after a timeout or a signal, ReadAvailable finds nothing and
// returns without waiting.
void CallerLine::ReadWithin(int timeout_ms) {
  if (gone_) return;
  pollfd in{fds_.in_fd, POLLIN, 0};
  poll(&in, 1, timeout_ms);
  ReadAvailable();
}

}  // namespace intro
