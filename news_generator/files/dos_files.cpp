// DOS names without a host: taking a name apart, comparing and matching
// names the way DOS does.
#include "files/dos_files.h"

#include <cstdint>

#include "base/cp437.h"

namespace tidings {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::uint8_t Upper(char c) { return Cp437ToUpper(static_cast<std::uint8_t>(c)); }

// One part (name or extension) against its pattern part.
bool MatchesPart(std::string_view pattern, std::string_view name) {
  std::size_t at = 0;
  for (char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (at < name.size()) ++at;  // at the end of the part "?" matches nothing
      continue;
    }
    if (at >= name.size() || Upper(p) != Upper(name[at])) return false;
    ++at;
  }
  return at == name.size();
}

// Name and extension, split at the last ".".
std::pair<std::string_view, std::string_view> SplitExtension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

DosPath ParseDosPath(std::string_view name) {
  DosPath path;
  if (name.size() >= 2 && name[1] == ':') {
    path.drive = static_cast<char>(Upper(name[0]));
    name.remove_prefix(2);
  }
  path.absolute = !name.empty() && IsSeparator(name.front());
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || IsSeparator(name[i])) {
      if (i > start) path.components.emplace_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return path;
}

bool HasWildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

bool SameDosName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  auto [pattern_name, pattern_ext] = SplitExtension(pattern);
  auto [name_name, name_ext] = SplitExtension(name);
  return MatchesPart(pattern_name, name_name) && MatchesPart(pattern_ext, name_ext);
}

std::string FormatDosLocation(const DosLocation& location) {
  std::string text;
  if (location.drive != 0) {
    text += location.drive;
    text += ':';
  }
  text += location.directory.empty() ? std::string("\\") : location.directory;
  return text;
}

}  // namespace tidings
