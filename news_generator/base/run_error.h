// The run-time error of the news generator: an error number (1-240) that
// ends the run on the error screen.  It is raised by the console and the
// file layer and caught once, in the main line.  Beside the number it keeps
// what failed (the call, the path, the host's errno) for diagnostics.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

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

// The error numbers the news generator meets, one row each: the number,
// its constant (error::kPathNotFound) and its English name, which the
// report after a run shows beside the number.  A new number is one row.
#define TIDINGS_ERROR_NUMBERS(ROW)                      \
  ROW(5, kIllegalFunctionCall, "illegal function call") \
  ROW(7, kOutOfMemory, "out of memory")                 \
  ROW(14, kOutOfStringSpace, "out of string space")     \
  ROW(51, kBadFileHandle, "invalid request")            \
  ROW(53, kFileNotFound, "file not found")              \
  ROW(57, kDeviceIo, "device I/O error")                \
  ROW(58, kFileAlreadyExists, "file already exists")    \
  ROW(61, kDiskFull, "disk full")                       \
  ROW(62, kInputPastEnd, "input past end of file")      \
  ROW(64, kBadFileName, "bad file name")                \
  ROW(67, kTooManyFiles, "too many open files")         \
  ROW(68, kDeviceUnavailable, "device unavailable")     \
  ROW(70, kPermissionDenied, "permission denied")       \
  ROW(71, kDiskNotReady, "disk not ready")              \
  ROW(72, kDiskMedia, "disk media error")               \
  ROW(74, kRenameAcrossDisks, "rename across disks")    \
  ROW(75, kPathFileAccess, "path/file access error")    \
  ROW(76, kPathNotFound, "path not found")

namespace error {

#define TIDINGS_ERROR_CONSTANT(number, constant, name) inline constexpr int constant = number;
TIDINGS_ERROR_NUMBERS(TIDINGS_ERROR_CONSTANT)
#undef TIDINGS_ERROR_CONSTANT

// The rows as data.
struct Known {
  int number;
  std::string_view name;
};
inline constexpr Known kKnown[] = {
#define TIDINGS_ERROR_KNOWN(number, constant, name) {number, name},
    TIDINGS_ERROR_NUMBERS(TIDINGS_ERROR_KNOWN)
#undef TIDINGS_ERROR_KNOWN
};

// Every row a number of its own, from 1 to 240, in ascending order.
static_assert([] {
  int last = 0;
  for (const Known& known : kKnown) {
    if (known.number <= last || known.number > 240 || known.name.empty()) return false;
    last = known.number;
  }
  return true;
}());

}  // namespace error

#undef TIDINGS_ERROR_NUMBERS

// The English name of an error number ("path not found"); "error" for a
// number the program does not meet.
constexpr std::string_view ErrorName(int number) {
  for (const error::Known& known : error::kKnown)
    if (known.number == number) return known.name;
  return "error";
}

}  // namespace tidings
