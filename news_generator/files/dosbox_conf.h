// The drive map of a board's DOSBox: the `mount` lines in the [autoexec]
// section of its configuration file, such as
//     mount c /srv/bbs
//     mount d "~/board files" -t dir -label BOARD
// give the drives; `mount -u D` takes one away again, and a second mount of
// a mounted drive changes nothing, as in DOSBox.  A mount line that cannot
// be taken as DOSBox would (a relative directory, which DOSBox takes from
// the directory it was started in; a disk image; a line that does not
// parse) is reported, never guessed at, and its drive stays unmapped.
#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "files/drive_map.h"

namespace tidings {

// A line of the configuration that could not be taken.
struct DosboxLineProblem {
  int line = 0;        // 1-based
  std::string text;    // the line as it stands, without its line end
  std::string reason;  // what is wrong with it
};

struct DosboxMounts {
  DriveMap drives;
  std::vector<DosboxLineProblem> problems;
};

// The mounts of a DOSBox configuration's text; `home` is what "~" stands
// for (no home: a "~" path is a problem).
DosboxMounts ReadDosboxMounts(std::string_view configuration, std::optional<std::string_view> home);

// The drives of a run, from "NAME=value" entries (the environment): those of
// the DOSBox configuration TIDINGS_DOSBOX_CONF names, if it is set, each
// TIDINGS_DRIVE_<LETTER> winning for its letter; without the DOSBox
// configuration, drive C is "/" when no entry sets a drive.  `warnings` are
// the lines to show on standard error.
struct RunDrives {
  DriveMap drives;
  std::vector<std::string> warnings;
};
// Thrown when the DOSBox configuration cannot be read; what() says so.
struct DosboxConfUnreadable : std::runtime_error {
  using std::runtime_error::runtime_error;
};
RunDrives DrivesForRun(std::span<const std::string_view> environment, std::string_view working_directory);

}  // namespace tidings
