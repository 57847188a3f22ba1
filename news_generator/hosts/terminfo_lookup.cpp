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

struct KeyCapability {
  const char* name;
  NamedKey key;
};

// The keys' standard names.  Function keys beyond F12 are left out: the
// entries agree on what kf13 and up are called, not on what they send
// (xterm's kf13 is Shift-F1, rxvt's Shift-F3); the common table reads
// those sequences.
constexpr KeyCapability kKeyCapabilities[] = {
    {"kcuu1", NamedKey::kUp},     {"kcud1", NamedKey::kDown},   {"kcub1", NamedKey::kLeft},
    {"kcuf1", NamedKey::kRight},  {"khome", NamedKey::kHome},   {"kend", NamedKey::kEnd},
    {"kpp", NamedKey::kPageUp},   {"knp", NamedKey::kPageDown}, {"kich1", NamedKey::kInsert},
    {"kdch1", NamedKey::kDelete}, {"kb2", NamedKey::kBegin},    {"ka1", NamedKey::kHome},
    {"ka3", NamedKey::kPageUp},   {"kc1", NamedKey::kEnd},      {"kc3", NamedKey::kPageDown},
    {"kcbt", NamedKey::kBackTab}, {"kent", NamedKey::kEnter},   {"kf1", NamedKey::kF1},
    {"kf2", NamedKey::kF2},       {"kf3", NamedKey::kF3},       {"kf4", NamedKey::kF4},
    {"kf5", NamedKey::kF5},       {"kf6", NamedKey::kF6},       {"kf7", NamedKey::kF7},
    {"kf8", NamedKey::kF8},       {"kf9", NamedKey::kF9},       {"kf10", NamedKey::kF10},
    {"kf11", NamedKey::kF11},     {"kf12", NamedKey::kF12},
};

// ncurses' extended names of the modified keys: kUP3 is Alt-Up, kDC5
// Ctrl-Del, the digit xterm's modifier parameter (2 Shift ... 8).
constexpr KeyCapability kModifiedCapabilities[] = {
    {"kUP", NamedKey::kUp},      {"kDN", NamedKey::kDown},      {"kLFT", NamedKey::kLeft},
    {"kRIT", NamedKey::kRight},  {"kHOM", NamedKey::kHome},     {"kEND", NamedKey::kEnd},
    {"kPRV", NamedKey::kPageUp}, {"kNXT", NamedKey::kPageDown}, {"kIC", NamedKey::kInsert},
    {"kDC", NamedKey::kDelete},
};

void AddKey(std::vector<KnownSequence>& keys, const std::string& bytes, KeyPress press) {
  // Only sequences are matched here; single bytes (kbs) are characters.
  if (bytes.size() >= 2 && bytes[0] == '\x1b') keys.push_back({bytes, press});
}

std::vector<KnownSequence> KeySequences() {
  std::vector<KnownSequence> keys;
  for (const KeyCapability& capability : kKeyCapabilities)
    AddKey(keys, Capability(capability.name), {capability.key, 0, 0});
  for (const KeyCapability& capability : kModifiedCapabilities) {
    for (int parameter = 2; parameter <= 8; ++parameter) {
      const std::string name = capability.name + (parameter == 2 ? std::string() : std::to_string(parameter));
      AddKey(keys, Capability(name.c_str()), {capability.key, parameter - 1, 0});
    }
  }
  return keys;
}

}  // namespace

TerminalFacts LookUpTerminal(const std::string& terminal_type, int fd) {
  TerminalFacts facts;
  int lookup = 0;
  if (setupterm(terminal_type.c_str(), fd, &lookup) != OK || lookup != 1) return facts;
  facts.found = true;
  facts.addressable = !Capability("cup").empty();
  facts.paste_on = Capability("BE");
  facts.paste_off = Capability("BD");
  if (facts.paste_on.empty() || facts.paste_off.empty()) {
    facts.paste_on = "\x1b[?2004h";
    facts.paste_off = "\x1b[?2004l";
  }
  facts.reset =
      Capability("sgr0") + Capability("cnorm") + Capability("rmkx") + facts.paste_off + Capability("rmcup");
  facts.keys = KeySequences();
  del_curterm(cur_term);
  return facts;
}

}  // namespace tidings
