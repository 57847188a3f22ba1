// SDL2, loaded when the window opens rather than linked: a run that shows
// no window (the terminal picture, image files, the web page) maps none of
// SDL's libraries, and the intro runs where SDL2 is not installed.
//
//     std::string error;
//     std::optional<SdlLibrary> sdl = SdlLibrary::Load(kSdlSoname, error);
//     if (!sdl) ... error says why and what to install
//     sdl->api().CreateWindow(...)
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "window/sdl_api.h"

namespace intro {

// The soname that every SDL 2 release keeps.
inline constexpr char kSdlSoname[] = "libSDL2-2.0.so.0";

// The loaded library and its functions; unloaded when the last move of it
// goes.  Moves, never copies.
class SdlLibrary {
 public:
  // Loads the library of `soname` and finds every function of sdl::Api in
  // it.  Nothing when it is not installed or lacks one of them; `error`
  // then says so and what to install.
  static std::optional<SdlLibrary> Load(const std::string& soname, std::string& error);

  const sdl::Api& api() const { return api_; }

 private:
  struct Unload {
    void operator()(void* handle) const;
  };
  SdlLibrary(std::unique_ptr<void, Unload> handle, const sdl::Api& api)
      : handle_(std::move(handle)), api_(api) {}

  std::unique_ptr<void, Unload> handle_;
  sdl::Api api_;
};

}  // namespace intro
