// A file descriptor owned, and the loop that writes all of a buffer.
//
// Both go through `FdCalls`, the two system calls they make: the system's
// own by default, or a layer's table of its system calls, so that a test
// that fails the Nth call of that layer reaches these too.
//
//     platform::UniqueFd file(open(path, O_RDONLY | O_CLOEXEC));
//     if (!file) ...;
//     if (!platform::WriteAll(file.get(), bytes)) ... errno says why
//     if (!file.Close()) ... the close reported a failed write
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace platform {

// The calls a descriptor's owner and the write loop make, with the POSIX
// contract: -1 and errno on failure.
class FdCalls {
 public:
  virtual ~FdCalls() = default;
  virtual ssize_t Write(int fd, const void* buffer, std::size_t size) = 0;
  virtual int Close(int fd) = 0;
};

// write(2) and close(2) themselves.
FdCalls& SystemFdCalls();

// Owns a descriptor (-1: none) and closes it when it goes.  Moves, never
// copies.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd, FdCalls& calls = SystemFdCalls()) : fd_(fd), calls_(&calls) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()), calls_(other.calls_) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Gives the descriptor up without closing it.
  int Release();
  // Closes the one held (its result unseen) and holds `fd` instead.
  void Reset(int fd = -1);
  // Closes now; false with errno set when the close failed, which on some
  // file systems is where a failed write shows.  True when none was held.
  bool Close();

 private:
  int fd_ = -1;
  FdCalls* calls_ = &SystemFdCalls();
};

// Writes all of `bytes` to `fd`: a short write is continued, EINTR tried
// again.  False with errno set when a write fails (EIO when one takes
// nothing, which would otherwise loop for ever); EAGAIN on a non-blocking
// descriptor is such a failure.
bool WriteAll(int fd, std::string_view bytes, FdCalls& calls = SystemFdCalls());
bool WriteAll(int fd, const void* bytes, std::size_t size, FdCalls& calls = SystemFdCalls());
// The same at `offset` of the file (pwrite(2)), the file offset unmoved.
bool WriteAllAt(int fd, const void* bytes, std::size_t size, off_t offset);

}  // namespace platform
