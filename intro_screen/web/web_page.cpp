// The intro's web page: the template filled in, and the --web run.
#include "web/web_page.h"

#include <zlib.h>

#include <memory>
#include <utility>
#include <vector>

#include "model/scroller.h"
#include "platform/replace_file.h"

namespace intro {
namespace {

// zlib format (RFC 1950), which the page's DecompressionStream("deflate")
// unpacks.
std::vector<std::uint8_t> Compress(std::span<const std::uint8_t> bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<std::uint8_t> packed(size);
  if (compress2(packed.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION) !=
      Z_OK) {
    return {};
  }
  packed.resize(size);
  return packed;
}

// The text as the canvas's label (the title when there is none): printable ASCII as it is, anything else a
// space, runs of spaces as one, escaped for an HTML attribute.
std::string Label(std::span<const std::uint8_t> text) {
  std::string label;
  for (const std::uint8_t byte : text) {
    const char c = byte >= 0x21 && byte <= 0x7E ? static_cast<char>(byte) : ' ';
    if (c == ' ' && (label.empty() || label.back() == ' ')) continue;
    switch (c) {
      case '&': label += "&amp;"; break;
      case '<': label += "&lt;"; break;
      case '>': label += "&gt;"; break;
      case '"': label += "&quot;"; break;
      default: label += c;
    }
  }
  if (!label.empty() && label.back() == ' ') label.pop_back();
  return label.empty() ? std::string(TitleText) : label;
}

void Replace(std::string& page, std::string_view placeholder, std::string_view value) {
  const std::size_t at = page.find(placeholder);
  if (at != std::string::npos) page.replace(at, placeholder.size(), value);
}

}  // namespace

std::string BuildWebPage(const WebAssets& assets, std::span<const std::uint8_t> text) {
  std::string page(assets.page);
  // The script first: the values filled in after it are data, and a
  // placeholder's name in them stays as it is.
  Replace(page, "@INTRO_LOADER@", assets.loader);
  Replace(page, "@INTRO_MAX_FRAME@", std::to_string(kMaxFrame));
  Replace(page, "@INTRO_MODULE@", Base64(Compress(assets.module)));
  Replace(page, "@INTRO_TEXT@", Base64(text));
  Replace(page, "@INTRO_LABEL@", Label(text));
  return page;
}

bool WriteWebPage(const std::string& dir, const std::string& page, std::string& error) {
  if (!platform::MakeDirectories(dir, error)) return false;
  // Written beside it and renamed, so that a failure leaves no half page;
  // what killed runs left there goes first.
  const std::string target = platform::JoinPath(dir, "index.html");
  platform::RemoveStaleReplacements(target);
  platform::FileReplacement out(target);
  if (!out.ok()) {
    error = out.problem();
    return false;
  }
  if (!out.Write(page) || !out.Commit()) {
    error = "cannot write " + out.problem();
    return false;
  }
  return true;
}

IntroOutcome RunWebExport(const std::string& dir, const IntegrityCheck& integrity_check,
                          const WebAssets& assets) {
  if (assets.module.empty()) {
    return {kExitImagesFailed,
            "this intro was built without emscripten, so it cannot write the web page; install "
            "the package emscripten (tools/install-dependencies web) and build the intro again"};
  }
  CheckedProgram program = integrity_check();
  if (!program.problem.empty()) return {kExitAltered, std::move(program.problem)};
  // The text as the intro loads it from the block that was checked; only
  // the first N bytes are ever shown.
  auto scroller = std::make_unique<Scroller>();
  LoadScrollText(*scroller, program.text_block);
  const auto* first = scroller->ScrollText.items.data();
  const std::vector<std::uint8_t> text(first, first + scroller->ScrollTextLen);
  std::string error;
  if (!WriteWebPage(dir, BuildWebPage(assets, text), error)) return {kExitImagesFailed, error};
  return {};
}

}  // namespace intro
