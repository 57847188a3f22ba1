// Stand-ins come from glibc's iconv with //TRANSLIT, converting one
// character at a time from UTF-8 to IBM437: its tables know far more
// characters than a table of our own would, and they hold in the plain
// "C" locale too.  iconv writes "?" where it knows no stand-in.
#include "base/typed_text.h"

#include <iconv.h>

#include <cstdio>

#include "base/cp437.h"
#include "platform/utf8.h"

namespace tidings {
namespace {

// The stand-in iconv gives for one UTF-8 character; empty when it fails.
std::string Transliterate(const std::string& utf8) {
  iconv_t cd = iconv_open("IBM437//TRANSLIT", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  char in_buffer[8] = {};
  utf8.copy(in_buffer, sizeof in_buffer - 1);
  char out_buffer[32];
  char* in = in_buffer;
  char* out = out_buffer;
  std::size_t in_left = utf8.size(), out_left = sizeof out_buffer;
  const std::size_t result = iconv(cd, &in, &in_left, &out, &out_left);
  iconv_close(cd);
  if (result == static_cast<std::size_t>(-1) || in_left != 0) return {};
  return std::string(out_buffer, static_cast<std::size_t>(out - out_buffer));
}

std::string CodePointName(char32_t code_point) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code_point));
  return text;
}

}  // namespace

Cp437Form ToCp437(char32_t code_point) {
  if (const auto byte = TypedCharacterByte(code_point))
    return {Cp437Form::Kind::kSame, std::string(1, static_cast<char>(*byte))};
  // The glyph of a byte the line editor acts on (Enter, Backspace, Ctrl-G,
  // Ctrl-C): typed as that byte it would end or edit the line.
  if (UnicodeToCp437(code_point)) return {Cp437Form::Kind::kNone, "?"};
  std::string utf8;
  AppendUtf8(utf8, code_point);
  const std::string stand_in = Transliterate(utf8);
  if (stand_in.empty() || stand_in == "?") return {Cp437Form::Kind::kNone, "?"};
  return {Cp437Form::Kind::kStandIn, stand_in};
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
    std::string shown;
    AppendUtf8(shown, code_point);
    const std::string what = "\"" + shown + "\" (" + CodePointName(code_point) + ") is not in code page 437";
    line.warnings.push_back(form.kind == Cp437Form::Kind::kStandIn
                                ? what + "; written as \"" + Cp437ToUtf8(form.bytes) + "\""
                                : what + " and has no stand-in; written as \"?\"");
  }
  return line;
}

std::string LineLengthWarning(std::size_t length, std::size_t width) {
  if (length <= width) return {};
  return std::to_string(length) + " characters, but the field holds " + std::to_string(width) +
         "; the news line keeps the first " + std::to_string(width - 1) + " and the last one";
}

}  // namespace tidings
