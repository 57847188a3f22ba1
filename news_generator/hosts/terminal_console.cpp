// The terminal host of the console, on ncursesw.
//
// Map of this file (the key decoding is in terminal_keys.cpp, the last
// screen's bytes in last_screen.cpp, the terminfo lookup in
// terminfo_lookup.cpp):
//   - signal handling: the handlers only record a flag and write one byte
//     to a wake-up pipe (so a wait in poll(2) ends whenever the signal
//     came), except the crash handlers, which do one emergency restore
//     (tcsetattr and one write of a reset sequence computed beforehand)
//     and re-raise
//   - set-up: locale, the terminal type (given by main from TERM) checked
//     through terminfo before anything is written, newterm on the real
//     terminal, colours, bracketed paste
//   - drawing: every cell as its code page 437 glyph, in one of 16x8 colour
//     pairs (or 8x8 pairs and bold for the bright colours on terminals with
//     fewer than 16 colours), blink as A_BLINK; a notice instead of the
//     screen while the terminal is smaller than 80x24; row 25 is clipped on
//     a terminal of 24 rows
//   - input: the terminal's bytes are read here (poll, then read) and
//     taken apart by the TerminalKeyDecoder; ncurses draws but reads
//     nothing.  The wait has no time-out unless a sequence is incomplete
//     or a beep sounds.
//   - beep, restore
//
// Terminal quirks handled here: Enter arrives as CR in raw mode (nonl),
// but as LF when it was typed ahead under the shell's modes (ICRNL);
// a resize is SIGWINCH, whose handler is ours (installed before newterm,
// so ncurses keeps out of it) and resizes ncurses' screens.  Ctrl-C
// arrives as byte 3 because raw mode turns ISIG off; a SIGINT sent from
// elsewhere counts the same.
#include "hosts/terminal_console.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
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
#include <vector>

#include "base/cp437.h"
#include "hosts/last_screen.h"
#include "hosts/terminal_keys.h"
#include "hosts/terminfo_lookup.h"
#include "platform/end_signal.h"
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
// A SIGTERM, SIGHUP or SIGQUIT that arrived goes to platform's record.
// Set by the SIGWINCH handler.
volatile std::sig_atomic_t g_resized = 0;
// Set by the SIGTSTP handler: a stop asked for from outside (Ctrl-Z itself
// arrives as a byte in raw mode).
volatile std::sig_atomic_t g_suspend = 0;
// The write end of the host's wake-up pipe, -1 while there is none.
volatile std::sig_atomic_t g_wake_fd = -1;

// One TerminalConsoleHost at a time owns the terminal and the handlers.
bool g_host_active = false;

void WakeUp() {
  const int saved = errno;
  if (g_wake_fd >= 0) {
    const ssize_t ignored = write(g_wake_fd, "!", 1);
    (void)ignored;
  }
  errno = saved;
}
extern "C" void OnBreakSignal(int) {
  g_break_signal = 1;
  WakeUp();
}
extern "C" void OnEndSignal(int signal_number) {
  platform::RecordEndSignal(signal_number);
  WakeUp();
}
extern "C" void OnResizeSignal(int) {
  g_resized = 1;
  WakeUp();
}
extern "C" void OnSuspendSignal(int) {
  g_suspend = 1;
  WakeUp();
}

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
    std::setlocale(LC_CTYPE, "");
  if (!LocaleIsUtf8() && std::string_view(nl_langinfo(CODESET)) == "ANSI_X3.4-1968")
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

// How the terminal's bytes are characters: the locale's character set.
TerminalEncoding LocaleEncoding() {
  TerminalEncoding encoding;
  encoding.utf8 = LocaleIsUtf8();
  if (!encoding.utf8) {
    for (int b = 0x80; b < 0x100; ++b) {
      const wint_t wide = btowc(b);
      encoding.high_bytes[static_cast<std::size_t>(b - 0x80)] =
          wide == WEOF ? U'\uFFFD' : static_cast<char32_t>(wide);
    }
  }
  return encoding;
}

constexpr std::string_view kEnlargeNotice = "Please enlarge the terminal to at least 80x24.";
constexpr std::chrono::milliseconds kBeepDuration{400};
constexpr std::size_t kReadBlock = 4096;

using Clock = std::chrono::steady_clock;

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
  platform::UniqueFd wake_read;
  platform::UniqueFd wake_write;
  bool active = false;
  bool bright_colours = false;  // 16 colours (else bold for the bright ones)
  bool colours = false;
  bool too_small = false;
  std::vector<Key> keys_while_too_small;  // taken though the notice hides the screen
  int cursor_shown = -1;                  // what curs_set was last told
  bool break_requested = false;
  bool ended_by_signal = false;
  bool terminal_gone = false;
  bool owns_host_slot = false;
  std::string paste_on, paste_off;
  std::optional<Screen> last_shown;
  std::optional<Screen> final_screen;
  std::optional<Room> room;
  std::optional<TerminalKeyDecoder> decoder;
  std::deque<TerminalEvent> events;  // keys read and not yet taken, in order
  int last_key_paste = 0;            // the paste of the character ReadKey gave last
  int beeped_paste = 0;              // the last paste whose beep has sounded
  termios shell_modes{};             // the terminal's modes as the shell had them
  std::size_t cooked_left = 0;       // bytes still to read that came in under those modes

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
    if (owns_host_slot) {
      g_wake_fd = -1;
      g_host_active = false;
    }
    owns_host_slot = false;
    wake_write.Reset();
    wake_read.Reset();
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

  // A SIGTSTP from outside: what the terminal has sent so far is read and
  // kept, the terminal given back as the shell had it, and the program
  // stopped as the signal's default action stops it.  Once it goes on
  // (SIGCONT) it takes the terminal again and draws the screen anew;
  // nothing typed or pasted meanwhile is discarded.
  void Suspend() {
    g_suspend = 0;
    for (pollfd waiting{in_fd, POLLIN, 0}; poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN) != 0;
         waiting.revents = 0) {
      if (!ReadInput()) {
        terminal_gone = true;
        return;
      }
    }
    platform::WriteAll(out_fd, paste_off);
    SetCursor(true);
    endwin();
    std::fflush(out);
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    sigaction(SIGTSTP, &stop, &ours);
    raise(SIGTSTP);  // stopped here until SIGCONT
    sigaction(SIGTSTP, &ours, nullptr);
    platform::WriteAll(out_fd, paste_on);
    Resize();  // the terminal may have another size by now; the refresh puts raw mode back
    CountCookedInput();
  }

  // The new size from the terminal, the screen drawn again for it.
  void Resize() {
    winsize size{};
    if (ioctl(out_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
      resize_term(size.ws_row, size.ws_col);
    werase(stdscr);
    clearok(curscr, TRUE);
    Draw();
  }

  // Leaves curses and draws the final screen unless the run was broken off.
  void Restore() {
    if (!active) return;
    active = false;
    crash_restore.reset();
    platform::WriteAll(out_fd, paste_off);
    SetCursor(true);
    endwin();
    std::fflush(out);
    if (final_screen && !break_requested && !ended_by_signal) {
      platform::WriteAll(out_fd, LastScreenBytes(*final_screen, LINES, COLS, bright_colours));
      room = Room{RowsBelowLastScreen(*final_screen, LINES), COLS};
    }
    Release();
  }

  void CheckEndSignal() {
    const int end_signal = platform::CaughtEndSignal();
    if (end_signal == 0 && !terminal_gone) return;
    // A terminal that went away is a hang-up, whether or not SIGHUP came.
    const int signal_number = end_signal != 0 ? end_signal : SIGHUP;
    ended_by_signal = true;
    Restore();
    throw SessionEnd{128 + signal_number, {}, /*interrupted=*/true};
  }

  bool BreakPending() {
    if (g_break_signal != 0) break_requested = true;
    return break_requested;
  }

  // Reads what the terminal has sent into the decoder.  False when the
  // terminal has gone away.
  bool ReadInput() {
    char buffer[kReadBlock];
    const ssize_t n = read(in_fd, buffer, sizeof buffer);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) return false;  // a hung-up terminal reads as its end
    const std::size_t cooked = std::min(cooked_left, static_cast<std::size_t>(n));
    std::replace(buffer, buffer + cooked, '\n', '\r');
    cooked_left -= cooked;
    std::vector<TerminalEvent> decoded;
    decoder->Feed(std::string_view(buffer, static_cast<std::size_t>(n)), Clock::now(), decoded);
    Queue(decoded);
    return true;
  }

  // What was typed while the terminal had the shell's modes (before the
  // start, or while stopped) went through them, and ICRNL made Enter's CR
  // a line feed: those bytes get their CR back, so that lines typed ahead
  // stay lines.  Called once the terminal is raw again.
  void CountCookedInput() {
    int pending = 0;
    cooked_left = (shell_modes.c_iflag & ICRNL) != 0 && ioctl(in_fd, FIONREAD, &pending) == 0 && pending > 0
                      ? static_cast<std::size_t>(pending)
                      : 0;
  }

  // Ctrl-C is no key: it breaks the run at once, ahead of the keys before it.
  void Queue(const std::vector<TerminalEvent>& decoded) {
    for (const TerminalEvent& event : decoded) {
      if (event.kind == TerminalEvent::Kind::kBreak)
        break_requested = true;
      else
        events.push_back(event);
    }
  }

  void DrainWakeUps() {
    char buffer[64];
    while (read(wake_read.get(), buffer, sizeof buffer) > 0) {
    }
  }

  // Waits for the terminal until `until` (none: no limit), taking what
  // comes: bytes into the decoder, a resize drawn.  Returns once a break,
  // an end signal or a resize has come, the terminal has gone, `until`
  // has passed, or (with `until_keys`) keys are waiting.  The only timer is
  // `until` and the decoder's deadline for an incomplete sequence.
  void Wait(std::optional<Clock::time_point> until, bool until_keys) {
    for (;;) {
      if ((until_keys && !events.empty()) || platform::CaughtEndSignal() != 0 || terminal_gone ||
          BreakPending())
        return;
      if (g_suspend != 0) {
        Suspend();
        continue;
      }
      if (g_resized != 0) {
        g_resized = 0;
        Resize();
        return;
      }
      const Clock::time_point now = Clock::now();
      std::optional<Clock::time_point> limit = until;
      if (const auto deadline = decoder->Deadline()) {
        if (*deadline <= now) {
          std::vector<TerminalEvent> decoded;
          decoder->Expire(now, decoded);
          Queue(decoded);
          continue;
        }
        limit = limit ? std::min(*limit, *deadline) : *deadline;
      }
      if (until && *until <= now) return;
      const int timeout_ms =
          limit ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*limit - now).count()) : -1;
      pollfd fds[2] = {{in_fd, POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
      const int ready = poll(fds, 2, timeout_ms);
      if (ready < 0) {
        if (errno == EINTR) continue;
        terminal_gone = true;
        return;
      }
      if (fds[1].revents != 0) DrainWakeUps();
      if ((fds[0].revents & POLLIN) != 0) {
        if (!ReadInput()) terminal_gone = true;
      } else if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        terminal_gone = true;
      }
    }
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
  TerminalFacts facts = LookUpTerminal(term, s.out_fd);
  if (!facts.found) throw TerminalError(this_terminal + ", unknown to terminfo)");
  if (!facts.addressable) throw TerminalError(this_terminal + ")");
  s.paste_on = facts.paste_on;
  s.paste_off = facts.paste_off;
  s.decoder.emplace(std::move(facts.keys), LocaleEncoding());

  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) throw TerminalError(this_terminal + ")");
  s.wake_read.Reset(wake[0]);
  s.wake_write.Reset(wake[1]);

  g_host_active = true;
  s.owns_host_slot = true;
  g_break_signal = 0;
  platform::ForgetEndSignal();
  g_resized = 0;
  g_suspend = 0;
  g_wake_fd = s.wake_write.get();
  termios modes{};
  if (tcgetattr(s.in_fd, &modes) != 0) throw TerminalError(this_terminal + ")");
  s.shell_modes = modes;

  // Our handlers go in before newterm, so ncurses keeps its own out of
  // SIGINT, SIGTERM and SIGWINCH (it still handles SIGTSTP).
  for (int signal_number : platform::kEndSignals)
    s.signals.Install(signal_number, signal_number == SIGINT ? OnBreakSignal : OnEndSignal, 0);
  s.signals.Install(SIGWINCH, OnResizeSignal, 0);
  // SIGTSTP is ours too, so that ncurses's own handler stays out: it
  // discards what the terminal has sent when the program goes on, a paste
  // not yet read among it.  Left alone when it is ignored (no job control).
  struct sigaction stop_action {};
  if (sigaction(SIGTSTP, nullptr, &stop_action) == 0 && stop_action.sa_handler != SIG_IGN)
    s.signals.Install(SIGTSTP, OnSuspendSignal, 0);

  s.curses = newterm(term.c_str(), s.out, s.in);
  if (s.curses == nullptr) throw TerminalError(this_terminal + ")");
  set_term(s.curses);
  s.active = true;
  s.crash_restore.emplace(s.signals, s.out_fd, modes, facts.reset);

  raw();                 // Ctrl-C, Ctrl-Z, Ctrl-\, Ctrl-S/Q arrive as bytes
  noecho();              // the console draws every character itself
  nonl();                // Enter arrives as CR (13)
  keypad(stdscr, TRUE);  // the keypad transmit mode terminfo's key names are for
  typeahead(-1);         // ncurses reads no input, so it must not wait for it either
  s.CountCookedInput();  // lines typed before the screen came
  s.SetUpColours();
  werase(stdscr);
  platform::WriteAll(s.out_fd, facts.paste_on);
}

TerminalConsoleHost::~TerminalConsoleHost() { Restore(); }

void TerminalConsoleHost::Restore() { state_->Restore(); }

std::optional<TerminalConsoleHost::Room> TerminalConsoleHost::RoomBelowFinalScreen() const {
  return state_->room;
}

void TerminalConsoleHost::Show(const Screen& screen) {
  State& s = *state_;
  if (!s.active) return;
  s.last_shown = screen;
  s.Draw();
}

std::optional<Key> TerminalConsoleHost::ReadKey(std::chrono::milliseconds timeout) {
  State& s = *state_;
  s.CheckEndSignal();
  // Keys awaited once the terminal is given back would never come.
  if (!s.active) throw SessionEnd{2, "tidings: the terminal was given back while keys were awaited."};
  if (BreakRequested()) return std::nullopt;
  const std::optional<Clock::time_point> until =
      timeout == kWaitForever ? std::nullopt : std::optional(Clock::now() + timeout);
  for (;;) {
    while (!s.events.empty()) {
      const TerminalEvent event = s.events.front();
      s.events.pop_front();
      // Keys that the notice hides would go unseen: they are not taken,
      // but for those that act without the screen.
      if (s.too_small && std::find(s.keys_while_too_small.begin(), s.keys_while_too_small.end(), event.key) ==
                             s.keys_while_too_small.end())
        continue;
      // The beeps that follow a pasted character are the paste's; Enter
      // ends a line, and what beeps after it (the error screen) is not.
      s.last_key_paste = event.key == Key::Byte(13) ? 0 : event.paste;
      return event.key;
    }
    s.Wait(until, /*until_keys=*/true);
    s.CheckEndSignal();
    if (BreakRequested() || s.events.empty()) return std::nullopt;
  }
}

bool TerminalConsoleHost::BreakRequested() { return state_->BreakPending(); }

void TerminalConsoleHost::Beep() {
  State& s = *state_;
  if (!s.active) {
    std::this_thread::sleep_for(kBeepDuration);
    return;
  }
  // A paste that overfills a field beeps for every character too many:
  // the bell rings once for the paste, and nothing waits.
  if (s.last_key_paste != 0) {
    if (s.beeped_paste != s.last_key_paste) beep();
    s.beeped_paste = s.last_key_paste;
    return;
  }
  beep();
  // The terminal is read while the bell sounds: Ctrl-C or a signal ends
  // the wait at once, keys typed meanwhile wait for ReadKey.
  s.Wait(Clock::now() + kBeepDuration, /*until_keys=*/false);
}

void TerminalConsoleHost::KeepFinalScreen(const Screen& screen) { state_->final_screen = screen; }

void TerminalConsoleHost::TakeKeysWhileTooSmall(std::vector<Key> keys) {
  state_->keys_while_too_small = std::move(keys);
}

}  // namespace tidings
