// Another user, for tests that run as root: "nobody" (65534) owns a
// directory or a file, or runs a step of the test, to show what a program
// does in a place, or for a caller, that is not root's.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_support/temp_directory.h"

namespace tidings::testing {

inline constexpr uid_t kOtherUser = 65534;
inline constexpr gid_t kOtherGroup = 65534;

// Whether this test may act as the other user (it runs as root).
inline bool CanActAsOtherUser() { return ::geteuid() == 0; }

// Drops this process to the other user, in its group alone; false when
// that fails.
inline bool BecomeOtherUser() {
  const gid_t groups[] = {kOtherGroup};
  return ::setgroups(1, groups) == 0 && ::setgid(kOtherGroup) == 0 && ::setuid(kOtherUser) == 0;
}

// Runs `action` in a child process as the other user and returns its exit
// code: -1 when the child was killed, 125 when it could not become that user.
template <typename Action>
int ExitCodeAsOtherUser(Action action, unsigned limit_s = 5) {
  return ExitCodeInChild([&] { return BecomeOtherUser() ? action() : 125; }, limit_s);
}

// Why the other user cannot reach `path` (search every directory above it,
// and `mode` of access(2) on it: X_OK for a program, W_OK for a place to
// write), "" when it can.  A checkout or temporary directory under a home
// directory of mode 0700 is out of its reach.
inline std::string OtherUserCannotReach(const std::filesystem::path& path, int mode = X_OK) {
  if (ExitCodeAsOtherUser([&] { return ::access(path.c_str(), mode) == 0 ? 0 : 1; }) == 0) return "";
  return "user " + std::to_string(kOtherUser) + " cannot reach " + path.string() +
         " (a directory above it is closed to other users)";
}

// `program` as the other user can run it in `place`, the directory the
// test works in: the program itself when it can, else a copy in `place`
// that everyone may run.  Empty, and `why` says why, when the other user
// cannot reach `place` or run either.
inline std::filesystem::path ProgramForOtherUser(const std::filesystem::path& program,
                                                 const std::filesystem::path& place, std::string& why) {
  why = OtherUserCannotReach(place);
  if (!why.empty()) return {};
  if (OtherUserCannotReach(program).empty()) return program;
  const std::filesystem::path copy = place / program.filename();
  std::error_code failed;
  std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing, failed);
  if (failed || ::chmod(copy.c_str(), 0755) != 0) {
    why = "cannot copy " + program.string() + " to " + copy.string() + " for user " +
          std::to_string(kOtherUser);
    return {};
  }
  why = OtherUserCannotReach(copy);
  if (!why.empty()) return {};
  return copy;
}

}  // namespace tidings::testing
