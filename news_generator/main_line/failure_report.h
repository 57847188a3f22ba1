// What tidings says on standard error after its last screen, once the
// terminal is back to normal: one line for every failure, the lines typed
// for a news file that could not be written kept in a file, the command
// that writes them once the cause is fixed, and after a successful run the
// command that previews the news file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/news_data.h"
#include "main_line/tidings.h"
#include "platform/terminal_text.h"

namespace tidings {

// "tidings: error 76 (path not found): <what>: <cause>", without a line end,
// with the number's ErrorName (base/run_error.h);
// `what` (what failed and its name as configured) and `cause` may be empty.
std::string FailureLine(int number, std::string_view what, std::string_view cause);

// The first `count` lines in the input format of batch mode (each line
// UTF-8, its code page 437 glyphs as they show on the screen, ended by
// LF).  Read back by batch mode, they are the same lines.
std::string BatchInputText(const NewsLines& lines, int count = kNewsLines);

// The directory typed lines are kept in: $XDG_STATE_HOME/tidings, else
// $HOME/.local/state/tidings; nothing when neither is set to an absolute
// directory.  `environment` is a list of "NAME=value" entries.
std::optional<std::string> SavedLinesDirectory(const std::vector<std::string_view>& environment);

// Writes `text` to a new file "news-<stamp>.txt" (mode 0600; a counter
// added when the name is taken, by a file or a link) in `directory`, which
// is created as needed (mode 0700).  The file is written and synced under
// a temporary name first (platform/replace_file.h), so a failure leaves no
// part of it.  Returns the file's path, or the reason it could not be
// written.
struct SaveResult {
  std::optional<std::string> path;
  std::string failure;  // when path is empty
};
SaveResult SaveTypedLines(const std::string& directory, std::string_view stamp, std::string_view text);

// The room the report has on a terminal: the rows it may fill below the
// last screen without pushing that screen's text out of sight, and the
// width its lines wrap at.
struct TerminalRoom {
  int rows = 0;
  int columns = 80;
};

// Where a run took place, for the command that writes saved lines.
struct ReportContext {
  std::vector<std::string_view> environment;  // "NAME=value" entries
  std::string working_directory;
  std::string program = "tidings";     // the word that runs tidings again: the path it was
                                       // started by when that names one, else "tidings"
  std::vector<std::string> arguments;  // as given, after the program name
  std::string stamp;                   // for the saved file's name: "20261222-083000"
  bool person_reads = true;            // standard error is a terminal: a hint after a success
  std::vector<std::string> warnings;   // said after the rest (the drive map's)
  // --resume: the kept file the fields started with; removed once the news
  // is written or the lines are kept anew.
  std::string resumed_from;
  // How standard error reads the report (platform::MessageEncoding).
  platform::TextEncoding encoding = platform::TextEncoding::kUtf8;
  // Standard error is the terminal the last screen was left on: the report
  // is kept within this room where it can be (the failure's cause, the
  // saved file's name said twice and the warnings go first; what was left
  // out is said in one line).
  std::optional<TerminalRoom> room;
};

// The command that writes saved lines as it stands, `saved` on its input:
// in the directory the run started in, with the drive settings it had
// (TIDINGS_DRIVE_<X>, TIDINGS_DOSBOX_CONF).  Every word is quoted with
// ShellWord (platform/shell_word.h), so the command runs as printed and
// printing it sends nothing a terminal acts on.  A setting whose name a
// shell cannot set is left out, with a note for each.
struct RerunCommandText {
  std::string command;
  std::vector<std::string> notes;
};
RerunCommandText RerunCommand(const ReportContext& context, const std::string& saved);
// The command that puts kept lines back into the fields: the same, with
// --resume in front of the configuration's words (without --edit), and no
// input.
RerunCommandText ResumeCommand(const ReportContext& context);

// What tidings writes on standard error after a run (lines ended by LF,
// control bytes written out): for a failure its FailureLine, and when lines
// had been typed, where they are kept and the command that writes them
// once the cause is fixed (they are saved here, named with the key of the
// configuration, kept_lines.h; when they cannot be, they follow on
// standard error themselves); for a run broken off by Ctrl-C or a signal
// with text typed, where its lines (up to the field being typed, or the
// last with text) are kept and the --resume command; for the
// configuration-missing screen what was looked for; after a success, for a
// person at a terminal (not for cron, which mails whatever a job writes),
// the preview command; then the warnings.
std::string ReportRun(const RunOutcome& outcome, const ReportContext& context);

}  // namespace tidings
