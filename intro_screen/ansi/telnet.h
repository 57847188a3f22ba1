// The telnet protocol on the caller's line (RFC 854), as far as a door
// needs it: the caller's input without the commands, the answers to the
// caller's negotiations, the window size the caller reports (NAWS, RFC
// 1073), and output with the byte FFh doubled, since a lone FFh (IAC)
// would start a command.
//
// Input, byte by byte:
//   IAC IAC                    a data byte FFh
//   IAC WILL/WONT/DO/DONT opt  a negotiation: answered (below)
//   IAC SB ... IAC SE          a subnegotiation: NAWS read, every other one
//                              skipped, however long (at most
//                              kMostSubnegotiation bytes of it kept)
//   IAC and any other byte     a command: skipped
//   CR NUL, CR LF              one key: the CR (the NUL or LF dropped)
//   NUL                        no key: dropped
// A command cut across two reads is continued with the next one.
//
// Negotiation keeps, for each option, what each side does (the "Q method"
// of RFC 1143, without the states of turning an option off, which the door
// never asks for): a request for what is already agreed, or for what was
// asked for and is now granted, gets no answer, so that two sides never
// answer each other's answers.  The door does ECHO, SUPPRESS-GO-AHEAD and
// BINARY itself, and lets the caller do SUPPRESS-GO-AHEAD, BINARY and NAWS;
// everything else is refused, once.  `Start` offers the door's ECHO and
// SUPPRESS-GO-AHEAD (so the caller's client leaves line mode and stops
// echoing) and asks for NAWS.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace intro {

inline constexpr std::uint8_t kTelnetIac = 0xFF;
inline constexpr std::size_t kMostSubnegotiation = 64;

struct WindowSize {
  int cols = 0, rows = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

class TelnetInput {
 public:
  // The door's opening offers, appended to `replies`.
  void Start(std::string& replies);

  // The data bytes of `bytes` appended to `data`, which holds at most
  // `most_kept` bytes: those beyond are dropped.  Answers to the caller's
  // negotiations are appended to `replies`.
  void Feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& data, std::size_t most_kept,
            std::string& replies);

  // The window size the caller reported last, when it did.
  const std::optional<WindowSize>& window_size() const { return window_size_; }
  // Whether the caller agreed to report its window size (or refused it):
  // nothing more to wait for.
  bool window_size_settled() const;

 private:
  enum class State { kData, kCarriageReturn, kCommand, kOption, kSubnegotiation, kSubnegotiationIac };
  // What one side does about one option.
  enum class Agreed : std::uint8_t { kNo, kYes, kAsked };
  void Negotiate(std::uint8_t verb, std::uint8_t option, std::string& replies);
  void EndSubnegotiation();

  State state_ = State::kData;
  State after_command_ = State::kData;  // kData, or kCarriageReturn after a CR
  std::uint8_t verb_ = 0;
  std::array<Agreed, 256> door_{}, caller_{};  // what the door does, what the caller does
  std::array<bool, 256> door_refused_{}, caller_refused_{};
  bool naws_refused_ = false;
  std::vector<std::uint8_t> subnegotiation_;
  std::optional<WindowSize> window_size_;
};

// `bytes` with every FFh doubled, appended to `out`.
void AppendTelnetEscaped(std::string_view bytes, std::string& out);

}  // namespace intro
