// The main line of the news generator and its two screens of its own, the
// input screen and the closing screen.
#include "main_line/tidings.h"

#include <new>

#include "base/cp437.h"
#include "base/run_error.h"
#include "base/screen_texts.h"
#include "editor/line_editor.h"
#include "main_line/error_screen.h"
#include "main_line/news_config.h"
#include "writer/news_writer.h"

namespace tidings {
namespace {

constexpr std::string_view kDefaultConfigFileName = "TIDINGS.CFG";

// The nine line fields: column 2, 77 cells (columns 2-78, resting cell 79).
constexpr int kFieldColumn = 2;
constexpr int kFieldWidth = kNewsLineWidth;
constexpr int kHeadlineFirstRow = 9;  // lines 1-2 on rows 9-10
constexpr int kBodyFirstRow = 12;     // lines 3-9 on rows 12-18; row 11 stays empty

void WriteLine(Console& console, std::string_view text) {
  console.Write(text);
  console.EndLine();
}

NewsLines CollectNewsLines(Console& console) {
  NewsLines lines;
  console.SetColour(14, 0);
  for (int i = 0; i < kHeadlineLines; ++i)
    lines[static_cast<std::size_t>(i)] =
        EditLine(console, kHeadlineFirstRow + i, kFieldColumn, kFieldWidth, "");
  console.SetColour(3, 0);
  for (int i = kHeadlineLines; i < kNewsLines; ++i)
    lines[static_cast<std::size_t>(i)] =
        EditLine(console, kBodyFirstRow + i - kHeadlineLines, kFieldColumn, kFieldWidth, "");
  return lines;
}

// The name of a file on the host, for messages: "NAME (host path)".
std::string NameAndHostPath(DosFiles& files, std::string_view dos_name) {
  std::string text = Cp437ToUtf8(dos_name);
  if (const std::string host = files.HostPathOf(dos_name); !host.empty()) text += " (" + host + ")";
  return text;
}

// The run from the configuration file name to the closing screen, inside
// the trap.  `outcome.what` names the step under way.
int RunArmed(Console& console, DosFiles& files, std::string_view command_tail, RunOutcome& outcome) {
  const std::string ConfigFileName = MakeConfigFileName(command_tail);
  outcome.config_name = Cp437ToUtf8(ConfigFileName);
  outcome.config_host_path = files.HostPathOf(ConfigFileName);
  if (!files.FindOrdinaryFile(ConfigFileName)) {
    outcome.config_missing = true;
    ShowConfigMissingScreen(console, ConfigFileName);
    console.KeepFinalScreen();
    return 1;
  }
  // The first reading only makes a short or unreadable file fail before
  // anything is typed; the second one's values are written.
  const std::string config_what = "configuration file " + NameAndHostPath(files, ConfigFileName);
  outcome.what = config_what;
  NewsConfig config = ReadNewsConfig(files, ConfigFileName);
  outcome.what = "the input screen";
  DrawInputScreen(console);
  outcome.what = "the system date";
  const NewsDate date = PrepareDate(files);
  outcome.what = "the input screen";
  const NewsLines lines = CollectNewsLines(console);
  outcome.typed = lines;
  outcome.what = config_what;
  config = ReadNewsConfig(files, ConfigFileName);
  const std::string news_file = config.NewsDirectory + "\\" + config.NewsFileName;
  outcome.what = "news file " + NameAndHostPath(files, news_file);
  outcome.news_file = Cp437ToUtf8(news_file);
  try {
    WriteNewsFile(files, config, lines, date);
  } catch (const RunError& failure) {
    // The directory, as configured, when that is what is missing.
    if (failure.number() != error::kPathNotFound) throw;
    outcome.what = "news directory " + Cp437ToUtf8(config.NewsDirectory);
    // Its first character is taken as the drive letter, whatever it is.
    const bool has_drive = config.NewsDirectory.size() >= 2 && config.NewsDirectory[1] == ':';
    if (has_drive) throw;
    throw RunError(failure.number(),
                   failure.detail() + "; the news directory begins with its drive, as in C:\\TRIBBS\\TXT",
                   failure.host_errno());
  }
  outcome.typed.reset();
  outcome.news_host_path = files.HostPathOf(news_file);
  outcome.what = "the closing screen";
  DrawClosingScreen(console, config);
  console.KeepFinalScreen();
  outcome.what.clear();
  return 0;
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

RunOutcome RunTidingsFor(Console& console, DosFiles& files, std::string_view command_tail) {
  RunOutcome outcome;
  console.SetTextMode();
  console.Clear();
  // The one error trap.  The error screen is drawn outside it, so it is
  // shown at most once.
  int number = 0;
  try {
    outcome.exit_code = RunArmed(console, files, command_tail, outcome);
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
}

}  // namespace tidings
