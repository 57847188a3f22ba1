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
//  - ".", ".." and a trailing separator are resolved here, the last
//    component too: a name that ends in ".." names a directory and never
//    reaches the kernel as "<dir>/..".
//  - POSIX rename replaces its target and DOS refuses: renameat2 with
//    RENAME_NOREPLACE, or link and unlink where the file system lacks it.
//    ReplaceFile is the one rename that replaces, in one step.
//  - A file is opened for reading with O_NONBLOCK and then checked with
//    fstat, so that a FIFO or a device in a file's place is refused at once
//    instead of blocking the run.
//  - Writes loop over short writes; only a call that fails with ENOSPC,
//    EDQUOT or EFBIG is a full disk.
//  - Runs of tidings lock a news directory with flock on the directory
//    itself (no lock file to leave behind); where the file system cannot
//    lock (ENOLCK, EOPNOTSUPP), the run goes on without.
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
#include "files/host_dos_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include "base/cp437.h"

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
  int Fstat(int fd, struct stat* info) override { return ::fstat(fd, info); }
  int Flock(int fd, int operation) override { return ::flock(fd, operation); }
  int Rename(const char* from, const char* to) override { return ::rename(from, to); }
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
constexpr std::size_t kTemporaryLetters = 6;
// How often a run waiting for a locked news directory tries again.
constexpr std::chrono::milliseconds kLockRetry{20};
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

}  // namespace

SystemCalls& PosixSystemCalls() {
  static HostSystemCalls calls;
  return calls;
}

int ErrorNumberForErrno(int host_errno, HostTarget target) {
  switch (host_errno) {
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
    default: return error::kPathFileAccess;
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

DriveMap DriveEntriesFromEnvironment(std::span<const std::string_view> entries,
                                     std::string_view working_directory) {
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

DriveMap DriveMapFromEnvironment(std::span<const std::string_view> entries,
                                 std::string_view working_directory) {
  DriveMap drives = DriveEntriesFromEnvironment(entries, working_directory);
  if (drives.empty()) drives['C'] = "/";
  return drives;
}

DriveMap DriveMapFromEnvironment(char** environment, std::string_view working_directory) {
  std::vector<std::string_view> entries;
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry)
    entries.emplace_back(*entry);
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

namespace {

// An ordinary file read through the host's calls.
class HostInputFile final : public InputFile {
 public:
  HostInputFile(SystemCalls& calls, int fd, std::string host)
      : file_(fd, calls), calls_(calls), host_(std::move(host)) {}

  std::size_t Read(std::span<char> buffer) override {
    for (;;) {
      ssize_t got = calls_.Read(file_.get(), buffer.data(), buffer.size());
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) throw HostFailure(errno, HostTarget::kFile, "read", host_);
    }
  }

 private:
  platform::UniqueFd file_;  // closing a file that was only read loses nothing
  SystemCalls& calls_;
  std::string host_;
};

bool IsTemporaryName(std::string_view name) {
  return name.size() == kTemporaryPrefix.size() + kTemporaryLetters && name.starts_with(kTemporaryPrefix);
}

}  // namespace

HostDosFiles::HostDosFiles(DriveMap drives, std::string working_directory, SystemCalls& calls,
                           std::function<DosDate()> today, std::chrono::milliseconds lock_wait)
    : drive_map_(std::move(drives)),
      calls_(calls),
      today_(std::move(today)),
      lock_wait_(lock_wait),
      random_(std::random_device{}()) {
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

HostDosFiles::~HostDosFiles() { UnlockDirectory(); }

HostDosFiles::Drive& HostDosFiles::DriveOf(char letter) {
  auto it = drives_.find(letter == 0 ? current_ : letter);
  if (it == drives_.end()) throw RunError(error::kPathNotFound, std::string("no drive ") + letter + ":");
  return it->second;
}

std::optional<std::vector<std::string>> HostDosFiles::ListEntries(const std::string& host_dir) {
  DIR* dir = calls_.OpenDir(host_dir.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw HostFailure(errno, HostTarget::kDirectory, "opendir", host_dir);
  }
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

std::vector<std::string> HostDosFiles::ListExistingEntries(const std::string& host_dir) {
  std::optional<std::vector<std::string>> entries = ListEntries(host_dir);
  if (!entries) throw RunError(error::kPathNotFound, "no directory " + host_dir);
  return std::move(*entries);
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
    std::optional<std::vector<std::string>> entries = ListEntries(parent);
    if (!entries) return std::nullopt;
    std::optional<std::string> entry = MatchEntry(*entries, component);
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

std::optional<HostDosFiles::Named> HostDosFiles::Resolve(std::string_view name) {
  DosPath path = ParseDosPath(name);
  const bool names_directory = path.components.empty() || path.components.back() == "." ||
                               path.components.back() == ".." || name.ends_with('\\') || name.ends_with('/');
  const std::size_t count = names_directory ? path.components.size() : path.components.size() - 1;
  std::optional<Place> place = FindDirectory(DriveFor(path), path, count);
  if (!place) return std::nullopt;
  return Named{std::move(*place), names_directory ? std::string() : path.components.back()};
}

HostDosFiles::Named HostDosFiles::ResolveOrFail(std::string_view name) {
  std::optional<Named> named = Resolve(name);
  if (!named) throw RunError(error::kPathNotFound, "no directory for " + std::string(name));
  return std::move(*named);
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
  if (pattern.empty()) return matches;  // the name of a directory
  std::vector<std::string> entries = ListExistingEntries(place.host_path);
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
  std::optional<Named> named = Resolve(pattern);
  if (!named) return false;
  return !OrdinaryMatches(named->place, named->leaf).empty();
}

void HostDosFiles::DeleteFiles(std::string_view pattern) {
  Named named = ResolveOrFail(pattern);
  std::vector<std::string> matches = OrdinaryMatches(named.place, named.leaf);
  if (matches.empty()) throw RunError(error::kFileNotFound, "no file matches " + std::string(pattern));
  for (const std::string& entry : matches) {
    std::string host = JoinHostPath(named.place.host_path, entry);
    if (calls_.Unlink(host.c_str()) != 0) throw HostFailure(errno, HostTarget::kFile, "unlink", host);
  }
}

std::pair<std::string, std::string> HostDosFiles::NewNamePaths(std::string_view from, std::string_view to) {
  for (std::string_view name : {from, to})
    if (HasWildcards(name) || name.size() > kMaxRenameLength)
      throw RunError(error::kBadFileName, "bad name for a rename: " + std::string(name));
  if (DriveFor(ParseDosPath(from)) != DriveFor(ParseDosPath(to)))
    throw RunError(error::kRenameAcrossDisks, "rename across drives");

  Named source = ResolveOrFail(from);
  std::optional<std::string> source_entry;
  if (!source.leaf.empty())
    source_entry = MatchEntry(ListExistingEntries(source.place.host_path), source.leaf);
  if (!source_entry) throw RunError(error::kFileNotFound, "no file " + std::string(from));
  Named target = ResolveOrFail(to);
  if (target.leaf.empty())
    throw RunError(error::kFileAlreadyExists, "a directory holds the name " + std::string(to));
  if (MatchEntry(ListExistingEntries(target.place.host_path), target.leaf))
    throw RunError(error::kFileAlreadyExists, "rename target exists: " + std::string(to));
  return {JoinHostPath(source.place.host_path, *source_entry),
          JoinHostPath(target.place.host_path, Cp437ToUtf8(target.leaf))};
}

void HostDosFiles::RenameFile(std::string_view from, std::string_view to) {
  const auto [old_host, new_host] = NewNamePaths(from, to);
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

bool HostDosFiles::LinkFile(std::string_view from, std::string_view to) {
  const auto [old_host, new_host] = NewNamePaths(from, to);
  if (calls_.Link(old_host.c_str(), new_host.c_str()) == 0) return true;
  // No hard links here (FAT file systems say EPERM, as does a kernel that
  // protects links to files of other users): the caller renames instead.
  if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK) return false;
  throw HostFailure(errno, HostTarget::kRename, "link", new_host);
}

void HostDosFiles::ReplaceFile(std::string_view from, std::string_view to) {
  Named source = ResolveOrFail(from);
  Named target = ResolveOrFail(to);
  if (source.leaf.empty() || target.leaf.empty() || HasWildcards(from) || HasWildcards(to))
    throw RunError(error::kBadFileName,
                   "bad name for a rename: " + std::string(from) + " to " + std::string(to));
  std::optional<std::string> source_entry =
      MatchEntry(ListExistingEntries(source.place.host_path), source.leaf);
  if (!source_entry) throw RunError(error::kFileNotFound, "no file " + std::string(from));
  std::optional<std::string> old_entry = MatchEntry(ListExistingEntries(target.place.host_path), target.leaf);
  const std::string old_host = JoinHostPath(source.place.host_path, *source_entry);
  const std::string new_host = JoinHostPath(target.place.host_path, Cp437ToUtf8(target.leaf));
  if (calls_.Rename(old_host.c_str(), new_host.c_str()) != 0)
    throw HostFailure(errno, HostTarget::kRename, "rename", old_host);
  // The file it replaces was spelled differently: the name's exact spelling
  // now wins over it, so it can go.
  if (old_entry && *old_entry != Cp437ToUtf8(target.leaf)) {
    std::string stale = JoinHostPath(target.place.host_path, *old_entry);
    if (calls_.Unlink(stale.c_str()) != 0) throw HostFailure(errno, HostTarget::kFile, "unlink", stale);
  }
}

std::unique_ptr<InputFile> HostDosFiles::OpenInputFile(std::string_view name) {
  Named named = ResolveOrFail(name);
  std::optional<std::string> entry;
  if (!named.leaf.empty()) entry = MatchEntry(ListExistingEntries(named.place.host_path), named.leaf);
  std::string host = named.leaf.empty()
                         ? named.place.host_path
                         : JoinHostPath(named.place.host_path, entry ? *entry : Cp437ToUtf8(named.leaf));
  // O_NONBLOCK: a FIFO put in the file's place must not hold the run up.
  const int fd = calls_.Open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) throw HostFailure(errno, HostTarget::kFile, "open", host);
  auto file = std::make_unique<HostInputFile>(calls_, fd, host);
  struct stat info {};
  if (calls_.Fstat(fd, &info) != 0) throw HostFailure(errno, HostTarget::kFile, "fstat", host);
  if (!S_ISREG(info.st_mode))
    throw RunError(error::kPathFileAccess, "open " + host + ": not an ordinary file");
  return file;
}

std::string HostDosFiles::WriteTemporaryFile(std::string_view bytes) {
  std::string directory = JoinHostPath(DriveOf(current_).root, DriveOf(current_).directory);
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name;
  std::string host;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    name = kTemporaryPrefix;
    for (std::size_t i = 0; i < kTemporaryLetters; ++i) name += kLetters[random_() % (sizeof kLetters - 1)];
    host = JoinHostPath(directory, name);
    // 0666 less the umask: the file becomes the news file, which the
    // board must be able to read.
    fd = calls_.Open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt >= 99))
      throw HostFailure(errno, HostTarget::kFile, "open", host);
  }
  platform::UniqueFd file(fd, calls_);
  struct Remover {
    SystemCalls& calls;
    const std::string& path;
    bool keep = false;
    ~Remover() {
      if (!keep) calls.Unlink(path.c_str());
    }
  } remover{calls_, host};

  // A short write is no failure: the next call writes the rest or says why
  // it cannot.
  if (!platform::WriteAll(file.get(), bytes.data(), bytes.size(), calls_))
    throw HostFailure(errno, HostTarget::kFile, "write", host);
  if (calls_.Fsync(file.get()) != 0) throw HostFailure(errno, HostTarget::kFile, "fsync", host);
  if (!file.Close()) throw HostFailure(errno, HostTarget::kFile, "close", host);
  remover.keep = true;
  return name;
}

void HostDosFiles::DiscardFile(std::string_view name) noexcept {
  try {
    std::optional<Named> named = Resolve(name);
    if (!named || named->leaf.empty()) return;
    std::optional<std::vector<std::string>> entries = ListEntries(named->place.host_path);
    if (!entries) return;
    std::optional<std::string> entry = MatchEntry(*entries, named->leaf);
    if (entry) calls_.Unlink(JoinHostPath(named->place.host_path, *entry).c_str());
  } catch (...) {
    // Nothing to report: the caller is already on its way out with an error.
  }
}

void HostDosFiles::SyncDirectory() {
  std::string directory = JoinHostPath(DriveOf(current_).root, DriveOf(current_).directory);
  platform::UniqueFd dir(calls_.Open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0), calls_);
  if (dir.get() < 0) throw HostFailure(errno, HostTarget::kDirectory, "open", directory);
  if (calls_.Fsync(dir.get()) != 0 && errno != EINVAL)
    throw HostFailure(errno, HostTarget::kDirectory, "fsync", directory);
}

bool HostDosFiles::LockCurrentDirectory() {
  UnlockDirectory();
  std::string directory = JoinHostPath(DriveOf(current_).root, DriveOf(current_).directory);
  platform::UniqueFd dir(calls_.Open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0), calls_);
  if (dir.get() < 0) throw HostFailure(errno, HostTarget::kDirectory, "open", directory);
  const auto deadline = std::chrono::steady_clock::now() + lock_wait_;
  for (;;) {
    if (calls_.Flock(dir.get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) return false;
    if (errno != EWOULDBLOCK) throw HostFailure(errno, HostTarget::kDirectory, "flock", directory);
    if (std::chrono::steady_clock::now() >= deadline)
      throw RunError(error::kPermissionDenied,
                     "flock " + directory + ": another run of tidings kept the news directory locked for " +
                         std::to_string(lock_wait_.count()) + " ms");
    std::this_thread::sleep_for(kLockRetry);
  }
  lock_fd_ = dir.Release();
  return true;
}

void HostDosFiles::UnlockDirectory() noexcept {
  if (lock_fd_ < 0) return;
  calls_.Close(lock_fd_);  // closing the descriptor gives the lock up
  lock_fd_ = -1;
}

void HostDosFiles::RemoveStaleTemporaryFiles() {
  std::string directory = JoinHostPath(DriveOf(current_).root, DriveOf(current_).directory);
  for (const std::string& entry : ListExistingEntries(directory)) {
    if (!IsTemporaryName(entry)) continue;
    // A file that will not go is no reason to lose this run's news; the
    // write that follows reports a directory that cannot be changed.
    calls_.Unlink(JoinHostPath(directory, entry).c_str());
  }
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
    throw RunError(error::kPathNotFound, MissingDirectoryCause(drive, DosPath{drive, true, {}}));
  current_ = drive;
}

void HostDosFiles::ChangeDirectory(std::string_view path) {
  if (path.empty() || HasWildcards(path))
    throw RunError(error::kPathNotFound, "bad directory " + std::string(path));
  DosPath parsed = ParseDosPath(path);
  std::optional<Place> place = FindDirectory(DriveFor(parsed), parsed, parsed.components.size());
  if (!place) throw RunError(error::kPathNotFound, MissingDirectoryCause(DriveFor(parsed), parsed));
  drives_[place->drive].directory = std::move(place->directory);
}

std::string HostDosFiles::MissingDirectoryCause(char drive, const DosPath& path) {
  const auto mapped = drives_.find(drive);
  if (mapped == drives_.end()) {
    if (drive < 'A' || drive > 'Z')
      return "\"" + Cp437ToUtf8(std::string(1, drive)) + "\" is no drive letter (A to Z)";
    return std::string("drive ") + drive + ": is not mapped to a host directory (set TIDINGS_DRIVE_" + drive +
           "=/host/directory, or mount it in the DOSBox configuration)";
  }
  struct stat info {};
  if (calls_.Stat(mapped->second.root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return std::string("drive ") + drive + ": is mapped to " + mapped->second.root +
           ", which is no directory";
  // The longest part of the path that exists, and the component after it.
  std::optional<Place> found = FindDirectory(drive, path, 0);
  std::size_t count = 0;
  while (count < path.components.size()) {
    std::optional<Place> deeper = FindDirectory(drive, path, count + 1);
    if (!deeper) break;
    found = std::move(deeper);
    ++count;
  }
  if (!found || count == path.components.size()) return std::string("no directory on drive ") + drive + ":";
  // As the user would type it: the DOS location, in the host's spelling.
  std::string parent = std::string(1, drive) + ":";
  for (const std::string& component : found->directory) parent += "\\" + component;
  if (found->directory.empty()) parent += "\\";
  return "no directory \"" + Cp437ToUtf8(path.components[count]) + "\" in " + parent + " (host directory " +
         found->host_path + ")";
}

std::string HostDosFiles::HostPathOf(std::string_view name) noexcept {
  try {
    std::optional<Named> named = Resolve(name);
    if (!named) return {};
    if (named->leaf.empty()) return named->place.host_path;
    std::optional<std::vector<std::string>> entries = ListEntries(named->place.host_path);
    std::optional<std::string> entry = entries ? MatchEntry(*entries, named->leaf) : std::nullopt;
    return JoinHostPath(named->place.host_path, entry.value_or(Cp437ToUtf8(named->leaf)));
  } catch (...) {
    return {};
  }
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
