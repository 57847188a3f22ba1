// Output files replaced in one step, never written in place.
//
// The new content goes to a temporary file that mkstemp creates (O_EXCL,
// O_NOFOLLOW: never an existing name, never through a link) in the
// target's own directory; it is written, synced, given its mode and renamed
// over the target, and the directory is synced.  Until the rename the
// previous file stands as it was, and on every failure the temporary file
// is removed, so a full disk or a kill leaves the old file or the new one,
// whole.
//
// What may stand at the target's name: nothing, or an ordinary file, which
// is replaced (its permission bits kept; a new file gets 0666 less the
// umask, or the mode the options give).  A symbolic link, a directory, a
// FIFO or a device is refused: nothing is written through a link planted
// there.  With `only_new` nothing at all may stand there, up to the rename
// itself, which then never replaces a file (EEXIST).
//
// The temporary file of NAME is ".NAME.harbor-XXXXXX" beside it, locked
// (flock) from its creation until it is renamed or removed.  A run killed
// outright leaves it behind, unlocked: RemoveStaleReplacements takes away
// such files, and never one that a live run holds.  Where the file system
// cannot lock, nothing is taken away.
//
//     platform::FileReplacement out(path);
//     if (!out.ok() || !out.Write(bytes) || !out.Commit()) report(out.problem());
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/file_descriptor.h"

namespace platform {

struct ReplacementOptions {
  mode_t new_file_mode = 0666;  // less the umask; a file replaced keeps its own
  bool only_new = false;        // refuse an existing target instead of replacing it
  // false: a file that replaces none goes to the disk when the system
  // writes it out, unsynced (for outputs a rerun makes again; a file
  // replaced is synced all the same, so that a crash leaves it whole).
  bool sync_new_file = true;
};

class FileReplacement {
 public:
  // Checks what stands at `target` and creates the temporary file beside
  // it; ok() tells whether that worked.
  explicit FileReplacement(std::string target, ReplacementOptions options = {});
  // Removes the temporary file unless Commit() put it in place.
  ~FileReplacement();

  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  bool ok() const { return problem_.empty(); }
  // What went wrong, as "PATH: reason", for a message.
  const std::string& problem() const { return problem_; }
  // The errno of the failure (EEXIST: `only_new` and the target exists);
  // 0 for a refusal of what stands at the target.
  int error() const { return error_; }
  const std::string& target() const { return target_; }
  // The temporary file, for writing (write, pwrite) and for fchown.
  int fd() const { return file_.get(); }

  // Appends `bytes`; false (problem() set) when the write fails.
  bool Write(std::string_view bytes);
  // Gives the new file the owner, group and mode of the file it replaces,
  // set-id bits too (a new file keeps the running user's).  False
  // (problem() set, the temporary file gone) when it cannot have exactly
  // these: a user who may not give a file away replaces only files of
  // their own, in a group of their own.
  bool KeepOwnerAndMode();
  // Syncs the file, gives it its mode, renames it over the target and
  // syncs the directory (no syncs for a new file without `sync_new_file`).  False (problem() set, the
  // temporary file gone) when any step fails; the target is then as it was.
  bool Commit();

 private:
  bool Fail(const std::string& what, int error);

  std::string target_;
  std::string temporary_;
  ReplacementOptions options_;
  bool replaces_ = false;  // an ordinary file stands at the target
  mode_t mode_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  UniqueFd file_;
  UniqueFd lock_;  // the temporary file's lock, held until it is renamed or removed
  bool committed_ = false;
  std::string problem_;
  int error_ = 0;
};

// Replaces `target` with `bytes` in one call; false with `problem` set when
// it could not (the previous file is then as it was).
bool ReplaceFile(const std::string& target, std::string_view bytes, std::string& problem);

// Makes the directory `path` and those above it that are missing, as
// `mkdir -p` does (0777 less the umask); true when it stands as a directory
// afterwards (a link to one will do), else false with `problem` set.
bool MakeDirectories(const std::string& path, std::string& problem);

// `name` in `directory`: the two joined by one slash.
std::string JoinPath(std::string_view directory, std::string_view name);

// Removes the temporary files that killed runs left of replacements of
// `target`: files named so, ordinary, the running user's own and locked by
// no live run.  What cannot be removed is left; returns how many went.
std::size_t RemoveStaleReplacements(const std::string& target);
// The same for the files in `directory` whose names begin with
// `name_prefix` (a run of numbered files).
std::size_t RemoveStaleReplacements(const std::string& directory, std::string_view name_prefix);

}  // namespace platform
