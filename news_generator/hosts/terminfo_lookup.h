// What terminfo says about a terminal, looked up before anything is
// written to it, so that a terminal the host cannot drive is refused with
// the terminal untouched.
#pragma once

#include <string>
#include <vector>

#include "hosts/terminal_keys.h"

namespace tidings {

struct TerminalFacts {
  bool found = false;        // known to terminfo
  bool addressable = false;  // can move the cursor (cup)
  // Bracketed paste on and off: the entry's BE and BD, else xterm's
  // CSI ? 2004 h and l (a terminal without the mode ignores them).
  std::string paste_on;
  std::string paste_off;
  // Attributes off, cursor shown, keypad off, bracketed paste off,
  // alternate screen left (sgr0 cnorm rmkx BD rmcup, padding taken out):
  // what a crash handler writes to give the terminal back.
  std::string reset;
  // The sequences the entry names for the cursor, editing, keypad and
  // function keys (kcuu1, kdch1, kb2, kf1-kf12, ..., and the modified
  // forms kUP5, kDC3, ...): the keys of this terminal's own kind.
  std::vector<KnownSequence> keys;
};

// Looks `terminal_type` up in the terminfo database for the terminal on
// `fd`; leaves no terminfo state behind.
TerminalFacts LookUpTerminal(const std::string& terminal_type, int fd);

}  // namespace tidings
