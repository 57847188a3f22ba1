// The picture in an SDL2 window.
//
// The frame buffer is expanded through the DAC (vga.h's ARGB expansion)
// into one streaming 320x200 texture, which the renderer stretches with
// nearest-neighbour sampling into the largest 4:3 rectangle the window
// holds, black bars around it.  The renderer is not tied to the monitor's
// refresh (rarely 70 Hz): presenting never blocks on vsync, and the pace
// comes from the retrace clock alone.
#include "window_display.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame_clock.h"

namespace intro {

// Shows an emulated VGA picture in a desktop window and turns window events into a single
// waiting-key flag. Host owns the SDL objects; CanShowPicture creates them hidden, once, and
// remembers the outcome. Entering graphics mode draws a first picture and reveals the window, each
// WaitRetrace draws again and then waits out the frame, and text mode releases the SDL objects.
// Events are read only when KeyWaiting is called, and the flag stays up until ReadKey lowers it.
Letterbox FitLetterbox(int output_w, int output_h) {
  Letterbox box;
  // Cross-multiplied, so the shapes compare without fractions: 1920x1080 gives 5760 >= 4320, the
  // height rules and the box is 1440x1080 at x 240; 800x800 gives 2400 < 3200, the width rules and
  // the box is 800x600 at y 100.
  if (output_w * 3 >= output_h * 4) {
    box.h = output_h;
    box.w = output_h * 4 / 3;
  } else {
    box.w = output_w;
    box.h = output_w * 3 / 4;
  }
  box.x = (output_w - box.w) / 2;
  box.y = (output_h - box.h) / 2;
  return box;
}

struct WindowDisplay::Host {
  bool probed = false, available = false, video_started = false;
  std::string unavailable_reason;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  bool key_waiting = false;
  // Declared before frame_clock, which is initialised from it: members are built in declaration
  // order.
  SteadyClock clock;
  FrameClock frame_clock{clock};

  ~Host() { Close(); }

  // May run repeatedly, since the pointers and video_started are cleared: after Fail or text mode
  // the destructor finds nothing left to free. The texture goes before its renderer, as destroying
  // a renderer frees its textures too.
  void Close() {
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    if (video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_started = false;
  }

  bool Fail(const char* what) {
    // Copied before Close, whose SDL calls could replace the error text.
    unavailable_reason = std::string(what) + ": " + SDL_GetError();
    Close();
    return false;
  }

  bool Open() {
    auto set = [](const char* name) {
      const char* value = std::getenv(name);
      return value != nullptr && *value != '\0';
    };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")) {
      unavailable_reason = "no window system (neither DISPLAY nor WAYLAND_DISPLAY is set)";
      return false;
    }
    // Hints come before the objects they affect: SDL reads the vsync hint when a renderer is
    // created and the scale quality when a texture is.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    // A screen saver may go on as it likes; the intro is no game.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return Fail("the window system cannot be used");
    video_started = true;
    window = SDL_CreateWindow("HARBOR BBS", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              kDefaultWindowWidth, kDefaultWindowHeight,
                              SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) return Fail("no window can be opened");
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer == nullptr) return Fail("the window cannot be drawn in");
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                kScreenWidth, kScreenHeight);
    if (texture == nullptr) return Fail("the picture cannot be made");
    return true;
  }

  void Present(const Vga& vga) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) == 0) {
      // A pitch of 1280 bytes means the rows lie without gaps and fill as one block; otherwise
      // each row's start is computed in bytes.
      if (pitch == kScreenWidth * 4) {
        ExpandFrameToArgb(vga, static_cast<std::uint32_t*>(pixels));
      } else {
        ArgbPalette colours = ExpandPaletteToArgb(vga.palette());
        const std::uint8_t* source = vga.frame().data();
        for (int y = 0; y < kScreenHeight; ++y) {
          auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) +
                                                       static_cast<std::ptrdiff_t>(y) * pitch);
          for (int x = 0; x < kScreenWidth; ++x) row[x] = colours[*source++];
        }
      }
      SDL_UnlockTexture(texture);
    }
    // Asked for every picture, in pixels, so resizing and high-DPI scaling are followed.
    int output_w = 0, output_h = 0;
    SDL_GetRendererOutputSize(renderer, &output_w, &output_h);
    Letterbox box = FitLetterbox(output_w, output_h);
    SDL_Rect target{box.x, box.y, box.w, box.h};
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    // Repaints the bars too, since the back buffer's contents are undefined after a present.
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, &target);
    SDL_RenderPresent(renderer);
  }

  void PollEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      switch (event.type) {
        case SDL_QUIT:
          key_waiting = true;
          break;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) key_waiting = true;
          break;
        case SDL_KEYDOWN:
          if (!IsModifier(event.key.keysym.sym)) key_waiting = true;
          break;
        default:
          break;
      }
    }
  }

  static bool IsModifier(SDL_Keycode key) {
    switch (key) {
      case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL:
      case SDLK_LALT: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI:
      case SDLK_MODE: case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK:
        return true;
      default:
        return false;
    }
  }
};

WindowDisplay::WindowDisplay() : host_(std::make_unique<Host>()) {}
WindowDisplay::~WindowDisplay() = default;

const std::string& WindowDisplay::unavailable_reason() const { return host_->unavailable_reason; }

bool WindowDisplay::CanShowPicture() {
  if (!host_->probed) {
    // Set before the attempt, so a failure is remembered and not retried.
    host_->probed = true;
    host_->available = host_->Open();
  }
  return host_->available;
}

void WindowDisplay::ModeChanged(std::uint8_t mode, const Vga& vga) {
  if (!CanShowPicture()) return;
  if (mode == kModeGraphics && host_->window != nullptr) {
    // Drawn while the window is still hidden, so a picture is ready before it is shown.
    host_->Present(vga);
    SDL_ShowWindow(host_->window);
    SDL_RaiseWindow(host_->window);
  } else if (mode == kModeText) {
    host_->Close();
  }
}

void WindowDisplay::WaitRetrace(const Vga& vga) {
  if (host_->window != nullptr) host_->Present(vga);
  // Waits with or without a window, so the pace holds after it is closed.
  host_->frame_clock.WaitForFrameEnd();
}

bool WindowDisplay::KeyWaiting() {
  if (host_->window != nullptr) host_->PollEvents();
  return host_->key_waiting;
}

void WindowDisplay::ReadKey() { host_->key_waiting = false; }

}  // namespace intro
