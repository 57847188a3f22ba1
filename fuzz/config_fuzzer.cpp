// The configuration reader on any bytes: its values taken from the bytes,
// or error 62, nothing else.  Decoded as UTF-8 only when the bytes are
// UTF-8 beyond ASCII, and then without a line end or an end-of-file mark
// that the bytes did not hold.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/news_data.h"
#include "base/run_error.h"
#include "fuzz_check.h"
#include "main_line/news_config.h"

namespace {

std::size_t Structural(const std::string& value) {
  return static_cast<std::size_t>(std::count_if(
      value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\x1A'; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const tidings::NewsConfig config = tidings::ParseNewsConfig(bytes);
    std::size_t total = 0;
    for (const tidings::NewsConfigValue& value : tidings::kNewsConfigValues)
      total += (config.*value.member).size();
    // The values are taken from the bytes, never made up.
    FUZZ_CHECK(total <= size);

    FUZZ_CHECK(tidings::DecodeNewsConfig(bytes, tidings::ConfigEncoding::kCp437).values == config);
    const tidings::ConfigReading reading = tidings::DecodeNewsConfig(bytes, tidings::ConfigEncoding::kDetect);
    if (!reading.utf8) {
      FUZZ_CHECK(reading.values == config);
      // Only the count of the values, and the commas that split one.
      for (const std::string& warning : reading.warnings)
        FUZZ_CHECK(warning.find(" values found where there are " +
                                std::to_string(tidings::kNewsConfigValues.size())) != std::string::npos ||
                   warning.find(": a comma not in double quotes ends value ") != std::string::npos);
    }
    for (const tidings::NewsConfigValue& value : tidings::kNewsConfigValues)
      FUZZ_CHECK(Structural(reading.values.*value.member) == Structural(config.*value.member));
  } catch (const tidings::RunError& error) {
    FUZZ_CHECK(error.number() == tidings::error::kInputPastEnd);
  }
  return 0;
}
