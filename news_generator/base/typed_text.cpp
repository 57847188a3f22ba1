// Typed text made into code page 437.
#include "base/typed_text.h"

#include <cstdint>

#include "base/cp437.h"
#include "platform/utf8.h"

namespace tidings {

Cp437Form ToCp437(char32_t code_point) {
  if (const auto byte = TypedCharacterByte(code_point))
    return {Cp437Form::Kind::kSame, std::string(1, static_cast<char>(*byte))};
  // The glyph of a byte the line editor acts on (Enter, Backspace, Ctrl-G,
  // Ctrl-C): typed as that byte it would end or edit the line.
  if (UnicodeToCp437(code_point)) return {Cp437Form::Kind::kNone, "?"};
  return platform::StandInForm(code_point);
}

namespace {

// True when `rest`, no whole UTF-8 character, is the start of one.
bool StartsUtf8Character(std::string_view rest) {
  const auto lead = static_cast<std::uint8_t>(rest.front());
  const auto length = static_cast<std::size_t>(platform::Utf8SequenceLength(lead));
  if (length < 2 || rest.size() >= length) return false;
  // Completed with the continuation bytes the lead allows, is it one?
  for (char second : {'\x80', '\x90', '\xA0'}) {
    std::string whole(rest);
    if (whole.size() == 1) whole += second;
    while (whole.size() < length) whole += '\x80';
    if (platform::DecodeUtf8(whole)) return true;
  }
  return false;
}

void Write(char32_t code_point, std::string& cp437, std::vector<std::string>& warnings) {
  const Cp437Form form = ToCp437(code_point);
  cp437 += form.bytes;
  if (form.kind != Cp437Form::Kind::kSame) warnings.push_back(platform::ReplacementWarning(code_point, form));
}

}  // namespace

void InputLineDecoder::Feed(char byte, std::string& cp437, std::vector<std::string>& warnings) {
  const bool ascii = static_cast<std::uint8_t>(byte) < 0x80;
  switch (mode_) {
    case Mode::kAscii:
      if (ascii) {
        cp437 += byte;
        return;
      }
      mode_ = Mode::kUndecided;
      break;
    case Mode::kCp437: cp437 += byte; return;
    case Mode::kUndecided:
    case Mode::kUtf8: break;
  }
  held_ += byte;
  if (mode_ == Mode::kUtf8)
    DecodeUtf8Held(/*at_end=*/false, cp437, warnings);
  else
    CheckHeld(cp437, warnings);
}

// The held bytes of an undecided line: still UTF-8 so far?
void InputLineDecoder::CheckHeld(std::string& cp437, std::vector<std::string>& warnings) {
  while (checked_ < held_.size()) {
    const std::string_view rest = std::string_view(held_).substr(checked_);
    if (const auto character = platform::DecodeUtf8(rest)) {
      checked_ += character->length;
      continue;
    }
    if (StartsUtf8Character(rest)) break;
    // Not UTF-8: every byte of the line is a code page 437 byte.
    mode_ = Mode::kCp437;
    cp437 += held_;
    held_.clear();
    checked_ = 0;
    return;
  }
  if (held_.size() >= kEncodingWindow) {
    mode_ = Mode::kUtf8;
    DecodeHeld(checked_, cp437, warnings);
  }
}

// Writes the first `length` held bytes, whole UTF-8 characters.
void InputLineDecoder::DecodeHeld(std::size_t length, std::string& cp437,
                                  std::vector<std::string>& warnings) {
  std::string_view rest = std::string_view(held_).substr(0, length);
  while (!rest.empty()) {
    const auto character = platform::DecodeUtf8(rest);
    Write(character->code_point, cp437, warnings);
    rest.remove_prefix(character->length);
  }
  held_.erase(0, length);
  checked_ = 0;
}

// A line read as UTF-8: whole characters go out, a byte that is no UTF-8
// becomes "?".
void InputLineDecoder::DecodeUtf8Held(bool at_end, std::string& cp437, std::vector<std::string>& warnings) {
  while (!held_.empty()) {
    if (const auto character = platform::DecodeUtf8(held_)) {
      Write(character->code_point, cp437, warnings);
      held_.erase(0, character->length);
      continue;
    }
    if (!at_end && StartsUtf8Character(held_)) return;
    cp437 += '?';
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto byte = static_cast<std::uint8_t>(held_.front());
    warnings.push_back(std::string("byte ") + kHex[byte >> 4] + kHex[byte & 15] +
                       "h is no UTF-8, in a line read as UTF-8; written as \"?\"");
    held_.erase(0, 1);
  }
}

void InputLineDecoder::End(std::string& cp437, std::vector<std::string>& warnings) {
  if (mode_ == Mode::kUndecided) {
    if (checked_ == held_.size())
      DecodeHeld(held_.size(), cp437, warnings);
    else
      cp437 += held_;  // cut short at its end: not UTF-8
  } else if (mode_ == Mode::kUtf8) {
    DecodeUtf8Held(/*at_end=*/true, cp437, warnings);
  }
  held_.clear();
  checked_ = 0;
  mode_ = Mode::kAscii;
}

DecodedLine DecodeInputLine(std::string_view bytes) {
  InputLineDecoder decoder;
  DecodedLine line;
  for (char byte : bytes) decoder.Feed(byte, line.cp437, line.warnings);
  decoder.End(line.cp437, line.warnings);
  return line;
}

std::string LineLengthWarning(std::size_t length, std::size_t width) {
  if (length <= width) return {};
  return std::to_string(length) + " characters, but the field holds " + std::to_string(width) +
         "; the news line keeps the first " + std::to_string(width - 1) + " and the last one";
}

}  // namespace tidings
