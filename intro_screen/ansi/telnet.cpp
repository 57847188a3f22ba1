// The telnet input filter and output escaping.
#include "ansi/telnet.h"

namespace intro {
namespace {

constexpr std::uint8_t kSe = 240;    // end of subnegotiation
constexpr std::uint8_t kSb = 250;    // start of subnegotiation
constexpr std::uint8_t kWill = 251;  // WILL, WONT, DO, DONT: 251-254, an option follows
constexpr std::uint8_t kDont = 254;

}  // namespace

void TelnetInput::Feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& data,
                       std::size_t most_kept) {
  const auto keep = [&](std::uint8_t byte) {
    if (data.size() < most_kept) data.push_back(byte);
  };
  for (const std::uint8_t byte : bytes) {
    switch (state_) {
      case State::kData:
        if (byte == kTelnetIac) {
          state_ = State::kCommand;
        } else {
          keep(byte);
        }
        break;
      case State::kCommand:
        if (byte == kTelnetIac) {
          keep(byte);
          state_ = State::kData;
        } else if (byte >= kWill && byte <= kDont) {
          state_ = State::kOption;
        } else if (byte == kSb) {
          state_ = State::kSubnegotiation;
        } else {
          state_ = State::kData;
        }
        break;
      case State::kOption: state_ = State::kData; break;
      case State::kSubnegotiation:
        if (byte == kTelnetIac) state_ = State::kSubnegotiationIac;
        break;
      case State::kSubnegotiationIac:
        // IAC SE ends it; IAC IAC is a data byte of the subnegotiation.
        state_ = byte == kSe ? State::kData : State::kSubnegotiation;
        break;
    }
  }
}

void AppendTelnetEscaped(std::string_view bytes, std::string& out) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (static_cast<std::uint8_t>(bytes[i]) != kTelnetIac) continue;
    out.append(bytes.substr(start, i + 1 - start));
    out += static_cast<char>(kTelnetIac);
    start = i + 1;
  }
  out.append(bytes.substr(start));
}

}  // namespace intro
