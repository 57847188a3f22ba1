// The intro's integrity self-check of its own program file: the file read
// once and checked against the stamp record the running program carries;
// what the check covered is what the intro then shows.
#pragma once

#include <string>

#include "model/intro.h"
#include "stamp/program_stamp.h"

namespace intro {

// Reads the program file at `program_path` (an ordinary file, at most
// kMaxProgramBytes) and checks it against `stamp`: its appended block as
// read, or what is wrong in one line, with what to do about it.
CheckedProgram ReadCheckedProgram(const std::string& program_path, const StampFields& stamp);

}  // namespace intro
