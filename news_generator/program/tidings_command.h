// The whole tidings command, as main runs it: the command line, the hosts
// and the drive map chosen, the run of the main line, the report on
// standard error and the exit code.  main hands it the host's own system
// calls; a test executable hands it a table of its own (tests/
// halting_tidings.cpp), so that the shipped program holds no test hook.
#pragma once

#include "files/system_calls.h"

namespace tidings {

// Runs tidings with `argv` and the "NAME=value" entries of `environment`
// (the drive map and the report take them from there), every file call of
// the run made through `calls`; returns the exit code.
int RunTidingsCommand(int argc, char** argv, char** environment, SystemCalls& calls);

}  // namespace tidings
