// DOS names resolved to host names: the drives with the current directory
// each keeps, and the lookup of a name's components in the host's
// directories (case-insensitive, wildcards, "." and "..").
//
// A lookup lists a directory once and converts its entries to DOS names
// once (`HostListing`); one `NameLookup` serves one operation of the file
// layer, so that an operation that names two files in one directory, or
// walks a path again, lists it once, while the next operation, after the
// directory may have changed, lists it afresh.  The one exception is the
// directory the run has locked (`KeptListing`): only the run changes it
// while it holds the lock, so it is listed once, and the run's own changes
// are made to its listing as the run makes them.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/dos_files.h"
#include "files/drive_map.h"
#include "files/system_calls.h"

namespace tidings {

// `directory` and `name` joined by one "/".
std::string JoinHostPath(const std::string& directory, std::string_view name);
// `root` and the components below it joined by "/".
std::string JoinHostPath(const std::string& root, const std::vector<std::string>& components);

// The entries of a host directory in the order the directory gives them
// (none that matters: what is chosen among them is chosen by byte order),
// "." and ".." left out, each with its DOS form.
class HostListing {
 public:
  struct Entry {
    std::string host;                // the host's name, UTF-8
    std::optional<std::string> dos;  // in code page 437; none when a character has no form there
  };
  explicit HostListing(std::vector<std::string> host_names);

  const std::vector<Entry>& entries() const { return entries_; }
  // The host name of the entry `dos_name` names: its exact spelling, else
  // a host name without a code page 437 form given in its own bytes, else
  // the first in byte order that equals it but for case.
  std::optional<std::string> Match(std::string_view dos_name) const;
  // Every entry that answers to `dos_name`, in byte order: to DOS they are
  // all one file, which the host holds in several spellings.
  std::vector<std::string> Spellings(std::string_view dos_name) const;

  // The directory changed by the run: an entry added (unless it is there)
  // or removed (if it is there).
  void Add(std::string host);
  void Remove(std::string_view host);

 private:
  std::vector<Entry> entries_;
};

// The listing of the directory the run has locked, kept from the first
// look at it until the lock is given up.
struct KeptListing {
  std::string directory;               // the host directory; empty: none kept
  std::optional<HostListing> listing;  // once listed
};

// The drives and where the program stands on each.
class HostDrives {
 public:
  // Starts on the drive whose directory holds `working_directory` (the
  // longest match), in the directory below it; when no drive holds it, on
  // drive 0, whose root is `working_directory` itself.
  HostDrives(const DriveMap& drives, std::string_view working_directory);

  struct Drive {
    std::string root;                    // absolute host directory
    std::vector<std::string> directory;  // host names of the components below it
  };
  // nullptr when `letter` names no drive.
  Drive* Find(char letter);
  const Drive* Find(char letter) const;
  // Error 76 when `letter` names no drive.
  Drive& Get(char letter);
  char current() const { return current_; }
  void MakeCurrent(char letter) { current_ = letter; }
  // The drive a parsed name is on: its own, else the current one.
  char DriveFor(const DosPath& path) const { return path.drive == 0 ? current_ : path.drive; }
  // The current directory of the current drive, on the host.
  std::string CurrentHostDirectory();

 private:
  std::map<char, Drive> drives_;  // the drive map, plus drive 0 when the start is outside it
  char current_ = 0;
};

// A directory on a drive, found on the host.
struct HostPlace {
  char drive = 0;
  std::vector<std::string> directory;  // host names below the drive's root
  std::string host_path;
};

// A name taken apart: the directory that holds it and its last component.
// A name whose last component is "." or "..", or that ends in a separator,
// names a directory: it is resolved like every other component, and `leaf`
// is empty.
struct HostNamed {
  HostPlace place;
  std::string leaf;
};

// The lookups of one operation, each host directory listed once.
class NameLookup {
 public:
  // With `kept`, the listing of its directory is taken from there (and
  // made there once).
  NameLookup(HostDrives& drives, SystemCalls& calls, KeptListing* kept = nullptr)
      : drives_(drives), calls_(calls), kept_(kept) {}

  // The listing of a host directory; nullptr when it does not exist.
  const HostListing* List(const std::string& host_dir);
  const HostListing& ListExisting(const std::string& host_dir);  // error 76 when missing

  // The directory a DOS path names, all its components or the first
  // `count`; nothing when a drive or directory does not exist.
  std::optional<HostPlace> FindDirectory(char drive, const DosPath& path, std::size_t count);
  // Why FindDirectory found nothing for the whole of `path`: the drive
  // that is not mapped, or the first directory that does not exist.
  std::string MissingDirectoryCause(char drive, const DosPath& path);

  std::optional<HostNamed> Resolve(std::string_view name);
  HostNamed ResolveOrFail(std::string_view name);  // error 76 when the directory is missing
  // The host name of the file a resolved name names, when it exists
  // (nothing for a directory's name).
  std::optional<std::string> ExistingEntry(const HostNamed& named);

  // Every entry that answers to a resolved name (none for a directory's
  // name), in byte order.
  std::vector<std::string> Spellings(const HostNamed& named);

  // Which entries a plain name (one without wildcards) stands for: the one
  // it names (what a search finds and a read opens), or every spelling of
  // it (what a delete removes, so that afterwards nothing answers to it).
  enum class PlainName { kTheNamedEntry, kEverySpelling };
  // The ordinary files (not hidden, regular or a link to one) in `place`
  // that `pattern` names: every match of a wildcard pattern; for a plain
  // name what `plain` says.
  std::vector<std::string> OrdinaryMatches(const HostPlace& place, std::string_view pattern,
                                           PlainName plain = PlainName::kTheNamedEntry);

 private:
  // How far a path's components lead: the place reached and how many of
  // the first `count` components it took; nothing when the drive is missing.
  struct Walk {
    HostPlace place;
    std::size_t taken = 0;
  };
  std::optional<Walk> WalkDirectory(char drive, const DosPath& path, std::size_t count);
  bool IsOrdinaryFile(const std::string& host_dir, const std::string& entry);
  // The directory's entries as the host lists them; nothing when it does
  // not exist.
  std::optional<HostListing> Read(const std::string& host_dir);

  HostDrives& drives_;
  SystemCalls& calls_;
  KeptListing* kept_;
  std::map<std::string, std::optional<HostListing>> listings_;  // by host directory
};

}  // namespace tidings
