// The picture in an SDL2 window.
//
// Each frame is scaled nearest-neighbour into the largest 4:3 rectangle
// the window holds, black bars around it, straight into the window's own
// pixels (SDL's window surface); only the rows whose pixels or DAC entries
// changed since the last frame are redrawn and sent, each frame-buffer row
// looked up through the DAC once and its repeats copied (on X11 the pixels
// are a shared-memory image).  This costs far less than a renderer where there
// is no graphics card to scale for us (a virtual desktop, a remote X
// display), where OpenGL falls back to software.  Nothing waits for the
// monitor's refresh (rarely 70 Hz): the pace comes from the retrace clock.
#include "window/window_display.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/frame_clock.h"

namespace intro {

Letterbox FitLetterbox(int output_w, int output_h) {
  Letterbox box;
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
  bool key_waiting = false;
  SteadyClock clock;
  FrameClock frame_clock{clock};
  // The scaling of the last frame, kept while the window's size stays.
  int scaled_w = -1, scaled_h = -1;
  Letterbox box;
  std::vector<int> source_x;           // source column of each column of the box
  std::vector<int> source_y;           // source row of each row of the box
  std::vector<std::uint32_t> colours;  // the DAC in the window's pixel format
  // What the window shows, to redraw only the rows that changed; a full
  // redraw after a resize or when the window system lost the content.
  bool redraw_all = true;
  FrameBuffer shown_frame{};
  std::vector<std::uint32_t> shown_colours;
  std::array<bool, kScreenHeight> row_changed{};
  std::vector<SDL_Rect> updated;

  ~Host() { Close(); }

  void Close() {
    if (window != nullptr) SDL_DestroyWindow(window);
    window = nullptr;
    if (video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_started = false;
  }

  bool Fail(const char* what) {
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
    // A screen saver may go on as it likes; the intro is no game.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return Fail("the window system cannot be used");
    video_started = true;
    // On X11 the window's pixels are a shared-memory image.  SDL would
    // otherwise put an OpenGL texture behind them, which without a graphics
    // card (a virtual or remote display) costs more than the whole picture.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "x11") == 0) {
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    window =
        SDL_CreateWindow("HARBOR BBS", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kDefaultWindowWidth,
                         kDefaultWindowHeight, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (window == nullptr) return Fail("no window can be opened");
    if (SDL_GetWindowSurface(window) == nullptr) return Fail("the window cannot be drawn in");
    return true;
  }

  void Rescale(int w, int h) {
    scaled_w = w;
    scaled_h = h;
    box = FitLetterbox(w, h);
    source_x.resize(static_cast<std::size_t>(box.w));
    source_y.resize(static_cast<std::size_t>(box.h));
    for (int x = 0; x < box.w; ++x) {
      source_x[static_cast<std::size_t>(x)] = SourcePixel(x, box.w, kScreenWidth);
    }
    for (int y = 0; y < box.h; ++y) {
      source_y[static_cast<std::size_t>(y)] = SourcePixel(y, box.h, kScreenHeight);
    }
  }

  void Present(const Vga& vga) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) return;
    if (surface->w != scaled_w || surface->h != scaled_h) {
      Rescale(surface->w, surface->h);
      redraw_all = true;
    }
    if (surface->format->BytesPerPixel != 4) {
      // Any other pixel format: SDL converts and scales the whole frame.
      FillBars(*surface);
      if (box.w > 0) DrawConverted(vga, *surface);
      SDL_UpdateWindowSurface(window);
      return;
    }
    if (redraw_all) FillBars(*surface);
    if (box.w > 0) DrawScaled(vga, *surface);
    if (redraw_all) {
      SDL_UpdateWindowSurface(window);
    } else if (!updated.empty()) {
      SDL_UpdateWindowSurfaceRects(window, updated.data(), static_cast<int>(updated.size()));
    }
    redraw_all = false;
  }

  // The black bars around the picture.
  void FillBars(SDL_Surface& surface) {
    const SDL_Rect bars[] = {{0, 0, surface.w, box.y},
                             {0, box.y + box.h, surface.w, surface.h - box.y - box.h},
                             {0, box.y, box.x, box.h},
                             {box.x + box.w, box.y, surface.w - box.x - box.w, box.h}};
    for (const SDL_Rect& bar : bars) {
      if (bar.w > 0 && bar.h > 0) SDL_FillRect(&surface, &bar, SDL_MapRGB(surface.format, 0, 0, 0));
    }
  }

  // Which frame rows look different from what the window shows: their
  // pixels changed, or the DAC entry of one of their pixels did.
  void FindChangedRows(const Vga& vga) {
    if (redraw_all || shown_colours.size() != colours.size()) {
      row_changed.fill(true);
    } else {
      std::array<bool, 256> entry_changed{};
      bool any_entry = false;
      for (std::size_t i = 0; i < 256; ++i) {
        entry_changed[i] = colours[i] != shown_colours[i];
        any_entry = any_entry || entry_changed[i];
      }
      for (int y = 0; y < kScreenHeight; ++y) {
        const std::uint8_t* row = vga.frame().data() + y * kScreenWidth;
        bool changed = std::memcmp(row, shown_frame.data() + y * kScreenWidth, kScreenWidth) != 0;
        for (int x = 0; any_entry && !changed && x < kScreenWidth; ++x) changed = entry_changed[row[x]];
        row_changed[static_cast<std::size_t>(y)] = changed;
      }
    }
    shown_frame = vga.frame();
    shown_colours = colours;
  }

  // Nearest-neighbour scaling straight into the window's 32-bit pixels,
  // for the rows that changed: each source row is expanded through the DAC
  // once, its repeats copied.
  void DrawScaled(const Vga& vga, SDL_Surface& surface) {
    const Uint32 format = surface.format->format;
    colours.resize(256);
    if (format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888) {
      ArgbPalette argb = ExpandPaletteToArgb(vga.palette());
      std::copy(argb.begin(), argb.end(), colours.begin());
    } else {
      const Palette8 expanded = ExpandPalette(vga.palette());
      for (std::size_t i = 0; i < expanded.size(); ++i) {
        colours[i] = SDL_MapRGB(surface.format, expanded[i].r, expanded[i].g, expanded[i].b);
      }
    }
    FindChangedRows(vga);
    updated.clear();
    if (SDL_MUSTLOCK(&surface)) SDL_LockSurface(&surface);
    auto* pixels = static_cast<std::uint8_t*>(surface.pixels);
    const std::size_t row_bytes = static_cast<std::size_t>(box.w) * 4;
    const std::uint32_t* previous = nullptr;
    int previous_source = -1;
    for (int y = 0; y < box.h; ++y) {
      const int source = source_y[static_cast<std::size_t>(y)];
      if (!row_changed[static_cast<std::size_t>(source)]) continue;
      // Rows to send to the window system, runs merged.
      if (!updated.empty() && updated.back().y + updated.back().h == box.y + y) {
        ++updated.back().h;
      } else {
        updated.push_back(SDL_Rect{box.x, box.y + y, box.w, 1});
      }
      auto* row =
          reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(box.y + y) * surface.pitch) +
          box.x;
      if (source == previous_source) {
        std::memcpy(row, previous, row_bytes);
        continue;
      }
      const std::uint8_t* indices = vga.frame().data() + source * kScreenWidth;
      for (int x = 0; x < box.w; ++x) {
        row[x] = colours[indices[source_x[static_cast<std::size_t>(x)]]];
      }
      previous = row;
      previous_source = source;
    }
    if (SDL_MUSTLOCK(&surface)) SDL_UnlockSurface(&surface);
  }

  // Any other pixel format: the frame in ARGB, converted and scaled by SDL.
  void DrawConverted(const Vga& vga, SDL_Surface& surface) {
    std::vector<std::uint32_t> argb(kFrameBytes);
    ExpandFrameToArgb(vga, argb.data());
    SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(argb.data(), kScreenWidth, kScreenHeight, 32,
                                                            kScreenWidth * 4, SDL_PIXELFORMAT_ARGB8888);
    if (frame == nullptr) return;
    SDL_Rect target{box.x, box.y, box.w, box.h};
    SDL_BlitScaled(frame, nullptr, &surface, &target);
    SDL_FreeSurface(frame);
  }

  void PollEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      switch (event.type) {
        case SDL_QUIT: key_waiting = true; break;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) key_waiting = true;
          // The window system may have lost what the window showed.
          if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN ||
              event.window.event == SDL_WINDOWEVENT_RESTORED) {
            redraw_all = true;
          }
          break;
        case SDL_KEYDOWN:
          if (!IsModifier(event.key.keysym.sym)) key_waiting = true;
          break;
        default: break;
      }
    }
  }

  static bool IsModifier(SDL_Keycode key) {
    switch (key) {
      case SDLK_LSHIFT:
      case SDLK_RSHIFT:
      case SDLK_LCTRL:
      case SDLK_RCTRL:
      case SDLK_LALT:
      case SDLK_RALT:
      case SDLK_LGUI:
      case SDLK_RGUI:
      case SDLK_MODE:
      case SDLK_CAPSLOCK:
      case SDLK_NUMLOCKCLEAR:
      case SDLK_SCROLLLOCK: return true;
      default: return false;
    }
  }
};

WindowDisplay::WindowDisplay() : host_(std::make_unique<Host>()) {}
WindowDisplay::~WindowDisplay() = default;

std::string WindowDisplay::unavailable_reason() const { return host_->unavailable_reason; }

bool WindowDisplay::CanShowPicture() {
  if (!host_->probed) {
    host_->probed = true;
    host_->available = host_->Open();
  }
  return host_->available;
}

void WindowDisplay::ModeChanged(std::uint8_t mode, const Vga& vga) {
  if (!CanShowPicture()) return;
  if (mode == kModeGraphics && host_->window != nullptr) {
    SDL_ShowWindow(host_->window);
    SDL_RaiseWindow(host_->window);
    host_->Present(vga);
  } else if (mode == kModeText) {
    host_->Close();
  }
}

void WindowDisplay::WaitRetrace(const Vga& vga) {
  if (host_->window != nullptr) host_->Present(vga);
  host_->frame_clock.WaitForFrameEnd();
}

bool WindowDisplay::KeyWaiting() {
  if (host_->window != nullptr) host_->PollEvents();
  return host_->key_waiting;
}

void WindowDisplay::ReadKey() { host_->key_waiting = false; }

}  // namespace intro
