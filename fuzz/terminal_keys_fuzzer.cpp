// The terminal's key mapping on any event get_wch may deliver: a key is
// never the empty pair (0, 0), and a character typed as text (anything
// beyond ASCII) never acts as a command key: Enter, Backspace, Ctrl-G or
// the break, with Alt or without.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "hosts/terminal_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using Kind = tidings::TerminalInput::Kind;
  for (std::size_t at = 0; at + 5 <= size; at += 5) {
    const bool is_key_code = (data[at] & 1) != 0;
    std::uint32_t value;
    std::memcpy(&value, data + at + 1, sizeof value);
    // Mostly small values: key codes are below 01000, code points below 0x110000.
    if (data[at] & 2) value %= is_key_code ? 01000u : 0x110000u;
    const bool with_alt = (data[at] & 4) != 0;
    const tidings::TerminalInput input = tidings::MapTerminalInput(is_key_code, value, with_alt);
    if (input.kind == Kind::kKey) FUZZ_CHECK(input.key.byte != 0 || input.key.scan != 0);
    if (!is_key_code && value >= 0x80) {
      FUZZ_CHECK(input.kind != Kind::kBreak);
      if (input.kind == Kind::kKey) {
        const std::uint8_t byte = input.key.byte;
        FUZZ_CHECK(byte != 13 && byte != 8 && byte != 7);
        for (char more : input.more) FUZZ_CHECK(more != 13 && more != 8 && more != 7 && more != 3);
      }
    }
  }
  return 0;
}
