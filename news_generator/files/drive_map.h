// The drive map: which host directory each DOS drive letter stands for,
// from TIDINGS_DRIVE_<LETTER>=<host dir> entries of the environment
// (dosbox_conf.h adds the drives of a DOSBox configuration).
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tidings {

// Drive letter ('A'-'Z') to absolute host directory.
using DriveMap = std::map<char, std::string>;

// `path` made absolute against `working_directory` and lexically normal,
// without a trailing "/".
std::string AbsoluteHostPath(std::string_view path, std::string_view working_directory);

// A host path as the user gave it, made absolute against
// `working_directory` without being normalised (a ".." after a symbolic
// link leads where the kernel takes it): "./" in front taken off.
std::string HostPathFrom(std::string_view given, std::string_view working_directory);

// The drives that "NAME=value" entries (the environment) set: every
// TIDINGS_DRIVE_<LETTER>=<host dir>, a relative host dir taken relative to
// `working_directory`.
DriveMap DriveEntriesFromEnvironment(std::span<const std::string_view> entries,
                                     std::string_view working_directory);
// The same, with drive C "/" when no entry sets a drive.
DriveMap DriveMapFromEnvironment(std::span<const std::string_view> entries,
                                 std::string_view working_directory);

// The "NAME=value" entries of a process's environment (environ).
std::vector<std::string_view> EnvironmentEntries(char** environment);

}  // namespace tidings
