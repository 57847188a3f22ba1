// Outside bytes made safe to print on a terminal.
#include "platform/terminal_text.h"

#include <cstdint>

#include "platform/utf8.h"

namespace platform {
namespace {

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 15];
}

// A C0 control or DEL written out; false for any other byte.
bool AppendEscapedControl(std::string& out, std::uint8_t byte) {
  switch (byte) {
    case 0x1B: out += "\\e"; return true;
    case '\t': out += "\\t"; return true;
    case '\n': out += "\\n"; return true;
    case '\r': out += "\\r"; return true;
    default: break;
  }
  if (byte >= 0x20 && byte != 0x7F) return false;
  AppendHex(out, "\\x", byte, 2);
  return true;
}

}  // namespace

std::string EscapeControlBytes(std::string_view text, TextEncoding encoding) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte < 0x80) {
      if (!AppendEscapedControl(out, byte)) out += static_cast<char>(byte);
      ++i;
      continue;
    }
    if (encoding == TextEncoding::kSingleByte) {
      if (byte < 0xA0) {
        AppendHex(out, "\\x", byte, 2);
      } else {
        out += static_cast<char>(byte);
      }
      ++i;
      continue;
    }
    const std::optional<Utf8Character> character = DecodeUtf8(text.substr(i));
    if (!character) {
      AppendHex(out, "\\x", byte, 2);
      ++i;
    } else if (character->code_point < 0xA0) {
      AppendHex(out, "\\u", static_cast<unsigned>(character->code_point), 4);
      i += character->length;
    } else {
      out += text.substr(i, character->length);
      i += character->length;
    }
  }
  return out;
}

std::string EscapeControlBytes(std::string_view text) {
  return EscapeControlBytes(text, LocaleIsUtf8() ? TextEncoding::kUtf8 : TextEncoding::kSingleByte);
}

}  // namespace platform
