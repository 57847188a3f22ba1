// The tidings command behind main: the command line, the hosts chosen
// (the terminal when standard input is one, else batch mode) and the drive
// map, handed to the main line; the report on standard error after a run,
// and the exit code.
//
// The command line: --help or --version as the whole tail; --preview as
// the first word; else the words --check, --edit, --resume and --cp437 in
// front, and
// the rest of the tail, joined by blanks, names the configuration file: by
// its host path when it begins with "/", "./" or "../" or names an
// ordinary host file, else as a DOS name.
#include "program/tidings_command.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/cp437.h"
#include "base/run_error.h"
#include "files/dosbox_conf.h"
#include "files/drive_map.h"
#include "files/host_dos_files.h"
#include "hosts/batch_console.h"
#include "hosts/terminal_console.h"
#include "main_line/failure_report.h"
#include "main_line/kept_lines.h"
#include "main_line/name_hints.h"
#include "main_line/news_config.h"
#include "main_line/setup_check.h"
#include "main_line/tidings.h"
#include "platform/signal_guard.h"
#include "platform/terminal_text.h"
#include "program/preview_command.h"
#include "program_version.h"
#include "screen/console.h"

namespace {

constexpr int kCannotRun = 2;
constexpr int kOutputFailed = 3;
constexpr int kWrongUsage = 64;

// The help, with the number of settings (kConfigValueCountWord) between
// its two parts.
constexpr const char* kUsage =
    "Usage: tidings [--edit] [--cp437] [CONFIGURATION-FILE]\n"
    "       tidings --resume [--cp437] [CONFIGURATION-FILE]\n"
    "       tidings --check [--cp437] [CONFIGURATION-FILE]\n"
    "       tidings --preview FILE [--html OUT]\n"
    "       tidings --help | --version\n"
    "\n"
    "Shows an input screen for nine lines of news (two headline lines, seven\n"
    "body lines) and writes the news file of a TriBBS board with them, keeping\n"
    "the previous one as a backup ending in BAK.  The ";
constexpr const char* kUsageAfterCount =
    " settings come from\n"
    "CONFIGURATION-FILE, by default TIDINGS.CFG in the current directory: a\n"
    "host path when it begins with /, ./ or ../ or names a file that is there,\n"
    "else a DOS name (C:\\TRIBBS\\TIDINGS.CFG) on the drives below.\n"
    "\n"
    "Without a terminal on standard input, each input line is one news line and\n"
    "the last screen is printed as text:\n"
    "    printf 'Headline\\n\\n\\n\\n\\n\\n\\n\\n\\n' | tidings local.cfg\n"
    "\n"
    "Options (--help and --version each the whole command line, --preview its\n"
    "first word, --check, --edit, --resume and --cp437 its first words; any\n"
    "other words, also \"-h\", are the name of the configuration file):\n"
    "  --help              show this text and exit\n"
    "  --version           show the version and exit\n"
    "  --check CONFIGURATION-FILE\n"
    "                      check the set-up without the input screen: the\n"
    "                      configuration, the drives, the news directory; one\n"
    "                      line for each problem, the exit status the run would\n"
    "                      have; nothing on the board changes\n"
    "  --edit CONFIGURATION-FILE\n"
    "                      start the nine fields with the lines of the current\n"
    "                      news file, to correct them\n"
    "  --resume CONFIGURATION-FILE\n"
    "                      start the nine fields with the lines kept from the\n"
    "                      last run of this configuration that was broken off\n"
    "                      or failed\n"
    "  --cp437 CONFIGURATION-FILE\n"
    "                      read the configuration as code page 437 bytes, also\n"
    "                      when it is UTF-8 (without it, a UTF-8 file is\n"
    "                      converted)\n"
    "  --preview FILE      show a news file (or any board text with @X colour\n"
    "                      codes) as callers see it: a scrolling view in a\n"
    "                      terminal, ANSI text to a pipe (| less -R)\n"
    "  --html OUT          after --preview FILE: write it as a web page to OUT\n"
    "\n"
    "Environment:\n"
    "  TIDINGS_DRIVE_<LETTER>=DIR\n"
    "          DOS drive LETTER is the host directory DIR (without any drive\n"
    "          setting, C:\\ is /)\n"
    "  TIDINGS_DOSBOX_CONF=FILE\n"
    "          the drives from the mount lines of a DOSBox configuration;\n"
    "          a TIDINGS_DRIVE_<LETTER> wins for its letter\n"
    "  TERM    the terminal type of the input screen\n"
    "  XDG_STATE_HOME\n"
    "          the lines typed for a run that failed or was broken off are kept\n"
    "          in its tidings/ for 30 days\n"
    "          (without it, in ~/.local/state/tidings/)\n"
    "\n"
    "Exit status:\n"
    "  0      news file written, or Ctrl-C (no news file written; what was\n"
    "         typed is kept); --check: the run would write it\n"
    "  1      configuration file not found\n"
    "  2      cannot run (no usable terminal, input ended early, unreadable\n"
    "         DOSBox configuration, --resume without kept lines)\n"
    "  3      standard output could not be written\n"
    "  5-76   the number of the error shown on the error screen (--check: the\n"
    "         number the run would end with)\n"
    "  64     a wrong command line (with a Try line on standard error; error\n"
    "         64, bad file name, has none, nor has --edit with batch input\n"
    "         of a news file it cannot read back whole)\n"
    "  128+N  ended by signal N (129 also when the terminal has gone); what\n"
    "         was typed is kept\n";

// The command line after the program's name, the options in front taken out.
struct CommandLine {
  bool check = false;
  bool edit = false;
  bool resume = false;
  bool cp437 = false;
  std::span<char* const> words;  // the configuration file's name, word by word
};

// The options in front of the configuration's name; the problem of a
// wrong command line.
std::optional<std::string> ParseCommandLine(std::span<char* const> arguments, CommandLine& line) {
  const std::pair<std::string_view, bool CommandLine::*> options[] = {{"--check", &CommandLine::check},
                                                                      {"--edit", &CommandLine::edit},
                                                                      {"--resume", &CommandLine::resume},
                                                                      {"--cp437", &CommandLine::cp437}};
  std::size_t taken = 0;
  for (; taken < arguments.size(); ++taken) {
    const std::string_view word = arguments[taken];
    const auto option = std::find_if(std::begin(options), std::end(options),
                                     [&](const auto& known) { return known.first == word; });
    if (option == std::end(options)) break;
    if (line.*option->second) return std::string(word) + " is given twice";
    line.*option->second = true;
  }
  if (line.check && line.edit) return "--check and --edit cannot be given together";
  if (line.resume && (line.check || line.edit))
    return std::string(line.check ? "--check" : "--edit") + " and --resume cannot be given together";
  line.words = arguments.subspan(taken);
  return std::nullopt;
}

// The words as one command tail, as the host gives them.
std::string HostTail(std::span<char* const> words) {
  std::string tail;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += words[i];
  }
  return tail;
}

// The words as one command tail, in code page 437.
std::optional<std::string> CommandTail(std::span<char* const> words) {
  if (!tidings::LocaleIsUtf8()) return HostTail(words);
  // A character without a code page 437 form, or a sequence cut short,
  // would name another file: refused.
  return tidings::Utf8ToCp437(HostTail(words));
}

// What the command line asks the main line for; nothing when the DOS name
// cannot be made (told on standard error).
std::optional<tidings::RunRequest> MakeRequest(const CommandLine& line, tidings::DosFiles& files,
                                               const std::string& working_directory) {
  const std::string host_tail = HostTail(line.words);
  std::optional<tidings::RunRequest> request;
  if (tidings::NamesHostPath(host_tail,
                             [&](std::string_view name) { return files.IsOrdinaryHostFile(name); })) {
    const std::string_view given = std::string_view(host_tail).substr(host_tail.find_first_not_of(' '));
    request = tidings::RequestForHostPath(tidings::HostPathFrom(given, working_directory));
  } else if (const std::optional<std::string> tail = CommandTail(line.words)) {
    request = tidings::RequestForTail(*tail);
  } else {
    std::cerr << "tidings: the configuration file name holds characters that a DOS name"
                 " (code page 437) cannot hold; rename the file, or name it by its host path (./NAME).\n";
    return std::nullopt;
  }
  request->encoding = line.cp437 ? tidings::ConfigEncoding::kCp437 : tidings::ConfigEncoding::kDetect;
  request->edit = line.edit;
  request->refuse_unread_news = isatty(STDIN_FILENO) == 0;
  return request;
}

// After a configuration file that is not there: a name that begins with a
// dash was most likely meant as an option.
void HintAtOptions(bool config_missing, const CommandLine& line) {
  const std::string tail = HostTail(line.words);
  const std::size_t start = tail.find_first_not_of(' ');
  if (config_missing && start != std::string::npos && tail[start] == '-')
    std::cerr << harbor::TryHelpLine("tidings");
}

int UsageError(std::string_view problem) {
  std::cerr << "tidings: " << platform::EscapeMessage(problem, platform::MessageEncoding(STDERR_FILENO))
            << "\n"
            << harbor::TryHelpLine("tidings");
  return kWrongUsage;
}

tidings::RunOutcome Run(tidings::ConsoleHost& host, tidings::DosFiles& files,
                        const tidings::RunRequest& request) {
  tidings::Console console(host);
  return tidings::RunTidingsFor(console, files, request);
}

// What the run says on standard error, once the terminal is back: below
// the last screen, within `room` when standard error is that terminal.
int Report(const tidings::RunOutcome& outcome, int argc, char** argv,
           const std::vector<std::string_view>& environment, const std::string& working_directory,
           std::vector<std::string> warnings, const std::string& resumed_from,
           std::optional<tidings::TerminalRoom> room) {
  tidings::ReportContext context;
  context.warnings = std::move(warnings);
  context.resumed_from = resumed_from;
  context.environment = environment;
  context.working_directory = working_directory;
  // Started by a path (build/tidings, /opt/bbs/tidings), the commands it
  // suggests use that path: "tidings" may not be on PATH, or another one.
  if (argc > 0 && std::string_view(argv[0]).find('/') != std::string_view::npos) context.program = argv[0];
  for (int i = 1; i < argc; ++i) context.arguments.emplace_back(argv[i]);
  std::array<char, 32> stamp{};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp.data(), stamp.size(), "%Y%m%d-%H%M%S", &local);
  context.stamp = stamp.data();
  context.person_reads = isatty(STDERR_FILENO) != 0;
  context.encoding = platform::MessageEncoding(STDERR_FILENO);
  if (context.person_reads) context.room = room;
  std::cerr << tidings::ReportRun(outcome, context);
  return outcome.exit_code;
}

// One line on standard error.  Messages carry outside bytes (file names,
// lines of a configuration, a terminal type): their control bytes are
// written out, never sent, so they cannot act on the terminal.
void Tell(std::string_view message) {
  std::cerr << platform::EscapeMessage(message, platform::MessageEncoding(STDERR_FILENO)) << "\n";
}

// The line of the input screen that says lines of an earlier run of this
// configuration are kept, from when.
std::string KeptNotice(std::time_t kept) {
  std::array<char, 32> when{};
  std::tm local{};
  localtime_r(&kept, &local);
  std::strftime(when.data(), when.size(), "%Y-%m-%d at %H:%M", &local);
  return "Lines typed on " + std::string(when.data()) + " are kept: tidings --resume takes them up.";
}

// The lines earlier runs kept: those older than 30 days removed (with a
// note in `notes`), the newest of this configuration named on the input
// screen, or with --resume put into the fields (its file in
// `resumed_from`).  An exit code when --resume finds nothing to take up.
std::optional<int> TakeUpKeptLines(const CommandLine& line, tidings::DosFiles& files,
                                   const std::vector<std::string_view>& environment,
                                   tidings::RunRequest& request, std::string& resumed_from,
                                   std::vector<std::string>& notes) {
  const std::optional<std::string> directory = tidings::SavedLinesDirectory(environment);
  if (!directory) {
    if (!line.resume) return std::nullopt;
    Tell("tidings: --resume: no lines are kept: neither XDG_STATE_HOME nor HOME names a directory");
    return kCannotRun;
  }
  for (std::string& note : tidings::RemoveOldKeptLines(*directory, std::time(nullptr)))
    notes.push_back(std::move(note));
  // As the report names the configuration when it keeps lines.
  std::string config_path = tidings::ConfigHostPath(files, request.config);
  if (config_path.empty())
    config_path = request.config.host_path ? *request.config.host_path
                                           : tidings::Cp437ToMessageText(request.config.ConfigFileName);
  const std::optional<tidings::KeptFile> newest =
      tidings::NewestKeptLines(*directory, tidings::KeptLinesKey(config_path));
  // Without the configuration the run ends on its missing screen first.
  if (!line.resume || !tidings::ConfigFileExists(files, request.config)) {
    if (newest && isatty(STDIN_FILENO)) request.kept_notice = KeptNotice(newest->time);
    return std::nullopt;
  }
  if (!newest) {
    Tell("tidings: --resume: no lines are kept for " + tidings::ConfigWhat(files, request.config) + " in " +
         *directory + "; start without --resume to type the news");
    return kCannotRun;
  }
  const tidings::KeptLines kept = tidings::ReadKeptLines(newest->path);
  if (!kept.lines) {
    Tell("tidings: --resume: the kept lines in " + newest->path + " cannot be read (" + kept.failure + ")");
    return kCannotRun;
  }
  request.resumed = kept.lines;
  resumed_from = newest->path;
  return std::nullopt;
}

// Everything written to standard output reaches it, or the failure is told
// on standard error: a full disk or a closed pipe must not pass for a
// success.  A run that failed keeps its own exit code.
int FinishStandardOutput(int exit_code) {
  errno = 0;
  std::cout.flush();  // flushes stdout too
  bool failed = !std::cout || std::ferror(stdout) != 0;
  int failure = errno;
  if (std::fclose(stdout) != 0 && !failed) {
    failed = true;
    failure = errno;
  }
  if (!failed) return exit_code;
  std::cerr << "tidings: standard output could not be written"
            << (failure != 0 ? std::string(" (") + std::strerror(failure) + ")" : std::string()) << ".\n";
  return exit_code == 0 ? kOutputFailed : exit_code;
}

int RunMain(int argc, char** argv, const std::vector<std::string_view>& environment,
            tidings::SystemCalls& calls) {
  const std::span<char* const> arguments(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  // The help and the version need no locale.  The rest needs only its
  // character type (whether the terminal speaks UTF-8, how ncursesw writes
  // the glyphs): LC_CTYPE alone loads one locale file, LC_ALL all twelve.
  const std::string tail = HostTail(arguments);
  if (tail == "--help") {
    std::cout << kUsage << tidings::kConfigValueCountWord << kUsageAfterCount;
    return 0;
  }
  if (tail == "--version") {
    std::cout << harbor::VersionText("tidings");
    return 0;
  }
  std::setlocale(LC_CTYPE, "");
  if (tidings::IsPreviewCommand(arguments)) {
    try {
      return tidings::RunPreviewCommand(arguments);
    } catch (const tidings::SessionEnd& end) {
      if (!end.message.empty()) Tell(end.message);
      return end.exit_code;
    }
  }
  CommandLine line;
  if (const std::optional<std::string> problem = ParseCommandLine(arguments, line))
    return UsageError(*problem);
  // Warnings about the drive map go to standard error at the very end,
  // below the last screen, which would cover them; the report of a run
  // takes them along.
  struct WarningsAtEnd {
    std::vector<std::string> lines;
    ~WarningsAtEnd() {
      for (const std::string& line : lines) Tell(line);
    }
  } drive_warnings;
  // The host is gone (and the terminal restored) before a handler below
  // prints anything.
  try {
    const std::string working_directory = tidings::HostWorkingDirectory();
    tidings::RunDrives drives = tidings::DrivesForRun(environment, working_directory);
    drive_warnings.lines = std::move(drives.warnings);
    for (std::string& warning : tidings::MisspeltSettings(environment))
      drive_warnings.lines.push_back(std::move(warning));
    tidings::HostDosFiles files(std::move(drives.drives), working_directory, calls);
    std::optional<tidings::RunRequest> request = MakeRequest(line, files, working_directory);
    if (!request) return kCannotRun;
    std::string resumed_from;
    if (!line.check) {
      const std::optional<int> refused =
          TakeUpKeptLines(line, files, environment, *request, resumed_from, drive_warnings.lines);
      if (refused) return *refused;
    }
    if (line.check) {
      const tidings::SetupCheck check = tidings::CheckSetup(files, *request);
      for (const std::string& warning : std::exchange(drive_warnings.lines, {})) Tell(warning);
      for (const std::string& finding : check.findings) Tell(finding);
      HintAtOptions(check.config_missing, line);
      if (!check.summary.empty())
        std::cout << platform::EscapeMessage(check.summary, platform::MessageEncoding(STDOUT_FILENO)) << "\n";
      return check.exit_code;
    }
    // The report, with the warnings of the drive map and of the run, fitted
    // below the last screen when `room` says how much there is.
    auto finish = [&](const tidings::RunOutcome& outcome, std::optional<tidings::TerminalRoom> room) {
      std::vector<std::string> warnings = std::exchange(drive_warnings.lines, {});
      warnings.insert(warnings.end(), outcome.warnings.begin(), outcome.warnings.end());
      const int exit_code = Report(outcome, argc, argv, environment, working_directory, std::move(warnings),
                                   resumed_from, room);
      HintAtOptions(outcome.config_missing, line);
      return exit_code;
    };
    tidings::RunOutcome outcome;
    if (isatty(STDIN_FILENO)) {
      // Once the host has given the terminal back, the signals that end a
      // run are ignored until the report is out: a hang-up sends SIGHUP
      // more than once, and the second must not stop the saving of the
      // lines the first broke off.
      platform::SignalGuard while_reporting;
      for (int signal_number : platform::kEndSignals) while_reporting.Install(signal_number, SIG_IGN);
      const char* terminal_type = std::getenv("TERM");
      std::optional<tidings::TerminalConsoleHost> host;
      try {
        host.emplace(terminal_type == nullptr ? "" : terminal_type);
      } catch (const std::runtime_error& failure) {
        Tell(failure.what());  // says "tidings: " and what to do
        return kCannotRun;
      }
      outcome = Run(*host, files, *request);
      host->Restore();
      std::optional<tidings::TerminalRoom> room;
      if (const auto below = host->RoomBelowFinalScreen())
        room = tidings::TerminalRoom{below->rows, below->columns};
      host.reset();
      return finish(outcome, room);
    }
    {
      tidings::BatchConsoleHost host;
      outcome = Run(host, files, *request);
    }
    return finish(outcome, std::nullopt);
  } catch (const tidings::SessionEnd& end) {
    if (!end.message.empty()) Tell(end.message);
    return end.exit_code;
  } catch (const tidings::DosboxConfUnreadable& failure) {
    Tell(failure.what());
    return kCannotRun;
  } catch (const tidings::RunError& failure) {
    // Only a failure outside the trap: the start directory, or the error screen itself.
    Tell(std::string("tidings: ") + failure.what());
    return failure.number();
  } catch (const std::exception& failure) {
    // A fault of the program itself; the terminal has been given back.
    Tell(std::string("tidings: internal failure: ") + failure.what());
    return kCannotRun;
  }
}

}  // namespace

namespace tidings {

int RunTidingsCommand(int argc, char** argv, char** environment, SystemCalls& calls) {
  return FinishStandardOutput(RunMain(argc, argv, EnvironmentEntries(environment), calls));
}

}  // namespace tidings
