// The main line of the news generator: one run straight through, from the
// configuration file to the closing screen, with one error trap around it.
//
//   text mode, cleared screen
//   trap armed                 (RunError from here on ends on the error screen)
//   ConfigFileName             from the command tail
//   existence check            missing: configuration-missing screen, exit 1
//   first reading              a short file fails before anything is typed
//   input screen, date
//   nine EditLine calls        rows 9-10 and 12-18
//   second reading             these values are written
//   WriteNewsFile              backup, new file, back to the start directory
//   closing screen             exit 0
//
// Ctrl-Break (and batch input that ends early) is no run-time error: the
// console throws SessionEnd, which passes through RunTidings to main.
#pragma once

#include <string>
#include <string_view>

#include "console.h"
#include "dos_files.h"
#include "news_data.h"

namespace tidings {

// The configuration file name from the command tail: the blanks in front
// removed, upper-cased in code page 437, not split into words; an empty
// tail gives "TIDINGS.CFG".
std::string MakeConfigFileName(std::string_view command_tail);

// The input screen, drawn from (1, 1) on a cleared screen; leaves the
// cursor on (25, 1).
void DrawInputScreen(Console& console);

// The closing screen naming the file written, on a screen cleared first.
void DrawClosingScreen(Console& console, const NewsConfig& config);

// One run.  Returns the exit code: 0 after the closing screen, 1 when the
// configuration file is missing, the error number after the error screen.
// Each of these ends asks the console's host to keep the last screen.
// SessionEnd passes through.
int RunTidings(Console& console, DosFiles& files, std::string_view command_tail);

}  // namespace tidings
