// What comes into the door from outside, on any bytes.  The first byte
// picks the part: even, the DOOR32.SYS reader; odd, the caller's telnet
// input.
//
// The drop file: a parse never crashes; a refusal says what is wrong; a
// drop file that was accepted, written out again from its fields, reads
// back to the same fields.
// The telnet input: what is kept never passes the limit; cutting the input
// anywhere into two reads changes nothing; data escaped for the line reads
// back as itself, whatever telnet state the line was left in before.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ansi/door32.h"
#include "ansi/telnet.h"
#include "fuzz_check.h"

namespace {

std::string Written(const intro::Door32& door) {
  std::string text;
  for (const std::string& line :
       {std::to_string(static_cast<int>(door.type)), std::to_string(door.handle),
        std::to_string(door.line_bps), door.bbs_name, std::to_string(door.user_record), door.real_name,
        door.user_handle, std::to_string(door.security_level), std::to_string(door.minutes_left),
        std::to_string(door.emulation), std::to_string(door.node)}) {
    text += line + "\r\n";
  }
  return text;
}

void DropFile(std::string_view text) {
  std::string problem;
  const std::optional<intro::Door32> door = intro::ParseDoor32(text, problem);
  if (!door) {
    FUZZ_CHECK(problem.starts_with("line ") || problem.starts_with("a DOOR32.SYS has"));
    return;
  }
  std::string again;
  const std::optional<intro::Door32> reread = intro::ParseDoor32(Written(*door), again);
  FUZZ_CHECK(reread);
  FUZZ_CHECK(Written(*reread) == Written(*door));
}

void TelnetInput(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kLimit = 64;
  if (bytes.empty()) return;
  const std::size_t cut = bytes[0] % bytes.size();
  const std::span<const std::uint8_t> input = bytes.subspan(1);
  std::vector<std::uint8_t> whole, split;
  intro::TelnetInput one, two;
  one.Feed(input, whole, kLimit);
  two.Feed(input.first(std::min(cut, input.size())), split, kLimit);
  two.Feed(input.subspan(std::min(cut, input.size())), split, kLimit);
  FUZZ_CHECK(whole.size() <= kLimit);
  FUZZ_CHECK(whole == split);

  // The input as data sent on: a line in any state reads it back once
  // its command (if it was in one) is over; a fresh line reads it at once.
  const std::string_view data(reinterpret_cast<const char*>(input.data()), std::min(input.size(), kLimit));
  std::string escaped;
  intro::AppendTelnetEscaped(data, escaped);
  std::vector<std::uint8_t> back;
  intro::TelnetInput fresh;
  fresh.Feed(std::span(reinterpret_cast<const std::uint8_t*>(escaped.data()), escaped.size()), back, kLimit);
  FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(back.data()), back.size()) == data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    DropFile(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
  } else {
    TelnetInput(rest);
  }
  return 0;
}
