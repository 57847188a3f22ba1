// The lines a run keeps when it cannot write them: files in the batch
// input format under the state directory (failure_report.h writes them),
// each name carrying the key of its configuration, so that the next start
// of the same configuration can say they are there and `--resume` can put
// them back into the fields.
//
//   news-<stamp>-<key>.txt, news-<stamp>-<key>-2.txt, ...
//
// A file older than kKeptLinesDays days is removed by the next run.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/news_data.h"

namespace tidings {

inline constexpr int kKeptLinesDays = 30;

// The key of a configuration, as its host path gives it: eight hexadecimal
// digits, the same in every run.
std::string KeptLinesKey(std::string_view config_host_path);

// The part of a kept file's name before ".txt" and any counter: the stamp
// of its run and the key.
std::string KeptLinesStem(std::string_view stamp, std::string_view key);

// The newest ordinary file of `key` in `directory`, with its time.
struct KeptFile {
  std::string path;
  std::time_t time = 0;
};
std::optional<KeptFile> NewestKeptLines(const std::string& directory, std::string_view key);

// Removes the kept files (of any configuration) in `directory` last
// changed more than kKeptLinesDays days before `now`; returns a note for
// standard error when it removed any, and one for each it could not.
std::vector<std::string> RemoveOldKeptLines(const std::string& directory, std::time_t now);

// The lines of a kept file, in code page 437 as batch input would type
// them, the missing ones empty; the reason when it cannot be read.
struct KeptLines {
  std::optional<NewsLines> lines;
  std::string failure;
};
KeptLines ReadKeptLines(const std::string& path);

}  // namespace tidings
