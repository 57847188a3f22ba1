/*
 * Words a failed run's error line and keeps typed news lines in a file that can be fed back as
 * input. SavedLinesDirectory picks a directory from the environment, BatchInputText turns the
 * lines into UTF-8 text, and SaveTypedLines writes such text to a new file there. File errors come
 * back as text in the result instead of being thrown. No state is held between calls.
 */
#include "failure_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cp437.h"
#include "run_error.h"

namespace tidings {

std::string_view ErrorName(int number) {
  switch (number) {
    case error::kIllegalFunctionCall: return "illegal function call";
    case error::kOutOfMemory: return "out of memory";
    case error::kOutOfStringSpace: return "out of string space";
    case error::kBadFileHandle: return "invalid request";
    case error::kFileNotFound: return "file not found";
    case error::kDeviceIo: return "device I/O error";
    case error::kFileAlreadyExists: return "file already exists";
    case error::kDiskFull: return "disk full";
    case error::kInputPastEnd: return "input past end of file";
    case error::kBadFileName: return "bad file name";
    case error::kTooManyFiles: return "too many open files";
    case error::kDeviceUnavailable: return "device unavailable";
    case error::kPermissionDenied: return "permission denied";
    case error::kDiskNotReady: return "disk not ready";
    case error::kDiskMedia: return "disk media error";
    case error::kRenameAcrossDisks: return "rename across disks";
    case error::kPathFileAccess: return "path/file access error";
    case error::kPathNotFound: return "path not found";
    // A number without a case still gets a word, so FailureLine never prints empty parentheses.
    default: return "error";
  }
}

// An empty `what` or `cause` is left out together with its colon, so the line never ends in a bare
// ": ".
std::string FailureLine(int number, std::string_view what, std::string_view cause) {
  std::string line = "tidings: error " + std::to_string(number) + " (" + std::string(ErrorName(number)) + ")";
  if (!what.empty()) line += ": " + std::string(what);
  if (!cause.empty()) line += ": " + std::string(cause);
  return line;
}

// Empty text becomes '' so that it still counts as one word. Inside single quotes a quote cannot
// be escaped, so each one closes the quoting, adds \' and opens it again: it's becomes 'it'\''s'.
std::string ShellWord(std::string_view text) {
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_-+.,/:@%") == std::string_view::npos;
  if (plain) return std::string(text);
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

std::string BatchInputText(const NewsLines& lines) {
  std::string text;
  // An empty line still adds its newline, which batch input reads as one Enter, so later lines
  // keep their places.
  for (const std::string& line : lines) text += Cp437ToUtf8(line) + "\n";
  return text;
}

std::optional<std::string> SavedLinesDirectory(const std::vector<std::string_view>& environment) {
  auto value = [&](std::string_view name) -> std::string_view {
    for (std::string_view entry : environment)
      if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=')
        return entry.substr(name.size() + 1);
    return {};
  };
  // Relative values are to be ignored, as the XDG base directory rules say.
  if (const auto state = value("XDG_STATE_HOME"); state.starts_with('/')) return std::string(state) + "/tidings";
  if (const auto home = value("HOME"); home.starts_with('/')) return std::string(home) + "/.local/state/tidings";
  return std::nullopt;
}

namespace {

// mkdir -p with mode 0700 for what it creates.
bool MakeDirectories(const std::string& path, std::string& failure) {
  // The search starts past the leading "/", so /a/b makes /a and then /a/b; the last round finds
  // no slash and takes the whole path.
  for (std::size_t slash = 1; slash != std::string::npos;) {
    slash = path.find('/', slash + 1);
    const std::string prefix = path.substr(0, slash);
    // An existing entry counts as success even if it is no directory; the next mkdir or open below
    // it then fails and reports that.
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      failure = "cannot create " + prefix + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace

SaveResult SaveTypedLines(const std::string& directory, std::string_view stamp, std::string_view text) {
  SaveResult result;
  if (!MakeDirectories(directory, result.failure)) return result;
  // A taken name moves on to the next suffix: news-S.txt, news-S-2.txt, up to news-S-100.txt.
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const std::string path = directory + "/news-" + std::string(stamp) +
                             (attempt == 1 ? "" : "-" + std::to_string(attempt)) + ".txt";
    // O_EXCL makes the existence check and the creation one step, so an earlier save is never
    // overwritten.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      result.failure = "cannot create " + path + ": " + std::strerror(errno);
      return result;
    }
    std::string_view rest = text;
    bool written = true;
    // write may take only part of the bytes, so the loop goes on with what remains.
    while (!rest.empty()) {
      const ssize_t n = write(fd, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        written = false;
        break;
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Kept because close may change errno before the message is built.
    const int write_errno = errno;
    // close comes first in the test so that it runs after a failed write too; its own failure also
    // counts as a failed save.
    if (close(fd) != 0 || !written) {
      result.failure = "cannot write " + path + ": " + std::strerror(written ? errno : write_errno);
      // The partial file goes only after the message is built, since unlink may change errno as
      // well.
      unlink(path.c_str());
      return result;
    }
    result.path = path;
    return result;
  }
  result.failure = "too many saved files named news-" + std::string(stamp) + " in " + directory;
  return result;
}

}  // namespace tidings
