// The terminal host of the console: the 80x25 screen drawn with ncursesw on
// the terminal the program runs in, keys read from it.
//
// Construct it when standard input is a terminal; it takes the terminal over
// (alternate screen, raw mode, keypad) and the destructor gives it back as
// it was, then prints the final screen (KeepFinalScreen) on the normal
// screen so it stays readable after the program has ended.
//
// The program's locale must be set before construction, at the top of main:
//     std::setlocale(LC_ALL, "");
// (the constructor does it itself when the locale is still the plain "C"
// one). Only one TerminalConsoleHost may exist at a time: it owns the
// process's handlers of SIGINT, SIGTERM, SIGHUP, SIGQUIT and the crash
// signals while it lives.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "console.h"

namespace tidings {

// What one input event of the terminal means to the console.
struct TerminalInput {
  enum class Kind { kNothing, kKey, kBreak, kResize };
  Kind kind = Kind::kNothing;
  Key key{};
  friend bool operator==(const TerminalInput&, const TerminalInput&) = default;
};

// Maps what ncursesw's get_wch delivers to the console's keys.
// `is_key_code` is true when get_wch returned KEY_CODE_YES (then `value` is
// a KEY_* code), false for a character (`value` is a Unicode code point).
// Enter gives 13, Backspace (^H, ^? or KEY_BACKSPACE) 8, the cursor and
// editing keys and F1-F12 their PC scan codes, Ctrl-C the break; other
// control characters stay themselves; other characters their code page 437
// byte, or nothing when they have none.
TerminalInput MapTerminalInput(bool is_key_code, std::uint32_t value);

// A screen as text for the terminal's normal screen: UTF-8 glyphs with SGR
// colours (blink included), grey on black as the terminal's own default
// colours, trailing blank cells and empty bottom rows dropped, colours reset
// at each line end.  `bright_colours`: 90-97 for bright foregrounds, else
// bold with 30-37.
std::string ScreenAnsiText(const Screen& screen, bool bright_colours);

class TerminalConsoleHost : public ConsoleHost {
 public:
  // Takes over the terminal on `in_fd` (output goes to `out_fd` when that is
  // the same terminal's output, else to /dev/tty).  Throws
  // std::runtime_error, with a message for the user and nothing written to
  // the terminal, when the terminal cannot be driven (TERM unset, "dumb",
  // unknown to terminfo, no cursor addressing, newterm failing).
  explicit TerminalConsoleHost(int in_fd = 0, int out_fd = 1);
  ~TerminalConsoleHost() override;

  TerminalConsoleHost(const TerminalConsoleHost&) = delete;
  TerminalConsoleHost& operator=(const TerminalConsoleHost&) = delete;

  void Show(const Screen& screen) override;
  // Waits at most `timeout`.  After SIGTERM, SIGHUP or SIGQUIT it restores
  // the terminal and throws SessionEnd{128 + signal}; when the terminal
  // has gone away it throws SessionEnd{2, message}.
  std::optional<Key> ReadKey(std::chrono::milliseconds timeout) override;
  // True after Ctrl-C was read or SIGINT arrived.
  bool BreakRequested() override;
  // The terminal bell; returns after about 0.4 s.
  void Beep() override;
  void KeepFinalScreen(const Screen& screen) override;

  // Gives the terminal back now (the destructor does it otherwise): leaves
  // the alternate screen, restores the modes and prints the final screen
  // unless the run ended by Ctrl-Break or a signal.
  void Restore();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tidings
