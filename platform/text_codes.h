// Numbers and bytes written as text: the decimal numbers in the terminal
// pictures' escape sequences, and base64 (RFC 4648, with padding) for the
// kitty picture's image data and the web page's inlined module and text.
#pragma once

#include <charconv>
#include <cstdint>
#include <span>
#include <string>

namespace intro {

// Appends `value` in decimal to `out`.
inline void AppendNumber(std::string& out, int value) {
  char digits[12];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

// Appends `bytes` in base64 to `out`.
void AppendBase64(std::span<const std::uint8_t> bytes, std::string& out);

inline std::string Base64(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  AppendBase64(bytes, out);
  return out;
}

}  // namespace intro
