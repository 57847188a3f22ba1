// The terminal's key decoder on any bytes: the keys do not depend on how
// the bytes are split into reads, a key is never the empty pair (0, 0),
// nothing waits once the escape delay and the sequence time-out have
// passed, and a paste is text only: it never breaks the run and never
// gives Backspace, Ctrl-G or an extended key.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "hosts/terminal_keys.h"

namespace {

using tidings::TerminalEvent;
using tidings::TerminalKeyDecoder;

std::vector<TerminalEvent> Decode(std::string_view input, std::string_view splits) {
  TerminalKeyDecoder decoder;
  std::vector<TerminalEvent> events;
  const TerminalKeyDecoder::Clock::time_point start{};
  std::size_t at = 0;
  for (unsigned char split : splits) {
    if (at >= input.size()) break;
    const std::size_t length = std::min<std::size_t>(split % 8, input.size() - at);
    decoder.Feed(input.substr(at, length), start, events);
    at += length;
  }
  decoder.Feed(input.substr(at), start, events);
  decoder.Expire(start + std::chrono::seconds(1), events);
  FUZZ_CHECK(!decoder.Deadline());
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte: how many of the following bytes give the read lengths.
  const std::size_t split_count = std::min<std::size_t>(data[0], size - 1);
  const std::string_view splits(reinterpret_cast<const char*>(data + 1), split_count);
  const std::string_view input(reinterpret_cast<const char*>(data + 1 + split_count), size - 1 - split_count);
  const std::vector<TerminalEvent> whole = Decode(input, {});
  FUZZ_CHECK(Decode(input, splits) == whole);
  for (const TerminalEvent& event : whole) {
    if (event.kind == TerminalEvent::Kind::kBreak) {
      FUZZ_CHECK(event.paste == 0);
      continue;
    }
    FUZZ_CHECK(event.key.byte != 0 || event.key.scan != 0);
    if (event.paste != 0) FUZZ_CHECK(!event.key.extended() && event.key.byte != 8 && event.key.byte != 7);
  }
  return 0;
}
