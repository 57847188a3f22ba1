/*
 * Turns the outcome of a run into the text for standard error, saving typed lines to disk on the
 * way when the run failed. ReportRun picks the case; for a failure with typed lines it goes
 * through TypedLinesReport, which finds a directory, saves the lines there and builds a shell
 * command that feeds the saved file back in. If saving fails, the reason and the lines themselves
 * go into the report instead. Nothing is shared between calls except the disk.
 */
#include "main_line/failure_report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/cp437.h"
#include "base/run_error.h"
#include "platform/replace_file.h"
#include "platform/shell_word.h"
#include "platform/terminal_text.h"

namespace tidings {

using platform::ShellWord;

// An empty part takes its colon with it, so an empty `what` gives "tidings: error N (name):
// cause". The set-up check builds its failure findings with this too.
std::string FailureLine(int number, std::string_view what, std::string_view cause) {
  std::string line = "tidings: error " + std::to_string(number) + " (" + std::string(ErrorName(number)) + ")";
  if (!what.empty()) line += ": " + std::string(what);
  if (!cause.empty()) line += ": " + std::string(cause);
  return line;
}

// An empty line still gives its LF, so the number and order of the lines survive.
std::string BatchInputText(const NewsLines& lines) {
  std::string text;
  for (const std::string& line : lines) text += Cp437ToUtf8(line) + "\n";
  return text;
}

std::optional<std::string> SavedLinesDirectory(const std::vector<std::string_view>& environment) {
  auto value = [&](std::string_view name) -> std::string_view {
    // The size test comes first because it keeps entry[name.size()] in range. The '=' test stops
    // HOME from matching "HOMEX=/a". The first match wins.
    for (std::string_view entry : environment)
      if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=')
        return entry.substr(name.size() + 1);
    return {};
  };
  // Relative values are to be ignored, as the XDG base directory rules say.
  if (const auto state = value("XDG_STATE_HOME"); state.starts_with('/'))
    return std::string(state) + "/tidings";
  // Reached also when XDG_STATE_HOME is set but relative: with "state" there and HOME=/home/u the
  // result is /home/u/.local/state/tidings.
  if (const auto home = value("HOME"); home.starts_with('/'))
    return std::string(home) + "/.local/state/tidings";
  return std::nullopt;
}

namespace {

// mkdir -p with mode 0700 for what it creates.
bool MakeDirectories(const std::string& path, std::string& failure) {
  // Goes from the top down: for /home/u/x it tries /home, /home/u, then the whole path, when find
  // returns npos and ends the loop.
  for (std::size_t slash = 1; slash != std::string::npos;) {
    slash = path.find('/', slash + 1);
    const std::string prefix = path.substr(0, slash);
    // EEXIST counts as success, though mkdir also gives it for a plain file; that case shows up at
    // the next level or when the file is written.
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
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const std::string path = directory + "/news-" + std::string(stamp) +
                             (attempt == 1 ? "" : "-" + std::to_string(attempt)) + ".txt";
    // A file of its own, readable by its owner only, whole on the disk
    // before it takes its name; a name that is taken (by another run's
    // lines, or by a link planted there) is never written through or
    // replaced: the next name is tried.
    platform::FileReplacement out(path, {.new_file_mode = 0600, .only_new = true});
    if (out.Write(text) && out.Commit()) {
      result.path = path;
      return result;
    }
    // Only a taken name is worth another attempt: news-S.txt, then news-S-2.txt, up to
    // news-S-100.txt. Other errors would likely recur, so they end the search.
    if (out.error() == EEXIST) continue;
    result.failure = out.problem();
    return result;
  }
  result.failure = "too many saved files named news-" + std::string(stamp) + " in " + directory;
  return result;
}

namespace {

// The command that writes saved lines as it stands: in the directory the
// run started in, with the drive settings it had.
std::string RerunCommand(const ReportContext& context, const std::string& saved) {
  std::string command = "cd " + ShellWord(context.working_directory) + " &&";
  for (std::string_view entry : context.environment) {
    const std::size_t equals = entry.find('=');
    // Needed because npos + 1 wraps to 0, which would make the whole entry its own value.
    if (equals == std::string_view::npos) continue;
    const std::string_view name = entry.substr(0, equals);
    if (name.starts_with("TIDINGS_DRIVE_") || name == "TIDINGS_DOSBOX_CONF")
      command += " " + std::string(name) + "=" + ShellWord(entry.substr(equals + 1));
  }
  command += " " + ShellWord(context.program);
  for (const std::string& argument : context.arguments) command += " " + ShellWord(argument);
  // The redirection takes effect after the cd, so `saved` must be absolute; SavedLinesDirectory
  // yields only absolute paths.
  return command + " < " + ShellWord(saved);
}

std::string TypedLinesReport(const NewsLines& lines, const ReportContext& context) {
  const std::string text = BatchInputText(lines);
  SaveResult saved;
  if (const std::optional<std::string> directory = SavedLinesDirectory(context.environment))
    saved = SaveTypedLines(*directory, context.stamp, text);
  else
    saved.failure = "neither XDG_STATE_HOME nor HOME names a directory";
  if (saved.path)
    return platform::EscapeControlBytes(
               "tidings: the nine lines typed are kept in " + *saved.path +
               "; once the cause is fixed, this writes them: " + RerunCommand(context, *saved.path)) +
           "\n";
  // The lines are appended outside EscapeControlBytes, so they are the same bytes the file would
  // have held.
  return platform::EscapeControlBytes(
             "tidings: the nine lines typed could not be kept (" + saved.failure +
             "); here they are, one per line, as tidings reads them from standard input:") +
         "\n" + text;
}

}  // namespace

std::string ReportRun(const RunOutcome& outcome, const ReportContext& context) {
  std::string report;
  auto line = [&](const std::string& text) { report += platform::EscapeControlBytes(text) + "\n"; };
  if (outcome.config_missing) {
    line("tidings: configuration file " + outcome.config_name + " not found (" + outcome.cause +
         "): give the configuration file's name as the argument, tidings FILE");
    return report;
  }
  if (outcome.error_number != 0) {
    line(FailureLine(outcome.error_number, outcome.what, outcome.cause));
    if (outcome.typed) report += TypedLinesReport(*outcome.typed, context);
    return report;
  }
  if (outcome.exit_code == 0 && !outcome.news_host_path.empty() && context.person_reads)
    line("tidings: news file " + outcome.news_file + " written; to see it as callers will: " +
         ShellWord(context.program) + " --preview " + ShellWord(outcome.news_host_path));
  return report;
}

}  // namespace tidings
