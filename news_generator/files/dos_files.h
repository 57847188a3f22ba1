// The DOS file, directory and date services the news generator uses, as
// one narrow interface.  The host implementation (host_dos_files.h) maps
// drive letters to host directories; tests use it over temporary
// directories, with system calls that fail on demand.
//
// Names are DOS names in code page 437: an optional drive ("C:"), "\" or
// "/" between components, matched case-insensitively.  Every failure
// raises RunError with the error number of the failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tidings {

struct DosDate {
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int year = 1980;
  friend bool operator==(const DosDate&, const DosDate&) = default;
};

// Where the program stands: a drive letter and the directory below its
// root, as DOS shows it ("C:\TRIBBS\TXT", or "C:\" for the root).  Drive 0
// is the host directory the program was started in when no drive maps it;
// relative names are then relative to that directory.
struct DosLocation {
  char drive = 0;
  std::string directory;  // "\TRIBBS\TXT", "\" for the root
  friend bool operator==(const DosLocation&, const DosLocation&) = default;
};

// A file opened for sequential reading; closed when it goes.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Up to `buffer.size()` bytes into `buffer`; 0 at the end of the file.
  virtual std::size_t Read(std::span<char> buffer) = 0;
};

class DosFiles {
 public:
  virtual ~DosFiles() = default;

  // A directory search that admits ordinary files only (no hidden or
  // system files, no directories or devices).  `pattern` may hold the
  // wildcards "*" and "?".  Finding nothing is no error.
  virtual bool FindOrdinaryFile(std::string_view pattern) = 0;
  // Delete every ordinary file that matches `pattern`, a plain name in
  // every spelling the host holds it in (they are all one file to DOS);
  // error 53 when none does.
  virtual void DeleteFiles(std::string_view pattern) = 0;
  // Rename a file.  Refused with error 58 when `to` already exists (as DOS
  // does; POSIX would replace it), 64 for wildcards, 74 across drives.
  virtual void RenameFile(std::string_view from, std::string_view to) = 0;
  // Open an ordinary file for reading.  Anything else (a directory, a
  // FIFO, a device) is refused with error 75 without waiting for it.
  virtual std::unique_ptr<InputFile> OpenInputFile(std::string_view name) = 0;
  // Create a new hidden file in the current directory, write `bytes` to it,
  // flush it to the disk and close it; returns its name.  On failure the
  // file is removed again before the error is raised.
  virtual std::string WriteTemporaryFile(std::string_view bytes) = 0;
  // Give a file a second name (a hard link), refused as a rename is when
  // `to` exists (58) or holds a wildcard (64).  False, with nothing changed,
  // where the file system has no hard links.
  virtual bool LinkFile(std::string_view from, std::string_view to) = 0;
  // Give a file the name `to`, replacing the file of that name in one
  // step: the name holds the old file or this one at every instant.  The
  // other spellings of `to` on the host (NEWS.TXT beside news.txt) are
  // removed after it, so that only this file answers to the name.
  virtual void ReplaceFile(std::string_view from, std::string_view to) = 0;
  // Whether the commit of a news file can replace the file at `name`
  // (kNewsFile) or rename the old news onto `name` (kBackup), looked at
  // without changing anything, so that a run that cannot finish fails
  // before its first change:
  //  - anything but an ordinary file answering to the name, in any
  //    spelling (a symbolic link, a directory, a FIFO, a device): error 75
  //    for the news file, 58 for the backup (the rename DOS refuses);
  //  - for the news file, a name a rename refuses: wildcards, or 128
  //    characters or more when the file exists (64);
  //  - a file that is a mount point of its own, as a bind mount of a
  //    single file is (74: no rename replaces it, no link leaves it);
  //  - a file or a directory that is immutable or append-only (75);
  //  - a file of another user in a sticky directory that is not this
  //    user's either (75: only they or root may replace it there);
  //  - a news file of another user that this one may not read, where the
  //    kernel protects hard links (75: it can be neither linked nor
  //    copied to become the backup).
  enum class CommitRole { kNewsFile, kBackup };
  virtual void CheckReplaceable(std::string_view name, CommitRole role) = 0;
  // Give the ordinary file `name` (the one the name finds) a second,
  // hidden name in the current directory, for the commit to rename onto
  // the backup name later: a hard link, or where the file system has no
  // hard links or refuses one to this file, a copy, flushed to the disk.
  // Returns the hidden name; empty, with nothing changed, when no ordinary
  // file answers to `name`.  Refused as a rename is: wildcards or a name
  // of 128 characters or more (64), a link across mounts (74).
  virtual std::string KeepAside(std::string_view name) = 0;
  // What KeepAside(name) would keep, found out without changing anything
  // (not even the file's access time): nothing where no ordinary file
  // answers to `name`; else the file's size and whether the kernel
  // refuses this user a link to it (fs.protected_hardlinks: another
  // user's file that this one may not both read and write), so that it
  // is copied.  Whether the file system has hard links at all is what
  // linking a file of one's own shows.
  struct AsideFile {
    std::uint64_t size = 0;
    bool link_refused = false;
  };
  virtual std::optional<AsideFile> LookAtAside(std::string_view name) = 0;
  // Remove a file without raising (for cleaning up after a failure).
  virtual void DiscardFile(std::string_view name) noexcept = 0;
  // Flush the current directory's entries to the disk.
  virtual void SyncDirectory() = 0;

  // Take the lock of the current directory that runs of tidings share,
  // waiting a bounded time for another run to give it up (error 70 when
  // it does not).  False where the file system cannot lock.
  virtual bool LockCurrentDirectory() = 0;
  // Give the lock up again (nothing when none is held).
  virtual void UnlockDirectory() noexcept = 0;
  // Remove the temporary files that a run which died left in the current
  // directory.  Only safe while the directory's lock is held.
  virtual void RemoveStaleTemporaryFiles() = 0;

  virtual DosLocation CurrentLocation() = 0;
  // Make a drive current (error 76 when the letter names no drive).
  virtual void ChangeDrive(char letter) = 0;
  // Make a directory current on its drive (error 76 when it does not exist
  // or holds a wildcard).
  virtual void ChangeDirectory(std::string_view path) = 0;
  // Make a location returned by CurrentLocation current again.
  virtual void ReturnTo(const DosLocation& location) = 0;
  // The host path a DOS name stands for, for messages: its directory as
  // found on the host and its last component as the host spells it when a
  // file of that name exists; empty when its drive or directory does not
  // exist.  Never raises.
  virtual std::string HostPathOf(std::string_view name) noexcept = 0;
  // Why the directory a DOS name lies in cannot be found, for messages:
  // the drive that is not mapped, or the first directory missing and the
  // host directory it was looked for in; empty when the directory exists.
  // Never raises.
  virtual std::string MissingDirectoryOf(std::string_view name) noexcept = 0;

  // A host file named by its host path, outside the drive map (the
  // configuration given as /srv/bbs/tribbs/board.cfg): whether it is an
  // ordinary file (or a link to one), never raising; and opening it for
  // reading, as OpenInputFile opens a DOS name.
  virtual bool IsOrdinaryHostFile(std::string_view host_path) noexcept = 0;
  virtual std::unique_ptr<InputFile> OpenHostFile(std::string_view host_path) = 0;

  // The system date.
  virtual DosDate Today() = 0;
};

// ---- DOS names, without any host --------------------------------------

// A DOS name taken apart: its drive letter (upper case; 0 when the name
// gives none and the current drive is meant), whether it starts at the
// root, and its components ("." and ".." kept; empty ones dropped, so a
// trailing separator is harmless).
struct DosPath {
  char drive = 0;
  bool absolute = false;
  std::vector<std::string> components;
  friend bool operator==(const DosPath&, const DosPath&) = default;
};
DosPath ParseDosPath(std::string_view name);

bool HasWildcards(std::string_view name);
// Two names equal but for case (code page 437 upper-casing).
bool SameDosName(std::string_view a, std::string_view b);
// DOS matching of a name against a pattern that may hold "*" and "?": the
// name part and the extension (after the last ".") are matched apart; "?"
// matches one character, or nothing at the end of its part; "*" matches
// the rest of its part; letters match regardless of case.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);

// A location as DOS shows it: "C:\TRIBBS\TXT", "C:\" for a root.
std::string FormatDosLocation(const DosLocation& location);

}  // namespace tidings
