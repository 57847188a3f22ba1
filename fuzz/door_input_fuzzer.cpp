// What comes into the door from outside, on any bytes.  The first byte
// picks the part: even, a drop file reader (the byte's half picks the kind,
// or the reader that goes by the content); odd, the caller's telnet input.
//
// The drop file: a parse never crashes; a refusal says what is wrong; what
// is accepted holds no control byte in the alias and a screen size within
// its bounds; a DOOR32.SYS that was accepted, written out again from its
// fields, reads back to the same fields.
// The telnet input: what is kept never passes the limit; cutting the input
// anywhere into two reads changes nothing; data escaped for the line reads
// back as its keys (no NUL, an Enter's LF or NUL dropped).
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ansi/drop_file.h"
#include "ansi/telnet.h"
#include "fuzz_check.h"

namespace {

std::string Written(const intro::DropFile& door) {
  std::string text;
  const int type = door.line == intro::CallerLineKind::kStdio    ? 0
                   : door.line == intro::CallerLineKind::kSerial ? 1
                                                                 : 2;
  for (const std::string& line :
       {std::to_string(type), std::to_string(door.handle < 0 ? 0 : door.handle),
        std::to_string(door.line_bps), std::string("BBS"), std::string("1"), std::string("Name"), door.alias,
        std::string("10"), std::to_string(door.time_left.value_or(std::chrono::seconds(0)).count() / 60),
        std::string(door.ansi ? "1" : "0"), std::to_string(door.node)}) {
    text += line + "\r\n";
  }
  return text;
}

void DropFile(std::uint8_t pick, std::string_view text) {
  constexpr int kKinds = 6;
  std::string problem;
  const int kind = pick % (kKinds + 1);
  const std::optional<intro::DropFile> drop =
      kind == kKinds ? intro::ParseNamedDropFile("drop", text, problem)
                     : intro::ParseDropFile(static_cast<intro::DropFileKind>(kind), text, problem);
  if (!drop) {
    FUZZ_CHECK(!problem.empty());
    return;
  }
  for (const char c : drop->alias) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  for (const std::optional<int>& side : {drop->columns, drop->rows})
    FUZZ_CHECK(!side || (*side >= 1 && *side <= 999));
  FUZZ_CHECK(drop->node >= 0 && drop->line_bps >= 0);
  if (drop->kind != intro::DropFileKind::kDoor32Sys) return;
  std::string again;
  const std::optional<intro::DropFile> reread = intro::ParseDropFile(drop->kind, Written(*drop), again);
  FUZZ_CHECK(reread);
  FUZZ_CHECK(Written(*reread) == Written(*drop));
}

void TelnetInput(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kLimit = 64;
  if (bytes.empty()) return;
  const std::size_t cut = bytes[0] % bytes.size();
  const std::span<const std::uint8_t> input = bytes.subspan(1);
  std::vector<std::uint8_t> whole, split;
  intro::TelnetInput one, two;
  std::string replies_whole, replies_split;
  one.Feed(input, whole, kLimit, replies_whole);
  two.Feed(input.first(std::min(cut, input.size())), split, kLimit, replies_split);
  two.Feed(input.subspan(std::min(cut, input.size())), split, kLimit, replies_split);
  FUZZ_CHECK(whole.size() <= kLimit);
  FUZZ_CHECK(whole == split);

  // The input as data sent on: a line in any state reads it back once
  // its command (if it was in one) is over; a fresh line reads it at once.
  const std::string_view data(reinterpret_cast<const char*>(input.data()), std::min(input.size(), kLimit));
  std::string escaped;
  intro::AppendTelnetEscaped(data, escaped);
  std::vector<std::uint8_t> back;
  intro::TelnetInput fresh;
  std::string replies;
  fresh.Feed(std::span(reinterpret_cast<const std::uint8_t*>(escaped.data()), escaped.size()), back, kLimit,
             replies);
  // As keys: a NUL is none, and the LF or NUL after a CR is the rest of an Enter.
  std::string keys;
  bool after_cr = false;
  for (const char c : data) {
    if (after_cr && (c == '\n' || c == '\0')) {
      after_cr = false;
      continue;
    }
    if (c != '\0') keys += c;
    after_cr = c == '\r';
  }
  FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(back.data()), back.size()) == keys);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    DropFile(static_cast<std::uint8_t>(data[0] / 2),
             std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
  } else {
    TelnetInput(rest);
  }
  return 0;
}
