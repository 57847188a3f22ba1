// intro-stamp PROGRAM TEXTFILE: puts the advertisement text of TEXTFILE into
// the intro program file PROGRAM, behind its load image.
#include <clocale>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal_text.h"
#include "program_version.h"
#include "stamp/program_stamp.h"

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
  std::fprintf(stderr, "intro-stamp: %s\n%s", platform::EscapeControlBytes(problem).c_str(),
               harbor::TryHelpLine("intro-stamp").c_str());
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // The character set of the messages' outside bytes (a file name in UTF-8
  // is shown as it is; only control characters are written out).
  std::setlocale(LC_CTYPE, "");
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
  // One byte more than fits, to tell a text that is too long.
  if (!intro::ReadOrdinaryFile(text_path, intro::kMaxStampedText + 1, text, error) ||
      !intro::StampProgramFile(program, text, error)) {
    // File names and what the system says of them are outside bytes:
    // written out, never sent to the terminal as they are.
    const std::string message = error + "; " + program + " is unchanged";
    std::fprintf(stderr, "intro-stamp: %s\n", platform::EscapeControlBytes(message).c_str());
    return 1;
  }
  return 0;
}
