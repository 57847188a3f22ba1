// A table of system calls that passes every call on to another table (the
// host's, by default) and lets a subclass act before each one: count it,
// check its paths, stop the process there, or make it fail.  The fault
// tests (fault_system_calls.h), halting_tidings and the DOS names fuzzer
// build on it, so a new call is added here once.
#pragma once

#include <cerrno>
#include <initializer_list>

#include "files/system_calls.h"

namespace tidings::testing {

enum class SystemCall {
  kOpen,
  kRead,
  kWrite,
  kFsync,
  kClose,
  kStat,
  kRename,  // rename and renameat2 alike
  kLink,
  kUnlink,
  kOpenDir,
  kReadDir,
  kCloseDir,
  kFstat,
  kFlock,
  kLstat,
  kGetInodeFlags,
  kStatx
};

inline const char* SystemCallName(SystemCall call) {
  static constexpr const char* kNames[] = {"open",   "read",  "write",  "fsync",   "close",   "stat",
                                           "rename", "link",  "unlink", "opendir", "readdir", "closedir",
                                           "fstat",  "flock", "lstat",  "ioctl",   "statx"};
  return kNames[static_cast<int>(call)];
}

class SystemCallFilter : public SystemCalls {
 public:
  explicit SystemCallFilter(SystemCalls& real = PosixSystemCalls()) : real_(real) {}

  int Open(const char* path, int flags, mode_t mode) override {
    return Fails(SystemCall::kOpen, {path}) ? -1 : real_.Open(path, flags, mode);
  }
  ssize_t Read(int fd, void* buffer, std::size_t size) override {
    return Fails(SystemCall::kRead, {}) ? -1 : real_.Read(fd, buffer, size);
  }
  ssize_t Write(int fd, const void* buffer, std::size_t size) override {
    return Fails(SystemCall::kWrite, {}) ? -1 : real_.Write(fd, buffer, size);
  }
  int Fsync(int fd) override { return Fails(SystemCall::kFsync, {}) ? -1 : real_.Fsync(fd); }
  // A failed close still closes (as Linux does), so that no descriptor leaks.
  int Close(int fd) override {
    if (!Fails(SystemCall::kClose, {})) return real_.Close(fd);
    const int error = errno;
    real_.Close(fd);
    errno = error;
    return -1;
  }
  int Stat(const char* path, struct stat* info) override {
    return Fails(SystemCall::kStat, {path}) ? -1 : real_.Stat(path, info);
  }
  int Lstat(const char* path, struct stat* info) override {
    return Fails(SystemCall::kLstat, {path}) ? -1 : real_.Lstat(path, info);
  }
  int Fstat(int fd, struct stat* info) override {
    return Fails(SystemCall::kFstat, {}) ? -1 : real_.Fstat(fd, info);
  }
  int Flock(int fd, int operation) override {
    return Fails(SystemCall::kFlock, {}) ? -1 : real_.Flock(fd, operation);
  }
  int Rename(const char* from, const char* to) override {
    return Fails(SystemCall::kRename, {from, to}) ? -1 : real_.Rename(from, to);
  }
  int RenameNoReplace(const char* from, const char* to) override {
    return Fails(SystemCall::kRename, {from, to}) ? -1 : real_.RenameNoReplace(from, to);
  }
  int Link(const char* from, const char* to) override {
    return Fails(SystemCall::kLink, {from, to}) ? -1 : real_.Link(from, to);
  }
  int Unlink(const char* path) override {
    return Fails(SystemCall::kUnlink, {path}) ? -1 : real_.Unlink(path);
  }
  DIR* OpenDir(const char* path) override {
    return Fails(SystemCall::kOpenDir, {path}) ? nullptr : real_.OpenDir(path);
  }
  dirent* ReadDir(DIR* dir) override {
    return Fails(SystemCall::kReadDir, {}) ? nullptr : real_.ReadDir(dir);
  }
  // A failed closedir still closes, as close does.
  int CloseDir(DIR* dir) override {
    if (!Fails(SystemCall::kCloseDir, {})) return real_.CloseDir(dir);
    const int error = errno;
    real_.CloseDir(dir);
    errno = error;
    return -1;
  }
  int GetInodeFlags(int fd, int* flags) override {
    return Fails(SystemCall::kGetInodeFlags, {}) ? -1 : real_.GetInodeFlags(fd, flags);
  }
  int Statx(const char* path, unsigned mask, struct statx* info) override {
    return Fails(SystemCall::kStatx, {path}) ? -1 : real_.Statx(path, mask, info);
  }

 protected:
  // Before each call, with the paths it names: true, with errno set, to
  // fail it without passing it on.
  virtual bool Fails(SystemCall call, std::initializer_list<const char*> paths) = 0;

 private:
  SystemCalls& real_;
};

}  // namespace tidings::testing
