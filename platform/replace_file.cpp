// Output files replaced in one step, never written in place.
#include "platform/replace_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {
namespace {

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
    mode_ = info.st_mode & 07777;
  } else if (errno == ENOENT) {
    mode_ = NewFileMode(options_.new_file_mode);
  } else {
    Fail(target_, errno);
    return;
  }
  // Hidden beside the target, so that the rename stays on its file system.
  temporary_ = DirectoryOf(target_) + "/." + BaseOf(target_) + ".XXXXXX";
  file_ = UniqueFd(mkostemp(temporary_.data(), O_CLOEXEC));
  if (!file_) {
    const int error = errno;
    temporary_.clear();
    Fail("cannot create a file in " + DirectoryOf(target_), error);
  }
}

FileReplacement::~FileReplacement() {
  file_.Reset();
  if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
}

bool FileReplacement::Fail(const std::string& what, int error) {
  if (problem_.empty()) {
    problem_ = what + ": " + std::strerror(error);
    error_ = error;
  }
  file_.Reset();
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
  return false;
}

bool FileReplacement::Write(std::string_view bytes) {
  if (!ok()) return false;
  if (!WriteAll(file_.get(), bytes)) return Fail(target_, errno);
  return true;
}

bool FileReplacement::Commit() {
  if (!ok()) return false;
  if (fchmod(file_.get(), mode_) != 0) return Fail(target_, errno);
  if (fsync(file_.get()) != 0) return Fail(target_, errno);
  if (!file_.Close()) return Fail(target_, errno);
  const int renamed =
      options_.only_new ? RenameNoReplace(temporary_, target_) : rename(temporary_.c_str(), target_.c_str());
  if (renamed != 0) return Fail(target_, errno);
  committed_ = true;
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

}  // namespace platform
