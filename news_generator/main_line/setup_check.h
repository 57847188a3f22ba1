// `tidings --check`: what a run needs, looked at without the input screen
// and without changing anything on the board.  The configuration is read
// twice, as a run reads it; its values, its line ends and the characters a
// UTF-8 file had replaced are looked at; then the news directory is
// reached through the drive map, locked, and a file of the news file's
// size is created there, renamed (and linked where the news file exists,
// as the run links it to the backup name) and removed again.
#pragma once

#include <string>
#include <vector>

#include "files/dos_files.h"
#include "main_line/tidings.h"

namespace tidings {

struct SetupCheck {
  // One line each for standard error, in the order a run meets them: the
  // failures in the form of the line after a failed run, the warnings as
  // "tidings: warning: ...".
  std::vector<std::string> findings;
  bool config_missing = false;
  // For standard output when the run would succeed: what it would read and write.
  std::string summary;
  // 0 when the run would succeed, 1 when the configuration is missing,
  // else the number of the error screen it would end on.
  int exit_code = 0;
};

SetupCheck CheckSetup(DosFiles& files, const RunRequest& request);

}  // namespace tidings
