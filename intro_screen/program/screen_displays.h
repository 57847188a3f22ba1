// The displays that show the intro on screen: a window when one can be
// opened, else a picture in the terminal; and the words of --display that
// choose between them, one for each of the two and one for each kind of
// terminal picture (terminal/picture_kinds.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/vga.h"
#include "terminal/picture_kinds.h"

namespace intro {

// What a run on screen tries, in this order: a window, then a picture in
// the terminal (the best the terminal draws, or one kind).
struct DisplayChoice {
  bool window = true;
  std::optional<PictureRequest> terminal = PictureRequest{};
};

// A word of --display: what it chooses, and what --help says of it.
struct DisplayWord {
  std::string_view word;
  std::string help;
  DisplayChoice choice;
};

// The words in the order --help lists them: "window", "terminal", then the
// word of each kind of terminal picture.
std::vector<DisplayWord> DisplayWords();

// The choice `word` names, one of DisplayWords() or "auto" (the default:
// a window, else the terminal); nothing for any other word.
std::optional<DisplayChoice> ParseDisplayChoice(std::string_view word);

// Makes the display of the terminal picture for a request.
using TerminalDisplayMaker = std::function<std::unique_ptr<VgaDisplay>(PictureRequest)>;
// The terminal of standard output (terminal/terminal_display.h).
std::unique_ptr<VgaDisplay> MakeTerminalDisplay(PictureRequest request);

// Told to the user when the picture goes to the terminal although a window
// was wanted, because SDL2 is not installed.
using DisplayNotice = std::function<void(const std::string&)>;

// The display for a run on screen.  Nothing is opened yet: its
// CanShowPicture() probes the host (a window, else the terminal picture
// that `make_terminal` makes, as `choice` says), the mode switch to 13h
// shows the picture.  When no display can be had, its
// unavailable_reason() says why, for each display tried.
std::unique_ptr<VgaDisplay> MakeScreenDisplay(DisplayChoice choice,
                                              TerminalDisplayMaker make_terminal = MakeTerminalDisplay,
                                              DisplayNotice notice = {});

}  // namespace intro
