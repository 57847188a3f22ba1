// The telnet protocol on a raw telnet socket (RFC 854), as far as a door
// needs it: the caller's input without the commands, and output with the
// byte FFh doubled, since a lone FFh (IAC) would start a command.
//
// Input, byte by byte:
//   IAC IAC                    a data byte FFh
//   IAC WILL/WONT/DO/DONT opt  a negotiation: skipped (the board has
//                              negotiated before the door was started)
//   IAC SB ... IAC SE          a subnegotiation: skipped, however long
//   IAC and any other byte     a command: skipped
// A command cut across two reads is continued with the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace intro {

inline constexpr std::uint8_t kTelnetIac = 0xFF;

class TelnetInput {
 public:
  // The data bytes of `bytes` appended to `data`, which holds at most
  // `most_kept` bytes: those beyond are dropped.
  void Feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& data, std::size_t most_kept);

 private:
  enum class State { kData, kCommand, kOption, kSubnegotiation, kSubnegotiationIac };
  State state_ = State::kData;
};

// `bytes` with every FFh doubled, appended to `out`.
void AppendTelnetEscaped(std::string_view bytes, std::string& out);

}  // namespace intro
