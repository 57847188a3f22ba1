// The picture in the terminal: the session opened and the picture's kind
// negotiated when the display is probed, the encoder of that kind built for
// the terminal's size (again after each resize), and its frames paced.
#include "terminal/terminal_display.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "terminal/picture_negotiation.h"
#include "terminal/terminal_picture.h"

namespace intro {
namespace {

// An unset variable reads the same as an empty one. The view points into the environment and owns
// nothing.
std::string_view Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

// session_ and steady_clock_ are declared before pacer_ in the class, so both are constructed by
// the time the pacer is given them. Keep that order.
TerminalDisplay::TerminalDisplay(PictureRequest request)
    : request_(request), pacer_(session_, steady_clock_) {}

// probed_ starts true, so CanShowPicture skips Open: the terminal is asked nothing, and the kind
// and cell size given here stand.
TerminalDisplay::TerminalDisplay(int terminal_fd, TerminalCaps caps, Clock& clock, const PictureKind& kind,
                                 int cell_width, int cell_height)
    : request_{&kind},
      probed_(true),
      caps_(caps),
      kind_(&kind),
      cell_width_(cell_width),
      cell_height_(cell_height),
      pacer_(session_, clock) {
  available_ = session_.Adopt(terminal_fd, unavailable_reason_);
}

TerminalDisplay::~TerminalDisplay() {
  // After a switch back to text mode the picture has been left already, and the guard avoids doing
  // it twice.
  if (session_.in_picture()) Leave();
}

bool TerminalDisplay::CanShowPicture() {
  if (!probed_) {
    // Set before the attempt, so a failure is remembered too: later calls return the same result
    // without asking the terminal again.
    probed_ = true;
    available_ = Open();
  }
  return available_;
}

bool TerminalDisplay::Open() {
  const std::string_view term = Env("TERM");
  // The session must be open before NegotiatePicture, which puts its questions to the session's
  // descriptor.
  if (!session_.OpenStandardOutput(term, unavailable_reason_)) return false;
  caps_ = CapsFromEnvironment(term, Env("COLORTERM"), !Env("TMUX").empty(), Env("INTRO_TERMINAL_REP"));
  const bool inside_multiplexer = InsideMultiplexer(term, !Env("TMUX").empty(), !Env("STY").empty());
  const std::optional<PictureChoice> choice =
      NegotiatePicture(session_, request_, inside_multiplexer, unavailable_reason_);
  if (!choice) return false;
  kind_ = choice->kind;
  cell_width_ = choice->cell_width;
  cell_height_ = choice->cell_height;
  return true;
}

void TerminalDisplay::ModeChanged(std::uint8_t mode, const Vga&) {
  if (!CanShowPicture()) return;
  // The in_picture() tests make a repeated switch to the same mode do nothing.
  if (mode == kModeGraphics && !session_.in_picture() && session_.end_signal() == 0) {
    Enter();
  } else if (mode == kModeText && session_.in_picture()) {
    Leave();
  }
}

void TerminalDisplay::Enter() {
  session_.EnterPicture();
  // Alternate screen, cursor hidden; then the whole screen black, as the
  // mode switch leaves it.
  pacer_.Restart(TerminalSession::kEnterBytes);
  // Creates encoder_, which WaitRetrace and HoldPicture use without a null check while the picture
  // is shown.
  Refit();
  pacer_.Flush();
}

void TerminalDisplay::Leave() {
  // Bytes still pending go out first, so that the teardown does not land in the middle of a
  // half-sent escape sequence. The session leaves the picture only after the last flush, once the
  // closing bytes have been handed over.
  pacer_.FlushBlocking();
  pacer_.Restart(encoder_ ? encoder_->Teardown() : std::string_view());
  pacer_.pending() += TerminalSession::kLeaveBytes;
  pacer_.FlushBlocking();
  session_.LeavePicture();
}

void TerminalDisplay::Refit() {
  // Falls back to 80x24 when the size cannot be read.
  const winsize size =
      session_.Size().value_or(winsize{.ws_row = 24, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0});
  // The cell size is the one settled at probing; a resize changes only the columns and rows. A new
  // encoder also drops the record of the last frame, which must go because the screen is cleared
  // below.
  encoder_ = kind_->make(PictureTarget{caps_, size.ws_col, size.ws_row, cell_width_, cell_height_});
  std::string& out = pacer_.pending();
  // The background is set to black before the erase, because terminals that erase with the current
  // background colour then clear to black.
  out += caps_.colour == ColourMode::kTrueColour ? "\x1b[0;48;2;0;0;0m" : "\x1b[0;48;5;16m";
  out += "\x1b[2J";
  if (encoder_->place().fits()) return;
  // Too small for any picture: say so in the middle, until the terminal
  // grows or a key ends the intro.
  const std::string lines[] = {"Terminal too small for the picture.",
                               "It needs at least " + std::to_string(kMinPictureCols) + "x" +
                                   std::to_string(kMinPictureRows) +
                                   " cells; enlarge it, or press a key to end."};
  const int cols = size.ws_col;
  // Rows are counted from 0 here and from 1 in the escape sequence: 24 rows give 11, sent as 12. A
  // terminal of one row would give -1, hence the max.
  int row = std::max(0, size.ws_row / 2 - 1);
  out += "\x1b[0m";
  for (const std::string& line : lines) {
    // The first line has 35 characters, so on 80 columns it starts at 22, sent as 23. On a
    // terminal narrower than the text the start is held at 0 and substr cuts off the end.
    const int col = std::max(0, (cols - static_cast<int>(line.size())) / 2);
    out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
    out += line.substr(0, static_cast<std::size_t>(cols));
    ++row;
  }
}

void TerminalDisplay::WaitRetrace(const Vga& vga) {
  if (session_.in_picture() && !session_.gone()) {
    if (session_.TakeResize()) Refit();
    if (pacer_.FrameMayBeComposed()) {
      encoder_->Encode(vga.frame(), vga.palette(), pacer_.pending());
      pacer_.HandOverFrame();
    }
  }
  // A resize while the pass waits: the picture anew, and the wait goes on.
  while (pacer_.WaitForFrameEnd() == FramePacer::PassEnd::kResize) {
    if (session_.TakeResize() && session_.in_picture() && !session_.gone()) Refit();
  }
}

void TerminalDisplay::HoldPicture(const Vga& vga) {
  if (!session_.in_picture()) {
    WaitRetrace(vga);  // nothing to hold: the frame's pace, still
    return;
  }
  bool drawn = false;
  while (session_.in_picture() && !session_.gone() && !session_.KeyWaiting()) {
    if (session_.TakeResize()) {
      Refit();
      drawn = false;
    }
    if (!drawn) {
      encoder_->Encode(vga.frame(), vga.palette(), pacer_.pending());
      drawn = true;
    }
    session_.Wait(!pacer_.Flush(), std::nullopt);
  }
}

bool TerminalDisplay::KeyWaiting() { return session_.KeyWaiting(); }

void TerminalDisplay::ReadKey() { session_.ReadKey(); }

}  // namespace intro
