// The main line of the news generator: one run straight through, from the
// configuration file to the closing screen, with one error trap around it.
//
//   text mode, cleared screen
//   trap armed                 (RunError from here on ends on the error screen)
//   ConfigFileName             from the command tail (or a host path)
//   existence check            missing: configuration-missing screen, exit 1
//   first reading              a short file fails before anything is typed
//   input screen, date
//   (--edit: the news file's nine lines read back)
//   nine EditLine calls        rows 9-10 and 12-18
//   second reading             these values are written
//   WriteNewsFile              backup, new file, back to the start directory
//   closing screen             exit 0
//
// Ctrl-Break, a signal and batch input that ends early are no run-time
// errors: the console throws SessionEnd, which ends the run without a last
// screen; the lines typed before a break or a signal are kept in the
// outcome.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/news_data.h"
#include "base/run_error.h"
#include "files/dos_files.h"
#include "main_line/news_config.h"
#include "screen/console.h"

namespace tidings {

// The configuration file name from the command tail: the blanks in front
// removed, upper-cased in code page 437, not split into words; an empty
// tail gives "TIDINGS.CFG".
std::string MakeConfigFileName(std::string_view command_tail);

// Whether a command tail, as the host gives it, names the configuration by
// its host path instead of as a DOS name: after the blanks in front it
// begins with "/", "./" or "../", or `is_host_file` says it names an
// ordinary host file that is not hidden (its name beginning with ".").
bool NamesHostPath(std::string_view command_tail, const std::function<bool(std::string_view)>& is_host_file);

// What a run is asked to do.
struct RunRequest {
  ConfigFile config;
  ConfigEncoding encoding = ConfigEncoding::kDetect;
  bool edit = false;  // the fields start with the lines of the current news file
  // --edit with batch input: a news file that is there but not read back
  // whole ends the run with exit code 64 before a key is read, since the
  // input would replace lines nobody saw.  In a terminal the fields start
  // with what was read, with a note and a beep.
  bool refuse_unread_news = false;
  // --resume: the fields start with these lines, kept from an earlier run.
  std::optional<NewsLines> resumed;
  // One line for the input screen (UTF-8): lines of an earlier run are
  // kept, and how to take them up; empty when none are.
  std::string kept_notice;
};
// The request of a plain command tail: the DOS name it gives.
RunRequest RequestForTail(std::string_view command_tail);
// The request for a configuration named by its host path.
RunRequest RequestForHostPath(std::string host_path);

// The input screen, drawn from (1, 1) on a cleared screen; leaves the
// cursor on (25, 1).
void DrawInputScreen(Console& console);

// The closing screen naming the file written, on a screen cleared first.
void DrawClosingScreen(Console& console, const NewsConfig& config);

// How a run ended, for what main says on standard error once the terminal
// is back.  Texts are UTF-8; names are as configured, host paths as the
// file layer resolved them (empty when it could not).
struct RunOutcome {
  int exit_code = 0;
  int error_number = 0;         // the error screen's number; 0 when none was shown
  std::string what;             // what failed: "news directory C:\TRIBBS\TXT"
  std::string cause;            // why, from where it failed
  bool config_missing = false;  // ended on the configuration-missing screen
  std::string config_name;      // the configuration file name
  std::string config_host_path;
  // The nine lines (code page 437) when the run failed after they were
  // typed, or was broken off (Ctrl-Break, a signal) with text in them: the
  // lines done, the one being typed as its field showed it, the later ones
  // as their fields started (empty, or --edit's and --resume's lines).
  std::optional<NewsLines> typed;
  // Of `typed` after a break: the lines worth keeping, up to the field
  // being typed or the last line with text, whichever comes later.
  int typed_count = kNewsLines;
  // The console ended the run (SessionEnd): no last screen; what to say on
  // standard error, if anything.
  bool session_ended = false;
  std::string end_message;
  std::string news_file;  // on success: the news file as configured
  std::string news_host_path;
  // Lines for standard error whatever the end ("tidings: warning: ..."):
  // the characters of a UTF-8 configuration replaced, the notes of --edit.
  std::vector<std::string> warnings;
};

// One run.  The exit code: 0 after the closing screen, 1 when the
// configuration file is missing, the error number after the error screen;
// each of these ends asks the console's host to keep the last screen.  A
// run the console ends (SessionEnd) has its exit code: 0 after
// Ctrl-Break, 128 + N after signal N, 2 when batch input ended early.
RunOutcome RunTidingsFor(Console& console, DosFiles& files, const RunRequest& request);
inline int RunTidings(Console& console, DosFiles& files, std::string_view command_tail) {
  return RunTidingsFor(console, files, RequestForTail(command_tail)).exit_code;
}

// What failed, as the run names it, when writing the news file fails with
// `failure`: the news file and its host path, or for error 76 the news
// directory as configured.
std::string NewsFailureWhat(DosFiles& files, const NewsConfig& config, const RunError& failure);
// `failure` with the hint error 76 needs when the news directory does not
// begin with a drive letter and a colon; else `failure` itself.
RunError WithDriveHint(const RunError& failure, const NewsConfig& config);

// How a message names the configuration file: "configuration file NAME
// (host path)", or its host path alone when it was named by it.
std::string ConfigWhat(DosFiles& files, const ConfigFile& config);

}  // namespace tidings
