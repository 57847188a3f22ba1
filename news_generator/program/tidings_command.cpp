// The tidings command behind main: the command line, the hosts chosen
// (the terminal when standard input is one, else batch mode) and the drive
// map, handed to the main line; the report on standard error after a run,
// and the exit code.
#include "program/tidings_command.h"

#include <unistd.h>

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
#include <vector>

#include "base/cp437.h"
#include "base/run_error.h"
#include "files/dosbox_conf.h"
#include "files/drive_map.h"
#include "files/host_dos_files.h"
#include "hosts/batch_console.h"
#include "hosts/terminal_console.h"
#include "main_line/failure_report.h"
#include "main_line/tidings.h"
#include "platform/terminal_text.h"
#include "program/preview_command.h"
#include "program_version.h"
#include "screen/console.h"

namespace {

constexpr int kCannotRun = 2;
constexpr int kOutputFailed = 3;

constexpr const char* kUsage =
    "Usage: tidings [CONFIGURATION-FILE]\n"
    "       tidings --preview FILE [--html OUT]\n"
    "       tidings --help | --version\n"
    "\n"
    "Shows an input screen for nine lines of news (two headline lines, seven\n"
    "body lines) and writes the news file of a TriBBS board with them, keeping\n"
    "the previous one as a backup ending in BAK.  The twelve settings come from\n"
    "CONFIGURATION-FILE, by default TIDINGS.CFG in the current directory.\n"
    "\n"
    "Without a terminal on standard input, each input line is one news line and\n"
    "the last screen is printed as text:\n"
    "    printf 'Headline\\n\\n\\n\\n\\n\\n\\n\\n\\n' | tidings local.cfg\n"
    "\n"
    "Options (--help and --version each the whole command line, --preview its\n"
    "first word; any other words, also \"-h\", are the name of the configuration\n"
    "file):\n"
    "  --help              show this text and exit\n"
    "  --version           show the version and exit\n"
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
    "          the lines typed for a run that failed are kept in its tidings/\n"
    "          (without it, in ~/.local/state/tidings/)\n"
    "\n"
    "Exit status:\n"
    "  0      news file written, or Ctrl-C (nothing written)\n"
    "  1      configuration file not found\n"
    "  2      cannot run (no usable terminal, input ended early, unreadable\n"
    "         DOSBox configuration)\n"
    "  3      standard output could not be written\n"
    "  5-76   the number of the error shown on the error screen\n"
    "  128+N  ended by signal N\n";

// The arguments as one command tail, in code page 437.
std::optional<std::string> CommandTail(int argc, char** argv) {
  const bool utf8 = tidings::LocaleIsUtf8();
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    const std::string_view argument(argv[i]);
    if (!utf8) {
      tail += argument;
      continue;
    }
    // A character without a code page 437 form, or a sequence cut short,
    // would name another file: refused.
    const std::optional<std::string> converted = tidings::Utf8ToCp437(argument);
    if (!converted) return std::nullopt;
    tail += *converted;
  }
  return tail;
}

tidings::RunOutcome Run(tidings::ConsoleHost& host, tidings::DosFiles& files, std::string_view tail) {
  tidings::Console console(host);
  return tidings::RunTidingsFor(console, files, tail);
}

// What the run says on standard error, once the terminal is back.
int Report(const tidings::RunOutcome& outcome, int argc, char** argv,
           const std::vector<std::string_view>& environment, const std::string& working_directory) {
  tidings::ReportContext context;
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
  std::cerr << tidings::ReportRun(outcome, context);
  return outcome.exit_code;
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

// One line on standard error.  Messages carry outside bytes (file names,
// lines of a configuration, a terminal type): their control bytes are
// written out, never sent, so they cannot act on the terminal.
void Tell(std::string_view message) { std::cerr << platform::EscapeControlBytes(message) << "\n"; }

int RunMain(int argc, char** argv, const std::vector<std::string_view>& environment,
            tidings::SystemCalls& calls) {
  std::setlocale(LC_ALL, "");
  const std::span<char* const> arguments(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  if (tidings::IsPreviewCommand(arguments)) {
    try {
      return tidings::RunPreviewCommand(arguments);
    } catch (const tidings::SessionEnd& end) {
      if (!end.message.empty()) std::cerr << end.message << "\n";
      return end.exit_code;
    }
  }
  const std::optional<std::string> tail = CommandTail(argc, argv);
  if (!tail) {
    std::cerr << "tidings: the configuration file name holds characters that a DOS name"
                 " (code page 437) cannot hold; rename the file.\n";
    return kCannotRun;
  }
  if (*tail == "--help") {
    std::cout << kUsage;
    return 0;
  }
  if (*tail == "--version") {
    std::cout << harbor::VersionText("tidings");
    return 0;
  }
  // Warnings about the drive map go to standard error at the very end,
  // below the last screen, which would cover them.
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
    tidings::HostDosFiles files(std::move(drives.drives), working_directory, calls);
    if (isatty(STDIN_FILENO)) {
      const char* terminal_type = std::getenv("TERM");
      std::optional<tidings::TerminalConsoleHost> host;
      try {
        host.emplace(terminal_type == nullptr ? "" : terminal_type);
      } catch (const std::runtime_error& failure) {
        Tell(failure.what());  // says "tidings: " and what to do
        return kCannotRun;
      }
      tidings::RunOutcome outcome = Run(*host, files, *tail);
      host.reset();
      return Report(outcome, argc, argv, environment, working_directory);
    }
    tidings::RunOutcome outcome;
    {
      tidings::BatchConsoleHost host;
      outcome = Run(host, files, *tail);
    }
    return Report(outcome, argc, argv, environment, working_directory);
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
