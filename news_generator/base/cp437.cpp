// The news generator's rules on top of code page 437.
#include "base/cp437.h"

#include <utility>

namespace tidings {

// Applies the news generator's own rules for typed characters and upper case to code page 437
// bytes, taking the conversion itself from the shared table.
std::optional<std::uint8_t> TypedCharacterByte(char32_t code_point) {
  const std::optional<std::uint8_t> byte = UnicodeToCp437(code_point);
  // A real Enter (13) returns here, while U+266A, also byte 13, reaches the switch and is refused.
  if (code_point < 0x80 || !byte) return byte;
  switch (*byte) {
    case 3:   // Ctrl-C
    case 7:   // Ctrl-G
    case 8:   // Backspace
    case 13:  // Enter
      return std::nullopt;
    default: return byte;
  }
}

std::uint8_t Cp437ToUpper(std::uint8_t byte) {
  if (byte >= 'a' && byte <= 'z') return static_cast<std::uint8_t>(byte - 'a' + 'A');
  static constexpr std::pair<std::uint8_t, std::uint8_t> kLetters[] = {
      {0x84, 0x8E}, {0x94, 0x99}, {0x81, 0x9A}, {0x82, 0x90}, {0xA4, 0xA5}, {0x86, 0x8F}, {0x87, 0x80}};
  for (auto [lower, upper] : kLetters)
    if (byte == lower) return upper;
  return byte;
}

}  // namespace tidings
