/*
 * Finds, ages out and reads back the files of kept lines in one directory. A hash of the
 * configuration's path goes into a file's name, and name matching later picks files by that key,
 * or of any configuration when the key is empty. The search for the newest file and the removal of
 * old ones share one directory scan, which yields paths with their modification times. Nothing is
 * held between calls, so both rest on the names and times found on disk.
 */
#include "main_line/kept_lines.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/typed_text.h"

namespace tidings {
namespace {

constexpr std::string_view kPrefix = "news-";
constexpr std::string_view kSuffix = ".txt";
// Nine lines of 77 characters, UTF-8, are far below this.
constexpr std::size_t kLongestKeptFile = 64 * 1024;

bool AllDigits(std::string_view text) {
  // An empty text is no number, so a stem that ends in a bare dash carries no counter.
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Whether `name` is a kept file's, and of `key` when it is not empty.
bool IsKeptName(std::string_view name, std::string_view key) {
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  // The stem of news-20261222-083000-0a1b2c3d-2.txt ends in "-2"; cutting that off leaves the key
  // at the end. A counter has at most three digits and is cut only when the key stands right
  // before it, so a key of eight decimal digits is not mistaken for one.
  std::string_view stem = name.substr(0, name.size() - kSuffix.size());
  if (key.empty()) return true;
  // A counter after the key: "-2".
  if (const std::size_t dash = stem.rfind('-');
      dash != std::string_view::npos && AllDigits(stem.substr(dash + 1)) && stem.size() - dash - 1 < 4)
    if (stem.substr(0, dash).ends_with("-" + std::string(key))) stem = stem.substr(0, dash);
  return stem.ends_with("-" + std::string(key));
}

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};

// The ordinary files of `directory` whose names pass `wanted`.
template <typename Wanted>
std::vector<KeptFile> Files(const std::string& directory, Wanted wanted) {
  std::vector<KeptFile> files;
  const std::unique_ptr<DIR, DirectoryCloser> listing(opendir(directory.c_str()));
  // A directory that cannot be opened, such as one not created yet, counts as holding no files.
  if (!listing) return files;
  while (const dirent* entry = readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (!wanted(name)) continue;
    struct stat status {};
    const std::string path = directory + "/" + std::string(name);
    // lstat does not follow links, so a link named like a kept file is passed over, as is an entry
    // that vanished after it was listed.
    if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    files.push_back({path, status.st_mtime});
  }
  return files;
}

}  // namespace

std::string KeptLinesKey(std::string_view config_host_path) {
  // FNV-1a: short, and the same on every host.
  std::uint32_t hash = 2166136261u;
  for (const char c : config_host_path) {
    // Without the unsigned byte, a path byte from 80h up would be sign-extended where char is
    // signed, and the key would differ between hosts.
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 16777619u;
  }
  // Room for eight digits and the NUL; the zero padding keeps the key's length fixed.
  std::array<char, 9> text{};
  std::snprintf(text.data(), text.size(), "%08x", static_cast<unsigned>(hash));
  return text.data();
}

std::string KeptLinesStem(std::string_view stamp, std::string_view key) {
  return std::string(stamp) + "-" + std::string(key);
}

// Times are whole seconds, so two files can tie; the greater path then wins, whatever order the
// directory lists them in.
std::optional<KeptFile> NewestKeptLines(const std::string& directory, std::string_view key) {
  std::optional<KeptFile> newest;
  for (KeptFile& file : Files(directory, [&](std::string_view name) { return IsKeptName(name, key); }))
    if (!newest || file.time > newest->time || (file.time == newest->time && file.path > newest->path))
      newest = std::move(file);
  return newest;
}

std::vector<std::string> RemoveOldKeptLines(const std::string& directory, std::time_t now) {
  std::vector<std::string> notes;
  constexpr std::time_t kAge = std::time_t{kKeptLinesDays} * 24 * 60 * 60;
  int removed = 0;
  for (const KeptFile& file : Files(directory, [](std::string_view name) { return IsKeptName(name, {}); })) {
    // A file exactly 30 days old (2592000 seconds) stays, and so does one dated after `now`, whose
    // age is negative.
    if (now - file.time <= kAge) continue;
    if (unlink(file.path.c_str()) == 0)
      ++removed;
    else
      notes.push_back("tidings: note: the kept lines " + file.path + ", older than " +
                      std::to_string(kKeptLinesDays) + " days, could not be removed (" +
                      std::strerror(errno) + ")");
  }
  if (removed > 0)
    notes.insert(notes.begin(), "tidings: note: " + std::to_string(removed) + " file" +
                                    (removed == 1 ? "" : "s") + " of kept lines older than " +
                                    std::to_string(kKeptLinesDays) + " days removed from " + directory);
  return notes;
}

KeptLines ReadKeptLines(const std::string& path) {
  KeptLines kept;
  // A link is refused here as in the scan, and O_NONBLOCK keeps the open from waiting for a writer
  // when the path is a FIFO.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    kept.failure = std::strerror(errno);
    return kept;
  }
  std::string bytes;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Taken before close, which may change errno.
      kept.failure = std::strerror(errno);
      close(fd);
      return kept;
    }
    if (got == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
    // Checked after each block, so the bytes held exceed the limit by one block at most.
    if (bytes.size() > kLongestKeptFile) {
      close(fd);
      kept.failure = "it is larger than a file of nine lines can be";
      return kept;
    }
  }
  close(fd);
  NewsLines lines;
  std::string_view text = bytes;
  for (std::string& line : lines) {
    // When the text runs out early the remaining lines stay empty; text after the last line is
    // ignored.
    if (text.empty()) break;
    const std::size_t end = text.find('\n');
    line = DecodeInputLine(text.substr(0, end)).cp437;
    if (line.size() > static_cast<std::size_t>(kNewsLineWidth)) line.resize(kNewsLineWidth);
    // The LF goes with its line, so an empty line in the middle keeps its place; a last line
    // without an LF uses up the rest.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  kept.lines = lines;
  return kept;
}

}  // namespace tidings
