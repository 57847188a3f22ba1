// Output files replaced in one step, never written in place.
#include "platform/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace platform {
namespace {

// The temporary file of NAME: "." NAME kMarker and mkstemp's six letters.
constexpr std::string_view kMarker = ".harbor-";
constexpr std::size_t kRandomLetters = 6;
// mkstemp may find its fresh file taken away by another run's
// RemoveStaleReplacements before it holds the lock; it then makes another.
constexpr int kCreateAttempts = 4;

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The permission bits a new file gets: `mode` less the umask.
mode_t NewFileMode(mode_t mode) {
  const mode_t mask = umask(0);
  umask(mask);
  return mode & ~mask;
}

// Gives the temporary file the target's name unless that name exists:
// renameat2's RENAME_NOREPLACE, or a link and an unlink where the file
// system lacks it.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (link(from.c_str(), to.c_str()) != 0) return -1;
  unlink(from.c_str());
  return 0;
}

std::string Octal(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

// Takes the lock of a temporary file, waiting for a run that is just
// looking at it.  False when the file system cannot lock.
bool LockTemporary(int fd) {
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Whether `name` is the temporary file of a replacement of a file whose
// name is `prefix`, or begins with it unless `whole_name`.
bool IsReplacementName(std::string_view name, std::string_view prefix, bool whole_name) {
  const std::size_t tail = kMarker.size() + kRandomLetters;
  if (name.size() < 1 + prefix.size() + tail) return false;
  if (whole_name && name.size() != 1 + prefix.size() + tail) return false;
  if (name[0] != '.' || name.substr(1, prefix.size()) != prefix) return false;
  const std::string_view letters = name.substr(name.size() - kRandomLetters);
  if (name.substr(name.size() - kRandomLetters - kMarker.size(), kMarker.size()) != kMarker) return false;
  for (const char c : letters) {
    const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alphanumeric) return false;
  }
  return true;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Removes the stale temporary files of the names IsReplacementName takes.
std::size_t RemoveStale(const std::string& directory, std::string_view prefix, bool whole_name) {
  // Every name is taken relative to the one directory opened here, so that
  // nothing outside it is ever touched, whatever is renamed meanwhile.
  const UniqueFd dir(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return 0;
  const int listing_fd = fcntl(dir.get(), F_DUPFD_CLOEXEC, 0);
  if (listing_fd < 0) return 0;
  const std::unique_ptr<DIR, DirCloser> listing(fdopendir(listing_fd));
  if (!listing) {
    close(listing_fd);
    return 0;
  }
  std::size_t removed = 0;
  while (const dirent* entry = readdir(listing.get())) {
    const char* name = entry->d_name;
    if (!IsReplacementName(name, prefix, whole_name)) continue;
    const UniqueFd file(openat(dir.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    struct stat named {};
    if (!file || fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != geteuid()) {
      continue;
    }
    // Locked: a live run's.  The lock is held until the file is gone, and
    // the name must still be the file that was locked.
    if (flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (fstatat(dir.get(), name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino) {
      continue;
    }
    if (unlinkat(dir.get(), name, 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace

FileReplacement::FileReplacement(std::string target, ReplacementOptions options)
    : target_(std::move(target)), options_(options) {
  struct stat info {};
  if (lstat(target_.c_str(), &info) == 0) {
    if (options_.only_new) {
      Fail(target_, EEXIST);
      return;
    }
    if (S_ISLNK(info.st_mode)) {
      problem_ =
          target_ +
          ": is a symbolic link, which is not written through (remove it, or name the file it points to)";
      return;
    }
    if (S_ISDIR(info.st_mode)) {
      problem_ = target_ + ": is a directory";
      return;
    }
    if (!S_ISREG(info.st_mode)) {
      problem_ = target_ + ": is not an ordinary file (a FIFO, device or socket), which is not replaced";
      return;
    }
    replaces_ = true;
    mode_ = info.st_mode & 07777;
    owner_ = info.st_uid;
    group_ = info.st_gid;
  } else if (errno == ENOENT) {
    mode_ = NewFileMode(options_.new_file_mode);
  } else {
    Fail(target_, errno);
    return;
  }
  // Hidden beside the target, so that the rename stays on its file system.
  const std::string pattern =
      DirectoryOf(target_) + "/." + BaseOf(target_) + std::string(kMarker) + std::string(kRandomLetters, 'X');
  for (int attempt = 1;; ++attempt) {
    std::string name = pattern;
    UniqueFd file(mkostemp(name.data(), O_CLOEXEC | O_NOFOLLOW));
    if (!file) {
      Fail("cannot create a file in " + DirectoryOf(target_), errno);
      return;
    }
    // Locked before anything is written.  A file system that cannot lock
    // keeps the file unlocked, and no run then removes it as stale.
    struct stat created {};
    const bool locked = LockTemporary(file.get());
    if (fstat(file.get(), &created) != 0) {
      const int error = errno;
      unlink(name.c_str());
      Fail("cannot create a file in " + DirectoryOf(target_), error);
      return;
    }
    if (created.st_nlink == 0) {
      // Taken away as stale by another run before the lock was ours.
      if (attempt < kCreateAttempts) continue;
      Fail("cannot create a file in " + DirectoryOf(target_), ENOENT);
      return;
    }
    // A second descriptor of the same open file holds the lock after the
    // first one is closed, until the file has its name.
    if (locked) lock_ = UniqueFd(fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
    file_ = std::move(file);
    temporary_ = std::move(name);
    return;
  }
}

FileReplacement::~FileReplacement() {
  file_.Reset();
  if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
  lock_.Reset();
}

bool FileReplacement::Fail(const std::string& what, int error) {
  if (problem_.empty()) {
    problem_ = what + ": " + std::strerror(error);
    error_ = error;
  }
  file_.Reset();
  // Removed while still locked: no other run ever sees it unlocked.
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
  lock_.Reset();
  return false;
}

bool FileReplacement::Write(std::string_view bytes) {
  if (!ok()) return false;
  if (!WriteAll(file_.get(), bytes)) return Fail(target_, errno);
  return true;
}

bool FileReplacement::KeepOwnerAndMode() {
  if (!ok()) return false;
  if (!replaces_) return true;
  struct stat info {};
  if (fchown(file_.get(), owner_, group_) != 0) {
    const int error = errno;
    // A user may "give" a file the owner and group it already has.
    if (fstat(file_.get(), &info) != 0 || info.st_uid != owner_ || info.st_gid != group_) {
      return Fail(target_ + ": cannot keep its owner and group (user " + std::to_string(owner_) + ", group " +
                      std::to_string(group_) + ")",
                  error);
    }
  }
  // The mode after the owner (a change of owner clears the set-id bits).
  // The system drops a set-group-id bit it does not allow without an
  // error, so the mode is looked at again.
  if (fchmod(file_.get(), mode_) != 0 || fstat(file_.get(), &info) != 0) return Fail(target_, errno);
  if ((info.st_mode & 07777) != mode_) {
    return Fail(target_ + ": cannot keep its mode " + Octal(mode_) + " (it would become " +
                    Octal(info.st_mode & 07777) + ")",
                EPERM);
  }
  return true;
}

bool FileReplacement::Commit() {
  if (!ok()) return false;
  if (fchmod(file_.get(), mode_) != 0) return Fail(target_, errno);
  const bool sync = replaces_ || options_.sync_new_file;
  if (sync && fsync(file_.get()) != 0) return Fail(target_, errno);
  if (!file_.Close()) return Fail(target_, errno);
  const int renamed =
      options_.only_new ? RenameNoReplace(temporary_, target_) : rename(temporary_.c_str(), target_.c_str());
  if (renamed != 0) return Fail(target_, errno);
  committed_ = true;
  lock_.Reset();
  if (!sync) return true;
  // The rename itself on the disk; a file system that cannot sync a
  // directory (EINVAL) has nothing to lose here.
  const UniqueFd directory(open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory) fsync(directory.get());
  return true;
}

bool ReplaceFile(const std::string& target, std::string_view bytes, std::string& problem) {
  FileReplacement out(target);
  if (out.Write(bytes) && out.Commit()) return true;
  problem = out.problem();
  return false;
}

std::size_t RemoveStaleReplacements(const std::string& target) {
  return RemoveStale(DirectoryOf(target), BaseOf(target), true);
}

std::size_t RemoveStaleReplacements(const std::string& directory, std::string_view name_prefix) {
  return RemoveStale(directory, name_prefix, false);
}

bool MakeDirectories(const std::string& path, std::string& problem) {
  // Each directory on the way down, then the last: one that stands already
  // is passed over, and whether the last is a directory is asked at the end.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!part.empty() && part.back() != '/' && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      problem = "cannot create the directory " + path + ": " + std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  const int error = ::stat(path.c_str(), &info) != 0 ? errno : S_ISDIR(info.st_mode) ? 0 : EEXIST;
  if (error != 0) problem = "cannot create the directory " + path + ": " + std::strerror(error);
  return error == 0;
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace platform
