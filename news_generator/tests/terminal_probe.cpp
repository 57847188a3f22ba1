// A small program for the tests of the terminal host: the real Console on a
// TerminalConsoleHost in whatever terminal it runs in.
//
// It draws a screen (a title, the glyphs of bytes 80h-CFh, a coloured and a
// blinking text), then shows each key it gets on row 5 as "byte,scan" and
// acts on a few: q ends on a final screen, b beeps, x throws, S crashes
// (SIGSEGV), O overflows the stack, A aborts.  With TIDINGS_PROBE_PIDFILE set it writes its pid
// there first.
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "hosts/terminal_console.h"
#include "screen/console.h"
#include "test_support/stack_overflow.h"

namespace {

using tidings::testing::Overflow;

int Run() {
  const char* terminal_type = std::getenv("TERM");
  tidings::TerminalConsoleHost host(terminal_type == nullptr ? "" : terminal_type);
  tidings::Console console(host);
  console.SetTextMode();
  console.Clear();
  console.Write("Probe ready");
  console.Locate(2, 1);
  std::string glyphs;
  for (int b = 0x80; b < 0xD0; ++b) glyphs += static_cast<char>(b);
  console.Write(glyphs);
  console.Locate(4, 1);
  console.SetColour(14, 1);
  console.Write("Yellow on blue");
  console.SetColour(28, 0);
  console.Write(" blinking red");
  console.SetColour(7, 0);
  console.Locate(25, 1);
  console.Write("bottom row");
  console.Locate(5, 1);
  console.Write("keys:");
  while (true) {
    const tidings::Key key = console.WaitForKey();
    if (key.byte == 'q') {
      console.Clear();
      console.SetColour(10, 0);
      console.Write("Goodbye from the probe");
      console.SetColour(7, 0);
      console.Locate(3, 1);
      console.Write("second line");
      console.EndLine();
      console.KeepFinalScreen();
      return 0;
    }
    if (key.byte == 'b') console.Beep();
    if (key.byte == 'x') throw std::runtime_error("probe exception");
    if (key.byte == 'S') std::raise(SIGSEGV);
    if (key.byte == 'O') Overflow(0);
    if (key.byte == 'A') std::abort();
    console.Write(" " + std::to_string(key.byte) + "," + std::to_string(key.scan));
  }
}

}  // namespace

int main() {
  std::setlocale(LC_ALL, "");
  if (const char* pid_file = std::getenv("TIDINGS_PROBE_PIDFILE")) {
    std::ofstream(pid_file) << getpid() << "\n";
  }
  try {
    return Run();
  } catch (const tidings::SessionEnd& end) {
    if (!end.message.empty()) std::fprintf(stderr, "%s\n", end.message.c_str());
    return end.exit_code;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
}
