// Another user, for tests that run as root: "nobody" (65534) owns a
// directory or a file, or runs a step of the test, to show what a program
// does in a place, or for a caller, that is not root's.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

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

}  // namespace tidings::testing
