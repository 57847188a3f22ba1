// SDL2 as the window loads it: the declarations of window/sdl_api.h held
// against SDL's own headers (where libsdl2-dev is installed), every function
// found in the installed library, what a missing library makes the window
// say, and a run without a window system that never maps the library.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include "window/sdl_api.h"
#include "window/sdl_library.h"
#include "window/window_display.h"

#ifdef INTRO_CHECK_SDL_HEADERS
#include <SDL.h>
#endif

namespace intro {
namespace {

#ifdef INTRO_CHECK_SDL_HEADERS
// Each type of ours and SDL's for it.
template <typename Ours, typename Theirs>
struct TypePair;
using TypePairs = std::tuple<TypePair<sdl::Window, SDL_Window>, TypePair<sdl::Surface, SDL_Surface>,
                             TypePair<sdl::PixelFormat, SDL_PixelFormat>, TypePair<sdl::Rect, SDL_Rect>,
                             TypePair<sdl::Event, SDL_Event>, TypePair<sdl::Bool, SDL_bool>>;

// A type of ours in SDL's types (itself where SDL has no other), through
// pointers, const and function signatures, to compare whole signatures.
template <typename T, typename Pairs = TypePairs>
struct InSdl;
// The end of the walk: no pair in the list matched, so the type stands for itself, as int does.
// The walk below names this case even when an earlier pair matches, so it must exist for every
// type.
template <typename T>
struct InSdl<T, std::tuple<>> {
  using type = T;
};
// Compares T with the first pair and passes the shorter list on. The shorter list is no longer
// TypePairs, so the pointer, const and function cases below cannot match during the walk; they
// apply only to a lookup that starts with the full list.
template <typename T, typename Ours, typename Theirs, typename... Rest>
struct InSdl<T, std::tuple<TypePair<Ours, Theirs>, Rest...>> {
  using type =
      std::conditional_t<std::is_same_v<T, Ours>, Theirs, typename InSdl<T, std::tuple<Rest...>>::type>;
};
// Takes one pointer off and looks up what is behind it from the full list again. For const
// sdl::Rect* the pointer goes first, then the const, then the walk finds SDL_Rect, which gives
// const SDL_Rect*.
template <typename T>
struct InSdl<T*, TypePairs> {
  using type = typename InSdl<T>::type*;
};
template <typename T>
struct InSdl<const T, TypePairs> {
  using type = const typename InSdl<T>::type;
};
// A function pointer also fits the T* case, but this one is more specialised and wins. Without it
// the walk would see the function type as a whole, find no pair for it and leave our types inside
// the signature untranslated.
template <typename R, typename... A>
struct InSdl<R (*)(A...), TypePairs> {
  using type = typename InSdl<R>::type (*)(typename InSdl<A>::type...);
};
// Only our side is translated; SDL's type is taken as declared. A differing result, parameter,
// const or parameter count makes the two types differ and stops the build at the assert for that
// function.
template <typename Ours, typename Theirs>
constexpr bool kSameSignature = std::is_same_v<typename InSdl<Ours>::type, Theirs>;

// Each function as SDL declares it.
static_assert(kSameSignature<decltype(sdl::Api::InitSubSystem), decltype(&SDL_InitSubSystem)>);
static_assert(kSameSignature<decltype(sdl::Api::QuitSubSystem), decltype(&SDL_QuitSubSystem)>);
static_assert(kSameSignature<decltype(sdl::Api::Quit), decltype(&SDL_Quit)>);
static_assert(kSameSignature<decltype(sdl::Api::GetError), decltype(&SDL_GetError)>);
static_assert(kSameSignature<decltype(sdl::Api::SetHint), decltype(&SDL_SetHint)>);
static_assert(
    kSameSignature<decltype(sdl::Api::GetCurrentVideoDriver), decltype(&SDL_GetCurrentVideoDriver)>);
static_assert(kSameSignature<decltype(sdl::Api::CreateWindow), decltype(&SDL_CreateWindow)>);
static_assert(kSameSignature<decltype(sdl::Api::DestroyWindow), decltype(&SDL_DestroyWindow)>);
static_assert(kSameSignature<decltype(sdl::Api::ShowWindow), decltype(&SDL_ShowWindow)>);
static_assert(kSameSignature<decltype(sdl::Api::RaiseWindow), decltype(&SDL_RaiseWindow)>);
static_assert(kSameSignature<decltype(sdl::Api::GetWindowSurface), decltype(&SDL_GetWindowSurface)>);
static_assert(kSameSignature<decltype(sdl::Api::UpdateWindowSurface), decltype(&SDL_UpdateWindowSurface)>);
static_assert(
    kSameSignature<decltype(sdl::Api::UpdateWindowSurfaceRects), decltype(&SDL_UpdateWindowSurfaceRects)>);
static_assert(kSameSignature<decltype(sdl::Api::FillRect), decltype(&SDL_FillRect)>);
static_assert(kSameSignature<decltype(sdl::Api::MapRGB), decltype(&SDL_MapRGB)>);
static_assert(kSameSignature<decltype(sdl::Api::LockSurface), decltype(&SDL_LockSurface)>);
static_assert(kSameSignature<decltype(sdl::Api::UnlockSurface), decltype(&SDL_UnlockSurface)>);
static_assert(kSameSignature<decltype(sdl::Api::CreateRGBSurfaceWithFormatFrom),
                             decltype(&SDL_CreateRGBSurfaceWithFormatFrom)>);
static_assert(kSameSignature<decltype(sdl::Api::FreeSurface), decltype(&SDL_FreeSurface)>);
static_assert(kSameSignature<decltype(sdl::Api::PollEvent), decltype(&SDL_PollEvent)>);
// SDL_BlitScaled is a macro in SDL's headers; the function behind it, whose address can be taken,
// is SDL_UpperBlitScaled.
static_assert(kSameSignature<decltype(sdl::Api::BlitScaled), decltype(&SDL_UpperBlitScaled)>);

// The members read, where SDL has them.
static_assert(sizeof(sdl::Rect) == sizeof(SDL_Rect) && offsetof(sdl::Rect, h) == offsetof(SDL_Rect, h));
// For PixelFormat and Surface the offsets are compared but not the sizes: SDL allocates these
// objects and they are reached by pointer, so ours may leave out members that are not read.
static_assert(offsetof(sdl::PixelFormat, format) == offsetof(SDL_PixelFormat, format));
static_assert(offsetof(sdl::PixelFormat, bytes_per_pixel) == offsetof(SDL_PixelFormat, BytesPerPixel));
static_assert(offsetof(sdl::Surface, flags) == offsetof(SDL_Surface, flags));
static_assert(offsetof(sdl::Surface, format) == offsetof(SDL_Surface, format));
static_assert(offsetof(sdl::Surface, w) == offsetof(SDL_Surface, w));
static_assert(offsetof(sdl::Surface, h) == offsetof(SDL_Surface, h));
static_assert(offsetof(sdl::Surface, pitch) == offsetof(SDL_Surface, pitch));
static_assert(offsetof(sdl::Surface, pixels) == offsetof(SDL_Surface, pixels));
// The caller provides the storage for an event and SDL_PollEvent writes a whole SDL_Event into it,
// so a smaller type of ours would be overrun.
static_assert(sizeof(sdl::Event) == sizeof(SDL_Event) && alignof(sdl::Event) == alignof(SDL_Event));
static_assert(offsetof(sdl::Event, window.event) == offsetof(SDL_Event, window.event));
// Ours has the key code directly in key, where SDL nests it in keysym; the offset has to be the
// same all the same.
static_assert(offsetof(sdl::Event, key.sym) == offsetof(SDL_Event, key.keysym.sym));

// The constants.
static_assert(sdl::kInitVideo == SDL_INIT_VIDEO);
static_assert(sdl::kWindowPosCentered == SDL_WINDOWPOS_CENTERED);
static_assert(sdl::kWindowHidden == SDL_WINDOW_HIDDEN && sdl::kWindowResizable == SDL_WINDOW_RESIZABLE);
static_assert(sdl::kRleAccel == SDL_RLEACCEL);
static_assert(sdl::kQuit == SDL_QUIT && sdl::kWindowEventType == SDL_WINDOWEVENT &&
              sdl::kKeyDown == SDL_KEYDOWN);
static_assert(sdl::kWindowShown == SDL_WINDOWEVENT_SHOWN && sdl::kWindowExposed == SDL_WINDOWEVENT_EXPOSED);
static_assert(sdl::kWindowRestored == SDL_WINDOWEVENT_RESTORED && sdl::kWindowClose == SDL_WINDOWEVENT_CLOSE);
static_assert(sdl::kPixelFormatRgb888 == SDL_PIXELFORMAT_RGB888);
static_assert(sdl::kPixelFormatArgb8888 == SDL_PIXELFORMAT_ARGB8888);
// In the same order as sdl::kModifierKeys, since the two are compared index by index.
constexpr SDL_Keycode kSdlModifiers[] = {SDLK_LCTRL, SDLK_LSHIFT,   SDLK_LALT,         SDLK_LGUI,
                                         SDLK_RCTRL, SDLK_RSHIFT,   SDLK_RALT,         SDLK_RGUI,
                                         SDLK_MODE,  SDLK_CAPSLOCK, SDLK_NUMLOCKCLEAR, SDLK_SCROLLLOCK};
// SameKeys takes its bound from this list alone, so the lengths must agree first: extra keys at
// the end of ours would otherwise go unnoticed.
static_assert(std::size(kSdlModifiers) == std::size(sdl::kModifierKeys));
constexpr bool SameKeys() {
  for (std::size_t i = 0; i < std::size(kSdlModifiers); ++i)
    if (kSdlModifiers[i] != sdl::kModifierKeys[i]) return false;
  return true;
}
static_assert(SameKeys());
// Compares the characters, as == would compare addresses. The loop runs while either text has
// characters left: for "ab" and "abc" the third step compares the terminator with 'c' and returns
// false, so neither pointer runs past its end.
constexpr bool SameText(const char* a, const char* b) {
  for (; *a != '\0' || *b != '\0'; ++a, ++b)
    if (*a != *b) return false;
  return true;
}
static_assert(SameText(sdl::kHintAllowScreensaver, SDL_HINT_VIDEO_ALLOW_SCREENSAVER));
static_assert(SameText(sdl::kHintFramebufferAcceleration, SDL_HINT_FRAMEBUFFER_ACCELERATION));
#endif

TEST(SdlDeclarationsTest, MatchSdlsOwnHeaders) {
#ifndef INTRO_CHECK_SDL_HEADERS
  GTEST_SKIP() << "SDL2's headers are not installed (libsdl2-dev): the declarations were not compared";
#endif
  // The comparison is the static_asserts above: compiled, it passed.
}

TEST(SdlLibraryTest, FindsEveryFunctionInTheInstalledLibrary) {
  std::string error;
  const std::optional<SdlLibrary> sdl = SdlLibrary::Load(kSdlSoname, error);
  // Only an absent library skips the test. One that is found but lacks a function gives another
  // message, and the check below fails with it.
  if (!sdl && error.starts_with("SDL2 is not installed")) GTEST_SKIP() << error;
  EXPECT_TRUE(sdl) << error;
}

// Two ways to fail: a name that the loader cannot find, and a library that does load but has no
// SDL functions, for which the C library serves. Both messages must name the package to install.
TEST(SdlLibraryTest, SaysWhatToInstallWhenTheLibraryCannotBeUsed) {
  struct Case {
    const char* soname;
    const char* said;
  };
  const Case cases[] = {
      {"libSDL2-missing.so.0", "SDL2 is not installed (libSDL2-missing.so.0: cannot open shared object file"},
      {"libc.so.6", "the installed SDL2 (libc.so.6) lacks SDL_InitSubSystem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.soname);
    std::string error;
    EXPECT_FALSE(SdlLibrary::Load(c.soname, error));
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
    EXPECT_NE(error.find("libsdl2-2.0-0 for the window"), std::string::npos) << error;
  }
}

// The window's environment for one test: the window system named or not.
class WindowEnvironment {
 public:
  // Clears all three variables first, so that the desktop the tests run on has no say; a null
  // display leaves them all unset.
  explicit WindowEnvironment(const char* display) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) unsetenv(name);
    if (display != nullptr) setenv("DISPLAY", display, 1);
  }
  ~WindowEnvironment() { unsetenv("DISPLAY"); }
  // A copy would unset DISPLAY at its own end, while the original is still in use.
  WindowEnvironment(const WindowEnvironment&) = delete;
  WindowEnvironment& operator=(const WindowEnvironment&) = delete;
};

TEST(WindowDisplayTest, WithAWindowSystemButNoSdl2SaysWhatToInstall) {
  // The display only has to be named: with no library to load, nothing can connect to it.
  WindowEnvironment environment(":98");
  WindowDisplay window("libSDL2-missing.so.0");
  EXPECT_FALSE(window.CanShowPicture());
  EXPECT_TRUE(window.library_missing());
  EXPECT_NE(window.unavailable_reason().find("install libsdl2-2.0-0 for the window"), std::string::npos)
      << window.unavailable_reason();
}

TEST(WindowDisplayTest, WithoutAWindowSystemNeverLoadsSdl2) {
  WindowEnvironment environment(nullptr);
  WindowDisplay window;
  EXPECT_FALSE(window.CanShowPicture());
  // Having no window system is told apart from having no library, so the user is not asked to
  // install something that would not help.
  EXPECT_FALSE(window.library_missing());
  EXPECT_EQ(window.unavailable_reason(), "no window system (neither DISPLAY nor WAYLAND_DISPLAY is set)");
  // RTLD_NOLOAD gives a handle only if the library is already in the process and never loads it,
  // so asking does not change the answer. It covers the whole process: a copy still mapped by an
  // earlier test would fail this too.
  EXPECT_EQ(dlopen(kSdlSoname, RTLD_LAZY | RTLD_NOLOAD), nullptr) << "SDL2 was mapped";
}

}  // namespace
}  // namespace intro
