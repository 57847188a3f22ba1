// intro-stamp PROGRAM TEXTFILE: puts the advertisement text of TEXTFILE into
// the intro program file PROGRAM, behind its load image.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "program_stamp.h"
#include "program_version.h"

namespace {

constexpr int kExitUsage = 64;

constexpr char kUsage[] =
    "Usage: intro-stamp PROGRAM TEXTFILE\n"
    "       intro-stamp --help | --version\n"
    "\n"
    "Puts the text of TEXTFILE (at most 5000 characters, taken byte by byte)\n"
    "behind the intro program PROGRAM, replacing any text stamped before.\n"
    "Strip the program first: stripping it afterwards removes the text.\n"
    "\n"
    "Options:\n"
    "  --help              show this text and exit\n"
    "  --version           show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0   the program was stamped\n"
    "  1   the text or the program could not be read or written; it is unchanged\n"
    "  64  a wrong command line\n";

int UsageError(const std::string& problem) {
  std::fprintf(stderr, "intro-stamp: %s\n%s", problem.c_str(), harbor::TryHelpLine("intro-stamp").c_str());
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version win wherever they stand; any other word that
  // begins with "--" is refused rather than taken for a file.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::fputs(harbor::VersionText("intro-stamp").c_str(), stdout);
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--")) return UsageError("unknown option '" + std::string(arg) + "'");
  }
  if (argc != 3) return UsageError("needs two file names, PROGRAM and TEXTFILE");
  const std::string program = argv[1];
  const std::string text_path = argv[2];
  std::vector<std::uint8_t> text;
  std::string error;
  if (!intro::ReadWholeFile(text_path, text, error) ||
      !intro::StampProgramFile(program, text, error)) {
    std::fprintf(stderr, "intro-stamp: %s; %s is unchanged\n", error.c_str(), program.c_str());
    return 1;
  }
  return 0;
}
