// The drive map from the environment's TIDINGS_DRIVE_<LETTER> entries.
#include "files/drive_map.h"

#include <cstdint>
#include <filesystem>

#include "base/cp437.h"

namespace tidings {

namespace {

constexpr std::string_view kDrivePrefix = "TIDINGS_DRIVE_";

}  // namespace

// A relative path is joined before normalising, so "../bbs/" against "/srv/run" becomes
// "/srv/bbs/" and then loses its slash; a bare "/" keeps its own.
std::string AbsoluteHostPath(std::string_view path, std::string_view working_directory) {
  std::filesystem::path host(path);
  if (host.is_relative()) host = std::filesystem::path(working_directory) / host;
  // Purely textual: ".." drops the component before it without asking the disk, even where that is
  // a symbolic link.
  std::string text = host.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string HostPathFrom(std::string_view given, std::string_view working_directory) {
  if (given.starts_with('/')) return std::string(given);
  // Repeats, taking extra slashes too, so ".//./a" is joined as "a".
  while (given.starts_with("./")) {
    given.remove_prefix(2);
    while (given.starts_with('/')) given.remove_prefix(1);
  }
  std::string path(working_directory);
  if (!path.ends_with('/')) path += '/';
  return path + std::string(given);
}

DriveMap DriveEntriesFromEnvironment(std::span<const std::string_view> entries,
                                     std::string_view working_directory) {
  DriveMap drives;
  for (std::string_view entry : entries) {
    if (!entry.starts_with(kDrivePrefix)) continue;
    std::string_view rest = entry.substr(kDrivePrefix.size());
    // Exactly one character may stand before the "=": "C=/srv" passes, "CD=/srv" is skipped.
    if (rest.size() < 2 || rest[1] != '=') continue;
    char letter = static_cast<char>(Cp437ToUpper(static_cast<std::uint8_t>(rest[0])));
    std::string_view value = rest.substr(2);
    if (letter < 'A' || letter > 'Z' || value.empty()) continue;
    // Assignment lets the last entry win when a letter comes twice, as with "c" and "C".
    drives[letter] = AbsoluteHostPath(value, working_directory);
  }
  return drives;
}

DriveMap DriveMapFromEnvironment(std::span<const std::string_view> entries,
                                 std::string_view working_directory) {
  DriveMap drives = DriveEntriesFromEnvironment(entries, working_directory);
  // Entries that were skipped do not count, but a lone drive D leaves C unmapped.
  if (drives.empty()) drives.emplace('C', "/");
  return drives;
}

// The views point into the environment's own strings, which must outlive them unchanged.
std::vector<std::string_view> EnvironmentEntries(char** environment) {
  std::vector<std::string_view> entries;
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry)
    entries.emplace_back(*entry);
  return entries;
}

}  // namespace tidings
