// DOS names resolved against the host.
//
// Host quirks met here:
//  - The host is case-sensitive and DOS is not: every component of a name
//    is looked up in its directory's listing; an exact match wins, else the
//    first (in byte order) that equals it but for case.  The other entries
//    that equal it but for case are spellings of the same DOS file, which a
//    delete removes with it (`Spellings`).  Host names are
//    UTF-8 and DOS names code page 437; a host name without a code page 437
//    form is passed on in its own bytes and matches only itself.
//  - ".." is taken lexically and stops at a drive's root, so a drive never
//    leads above its directory.  A symbolic link inside a drive is followed
//    wherever it points.
//  - ".", ".." and a trailing separator are resolved here, the last
//    component too: a name that ends in ".." names a directory and never
//    reaches the kernel as "<dir>/..".
//  - Hidden files are those whose names begin with ".".  An ordinary file
//    is a regular file, or a symbolic link to one.
#include "files/host_names.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

#include "base/cp437.h"

namespace tidings {

std::string JoinHostPath(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string JoinHostPath(const std::string& root, const std::vector<std::string>& components) {
  std::string path = root;
  for (const std::string& component : components) path = JoinHostPath(path, component);
  return path;
}

// ---- HostListing -----------------------------------------------------------

HostListing::HostListing(std::vector<std::string> host_names) {
  entries_.reserve(host_names.size());
  for (std::string& host : host_names) {
    std::optional<std::string> dos = Utf8ToCp437(host);
    entries_.push_back(Entry{std::move(host), std::move(dos)});
  }
}

std::optional<std::string> HostListing::Match(std::string_view dos_name) const {
  const std::string exact = Cp437ToUtf8(dos_name);
  // One pass: the exact spelling ends it; the other two kinds are noted.
  bool own_bytes = false;
  const Entry* folded = nullptr;  // the first in byte order that equals it but for case
  for (const Entry& entry : entries_) {
    if (entry.host == exact) return exact;
    if (entry.host == dos_name) {
      // A host name without a code page 437 form, as CurrentLocation passes it on.
      own_bytes = true;
    } else if (entry.dos && SameDosName(*entry.dos, dos_name) &&
               (folded == nullptr || entry.host < folded->host)) {
      folded = &entry;
    }
  }
  if (own_bytes) return std::string(dos_name);
  if (folded != nullptr) return folded->host;
  return std::nullopt;
}

std::vector<std::string> HostListing::Spellings(std::string_view dos_name) const {
  const std::string exact = Cp437ToUtf8(dos_name);
  std::vector<std::string> spellings;
  for (const Entry& entry : entries_)
    if (entry.host == exact || entry.host == dos_name || (entry.dos && SameDosName(*entry.dos, dos_name)))
      spellings.push_back(entry.host);
  std::sort(spellings.begin(), spellings.end());
  return spellings;
}

void HostListing::Add(std::string host) {
  for (const Entry& entry : entries_)
    if (entry.host == host) return;
  std::optional<std::string> dos = Utf8ToCp437(host);
  entries_.push_back(Entry{std::move(host), std::move(dos)});
}

void HostListing::Remove(std::string_view host) {
  std::erase_if(entries_, [&](const Entry& entry) { return entry.host == host; });
}

// ---- HostDrives --------------------------------------------------------------

HostDrives::HostDrives(const DriveMap& drives, std::string_view working_directory) {
  const std::string start = AbsoluteHostPath(working_directory, "/");
  std::size_t best_length = 0;
  for (const auto& [letter, root] : drives) {
    drives_[letter] = Drive{root, {}};
    const bool holds = start == root || root == "/" || (start.starts_with(root) && start[root.size()] == '/');
    if (holds && (current_ == 0 || root.size() > best_length)) {
      current_ = letter;
      best_length = root.size();
    }
  }
  if (current_ == 0) {
    drives_[0] = Drive{start, {}};
    return;
  }
  std::vector<std::string>& directory = drives_[current_].directory;
  for (const auto& component : std::filesystem::path(start.substr(best_length)).relative_path())
    directory.push_back(component.string());
}

HostDrives::Drive* HostDrives::Find(char letter) {
  const auto it = drives_.find(letter);
  return it == drives_.end() ? nullptr : &it->second;
}

const HostDrives::Drive* HostDrives::Find(char letter) const {
  const auto it = drives_.find(letter);
  return it == drives_.end() ? nullptr : &it->second;
}

HostDrives::Drive& HostDrives::Get(char letter) {
  Drive* drive = Find(letter);
  if (drive == nullptr) throw RunError(error::kPathNotFound, std::string("no drive ") + letter + ":");
  return *drive;
}

std::string HostDrives::CurrentHostDirectory() {
  const Drive& drive = Get(current_);
  return JoinHostPath(drive.root, drive.directory);
}

// ---- NameLookup ----------------------------------------------------------------

const HostListing* NameLookup::List(const std::string& host_dir) {
  if (kept_ != nullptr && host_dir == kept_->directory) {
    if (!kept_->listing) kept_->listing = Read(host_dir);
    return kept_->listing ? &*kept_->listing : nullptr;
  }
  if (const auto known = listings_.find(host_dir); known != listings_.end())
    return known->second ? &*known->second : nullptr;
  const auto listed = listings_.emplace(host_dir, Read(host_dir)).first;
  return listed->second ? &*listed->second : nullptr;
}

std::optional<HostListing> NameLookup::Read(const std::string& host_dir) {
  DIR* dir = calls_.OpenDir(host_dir.c_str());
  if (dir == nullptr) {
    if (errno != ENOENT && errno != ENOTDIR)
      throw HostFailure(errno, HostTarget::kDirectory, "opendir", host_dir);
    return std::nullopt;
  }
  struct Closer {
    SystemCalls& calls;
    DIR* dir;
    ~Closer() { calls.CloseDir(dir); }
  } closer{calls_, dir};
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    dirent* entry = calls_.ReadDir(dir);
    if (entry == nullptr) {
      if (errno != 0) throw HostFailure(errno, HostTarget::kDirectory, "readdir", host_dir);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return HostListing(std::move(names));
}

const HostListing& NameLookup::ListExisting(const std::string& host_dir) {
  const HostListing* listing = List(host_dir);
  if (listing == nullptr) throw RunError(error::kPathNotFound, "no directory " + host_dir);
  return *listing;
}

std::optional<NameLookup::Walk> NameLookup::WalkDirectory(char drive_letter, const DosPath& path,
                                                          std::size_t count) {
  const HostDrives::Drive* drive = drives_.Find(drive_letter);
  if (drive == nullptr) return std::nullopt;
  Walk walk;
  walk.place.drive = drive_letter;
  if (!path.absolute) walk.place.directory = drive->directory;
  std::vector<std::string>& directory = walk.place.directory;
  for (; walk.taken < count; ++walk.taken) {
    const std::string& component = path.components[walk.taken];
    if (component == ".") continue;
    if (component == "..") {
      if (!directory.empty()) directory.pop_back();  // the root's ".." is the root
      continue;
    }
    const std::string parent = JoinHostPath(drive->root, directory);
    const HostListing* listing = List(parent);
    if (listing == nullptr) break;
    std::optional<std::string> entry = listing->Match(component);
    if (!entry) break;
    struct stat info {};
    const std::string host = JoinHostPath(parent, *entry);
    if (calls_.Stat(host.c_str(), &info) != 0) {
      if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) break;
      throw HostFailure(errno, HostTarget::kDirectory, "stat", host);
    }
    if (!S_ISDIR(info.st_mode)) break;
    directory.push_back(std::move(*entry));
  }
  walk.place.host_path = JoinHostPath(drive->root, directory);
  return walk;
}

std::optional<HostPlace> NameLookup::FindDirectory(char drive, const DosPath& path, std::size_t count) {
  std::optional<Walk> walk = WalkDirectory(drive, path, count);
  if (!walk || walk->taken < count) return std::nullopt;
  return std::move(walk->place);
}

std::string NameLookup::MissingDirectoryCause(char drive, const DosPath& path) {
  const HostDrives::Drive* mapped = drives_.Find(drive);
  if (mapped == nullptr) {
    if (drive < 'A' || drive > 'Z')
      return "\"" + Cp437ToMessageText(std::string(1, drive)) + "\" is no drive letter (A to Z)";
    return std::string("drive ") + drive + ": is not mapped to a host directory (set TIDINGS_DRIVE_" + drive +
           "=/host/directory, or mount it in the DOSBox configuration)";
  }
  struct stat info {};
  if (calls_.Stat(mapped->root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return std::string("drive ") + drive + ": is mapped to " + mapped->root + ", which is no directory";
  // The longest part of the path that exists, and the component after it.
  const std::optional<Walk> walk = WalkDirectory(drive, path, path.components.size());
  if (!walk || walk->taken == path.components.size())
    return std::string("no directory on drive ") + drive + ":";
  // As the user would type it: the DOS location, in the host's spelling.
  std::string parent = std::string(1, drive) + ":";
  for (const std::string& component : walk->place.directory) parent += "\\" + component;
  if (walk->place.directory.empty()) parent += "\\";
  return "no directory \"" + Cp437ToMessageText(path.components[walk->taken]) + "\" in " + parent +
         " (host directory " + walk->place.host_path + ")";
}

std::optional<HostNamed> NameLookup::Resolve(std::string_view name) {
  DosPath path = ParseDosPath(name);
  const bool names_directory = path.components.empty() || path.components.back() == "." ||
                               path.components.back() == ".." || name.ends_with('\\') || name.ends_with('/');
  const std::size_t count = names_directory ? path.components.size() : path.components.size() - 1;
  std::optional<HostPlace> place = FindDirectory(drives_.DriveFor(path), path, count);
  if (!place) return std::nullopt;
  return HostNamed{std::move(*place), names_directory ? std::string() : std::move(path.components.back())};
}

HostNamed NameLookup::ResolveOrFail(std::string_view name) {
  std::optional<HostNamed> named = Resolve(name);
  if (!named) throw RunError(error::kPathNotFound, "no directory for " + Cp437ToMessageText(name));
  return std::move(*named);
}

std::optional<std::string> NameLookup::ExistingEntry(const HostNamed& named) {
  if (named.leaf.empty()) return std::nullopt;
  return ListExisting(named.place.host_path).Match(named.leaf);
}

std::vector<std::string> NameLookup::Spellings(const HostNamed& named) {
  if (named.leaf.empty()) return {};
  return ListExisting(named.place.host_path).Spellings(named.leaf);
}

bool NameLookup::IsOrdinaryFile(const std::string& host_dir, const std::string& entry) {
  if (entry.starts_with('.')) return false;  // hidden
  const std::string host = JoinHostPath(host_dir, entry);
  struct stat info {};
  if (calls_.Stat(host.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ELOOP) return false;  // a dangling link, or gone meanwhile
    throw HostFailure(errno, HostTarget::kFile, "stat", host);
  }
  return S_ISREG(info.st_mode);
}

std::vector<std::string> NameLookup::OrdinaryMatches(const HostPlace& place, std::string_view pattern,
                                                     PlainName plain) {
  std::vector<std::string> matches;
  if (pattern.empty()) return matches;  // the name of a directory
  const HostListing& listing = ListExisting(place.host_path);
  if (!HasWildcards(pattern)) {
    // The entry every other service takes for the name: its exact
    // spelling, else the first that equals it but for case; or all of them.
    std::vector<std::string> entries;
    if (plain == PlainName::kEverySpelling)
      entries = listing.Spellings(pattern);
    else if (std::optional<std::string> entry = listing.Match(pattern))
      entries.push_back(std::move(*entry));
    for (std::string& entry : entries)
      if (IsOrdinaryFile(place.host_path, entry)) matches.push_back(std::move(entry));
    return matches;
  }
  // The names that match, in byte order; then those of ordinary files.
  const std::string pattern_as_host = Cp437ToUtf8(pattern);
  for (const HostListing::Entry& entry : listing.entries()) {
    if (entry.dos ? MatchesDosPattern(pattern, *entry.dos) : entry.host == pattern_as_host)
      matches.push_back(entry.host);
  }
  std::sort(matches.begin(), matches.end());
  std::erase_if(matches, [&](const std::string& entry) { return !IsOrdinaryFile(place.host_path, entry); });
  return matches;
}

}  // namespace tidings
