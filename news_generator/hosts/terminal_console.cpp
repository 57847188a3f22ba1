// The terminal host of the console, on ncursesw.
//
// Map of this file (the key mapping is in terminal_keys.cpp, the final
// screen's text in screen_ansi_text.cpp, the terminfo lookup in
// terminfo_lookup.cpp):
//   - signal handling: the handlers only record a flag, except the crash
//     handlers, which do one emergency restore (tcsetattr and one write of a
//     reset sequence computed beforehand) and re-raise
//   - set-up: locale, the terminal type (given by main from TERM) checked
//     through terminfo before anything is written, newterm on the real
//     terminal, colours
//   - drawing: every cell as its code page 437 glyph, in one of 16x8 colour
//     pairs (or 8x8 pairs and bold for the bright colours on terminals with
//     fewer than 16 colours), blink as A_BLINK; a notice instead of the
//     screen while the terminal is smaller than 80x24; row 25 is clipped on
//     a terminal of 24 rows
//   - keys, beep, restore
//
// Terminal quirks handled here: Backspace arrives as ^H, ^? or KEY_BACKSPACE
// depending on the terminal; Enter as CR in raw mode (nonl); a lone Esc is
// told from an escape sequence by ncurses after ESCDELAY (25 ms here), and
// from Alt and a key (Esc and the key's character sent together) by
// whether more input stands right behind it.
// Ctrl-C arrives as byte 3 because raw mode turns ISIG off; a SIGINT sent
// from elsewhere counts the same.
#include "hosts/terminal_console.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "base/cp437.h"
#include "hosts/terminal_keys.h"
#include "hosts/terminfo_lookup.h"
#include "platform/file_descriptor.h"
#include "platform/signal_guard.h"
#include "platform/terminal_text.h"
#include "screen/screen_ansi_text.h"

namespace tidings {

// ---------------------------------------------------------------------------
// Signals

namespace {

// Set by the SIGINT handler: Ctrl-Break from outside the keyboard.
volatile std::sig_atomic_t g_break_signal = 0;
// The number of a SIGTERM, SIGHUP or SIGQUIT that arrived.
volatile std::sig_atomic_t g_end_signal = 0;

// One TerminalConsoleHost at a time owns the terminal and the handlers.
bool g_host_active = false;

extern "C" void OnBreakSignal(int) { g_break_signal = 1; }
extern "C" void OnEndSignal(int signal_number) { g_end_signal = signal_number; }

std::runtime_error TerminalError(const std::string& what) {
  return std::runtime_error("tidings: " + what +
                            " cannot show the input screen; run it in a full-screen terminal, "
                            "or pipe the nine lines into it");
}

// The locale decides how ncursesw writes the glyphs.  Without one (LANG
// unset: the plain ASCII "C" locale) the glyphs could not be written at all;
// UTF-8 is then the best guess for a terminal of today.
void PrepareLocale() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  if (current == nullptr || std::strcmp(current, "C") == 0 || std::strcmp(current, "POSIX") == 0)
    std::setlocale(LC_ALL, "");
  if (!LocaleIsUtf8() && std::string_view(nl_langinfo(CODESET)) == "ANSI_X3.4-1968")
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

constexpr std::string_view kEnlargeNotice = "Please enlarge the terminal to at least 80x24.";
constexpr std::chrono::milliseconds kBeepDuration{400};

}  // namespace

// ---------------------------------------------------------------------------
// The host

struct TerminalConsoleHost::State {
  platform::SignalGuard signals;
  std::optional<platform::CrashRestore> crash_restore;  // armed while the terminal is ours
  FILE* out = nullptr;
  FILE* in = nullptr;
  SCREEN* curses = nullptr;
  int in_fd = -1;
  int out_fd = -1;  // the descriptor behind `out`
  bool active = false;
  bool bright_colours = false;  // 16 colours (else bold for the bright ones)
  bool colours = false;
  bool too_small = false;
  int cursor_shown = -1;  // what curs_set was last told
  bool break_requested = false;
  bool ended_by_signal = false;
  bool owns_host_slot = false;
  std::optional<Screen> last_shown;
  std::optional<Screen> final_screen;
  std::deque<Key> typed_ahead;  // keys read while a beep sounded, in order

  ~State() { Release(); }

  // Everything the constructor took, given back in reverse order.
  void Release() {
    crash_restore.reset();
    if (curses != nullptr) {
      delscreen(curses);
      curses = nullptr;
    }
    if (out != nullptr) std::fclose(out);
    if (in != nullptr) std::fclose(in);
    out = in = nullptr;
    signals.Restore();
    if (owns_host_slot) g_host_active = false;
    owns_host_slot = false;
  }

  // Pair 0 (black on black, set with assume_default_colors) included, the
  // pairs fit the 64 that 8-colour terminals such as xterm offer.
  short Pair(int fg, int bg) const {
    return static_cast<short>(bright_colours ? bg * 16 + fg : bg * 8 + (fg & 7));
  }

  void SetUpColours() {
    colours = has_colors();
    if (!colours) return;
    start_color();
    bright_colours = COLORS >= 16 && COLOR_PAIRS >= 16 * 8;
    if (!bright_colours && COLOR_PAIRS < 8 * 8) {
      colours = false;
      return;
    }
    assume_default_colors(COLOR_BLACK, COLOR_BLACK);
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < (bright_colours ? 16 : 8); ++fg) {
        if (fg == 0 && bg == 0) continue;  // pair 0
        const int fg_colour = AnsiColour(fg) + (fg >= 8 ? 8 : 0);
        init_pair(Pair(fg, bg), static_cast<short>(fg_colour), static_cast<short>(AnsiColour(bg)));
      }
    }
  }

  void SetCursor(bool visible) {
    const int wanted = visible ? 1 : 0;
    if (wanted == cursor_shown) return;
    curs_set(wanted);
    cursor_shown = wanted;
  }

  void Draw() {
    too_small = COLS < kScreenColumns || LINES < kScreenRows - 1;
    if (too_small) {
      DrawNotice();
      return;
    }
    if (!last_shown) return;
    const Screen& screen = *last_shown;
    const int rows = std::min(kScreenRows, LINES);
    for (int row = 1; row <= rows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        const Cell& cell = screen.At(row, column);
        const int fg = cell.attribute & 15;
        const int bg = (cell.attribute >> 4) & 7;
        attr_t attrs = (cell.attribute & 0x80) ? A_BLINK : A_NORMAL;
        short pair = 0;
        if (colours) {
          pair = Pair(fg, bg);
          if (fg >= 8 && !bright_colours) attrs |= A_BOLD;
        } else {
          if (fg >= 8) attrs |= A_BOLD;
          if (bg != 0) attrs |= A_REVERSE;
        }
        const wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.character)), L'\0'};
        cchar_t cc;
        setcchar(&cc, glyph, attrs, pair, nullptr);
        mvwadd_wch(stdscr, row - 1, column - 1, &cc);
      }
    }
    const bool cursor_on_screen = screen.cursor_row <= rows;
    SetCursor(screen.cursor_visible && cursor_on_screen);
    wmove(stdscr, std::min(screen.cursor_row, rows) - 1, screen.cursor_column - 1);
    wrefresh(stdscr);
  }

  void DrawNotice() {
    werase(stdscr);
    SetCursor(false);
    // Word-wrap the notice into the columns there are.
    int row = 0;
    std::string line;
    std::string_view rest = kEnlargeNotice;
    while (!rest.empty() && row < LINES) {
      auto space = rest.find(' ');
      std::string word(rest.substr(0, space));
      rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
      if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > COLS) {
        mvwaddnstr(stdscr, row++, 0, line.c_str(), COLS);
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty() && row < LINES) mvwaddnstr(stdscr, row, 0, line.c_str(), COLS);
    wrefresh(stdscr);
  }

  // Leaves curses and prints the final screen unless the run was broken off.
  void Restore() {
    if (!active) return;
    active = false;
    crash_restore.reset();
    SetCursor(true);
    endwin();
    std::fflush(out);
    if (final_screen && !break_requested && !ended_by_signal)
      platform::WriteAll(out_fd, ScreenAnsiText(*final_screen, bright_colours));
    Release();
  }

  void CheckEndSignal() {
    if (g_end_signal == 0) return;
    const int signal_number = g_end_signal;
    ended_by_signal = true;
    Restore();
    throw SessionEnd{128 + signal_number, {}};
  }

  // One input event from the terminal, waiting at most `timeout_ms`.  An
  // Esc with more input right behind it (within ncurses' escape delay, in
  // which no hand types a second key) is Alt held with that key.
  std::optional<TerminalInput> NextInput(int timeout_ms) {
    wtimeout(stdscr, timeout_ms);
    wint_t ch = 0;
    const int result = wget_wch(stdscr, &ch);
    if (result == ERR) return std::nullopt;
    if (result == OK && ch == 27) {
      wtimeout(stdscr, 0);
      wint_t next = 0;
      const int second = wget_wch(stdscr, &next);
      if (second != ERR)
        return MapTerminalInput(second == KEY_CODE_YES, static_cast<std::uint32_t>(next), /*with_alt=*/true);
    }
    return MapTerminalInput(result == KEY_CODE_YES, static_cast<std::uint32_t>(ch));
  }

  // Acts on an input: the break is recorded and a resize redraws; a key
  // comes back, unless the notice hides the screen (it would go unseen).
  std::optional<Key> Take(const TerminalInput& input) {
    switch (input.kind) {
      case TerminalInput::Kind::kBreak: break_requested = true; return std::nullopt;
      case TerminalInput::Kind::kResize:
        werase(stdscr);
        Draw();
        return std::nullopt;
      case TerminalInput::Kind::kKey:
        if (too_small) return std::nullopt;
        for (char c : input.more) typed_ahead.push_back(Key::Byte(static_cast<std::uint8_t>(c)));
        return input.key;
      case TerminalInput::Kind::kNothing: break;
    }
    return std::nullopt;
  }

  bool TerminalGone() const {
    pollfd pfd{in_fd, POLLIN, 0};
    return poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  }
};

TerminalConsoleHost::TerminalConsoleHost(std::string_view terminal_type, int in_fd, int out_fd)
    : state_(std::make_unique<State>()) {
  if (g_host_active) throw std::logic_error("a TerminalConsoleHost is already active");
  PrepareLocale();

  const std::string term(terminal_type);
  if (term.empty()) throw TerminalError("without TERM set, this terminal");
  if (term == "dumb") throw TerminalError("this terminal (TERM=dumb)");
  // The type comes from outside: written out, so that no control byte of
  // it reaches the terminal with the message.
  const std::string this_terminal = "this terminal (TERM=" + platform::EscapeControlBytes(term);
  if (!isatty(in_fd)) throw TerminalError("without a terminal on standard input, it");

  // Output goes to the terminal; when standard output is redirected, to the
  // controlling terminal itself.
  int chosen_out = isatty(out_fd) ? dup(out_fd) : open("/dev/tty", O_WRONLY | O_CLOEXEC);
  if (chosen_out < 0) chosen_out = dup(in_fd);
  int chosen_in = dup(in_fd);
  State& s = *state_;
  if (chosen_out >= 0) s.out = fdopen(chosen_out, "w");
  if (chosen_in >= 0) s.in = fdopen(chosen_in, "r");
  if (s.out == nullptr || s.in == nullptr) {
    if (s.out == nullptr && chosen_out >= 0) close(chosen_out);
    if (s.in == nullptr && chosen_in >= 0) close(chosen_in);
    throw TerminalError(this_terminal + ")");
  }
  s.in_fd = chosen_in;
  s.out_fd = chosen_out;

  // Look the terminal up before anything is written to it.
  const TerminalFacts facts = LookUpTerminal(term, s.out_fd);
  if (!facts.found) throw TerminalError(this_terminal + ", unknown to terminfo)");
  if (!facts.addressable) throw TerminalError(this_terminal + ")");
  const std::string& reset = facts.reset;

  g_host_active = true;
  s.owns_host_slot = true;
  g_break_signal = 0;
  g_end_signal = 0;
  termios modes{};
  if (tcgetattr(s.in_fd, &modes) != 0) throw TerminalError(this_terminal + ")");

  // Our handlers go in before newterm, so ncurses keeps its own out of
  // SIGINT and SIGTERM (it still handles SIGWINCH and SIGTSTP).
  for (int signal_number : platform::kEndSignals)
    s.signals.Install(signal_number, signal_number == SIGINT ? OnBreakSignal : OnEndSignal, 0);

  s.curses = newterm(term.c_str(), s.out, s.in);
  if (s.curses == nullptr) throw TerminalError(this_terminal + ")");
  set_term(s.curses);
  s.active = true;
  s.crash_restore.emplace(s.signals, s.out_fd, modes, reset);

  raw();                 // Ctrl-C, Ctrl-Z, Ctrl-\, Ctrl-S/Q arrive as bytes
  noecho();              // the console draws every character itself
  nonl();                // Enter arrives as CR (13)
  keypad(stdscr, TRUE);  // cursor and function keys as KEY_* codes
  meta(stdscr, TRUE);    // 8-bit input for UTF-8
  intrflush(stdscr, FALSE);
  set_escdelay(25);
  s.SetUpColours();
  werase(stdscr);
}

TerminalConsoleHost::~TerminalConsoleHost() { Restore(); }

void TerminalConsoleHost::Restore() { state_->Restore(); }

void TerminalConsoleHost::Show(const Screen& screen) {
  State& s = *state_;
  if (!s.active) return;
  s.last_shown = screen;
  s.Draw();
}

std::optional<Key> TerminalConsoleHost::ReadKey(std::chrono::milliseconds timeout) {
  State& s = *state_;
  s.CheckEndSignal();
  if (!s.active || BreakRequested()) return std::nullopt;
  if (!s.typed_ahead.empty()) {
    const Key key = s.typed_ahead.front();
    s.typed_ahead.pop_front();
    return key;
  }
  const std::optional<TerminalInput> input = s.NextInput(static_cast<int>(timeout.count()));
  s.CheckEndSignal();
  if (BreakRequested()) return std::nullopt;
  if (!input) {
    if (s.TerminalGone()) {
      s.ended_by_signal = true;
      s.Restore();
      throw SessionEnd{2, "tidings: the terminal went away; nothing was written."};
    }
    return std::nullopt;
  }
  return s.Take(*input);
}

bool TerminalConsoleHost::BreakRequested() {
  State& s = *state_;
  if (g_break_signal != 0) s.break_requested = true;
  return s.break_requested;
}

void TerminalConsoleHost::Beep() {
  State& s = *state_;
  if (!s.active) {
    std::this_thread::sleep_for(kBeepDuration);
    return;
  }
  beep();
  // The terminal is read while the bell sounds: Ctrl-C or a signal ends
  // the wait at once (a paste that overfills a field queues a beep for
  // every character too many), keys typed meanwhile wait for ReadKey.
  const auto end = std::chrono::steady_clock::now() + kBeepDuration;
  while (!BreakRequested() && g_end_signal == 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    const std::optional<TerminalInput> input = s.NextInput(static_cast<int>(left.count()));
    if (!input) {
      if (s.TerminalGone()) return;  // ReadKey reports it
      continue;
    }
    // The key goes in front of the rest of its stand-in, which Take queues.
    const std::size_t queued = s.typed_ahead.size();
    if (std::optional<Key> key = s.Take(*input))
      s.typed_ahead.insert(s.typed_ahead.begin() + static_cast<std::ptrdiff_t>(queued), *key);
  }
}

void TerminalConsoleHost::KeepFinalScreen(const Screen& screen) { state_->final_screen = screen; }

}  // namespace tidings
