// The intro's picture in a window of the desktop (SDL2, loaded when the
// window opens), paced by the retrace clock.
#pragma once

#include <memory>
#include <string>

#include "model/vga.h"
#include "window/sdl_library.h"

namespace intro {

// The default window: 3x the width of the 320x200 picture, at 4:3.
inline constexpr int kDefaultWindowWidth = 960;
inline constexpr int kDefaultWindowHeight = 720;

// Where a picture of aspect 4:3 goes, centred, in an output of w x h pixels.
struct Letterbox {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Letterbox&, const Letterbox&) = default;
};
Letterbox FitLetterbox(int output_w, int output_h);

class WindowDisplay : public VgaDisplay {
 public:
  // `library_soname`: the SDL2 library to load (another only in tests).
  explicit WindowDisplay(std::string library_soname = kSdlSoname);
  ~WindowDisplay() override;
  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;

  // The window system answers and a window can be made (it is made hidden
  // and kept for the run).  Without DISPLAY and WAYLAND_DISPLAY (and no
  // SDL_VIDEODRIVER chosen), false at once, SDL2 not loaded; false too when
  // SDL2 is not installed.
  bool CanShowPicture() override;
  // Mode 13h shows the window; mode 03h closes it.
  void ModeChanged(std::uint8_t mode, const Vga& vga) override;
  // Shows the picture as it stands, then waits for the frame's end.
  void WaitRetrace(const Vga& vga) override;
  // A key was pressed in the window (modifier keys alone do not count, as
  // they put nothing in a PC's keyboard buffer), or its close button was
  // used.
  bool KeyWaiting() override;
  void ReadKey() override;

  std::string unavailable_reason() const override;
  // CanShowPicture() found a window system but no SDL2 to reach it with:
  // the one failure a user who sees no window needs to hear of.
  bool library_missing() const;

 private:
  struct Host;  // SDL objects, known only to window_display.cpp
  std::unique_ptr<Host> host_;
};

}  // namespace intro
