// `intro --web DIR`: the advertisement as a self-contained web page,
// DIR/index.html.  The page carries the intro's model as a WebAssembly
// module (zlib-compressed, then base64: browsers refuse to fetch() from a
// file:// page, so nothing is fetched), the script that plays it, and the
// advertisement text stamped into the running program.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "model/intro.h"
#include "model/text_codes.h"
#include "web/web_assets.h"

namespace intro {

// The page: the template's @INTRO_LOADER@, @INTRO_MODULE@, @INTRO_TEXT@
// and @INTRO_LABEL@ filled in with the script, the packed module, the text
// in base64, and the text's printable characters for the canvas's label;
// the script's @INTRO_MAX_FRAME@ with kMaxFrame.
std::string BuildWebPage(const WebAssets& assets, std::span<const std::uint8_t> text);

// Writes DIR/index.html (creating DIR), all or nothing; false with `error`
// set when it cannot.
bool WriteWebPage(const std::string& dir, const std::string& page, std::string& error);

// The whole --web run: the integrity check of the program file, as the
// intro runs it at start, and the page with the text of the block it
// checked and these assets.  Exit codes: kExitKeyPressed (0) the page is
// written, kExitAltered, kExitImagesFailed (3) no page (also when the
// assets have no module: the program was built without emscripten).
IntroOutcome RunWebExport(const std::string& dir, const IntegrityCheck& integrity_check,
                          const WebAssets& assets = BuiltInWebAssets());

}  // namespace intro
