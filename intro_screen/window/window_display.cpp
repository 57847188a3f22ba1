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
//
// SDL2 is loaded when the window is first wanted (window/sdl_library.h),
// after the check for a window system, so a run without one never maps it.
//
// A set-id intro (the kernel's AT_SECURE: set-uid, set-gid or with file
// capabilities) opens no window at all.  The window library and what it
// loads in turn (the display's client libraries, the session bus, input
// methods, graphics drivers) read dozens of variables that name libraries,
// programs and files, SDL_DYNAMIC_API and the bus's autolaunch through
// PATH among them, and would follow them with the owner's rights.  A board
// makes the intro set-id for its door and its files, which need no window;
// the terminal picture, the door and the files work as ever.
#include "window/window_display.h"

#include <sys/auxv.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "model/frame_clock.h"
#include "window/sdl_library.h"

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
  explicit Host(std::string soname) : library_soname(std::move(soname)) {}

  std::string library_soname;
  std::optional<SdlLibrary> library;  // loaded by Open()
  bool probed = false, available = false, video_started = false, library_missing = false;
  std::string unavailable_reason;
  sdl::Window* window = nullptr;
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
  std::vector<sdl::Rect> updated;

  ~Host() {
    Close();
    // All of SDL's state goes before the library does.
    if (library) Sdl().Quit();
  }

  const sdl::Api& Sdl() const { return library->api(); }

  void Close() {
    if (window != nullptr) Sdl().DestroyWindow(window);
    window = nullptr;
    if (video_started) Sdl().QuitSubSystem(sdl::kInitVideo);
    video_started = false;
  }

  bool Fail(const char* what) {
    unavailable_reason = std::string(what) + ": " + Sdl().GetError();
    Close();
    return false;
  }

  bool Open() {
    if (getauxval(AT_SECURE) != 0) {
      unavailable_reason =
          "a set-id intro opens no window (its library would trust the caller's environment); "
          "use the terminal picture, or install the intro without the set-id bits";
      return false;
    }
    auto set = [](const char* name) {
      const char* value = std::getenv(name);
      return value != nullptr && *value != '\0';
    };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")) {
      unavailable_reason = "no window system (neither DISPLAY nor WAYLAND_DISPLAY is set)";
      return false;
    }
    library = SdlLibrary::Load(library_soname, unavailable_reason);
    if (!library) {
      library_missing = true;
      return false;
    }
    // A screen saver may go on as it likes; the intro is no game.
    Sdl().SetHint(sdl::kHintAllowScreensaver, "1");
    if (Sdl().InitSubSystem(sdl::kInitVideo) != 0) return Fail("the window system cannot be used");
    video_started = true;
    // On X11 the window's pixels are a shared-memory image.  SDL would
    // otherwise put an OpenGL texture behind them, which without a graphics
    // card (a virtual or remote display) costs more than the whole picture.
    const char* driver = Sdl().GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "x11") == 0) {
      Sdl().SetHint(sdl::kHintFramebufferAcceleration, "0");
    }
    window = Sdl().CreateWindow("HARBOR BBS", sdl::kWindowPosCentered, sdl::kWindowPosCentered,
                                kDefaultWindowWidth, kDefaultWindowHeight,
                                sdl::kWindowHidden | sdl::kWindowResizable);
    if (window == nullptr) return Fail("no window can be opened");
    if (Sdl().GetWindowSurface(window) == nullptr) return Fail("the window cannot be drawn in");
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
    sdl::Surface* surface = Sdl().GetWindowSurface(window);
    if (surface == nullptr) return;
    if (surface->w != scaled_w || surface->h != scaled_h) {
      Rescale(surface->w, surface->h);
      redraw_all = true;
    }
    if (surface->format->bytes_per_pixel != 4) {
      // Any other pixel format: SDL converts and scales the whole frame.
      FillBars(*surface);
      if (box.w > 0) DrawConverted(vga, *surface);
      Sdl().UpdateWindowSurface(window);
      return;
    }
    if (redraw_all) FillBars(*surface);
    if (box.w > 0) DrawScaled(vga, *surface);
    if (redraw_all) {
      Sdl().UpdateWindowSurface(window);
    } else if (!updated.empty()) {
      Sdl().UpdateWindowSurfaceRects(window, updated.data(), static_cast<int>(updated.size()));
    }
    redraw_all = false;
  }

  // The black bars around the picture.
  void FillBars(sdl::Surface& surface) {
    const sdl::Rect bars[] = {{0, 0, surface.w, box.y},
                              {0, box.y + box.h, surface.w, surface.h - box.y - box.h},
                              {0, box.y, box.x, box.h},
                              {box.x + box.w, box.y, surface.w - box.x - box.w, box.h}};
    for (const sdl::Rect& bar : bars) {
      if (bar.w > 0 && bar.h > 0) Sdl().FillRect(&surface, &bar, Sdl().MapRGB(surface.format, 0, 0, 0));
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
  void DrawScaled(const Vga& vga, sdl::Surface& surface) {
    const std::uint32_t format = surface.format->format;
    colours.resize(256);
    if (format == sdl::kPixelFormatArgb8888 || format == sdl::kPixelFormatRgb888) {
      ArgbPalette argb = ExpandPaletteToArgb(vga.palette());
      std::copy(argb.begin(), argb.end(), colours.begin());
    } else {
      const Palette8 expanded = ExpandPalette(vga.palette());
      for (std::size_t i = 0; i < expanded.size(); ++i) {
        colours[i] = Sdl().MapRGB(surface.format, expanded[i].r, expanded[i].g, expanded[i].b);
      }
    }
    FindChangedRows(vga);
    updated.clear();
    const bool must_lock = (surface.flags & sdl::kRleAccel) != 0;
    if (must_lock) Sdl().LockSurface(&surface);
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
        updated.push_back(sdl::Rect{box.x, box.y + y, box.w, 1});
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
    if (must_lock) Sdl().UnlockSurface(&surface);
  }

  // Any other pixel format: the frame in ARGB, converted and scaled by SDL.
  void DrawConverted(const Vga& vga, sdl::Surface& surface) {
    std::vector<std::uint32_t> argb(kFrameBytes);
    ExpandFrameToArgb(vga, argb.data());
    sdl::Surface* frame = Sdl().CreateRGBSurfaceWithFormatFrom(argb.data(), kScreenWidth, kScreenHeight, 32,
                                                               kScreenWidth * 4, sdl::kPixelFormatArgb8888);
    if (frame == nullptr) return;
    sdl::Rect target{box.x, box.y, box.w, box.h};
    Sdl().BlitScaled(frame, nullptr, &surface, &target);
    Sdl().FreeSurface(frame);
  }

  void PollEvents() {
    sdl::Event event;
    while (Sdl().PollEvent(&event) != 0) {
      switch (event.type) {
        case sdl::kQuit: key_waiting = true; break;
        case sdl::kWindowEventType:
          if (event.window.event == sdl::kWindowClose) key_waiting = true;
          // The window system may have lost what the window showed.
          if (event.window.event == sdl::kWindowExposed || event.window.event == sdl::kWindowShown ||
              event.window.event == sdl::kWindowRestored) {
            redraw_all = true;
          }
          break;
        case sdl::kKeyDown:
          if (std::ranges::find(sdl::kModifierKeys, event.key.sym) == std::end(sdl::kModifierKeys)) {
            key_waiting = true;
          }
          break;
        default: break;
      }
    }
  }
};

WindowDisplay::WindowDisplay(std::string library_soname)
    : host_(std::make_unique<Host>(std::move(library_soname))) {}
WindowDisplay::~WindowDisplay() = default;

std::string WindowDisplay::unavailable_reason() const { return host_->unavailable_reason; }

bool WindowDisplay::library_missing() const { return host_->library_missing; }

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
    host_->Sdl().ShowWindow(host_->window);
    host_->Sdl().RaiseWindow(host_->window);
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
