// The host's system calls as the file layer makes them, behind one table
// (`SystemCalls`), so that tests can make any one of them fail with a
// chosen errno (tests/fault_system_calls.h) and a test executable can stop
// or kill the program between any two calls of a write
// (tests/halting_tidings.cpp); and the one map from the host's errno to the
// error numbers of the news generator.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string_view>

#include "base/run_error.h"
#include "platform/file_descriptor.h"

namespace tidings {

// The host calls the file layer makes, with the POSIX contract: -1 (or
// nullptr) and errno on failure.
// Write and Close come from platform::FdCalls, so that the descriptors
// this layer owns and its write loop make their calls through here too.
class SystemCalls : public platform::FdCalls {
 public:
  virtual int Open(const char* path, int flags, mode_t mode) = 0;
  virtual ssize_t Read(int fd, void* buffer, std::size_t size) = 0;
  virtual int Fsync(int fd) = 0;
  // stat(2): follows symbolic links.
  virtual int Stat(const char* path, struct stat* info) = 0;
  // lstat(2): a symbolic link itself.
  virtual int Lstat(const char* path, struct stat* info) = 0;
  virtual int Fstat(int fd, struct stat* info) = 0;
  // flock(2).
  virtual int Flock(int fd, int operation) = 0;
  // rename(2): replaces `to` when it exists.
  virtual int Rename(const char* from, const char* to) = 0;
  // renameat2(RENAME_NOREPLACE); EINVAL where the file system lacks it.
  virtual int RenameNoReplace(const char* from, const char* to) = 0;
  virtual int Link(const char* from, const char* to) = 0;
  virtual int Unlink(const char* path) = 0;
  virtual DIR* OpenDir(const char* path) = 0;
  // nullptr with errno 0 at the end of the directory.
  virtual dirent* ReadDir(DIR* dir) = 0;
  virtual int CloseDir(DIR* dir) = 0;
  // ioctl(FS_IOC_GETFLAGS): the inode's attribute flags (FS_IMMUTABLE_FL,
  // FS_APPEND_FL, ...); ENOTTY or EOPNOTSUPP where the file system has none.
  virtual int GetInodeFlags(int fd, int* flags) = 0;
  // statx(2) of `path`, not following a symbolic link at its end.
  virtual int Statx(const char* path, unsigned mask, struct statx* info) = 0;
};

// The host's own system calls.
SystemCalls& PosixSystemCalls();

// What a failing call was acting on, where it changes the error number.
enum class HostTarget { kFile, kDirectory, kRename };

// The one table from the host's errno to the error numbers.
int ErrorNumberForErrno(int host_errno, HostTarget target);
// The RunError of a failed call, its errno, call and path in the detail.
RunError HostFailure(int host_errno, HostTarget target, std::string_view call, std::string_view path);

}  // namespace tidings
