// The DOS file layer over POSIX.
//
// Map of this file:
//  - PosixSystemCalls: the host's calls, one by one.
//  - ErrorNumberForErrno: errno to error number, the only such table.
//  - DriveMapFromEnvironment: TIDINGS_DRIVE_<LETTER> entries to the drive map
//    (dosbox_conf.cpp adds the drives of a DOSBox configuration).
//  - HostDosFiles: DOS names resolved against the host.
//
// Host quirks met here:
//  - The host is case-sensitive and DOS is not: every component of a name
//    is looked up in its directory's listing; an exact match wins, else the
//    first (in byte order) that equals it but for case.  Host names are
//    UTF-8 and DOS names code page 437; a host name without a code page 437
//    form is passed on in its own bytes and matches only itself.
//  - ".." is taken lexically and stops at a drive's root, so a drive never
//    leads above its directory.  A symbolic link inside a drive is followed
//    wherever it points.
//  - POSIX rename replaces its target and DOS refuses: renameat2 with
//    RENAME_NOREPLACE, or link and unlink where the file system lacks it.
//  - Hidden files are those whose names begin with ".".  An ordinary file
//    is a regular file, or a symbolic link to one.
//  - Some file systems refuse fsync on a directory with EINVAL; that is no
//    failure of SyncDirectory.
//
// errno to error number:
//   ENOENT 53 (file) / 76 (directory)   ENOTDIR 76      EACCES EPERM 75
//   EROFS ETXTBSY EBUSY 70              ENOSPC EDQUOT EFBIG 61
//   EIO 57   EMFILE ENFILE 67   EXDEV 74   EEXIST 58 (rename)
//   ENAMETOOLONG 64   ENOMEM 7   EBADF EINVAL 51   ENXIO ENODEV 68
//   anything else 75
#include "host_dos_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "cp437.h"

namespace tidings {

namespace {

class HostSystemCalls final : public SystemCalls {
 public:
  int Open(const char* path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
  ssize_t Read(int fd, void* buffer, std::size_t size) override { return ::read(fd, buffer, size); }
  ssize_t Write(int fd, const void* buffer, std::size_t size) override { return ::write(fd, buffer, size); }
  int Fsync(int fd) override { return ::fsync(fd); }
  int Close(int fd) override { return ::close(fd); }
  int Stat(const char* path, struct stat* info) override { return ::stat(path, info); }
  int RenameNoReplace(const char* from, const char* to) override {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
  }
  int Link(const char* from, const char* to) override { return ::link(from, to); }
  int Unlink(const char* path) override { return ::unlink(path); }
  DIR* OpenDir(const char* path) override { return ::opendir(path); }
  dirent* ReadDir(DIR* dir) override { return ::readdir(dir); }
  int CloseDir(DIR* dir) override { return ::closedir(dir); }
};

constexpr std::string_view kDrivePrefix = "TIDINGS_DRIVE_";
constexpr std::string_view kTemporaryPrefix = ".tidings-";
// The longest name DOS takes for a rename.
constexpr std::size_t kMaxRenameLength = 127;

// A host name in code page 437, when every character has a form there.
std::optional<std::string> HostNameToDos(std::string_view utf8) { return Utf8ToCp437(utf8); }

std::string JoinHostPath(const std::string& root, const std::vector<std::string>& components) {
  std::string path = root;
  for (const std::string& component : components) {
    if (path.empty() || path.back() != '/') path += '/';
    path += component;
  }
  return path;
}

std::string JoinHostPath(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// The last component of a DOS name ("" when it ends in a separator).
std::string_view LastComponent(std::string_view name) {
  std::size_t at = name.find_last_of("\\/:");
  return at == std::string_view::npos ? name : name.substr(at + 1);
}

// A file descriptor closed on every way out.
class Descriptor {
 public:
  Descriptor(SystemCalls& calls, int fd) : calls_(calls), fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) calls_.Close(fd_);
  }
  int get() const { return fd_; }
  // Close now, reporting the result (-1 and errno on failure).
  int Close() {
    int fd = fd_;
    fd_ = -1;
    return calls_.Close(fd);
  }

 private:
  SystemCalls& calls_;
  int fd_;
};

}  // namespace

SystemCalls& PosixSystemCalls() {
  static HostSystemCalls calls;
  return calls;
}

int ErrorNumberForErrno(int host_errno, HostTarget target) {
  switch (host_errno) {
    case ENOENT:
      return target == HostTarget::kDirectory ? error::kPathNotFound : error::kFileNotFound;
    case ENOTDIR:
      return error::kPathNotFound;
    case EACCES:
    case EPERM:
      return error::kPathFileAccess;
    case EROFS:
    case ETXTBSY:
    case EBUSY:
      return error::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return error::kDiskFull;
    case EIO:
      return error::kDeviceIo;
    case EMFILE:
    case ENFILE:
      return error::kTooManyFiles;
    case EXDEV:
      return error::kRenameAcrossDisks;
    case EEXIST:
      return target == HostTarget::kRename ? error::kFileAlreadyExists : error::kPathFileAccess;
    case ENAMETOOLONG:
      return error::kBadFileName;
    case ENOMEM:
      return error::kOutOfMemory;
    case EBADF:
    case EINVAL:
      return error::kBadFileHandle;
    case ENXIO:
    case ENODEV:
      return error::kDeviceUnavailable;
    default:
      return error::kPathFileAccess;
  }
}

RunError HostFailure(int host_errno, HostTarget target, std::string_view call, std::string_view path) {
  std::string detail(call);
  detail += ' ';
  detail += path;
  detail += ": ";
  detail += std::strerror(host_errno);
  return RunError(ErrorNumberForErrno(host_errno, target), std::move(detail), host_errno);
}

std::string AbsoluteHostPath(std::string_view path, std::string_view working_directory) {
  std::filesystem::path host(path);
  if (host.is_relative()) host = std::filesystem::path(working_directory) / host;
  std::string text = host.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

DriveMap DriveEntriesFromEnvironment(std::span<const std::string_view> entries, std::string_view working_directory) {
  DriveMap drives;
  for (std::string_view entry : entries) {
    if (!entry.starts_with(kDrivePrefix)) continue;
    std::string_view rest = entry.substr(kDrivePrefix.size());
    if (rest.size() < 2 || rest[1] != '=') continue;
    char letter = static_cast<char>(Cp437ToUpper(static_cast<std::uint8_t>(rest[0])));
    std::string_view value = rest.substr(2);
    if (letter < 'A' || letter > 'Z' || value.empty()) continue;
    drives[letter] = AbsoluteHostPath(value, working_directory);
  }
  return drives;
}

DriveMap DriveMapFromEnvironment(std::span<const std::string_view> entries, std::string_view working_directory) {
  DriveMap drives = DriveEntriesFromEnvironment(entries, working_directory);
  if (drives.empty()) drives['C'] = "/";
  return drives;
}

DriveMap DriveMapFromEnvironment(char** environment, std::string_view working_directory) {
  std::vector<std::string_view> entries;
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return DriveMapFromEnvironment(entries, working_directory);
}

std::string HostWorkingDirectory() {
  std::error_code failure;
  std::filesystem::path path = std::filesystem::current_path(failure);
  if (failure) throw RunError(error::kPathNotFound, "getcwd: " + failure.message(), failure.value());
  return path.string();
}

DosDate LocalDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return DosDate{local.tm_mon + 1, local.tm_mday, local.tm_year + 1900};
}

// ---- HostDosFiles --------------------------------------------------------

HostDosFiles::HostDosFiles(DriveMap drives, std::string working_directory, SystemCalls& calls,
                           std::function<DosDate()> today)
    : drive_map_(std::move(drives)), calls_(calls), today_(std::move(today)), random_(std::random_device{}()) {
  std::string start = AbsoluteHostPath(working_directory, "/");
  std::size_t best_length = 0;
  for (const auto& [letter, root] : drive_map_) {
    drives_[letter] = Drive{root, {}};
    bool holds = start == root || root == "/" || (start.starts_with(root) && start[root.size()] == '/');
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

HostDosFiles::Drive& HostDosFiles::DriveOf(char letter) {
  auto it = drives_.find(letter == 0 ? current_ : letter);
  if (it == drives_.end()) throw RunError(error::kPathNotFound, std::string("no drive ") + letter + ":");
  return it->second;
}

std::vector<std::string> HostDosFiles::ListEntries(const std::string& host_dir) {
  DIR* dir = calls_.OpenDir(host_dir.c_str());
  if (dir == nullptr) throw HostFailure(errno, HostTarget::kDirectory, "opendir", host_dir);
  struct Closer {
    SystemCalls& calls;
    DIR* dir;
    ~Closer() { calls.CloseDir(dir); }
  } closer{calls_, dir};
  std::vector<std::string> entries;
  for (;;) {
    errno = 0;
    dirent* entry = calls_.ReadDir(dir);
    if (entry == nullptr) {
      if (errno != 0) throw HostFailure(errno, HostTarget::kDirectory, "readdir", host_dir);
      break;
    }
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") entries.emplace_back(name);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::optional<std::string> HostDosFiles::MatchEntry(const std::vector<std::string>& entries,
                                                    std::string_view dos_name) {
  std::string exact = Cp437ToUtf8(dos_name);
  if (std::find(entries.begin(), entries.end(), exact) != entries.end()) return exact;
  // A host name without a code page 437 form, as CurrentLocation passes it on.
  auto raw = std::find(entries.begin(), entries.end(), dos_name);
  if (raw != entries.end()) return *raw;
  for (const std::string& entry : entries) {
    std::optional<std::string> as_dos = HostNameToDos(entry);
    if (as_dos && SameDosName(*as_dos, dos_name)) return entry;
  }
  return std::nullopt;
}

std::optional<HostDosFiles::Place> HostDosFiles::FindDirectory(char drive_letter, const DosPath& path,
                                                               std::size_t count) {
  Place place;
  place.drive = drive_letter;
  auto drive = drives_.find(place.drive);
  if (drive == drives_.end()) return std::nullopt;
  if (!path.absolute) place.directory = drive->second.directory;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& component = path.components[i];
    if (component == ".") continue;
    if (component == "..") {
      if (!place.directory.empty()) place.directory.pop_back();  // the root's ".." is the root
      continue;
    }
    std::string parent = JoinHostPath(drive->second.root, place.directory);
    std::vector<std::string> entries;
    try {
      entries = ListEntries(parent);
    } catch (const RunError& failure) {
      if (failure.number() == error::kPathNotFound) return std::nullopt;
      throw;
    }
    std::optional<std::string> entry = MatchEntry(entries, component);
    if (!entry) return std::nullopt;
    struct stat info {};
    std::string host = JoinHostPath(parent, *entry);
    if (calls_.Stat(host.c_str(), &info) != 0) {
      if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::nullopt;
      throw HostFailure(errno, HostTarget::kDirectory, "stat", host);
    }
    if (!S_ISDIR(info.st_mode)) return std::nullopt;
    place.directory.push_back(*entry);
  }
  place.host_path = JoinHostPath(drive->second.root, place.directory);
  return place;
}

HostDosFiles::Place HostDosFiles::DirectoryOf(const DosPath& path) {
  std::size_t count = path.components.empty() ? 0 : path.components.size() - 1;
  std::optional<Place> place = FindDirectory(DriveFor(path), path, count);
  if (!place) throw RunError(error::kPathNotFound, "no directory for the name");
  return *place;
}

bool HostDosFiles::IsOrdinaryFile(const std::string& host_dir, const std::string& entry) {
  if (entry.starts_with('.')) return false;  // hidden
  std::string host = JoinHostPath(host_dir, entry);
  struct stat info {};
  if (calls_.Stat(host.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ELOOP) return false;  // a dangling link, or gone meanwhile
    throw HostFailure(errno, HostTarget::kFile, "stat", host);
  }
  return S_ISREG(info.st_mode);
}

std::vector<std::string> HostDosFiles::OrdinaryMatches(const Place& place, std::string_view pattern) {
  std::vector<std::string> matches;
  std::vector<std::string> entries = ListEntries(place.host_path);
  if (!HasWildcards(pattern)) {
    // A plain name names one entry, the one every other service takes for
    // it: its exact spelling, else the first that equals it but for case.
    // Other spellings are other files, which a delete must leave alone.
    std::optional<std::string> entry = MatchEntry(entries, pattern);
    if (entry && IsOrdinaryFile(place.host_path, *entry)) matches.push_back(*entry);
    return matches;
  }
  for (const std::string& entry : entries) {
    std::optional<std::string> as_dos = HostNameToDos(entry);
    bool named = as_dos ? MatchesDosPattern(pattern, *as_dos) : entry == Cp437ToUtf8(pattern);
    if (named && IsOrdinaryFile(place.host_path, entry)) matches.push_back(entry);
  }
  return matches;
}

bool HostDosFiles::FindOrdinaryFile(std::string_view pattern) {
  DosPath path = ParseDosPath(pattern);
  std::size_t count = path.components.empty() ? 0 : path.components.size() - 1;
  std::optional<Place> place = FindDirectory(DriveFor(path), path, count);
  if (!place) return false;
  return !OrdinaryMatches(*place, LastComponent(pattern)).empty();
}

void HostDosFiles::DeleteFiles(std::string_view pattern) {
  Place place = DirectoryOf(ParseDosPath(pattern));
  std::vector<std::string> matches = OrdinaryMatches(place, LastComponent(pattern));
  if (matches.empty()) throw RunError(error::kFileNotFound, "no file matches " + std::string(pattern));
  for (const std::string& entry : matches) {
    std::string host = JoinHostPath(place.host_path, entry);
    if (calls_.Unlink(host.c_str()) != 0) throw HostFailure(errno, HostTarget::kFile, "unlink", host);
  }
}

void HostDosFiles::RenameFile(std::string_view from, std::string_view to) {
  for (std::string_view name : {from, to})
    if (HasWildcards(name) || name.size() > kMaxRenameLength)
      throw RunError(error::kBadFileName, "bad name for a rename: " + std::string(name));
  DosPath from_path = ParseDosPath(from);
  DosPath to_path = ParseDosPath(to);
  if (DriveFor(from_path) != DriveFor(to_path)) throw RunError(error::kRenameAcrossDisks, "rename across drives");

  Place source = DirectoryOf(from_path);
  std::optional<std::string> source_entry = MatchEntry(ListEntries(source.host_path), LastComponent(from));
  if (!source_entry) throw RunError(error::kFileNotFound, "no file " + std::string(from));
  Place target = DirectoryOf(to_path);
  std::string_view target_name = LastComponent(to);
  if (target_name.empty()) throw RunError(error::kBadFileName, "no name to rename to");
  if (MatchEntry(ListEntries(target.host_path), target_name))
    throw RunError(error::kFileAlreadyExists, "rename target exists: " + std::string(to));

  std::string old_host = JoinHostPath(source.host_path, *source_entry);
  std::string new_host = JoinHostPath(target.host_path, Cp437ToUtf8(target_name));
  if (calls_.RenameNoReplace(old_host.c_str(), new_host.c_str()) == 0) return;
  if (errno != EINVAL && errno != ENOSYS) throw HostFailure(errno, HostTarget::kRename, "rename", old_host);
  // The file system cannot refuse to replace: link to the new name, which
  // fails when it exists, then drop the old one.
  if (calls_.Link(old_host.c_str(), new_host.c_str()) != 0)
    throw HostFailure(errno, HostTarget::kRename, "link", new_host);
  if (calls_.Unlink(old_host.c_str()) != 0) {
    int failure = errno;
    calls_.Unlink(new_host.c_str());
    throw HostFailure(failure, HostTarget::kRename, "unlink", old_host);
  }
}

std::string HostDosFiles::ReadFile(std::string_view name) {
  DosPath path = ParseDosPath(name);
  Place place = DirectoryOf(path);
  std::string_view leaf = LastComponent(name);
  std::optional<std::string> entry = MatchEntry(ListEntries(place.host_path), leaf);
  std::string host = JoinHostPath(place.host_path, entry ? *entry : Cp437ToUtf8(leaf));
  Descriptor file(calls_, calls_.Open(host.c_str(), O_RDONLY | O_CLOEXEC, 0));
  if (file.get() < 0) throw HostFailure(errno, HostTarget::kFile, "open", host);
  std::string content;
  char buffer[8192];
  for (;;) {
    ssize_t got = calls_.Read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw HostFailure(errno, HostTarget::kFile, "read", host);
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;  // closing a file that was only read loses nothing
}

std::string HostDosFiles::WriteTemporaryFile(std::string_view bytes) {
  std::string directory = JoinHostPath(DriveOf(current_).root, DriveOf(current_).directory);
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name;
  std::string host;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    name = kTemporaryPrefix;
    for (int i = 0; i < 6; ++i) name += kLetters[random_() % (sizeof kLetters - 1)];
    host = JoinHostPath(directory, name);
    // 0666 less the umask: the file becomes the news file, which the
    // board must be able to read.
    fd = calls_.Open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt >= 99)) throw HostFailure(errno, HostTarget::kFile, "open", host);
  }
  Descriptor file(calls_, fd);
  struct Remover {
    SystemCalls& calls;
    const std::string& path;
    bool keep = false;
    ~Remover() {
      if (!keep) calls.Unlink(path.c_str());
    }
  } remover{calls_, host};

  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t put = calls_.Write(file.get(), bytes.data() + written, bytes.size() - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      throw HostFailure(errno, HostTarget::kFile, "write", host);
    }
    if (static_cast<std::size_t>(put) < bytes.size() - written)
      throw RunError(error::kDiskFull, "write " + host + ": short write");
    written += static_cast<std::size_t>(put);
  }
  if (calls_.Fsync(file.get()) != 0) throw HostFailure(errno, HostTarget::kFile, "fsync", host);
  if (file.Close() != 0) throw HostFailure(errno, HostTarget::kFile, "close", host);
  remover.keep = true;
  return name;
}

void HostDosFiles::DiscardFile(std::string_view name) noexcept {
  try {
    Place place = DirectoryOf(ParseDosPath(name));
    std::optional<std::string> entry = MatchEntry(ListEntries(place.host_path), LastComponent(name));
    if (entry) calls_.Unlink(JoinHostPath(place.host_path, *entry).c_str());
  } catch (...) {
    // Nothing to report: the caller is already on its way out with an error.
  }
}

void HostDosFiles::SyncDirectory() {
  std::string directory = JoinHostPath(DriveOf(current_).root, DriveOf(current_).directory);
  Descriptor dir(calls_, calls_.Open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (dir.get() < 0) throw HostFailure(errno, HostTarget::kDirectory, "open", directory);
  if (calls_.Fsync(dir.get()) != 0 && errno != EINVAL)
    throw HostFailure(errno, HostTarget::kDirectory, "fsync", directory);
}

DosLocation HostDosFiles::CurrentLocation() {
  DosLocation location;
  location.drive = current_;
  for (const std::string& component : DriveOf(current_).directory) {
    location.directory += '\\';
    location.directory += HostNameToDos(component).value_or(component);
  }
  if (location.directory.empty()) location.directory = "\\";
  taken_location_ = location;
  taken_directory_ = DriveOf(current_).directory;
  return location;
}

void HostDosFiles::ChangeDrive(char letter) {
  char drive = static_cast<char>(Cp437ToUpper(static_cast<std::uint8_t>(letter)));
  if (drive == 0 || drives_.find(drive) == drives_.end())
    throw RunError(error::kPathNotFound, std::string("no drive ") + letter + ":");
  current_ = drive;
}

void HostDosFiles::ChangeDirectory(std::string_view path) {
  if (path.empty() || HasWildcards(path)) throw RunError(error::kPathNotFound, "bad directory " + std::string(path));
  DosPath parsed = ParseDosPath(path);
  std::optional<Place> place = FindDirectory(DriveFor(parsed), parsed, parsed.components.size());
  if (!place) throw RunError(error::kPathNotFound, "no directory " + std::string(path));
  drives_[place->drive].directory = std::move(place->directory);
}

void HostDosFiles::ReturnTo(const DosLocation& location) {
  if (drives_.find(location.drive) == drives_.end())
    throw RunError(error::kPathNotFound, std::string("no drive ") + location.drive + ":");
  if (taken_location_ == location) {
    const std::string host = JoinHostPath(drives_[location.drive].root, taken_directory_);
    struct stat info {};
    if (calls_.Stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      current_ = location.drive;
      drives_[location.drive].directory = taken_directory_;
      return;
    }
  }
  DosPath parsed = ParseDosPath(location.directory);
  parsed.absolute = true;
  std::optional<Place> place = FindDirectory(location.drive, parsed, parsed.components.size());
  if (!place) throw RunError(error::kPathNotFound, "no directory " + FormatDosLocation(location));
  current_ = location.drive;
  drives_[location.drive].directory = std::move(place->directory);
}

DosDate HostDosFiles::Today() { return today_(); }

}  // namespace tidings
