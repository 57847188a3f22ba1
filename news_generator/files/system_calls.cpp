// The host's system calls, one by one, and errno to error number, the only
// such table:
//
//   ENOENT 53 (file) / 76 (directory)   ENOTDIR 76      EACCES EPERM 75
//   EROFS ETXTBSY EBUSY 70              ENOSPC EDQUOT EFBIG 61
//   EIO 57   EMFILE ENFILE 67   EXDEV 74   EEXIST 58 (rename)
//   ENAMETOOLONG 64   ENOMEM 7   EBADF EINVAL 51   ENXIO ENODEV 68
//   ENOMEDIUM 71   EMEDIUMTYPE 72   anything else 75
#include "files/system_calls.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace tidings {

namespace {

// Forwards each call of the file layer straight to the host and hands back its result and errno
// untouched. It holds no state and sits in an unnamed namespace, so other files reach it only
// through PosixSystemCalls. When a call fails, its errno goes to HostFailure, which takes the
// error number from ErrorNumberForErrno and adds a readable detail.
class HostSystemCalls final : public SystemCalls {
 public:
  int Open(const char* path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
  // Neither Read nor Write retries on EINTR or completes a short transfer, so the caller has to
  // loop.
  ssize_t Read(int fd, void* buffer, std::size_t size) override { return ::read(fd, buffer, size); }
  ssize_t Write(int fd, const void* buffer, std::size_t size) override { return ::write(fd, buffer, size); }
  int Fsync(int fd) override { return ::fsync(fd); }
  int Close(int fd) override { return ::close(fd); }
  int Stat(const char* path, struct stat* info) override { return ::stat(path, info); }
  int Lstat(const char* path, struct stat* info) override { return ::lstat(path, info); }
  int Fstat(int fd, struct stat* info) override { return ::fstat(fd, info); }
  int Flock(int fd, int operation) override { return ::flock(fd, operation); }
  int Rename(const char* from, const char* to) override { return ::rename(from, to); }
  int RenameNoReplace(const char* from, const char* to) override {
    // The kernel tests for the target and renames in one step, so a file created in between cannot
    // be overwritten; an existing target gives EEXIST.
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
  }
  int Link(const char* from, const char* to) override { return ::link(from, to); }
  int Unlink(const char* path) override { return ::unlink(path); }
  DIR* OpenDir(const char* path) override { return ::opendir(path); }
  // readdir leaves errno alone at the end of a directory, so the caller must set it to 0 first to
  // tell the end from a failure.
  dirent* ReadDir(DIR* dir) override { return ::readdir(dir); }
  int CloseDir(DIR* dir) override { return ::closedir(dir); }
  int GetInodeFlags(int fd, int* flags) override { return ::ioctl(fd, FS_IOC_GETFLAGS, flags); }
  int Statx(const char* path, unsigned mask, struct statx* info) override {
    return ::statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, info);
  }
};

}  // namespace

SystemCalls& PosixSystemCalls() {
  // Built on the first call and kept until the program exits, so references to it may be stored.
  static HostSystemCalls calls;
  return calls;
}

int ErrorNumberForErrno(int host_errno, HostTarget target) {
  switch (host_errno) {
    // Only kDirectory gives 76 here; a kRename whose source is gone gets 53, as kFile does.
    case ENOENT: return target == HostTarget::kDirectory ? error::kPathNotFound : error::kFileNotFound;
    case ENOTDIR: return error::kPathNotFound;
    case EACCES:
    case EPERM: return error::kPathFileAccess;
    case EROFS:
    case ETXTBSY:
    case EBUSY: return error::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return error::kDiskFull;
    case EIO: return error::kDeviceIo;
    case EMFILE:
    case ENFILE: return error::kTooManyFiles;
    case EXDEV: return error::kRenameAcrossDisks;
    case EEXIST: return target == HostTarget::kRename ? error::kFileAlreadyExists : error::kPathFileAccess;
    case ENAMETOOLONG: return error::kBadFileName;
    case ENOMEM: return error::kOutOfMemory;
    case EBADF:
    case EINVAL: return error::kBadFileHandle;
    case ENXIO:
    case ENODEV: return error::kDeviceUnavailable;
    case ENOMEDIUM: return error::kDiskNotReady;
    case EMEDIUMTYPE: return error::kDiskMedia;
    // Keeps the mapping total: an errno without a case, such as ELOOP, becomes 75.
    default: return error::kPathFileAccess;
  }
}

// Pass errno as the failed call left it, before another call can change it. ENOENT from "open" on
// "/a/b" gives "open /a/b: " followed by the system's text, and the raw errno stays in the error.
RunError HostFailure(int host_errno, HostTarget target, std::string_view call, std::string_view path) {
  std::string detail(call);
  detail += ' ';
  detail += path;
  detail += ": ";
  detail += std::strerror(host_errno);
  return RunError(ErrorNumberForErrno(host_errno, target), std::move(detail), host_errno);
}

}  // namespace tidings
