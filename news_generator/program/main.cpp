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

#include "base/run_error.h"
#include "files/system_calls.h"
#include "platform/file_descriptor.h"
#include "platform/memory_reserve.h"
#include "platform/signal_guard.h"
#include "program/tidings_command.h"

extern char** environ;

int main(int argc, char** argv) {
  // A file past the size limit is a full disk (error 61), never a kill.
  platform::IgnoreFileSizeLimitSignal();
  // Memory held back, so that running out of it is error 7 with its
  // screen and kept lines, never an abort.
  const platform::MemoryReserve reserve;
  if (!reserve.held()) {
    // Written without allocating: there is nothing to allocate from.
    static_assert(tidings::error::kOutOfMemory == 7);
    for (std::string_view part :
         {std::string_view("tidings: error 7 ("), tidings::ErrorName(tidings::error::kOutOfMemory),
          std::string_view("): too little memory to start; raise the limit (ulimit -v)\n")})
      platform::WriteAll(STDERR_FILENO, part);
    return tidings::error::kOutOfMemory;
  }
  return tidings::RunTidingsCommand(argc, argv, environ, tidings::PosixSystemCalls());
}
