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

bool IsSocket(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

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
  return true;
}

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
}

void CallerLine::Leave() {
  if (!entered_) return;
  entered_ = false;
  crash_restore_.reset();
  if (saved_modes_) tcsetattr(fds_.in_fd, TCSAFLUSH, &*saved_modes_);
  saved_modes_.reset();
  signals_.Restore();
}

bool CallerLine::Fatal(int error) const { return error != EAGAIN && error != EWOULDBLOCK && error != EINTR; }

std::size_t CallerLine::WriteSome(std::string_view bytes) {
  std::size_t taken = 0;
  while (taken < bytes.size() && !gone_) {
    ssize_t written = 0;
    const std::size_t left = bytes.size() - taken;
    if (out_socket_) {
      written = send(fds_.out_fd, bytes.data() + taken, left, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
      pollfd out{fds_.out_fd, POLLOUT, 0};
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

bool CallerLine::WaitWritable(int timeout_ms) {
  if (gone_) return false;
  pollfd out{fds_.out_fd, POLLOUT, 0};
  const int ready = poll(&out, 1, timeout_ms);
  if (ready == 1 && (out.revents & (POLLERR | POLLHUP)) != 0) gone_ = true;
  return ready == 1 && !gone_;
}

std::size_t CallerLine::Queued() const {
  int queued = 0;
  // SIOCOUTQ on a socket and TIOCOUTQ on a terminal are the same request.
  if (ioctl(fds_.out_fd, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<std::size_t>(queued);
}

void CallerLine::ReadAvailable() {
  std::array<std::uint8_t, 512> buffer;
  while (!gone_) {
    ssize_t got = 0;
    if (in_socket_) {
      got = recv(fds_.in_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    } else {
      pollfd in{fds_.in_fd, POLLIN, 0};
      if (poll(&in, 1, 0) != 1) return;
      got = read(fds_.in_fd, buffer.data(), buffer.size());
    }
    if (got > 0) {
      const std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(got));
      if (fds_.telnet) {
        telnet_.Feed(bytes, input_, kMostKeptInput);
      } else {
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

void CallerLine::ReadWithin(int timeout_ms) {
  if (gone_) return;
  pollfd in{fds_.in_fd, POLLIN, 0};
  poll(&in, 1, timeout_ms);
  ReadAvailable();
}

}  // namespace intro
