// What terminfo says about a terminal, looked up before anything is
// written to it, so that a terminal the host cannot drive is refused with
// the terminal untouched.
#pragma once

#include <string>

namespace tidings {

struct TerminalFacts {
  bool found = false;        // known to terminfo
  bool addressable = false;  // can move the cursor (cup)
  // Attributes off, cursor shown, keypad off, alternate screen left
  // (sgr0 cnorm rmkx rmcup, padding taken out): what a crash handler
  // writes to give the terminal back.
  std::string reset;
};

// Looks `terminal_type` up in the terminfo database for the terminal on
// `fd`; leaves no terminfo state behind.
TerminalFacts LookUpTerminal(const std::string& terminal_type, int fd);

}  // namespace tidings
