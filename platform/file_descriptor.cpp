// A file descriptor owned, and the loop that writes all of a buffer.
#include "platform/file_descriptor.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {
namespace {

// Closes owned descriptors and carries buffer writes through to the end. An owner closes through
// the call table it holds, while both write forms share one loop that takes the actual write as a
// callable. Failures come back as false with the reason in errno.
class SystemCalls final : public FdCalls {
 public:
  ssize_t Write(int fd, const void* buffer, std::size_t size) override { return ::write(fd, buffer, size); }
  int Close(int fd) override { return ::close(fd); }
};

}  // namespace

FdCalls& SystemFdCalls() {
  static SystemCalls calls;
  return calls;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    // Reset closes the old descriptor through the old table, so the table is taken over only
    // afterwards.
    Reset(other.Release());
    calls_ = other.calls_;
  }
  return *this;
}

int UniqueFd::Release() { return std::exchange(fd_, -1); }

void UniqueFd::Reset(int fd) {
  const int held = std::exchange(fd_, fd);
  if (held >= 0) {
    // A close during cleanup may change errno; the caller still needs the earlier error.
    const int saved_errno = errno;
    calls_->Close(held);
    errno = saved_errno;
  }
}

bool UniqueFd::Close() {
  // Given up first, so even after a failed close the destructor won't close that number again.
  const int held = Release();
  return held < 0 || calls_->Close(held) == 0;
}

namespace {

// The one write loop; `write_some(bytes, size, done)` writes from `bytes`
// as write(2) does, `done` bytes into the buffer.
template <typename WriteSome>
bool WriteEvery(const void* bytes, std::size_t size, WriteSome&& write_some) {
  const char* next = static_cast<const char*>(bytes);
  std::size_t done = 0;
  while (done < size) {
    // With size 10 and 4 bytes taken, the next call gets next + 4, 6 and 4.
    const ssize_t put = write_some(next + done, size - done, done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

bool WriteAll(int fd, const void* bytes, std::size_t size, FdCalls& calls) {
  return WriteEvery(bytes, size, [&](const char* from, std::size_t left, std::size_t) {
    return calls.Write(fd, from, left);
  });
}

bool WriteAllAt(int fd, const void* bytes, std::size_t size, off_t offset) {
  return WriteEvery(bytes, size, [&](const char* from, std::size_t left, std::size_t done) {
    // Offset 100 with 4 bytes done continues at 104.
    return ::pwrite(fd, from, left, offset + static_cast<off_t>(done));
  });
}

bool WriteAll(int fd, std::string_view bytes, FdCalls& calls) {
  return WriteAll(fd, bytes.data(), bytes.size(), calls);
}

}  // namespace platform
