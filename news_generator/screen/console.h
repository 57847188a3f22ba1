// The text console of the news generator: an 80x25 screen of character and
// attribute cells with a cursor, a keyboard polled without waiting, and a beep.
//
// `Console` is the screen model and owns every rule about the cells (the
// write and wrap rule, end of line, scrolling, the pending scroll after a
// write into the bottom-right cell, range checks with error 5).  What the
// user sees and types goes through a `ConsoleHost`: the terminal (ncurses),
// batch mode (stdin/stdout) or the in-memory stand-in of the tests.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tidings {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// One screen cell: a code page 437 byte and a PC text attribute
// (bits 0-3 foreground, bits 4-6 background, bit 7 blink).
struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct Screen {
  std::array<Cell, kScreenRows * kScreenColumns> cells{};
  int cursor_row = 1;     // 1..25
  int cursor_column = 1;  // 1..80
  bool cursor_visible = true;

  // 1-based row and column; callers stay inside the screen.
  Cell& At(int row, int column) { return cells[(row - 1) * kScreenColumns + (column - 1)]; }
  const Cell& At(int row, int column) const { return cells[(row - 1) * kScreenColumns + (column - 1)]; }
  friend bool operator==(const Screen&, const Screen&) = default;
};

// The rows of a screen as UTF-8 text (code page 437 glyphs), one line per
// row, each ended by "\n".  With `trim`, blanks at the end of each row and
// empty rows at the bottom are dropped.
std::string ScreenText(const Screen& screen, bool trim = false);
// The attributes of a screen, one line per row, two hex digits per cell.
std::string ScreenAttributes(const Screen& screen);

// One key as the keyboard delivers it: an ordinary key is one byte
// (`byte` != 0); an extended key is the pair 0, scan code.
struct Key {
  std::uint8_t byte = 0;
  std::uint8_t scan = 0;

  static constexpr Key Byte(std::uint8_t b) { return Key{b, 0}; }
  static constexpr Key Extended(std::uint8_t scan_code) { return Key{0, scan_code}; }
  constexpr bool extended() const { return byte == 0; }
  friend bool operator==(const Key&, const Key&) = default;
};

// PC scan codes of the extended keys the programs know by name.
namespace scan {
inline constexpr std::uint8_t kF1 = 59, kF10 = 68, kHome = 71, kUp = 72, kPageUp = 73, kLeft = 75,
                              kRight = 77, kEnd = 79, kDown = 80, kPageDown = 81, kInsert = 82, kDelete = 83,
                              kF11 = 133, kF12 = 134;
}  // namespace scan

// Thrown by the console when the run must end without the error screen:
// Ctrl-Break (exit code 0, nothing written), a signal or a hang-up
// (128 + the signal), or a host that cannot go on (batch input that ended
// early).
struct SessionEnd {
  int exit_code = 0;
  std::string message;  // shown on stderr after the terminal is restored; empty for Ctrl-Break
  // The user or a signal broke the run off (Ctrl-Break, SIGTERM, a
  // hang-up): what was typed so far is worth keeping.
  bool interrupted = false;
};

// ReadKey's time-out for a wait without one.
inline constexpr std::chrono::milliseconds kWaitForever = std::chrono::milliseconds::max();

// The host side of the console.  Narrow on purpose: the screen model calls
// it to show cells, to read keys and to beep, nothing else.
class ConsoleHost {
 public:
  virtual ~ConsoleHost() = default;
  // Make the screen visible as it stands; called before the console waits
  // for a key, before a beep and when the run ends.
  virtual void Show(const Screen& screen) = 0;
  // Wait up to `timeout` (kWaitForever: until something happens) for a
  // key.  Returns nothing when none arrived, or when something else
  // happened meanwhile (a resize, Ctrl-Break).  May throw SessionEnd
  // (batch input at its end).
  virtual std::optional<Key> ReadKey(std::chrono::milliseconds timeout) = 0;
  // True once Ctrl-Break has been pressed.
  virtual bool BreakRequested() = 0;
  virtual void Beep() = 0;
  // The run ends on this screen (closing, error or configuration-missing):
  // leave it readable after the program has ended.
  virtual void KeepFinalScreen(const Screen& screen) = 0;
};

// The console operations.  Positions and colours outside their ranges raise
// run-time error 5.
class Console {
 public:
  explicit Console(ConsoleHost& host) : host_(host) {}

  // Select the 80x25 colour text mode: the content stays, colours 7 on 0.
  void SetTextMode();
  // Every cell a blank in the current colours; cursor to (1, 1).
  void Clear();
  // Foreground 0-31 (16-31 blinking), background 0-15 (low three bits count).
  void SetColour(std::optional<int> foreground, std::optional<int> background = std::nullopt);
  // Row 1-25, column 1-80; either may be left out.
  void Locate(std::optional<int> row, std::optional<int> column);
  void ShowCursor(bool visible);
  // Write text at the cursor in the current colours (see the .cpp for the rules).
  void Write(std::string_view text);
  // The cursor to column 1 of the next row, scrolling at the bottom.
  void EndLine();
  // The character code in a cell; the cursor does not move.
  std::uint8_t ReadCell(int row, int column) const;
  // Polls the keyboard until it delivers a key, sleeping until one
  // arrives.  Ctrl-Break ends the run here.
  Key WaitForKey();
  // Sound the bell; returns after the beep.
  void Beep();
  // Tell the host that the run ends on the screen as it stands.
  void KeepFinalScreen();

  const Screen& screen() const { return screen_; }
  std::uint8_t attribute() const { return attribute_; }

 private:
  void CheckBreak();
  void ResolvePendingScroll();
  void NextRow();
  void ScrollUp();
  void ShowIfChanged();

  ConsoleHost& host_;
  Screen screen_{};
  std::uint8_t attribute_ = 0x07;
  // A write that ended in the bottom-right cell leaves the scroll for the
  // next output; the cursor then stands on (25, 80) until that happens.
  bool pending_scroll_ = false;
  bool changed_ = true;
};

}  // namespace tidings
