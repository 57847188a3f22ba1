// The configuration reader on any bytes: its values taken from the bytes,
// or error 62, nothing else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/news_data.h"
#include "base/run_error.h"
#include "fuzz_check.h"
#include "main_line/news_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const tidings::NewsConfig config = tidings::ParseNewsConfig(bytes);
    std::size_t total = 0;
    for (const tidings::NewsConfigValue& value : tidings::kNewsConfigValues)
      total += (config.*value.member).size();
    // The values are taken from the bytes, never made up.
    FUZZ_CHECK(total <= size);
  } catch (const tidings::RunError& error) {
    FUZZ_CHECK(error.number() == tidings::error::kInputPastEnd);
  }
  return 0;
}
