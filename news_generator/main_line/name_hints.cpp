/*
 * Guesses which name was meant when a given one matches nothing, by counting the edits between the
 * two. One edit distance serves both uses: file names are compared with the ordinary files beside
 * the missing one, and environment variable names with the two known forms of setting. For
 * settings, exact spellings and plain mistakes of case or drive letter are sorted out first, and
 * the distance decides only what remains.
 */
#include "main_line/name_hints.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace tidings {
namespace {

constexpr std::string_view kDrivePrefix = "TIDINGS_DRIVE_";
constexpr std::string_view kDosboxConf = "TIDINGS_DOSBOX_CONF";

// ASCII only and independent of the locale; bytes of other characters pass through unchanged.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsLetter(char c) { return Upper(c) >= 'A' && Upper(c) <= 'Z'; }

std::string Uppercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Upper(c);
  return out;
}

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};

// What a misspelt setting `name` seems to mean, or nothing.
std::optional<std::string> MeantSetting(std::string_view name) {
  const std::string upper = Uppercase(name);
  // The prefix and exactly one letter: TIDINGS_DRIVE_C passes, TIDINGS_DRIVE_CD and
  // TIDINGS_DRIVE_1 do not.
  const bool drive =
      upper.size() == kDrivePrefix.size() + 1 && upper.starts_with(kDrivePrefix) && IsLetter(upper.back());
  if ((drive || upper == kDosboxConf) && upper != name) return upper + " (setting names are upper case)";
  // A correct name must leave here, since its distance of 0 would pass the limits below and draw a
  // warning.
  if (drive || upper == kDosboxConf) return std::nullopt;
  if (upper.starts_with(kDrivePrefix)) {
    const std::string_view rest = std::string_view(upper).substr(kDrivePrefix.size());
    // TIDINGS_DRIVE_CD suggests TIDINGS_DRIVE_C; with nothing or a non-letter after the prefix
    // there is no drive to name, so the general form is given.
    if (!rest.empty() && IsLetter(rest.front()))
      return std::string(kDrivePrefix) + rest.front() + " (a drive is one letter)";
    return std::string(kDrivePrefix) + "<LETTER>, with the drive letter A to Z";
  }
  // TIDING_DRIVE_C, TIDINGS_DRVIE_D: the prefix misspelt, a letter after it.
  if (const std::size_t last = upper.rfind('_'); last != std::string::npos && last + 2 == upper.size() &&
                                                 IsLetter(upper.back()) &&
                                                 NameDistance(upper.substr(0, last + 1), kDrivePrefix) <= 2)
    return std::string(kDrivePrefix) + upper.back();
  if (NameDistance(upper, kDosboxConf) <= 3) return std::string(kDosboxConf);
  // The prefix is compared without its last underscore, so TIDINGS_DRIVE (distance 0) and
  // TIDINGS_DRIV (distance 1) are caught although they name no drive.
  if (NameDistance(upper, kDrivePrefix.substr(0, kDrivePrefix.size() - 1)) <= 2)
    return std::string(kDrivePrefix) + "<LETTER>";
  return std::nullopt;
}

}  // namespace

int NameDistance(std::string_view a, std::string_view b) {
  // Optimal string alignment: insertions, deletions, changes and swaps.
  const std::size_t n = a.size(), m = b.size();
  // d[i][j] is the cost of turning the first i characters of `a` into the first j of `b`; the
  // first row and column are the cost against an empty name, which is its length.
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j) {
      const int change = Upper(a[i - 1]) == Upper(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // A swap extends the cell two back in both names, so DRVIE is 1 from DRIVE, where two
      // changes would make 2.
      if (i > 1 && j > 1 && Upper(a[i - 1]) == Upper(b[j - 2]) && Upper(a[i - 2]) == Upper(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
}

std::optional<std::string> ClosestName(std::string_view wanted, const std::vector<std::string>& names) {
  std::optional<std::string> best;
  // One above the largest distance accepted, so the first name within two edits replaces it.
  int best_distance = 3;
  for (const std::string& name : names) {
    const int distance = NameDistance(wanted, name);
    // The length rule keeps short names from matching nearly anything: a `wanted` of four
    // characters allows one edit (2 < 4) but not two, and one of two characters allows none.
    if (distance == 0 || 2 * distance >= static_cast<int>(wanted.size())) continue;
    // Equal distances go to the name that sorts first, so the order of `names` does not matter.
    if (distance < best_distance || (distance == best_distance && best && name < *best)) {
      best = name;
      best_distance = distance;
    }
  }
  return best;
}

std::optional<std::string> CloseFileName(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  // A path without a slash is looked up in the working directory; for "/news.cfg" the part before
  // the slash is empty, so the root is named outright.
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : host_path.substr(0, slash);
  const std::string wanted = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
  const std::unique_ptr<DIR, DirectoryCloser> listing(opendir(directory.c_str()));
  if (!listing) return std::nullopt;
  std::vector<std::string> names;
  // A directory of a few hundred files is plenty to look through.
  constexpr std::size_t kMostNames = 4096;
  while (const dirent* entry = readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (name.starts_with('.')) continue;
    struct stat status {};
    // Unlike lstat, stat follows links, so a link to an ordinary file is offered too.
    if (stat((directory + "/" + name).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    names.push_back(name);
    // Only names that passed the tests above count towards the limit, not the entries read.
    if (names.size() == kMostNames) break;
  }
  return ClosestName(wanted, names);
}

std::vector<std::string> MisspeltSettings(const std::vector<std::string_view>& environment) {
  std::vector<std::string> warnings;
  for (std::string_view entry : environment) {
    // An entry without '=' is taken whole as a name, since find then gives npos; the value of a
    // variable does not appear in the warning.
    const std::string_view name = entry.substr(0, entry.find('='));
    if (name.empty()) continue;
    if (const std::optional<std::string> meant = MeantSetting(name))
      warnings.push_back("tidings: warning: the environment variable " + std::string(name) +
                         " is no setting of tidings and is ignored; did you mean " + *meant + "?");
  }
  return warnings;
}

}  // namespace tidings
