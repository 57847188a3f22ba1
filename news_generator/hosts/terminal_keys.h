// The terminal's keys as the console knows them: what ncursesw's get_wch
// delivers, mapped to the PC's bytes and scan codes.  Pure: no terminal,
// no curses state, so a table test covers every row.
#pragma once

#include <cstdint>
#include <string>

#include "screen/console.h"

namespace tidings {

// What one input event of the terminal means to the console.
struct TerminalInput {
  enum class Kind { kNothing, kKey, kBreak, kResize };
  Kind kind = Kind::kNothing;
  Key key{};
  // The bytes after `key` of a stand-in longer than one character ("…"
  // typed is "..."): keys that follow it.
  std::string more{};
  friend bool operator==(const TerminalInput&, const TerminalInput&) = default;
};

// Maps what ncursesw's get_wch delivers to the console's keys.
// `is_key_code` is true when get_wch returned KEY_CODE_YES (then `value` is
// a KEY_* code), false for a character (`value` is a Unicode code point).
// Enter gives 13, Backspace (^H, ^? or KEY_BACKSPACE) 8, the cursor and
// editing keys and F1-F12 their PC scan codes, Ctrl-C the break; other
// control characters stay themselves; other characters their code page 437
// byte, else the stand-in batch input gets (typed_text.h), the C1 controls
// nothing.
//
// `with_alt`: the input came together with an Esc before it, which is how
// terminals send a key pressed with Alt.  Alt and a letter, digit or
// punctuation key of the main block, Backspace, Tab, Enter or Esc give the
// extended key the PC gives (Alt-A is 0,30); Alt with anything else gives
// nothing.  Ctrl-C stays the break and a resize stays a resize.
TerminalInput MapTerminalInput(bool is_key_code, std::uint32_t value, bool with_alt = false);

}  // namespace tidings
