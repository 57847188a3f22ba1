// The batch input decoder on any bytes (UTF-8 lines and code page 437 lines): the keys do
// not depend on how the input is split into reads (a CR LF or a UTF-8
// sequence may straddle two), and a command key (Enter, Backspace, Ctrl-G)
// comes only from its own byte in the input, never from a character typed
// as text: a line end gives Enter and only a line end does.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "hosts/batch_console.h"

namespace {

std::vector<tidings::Key> Decode(std::string_view input, std::string_view splits) {
  tidings::BatchInputDecoder decoder;
  std::vector<tidings::Key> keys;
  std::size_t at = 0;
  for (unsigned char split : splits) {
    if (at >= input.size()) break;
    const std::size_t length = std::min<std::size_t>(split % 8, input.size() - at);
    decoder.Feed(input.substr(at, length), keys);
    at += length;
  }
  decoder.Feed(input.substr(at), keys);
  decoder.Finish(keys);
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte: how many of the following bytes give the read lengths.
  const std::size_t split_count = std::min<std::size_t>(data[0], size - 1);
  const std::string_view splits(reinterpret_cast<const char*>(data + 1), split_count);
  const std::string_view input(reinterpret_cast<const char*>(data + 1 + split_count), size - 1 - split_count);
  {
    const std::vector<tidings::Key> whole = Decode(input, {});
    FUZZ_CHECK(Decode(input, splits) == whole);
    std::size_t line_ends = 0, backspaces = 0, deletes = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
      if (input[i] == '\r' || (input[i] == '\n' && (i == 0 || input[i - 1] != '\r'))) ++line_ends;
      backspaces += input[i] == '\b';
      deletes += input[i] == '\a';
    }
    std::size_t enters = 0, backspace_keys = 0, delete_keys = 0;
    for (const tidings::Key& key : whole) {
      FUZZ_CHECK(!key.extended());  // batch input has no extended keys
      enters += key.byte == 13;
      backspace_keys += key.byte == 8;
      delete_keys += key.byte == 7;
    }
    FUZZ_CHECK(enters == line_ends);
    FUZZ_CHECK(backspace_keys <= backspaces);
    FUZZ_CHECK(delete_keys <= deletes);
  }
  return 0;
}
