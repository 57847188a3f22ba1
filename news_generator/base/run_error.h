// The run-time error of the news generator: an error number (1-240) that
// ends the run on the error screen.  It is raised by the console and the
// file layer and caught once, in the main line.  Beside the number it keeps
// what failed (the call, the path, the host's errno) for diagnostics.
#pragma once

#include <stdexcept>
#include <string>

namespace tidings {

class RunError : public std::runtime_error {
 public:
  explicit RunError(int number, std::string detail = {}, int host_errno = 0)
      : std::runtime_error("error " + std::to_string(number) + (detail.empty() ? "" : ": " + detail)),
        number_(number),
        detail_(std::move(detail)),
        host_errno_(host_errno) {}

  int number() const { return number_; }
  const std::string& detail() const { return detail_; }
  int host_errno() const { return host_errno_; }

 private:
  int number_;
  std::string detail_;
  int host_errno_;
};

// The error numbers the news generator meets.
namespace error {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kBadFileHandle = 51;
inline constexpr int kFileNotFound = 53;
inline constexpr int kDeviceIo = 57;
inline constexpr int kFileAlreadyExists = 58;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMedia = 72;
inline constexpr int kRenameAcrossDisks = 74;
inline constexpr int kPathFileAccess = 75;
inline constexpr int kPathNotFound = 76;
// All of them, for checks that a run ends with one it knows.
inline constexpr int kAll[] = {kIllegalFunctionCall, kOutOfMemory,  kOutOfStringSpace,  kBadFileHandle,
                               kFileNotFound,        kDeviceIo,     kFileAlreadyExists, kDiskFull,
                               kInputPastEnd,        kBadFileName,  kTooManyFiles,      kDeviceUnavailable,
                               kPermissionDenied,    kDiskNotReady, kDiskMedia,         kRenameAcrossDisks,
                               kPathFileAccess,      kPathNotFound};
}  // namespace error

}  // namespace tidings
