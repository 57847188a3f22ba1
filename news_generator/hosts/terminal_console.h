// The terminal host of the console: the 80x25 screen drawn with ncursesw on
// the terminal the program runs in, keys read from it.
//
// Construct it when standard input is a terminal; it takes the terminal over
// (alternate screen, raw mode, keypad, bracketed paste) and the destructor
// gives it back as it was, then draws the final screen (KeepFinalScreen) on
// the normal screen as the DOS program left it, so it stays readable after
// the program has ended.
//
// Waiting for a key sleeps until a key, a signal or a resize arrives; a
// timer runs only while an escape sequence is incomplete or a beep sounds.
//
// The program's locale must be set before construction, at the top of main:
//     std::setlocale(LC_ALL, "");
// (the constructor does it itself when the locale is still the plain "C"
// one). Only one TerminalConsoleHost may exist at a time: it owns the
// process's handlers of SIGINT, SIGTERM, SIGHUP, SIGQUIT and the crash
// signals while it lives.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "screen/console.h"

namespace tidings {

class TerminalConsoleHost : public ConsoleHost {
 public:
  // Takes over the terminal on `in_fd` (output goes to `out_fd` when that is
  // the same terminal's output, else to /dev/tty), of the terminfo type
  // `terminal_type` (main passes TERM).  Throws std::runtime_error, with a
  // message for the user and nothing written to the terminal, when the
  // terminal cannot be driven (no type, "dumb", unknown to terminfo, no
  // cursor addressing, newterm failing).
  explicit TerminalConsoleHost(std::string_view terminal_type, int in_fd = 0, int out_fd = 1);
  ~TerminalConsoleHost() override;

  TerminalConsoleHost(const TerminalConsoleHost&) = delete;
  TerminalConsoleHost& operator=(const TerminalConsoleHost&) = delete;

  void Show(const Screen& screen) override;
  // Waits at most `timeout`.  After SIGTERM, SIGHUP or SIGQUIT it restores
  // the terminal and throws SessionEnd{128 + signal}; a terminal that has
  // gone away is a hang-up, SessionEnd{128 + SIGHUP}.
  std::optional<Key> ReadKey(std::chrono::milliseconds timeout) override;
  // True after Ctrl-C was read or SIGINT arrived.
  bool BreakRequested() override;
  // The terminal bell; returns after about 0.4 s.  The beeps of one
  // bracketed paste ring once and do not wait.
  void Beep() override;
  void KeepFinalScreen(const Screen& screen) override;
  // While the terminal is too small for the screen (the notice asks for a
  // larger one), keys are not taken: they would act on a screen nobody
  // sees.  Those given here are taken all the same (the preview's keys
  // that end it, so that it can always be left).
  void TakeKeysWhileTooSmall(std::vector<Key> keys);

  // Gives the terminal back now (the destructor does it otherwise): leaves
  // the alternate screen, restores the modes and draws the final screen
  // unless the run ended by Ctrl-Break or a signal.
  void Restore();
  // After Restore: how many terminal rows and columns what is printed
  // below the final screen may fill without pushing its text out of
  // sight (RowsBelowLastScreen); nothing when no final screen was drawn.
  struct Room {
    int rows = 0;
    int columns = 0;
  };
  std::optional<Room> RoomBelowFinalScreen() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tidings
