// The terminal host of the console, on ncursesw.
//
// Map of this file:
//   - key mapping: get_wch results to the console's bytes and scan codes
//   - the final screen as text with ANSI colours, for the normal screen
//   - signal handling: the handlers only record a flag, except the crash
//     handlers, which do one emergency restore (tcsetattr and one write of a
//     reset sequence computed beforehand) and re-raise
//   - set-up: locale, TERM checks through terminfo before anything is
//     written, newterm on the real terminal, colours
//   - drawing: every cell as its code page 437 glyph, in one of 16x8 colour
//     pairs (or 8x8 pairs and bold for the bright colours on terminals with
//     fewer than 16 colours), blink as A_BLINK; a notice instead of the
//     screen while the terminal is smaller than 80x24; row 25 is clipped on
//     a terminal of 24 rows
//   - keys, beep, restore
//
// Terminal quirks handled here: Backspace arrives as ^H, ^? or KEY_BACKSPACE
// depending on the terminal; Enter as CR in raw mode (nonl); a lone Esc is
// told from an escape sequence by ncurses after ESCDELAY (25 ms here).
// Ctrl-C arrives as byte 3 because raw mode turns ISIG off; a SIGINT sent
// from elsewhere counts the same.
#include "terminal_console.h"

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
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cp437.h"
#include "signal_guard.h"

namespace tidings {

// ---------------------------------------------------------------------------
// Key mapping

TerminalInput MapTerminalInput(bool is_key_code, std::uint32_t value) {
  using Kind = TerminalInput::Kind;
  auto extended = [](int scan_code) {
    return TerminalInput{Kind::kKey, Key::Extended(static_cast<std::uint8_t>(scan_code))};
  };
  auto byte = [](std::uint32_t b) {
    return TerminalInput{Kind::kKey, Key::Byte(static_cast<std::uint8_t>(b))};
  };
  if (is_key_code) {
    const int code = static_cast<int>(value);
    // F1-F10, F11, F12; ncurses reports Shift-F1..F12 as F13..F24 and
    // Ctrl-F1..F12 as F25..F36.
    if (code >= KEY_F(1) && code <= KEY_F(36)) {
      const int n = code - KEY_F(0);  // 1..36
      const int group = (n - 1) / 12;  // 0 plain, 1 shift, 2 ctrl
      const int f = (n - 1) % 12 + 1;  // 1..12
      static constexpr int kF1[] = {59, 84, 94};
      static constexpr int kF11[] = {133, 135, 137};  // then F12 one higher
      return extended(f <= 10 ? kF1[group] + f - 1 : kF11[group] + f - 11);
    }
    switch (code) {
      case KEY_UP: return extended(scan::kUp);
      case KEY_DOWN: return extended(scan::kDown);
      case KEY_LEFT: return extended(scan::kLeft);
      case KEY_RIGHT: return extended(scan::kRight);
      case KEY_HOME:
      case KEY_A1: return extended(scan::kHome);
      case KEY_END:
      case KEY_C1: return extended(scan::kEnd);
      case KEY_PPAGE:
      case KEY_A3: return extended(scan::kPageUp);
      case KEY_NPAGE:
      case KEY_C3: return extended(scan::kPageDown);
      case KEY_B2: return extended(76);  // keypad 5
      case KEY_IC: return extended(scan::kInsert);
      case KEY_DC: return extended(scan::kDelete);
      case KEY_BTAB: return extended(15);  // Shift-Tab
      case KEY_ENTER: return byte(13);
      case KEY_BACKSPACE: return byte(8);
      case KEY_RESIZE: return {Kind::kResize, {}};
      default: return {};
    }
  }
  if (value == 3) return {Kind::kBreak, {}};
  if (value == 8 || value == 127) return byte(8);
  if (value == 0) return {};  // Ctrl-Space; byte 0 would read as an extended key
  if (value < 32) return byte(value);
  if (auto b = TypedCharacterByte(static_cast<char32_t>(value))) return byte(*b);
  return {};
}

// ---------------------------------------------------------------------------
// The final screen as text with colours

namespace {

// PC colour number (low three bits) to ANSI/curses colour number.
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

bool ShowsBlank(const Cell& cell) {
  const bool blank_glyph = cell.character == 0x00 || cell.character == 0x20 || cell.character == 0xFF;
  return blank_glyph && (cell.attribute & 0x70) == 0;
}

// The SGR sequence for a PC attribute.  Grey on black, the screens' plain
// colours, become the terminal's own default colours so the text stays
// readable on light terminals too.
std::string Sgr(std::uint8_t attribute, bool bright_colours) {
  const int fg = attribute & 15;
  const int bg = (attribute >> 4) & 7;
  std::string sgr = "\x1b[0";
  if (attribute & 0x80) sgr += ";5";
  if (fg == 7) {
    sgr += ";39";
  } else if (fg >= 8 && bright_colours) {
    sgr += ";" + std::to_string(90 + kAnsiColour[fg & 7]);
  } else {
    if (fg >= 8) sgr += ";1";
    sgr += ";" + std::to_string(30 + kAnsiColour[fg & 7]);
  }
  sgr += bg == 0 ? ";49" : ";" + std::to_string(40 + kAnsiColour[bg]);
  return sgr + "m";
}

}  // namespace

std::string ScreenAnsiText(const Screen& screen, bool bright_colours) {
  std::vector<std::string> lines;
  for (int row = 1; row <= kScreenRows; ++row) {
    int last = kScreenColumns;
    while (last >= 1 && ShowsBlank(screen.At(row, last))) --last;
    std::string line;
    int current = 0x07;  // the terminal's defaults after a reset
    for (int column = 1; column <= last; ++column) {
      const Cell& cell = screen.At(row, column);
      if (cell.attribute != current) {
        line += Sgr(cell.attribute, bright_colours);
        current = cell.attribute;
      }
      AppendUtf8(line, Cp437ToUnicode(cell.character));
    }
    if (current != 0x07) line += "\x1b[0m";
    lines.push_back(std::move(line));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// ---------------------------------------------------------------------------
// Signals

namespace {

// Set by the SIGINT handler: Ctrl-Break from outside the keyboard.
volatile std::sig_atomic_t g_break_signal = 0;
// The number of a SIGTERM, SIGHUP or SIGQUIT that arrived.
volatile std::sig_atomic_t g_end_signal = 0;

// What the crash handlers need to give the terminal back, filled in before
// they are installed.
struct EmergencyRestore {
  volatile std::sig_atomic_t armed = 0;
  int fd = -1;
  termios modes{};
  std::array<char, 512> reset{};
  std::size_t reset_length = 0;
};
EmergencyRestore g_emergency;

// One TerminalConsoleHost at a time owns the terminal and the handlers.
bool g_host_active = false;

extern "C" void OnBreakSignal(int) { g_break_signal = 1; }
extern "C" void OnEndSignal(int signal_number) { g_end_signal = signal_number; }
extern "C" void OnCrashSignal(int signal_number) {
  if (g_emergency.armed) {
    g_emergency.armed = 0;
    tcsetattr(g_emergency.fd, TCSANOW, &g_emergency.modes);
    ssize_t ignored = write(g_emergency.fd, g_emergency.reset.data(), g_emergency.reset_length);
    (void)ignored;
  }
  // SA_RESETHAND has put the default action back; SA_NODEFER lets it act
  // now.  The handler runs on the alternate signal stack, so it runs after
  // a stack overflow too.
  raise(signal_number);
}

// What terminfo says about a terminal, looked up without writing to it.
struct TerminalFacts {
  bool found = false;        // known to terminfo
  bool addressable = false;  // can move the cursor
  std::string reset;         // attributes off, cursor shown, keypad off, alternate screen left
};
TerminalFacts LookUpTerminal(const std::string& term, int fd);

std::runtime_error TerminalError(const std::string& what) {
  return std::runtime_error("tidings: " + what +
                            " cannot show the input screen; run it in a full-screen terminal, "
                            "or pipe the nine lines into it");
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool CodesetIsUtf8() {
  std::string_view codeset = nl_langinfo(CODESET);
  return codeset == "UTF-8" || codeset == "utf8";
}

// The locale decides how ncursesw writes the glyphs.  Without one (LANG
// unset: the plain ASCII "C" locale) the glyphs could not be written at all;
// UTF-8 is then the best guess for a terminal of today.
void PrepareLocale() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  if (current == nullptr || std::strcmp(current, "C") == 0 || std::strcmp(current, "POSIX") == 0)
    std::setlocale(LC_ALL, "");
  if (!CodesetIsUtf8() && std::string_view(nl_langinfo(CODESET)) == "ANSI_X3.4-1968")
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

constexpr std::string_view kEnlargeNotice = "Please enlarge the terminal to at least 80x24.";
constexpr std::chrono::milliseconds kBeepDuration{400};

}  // namespace

// ---------------------------------------------------------------------------
// The host

struct TerminalConsoleHost::State {
  platform::SignalGuard signals;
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

  ~State() { Release(); }

  // Everything the constructor took, given back in reverse order.
  void Release() {
    g_emergency.armed = 0;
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
        const int fg_colour = kAnsiColour[fg & 7] + (fg >= 8 ? 8 : 0);
        init_pair(Pair(fg, bg), static_cast<short>(fg_colour), static_cast<short>(kAnsiColour[bg]));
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
    g_emergency.armed = 0;
    SetCursor(true);
    endwin();
    std::fflush(out);
    if (final_screen && !break_requested && !ended_by_signal)
      WriteAll(out_fd, ScreenAnsiText(*final_screen, bright_colours));
    Release();
  }

  void CheckEndSignal() {
    if (g_end_signal == 0) return;
    const int signal_number = g_end_signal;
    ended_by_signal = true;
    Restore();
    throw SessionEnd{128 + signal_number, {}};
  }

  bool TerminalGone() const {
    pollfd pfd{in_fd, POLLIN, 0};
    return poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  }
};

TerminalConsoleHost::TerminalConsoleHost(int in_fd, int out_fd) : state_(std::make_unique<State>()) {
  if (g_host_active) throw std::logic_error("a TerminalConsoleHost is already active");
  PrepareLocale();

  const char* term_env = std::getenv("TERM");
  const std::string term = term_env == nullptr ? "" : term_env;
  if (term.empty()) throw TerminalError("without TERM set, this terminal");
  if (term == "dumb") throw TerminalError("this terminal (TERM=dumb)");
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
    throw TerminalError("this terminal (TERM=" + term + ")");
  }
  s.in_fd = chosen_in;
  s.out_fd = chosen_out;

  // Look the terminal up before anything is written to it.
  const TerminalFacts facts = LookUpTerminal(term, s.out_fd);
  if (!facts.found) throw TerminalError("this terminal (TERM=" + term + ", unknown to terminfo)");
  if (!facts.addressable) throw TerminalError("this terminal (TERM=" + term + ")");
  const std::string& reset = facts.reset;

  g_host_active = true;
  s.owns_host_slot = true;
  g_break_signal = 0;
  g_end_signal = 0;
  g_emergency.fd = s.out_fd;
  if (tcgetattr(s.in_fd, &g_emergency.modes) != 0)
    throw TerminalError("this terminal (TERM=" + term + ")");
  g_emergency.reset_length = std::min(reset.size(), g_emergency.reset.size());
  std::memcpy(g_emergency.reset.data(), reset.data(), g_emergency.reset_length);

  // Our handlers go in before newterm, so ncurses keeps its own out of
  // SIGINT and SIGTERM (it still handles SIGWINCH and SIGTSTP).
  s.signals.Install(SIGINT, OnBreakSignal, 0);
  for (int signal_number : {SIGTERM, SIGHUP, SIGQUIT})
    s.signals.Install(signal_number, OnEndSignal, 0);
  for (int signal_number : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE})
    s.signals.InstallCrashHandler(signal_number, OnCrashSignal);

  s.curses = newterm(term.c_str(), s.out, s.in);
  if (s.curses == nullptr) throw TerminalError("this terminal (TERM=" + term + ")");
  set_term(s.curses);
  s.active = true;
  g_emergency.armed = 1;

  raw();     // Ctrl-C, Ctrl-Z, Ctrl-\, Ctrl-S/Q arrive as bytes
  noecho();  // the console draws every character itself
  nonl();    // Enter arrives as CR (13)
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
  wtimeout(stdscr, static_cast<int>(timeout.count()));
  wint_t ch = 0;
  const int result = wget_wch(stdscr, &ch);
  s.CheckEndSignal();
  if (BreakRequested()) return std::nullopt;
  if (result == ERR) {
    if (s.TerminalGone()) {
      s.ended_by_signal = true;
      s.Restore();
      throw SessionEnd{2, "tidings: the terminal went away; nothing was written."};
    }
    return std::nullopt;
  }
  const TerminalInput input = MapTerminalInput(result == KEY_CODE_YES, static_cast<std::uint32_t>(ch));
  switch (input.kind) {
    case TerminalInput::Kind::kBreak:
      s.break_requested = true;
      return std::nullopt;
    case TerminalInput::Kind::kResize:
      werase(stdscr);
      s.Draw();
      return std::nullopt;
    case TerminalInput::Kind::kKey:
      // Keys typed while the notice hides the screen would go unseen.
      if (s.too_small) return std::nullopt;
      return input.key;
    case TerminalInput::Kind::kNothing:
      break;
  }
  return std::nullopt;
}

bool TerminalConsoleHost::BreakRequested() {
  State& s = *state_;
  if (g_break_signal != 0) s.break_requested = true;
  return s.break_requested;
}

void TerminalConsoleHost::Beep() {
  if (state_->active) beep();
  std::this_thread::sleep_for(kBeepDuration);
}

void TerminalConsoleHost::KeepFinalScreen(const Screen& screen) { state_->final_screen = screen; }

}  // namespace tidings

// ---------------------------------------------------------------------------
// The terminfo lookup.  term.h defines a macro for every capability name
// (lines, columns, cursor_visible, ...), so it comes last, after all other
// code of this file.
#include <term.h>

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

TerminalFacts LookUpTerminal(const std::string& term, int fd) {
  TerminalFacts facts;
  int lookup = 0;
  if (setupterm(term.c_str(), fd, &lookup) != OK || lookup != 1) return facts;
  facts.found = true;
  facts.addressable = !Capability("cup").empty();
  facts.reset = Capability("sgr0") + Capability("cnorm") + Capability("rmkx") + Capability("rmcup");
  del_curterm(cur_term);
  return facts;
}

}  // namespace

}  // namespace tidings
