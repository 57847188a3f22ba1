// tidings: the news generator for TriBBS boards.
//
//   tidings [configuration file]
//   tidings --preview FILE [--html OUT]
//
// The terminal host when standard input is a terminal, else batch mode
// (the input's lines are the nine news lines, the final screen goes to
// standard output as text).  Drive letters map to host directories through
// TIDINGS_DRIVE_<LETTER>=<dir> in the environment and the mount lines of
// the DOSBox configuration TIDINGS_DOSBOX_CONF names (C is "/" without
// any).  A run that fails says on standard error what failed and what to
// do; one that succeeds, at a terminal, how to preview the news.
//
// Exit codes: 0 normal end or Ctrl-Break, 1 configuration file missing,
// the error number after the error screen, 2 when the program cannot run
// (the terminal cannot be driven, batch input ends before the ninth line),
// 3 when standard output cannot be written (the help, the version, the
// final screen of a batch run).
#include <unistd.h>

#include <cstdlib>
#include <exception>

#include "files/system_calls.h"
#include "platform/signal_guard.h"
#include "program/tidings_command.h"

extern char** environ;

namespace {

// Under an address-space limit so tight that not even the exception that
// says so can be made (the runtime, linked in, leaves the program more of
// the limit than the loader would, down to where no allocation succeeds),
// the runtime terminates with no exception active: that is error 7 too,
// told in one write, with nothing changed yet.
[[noreturn]] void OnTerminate() {
  if (!std::current_exception()) {
    static constexpr char kMessage[] =
        "tidings: error 7 (out of memory): not even the first allocation succeeded; "
        "raise the memory limit (ulimit -v)\n";
    [[maybe_unused]] const ssize_t told = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    _exit(7);
  }
  __gnu_cxx::__verbose_terminate_handler();  // the runtime's own: what was thrown, then abort
  std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(OnTerminate);
  // A file past the size limit is a full disk (error 61), never a kill.
  platform::IgnoreFileSizeLimitSignal();
  return tidings::RunTidingsCommand(argc, argv, environ, tidings::PosixSystemCalls());
}
