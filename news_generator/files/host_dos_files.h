// The DOS file layer over POSIX, the face of this folder: `HostDosFiles`
// implements DosFiles on the host.  Drive letters map to host directories
// (drive_map.h: TIDINGS_DRIVE_C=/srv/bbs; without any such entry C is the
// host root), each drive keeps its own current directory as DOS does, and
// every name component is matched case-insensitively against the host's
// entries (host_names.h).
//
// All system calls go through `SystemCalls` (system_calls.h), so that
// tests can make any one of them fail with a chosen errno
// (tests/fault_system_calls.h), and a test executable can stop or kill the
// program between any two calls of a write (tests/halting_tidings.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/dos_files.h"
#include "files/drive_map.h"
#include "files/host_names.h"
#include "files/system_calls.h"

namespace tidings {

// How long a run waits for another run to give up a news directory's lock.
inline constexpr std::chrono::seconds kLockWait{10};

// The process's working directory (error 76 when the host cannot tell it).
std::string HostWorkingDirectory();
// The local system date.
DosDate LocalDate();

class HostDosFiles : public DosFiles {
 public:
  // Starts on the drive whose directory holds `working_directory` (the
  // longest match), in the directory below it; when no drive holds it, on
  // drive 0, whose root is `working_directory` itself.
  HostDosFiles(const DriveMap& drives, std::string_view working_directory,
               SystemCalls& calls = PosixSystemCalls(), std::function<DosDate()> today = LocalDate,
               std::chrono::milliseconds lock_wait = kLockWait);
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
  void CheckReplaceable(std::string_view name, CommitRole role) override;
  std::string KeepAside(std::string_view name) override;
  std::optional<AsideFile> LookAtAside(std::string_view name) override;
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
  std::string MissingDirectoryOf(std::string_view name) noexcept override;
  bool IsOrdinaryHostFile(std::string_view host_path) noexcept override;
  std::unique_ptr<InputFile> OpenHostFile(std::string_view host_path) override;

  DosDate Today() override;

 private:
  // The lookups of one operation: every operation starts afresh, since
  // the directories may have changed since the last, but for the locked
  // directory, whose listing is kept while the lock is held.
  NameLookup Lookup() { return NameLookup(drives_, calls_, kept_.directory.empty() ? nullptr : &kept_); }
  // The run's own change to the directory `host_dir`: made to its kept
  // listing too.
  void Listed(const std::string& host_dir, std::string entry);
  void Unlisted(const std::string& host_dir, std::string_view entry);
  // The host paths of a rename or link from `from` to the new name `to`,
  // with every refusal DOS makes.
  std::pair<std::string, std::string> NewNamePaths(std::string_view from, std::string_view to);
  // A fresh hidden name in the current directory: the name, and its host path.
  std::pair<std::string, std::string> NewTemporaryName();
  // Error 75 when the open file or directory `fd` is immutable or
  // append-only; nothing where the file system keeps no such flags.
  void CheckInodeFlags(int fd, const std::string& host, std::string_view what);
  // Whether the kernel refuses links to files of other users that the
  // linking user may not read and write (fs.protected_hardlinks).
  bool HardLinksProtected();

  HostDrives drives_;
  SystemCalls& calls_;
  std::function<DosDate()> today_;
  std::chrono::milliseconds lock_wait_;
  int lock_fd_ = -1;  // the locked directory, open while the lock is held
  KeptListing kept_;  // the locked directory's listing
  std::minstd_rand random_;
  // The last location CurrentLocation gave, with the host names of its
  // directory: a host name may hold a "\", which its DOS form cannot tell
  // from a separator, so ReturnTo takes these names when it is given it back.
  std::optional<DosLocation> taken_location_;
  std::vector<std::string> taken_directory_;
};

}  // namespace tidings
