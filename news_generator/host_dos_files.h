// The DOS file layer over POSIX.  Drive letters map to host directories
// (TIDINGS_DRIVE_C=/srv/bbs; without any such entry C is the host root),
// each drive keeps its own current directory as DOS does, and every name
// component is matched case-insensitively against the host's entries.
//
// All system calls go through `SystemCalls`, so that tests can make any
// one of them fail with a chosen errno (tests/fault_system_calls.h).
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos_files.h"
#include "run_error.h"

namespace tidings {

// The host calls the file layer makes, with the POSIX contract: -1 (or
// nullptr) and errno on failure.
class SystemCalls {
 public:
  virtual ~SystemCalls() = default;
  virtual int Open(const char* path, int flags, mode_t mode) = 0;
  virtual ssize_t Read(int fd, void* buffer, std::size_t size) = 0;
  virtual ssize_t Write(int fd, const void* buffer, std::size_t size) = 0;
  virtual int Fsync(int fd) = 0;
  virtual int Close(int fd) = 0;
  // stat(2): follows symbolic links.
  virtual int Stat(const char* path, struct stat* info) = 0;
  // renameat2(RENAME_NOREPLACE); EINVAL where the file system lacks it.
  virtual int RenameNoReplace(const char* from, const char* to) = 0;
  virtual int Link(const char* from, const char* to) = 0;
  virtual int Unlink(const char* path) = 0;
  virtual DIR* OpenDir(const char* path) = 0;
  // nullptr with errno 0 at the end of the directory.
  virtual dirent* ReadDir(DIR* dir) = 0;
  virtual int CloseDir(DIR* dir) = 0;
};

// The host's own system calls.
SystemCalls& PosixSystemCalls();

// What a failing call was acting on, where it changes the error number.
enum class HostTarget { kFile, kDirectory, kRename };

// The one table from the host's errno to the error numbers.
int ErrorNumberForErrno(int host_errno, HostTarget target);
// The RunError of a failed call, its errno, call and path in the detail.
RunError HostFailure(int host_errno, HostTarget target, std::string_view call, std::string_view path);

// Drive letter ('A'-'Z') to absolute host directory.
using DriveMap = std::map<char, std::string>;

// `path` made absolute against `working_directory` and lexically normal,
// without a trailing "/".
std::string AbsoluteHostPath(std::string_view path, std::string_view working_directory);

// The drives that "NAME=value" entries (the environment) set: every
// TIDINGS_DRIVE_<LETTER>=<host dir>, a relative host dir taken relative to
// `working_directory`.
DriveMap DriveEntriesFromEnvironment(std::span<const std::string_view> entries, std::string_view working_directory);
// The same, with drive C "/" when no entry sets a drive.
DriveMap DriveMapFromEnvironment(std::span<const std::string_view> entries, std::string_view working_directory);
DriveMap DriveMapFromEnvironment(char** environment, std::string_view working_directory);

// The process's working directory (error 76 when the host cannot tell it).
std::string HostWorkingDirectory();
// The local system date.
DosDate LocalDate();

class HostDosFiles : public DosFiles {
 public:
  // Starts on the drive whose directory holds `working_directory` (the
  // longest match), in the directory below it; when no drive holds it, on
  // drive 0, whose root is `working_directory` itself.
  HostDosFiles(DriveMap drives, std::string working_directory, SystemCalls& calls = PosixSystemCalls(),
               std::function<DosDate()> today = LocalDate);

  bool FindOrdinaryFile(std::string_view pattern) override;
  void DeleteFiles(std::string_view pattern) override;
  void RenameFile(std::string_view from, std::string_view to) override;
  std::string ReadFile(std::string_view name) override;
  std::string WriteTemporaryFile(std::string_view bytes) override;
  void DiscardFile(std::string_view name) noexcept override;
  void SyncDirectory() override;

  DosLocation CurrentLocation() override;
  void ChangeDrive(char letter) override;
  void ChangeDirectory(std::string_view path) override;
  void ReturnTo(const DosLocation& location) override;

  DosDate Today() override;

 private:
  struct Drive {
    std::string root;                    // absolute host directory
    std::vector<std::string> directory;  // host names of the components below it
  };
  // A directory on a drive, found on the host.
  struct Place {
    char drive = 0;
    std::vector<std::string> directory;
    std::string host_path;
  };
  // The directory a DOS path names, all its components or all but the
  // last; nothing when a drive or directory does not exist.
  std::optional<Place> FindDirectory(char drive, const DosPath& path, std::size_t count);
  char DriveFor(const DosPath& path) const { return path.drive == 0 ? current_ : path.drive; }
  Place DirectoryOf(const DosPath& path);  // all but the last; error 76
  std::vector<std::string> ListEntries(const std::string& host_dir);
  // The host name of the entry `dos_name` matches (an exact match wins).
  std::optional<std::string> MatchEntry(const std::vector<std::string>& entries, std::string_view dos_name);
  bool IsOrdinaryFile(const std::string& host_dir, const std::string& entry);
  std::vector<std::string> OrdinaryMatches(const Place& place, std::string_view pattern);
  Drive& DriveOf(char letter);

  DriveMap drive_map_;
  std::map<char, Drive> drives_;  // drive_map_, plus drive 0 when the start is outside it
  char current_ = 0;
  SystemCalls& calls_;
  std::function<DosDate()> today_;
  std::minstd_rand random_;
  // The last location CurrentLocation gave, with the host names of its
  // directory: a host name may hold a "\", which its DOS form cannot tell
  // from a separator, so ReturnTo takes these names when it is given it back.
  std::optional<DosLocation> taken_location_;
  std::vector<std::string> taken_directory_;
};

}  // namespace tidings
