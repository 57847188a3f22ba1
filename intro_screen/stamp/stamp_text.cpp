// A text file made into the advertisement text.
#include "stamp/stamp_text.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace intro {
namespace {

bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F; }

// Whether `text` is to be read as UTF-8: well-formed as a whole, and not
// plain ASCII (which reads the same either way).
bool ReadsAsUtf8(std::string_view text) {
  // Stays false for empty or pure ASCII text, so such text takes the byte-by-byte path in
  // TextForStamping.
  bool beyond_ascii = false;
  while (!text.empty()) {
    const std::optional<platform::Utf8Character> character = platform::DecodeUtf8(text);
    if (!character) return false;
    beyond_ascii |= character->code_point >= 0x80;
    text.remove_prefix(character->length);
  }
  return beyond_ascii;
}

std::string ControlWarning(std::uint8_t byte) {
  char code[8];
  std::snprintf(code, sizeof code, "0x%02X", byte);
  const std::string glyph = platform::Cp437ToUtf8(std::string(1, static_cast<char>(byte)));
  return std::string("control byte ") + code + " is drawn as its glyph \"" + glyph + "\"";
}

}  // namespace

StampText TextForStamping(std::span<const std::uint8_t> file, const StampTextOptions& options) {
  std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  StampText result;
  // The final line end, on the line it ends.
  std::size_t dropped_on = 0;
  if (!options.keep_line_end && text.ends_with('\n')) {
    text.remove_suffix(text.ends_with("\r\n") ? 2 : 1);
    dropped_on = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
  const bool utf8 = !options.cp437 && ReadsAsUtf8(text);
  std::size_t line = 1;
  while (!text.empty()) {
    char32_t code_point = static_cast<std::uint8_t>(text.front());
    std::size_t length = 1;
    if (utf8) {
      // The dereference relies on ReadsAsUtf8 having decoded this same text from the same start in
      // the same steps; changing `text` between the two would break that.
      const platform::Utf8Character character = *platform::DecodeUtf8(text);
      code_point = character.code_point;
      length = character.length;
    }
    text.remove_prefix(length);
    // Without UTF-8 the code point is the byte itself, so the cast loses nothing and bytes from
    // 0x80 up pass through without a remark.
    if (!utf8 || code_point < 0x80) {
      const auto byte = static_cast<std::uint8_t>(code_point);
      result.bytes.push_back(byte);
      if (IsControl(code_point)) result.remarks.push_back({line, ControlWarning(byte)});
    } else {
      const platform::Cp437Form form = platform::ToCp437(code_point);
      result.bytes.insert(result.bytes.end(), form.bytes.begin(), form.bytes.end());
      if (form.kind != platform::Cp437Form::Kind::kSame) {
        result.remarks.push_back({line, platform::ReplacementWarning(code_point, form)});
      }
    }
    // Counted after the remarks, so a LF inside the text is reported on the line it ends.
    if (code_point == '\n') ++line;
  }
  // Added last because it concerns the last line, which keeps the remarks in text order.
  if (dropped_on != 0) {
    result.remarks.push_back({dropped_on, "the final line end is left out (--keep-line-end keeps it)"});
  }
  return result;
}

}  // namespace intro
