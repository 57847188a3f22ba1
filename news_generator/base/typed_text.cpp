// Typed text made into code page 437.
#include "base/typed_text.h"

#include "base/cp437.h"
#include "platform/utf8.h"

namespace tidings {

Cp437Form ToCp437(char32_t code_point) {
  if (const auto byte = TypedCharacterByte(code_point))
    return {Cp437Form::Kind::kSame, std::string(1, static_cast<char>(*byte))};
  // The glyph of a byte the line editor acts on (Enter, Backspace, Ctrl-G,
  // Ctrl-C): typed as that byte it would end or edit the line.
  if (UnicodeToCp437(code_point)) return {Cp437Form::Kind::kNone, "?"};
  return platform::StandInForm(code_point);
}

DecodedLine DecodeInputLine(std::string_view bytes) {
  std::vector<char32_t> code_points;
  for (std::string_view rest = bytes; !rest.empty();) {
    const auto character = platform::DecodeUtf8(rest);
    if (!character) {
      // Not UTF-8: every byte is a code page 437 byte.
      return {std::string(bytes), {}};
    }
    code_points.push_back(character->code_point);
    rest.remove_prefix(character->length);
  }
  DecodedLine line;
  for (char32_t code_point : code_points) {
    const Cp437Form form = ToCp437(code_point);
    line.cp437 += form.bytes;
    if (form.kind == Cp437Form::Kind::kSame) continue;
    line.warnings.push_back(platform::ReplacementWarning(code_point, form));
  }
  return line;
}

std::string LineLengthWarning(std::size_t length, std::size_t width) {
  if (length <= width) return {};
  return std::to_string(length) + " characters, but the field holds " + std::to_string(width) +
         "; the news line keeps the first " + std::to_string(width - 1) + " and the last one";
}

}  // namespace tidings
