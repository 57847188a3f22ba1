// The intro's key-stroke parser on any bytes: a stroke it has called
// complete stays the same whatever follows it; without more input to come
// it always takes at least one byte, so the input is used up in finitely
// many strokes; it never claims more than it was given.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "platform/key_stroke.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte: how many of the last bytes arrive later.
  const std::size_t later = std::min<std::size_t>(data[0], size - 1);
  const std::span<const unsigned char> all(data + 1, size - 1);
  const std::span<const unsigned char> now = all.first(all.size() - later);

  const std::size_t waiting = platform::KeyStrokeLength(now, true);
  FUZZ_CHECK(waiting <= now.size());
  if (waiting > 0) FUZZ_CHECK(platform::KeyStrokeLength(all, true) == waiting);

  std::span<const unsigned char> rest = all;
  while (!rest.empty()) {
    const std::size_t length = platform::KeyStrokeLength(rest, false);
    FUZZ_CHECK(length >= 1 && length <= rest.size());
    rest = rest.subspan(length);
  }
  return 0;
}
