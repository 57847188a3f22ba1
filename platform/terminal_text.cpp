// Outside bytes made safe to print on a terminal.
#include "platform/terminal_text.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include "platform/utf8.h"

namespace platform {
namespace {

// Takes the digits from the highest down: four digits mean shifts of 12, 8, 4 and 0, so 0x9B comes
// out as 009b. Bits above the asked width are dropped, so the caller picks a width that holds the
// value.
void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 15];
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

}  // namespace

TextEncoding LocaleTextEncoding() { return LocaleIsUtf8() ? TextEncoding::kUtf8 : TextEncoding::kSingleByte; }

TextPiece FrontPiece(std::string_view text, TextEncoding encoding) {
  const auto byte = static_cast<std::uint8_t>(text.front());
  // The text must not be empty, as front() is read first. ASCII is the same in both encodings and
  // skips the decoder; `decoded` stays false for it.
  if (byte < 0x80 || encoding == TextEncoding::kSingleByte) return {1, !IsControl(byte), byte, false};
  const std::optional<Utf8Character> character = DecodeUtf8(text);
  // Just one byte is given up when nothing decodes, so reading resumes at the next one: C3 61
  // becomes \xc3 and a plain "a".
  if (!character) return {1, false, byte, false};
  return {character->length, !IsControl(character->code_point), character->code_point, true};
}

std::string EscapeControlBytes(std::string_view text, TextEncoding encoding) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const TextPiece piece = FrontPiece(text, encoding);
    if (piece.shown) {
      out += text.substr(0, piece.length);
    } else if (piece.decoded && piece.code_point >= 0x80) {
      AppendHex(out, "\\u", static_cast<unsigned>(piece.code_point), 4);
    } else {
      // What is left is a single byte, a control or no character at all, and two digits hold it.
      switch (piece.code_point) {
        case 0x1B: out += "\\e"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: AppendHex(out, "\\x", static_cast<unsigned>(piece.code_point), 2); break;
      }
    }
    text.remove_prefix(piece.length);
  }
  return out;
}

std::string EscapeControlBytes(std::string_view text) {
  return EscapeControlBytes(text, LocaleTextEncoding());
}

TextEncoding MessageEncoding(int fd) {
  // Asked while a message is made, often beside strerror(errno): isatty
  // sets errno (ENOTTY) when fd is no terminal, so errno is kept.
  const int saved_errno = errno;
  const TextEncoding encoding = isatty(fd) != 0 ? LocaleTextEncoding() : TextEncoding::kUtf8;
  errno = saved_errno;
  return encoding;
}

std::string EscapeMessage(std::string_view message, TextEncoding encoding) {
  if (encoding == TextEncoding::kUtf8) return EscapeControlBytes(message, TextEncoding::kUtf8);
  std::string out;
  out.reserve(message.size());
  while (!message.empty()) {
    const TextPiece piece = FrontPiece(message, TextEncoding::kUtf8);
    if (piece.shown && piece.decoded)
      AppendHex(out, piece.code_point > 0xFFFF ? "\\U" : "\\u", static_cast<unsigned>(piece.code_point),
                piece.code_point > 0xFFFF ? 8 : 4);
    else
      out += EscapeControlBytes(message.substr(0, piece.length), TextEncoding::kUtf8);
    message.remove_prefix(piece.length);
  }
  return out;
}

}  // namespace platform
