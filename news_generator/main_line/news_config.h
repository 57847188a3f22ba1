// The configuration file of the news generator: the values of
// kNewsConfigValues (base/news_data.h), separated by commas or line ends.
// Reading is a pure function of the file's bytes; ReadConfigFile fetches
// them through the DOS file layer.  The existence check of the main line is a directory
// search for ordinary files (DosFiles::FindOrdinaryFile); when it finds
// nothing, ShowConfigMissingScreen is the run's last screen.
//
// The file is named by a DOS name (ConfigFileName, from the command tail)
// or by its host path (`tidings /srv/bbs/tribbs/board.cfg`), which is read
// as that host file, outside the drive map.
//
// Text: a file whose values are well-formed UTF-8 and hold a character
// beyond ASCII was written by a Linux editor; its values are converted to
// code page 437, a character code page 437 lacks becoming the stand-in
// typed text gets (base/typed_text.h), with a warning naming its line.
// Any other file's bytes are code page 437 as they stand, as is every file
// read with ConfigEncoding::kCp437 (--cp437).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/news_data.h"
#include "files/dos_files.h"
#include "screen/console.h"

namespace tidings {

// The values from the bytes of a configuration file, byte for byte;
// whatever follows the last is ignored.  Raises RunError 62 (input past
// end) when the file ends, or holds a byte 1Ah, where a value should
// begin that may not be missing (NewsConfigValue::may_be_missing), and 14 (out of string space) for a value
// longer than 32767 bytes.
NewsConfig ParseNewsConfig(std::string_view bytes);

// The configuration file of a run.
struct ConfigFile {
  std::string ConfigFileName;            // code page 437: the DOS name, or the host path as shown
  std::optional<std::string> host_path;  // named by its host path: this host file
};

enum class ConfigEncoding {
  kDetect,  // UTF-8 when the values are UTF-8 beyond ASCII, else code page 437
  kCp437,   // the bytes as they stand
};

// How the file's lines end, as far as it was read.
struct ConfigLineEnds {
  int returns = 0;         // every CR
  int lf_alone = 0;        // LFs without a CR in front
  int first_lf_alone = 0;  // the line the first of them ends (0: none)
  int cr_cr_lf = 0;        // CR CR LF: a conversion to CR LF run twice
};

// One reading: the values in code page 437, the warnings for the
// characters replaced ("line 6: "€" (U+20AC) is not in code page 437;
// written as "EUR""), whether the file was read as UTF-8, its line ends.
struct ConfigReading {
  NewsConfig values;
  std::vector<std::string> warnings;
  bool utf8 = false;
  ConfigLineEnds line_ends;
};

// The same from the bytes, with the text rule of `encoding`.
ConfigReading DecodeNewsConfig(std::string_view bytes, ConfigEncoding encoding);

// Whether the configuration file exists: for a DOS name, the directory
// search for ordinary files; for a host path, an ordinary host file.
bool ConfigFileExists(DosFiles& files, const ConfigFile& config);
// Its host path, for messages; empty when its directory does not exist.
std::string ConfigHostPath(DosFiles& files, const ConfigFile& config);
// Why a missing configuration file was not found, naming the host path
// looked for ("no file /srv/bbs/tribbs/BOARD.CFG, in any case of its name").
std::string ConfigMissingCause(DosFiles& files, const ConfigFile& config);

// Opens, reads and closes the configuration file (a DOS name relative to
// the current directory unless it holds a path, or a host file) and
// decodes it, reading no further than the last value.  Failures of the
// file layer raise their own error numbers; anything but an ordinary file
// is error 75.  A file that reads short because of its line ends says so,
// and how to convert it, in the error's detail (LineEndsHint).
ConfigReading ReadConfigFile(DosFiles& files, const ConfigFile& config, ConfigEncoding encoding);
inline NewsConfig ReadNewsConfig(DosFiles& files, std::string_view ConfigFileName) {
  return ReadConfigFile(files, {std::string(ConfigFileName), std::nullopt}, ConfigEncoding::kDetect).values;
}

// The hint a failure's detail takes when the configuration's line ends
// are not CR LF or CR: with LF alone every line reads as part of one value;
// with CR CR LF every line end reads as a line end and an empty value, so
// the values after the first move down and fail where they are used; a
// single LF alone joins two lines.  Empty for CR LF or CR; `shown` names
// the file in the command it gives.
std::string LineEndsHint(const ConfigLineEnds& line_ends, std::string_view shown);

// The screen of a run whose configuration file does not exist: title rows,
// the ERROR banner and "Configurations file <name> not found!" at (20, 20).
void ShowConfigMissingScreen(Console& console, std::string_view ConfigFileName);

}  // namespace tidings
