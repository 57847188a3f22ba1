#include "main_line/failure_report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/cp437.h"
#include "base/run_error.h"
#include "main_line/kept_lines.h"
#include "main_line/name_hints.h"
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

std::string BatchInputText(const NewsLines& lines, int count) {
  std::string text;
  for (int i = 0; i < count && i < kNewsLines; ++i)
    text += Cp437ToUtf8(lines[static_cast<std::size_t>(i)]) + "\n";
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

// The command that writes saved lines as it stands: in the directory the
// run started in, with the drive settings it had.
namespace {

// The words of the command line that name the configuration and how it is
// read, without --edit and --resume.
std::vector<std::string> ConfigurationWords(const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  bool options = true;
  for (const std::string& argument : arguments) {
    if (options && (argument == "--edit" || argument == "--resume")) continue;
    options = options && (argument == "--cp437");
    words.push_back(argument);
  }
  return words;
}

RerunCommandText CommandWith(const ReportContext& context, const std::string& saved, bool resume) {
  RerunCommandText text;
  std::string& command = text.command;
  command = "cd " + ShellWord(context.working_directory) + " &&";
  for (std::string_view entry : context.environment) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = entry.substr(0, equals);
    if (!name.starts_with("TIDINGS_DRIVE_") && name != "TIDINGS_DOSBOX_CONF") continue;
    if (!platform::IsShellName(name)) {
      text.notes.push_back("tidings: the setting " + std::string(name) +
                           " is left out of the command: a shell cannot set a variable of that name");
      continue;
    }
    command += " " + std::string(name) + "=" + ShellWord(entry.substr(equals + 1));
  }
  command += " " + ShellWord(context.program);
  if (resume) {
    command += " --resume";
    for (const std::string& word : ConfigurationWords(context.arguments)) command += " " + ShellWord(word);
    return text;
  }
  for (const std::string& argument : context.arguments) command += " " + ShellWord(argument);
  command += " < " + ShellWord(saved);
  return text;
}

}  // namespace

RerunCommandText RerunCommand(const ReportContext& context, const std::string& saved) {
  return CommandWith(context, saved, /*resume=*/false);
}

RerunCommandText ResumeCommand(const ReportContext& context) {
  return CommandWith(context, {}, /*resume=*/true);
}

namespace {

// One thing the report says, and its shorter form for a terminal with
// little room (empty: it has none), or whether it may be left out there.
struct Said {
  std::string full;
  std::string brief;
  bool optional = false;
};

void TypedLinesReport(const RunOutcome& outcome, const ReportContext& context, bool after_failure,
                      std::vector<Said>& said) {
  const std::string text = BatchInputText(*outcome.typed, after_failure ? kNewsLines : outcome.typed_count);
  SaveResult saved;
  const std::string key =
      KeptLinesKey(outcome.config_host_path.empty() ? outcome.config_name : outcome.config_host_path);
  if (const std::optional<std::string> directory = SavedLinesDirectory(context.environment))
    saved = SaveTypedLines(*directory, KeptLinesStem(context.stamp, key), text);
  else
    saved.failure = "neither XDG_STATE_HOME nor HOME names a directory";
  const std::string lines_typed = after_failure ? "the nine lines typed" : "the lines typed";
  // Kept anew: the file they were taken up from has had its turn.
  if (saved.path && !context.resumed_from.empty()) unlink(context.resumed_from.c_str());
  if (!saved.path) {
    // The lines themselves are the report: never shortened.
    said.push_back({"tidings: " + lines_typed + " could not be kept (" + saved.failure +
                        "); here they are, one per line, as tidings reads them from standard input:",
                    {}});
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      said.push_back({text.substr(start, end - start), {}});
      start = end + 1;
    }
    return;
  }
  // The lines of a run broken off are unfinished: the command given puts
  // them back into the fields, and never writes them as they stand.
  const RerunCommandText rerun = after_failure ? RerunCommand(context, *saved.path) : ResumeCommand(context);
  const std::string writes = after_failure ? "; once the cause is fixed, this writes them: "
                                           : "; this takes them up again in the fields: ";
  said.push_back({"tidings: " + lines_typed + " are kept in " + *saved.path + writes + rerun.command,
                  "tidings: " + lines_typed + " are kept" + writes + rerun.command});
  for (const std::string& note : rerun.notes) said.push_back({note, {}, true});
}

// Rows a line fills on a terminal `columns` wide.
int RowsOf(std::string_view line, int columns) {
  int characters = 0;
  for (unsigned char c : line) characters += (c & 0xC0) != 0x80;
  return std::max(1, (characters + columns - 1) / columns);
}

// The lines, escaped, fitted to the room where there is one.
std::string Fitted(const std::vector<Said>& said, const std::optional<TerminalRoom>& room,
                   platform::TextEncoding encoding) {
  std::vector<std::string> full;
  for (const Said& item : said) full.push_back(platform::EscapeMessage(item.full, encoding));
  auto rows = [&](const std::vector<std::string>& lines) {
    int total = 0;
    for (const std::string& line : lines) total += RowsOf(line, room->columns);
    return total;
  };
  std::vector<std::string> lines = full;
  if (room && rows(full) > room->rows) {
    // Shorter forms first, then what may be left out, with one line that
    // says so when there is room for it.
    lines.clear();
    int left_out = 0;
    for (const Said& item : said) {
      if (item.optional) {
        ++left_out;
        continue;
      }
      const std::string& text = item.brief.empty() ? item.full : item.brief;
      left_out += !item.brief.empty();
      lines.push_back(platform::EscapeMessage(text, encoding));
    }
    const std::string note = "tidings: " + std::to_string(left_out) +
                             " more details left out here; with 2>FILE they all go to FILE";
    if (left_out > 0 && rows(lines) + RowsOf(note, room->columns) <= room->rows) lines.push_back(note);
  }
  std::string report;
  for (const std::string& line : lines) report += line + "\n";
  return report;
}

}  // namespace

std::string ReportRun(const RunOutcome& outcome, const ReportContext& context) {
  std::vector<Said> said;
  if (outcome.config_missing) {
    const std::string what = "tidings: configuration file " + outcome.config_name + " not found";
    // A typo in the name: the file it most likely meant.
    const std::optional<std::string> close =
        outcome.config_host_path.empty() ? std::nullopt : CloseFileName(outcome.config_host_path);
    const std::string remedy = close ? "; did you mean " + *close + "?"
                                     : ": give the configuration file's name as the argument, tidings FILE";
    said.push_back({what + " (" + outcome.cause + ")" + remedy, what + remedy});
  } else if (outcome.session_ended) {
    if (!outcome.end_message.empty()) said.push_back({outcome.end_message, {}});
    if (outcome.typed) TypedLinesReport(outcome, context, /*after_failure=*/false, said);
  } else if (outcome.error_number != 0) {
    said.push_back(
        {FailureLine(outcome.error_number, outcome.what, outcome.cause),
         outcome.cause.empty() ? std::string() : FailureLine(outcome.error_number, outcome.what, "")});
    if (outcome.typed) TypedLinesReport(outcome, context, /*after_failure=*/true, said);
  }
  // Written: the lines taken up with --resume are kept no longer.
  if (!outcome.session_ended && outcome.error_number == 0 && outcome.exit_code == 0 &&
      !outcome.news_host_path.empty() && !context.resumed_from.empty())
    unlink(context.resumed_from.c_str());
  if (!outcome.session_ended && outcome.error_number == 0 && !outcome.config_missing &&
      outcome.exit_code == 0 && !outcome.news_host_path.empty() && context.person_reads) {
    said.push_back({"tidings: news file " + outcome.news_file + " written; to see it as callers will: " +
                        ShellWord(context.program) + " --preview " + ShellWord(outcome.news_host_path),
                    {},
                    true});
  }
  for (const std::string& warning : context.warnings) said.push_back({warning, {}, true});
  return Fitted(said, context.room, context.encoding);
}

}  // namespace tidings
