// The configuration file of the news generator: the values of
// kNewsConfigValues (base/news_data.h), separated by commas or line ends.
// Reading is a pure function of the file's bytes; ReadNewsConfig fetches
// them through the DOS file layer.  The existence check of the main line is a directory
// search for ordinary files (DosFiles::FindOrdinaryFile); when it finds
// nothing, ShowConfigMissingScreen is the run's last screen.
#pragma once

#include <string_view>

#include "base/news_data.h"
#include "files/dos_files.h"
#include "screen/console.h"

namespace tidings {

// The values from the bytes of a configuration file; whatever follows the
// last is ignored.  Raises RunError 62 (input past end) when
// the file ends, or holds a byte 1Ah, where a value should begin, and 14
// (out of string space) for a value longer than 32767 bytes.
NewsConfig ParseNewsConfig(std::string_view bytes);

// Opens, reads and closes `ConfigFileName` (a DOS name, relative to the
// current directory unless it holds a path) and parses it, reading no
// further than the last value.  Failures of the file layer raise their
// own error numbers; anything but an ordinary file is error 75.
NewsConfig ReadNewsConfig(DosFiles& files, std::string_view ConfigFileName);

// The screen of a run whose configuration file does not exist: title rows,
// the ERROR banner and "Configurations file <name> not found!" at (20, 20).
void ShowConfigMissingScreen(Console& console, std::string_view ConfigFileName);

}  // namespace tidings
