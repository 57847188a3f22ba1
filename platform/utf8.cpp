// UTF-8 decoding.
#include "utf8.h"

#include <cstdint>

namespace platform {
namespace {

struct SequenceStart {
  int length;           // 1-4, 0 for a byte that starts no sequence
  char32_t bits;        // the payload bits of the lead byte
  char32_t minimum;     // the smallest code point of that length
};

SequenceStart StartOf(std::uint8_t lead) {
  if (lead < 0x80) return {1, lead, 0};
  if ((lead & 0xE0) == 0xC0) return {2, lead & 0x1Fu, 0x80};
  if ((lead & 0xF0) == 0xE0) return {3, lead & 0x0Fu, 0x800};
  if ((lead & 0xF8) == 0xF0) return {4, lead & 0x07u, 0x10000};
  return {0, 0, 0};
}

bool IsScalarValue(char32_t code_point) {
  return code_point <= 0x10FFFF && !(code_point >= 0xD800 && code_point <= 0xDFFF);
}

}  // namespace

std::optional<Utf8Character> DecodeUtf8(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const SequenceStart start = StartOf(static_cast<std::uint8_t>(bytes[0]));
  if (start.length == 0 || bytes.size() < static_cast<std::size_t>(start.length)) return std::nullopt;
  char32_t code_point = start.bits;
  for (int k = 1; k < start.length; ++k) {
    const auto next = static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(k)]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code_point = (code_point << 6) | (next & 0x3Fu);
  }
  if (code_point < start.minimum || !IsScalarValue(code_point)) return std::nullopt;
  return Utf8Character{code_point, static_cast<std::size_t>(start.length)};
}

}  // namespace platform
