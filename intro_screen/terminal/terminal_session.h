// The terminal the picture is shown in, as a session: opened for this
// program, its modes kept and given back, raw on the alternate screen while
// the picture shows, the signals that end the program caught meanwhile, key
// strokes read whole, and the terminal as it was on every way out.
#pragma once

#include <sys/ioctl.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_descriptor.h"
#include "platform/signal_guard.h"
#include "terminal/terminal_query.h"

namespace intro {

class TerminalSession {
 public:
  // Into the picture: the alternate screen, cursor hidden.
  static constexpr std::string_view kEnterBytes = "\x1b[?1049h\x1b[?25l";
  // Back from the picture: default colours, normal screen, cursor shown,
  // then the normal screen cleared with the cursor at its top left.
  static constexpr std::string_view kLeaveBytes = "\x1b[0m\x1b[?1049l\x1b[?25h\x1b[H\x1b[2J";

  // Closed until opened.
  TerminalSession() = default;
  // Leaves the picture and gives the terminal's modes back, as far as they
  // are not given back yet.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // The terminal of standard output, of type `term`; false, and `reason`
  // says why, when it is none that can be used.
  bool OpenStandardOutput(std::string_view term, std::string& reason);
  // A terminal already open (a pseudo-terminal in tests), which becomes
  // the session's to make non-blocking and to close.
  bool Adopt(int terminal_fd, std::string& reason);

  int fd() const { return fd_.get(); }
  // Writes to fd() do not block (false: standard output itself, blocking).
  bool nonblocking() const { return nonblocking_; }
  // The terminal's size in cells; nothing when it does not tell.
  std::optional<winsize> Size() const;

  // Asking the terminal what it can draw: unechoed and uncooked while the
  // replies come in, so that none shows on the screen or waits for a line
  // end; key strokes typed meanwhile go to input().  The ending signals
  // are caught from here on.
  void BeginQuestions();
  // The questions got `answers`.  When a picture follows, the terminal
  // gets its own modes back, unless replies are still on their way: then
  // it stays unechoed until the picture's raw mode takes over.  When none
  // follows, the program ends here: the terminal is given back, and what
  // came of the replies is not left for the shell (keys typed meanwhile go
  // with them).
  void EndQuestions(const PixelCaps& answers, bool picture_follows);
  // The input read and not yet taken as key strokes.
  std::vector<unsigned char>& input() { return input_; }

  // The picture: raw keyboard, the handlers of the ending signals (if the
  // questions have not put them in) and of crashes; the display writes
  // kEnterBytes.
  void EnterPicture();
  // Back to the terminal's own modes and signal handlers, once the display
  // has written kLeaveBytes.
  void LeavePicture();
  bool in_picture() const { return in_picture_; }
  // Whether the terminal was resized since the last call.
  bool TakeResize();
  // The signal that asked the program to end (SIGINT, SIGTERM, SIGHUP,
  // SIGQUIT), caught from the questions on; 0 when none came.
  int end_signal() const;

  // What ended a Wait().
  enum class Wakeup {
    kTimeUp,  // the timeout passed
    kRoom,    // the terminal takes more bytes
    kInput,   // input came (a key stroke, a late reply), or the terminal went away
    kSignal,  // a signal was caught: a request to end (end_signal()) or a resize (TakeResize())
  };
  // Sleeps in one ppoll until the first of: input, a signal caught, room
  // for more bytes when `for_room`, and `timeout` when there is one.
  // Nothing else wakes it: with no timeout and no room wanted it sleeps
  // until a key, a signal or the terminal's end.  A signal caught before
  // the call ends it at once (a resize only until TakeResize()), unless
  // `until_signal` is false: then only one caught during the wait ends it
  // (for the last bytes on the way out, when the program ends anyway).
  Wakeup Wait(bool for_room, std::optional<std::chrono::nanoseconds> timeout, bool until_signal = true);

  // A key stroke is waiting, or a signal asked the program to end, or the
  // terminal has gone away.  A late reply still coming in is no key.
  bool KeyWaiting();
  // Takes one whole key stroke, escape sequences included.
  void ReadKey();

  // The terminal cannot be read or written any more.
  bool gone() const { return gone_; }
  void MarkGone() { gone_ = true; }

 private:
  termios RawModes() const;
  // The handlers of the ending signals and of resizes, from the questions
  // (or the picture) on, until the terminal is given back.
  void CatchSignals();
  void StopCatchingSignals();
  // The terminal's own modes back, once no reply to the questions can
  // still come.
  void GiveBack();
  void ReadAvailable();

  platform::UniqueFd fd_;  // the terminal, opened for this program
  bool nonblocking_ = false;
  bool in_picture_ = false;
  bool quiet_ = false;  // unechoed since the questions, and not given back yet
  bool gone_ = false;
  bool catching_ = false;  // the handlers are in
  int ended_by_ = 0;       // end_signal() once they are out again
  termios saved_{};
  platform::SignalGuard signals_;  // the handlers, from the questions until given back
  std::optional<platform::CrashRestore> crash_restore_;
  std::vector<unsigned char> input_;
  LateReplies late_replies_;
};

}  // namespace intro
