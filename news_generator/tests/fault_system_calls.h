// System calls that fail on demand, for tests of the file layer and of
// whole runs: every call is passed to the host's own calls and counted;
// the Nth call (of all calls, or of one kind) can be made to fail with a
// chosen errno, once or from then on.
//
//   FaultSystemCalls calls;
//   calls.FailAt(3, EIO);                              // the 3rd call from now, once
//   calls.FailAt(1, ENOSPC, Persist::kFromThenOn, SystemCall::kWrite);
//   HostDosFiles files(drives, directory, calls);
//   ... calls.failed() tells whether a failure was injected.
//
// A failed close or closedir still closes (as Linux does), so that no
// descriptor leaks.
#pragma once

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "files/system_calls.h"

namespace tidings::testing {

enum class SystemCall {
  kOpen,
  kRead,
  kWrite,
  kFsync,
  kClose,
  kStat,
  kRename,
  kLink,
  kUnlink,
  kOpenDir,
  kReadDir,
  kCloseDir,
  kFstat,
  kFlock
};

inline const char* SystemCallName(SystemCall call) {
  static constexpr const char* kNames[] = {"open",    "read",     "write", "fsync",  "close",
                                           "stat",    "rename",   "link",  "unlink", "opendir",
                                           "readdir", "closedir", "fstat", "flock"};
  return kNames[static_cast<int>(call)];
}

enum class Persist { kOnce, kFromThenOn };

class FaultSystemCalls : public SystemCalls {
 public:
  explicit FaultSystemCalls(SystemCalls& real = PosixSystemCalls()) : real_(real) {}

  // Fail the `nth` call from now (1: the very next), counting all calls or
  // only those of kind `only`, with `error`.
  void FailAt(int nth, int error, Persist persist = Persist::kOnce, std::optional<SystemCall> only = {}) {
    countdown_ = nth;
    error_ = error;
    persist_ = persist;
    only_ = only;
    failing_ = false;
  }
  // Stop failing.
  void Heal() {
    countdown_ = 0;
    failing_ = false;
  }
  // From now on every write takes at most `most` bytes (0: no limit), as a
  // write to a pipe or a large write may.
  void LimitWrites(std::size_t most) { write_limit_ = most; }
  // The paths handed to the host, in order.
  const std::vector<std::string>& paths() const { return paths_; }
  // Calls made so far, and whether any of them was made to fail.
  int calls() const { return static_cast<int>(log_.size()); }
  bool failed() const { return failures_ > 0; }
  int failures() const { return failures_; }
  const std::vector<SystemCall>& log() const { return log_; }
  std::string LogText() const {
    std::string text;
    for (SystemCall call : log_) (text += SystemCallName(call)) += ' ';
    return text;
  }

  int Open(const char* path, int flags, mode_t mode) override {
    paths_.emplace_back(path);
    return Fails(SystemCall::kOpen) ? -1 : real_.Open(path, flags, mode);
  }
  ssize_t Read(int fd, void* buffer, std::size_t size) override {
    return Fails(SystemCall::kRead) ? -1 : real_.Read(fd, buffer, size);
  }
  ssize_t Write(int fd, const void* buffer, std::size_t size) override {
    if (write_limit_ != 0 && size > write_limit_) size = write_limit_;
    return Fails(SystemCall::kWrite) ? -1 : real_.Write(fd, buffer, size);
  }
  int Fsync(int fd) override { return Fails(SystemCall::kFsync) ? -1 : real_.Fsync(fd); }
  int Close(int fd) override {
    if (!Fails(SystemCall::kClose)) return real_.Close(fd);
    int error = errno;
    real_.Close(fd);
    errno = error;
    return -1;
  }
  int Stat(const char* path, struct stat* info) override {
    paths_.emplace_back(path);
    return Fails(SystemCall::kStat) ? -1 : real_.Stat(path, info);
  }
  int Fstat(int fd, struct stat* info) override {
    return Fails(SystemCall::kFstat) ? -1 : real_.Fstat(fd, info);
  }
  int Flock(int fd, int operation) override {
    return Fails(SystemCall::kFlock) ? -1 : real_.Flock(fd, operation);
  }
  // Both renames count as SystemCall::kRename.
  int Rename(const char* from, const char* to) override {
    paths_.insert(paths_.end(), {from, to});
    return Fails(SystemCall::kRename) ? -1 : real_.Rename(from, to);
  }
  int RenameNoReplace(const char* from, const char* to) override {
    paths_.insert(paths_.end(), {from, to});
    return Fails(SystemCall::kRename) ? -1 : real_.RenameNoReplace(from, to);
  }
  int Link(const char* from, const char* to) override {
    paths_.insert(paths_.end(), {from, to});
    return Fails(SystemCall::kLink) ? -1 : real_.Link(from, to);
  }
  int Unlink(const char* path) override {
    paths_.emplace_back(path);
    return Fails(SystemCall::kUnlink) ? -1 : real_.Unlink(path);
  }
  DIR* OpenDir(const char* path) override {
    paths_.emplace_back(path);
    return Fails(SystemCall::kOpenDir) ? nullptr : real_.OpenDir(path);
  }
  dirent* ReadDir(DIR* dir) override { return Fails(SystemCall::kReadDir) ? nullptr : real_.ReadDir(dir); }
  int CloseDir(DIR* dir) override {
    if (!Fails(SystemCall::kCloseDir)) return real_.CloseDir(dir);
    int error = errno;
    real_.CloseDir(dir);
    errno = error;
    return -1;
  }

 private:
  // Counts the call; true (with errno set) when it is to fail.
  bool Fails(SystemCall call) {
    log_.push_back(call);
    bool counted = !only_ || *only_ == call;
    if (counted && countdown_ > 0 && --countdown_ == 0) failing_ = true;
    if (!failing_ || !counted) return false;
    ++failures_;
    if (persist_ == Persist::kOnce) failing_ = false;
    errno = error_;
    return true;
  }

  SystemCalls& real_;
  std::vector<SystemCall> log_;
  std::vector<std::string> paths_;
  std::size_t write_limit_ = 0;
  int countdown_ = 0;
  int error_ = 0;
  Persist persist_ = Persist::kOnce;
  std::optional<SystemCall> only_;
  bool failing_ = false;
  int failures_ = 0;
};

}  // namespace tidings::testing
