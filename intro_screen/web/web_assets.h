// The parts of the intro's web page that are built into the intro program:
// the intro's model as a WebAssembly module, the page template and the
// page's script.  The module is empty when the program was built without
// emscripten.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace intro {

struct WebAssets {
  std::span<const std::uint8_t> module;
  std::string_view page;    // the template; see BuildWebPage
  std::string_view loader;  // the script
};

// The parts this program was built with (a generated source).
WebAssets BuiltInWebAssets();

}  // namespace intro
