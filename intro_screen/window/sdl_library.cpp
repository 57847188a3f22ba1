// Loading SDL2 with dlopen(3) and finding its functions with dlsym(3).
//
// The library is opened by its soname, as the dynamic linker would have
// found it had the intro linked it: the system's library directories,
// LD_LIBRARY_PATH and the loader's cache.  RTLD_LOCAL keeps its symbols
// out of the intro's own namespace; RTLD_NOW finds a missing symbol at the
// load, not in the middle of a frame.
#include "window/sdl_library.h"

#include <dlfcn.h>

namespace intro {
namespace {

// The package to install, as the build names it (window/CMakeLists.txt).
constexpr char kSdlPackage[] = INTRO_SDL_PACKAGE;

// What dlerror() says, or `fallback` when it says nothing.
std::string LoaderError(const char* fallback) {
  const char* said = dlerror();
  return said != nullptr ? said : fallback;
}

// Finds `name` in the library; false when it is missing.  POSIX makes the
// object pointer dlsym returns convertible to the function's pointer.
template <typename Function>
bool Find(void* handle, const char* name, Function*& slot) {
  slot = reinterpret_cast<Function*>(dlsym(handle, name));
  return slot != nullptr;
}

}  // namespace

void SdlLibrary::Unload::operator()(void* handle) const { dlclose(handle); }

std::optional<SdlLibrary> SdlLibrary::Load(const std::string& soname, std::string& error) {
  std::unique_ptr<void, Unload> handle(dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!handle) {
    error = "SDL2 is not installed (" + LoaderError(soname.c_str()) + "); install " + kSdlPackage +
            " for the window";
    return std::nullopt;
  }
  sdl::Api api{};
  void* h = handle.get();
  // Each function under its SDL name; the first one missing ends the search.
  const char* missing = nullptr;
  auto find = [&](const char* name, auto& slot) {
    if (missing == nullptr && !Find(h, name, slot)) missing = name;
  };
  find("SDL_InitSubSystem", api.InitSubSystem);
  find("SDL_QuitSubSystem", api.QuitSubSystem);
  find("SDL_Quit", api.Quit);
  find("SDL_GetError", api.GetError);
  find("SDL_SetHint", api.SetHint);
  find("SDL_GetCurrentVideoDriver", api.GetCurrentVideoDriver);
  find("SDL_CreateWindow", api.CreateWindow);
  find("SDL_DestroyWindow", api.DestroyWindow);
  find("SDL_ShowWindow", api.ShowWindow);
  find("SDL_RaiseWindow", api.RaiseWindow);
  find("SDL_GetWindowSurface", api.GetWindowSurface);
  find("SDL_UpdateWindowSurface", api.UpdateWindowSurface);
  find("SDL_UpdateWindowSurfaceRects", api.UpdateWindowSurfaceRects);
  find("SDL_FillRect", api.FillRect);
  find("SDL_MapRGB", api.MapRGB);
  find("SDL_LockSurface", api.LockSurface);
  find("SDL_UnlockSurface", api.UnlockSurface);
  find("SDL_CreateRGBSurfaceWithFormatFrom", api.CreateRGBSurfaceWithFormatFrom);
  find("SDL_UpperBlitScaled", api.BlitScaled);
  find("SDL_FreeSurface", api.FreeSurface);
  find("SDL_PollEvent", api.PollEvent);
  if (missing != nullptr) {
    error = "the installed SDL2 (" + soname + ") lacks " + missing + "; install a newer " + kSdlPackage +
            " for the window";
    return std::nullopt;
  }
  return SdlLibrary(std::move(handle), api);
}

}  // namespace intro
