// Set-ups of a news directory that a news file's commit cannot finish in,
// as boards really have them: a bind mount of one file, immutable and
// append-only attributes, two users in a sticky directory, something
// other than a file at the backup's name.  The writer's tests hold that a
// run refused by one changes nothing; the check's tests that --check
// foretells the run's exit code.  Each trap is laid in a directory that
// holds NEWS.TXT and NEWS.BAK and undone when its Undo goes.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_descriptor.h"
#include "test_support/other_user.h"

namespace tidings::testing {

// What a laid trap must have undone before its directory can be removed.
class Undo {
 public:
  Undo() = default;
  Undo(const Undo&) = delete;
  Undo& operator=(const Undo&) = delete;
  ~Undo() {
    for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) (*step)();
  }
  void Add(std::function<void()> step) { steps_.push_back(std::move(step)); }

 private:
  std::vector<std::function<void()>> steps_;
};

// Sets inode attribute flags (FS_IMMUTABLE_FL, FS_APPEND_FL) on a file or
// directory, cleared again by `undo`; false where the file system or the
// user cannot.
inline bool SetInodeFlags(const std::filesystem::path& path, int flags, Undo& undo) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  int old = 0;
  if (fd.get() < 0 || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &old) != 0) return false;
  int set = old | flags;
  if (::ioctl(fd.get(), FS_IOC_SETFLAGS, &set) != 0) return false;
  undo.Add([path, old] {
    platform::UniqueFd again(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    int restored = old;
    if (again.get() >= 0) ::ioctl(again.get(), FS_IOC_SETFLAGS, &restored);
  });
  return true;
}

// Bind-mounts a new file holding `bytes` (beside the directory of
// `target`) on the file `target`, as a container volume of one file is.
inline bool BindMountFile(const std::filesystem::path& target, const std::string& bytes, Undo& undo) {
  const std::filesystem::path source =
      target.parent_path().parent_path() / (target.filename().string() + ".volume");
  std::ofstream(source, std::ios::binary) << bytes;
  if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  undo.Add([target] { ::umount2(target.c_str(), MNT_DETACH); });
  return true;
}

// Makes `dir` a shared sticky directory (mode 1777) that the other user
// can reach, with the news file owned by `news_owner` and the backup by
// `backup_owner`.
inline bool ShareStickyDirectory(const std::filesystem::path& dir, uid_t news_owner, uid_t backup_owner) {
  if (!CanActAsOtherUser()) return false;
  for (std::filesystem::path up = dir.parent_path(); up != up.root_path(); up = up.parent_path()) {
    if (up == std::filesystem::temp_directory_path()) break;
    ::chmod(up.c_str(), 0755);
  }
  return ::chmod(dir.c_str(), 01777) == 0 &&
         ::lchown((dir / "NEWS.TXT").c_str(), news_owner, news_owner) == 0 &&
         ::lchown((dir / "NEWS.BAK").c_str(), backup_owner, backup_owner) == 0;
}

struct CommitTrap {
  const char* name;
  int number;          // the error number the run ends with
  bool as_other_user;  // the run is the other user's (a second sysop account)
  // Lays the trap in `dir`; false when this host cannot (the case is skipped).
  std::function<bool(const std::filesystem::path& dir, Undo& undo)> lay;
};

inline std::vector<CommitTrap> CommitTraps() {
  using Path = std::filesystem::path;
  return {
      {"the news file a bind mount of one file", 74, false,
       [](const Path& dir, Undo& undo) { return BindMountFile(dir / "NEWS.TXT", "mounted news", undo); }},
      {"the backup a bind mount of one file", 74, false,
       [](const Path& dir, Undo& undo) { return BindMountFile(dir / "NEWS.BAK", "mounted backup", undo); }},
      {"the news file immutable", 75, false,
       [](const Path& dir, Undo& undo) { return SetInodeFlags(dir / "NEWS.TXT", FS_IMMUTABLE_FL, undo); }},
      {"the news file append-only", 75, false,
       [](const Path& dir, Undo& undo) { return SetInodeFlags(dir / "NEWS.TXT", FS_APPEND_FL, undo); }},
      {"the backup immutable", 75, false,
       [](const Path& dir, Undo& undo) { return SetInodeFlags(dir / "NEWS.BAK", FS_IMMUTABLE_FL, undo); }},
      {"the news directory append-only", 75, false,
       [](const Path& dir, Undo& undo) { return SetInodeFlags(dir, FS_APPEND_FL, undo); }},
      // Under fs.protected_hardlinks=1 the second account may not link
      // the first one's news file either.
      {"the news file another user's in a sticky directory", 75, true,
       [](const Path& dir, Undo&) { return ShareStickyDirectory(dir, 0, kOtherUser); }},
      {"the backup another user's in a sticky directory", 75, true,
       [](const Path& dir, Undo&) { return ShareStickyDirectory(dir, kOtherUser, 0); }},
      // Not sticky, but the second account may neither link the first
      // one's unreadable news file (fs.protected_hardlinks) nor copy it.
      {"the news file another user's and unreadable, links protected", 75, true,
       [](const Path& dir, Undo&) {
         std::ifstream setting("/proc/sys/fs/protected_hardlinks");
         int protected_links = 0;
         return (setting >> protected_links) && protected_links == 1 &&
                ShareStickyDirectory(dir, 0, kOtherUser) && ::chmod(dir.c_str(), 0777) == 0 &&
                ::chmod((dir / "NEWS.TXT").c_str(), 0600) == 0;
       }},
      {"a directory at the backup's name", 58, false,
       [](const Path& dir, Undo&) {
         std::filesystem::remove(dir / "NEWS.BAK");
         return std::filesystem::create_directory(dir / "NEWS.BAK");
       }},
      {"a FIFO at the backup's name", 58, false,
       [](const Path& dir, Undo&) {
         std::filesystem::remove(dir / "NEWS.BAK");
         return ::mkfifo((dir / "NEWS.BAK").c_str(), 0600) == 0;
       }},
  };
}

}  // namespace tidings::testing
