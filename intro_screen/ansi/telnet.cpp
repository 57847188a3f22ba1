// The telnet input filter, its negotiation and output escaping.
#include "ansi/telnet.h"

namespace intro {
namespace {

constexpr std::uint8_t kSe = 240;  // end of subnegotiation
constexpr std::uint8_t kSb = 250;  // start of subnegotiation
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kDont = 254;

constexpr std::uint8_t kBinary = 0;
constexpr std::uint8_t kEcho = 1;
constexpr std::uint8_t kSuppressGoAhead = 3;
constexpr std::uint8_t kNaws = 31;

bool DoorDoes(std::uint8_t option) {
  return option == kEcho || option == kSuppressGoAhead || option == kBinary;
}
bool CallerMayDo(std::uint8_t option) {
  return option == kSuppressGoAhead || option == kBinary || option == kNaws;
}

// The most answers kept unsent: a caller that floods requests and reads
// nothing gets no more.
constexpr std::size_t kMostReplies = 1024;

void AppendCommand(std::string& out, std::uint8_t verb, std::uint8_t option) {
  if (out.size() >= kMostReplies) return;
  out += static_cast<char>(kTelnetIac);
  out += static_cast<char>(verb);
  out += static_cast<char>(option);
}

}  // namespace

void TelnetInput::Start(std::string& replies) {
  for (const std::uint8_t option : {kEcho, kSuppressGoAhead}) {
    if (door_[option] != Agreed::kNo) continue;
    door_[option] = Agreed::kAsked;
    AppendCommand(replies, kWill, option);
  }
  if (caller_[kNaws] == Agreed::kNo && !naws_refused_) {
    caller_[kNaws] = Agreed::kAsked;
    AppendCommand(replies, kDo, kNaws);
  }
}

bool TelnetInput::window_size_settled() const {
  return naws_refused_ || window_size_.has_value() || caller_[kNaws] == Agreed::kNo;
}

void TelnetInput::Negotiate(std::uint8_t verb, std::uint8_t option, std::string& replies) {
  // DO and DONT are about what the door does, WILL and WONT about what the
  // caller does.
  const bool about_door = verb == kDo || verb == kDont;
  const bool enable = verb == kDo || verb == kWill;
  Agreed& state = about_door ? door_[option] : caller_[option];
  const bool supported = about_door ? DoorDoes(option) : CallerMayDo(option);
  if (enable) {
    if (state == Agreed::kYes) return;
    if (!supported) {
      // Refused, once: a refusal is never answered, so this cannot loop,
      // and a request made again after it is not worth another.
      std::array<bool, 256>& refused = about_door ? door_refused_ : caller_refused_;
      if (!refused[option]) AppendCommand(replies, about_door ? kWont : kDont, option);
      refused[option] = true;
      return;
    }
    // A request answered with an agreement; a grant of what was asked is
    // not answered.
    if (state == Agreed::kNo) AppendCommand(replies, about_door ? kWill : kDo, option);
    state = Agreed::kYes;
  } else {
    if (!about_door && option == kNaws) naws_refused_ = true;
    if (state == Agreed::kNo) return;
    // A refusal of what was asked is accepted silently; a switch-off of
    // what was agreed is confirmed.
    if (state == Agreed::kYes) AppendCommand(replies, about_door ? kWont : kDont, option);
    state = Agreed::kNo;
  }
}

void TelnetInput::EndSubnegotiation() {
  // NAWS: the option, then width and height as 16-bit numbers, high byte first.
  if (subnegotiation_.size() == 5 && subnegotiation_[0] == kNaws) {
    const int cols = subnegotiation_[1] << 8 | subnegotiation_[2];
    const int rows = subnegotiation_[3] << 8 | subnegotiation_[4];
    if (cols > 0 && rows > 0) window_size_ = WindowSize{cols, rows};
  }
  subnegotiation_.clear();
}

void TelnetInput::Feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& data,
                       std::size_t most_kept, std::string& replies) {
  const auto keep = [&](std::uint8_t byte) {
    if (data.size() < most_kept) data.push_back(byte);
  };
  const auto sub_byte = [&](std::uint8_t byte) {
    if (subnegotiation_.size() < kMostSubnegotiation) subnegotiation_.push_back(byte);
  };
  for (const std::uint8_t byte : bytes) {
    switch (state_) {
      case State::kData:
      case State::kCarriageReturn:
        if (byte == kTelnetIac) {
          after_command_ = state_;
          state_ = State::kCommand;
        } else if (state_ == State::kCarriageReturn && (byte == '\n' || byte == '\0')) {
          state_ = State::kData;  // the rest of a telnet Enter
        } else {
          if (byte != '\0') keep(byte);
          state_ = byte == '\r' ? State::kCarriageReturn : State::kData;
        }
        break;
      case State::kCommand:
        if (byte == kTelnetIac) {
          keep(byte);
          state_ = State::kData;
        } else if (byte >= kWill && byte <= kDont) {
          verb_ = byte;
          state_ = State::kOption;
        } else if (byte == kSb) {
          subnegotiation_.clear();
          state_ = State::kSubnegotiation;
        } else {
          state_ = after_command_;
        }
        break;
      case State::kOption:
        Negotiate(verb_, byte, replies);
        state_ = after_command_;
        break;
      case State::kSubnegotiation:
        if (byte == kTelnetIac) {
          state_ = State::kSubnegotiationIac;
        } else {
          sub_byte(byte);
        }
        break;
      case State::kSubnegotiationIac:
        // IAC SE ends it; IAC IAC is a data byte of the subnegotiation.
        if (byte == kSe) {
          EndSubnegotiation();
          state_ = after_command_;
        } else {
          sub_byte(byte);
          state_ = State::kSubnegotiation;
        }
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
