// The "did you mean" of the news generator: a configuration file name
// that names no file but is close to one that is there, and an
// environment variable close to a setting of tidings, which would
// otherwise be ignored without a word.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidings {

// The edit distance of two names, case ignored (ASCII), a swap of two
// neighbouring characters counting one.
int NameDistance(std::string_view a, std::string_view b);

// Of `names`, the one closest to `wanted` (at most two edits, and fewer
// than half its length; case alone is no edit, since DOS names match in
// any case); nothing when none is that close.
std::optional<std::string> ClosestName(std::string_view wanted, const std::vector<std::string>& names);

// For a configuration file at `host_path` that is not there: the name of
// an ordinary, not hidden file in its directory close to it.
std::optional<std::string> CloseFileName(const std::string& host_path);

// A warning ("tidings: warning: ...") for each "NAME=value" entry whose
// name is no setting of tidings but close to TIDINGS_DRIVE_<LETTER> or
// TIDINGS_DOSBOX_CONF, saying which it seems to mean.
std::vector<std::string> MisspeltSettings(const std::vector<std::string_view>& environment);

}  // namespace tidings
