// intro-stamp [--keep-line-end] [--cp437] PROGRAM TEXTFILE: puts the
// advertisement text of TEXTFILE into the intro program file PROGRAM,
// behind its load image.
#include <clocale>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory_reserve.h"
#include "platform/signal_guard.h"
#include "platform/terminal_text.h"
#include "program_version.h"
#include "stamp/program_stamp.h"
#include "stamp/stamp_text.h"

namespace {

constexpr int kExitUsage = 64;

constexpr char kUsage[] =
    "Usage: intro-stamp [--keep-line-end] [--cp437] PROGRAM TEXTFILE\n"
    "       intro-stamp --help | --version\n"
    "\n"
    "Puts the text of TEXTFILE (at most 5000 characters) behind the intro\n"
    "program PROGRAM, replacing any text stamped before.  A TEXTFILE in UTF-8\n"
    "is converted to code page 437, a character it lacks to a stand-in (with a\n"
    "warning); any other TEXTFILE is code page 437 and taken byte by byte.\n"
    "Its final line end is left out.\n"
    "Strip the program first: stripping it afterwards removes the text.\n"
    "\n"
    "Options:\n"
    "  --keep-line-end     keep the final line end of TEXTFILE (drawn as a glyph)\n"
    "  --cp437             take TEXTFILE byte by byte, also when it reads as UTF-8\n"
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

int Stamp(int argc, char** argv) {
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
  intro::StampTextOptions options;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--keep-line-end") {
      options.keep_line_end = true;
    } else if (arg == "--cp437") {
      options.cp437 = true;
    } else if (arg.starts_with("--")) {
      return UsageError("unknown option '" + std::string(arg) + "'");
    } else {
      files.emplace_back(arg);
    }
  }
  if (files.size() != 2) return UsageError("needs two file names, PROGRAM and TEXTFILE");
  const std::string& program = files[0];
  const std::string& text_path = files[1];
  std::vector<std::uint8_t> file;
  std::string error;
  bool stamped = intro::ReadOrdinaryFile(text_path, intro::kMaxTextFileBytes, file, error);
  if (stamped) {
    const intro::StampText text = intro::TextForStamping(file, options);
    // Of a text too long to stamp, only that it is.
    if (text.bytes.size() <= intro::kMaxStampedText) {
      for (const intro::StampText::Remark& remark : text.remarks) {
        const std::string line = text_path + ":" + std::to_string(remark.line) + ": " + remark.text;
        std::fprintf(stderr, "intro-stamp: %s\n", platform::EscapeControlBytes(line).c_str());
      }
    }
    stamped = intro::StampProgramFile(program, text.bytes, error);
  }
  if (!stamped) {
    // File names and what the system says of them are outside bytes:
    // written out, never sent to the terminal as they are.
    const std::string message = error + "; " + program + " is unchanged";
    std::fprintf(stderr, "intro-stamp: %s\n", platform::EscapeControlBytes(message).c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A program file past the size limit is a write that fails (the program
  // is left unchanged), never a kill that leaves the new copy behind.
  platform::IgnoreFileSizeLimitSignal();
  constexpr char kOutOfMemory[] = "intro-stamp: out of memory; the program is unchanged (raise ulimit -v)\n";
  // Memory held back, so that running out of it is the message below,
  // never an abort in the C++ runtime that has no room left to throw.
  const platform::MemoryReserve reserve;
  if (!reserve.held()) {
    std::fputs(kOutOfMemory, stderr);
    return 1;
  }
  try {
    return Stamp(argc, argv);
  } catch (const std::bad_alloc&) {
    // The new copy of the program is removed as its owner goes.
    std::fputs(kOutOfMemory, stderr);
    return 1;
  }
}
