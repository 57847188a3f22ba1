// The integrity self-check: one read of the program file, one check.
#include "program/program_check.h"

#include <cstdint>
#include <vector>

#include "model/scroller.h"

namespace intro {

// intro-stamp puts in at most what the scroller holds.
static_assert(kMaxStampedText == kScrollTextMax);

CheckedProgram ReadCheckedProgram(const std::string& program_path, const StampFields& stamp) {
  // Checked piece by piece as it is read: the file is never held whole.
  ProgramFileCheck check(stamp);
  std::string error;
  if (!ReadOrdinaryFile(
          program_path, kMaxProgramBytes,
          [&check](std::span<const std::uint8_t> piece) { check.Take(piece); }, error)) {
    return {"cannot verify the program file: " + error, {}};
  }
  const StampCheckResult result = check.Finish();
  switch (result.check) {
    case StampCheck::kIntact: return {{}, {result.block.begin(), result.block.end()}};
    case StampCheck::kUnsealed:
      return {program_path + " " + result.detail +
                  "; seal it with intro-stamp PROGRAM TEXTFILE (an empty TEXTFILE for no text)",
              {}};
    case StampCheck::kAltered: break;
  }
  return {program_path + " has been altered since its text was stamped (" + result.detail +
              "); reinstall it, or stamp it again with intro-stamp",
          {}};
}

}  // namespace intro
