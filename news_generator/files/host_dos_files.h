// The DOS file layer over POSIX.  Drive letters map to host directories
// (TIDINGS_DRIVE_C=/srv/bbs; without any such entry C is the host root),
// each drive keeps its own current directory as DOS does, and every name
// component is matched case-insensitively against the host's entries.
//
// All system calls go through `SystemCalls`, so that tests can make any
// one of them fail with a chosen errno (tests/fault_system_calls.h), and
// a test executable can stop or kill the program between any two calls of
// a write (tests/halting_tidings.cpp).
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/run_error.h"
#include "files/dos_files.h"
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
};

// The host's own system calls.
SystemCalls& PosixSystemCalls();

// What a failing call was acting on, where it changes the error number.
enum class HostTarget { kFile, kDirectory, kRename };

// The one table from the host's errno to the error numbers.
int ErrorNumberForErrno(int host_errno, HostTarget target);
// How long a run waits for another run to give up a news directory's lock.
inline constexpr std::chrono::seconds kLockWait{10};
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
DriveMap DriveEntriesFromEnvironment(std::span<const std::string_view> entries,
                                     std::string_view working_directory);
// The same, with drive C "/" when no entry sets a drive.
DriveMap DriveMapFromEnvironment(std::span<const std::string_view> entries,
                                 std::string_view working_directory);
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
               std::function<DosDate()> today = LocalDate, std::chrono::milliseconds lock_wait = kLockWait);
  // Holds a descriptor: never copied or moved.
  HostDosFiles(const HostDosFiles&) = delete;
  HostDosFiles& operator=(const HostDosFiles&) = delete;
  ~HostDosFiles() override;

  bool FindOrdinaryFile(std::string_view pattern) override;
  void DeleteFiles(std::string_view pattern) override;
  void RenameFile(std::string_view from, std::string_view to) override;
  std::unique_ptr<InputFile> OpenInputFile(std::string_view name) override;
  std::string WriteTemporaryFile(std::string_view bytes) override;
  bool LinkFile(std::string_view from, std::string_view to) override;
  void ReplaceFile(std::string_view from, std::string_view to) override;
  void DiscardFile(std::string_view name) noexcept override;
  void SyncDirectory() override;
  bool LockCurrentDirectory() override;
  void UnlockDirectory() noexcept override;
  void RemoveStaleTemporaryFiles() override;

  DosLocation CurrentLocation() override;
  void ChangeDrive(char letter) override;
  void ChangeDirectory(std::string_view path) override;
  void ReturnTo(const DosLocation& location) override;
  std::string HostPathOf(std::string_view name) noexcept override;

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
  // A name taken apart: the directory that holds it and its last
  // component.  A name whose last component is "." or "..", or that ends
  // in a separator, names a directory: it is resolved here like every
  // other component, and `leaf` is empty.
  struct Named {
    Place place;
    std::string leaf;
  };
  // The directory a DOS path names, all its components or all but the
  // last; nothing when a drive or directory does not exist.
  std::optional<Place> FindDirectory(char drive, const DosPath& path, std::size_t count);
  // Why FindDirectory found nothing for the whole of `path`: the drive
  // that is not mapped, or the first directory that does not exist.
  std::string MissingDirectoryCause(char drive, const DosPath& path);
  char DriveFor(const DosPath& path) const { return path.drive == 0 ? current_ : path.drive; }
  std::optional<Named> Resolve(std::string_view name);
  Named ResolveOrFail(std::string_view name);  // error 76 when the directory is missing
  // The entries of a host directory, sorted; nothing when it does not exist.
  std::optional<std::vector<std::string>> ListEntries(const std::string& host_dir);
  std::vector<std::string> ListExistingEntries(const std::string& host_dir);  // error 76 when missing
  // The host paths of a rename or link from `from` to the new name `to`,
  // with every refusal DOS makes.
  std::pair<std::string, std::string> NewNamePaths(std::string_view from, std::string_view to);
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
  std::chrono::milliseconds lock_wait_;
  int lock_fd_ = -1;  // the locked directory, open while the lock is held
  std::minstd_rand random_;
  // The last location CurrentLocation gave, with the host names of its
  // directory: a host name may hold a "\", which its DOS form cannot tell
  // from a separator, so ReturnTo takes these names when it is given it back.
  std::optional<DosLocation> taken_location_;
  std::vector<std::string> taken_directory_;
};

}  // namespace tidings
