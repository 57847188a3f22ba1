// The DOS file layer over POSIX: the file services of DosFiles, on the
// names host_names.cpp resolves and the calls of system_calls.h.
//
// Host quirks met here:
//  - POSIX rename replaces its target and DOS refuses: renameat2 with
//    RENAME_NOREPLACE, or link and unlink where the file system lacks it.
//    ReplaceFile is the one rename that replaces, in one step.
//  - A file is opened for reading with O_NONBLOCK and then checked with
//    fstat, so that a FIFO or a device in a file's place is refused at once
//    instead of blocking the run.
//  - A name may answer to several host files that differ only in case.
//    Reading takes one of them (host_names.h); deleting removes them all,
//    and the news file's replacement leaves only the new file.
//  - Writes loop over short writes; only a call that fails with ENOSPC,
//    EDQUOT or EFBIG is a full disk.
//  - Runs of tidings lock a news directory with flock on the directory
//    itself (no lock file to leave behind); where the file system cannot
//    lock (ENOLCK, EOPNOTSUPP), the run goes on without.
//  - Some file systems refuse fsync on a directory with EINVAL; that is no
//    failure of SyncDirectory.
#include "files/host_dos_files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <thread>
#include <tuple>

#include "base/cp437.h"
#include "platform/file_descriptor.h"

namespace tidings {

namespace {

constexpr std::string_view kTemporaryPrefix = ".tidings-";
constexpr std::size_t kTemporaryLetters = 6;
// How often a run waiting for a locked news directory tries again.
constexpr std::chrono::milliseconds kLockRetry{20};
// The longest name DOS takes for a rename.
constexpr std::size_t kMaxRenameLength = 127;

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

// Why the entry `entry`, of type `mode`, is not replaced by a new file.
std::string NotReplaced(const std::string& entry, mode_t mode) {
  if (S_ISLNK(mode))
    return entry + " is a symbolic link, which tidings neither writes through nor replaces: " +
           "remove the link, or name the directory of the file it points to";
  if (S_ISDIR(mode)) return entry + " is a directory, which no file replaces: remove or rename it";
  return entry + " is not an ordinary file (a FIFO, device or socket), which no file replaces: " +
         "remove or rename it";
}

bool IsTemporaryName(std::string_view name) {
  return name.size() == kTemporaryPrefix.size() + kTemporaryLetters && name.starts_with(kTemporaryPrefix);
}

}  // namespace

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

HostDosFiles::HostDosFiles(const DriveMap& drives, std::string_view working_directory, SystemCalls& calls,
                           std::function<DosDate()> today, std::chrono::milliseconds lock_wait)
    : drives_(drives, working_directory),
      calls_(calls),
      today_(std::move(today)),
      lock_wait_(lock_wait),
      random_(std::random_device{}()) {}

HostDosFiles::~HostDosFiles() { UnlockDirectory(); }

void HostDosFiles::Listed(const std::string& host_dir, std::string entry) {
  if (kept_.listing && host_dir == kept_.directory) kept_.listing->Add(std::move(entry));
}

void HostDosFiles::Unlisted(const std::string& host_dir, std::string_view entry) {
  if (kept_.listing && host_dir == kept_.directory) kept_.listing->Remove(entry);
}

bool HostDosFiles::FindOrdinaryFile(std::string_view pattern) {
  NameLookup lookup = Lookup();
  std::optional<HostNamed> named = lookup.Resolve(pattern);
  if (!named) return false;
  return !lookup.OrdinaryMatches(named->place, named->leaf).empty();
}

void HostDosFiles::DeleteFiles(std::string_view pattern) {
  NameLookup lookup = Lookup();
  const HostNamed named = lookup.ResolveOrFail(pattern);
  const std::vector<std::string> matches =
      lookup.OrdinaryMatches(named.place, named.leaf, NameLookup::PlainName::kEverySpelling);
  if (matches.empty()) throw RunError(error::kFileNotFound, "no file matches " + Cp437ToMessageText(pattern));
  for (const std::string& entry : matches) {
    std::string host = JoinHostPath(named.place.host_path, entry);
    if (calls_.Unlink(host.c_str()) != 0) throw HostFailure(errno, HostTarget::kFile, "unlink", host);
    Unlisted(named.place.host_path, entry);
  }
}

std::pair<std::string, std::string> HostDosFiles::NewNamePaths(std::string_view from, std::string_view to) {
  for (std::string_view name : {from, to})
    if (HasWildcards(name) || name.size() > kMaxRenameLength)
      throw RunError(error::kBadFileName, "bad name for a rename: " + Cp437ToMessageText(name));
  if (drives_.DriveFor(ParseDosPath(from)) != drives_.DriveFor(ParseDosPath(to)))
    throw RunError(error::kRenameAcrossDisks, "rename across drives");

  NameLookup lookup = Lookup();
  const HostNamed source = lookup.ResolveOrFail(from);
  const std::optional<std::string> source_entry = lookup.ExistingEntry(source);
  if (!source_entry) throw RunError(error::kFileNotFound, "no file " + Cp437ToMessageText(from));
  const HostNamed target = lookup.ResolveOrFail(to);
  if (target.leaf.empty())
    throw RunError(error::kFileAlreadyExists, "a directory holds the name " + Cp437ToMessageText(to));
  if (lookup.ExistingEntry(target))
    throw RunError(error::kFileAlreadyExists, "rename target exists: " + Cp437ToMessageText(to));
  return {JoinHostPath(source.place.host_path, *source_entry),
          JoinHostPath(target.place.host_path, Cp437ToUtf8(target.leaf))};
}

namespace {

// A host path taken apart: its directory and its last component.
std::pair<std::string, std::string> SplitHostPath(const std::string& host) {
  const std::size_t slash = host.rfind('/');
  return {slash == 0 ? std::string("/") : host.substr(0, slash), host.substr(slash + 1)};
}

}  // namespace

void HostDosFiles::RenameFile(std::string_view from, std::string_view to) {
  const auto [old_host, new_host] = NewNamePaths(from, to);
  const auto renamed = [&, &old_host = old_host, &new_host = new_host] {
    const auto [old_dir, old_entry] = SplitHostPath(old_host);
    const auto [new_dir, new_entry] = SplitHostPath(new_host);
    Unlisted(old_dir, old_entry);
    Listed(new_dir, new_entry);
  };
  if (calls_.RenameNoReplace(old_host.c_str(), new_host.c_str()) == 0) return renamed();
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
  renamed();
}

bool HostDosFiles::LinkFile(std::string_view from, std::string_view to) {
  const auto [old_host, new_host] = NewNamePaths(from, to);
  if (calls_.Link(old_host.c_str(), new_host.c_str()) == 0) {
    const auto [new_dir, new_entry] = SplitHostPath(new_host);
    Listed(new_dir, new_entry);
    return true;
  }
  // No hard links here (FAT file systems say EPERM, as does a kernel that
  // protects links to files of other users): the caller renames instead.
  if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK) return false;
  throw HostFailure(errno, HostTarget::kRename, "link", new_host);
}

void HostDosFiles::ReplaceFile(std::string_view from, std::string_view to) {
  NameLookup lookup = Lookup();
  const HostNamed source = lookup.ResolveOrFail(from);
  const HostNamed target = lookup.ResolveOrFail(to);
  if (source.leaf.empty() || target.leaf.empty() || HasWildcards(from) || HasWildcards(to))
    throw RunError(error::kBadFileName,
                   "bad name for a rename: " + Cp437ToMessageText(from) + " to " + Cp437ToMessageText(to));
  const std::optional<std::string> source_entry = lookup.ExistingEntry(source);
  if (!source_entry) throw RunError(error::kFileNotFound, "no file " + Cp437ToMessageText(from));
  const std::string spelled = Cp437ToUtf8(target.leaf);
  const std::vector<std::string> spellings = lookup.Spellings(target);
  const std::string old_host = JoinHostPath(source.place.host_path, *source_entry);
  const std::string new_host = JoinHostPath(target.place.host_path, spelled);
  if (calls_.Rename(old_host.c_str(), new_host.c_str()) != 0)
    throw HostFailure(errno, HostTarget::kRename, "rename", old_host);
  Unlisted(source.place.host_path, *source_entry);
  Listed(target.place.host_path, spelled);
  // The name's exact spelling now wins over every other spelling of it:
  // they were the file replaced, or older copies of it, and go, so that
  // only the new file answers to the name.
  for (const std::string& entry : spellings) {
    if (entry == spelled) continue;
    const std::string stale = JoinHostPath(target.place.host_path, entry);
    if (calls_.Unlink(stale.c_str()) != 0 && errno != ENOENT)
      throw HostFailure(errno, HostTarget::kFile, "unlink", stale);
    Unlisted(target.place.host_path, entry);
  }
}

void HostDosFiles::CheckInodeFlags(int fd, const std::string& host, std::string_view what) {
  int flags = 0;
  if (calls_.GetInodeFlags(fd, &flags) != 0) {
    // No such flags on this file system (tmpfs of old, FAT, network file
    // systems), or none this user may read: nothing to look at.
    if (errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS || errno == EACCES ||
        errno == EPERM)
      return;
    throw HostFailure(errno, HostTarget::kFile, "ioctl FS_IOC_GETFLAGS", host);
  }
  const char* attribute = (flags & FS_IMMUTABLE_FL) ? "immutable (chattr +i)"
                          : (flags & FS_APPEND_FL)  ? "append-only (chattr +a)"
                                                    : nullptr;
  if (attribute == nullptr) return;
  throw RunError(error::kPathFileAccess, std::string(what) + " " + host + " is " + attribute +
                                             ", which no run may rename, link or replace: remove the "
                                             "attribute as root (chattr -i -a " +
                                             host + ") or name another news directory");
}

void HostDosFiles::CheckReplaceable(std::string_view name, CommitRole role) {
  const bool backup = role == CommitRole::kBackup;
  if (!backup && HasWildcards(name))
    throw RunError(error::kBadFileName,
                   "bad name for a rename: " + Cp437ToMessageText(name) + " holds a wildcard");
  NameLookup lookup = Lookup();
  const HostNamed named = lookup.ResolveOrFail(name);
  if (named.leaf.empty())
    throw RunError(backup ? error::kFileAlreadyExists : error::kPathFileAccess,
                   "the name " + Cp437ToMessageText(name) + " ends in a directory, not in a file name");
  const std::string& directory = named.place.host_path;
  struct stat place {};
  if (calls_.Stat(directory.c_str(), &place) != 0)
    throw HostFailure(errno, HostTarget::kDirectory, "stat", directory);
  {
    platform::UniqueFd dir(calls_.Open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0), calls_);
    if (dir.get() < 0) throw HostFailure(errno, HostTarget::kDirectory, "open", directory);
    CheckInodeFlags(dir.get(), directory, "the directory");
  }
  const uid_t user = ::geteuid();
  for (const std::string& entry : lookup.Spellings(named)) {
    const std::string host = JoinHostPath(directory, entry);
    struct stat info {};
    if (calls_.Lstat(host.c_str(), &info) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      throw HostFailure(errno, HostTarget::kFile, "lstat", host);
    }
    if (!S_ISREG(info.st_mode)) {
      if (!backup) throw RunError(error::kPathFileAccess, NotReplaced(entry, info.st_mode));
      throw RunError(error::kFileAlreadyExists, NotReplaced(entry, info.st_mode) + " (the backup's name, " +
                                                    Cp437ToMessageText(name) + ")");
    }
    if (!backup && name.size() > kMaxRenameLength)
      throw RunError(error::kBadFileName, "bad name for a rename: " + Cp437ToMessageText(name) + " is " +
                                              std::to_string(name.size()) +
                                              " characters long; a rename takes at most 127");
    // A mount point: the root of a mount, as statx tells it.  A kernel
    // that cannot tell (before 5.8) is asked whether the file lies on
    // another device than its directory, which misses a bind mount from
    // the same file system; statx is trusted where it can, because
    // overlayfs gives a file the device of its lower layer.
    struct statx mount {};
    const bool told = calls_.Statx(host.c_str(), STATX_BASIC_STATS, &mount) == 0;
    if (!told && errno != ENOSYS && errno != EPERM)
      throw HostFailure(errno, HostTarget::kFile, "statx", host);
    const bool mount_root = told && (mount.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0
                                ? (mount.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0
                                : info.st_dev != place.st_dev;
    if (mount_root)
      throw RunError(error::kRenameAcrossDisks,
                     host +
                         " is a mount point of its own (a bind mount of one file, as a container volume "
                         "gives), which no rename replaces: mount the directory that holds it instead");
    if ((place.st_mode & S_ISVTX) != 0 && user != 0 && user != place.st_uid && user != info.st_uid)
      throw RunError(error::kPathFileAccess,
                     host + " belongs to user " + std::to_string(info.st_uid) + " in the sticky directory " +
                         directory +
                         ", where only its owner, the directory's owner or root may replace it: "
                         "run tidings as that user, or give the news directory to the sysops' group "
                         "without the sticky bit (chmod 2775)");
    // Opening to read the flags changes no time.
    const int fd = calls_.Open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
    const int open_errno = errno;
    platform::UniqueFd file(fd, calls_);
    if (file.get() >= 0) {
      CheckInodeFlags(file.get(), host, backup ? "the backup" : "the news file");
    } else if (!backup && open_errno == EACCES && user != 0 && user != info.st_uid && HardLinksProtected()) {
      // The commit keeps the old news by a link, which the kernel refuses
      // to a file of another user that this one may not read and write,
      // or by a copy, which needs reading it.
      throw RunError(error::kPathFileAccess,
                     host + " belongs to user " + std::to_string(info.st_uid) +
                         " and may not be read by this one, so the old news can neither be linked "
                         "(fs.protected_hardlinks) nor copied to become the backup: make it readable for "
                         "the sysops' group, or run tidings as its owner");
    }
  }
}

bool HostDosFiles::HardLinksProtected() {
  platform::UniqueFd fd(calls_.Open("/proc/sys/fs/protected_hardlinks", O_RDONLY | O_CLOEXEC, 0), calls_);
  char setting = '0';
  return fd.get() >= 0 && calls_.Read(fd.get(), &setting, 1) == 1 && setting != '0';
}

std::pair<std::string, std::string> HostDosFiles::NewTemporaryName() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name(kTemporaryPrefix);
  for (std::size_t i = 0; i < kTemporaryLetters; ++i) name += kLetters[random_() % (sizeof kLetters - 1)];
  std::string host = JoinHostPath(drives_.CurrentHostDirectory(), name);
  return {std::move(name), std::move(host)};
}

std::string HostDosFiles::KeepAside(std::string_view name) {
  if (HasWildcards(name))
    throw RunError(error::kBadFileName, "bad name for a rename: " + Cp437ToMessageText(name));
  NameLookup lookup = Lookup();
  const std::optional<HostNamed> named = lookup.Resolve(name);
  if (!named || named->leaf.empty()) return {};
  const std::vector<std::string> found = lookup.OrdinaryMatches(named->place, named->leaf);
  if (found.empty()) return {};
  if (name.size() > kMaxRenameLength)
    throw RunError(error::kBadFileName, "bad name for a rename: " + Cp437ToMessageText(name));
  const std::string source = JoinHostPath(named->place.host_path, found.front());
  for (int attempt = 0;; ++attempt) {
    auto [aside, host] = NewTemporaryName();
    if (calls_.Link(source.c_str(), host.c_str()) == 0) {
      Listed(drives_.CurrentHostDirectory(), aside);
      return aside;
    }
    if (errno == EEXIST && attempt < 99) continue;
    // No hard links here (FAT file systems say EPERM, as does a kernel
    // that protects links to files of other users): a copy instead.
    if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK) break;
    throw HostFailure(errno, HostTarget::kRename, "link", source);
  }
  std::string bytes;
  {
    std::unique_ptr<InputFile> file = OpenHostFile(source);
    char buffer[16384];
    while (std::size_t got = file->Read(buffer)) bytes.append(buffer, got);
  }
  return WriteTemporaryFile(bytes);
}

std::optional<DosFiles::AsideFile> HostDosFiles::LookAtAside(std::string_view name) {
  if (HasWildcards(name)) return std::nullopt;
  NameLookup lookup = Lookup();
  const std::optional<HostNamed> named = lookup.Resolve(name);
  if (!named || named->leaf.empty()) return std::nullopt;
  const std::vector<std::string> found = lookup.OrdinaryMatches(named->place, named->leaf);
  if (found.empty()) return std::nullopt;
  const std::string host = JoinHostPath(named->place.host_path, found.front());
  struct stat info {};
  if (calls_.Lstat(host.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  AsideFile aside{static_cast<std::uint64_t>(info.st_size), false};
  const uid_t user = ::geteuid();
  if (user != 0 && user != info.st_uid && HardLinksProtected()) {
    // The kernel links another user's file only when it has no set-id
    // bit and this user may read and write it.
    const bool set_id =
        (info.st_mode & S_ISUID) != 0 || (info.st_mode & (S_ISGID | S_IXGRP)) == (S_ISGID | S_IXGRP);
    aside.link_refused = set_id || ::faccessat(AT_FDCWD, host.c_str(), R_OK | W_OK, AT_EACCESS) != 0;
  }
  return aside;
}

std::unique_ptr<InputFile> HostDosFiles::OpenInputFile(std::string_view name) {
  NameLookup lookup = Lookup();
  const HostNamed named = lookup.ResolveOrFail(name);
  const std::optional<std::string> entry = lookup.ExistingEntry(named);
  return OpenHostFile(named.leaf.empty()
                          ? named.place.host_path
                          : JoinHostPath(named.place.host_path, entry ? *entry : Cp437ToUtf8(named.leaf)));
}

std::unique_ptr<InputFile> HostDosFiles::OpenHostFile(std::string_view host_path) {
  const std::string host(host_path);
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
  std::string name;
  std::string host;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    std::tie(name, host) = NewTemporaryName();
    // 0666 less the umask: the file becomes the news file, which the
    // board must be able to read.
    // O_EXCL and O_NOFOLLOW: never an existing file, never through a link
    // planted under the name.
    fd = calls_.Open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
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
  Listed(drives_.CurrentHostDirectory(), name);
  return name;
}

void HostDosFiles::DiscardFile(std::string_view name) noexcept {
  try {
    NameLookup lookup = Lookup();
    const std::optional<HostNamed> named = lookup.Resolve(name);
    if (!named || named->leaf.empty()) return;
    const HostListing* listing = lookup.List(named->place.host_path);
    if (listing == nullptr) return;
    const std::optional<std::string> entry = listing->Match(named->leaf);
    if (entry && calls_.Unlink(JoinHostPath(named->place.host_path, *entry).c_str()) == 0)
      Unlisted(named->place.host_path, *entry);
  } catch (...) {
    // Nothing to report: the caller is already on its way out with an error.
  }
}

void HostDosFiles::SyncDirectory() {
  const std::string directory = drives_.CurrentHostDirectory();
  platform::UniqueFd dir(calls_.Open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0), calls_);
  if (dir.get() < 0) throw HostFailure(errno, HostTarget::kDirectory, "open", directory);
  if (calls_.Fsync(dir.get()) != 0 && errno != EINVAL)
    throw HostFailure(errno, HostTarget::kDirectory, "fsync", directory);
}

bool HostDosFiles::LockCurrentDirectory() {
  UnlockDirectory();
  const std::string directory = drives_.CurrentHostDirectory();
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
  kept_ = KeptListing{directory, std::nullopt};
  return true;
}

void HostDosFiles::UnlockDirectory() noexcept {
  kept_ = KeptListing{};
  if (lock_fd_ < 0) return;
  calls_.Close(lock_fd_);  // closing the descriptor gives the lock up
  lock_fd_ = -1;
}

void HostDosFiles::RemoveStaleTemporaryFiles() {
  const std::string directory = drives_.CurrentHostDirectory();
  NameLookup lookup = Lookup();
  std::vector<std::string> stale;
  for (const HostListing::Entry& entry : lookup.ListExisting(directory).entries())
    if (IsTemporaryName(entry.host)) stale.push_back(entry.host);
  std::sort(stale.begin(), stale.end());
  for (const std::string& entry : stale) {
    // A file that will not go is no reason to lose this run's news; the
    // write that follows reports a directory that cannot be changed.
    if (calls_.Unlink(JoinHostPath(directory, entry).c_str()) == 0) Unlisted(directory, entry);
  }
}

DosLocation HostDosFiles::CurrentLocation() {
  const std::vector<std::string>& directory = drives_.Get(drives_.current()).directory;
  DosLocation location;
  location.drive = drives_.current();
  for (const std::string& component : directory) {
    location.directory += '\\';
    location.directory += Utf8ToCp437(component).value_or(component);
  }
  if (location.directory.empty()) location.directory = "\\";
  taken_location_ = location;
  taken_directory_ = directory;
  return location;
}

void HostDosFiles::ChangeDrive(char letter) {
  const char drive = static_cast<char>(Cp437ToUpper(static_cast<std::uint8_t>(letter)));
  if (drive == 0 || drives_.Find(drive) == nullptr)
    throw RunError(error::kPathNotFound, Lookup().MissingDirectoryCause(drive, DosPath{drive, true, {}}));
  drives_.MakeCurrent(drive);
}

void HostDosFiles::ChangeDirectory(std::string_view path) {
  if (path.empty() || HasWildcards(path))
    throw RunError(error::kPathNotFound, "bad directory " + std::string(path));
  const DosPath parsed = ParseDosPath(path);
  const char drive = drives_.DriveFor(parsed);
  NameLookup lookup = Lookup();
  std::optional<HostPlace> place = lookup.FindDirectory(drive, parsed, parsed.components.size());
  if (!place) throw RunError(error::kPathNotFound, lookup.MissingDirectoryCause(drive, parsed));
  drives_.Get(place->drive).directory = std::move(place->directory);
}

std::string HostDosFiles::HostPathOf(std::string_view name) noexcept {
  try {
    NameLookup lookup = Lookup();
    const std::optional<HostNamed> named = lookup.Resolve(name);
    if (!named) return {};
    if (named->leaf.empty()) return named->place.host_path;
    const HostListing* listing = lookup.List(named->place.host_path);
    const std::optional<std::string> entry = listing ? listing->Match(named->leaf) : std::nullopt;
    return JoinHostPath(named->place.host_path, entry.value_or(Cp437ToUtf8(named->leaf)));
  } catch (...) {
    return {};
  }
}

std::string HostDosFiles::MissingDirectoryOf(std::string_view name) noexcept {
  try {
    NameLookup lookup = Lookup();
    if (lookup.Resolve(name)) return {};
    DosPath parsed = ParseDosPath(name);
    if (!parsed.components.empty() && !name.ends_with('\\') && !name.ends_with('/'))
      parsed.components.pop_back();
    return lookup.MissingDirectoryCause(drives_.DriveFor(parsed), parsed);
  } catch (...) {
    return {};
  }
}

bool HostDosFiles::IsOrdinaryHostFile(std::string_view host_path) noexcept {
  struct stat info {};
  return calls_.Stat(std::string(host_path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void HostDosFiles::ReturnTo(const DosLocation& location) {
  HostDrives::Drive* drive = drives_.Find(location.drive);
  if (drive == nullptr) throw RunError(error::kPathNotFound, std::string("no drive ") + location.drive + ":");
  if (taken_location_ == location) {
    const std::string host = JoinHostPath(drive->root, taken_directory_);
    struct stat info {};
    if (calls_.Stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      drives_.MakeCurrent(location.drive);
      drive->directory = taken_directory_;
      return;
    }
  }
  DosPath parsed = ParseDosPath(location.directory);
  parsed.absolute = true;
  std::optional<HostPlace> place = Lookup().FindDirectory(location.drive, parsed, parsed.components.size());
  if (!place) throw RunError(error::kPathNotFound, "no directory " + FormatDosLocation(location));
  drives_.MakeCurrent(location.drive);
  drive->directory = std::move(place->directory);
}

DosDate HostDosFiles::Today() { return today_(); }

}  // namespace tidings
