// The terminfo lookup.  Kept apart from the curses drawing because
// <term.h> defines a macro for every capability name (lines, columns,
// cursor_visible, ...), which would clash with ordinary names elsewhere.
#include "hosts/terminfo_lookup.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>

#include <cstring>

namespace tidings {
namespace {

// A terminfo string capability, with padding ("$<5>") taken out; empty
// when the terminal lacks it.
std::string Capability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  std::string out;
  for (const char* p = value; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

}  // namespace

TerminalFacts LookUpTerminal(const std::string& terminal_type, int fd) {
  TerminalFacts facts;
  int lookup = 0;
  if (setupterm(terminal_type.c_str(), fd, &lookup) != OK || lookup != 1) return facts;
  facts.found = true;
  facts.addressable = !Capability("cup").empty();
  facts.reset = Capability("sgr0") + Capability("cnorm") + Capability("rmkx") + Capability("rmcup");
  del_curterm(cur_term);
  return facts;
}

}  // namespace tidings
