// intro-stamp PROGRAM TEXTFILE: puts the advertisement text of TEXTFILE into
// the intro program file PROGRAM, behind its load image.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "program_stamp.h"
#include "terminal_text.h"

int main(int argc, char** argv) {
  // The character set of the messages' outside bytes (a file name in UTF-8
  // is shown as it is; only control characters are written out).
  std::setlocale(LC_CTYPE, "");
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: intro-stamp PROGRAM TEXTFILE\n"
                 "Puts the text of TEXTFILE (at most 5000 characters, taken byte by byte)\n"
                 "behind the intro program PROGRAM, replacing any text stamped before.\n");
    return 64;
  }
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
