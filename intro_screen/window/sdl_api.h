// The part of SDL2's C interface that the window uses, declared here so
// that the intro neither links SDL2 nor needs its headers to build: the
// window loads the library when it opens (window/sdl_library.h).
//
// SDL keeps this interface binary-compatible across every 2.x release:
// the functions' signatures, the constants, and the leading members of the
// structures the window reads (a surface's size, pitch, pixels and format,
// an event's type, window event and key).  Structures SDL allocates are
// declared only up to the last member read here; the event, which the
// window allocates, at SDL's full size.  tests/window_sdl_test.cpp holds
// every declaration against SDL's own headers where they are installed.
#pragma once

#include <cstdint>

namespace intro::sdl {

// SDL_Window: only ever handled by pointer.
struct Window;

struct Rect {
  int x, y, w, h;
};

struct PixelFormat {
  std::uint32_t format;
  void* palette;
  std::uint8_t bits_per_pixel;
  std::uint8_t bytes_per_pixel;
};

struct Surface {
  std::uint32_t flags;
  PixelFormat* format;
  int w, h;
  int pitch;
  void* pixels;
};

struct WindowEvent {
  std::uint32_t type, timestamp, window_id;
  std::uint8_t event;
};

struct KeyboardEvent {
  std::uint32_t type, timestamp, window_id;
  std::uint8_t state, repeat, padding2, padding3;
  std::int32_t scancode;
  std::int32_t sym;
};

union Event {
  std::uint32_t type;
  WindowEvent window;
  KeyboardEvent key;
  std::uint8_t padding[56];
  void* alignment;  // SDL's union holds pointers too
};

enum class Bool : int { kFalse = 0, kTrue = 1 };

inline constexpr std::uint32_t kInitVideo = 0x20;
inline constexpr int kWindowPosCentered = 0x2FFF0000;
inline constexpr std::uint32_t kWindowHidden = 0x8;
inline constexpr std::uint32_t kWindowResizable = 0x20;
// A surface that must be locked before its pixels are touched (SDL_MUSTLOCK).
inline constexpr std::uint32_t kRleAccel = 0x2;

// Event types, and the window events the window acts on.
inline constexpr std::uint32_t kQuit = 0x100;
inline constexpr std::uint32_t kWindowEventType = 0x200;
inline constexpr std::uint32_t kKeyDown = 0x300;
inline constexpr std::uint8_t kWindowShown = 1;
inline constexpr std::uint8_t kWindowExposed = 3;
inline constexpr std::uint8_t kWindowRestored = 9;
inline constexpr std::uint8_t kWindowClose = 14;

// Pixel formats: SDL_DEFINE_PIXELFORMAT of a packed 32-bit format.
constexpr std::uint32_t Packed32Format(std::uint32_t order, std::uint32_t bits) {
  constexpr std::uint32_t kPacked32 = 6, kLayout8888 = 6;
  return (1u << 28) | (kPacked32 << 24) | (order << 20) | (kLayout8888 << 16) | (bits << 8) | 4u;
}
inline constexpr std::uint32_t kPixelFormatRgb888 = Packed32Format(1, 24);    // XRGB
inline constexpr std::uint32_t kPixelFormatArgb8888 = Packed32Format(3, 32);  // ARGB

// Key codes of keys without a scan code of their own: the scan code with
// bit 30 set.
constexpr std::int32_t KeyOfScancode(std::int32_t scancode) { return scancode | (1 << 30); }
// The modifier and lock keys, which put nothing in a PC's keyboard buffer.
inline constexpr std::int32_t kModifierKeys[] = {
    KeyOfScancode(224), KeyOfScancode(225), KeyOfScancode(226),
    KeyOfScancode(227),  // left Ctrl Shift Alt GUI
    KeyOfScancode(228), KeyOfScancode(229), KeyOfScancode(230),
    KeyOfScancode(231),                                         // right Ctrl Shift Alt GUI
    KeyOfScancode(257),                                         // AltGr (mode)
    KeyOfScancode(57),  KeyOfScancode(83),  KeyOfScancode(71),  // Caps, Num, Scroll Lock
};

inline constexpr char kHintAllowScreensaver[] = "SDL_VIDEO_ALLOW_SCREENSAVER";
inline constexpr char kHintFramebufferAcceleration[] = "SDL_FRAMEBUFFER_ACCELERATION";

// The functions, each under its SDL name less the prefix "SDL_"; filled in
// by window/sdl_library.h.  BlitScaled is SDL_UpperBlitScaled, which SDL's
// header macro SDL_BlitScaled names.
struct Api {
  int (*InitSubSystem)(std::uint32_t flags);
  void (*QuitSubSystem)(std::uint32_t flags);
  void (*Quit)();
  const char* (*GetError)();
  Bool (*SetHint)(const char* name, const char* value);
  const char* (*GetCurrentVideoDriver)();
  Window* (*CreateWindow)(const char* title, int x, int y, int w, int h, std::uint32_t flags);
  void (*DestroyWindow)(Window* window);
  void (*ShowWindow)(Window* window);
  void (*RaiseWindow)(Window* window);
  Surface* (*GetWindowSurface)(Window* window);
  int (*UpdateWindowSurface)(Window* window);
  int (*UpdateWindowSurfaceRects)(Window* window, const Rect* rects, int count);
  int (*FillRect)(Surface* surface, const Rect* rect, std::uint32_t colour);
  std::uint32_t (*MapRGB)(const PixelFormat* format, std::uint8_t r, std::uint8_t g, std::uint8_t b);
  int (*LockSurface)(Surface* surface);
  void (*UnlockSurface)(Surface* surface);
  Surface* (*CreateRGBSurfaceWithFormatFrom)(void* pixels, int w, int h, int depth, int pitch,
                                             std::uint32_t format);
  int (*BlitScaled)(Surface* source, const Rect* source_rect, Surface* target, Rect* target_rect);
  void (*FreeSurface)(Surface* surface);
  int (*PollEvent)(Event* event);
};

}  // namespace intro::sdl
