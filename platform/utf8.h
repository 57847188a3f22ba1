// UTF-8, the character set of the host's terminals, file names and
// arguments.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace platform {

// One character decoded from the front of a text.
struct Utf8Character {
  char32_t code_point = 0;
  std::size_t length = 0;  // bytes, 1-4
  friend bool operator==(const Utf8Character&, const Utf8Character&) = default;
};

// The character at the front of `bytes`, or nothing when the bytes there
// are no well-formed UTF-8: a stray continuation byte, an invalid lead
// byte, a sequence cut short (by the end or by a byte that does not
// continue it), an overlong form, a surrogate, a value beyond U+10FFFF.
std::optional<Utf8Character> DecodeUtf8(std::string_view bytes);

}  // namespace platform
