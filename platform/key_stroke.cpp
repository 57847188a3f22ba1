// Key strokes in terminal input.
#include "platform/key_stroke.h"

#include <algorithm>

#include "platform/utf8.h"

namespace platform {

std::size_t KeyStrokeLength(std::span<const unsigned char> input, bool more_may_follow) {
  constexpr unsigned char kEscape = 0x1B;
  const std::size_t size = input.size();
  if (size == 0) return 0;
  auto unfinished = [&]() -> std::size_t { return more_may_follow ? 0 : size; };
  // ESC ESC ...: Alt with a key that sends its own escape sequence.  Every
  // ESC followed by another one belongs to the stroke; the stroke proper
  // starts at the last of them.  A loop, not a call per byte: a flood of
  // ESC bytes is one long stroke, not a deep recursion.
  std::size_t start = 0;
  while (start + 1 < size && input[start] == kEscape && input[start + 1] == kEscape) ++start;
  // One character, UTF-8 sequences whole, starting at `at`.
  auto character = [&](std::size_t at) -> std::size_t {
    // A byte that starts no sequence is a stroke of its own.
    const auto length = static_cast<std::size_t>(std::max(1, Utf8SequenceLength(input[at])));
    if (at + length > size) return unfinished();
    return at + length;
  };
  if (input[start] != kEscape) return character(start);
  if (start + 1 == size) return unfinished();
  const std::size_t second = start + 1;
  if (input[second] == '[') {
    // CSI: parameter bytes 30-3F, intermediate bytes 20-2F, one final byte
    // 40-7E.  The Linux console's F1-F5 are ESC [ [ A-E.
    if (second + 1 < size && input[second + 1] == '[') {
      return second + 2 < size ? second + 3 : unfinished();
    }
    for (std::size_t i = second + 1; i < size; ++i) {
      unsigned char c = input[i];
      if (c >= 0x40 && c <= 0x7E) return i + 1;
      if (c < 0x20 || c > 0x3F) return i;  // not part of a CSI: it ends here
    }
    return unfinished();
  }
  if (input[second] == 'O') return second + 1 < size ? second + 2 : unfinished();  // SS3
  return character(second);                                                        // Alt + character
}

}  // namespace platform
