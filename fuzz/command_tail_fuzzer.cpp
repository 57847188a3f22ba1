// The command tail's conversion on any bytes: the configuration file name
// made from it keeps every byte but the blanks in front, upper-cases
// (idempotently) and is never empty; and a code page 437 name shown as
// UTF-8 converts back to the same bytes, so a file the sysop sees can be
// named on the command line.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/cp437.h"
#include "fuzz_check.h"
#include "main_line/tidings.h"

namespace {

// A UTF-8 argument in code page 437, as main converts one; nothing when a
// character has no code page 437 form or a sequence is cut short.
std::optional<std::string> ToCp437(std::string_view utf8) {
  tidings::Utf8Decoder decoder;
  std::string out;
  for (char c : utf8) {
    if (decoder.mid_sequence() && (static_cast<std::uint8_t>(c) & 0xC0) != 0x80) return std::nullopt;
    const auto code_point = decoder.Feed(static_cast<std::uint8_t>(c));
    if (!code_point) continue;
    const auto byte = tidings::UnicodeToCp437(*code_point);
    if (!byte) return std::nullopt;
    out += static_cast<char>(*byte);
  }
  if (decoder.mid_sequence()) return std::nullopt;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view tail(reinterpret_cast<const char*>(data), size);

  const std::string name = tidings::MakeConfigFileName(tail);
  FUZZ_CHECK(!name.empty());
  FUZZ_CHECK(name.front() != ' ');
  FUZZ_CHECK(tidings::MakeConfigFileName(name) == name);
  const std::size_t start = tail.find_first_not_of(' ');
  if (start != std::string_view::npos) {
    FUZZ_CHECK(name.size() == tail.size() - start);
    for (std::size_t i = 0; i < name.size(); ++i) {
      const auto byte = static_cast<std::uint8_t>(tail[start + i]);
      FUZZ_CHECK(static_cast<std::uint8_t>(name[i]) == tidings::Cp437ToUpper(byte));
    }
  }

  // No argument holds a NUL byte.
  if (tail.find('\0') == std::string_view::npos)
    FUZZ_CHECK(ToCp437(tidings::Cp437ToUtf8(tail)) == std::string(tail));
  if (const std::optional<std::string> converted = ToCp437(tail)) FUZZ_CHECK(converted->size() <= size);
  return 0;
}
