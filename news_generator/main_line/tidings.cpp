// The main line of the news generator and its two screens of its own, the
// input screen and the closing screen.
#include "main_line/tidings.h"

#include <array>
#include <memory>
#include <new>
#include <optional>

#include "base/cp437.h"
#include "base/run_error.h"
#include "base/screen_texts.h"
#include "base/typed_text.h"
#include "editor/line_editor.h"
#include "main_line/error_screen.h"
#include "main_line/news_config.h"
#include "writer/news_reader.h"
#include "writer/news_writer.h"

namespace tidings {
namespace {

constexpr std::string_view kDefaultConfigFileName = "TIDINGS.CFG";

// The nine line fields: column 2, 77 cells (columns 2-78, resting cell 79).
constexpr int kFieldColumn = 2;
constexpr int kFieldWidth = kNewsLineWidth;
constexpr int kHeadlineFirstRow = 9;  // lines 1-2 on rows 9-10
constexpr int kBodyFirstRow = 12;     // lines 3-9 on rows 12-18; row 11 stays empty
constexpr int kNoteRow = 20;          // --edit: why the fields start empty
// A news file is a few kilobytes; a larger file is no news file of ours.
constexpr std::size_t kLongestNewsFile = 1 << 20;
// --edit in batch mode of a news file not read back whole.
constexpr int kEditRefused = 64;

void WriteLine(Console& console, std::string_view text) {
  console.Write(text);
  console.EndLine();
}

// Fills `lines` as they are typed, each field starting with its line of
// `initial`.  A run broken off in a field leaves that field's text as it
// stands in its line, the later lines those of `initial`, and the number
// of the field in `field`.
void CollectNewsLines(Console& console, const NewsLines& initial, NewsLines& lines, int& field) {
  for (int i = 0; i < kNewsLines; ++i) {
    if (i == 0) console.SetColour(14, 0);
    if (i == kHeadlineLines) console.SetColour(3, 0);
    const int row = i < kHeadlineLines ? kHeadlineFirstRow + i : kBodyFirstRow + i - kHeadlineLines;
    std::string& line = lines[static_cast<std::size_t>(i)];
    field = i + 1;
    try {
      line = EditLine(console, row, kFieldColumn, kFieldWidth, initial[static_cast<std::size_t>(i)], line);
    } catch (const SessionEnd&) {
      for (int later = i + 1; later < kNewsLines; ++later)
        lines[static_cast<std::size_t>(later)] = initial[static_cast<std::size_t>(later)];
      throw;
    }
  }
}

// The lines worth keeping after a break in `field`: up to that field or
// the last line with text, whichever comes later.
int LinesToKeep(const NewsLines& lines, int field) {
  int count = field;
  for (int i = field; i < kNewsLines; ++i)
    if (!lines[static_cast<std::size_t>(i)].empty()) count = i + 1;
  return count;
}

bool AnyText(const NewsLines& lines) {
  for (const std::string& line : lines)
    if (!line.empty()) return true;
  return false;
}

// The whole of a file through the file layer; nothing when it is larger
// than `limit`.
std::optional<std::string> ReadWholeFile(DosFiles& files, std::string_view name, std::size_t limit) {
  std::unique_ptr<InputFile> file = files.OpenInputFile(name);
  std::string bytes;
  std::array<char, 4096> buffer{};
  while (const std::size_t got = file->Read(buffer)) {
    bytes.append(buffer.data(), got);
    if (bytes.size() > limit) return std::nullopt;
  }
  return bytes;
}

// --edit: the lines of the current news file, or empty lines and why.
struct EditStart {
  NewsLines lines;
  std::string note;        // UTF-8, for standard error; empty when the lines were read back
  std::string reason;      // the same in a few words, for the input screen
  bool text_lost = false;  // the file is there and some of its text is not in the fields
};
EditStart ReadCurrentNews(DosFiles& files, const NewsConfig& config) {
  const std::string news_file = config.NewsDirectory + "\\" + config.NewsFileName;
  const std::string shown = Cp437ToMessageText(news_file);
  EditStart start;
  auto empty = [&](std::string reason, const std::string& detail) {
    start.note = "the news file " + shown + " " + reason + detail + "; the fields start empty";
    start.reason = "The fields start empty: the news file " + std::move(reason) + ".";
  };
  std::optional<std::string> bytes;
  try {
    if (!files.FindOrdinaryFile(news_file)) {
      empty("is not there", "");
      return start;
    }
    bytes = ReadWholeFile(files, news_file, kLongestNewsFile);
  } catch (const RunError& failure) {
    empty("cannot be read", " (" + failure.detail() + ")");
    start.text_lost = true;
    return start;
  }
  const NewsReadBack read_back = bytes ? ReadNewsLines(*bytes, config.BodyColour)
                                       : NewsReadBack{std::nullopt, "it is larger than 1 MiB", {}};
  if (!read_back.lines) {
    empty("is not in the layout tidings writes", " (" + read_back.why_not + ")");
    start.text_lost = true;
    return start;
  }
  start.lines = *read_back.lines;
  if (!read_back.lines_not_read.empty()) {
    std::string numbers;
    for (int number : read_back.lines_not_read)
      numbers += (numbers.empty() ? "" : ", ") + std::to_string(number);
    const bool one = read_back.lines_not_read.size() == 1;
    const std::string which = one ? "line " : "lines ";
    const std::string fields = one ? "its field starts empty" : "their fields start empty";
    start.note = "the news file " + shown + " is read back but for " + which + numbers + " (" +
                 read_back.why_not + "); " + fields;
    start.reason = "News " + which + numbers + " could not be read back: " + fields + ".";
    start.text_lost = true;
  }
  return start;
}

std::string EditNoteLine(std::string_view note) {
  return "tidings: note: --edit: " + std::string(note) + ".";
}

// A note on the input screen below the fields (why a field starts empty,
// lines kept), with a beep where Enter would drop what the news file holds.
void ShowEditNote(Console& console, int row, std::string_view reason, bool beep) {
  console.SetColour(7, 0);
  console.Locate(row, kFieldColumn);
  const std::string text = DecodeInputLine(reason).cp437;
  console.Write(std::string_view(text).substr(0, kScreenColumns - kFieldColumn));
  if (beep) console.Beep();
}

// The name of a file on the host, for messages: "NAME (host path)".
std::string NameAndHostPath(DosFiles& files, std::string_view dos_name) {
  std::string text = Cp437ToMessageText(dos_name);
  if (const std::string host = files.HostPathOf(dos_name); !host.empty()) text += " (" + host + ")";
  return text;
}

// The warnings of a reading, as lines for standard error.
std::vector<std::string> ReadingWarnings(const std::string& config_what, const ConfigReading& reading) {
  std::vector<std::string> lines;
  for (const std::string& warning : reading.warnings)
    lines.push_back("tidings: warning: " + config_what + ", " + warning);
  return lines;
}

// From the input screen to the closing screen, with the values of the
// first reading (`reading`) and its warnings in `outcome`.
int RunFromInputScreen(Console& console, DosFiles& files, const RunRequest& request,
                       const ConfigReading& reading, RunOutcome& outcome) {
  const std::string config_what = outcome.what;
  EditStart start;
  if (request.edit) {
    outcome.what = "the news file";
    start = ReadCurrentNews(files, reading.values);
    if (start.text_lost && request.refuse_unread_news)
      throw SessionEnd{kEditRefused,
                       "tidings: --edit: " + start.note.substr(0, start.note.rfind("; ")) +
                           "; nothing is written: with batch input the fields would replace text"
                           " nobody saw. Correct the file, edit it in a terminal, or give all nine"
                           " lines without --edit.",
                       false};
    if (!start.note.empty()) outcome.warnings.push_back(EditNoteLine(start.note));
  }
  outcome.what = "the input screen";
  DrawInputScreen(console);
  if (!start.note.empty()) ShowEditNote(console, kNoteRow, start.reason, start.text_lost);
  if (!request.kept_notice.empty())
    ShowEditNote(console, start.note.empty() ? kNoteRow : kNoteRow - 1, request.kept_notice, false);
  if (request.resumed) start.lines = *request.resumed;
  outcome.what = "the system date";
  const NewsDate date = PrepareDate(files);
  outcome.what = "the input screen";
  NewsLines lines;
  int field = 0;
  try {
    CollectNewsLines(console, start.lines, lines, field);
  } catch (const SessionEnd& end) {
    // Broken off while typing: what was typed is kept, unless the fields
    // hold just what they started with.
    if (end.interrupted && AnyText(lines) && lines != start.lines) {
      outcome.typed = lines;
      outcome.typed_count = LinesToKeep(lines, field);
    }
    throw;
  }
  outcome.typed = lines;
  outcome.what = config_what;
  const ConfigReading second = ReadConfigFile(files, request.config, request.encoding);
  // The warnings of the values written.
  outcome.warnings = ReadingWarnings(config_what, second);
  if (!start.note.empty()) outcome.warnings.push_back(EditNoteLine(start.note));
  const NewsConfig& config = second.values;
  const std::string news_file = config.NewsDirectory + "\\" + config.NewsFileName;
  outcome.what = "news file " + NameAndHostPath(files, news_file);
  outcome.news_file = Cp437ToMessageText(news_file);
  try {
    WriteNewsFile(files, config, lines, date);
  } catch (const RunError& failure) {
    outcome.what = NewsFailureWhat(files, config, failure);
    throw WithDriveHint(failure, config);
  }
  outcome.typed.reset();
  outcome.news_host_path = files.HostPathOf(news_file);
  outcome.what = "the closing screen";
  DrawClosingScreen(console, config);
  console.KeepFinalScreen();
  outcome.what.clear();
  return 0;
}

// From the first reading on.  Lines ending in CR CR LF, or one in LF
// alone, move the values, and the run fails where one of them is used:
// the failure says why.
int RunFromFirstReading(Console& console, DosFiles& files, const RunRequest& request, RunOutcome& outcome) {
  // The first reading only makes a short or unreadable file fail before
  // anything is typed; the second one's values are written.
  outcome.what = ConfigWhat(files, request.config);
  const ConfigReading reading = ReadConfigFile(files, request.config, request.encoding);
  outcome.warnings = ReadingWarnings(outcome.what, reading);
  try {
    return RunFromInputScreen(console, files, request, reading, outcome);
  } catch (const RunError& failure) {
    const std::string hint = LineEndsHint(reading.line_ends, ConfigHostPath(files, request.config));
    if (hint.empty() || failure.detail().ends_with(hint)) throw;
    throw RunError(failure.number(), failure.detail() + "; " + hint, failure.host_errno());
  }
}

// The run from the configuration file name to the closing screen, inside
// the trap.  `outcome.what` names the step under way.
int RunArmed(Console& console, DosFiles& files, const RunRequest& request, RunOutcome& outcome) {
  const ConfigFile& config_file = request.config;
  outcome.config_name =
      config_file.host_path ? *config_file.host_path : Cp437ToMessageText(config_file.ConfigFileName);
  outcome.config_host_path = ConfigHostPath(files, config_file);
  if (!ConfigFileExists(files, config_file)) {
    outcome.config_missing = true;
    outcome.cause = ConfigMissingCause(files, config_file);
    ShowConfigMissingScreen(console, config_file.ConfigFileName);
    console.KeepFinalScreen();
    return 1;
  }
  return RunFromFirstReading(console, files, request, outcome);
}

}  // namespace

std::string MakeConfigFileName(std::string_view command_tail) {
  const std::size_t start = command_tail.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::string(kDefaultConfigFileName);
  std::string name(command_tail.substr(start));
  for (char& c : name) c = static_cast<char>(Cp437ToUpper(static_cast<std::uint8_t>(c)));
  return name;
}

void DrawInputScreen(Console& console) {
  console.SetColour(15, 4);
  WriteLine(console, RuleLine);
  WriteLine(console, kInputTitleRow);
  WriteLine(console, kInputSubtitleRow);
  WriteLine(console, RuleLine);
  console.EndLine();  // row 5
  // 86 characters: the last six blanks run on to row 7.
  console.SetColour(15, 0);
  WriteLine(console, kInputPromptRow);
  console.Locate(21, 1);
  console.SetColour(15, 4);
  WriteLine(console, RuleLine);
  WriteLine(console, kInputFooterRow);
  WriteLine(console, kInputCreditRow);
  // 79 characters, so the line end goes to (25, 1) without scrolling.
  WriteLine(console, RuleLine);
}

void DrawClosingScreen(Console& console, const NewsConfig& config) {
  console.Clear();
  console.SetColour(14, 0);
  WriteLine(console, RuleLine);
  console.SetColour(10, 0);
  WriteLine(console, kClosingTitleRow);
  console.SetColour(11, 0);
  // The directory and the name exactly as configured, one backslash between.
  std::string file_row(kClosingFilePrefix);
  file_row += config.NewsDirectory;
  file_row += '\\';
  file_row += config.NewsFileName;
  file_row += kClosingFileSuffix;
  WriteLine(console, file_row);
  console.SetColour(13, 0);
  WriteLine(console, kClosingCreditRow);
  console.SetColour(14, 0);
  WriteLine(console, RuleLine);
  console.EndLine();
}

bool NamesHostPath(std::string_view command_tail, const std::function<bool(std::string_view)>& is_host_file) {
  const std::size_t start = command_tail.find_first_not_of(' ');
  if (start == std::string_view::npos) return false;
  const std::string_view name = command_tail.substr(start);
  if (name.starts_with('/') || name.starts_with("./") || name.starts_with("../")) return true;
  // A hidden file counts as missing by its DOS name, so its bare name does
  // not name it on the host either.
  const std::size_t slash = name.find_last_of('/');
  const bool hidden = name.substr(slash == std::string_view::npos ? 0 : slash + 1).starts_with('.');
  return !hidden && is_host_file(name);
}

RunRequest RequestForTail(std::string_view command_tail) {
  RunRequest request;
  request.config.ConfigFileName = MakeConfigFileName(command_tail);
  return request;
}

RunRequest RequestForHostPath(std::string host_path) {
  RunRequest request;
  // Shown on the screen as typed text is written, not upper-cased: it is
  // a host name.
  request.config.ConfigFileName = DecodeInputLine(host_path).cp437;
  request.config.host_path = std::move(host_path);
  return request;
}

std::string NewsFailureWhat(DosFiles& files, const NewsConfig& config, const RunError& failure) {
  // The directory, as configured, when that is what is missing.
  if (failure.number() == error::kPathNotFound)
    return "news directory " + Cp437ToMessageText(config.NewsDirectory);
  return "news file " + NameAndHostPath(files, config.NewsDirectory + "\\" + config.NewsFileName);
}

RunError WithDriveHint(const RunError& failure, const NewsConfig& config) {
  // Its first character is taken as the drive letter, whatever it is.
  const bool has_drive = config.NewsDirectory.size() >= 2 && config.NewsDirectory[1] == ':';
  if (failure.number() != error::kPathNotFound || has_drive) return failure;
  return RunError(failure.number(),
                  failure.detail() + "; the news directory begins with its drive, as in C:\\TRIBBS\\TXT",
                  failure.host_errno());
}

std::string ConfigWhat(DosFiles& files, const ConfigFile& config) {
  if (config.host_path) return "configuration file " + *config.host_path;
  return "configuration file " + NameAndHostPath(files, config.ConfigFileName);
}

RunOutcome RunTidingsFor(Console& console, DosFiles& files, const RunRequest& request) {
  RunOutcome outcome;
  console.SetTextMode();
  console.Clear();
  // The one error trap.  The error screen is drawn outside it, so it is
  // shown at most once.
  try {
    int number = 0;
    try {
      outcome.exit_code = RunArmed(console, files, request, outcome);
      return outcome;
    } catch (const RunError& failure) {
      number = failure.number();
      outcome.cause = failure.detail();
    } catch (const std::bad_alloc&) {
      number = error::kOutOfMemory;
    }
    ShowErrorScreen(console, number);
    console.KeepFinalScreen();
    // Not 0: a failed run must not report success to the batch file that
    // started it.
    outcome.exit_code = number;
    outcome.error_number = number;
    return outcome;
  } catch (const SessionEnd& end) {
    outcome.exit_code = end.exit_code;
    outcome.session_ended = true;
    outcome.end_message = end.message;
    if (!end.interrupted) outcome.typed.reset();
    return outcome;
  }
}

}  // namespace tidings
